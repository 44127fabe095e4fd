#pragma once

// The strict JSON pull reader behind every JSON document the program reads.
//
// Strict means: one value, only JSON white space (space, tab, line feed,
// carriage return) around it, so a byte-order mark is refused; strings must
// be UTF-8; numbers follow the JSON grammar. Records are read field by field
// from the text: a caller pulls keys and values and decides what a repeated
// key means (an error for record fields, the later value for maps).
// Skipped values of any depth are walked with a heap stack of one bit per
// level, never by recursion.
//
// Errors carry a message and the 1-based line and the column at which
// reading stopped; they display as "<message> at line L column C". The
// record messages are "missing field `k`", "duplicate field `k`",
// "invalid type: <found>, expected <expected>" and
// "invalid length <n>, expected struct <T> with <count> elements".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmar/common/result.hpp"

namespace velmar::common {

struct JsonError {
  std::string message;
  std::uint64_t line = 1;
  std::uint64_t column = 0;

  // "<message> at line L column C".
  std::string to_string() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <typename T>
using JsonResult = Result<T, JsonError>;
using JsonStatus = Result<void, JsonError>;

enum class JsonKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// A non-owning reference to a callable, for the field callbacks below.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& callable)  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Objects and arrays opened through `begin_object`/`begin_array` nest at
// most this deep; one more is "recursion limit exceeded". Skipped values
// have no limit.
inline constexpr std::size_t kJsonReadDepthLimit = 128;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  // A reader whose containers nest at most `depth_limit` deep.
  JsonReader(std::string_view text, std::size_t depth_limit) : text_(text), depth_limit_(depth_limit) {}

  // Skips white space and names the kind of the next value:
  // "EOF while parsing a value" at the end, "expected value" for any other
  // byte.
  JsonResult<JsonKind> peek();

  // Reads "{"; then `next_key` gives each key (unescaped) and reads the ":"
  // after it, the caller reads or skips the value, until `next_key` answers
  // false at the closing "}".
  JsonStatus begin_object();
  JsonResult<bool> next_key(std::string& key);
  // Reads "["; `next_element` answers true while a value follows (the reader
  // stands before it) and false at the closing "]".
  JsonStatus begin_array();
  JsonResult<bool> next_element();

  JsonResult<std::string> read_string();
  JsonResult<bool> read_bool();
  JsonStatus read_null();
  // An integer written without fraction or exponent, from 0 to `max`; other
  // numbers are "invalid type" and integers outside the range "invalid value"
  // errors naming `expected` (for example "u32").
  JsonResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  // A number as written, and whether it is an integer (no fraction or
  // exponent); the caller decides what range it accepts.
  struct NumberText {
    std::string_view text;
    bool integer = false;
  };
  JsonResult<NumberText> read_number();
  // Reads and drops one value of any kind and depth.
  JsonStatus skip_value();
  // Only white space may follow: else "trailing characters".
  JsonStatus finish();

  // An error at the current position, and one at the byte the reader stands
  // on (after white space has been skipped).
  JsonError error(std::string message) const;
  JsonError error_at_next(std::string message) const;
  // "invalid type: <found>, expected <expected>" for the next value; a scalar
  // value is read to name it ("string \"x\"", "integer `5`", "boolean `true`",
  // "null", "sequence", "map").
  JsonError invalid_type(std::string_view expected);

  std::size_t offset() const { return pos_; }

 private:
  void skip_whitespace();
  JsonError error_at(std::size_t consumed, std::string message) const;
  JsonResult<std::string> scan_string(bool keep);
  JsonStatus scan_number(std::string_view* text, bool* integer);
  JsonStatus scan_literal(std::string_view word);
  JsonStatus expect_key_separator();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_limit_ = kJsonReadDepthLimit;
  // One flag per open container read through begin_object/begin_array: true
  // until its first member or element has been reached.
  std::vector<bool> first_;
};

// The shape of a record read by `read_json_record`: its type name (errors
// say "struct <name>"), its keys in record order and how many leading keys
// are required. An object holds the keys in any order, unknown keys are
// skipped, a repeated known key is "duplicate field", and after the object
// the first missing required key is "missing field". An array holds the
// values by position: fewer than `required` is "invalid length", more than
// the keys is "trailing characters".
struct JsonRecordShape {
  std::string_view name;
  std::span<const std::string_view> keys;
  std::size_t required = 0;
};

// Reads one record at the reader's position; `read_field(i)` reads the value
// of key i (the reader stands before it).
JsonStatus read_json_record(JsonReader& reader, const JsonRecordShape& shape,
                            FunctionRef<JsonStatus(std::size_t)> read_field);
// Reads a JSON object as a map: `read_entry(key)` reads each value. A key
// may repeat; what that means is the callback's business.
JsonStatus read_json_map(JsonReader& reader, FunctionRef<JsonStatus(std::string)> read_entry);
// Reads a JSON array: `read_element()` reads each value.
JsonStatus read_json_list(JsonReader& reader, FunctionRef<JsonStatus()> read_element);

// Field readers: a string; a string or null (null is absent); a boolean or
// null; an array of strings.
JsonStatus read_json_string(JsonReader& reader, std::string& out);
JsonStatus read_json_optional_string(JsonReader& reader, std::optional<std::string>& out);
JsonStatus read_json_optional_bool(JsonReader& reader, std::optional<bool>& out);
JsonStatus read_json_string_list(JsonReader& reader, std::vector<std::string>& out);

}  // namespace velmar::common
