#pragma once

// Writing a diagram product. The builder holds the envelope's own records
// typed and the rest (references, incompleteness reasons, the projection)
// as insertion-ordered JSON objects, member by member in the product's
// written order; the writers put either form into one growing buffer in
// one pass. The indented form is the layout the `diagram` command prints:
// each member or element on its own line, two spaces a level, ": " after a
// name, "[]" and "{}" for empty containers (so the four numbers of a
// `range` stand on four lines); the compact form, sent to editors, has no
// white space. Neither adds a line feed at the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_reader.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/product/records.hpp"

namespace velmar::diagram {

// The product as the builder hands it to the writers.
struct ProductEnvelope {
  std::uint32_t schema_version = kDiagramProductSchemaVersion;
  std::string model_digest;
  std::vector<DiagramDocument> documents;
  std::vector<DiagramSource> sources;
  std::vector<common::JsonValue> references;
  SelectedView selected_view;
  CompletenessStatus status = CompletenessStatus::Complete;
  std::vector<common::JsonValue> reasons;
  common::JsonValue projection;
};

// The one way writing fails: a text that is not UTF-8 ("invalid UTF-8 byte
// at index <i>: 0x<HH>", the index counted in that text).
struct ProductWriteError {
  std::string message;
};

common::Result<std::string, ProductWriteError> write_diagram_product_pretty(const ProductEnvelope& product);
common::Result<std::string, ProductWriteError> write_diagram_product_compact(const ProductEnvelope& product);

// The writers' fault of a product's records without writing them: the
// first text, in the order `written_form` writes them, that is not UTF-8.
std::optional<ProductWriteError> product_utf8_fault(const DiagramProduct& product);
// The product as one JSON value, members in written order: the value its
// written text reads back to (the builder's numbers are all unsigned).
common::JsonValue product_value(ProductEnvelope&& product);

// "could not serialize diagram product: " and the writer's message.
std::string serialization_error_text(const ProductWriteError& error);
// "diagram product violates the schema-13 wire contract: " and the
// reader's message with its line and column.
std::string schema_violation_text(const common::JsonError& error);
// A new object holding only "kind" with that name: the scenes that carry
// nothing but their kind ("general", "grid", ...).
common::JsonValue projection_object(std::string_view kind);

// A read product in the form the writers take, every record with its
// members in written order (a node's `reference` first and, when it has
// one, its `requiredConstraintText` last): reading a written product and
// writing this again gives the same bytes.
ProductEnvelope written_form(const DiagramProduct& product);

// One record of a read product as the value it is written as, for the
// stages that carry it on unread (a node's reference, the view's
// incompleteness reasons and metadata).
common::JsonValue written_value(const SemanticReference& reference);
// The written reference at `index` of the product's references, or null
// past them.
common::JsonValue written_reference(const DiagramProduct& product, std::uint64_t index);
common::JsonValue written_value(const IncompleteReason& reason);
common::JsonValue written_value(DiagramViewKind kind, const ProjectionMetadata& metadata);

}  // namespace velmar::diagram
