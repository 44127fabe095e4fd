#pragma once

// The engine's JSON entry: a DLK JSON graph is imported into an input
// graph (nodes, ports and labels first, then edges, so an edge may name any
// shape), laid out, and exported as a new tree with the export's own
// member order and generated ids. Failures are texts; a broken invariant
// inside the run comes back as its text too, never as a partial result.

#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"

namespace velmar::lyrix {

common::Result<DlkGraph, std::string> import_json_graph(const LayoutService& service, const common::JsonValue& root);

// What the export knows of the tree it wrote, for callers that would
// otherwise walk the tree to find out.
struct JsonExportFacts {
  // No node below the root holds an edge: every edge is in the root's
  // "edges".
  bool edges_on_root = true;
};

// The laid-out graph as a new JSON tree; `facts`, when given, receives
// what the export found.
common::JsonValue export_json_graph(const LayoutService& service, const DlkGraph& graph,
                                    JsonExportFacts* facts = nullptr);

// Parse, import, lay out, export.
common::Result<common::JsonValue, std::string> layout_json_text(const LayoutService& service, std::string_view text,
                                                                JsonExportFacts* facts = nullptr);

// Import, lay out, export a graph already held as a value: the same result
// as `layout_json_text` on a text that reads back to `graph`.
common::Result<common::JsonValue, std::string> layout_json_value(const LayoutService& service,
                                                                 const common::JsonValue& graph,
                                                                 JsonExportFacts* facts = nullptr);

// The point objects {"x", "y"}; a coordinate that is not finite is null.
common::JsonValue points_to_json(const std::vector<KVector>& points);

}  // namespace velmar::lyrix
