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
// "unknown field `k`, expected <names>", "unknown variant `v`, expected
// <names>", "invalid type: <found>, expected <expected>", "invalid value:
// <found>, expected <expected>" and "invalid length <n>, expected
// <expected>" (for a record in array form "struct <T> with <N> elements").
//
// Positions follow one rule: a fault at a byte the reader has not taken
// (an unexpected character, trailing characters, too deep nesting) stands
// just after that byte; a fault found once a key or value has been taken
// (an unknown, repeated or missing field, a value of the wrong kind) stands
// after the last byte taken. A value read from a buffered copy
// (json_buffered.hpp) fails without a position of its own: the list or
// record of the text that holds it first tries to close (`place_error`)
// and the error stands where that stopped.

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

class BufferedValue;
struct JsonTagged;

struct JsonError {
  std::string message;
  // 1-based; 0 while the error has no position yet (see `unplaced`).
  std::uint64_t line = 1;
  std::uint64_t column = 0;

  // An error found in a buffered value: the reader of the text places it.
  static JsonError unplaced(std::string message) { return JsonError{std::move(message), 0, 0}; }
  bool placed() const { return line != 0; }

  // "<message> at line L column C" (the message alone while unplaced).
  std::string to_string() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <typename T>
using JsonResult = Result<T, JsonError>;
using JsonStatus = Result<void, JsonError>;

enum class JsonKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// A number as the JSON layer classifies it: unsigned when it has no minus
// sign, fraction or exponent and fits 64 bits; signed when it has a minus
// sign, no fraction or exponent, is not zero and fits 64 signed bits; a
// double otherwise ("-0", 1.0, 1e2, 18446744073709551616). A number too
// large for a double is "number out of range".
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Signed, Double };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double double_value = 0.0;
};

// The pieces of the messages every record reader shares, one text for the
// whole program.
//
// How the unknown-field and unknown-variant messages list the allowed
// names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string json_expected_names(std::span<const std::string_view> names);
// "unknown field `<key>`, expected <names>" ("..., there are no fields").
std::string json_unknown_field(std::string_view key, std::span<const std::string_view> names);
// "unknown variant `<name>`, expected <names>" ("..., there are no variants").
std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> names);
// What a message names a value by: "string \"x\"" (quotes, backslashes and
// control characters escaped), "integer `5`", "floating point `1.5`"
// (always with a point or an exponent), "boolean `true`", "null".
std::string json_found_string(std::string_view text);
std::string json_found_integer(std::uint64_t value, bool negative);
std::string json_found_number(const JsonNumber& number);
// "invalid type: <found>, expected <expected>" and the invalid-value form.
std::string json_invalid_type(std::string_view found, std::string_view expected);
std::string json_invalid_value(std::string_view found, std::string_view expected);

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
  // The same in two steps, for records that judge a key before its value:
  // `next_member` gives the key without reading the ":", `read_colon`
  // reads it.
  JsonResult<bool> next_member(std::string& key);
  JsonStatus read_colon();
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
  // A number classified as `JsonNumber` says.
  JsonResult<JsonNumber> read_number_value();
  // Reads and drops one value of any kind and depth.
  JsonStatus skip_value();
  // Only white space may follow: else "trailing characters".
  JsonStatus finish();

  // Copies the next value whole into a buffered value (json_buffered.hpp);
  // its arrays and objects count against the nesting limit while they are
  // read. Defined, with the two readers after it, in json_buffered.cpp.
  JsonResult<BufferedValue> read_buffered();
  // The internally tagged reading of the next value: an object whose member
  // `tag` may stand anywhere ("duplicate field" for a second, "missing
  // field" after the object for none), or an array whose first element is
  // the tag ("missing field" when empty); the other members or elements are
  // buffered. The tag is a text naming one of `names` (see `read_tag`).
  // Another kind of value is "invalid type: <found>, expected internally
  // tagged enum <enum_name>".
  JsonResult<JsonTagged> read_tagged(std::string_view tag, std::string_view enum_name,
                                     std::span<const std::string_view> names);

  // The tag value of a tagged value read from the text: a text holding one
  // of `names` ("unknown variant" otherwise), never a position; another
  // kind is "invalid type: <found>, expected variant identifier".
  JsonResult<std::size_t> read_tag(std::span<const std::string_view> names);
  // An enumeration of unit names in the text: a text holding one of
  // `names`, or an object of one member whose key is the name and whose
  // value is null ("invalid type: <found>, expected unit" otherwise); gives
  // the name's position. A second member, an empty object or any other
  // first byte is "expected value".
  JsonResult<std::size_t> read_enum(std::span<const std::string_view> names);

  // Gives an unplaced error a position as the list (`container` Array) or
  // the record of the text that holds the failed value does: it skips white
  // space and takes its closing bracket or brace when that comes next; a
  // list also takes a comma and the white space after it. A placed error is
  // returned unchanged.
  JsonError place_error(JsonError error, JsonKind container);

  // Containers open now, and how many may be open at once.
  std::size_t depth() const { return first_.size(); }
  std::size_t depth_limit() const { return depth_limit_; }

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
  // The string at the reader: a view of the text when it has no escapes,
  // else of `scratch`, which holds it decoded (then `*decoded` is set).
  JsonResult<std::string_view> scan_string_view(std::string& scratch, bool* decoded = nullptr);
  JsonStatus scan_number(std::string_view* text, bool* integer);
  JsonStatus scan_literal(std::string_view word);
  JsonStatus expect_key_separator();
  // Appends the next value to `into` (json_buffered.cpp).
  JsonStatus append_buffered(BufferedValue& into);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_limit_ = kJsonReadDepthLimit;
  // One flag per open container read through begin_object/begin_array: true
  // until its first member or element has been reached.
  std::vector<bool> first_;
};

// How a record's object form may leave a field out: a required field is
// "missing field"; an optional one is absent; a defaulted one is absent
// and, in the array form, may also be left off the end.
enum class JsonFieldPresence : std::uint8_t { Required, Optional, Defaulted };

// What a record does with a key none of its fields has: a record that
// stands on its own refuses it ("unknown field", raised as soon as the key
// is read); the body of a tagged or untagged variant skips it with its
// value, whatever the value holds.
enum class JsonUnknownMembers : std::uint8_t { Skip, Refuse };

// The shape of a record read by `read_json_record` (or, from a buffered
// value, by `read_buffered_record`): its type name, its keys in record
// order, which of them it needs and what it does with other keys. An
// object holds the keys in any order, a repeated known key is "duplicate
// field" (raised when the second key is read), and after the object the
// first missing required key in record order is "missing field". An array
// holds the values by position: when it ends before a field that is not
// defaulted, "invalid length <position>, expected <array_text()>"; a value
// after the last field is "trailing characters" in the text and, in a
// buffered value, "invalid length <count>, expected <N> elements in
// sequence". A value of another kind is "invalid type" expecting
// `kind_text()`.
struct JsonRecordShape {
  std::string_view name;
  std::span<const std::string_view> keys;
  // With `presence` empty: the first `required` keys are required and the
  // rest defaulted.
  std::size_t required = 0;
  JsonUnknownMembers unknown = JsonUnknownMembers::Skip;
  // One entry per key when given.
  std::span<const JsonFieldPresence> presence = {};
  // A variant's body: "struct variant <name>" (name "Enum::Variant").
  bool variant = false;

  JsonFieldPresence presence_of(std::size_t field) const {
    if (!presence.empty()) return presence[field];
    return field < required ? JsonFieldPresence::Required : JsonFieldPresence::Defaulted;
  }
  // "struct <name>" or "struct variant <name>".
  std::string kind_text() const;
  // `kind_text()` and " with <N> elements" ("1 element").
  std::string array_text() const;
  // The position the array form fails at when it ends after `count`
  // values, or nullopt when every later field is defaulted.
  std::optional<std::size_t> short_array_failure(std::size_t count) const;
};

// Which fields of a record have been met: a word for records of up to 64
// fields (every record the program reads), a list past that.
class FieldMarks {
 public:
  explicit FieldMarks(std::size_t count) : many_(count > 64 ? count : 0, false) {}
  bool test(std::size_t field) const { return many_.empty() ? ((word_ >> field) & 1) != 0 : many_[field]; }
  void set(std::size_t field) {
    if (many_.empty()) {
      word_ |= std::uint64_t{1} << field;
    } else {
      many_[field] = true;
    }
  }

 private:
  std::uint64_t word_ = 0;
  std::vector<bool> many_;
};

// Reads one record at the reader's position; `read_field(i)` reads the value
// of key i (the reader stands before it). An unplaced error of the callback
// is placed where the record stops (`JsonReader::place_error`).
JsonStatus read_json_record(JsonReader& reader, const JsonRecordShape& shape,
                            FunctionRef<JsonStatus(std::size_t)> read_field);
// Reads a JSON object as a map: `read_entry(key)` reads each value. A key
// may repeat; what that means is the callback's business.
JsonStatus read_json_map(JsonReader& reader, FunctionRef<JsonStatus(std::string)> read_entry);
// Reads a JSON array ("a sequence"): `read_element()` reads each value; an
// unplaced error of the callback is placed where the list stops.
JsonStatus read_json_list(JsonReader& reader, FunctionRef<JsonStatus()> read_element);

// Field readers: a string; a string or null (null is absent); a boolean or
// null; an array of strings.
JsonStatus read_json_string(JsonReader& reader, std::string& out);
JsonStatus read_json_optional_string(JsonReader& reader, std::optional<std::string>& out);
JsonStatus read_json_optional_bool(JsonReader& reader, std::optional<bool>& out);
JsonStatus read_json_string_list(JsonReader& reader, std::vector<std::string>& out);

}  // namespace velmar::common
