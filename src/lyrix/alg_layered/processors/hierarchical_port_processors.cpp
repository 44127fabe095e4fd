/*
 * Handles external port dummies, the nodes that represent ports on a graph's border, in three
 * passes. The constraint pass chains east and west dummies in their given order and exchanges
 * north and south ones for replacements in the layers next to their neighbours, keeping the
 * originals in a graph property. The size pass staggers the widths of north and south dummies. The
 * router reads that property, brings the originals back, routes to them above and below the graph,
 * joins the edge pieces and takes the replacements out again, so it depends on what the first pass
 * stored.
 */
#include <cmath>

#include "p5edges/hyper_edge_segment.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

bool is_external(const LGraph& graph, LNodeId node) { return graph.node(node).node_type == NodeType::EXTERNAL_PORT; }

// A dummy without a stored side counts as UNDEFINED, which is neither north or south nor east or
// west, so the filters below pass over it.
PortSide external_side(const LGraph& graph, LNodeId node) {
  return graph.node(node).properties.get_if_set(ip::external_port_side).value_or(PortSide::UNDEFINED);
}

bool north_or_south(PortSide side) { return side == PortSide::NORTH || side == PortSide::SOUTH; }

bool is_north_south_external(const LGraph& graph, LNodeId node) {
  return is_external(graph, node) && north_or_south(external_side(graph, node));
}

}  // namespace

namespace hierarchical_port_constraint_processor {

// Gives each east or west dummy the next one as its in-layer successor, in rising order of
// port_ratio_or_position. Values 30, 10 and 20 yield the links 10 to 20 and 20 to 30. The layer
// itself is not reordered, as the sort works on a copy of its list.
void chain_east_west_external_port_dummies(LGraph& graph, LayerId layer) {
  std::vector<LNodeId> sorted = graph.layer(layer).nodes;
  java_sort(sorted, [&](LNodeId a, LNodeId b) {
    const bool ea = is_external(graph, a);
    const bool eb = is_external(graph, b);
    // External nodes go in front and are compared by value. Other nodes count as equal to each
    // other, since the walk below skips them.
    if (ea && eb) {
      const double pa = graph.node(a).properties.get(ip::port_ratio_or_position);
      const double pb = graph.node(b).properties.get(ip::port_ratio_or_position);
      return pa < pb ? -1 : (pb < pa ? 1 : 0);
    }
    if (ea) return -1;
    if (eb) return 1;
    return 0;
  });
  std::optional<LNodeId> previous;
  for (const LNodeId node : sorted) {
    if (!is_external(graph, node)) continue;
    const PortSide side = external_side(graph, node);
    // North and south dummies are skipped without touching previous, so they do not break the
    // chain between two others.
    if (side != PortSide::EAST && side != PortSide::WEST) continue;
    if (previous) {
      PropertyMap& map = graph.node(*previous).properties;
      std::vector<LNodeId> successors = map.get_or_insert(ip::in_layer_successor_constraint);
      // Appended rather than assigned, so successor constraints already on the node survive.
      successors.push_back(node);
      map.set(ip::in_layer_successor_constraint, std::move(successors));
    }
    previous = node;
  }
}

// Makes the node that takes a dummy's place inside a layer. The west port is attached first and
// the east port second, and replace_north_south_dummies relies on that order: ports[0] receives
// edges and ports[1] sends them.
LNodeId create_external_port_replacement_dummy(LGraph& graph, LGraphId id, LNodeId dummy) {
  const LNodeId created = graph.add_node(id);
  const PropertyMap copy = graph.node(dummy).properties;
  PropertyMap& map = graph.node(created).properties;
  copy_properties(map, copy);
  // The origin is held in the record, not among the properties: it is
  // copied too, so the replacement stands for the same port.
  graph.node(created).origin = graph.node(dummy).origin;
  // Set after the copy, so that these values win over those taken from the original. The link back
  // to the dummy is what the router later uses to recognise a replacement and find its original.
  map.set(ip::external_port_replaced_dummy, dummy);
  map.set(op::port_constraints, PortConstraints::FIXED_POS);
  map.set(op::alignment, Alignment::CENTER);
  graph.node(created).node_type = NodeType::EXTERNAL_PORT;
  const LPortId west = graph.add_port();
  graph.set_port_node(west, created);
  const LPortId east = graph.add_port();
  graph.set_port_node(east, created);
  graph.set_port_side(west, PortSide::WEST);
  graph.set_port_side(east, PortSide::EAST);
  return created;
}

namespace {

// Replacements bound for one layer. by_dummy finds the one already made for a dummy, and created
// keeps the order of making, in which they enter the layer.
struct ReplacementSlot {
  std::vector<std::pair<LNodeId, LNodeId>> by_dummy;
  std::vector<LNodeId> created;
};

// Makes at most one replacement per dummy and slot, so several edges between a dummy and one layer
// share it. A new one is entered in both lists, which must stay in step.
LNodeId replacement_in(LGraph& graph, LGraphId id, ReplacementSlot& slot, LNodeId dummy) {
  for (const auto& [replaced, replacement] : slot.by_dummy) {
    if (replaced == dummy) return replacement;
  }
  const LNodeId replacement = create_external_port_replacement_dummy(graph, id, dummy);
  slot.by_dummy.emplace_back(dummy, replacement);
  slot.created.push_back(replacement);
  return replacement;
}

// Takes the north and south dummies out of the layers and reattaches their edges. An edge coming
// into layer p starts at a replacement in the layer before it, and one leaving p ends in the layer
// after it. The ports of the dummies themselves are not walked, so an edge joining two of them
// keeps its ends.
void replace_north_south_dummies(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  const std::size_t n = layers.size();
  // Slot s belongs to layer s - 1, with one slot in front of the first layer and one behind the
  // last. Three layers give five slots: incoming edges of layer 0 use slot 0 and outgoing edges of
  // layer 2 use slot 4.
  std::vector<ReplacementSlot> slots(n + 2);
  std::vector<LNodeId> taken_out;
  // The lists walked here do not change while they are walked: the layers
  // take the replacements after the walk, a replacement's ports are its
  // own, and moving an edge's far end leaves this port's list alone. A
  // replacement made on the way may move the records, so each list is
  // read again by index at each step instead of through a reference.
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t i = 0; i < graph.layer(layers[p]).nodes.size(); ++i) {
      const LNodeId node = graph.layer(layers[p]).nodes[i];
      if (is_north_south_external(graph, node)) {
        taken_out.push_back(node);
        continue;
      }
      for (std::size_t k = 0; k < graph.node(node).ports.size(); ++k) {
        const LPortId port = graph.node(node).ports[k];
        for (std::size_t e = 0; e < graph.port(port).incoming.size(); ++e) {
          const LEdgeId edge = graph.port(port).incoming[e];
          const LNodeId source = graph.edge_source_node(edge);
          if (!is_north_south_external(graph, source)) continue;
          const LNodeId replacement = replacement_in(graph, id, slots[p], source);
          // The edge now leaves through the replacement's east port, so it still runs from left to
          // right into this layer.
          graph.set_edge_source(edge, graph.node(replacement).ports[1]);
        }
      }
      for (std::size_t k = 0; k < graph.node(node).ports.size(); ++k) {
        const LPortId port = graph.node(node).ports[k];
        for (std::size_t e = 0; e < graph.port(port).outgoing.size(); ++e) {
          const LEdgeId edge = graph.port(port).outgoing[e];
          const LNodeId target = graph.edge_target_node(edge);
          if (!is_north_south_external(graph, target)) continue;
          const LNodeId replacement = replacement_in(graph, id, slots[p + 2], target);
          graph.set_edge_target(edge, graph.node(replacement).ports[0]);
        }
      }
    }
  }
  for (std::size_t s = 0; s < slots.size(); ++s) {
    // Unused slots are skipped, so an outer layer is added just when a replacement needs it.
    if (slots[s].created.empty()) continue;
    LayerId layer;
    if (s == 0) {
      // A new layer is appended to the graph's list; this one goes first.
      layer = graph.add_layer(id);
      std::vector<LayerId>& list = graph.graph(id).layers;
      list.pop_back();
      list.insert(list.begin(), layer);
    } else if (s == n + 1) {
      layer = graph.add_layer(id);
    } else {
      // layers is the copy taken at the start, so its indices still hold after a new layer has
      // gone in front.
      layer = layers[s - 1];
    }
    for (const LNodeId replacement : slots[s].created) graph.set_node_layer(replacement, layer);
  }
  // The dummies lose their layer but not their records; the list stored below is how the router
  // finds them again.
  for (const LNodeId dummy : taken_out) {
    graph.set_node_layer(dummy, std::nullopt);
  }
  graph.graph(id).properties.set(ip::external_port_replaced_dummies, std::move(taken_out));
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const PortConstraints constraints = graph.graph(id).properties.get(op::port_constraints);
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  // The order along a side is binding for these three constraints. FIXED_SIDE gets replacements
  // but no chains, while FREE and UNDEFINED get neither.
  if ((constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
       constraints == PortConstraints::FIXED_POS) &&
      !layers.empty()) {
    // The chains come before the replacement, which may add new outer layers. The east and west
    // dummies are looked for in the layers that are outermost now.
    const LayerId first = layers.front();
    const LayerId last = layers.back();
    chain_east_west_external_port_dummies(graph, first);
    chain_east_west_external_port_dummies(graph, last);
  }
  if (constraints == PortConstraints::UNDEFINED || constraints == PortConstraints::FREE) return;
  replace_north_south_dummies(graph, id);
}

}  // namespace hierarchical_port_constraint_processor

namespace hierarchical_port_dummy_size_processor {

// Hands out the widths 0, step, 2 * step and so on, or the same values falling. With an edge
// spacing of 10 the step is 20, so three north dummies get 0, 20, 40 and three south ones 40, 20,
// 0.
void set_external_port_dummy_widths(LGraph& graph, const std::vector<LNodeId>& dummies, bool ascending,
                                    double step) {
  // Also guards the next line, where size() - 1 would wrap round for an empty list.
  if (dummies.empty()) return;
  double width = ascending ? 0.0 : static_cast<double>(dummies.size() - 1) * step;
  for (const LNodeId dummy : dummies) {
    graph.node(dummy).properties.set(op::alignment, Alignment::CENTER);
    graph.node(dummy).size.x = width;
    // The east port sits on the border that moves with the width; other ports keep their place.
    for (const LPortId port : graph.node(dummy).ports) {
      if (graph.port(port).side == PortSide::EAST) graph.port(port).position.x = width;
    }
    width += ascending ? step : -step;
  }
}

void process(LGraph& graph, LGraphId id) {
  // Doubled because a centred dummy spreads its extra width over both sides: 20 more in width
  // moves each end by 10, one edge spacing.
  const double step = 2.0 * graph.graph(id).properties.get(op::layered_spacing_edge_edge_between_layers);
  for (const LayerId layer : graph.graph(id).layers) {
    std::vector<LNodeId> north;
    std::vector<LNodeId> south;
    // The lists follow the node order of the layer, and the widths are handed out in that order,
    // so north dummies get wider along the layer and south ones narrower.
    for (const LNodeId node : graph.layer(layer).nodes) {
      if (!is_external(graph, node)) continue;
      const PortSide side = external_side(graph, node);
      if (side == PortSide::NORTH) north.push_back(node);
      if (side == PortSide::SOUTH) south.push_back(node);
    }
    set_external_port_dummy_widths(graph, north, true, step);
    set_external_port_dummy_widths(graph, south, false, step);
  }
}

}  // namespace hierarchical_port_dummy_size_processor

namespace hierarchical_port_orthogonal_edge_router {

namespace {

// Keeps the order of first appearance, so a node met through several edges is handed to the router
// once.
void append_once(std::vector<LNodeId>& list, LNodeId node) {
  if (std::find(list.begin(), list.end(), node) == list.end()) list.push_back(node);
}

// Throws for a dummy without ports, because front() on an empty list would be undefined.
LPortId first_port_of(const LGraph& graph, LNodeId node) {
  if (graph.node(node).ports.empty()) throw InternalError("external port dummy without port");
  return graph.node(node).ports.front();
}

// Padding is included and the offset is not. Port ratios are measured against this outer extent.
double outer_width(const LayeredGraph& g) { return g.padding.left + g.size.x + g.padding.right; }
double outer_height(const LayeredGraph& g) { return g.size.y + g.padding.top + g.padding.bottom; }

// Pushes dummies to the right until neighbours are at least the spacing apart; the first stays and
// none moves left. The list must already be in the wanted order. With spacing 10 and dummies
// without width or margins at 50, 52 and 90, the second goes to 60 and the third stays, as 70 is
// below 90.
void space_north_south_dummies(LGraph& graph, LGraphId id, const std::vector<LNodeId>& dummies) {
  if (dummies.size() < 2) return;
  const double spacing = graph.graph(id).properties.get(op::spacing_port_port);
  const LNode& first = graph.node(dummies.front());
  double end = first.position.x + first.size.x + first.margin.right;
  for (std::size_t i = 1; i < dummies.size(); ++i) {
    LNode& node = graph.node(dummies[i]);
    end += spacing;
    if (node.position.x - node.margin.left < end) node.position.x = end + node.margin.left;
    LayeredGraph& g = graph.graph(id);
    // A dummy pushed past the right end widens the graph, by its body and not its margin.
    g.size.x = std::max(g.size.x, node.position.x + node.size.x);
    end = node.position.x + node.size.x + node.margin.right;
  }
}

// The key decides which order survives. By x, the dummies keep the order in which they were
// placed. By port_ratio_or_position, the given order wins even against x: a first dummy at 80
// without width pushes a second one at 30 to 90 when the spacing is 10.
void space_by_key(LGraph& graph, LGraphId id, const std::vector<LNodeId>& dummies, bool by_position) {
  std::vector<LNodeId> sorted = dummies;
  java_sort(sorted, [&](LNodeId a, LNodeId b) {
    const double ka = by_position ? graph.node(a).properties.get(ip::port_ratio_or_position) : graph.node(a).position.x;
    const double kb = by_position ? graph.node(b).properties.get(ip::port_ratio_or_position) : graph.node(b).position.x;
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
  });
  space_north_south_dummies(graph, id, sorted);
}

// Puts one layer's external dummies on the graph border. West and east ones are handled first
// because their ports can make the graph taller, and the south border used in the second loop
// depends on that height.
void fix_external_port_dummy_coordinates(LGraph& graph, LayerId layer, PortConstraints constraints, LGraphId id) {
  const double height = outer_height(graph.graph(id));
  // Starts at the present height, so the difference added below is never negative and the graph
  // does not shrink.
  double required_total = height;
  const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
  for (const LNodeId id_node : nodes) {
    if (!is_external(graph, id_node)) continue;
    const PortSide side = external_side(graph, id_node);
    const LayeredGraph& g = graph.graph(id);
    LNode& node = graph.node(id_node);
    if (side == PortSide::WEST) {
      node.position.x = -g.offset.x - g.padding.left;
    } else if (side == PortSide::EAST) {
      node.position.x = g.size.x + g.padding.right - g.offset.x;
    } else {
      continue;
    }
    double required = 0.0;
    if (constraints == PortConstraints::FIXED_RATIO || constraints == PortConstraints::FIXED_POS) {
      const double ratio = node.properties.get(ip::port_ratio_or_position);
      const double anchor = node.properties.get_if_set(op::port_anchor).value_or(KVector{}).y;
      // Measured from the outer top border. With height 200, ratio 0.25 and anchor 5, y is 45; a
      // fixed position is used directly, less the anchor.
      node.position.y = constraints == PortConstraints::FIXED_RATIO ? ratio * height - anchor : ratio - anchor;
      // Taken before padding and offset are subtracted, so that it can be compared with the outer
      // height. If that is 100 and a port of height 10 lies at 110, 120 are needed and the size
      // grows by 20.
      required = node.position.y + node.properties.get_or_insert(ip::external_port_size).y;
      graph.subtract_graph_padding_and_offset(id_node, false, true);
    }
    if (!std::isnan(required)) required_total = std::max(required_total, required);
  }
  graph.graph(id).size.y += required_total - height;
  for (const LNodeId id_node : nodes) {
    if (!is_external(graph, id_node)) continue;
    const PortSide side = external_side(graph, id_node);
    const LayeredGraph& g = graph.graph(id);
    if (side == PortSide::NORTH) graph.node(id_node).position.y = -g.offset.y - g.padding.top;
    if (side == PortSide::SOUTH) graph.node(id_node).position.y = g.size.y + g.padding.bottom - g.offset.y;
  }
}

// Moves the bend next to an east or west dummy to the height of its port, so that the piece of
// edge at the port is horizontal. With node y 40, port y 0 and anchor y 5 the bend goes to 45. The
// dummy's y must be final by then.
void level_external_port_edge_ends(LGraph& graph, LayerId layer) {
  for (const LNodeId id_node : graph.layer(layer).nodes) {
    if (!is_external(graph, id_node)) continue;
    const PortSide side = external_side(graph, id_node);
    if (side != PortSide::EAST && side != PortSide::WEST) continue;
    for (const LEdgeId edge : graph.node_connected_edges(id_node)) {
      LEdge& record = graph.edge(edge);
      // front() and back() need at least one point, and an edge without bends has nothing to
      // level.
      if (record.bend_points.points.empty()) continue;
      if (!record.source || !record.target) throw InternalError("edge without source or target port");
      const LPort& source = graph.port(*record.source);
      if (source.node == id_node) {
        record.bend_points.points.front().y = graph.node(id_node).position.y + source.position.y + source.anchor.y;
      }
      const LPort& target = graph.port(*record.target);
      if (target.node == id_node) {
        record.bend_points.points.back().y = graph.node(id_node).position.y + target.position.y + target.anchor.y;
      }
    }
  }
}

}  // namespace

// Works in a fixed order: bring back the originals, give them x, space them, route to them, merge
// the routed bends into the real edges, then set border coordinates. If no replaced list is
// stored, the lists of originals stay empty and the steps on them do nothing, but the border
// coordinates are still set.
LayoutStatus process(LGraph& graph, LGraphId id, LayeredRandom& random) {
  std::vector<LNodeId> restored;
  if (graph.graph(id).properties.has(ip::external_port_replaced_dummies)) {
    const std::vector<LNodeId> replaced = graph.graph(id).properties.get_or_insert(ip::external_port_replaced_dummies);
    for (const LNodeId dummy : replaced) {
      const PortSide side = external_side(graph, dummy);
      const LPortId port = first_port_of(graph, dummy);
      // The port has to face the content: a north dummy lies above the graph, so its port looks
      // south.
      if (side == PortSide::NORTH) graph.set_port_side(port, PortSide::SOUTH);
      if (side == PortSide::SOUTH) graph.set_port_side(port, PortSide::NORTH);
      if (graph.graph(id).properties.get_or_insert(op::node_size_constraints).contains(SizeConstraint::PORT_LABELS)) {
        return LayoutError("TODO: hierarchical north/south port dummy label margins (PORT_LABELS) not ported yet");
      }
      restored.push_back(dummy);
    }
    // Each replacement gets a third port on its outer side and a link edge to the original dummy.
    // The link exists to collect routed bends and is detached once they have been merged.
    const std::vector<LayerId> layers = graph.graph(id).layers;
    for (const LayerId layer : layers) {
      const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
      for (const LNodeId node : nodes) {
        if (!is_external(graph, node)) continue;
        const auto replaced_dummy = graph.node(node).properties.get_if_set(ip::external_port_replaced_dummy);
        if (!replaced_dummy) continue;
        const LPortId connection = graph.add_port();
        graph.set_port_node(connection, node);
        graph.set_port_side(connection, external_side(graph, node));
        const LPortId target = first_port_of(graph, *replaced_dummy);
        const LEdgeId edge = graph.add_edge();
        graph.set_edge_source(edge, connection);
        graph.set_edge_target(edge, target);
      }
    }
    if (graph.graph(id).layers.empty()) throw InternalError("graph with replaced external port dummies but no layers");
    const LayerId last = graph.graph(id).layers.back();
    // Joining the last layer comes after the walk over the layers. It also lets the coordinate
    // step for that layer find the originals and set their final y.
    for (const LNodeId dummy : restored) {
      graph.set_node_layer(dummy, last);
    }
  }

  const PortConstraints constraints = graph.graph(id).properties.get(op::port_constraints);
  const double width = outer_width(graph.graph(id));
  std::vector<LNodeId> north;
  std::vector<LNodeId> south;
  for (const LNodeId dummy : restored) {
    LNode& node = graph.node(dummy);
    const double anchor_x = node.properties.get_if_set(op::port_anchor).value_or(KVector{}).x;
    switch (constraints) {
      case PortConstraints::FREE:
      case PortConstraints::FIXED_SIDE:
      case PortConstraints::FIXED_ORDER: {
        // Without a prescribed position the dummy goes to the mean x of its edges' far ends: 40
        // and 80 with anchor 0 give 60. With no edges x is 0, which avoids dividing by zero.
        const LPortId port = first_port_of(graph, dummy);
        const std::vector<LEdgeId> edges = graph.port_connected_edges(port);
        double sum = 0.0;
        for (const LEdgeId edge : edges) {
          const LEdge& record = graph.edge(edge);
          if (!record.source || !record.target) throw InternalError("edge without source or target port");
          // Edges of both directions are included, so the far end is whichever port is not on the
          // dummy.
          const LPortId other = graph.port(*record.source).node == dummy ? *record.target : *record.source;
          const auto other_node = graph.port(other).node;
          if (!other_node) throw InternalError("edge port without node");
          sum += graph.node(*other_node).position.x + graph.port(other).position.x + graph.port(other).anchor.x;
        }
        graph.node(dummy).position.x =
            edges.empty() ? 0.0 : sum / static_cast<double>(edges.size()) - anchor_x;
        break;
      }
      case PortConstraints::FIXED_RATIO:
        // A ratio of 0.25 on an outer width of 200 with anchor 5 gives 45. That counts from the
        // outer border, so padding and offset still have to come off.
        node.position.x = node.properties.get(ip::port_ratio_or_position) * width - anchor_x;
        graph.subtract_graph_padding_and_offset(dummy, true, false);
        break;
      case PortConstraints::FIXED_POS: {
        node.position.x = node.properties.get(ip::port_ratio_or_position) - anchor_x;
        graph.subtract_graph_padding_and_offset(dummy, true, false);
        LayeredGraph& g = graph.graph(id);
        // A given position may lie beyond the content, so the graph widens until at least the
        // dummy's middle fits.
        g.size.x = std::max(g.size.x, graph.node(dummy).position.x + graph.node(dummy).size.x / 2.0);
        break;
      }
      default: break;
    }
    const PortSide side = external_side(graph, dummy);
    // The y values set here fit the present size. Routing can grow size and offset, which is why
    // the border coordinates are set again at the end.
    const LayeredGraph& g = graph.graph(id);
    if (side == PortSide::NORTH) {
      graph.node(dummy).position.y = -g.padding.top - g.offset.y;
      north.push_back(dummy);
    } else if (side == PortSide::SOUTH) {
      graph.node(dummy).position.y = g.padding.top + g.size.y + g.padding.bottom - g.offset.y;
      south.push_back(dummy);
    }
  }

  // FIXED_RATIO and FIXED_POS are left out: their x is prescribed, and spacing would shift it.
  if (constraints == PortConstraints::FREE || constraints == PortConstraints::FIXED_SIDE) {
    space_by_key(graph, id, north, false);
    space_by_key(graph, id, south, false);
  } else if (constraints == PortConstraints::FIXED_ORDER) {
    space_by_key(graph, id, north, true);
    space_by_key(graph, id, south, true);
  }

  const double node_spacing = graph.graph(id).properties.get(op::spacing_node_node_layered);
  const double edge_spacing = graph.graph(id).properties.get(op::spacing_edge_edge);
  std::vector<LNodeId> north_targets;
  std::vector<LNodeId> north_sources;
  std::vector<LNodeId> south_targets;
  std::vector<LNodeId> south_sources;
  for (const LNodeId dummy : restored) {
    const PortSide side = external_side(graph, dummy);
    if (!north_or_south(side)) continue;
    std::vector<LNodeId>& targets = side == PortSide::NORTH ? north_targets : south_targets;
    std::vector<LNodeId>& sources = side == PortSide::NORTH ? north_sources : south_sources;
    // The originals are the targets, and the nodes at the start of their incoming edges are the
    // sources, such as the replacements linked above.
    append_once(targets, dummy);
    for (const LEdgeId edge : graph.node_incoming_edges(dummy)) {
      const auto source = graph.edge(edge).source;
      if (!source || !graph.port(*source).node) throw InternalError("edge without source node");
      append_once(sources, *graph.port(*source).node);
    }
  }
  if (!north_sources.empty()) {
    orthogonal::OrthogonalRoutingGenerator router(orthogonal::RoutingDirection::SouthToNorth, edge_spacing);
    // The content's top lies at -offset.y, so routing begins one node spacing above it.
    const std::int32_t slots = router.route_edges(graph, &north_sources, 0, &north_targets,
                                                  -node_spacing - graph.graph(id).offset.y, random);
    if (slots > 0) {
      // The first slot costs the node spacing and each further one an edge spacing: 20 and 10 with
      // three slots give 40. Offset and size grow together, because room at the top shifts the
      // content down. Their difference stays the same, so the start of the south routing is
      // unaffected.
      const double grown = node_spacing + static_cast<double>(slots - 1) * edge_spacing;
      graph.graph(id).offset.y += grown;
      graph.graph(id).size.y += grown;
    }
  }
  if (!south_sources.empty()) {
    orthogonal::OrthogonalRoutingGenerator router(orthogonal::RoutingDirection::NorthToSouth, edge_spacing);
    const std::int32_t slots =
        router.route_edges(graph, &south_sources, 0, &south_targets,
                           graph.graph(id).size.y + node_spacing - graph.graph(id).offset.y, random);
    // Room at the bottom moves no content, so the offset stays as it is.
    if (slots > 0) graph.graph(id).size.y += node_spacing + static_cast<double>(slots - 1) * edge_spacing;
  }

  std::vector<LNodeId> dropped;
  for (const LayerId layer : graph.graph(id).layers) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId node : nodes) {
      if (!is_external(graph, node) || !graph.node(node).properties.has(ip::external_port_replaced_dummy)) continue;
      std::optional<LPortId> input;
      std::optional<LPortId> output;
      std::optional<LPortId> connection;
      // The side tells the ports apart: west and east were made with the replacement, and the
      // remaining one is the port added for the link.
      for (const LPortId port : graph.node(node).ports) {
        const PortSide side = graph.port(port).side;
        if (side == PortSide::WEST) {
          input = port;
        } else if (side == PortSide::EAST) {
          output = port;
        } else {
          connection = port;
        }
      }
      if (!input || !output || !connection) throw InternalError("replacement dummy without its three ports");
      if (graph.port(*connection).outgoing.empty()) throw InternalError("connection port without edge");
      const LEdgeId link = graph.port(*connection).outgoing[0];
      // The point where the real edge turns off towards the border, in graph coordinates.
      const KVector corner{graph.port(*connection).position.x + graph.node(node).position.x,
                           graph.port(*connection).position.y + graph.node(node).position.y};
      const std::vector<KVector>& routed = graph.edge(link).bend_points.points;
      // With corner c and routed bends r1, r2, an incoming edge gets c, r1, r2 added at its end.
      // An outgoing one gets r2, r1, c in front, because it now starts at the original dummy and
      // follows the link backwards. Both lists are copies, so they can serve several edges.
      std::vector<KVector> forward{corner};
      forward.insert(forward.end(), routed.begin(), routed.end());
      std::vector<KVector> backward(routed.rbegin(), routed.rend());
      backward.push_back(corner);
      const auto replaced = graph.node(node).properties.get_if_set(ip::external_port_replaced_dummy);
      if (!replaced) throw InternalError("replacement dummy without its replaced dummy");
      const LPortId original = first_port_of(graph, *replaced);
      // A copy, because giving an edge a new target takes it out of the port's list while that
      // would be walked.
      const std::vector<LEdgeId> incoming(graph.port(*input).incoming.begin(), graph.port(*input).incoming.end());
      for (const LEdgeId edge : incoming) {
        graph.set_edge_target(edge, original);
        auto& points = graph.edge(edge).bend_points.points;
        points.insert(points.end(), forward.begin(), forward.end());
      }
      const std::vector<LEdgeId> outgoing(graph.port(*output).outgoing.begin(), graph.port(*output).outgoing.end());
      for (const LEdgeId edge : outgoing) {
        graph.set_edge_source(edge, original);
        auto& points = graph.edge(edge).bend_points.points;
        points.insert(points.begin(), backward.begin(), backward.end());
      }
      // Cut at both ends, so that neither the replacement nor the original keeps an edge that just
      // carried bends.
      graph.set_edge_source(link, std::nullopt);
      graph.set_edge_target(link, std::nullopt);
      dropped.push_back(node);
    }
  }
  // Without a layer, the emptied replacements are not seen by the layer-wise steps that follow.
  for (const LNodeId node : dropped) graph.set_node_layer(node, std::nullopt);

  // A graph without layers (an empty nested graph) has no dummies to place.
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  if (layers.empty()) return {};
  const LayerId first = layers.front();
  const LayerId last = layers.back();
  const PortConstraints final_constraints = graph.graph(id).properties.get(op::port_constraints);
  // Both layers get their coordinates before any edge end is levelled, since levelling reads the
  // dummies' positions.
  fix_external_port_dummy_coordinates(graph, first, final_constraints, id);
  fix_external_port_dummy_coordinates(graph, last, final_constraints, id);
  level_external_port_edge_ends(graph, first);
  level_external_port_edge_ends(graph, last);
  return {};
}

}  // namespace hierarchical_port_orthogonal_edge_router

}  // namespace velmar::lyrix
