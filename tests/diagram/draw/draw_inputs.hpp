/*
 * Builds drawing inputs from prepared JSON by plain arithmetic, so no layout engine has to run.
 * The JSON is read into a prepared view, which then goes to one of two builders. The general
 * builder measures its nodes and copies what it needs from the view, while the behaviour builder
 * uses fixed sizes and takes the view over. Both place the nodes before they route the edges,
 * because the routes start and end on the placed boxes.
 */
#pragma once

// Draw inputs made in the tests: a prepared view laid out on a simple
// grid, as the general-view layout would hand it to the drawing (each
// node sized by the node metrics, each edge one routed section) or as the
// behaviour layout would (positions, some routed sections, some label
// boxes).

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/node_metrics.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram::testing {

// A failed read gives an empty view and no error, so a mistyped fixture shows up as a drawing
// without nodes.
inline PreparedView read_prepared(const common::JsonValue& prepared) {
  auto view = read_prepared_view(prepared);
  if (!view) return {};
  return std::move(*view);
}

inline GeneralViewGraph grid_general_graph(const PreparedView& view) {
  GeneralViewGraph graph;
  graph.title = view.title;
  graph.meta = view.meta;
  // The column count is the root of the node count, rounded up. Five nodes give 3 columns, so node
  // 4 lands in column 1, row 1, at (380, 260).
  const auto columns = static_cast<std::size_t>(std::max(1.0, std::ceil(std::sqrt(static_cast<double>(view.nodes.size())))));
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < view.nodes.size(); ++i) {
    const PreparedNode& prepared = view.nodes[i];
    LaidOutNode node;
    node.id = prepared.id;
    node.label = prepared.label;
    node.kind = prepared.kind;
    node.attributes = prepared.attributes;
    CompartmentsWire compartments = build_node_compartments(prepared.label, prepared.kind, prepared.attributes);
    const NodeDisclosure disclosure = read_node_disclosure(prepared.attributes);
    // The height is measured for a given width, so the width has to come first; both need the
    // compartments before they are moved into the node below.
    node.width = measure_node_width(compartments, disclosure);
    node.height = measure_node_height(compartments, node.width, disclosure);
    node.x = static_cast<double>(i % columns) * 380.0;
    node.y = static_cast<double>(i / columns) * 260.0;
    node.compartments = std::move(compartments);
    // The size before the push is the new node's index. Indices stay right while the vector grows,
    // where pointers would not. Of two nodes with one id, the first keeps the entry.
    at.emplace(node.id, graph.nodes.size());
    graph.nodes.push_back(std::move(node));
  }
  for (const PreparedEdge& prepared : view.edges) {
    LaidOutEdge edge;
    edge.id = prepared.id;
    edge.source = prepared.source;
    edge.target = prepared.target;
    edge.label = prepared.label;
    edge.edge_kind = prepared.edge_kind;
    edge.attributes = prepared.attributes;
    const auto s = at.find(edge.source);
    const auto t = at.find(edge.target);
    // An edge whose source or target is unknown is still added, but without a layout.
    if (s != at.end() && t != at.end()) {
      const LaidOutNode& a = graph.nodes[s->second];
      const LaidOutNode& b = graph.nodes[t->second];
      EdgeSection section;
      const double sx = a.x + a.width / 2.0;
      const double tx = b.x + b.width / 2.0;
      section.start_point = Point{sx, a.y + a.height};
      // The flat run lies one below the middle of the gap: a source bottom at 100 and a target top
      // at 260 give 180, so both bends are at 181.
      const double mid = (a.y + a.height + b.y) / 2.0;
      section.bend_points = {Point{sx, mid + 1.0}, Point{tx, mid + 1.0}};
      section.end_point = Point{tx, b.y};
      EdgeLayout layout;
      layout.sections.push_back(std::move(section));
      edge.layout = std::move(layout);
    }
    graph.edges.push_back(std::move(edge));
  }
  return graph;
}

// Every node on a grid, 160 wide (pseudo-states 30 by 30); every second
// edge routed through one section, every third with a label box.
inline BehaviorDrawInputWire grid_behavior_input(PreparedView view) {
  BehaviorDrawInputWire input;
  const auto columns = static_cast<std::size_t>(std::max(1.0, std::ceil(std::sqrt(static_cast<double>(view.nodes.size())))));
  for (std::size_t i = 0; i < view.nodes.size(); ++i) {
    const PreparedNode& node = view.nodes[i];
    std::string kind = node.kind;
    // The character goes in as unsigned because std::tolower is undefined for negative values.
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool small = kind.find("initial") != std::string::npos || kind.find("final") != std::string::npos ||
                       kind.find("decision") != std::string::npos || kind.find("merge") != std::string::npos ||
                       kind.find("start") != std::string::npos || kind.find("done") != std::string::npos;
    const bool bar = kind.find("fork") != std::string::npos || kind.find("join") != std::string::npos;
    LaidOutRect rect;
    rect.x = static_cast<double>(i % columns) * 280.0;
    rect.y = static_cast<double>(i / columns) * 220.0;
    // The small test wins over the bar test when a kind contains words of both groups.
    rect.width = small ? 30.0 : (bar ? 120.0 : 160.0);
    rect.height = small ? 30.0 : (bar ? 8.0 : 120.0);
    input.behavior_layout.positions.insert_or_assign(node.id, rect);
  }
  for (std::size_t e = 0; e < view.edges.size(); ++e) {
    const PreparedEdge& edge = view.edges[e];
    const LaidOutRect* a = input.behavior_layout.positions.find(edge.source);
    const LaidOutRect* b = input.behavior_layout.positions.find(edge.target);
    if (a == nullptr || b == nullptr || edge.source == edge.target) continue;
    // The two index tests are independent: edge 4 can get a route and a label box, edge 3 gets
    // neither.
    if (e % 2 == 0) {
      EdgeSection section;
      section.start_point = Point{a->x + a->width / 2.0, a->y + a->height};
      section.bend_points = {Point{a->x + a->width / 2.0, b->y - 20.0}, Point{b->x + b->width / 2.0, b->y - 20.0}};
      section.end_point = Point{b->x + b->width / 2.0, b->y};
      input.behavior_layout.edge_sections_by_id.insert_or_assign(edge.id, std::vector<EdgeSection>{section});
    }
    if (e % 3 == 1 && !edge.label.empty()) {
      DlkLabelBox box{{(a->x + b->x) / 2.0 + 40.0, (a->y + b->y) / 2.0 + 60.0, 80.0, 16.0}, edge.id, edge.label};
      input.behavior_layout.edge_labels_by_id.insert_or_assign(edge.id, std::vector<DlkLabelBox>{box});
    }
  }
  // The view is moved last, since both loops above read it by reference.
  input.prepared = std::move(view);
  return input;
}

}  // namespace velmar::diagram::testing
