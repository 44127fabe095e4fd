// Behaviour nodes and the two single-level layouts: node kinds and sizes,
// pin widths, edge labels and shared transition ports, the flat DLK graph
// with its read-back, and the succession chain.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

// Text lengths and pin counts become node sizes and gaps first, and both layouts build on those.
// behavior_layout_graph groups shared transitions, adds the nodes with their ports, then the edges
// that refer to those ports; build_behavior_dlk_graph runs the engine on that graph and copies
// boxes, sections and labels into a draft. layout_succession_chain does without the engine: it
// computes a back-and-forth grid itself and returns no value unless the input is one unbranched
// line of equally sized nodes. finished_behavior_layout then moves a draft into the keyed result.
// The graph input holds pointers, so the view behind it must outlive these calls.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += common::decode_utf8_at(text, at).length;
  return count;
}

// Each pin takes 5.4 per scalar of its label plus 12 and 16, so a five-letter label counts 27 + 28
// = 55. parameter_pin_geometry advances by the same step when it places pins along the top or
// bottom, so the two formulas have to change together.
double option_texts_width_sum(const std::vector<BehaviorPin>& pins) {
  double sum = 0.0;
  for (const BehaviorPin& pin : pins) sum += static_cast<double>(scalar_count(pin.label)) * 5.4 + 12 + 16;
  return sum;
}

}  // namespace

// The input borrows the view's nodes and edges by address. Adding to or reordering the view's
// vectors while the input is in use would leave those pointers dangling or pointing at other
// elements.
BehaviorGraphInput whole_behavior_graph(const BehaviorView& view) {
  BehaviorGraphInput input{view.title, view.typed_projection, {}, {}};
  input.nodes.reserve(view.nodes.size());
  input.edges.reserve(view.edges.size());
  for (const BehaviorNode& node : view.nodes) input.nodes.push_back(&node);
  for (const BehaviorEdge& edge : view.edges) input.edges.push_back(&edge);
  return input;
}

// Lowers ASCII letters and leaves other bytes alone, so the result does not depend on the locale.
// An empty kind counts as "action", which matches none of the special shapes in
// compute_behavior_node_size.
std::string behavior_node_kind(const BehaviorNode& node) {
  std::string kind = node.kind;
  if (kind.empty()) return "action";
  for (char& c : kind) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return kind;
}

// The width is the widest of the title at 7.4 per scalar plus 32 and each filled action line at
// 5.6 per scalar plus 24, prefix and its space included, with a floor of 120. With a short title
// and one entry text of 20 scalars, the line gives 26 * 5.6 + 24 = 169.6, so the node is 170 wide
// and 78 high.
NodeSize behavior_state_node_size(const BehaviorNode& node) {
  double width = static_cast<double>(scalar_count(node.title)) * 7.4 + 32;
  std::size_t count = 0;
  const std::array<std::pair<std::string_view, const std::string*>, 3> lines = {{
      {"entry ", &node.entry},
      {"do ", &node.do_action},
      {"exit ", &node.exit},
  }};
  for (const auto& [prefix, text] : lines) {
    if (text->empty()) continue;
    ++count;
    const double line = static_cast<double>(scalar_count(prefix) + scalar_count(*text)) * 5.6 + 24;
    width = std::fmax(width, line);
  }
  // The first action line raises the height from 56 to 78, and each further one adds 16, up to 110
  // with all three.
  const double height = count == 0 ? 56.0 : 62.0 + 16.0 * static_cast<double>(count);
  const double clamped = std::fmax(width, 120.0);
  return {std::isnan(clamped) ? 120.0 : std::ceil(clamped), height};
}

// Doubling the sum keeps the pin row inside the left half of the node. One five-letter pin asks
// for 2 * 55 + 16 = 126, while its label ends at 58. The space to the right of the row is where
// route_parameter_pins anchors successions. An empty row asks for 16.
double pin_row_min_width(const BehaviorNode& node) {
  const double a = !node.inputs.empty() ? std::fmax(2 * option_texts_width_sum(node.inputs) + 16, 0.0) : 16.0;
  const double c = !node.outputs.empty() ? 2 * option_texts_width_sum(node.outputs) + 16 : 16.0;
  return std::fmax(a, c);
}

// Measures the longest `measured` text in UTF-16 units, not the `label` scalars used for the pin
// rows. Ten units give 46 + 12 + 6 = 64. A node without pins on that side adds nothing to the gap.
double pin_label_column_width(const std::vector<BehaviorPin>& pins) {
  if (pins.empty()) return 0.0;
  std::uint32_t longest = 0;
  for (const BehaviorPin& pin : pins) longest = std::max(longest, common::utf16_length(pin.measured));
  return (static_cast<double>(longest) * 4.6 + 12) + 6;
}

// The tests run from top to bottom and the first match decides, so their order is part of the
// result. State graphs return from their own branch and never reach the decision, fork or pin
// cases.
NodeSize compute_behavior_node_size(const BehaviorNode& node, bool state_transition) {
  // A size already set on the node wins over its kind, text and pins, so the minimum widths below
  // do not apply to it.
  if (node.layout_size) return *node.layout_size;
  const std::string kind = behavior_node_kind(node);
  // Kinds are matched by substring, so "initialstate" passes the test for "initial". A new kind
  // whose name contains one of these words takes that shape too.
  const auto has = [&](std::string_view word) { return kind.find(word) != std::string::npos; };
  if (state_transition) {
    if (has("initial") || has("final")) return {34, 34};
    const NodeSize state = behavior_state_node_size(node);
    // A composite is at least 340 wide but has a fixed height of 320, whatever its action lines
    // would need.
    if (has("composite")) return {std::fmax(state.width, 340), 320};
    return state;
  }
  if (has("initial") || has("final") || has("start") || has("done")) return {40, 40};
  if (has("decision") || has("merge")) return {76, 76};
  if (has("fork") || has("join")) return {220, 14};
  if (node.pins_top_and_bottom) return {std::ceil(std::fmax(pin_row_min_width(node), 220)), 68};
  // Pins at the sides are 16 apart, as in parameter_pin_geometry. Up to three parameters fit the
  // minimum height of 68; four give 84, and the last of four pins on one side then sits at 70.
  const double n = static_cast<double>(node.parameter_count);
  return {220, std::fmax(16 * n + 20, 68)};
}

// Trims the text and turns a label that is just "entry", in any letter case, into an empty one,
// which the callers treat as no label. Longer texts such as "re-entry" stay.
std::string normalize_edge_label(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  // The byte length is tested first, so a lowered copy is made only for texts that could be the
  // five-letter word.
  if (trimmed.size() == 5) {
    std::string lower(trimmed);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "entry") return {};
  }
  return std::string(trimmed);
}

// Transitions with the same target and the same normalized label meet at one port when there are
// at least three of them. Four "done" edges into B all end at B::shared-transition-0, and the flag
// is true just for the first in input order, which carries the label for the group. Unlabelled
// edges and self-loops stay out.
SharedTransitionPorts group_shared_transition_labels(const std::vector<const BehaviorEdge*>& edges) {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> groups;
  for (const BehaviorEdge* edge : edges) {
    std::string label = normalize_edge_label(edge->label);
    if (label.empty() || edge->source == edge->target) continue;
    groups[{edge->target, std::move(label)}].push_back(edge->id);
  }
  SharedTransitionPorts ports;
  std::size_t counter = 0;
  // The ordered map yields groups by target, then by label, so the port numbers do not depend on
  // the order of the edges. The counter runs across all targets, and groups below three use up no
  // number.
  for (const auto& [key, ids] : groups) {
    if (ids.size() < 3) continue;
    const std::string port = key.first + "::shared-transition-" + std::to_string(counter++);
    for (std::size_t i = 0; i < ids.size(); ++i) ports.insert_or_assign(ids[i], std::make_pair(port, i == 0));
  }
  return ports;
}

// Empties the draft: its containers are moved into the result, so a caller must not read them
// afterwards.
BehaviorLayoutResult finished_behavior_layout(BehaviorLayoutDraft&& draft) {
  BehaviorLayoutResult out;
  out.positions = common::KeySortedMap<LaidOutRect>::from_entries(std::move(draft.positions).release());
  out.edge_sections_by_id =
      common::KeySortedMap<std::vector<EdgeSection>>::from_entries(std::move(draft.edge_sections).release());
  out.edge_labels_by_id =
      common::KeySortedMap<std::vector<DlkLabelBox>>::from_entries(std::move(draft.edge_labels).release());
  out.shared_label_edge_ids = common::KeySortedSet::from_texts(std::move(draft.shared));
  return out;
}

namespace {

// Creates the ports that add_behavior_edge later names as edge ends, which is why the nodes have
// to be added before the edges.
void add_behavior_node(LayoutGraph& graph, const BehaviorNode& node, bool state_transition,
                       const SharedTransitionPorts& ports, const std::unordered_set<std::string>& targets) {
  const NodeSize size = compute_behavior_node_size(node, state_transition);
  const LayoutGraph::Node added = graph.add_node(LayoutGraph::kRoot, node.id, size.width, size.height);
  if (!ports.empty()) {
    // The separator belongs to the prefix, so node "A" does not pick up the ports of node "AB".
    // The text must stay the same as the one built in group_shared_transition_labels.
    const std::string prefix = node.id + "::shared-transition-";
    // Each edge of a group lists the same port, so the set leaves one copy of it, and it also
    // fixes the order in which ports are added.
    std::set<std::string> own;
    for (const auto& [edge, entry] : ports) {
      if (entry.first.starts_with(prefix)) own.insert(entry.first);
    }
    for (const std::string& port : own) graph.add_port(added, port, 1, 1, {}, {});
  }
  // The engine refuses a first-layer node with incoming edges, so an
  // initial state that a transition enters is not pinned.
  if (state_transition && behavior_node_kind(node).find("initial") != std::string::npos &&
      !targets.contains(node.id)) {
    graph.options(added) = {{"dur.layered.layering.layerConstraint", "FIRST"}};
  }
}

// An edge of a shared group ends at the group's port instead of at the target node. Its label box
// is left out unless it is the first of the group, so the text appears once.
void add_behavior_edge(LayoutGraph& graph, const BehaviorEdge& edge, bool state_transition,
                       const SharedTransitionPorts& ports) {
  const std::string label = normalize_edge_label(edge.label);
  const auto shared = ports.find(edge.id);
  std::optional<LayoutGraph::Label> box;
  if (!label.empty() && (shared == ports.end() || shared->second.second)) {
    const double units = static_cast<double>(common::utf16_length(label));
    diagram_layout::LayoutOptions options = {
        {"rer.areruvu.dur.edgeLabels.placement", shared != ports.end() ? "HEAD" : "CENTER"},
        {"rer.areruvu.dur.edgeLabels.inline", state_transition ? "true" : "false"}};
    // The box takes 6 per UTF-16 unit plus 8, at least 38: "done" gives 32 and is raised to 38,
    // ten units give 68. The engine gets this size, so it has to cover the drawn text.
    box = LayoutGraph::Label{edge.id + "::label", label, std::fmax(6 * units + 8, 38), 16, std::move(options)};
  }
  graph.add_edge(edge.id, edge.source, shared != ports.end() ? shared->second.first : edge.target, std::move(box));
}

// A laid-out section, a coordinate the engine left without a value read
// as 0.
EdgeSection exported_section(const LaidOutGraph::Section& section) {
  EdgeSection out;
  out.start_point = edge_point_or_zero(section.start);
  out.end_point = edge_point_or_zero(section.end);
  out.bend_points.reserve(section.bends.size());
  for (const LaidOutGraph::Point& bend : section.bends) out.bend_points.push_back(edge_point_or_zero(bend));
  return out;
}

}  // namespace

// Building has a fixed order: ports are grouped first, then nodes are added, then edges, since
// each step refers to what the one before it made. The gaps come last, from the longest label and
// the widest pin columns.
LayoutGraph behavior_layout_graph(const BehaviorGraphInput& input, bool horizontal, bool state_transition) {
  const SharedTransitionPorts ports =
      state_transition ? group_shared_transition_labels(input.edges) : SharedTransitionPorts();
  // Self-loops are left out here, so an initial state whose sole incoming edge is its own loop is
  // still pinned to the first layer.
  std::unordered_set<std::string> targets;
  if (state_transition) {
    for (const BehaviorEdge* edge : input.edges) {
      if (edge->source != edge->target) targets.insert(edge->target);
    }
  }
  LayoutGraph graph(input.title.empty() ? std::string("behavior") : std::string(input.title));
  graph.reserve(input.nodes.size() + 1, input.edges.size());
  for (const BehaviorNode* node : input.nodes) add_behavior_node(graph, *node, state_transition, ports, targets);
  std::uint32_t longest_label = 0;
  for (const BehaviorEdge* edge : input.edges) {
    add_behavior_edge(graph, *edge, state_transition, ports);
    // The normalized text is measured, so an "entry" label, which gets no box, does not widen the
    // gaps either.
    longest_label = std::max(longest_label, common::utf16_length(normalize_edge_label(edge->label)));
  }
  const double l = static_cast<double>(longest_label);
  bool any_parameters = false;
  double right = 0.0;
  double left = 0.0;
  for (const BehaviorNode* node : input.nodes) {
    any_parameters = any_parameters || !node->inputs.empty() || !node->outputs.empty();
  }
  if (any_parameters) {
    for (const BehaviorNode* node : input.nodes) {
      right = std::fmax(right, pin_label_column_width(node->outputs));
      left = std::fmax(left, pin_label_column_width(node->inputs));
    }
  }
  // Pin labels at the sides stick out of their nodes, so a sideways gap has to hold the output
  // column of one node and the input column of its neighbour. Columns of 64 and 46 give 142;
  // without any pins the value is 40.
  const double p = any_parameters ? (right + left) + 32 : 40.0;
  double between = 0.0;
  double within = 0.0;
  // The sideways gap lies between layers when the flow runs to the right and within a layer when
  // it runs down, so the pin width goes to a different spacing in each case. To the right, the gap
  // must also hold the edge label: ten units need 6 * 10 + 48 = 108.
  if (horizontal) {
    between = std::fmax(std::fmax(p, 6 * l + 48), 64);
    within = 40;
  } else {
    between = l == 0 ? 64 : 84;
    within = std::fmax(p, 40);
  }
  std::vector<LayoutOptionOverride> overrides = {{"dur.direction", horizontal ? "RIGHT" : "DOWN"}};
  // State graphs receive the direction alone; the two gaps computed above are passed on just for
  // the other graphs.
  if (!state_transition) {
    overrides.push_back({"dur.spacing.nodeNode", option_number_text(within)});
    overrides.push_back({"dur.layered.spacing.nodeNodeBetweenLayers", option_number_text(between)});
  }
  graph.options(LayoutGraph::kRoot) = root_layout_options(state_transition ? 2 : 3, overrides);
  return graph;
}

// An engine failure is handed to the caller as the error, and no partial layout is returned.
LayoutResult<FlatBehaviorLayout> build_behavior_dlk_graph(const BehaviorGraphInput& input, bool horizontal,
                                                          bool state_transition) {
  const LayoutGraph graph = behavior_layout_graph(input, horizontal, state_transition);
  auto answer = layout_compound_graph(graph);
  if (!answer) return std::move(answer).error();
  const LaidOutGraph& laid_out = *answer;

  FlatBehaviorLayout flat;
  // The handles of the input graph also index the laid-out nodes, so the graph has to stay
  // unchanged and alive until the read-back is done.
  for (const LayoutGraph::Node node : graph.children(LayoutGraph::kRoot)) {
    const LaidOutGraph::Box& placed = laid_out.nodes[node];
    flat.layout.positions.insert(laid_out.node_ids[node],
                                 LaidOutRect{placed.x, placed.y, std::isfinite(placed.width) ? placed.width : 200,
                                             std::isfinite(placed.height) ? placed.height : 80});
  }
  // Labels of every edge, by id in byte order, in the root's frame as
  // every edge is.
  std::map<std::string, std::vector<DlkLabelBox>> labels;
  for (const LaidOutGraph::Edge& edge : laid_out.edges) {
    // An edge that came back without sections gets no entry at all, so a lookup by its id finds
    // nothing instead of an empty route.
    if (!edge.sections.empty()) {
      std::vector<EdgeSection> sections;
      sections.reserve(edge.sections.size());
      for (const LaidOutGraph::Section& section : edge.sections) sections.push_back(exported_section(section));
      flat.layout.edge_sections.insert(edge.id, std::move(sections));
    }
    if (edge.id.empty()) continue;
    std::vector<DlkLabelBox> boxes;
    for (const LaidOutGraph::EdgeLabel& label : edge.labels) {
      if (label.id.empty() || label.text.empty()) continue;
      boxes.push_back(DlkLabelBox{{edge_coordinate_or_zero(label.box.x), edge_coordinate_or_zero(label.box.y),
                                   edge_coordinate_or_zero(label.box.width), edge_coordinate_or_zero(label.box.height)},
                                  label.id,
                                  label.text});
    }
    // Labels are stored by edge id, so for a repeated id the last edge with usable boxes replaces
    // the earlier ones.
    if (!boxes.empty()) labels.insert_or_assign(edge.id, std::move(boxes));
  }
  for (auto& [id, boxes] : labels) flat.layout.edge_labels.insert(id, std::move(boxes));
  // Grouping the same edges again gives the same result as in behavior_layout_graph. Edges whose
  // flag is false had their label left out of the graph, and they are reported here so that the
  // absent label can be told from an edge that has none.
  if (state_transition) {
    for (const auto& [id, entry] : group_shared_transition_labels(input.edges)) {
      if (!entry.second) flat.layout.shared.push_back(id);
    }
  }
  flat.width = finite_or_zero(laid_out.nodes[LayoutGraph::kRoot].width);
  flat.height = finite_or_zero(laid_out.nodes[LayoutGraph::kRoot].height);
  return flat;
}


// Accepts a typed projection whose nodes, outside any swim lane, form one unbranched path of
// successions. Each other input ends in nullopt before anything is handed out, so a caller never
// sees half a chain.
std::optional<BehaviorLayoutDraft> layout_succession_chain(const BehaviorGraphInput& input) {
  if (!input.typed_projection) return std::nullopt;
  const std::vector<const BehaviorNode*>& nodes = input.nodes;
  const std::vector<const BehaviorEdge*>& edges = input.edges;
  const std::size_t n = nodes.size();
  // A path through n nodes has exactly n - 1 edges, which rules out most other graphs before any
  // map is built.
  if (n < 3 || edges.size() != n - 1) return std::nullopt;
  std::unordered_map<std::string_view, const BehaviorNode*> by_id;
  for (const BehaviorNode* node : nodes) {
    if (!node->swim_lane.empty()) return std::nullopt;
    // Ids are the keys of each later lookup, so an empty or repeated one ends the attempt.
    if (node->id.empty() || !by_id.emplace(node->id, node).second) return std::nullopt;
  }
  std::unordered_map<std::string_view, std::pair<std::string_view, std::string_view>> successor;
  std::unordered_set<std::string_view> targets;
  for (const BehaviorEdge* edge : edges) {
    if (!edge->succession) return std::nullopt;
    if (!by_id.contains(edge->source) || !by_id.contains(edge->target) || edge->id.empty()) return std::nullopt;
    // A second edge into the same target would be a merge, and the emplace below likewise refuses
    // a second edge out of the same source.
    if (!targets.insert(edge->target).second) return std::nullopt;
    if (!successor.emplace(edge->source, std::make_pair(std::string_view(edge->target), std::string_view(edge->id)))
             .second) {
      return std::nullopt;
    }
  }
  std::optional<std::string_view> start;
  for (const BehaviorNode* node : nodes) {
    if (targets.contains(node->id)) continue;
    if (start) return std::nullopt;
    start = node->id;
  }
  if (!start) return std::nullopt;
  std::vector<std::string_view> chain;
  std::unordered_set<std::string_view> visited;
  for (std::string_view current = *start;;) {
    if (!visited.insert(current).second) return std::nullopt;
    chain.push_back(current);
    const auto next = successor.find(current);
    if (next == successor.end()) break;
    current = next->second.first;
  }
  // The counts alone do not prove a single path. A to B together with C to D and D to C has four
  // nodes, three edges and distinct targets, but the walk from A stops after two nodes and the
  // chain is refused.
  if (chain.size() != n) return std::nullopt;
  double w_max = 0.0;
  double h_max = 0.0;
  for (const BehaviorNode* node : nodes) {
    const NodeSize size = compute_behavior_node_size(*node, false);
    w_max = std::fmax(w_max, size.width);
    h_max = std::fmax(h_max, size.height);
  }
  for (const BehaviorNode* node : nodes) {
    const NodeSize size = compute_behavior_node_size(*node, false);
    // The grid uses one cell size, so each node must match the largest width and height exactly. A
    // 76 by 76 decision among 220 by 68 actions ends the attempt, as does a size that is not a
    // number.
    if (!(size.width == w_max && size.height == h_max)) return std::nullopt;
  }
  std::uint32_t longest = 0;
  for (const BehaviorEdge* edge : edges) longest = std::max(longest, common::utf16_length(edge->label));
  const double l = static_cast<double>(longest);
  double out_w = 0.0;
  double in_w = 0.0;
  for (const BehaviorNode* node : nodes) {
    out_w = std::fmax(out_w, pin_label_column_width(node->outputs));
    in_w = std::fmax(in_w, pin_label_column_width(node->inputs));
  }
  // Labels of successions within a row sit in this gap: ten units need 6 * 10 + 36 = 96, and the
  // minimum is 56. The pin columns of two neighbours can widen it further.
  const double first_gap = std::fmax(6 * l + 36, 56);
  const double parameter_gap = out_w + in_w + 32;
  const double col_gap = std::isnan(parameter_gap) ? first_gap : std::fmax(first_gap, parameter_gap);
  const double row_gap = longest == 0 ? 56 : 76;
  std::size_t columns = 1;
  double best = std::numeric_limits<double>::quiet_NaN();
  // Tries each column count and keeps the grid whose width to height ratio is nearest 1.5. The
  // logarithm weighs twice too wide the same as twice too high. Six nodes of 220 by 68 with gaps
  // of 56 give 496 by 316 in two columns, a ratio of about 1.57, against 772 by 192 in three, so
  // two columns win.
  for (std::size_t c = 1; c <= n; ++c) {
    const double r = std::ceil(static_cast<double>(n) / static_cast<double>(c));
    const double gw = static_cast<double>(c) * w_max + static_cast<double>(c - 1) * col_gap;
    const double gh = r * h_max + (r - 1) * row_gap;
    const double score = std::abs(std::log(gw / gh / 1.5));
    // The first count is taken unconditionally, so `columns` and `best` have a start. Later ones
    // must be strictly better, so a tie keeps fewer columns, and a score that is not a number
    // never wins.
    const bool better = c == 1 || (!std::isnan(score) && (std::isnan(best) || score < best));
    if (better) {
      best = score;
      columns = c;
    }
  }
  BehaviorLayoutDraft result;
  std::vector<LaidOutRect> boxes;
  boxes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i / columns;
    const std::size_t p = i % columns;
    // Odd rows run backwards, so the last node of a row and the first of the next share a column.
    // With two columns, the third node goes to row 1, column 1, directly below the second; in the
    // example above that is x = 276 + 80 = 356 and y = 124 + 80 = 204.
    const std::size_t column = row % 2 == 0 ? p : columns - 1 - p;
    const NodeSize size = compute_behavior_node_size(*by_id.at(chain[i]), false);
    const double x = (w_max + col_gap) * static_cast<double>(column) + 80 + (w_max - size.width) / 2;
    const double y = (h_max + row_gap) * static_cast<double>(row) + 80 + (h_max - size.height) / 2;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
      return std::nullopt;
    }
    result.positions.insert(std::string(chain[i]), LaidOutRect{x, y, size.width, size.height});
    boxes.push_back({x, y, size.width, size.height});
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const LaidOutRect& a = boxes[i];
    const LaidOutRect& b = boxes[i + 1];
    Point start_point;
    Point end_point;
    // Boxes in the same row are joined side to side, and the x test picks the facing sides because
    // the direction alternates by row. Across rows the line runs from bottom centre to top centre,
    // which is straight down since both boxes share a column.
    if (std::abs(a.y - b.y) < 1) {
      if (b.x > a.x) {
        start_point = {a.x + a.width, a.y + a.height / 2};
        end_point = {b.x, b.y + a.height / 2};
      } else {
        start_point = {a.x, a.y + a.height / 2};
        end_point = {b.x + b.width, b.y + a.height / 2};
      }
    } else {
      start_point = {a.x + a.width / 2, a.y + a.height};
      end_point = {b.x + b.width / 2, b.y};
    }
    result.edge_sections.insert(std::string(successor.at(chain[i]).second),
                                {EdgeSection{start_point, {}, end_point}});
  }
  return result;
}

}  // namespace velmar::diagram
