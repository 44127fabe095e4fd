/*
 * Turns container ids into a forest of nodes, sizes the boxes from the leaves up, places them from
 * the roots down, then writes nodes, port anchors and routes as draw input JSON. A single
 * breadth-first order serves both passes, reversed for sizes and forward for positions. The
 * parent, children, depth, ports and box vectors share the node's index in the view. Nodes must be
 * written before connectors, because routing looks up the port positions recorded with them.
 */
#pragma once

// Interconnection draw inputs made in the tests: a prepared interconnection
// view laid out by a plain nesting of rows, as the interconnection layout
// would hand it to the drawing: every part a box with its ports anchored on
// its left (in) and right (out) edges under the per-view layout ids, every
// container a box around its members, every connector routed from port
// anchor to port anchor: out of the port, down below both parts, across and
// up into the other port.

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"

namespace velmar::diagram::testing {

// Width and height are filled first, then x and y, which are drawing coordinates and not offsets
// inside the container.
struct RowLayoutBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// The view's draw input (with "view" "interconnection-view"), from its
// prepared view as JSON.
inline common::JsonValue row_interconnection_input(const common::JsonValue& prepared) {
  auto read = read_prepared_view(prepared);
  // A view that can't be read gives a default JSON value in place of a draw input.
  if (!read) return common::JsonValue();
  const PreparedView view = std::move(*read);
  const LayoutIdTable ids = build_layout_id_table(prepared);
  const std::size_t n = view.nodes.size();
  std::unordered_map<std::string, std::size_t> at;
  // If an id occurs twice, emplace keeps the first node's index.
  for (std::size_t i = 0; i < n; ++i) at.emplace(view.nodes[i].id, i);
  // Parents (a container id naming a node of the view, without cycles).
  std::vector<long> parent(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string container = read_attribute_text(view.nodes[i].attributes, "containerId");
    const auto found = at.find(container);
    // A container id that names no node, or the node itself, leaves the node a root.
    if (found == at.end() || found->second == i) continue;
    bool cycle = false;
    // Walks up the parents set so far, with the step count as a stop. If A names B and B names A,
    // A gets its parent first; the walk for B then meets B again, so B stays a root.
    for (long p = static_cast<long>(found->second), steps = 0; p >= 0 && steps <= static_cast<long>(n); p = parent[p], ++steps) {
      if (p == static_cast<long>(i)) cycle = true;
    }
    if (!cycle) parent[i] = static_cast<long>(found->second);
  }
  std::vector<std::vector<std::size_t>> children(n);
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < n; ++i) (parent[i] < 0 ? roots : children[parent[i]]).push_back(i);
  std::vector<std::size_t> depth(n, 0);
  // Nodes top-down (breadth first from the roots).
  std::vector<std::size_t> order = roots;
  // The list grows during the loop, so it is walked by index. With cycles ruled out, each node is
  // reached once, after its parent.
  for (std::size_t k = 0; k < order.size(); ++k) {
    for (std::size_t child : children[order[k]]) {
      depth[child] = depth[order[k]] + 1;
      order.push_back(child);
    }
  }
  const auto is_container = [&](std::size_t i) {
    const common::JsonValue* synthetic = view.nodes[i].attributes.find("isSyntheticContainer");
    // A node marked as a synthetic container counts as one even without members, and then gets a
    // fixed size below.
    return !children[i].empty() || (synthetic != nullptr && synthetic->kind() == common::JsonValue::Kind::Bool &&
                                    synthetic->as_bool());
  };
  // Ports by side: "in" ports west, "out" east, the others alternating.
  struct Port {
    std::string name;
    std::string id;
    bool west = true;
  };
  std::vector<std::vector<Port>> ports(n);
  for (std::size_t i = 0; i < n; ++i) {
    const common::JsonValue* details = view.nodes[i].attributes.find("portDetails");
    if (details == nullptr || details->kind() != common::JsonValue::Kind::Array) continue;
    for (std::size_t p = 0; p < details->size(); ++p) {
      const common::JsonValue& detail = details->at(p);
      const std::string name = json_member_text(detail, "name");
      if (name.empty()) continue;
      const std::string direction = json_member_text(detail, "direction");
      // Ports that are neither "in" nor "out" go by their place in the list: index 0 west, index 1
      // east. Skipped nameless ports still use up an index.
      const bool west = direction == "in" || (direction != "out" && p % 2 == 0);
      ports[i].push_back({name, json_member_text(detail, "id"), west});
    }
  }
  std::vector<RowLayoutBox> box(n);
  // The first port sits lower when a part has a type: at 70 instead of 58.
  const auto first_row = [&](std::size_t i) {
    return read_attribute_text(view.nodes[i].attributes, "partType").empty() ? 58.0 : 70.0;
  };
  // Sizes bottom-up: parts by their ports, containers by their rows of
  // members (three to a row).
  constexpr double kGapX = 150.0;
  constexpr double kGapY = 150.0;
  // Returns the width and height of the rows and writes positions only when asked. Measuring and
  // placing share this code, so the members fit the size computed for their container. No members
  // gives 0 by 0.
  const auto arrange = [&](const std::vector<std::size_t>& members, double left, double top, bool place) {
    double x = left;
    double y = top;
    double row_height = 0.0;
    double right = left;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (k > 0 && k % 3 == 0) {
        x = left;
        y += row_height + kGapY;
        row_height = 0.0;
      }
      RowLayoutBox& member = box[members[k]];
      if (place) {
        member.x = x;
        member.y = y;
      }
      x += member.width + kGapX;
      // x has already moved past the gap, so the gap is taken off to get the member's right edge.
      right = std::max(right, x - kGapX);
      row_height = std::max(row_height, member.height);
    }
    return std::pair<double, double>(right - left, y + row_height - top);
  };
  // Reversed order handles members before their container, whose size depends on theirs.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t i = *it;
    if (is_container(i) && !children[i].empty()) {
      const auto [w, h] = arrange(children[i], 0.0, 0.0, false);
      // The margins match the placing step below: 30 at each side, 50 above and 30 beneath. Two
      // parts of 230 by 140 measure 610 by 140, so their container is 670 by 220.
      box[i].width = w + 60.0;
      box[i].height = h + 80.0;
    } else if (is_container(i)) {
      box[i].width = 200.0;
      box[i].height = 80.0;
    } else {
      std::size_t west = 0;
      std::size_t east = 0;
      for (const Port& port : ports[i]) (port.west ? west : east) += 1;
      box[i].width = 230.0;
      // The fuller side sets the height. Five west ports on a typed part need 70 + 130 + 10 = 210;
      // two on an untyped part need 120 and get the minimum of 140.
      box[i].height = std::max(140.0, first_row(i) + 26.0 * static_cast<double>(std::max(west, east)) + 10.0);
    }
  }
  arrange(roots, 0.0, 0.0, true);
  // Forward order, because a container's own position must be set before its members are placed
  // from it.
  for (std::size_t i : order) {
    if (!children[i].empty()) arrange(children[i], box[i].x + 30.0, box[i].y + 50.0, true);
  }

  InterconnectionViewGraph graph;
  graph.title = view.title;
  graph.meta = view.meta;
  InterconnectionLayoutDto layout;
  // Port anchors in drawing coordinates, by (node id, port id).
  struct PortPoint {
    Point at;
    bool west = true;
  };
  std::unordered_map<std::string, PortPoint> anchor_of;
  for (std::size_t i = 0; i < n; ++i) {
    const PreparedNode& prepared_node = view.nodes[i];
    LaidOutNode node;
    node.id = prepared_node.id;
    node.label = prepared_node.label;
    node.kind = prepared_node.kind;
    node.attributes = prepared_node.attributes;
    if (is_container(i)) node.attributes.insert_or_assign("_isLayoutContainer", common::JsonValue::boolean(true));
    node.attributes.insert_or_assign("_layoutDepth", common::JsonValue::unsigned_number(depth[i]));
    node.x = box[i].x;
    node.y = box[i].y;
    node.width = box[i].width;
    node.height = box[i].height;
    InterconnectionLayoutNodeDto record;
    record.id = node.id;
    record.x = node.x;
    record.y = node.y;
    record.width = node.width;
    record.height = node.height;
    InterconnectionLayoutPortDrawOrder draw_order;
    std::size_t west = 0;
    std::size_t east = 0;
    const double top = is_container(i) ? 28.0 : first_row(i);
    for (const Port& port : ports[i]) {
      // Each side has its own counter, so ports on one side are 26 apart whatever the other side
      // holds.
      const double y = top + 26.0 * static_cast<double>(port.west ? west++ : east++);
      InterconnectionLayoutPortAnchor anchor;
      anchor.x = port.west ? 0.0 : node.width;
      anchor.y = y;
      anchor.side = port.west ? "WEST" : "EAST";
      // Only nodes with an odd index get label boxes, so one view can exercise ports with and
      // without a laid-out label.
      if (i % 2 == 1) {
        const double width = 5.0 * static_cast<double>(port.name.size()) + 4.0;
        // A west label starts 12 inside the left edge and an east label ends 12 before the right
        // edge. A four-letter name such as "feed" gets a width of 24.
        anchor.label = InterconnectionLayoutPortLabel{port.west ? 12.0 : node.width - 12.0 - width, y - 15.0, width, 10.0,
                                                      port.name};
      }
      // The key is the layout id and not the name, which keeps "fuel in" and "fuel_in" as two
      // anchors. The draw order below lists plain names.
      const std::string full(ids.port_layout_id(node.id, port.name));
      record.port_anchors.insert_or_assign(full, std::move(anchor));
      (port.west ? draw_order.west : draw_order.east).push_back(port.name);
      // Stored in drawing coordinates, while the anchor above is relative to the node. The key
      // uses the port's own id because connectors refer to ports by it.
      anchor_of[node.id + '\n' + port.id] = PortPoint{Point{node.x + (port.west ? 0.0 : node.width), node.y + y}, port.west};
    }
    record.port_draw_order = std::move(draw_order);
    layout.nodes.push_back(std::move(record));
    graph.nodes.push_back(std::move(node));
  }
  for (const PreparedEdge& prepared_edge : view.edges) {
    LaidOutEdge edge;
    edge.id = prepared_edge.id;
    edge.source = prepared_edge.source;
    edge.target = prepared_edge.target;
    edge.label = prepared_edge.label;
    edge.edge_kind = prepared_edge.edge_kind;
    edge.attributes = prepared_edge.attributes;
    const auto s = at.find(edge.source);
    const auto t = at.find(edge.target);
    // A connector with an end outside the view gets no route but is still added to the graph
    // below.
    if (s != at.end() && t != at.end()) {
      const auto end_point = [&](std::size_t node, const std::string& key, bool source) {
        const auto found = anchor_of.find(view.nodes[node].id + '\n' + read_attribute_text(edge.attributes, key));
        // Without a matching port, the connector leaves the source's right edge or enters the
        // target's left edge, 20 below the top.
        if (found != anchor_of.end()) return found->second;
        const RowLayoutBox& b = box[node];
        return PortPoint{Point{source ? b.x + b.width : b.x, b.y + 20.0}, !source};
      };
      const PortPoint p = end_point(s->second, "sourcePortId", true);
      const PortPoint q = end_point(t->second, "targetPortId", false);
      // Six lanes, 0 to 45 in steps of 9, keep successive connectors from lying on top of each
      // other. The seventh routed connector uses lane 0 again.
      const double lane = static_cast<double>(layout.edges.size() % 6) * 9.0;
      const double below = std::max(box[s->second].y + box[s->second].height, box[t->second].y + box[t->second].height) +
                           24.0 + lane;
      // Steps away from the box on the port's own side, so the vertical run stays clear of the
      // part it leaves.
      const double px = p.at.x + (p.west ? -18.0 - lane : 18.0 + lane);
      const double qx = q.at.x + (q.west ? -18.0 - lane : 18.0 + lane);
      // Six points, each run horizontal or vertical. In lane 0, from (230,58) east to (380,58)
      // west between boxes ending at y 140, the route goes through x 248, down to y 164, across to
      // x 362 and up to the port.
      layout.edges.push_back({edge.id, {p.at, {px, p.at.y}, {px, below}, {qx, below}, {qx, q.at.y}, q.at}});
    }
    graph.edges.push_back(std::move(edge));
  }
  graph.interconnection_layout = std::move(layout);
  common::JsonValue input = interconnection_view_graph_to_json(graph);
  input.set("view", common::JsonValue::string("interconnection-view"));
  return input;
}

}  // namespace velmar::diagram::testing
