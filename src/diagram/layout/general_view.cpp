// The general-view layout: selection of the nodes and edges that take part,
// the containment decision, the DLK graph (package groups, chunks of long
// child lists, label boxes), one engine run and the read-back of absolute
// positions and routes.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/node/edge_labels.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

constexpr std::size_t kChunkThreshold = 8;

// The nodes and edges that take part, as addresses into the unplaced
// graph (which the answer takes them from).
struct GeneralSelection {
  std::vector<LaidOutNode*> nodes;
  std::vector<LaidOutEdge*> edges;
};

std::string_view general_edge_kind_text(const LaidOutEdge& edge) {
  if (edge.edge_kind && !edge.edge_kind->empty()) return *edge.edge_kind;
  return edge.label;
}

std::unordered_set<std::string> collect_origin_node_ids(const std::vector<LaidOutEdge*>& edges) {
  std::unordered_set<std::string> origins;
  for (const LaidOutEdge* edge : edges) {
    const std::string* origin = read_attribute_json_text(edge->attributes, "originNodeId");
    if (origin == nullptr || origin->empty()) continue;
    const std::string& id = *origin;
    if (id == edge->source || id == edge->target) continue;
    if (relationship_style_of_kind(general_edge_kind_text(*edge)) == RelationshipStyle::Hierarchy) continue;
    origins.insert(id);
  }
  return origins;
}

GeneralSelection select_general_view_elements(GeneralViewGraph& view) {
  GeneralSelection selection;
  std::vector<LaidOutEdge*> edges;
  edges.reserve(view.edges.size());
  for (LaidOutEdge& edge : view.edges) edges.push_back(&edge);
  const std::unordered_set<std::string> origins = collect_origin_node_ids(edges);
  std::unordered_set<std::string_view> selected_ids;
  for (LaidOutNode& node : view.nodes) {
    if (!is_drawable_node_kind(node.kind) || is_connection_usage_kind(node.kind)) continue;
    if (origins.contains(node.id)) continue;
    selected_ids.insert(node.id);
    selection.nodes.push_back(&node);
  }
  for (LaidOutEdge* edge : edges) {
    if (selected_ids.contains(edge->source) && selected_ids.contains(edge->target)) selection.edges.push_back(edge);
  }
  return selection;
}

std::unordered_map<std::string, std::string> build_containment_parent_map(const std::vector<LaidOutEdge*>& edges) {
  std::unordered_map<std::string, std::string> parents;
  for (const LaidOutEdge* edge : edges) {
    const bool containment = relationship_style_of_kind(general_edge_kind_text(*edge)) == RelationshipStyle::Hierarchy ||
                             edge_kind_of(edge->edge_kind.value_or("")) == EdgeKind::NoncompositeMembership;
    if (containment) parents[edge->target] = edge->source;
  }
  return parents;
}

diagram_layout::LayoutOptions compound_options(std::string_view padding) {
  return {{"dur.direction", "DOWN"}, {"dur.padding", std::string(padding)}};
}

// Where a selected node went in the layout graph, and its measured size.
struct MeasuredPlacement {
  LayoutGraph::Node node = LayoutGraph::kRoot;
  double width = 0.0;
  double height = 0.0;
};

// The general view's layout graph, each selected node's place in it noted
// in `placed` (by selection index). Each selected node gets its measured
// compartments as it is measured.
class GeneralGraphBuilder {
 public:
  GeneralGraphBuilder(const GeneralSelection& selection, std::vector<MeasuredPlacement>& placed)
      : selection_(selection), placed_(placed) {
    placed_.assign(selection.nodes.size(), MeasuredPlacement{});
  }

  LayoutGraph build(const std::vector<PackageContainerGroup>& groups) && {
    graph_.reserve(selection_.nodes.size() + 1, selection_.edges.size());
    bool compound = false;
    std::vector<std::size_t> all(selection_.nodes.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (groups.size() < 2) {
      if (selection_.edges.empty()) {
        compound = add_chunked(LayoutGraph::kRoot, "root", all);
      } else {
        for (const std::size_t i : all) add_node(LayoutGraph::kRoot, i);
      }
    } else {
      compound = true;
      std::unordered_map<std::string_view, std::string_view> membership;
      for (const PackageContainerGroup& group : groups) {
        for (const std::string& member : group.member_ids) membership.insert_or_assign(member, group.id);
      }
      std::unordered_map<std::string_view, std::vector<std::size_t>> members;
      std::vector<std::size_t> ungrouped;
      for (const std::size_t i : all) {
        const auto found = membership.find(selection_.nodes[i]->id);
        if (found != membership.end()) {
          members[found->second].push_back(i);
        } else {
          ungrouped.push_back(i);
        }
      }
      for (const PackageContainerGroup& group : groups) {
        const auto found = members.find(group.id);
        if (found == members.end()) continue;
        const std::vector<std::size_t> list = std::move(found->second);
        members.erase(found);
        if (list.empty()) continue;
        const LayoutGraph::Node box =
            graph_.add_node(LayoutGraph::kRoot, group.id, kNoSize, kNoSize);
        graph_.options(box) = compound_options("[top=36,left=20,bottom=20,right=20]");
        add_chunked(box, group.id, list);
      }
      for (const std::size_t i : ungrouped) add_node(LayoutGraph::kRoot, i);
    }

    std::vector<LayoutOptionOverride> overrides;
    overrides.push_back(
        {"dur.hierarchyHandling", compound ? std::optional<std::string>("INCLUDE_CHILDREN") : std::nullopt});
    graph_.options(LayoutGraph::kRoot) = root_layout_options(0, overrides);
    for (const LaidOutEdge* edge : selection_.edges) add_edge(*edge);
    return std::move(graph_);
  }

 private:
  // A compound node's missing width and height.
  static constexpr double kNoSize = std::numeric_limits<double>::quiet_NaN();

  void add_node(LayoutGraph::Node parent, std::size_t index) {
    LaidOutNode& node = *selection_.nodes[index];
    GeneralNodeMeasure measure = measure_general_node(node.label, node.kind, node.attributes);
    placed_[index] = MeasuredPlacement{graph_.add_node(parent, node.id, measure.width, measure.height),
                                       measure.width, measure.height};
    node.compartments = normalize_compartments_wire(std::move(measure.compartments));
  }

  // More than eight children are stacked in runs of ceil(sqrt(n) / 2),
  // each run a compound node of its own; true when they were.
  bool add_chunked(LayoutGraph::Node parent, std::string_view parent_id, const std::vector<std::size_t>& children) {
    const std::size_t n = children.size();
    if (n <= kChunkThreshold) {
      for (const std::size_t i : children) add_node(parent, i);
      return false;
    }
    std::size_t run = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n)) * 0.5));
    if (run == 0) run = 1;
    for (std::size_t start = 0, index = 0; start < n; start += run, ++index) {
      const LayoutGraph::Node chunk =
          graph_.add_node(parent, std::string(parent_id) + "#chunk" + std::to_string(index), kNoSize, kNoSize);
      graph_.options(chunk) = compound_options("[top=8,left=8,bottom=8,right=8]");
      for (std::size_t i = start; i < n && i < start + run; ++i) add_node(chunk, children[i]);
    }
    return true;
  }

  void add_edge(const LaidOutEdge& edge) {
    std::optional<LayoutGraph::Label> label;
    if (auto box = general_edge_label_box(edge)) {
      label = LayoutGraph::Label{edge.id + "__label", std::move(box->text), box->width, box->height};
    }
    graph_.add_edge(edge.id, edge.source, edge.target, std::move(label));
  }

  const GeneralSelection& selection_;
  std::vector<MeasuredPlacement>& placed_;
  LayoutGraph graph_{"root"};
};

// The laid-out graph's entry for an element known by `id`: its own entry
// when the graph knows that one by the same id, else the entry the graph
// knows by it (where ids repeated and the graph gave new ones), found in
// an index made at the first such element.
class LaidOutLookup {
 public:
  explicit LaidOutLookup(const std::vector<std::string>* ids) : ids_(ids) {}

  // The entry whose id is `id`, if any, given the entry `own` of the
  // element and the id the graph knows it by.
  std::optional<std::size_t> find(std::string_view id, std::size_t own, std::string_view own_id) {
    if (own_id == id) return own;
    if (!index_) {
      index_.emplace();
      index_->reserve(ids_->size());
      for (std::size_t i = 0; i < ids_->size(); ++i) index_->emplace((*ids_)[i], i);
    }
    const auto found = index_->find(id);
    if (found == index_->end()) return std::nullopt;
    return found->second;
  }

 private:
  const std::vector<std::string>* ids_;
  std::optional<std::unordered_map<std::string_view, std::size_t>> index_;
};

// The edge ids the laid-out graph's edges carry.
std::vector<std::string> laid_out_edge_ids(const LaidOutGraph& laid_out) {
  std::vector<std::string> ids;
  ids.reserve(laid_out.edges.size());
  for (const auto& edge : laid_out.edges) ids.push_back(edge.id);
  return ids;
}

constexpr double kNotPlaced = std::numeric_limits<double>::quiet_NaN();

// The selected nodes with their boxes; a node the engine did not place
// keeps no position (not a number).
std::vector<LaidOutNode> read_back_general_nodes(const LaidOutGraph& laid_out, const GeneralSelection& selection,
                                                 const std::vector<MeasuredPlacement>& placed) {
  LaidOutLookup lookup(&laid_out.node_ids);
  std::vector<LaidOutNode> out;
  out.reserve(selection.nodes.size());
  for (std::size_t i = 0; i < selection.nodes.size(); ++i) {
    LaidOutNode& node = *selection.nodes[i];
    const MeasuredPlacement& own = placed[i];
    std::optional<std::size_t> found = lookup.find(node.id, own.node, laid_out.node_ids[own.node]);
    // The root is no node of the view.
    if (found == LayoutGraph::kRoot) found.reset();
    if (found) {
      const LaidOutGraph::Box& box = laid_out.nodes[*found];
      node.x = box.x;
      node.y = box.y;
      node.width = std::isfinite(box.width) ? box.width : own.width;
      node.height = std::isfinite(box.height) ? box.height : own.height;
    } else {
      node.x = kNotPlaced;
      node.y = kNotPlaced;
      node.width = own.width;
      node.height = own.height;
    }
    out.push_back(std::move(node));
  }
  return out;
}


// The section of an edge the engine left without a route (an edge between
// nodes of different compound nodes when the engine lays them out level by
// level): routed around the other nodes, or straight past 160 of them.
std::vector<EdgeSection> fallback_route(const std::vector<LaidOutNode>& nodes,
                                        const std::unordered_map<std::string_view, std::size_t>& first,
                                        const std::string& source_id, const std::string& target_id) {
  const LaidOutRect source = node_box(nodes[first.at(source_id)]);
  const LaidOutRect target = node_box(nodes[first.at(target_id)]);
  std::optional<std::vector<Point>> route;
  if (nodes.size() <= kRouteObstacleLimit + 2) {
    std::vector<LaidOutRect> obstacles;
    for (const LaidOutNode& node : nodes) {
      if (node.id != source_id && node.id != target_id) obstacles.push_back(node_box(node));
    }
    route = route_between_boxes(source, target, obstacles, {}, 6.0);
  }
  return {section_from_points(route ? *route : route_direct(source, target))};
}

std::vector<LaidOutEdge> read_back_general_edges(const LaidOutGraph& laid_out, const GeneralSelection& selection,
                                                 const std::vector<LaidOutNode>& nodes) {
  const std::vector<std::string> edge_ids = laid_out_edge_ids(laid_out);
  LaidOutLookup lookup(&edge_ids);
  // Each edge's laid-out entry.
  std::vector<std::optional<std::size_t>> found(selection.edges.size());
  for (std::size_t i = 0; i < selection.edges.size(); ++i) {
    // An edge with an empty id is matched by none.
    const std::string& id = selection.edges[i]->id;
    if (!id.empty()) found[i] = lookup.find(id, i, i < edge_ids.size() ? std::string_view(edge_ids[i]) : "");
  }
  std::optional<std::unordered_map<std::string_view, std::size_t>> first;
  std::vector<LaidOutEdge> out;
  out.reserve(selection.edges.size());
  for (std::size_t i = 0; i < selection.edges.size(); ++i) {
    LaidOutEdge& edge = *selection.edges[i];
    edge.layout.reset();
    if (found[i]) {
      edge.layout = laid_out_edge_layout(laid_out.edges[*found[i]]);
      if (edge.layout->sections.empty()) {
        if (!first) {
          first.emplace();
          for (std::size_t n = 0; n < nodes.size(); ++n) first->try_emplace(nodes[n].id, n);
        }
        edge.layout->sections = fallback_route(nodes, *first, edge.source, edge.target);
      }
    }
    out.push_back(std::move(edge));
  }
  return out;
}

bool finite_point(const std::optional<Point>& point) {
  return !point || (std::isfinite(point->x) && std::isfinite(point->y));
}

// Every number of the graph is written as a number: a node the engine did
// not place, or a coordinate that is not finite, is refused as the draw
// input's reader refuses the null written for it.
std::optional<DrawError> unwritable_number_fault(const GeneralViewGraph& graph) {
  bool finite = true;
  for (const LaidOutNode& node : graph.nodes) {
    finite = finite && std::isfinite(node.x) && std::isfinite(node.y) && std::isfinite(node.width) &&
             std::isfinite(node.height);
  }
  for (const LaidOutEdge& edge : graph.edges) {
    if (!edge.layout) continue;
    finite = finite && finite_point(edge.layout->edge_owner_offset) && finite_point(edge.layout->lca_offset);
    for (const EdgeSection& section : edge.layout->sections) {
      finite = finite && finite_point(section.start_point) && finite_point(section.end_point);
      for (const Point& bend : section.bend_points) finite = finite && finite_point(bend);
    }
    for (const EdgeLabelBox& label : edge.layout->labels) {
      finite = finite && std::isfinite(label.x) && std::isfinite(label.y) && std::isfinite(label.width) &&
               std::isfinite(label.height);
    }
  }
  if (finite) return std::nullopt;
  return DrawError::from_input(DrawInputError::invalid_input("failed to decode " + std::string(kGeneralViewDrawInput) +
                                                             ": invalid type: null, expected double"));
}

}  // namespace

std::optional<LayoutGraph> general_layout_graph(GeneralViewGraph view) {
  const GeneralSelection selection = select_general_view_elements(view);
  if (!build_containment_parent_map(selection.edges).empty() || selection.nodes.empty()) return std::nullopt;
  std::vector<MeasuredPlacement> placed;
  return GeneralGraphBuilder(selection, placed).build(package_container_groups(view.meta));
}

LayoutResult<GeneralViewGraph> layout_general_view(GeneralViewGraph view) {
  const GeneralSelection selection = select_general_view_elements(view);
  GeneralViewGraph result;
  result.title = std::move(view.title);
  const auto parents = build_containment_parent_map(selection.edges);
  if (!parents.empty()) {
    auto contained = layout_general_view_containment(selection.nodes, selection.edges, parents);
    if (!contained) return std::move(contained).error();
    result.meta = std::move(view.meta);
    result.nodes = std::move(contained->nodes);
    result.edges = std::move(contained->edges);
    return result;
  }
  if (selection.nodes.empty()) {
    result.meta = std::move(view.meta);
    return result;
  }
  std::vector<MeasuredPlacement> placed;
  auto laid_out = [&] {
    const LayoutGraph graph = GeneralGraphBuilder(selection, placed).build(package_container_groups(view.meta));
    return layout_compound_graph(graph);
  }();
  if (!laid_out) return std::move(laid_out).error();
  result.meta = std::move(view.meta);
  result.nodes = read_back_general_nodes(*laid_out, selection, placed);
  result.edges = read_back_general_edges(*laid_out, selection, result.nodes);
  return result;
}

common::Result<DrawInput, DrawError> lay_out_general_view(PreparedViewRecord&& prepared) {
  UnplacedGeneralView view = unplaced_general_view(std::move(prepared));
  auto laid_out = layout_general_view(std::move(view.graph));
  if (!laid_out) return DrawError::layout(laid_out.error().message());
  if (auto fault = unwritable_number_fault(*laid_out)) return std::move(*fault);
  if (diagram_view_kind_of(view.view) != DiagramViewKind::GeneralView) {
    return DrawError::from_input(DrawInputError::unsupported_view(std::move(view.view)));
  }
  return DrawInput(std::move(laid_out).value());
}

}  // namespace velmar::diagram
