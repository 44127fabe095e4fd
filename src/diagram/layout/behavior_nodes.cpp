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

#include "velmar/common/json_display.hpp"
#include "velmar/common/utf8.hpp"
#include "behavior_internal.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;
using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += common::decode_utf8_at(text, at).length;
  return count;
}

const JsonValue* attributes_of(const JsonValue& node) {
  return json_member_of_kind(node, "attributes", JsonValue::Kind::Object);
}

const JsonValue* attribute_of(const JsonValue& node, std::string_view key) {
  const JsonValue* attributes = attributes_of(node);
  return attributes != nullptr ? attributes->find(key) : nullptr;
}

bool is_non_empty_array(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::Array && value->size() > 0;
}

std::size_t array_length(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::Array ? value->size() : 0;
}

// The parameter list of a row: the primary key when it is a non-empty
// array, else the fallback key when it is one.
const JsonValue* parameter_list(const JsonValue& node, std::string_view primary, std::string_view fallback) {
  const JsonValue* first = attribute_of(node, primary);
  if (is_non_empty_array(first)) return first;
  const JsonValue* second = attribute_of(node, fallback);
  return is_non_empty_array(second) ? second : nullptr;
}

// The compact JSON text of a value, as pin texts show values that are no
// texts.
std::string compact_text(const JsonValue& value) { return common::write_json_compact(value); }

std::string pick_first_nonempty_text(const JsonValue& entry) {
  for (const char* key : {"name", "label"}) {
    const JsonValue* value = entry.find(key);
    if (value == nullptr) continue;
    std::string text = stringify_json_value_or(*value, "");
    if (!text.empty()) return text;
  }
  return stringify_json_value_or(entry, "");
}

double option_texts_width_sum(const JsonValue* list) {
  double sum = 0.0;
  for (std::size_t i = 0; i < list->size(); ++i) {
    sum += static_cast<double>(scalar_count(pin_entry_display_text(list->at(i)))) * 5.4 + 12 + 16;
  }
  return sum;
}

}  // namespace

std::string pin_entry_display_text(const JsonValue& entry) {
  if (entry.kind() == JsonValue::Kind::String) return entry.as_string();
  if (entry.kind() == JsonValue::Kind::Object) {
    for (const char* key : {"name", "label"}) {
      const JsonValue* value = entry.find(key);
      if (value == nullptr) continue;
      return value->kind() == JsonValue::Kind::String ? value->as_string() : compact_text(*value);
    }
    return {};
  }
  return compact_text(entry);
}

std::string behavior_node_kind(const JsonValue& node) {
  std::string kind = member_text(node, "kind");
  if (kind.empty()) return "action";
  for (char& c : kind) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return kind;
}

NodeSize behavior_state_node_size(const JsonValue& node) {
  std::string title = member_text(node, "label");
  if (title.empty()) title = member_text(node, "name");
  double width = static_cast<double>(scalar_count(title)) * 7.4 + 32;
  std::size_t count = 0;
  const JsonValue* attributes = attributes_of(node);
  static constexpr std::array<std::array<std::string_view, 3>, 3> kLines = {{
      {"entry ", "entry", "entryAction"},
      {"do ", "do", "doAction"},
      {"exit ", "exit", "exitAction"},
  }};
  for (const auto& [prefix, key, fallback] : kLines) {
    std::string text = attributes != nullptr ? member_text(*attributes, key) : std::string();
    if (text.empty() && attributes != nullptr) text = member_text(*attributes, fallback);
    if (text.empty()) continue;
    ++count;
    const double line = static_cast<double>(scalar_count(prefix) + scalar_count(text)) * 5.6 + 24;
    width = std::fmax(width, line);
  }
  const double height = count == 0 ? 56.0 : 62.0 + 16.0 * static_cast<double>(count);
  const double clamped = std::fmax(width, 120.0);
  return {std::isnan(clamped) ? 120.0 : std::ceil(clamped), height};
}

std::size_t max_parameter_count(const JsonValue& node) {
  std::size_t count = 0;
  for (const char* key : {"inputs", "inputParameters", "outputs", "outputParameters"}) {
    count = std::max(count, array_length(attribute_of(node, key)));
  }
  return count;
}

double pin_row_min_width(const JsonValue& node) {
  const JsonValue* inputs = parameter_list(node, "inputs", "inputParameters");
  const JsonValue* outputs = parameter_list(node, "outputs", "outputParameters");
  const double a = inputs != nullptr ? std::fmax(2 * option_texts_width_sum(inputs) + 16, 0.0) : 16.0;
  const double c = outputs != nullptr ? 2 * option_texts_width_sum(outputs) + 16 : 16.0;
  return std::fmax(a, c);
}

double pin_label_column_width(const JsonValue& node, std::string_view primary, std::string_view fallback) {
  const JsonValue* pins = parameter_list(node, primary, fallback);
  if (pins == nullptr) return 0.0;
  std::uint32_t longest = 0;
  for (std::size_t i = 0; i < pins->size(); ++i) {
    longest = std::max(longest, common::utf16_length(pick_first_nonempty_text(pins->at(i))));
  }
  return (static_cast<double>(longest) * 4.6 + 12) + 6;
}

NodeSize compute_behavior_node_size(const JsonValue& node, bool state_transition) {
  const JsonValue* size = attribute_of(node, "layoutSize");
  if (size != nullptr && size->kind() == JsonValue::Kind::Array && size->size() == 2 && size->at(0).is_number() &&
      size->at(1).is_number()) {
    return {size->at(0).as_double(), size->at(1).as_double()};
  }
  const std::string kind = behavior_node_kind(node);
  const auto has = [&](std::string_view word) { return kind.find(word) != std::string::npos; };
  if (state_transition) {
    if (has("initial") || has("final")) return {34, 34};
    const NodeSize state = behavior_state_node_size(node);
    if (has("composite")) return {std::fmax(state.width, 340), 320};
    return state;
  }
  if (has("initial") || has("final") || has("start") || has("done")) return {40, 40};
  if (has("decision") || has("merge")) return {76, 76};
  if (has("fork") || has("join")) return {220, 14};
  const JsonValue* pins_top_and_bottom = attribute_of(node, "pinsTopAndBottom");
  if (pins_top_and_bottom != nullptr && pins_top_and_bottom->kind() == JsonValue::Kind::Bool &&
      pins_top_and_bottom->as_bool()) {
    return {std::ceil(std::fmax(pin_row_min_width(node), 220)), 68};
  }
  const double n = static_cast<double>(max_parameter_count(node));
  return {220, std::fmax(16 * n + 20, 68)};
}

std::string normalize_edge_label(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (trimmed.size() == 5) {
    std::string lower(trimmed);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "entry") return {};
  }
  return std::string(trimmed);
}

SharedTransitionPorts group_shared_transition_labels(const JsonValue& prepared) {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> groups;
  const JsonValue* edges = prepared.find("edges");
  const std::size_t count = edges != nullptr && edges->kind() == JsonValue::Kind::Array ? edges->size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& edge = edges->at(i);
    std::string label = normalize_edge_label(member_text(edge, "label"));
    std::string source = member_text(edge, "source");
    std::string target = member_text(edge, "target");
    if (label.empty() || source == target) continue;
    groups[{std::move(target), std::move(label)}].push_back(member_text(edge, "id"));
  }
  SharedTransitionPorts ports;
  std::size_t counter = 0;
  for (const auto& [key, ids] : groups) {
    if (ids.size() < 3) continue;
    const std::string port = key.first + "::shared-transition-" + std::to_string(counter++);
    for (std::size_t i = 0; i < ids.size(); ++i) ports.insert_or_assign(ids[i], std::make_pair(port, i == 0));
  }
  return ports;
}

namespace {

void add_behavior_node(LayoutGraph& graph, const JsonValue& node, bool state_transition,
                       const SharedTransitionPorts& ports, const std::unordered_set<std::string>& targets) {
  const NodeSize size = compute_behavior_node_size(node, state_transition);
  const LayoutGraph::Node added = graph.add_node(LayoutGraph::kRoot, json_member_copy(node, "id"), size.width, size.height);
  if (!ports.empty()) {
    const std::string prefix = member_text(node, "id") + "::shared-transition-";
    std::set<std::string> own;
    for (const auto& [edge, entry] : ports) {
      if (entry.first.starts_with(prefix)) own.insert(entry.first);
    }
    for (const std::string& port : own) graph.add_port(added, JsonValue::string(port), 1, 1, {}, JsonValue());
  }
  // The engine refuses a first-layer node with incoming edges, so an
  // initial state that a transition enters is not pinned.
  if (state_transition && behavior_node_kind(node).find("initial") != std::string::npos &&
      !targets.contains(member_text(node, "id"))) {
    JsonValue options = JsonValue::object();
    options.append_member("dur.layered.layering.layerConstraint", JsonValue::string("FIRST"));
    graph.options(added) = std::move(options);
  }
}

void add_behavior_edge(LayoutGraph& graph, const JsonValue& edge, bool state_transition,
                       const SharedTransitionPorts& ports) {
  const std::string label = normalize_edge_label(member_text(edge, "label"));
  const std::string id = member_text(edge, "id");
  const auto shared = ports.find(id);
  std::optional<LayoutGraph::Label> box;
  if (!label.empty() && (shared == ports.end() || shared->second.second)) {
    const double units = static_cast<double>(common::utf16_length(label));
    JsonValue options = JsonValue::object();
    options.append_member("rer.areruvu.dur.edgeLabels.placement",
                          JsonValue::string(shared != ports.end() ? "HEAD" : "CENTER"));
    options.append_member("rer.areruvu.dur.edgeLabels.inline", JsonValue::string(state_transition ? "true" : "false"));
    box = LayoutGraph::Label{id + "::label", label, std::fmax(6 * units + 8, 38), 16, std::move(options)};
  }
  graph.add_edge(json_member_copy(edge, "id"), json_member_copy(edge, "source"),
                 shared != ports.end() ? JsonValue::string(shared->second.first) : json_member_copy(edge, "target"),
                 std::move(box));
}

std::vector<const JsonValue*> list_of(const JsonValue& object, std::string_view key) {
  std::vector<const JsonValue*> out;
  const JsonValue* list = object.find(key);
  if (list == nullptr || list->kind() != JsonValue::Kind::Array) return out;
  out.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) out.push_back(&list->at(i));
  return out;
}

}  // namespace

std::optional<JsonValue> dlk_label_box_absolute(const JsonValue& label, double dx, double dy) {
  std::string id = member_text(label, "id");
  std::string text = member_text(label, "text");
  if (id.empty() || text.empty()) return std::nullopt;
  JsonValue box = JsonValue::object();
  box.append_member("id", JsonValue::string(std::move(id)));
  box.append_member("text", JsonValue::string(std::move(text)));
  box.append_member("x", JsonValue::number(member_number(label, "x") + dx));
  box.append_member("y", JsonValue::number(member_number(label, "y") + dy));
  box.append_member("width", JsonValue::number(member_number(label, "width")));
  box.append_member("height", JsonValue::number(member_number(label, "height")));
  return box;
}

LayoutGraph behavior_layout_graph(const JsonValue& prepared, bool horizontal, bool state_transition) {
  const SharedTransitionPorts ports =
      state_transition ? group_shared_transition_labels(prepared) : SharedTransitionPorts();
  const std::vector<const JsonValue*> nodes = list_of(prepared, "nodes");
  const std::vector<const JsonValue*> edges = list_of(prepared, "edges");
  std::unordered_set<std::string> targets;
  if (state_transition) {
    for (const JsonValue* edge : edges) {
      if (member_text(*edge, "source") != member_text(*edge, "target")) targets.insert(member_text(*edge, "target"));
    }
  }
  std::string title = member_text(prepared, "title");
  LayoutGraph graph(title.empty() ? std::string("behavior") : std::move(title));
  graph.reserve(nodes.size() + 1, edges.size());
  for (const JsonValue* node : nodes) add_behavior_node(graph, *node, state_transition, ports, targets);
  std::uint32_t longest_label = 0;
  for (const JsonValue* edge : edges) {
    add_behavior_edge(graph, *edge, state_transition, ports);
    longest_label = std::max(longest_label, common::utf16_length(normalize_edge_label(member_text(*edge, "label"))));
  }
  const double l = static_cast<double>(longest_label);
  bool any_parameters = false;
  double right = 0.0;
  double left = 0.0;
  for (const JsonValue* node : nodes) {
    for (const char* key : {"inputs", "inputParameters", "outputs", "outputParameters"}) {
      any_parameters = any_parameters || is_non_empty_array(attribute_of(*node, key));
    }
  }
  if (any_parameters) {
    for (const JsonValue* node : nodes) {
      right = std::fmax(right, pin_label_column_width(*node, "outputs", "outputParameters"));
      left = std::fmax(left, pin_label_column_width(*node, "inputs", "inputParameters"));
    }
  }
  const double p = any_parameters ? (right + left) + 32 : 40.0;
  double between = 0.0;
  double within = 0.0;
  if (horizontal) {
    between = std::fmax(std::fmax(p, 6 * l + 48), 64);
    within = 40;
  } else {
    between = l == 0 ? 64 : 84;
    within = std::fmax(p, 40);
  }
  std::vector<LayoutOptionOverride> overrides = {{"dur.direction", horizontal ? "RIGHT" : "DOWN"}};
  if (!state_transition) {
    overrides.push_back({"dur.spacing.nodeNode", option_number_text(within)});
    overrides.push_back({"dur.layered.spacing.nodeNodeBetweenLayers", option_number_text(between)});
  }
  graph.options(LayoutGraph::kRoot) = root_layout_options(state_transition ? 2 : 3, overrides).to_json();
  return graph;
}

JsonValue behavior_dlk_graph(const JsonValue& prepared, bool horizontal, bool state_transition) {
  return behavior_layout_graph(prepared, horizontal, state_transition).to_dlk_json();
}

LayoutResult<FlatBehaviorLayout> build_behavior_dlk_graph(const JsonValue& prepared, bool horizontal,
                                                          bool state_transition) {
  const LayoutGraph graph = behavior_layout_graph(prepared, horizontal, state_transition);
  auto answer = layout_compound_graph(graph);
  if (!answer) return std::move(answer).error();
  const LaidOutGraph& laid_out = *answer;

  OrderedJsonMap positions;
  for (const LayoutGraph::Node node : graph.children(LayoutGraph::kRoot)) {
    const LaidOutGraph::Box& placed = laid_out.nodes[node];
    JsonValue box = JsonValue::object();
    box.append_member("x", JsonValue::number(placed.x));
    box.append_member("y", JsonValue::number(placed.y));
    box.append_member("width", JsonValue::number(std::isfinite(placed.width) ? placed.width : 200));
    box.append_member("height", JsonValue::number(std::isfinite(placed.height) ? placed.height : 80));
    positions.insert(laid_out.node_ids[node], std::move(box));
  }
  OrderedJsonMap sections;
  // Labels of every edge, by id in byte order, in the root's frame as
  // every edge is.
  std::map<std::string, JsonValue> labels;
  for (const JsonValue& edge : laid_out.edges) {
    std::string id = member_text(edge, "id");
    const JsonValue* list = edge.find("sections");
    if (list != nullptr && list->kind() == JsonValue::Kind::Array) sections.insert(id, *list);
    const std::vector<const JsonValue*> edge_labels = list_of(edge, "labels");
    if (id.empty() || edge_labels.empty()) continue;
    JsonValue boxes = JsonValue::array();
    for (const JsonValue* label : edge_labels) {
      if (auto box = dlk_label_box_absolute(*label, 0.0, 0.0)) boxes.push_back(std::move(*box));
    }
    if (boxes.size() > 0) labels.insert_or_assign(std::move(id), std::move(boxes));
  }
  JsonValue label_object = JsonValue::object();
  for (auto& [id, boxes] : labels) label_object.append_member(id, std::move(boxes));
  JsonValue shared = JsonValue::array();
  if (state_transition) {
    for (const auto& [id, entry] : group_shared_transition_labels(prepared)) {
      if (!entry.second) shared.push_back(JsonValue::string(id));
    }
  }
  FlatBehaviorLayout flat;
  flat.layout = JsonValue::object();
  flat.layout.append_member("positions", std::move(positions).to_json());
  flat.layout.append_member("edgeSectionsById", std::move(sections).to_json());
  flat.layout.append_member("edgeLabelsById", std::move(label_object));
  flat.layout.append_member("sharedLabelEdgeIds", std::move(shared));
  flat.width = finite_or_zero(laid_out.nodes[LayoutGraph::kRoot].width);
  flat.height = finite_or_zero(laid_out.nodes[LayoutGraph::kRoot].height);
  return flat;
}

std::optional<JsonValue> layout_succession_chain(const JsonValue& prepared) {
  const JsonValue* meta = prepared.find("meta");
  const JsonValue* typed = meta != nullptr ? meta->find("typedProjection") : nullptr;
  if (typed == nullptr || !json_values_equal(*typed, JsonValue::boolean(true))) return std::nullopt;
  const std::vector<const JsonValue*> nodes = list_of(prepared, "nodes");
  const std::vector<const JsonValue*> edges = list_of(prepared, "edges");
  const std::size_t n = nodes.size();
  if (n < 3 || edges.size() != n - 1) return std::nullopt;
  std::unordered_map<std::string, const JsonValue*> by_id;
  for (const JsonValue* node : nodes) {
    const JsonValue* lane = attribute_of(*node, "swimLane");
    if (lane != nullptr && !stringify_json_value_or(*lane, "").empty()) return std::nullopt;
    std::string id = member_text(*node, "id");
    if (id.empty() || !by_id.emplace(std::move(id), node).second) return std::nullopt;
  }
  std::unordered_map<std::string, std::pair<std::string, std::string>> successor;
  std::unordered_set<std::string> targets;
  for (const JsonValue* edge : edges) {
    const JsonValue* succession = attribute_of(*edge, "succession");
    if (succession == nullptr || succession->kind() != JsonValue::Kind::Bool || !succession->as_bool()) {
      return std::nullopt;
    }
    std::string source = member_text(*edge, "source");
    std::string target = member_text(*edge, "target");
    std::string id = member_text(*edge, "id");
    if (!by_id.contains(source) || !by_id.contains(target) || id.empty()) return std::nullopt;
    if (!targets.insert(target).second) return std::nullopt;
    if (!successor.emplace(std::move(source), std::make_pair(std::move(target), std::move(id))).second) {
      return std::nullopt;
    }
  }
  std::optional<std::string> start;
  for (const JsonValue* node : nodes) {
    std::string id = member_text(*node, "id");
    if (targets.contains(id)) continue;
    if (start) return std::nullopt;
    start = std::move(id);
  }
  if (!start) return std::nullopt;
  std::vector<std::string> chain;
  std::unordered_set<std::string> visited;
  for (std::string current = *start;;) {
    if (!visited.insert(current).second) return std::nullopt;
    chain.push_back(current);
    const auto next = successor.find(current);
    if (next == successor.end()) break;
    current = next->second.first;
  }
  if (chain.size() != n) return std::nullopt;
  double w_max = 0.0;
  double h_max = 0.0;
  for (const JsonValue* node : nodes) {
    const NodeSize size = compute_behavior_node_size(*node, false);
    w_max = std::fmax(w_max, size.width);
    h_max = std::fmax(h_max, size.height);
  }
  for (const JsonValue* node : nodes) {
    const NodeSize size = compute_behavior_node_size(*node, false);
    if (!(size.width == w_max && size.height == h_max)) return std::nullopt;
  }
  std::uint32_t longest = 0;
  for (const JsonValue* edge : edges) longest = std::max(longest, common::utf16_length(member_text(*edge, "label")));
  const double l = static_cast<double>(longest);
  double out_w = 0.0;
  double in_w = 0.0;
  for (const JsonValue* node : nodes) {
    out_w = std::fmax(out_w, pin_label_column_width(*node, "outputs", "outputParameters"));
    in_w = std::fmax(in_w, pin_label_column_width(*node, "inputs", "inputParameters"));
  }
  const double first_gap = std::fmax(6 * l + 36, 56);
  const double parameter_gap = out_w + in_w + 32;
  const double col_gap = std::isnan(parameter_gap) ? first_gap : std::fmax(first_gap, parameter_gap);
  const double row_gap = longest == 0 ? 56 : 76;
  std::size_t columns = 1;
  double best = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t c = 1; c <= n; ++c) {
    const double r = std::ceil(static_cast<double>(n) / static_cast<double>(c));
    const double gw = static_cast<double>(c) * w_max + static_cast<double>(c - 1) * col_gap;
    const double gh = r * h_max + (r - 1) * row_gap;
    const double score = std::abs(std::log(gw / gh / 1.5));
    const bool better = c == 1 || (!std::isnan(score) && (std::isnan(best) || score < best));
    if (better) {
      best = score;
      columns = c;
    }
  }
  OrderedJsonMap positions;
  std::vector<LaidOutRect> boxes;
  boxes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i / columns;
    const std::size_t p = i % columns;
    const std::size_t column = row % 2 == 0 ? p : columns - 1 - p;
    const NodeSize size = compute_behavior_node_size(*by_id.at(chain[i]), false);
    const double x = (w_max + col_gap) * static_cast<double>(column) + 80 + (w_max - size.width) / 2;
    const double y = (h_max + row_gap) * static_cast<double>(row) + 80 + (h_max - size.height) / 2;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
      return std::nullopt;
    }
    JsonValue box = JsonValue::object();
    box.append_member("x", JsonValue::number(x));
    box.append_member("y", JsonValue::number(y));
    box.append_member("width", JsonValue::number(size.width));
    box.append_member("height", JsonValue::number(size.height));
    positions.insert(chain[i], std::move(box));
    boxes.push_back({x, y, size.width, size.height});
  }
  OrderedJsonMap sections;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const LaidOutRect& a = boxes[i];
    const LaidOutRect& b = boxes[i + 1];
    Point start;
    Point end;
    if (std::abs(a.y - b.y) < 1) {
      if (b.x > a.x) {
        start = {a.x + a.width, a.y + a.height / 2};
        end = {b.x, b.y + a.height / 2};
      } else {
        start = {a.x, a.y + a.height / 2};
        end = {b.x + b.width, b.y + a.height / 2};
      }
    } else {
      start = {a.x + a.width / 2, a.y + a.height};
      end = {b.x + b.width / 2, b.y};
    }
    JsonValue section = JsonValue::object();
    section.append_member("startPoint", point_json(start.x, start.y));
    section.append_member("endPoint", point_json(end.x, end.y));
    JsonValue list = JsonValue::array();
    list.push_back(std::move(section));
    sections.insert(successor.at(chain[i]).second, std::move(list));
  }
  JsonValue result = JsonValue::object();
  result.append_member("positions", std::move(positions).to_json());
  result.append_member("edgeSectionsById", std::move(sections).to_json());
  result.append_member("edgeLabelsById", JsonValue::object());
  return result;
}

}  // namespace velmar::diagram
