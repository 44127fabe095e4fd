// The interconnection-view layout driver: parts sorted into top-level parts
// and the children of containers, connector ends counted, one engine run
// and a second one when ports face away from their connectors (the shorter
// layout kept), the read-back of parts, containers, port anchors and
// labels (explicit stacks throughout), edge completion with the
// node-boundary route where the engine gave none, and the answer.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/route/connector_routes.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

// Kept per thread, so layouts running on different threads do not share counters; the numbers grow
// for as long as the thread lives.
thread_local InterconnectionLayoutCounters interconnection_counters;
// Written near the end of a successful layout; a layout that fails leaves the value of the view
// before it.
thread_local std::size_t last_overrides_on_this_thread = 0;

// The laid-out record of a view node: the part it was laid out as (the
// last of its id), whether it holds laid-out parts and its depth.
struct LayoutRecord {
  InterconnectionNodeEntry entry;  // id, container id, absolute x and y
  double width = 0.0;
  double height = 0.0;
  // Points into the input's part vector. The answer turns it back into an index by subtraction, so
  // that vector must not reallocate in between.
  const LayoutPart* part = nullptr;
  // True when the graph holds nodes below this one. A synthetic container without children gets a
  // container entry but keeps false here.
  bool layout_container = false;
  std::uint64_t depth = 0;
};

// A connector as the engine receives it: its ends, each a port's layout id
// when the end names a port of its part, else the part's.
struct EngineEdge {
  // When an end is a port, source or target holds the port's layout id and the matching optional
  // holds the same id. An empty optional means that the edge is attached to the part as a whole.
  std::string id;
  std::string source;
  std::string target;
  std::optional<std::string> source_port;
  std::optional<std::string> target_port;
};

// Everything one run of the driver owns.
struct InterconnectionRun {
  // The tables hold pointers into the input's parts, and the context points at layout_ids of this
  // very object, so a run must stay where it is once prepared.
  const InterconnectionInput* input = nullptr;
  LayoutIdTable layout_ids;
  std::unordered_map<std::string, const LayoutPart*> nodes_by_id;
  std::vector<const LayoutPart*> top_level_nodes;
  PortSideContext context;
  // Filled while the graph is built, not during preparation; the read-back needs it to get from
  // engine ids back to part ids.
  std::unordered_map<std::string, std::string> node_id_by_layout_id;
  PartNodeFigures figures;
  std::vector<EngineEdge> engine_edges;
  // Edge id -> index of the first engine edge with that id.
  std::unordered_map<std::string, std::size_t> engine_edge_by_id;
};

// Gives nothing when either end names no part of the view. Such a connector is kept from the
// engine but still reaches the answer, with an empty route.
std::optional<EngineEdge> build_engine_edge(const InterconnectionRun& run, const LayoutConnector& connector) {
  const auto source = run.nodes_by_id.find(connector.edge.source);
  const auto target = run.nodes_by_id.find(connector.edge.target);
  if (source == run.nodes_by_id.end() || target == run.nodes_by_id.end()) return std::nullopt;
  // Returns the id the engine is to connect and, as a side effect, sets port_id when the reference
  // names a port of the part.
  const auto end = [&](const LayoutPart& part, const std::string& reference, std::optional<std::string>& port_id) {
    const std::optional<std::string> port = port_name_for_reference(part, reference);
    if (!port) return std::string(run.layout_ids.node_layout_id(part.id));
    port_id = std::string(run.layout_ids.port_layout_id(part.id, *port));
    return *port_id;
  };
  EngineEdge out;
  out.id = connector.edge.id;
  out.source = end(*source->second, connector.source_reference, out.source_port);
  out.target = end(*target->second, connector.target_reference, out.target_port);
  return out;
}

// Can run twice on one run: the port sides come from run.context, so a second call after overrides
// are set gives a graph with the same parts but other port sides and orders.
LayoutGraph build_interconnection_layout_graph(InterconnectionRun& run) {
  LayoutGraph graph("root");
  graph.options(LayoutGraph::kRoot) =
      root_layout_options(1, {{"dur.layered.spacing.nodeNodeBetweenLayers", option_number_text(run.figures.layer_spacing)}});
  for (const LayoutPart* part : run.top_level_nodes) {
    add_ibd_part_node(graph, LayoutGraph::kRoot, *part, run.context, run.node_id_by_layout_id, run.figures);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(run.engine_edges.size());
  for (const EngineEdge& edge : run.engine_edges) {
    pairs.emplace_back(edge.source, edge.target);
    graph.add_edge(edge.id, edge.source, edge.target, std::nullopt);
  }
  // Must follow the loop that adds the parts, since it finds the ends of the pairs by the node and
  // port ids already in the graph and writes its options onto those nodes.
  assign_layer_partitions(graph, pairs);
  return graph;
}

// Absolute centres of every laid-out node and port, and each port's owner
// and side.
struct LaidOutCenters {
  // Nodes and ports share this map, so the end of an edge can be looked up without knowing which
  // of the two it is.
  std::unordered_map<std::string, Point> center_by_id;
  std::unordered_map<std::string, std::pair<std::string, bool>> port_side_by_id;  // owner, is west
};

// Visits every node of a laid-out graph but the root, owners before their
// children and children in order, with the node's place in the root's
// frame and its depth (0 for the root's children).
template <typename Visitor>
void for_each_laid_out_node(const LayoutGraph& graph, const LaidOutGraph& laid_out, Visitor&& visit_node) {
  struct Visit {
    LayoutGraph::Node node;
    std::uint64_t depth;
  };
  std::vector<Visit> stack;
  const std::vector<LayoutGraph::Node>& top = graph.children(LayoutGraph::kRoot);
  // Pushed last to first, so that the stack hands the first child out first.
  for (std::size_t i = top.size(); i-- > 0;) stack.push_back({top[i], 0});
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    // The graph's node handle indexes the laid-out boxes, so the layout must come from a graph
    // with the same nodes in the same order.
    visit_node(visit.node, laid_out.nodes[visit.node], visit.depth);
    const std::vector<LayoutGraph::Node>& children = graph.children(visit.node);
    for (std::size_t i = children.size(); i-- > 0;) stack.push_back({children[i], visit.depth + 1});
  }
}

// Node boxes are absolute, but port boxes are relative to their node, so a port's centre adds
// both. With a node at x 100 and a port at x 50 of width 10, the centre lies at 155.
LaidOutCenters collect_laid_out_centers(const LayoutGraph& graph, const LaidOutGraph& laid_out) {
  LaidOutCenters out;
  for_each_laid_out_node(graph, laid_out, [&](LayoutGraph::Node node, const LaidOutGraph::Box& box, std::uint64_t) {
    const std::string& node_id = laid_out.node_ids[node];
    out.center_by_id[node_id] = {box.x + finite_or_zero(box.width) * 0.5, box.y + finite_or_zero(box.height) * 0.5};
    for (const LayoutGraph::Port index : graph.ports(node)) {
      const LaidOutGraph::Port& port = laid_out.ports[index];
      out.center_by_id[port.id] = {box.x + finite_or_zero(port.box.x) + finite_or_zero(port.box.width) * 0.5,
                                   box.y + finite_or_zero(port.box.y) + finite_or_zero(port.box.height) * 0.5};
      out.port_side_by_id[port.id] = {node_id, port.side == "WEST"};
    }
  });
  return out;
}

// The refinement's suggestions when some of them differ from the first
// layout; none otherwise.
std::vector<std::pair<std::string, std::string>> differing_side_suggestions(const LayoutGraph& graph,
                                                                            const LaidOutGraph& laid_out) {
  const LaidOutCenters centers = collect_laid_out_centers(graph, laid_out);
  std::unordered_map<std::string, double> pulls;
  for (const LaidOutGraph::Edge& edge : laid_out.edges) {
    if (!edge.source || !edge.target) continue;
    const std::string& source = *edge.source;
    const std::string& target = *edge.target;
    // Each edge is looked at from both ends, so an edge between two ports pulls on both of them.
    for (const auto& [here, other] : {std::pair{&source, &target}, std::pair{&target, &source}}) {
      const auto port = centers.port_side_by_id.find(*here);
      // An end attached to a whole part has no side to choose and gathers no pull.
      if (port == centers.port_side_by_id.end()) continue;
      const auto other_center = centers.center_by_id.find(*other);
      const auto owner_center = centers.center_by_id.find(port->second.first);
      if (other_center == centers.center_by_id.end() || owner_center == centers.center_by_id.end()) continue;
      // Measured from the owner's centre, not the port's, so the side the port has now does not
      // colour the result. An owner centred at 100 with other ends at 300 and 50 gives 200 - 50 =
      // 150, which suggests east.
      pulls[*here] += other_center->second.x - owner_center->second.x;
    }
  }
  std::vector<std::pair<std::string, std::string>> suggestions = select_port_side_suggestions(pulls);
  // One differing suggestion is enough to return the whole list. The suggestions that agree with
  // the first layout then hold those ports in place during the second run.
  const bool differs = std::any_of(suggestions.begin(), suggestions.end(), [&](const auto& suggestion) {
    const auto port = centers.port_side_by_id.find(suggestion.first);
    return port == centers.port_side_by_id.end() || (port->second.second ? "WEST" : "EAST") != suggestion.second;
  });
  if (!differs) suggestions.clear();
  return suggestions;
}

// What the read-back of the chosen layout fills.
struct ReadBack {
  // Holds the anchor points that edges attach to: for west and east ports this is the middle of
  // one vertical edge of the port box, not the centre of the box.
  std::unordered_map<std::string, Point> port_center_by_id;
  std::unordered_map<std::string, common::KeySortedMap<InterconnectionLayoutPortAnchor>> port_anchors_by_node;
  std::vector<InterconnectionLayoutNodeDto> node_entries;
  std::vector<InterconnectionLayoutContainerDto> container_entries;
  // Handed to lca_offset, together with the entries of an edge's two ends, once the whole graph
  // has been read.
  InterconnectionNodeTable entries_by_id;
  std::unordered_map<std::string, LayoutRecord> layout_record_by_id;
};

// Takes the text after the last marker, which is eight characters long: "car__port__fuel" gives
// "fuel". An id without the marker is returned whole.
std::string port_name_of_layout_id(const std::string& port_id) {
  const std::size_t at = port_id.rfind("__port__");
  return at == std::string::npos ? port_id : port_id.substr(at + 8);
}

// Goes from engine id to part id to part for each node, reads its ports first and then writes its
// entries. When several nodes carry one part id, each gets a node entry, while the tables keyed by
// id keep the last one visited.
void read_back_interconnection_nodes(const InterconnectionRun& run, const LayoutGraph& graph,
                                     const LaidOutGraph& laid_out, ReadBack& out) {
  for_each_laid_out_node(graph, laid_out, [&](LayoutGraph::Node node, const LaidOutGraph::Box& box, std::uint64_t depth) {
    const double abs_x = box.x;
    const double abs_y = box.y;
    const std::string& layout_id = laid_out.node_ids[node];
    const auto mapped = run.node_id_by_layout_id.find(layout_id);
    // An id that the graph build did not record is taken as the part id itself.
    const std::string& prepared_id = mapped != run.node_id_by_layout_id.end() ? mapped->second : layout_id;
    const auto record_found = run.nodes_by_id.find(prepared_id);
    const LayoutPart* record = record_found != run.nodes_by_id.end() ? record_found->second : nullptr;
    const std::string record_id = record != nullptr ? record->id : std::string();
    for (const LayoutGraph::Port index : graph.ports(node)) {
      const LaidOutGraph::Port& port = laid_out.ports[index];
      const double width = std::isfinite(port.box.width) ? port.box.width : 10.0;
      const double port_x = finite_or_zero(port.box.x);
      const double port_y = finite_or_zero(port.box.y);
      const double half_height = std::isfinite(port.box.height) ? port.box.height * 0.5 : 5.0;
      const std::string side = port.side.value_or(std::string());
      const double anchor_y = abs_y + port_y + half_height;
      // The anchor sits on the edge of the port that faces into the part. With a part at x 100 and
      // a west port at x -10 of width 10, the anchor is at 100, right on the part's border.
      const double anchor_x = side == "WEST"   ? abs_x + port_x + width
                              : side == "EAST" ? abs_x + port_x
                                               : abs_x + port_x + width * 0.5;
      const std::string& port_id = port.id;
      out.port_center_by_id[port_id] = {anchor_x, anchor_y};
      if (record == nullptr) continue;
      InterconnectionLayoutPortAnchor anchor;
      // Back to the part's own frame: the centre table is absolute, the stored anchor relative.
      anchor.x = anchor_x - abs_x;
      anchor.y = anchor_y - abs_y;
      anchor.side = side;
      if (!port.labels.empty()) {
        // The label's box is relative to its port, so adding the port's offset brings it into the
        // part's frame. One label is enough, as add_ibd_port gives each port exactly one.
        const LaidOutGraph::Label& first = port.labels.front();
        anchor.label = InterconnectionLayoutPortLabel{port_x + finite_or_zero(first.box.x),
                                                      port_y + finite_or_zero(first.box.y),
                                                      finite_or_zero(first.box.width), finite_or_zero(first.box.height),
                                                      first.text};
      }
      out.port_anchors_by_node[record_id].insert_or_assign(port_name_of_layout_id(port_id), std::move(anchor));
    }
    // Ports of a node without a part still have their centres recorded above, but the node itself
    // gives no entry.
    if (record == nullptr) return;
    const bool has_layout_children = !graph.children(node).empty();
    const bool container = has_layout_children || record->synthetic_container;
    // Worked out again rather than read from the engine. It matches the laid-out order because the
    // context still holds the overrides of the chosen layout, or none if the first layout was
    // kept.
    const PortSides sides = split_ports_by_side(run.context, *record);
    InterconnectionLayoutPortDrawOrder draw_order;
    for (const auto& [names, list] : {std::pair{&draw_order.west, &sides.west}, std::pair{&draw_order.east, &sides.east}}) {
      names->reserve(list->size());
      for (const LayoutPort* port : *list) names->push_back(port->name);
    }
    const double width = std::isfinite(box.width) ? box.width : 280.0;
    const double height = std::isfinite(box.height) ? box.height : 140.0;
    InterconnectionLayoutNodeDto entry;
    entry.id = record->id;
    entry.x = abs_x;
    entry.y = abs_y;
    entry.width = width;
    entry.height = height;
    if (const auto found = out.port_anchors_by_node.find(record_id); found != out.port_anchors_by_node.end()) {
      entry.port_anchors = found->second;
    }
    entry.port_draw_order = std::move(draw_order);
    out.node_entries.push_back(std::move(entry));
    if (container) {
      out.container_entries.push_back(
          InterconnectionLayoutContainerDto{{abs_x, abs_y, width, height}, record->id, record->label});
    }
    LayoutRecord laid;
    laid.entry.id = record_id;
    laid.entry.container_id = record->container_text;
    laid.part = record;
    laid.layout_container = has_layout_children;
    laid.depth = depth;
    laid.entry.x = abs_x;
    laid.entry.y = abs_y;
    laid.width = width;
    laid.height = height;
    // The entry is copied here before the next line moves the whole record away.
    out.entries_by_id[record_id] = laid.entry;
    out.layout_record_by_id[record_id] = std::move(laid);
  });
}

// The laid-out edges by id; every one is in the root's frame.
std::unordered_map<std::string_view, const LaidOutGraph::Edge*> collect_laid_out_edges(const LaidOutGraph& laid_out) {
  // The keys are views of the ids inside the laid-out edges, so the map must not outlive that
  // graph. Edges without an id are left out, and the last edge of a repeated id wins.
  std::unordered_map<std::string_view, const LaidOutGraph::Edge*> out;
  for (const LaidOutGraph::Edge& edge : laid_out.edges) {
    if (!edge.id.empty()) out[edge.id] = &edge;
  }
  return out;
}

// The connector's edge is moved into the answer.
LaidOutEdge complete_interconnection_edge(const InterconnectionRun& run, LayoutConnector& connector,
                                          const std::unordered_map<std::string_view, const LaidOutGraph::Edge*>& laid_out_edges,
                                          const ReadBack& read_back, std::vector<std::string>& diagnostics,
                                          bool written_attributes) {
  // From here on connector.edge is moved from and must not be read; the connector's other fields,
  // such as declares_port, are untouched.
  LaidOutEdge edge = std::move(connector.edge);
  const std::string& id = edge.id;
  const LaidOutGraph::Edge* laid_out = nullptr;
  if (!id.empty()) {
    if (const auto found = laid_out_edges.find(id); found != laid_out_edges.end()) laid_out = found->second;
  }
  // Stays null for a connector that was kept from the engine; both port centres are then empty.
  const EngineEdge* engine_edge = nullptr;
  if (const auto found = run.engine_edge_by_id.find(id); found != run.engine_edge_by_id.end()) {
    engine_edge = &run.engine_edges[found->second];
  }
  const auto record_of = [&](const std::string& end) -> const LayoutRecord* {
    const auto found = read_back.layout_record_by_id.find(end);
    return found == read_back.layout_record_by_id.end() ? nullptr : &found->second;
  };
  const LayoutRecord* source = record_of(edge.source);
  const LayoutRecord* target = record_of(edge.target);
  // The member pointer picks the source or the target port. The result is empty when the end is
  // attached to the whole part or its port was not read back.
  const auto port_center = [&](const std::optional<std::string> EngineEdge::*port) -> std::optional<Point> {
    if (engine_edge == nullptr || !(engine_edge->*port)) return std::nullopt;
    const auto found = read_back.port_center_by_id.find(*(engine_edge->*port));
    if (found == read_back.port_center_by_id.end()) return std::nullopt;
    return found->second;
  };
  const std::optional<Point> source_center = port_center(&EngineEdge::source_port);
  const std::optional<Point> target_center = port_center(&EngineEdge::target_port);
  // Both centres are required: a connector that declares a port but resolves just one end is
  // reported too.
  if (connector.declares_port && !(source_center && target_center)) {
    diagnostics.push_back("node-boundary fallback for edge " + id);
  }
  EdgeLayout layout;
  layout.edge_owner_offset = Point{0.0, 0.0};
  layout.lca_offset = Point{0.0, 0.0};
  if (laid_out != nullptr && !laid_out->sections.empty()) {
    if (auto read = laid_out_sections(*laid_out)) layout.sections = std::move(*read);
    // The engine's route stands without the records; they serve just the offset, which stays zero
    // when either end has none.
    if (source != nullptr && target != nullptr) {
      const auto [x, y] = lca_offset(source->entry, target->entry, read_back.entries_by_id);
      layout.lca_offset = Point{x, y};
    }
  } else if (source != nullptr && target != nullptr) {
    // An end without a port starts at the middle of the source's right border or stops at the
    // middle of the target's left one. A source at (0, 0) sized 100 by 40 and a target at (200,
    // 100) of height 40 give the route (100, 20), (150, 20), (150, 120), (200, 120).
    const Point start = source_center ? *source_center
                                      : Point{source->entry.x + source->width, source->entry.y + source->height * 0.5};
    const Point end = target_center ? *target_center : Point{target->entry.x, target->entry.y + target->height * 0.5};
    const double middle = (start.x + end.x) * 0.5;
    layout.sections.push_back(EdgeSection{start, {Point{middle, start.y}, Point{middle, end.y}}, end});
  }
  // No route without both ends: an empty list.
  InterconnectionConnectorFacts& facts = edge.connector ? *edge.connector : edge.connector.emplace();
  // The typed fact is set for each use, while the attribute is written just when the answer's
  // attributes are going to be written out.
  if (source_center) {
    facts.source_port_center = source_center;
    if (written_attributes) write_attribute_point(edge.attributes, "_sourcePortCenter", source_center->x, source_center->y);
  }
  if (target_center) {
    facts.target_port_center = target_center;
    if (written_attributes) write_attribute_point(edge.attributes, "_targetPortCenter", target_center->x, target_center->y);
  }
  edge.layout = std::move(layout);
  return edge;
}

// Reads the completed edge, so it has to run before that edge is moved into the graph. Without a
// route the entry keeps its default route points.
InterconnectionLayoutEdgeDto layout_edge_entry(const LaidOutEdge& edge) {
  InterconnectionLayoutEdgeDto entry;
  entry.id = edge.id;
  if (std::optional<std::vector<Point>> route = port_centers(edge)) entry.route_points = std::move(*route);
  return entry;
}

}  // namespace

// Adds horizontal and vertical distances, which is the true length for right-angled routes: (0,
// 0), (10, 0), (10, 5) gives 15. It serves to compare the two engine runs.
double total_route_length(const std::vector<LaidOutGraph::Edge>& laid_out_edges) {
  double total = 0.0;
  for (const LaidOutGraph::Edge& edge : laid_out_edges) {
    for (const LaidOutGraph::Section& section : edge.sections) {
      // Each section starts afresh from its own start, so a gap between two sections adds nothing.
      Point previous = edge_point_or_zero(section.start);
      const auto step = [&](const LaidOutGraph::Point& point) {
        const Point next = edge_point_or_zero(point);
        total += std::fabs(next.x - previous.x) + std::fabs(next.y - previous.y);
        previous = next;
      };
      for (const LaidOutGraph::Point& bend : section.bends) step(bend);
      step(section.end);
    }
  }
  return total;
}

namespace {

// Steps before the first engine run: the view's tables and engine edges.
void prepare_interconnection_run(const InterconnectionInput& input, InterconnectionRun& run) {
  run.input = &input;
  LayoutIdTableBuilder ids;
  // The id table is built from all part ids and port names before any layout id is asked for, so
  // the graph, the edges and the overrides draw on one finished table.
  for (const LayoutPart& part : input.parts) {
    ids.add_node(part.id);
    for (const LayoutPort& port : part.ports) ids.add_port(port.name);
  }
  run.layout_ids = std::move(ids).finish();
  run.context.layout_ids = &run.layout_ids;
  // Nodes by id (the last of an id wins), then top-level parts and the
  // children of each container, in view order.
  for (const LayoutPart& part : input.parts) run.nodes_by_id[part.id] = &part;
  // A separate pass, because a container may come after its children in the view and nodes_by_id
  // has to be complete before the test below.
  for (const LayoutPart& part : input.parts) {
    // A part whose container is not in the view is laid out at the top level instead of being
    // dropped.
    if (!part.container_id.empty() && run.nodes_by_id.count(part.container_id) != 0) {
      run.context.part_children_by_container[part.container_id].push_back(&part);
    } else {
      run.top_level_nodes.push_back(&part);
    }
  }
  // Connector ends by dotted reference.
  std::vector<std::string_view> labels;
  labels.reserve(input.connectors.size());
  for (const LayoutConnector& connector : input.connectors) {
    const auto dotted = [](const std::string& text) {
      return std::string(common::trim_unicode_white_space(replace_scope_separators(text)));
    };
    // Ends are counted under the connector's count references, while the engine edges below use
    // source_reference and target_reference. A blank reference is not counted.
    if (std::string source = dotted(connector.source_count_reference); !source.empty()) {
      run.context.endpoint_edge_counts.add_leaving(source);
    }
    if (std::string target = dotted(connector.target_count_reference); !target.empty()) {
      run.context.endpoint_edge_counts.add_arriving(target);
    }
    labels.push_back(connector.edge.label);
  }
  // Labels of all connectors take part, those without an engine edge included.
  run.figures.layer_spacing = label_layer_spacing(labels);
  for (const LayoutConnector& connector : input.connectors) {
    std::optional<EngineEdge> edge = build_engine_edge(run, connector);
    if (!edge) continue;
    // Runs before the push, so the current size is the index the edge is about to get. For a
    // repeated id the first index stays.
    run.engine_edge_by_id.try_emplace(edge->id, run.engine_edges.size());
    run.engine_edges.push_back(std::move(*edge));
  }
}

// Steps after the chosen layout: read-back, edge completion, the answer.
InterconnectionLayout interconnection_answer(InterconnectionInput input, InterconnectionRun& run,
                                             const LayoutGraph& graph, const LaidOutGraph& chosen) {
  ReadBack read_back;
  // Must come before the layout ids are moved out at the end, as it splits the ports again and
  // looks up overrides by layout id.
  read_back_interconnection_nodes(run, graph, chosen, read_back);
  const auto laid_out_edges = collect_laid_out_edges(chosen);
  InterconnectionLayout answer;
  InterconnectionViewGraph& out = answer.graph;
  out.title = std::move(input.title);
  out.drawn_meta = std::move(input.drawn_meta);
  out.meta = std::move(input.meta);
  out.nodes.reserve(input.parts.size());
  for (LayoutPart& part : input.parts) {
    const auto found = read_back.layout_record_by_id.find(part.id);
    // Parts that never reached the graph are left out of the answer. Two parts that name each
    // other as container are an example: neither is top-level, so nothing leads to them.
    if (found == read_back.layout_record_by_id.end()) continue;
    const LayoutRecord& record = found->second;
    LaidOutNode laid;
    laid.id = part.id;
    laid.label = part.label;
    laid.kind = part.kind;
    // A node takes the facts and attributes of the part its id was laid
    // out as (the last of the id), moved from that part, which comes last.
    LayoutPart& source = input.parts[static_cast<std::size_t>(record.part - input.parts.data())];
    // An earlier part of a repeated id copies the attributes and facts, because the last part
    // still needs them; the last one may move them.
    const bool last = &source == &part;
    if (input.written_attributes) {
      laid.attributes = last ? std::move(source.attributes) : source.attributes;
      write_attribute_flag(laid.attributes, "_isLayoutContainer", record.layout_container);
      write_attribute_unsigned(laid.attributes, "_layoutDepth", record.depth);
    }
    // The facts are set for each use, unlike the attributes above, which carry the same container
    // flag and depth just for the written form.
    InterconnectionPartFacts& facts = laid.part.emplace(last ? std::move(source.facts) : source.facts);
    facts.layout_container = record.layout_container;
    facts.layout_depth = static_cast<double>(record.depth);
    laid.x = record.entry.x;
    laid.y = record.entry.y;
    laid.width = record.width;
    laid.height = record.height;
    out.nodes.push_back(std::move(laid));
  }
  InterconnectionLayoutDto layout;
  out.edges.reserve(input.connectors.size());
  layout.edges.reserve(input.connectors.size());
  // Each connector gives one edge in both lists, in view order, even when it has no route.
  for (LayoutConnector& connector : input.connectors) {
    LaidOutEdge completed = complete_interconnection_edge(run, connector, laid_out_edges, read_back, answer.diagnostics,
                                                          input.written_attributes);
    // The entry is taken first, since the next line moves the edge away.
    layout.edges.push_back(layout_edge_entry(completed));
    out.edges.push_back(std::move(completed));
  }
  layout.nodes = std::move(read_back.node_entries);
  layout.containers = std::move(read_back.container_entries);
  out.interconnection_layout = std::move(layout);
  // Leaves the run without its id table, so nothing may ask the run or its context for a layout id
  // after this.
  answer.layout_ids = std::move(run.layout_ids);
  return answer;
}

}  // namespace

// Gives the graph of the first engine run, with no side overrides in place.
LayoutGraph build_interconnection_layout_graph(const InterconnectionInput& input) {
  InterconnectionRun run;
  prepare_interconnection_run(input, run);
  return build_interconnection_layout_graph(run);
}

// Answers from an existing layout without running the engine. The layout must belong to the graph
// that this input builds, because boxes and ports are matched by their index.
InterconnectionLayout interconnection_layout_from_laid_out_graph(InterconnectionInput input, const LaidOutGraph& laid_out) {
  InterconnectionRun run;
  prepare_interconnection_run(input, run);
  const LayoutGraph graph = build_interconnection_layout_graph(run);  // fills node_id_by_layout_id
  // The input has to be moved, not copied: moving a vector keeps its elements where they are, so
  // the run's part pointers still point into the parts that the answer reads.
  return interconnection_answer(std::move(input), run, graph, laid_out);
}

LayoutResult<InterconnectionLayout> layout_interconnection_view(InterconnectionInput input) {
  // Counted before the engine runs, so a view whose layout fails is included.
  ++interconnection_counters.views;
  InterconnectionRun run;
  prepare_interconnection_run(input, run);
  LayoutGraph graph = build_interconnection_layout_graph(run);
  auto first = layout_compound_graph(graph);
  if (!first) return std::move(first).error();
  LaidOutGraph chosen = std::move(*first);
  // A second run only when the first shows a port facing away from its
  // connectors; the shorter layout is kept, the first on a tie.
  std::vector<std::pair<std::string, std::string>> suggestions = differing_side_suggestions(graph, chosen);
  if (!suggestions.empty()) {
    ++interconnection_counters.second_runs;
    // The next build picks these up through run.context, where they decide ports that no fixed
    // rule settles.
    for (auto& [port, side] : suggestions) run.context.port_side_overrides[port] = std::move(side);
    // The second graph has the same node ids: the id map stays as it is.
    LayoutGraph second_graph = build_interconnection_layout_graph(run);
    auto second = layout_compound_graph(second_graph);
    // A failing second run fails the whole view, although the first layout succeeded.
    if (!second) return std::move(second).error();
    if (total_route_length(second->edges) < total_route_length(chosen.edges)) {
      ++interconnection_counters.second_runs_kept;
      // Layout and graph are replaced together, since the read-back indexes one by the handles of
      // the other.
      chosen = std::move(*second);
      graph = std::move(second_graph);
    } else {
      // The first layout was made without overrides. Left in place, they would make the read-back
      // list ports on sides that this layout does not show.
      run.context.port_side_overrides.clear();
    }
  }
  // Zero when there was no second run or its layout was not kept.
  last_overrides_on_this_thread = run.context.port_side_overrides.size();
  return interconnection_answer(std::move(input), run, graph, chosen);
}

// Returns a snapshot; the override count is kept apart from the running counters and filled in
// here.
InterconnectionLayoutCounters interconnection_layout_counters_on_this_thread() {
  InterconnectionLayoutCounters counters = interconnection_counters;
  counters.last_view_overrides = last_overrides_on_this_thread;
  return counters;
}

// Hands on the graph and the layout ids, which the draw input takes over by move; an engine error
// keeps its message but becomes a layout draw error.
common::Result<DrawInput, DrawError> interconnection_view_layout(PreparedViewRecord&& prepared, DrawInputUse use) {
  auto laid_out = layout_interconnection_view(read_interconnection_input(std::move(prepared), use));
  if (!laid_out) return DrawError::layout(laid_out.error().message());
  return DrawInput(InterconnectionDrawInput{std::move(laid_out->graph), std::move(laid_out->layout_ids)});
}

}  // namespace velmar::diagram
