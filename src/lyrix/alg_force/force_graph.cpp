/*
 * Copies one parent's children, edges and labels into flat force records and writes the computed
 * positions back. The records refer to each other by position in the lists of ForceElements, while
 * a ForceGraph is a view that lists the ids it covers, so several views can share one set of
 * records. Node positions are centres here and upper left corners in the graph; import and export
 * convert between them. The adjacency has to be built once the node indices are settled and before
 * connections between nodes are looked up. Edge ends, bend points and label places are derived
 * from the current node centres.
 */
#include "force_graph.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "force_math.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
using force_math::max_keep;
using force_math::min_keep;

// An extent of at least 1; a NaN extent becomes 1 as well.
double force_extent(double extent) { return extent > 1.0 ? extent : 1.0; }

// The import's verdict on one edge leaving a child.
std::optional<LayoutError> force_edge_error(const DlkEdge& edge) {
  if (edge.sources.size() > 1 || edge.targets.size() > 1) return LayoutError(kHyperedgeError);
  if (edge.sources.empty() || edge.targets.empty()) return LayoutError(kMissingEndError);
  return std::nullopt;
}

}  // namespace

// Shortens the line to the point where it leaves the box. From (0, 0) to (100, 50) with size 40 by
// 40 the width allows 20 / 100 = 0.2 and the height 20 / 50 = 0.4; the smaller gives (20, 10).
KVector force_border_point(KVector from, KVector to, KVector size) {
  const double half_width = size.x / 2.0;
  const double half_height = size.y / 2.0;
  const double dx = std::abs(to.x - from.x);
  const double dy = std::abs(to.y - from.y);
  // With a size that is not negative, a zero distance takes the 1.0 branch, so nothing is divided
  // by it, and a target within the box is returned unchanged.
  const double fx = half_width < dx ? half_width / dx : 1.0;
  const double fy = half_height < dy ? half_height / dy : 1.0;
  const double f = min_keep(fx, fy);
  return {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
}

// Applies the import's edge test without building anything and stops at the first error, going
// child by child.
std::optional<LayoutError> check_force_edges(const DlkGraph& graph, NodeId node) {
  for (const NodeId child : graph.node(node).children) {
    for (const EdgeId edge : graph.all_outgoing_edges(child)) {
      if (auto error = force_edge_error(graph.edge(edge))) return error;
    }
  }
  return std::nullopt;
}

common::Result<ImportedForceGraph, LayoutError> import_force_graph(const DlkGraph& graph, NodeId node) {
  ImportedForceGraph imported;
  ForceElements& elements = imported.elements;
  ForceGraph& view = imported.graph;
  const DlkNode& parent = graph.node(node);
  view.origin = node;
  view.properties = parent.properties;

  const std::vector<NodeId>& children = parent.children;
  elements.nodes.reserve(children.size());
  view.nodes.reserve(children.size());
  // Child node id to force node, sorted by node id for the edge pass.
  std::vector<std::pair<std::uint32_t, ForceId>> force_node_of;
  force_node_of.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const DlkNode& child = graph.node(children[i]);
    ForceNode record;
    record.position = {child.x + child.width / 2.0, child.y + child.height / 2.0};
    // Sizes below 1 are raised in this copy alone; the export goes back to the child's own size.
    record.size = {force_extent(child.width), force_extent(child.height)};
    // The place within the view, which the adjacency and the split use as a slot number.
    record.index = static_cast<std::int32_t>(i);
    record.origin = children[i];
    record.properties = child.properties;
    record.priority = record.properties.get(op::priority_force);
    const auto id = static_cast<ForceId>(elements.nodes.size());
    elements.nodes.push_back(std::move(record));
    view.nodes.push_back(id);
    force_node_of.emplace_back(children[i].value, id);
  }
  std::sort(force_node_of.begin(), force_node_of.end());
  auto force_node = [&force_node_of](NodeId id) {
    // Paired with 0, the smallest id, the probe sorts no later than the entry for that node, so
    // the search lands on it.
    const auto found = std::lower_bound(force_node_of.begin(), force_node_of.end(),
                                        std::pair<std::uint32_t, ForceId>(id.value, 0));
    if (found == force_node_of.end() || found->first != id.value) throw InternalError("force node not imported");
    return found->second;
  };

  for (std::size_t i = 0; i < children.size(); ++i) {
    const NodeId child = children[i];
    // Outgoing edges alone, so each edge is met at its single source.
    for (const EdgeId edge_id : graph.all_outgoing_edges(child)) {
      const DlkEdge& edge = graph.edge(edge_id);
      if (auto error = force_edge_error(edge)) return std::move(*error);
      const NodeId target = graph.end_node(edge.targets.front());
      // Self-loops and edges across the hierarchy get no force edge, so the export leaves their
      // routes alone. Any other edge has to end at a child, or the lookup throws.
      if (target == child || graph.edge_crosses_hierarchy(edge_id)) continue;

      ForceEdge record;
      record.source = force_node(child);
      record.target = force_node(target);
      record.origin = edge_id;
      record.properties = edge.properties;
      record.priority = record.properties.get(op::priority_force);
      record.label_spacing = record.properties.get(op::spacing_edge_label_force);
      const auto force_edge = static_cast<ForceId>(elements.edges.size());
      elements.edges.push_back(std::move(record));
      view.edges.push_back(force_edge);

      for (const LabelId label_id : edge.labels) {
        const DlkLabel& label = graph.label(label_id);
        ForceLabel label_record;
        label_record.edge = force_edge;
        label_record.origin = label_id;
        label_record.properties = label.properties;
        label_record.size = {force_extent(label.width), force_extent(label.height)};
        label_record.priority = label_record.properties.get(op::priority_force);
        label_record.inline_placement = label_record.properties.get(op::edge_labels_inline);
        const auto force_label = static_cast<ForceId>(elements.labels.size());
        elements.labels.push_back(std::move(label_record));
        elements.edges[force_edge].labels.push_back(force_label);
        // Needs the label, its edge and both end nodes in the lists already, hence after the push.
        place_force_label(elements, force_label);
        view.labels.push_back(force_label);
      }
    }
  }
  return imported;
}

void export_force_graph(const ForceElements& elements, const ForceGraph& view, DlkGraph& graph) {
  if (!view.origin) throw InternalError("force graph without origin");
  const NodeId parent = *view.origin;

  // Starts as an inside-out box, so that the first node or bend point sets the limits. Labels do
  // not count towards it.
  KVector max{-2147483648.0, -2147483648.0};
  KVector min{2147483647.0, 2147483647.0};
  for (const ForceId id : view.nodes) {
    const ForceNode& node = elements.nodes[id];
    max.x = max_keep(max.x, node.position.x + node.size.x / 2.0);
    max.y = max_keep(max.y, node.position.y + node.size.y / 2.0);
    min.x = min_keep(min.x, node.position.x - node.size.x / 2.0);
    min.y = min_keep(min.y, node.position.y - node.size.y / 2.0);
  }
  for (const ForceId id : view.bend_points) {
    const ForceBendpoint& bend = elements.bend_points[id];
    max.x = max_keep(max.x, bend.position.x);
    max.y = max_keep(max.y, bend.position.y);
    min.x = min_keep(min.x, bend.position.x);
    min.y = min_keep(min.y, bend.position.y);
  }

  // The force and the stress layout declare the same padding.
  const Spacing padding =
      graph.node(parent).properties.get_or_insert(op::padding_force).value_or(Spacing{});
  // Puts the upper left corner of that box at the padding: min.x -30 and left padding 50 give 80.
  const KVector offset{padding.left - min.x, padding.top - min.y};

  for (const ForceId id : view.nodes) {
    const ForceNode& node = elements.nodes[id];
    if (!node.origin) continue;
    DlkNode& record = graph.node(*node.origin);
    // Uses the child's real width, which can be smaller than the force size: a shifted centre of
    // 80 and width 30 give x 65.
    record.x = node.position.x + offset.x - record.width / 2.0;
    record.y = node.position.y + offset.y - record.height / 2.0;
  }

  graph.reserve_more_sections(view.edges.size());
  for (const ForceId id : view.edges) {
    const ForceEdge& edge = elements.edges[id];
    if (!edge.origin) throw InternalError("force edge without origin");
    const EdgeSectionId section = graph.first_edge_section(*edge.origin, true);
    EdgeSectionList& sections = graph.edge(*edge.origin).sections;
    // The route fits in one section, so any others the edge had are dropped.
    if (sections.size() > 1) {
      sections.clear();
      sections.push_back(section);
    }
    const KVector start = force_edge_source_point(elements, id);
    const KVector end = force_edge_target_point(elements, id);
    DlkEdgeSection& record = graph.section(section);
    record.start_point = {start.x + offset.x, start.y + offset.y};
    record.bend_points.reserve(edge.bend_points.size());
    for (const ForceId bend : edge.bend_points) {
      const KVector& position = elements.bend_points[bend].position;
      record.bend_points.push_back({position.x + offset.x, position.y + offset.y});
    }
    record.end_point = {end.x + offset.x, end.y + offset.y};
  }

  for (const ForceId id : view.labels) {
    const ForceLabel& label = elements.labels[id];
    if (!label.origin) throw InternalError("force label without origin");
    DlkLabel& record = graph.label(*label.origin);
    record.x = label.position.x + offset.x;
    record.y = label.position.y + offset.y;
  }

  const double width = (max.x - min.x) + padding.left + padding.right;
  const double height = (max.y - min.y) + padding.top + padding.bottom;
  PropertyMap& options = graph.node(parent).properties;
  // With a fixed graph size the node keeps its extent, but the child area below is still recorded.
  if (!options.get(op::node_size_fixed_graph_size)) resize_node(graph, parent, width, height, false, true);
  graph.node(parent).properties.set(op::child_area_width, width - padding.left - padding.right);
  graph.node(parent).properties.set(op::child_area_height, height - padding.top - padding.bottom);
}

// Enters each edge in both directions, sorts by index pair and merges equal pairs into one
// neighbour. Edges 0 to 1 of priority 2 and 1 to 0 of priority 3 give offsets 0, 1, 2, neighbours
// 1, 0 and counts 5, 5.
void build_adjacency(const ForceElements& elements, ForceGraph& view) {
  struct Entry {
    std::uint32_t from;
    std::uint32_t to;
    std::int32_t count;
  };
  const std::size_t n = view.nodes.size();
  std::vector<Entry> entries;
  entries.reserve(2 * view.edges.size());
  for (const ForceId id : view.edges) {
    const ForceEdge& edge = elements.edges[id];
    const auto source = static_cast<std::uint32_t>(elements.nodes[edge.source].index);
    const auto target = static_cast<std::uint32_t>(elements.nodes[edge.target].index);
    // A negative index turns into a huge unsigned one and is caught as well.
    if (source >= n || target >= n) throw InternalError("force edge end outside its view");
    entries.push_back({source, target, edge.priority});
    entries.push_back({target, source, edge.priority});
  }
  // Equal pairs are summed, which in wrapping arithmetic gives the same
  // total in any order: the sort need not be stable.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });

  ForceAdjacency& adjacency = view.adjacency;
  adjacency.offsets.assign(n + 1, 0);
  adjacency.neighbours.clear();
  adjacency.counts.clear();
  std::size_t next = 0;
  // Runs over nodes rather than entries, so a node without edges gets an empty range. Neighbours
  // come out ascending, which the binary search in `particle_connection` relies on.
  for (std::uint32_t from = 0; from < n; ++from) {
    adjacency.offsets[from] = static_cast<std::uint32_t>(adjacency.neighbours.size());
    while (next < entries.size() && entries[next].from == from) {
      const std::uint32_t to = entries[next].to;
      std::int32_t count = 0;
      while (next < entries.size() && entries[next].from == from && entries[next].to == to) {
        count = force_math::wrapping_add(count, entries[next].count);
        ++next;
      }
      adjacency.neighbours.push_back(to);
      adjacency.counts.push_back(count);
    }
  }
  adjacency.offsets[n] = static_cast<std::uint32_t>(adjacency.neighbours.size());
}

// An id counts within the list for its kind, so the kind has to travel with it.
std::vector<ParticleRef> collect_particles(const ForceGraph& view) {
  std::vector<ParticleRef> particles;
  particles.reserve(view.nodes.size() + view.labels.size() + view.bend_points.size());
  for (const ForceId id : view.nodes) particles.push_back({ParticleKind::Node, id});
  for (const ForceId id : view.labels) particles.push_back({ParticleKind::Label, id});
  for (const ForceId id : view.bend_points) particles.push_back({ParticleKind::Bendpoint, id});
  return particles;
}

std::int32_t particle_connection(const ForceElements& elements, const ForceGraph& view, ParticleRef a,
                                 ParticleRef b) {
  if (a.kind == ParticleKind::Node && b.kind == ParticleKind::Node) {
    const ForceAdjacency& adjacency = view.adjacency;
    const auto from = static_cast<std::size_t>(elements.nodes[a.index].index);
    const auto to = static_cast<std::uint32_t>(elements.nodes[b.index].index);
    // Before `build_adjacency` has run the offsets are empty, and the nodes count as unconnected.
    if (from + 1 >= adjacency.offsets.size()) return 0;
    const auto first = adjacency.neighbours.begin() + adjacency.offsets[from];
    const auto last = adjacency.neighbours.begin() + adjacency.offsets[from + 1];
    const auto found = std::lower_bound(first, last, to);
    if (found == last || *found != to) return 0;
    return adjacency.counts[static_cast<std::size_t>(found - adjacency.neighbours.begin())];
  }
  // Bend points connect within one edge, with that edge's priority. A pair that mixes kinds, or
  // two labels, falls through to 0.
  if (a.kind == ParticleKind::Bendpoint && b.kind == ParticleKind::Bendpoint) {
    const ForceId edge = elements.bend_points[a.index].edge;
    return edge == elements.bend_points[b.index].edge ? elements.edges[edge].priority : 0;
  }
  return 0;
}

// Aims at the target's centre, whether or not the edge has bend points.
KVector force_edge_source_point(const ForceElements& elements, ForceId edge) {
  const ForceNode& source = elements.nodes[elements.edges[edge].source];
  const ForceNode& target = elements.nodes[elements.edges[edge].target];
  return force_border_point(source.position, target.position, source.size);
}

KVector force_edge_target_point(const ForceElements& elements, ForceId edge) {
  const ForceNode& source = elements.nodes[elements.edges[edge].source];
  const ForceNode& target = elements.nodes[elements.edges[edge].target];
  return force_border_point(target.position, source.position, target.size);
}

// n bend points divide the line between the centres into n + 1 equal steps. From (0, 0) to (90,
// 30) two of them land on (30, 10) and (60, 20).
void spread_bendpoints(ForceElements& elements, ForceId edge) {
  const ForceEdge& record = elements.edges[edge];
  if (record.bend_points.empty()) return;
  const KVector source = elements.nodes[record.source].position;
  const KVector target = elements.nodes[record.target].position;
  const double share = 1.0 / static_cast<double>(record.bend_points.size() + 1);
  const KVector step{(target.x - source.x) * share, (target.y - source.y) * share};
  KVector point = source;
  for (const ForceId bend : record.bend_points) {
    point.x += step.x;
    point.y += step.y;
    elements.bend_points[bend].position = point;
  }
}

void place_force_label(ForceElements& elements, ForceId label) {
  ForceLabel& record = elements.labels[label];
  const ForceEdge& edge = elements.edges[record.edge];
  const KVector source = elements.nodes[edge.source].position;
  const KVector target = elements.nodes[edge.target].position;
  if (record.inline_placement) {
    // The position is the label's upper left corner, so half its size is taken off to centre it on
    // the midpoint.
    record.position = {source.x + (target.x - source.x) * 0.5 - record.size.x * 0.5,
                       source.y + (target.y - source.y) * 0.5 - record.size.y * 0.5};
    return;
  }
  const double gap = edge.label_spacing;
  const double height = record.size.y;
  const double mid_x = min_keep(source.x, target.x) + std::abs(source.x - target.x) / 2.0;
  const double mid_y = min_keep(source.y, target.y) + std::abs(source.y - target.y) / 2.0;
  const double above = mid_y - gap - height;
  const double below = mid_y + gap;
  record.position.x = mid_x + gap;
  // With y growing downwards, a line that falls to the right has its free side above, a rising one
  // below. From (0, 0) to (100, 40) with gap 5 and height 10 the midpoint is (50, 20) and the
  // label goes to (55, 5).
  if (source.x >= target.x) {
    record.position.y = source.y >= target.y ? above : below;
  } else {
    // On a level line the label goes below when the edge runs to the right and above when it runs
    // to the left.
    record.position.y = source.y >= target.y ? below : above;
  }
}

}  // namespace velmar::lyrix
