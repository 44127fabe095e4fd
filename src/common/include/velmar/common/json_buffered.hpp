#pragma once

// Buffered JSON values: one complete value copied out of the text when a
// reader must see all of it before it knows how to read it (an internally
// tagged value, whose tag may stand after its body; an untagged value,
// whose alternatives are tried in turn). The records inside are then read
// from the copy under the rules of the text (json_reader.hpp), with three
// differences: syntax faults cannot arise, an array form with a value too
// many fails as "invalid length <count>, expected <N> elements in
// sequence", and errors carry no position: the reader of the text places
// them (`JsonReader::place_error`).
//
// Unlike `JsonValue` a buffered value keeps what the text says: object
// members in text order with a repeated key kept as a further member, and
// numbers in the three kinds of `JsonNumber`. It is one flat array of
// nodes (a container followed by its content, keys before their values),
// so reading, walking and freeing it never recurse; strings without
// escapes are views of the text, so a buffered value lives no longer than
// the text it was read from. Nesting is limited by the reader that made it.
//
// A `BufferedRef` can also stand for a `JsonValue` held in memory, read in
// place as its buffered copy would be (`buffered_copy`): a signed number
// that is not negative reads as unsigned, a double that is not finite as
// null. It holds as long as that value.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_reader.hpp"

namespace velmar::common {

class BufferedRef;
class JsonValue;

class BufferedValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  BufferedValue() = default;

  // The value itself; an empty buffered value (default-made) holds none.
  BufferedRef root() const;
  bool empty() const { return nodes_.empty(); }

 private:
  friend class BufferedRef;
  friend class JsonReader;

  // head: the kind (bits 0-2), whether a string lies in `decoded_` (bit 3)
  // and the string's length or the container's count of elements or
  // members (bits 4-31). end: for a container, the node after its content.
  // payload: a scalar's bits or a string's offset.
  struct Node {
    std::uint32_t head = 0;
    std::uint32_t end = 0;
    std::uint64_t payload = 0;
  };
  static constexpr std::uint32_t kMaxSize = (std::uint32_t{1} << 28) - 1;

  std::vector<Node> nodes_;
  std::string_view source_;
  std::string decoded_;
};

// A value inside a buffered value; it holds as long as that does.
class BufferedRef {
 public:
  using Kind = BufferedValue::Kind;

  BufferedRef() = default;
  // The value in place; it holds as long as `value`.
  explicit BufferedRef(const JsonValue& value);

  Kind kind() const { return value_ != nullptr ? value_kind_ : static_cast<Kind>(node().head & 7); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }

  // A value of another kind answers false, 0 or the empty text.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;
  std::string_view as_string() const;
  // Elements of an array or members of an object; 0 for other kinds.
  std::size_t size() const;

  // What messages name the value by ("string \"x\"", "integer `5`",
  // "sequence", "map", ...).
  std::string found_text() const;

 private:
  friend class BufferedValue;
  friend class BufferedCursor;
  BufferedRef(const BufferedValue* owner, std::uint32_t index) : owner_(owner), index_(index) {}

  const BufferedValue::Node& node() const { return owner_->nodes_[index_]; }
  // The node after this value's content.
  std::uint32_t after() const;
  const BufferedValue* owner_ = nullptr;
  std::uint32_t index_ = 0;
  // The value in place and the kind it reads as.
  const JsonValue* value_ = nullptr;
  Kind value_kind_ = Kind::Null;
};

inline BufferedRef BufferedValue::root() const { return BufferedRef(this, 0); }

// What a record is read from: the elements of a buffered array or the
// members of a buffered object, all of them or all but the one at position
// `skip` (the tag of a tagged value, which its reader has taken out).
struct BufferedRest {
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  BufferedRest(BufferedRef container_in, std::size_t skip_in = kNone)  // NOLINT: implicit by design
      : container(container_in), skip(skip_in) {}

  // Elements or members left.
  std::size_t size() const { return container.size() - (skip < container.size() ? 1 : 0); }

  BufferedRef container;
  std::size_t skip = kNone;
};

// Walks the elements or members of a rest in order.
class BufferedCursor {
 public:
  explicit BufferedCursor(const BufferedRest& rest);

  bool done() const { return left_ == 0; }
  // The member's key (objects only) and the element's or member's value.
  std::string_view key() const;
  BufferedRef value() const;
  void next();

 private:
  void pass_skipped();

  const BufferedValue* owner_;
  // The container in place, or null for a buffered one.
  const JsonValue* value_;
  bool object_;
  std::uint32_t index_;
  std::size_t position_ = 0;
  std::size_t left_;
  std::size_t skip_;
};

// An internally tagged value read from the text: the position of its
// alternative and the rest of the value (the members other than the tag, or
// the elements after it) as one buffered object or array.
struct JsonTagged {
  std::size_t variant = 0;
  BufferedValue rest;
};

// An internally tagged value read from a buffered value.
struct BufferedTagged {
  std::size_t variant = 0;
  BufferedRest rest;
};

// Readers of buffered values. Each returns the value or an unplaced error
// in the messages of json_reader.hpp; `expected` names the wanted kind
// ("u64", "a string").
//
// "invalid type: <found>, expected <expected>" for the value.
JsonError buffered_invalid_type(BufferedRef value, std::string_view expected);
// An unsigned integer up to `max`; a larger or negative integer is
// "invalid value", any other value (1.0, -0, a text) "invalid type".
JsonResult<std::uint64_t> read_buffered_unsigned(BufferedRef value, std::uint64_t max, std::string_view expected);
// A text ("a string") and a boolean ("a boolean").
JsonResult<std::string> read_buffered_string(BufferedRef value);
JsonResult<bool> read_buffered_bool(BufferedRef value);
// An array ("a sequence"), each element read by `read_element` in order.
JsonStatus read_buffered_list(BufferedRef value, FunctionRef<JsonStatus(BufferedRef)> read_element);
// A record by `shape` (see `JsonRecordShape`): `read_field(i, value)` reads
// the value of field i. Anything but an object or array is "invalid type"
// expecting `shape.kind_text()`.
JsonStatus read_buffered_record(const BufferedRest& rest, const JsonRecordShape& shape,
                                FunctionRef<JsonStatus(std::size_t, BufferedRef)> read_field);

// What an enumeration takes as the value of its one-member object form:
// null, or (unless `NullOnly`) also an empty object.
enum class BufferedUnit : std::uint8_t { NullOrEmptyObject, NullOnly };
// An enumeration of unit names: a text holding one of `names`, or an
// object of one member whose key is the name and whose value is a unit;
// gives the name's position. An object of no or several members is
// "invalid value: map, expected map with a single key", another kind
// "invalid type: <found>, expected string or map", an unknown name
// "unknown variant", a payload that is no unit "invalid type: <found>,
// expected unit".
JsonResult<std::size_t> read_buffered_enum(BufferedRef value, std::span<const std::string_view> names,
                                           BufferedUnit unit = BufferedUnit::NullOrEmptyObject);
// The tag value of a tagged value met in a buffered value: one of `names`,
// or the alternative's position as an unsigned integer ("invalid value:
// integer `<n>`, expected variant index 0 <= i < <N>" past the last);
// another kind is "invalid type: <found>, expected variant identifier".
JsonResult<std::size_t> read_buffered_tag(BufferedRef value, std::span<const std::string_view> names);
// The internally tagged reading of a buffered value: the member `tag`
// anywhere in an object ("duplicate field" for a second, "missing field"
// for none) or the first element of an array ("missing field" when empty).
// Another kind is "invalid type: <found>, expected internally tagged enum
// <enum_name>".
JsonResult<BufferedTagged> read_buffered_tagged(BufferedRef value, std::string_view tag, std::string_view enum_name,
                                                std::span<const std::string_view> names);
// What an alternative without fields accepts after its tag: any members of
// an object, no element of an array ("invalid length <n>, expected 0
// elements in sequence").
JsonStatus read_buffered_bare_rest(const BufferedRest& rest);

}  // namespace velmar::common
