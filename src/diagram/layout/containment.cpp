// The containment road of a general view: every top-level node is packed
// with its descendants into nested boxes (built bottom up with an explicit
// stack, children found through an index built once): the members of a box
// that memberships join into a forest are laid out as a tree (`member_tree`),
// other members that edges join by the engine as a layered graph of those
// edges, the rest in a grid. The top-level boxes are laid out by the
// engine left to right and top to bottom, the better page fit wins, and
// the remaining edges are routed orthogonally around the boxes.

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "member_tree.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

constexpr double kGridGap = 24.0;
constexpr double kGridPadding = 24.0;
constexpr double kContainmentRouteMargin = 6.0;

}  // namespace

GridMetrics containment_grid_metrics(const std::vector<ChildBox>& children, std::size_t columns, double own_width,
                                     double header_height) {
  GridMetrics grid;
  const std::size_t n = children.size();
  if (columns == 0) columns = 1;
  const std::size_t rows = (n + columns - 1) / columns;
  grid.column_widths.assign(columns, 0.0);
  grid.row_heights.assign(rows, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double& column = grid.column_widths[i % columns];
    double& row = grid.row_heights[i / columns];
    column = std::fmax(column, children[i].width);
    row = std::fmax(row, children[i].height);
  }
  double widths = 0.0;
  for (double w : grid.column_widths) widths += w;
  double heights = 0.0;
  for (double h : grid.row_heights) heights += h;
  grid.width = std::fmax(own_width, static_cast<double>(columns - 1) * kGridGap + widths + 2 * kGridPadding);
  const double gaps = rows == 0 ? 0.0 : static_cast<double>(rows - 1) * kGridGap;
  grid.height = gaps + (header_height + 2 * kGridPadding + heights);
  return grid;
}

namespace {

// Whether the candidate grid beats the incumbent: a strictly better page
// fit, or an equal one strictly closer to square.
bool grid_beats(const GridMetrics& candidate, const GridMetrics& incumbent) {
  const double candidate_score = page_fit_score(candidate.width, candidate.height);
  const double incumbent_score = page_fit_score(incumbent.width, incumbent.height);
  if (candidate_score > incumbent_score) return true;
  if (candidate_score != incumbent_score) return false;
  return std::abs(std::log(candidate.width / candidate.height)) <
         std::abs(std::log(incumbent.width / incumbent.height));
}

}  // namespace

std::size_t search_grid_columns(const std::vector<ChildBox>& children, double own_width, double header_height) {
  std::size_t columns = 1;
  GridMetrics best = containment_grid_metrics(children, 1, own_width, header_height);
  for (std::size_t k = 2; k <= children.size(); ++k) {
    GridMetrics candidate = containment_grid_metrics(children, k, own_width, header_height);
    if (grid_beats(candidate, best)) {
      best = std::move(candidate);
      columns = k;
    }
  }
  return columns;
}

namespace {

// One placed node of a containment tree: the node, its offset inside its
// container's box and its children in child order.
struct PlacedNode {
  LaidOutNode node;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  std::vector<std::size_t> children;
};

// The route the engine gave an edge between two members of one container,
// from the container's top left corner.
struct MemberRoute {
  std::size_t container = 0;  // placed index
  std::vector<Point> points;
};

struct ContainmentForest {
  std::vector<PlacedNode> placed;
  std::vector<std::size_t> roots;
  std::unordered_map<std::string, MemberRoute> member_routes;  // by edge id
};

struct BuildFrame {
  std::size_t node = 0;  // index into the prepared nodes
  std::size_t placed = 0;
  std::string id;
  double own_width = 0.0;
  double own_height = 0.0;
  std::size_t next_child = 0;
};

// The edges a container's layout reads: each edge between two of its
// members' subtrees, as the ids of the two members that hold its ends, and
// whether they are its ends themselves.
struct JoinedMembers {
  std::string source;
  std::string target;
  std::string edge;
  bool direct = false;
  EdgeKind kind = EdgeKind::Other;
};
using MemberEdges = std::unordered_map<std::string, std::vector<JoinedMembers>>;

// Whether the edge only says where a node is nested.
bool nests(const LaidOutEdge& edge) {
  const EdgeKind kind = edge_kind_of(edge.edge_kind.value_or(""));
  return kind == EdgeKind::NoncompositeMembership || kind == EdgeKind::Hierarchy;
}

MemberEdges edges_by_container(const std::vector<LaidOutEdge*>& edges,
                               const std::unordered_map<std::string, std::string>& parents, std::size_t bound) {
  MemberEdges out;
  const auto chain = [&](const std::string& id) {
    std::vector<std::string> up{id};
    for (auto parent = parents.find(id); parent != parents.end() && up.size() <= bound;
         parent = parents.find(parent->second)) {
      up.push_back(parent->second);
    }
    return up;
  };
  for (const LaidOutEdge* edge : edges) {
    if (nests(*edge)) continue;
    const std::string& source = edge->source;
    const std::string& target = edge->target;
    if (source.empty() || target.empty() || source == target) continue;
    if (!parents.contains(source) && !parents.contains(target)) continue;  // between top-level nodes
    const std::vector<std::string> from = chain(source);
    const std::vector<std::string> to = chain(target);
    std::unordered_map<std::string_view, std::size_t> at;
    for (std::size_t i = 0; i < from.size(); ++i) at.emplace(from[i], i);
    for (std::size_t j = 1; j < to.size(); ++j) {
      const auto found = at.find(to[j]);
      if (found == at.end()) continue;
      // Both below one container and neither holding the other.
      if (found->second > 0) {
        out[to[j]].push_back({from[found->second - 1], to[j - 1], edge->id, found->second == 1 && j == 1,
                              edge_kind_of(edge->edge_kind.value_or(""))});
      }
      break;
    }
  }
  return out;
}

// Lays the members of a container out as a layered graph of the edges
// between them, as the top level is, in the direction that fits the page
// better; false when no edge joins two of them (they are packed in a
// grid).
// The points of an engine edge's sections, in order.
std::vector<Point> section_points(const diagram_layout::LaidOutGraph::Edge& edge) {
  std::vector<Point> points;
  for (const diagram_layout::LaidOutGraph::Section& section : edge.sections) {
    points.push_back(edge_point_or_zero(section.start));
    for (const diagram_layout::LaidOutGraph::Point& bend : section.bends) points.push_back(edge_point_or_zero(bend));
    points.push_back(edge_point_or_zero(section.end));
  }
  return points;
}

// The direction a layered graph of the members reads best in, from the
// extent of its layers (each member a layer below the members it follows):
// RIGHT when that fits the page better than DOWN. One engine run then
// lays the members out.
const char* member_direction(const std::vector<PlacedNode>& placed, const std::vector<std::size_t>& members,
                             const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
  const std::size_t n = members.size();
  std::vector<std::vector<std::size_t>> next(n);
  std::vector<std::size_t> incoming(n, 0);
  for (const auto& [from, to] : edges) {
    next[from].push_back(to);
    ++incoming[to];
  }
  std::vector<std::size_t> layer(n, 0);
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (incoming[i] == 0) ready.push_back(i);
  }
  while (!ready.empty()) {
    const std::size_t at = ready.back();
    ready.pop_back();
    for (const std::size_t to : next[at]) {
      layer[to] = std::max(layer[to], layer[at] + 1);
      if (--incoming[to] == 0) ready.push_back(to);
    }
  }
  std::size_t layers = 0;
  for (const std::size_t l : layer) layers = std::max(layers, l + 1);
  std::vector<double> span_width(layers, 0.0), span_height(layers, 0.0), deep_width(layers, 0.0),
      deep_height(layers, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const PlacedNode& node = placed[members[i]];
    span_width[layer[i]] += node.width + 40.0;
    span_height[layer[i]] += node.height + 40.0;
    deep_width[layer[i]] = std::fmax(deep_width[layer[i]], node.width + 64.0);
    deep_height[layer[i]] = std::fmax(deep_height[layer[i]], node.height + 64.0);
  }
  double down_width = 0.0, down_height = 0.0, right_width = 0.0, right_height = 0.0;
  for (std::size_t l = 0; l < layers; ++l) {
    down_width = std::fmax(down_width, span_width[l]);
    down_height += deep_height[l];
    right_width += deep_width[l];
    right_height = std::fmax(right_height, span_height[l]);
  }
  return page_fit_score(right_width, right_height) > page_fit_score(down_width, down_height) ? "RIGHT" : "DOWN";
}

// The position of each member of a container among its children, by id.
std::unordered_map<std::string, std::size_t> member_positions(const PlacedNode& container,
                                                              const std::vector<PlacedNode>& placed) {
  std::unordered_map<std::string, std::size_t> member_of;
  for (std::size_t i = 0; i < container.children.size(); ++i) {
    member_of.emplace(placed[container.children[i]].node.id, i);
  }
  return member_of;
}

LayoutResult<bool> lay_out_members(std::size_t at, std::vector<PlacedNode>& placed, double own_width, double own_height,
                                   const std::vector<JoinedMembers>& joined,
                                   std::unordered_map<std::string, MemberRoute>& routes) {
  PlacedNode& container = placed[at];
  const std::unordered_map<std::string, std::size_t> member_of = member_positions(container, placed);
  LayoutGraph graph("members");
  graph.reserve(container.children.size() + 1, joined.size());
  std::vector<std::pair<std::size_t, std::size_t>> member_edges;
  for (std::size_t k = 0; k < joined.size(); ++k) {
    const std::string& source = joined[k].source;
    const std::string& target = joined[k].target;
    if (!member_of.contains(source) || !member_of.contains(target) || source == target) continue;
    member_edges.emplace_back(member_of.at(source), member_of.at(target));
    graph.add_edge("m" + std::to_string(k), source, target, std::nullopt);
  }
  if (graph.edge_count() == 0) return false;
  for (const std::size_t child : container.children) {
    graph.add_node(LayoutGraph::kRoot, placed[child].node.id, placed[child].width,
                   placed[child].height);
  }
  const std::string padding = "[top=" + std::to_string(static_cast<int>(kGridPadding)) +
                              ",left=" + std::to_string(static_cast<int>(kGridPadding)) +
                              ",bottom=" + std::to_string(static_cast<int>(kGridPadding)) +
                              ",right=" + std::to_string(static_cast<int>(kGridPadding)) + "]";
  const char* direction = member_direction(placed, container.children, member_edges);
  graph.options(LayoutGraph::kRoot) =
      root_layout_options(0, {{"dur.direction", direction}, {"dur.padding", padding}});
  auto laid = run_layout_engine(graph);
  if (!laid) return std::move(laid).error();
  const LaidOutGraph& kept = *laid;
  // The members are the root's children, in the order they were added.
  std::vector<bool> seen(container.children.size(), false);
  for (const LayoutGraph::Node node : graph.children(LayoutGraph::kRoot)) {
    const auto found = member_of.find(kept.node_ids[node]);
    if (found == member_of.end() || seen[found->second]) continue;
    seen[found->second] = true;
    PlacedNode& child = placed[container.children[found->second]];
    child.x = kept.nodes[node].x;
    child.y = own_height + kept.nodes[node].y;
  }
  for (const bool found : seen) {
    if (!found) return LayoutError::layout_failed("general-view container member missing from layout");
  }
  // The engine's routes of the edges between two members are kept: they
  // already pass round the other members.
  for (const auto& edge : kept.edges) {
    const std::string& id = edge.id;
    std::size_t k = 0;
    if (id.size() < 2 || id[0] != 'm' ||
        std::from_chars(id.data() + 1, id.data() + id.size(), k).ptr != id.data() + id.size()) {
      continue;
    }
    if (k >= joined.size() || !joined[k].direct || joined[k].edge.empty()) continue;
    std::vector<Point> points = section_points(edge);
    if (points.size() < 2) continue;
    for (Point& point : points) point.y += own_height;
    routes.try_emplace(joined[k].edge, MemberRoute{at, std::move(points)});
  }
  const LaidOutGraph::Box& extent = kept.nodes[LayoutGraph::kRoot];
  container.width = std::fmax(own_width, finite_or_zero(extent.width));
  container.height = own_height + finite_or_zero(extent.height);
  return true;
}

// Whether a route keeps clear of a box as the router keeps clear of its
// obstacles (grown by the margin less half a unit, tested strictly).
bool route_crosses(const std::vector<Point>& points, const LaidOutRect& box) {
  const double grow = kContainmentRouteMargin - 0.5;
  const double left = box.x - grow, right = box.x + box.width + grow;
  const double top = box.y - grow, bottom = box.y + box.height + grow;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double x0 = std::fmin(points[i - 1].x, points[i].x), x1 = std::fmax(points[i - 1].x, points[i].x);
    const double y0 = std::fmin(points[i - 1].y, points[i].y), y1 = std::fmax(points[i - 1].y, points[i].y);
    if (x1 > left && x0 < right && y1 > top && y0 < bottom) return true;
  }
  return false;
}

// The orthogonal route between two of the boxes round the others, searched
// among the boxes near the two (the whole grid of a large tree costs a
// millisecond a route): in a window around both ends, then a wider one,
// then among all, the first route that crosses no box at all. None when
// the router gives none.
std::optional<std::vector<Point>> route_among_near_boxes(const std::vector<LaidOutRect>& boxes, std::size_t source,
                                                         std::size_t target) {
  const LaidOutRect& a = boxes[source];
  const LaidOutRect& b = boxes[target];
  for (const double reach : {80.0, 240.0, std::numeric_limits<double>::infinity()}) {
    const double left = std::fmin(a.x, b.x) - reach, right = std::fmax(a.x + a.width, b.x + b.width) + reach;
    const double top = std::fmin(a.y, b.y) - reach, bottom = std::fmax(a.y + a.height, b.y + b.height) + reach;
    std::vector<LaidOutRect> near;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const LaidOutRect& box = boxes[i];
      if (i == source || i == target) continue;
      if (box.x + box.width >= left && box.x <= right && box.y + box.height >= top && box.y <= bottom) near.push_back(box);
    }
    if (near.size() > kRouteObstacleLimit) return std::nullopt;
    std::optional<std::vector<Point>> route = route_between_boxes(a, b, near, {}, kContainmentRouteMargin);
    if (!route) continue;
    bool clear = true;
    for (std::size_t i = 0; i < boxes.size() && clear; ++i) {
      if (i != source && i != target && route_crosses(*route, boxes[i])) clear = false;
    }
    if (clear) return route;
  }
  return std::nullopt;
}

// Lays the members of a container out as a tree when the edges between
// them are mostly memberships that make a forest (a parts tree): each
// owner above its members, rows wrapped for the page, the memberships
// routed along the tree's trunks. False otherwise.
bool lay_out_members_as_tree(std::size_t at, std::vector<PlacedNode>& placed, double own_width, double own_height,
                             const std::vector<JoinedMembers>& joined,
                             std::unordered_map<std::string, MemberRoute>& routes) {
  PlacedNode& container = placed[at];
  const std::unordered_map<std::string, std::size_t> member_of = member_positions(container, placed);
  std::vector<MemberTreeLink> links;
  std::vector<std::vector<const std::string*>> link_edges;
  std::unordered_map<std::size_t, std::size_t> link_of_member;
  std::vector<MemberTreeTie> ties;
  for (const JoinedMembers& edge : joined) {
    const auto source = member_of.find(edge.source);
    const auto target = member_of.find(edge.target);
    if (source == member_of.end() || target == member_of.end() || source->second == target->second) continue;
    const bool membership = edge.direct && (edge.kind == EdgeKind::CompositeMember || edge.kind == EdgeKind::NoncompositeMember);
    if (!membership) {
      ties.push_back({source->second, target->second});
      continue;
    }
    const auto known = link_of_member.find(target->second);
    if (known != link_of_member.end()) {
      if (links[known->second].owner != source->second) return false;  // two owners
      link_edges[known->second].push_back(&edge.edge);
      continue;
    }
    link_of_member.emplace(target->second, links.size());
    links.push_back({source->second, target->second, edge.kind == EdgeKind::CompositeMember});
    link_edges.push_back({&edge.edge});
  }
  if (links.empty() || links.size() < ties.size()) return false;
  std::vector<MemberTreeBox> boxes;
  boxes.reserve(container.children.size());
  for (const std::size_t child : container.children) boxes.push_back({placed[child].width, placed[child].height});
  const std::optional<MemberTreeLayout> tree = lay_out_member_tree(boxes, links, ties);
  if (!tree) return false;
  const double left = kGridPadding;
  const double top = own_height + kGridPadding;
  for (std::size_t i = 0; i < container.children.size(); ++i) {
    PlacedNode& child = placed[container.children[i]];
    child.x = left + tree->positions[i].x;
    child.y = top + tree->positions[i].y;
  }
  for (std::size_t k = 0; k < links.size(); ++k) {
    std::vector<Point> points = tree->routes[k];
    for (Point& point : points) {
      point.x += left;
      point.y += top;
    }
    for (const std::string* edge : link_edges[k]) {
      if (!edge->empty()) routes.try_emplace(*edge, MemberRoute{at, points});
    }
  }
  // The other edges between two members go round the members near them:
  // the router searches among the boxes in a window around both ends (a
  // wider one, then all, when its route would cross a box outside it).
  std::vector<LaidOutRect> boxes_placed;
  boxes_placed.reserve(container.children.size());
  for (const std::size_t child : container.children) {
    boxes_placed.push_back({placed[child].x, placed[child].y, placed[child].width, placed[child].height});
  }
  for (const JoinedMembers& edge : joined) {
    if (!edge.direct || edge.edge.empty() || routes.contains(edge.edge)) continue;
    const auto source = member_of.find(edge.source);
    const auto target = member_of.find(edge.target);
    if (source == member_of.end() || target == member_of.end() || source->second == target->second) continue;
    if (auto points = route_among_near_boxes(boxes_placed, source->second, target->second)) {
      routes.try_emplace(edge.edge, MemberRoute{at, std::move(*points)});
    }
  }
  container.width = std::fmax(own_width, tree->width + 2.0 * kGridPadding);
  container.height = own_height + tree->height + 2.0 * kGridPadding;
  return true;
}

LayoutResult<bool> finish_container(std::size_t at, std::vector<PlacedNode>& placed, double own_width,
                                    double own_height, const std::vector<JoinedMembers>* joined,
                                    std::unordered_map<std::string, MemberRoute>& routes) {
  PlacedNode& container = placed[at];
  const std::size_t n = container.children.size();
  if (n == 0) {
    container.width = own_width;
    container.height = own_height;
    return true;
  }
  write_attribute_number(container.node.attributes, "generalContainerHeaderHeight", own_height);
  if (joined != nullptr) {
    if (lay_out_members_as_tree(at, placed, own_width, own_height, *joined, routes)) return true;
    auto layered = lay_out_members(at, placed, own_width, own_height, *joined, routes);
    if (!layered) return std::move(layered).error();
    if (*layered) return true;
  }
  std::vector<ChildBox> boxes;
  boxes.reserve(n);
  for (std::size_t child : container.children) boxes.push_back({placed[child].width, placed[child].height});
  const std::size_t columns = search_grid_columns(boxes, own_width, own_height);
  const GridMetrics best = containment_grid_metrics(boxes, columns, own_width, own_height);
  std::vector<double> column_x(columns, kGridPadding);
  for (std::size_t j = 1; j < columns; ++j) column_x[j] = column_x[j - 1] + best.column_widths[j - 1] + kGridGap;
  std::vector<double> row_y(best.row_heights.size(), own_height + kGridPadding);
  for (std::size_t r = 1; r < row_y.size(); ++r) row_y[r] = row_y[r - 1] + best.row_heights[r - 1] + kGridGap;
  for (std::size_t i = 0; i < n; ++i) {
    PlacedNode& child = placed[container.children[i]];
    child.x = column_x[i % columns];
    child.y = row_y[i / columns];
  }
  container.width = best.width;
  container.height = best.height;
  return true;
}

// Packs every top-level node with its descendants.
LayoutResult<ContainmentForest> build_containment_forest(const std::vector<LaidOutNode*>& nodes,
                                                         const std::vector<LaidOutEdge*>& edges,
                                                         const std::unordered_map<std::string, std::string>& parents) {
  ContainmentForest forest;
  const MemberEdges joined = edges_by_container(edges, parents, nodes.size());
  std::vector<std::string> ids;
  ids.reserve(nodes.size());
  for (const LaidOutNode* node : nodes) ids.push_back(node->id);
  // The children of each container id, in prepared order, built once.
  std::unordered_map<std::string, std::vector<std::size_t>> children_of;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto parent = parents.find(ids[i]);
    if (parent != parents.end()) children_of[parent->second].push_back(i);
  }
  const std::vector<std::size_t> no_children;
  const auto child_list = [&](const std::string& id) -> const std::vector<std::size_t>& {
    const auto found = children_of.find(id);
    return found == children_of.end() ? no_children : found->second;
  };
  std::vector<bool> entered(nodes.size(), false);
  std::unordered_set<std::string> path;
  std::vector<BuildFrame> stack;

  const auto enter = [&](std::size_t index) -> LayoutResult<bool> {
    if (!path.insert(ids[index]).second) {
      return LayoutError::invalid_input("cyclic general-view containment");
    }
    entered[index] = true;
    LaidOutNode& node = *nodes[index];
    GeneralNodeMeasure measure = measure_general_node(node.label, node.kind, node.attributes);
    PlacedNode placed;
    placed.node = std::move(node);
    placed.node.compartments = normalize_compartments_wire(std::move(measure.compartments));
    forest.placed.push_back(std::move(placed));
    stack.push_back({index, forest.placed.size() - 1, ids[index], measure.width, measure.height, 0});
    return true;
  };

  for (std::size_t top = 0; top < nodes.size(); ++top) {
    if (parents.contains(ids[top]) || entered[top]) continue;
    const std::size_t root_placed = forest.placed.size();
    if (auto entered_top = enter(top); !entered_top) return std::move(entered_top).error();
    while (!stack.empty()) {
      BuildFrame& frame = stack.back();
      const std::vector<std::size_t>& children = child_list(frame.id);
      if (frame.next_child < children.size()) {
        const std::size_t child = children[frame.next_child++];
        if (entered[child]) continue;
        const std::size_t parent_placed = frame.placed;
        const std::size_t child_placed = forest.placed.size();
        if (auto entered_child = enter(child); !entered_child) return std::move(entered_child).error();
        forest.placed[parent_placed].children.push_back(child_placed);
        continue;
      }
      const auto members_joined = joined.find(frame.id);
      if (auto finished = finish_container(frame.placed, forest.placed, frame.own_width, frame.own_height,
                                           members_joined == joined.end() ? nullptr : &members_joined->second,
                                           forest.member_routes);
          !finished) {
        return std::move(finished).error();
      }
      PlacedNode& finished = forest.placed[frame.placed];
      finished.node.width = finished.width;
      finished.node.height = finished.height;
      path.erase(frame.id);
      stack.pop_back();
    }
    forest.roots.push_back(root_placed);
  }
  return forest;
}

// The top-level ancestor of every id through the parent map, each walk
// remembered for the ids it passed, so that n edges over a chain of depth
// d cost O(n + d) rather than O(n d). An id on or below a cycle has none
// (no walk of at most n steps ends).
class TopLevelAncestors {
 public:
  explicit TopLevelAncestors(const std::unordered_map<std::string, std::string>& parents) : parents_(parents) {}

  const std::optional<std::string>& of(const std::string& id) {
    if (const auto known = memo_.find(id); known != memo_.end()) return known->second;
    std::vector<std::string> path;
    std::unordered_set<std::string> on_path;
    std::optional<std::string> answer;
    std::string current = id;
    for (;;) {
      if (const auto known = memo_.find(current); known != memo_.end()) {
        answer = known->second;
        break;
      }
      if (!on_path.insert(current).second) break;  // a cycle: none
      path.push_back(current);
      const auto parent = parents_.find(current);
      if (parent == parents_.end()) {
        answer = current;
        break;
      }
      current = parent->second;
    }
    for (std::string& passed : path) memo_.insert_or_assign(std::move(passed), answer);
    return memo_.at(id);
  }

 private:
  const std::unordered_map<std::string, std::string>& parents_;
  std::unordered_map<std::string, std::optional<std::string>> memo_;
};

// The engine's edge between the top-level boxes that hold an edge's ends,
// when it joins two of them.
void add_containment_edge(LayoutGraph& graph, const LaidOutEdge& edge, TopLevelAncestors& ancestors) {
  std::optional<std::string> source_top = ancestors.of(edge.source);
  if (!source_top) return;
  std::optional<std::string> target_top = ancestors.of(edge.target);
  if (!target_top || *source_top == *target_top) return;
  graph.add_edge(edge.id, std::move(*source_top), std::move(*target_top), std::nullopt);
}

double header_height_of(const LaidOutNode& node) {
  return read_attribute_number(node.attributes, "generalContainerHeaderHeight").value_or(0.0);
}

EdgeLayout section_of_route(const std::vector<Point>& points) {
  EdgeLayout layout;
  layout.sections.push_back(section_from_points(points));
  return layout;
}


}  // namespace

LayoutResult<GeneralViewGraph> layout_general_view_containment(const std::vector<LaidOutNode*>& nodes,
                                                              const std::vector<LaidOutEdge*>& edges,
                                                              const std::unordered_map<std::string, std::string>& parents) {
  auto built = build_containment_forest(nodes, edges, parents);
  if (!built) return std::move(built).error();
  ContainmentForest& forest = *built;
  if (forest.roots.empty()) return LayoutError::invalid_input("general-view containment has no root");

  LayoutGraph graph("root");
  graph.reserve(forest.roots.size() + 1, edges.size());
  for (std::size_t root : forest.roots) {
    const PlacedNode& placed = forest.placed[root];
    graph.add_node(LayoutGraph::kRoot, placed.node.id, placed.width, placed.height);
  }
  TopLevelAncestors ancestors(parents);
  for (const LaidOutEdge* edge : edges) add_containment_edge(graph, *edge, ancestors);
  graph.options(LayoutGraph::kRoot) = root_layout_options(0, {{"dur.direction", "RIGHT"}});

  auto right = run_layout_engine(graph);
  if (!right) return std::move(right).error();
  graph.options(LayoutGraph::kRoot).set("dur.direction", "DOWN");
  auto down = run_layout_engine(graph);
  if (!down) return std::move(down).error();
  const auto fit = [](const LaidOutGraph& laid_out) {
    const LaidOutGraph::Box& extent = laid_out.nodes[LayoutGraph::kRoot];
    return page_fit_score(finite_or_zero(extent.width), finite_or_zero(extent.height));
  };
  const LaidOutGraph& kept = fit(*right) > fit(*down) ? *right : *down;

  // The first laid-out top-level box of each id.
  std::unordered_map<std::string_view, LayoutGraph::Node> first_child;
  for (const LayoutGraph::Node node : graph.children(LayoutGraph::kRoot)) first_child.try_emplace(kept.node_ids[node], node);

  GeneralViewGraph result;
  std::vector<LaidOutNode>& result_nodes = result.nodes;
  result_nodes.reserve(forest.placed.size());
  // Pre-order position and subtree size of every result node, so that
  // "is an ancestor of" is one comparison.
  std::vector<std::size_t> result_of_placed(forest.placed.size(), 0);
  std::vector<std::size_t> placed_of_result;
  placed_of_result.reserve(forest.placed.size());
  struct Visit {
    std::size_t placed;
    double x;
    double y;
  };
  std::vector<Visit> stack;
  for (std::size_t root : forest.roots) {
    const auto found = first_child.find(forest.placed[root].node.id);
    if (found == first_child.end()) return LayoutError::layout_failed("general-view root missing from layout");
    const LaidOutGraph::Box& box = kept.nodes[found->second];
    stack.push_back({root, box.x, box.y});
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      PlacedNode& placed = forest.placed[visit.placed];
      placed.node.x = visit.x;
      placed.node.y = visit.y;
      result_of_placed[visit.placed] = result_nodes.size();
      placed_of_result.push_back(visit.placed);
      result_nodes.push_back(std::move(placed.node));
      for (auto it = placed.children.rbegin(); it != placed.children.rend(); ++it) {
        const PlacedNode& child = forest.placed[*it];
        stack.push_back({*it, visit.x + child.x, visit.y + child.y});
      }
    }
  }

  std::vector<std::size_t> subtree_size(result_nodes.size(), 1);
  for (std::size_t r = result_nodes.size(); r-- > 0;) {
    for (std::size_t child : forest.placed[placed_of_result[r]].children) subtree_size[r] += subtree_size[result_of_placed[child]];
  }
  const auto is_ancestor = [&](std::size_t above, std::size_t below) {
    return above < below && below < above + subtree_size[above];
  };

  // Route the edges that nesting does not show.
  std::unordered_map<std::string_view, std::size_t> by_id;
  std::unordered_map<std::string_view, std::size_t> id_counts;
  for (std::size_t i = 0; i < result_nodes.size(); ++i) {
    by_id.insert_or_assign(result_nodes[i].id, i);
    ++id_counts[result_nodes[i].id];
  }
  const std::size_t id_nodes = result_nodes.size();
  for (LaidOutEdge* edge : edges) {
    if (nests(*edge)) continue;
    const std::string& source_id = edge->source;
    const std::string& target_id = edge->target;
    const auto source_at = by_id.find(source_id);
    const auto target_at = by_id.find(target_id);
    if (source_at == by_id.end() || target_at == by_id.end()) continue;
    const std::size_t s = source_at->second;
    const std::size_t t = target_at->second;
    if (const auto member_route = forest.member_routes.find(edge->id); member_route != forest.member_routes.end()) {
      const LaidOutNode& container = result_nodes[result_of_placed[member_route->second.container]];
      std::vector<Point> points = member_route->second.points;
      for (Point& point : points) {
        point.x += container.x;
        point.y += container.y;
      }
      edge->layout = section_of_route(points);
      result.edges.push_back(std::move(*edge));
      continue;
    }
    LaidOutRect source = node_box(result_nodes[s]);
    LaidOutRect target = node_box(result_nodes[t]);
    // An edge between a container and its content attaches to the
    // container's header band.
    if (is_ancestor(s, t)) source.height = header_height_of(result_nodes[s]);
    if (is_ancestor(t, s)) target.height = header_height_of(result_nodes[t]);

    std::size_t obstacle_count = id_nodes - id_counts[source_id];
    if (target_id != source_id) obstacle_count -= id_counts[target_id];
    std::optional<std::vector<Point>> route;
    if (obstacle_count <= kRouteObstacleLimit) {
      std::vector<LaidOutRect> obstacles;
      obstacles.reserve(obstacle_count);
      for (std::size_t i = 0; i < result_nodes.size(); ++i) {
        const LaidOutNode& node = result_nodes[i];
        if (node.id == source_id || node.id == target_id) continue;
        if (is_ancestor(i, s) || is_ancestor(i, t)) {
          obstacles.push_back({node.x, node.y, node.width, header_height_of(node)});
        } else {
          obstacles.push_back(node_box(result_nodes[by_id.at(node.id)]));
        }
      }
      route = route_between_boxes(source, target, obstacles, {}, kContainmentRouteMargin);
    }
    const std::vector<Point> points = route ? std::move(*route) : route_direct(source, target);
    edge->layout = section_of_route(points);
    result.edges.push_back(std::move(*edge));
  }
  return result;
}

}  // namespace velmar::diagram
