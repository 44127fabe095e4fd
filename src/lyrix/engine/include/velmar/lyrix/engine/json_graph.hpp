#pragma once

// The engine's JSON entry: a DLK JSON graph is imported into an input
// graph (nodes, ports and labels first, then edges, so an edge may name any
// shape), laid out, and exported as a new tree with the export's own
// member order and generated ids. Failures are texts; a broken invariant
// inside the run comes back as its text too, never as a partial result.

#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"

namespace velmar::lyrix {

// A caller's look at the elements of the root's "children" and "edges"
// arrays as the import reaches them: an object just before the import
// reads it (a child with its whole subtree still to come), any other value
// when the import passes over it. A caller that checks the input in its
// own way reads each element while the import is about to read it too,
// instead of walking the whole input once more beforehand. Answering false
// stops the import, which then fails.
class JsonImportWatcher {
 public:
  virtual bool root_child(const common::JsonValue& element) = 0;
  virtual bool root_edge(const common::JsonValue& element) = 0;

 protected:
  ~JsonImportWatcher() = default;
};

common::Result<DlkGraph, std::string> import_json_graph(const LayoutService& service, const common::JsonValue& root,
                                                        JsonImportWatcher* watcher = nullptr);

// What the import makes of an element's "id" (null when it has none): a
// string as it is, an integer as its decimal text, anything else its
// failure text.
common::Result<std::string, std::string> read_json_element_id(const common::JsonValue* id);

// What the import makes of a reference to a shape (an edge's end): a
// string's content or a number's text; none for any other value.
std::optional<std::string> read_json_reference_text(const common::JsonValue& value);

// The members of a "layoutOptions" object that name a known option with a
// value it reads, into `map` in their order, as the import takes them.
void import_json_layout_options(const LayoutService& service, PropertyMap& map, const common::JsonValue& options);

// What the export knows of the tree it wrote, for callers that would
// otherwise walk the tree to find out.
struct JsonExportFacts {
  // No node below the root holds an edge: every edge is in the root's
  // "edges".
  bool edges_on_root = true;
  // Every edge was written under its own identifier, unchanged: none had
  // its id made up or a suffix added.
  bool edge_ids_kept = true;
};

// The laid-out graph as a new JSON tree; `facts`, when given, receives
// what the export found.
common::JsonValue export_json_graph(const LayoutService& service, const DlkGraph& graph,
                                    JsonExportFacts* facts = nullptr);

// The ids `export_json_graph` gives the graph's nodes, ports and edges
// (made up where an element has none, a suffix added where one repeats),
// by node, port and edge id, for a caller that reads the laid-out graph
// itself; `facts`, when given, receives what the export would report.
struct JsonExportIds {
  std::vector<std::string> nodes;
  std::vector<std::string> ports;
  std::vector<std::string> edges;
};
JsonExportIds export_json_ids(const LayoutService& service, const DlkGraph& graph, JsonExportFacts* facts = nullptr);

// Parse, import, lay out, export.
common::Result<common::JsonValue, std::string> layout_json_text(const LayoutService& service, std::string_view text,
                                                                JsonExportFacts* facts = nullptr);

// Import, lay out, export a graph already held as a value: the same result
// as `layout_json_text` on a text that reads back to `graph`. The watcher,
// when given, sees the import's root elements (see `JsonImportWatcher`).
common::Result<common::JsonValue, std::string> layout_json_value(const LayoutService& service,
                                                                 const common::JsonValue& graph,
                                                                 JsonExportFacts* facts = nullptr,
                                                                 JsonImportWatcher* watcher = nullptr);

// The point objects {"x", "y"}; a coordinate that is not finite is null.
common::JsonValue points_to_json(const std::vector<KVector>& points);

}  // namespace velmar::lyrix
