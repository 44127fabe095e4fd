#pragma once

// A JSON document held as a tree, for readers that need the whole value
// (the layout engine takes its graph this way). Object members keep their
// written order; a repeated key keeps its first position and takes the later
// value. Numbers stay as written: an integer is unsigned when it fits
// 64 unsigned bits and is not negative, signed when it is negative and fits
// 64 signed bits, and a double otherwise ("-0" is the double -0.0).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "velmar/common/json_buffered.hpp"
#include "velmar/common/json_reader.hpp"

namespace velmar::common {

// Containers nest at most this deep in a parsed tree; one more is
// "recursion limit exceeded".
inline constexpr std::size_t kJsonValueDepthLimit = 127;

class JsonArena;

namespace json_detail {

class ArenaState;

void* arena_allocate(ArenaState* arena, std::size_t bytes);
void arena_deallocate(ArenaState* arena, void* block, std::size_t bytes) noexcept;
// The arena's one block for a long key of its objects (the length, then
// the text), made on first use and freed with the arena.
const std::size_t* arena_key(ArenaState* arena, std::string_view text);

// The allocator of a value's elements or members: the global heap, or
// the arena the container was made in (see `JsonArena`). A copy of a
// container always goes to the heap.
template <typename T>
class Allocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  Allocator() noexcept = default;
  explicit Allocator(ArenaState* arena) noexcept : arena_(arena) {}
  template <typename U>
  Allocator(const Allocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t count) {
    if (arena_ == nullptr) return static_cast<T*>(::operator new(count * sizeof(T)));
    return static_cast<T*>(arena_allocate(arena_, count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    if (arena_ == nullptr) {
      ::operator delete(block, count * sizeof(T));
    } else {
      arena_deallocate(arena_, block, count * sizeof(T));
    }
  }
  Allocator select_on_container_copy_construction() const noexcept { return Allocator(); }

  ArenaState* arena() const noexcept { return arena_; }
  friend bool operator==(const Allocator& a, const Allocator& b) noexcept { return a.arena_ == b.arena_; }

 private:
  ArenaState* arena_ = nullptr;
};

}  // namespace json_detail

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  JsonValue() noexcept : unsigned_(0) {}
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : unsigned_(0) { take(std::move(other)); }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() {
    if (kind_ >= Kind::String) destroy_content();
  }

  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool value);
  static JsonValue unsigned_number(std::uint64_t value) { return JsonValue(Kind::Unsigned, value); }
  static JsonValue signed_number(std::int64_t value);
  static JsonValue double_number(double value);
  // The double, or null when it is not finite: what a writer stores for a
  // computed number, so that no NaN or infinity reaches a reader.
  static JsonValue number(double value);
  static JsonValue string(std::string value);
  static JsonValue array();
  static JsonValue object();
  // An array or object whose elements or members live in the arena, with
  // room for `count` of them (at least one).
  static JsonValue array(JsonArena& arena, std::size_t count);
  static JsonValue object(JsonArena& arena, std::size_t count);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Unsigned || kind_ == Kind::Signed || kind_ == Kind::Double; }

  // A value of another kind answers false, 0 or the empty text.
  bool as_bool() const { return kind_ == Kind::Bool && bool_; }
  std::uint64_t as_unsigned() const { return kind_ == Kind::Unsigned ? unsigned_ : 0; }
  std::int64_t as_signed() const { return kind_ == Kind::Signed ? signed_ : 0; }
  // Any number as a double.
  double as_double() const;
  const std::string& as_string() const;
  // Moves the text out of a string value, which keeps an empty text; other
  // kinds give the empty text.
  std::string take_string();

  // Elements of an array, values of an object's members (in member order);
  // other kinds hold none.
  std::size_t size() const;
  const JsonValue& at(std::size_t index) const;
  JsonValue& at(std::size_t index);
  // The key of an object's member; the view holds as long as the member.
  std::string_view key_at(std::size_t index) const;

  // Makes room for this many elements of an array or members of an
  // object, for writers that know the count; other kinds stay as they are.
  void reserve(std::size_t count);
  // Appends an element to an array; other kinds stay as they are.
  void push_back(JsonValue value);
  // Keeps, in order and in place, the elements of an array for which `keep`
  // answers true; the others are destroyed. Other kinds stay as they are.
  void retain(FunctionRef<bool(const JsonValue&)> keep);
  // Sets a member of an object: an existing key keeps its place and takes
  // the value. Other kinds stay as they are.
  void set(std::string_view key, JsonValue value);
  // Appends a member to an object without looking for its key: for writers
  // whose keys are distinct by construction (a map's keys), where `set`
  // would compare every key with every other. The key must be new.
  void append_member(std::string_view key, JsonValue value);
  // Removes a member of an object and gives its value: the last member
  // moves into the freed place, so removal costs one search and no shift.
  // A missing key, or a value of another kind, changes nothing and gives
  // nothing.
  std::optional<JsonValue> remove_member(std::string_view key);
  // The value of a member, or null when absent or not an object.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key) {
    return const_cast<JsonValue*>(static_cast<const JsonValue&>(*this).find(key));
  }

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  friend class JsonTreeBuilder;
  class Key;
  struct Member;
  using Items = std::vector<JsonValue, json_detail::Allocator<JsonValue>>;
  using Members = std::vector<Member, json_detail::Allocator<Member>>;

  JsonValue(Kind kind, std::uint64_t bits) noexcept : kind_(kind), unsigned_(bits) {}

  // Leaves this value null; its old content is gone.
  void destroy() noexcept;
  // The text, elements or members: only for those kinds. However deep the
  // tree, its destruction recurses only a bounded number of levels.
  void destroy_content() noexcept;
  void destroy_without_recursion() noexcept;
  // Leaves an array or object empty without recursion or allocation.
  void empty_in_place() noexcept;
  // A non-empty array or object; one holding such an element or member.
  bool is_open_container() const noexcept;
  bool holds_open_container() const noexcept;
  // This value must be null; it takes the other's content and leaves the
  // other null.
  void take(JsonValue&& other) noexcept;

  // One value is 40 bytes: the kind and one of the scalar, the text, the
  // elements or the members. Objects keep each key beside its value in
  // sixteen bytes (see `Key`), so a member is 56 bytes and a key of up to
  // fifteen bytes costs no allocation of its own.
  Kind kind_ = Kind::Null;
  union {
    bool bool_;
    std::uint64_t unsigned_;
    std::int64_t signed_;
    double double_;
    std::string text_;
    Items items_;
    Members members_;
  };
};

// Where a writer that builds a large tree at once puts its containers'
// elements and members: a few large blocks handed out in order instead of
// one heap block per container, so building the tree and freeing it cost
// little and its containers lie in the order they were made. The tree
// does not depend on the handle: the blocks are freed when the handle and
// every container made in them are gone, so a subtree may outlive the
// handle, the tree's root or the thread that made it. Containers are made
// in the arena only through its handle, by the handle's thread; once the
// handle is gone, any thread may grow a container it holds. Room a
// container leaves when it grows is not reused, and a subtree kept alone
// keeps the whole arena's memory: the arena suits a tree written once and
// read or freed as a whole. Texts stay on the heap; a long key of the
// arena's objects is held once per arena, however many members it names.
class JsonArena {
 public:
  JsonArena();
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  ~JsonArena();

 private:
  friend class JsonValue;
  json_detail::ArenaState* state_;
};

// An object member's key in sixteen bytes. A key of up to fifteen bytes
// is held in place: the first byte is 1 plus twice the length, the others
// the text and then zeros, so two such keys are equal when their sixteen
// bytes are. A longer key has a first byte of 0 and, in its last eight
// bytes, a pointer to one block holding the length and the text: its own
// heap block, or, when the second byte is 1, the block its arena holds for
// every member of that key (such a key lives only in a member block of the
// arena, which keeps the arena alive; a copy takes a heap block).
class JsonValue::Key {
 public:
  static constexpr std::size_t kInlineLimit = 15;

  Key() noexcept { bytes_[0] = 1; }
  explicit Key(std::string_view text) {
    if (text.size() <= kInlineLimit) {
      bytes_[0] = static_cast<unsigned char>(1 + 2 * text.size());
      for (std::size_t i = 0; i < text.size(); ++i) bytes_[i + 1] = static_cast<unsigned char>(text[i]);
      return;
    }
    auto* block = static_cast<std::size_t*>(::operator new(sizeof(std::size_t) + text.size()));
    *block = text.size();
    std::memcpy(block + 1, text.data(), text.size());
    std::memcpy(bytes_ + 8, &block, sizeof block);
  }
  // A long key held by the arena.
  static Key held_by_arena(const std::size_t* block) noexcept {
    Key key;
    key.bytes_[0] = 0;
    key.bytes_[1] = 1;
    std::memcpy(key.bytes_ + 8, &block, sizeof block);
    return key;
  }
  Key(const Key& other) : Key(other.view()) {}
  Key(Key&& other) noexcept { take(other); }
  Key& operator=(const Key& other) {
    if (this != &other) *this = Key(other);
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~Key() { release(); }

  bool in_place() const { return bytes_[0] != 0; }
  std::string_view view() const {
    if (in_place()) return {reinterpret_cast<const char*>(bytes_ + 1), static_cast<std::size_t>(bytes_[0] >> 1)};
    const std::size_t* block = heap_block();
    return {reinterpret_cast<const char*>(block + 1), *block};
  }
  // Both halves of a key held in place, for comparing keys at once.
  bool same_bytes(const Key& other) const {
    std::uint64_t a[2];
    std::uint64_t b[2];
    std::memcpy(a, bytes_, sizeof a);
    std::memcpy(b, other.bytes_, sizeof b);
    return a[0] == b[0] && a[1] == b[1];
  }

  friend bool operator==(const Key& a, const Key& b) {
    if (a.in_place() || b.in_place()) return a.same_bytes(b);
    return a.view() == b.view();
  }

 private:
  const std::size_t* heap_block() const {
    const std::size_t* block;
    std::memcpy(&block, bytes_ + 8, sizeof block);
    return block;
  }
  void take(Key& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memset(other.bytes_, 0, sizeof bytes_);
    other.bytes_[0] = 1;
  }
  void release() noexcept {
    if (!in_place() && bytes_[1] == 0) ::operator delete(const_cast<std::size_t*>(heap_block()));
  }

  alignas(std::uint64_t) unsigned char bytes_[16] = {};
};

struct JsonValue::Member {
  Member(Key&& key_in, JsonValue&& value_in) noexcept : key(std::move(key_in)), value(std::move(value_in)) {}

  Key key;
  JsonValue value;
};

// Moves stay in line: building and taking apart a tree moves every value
// several times. A scalar's eight bytes are copied as they are.
inline void JsonValue::take(JsonValue&& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::String:
      new (&text_) std::string(std::move(other.text_));
      other.text_.~basic_string();
      break;
    case Kind::Array:
      new (&items_) Items(std::move(other.items_));
      other.items_.~Items();
      break;
    case Kind::Object:
      new (&members_) Members(std::move(other.members_));
      other.members_.~Members();
      break;
    default: unsigned_ = other.unsigned_; break;
  }
  other.kind_ = Kind::Null;
  other.unsigned_ = 0;
}

inline void JsonValue::destroy() noexcept {
  if (kind_ >= Kind::String) destroy_content();
  kind_ = Kind::Null;
  unsigned_ = 0;
}

inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // The other value may live inside this one (an element taking the
    // place of its container): move it out before anything is destroyed.
    JsonValue moved(std::move(other));
    destroy();
    take(std::move(moved));
  }
  return *this;
}

inline JsonValue JsonValue::double_number(double value) {
  JsonValue out;
  out.kind_ = Kind::Double;
  out.double_ = value;
  return out;
}

inline std::size_t JsonValue::size() const {
  switch (kind_) {
    case Kind::Array: return items_.size();
    case Kind::Object: return members_.size();
    default: return 0;
  }
}

inline const JsonValue& JsonValue::at(std::size_t index) const {
  return kind_ == Kind::Object ? members_[index].value : items_[index];
}

inline JsonValue& JsonValue::at(std::size_t index) {
  return kind_ == Kind::Object ? members_[index].value : items_[index];
}

inline std::string_view JsonValue::key_at(std::size_t index) const { return members_[index].key.view(); }

// Parses one JSON document (strict, see json_reader.hpp).
JsonResult<JsonValue> parse_json_value(std::string_view text);

// The shortest text that reads back to the same double, with ".0" after an
// integral value (40.0, 1.4, 1e+300); "NaN", "inf" and "-inf" otherwise.
std::string shortest_double_text(double value);

// Appends `text` (UTF-8) as a JSON string: quoted, with '"', '\' and the
// control characters escaped.
void append_json_string(std::string& out, std::string_view text);

// Compact JSON text: no white space between tokens; a non-finite double is
// written as null.
std::string write_json_compact(const JsonValue& value);

}  // namespace velmar::common
