/*
 * Comment boxes with exactly one edge, to a node that is not a comment box, are kept out of the
 * layout and set in a row above or below that node afterwards. The preprocessor cuts the edge and
 * notes the box on its node, the margin calculator widens the node's margin by the rows, and the
 * postprocessor places the boxes and joins the edges again. The three run in that order and share
 * only properties: the two side lists on the node and the connection port on the box. Margins and
 * final positions both rest on row_left, so the space reserved matches the space used.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

bool is_comment_box(const LGraph& graph, LNodeId node) {
  return graph.node(node).properties.get(op::comment_box);
}

// Counts both directions, so an edge that starts and ends at the same port counts twice.
std::size_t port_degree(const LGraph& graph, LPortId port) {
  return graph.port(port).incoming.size() + graph.port(port).outgoing.size();
}

bool side_fixed_or_stricter(PortConstraints constraints) {
  return constraints == PortConstraints::FIXED_SIDE || constraints == PortConstraints::FIXED_ORDER ||
         constraints == PortConstraints::FIXED_RATIO || constraints == PortConstraints::FIXED_POS;
}

// The largest of the heights, NaN ignored, from 0.
double tallest(const LGraph& graph, const std::vector<LNodeId>& boxes) {
  double height = 0.0;
  for (const LNodeId box : boxes) {
    const double h = graph.node(box).size.y;
    if (!std::isnan(h)) height = std::max(height, h);
  }
  return height;
}

double row_width(const LGraph& graph, const std::vector<LNodeId>& boxes, double spacing) {
  // The count becomes a double before one is taken off, so an empty list cannot wrap around. Three
  // boxes of widths 30, 40 and 50 with spacing 10 give 2 * 10 + 120 = 140.
  double width = (static_cast<double>(boxes.size()) - 1.0) * spacing;
  for (const LNodeId box : boxes) width += graph.node(box).size.x;
  return width;
}

double comment_spacing(const LGraph& graph, LNodeId node, const Property<double>& option) {
  return get_individual_or_inherited_spacing(graph, node, option).value_or(0.0);
}

// Where the edges of the node's north (top) or south ports leave it: the
// stretches, in the node's x, that a row of boxes on that side keeps clear
// of, the ports' widths and the edge-node spacing on either side, sorted
// and merged.
std::vector<std::pair<double, double>> port_columns(const LGraph& graph, LNodeId node, bool on_top) {
  const double spacing = get_individual_or_inherited_spacing(graph, node, op::spacing_edge_node_layered).value_or(0.0);
  std::vector<std::pair<double, double>> columns;
  for (const LPortId id : graph.node(node).ports) {
    const LPort& port = graph.port(id);
    if (port.side != (on_top ? PortSide::NORTH : PortSide::SOUTH)) continue;
    // A port without edges blocks nothing, unless it has a port dummy.
    if (port.incoming.empty() && port.outgoing.empty() && !port.properties.has(ip::port_dummy)) continue;
    columns.emplace_back(port.position.x - spacing, port.position.x + port.size.x + spacing);
  }
  // Merging needs the columns in order of their start. Columns that touch are joined too: (0, 10),
  // (8, 15) and (20, 25) become (0, 15) and (20, 25).
  std::sort(columns.begin(), columns.end());
  std::vector<std::pair<double, double>> merged;
  for (const auto& column : columns) {
    if (!merged.empty() && column.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, column.second);
    } else {
      merged.push_back(column);
    }
  }
  return merged;
}

// Both comparisons are strict, so a stretch that merely touches a column does not meet it. With
// `from` equal to `to` this tests a single point, which meets a column only when strictly inside
// it; place_row uses it that way.
bool meets_column(const std::vector<std::pair<double, double>>& columns, double from, double to) {
  for (const auto& [start, end] : columns) {
    if (from < end && start < to) return true;
  }
  return false;
}

// The x of a row of boxes on the node's top or bottom side, from the
// node's left border: centred over the node, unless edges of the side's
// ports would run through it; then the nearest place beside their columns.
double row_left(const LGraph& graph, LNodeId node, const std::vector<LNodeId>& boxes, bool on_top, double spacing) {
  const double width = row_width(graph, boxes, spacing);
  // Relative to the node's left border: on a node 100 wide, a row of 60 starts at 20 and a row of
  // 140 at -20. Callers recognise an unmoved row by comparing with this same expression exactly,
  // so it must be changed in all three places together.
  const double centred = -(width - graph.node(node).size.x) / 2.0;
  const std::vector<std::pair<double, double>> columns = port_columns(graph, node, on_top);
  if (std::isnan(width) || !meets_column(columns, centred, centred + width)) return centred;
  double best = centred;
  double distance = std::numeric_limits<double>::infinity();
  for (const auto& [start, end] : columns) {
    // Each column offers two places: the row starting at its right end or ending at its left. On a
    // node 100 wide with a column from 45 to 55, a row of 60 is centred at 20 and may go to 55 or
    // -15. Both are 35 away, and the first one tried, 55, stays.
    for (const double left : {end, start - width}) {
      if (meets_column(columns, left, left + width) || std::abs(left - centred) >= distance) continue;
      best = left;
      distance = std::abs(left - centred);
    }
  }
  return best;
}

}  // namespace

namespace comment_preprocessor {

namespace {

// Expects `edge` to be the box's only edge and `opposite` to be its far port, still belonging to a
// node; process checks this before the call.
void attach_comment(LGraph& graph, LGraphId id, LNodeId box, LEdgeId edge, LPortId opposite) {
  const LNodeId real = *graph.port(opposite).node;
  bool only_top = false;
  bool only_bottom = false;
  if (side_fixed_or_stricter(graph.node(real).properties.get(op::port_constraints))) {
    // The boxes go to a side whose ports carry no edges, when one side's do:
    // every north or south port is looked at, as edges at any of them run
    // through the row of boxes on their side.
    bool north = false;
    bool south = false;
    for (const LPortId port : graph.node(real).ports) {
      const PortSide side = graph.port(port).side;
      if (side != PortSide::NORTH && side != PortSide::SOUTH) continue;
      std::vector<LPortId> connected;
      for (const LEdgeId in : graph.port(port).incoming) connected.push_back(*graph.edge(in).source);
      for (const LEdgeId out : graph.port(port).outgoing) connected.push_back(*graph.edge(out).target);
      for (const LPortId other : connected) {
        const auto other_node = graph.port(other).node;
        // Edges to other comment boxes do not make a side busy.
        if (!other_node || is_comment_box(graph, *other_node)) continue;
        (side == PortSide::NORTH ? north : south) = true;
        break;
      }
    }
    // When both sides or neither carry edges, no flag is set, and the labels and the lengths of
    // the rows decide.
    only_bottom = north && !south;
    only_top = south && !north;
  }
  bool top_first = true;
  if (only_top) {
    top_first = true;
  } else if (only_bottom) {
    top_first = false;
  } else if (!graph.node(real).labels.empty()) {
    // The side away from the labels is tried first. In a node 40 high, a label at y 25 with height
    // 10 has its centre at 30, below the middle at 20, so the top comes first. With several labels
    // the mean of their centres counts.
    double sum = 0.0;
    for (const LLabelId label : graph.node(real).labels) {
      sum += graph.label(label).position.y + graph.label(label).size.y / 2.0;
    }
    top_first = sum / static_cast<double>(graph.node(real).labels.size()) >= graph.node(real).size.y / 2.0;
  }
  PropertyMap& map = graph.node(real).properties;
  auto top = map.get_if_set(ip::top_side_comments);
  auto bottom = map.get_if_set(ip::bottom_side_comments);
  // The side tried first takes the box while it holds no comments, when it
  // is the only side allowed, or when it holds no more than the other side.
  const auto& first_side = top_first ? top : bottom;
  const auto& second_side = top_first ? bottom : top;
  const bool keep_first = !first_side || (top_first ? only_top : only_bottom) ||
                          (second_side && first_side->size() <= second_side->size());
  // Top is used when it was tried first and kept, or when bottom was tried first and given up.
  // Without a forced side and with top first, successive boxes go top, bottom, top, bottom: the
  // second finds one box above and no list below, the third finds one on each side.
  const bool use_top = keep_first == top_first;
  std::vector<LNodeId> list = (use_top ? top : bottom).value_or(std::vector<LNodeId>{});
  list.push_back(box);
  map.set(use_top ? ip::top_side_comments : ip::bottom_side_comments, std::move(list));
  // While the edge is cut, this property is the link from the box to the port it belongs to;
  // get_box_port throws without it.
  graph.node(box).properties.set(ip::comment_connection_port, opposite);

  // Only the end at the real node is cut. The box's own end stays, and get_box_port finds the edge
  // again through it.
  if (graph.edge(edge).target == opposite) {
    graph.set_edge_target(edge, std::nullopt);
    if (port_degree(graph, opposite) == 0) {
      // The port leaves its node while it has no edges; place_row gives it back with a new
      // position.
      graph.set_port_node(opposite, std::nullopt);
      if (const auto dummy = graph.port(opposite).properties.get_if_set(ip::port_dummy)) {
        // The layer has to be read before the dummy is taken out of it, as it is needed to see
        // whether that layer is now empty and must leave its graph.
        const auto layer = graph.node(*dummy).layer;
        if (!layer) throw InternalError("port dummy without layer");
        graph.set_node_layer(*dummy, std::nullopt);
        if (graph.layer(*layer).nodes.empty()) {
          const auto holder = graph.layer(*layer).graph;
          if (!holder) throw InternalError("layer without graph");
          std::erase(graph.graph(*holder).layers, *layer);
        }
      }
    }
  } else {
    graph.set_edge_source(edge, std::nullopt);
    if (port_degree(graph, opposite) == 0) graph.set_port_node(opposite, std::nullopt);
  }
  graph.edge(edge).bend_points.points.clear();
  // Out of this list, the box is no longer among the nodes to be layered; the postprocessor adds
  // it to its node's layer at the end.
  std::erase(graph.graph(id).layerless_nodes, box);
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  // A copy, because attach_comment erases boxes from the graph's own list during the loop.
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  for (const LNodeId box : nodes) {
    if (!is_comment_box(graph, box)) continue;
    std::size_t total = 0;
    std::optional<LEdgeId> edge;
    std::optional<LPortId> opposite;
    for (const LPortId port : graph.node(box).ports) {
      const LPort& record = graph.port(port);
      total += record.incoming.size() + record.outgoing.size();
      // With several edges these hold whichever was seen last; they are used only when the total
      // is one.
      if (record.incoming.size() == 1) {
        edge = record.incoming[0];
        opposite = graph.edge(*edge).source;
      }
      if (record.outgoing.size() == 1) {
        edge = record.outgoing[0];
        opposite = graph.edge(*edge).target;
      }
    }
    // The far port must carry this edge alone, so that cutting it leaves the port empty.
    const bool attached = total == 1 && opposite && port_degree(graph, *opposite) == 1 &&
                          graph.port(*opposite).node && !is_comment_box(graph, *graph.port(*opposite).node);
    if (attached) {
      attach_comment(graph, id, box, *edge, *opposite);
      continue;
    }
    // Boxes that stay in the layout get edges turned where the far port would otherwise have edges
    // both in and out. They are collected first, since reversing changes the port lists being
    // walked.
    std::vector<LEdgeId> reversed;
    for (const LPortId port : graph.node(box).ports) {
      for (const LEdgeId out : graph.port(port).outgoing) {
        const auto target = graph.edge(out).target;
        if (target && !graph.port(*target).outgoing.empty()) reversed.push_back(out);
      }
      for (const LEdgeId in : graph.port(port).incoming) {
        const auto source = graph.edge(in).source;
        if (source && !graph.port(*source).incoming.empty()) reversed.push_back(in);
      }
    }
    for (const LEdgeId e : reversed) reverse_edge(graph, e, true);
  }
}

}  // namespace comment_preprocessor

namespace comment_node_margin_calculator {

// Adds the rows' height to the top and bottom margins, on top of what is there, but only raises
// the left and right margins to what the rows need.
void process(LGraph& graph, LGraphId id) {
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      const auto top = graph.node(node).properties.get_if_set(ip::top_side_comments);
      const auto bottom = graph.node(node).properties.get_if_set(ip::bottom_side_comments);
      if (!top && !bottom) continue;
      const double cc = comment_spacing(graph, node, op::spacing_comment_comment);
      const double cn = comment_spacing(graph, node, op::spacing_comment_node);
      double above = 0.0;
      double below = 0.0;
      // A row moved aside from the ports' edges reaches past the node on
      // one side only.
      double left_reach = 0.0;
      double right_reach = 0.0;
      double centred = 0.0;
      bool moved = false;
      const auto reach = [&](const std::vector<LNodeId>& boxes, bool on_top, double width) {
        const double left = row_left(graph, node, boxes, on_top, cc);
        if (std::isnan(width) || left == -(width - graph.node(node).size.x) / 2.0) {
          // A NaN width leaves the maximum as it was, because comparisons with NaN are false.
          centred = std::max(centred, width);
          return;
        }
        moved = true;
        // With a node 100 wide and a row of 60 moved to 55, the left reach is -55 and the right
        // reach 55 + 60 - 100 = 15. The negative one leaves the 0 in place.
        left_reach = std::max(left_reach, -left);
        right_reach = std::max(right_reach, left + width - graph.node(node).size.x);
      };
      if (top) {
        graph.node(node).margin.top += tallest(graph, *top) + cn;
        above = row_width(graph, *top, cc);
        reach(*top, true, above);
      }
      if (bottom) {
        graph.node(node).margin.bottom += cn + tallest(graph, *bottom);
        below = row_width(graph, *bottom, cc);
        reach(*bottom, false, below);
      }
      LNode& record = graph.node(node);
      // A NaN width on one side gives way to the other side's. If both are NaN, the comparison
      // below fails and the margins stay.
      double needed = std::isnan(above) ? below : (std::isnan(below) ? above : std::max(above, below));
      if (moved) {
        // One row may be moved while the other is still centred; the centred one then claims half
        // its excess on both sides, and each margin takes the larger need.
        const double side = std::max(0.0, (centred - record.size.x) / 2.0);
        record.margin.left = std::max(record.margin.left, std::max(side, left_reach));
        record.margin.right = std::max(record.margin.right, std::max(side, right_reach));
      } else if (needed > record.size.x) {
        const double side = (needed - record.size.x) / 2.0;
        record.margin.left = std::max(record.margin.left, side);
        record.margin.right = std::max(record.margin.right, side);
      }
    }
  }
}

}  // namespace comment_node_margin_calculator

namespace comment_postprocessor {

// Joins the cut edge to the connection port again and returns the box's port that carries it, or
// nothing when none of its ports has an edge. An outgoing edge lacks its target, an incoming one
// its source.
std::optional<LPortId> get_box_port(LGraph& graph, LNodeId box) {
  const auto connection = graph.node(box).properties.get_if_set(ip::comment_connection_port);
  if (!connection) throw InternalError("comment box without COMMENT_CONN_PORT");
  const std::vector<LPortId> ports = graph.node(box).ports;
  for (const LPortId port : ports) {
    if (port_degree(graph, port) == 0) continue;
    if (!graph.port(port).outgoing.empty()) {
      graph.set_edge_target(graph.port(port).outgoing[0], *connection);
    } else {
      graph.set_edge_source(graph.port(port).incoming[0], *connection);
    }
    return port;
  }
  return std::nullopt;
}

namespace {

void place_row(LGraph& graph, LNodeId node, const std::vector<LNodeId>& boxes, bool on_top, double spacing) {
  const KVector at = graph.node(node).position;
  const KVector size = graph.node(node).size;
  const Spacing margin = graph.node(node).margin;
  const auto n = static_cast<double>(boxes.size());
  const double width = row_width(graph, boxes, spacing);
  const double height = tallest(graph, boxes);
  // The row lies at the outer limit of the margin, with the boxes' sides facing the node on one
  // line. If a top margin of 5 grew by a tallest box of 20 and a spacing of 10 to 35, the boxes
  // end 15 above the node.
  const double baseline = on_top ? at.y - margin.top + height : at.y + size.y + margin.bottom - height;
  // Unmoved rows join the node at even distances: three boxes on a node 100 wide meet it at 25, 50
  // and 75.
  const double step = size.x / (n + 1.0);
  const double offset = row_left(graph, node, boxes, on_top, spacing);
  const bool moved = offset != -(width - size.x) / 2.0;
  const std::vector<std::pair<double, double>> columns =
      moved ? port_columns(graph, node, on_top) : std::vector<std::pair<double, double>>{};
  double left = at.x + offset;
  double anchor_x = step;
  for (const LNodeId box : boxes) {
    const KVector box_size = graph.node(box).size;
    graph.node(box).position = {left, on_top ? baseline - box_size.y : baseline};
    // This must come before the degree test below, since it is what puts the edge back on the
    // connection port.
    const auto box_port = get_box_port(graph, box);
    if (!box_port) throw InternalError("comment box without connecting port");
    LPort& port = graph.port(*box_port);
    port.position = {box_size.x * 0.5 - port.anchor.x, on_top ? box_size.y : 0.0};
    const auto connection = graph.node(box).properties.get_if_set(ip::comment_connection_port);
    if (!connection) throw InternalError("comment box without COMMENT_CONN_PORT");
    if (port_degree(graph, *connection) == 1) {
      // A row moved aside joins the node at the point of its border nearest
      // to the box's centre that lies outside the ports' columns.
      double joined = anchor_x;
      if (moved) {
        // Clamped to the node's width, as a moved box may lie wholly beside the node. A free
        // centre has distance 0 and wins over the corners and column borders; if no candidate is
        // free, the even position remains.
        const double centre = std::clamp(left - at.x + box_size.x * 0.5, 0.0, size.x);
        double distance = std::numeric_limits<double>::infinity();
        for (const double x : {centre, 0.0, size.x}) {
          if (!meets_column(columns, x, x) && std::abs(x - centre) < distance) {
            joined = x;
            distance = std::abs(x - centre);
          }
        }
        for (const auto& [start, end] : columns) {
          for (const double x : {start, end}) {
            if (x < 0.0 || x > size.x || meets_column(columns, x, x) || std::abs(x - centre) >= distance) continue;
            joined = x;
            distance = std::abs(x - centre);
          }
        }
      }
      LPort& target = graph.port(*connection);
      target.position = {joined - target.anchor.x, on_top ? 0.0 : size.y};
      graph.set_port_node(*connection, node);
      if (moved) {
        // Straight down (or up) from the box where it lies over that point,
        // else across the gap between box and node at half its height.
        const double under = at.x + joined - left;
        LPort& own = graph.port(*box_port);
        const LEdgeId edge = own.outgoing.empty() ? own.incoming.front() : own.outgoing.front();
        if (under >= 0.0 && under <= box_size.x) {
          own.position.x = under - own.anchor.x;
        } else {
          // The boxes' side facing the node lies on the baseline.
          const double middle = (baseline + (on_top ? at.y : at.y + size.y)) / 2.0;
          std::vector<KVector> bends{{left + box_size.x * 0.5, middle}, {at.x + joined, middle}};
          // The bends are listed from box to node, so an edge that enters the box needs them the
          // other way round.
          if (own.incoming.size() == 1 && own.outgoing.empty()) std::reverse(bends.begin(), bends.end());
          graph.edge(edge).bend_points.points = std::move(bends);
        }
      }
    }
    left += box_size.x + spacing;
    anchor_x += step;
  }
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (const LayerId layer : layers) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    std::vector<LNodeId> placed;
    for (const LNodeId node : nodes) {
      const auto top = graph.node(node).properties.get_if_set(ip::top_side_comments);
      const auto bottom = graph.node(node).properties.get_if_set(ip::bottom_side_comments);
      if (!top && !bottom) continue;
      const double spacing = comment_spacing(graph, node, op::spacing_comment_comment);
      if (top && !top->empty()) place_row(graph, node, *top, true, spacing);
      if (bottom && !bottom->empty()) place_row(graph, node, *bottom, false, spacing);
      if (top) placed.insert(placed.end(), top->begin(), top->end());
      if (bottom) placed.insert(placed.end(), bottom->begin(), bottom->end());
    }
    std::vector<LNodeId>& list = graph.layer(layer).nodes;
    // The boxes follow the layer's other nodes, and are added only after all rows of the layer are
    // placed.
    list.insert(list.end(), placed.begin(), placed.end());
  }
}

}  // namespace comment_postprocessor

}  // namespace velmar::lyrix
