#include "velmar/common/json_value.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>

namespace velmar::common {

namespace json_detail {

// Arenas take their memory in chunks of one size, and a chunk of a freed
// arena waits in this pool for the next arena, up to a bound: handing the
// chunks back to the heap let it return their pages to the system after
// every large tree, and the next tree paid a page fault for each of them
// (a 10,000-node layout's output is about 25 MB).
class ChunkPool {
 public:
  static constexpr std::size_t kChunk = 64 * 1024 - 64;
  // 512 chunks: 32 MiB.
  static constexpr std::size_t kKept = 512;

  static ChunkPool& instance() {
    static ChunkPool* const pool = new ChunkPool();
    return *pool;
  }

  void* acquire() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        void* chunk = free_.back();
        free_.pop_back();
        return chunk;
      }
    }
    return ::operator new(kChunk);
  }

  void release(const std::vector<void*>& chunks) noexcept {
    std::size_t kept = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (free_.capacity() == 0) free_.reserve(kKept);
      while (kept < chunks.size() && free_.size() < kKept) free_.push_back(chunks[kept++]);
    }
    for (std::size_t i = kept; i < chunks.size(); ++i) ::operator delete(chunks[i]);
  }

 private:
  ChunkPool() = default;

  std::mutex mutex_;
  std::vector<void*> free_;
};

// The blocks of one arena and how many holders it has: the handle while
// it lives, and every block of elements or members made through the
// arena's containers. The last holder to go frees the arena. Blocks are
// never given back one by one.
class ArenaState {
 public:
  ArenaState() = default;
  ArenaState(const ArenaState&) = delete;
  ArenaState& operator=(const ArenaState&) = delete;
  ~ArenaState() {
    for (void* block : large_blocks_) ::operator delete(block);
    ChunkPool::instance().release(chunks_);
  }

  // The caller holds the arena (through the handle or a block of the
  // growing container), so it cannot go while this runs; a failed
  // allocation adds no holder.
  void* allocate(std::size_t bytes) {
    void* block = nullptr;
    // Before the handle is gone only its thread makes or grows the arena's
    // containers; after, any thread may grow one.
    if (!sealed_.load(std::memory_order_acquire)) {
      block = take(bytes);
    } else {
      const std::lock_guard<std::mutex> lock(mutex_);
      block = take(bytes);
    }
    holders_.fetch_add(1, std::memory_order_relaxed);
    return block;
  }

  void deallocate() noexcept { release(); }

  // The caller holds the arena, as for `allocate`. A writer names the same
  // few keys on many objects (an option id on every node), so each long
  // key is held once instead of one heap block per member.
  const std::size_t* key(std::string_view text) {
    if (!sealed_.load(std::memory_order_acquire)) return held_key(text);
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_key(text);
  }

  void seal() noexcept {
    sealed_.store(true, std::memory_order_release);
    release();
  }

 private:
  static constexpr std::size_t kChunk = ChunkPool::kChunk;

  void* take(std::size_t bytes) {
    // Every element and member type is aligned to eight bytes.
    bytes = (bytes + 7) & ~std::size_t{7};
    // A block larger than a quarter chunk is a heap block of its own.
    if (bytes > kChunk / 4) {
      large_blocks_.reserve(large_blocks_.size() + 1);
      void* block = ::operator new(bytes);
      large_blocks_.push_back(block);
      return block;
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
      chunks_.reserve(chunks_.size() + 1);
      next_ = static_cast<char*>(ChunkPool::instance().acquire());
      end_ = next_ + kChunk;
      chunks_.push_back(next_);
    }
    void* block = next_;
    next_ += bytes;
    return block;
  }

  void release() noexcept {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  const std::size_t* held_key(std::string_view text) {
    // The first few keys are compared in turn; past them an index finds
    // a key in constant time however many there are.
    if (key_index_.empty()) {
      for (const std::size_t* block : keys_) {
        if (*block == text.size() && std::memcmp(block + 1, text.data(), text.size()) == 0) return block;
      }
    } else if (const auto found = key_index_.find(text); found != key_index_.end()) {
      return found->second;
    }
    // Room first, so a failed allocation leaves no key half held; the list
    // doubles, so many distinct keys cost linear time.
    if (keys_.size() == keys_.capacity()) keys_.reserve(std::max<std::size_t>(kKeysCompared, 2 * keys_.size()));
    if (keys_.size() == kKeysCompared) key_index_.reserve(2 * kKeysCompared);
    auto* block = static_cast<std::size_t*>(take(sizeof(std::size_t) + text.size()));
    *block = text.size();
    std::memcpy(block + 1, text.data(), text.size());
    keys_.push_back(block);
    if (keys_.size() > kKeysCompared) {
      if (key_index_.empty()) {
        for (const std::size_t* held : keys_) key_index_.emplace(key_text(held), held);
      } else {
        key_index_.emplace(key_text(block), block);
      }
    }
    return block;
  }

  static std::string_view key_text(const std::size_t* block) {
    return {reinterpret_cast<const char*>(block + 1), *block};
  }

  static constexpr std::size_t kKeysCompared = 8;

  std::vector<void*> chunks_;
  std::vector<void*> large_blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  // The long keys held for the arena's objects, in the arena's own blocks.
  std::vector<const std::size_t*> keys_;
  std::unordered_map<std::string_view, const std::size_t*> key_index_;
  std::mutex mutex_;
  std::atomic<bool> sealed_{false};
  // The handle counts as one holder.
  std::atomic<std::size_t> holders_{1};
};

void* arena_allocate(ArenaState* arena, std::size_t bytes) { return arena->allocate(bytes); }

void arena_deallocate(ArenaState* arena, void*, std::size_t) noexcept { arena->deallocate(); }

const std::size_t* arena_key(ArenaState* arena, std::string_view text) { return arena->key(text); }

}  // namespace json_detail

JsonArena::JsonArena() : state_(new json_detail::ArenaState()) {}

JsonArena::~JsonArena() { state_->seal(); }

// Builds the objects of a parsed document. A repeated key keeps its first
// place and takes the later value; past a few members the keys are looked
// up in an index, so a wide object is read in time linear in its members.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(JsonValue& object) : members_(object.members_) {}

  void add(std::string_view key, JsonValue value) {
    if (index_.empty()) {
      for (JsonValue::Member& member : members_) {
        if (member.key.view() == key) {
          member.value = std::move(value);
          return;
        }
      }
      if (members_.size() == linear_limit) {
        for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].key.view(), i);
      }
    }
    if (!index_.empty()) {
      const auto [entry, fresh] = index_.try_emplace(std::string(key), members_.size());
      if (!fresh) {
        members_[entry->second].value = std::move(value);
        return;
      }
    }
    if (members_.capacity() == 0) members_.reserve(4);
    members_.emplace_back(JsonValue::Key(key), std::move(value));
  }

 private:
  static constexpr std::size_t linear_limit = 16;

  JsonValue::Members& members_;
  std::unordered_map<std::string, std::size_t> index_;
};

namespace {

JsonResult<JsonValue> read_tree(JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  switch (*kind) {
    case JsonKind::Null: {
      auto read = reader.read_null();
      if (!read) return std::move(read).error();
      return JsonValue::null();
    }
    case JsonKind::Boolean: {
      auto read = reader.read_bool();
      if (!read) return std::move(read).error();
      return JsonValue::boolean(*read);
    }
    case JsonKind::String: {
      auto read = reader.read_string();
      if (!read) return std::move(read).error();
      return JsonValue::string(std::move(*read));
    }
    case JsonKind::Number: {
      // "-0" is the double -0.0; integers beyond 64 bits are doubles.
      auto read = reader.read_number_value();
      if (!read) return std::move(read).error();
      switch (read->kind) {
        case JsonNumber::Kind::Unsigned: return JsonValue::unsigned_number(read->unsigned_value);
        case JsonNumber::Kind::Signed: return JsonValue::signed_number(read->signed_value);
        case JsonNumber::Kind::Double: break;
      }
      return JsonValue::double_number(read->double_value);
    }
    case JsonKind::Array: {
      auto begun = reader.begin_array();
      if (!begun) return std::move(begun).error();
      JsonValue array = JsonValue::array();
      while (true) {
        auto more = reader.next_element();
        if (!more) return std::move(more).error();
        if (!*more) break;
        auto element = read_tree(reader);
        if (!element) return std::move(element).error();
        array.push_back(std::move(*element));
      }
      return array;
    }
    case JsonKind::Object: {
      auto begun = reader.begin_object();
      if (!begun) return std::move(begun).error();
      JsonValue object = JsonValue::object();
      JsonTreeBuilder builder(object);
      std::string key;
      while (true) {
        auto more = reader.next_key(key);
        if (!more) return std::move(more).error();
        if (!*more) break;
        auto member = read_tree(reader);
        if (!member) return std::move(member).error();
        builder.add(key, std::move(*member));
      }
      return object;
    }
  }
  return reader.error("expected value");
}


void write_value(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: out += "null"; return;
    case JsonValue::Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case JsonValue::Kind::Unsigned: out += std::to_string(value.as_unsigned()); return;
    case JsonValue::Kind::Signed: out += std::to_string(value.as_signed()); return;
    case JsonValue::Kind::Double:
      out += std::isfinite(value.as_double()) ? shortest_double_text(value.as_double()) : "null";
      return;
    case JsonValue::Kind::String: append_json_string(out, value.as_string()); return;
    case JsonValue::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_value(out, value.at(i));
      }
      out.push_back(']');
      return;
    case JsonValue::Kind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(out, value.key_at(i));
        out.push_back(':');
        write_value(out, value.at(i));
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto plain = [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; };
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    // The run of characters written as they are goes out at once.
    std::size_t end = at;
    while (end < text.size() && plain(text[end])) ++end;
    out.append(text, at, end - at);
    if (end == text.size()) break;
    const char c = text[end];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
        out.push_back(hex[static_cast<unsigned char>(c) & 0xF]);
    }
    at = end + 1;
  }
  out.push_back('"');
}

JsonValue::JsonValue(const JsonValue& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::String: new (&text_) std::string(other.text_); break;
    // A copy is made on the heap, whatever the other's containers live in.
    case Kind::Array: new (&items_) Items(other.items_); break;
    case Kind::Object: new (&members_) Members(other.members_); break;
    default: unsigned_ = other.unsigned_; break;
  }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

namespace {

// How many containers the thread is destroying inside one another. Up to
// the bound a container's elements are destroyed by the vector, each in
// turn destroying its own; past it the rest of the tree is taken apart
// without recursion, so that a tree nested far deeper (a client's product,
// a generated model) cannot exhaust the stack.
thread_local std::size_t containers_in_destruction = 0;
constexpr std::size_t kRecursiveDestructionDepth = 64;

}  // namespace

bool JsonValue::is_open_container() const noexcept {
  return (kind_ == Kind::Array && !items_.empty()) || (kind_ == Kind::Object && !members_.empty());
}

bool JsonValue::holds_open_container() const noexcept {
  for (std::size_t i = 0; i < size(); ++i) {
    if (at(i).is_open_container()) return true;
  }
  return false;
}

void JsonValue::destroy_content() noexcept {
  switch (kind_) {
    case Kind::String: text_.~basic_string(); return;
    case Kind::Array:
    case Kind::Object: break;
    default: return;
  }
  if (containers_in_destruction >= kRecursiveDestructionDepth && holds_open_container()) {
    // The content moves out, or is emptied in place when memory is short.
    destroy_without_recursion();
    if (kind_ == Kind::Null) return;
  }
  ++containers_in_destruction;
  if (kind_ == Kind::Array) {
    items_.~Items();
  } else {
    members_.~Members();
  }
  --containers_in_destruction;
}

void JsonValue::destroy_without_recursion() noexcept {
  // This container's content moves into a list of containers still to
  // destroy; each one taken from the list first hands the list its own
  // open containers, so that destroying it reaches only scalars, texts
  // and empty containers. A container the list has no memory for is
  // emptied where it is.
  std::vector<JsonValue> pending;
  const auto hand_over = [&pending](JsonValue& container) noexcept {
    try {
      pending.push_back(std::move(container));
    } catch (const std::bad_alloc&) {
      container.empty_in_place();
    }
  };
  hand_over(*this);
  while (!pending.empty()) {
    JsonValue container(std::move(pending.back()));
    pending.pop_back();
    for (std::size_t i = 0; i < container.size(); ++i) {
      if (container.at(i).is_open_container()) hand_over(container.at(i));
    }
  }
}

void JsonValue::empty_in_place() noexcept {
  // No memory and no stack: walks down from this container along the last
  // elements, dropping from the back the scalars, texts and empty
  // containers it meets, until a container is empty; then starts again
  // from the top. Each element is dropped once and each walk ends one
  // container, so a wide tree costs its size and a deep one its depth per
  // container.
  while (is_open_container()) {
    JsonValue* at = this;
    for (;;) {
      if (at->kind_ == Kind::Array) {
        while (!at->items_.empty() && !at->items_.back().is_open_container()) at->items_.pop_back();
        if (at->items_.empty()) break;
        at = &at->items_.back();
      } else {
        while (!at->members_.empty() && !at->members_.back().value.is_open_container()) at->members_.pop_back();
        if (at->members_.empty()) break;
        at = &at->members_.back().value;
      }
    }
  }
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  using Kind = JsonValue::Kind;
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.bool_ == b.bool_;
    case Kind::Unsigned: return a.unsigned_ == b.unsigned_;
    case Kind::Signed: return a.signed_ == b.signed_;
    case Kind::Double: return a.double_ == b.double_;
    case Kind::String: return a.text_ == b.text_;
    case Kind::Array: return a.items_ == b.items_;
    case Kind::Object: {
      if (a.members_.size() != b.members_.size()) return false;
      for (std::size_t i = 0; i < a.members_.size(); ++i) {
        if (a.members_[i].key != b.members_[i].key || !(a.members_[i].value == b.members_[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

JsonValue JsonValue::boolean(bool value) {
  JsonValue out;
  out.kind_ = Kind::Bool;
  out.unsigned_ = 0;
  out.bool_ = value;
  return out;
}

JsonValue JsonValue::signed_number(std::int64_t value) {
  JsonValue out;
  out.kind_ = Kind::Signed;
  out.signed_ = value;
  return out;
}

JsonValue JsonValue::string(std::string value) {
  JsonValue out;
  new (&out.text_) std::string(std::move(value));
  out.kind_ = Kind::String;
  return out;
}

JsonValue JsonValue::array() {
  JsonValue out;
  new (&out.items_) Items();
  out.kind_ = Kind::Array;
  return out;
}

JsonValue JsonValue::object() {
  JsonValue out;
  new (&out.members_) Members();
  out.kind_ = Kind::Object;
  return out;
}

// A container of the arena holds a block from the start: its allocator
// keeps the arena alive only through the blocks it holds.
JsonValue JsonValue::array(JsonArena& arena, std::size_t count) {
  JsonValue out;
  new (&out.items_) Items(json_detail::Allocator<JsonValue>(arena.state_));
  out.kind_ = Kind::Array;
  out.items_.reserve(std::max<std::size_t>(count, 1));
  return out;
}

JsonValue JsonValue::object(JsonArena& arena, std::size_t count) {
  JsonValue out;
  new (&out.members_) Members(json_detail::Allocator<Member>(arena.state_));
  out.kind_ = Kind::Object;
  out.members_.reserve(std::max<std::size_t>(count, 1));
  return out;
}

double JsonValue::as_double() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(unsigned_);
    case Kind::Signed: return static_cast<double>(signed_);
    case Kind::Double: return double_;
    default: return 0.0;
  }
}

const std::string& JsonValue::as_string() const {
  static const std::string empty;
  return kind_ == Kind::String ? text_ : empty;
}

void JsonValue::reserve(std::size_t count) {
  if (kind_ == Kind::Array) items_.reserve(count);
  if (kind_ == Kind::Object) members_.reserve(count);
}

void JsonValue::push_back(JsonValue value) {
  if (kind_ == Kind::Array) items_.push_back(std::move(value));
}

void JsonValue::retain(FunctionRef<bool(const JsonValue&)> keep) {
  if (kind_ != Kind::Array) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!keep(items_[i])) continue;
    if (kept != i) items_[kept] = std::move(items_[i]);
    ++kept;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
}

JsonValue JsonValue::number(double value) { return std::isfinite(value) ? double_number(value) : JsonValue(); }

std::string JsonValue::take_string() {
  if (kind_ != Kind::String) return std::string();
  std::string out = std::move(text_);
  text_.clear();
  return out;
}

void JsonValue::set(std::string_view key, JsonValue value) {
  if (kind_ != Kind::Object) return;
  json_detail::ArenaState* const arena = members_.get_allocator().arena();
  const bool held = key.size() > Key::kInlineLimit && arena != nullptr;
  Key probe = held ? Key::held_by_arena(json_detail::arena_key(arena, key)) : Key(key);
  for (Member& member : members_) {
    if (member.key == probe) {
      member.value = std::move(value);
      return;
    }
  }
  // Most objects hold a handful of members: start with room for four.
  if (members_.capacity() == 0) members_.reserve(4);
  members_.emplace_back(std::move(probe), std::move(value));
}

void JsonValue::append_member(std::string_view key, JsonValue value) {
  if (kind_ != Kind::Object) return;
  json_detail::ArenaState* const arena = members_.get_allocator().arena();
  const bool held = key.size() > Key::kInlineLimit && arena != nullptr;
  if (members_.capacity() == 0) members_.reserve(4);
  members_.emplace_back(held ? Key::held_by_arena(json_detail::arena_key(arena, key)) : Key(key), std::move(value));
}

std::optional<JsonValue> JsonValue::remove_member(std::string_view key) {
  if (kind_ != Kind::Object) return std::nullopt;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key.view() != key) continue;
    JsonValue removed = std::move(members_[i].value);
    if (i + 1 != members_.size()) {
      members_[i].key = std::move(members_.back().key);
      members_[i].value = std::move(members_.back().value);
    }
    members_.pop_back();
    return removed;
  }
  return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  // A short key is compared at once with each key held in place; a long
  // one only with the keys held apart.
  if (key.size() <= Key::kInlineLimit) {
    const Key probe(key);
    for (const Member& member : members_) {
      if (member.key.same_bytes(probe)) return &member.value;
    }
    return nullptr;
  }
  for (const Member& member : members_) {
    if (!member.key.in_place() && member.key.view() == key) return &member.value;
  }
  return nullptr;
}

JsonResult<JsonValue> parse_json_value(std::string_view text) {
  JsonReader reader(text, kJsonValueDepthLimit);
  auto value = read_tree(reader);
  if (!value) return std::move(value).error();
  auto finished = reader.finish();
  if (!finished) return std::move(finished).error();
  return value;
}

std::string shortest_double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string write_json_compact(const JsonValue& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace velmar::common
