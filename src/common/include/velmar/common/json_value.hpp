#pragma once

// A JSON document held as a tree, for readers that need the whole value
// (the layout engine takes its graph this way). Object members keep their
// written order; a repeated key keeps its first position and takes the later
// value. Numbers stay as written: an integer is unsigned when it fits
// 64 unsigned bits and is not negative, signed when it is negative and fits
// 64 signed bits, and a double otherwise.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_reader.hpp"

namespace velmar::common {

// Containers nest at most this deep in a parsed tree; one more is
// "recursion limit exceeded".
inline constexpr std::size_t kJsonValueDepthLimit = 127;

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
  static JsonValue string(std::string value);
  static JsonValue array();
  static JsonValue object();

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

  // Elements of an array, values of an object's members (in member order);
  // other kinds hold none.
  std::size_t size() const;
  const JsonValue& at(std::size_t index) const;
  JsonValue& at(std::size_t index);
  const std::string& key_at(std::size_t index) const;

  // Makes room for this many elements of an array or members of an
  // object, for writers that know the count; other kinds stay as they are.
  void reserve(std::size_t count);
  // Appends an element to an array; other kinds stay as they are.
  void push_back(JsonValue value);
  // Sets a member of an object: an existing key keeps its place and takes
  // the value. Other kinds stay as they are.
  void set(std::string key, JsonValue value);
  // The value of a member, or null when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  friend class JsonTreeBuilder;
  struct Member;

  JsonValue(Kind kind, std::uint64_t bits) noexcept : kind_(kind), unsigned_(bits) {}

  // Leaves this value null; its old content is gone.
  void destroy() noexcept;
  // The text, elements or members: only for those kinds.
  void destroy_content() noexcept;
  // This value must be null; it takes the other's content and leaves the
  // other null.
  void take(JsonValue&& other) noexcept;

  // One value is 40 bytes: the kind and one of the scalar, the text, the
  // elements or the members. Objects keep each key beside its value, so a
  // member costs one allocation step, not two.
  Kind kind_ = Kind::Null;
  union {
    bool bool_;
    std::uint64_t unsigned_;
    std::int64_t signed_;
    double double_;
    std::string text_;
    std::vector<JsonValue> items_;
    std::vector<Member> members_;
  };
};

struct JsonValue::Member {
  std::string key;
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
      new (&items_) std::vector<JsonValue>(std::move(other.items_));
      other.items_.~vector();
      break;
    case Kind::Object:
      new (&members_) std::vector<Member>(std::move(other.members_));
      other.members_.~vector();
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

inline const std::string& JsonValue::key_at(std::size_t index) const { return members_[index].key; }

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
