/*
 * Turns a JSON value into a flat list of nodes, or views a JsonValue in place, and reads typed
 * data from both through the same BufferedRef and BufferedCursor. append_buffered writes the nodes
 * in text order, each container directly before its contents, and read_tagged uses it to set aside
 * the members around a tag. The caller then picks a record shape from the variant and passes the
 * rest to the read_buffered functions, which see it without the tag. Reader errors come from the
 * reader's own error calls, while errors about buffered values are unplaced.
 */
#include "velmar/common/json_buffered.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "velmar/common/json_value.hpp"

namespace velmar::common {
namespace {

using BufferedKind = BufferedValue::Kind;

std::string quoted_name(std::string_view name) { return "`" + std::string(name) + "`"; }

// Gives the index of the first match, or names.size() when there is none; callers must test for
// that before using the index.
std::size_t find_name(std::span<const std::string_view> names, std::string_view text) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), text) - names.begin());
}

// "N elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace

// ---- the buffered value ----------------------------------------------------

BufferedRef::BufferedRef(const JsonValue& value) : value_(&value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: value_kind_ = BufferedKind::Null; break;
    case JsonValue::Kind::Bool: value_kind_ = BufferedKind::Bool; break;
    case JsonValue::Kind::Unsigned: value_kind_ = BufferedKind::Unsigned; break;
    // A non-negative integer counts as Unsigned however the JsonValue stores it, so readers meet
    // one kind for it: a stored signed 5 becomes Unsigned, and -5 stays Signed.
    case JsonValue::Kind::Signed:
      value_kind_ = value.as_signed() < 0 ? BufferedKind::Signed : BufferedKind::Unsigned;
      break;
    // JSON has no form for infinities or NaN, so such a double is presented as null.
    case JsonValue::Kind::Double:
      value_kind_ = std::isfinite(value.as_double()) ? BufferedKind::Double : BufferedKind::Null;
      break;
    case JsonValue::Kind::String: value_kind_ = BufferedKind::String; break;
    case JsonValue::Kind::Array: value_kind_ = BufferedKind::Array; break;
    case JsonValue::Kind::Object: value_kind_ = BufferedKind::Object; break;
  }
}

bool BufferedRef::as_bool() const {
  if (value_ != nullptr) return value_->as_bool();
  return kind() == BufferedKind::Bool && node().payload != 0;
}

std::uint64_t BufferedRef::as_unsigned() const {
  if (kind() != BufferedKind::Unsigned) return 0;
  if (value_ == nullptr) return node().payload;
  // Unsigned here may stand for a JsonValue that stores a signed number, so the stored kind
  // decides which accessor to use. The cast loses nothing, because the constructor let through
  // only values of zero or more.
  return value_->kind() == JsonValue::Kind::Signed ? static_cast<std::uint64_t>(value_->as_signed())
                                                   : value_->as_unsigned();
}

std::int64_t BufferedRef::as_signed() const {
  if (kind() != BufferedKind::Signed) return 0;
  if (value_ != nullptr) return value_->as_signed();
  // The payload holds the bit pattern of the signed number, as append_buffered copied it in, so it
  // is copied back rather than converted.
  std::int64_t value = 0;
  std::memcpy(&value, &node().payload, sizeof value);
  return value;
}

double BufferedRef::as_double() const {
  // An infinite or NaN value has the kind Null, and gives 0.0 here instead of leaking the stored
  // double.
  if (value_ != nullptr) return kind() == BufferedKind::Null ? 0.0 : value_->as_double();
  switch (kind()) {
    case BufferedKind::Unsigned: return static_cast<double>(node().payload);
    case BufferedKind::Signed: return static_cast<double>(as_signed());
    case BufferedKind::Double: {
      double value = 0.0;
      std::memcpy(&value, &node().payload, sizeof value);
      return value;
    }
    default: return 0.0;
  }
}

std::string_view BufferedRef::as_string() const {
  if (kind() != BufferedKind::String) return {};
  if (value_ != nullptr) return value_->as_string();
  const BufferedValue::Node& n = node();
  // The head packs the kind in its low bits, the value 8 as the mark of a decoded string, and the
  // size from bit 4 up. A decoded string of five bytes has 5 << 4 in its head, and the shift gives
  // 5 back.
  const std::size_t length = n.head >> 4;
  // The payload is an offset into one of two stores: decoded_ for text that was copied, source_
  // for text used where it stands. The returned view borrows from that store and is good only as
  // long as it is.
  const std::string_view store = (n.head & 8) != 0 ? std::string_view(owner_->decoded_) : owner_->source_;
  return store.substr(static_cast<std::size_t>(n.payload), length);
}

std::size_t BufferedRef::size() const {
  const Kind k = kind();
  if (k != BufferedKind::Array && k != BufferedKind::Object) return 0;
  return value_ != nullptr ? value_->size() : static_cast<std::size_t>(node().head >> 4);
}

// Gives the index of the node that follows this value and everything inside it. A container's end
// is filled in when it closes, so this must not be asked of one still being built. It serves
// buffered values only, since it reads the node.
std::uint32_t BufferedRef::after() const {
  const Kind k = kind();
  return k == BufferedKind::Array || k == BufferedKind::Object ? node().end : index_ + 1;
}

// Words the value for an error message: booleans, numbers and strings show their content,
// containers just their type.
std::string BufferedRef::found_text() const {
  switch (kind()) {
    case BufferedKind::Null: return "null";
    case BufferedKind::Bool: return as_bool() ? "boolean `true`" : "boolean `false`";
    case BufferedKind::Unsigned: return json_found_integer(as_unsigned(), false);
    case BufferedKind::Signed: {
      JsonNumber number;
      number.kind = JsonNumber::Kind::Signed;
      number.signed_value = as_signed();
      return json_found_number(number);
    }
    case BufferedKind::Double: {
      JsonNumber number;
      number.kind = JsonNumber::Kind::Double;
      number.double_value = as_double();
      return json_found_number(number);
    }
    case BufferedKind::String: return json_found_string(as_string());
    case BufferedKind::Array: return "sequence";
    case BufferedKind::Object: return "map";
  }
  return "value";
}

// The contents of a buffered container start at the node after its own, hence the index plus one.
// The count begins with the full size, skipped entry included, and pass_skipped takes that entry
// off, at once if it comes first.
BufferedCursor::BufferedCursor(const BufferedRest& rest)
    : owner_(rest.container.owner_),
      value_(rest.container.value_),
      object_(rest.container.is_object()),
      index_(rest.container.index_ + 1),
      left_(rest.container.size()),
      skip_(rest.skip) {
  pass_skipped();
}

// A container in place is walked by position; a buffered one by node, its
// index the node of the current element or of the current member's key.
void BufferedCursor::pass_skipped() {
  // The position only grows, so the skipped entry is met at most once and a single step is enough.
  // With nothing left there is no node to step over.
  if (left_ == 0 || position_ != skip_) return;
  // Step over the skipped element or member without counting it.
  if (value_ == nullptr) {
    BufferedRef at(owner_, index_);
    // In an object the index is on the key, so the next member begins after the value that follows
    // it. With the key at node 1 and an array of two numbers at nodes 2 to 4, the index becomes 5.
    index_ = object_ ? BufferedRef(owner_, index_ + 1).after() : at.after();
  }
  // Positions count the skipped entry too, because key_at and at on a JsonValue in place expect
  // the container's own numbering.
  ++position_;
  --left_;
}

std::string_view BufferedCursor::key() const {
  if (value_ != nullptr) return value_->key_at(position_);
  return BufferedRef(owner_, index_).as_string();
}

BufferedRef BufferedCursor::value() const {
  if (value_ != nullptr) return BufferedRef(value_->at(position_));
  return BufferedRef(owner_, object_ ? index_ + 1 : index_);
}

// May be called only while an entry is left, since the count is lowered without a test. The index
// matters for buffered containers alone; in place the position is enough.
void BufferedCursor::next() {
  if (value_ == nullptr) index_ = value().after();
  ++position_;
  --left_;
  pass_skipped();
}

// ---- reading from the text -------------------------------------------------

JsonResult<BufferedValue> JsonReader::read_buffered() {
  BufferedValue out;
  // String nodes store offsets from the start of the whole text, not from where this value begins,
  // so the whole text is kept as their source.
  out.source_ = text_;
  auto read = append_buffered(out);
  if (!read) return std::move(read).error();
  return out;
}

// One pass with a stack of the containers open, never a recursion: each
// value is appended where it starts, and a container's count and end are
// filled in when it closes.
JsonStatus JsonReader::append_buffered(BufferedValue& into) {
  using Node = BufferedValue::Node;
  struct Open {
    // An index and not a pointer, because the node list may move in memory as it grows.
    std::uint32_t node;
    bool object;
    // Members or elements begun so far, the one now being read included.
    std::uint32_t count;
  };
  std::vector<Open> open;
  std::vector<Node>& nodes = into.nodes_;
  std::string scratch;

  const auto too_large = [&]() { return error("value too large to hold"); };
  const auto push = [&](BufferedKind kind, std::uint32_t size, std::uint64_t payload) -> bool {
    // Node indexes and the end that close writes are 32 bits wide, so the list stops growing
    // before its size could pass that range.
    if (nodes.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return false;
    // The size shares its word with the kind and has 28 bits, so callers must bound it before the
    // push. The end stays 0 until close sets it.
    nodes.push_back(Node{static_cast<std::uint32_t>(kind) | (size << 4), 0, payload});
    return true;
  };
  // A string at the reader (on its quote), as a node.
  const auto push_string = [&]() -> JsonStatus {
    bool decoded = false;
    auto view = scan_string_view(scratch, &decoded);
    if (!view) return std::move(view).error();
    if (view->size() > BufferedValue::kMaxSize) return too_large();
    std::uint64_t offset = 0;
    std::uint32_t flag = 0;
    // Decoded text lives in the scratch string, which the next string reuses, so it is copied out.
    // The offset is taken before the append, while the size of decoded_ is still the place where
    // the text will start.
    if (decoded) {
      offset = into.decoded_.size();
      into.decoded_.append(*view);
      flag = 8;
    } else {
      offset = static_cast<std::uint64_t>(view->data() - text_.data());
    }
    if (!push(BufferedKind::String, static_cast<std::uint32_t>(view->size()), offset)) return too_large();
    // Without this mark as_string would look for the offset in the source text instead of
    // decoded_.
    nodes.back().head |= flag;
    return {};
  };
  // Keeps the four low bits and writes the count above them. For [1,[2]] the nodes are the outer
  // array at 0, 1 at 1, the inner array at 2 and 2 at 3; both arrays end at 4, the outer with a
  // count of 2 and the inner with 1.
  const auto close = [&](const Open& done) {
    Node& node = nodes[done.node];
    node.head = (node.head & 15) | (done.count << 4);
    node.end = static_cast<std::uint32_t>(nodes.size());
  };

  while (true) {
    // A value starts here.
    auto kind = peek();
    if (!kind) return std::move(kind).error();
    // Turns false only when a container with contents opens, because its first value must be read
    // before anything can close.
    bool ended = true;
    switch (*kind) {
      case JsonKind::Object:
      case JsonKind::Array: {
        const bool object = *kind == JsonKind::Object;
        // Containers opened in this pass are on the local stack and not in first_, so the depth is
        // the sum of both.
        if (first_.size() + open.size() >= depth_limit_) return error_at_next("recursion limit exceeded");
        ++pos_;
        // Taken before the push, when the list size is the index the new node will get.
        const auto node = static_cast<std::uint32_t>(nodes.size());
        if (!push(object ? BufferedKind::Object : BufferedKind::Array, 0, 0)) return too_large();
        skip_whitespace();
        if (pos_ >= text_.size()) return error(object ? "EOF while parsing an object" : "EOF while parsing a list");
        if (text_[pos_] == (object ? '}' : ']')) {
          ++pos_;
          // An empty container is closed on the spot and never enters the stack, so each entry
          // there has at least one value begun.
          close(Open{node, object, 0});
          break;
        }
        // A member is a string node for its key followed directly by the nodes of its value, the
        // order BufferedCursor relies on. The count rises once per member, not once per node.
        if (object) {
          if (text_[pos_] != '"') return error_at_next("key must be a string");
          auto key = push_string();
          if (!key) return key;
          auto colon = expect_key_separator();
          if (!colon) return colon;
        }
        open.push_back(Open{node, object, 1});
        ended = false;
        break;
      }
      case JsonKind::String: {
        auto pushed = push_string();
        if (!pushed) return pushed;
        break;
      }
      case JsonKind::Number: {
        auto number = read_number_value();
        if (!number) return std::move(number).error();
        // The payload takes the number's exact bits, whatever its kind; as_signed and as_double
        // copy them back the same way.
        std::uint64_t bits = 0;
        BufferedKind number_kind = BufferedKind::Unsigned;
        switch (number->kind) {
          case JsonNumber::Kind::Unsigned: bits = number->unsigned_value; break;
          case JsonNumber::Kind::Signed:
            number_kind = BufferedKind::Signed;
            std::memcpy(&bits, &number->signed_value, sizeof bits);
            break;
          case JsonNumber::Kind::Double:
            number_kind = BufferedKind::Double;
            std::memcpy(&bits, &number->double_value, sizeof bits);
            break;
        }
        if (!push(number_kind, 0, bits)) return too_large();
        break;
      }
      case JsonKind::Boolean: {
        auto value = read_bool();
        if (!value) return std::move(value).error();
        if (!push(BufferedKind::Bool, 0, *value ? 1 : 0)) return too_large();
        break;
      }
      case JsonKind::Null: {
        auto read = read_null();
        if (!read) return read;
        if (!push(BufferedKind::Null, 0, 0)) return too_large();
        break;
      }
    }
    if (!ended) continue;
    // A value ended: close containers until one takes another value.
    bool another = false;
    // One value can end several containers, as the 2 does in [1,[2]], so this closes them until a
    // comma asks for another value or the stack is empty.
    while (!open.empty() && !another) {
      skip_whitespace();
      Open& top = open.back();
      const char closing = top.object ? '}' : ']';
      if (pos_ >= text_.size()) return error(top.object ? "EOF while parsing an object" : "EOF while parsing a list");
      if (text_[pos_] == closing) {
        ++pos_;
        // The entry is a reference into the stack, so it has to be used before the pop.
        close(top);
        open.pop_back();
        continue;
      }
      if (text_[pos_] != ',') return error_at_next(top.object ? "expected `,` or `}`" : "expected `,` or `]`");
      ++pos_;
      skip_whitespace();
      if (pos_ >= text_.size()) return error("EOF while parsing a value");
      // Caught here, since the outer loop would otherwise take the closing bracket for the start
      // of a value.
      if (text_[pos_] == closing) return error_at_next("trailing comma");
      // Tested before the count goes up, so that it still fits beside the kind in the node's head.
      if (top.count >= BufferedValue::kMaxSize) return too_large();
      if (top.object) {
        if (text_[pos_] != '"') return error_at_next("key must be a string");
        auto key = push_string();
        if (!key) return key;
        auto colon = expect_key_separator();
        if (!colon) return colon;
      }
      ++top.count;
      another = true;
    }
    // The stack is empty, so the value this call began with is complete. The reader stands right
    // after it, and what follows is left to the caller.
    if (!another) return {};
  }
}

// Takes a string and nothing else, unlike read_enum with its object form, and gives the index of
// the name in the list.
JsonResult<std::size_t> JsonReader::read_tag(std::span<const std::string_view> names) {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::String) return invalid_type("variant identifier");
  std::string scratch;
  auto text = scan_string_view(scratch);
  if (!text) return std::move(text).error();
  const std::size_t found = find_name(names, *text);
  if (found == names.size()) return error(json_unknown_variant(*text, names));
  return found;
}

JsonResult<std::size_t> JsonReader::read_enum(std::span<const std::string_view> names) {
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing a value");
  std::string scratch;
  if (text_[pos_] == '"') {
    auto text = scan_string_view(scratch);
    if (!text) return std::move(text).error();
    const std::size_t found = find_name(names, *text);
    if (found == names.size()) return error(json_unknown_variant(*text, names));
    return found;
  }
  if (text_[pos_] != '{') return error_at_next("expected value");
  // The object form: one member, the name, whose value is null.
  if (first_.size() >= depth_limit_) return error_at_next("recursion limit exceeded");
  ++pos_;
  // Counts this object towards the nesting depth while its key and value are read.
  first_.push_back(false);
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing an object");
  if (text_[pos_] == '}') return error_at_next("expected value");
  if (text_[pos_] != '"') return error_at_next("key must be a string");
  auto key = scan_string_view(scratch);
  if (!key) return std::move(key).error();
  const std::size_t found = find_name(names, *key);
  if (found == names.size()) return error(json_unknown_variant(*key, names));
  auto colon = expect_key_separator();
  if (!colon) return std::move(colon).error();
  auto value = peek();
  if (!value) return std::move(value).error();
  if (*value != JsonKind::Null) return invalid_type("unit");
  auto null = read_null();
  if (!null) return std::move(null).error();
  first_.pop_back();
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing an object");
  // Only the closing brace may follow the null, so a second member is refused at its comma.
  if (text_[pos_] != '}') return error_at_next("expected value");
  ++pos_;
  return found;
}

// Reads in one pass and buffers everything but the tag under a container at node 0, so the tag may
// stand anywhere in an object. With the tag "t", {"a":1,"t":"x"} leaves an object at node 0, the
// key "a" at 1 and the number at 2, with a count of 1 and an end of 3.
JsonResult<JsonTagged> JsonReader::read_tagged(std::string_view tag, std::string_view enum_name,
                                               std::span<const std::string_view> names) {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  const std::string missing = "missing field " + quoted_name(tag);
  JsonTagged out;
  out.rest.source_ = text_;
  std::vector<BufferedValue::Node>& nodes = out.rest.nodes_;
  if (*kind == JsonKind::Object) {
    auto begun = begin_object();
    if (!begun) return std::move(begun).error();
    // Pushed first so that the contents follow it; its count and end are known only after the last
    // member and are set then.
    nodes.push_back(BufferedValue::Node{static_cast<std::uint32_t>(BufferedKind::Object), 0, 0});
    bool have_tag = false;
    std::uint32_t count = 0;
    std::string key;
    while (true) {
      auto more = next_member(key);
      if (!more) return std::move(more).error();
      if (!*more) break;
      if (key == tag) {
        // Only a repeated tag is refused here. Other repeated keys are buffered as they come, and
        // read_buffered_record refuses those it knows.
        if (have_tag) return error("duplicate field " + quoted_name(tag));
        have_tag = true;
        auto colon = read_colon();
        if (!colon) return std::move(colon).error();
        auto variant = read_tag(names);
        if (!variant) return std::move(variant).error();
        out.variant = *variant;
        continue;
      }
      // The key goes in as a string node of its own.
      if (count >= BufferedValue::kMaxSize || key.size() > BufferedValue::kMaxSize) return error("value too large to hold");
      // The key arrives as a string of its own, reused for the next member, so its text goes into
      // decoded_ and its node carries the mark 8 even when it had no escapes.
      const std::uint64_t offset = out.rest.decoded_.size();
      out.rest.decoded_.append(key);
      nodes.push_back(BufferedValue::Node{static_cast<std::uint32_t>(BufferedKind::String) | 8 |
                                              (static_cast<std::uint32_t>(key.size()) << 4),
                                          0, offset});
      auto colon = read_colon();
      if (!colon) return std::move(colon).error();
      auto value = append_buffered(out.rest);
      if (!value) return std::move(value).error();
      ++count;
    }
    if (!have_tag) return error(missing);
    // The size bits are still zero from the push, so setting them with an or is enough.
    nodes[0].head |= count << 4;
    nodes[0].end = static_cast<std::uint32_t>(nodes.size());
    return out;
  }
  if (*kind == JsonKind::Array) {
    auto begun = begin_array();
    if (!begun) return std::move(begun).error();
    nodes.push_back(BufferedValue::Node{static_cast<std::uint32_t>(BufferedKind::Array), 0, 0});
    auto more = next_element();
    if (!more) return std::move(more).error();
    // In the array form the tag is the first element, so an empty array lacks it.
    if (!*more) return error(missing);
    auto variant = read_tag(names);
    if (!variant) return std::move(variant).error();
    out.variant = *variant;
    // The tag is not counted: ["x",1,2] gives a container of two elements, and the first field is
    // found at its start.
    std::uint32_t count = 0;
    while (true) {
      more = next_element();
      if (!more) return std::move(more).error();
      if (!*more) break;
      if (count >= BufferedValue::kMaxSize) return error("value too large to hold");
      auto value = append_buffered(out.rest);
      if (!value) return std::move(value).error();
      ++count;
    }
    nodes[0].head |= count << 4;
    nodes[0].end = static_cast<std::uint32_t>(nodes.size());
    return out;
  }
  return invalid_type("internally tagged enum " + std::string(enum_name));
}

// ---- reading buffered values -----------------------------------------------

JsonError buffered_invalid_type(BufferedRef value, std::string_view expected) {
  // A number or container node does not record where it stood in the text, so the error is made
  // without a place.
  return JsonError::unplaced(json_invalid_type(value.found_text(), expected));
}

JsonResult<std::uint64_t> read_buffered_unsigned(BufferedRef value, std::uint64_t max, std::string_view expected) {
  switch (value.kind()) {
    case BufferedKind::Unsigned:
      // An integer that is too large shares the answer for negative ones, an invalid value. With a
      // max of 255 both 300 and -1 end there, while a Double or a string is an invalid type.
      if (value.as_unsigned() <= max) return value.as_unsigned();
      [[fallthrough]];
    case BufferedKind::Signed:
      return JsonError::unplaced(json_invalid_value(value.found_text(), expected));
    default:
      return buffered_invalid_type(value, expected);
  }
}

JsonResult<std::string> read_buffered_string(BufferedRef value) {
  if (value.kind() != BufferedKind::String) return buffered_invalid_type(value, "a string");
  return std::string(value.as_string());
}

JsonResult<bool> read_buffered_bool(BufferedRef value) {
  if (value.kind() != BufferedKind::Bool) return buffered_invalid_type(value, "a boolean");
  return value.as_bool();
}

// Hands over the elements in order and stops at the first failure; whatever the callback stored
// before that is for the caller to drop.
JsonStatus read_buffered_list(BufferedRef value, FunctionRef<JsonStatus(BufferedRef)> read_element) {
  if (!value.is_array()) return buffered_invalid_type(value, "a sequence");
  for (BufferedCursor cursor{BufferedRest(value)}; !cursor.done(); cursor.next()) {
    auto read = read_element(cursor.value());
    if (!read) return read;
  }
  return {};
}

// Reads a record from an object by key or from an array by position, with the field index
// following shape.keys in both. The callback is not run for an absent field, so the caller must
// have its default in place beforehand.
JsonStatus read_buffered_record(const BufferedRest& rest, const JsonRecordShape& shape,
                                FunctionRef<JsonStatus(std::size_t, BufferedRef)> read_field) {
  const BufferedRef container = rest.container;
  if (container.is_object()) {
    FieldMarks seen(shape.keys.size());
    for (BufferedCursor cursor(rest); !cursor.done(); cursor.next()) {
      const std::string_view key = cursor.key();
      const std::size_t index = find_name(shape.keys, key);
      if (index == shape.keys.size()) {
        if (shape.unknown == JsonUnknownMembers::Refuse) return JsonError::unplaced(json_unknown_field(key, shape.keys));
        continue;
      }
      // Reached for known keys only; an unknown key that is tolerated may repeat.
      if (seen.test(index)) return JsonError::unplaced("duplicate field " + quoted_name(key));
      seen.set(index);
      auto read = read_field(index, cursor.value());
      if (!read) return read;
    }
    // Absence can be judged only after the last member, as keys come in any order. The first
    // missing field in shape order is the one reported.
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
      if (!seen.test(i) && shape.presence_of(i) == JsonFieldPresence::Required) {
        return JsonError::unplaced("missing field " + quoted_name(shape.keys[i]));
      }
    }
    return {};
  }
  if (container.is_array()) {
    BufferedCursor cursor(rest);
    for (std::size_t field = 0; field < shape.keys.size(); ++field) {
      if (cursor.done()) {
        // The shape decides whether an array may stop before this field; if not, it supplies the
        // length to report.
        if (const auto failure = shape.short_array_failure(field)) {
          return JsonError::unplaced("invalid length " + std::to_string(*failure) + ", expected " + shape.array_text());
        }
        return {};
      }
      auto read = read_field(field, cursor.value());
      if (!read) return read;
      cursor.next();
    }
    // Surplus elements are an error whatever shape.unknown says, because that setting is consulted
    // for object members alone.
    if (!cursor.done()) {
      return JsonError::unplaced("invalid length " + std::to_string(rest.size()) + ", expected " +
                                 elements_in_sequence(shape.keys.size()));
    }
    return {};
  }
  return buffered_invalid_type(container, shape.kind_text());
}

JsonResult<std::size_t> read_buffered_enum(BufferedRef value, std::span<const std::string_view> names,
                                           BufferedUnit unit) {
  std::string_view name;
  BufferedRef payload;
  // Tells the object form from the plain string, which has no payload to check.
  bool has_payload = false;
  if (value.kind() == BufferedKind::String) {
    name = value.as_string();
  } else if (value.is_object()) {
    if (value.size() != 1) return JsonError::unplaced(json_invalid_value("map", "map with a single key"));
    BufferedCursor member{BufferedRest(value)};
    name = member.key();
    payload = member.value();
    has_payload = true;
  } else {
    return buffered_invalid_type(value, "string or map");
  }
  const std::size_t found = find_name(names, name);
  // The name is checked before the payload, so an unknown variant is reported even if its payload
  // is wrong too.
  if (found == names.size()) return JsonError::unplaced(json_unknown_variant(name, names));
  // A payload must be null, or an empty object where the caller's unit setting admits one.
  if (has_payload && !payload.is_null() &&
      !(unit == BufferedUnit::NullOrEmptyObject && payload.is_object() && payload.size() == 0)) {
    return buffered_invalid_type(payload, "unit");
  }
  return found;
}

JsonResult<std::size_t> read_buffered_tag(BufferedRef value, std::span<const std::string_view> names) {
  if (value.kind() == BufferedKind::String) {
    const std::size_t found = find_name(names, value.as_string());
    if (found == names.size()) return JsonError::unplaced(json_unknown_variant(value.as_string(), names));
    return found;
  }
  // A number selects the variant by its index: with three names 0 to 2 are accepted, and 3 is an
  // invalid value.
  if (value.kind() == BufferedKind::Unsigned) {
    if (value.as_unsigned() < names.size()) return static_cast<std::size_t>(value.as_unsigned());
    return JsonError::unplaced(
        json_invalid_value(value.found_text(), "variant index 0 <= i < " + std::to_string(names.size())));
  }
  return buffered_invalid_type(value, "variant identifier");
}

// Copies nothing: the result refers to the same container and notes the tag's position, which
// BufferedCursor then steps over.
JsonResult<BufferedTagged> read_buffered_tagged(BufferedRef value, std::string_view tag, std::string_view enum_name,
                                                std::span<const std::string_view> names) {
  if (value.is_object()) {
    std::size_t tag_at = BufferedRest::kNone;
    std::size_t variant = 0;
    std::size_t position = 0;
    // Goes on to the end after finding the tag, so that a second one is noticed.
    for (BufferedCursor cursor{BufferedRest(value)}; !cursor.done(); cursor.next(), ++position) {
      if (cursor.key() != tag) continue;
      if (tag_at != BufferedRest::kNone) return JsonError::unplaced("duplicate field " + quoted_name(tag));
      auto read = read_buffered_tag(cursor.value(), names);
      if (!read) return std::move(read).error();
      variant = *read;
      tag_at = position;
    }
    if (tag_at == BufferedRest::kNone) return JsonError::unplaced("missing field " + quoted_name(tag));
    // For {"a":1,"t":"x"} with the tag "t" the position is 1, and a cursor over the rest yields
    // just "a".
    return BufferedTagged{variant, BufferedRest(value, tag_at)};
  }
  if (value.is_array()) {
    if (value.size() == 0) return JsonError::unplaced("missing field " + quoted_name(tag));
    BufferedCursor first{BufferedRest(value)};
    auto read = read_buffered_tag(first.value(), names);
    if (!read) return std::move(read).error();
    // The tag is element 0, so a cursor over the rest begins at element 1.
    return BufferedTagged{*read, BufferedRest(value, 0)};
  }
  return buffered_invalid_type(value, "internally tagged enum " + std::string(enum_name));
}

// For a variant without fields: an array may hold nothing beyond the tag, while further members of
// an object are let pass.
JsonStatus read_buffered_bare_rest(const BufferedRest& rest) {
  if (rest.container.is_array() && rest.size() > 0) {
    return JsonError::unplaced("invalid length " + std::to_string(rest.size()) + ", expected 0 elements in sequence");
  }
  return {};
}

}  // namespace velmar::common
