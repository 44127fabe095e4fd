#pragma once

// Reading a diagram product back from its JSON text, strictly: every
// record, field, enumeration and tag of schema version 13 is known; plain
// records refuse members they do not list, the bodies of tagged and
// untagged values and the projection body skip them; a repeated member, a
// missing required one, an unknown name, a value of the wrong kind or out
// of range, nesting past 127 open arrays and objects, and anything but
// white space after the product are refused. The first fault ends the
// reading with one message and its line and column.
//
// The text is read once, front to back, with no recursion over its depth;
// only the elements of `references` and `reasons` and the `projection`
// are copied into buffered values (their tags may stand anywhere), each
// once, and read from the copy. A reading shares nothing: texts may be
// read on several threads at once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "velmar/common/json_reader.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/product/records.hpp"

namespace velmar::diagram {

// The product in `text`, or the first fault. The schema version is read,
// not checked: the builder compares it with 13.
common::JsonResult<DiagramProduct> parse_diagram_product(std::string_view text);

// The parts of a product held as JSON values (the references, the
// incompleteness reasons and the projection, the parts the text reader
// buffers) read in place by the same rules, with the same messages but no
// position.
common::JsonStatus check_product_parts(std::span<const common::JsonValue> references,
                                       std::span<const common::JsonValue> reasons,
                                       const common::JsonValue& projection);
// The same check keeping what it read: the references, the reasons and the
// projection of `out` (its other fields are left as they are).
common::JsonStatus read_product_parts(std::span<const common::JsonValue> references,
                                      std::span<const common::JsonValue> reasons, const common::JsonValue& projection,
                                      DiagramProduct& out);

// The product a JSON value holds (one a client sent, parsed once), by the
// rules of the text: the same records and messages, no position, and
// nothing the value's number kinds cannot say (a fraction where an index
// stands, a negative count) is taken. The schema version is read, not
// checked.
common::JsonResult<DiagramProduct> read_diagram_product(const common::JsonValue& value);

// A view payload as a product: an object with a selected view, a
// projection and schema version 13, read strictly (a fault is the
// product's: "invalid diagram product: <message>"); one with those members
// and another version is refused ("unsupported diagram product schema
// version <v>; expected 13"); anything else is no product (view data).
struct ProductPayload {
  enum class Status : std::uint8_t { NotAProduct, Product, Failed };
  Status status = Status::NotAProduct;
  std::string error;       // when failed
  DiagramProduct product;  // when a product
};
[[nodiscard]] ProductPayload read_product_payload(const common::JsonValue& input);

}  // namespace velmar::diagram
