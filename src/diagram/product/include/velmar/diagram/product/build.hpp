#pragma once

// Building the diagram product of one view from its diagram publication:
// every document, source place and model reference is interned into the
// product's three index spaces first, then nodes, relationships, edges,
// metadata, scene and incompleteness reasons are projected in a fixed
// order (so the failure reported is always the first in that order) into
// the typed records of records.hpp. The drawing takes those records; the
// JSON texts are their written form (write.hpp). A build shares nothing:
// views may be built on several threads at once.

#include <string>

#include "velmar/common/result.hpp"
#include "velmar/diagram/product/records.hpp"
#include "velmar/generator_api/diagram_publication.hpp"

namespace velmar::diagram {

// The product's JSON text, indented with a final line feed when `pretty`
// is set and compact otherwise, or the one error text of the first fault.
common::Result<std::string, std::string> build_diagram_product_json(const generator_api::DiagramPublication& publication,
                                                                    bool pretty);
// The indented form, for the `diagram` command.
common::Result<std::string, std::string> build_diagram_product(const generator_api::DiagramPublication& publication);
// The compact form, for the editor's diagram request.
common::Result<std::string, std::string> build_diagram_product_compact(
    const generator_api::DiagramPublication& publication);
// The product as the records its text reads back to, for the drawing: the
// same checks and errors (a text that is not UTF-8 fails as the writer
// says), no text.
common::Result<DiagramProduct, std::string> build_diagram_product_records(
    const generator_api::DiagramPublication& publication);

}  // namespace velmar::diagram
