#pragma once

// A JSON document held as a tree, for readers that need the whole value
// (the layout engine takes its graph this way). Object members keep their
// written order; a repeated key keeps its first position and takes the later
// value. Numbers stay as written: an integer is unsigned when it fits
// 64 unsigned bits and is not negative, signed when it is negative and fits
// 64 signed bits, and a double otherwise.

#include <cstddef>
#include <cstdint>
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

  JsonValue() = default;
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool value);
  static JsonValue unsigned_number(std::uint64_t value);
  static JsonValue signed_number(std::int64_t value);
  static JsonValue double_number(double value);
  static JsonValue string(std::string value);
  static JsonValue array();
  static JsonValue object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Unsigned || kind_ == Kind::Signed || kind_ == Kind::Double; }

  bool as_bool() const { return bool_; }
  std::uint64_t as_unsigned() const { return unsigned_; }
  std::int64_t as_signed() const { return signed_; }
  // Any number as a double.
  double as_double() const;
  const std::string& as_string() const { return text_; }

  // Elements of an array, values of an object's members (in member order).
  std::size_t size() const { return items_.size(); }
  const JsonValue& at(std::size_t index) const { return items_[index]; }
  JsonValue& at(std::size_t index) { return items_[index]; }
  const std::string& key_at(std::size_t index) const { return keys_[index]; }

  void push_back(JsonValue value) { items_.push_back(std::move(value)); }
  // Sets a member: an existing key keeps its place and takes the value.
  void set(std::string key, JsonValue value);
  // The value of a member, or null when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double double_ = 0.0;
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<JsonValue> items_;
};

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
