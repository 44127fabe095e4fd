#pragma once

// Diagram products made in memory for the tests and benchmarks: one small
// sample per view kind that together use every variant of the format, and
// generated products of any size.

#include <cstddef>

#include "velmar/diagram/product/records.hpp"

namespace velmar::diagram::testing {

// The sample of one view kind. Together the eight hold all sixteen reason
// codes, every typing, trigger, feature, endpoint and order status, each
// relationship-target form, every reference kind, a source anchor with and
// without its owner's name, and nodes with and without a required
// constraint.
DiagramProduct sample_product(DiagramViewKind kind);

// A product of `nodes` nodes of the given view kind, with relationships,
// edges, metadata and a scene that grow with it.
DiagramProduct generated_product(DiagramViewKind kind, std::size_t nodes);

// The file name of a sample's golden texts: "<view kind>.json" (indented)
// and "<view kind>.compact.json".
const char* sample_name(DiagramViewKind kind);

}  // namespace velmar::diagram::testing
