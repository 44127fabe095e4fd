/*
 * Places the labels of LABEL dummies and dissolves the dummies back into their edges. For each
 * one, process computes label positions inside the box the dummy occupied, returns the labels to
 * the edge named as its origin, calls join_long_edge_at to merge the edge pieces meeting there,
 * and takes the node out of its layer. The labels must be back on the edge before the join,
 * because the join copies the labels of the piece it drops onto the one it keeps.
 */
#include <algorithm>

#include "processors/label_spacing.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

// Pairs the west port's incoming edges with the east port's outgoing edges in list order. The
// incoming edge survives and takes over its partner's target, bend points, labels and junction
// points. The dummy stays in its layer, so the caller has to remove it.
void join_long_edge_at(LGraph& graph, LNodeId dummy, bool add_bend_point) {
  // The dummy's first west and first east port.
  const auto first_on = [&](PortSide side) -> std::optional<LPortId> {
    for (const LPortId port : graph.node(dummy).ports) {
      if (graph.port(port).side == side) return port;
    }
    return std::nullopt;
  };
  const std::optional<LPortId> west = first_on(PortSide::WEST);
  if (!west) throw InternalError("long edge dummy without west port");
  const std::optional<LPortId> east = first_on(PortSide::EAST);
  if (!east) throw InternalError("long edge dummy without east port");
  const LNode& node = graph.node(dummy);
  const LPort& first = graph.port(node.ports.front());
  const KVector bend{first.position.x + node.position.x + first.anchor.x,
                     first.position.y + node.position.y + first.anchor.y};
  // Counted up front because both lists shrink as pairs are joined, which is also why front()
  // yields the next pair on each round.
  const std::size_t count = graph.port(*west).incoming.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (graph.port(*west).incoming.empty() || graph.port(*east).outgoing.empty()) {
      throw InternalError("long edge dummy with unmatched edges");
    }
    const LEdgeId surviving = graph.port(*west).incoming.front();
    const LEdgeId dropped = graph.port(*east).outgoing.front();
    const std::optional<LPortId> target = graph.edge(dropped).target;
    if (!target) throw InternalError("edge without target");
    const LPortEdgeList& incoming = graph.port(*target).incoming;
    const auto found = std::find(incoming.begin(), incoming.end(), dropped);
    if (found == incoming.end()) throw InternalError("edge missing from its target's incoming list");
    // The survivor takes the dropped edge's slot, so the edge order at the target port is kept:
    // {a, d, b} becomes {a, s, d, b} and, once d is detached, {a, s, b}.
    const auto index = static_cast<std::size_t>(found - incoming.begin());
    graph.set_edge_target_at(surviving, *target, index);
    graph.set_edge_source(dropped, std::nullopt);
    graph.set_edge_target(dropped, std::nullopt);

    LEdge& kept = graph.edge(surviving);
    const LEdge& gone = graph.edge(dropped);
    // The bend goes between the two point lists so that the path still runs from source to target.
    if (add_bend_point) kept.bend_points.points.push_back(bend);
    kept.bend_points.points.insert(kept.bend_points.points.end(), gone.bend_points.points.begin(),
                                   gone.bend_points.points.end());
    kept.labels.insert(kept.labels.end(), gone.labels.begin(), gone.labels.end());
    // The surviving edge takes the dropped one's junction points after its
    // own; storing its own list again would change nothing, so the list is
    // only stored when it is new or grows.
    std::optional<KVectorChain> junctions = kept.properties.get_if_set(op::junction_points);
    const std::optional<KVectorChain> more = gone.properties.get_if_set(op::junction_points);
    if (!junctions || (more && !more->points.empty())) {
      KVectorChain merged = junctions.value_or(KVectorChain{});
      if (more) merged.points.insert(merged.points.end(), more->points.begin(), more->points.end());
      kept.properties.set(op::junction_points, std::move(merged));
    }
  }
}

namespace label_dummy_remover {

LayoutStatus process(LGraph& graph, LGraphId id) {
  const PropertyMap& options = graph.graph(id).properties;
  const LabelSpacing spacing = label_spacing(options);
  const bool polyline = options.get(op::edge_routing_layered) == EdgeRouting::POLYLINE;

  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    // Iterates over a copy, since taking a dummy out of its layer changes the list being walked.
    for (const LNodeId dummy : std::vector<LNodeId>(graph.layer(layer).nodes)) {
      if (graph.node(dummy).node_type != NodeType::LABEL) continue;
      const std::optional<Origin>& origin = graph.node(dummy).origin;
      const LEdgeId* edge = origin ? std::get_if<LEdgeId>(&*origin) : nullptr;
      if (edge == nullptr) return LayoutError("label dummy without LEdge origin: " + optional_origin_text(origin));
      const double thickness = graph.edge(*edge).properties.get(op::edge_thickness);
      const LNode& node = graph.node(dummy);
      double x = node.position.x;
      double y = node.position.y;
      const double width = node.size.x;
      const bool below = node.properties.get(ip::label_side) == LabelSide::BELOW;
      // Below the edge, labels start after the line and its gap: a dummy at y 10 with thickness 2
      // and spacing 3 puts the first label at 15.
      if (below) y += thickness + spacing.edge_label;
      std::vector<LLabelId> labels = node.properties.get_if_set(ip::represented_labels).value_or(std::vector<LLabelId>{});
      if (!spacing.vertical) {
        for (const LLabelId l : labels) {
          LLabel& label = graph.label(l);
          label.position = {x + (width - label.size.x) / 2.0, y};
          y += label.size.y + spacing.label_label;
        }
      } else {
        const bool all_inline = std::all_of(labels.begin(), labels.end(), [&](LLabelId l) {
          return graph.label(l).properties.get(op::edge_labels_inline);
        });
        double height = node.size.y;
        // Without the line and its gap, only the label area remains. At height 25, thickness 1 and
        // spacing 4 it is 20, so a label 12 high above the edge gets top y + 8 and ends at the
        // area's lower border.
        if (!all_inline) height -= thickness + spacing.edge_label;
        std::vector<LLabelId> order = labels;
        // Only the placement order is reversed; labels itself keeps its order for the return to
        // the edge.
        if (spacing.direction == Direction::UP) std::reverse(order.begin(), order.end());
        for (const LLabelId l : order) {
          LLabel& label = graph.label(l);
          double top = 0.0;
          if (all_inline) {
            top = y + (height - label.size.y) / 2.0;
          } else if (below) {
            top = y;
          } else {
            top = y + height - label.size.y;
          }
          label.position = {x, top};
          x += label.size.x + spacing.label_label;
        }
      }
      std::vector<LLabelId>& edge_labels = graph.edge(*edge).labels;
      edge_labels.insert(edge_labels.end(), labels.begin(), labels.end());
      join_long_edge_at(graph, dummy, polyline);
      graph.set_node_layer(dummy, std::nullopt);
    }
  }
  return {};
}

}  // namespace label_dummy_remover

}  // namespace velmar::lyrix
