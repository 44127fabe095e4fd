// The spacings of the layered compaction and its edge-aware scanline
// constraints.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "compaction/layered_compaction.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::compaction {

namespace op = option_property;

namespace {

// Half a spacing less half a unit, never below 0; NaN stays NaN.
double half_spacing(double value) {
  if (std::isnan(value)) return value;
  return std::max(0.5 * value - 0.5, 0.0);
}

struct SavedSpan {
  double y;
  double height;
};

std::vector<SavedSpan> save_spans(const CGraph& cgraph) {
  std::vector<SavedSpan> saved;
  saved.reserve(cgraph.nodes.size());
  for (const CNode& node : cgraph.nodes) saved.push_back({node.hitbox.y, node.hitbox.height});
  return saved;
}

// Widened boxes are put back from the saved values, so a sweep leaves
// every box exactly as it found it.
void restore_spans(CGraph& cgraph, const std::vector<SavedSpan>& saved) {
  for (std::size_t i = 0; i < saved.size(); ++i) {
    cgraph.nodes[i].hitbox.y = saved[i].y;
    cgraph.nodes[i].hitbox.height = saved[i].height;
  }
}

// A piece of an edge reaches out by `extra` at its upper end, or else at its
// lower end, where that end does not touch a node.
void reach_out_from_free_end(CNode& node, const DirectionFlags& touches, double extra) {
  if (!touches.up) {
    node.hitbox.y -= extra;
    node.hitbox.height += extra;
  } else if (!touches.down) {
    node.hitbox.height += extra;
  }
}

}  // namespace

LayeredCompactionSpacings::LayeredCompactionSpacings(const LGraph& graph, LGraphId id, const CGraph& cgraph,
                                                     const std::vector<VerticalEdgeSegment>& segments)
    : graph_(graph) {
  edges_.reserve(segments.size());
  for (const VerticalEdgeSegment& segment : segments) {
    std::vector<LEdgeId> edges = segment.edges;
    std::sort(edges.begin(), edges.end());
    edges_.push_back(std::move(edges));
  }
  // The kinds of this graph's boxes: only their cells are ever read, so the
  // rest of the arena is not looked at. Vertical pieces count as
  // LONG_EDGE, also once the long-edge dummies are joined away.
  std::array<bool, node_type_count> occurs{};
  for (const CNode& node : cgraph.nodes) {
    const NodeType type =
        node.origin == OriginKind::node ? graph.node(LNodeId(node.origin_index)).node_type : NodeType::LONG_EDGE;
    occurs[static_cast<std::size_t>(type)] = true;
  }
  const PropertyMap& properties = graph.graph(id).properties;
  const NodeTypeSpacingTable& table = node_type_spacing_table();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t a = 0; a < node_type_count; ++a) {
    for (std::size_t b = 0; b < node_type_count; ++b) {
      horizontal_[a][b] = nan;
      vertical_[a][b] = nan;
      if (!occurs[a] || !occurs[b]) continue;
      if (const Property<double>* option = table.horizontal[a][b]) horizontal_[a][b] = properties.get_opt(*option).value_or(0.0);
      if (const Property<double>* option = table.vertical[a][b]) vertical_[a][b] = properties.get_opt(*option).value_or(0.0);
    }
  }
}

NodeType LayeredCompactionSpacings::kind(const CGraph& cgraph, std::size_t node) const {
  const CNode& cnode = cgraph.nodes.at(node);
  if (cnode.origin != OriginKind::node) return NodeType::LONG_EDGE;
  return graph_.node(LNodeId(cnode.origin_index)).node_type;
}

bool LayeredCompactionSpacings::segments_share_edge(const CGraph& cgraph, std::size_t a, std::size_t b) const {
  const CNode& first = cgraph.nodes.at(a);
  const CNode& second = cgraph.nodes.at(b);
  if (first.origin != OriginKind::segment || second.origin != OriginKind::segment) return false;
  const std::vector<LEdgeId>& p = edges_.at(first.origin_index);
  const std::vector<LEdgeId>& q = edges_.at(second.origin_index);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < p.size() && j < q.size()) {
    if (p[i] == q[j]) return true;
    if (p[i] < q[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

double LayeredCompactionSpacings::horizontal(const CGraph& cgraph, std::size_t a, std::size_t b) const {
  if (segments_share_edge(cgraph, a, b)) return 0.0;
  const NodeType first = kind(cgraph, a);
  const NodeType second = kind(cgraph, b);
  if (first == NodeType::EXTERNAL_PORT || second == NodeType::EXTERNAL_PORT) return 0.0;
  return horizontal_[static_cast<std::size_t>(first)][static_cast<std::size_t>(second)];
}

double LayeredCompactionSpacings::vertical(const CGraph& cgraph, std::size_t a, std::size_t b) const {
  if (segments_share_edge(cgraph, a, b)) return 1.0;
  return vertical_[static_cast<std::size_t>(kind(cgraph, a))][static_cast<std::size_t>(kind(cgraph, b))];
}

EdgeAwareScanlineConstraints::EdgeAwareScanlineConstraints(const LGraph& graph, LGraphId id, const CGraph& cgraph,
                                                           std::vector<DirectionFlags> touches_node)
    : touches_node_(std::move(touches_node)) {
  const PropertyMap& properties = graph.graph(id).properties;
  edge_spacing_ = properties.get_opt(op::spacing_edge_edge).value_or(0.0);
  routing_ = properties.get(op::edge_routing_layered);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  half_node_spacing_.assign(cgraph.nodes.size(), nan);
  half_edge_spacing_.assign(cgraph.nodes.size(), nan);
  for (std::size_t i = 0; i < cgraph.nodes.size(); ++i) {
    const CNode& cnode = cgraph.nodes[i];
    if (cnode.origin != OriginKind::node) continue;
    const LNodeId node(cnode.origin_index);
    if (graph.node(node).node_type == NodeType::EXTERNAL_PORT) {
      half_node_spacing_[i] = std::numeric_limits<double>::infinity();
    } else {
      half_node_spacing_[i] =
          half_spacing(get_individual_or_inherited_spacing(graph, node, op::spacing_node_node_layered).value_or(0.0));
    }
    half_edge_spacing_[i] = half_spacing(get_individual_or_inherited_spacing(graph, node, op::spacing_edge_edge).value_or(0.0));
  }
}

double EdgeAwareScanlineConstraints::smallest_half_spacing(const CGraph& cgraph) const {
  const double inf = std::numeric_limits<double>::infinity();
  const double segment = half_spacing(edge_spacing_);
  double m = inf;
  for (std::size_t i = 0; i < cgraph.nodes.size(); ++i) {
    double candidate = inf;
    switch (cgraph.nodes[i].origin) {
      case OriginKind::none: break;
      case OriginKind::segment: candidate = segment; break;
      case OriginKind::node: candidate = half_node_spacing_.at(i); break;
    }
    if (candidate < m) m = candidate;
  }
  // No boxes, or only boxes that keep no spacing: no widening.
  return std::isfinite(m) ? m : 0.0;
}

void EdgeAwareScanlineConstraints::widen_group(CGraph& cgraph, const CGroup& group, double amount) const {
  if (group.nodes.empty()) throw InternalError("compaction group without nodes");
  const std::size_t reference = group.reference.value_or(group.nodes.front());
  const double extra = 0.01 + amount;
  CNode& first = cgraph.nodes.at(reference);
  if (first.origin == OriginKind::node) {
    first.hitbox.y -= amount;
    first.hitbox.height += 2.0 * amount;
  } else if (first.origin == OriginKind::segment) {
    reach_out_from_free_end(first, touches_node_.at(first.origin_index), extra);
  }
  if (group.nodes.size() < 2) return;
  // The pieces that end at the group's node draw back from it, so they do
  // not meet its widened box.
  for (const std::size_t member : group.nodes) {
    if (member == reference) continue;
    CNode& node = cgraph.nodes.at(member);
    if (node.origin != OriginKind::segment) continue;
    // A piece shorter than the step (one of length 0 where a route bends
    // right at the node's border) draws back to nothing, never to a
    // negative height, which would keep it open for the rest of a sweep.
    const DirectionFlags& touches = touches_node_.at(node.origin_index);
    const double step = std::min(extra, std::max(node.hitbox.height, 0.0));
    if (touches.up) {
      node.hitbox.y += step;
      node.hitbox.height -= step;
    } else if (touches.down) {
      node.hitbox.height -= step;
    }
  }
}

LayoutStatus EdgeAwareScanlineConstraints::build(CGraph& cgraph) const {
  if (routing_ != EdgeRouting::ORTHOGONAL && routing_ != EdgeRouting::SPLINES) {
    return LayoutError("Unsupported configuration.");
  }
  const std::vector<SavedSpan> saved = save_spans(cgraph);
  const auto sweep_and_restore = [&](SweepFilter filter) {
    LayoutStatus status = scanline_sweep(cgraph, filter);
    restore_spans(cgraph, saved);
    return status;
  };
  if (routing_ == EdgeRouting::ORTHOGONAL) {
    // Pieces of edges among themselves, each reaching up by half the edge
    // spacing where it does not end at a node.
    const double s = half_spacing(edge_spacing_);
    const double extra = std::isnan(s) ? 0.01 : s + 0.01;
    for (CNode& node : cgraph.nodes) {
      if (node.origin != OriginKind::segment) continue;
      reach_out_from_free_end(node, touches_node_.at(node.origin_index), extra);
    }
    if (LayoutStatus status = sweep_and_restore(SweepFilter::segments); !status) return status;
    // Nodes among themselves, by half their edge spacing.
    for (std::size_t i = 0; i < cgraph.nodes.size(); ++i) {
      CNode& node = cgraph.nodes[i];
      if (node.origin != OriginKind::node) continue;
      const double e = std::isnan(half_edge_spacing_[i]) ? 0.0 : half_edge_spacing_[i];
      node.hitbox.y -= e;
      node.hitbox.height += 2.0 * e;
    }
    if (LayoutStatus status = sweep_and_restore(SweepFilter::nodes); !status) return status;
    // Everything, each group by the smallest spacing of all.
    const double m = smallest_half_spacing(cgraph);
    for (const CGroup& group : cgraph.groups) widen_group(cgraph, group, m);
    return sweep_and_restore(SweepFilter::all);
  }
  if (LayoutStatus status = scanline_sweep(cgraph, SweepFilter::segments); !status) return status;
  const double m = smallest_half_spacing(cgraph);
  for (CNode& node : cgraph.nodes) {
    if (node.origin != OriginKind::node) continue;
    node.hitbox.y -= m;
    node.hitbox.height += 2.0 * m;
  }
  return sweep_and_restore(SweepFilter::all);
}

}  // namespace velmar::lyrix::compaction
