#pragma once

// The interconnection-view layout: parts with their ports on the west and
// east borders, nested parts inside their containers, connectors routed
// port to port by the engine (twice when the first layout shows ports that
// face away from their connectors), and the read-back into absolute part,
// container, port-anchor and port-label records. The pieces below are the
// stage's own and are offered to its tests and benchmarks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/interconnection_input.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"
#include "velmar/diagram/view/prepared_view.hpp"
#include "velmar/diagram/view/read_back.hpp"
#include "velmar/diagram/view/record_orderings.hpp"

namespace velmar::diagram {

struct EndpointCounts {
  std::uint32_t leaving = 0;
  std::uint32_t arriving = 0;
};

// How many connectors of a view leave and reach each dotted endpoint
// reference, with an index of every reference's "."-suffixes so that the
// references ending in "." and a name are found without scanning them all.
class EndpointCountTable {
 public:
  void add_leaving(const std::string& reference);
  void add_arriving(const std::string& reference);
  [[nodiscard]] const EndpointCounts* find(std::string_view reference) const;
  // The references equal to `name` or ending in "." + `name`, each with its
  // prefix (the reference without "." + `name`; empty for `name` itself).
  template <typename Visit>
  void for_each_ending_in(std::string_view name, Visit&& visit) const;
  [[nodiscard]] bool empty() const noexcept { return counts_.empty(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  EndpointCounts& entry(const std::string& reference);
  std::unordered_map<std::string, EndpointCounts, TextHash, std::equal_to<>> counts_;
  // suffix -> the references that end in it after a "." (or are it).
  std::unordered_map<std::string, std::vector<const std::string*>, TextHash, std::equal_to<>> by_suffix_;
};

template <typename Visit>
void EndpointCountTable::for_each_ending_in(std::string_view name, Visit&& visit) const {
  const auto found = by_suffix_.find(name);
  if (found == by_suffix_.end()) return;
  for (const std::string* reference : found->second) {
    const std::string_view prefix =
        reference->size() == name.size() ? std::string_view() : std::string_view(*reference).substr(0, reference->size() - name.size() - 1);
    visit(prefix, counts_.find(*reference)->second);
  }
}

// What the port-side split reads besides the part and its ports.
struct PortSideContext {
  // Port layout id -> "WEST" or "EAST", filled only for a second run.
  std::unordered_map<std::string, std::string> port_side_overrides;
  EndpointCountTable endpoint_edge_counts;
  // Ids of the parts that contain other parts.
  std::unordered_map<std::string, std::vector<const LayoutPart*>> part_children_by_container;
  // The view's layout ids (node and port ids kept apart where their plain
  // forms meet).
  const LayoutIdTable* layout_ids = nullptr;
};

struct PortSides {
  std::vector<const LayoutPort*> west;
  std::vector<const LayoutPort*> east;
};

// The ports of one part split onto the west and east borders, each side in
// drawing order (most connectors first, then by name).
[[nodiscard]] PortSides split_ports_by_side(const PortSideContext& context, const LayoutPart& part);
// The (leaving, arriving) counts of a port, by the connector balance's
// lookup rules.
[[nodiscard]] EndpointCounts port_connection_counts(const PortSideContext& context, const LayoutPart& part,
                                                    const LayoutPort& port);

// The engine's port of a part's port on `side` at `index`, added to the
// part's node.
diagram_layout::LayoutGraph::Port add_ibd_port(diagram_layout::LayoutGraph& graph, diagram_layout::LayoutGraph::Node node,
                                               const LayoutPart& part, const LayoutPort& port,
                                               std::string_view side, std::size_t index,
                                               const LayoutIdTable* layout_ids = nullptr);
// The name of the first port of `part` whose id, or scene port id, equals
// the trimmed `reference`.
[[nodiscard]] std::optional<std::string> port_name_for_reference(const LayoutPart& part, std::string_view reference);

// Horizontal pull per port id -> its side: "WEST" below -0.5, "EAST" above
// 0.5, nothing otherwise; in ascending port id order.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> select_port_side_suggestions(
    const std::unordered_map<std::string, double>& pulls);

// True unless the trimmed label is empty or, in ASCII lower case, a word
// that every connector could carry ("flow", "connect", ...).
[[nodiscard]] bool is_meaningful_edge_label(std::string_view label);
// max(start, min(18, UTF-16 length of each trimmed meaningful label)).
[[nodiscard]] std::uint32_t longest_meaningful_label_length(const std::vector<std::string_view>& labels,
                                                            std::uint32_t start);
// 48 without a meaningful label, else max(6.5 x n + 54, 88).
[[nodiscard]] double label_layer_spacing(const std::vector<std::string_view>& labels);

// The engine's node of one part (ports, nested parts, size, options),
// added under `parent`; parts that repeat an id on their own container
// chain are left out. Fills `node_id_by_layout_id`.
struct PartNodeFigures {
  double header_height = 28.0;
  double top_padding = 48.0;
  double layer_spacing = 88.0;
};
diagram_layout::LayoutGraph::Node add_ibd_part_node(diagram_layout::LayoutGraph& graph,
                                                    diagram_layout::LayoutGraph::Node parent,
                                                    const LayoutPart& part, const PortSideContext& context,
                                                    std::unordered_map<std::string, std::string>& node_id_by_layout_id,
                                                    const PartNodeFigures& figures);
// Partition options of the graph's nodes from the edges' (source id,
// target id) pairs, ends named by node or port id.
void assign_layer_partitions(diagram_layout::LayoutGraph& graph,
                             const std::vector<std::pair<std::string, std::string>>& pairs);
// Sum of the axis-aligned lengths of every section of the laid-out edges.
[[nodiscard]] double total_route_length(const std::vector<diagram_layout::LaidOutGraph::Edge>& laid_out_edges);

// A laid-out interconnection view: the drawing's records, the layout ids
// its ports were laid out under, and a line per connector that declares a
// port end the layout could not anchor ("node-boundary fallback for edge
// <id>").
struct InterconnectionLayout {
  InterconnectionViewGraph graph;
  LayoutIdTable layout_ids;
  std::vector<std::string> diagnostics;
};

// The engine's graph of a view's first run.
[[nodiscard]] diagram_layout::LayoutGraph build_interconnection_layout_graph(const InterconnectionInput& input);
// The layout of a view as if the engine had laid its first run's graph out
// as `laid_out` (read-back, edge completion, records), without a second
// run.
[[nodiscard]] InterconnectionLayout interconnection_layout_from_laid_out_graph(
    InterconnectionInput input, const diagram_layout::LaidOutGraph& laid_out);

// The layout of a prepared interconnection view, or the engine's error of
// either run.
[[nodiscard]] LayoutResult<InterconnectionLayout> layout_interconnection_view(InterconnectionInput input);

// Work counters of the calls on this thread (benchmarks report the share of
// views that took a second run).
struct InterconnectionLayoutCounters {
  std::uint64_t views = 0;
  std::uint64_t second_runs = 0;
  std::uint64_t second_runs_kept = 0;
  // Side overrides the read-back of the last view saw (none unless its
  // second layout was kept).
  std::size_t last_view_overrides = 0;
};
[[nodiscard]] InterconnectionLayoutCounters interconnection_layout_counters_on_this_thread();

}  // namespace velmar::diagram
