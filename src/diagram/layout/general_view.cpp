// The general-view layout: selection of the nodes and edges that take part,
// the containment decision, the DLK graph (package groups, chunks of long
// child lists, label boxes), one engine run and the read-back of absolute
// positions and routes.

#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/node/edge_labels.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

constexpr std::size_t kChunkThreshold = 8;

struct GeneralSelection {
  std::vector<const JsonValue*> nodes;
  std::vector<const JsonValue*> edges;
};

std::string general_edge_kind_text(const JsonValue& edge) {
  std::string kind = member_text(edge, "edgeKind");
  if (kind.empty()) kind = member_text(edge, "label");
  return kind;
}

std::unordered_set<std::string> collect_origin_node_ids(const std::vector<const JsonValue*>& edges) {
  std::unordered_set<std::string> origins;
  for (const JsonValue* edge : edges) {
    const JsonValue* attributes = edge->find("attributes");
    const JsonValue* origin = attributes != nullptr ? attributes->find("originNodeId") : nullptr;
    if (origin == nullptr || origin->kind() != JsonValue::Kind::String || origin->as_string().empty()) continue;
    const std::string& id = origin->as_string();
    if (id == member_text(*edge, "source") || id == member_text(*edge, "target")) continue;
    if (relationship_style_of_kind(general_edge_kind_text(*edge)) == RelationshipStyle::Hierarchy) continue;
    origins.insert(id);
  }
  return origins;
}

GeneralSelection select_general_view_elements(const JsonValue& prepared) {
  GeneralSelection selection;
  const std::vector<const JsonValue*> edges = json_element_addresses(prepared.find("edges"));
  const std::unordered_set<std::string> origins = collect_origin_node_ids(edges);
  std::unordered_set<std::string> selected_ids;
  for (const JsonValue* node : json_element_addresses(prepared.find("nodes"))) {
    const std::string kind = member_text(*node, "kind");
    if (!is_drawable_node_kind(kind) || is_connection_usage_kind(kind)) continue;
    std::string id = member_text(*node, "id");
    if (origins.contains(id)) continue;
    selected_ids.insert(std::move(id));
    selection.nodes.push_back(node);
  }
  for (const JsonValue* edge : edges) {
    if (selected_ids.contains(member_text(*edge, "source")) && selected_ids.contains(member_text(*edge, "target"))) {
      selection.edges.push_back(edge);
    }
  }
  return selection;
}

std::unordered_map<std::string, std::string> build_containment_parent_map(const std::vector<const JsonValue*>& edges) {
  std::unordered_map<std::string, std::string> parents;
  for (const JsonValue* edge : edges) {
    const bool containment = relationship_style_of_kind(general_edge_kind_text(*edge)) == RelationshipStyle::Hierarchy ||
                             edge_kind_of(member_text(*edge, "edgeKind")) == EdgeKind::NoncompositeMembership;
    if (containment) parents[member_text(*edge, "target")] = member_text(*edge, "source");
  }
  return parents;
}

JsonValue dlk_node_for_prepared(const JsonValue& node) {
  const GeneralNodeMeasure measure = measure_general_node(node);
  JsonValue out = JsonValue::object();
  out.append_member("id", json_member_copy(node, "id"));
  out.append_member("width", JsonValue::number(measure.width));
  out.append_member("height", JsonValue::number(measure.height));
  return out;
}

JsonValue compound_node(std::string id, std::string_view padding, std::vector<JsonValue> children) {
  JsonValue options = JsonValue::object();
  options.append_member("dur.direction", JsonValue::string("DOWN"));
  options.append_member("dur.padding", JsonValue::string(std::string(padding)));
  JsonValue list = JsonValue::array();
  list.reserve(children.size());
  for (JsonValue& child : children) list.push_back(std::move(child));
  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(std::move(id)));
  node.append_member("layoutOptions", std::move(options));
  node.append_member("children", std::move(list));
  return node;
}

// More than eight children are stacked in runs of ceil(sqrt(n) / 2).
std::vector<JsonValue> chunk_layout_children(const std::string& parent, std::vector<JsonValue> children) {
  const std::size_t n = children.size();
  if (n <= kChunkThreshold) return children;
  std::size_t run = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n)) * 0.5));
  if (run == 0) run = 1;
  std::vector<JsonValue> chunks;
  for (std::size_t start = 0, index = 0; start < n; start += run, ++index) {
    std::vector<JsonValue> part;
    for (std::size_t i = start; i < n && i < start + run; ++i) part.push_back(std::move(children[i]));
    chunks.push_back(compound_node(parent + "#chunk" + std::to_string(index), "[top=8,left=8,bottom=8,right=8]",
                                   std::move(part)));
  }
  return chunks;
}

// The label box of a prepared edge that reads as a laid-out edge record.
std::optional<EdgeLabelEstimate> prepared_edge_label_box(const JsonValue& edge) {
  auto record = read_laid_out_edge(edge);
  if (!record) return std::nullopt;
  return general_edge_label_box(*record);
}

JsonValue general_dlk_edge(const JsonValue& edge) {
  JsonValue out = JsonValue::object();
  out.append_member("id", json_member_copy(edge, "id"));
  JsonValue sources = JsonValue::array();
  sources.push_back(json_member_copy(edge, "source"));
  JsonValue targets = JsonValue::array();
  targets.push_back(json_member_copy(edge, "target"));
  out.append_member("sources", std::move(sources));
  out.append_member("targets", std::move(targets));
  if (auto box = prepared_edge_label_box(edge)) {
    JsonValue label = JsonValue::object();
    label.append_member("id", JsonValue::string(member_text(edge, "id") + "__label"));
    label.append_member("text", JsonValue::string(box->text));
    label.append_member("width", JsonValue::number(box->width));
    label.append_member("height", JsonValue::number(box->height));
    JsonValue labels = JsonValue::array();
    labels.push_back(std::move(label));
    out.append_member("labels", std::move(labels));
  }
  return out;
}

// Every laid-out node under its id text with absolute x and y (the root's
// own position not added), depth first with an explicit stack.
std::unordered_map<std::string, JsonValue> absolute_dlk_nodes_by_id(const JsonValue& root) {
  std::unordered_map<std::string, JsonValue> index;
  struct Pending {
    const JsonValue* node;
    double offset_x;
    double offset_y;
  };
  std::vector<Pending> stack;
  const std::vector<const JsonValue*> top = json_element_addresses(root.find("children"));
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, 0.0, 0.0});
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    const double x = current.offset_x + member_number(*current.node, "x");
    const double y = current.offset_y + member_number(*current.node, "y");
    JsonValue copy = *current.node;
    copy.set("x", JsonValue::number(x));
    copy.set("y", JsonValue::number(y));
    index.insert_or_assign(member_text(*current.node, "id"), std::move(copy));
    const std::vector<const JsonValue*> children = json_element_addresses(current.node->find("children"));
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, x, y});
  }
  return index;
}

std::unordered_map<std::string, JsonValue> dlk_edges_by_id(const JsonValue& root) {
  std::unordered_map<std::string, JsonValue> index;
  std::vector<const JsonValue*> stack = {&root};
  while (!stack.empty()) {
    const JsonValue* node = stack.back();
    stack.pop_back();
    for (const JsonValue* edge : json_element_addresses(node->find("edges"))) {
      std::string id = member_text(*edge, "id");
      if (!id.empty()) index.insert_or_assign(std::move(id), *edge);
    }
    const std::vector<const JsonValue*> children = json_element_addresses(node->find("children"));
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return index;
}

JsonValue general_view_result(const JsonValue& prepared, JsonValue nodes, JsonValue edges) {
  JsonValue result = JsonValue::object();
  result.append_member("title", json_member_copy(prepared, "title"));
  result.append_member("view", json_member_copy(prepared, "view"));
  result.append_member("meta", json_member_copy(prepared, "meta"));
  result.append_member("nodes", std::move(nodes));
  result.append_member("edges", std::move(edges));
  return result;
}

JsonValue read_back_general_nodes(const JsonValue& laid_out, const std::vector<const JsonValue*>& nodes) {
  const std::unordered_map<std::string, JsonValue> positions = absolute_dlk_nodes_by_id(laid_out);
  const JsonValue empty = JsonValue::object();
  JsonValue out = JsonValue::array();
  out.reserve(nodes.size());
  for (const JsonValue* node : nodes) {
    const GeneralNodeMeasure measure = measure_general_node(*node);
    const auto found = positions.find(member_text(*node, "id"));
    const JsonValue& placed = found != positions.end() ? found->second : empty;
    JsonValue copy = *node;
    copy.set("compartments", compartments_wire_to_json(measure.compartments));
    copy.set("x", json_member_copy(placed, "x"));
    copy.set("y", json_member_copy(placed, "y"));
    const JsonValue* width = placed.find("width");
    const JsonValue* height = placed.find("height");
    copy.set("width", width != nullptr && width->is_number() ? *width : JsonValue::number(measure.width));
    copy.set("height", height != nullptr && height->is_number() ? *height : JsonValue::number(measure.height));
    out.push_back(std::move(copy));
  }
  return out;
}

// The section of an edge the engine left without a route (an edge between
// nodes of different compound nodes when the engine lays them out level by
// level): routed around the other nodes, or straight past 160 of them.
JsonValue fallback_route(const JsonValue& nodes, const std::unordered_map<std::string, std::size_t>& first,
                         const std::string& source_id, const std::string& target_id) {
  const LaidOutRect source = read_rect(nodes.at(first.at(source_id)));
  const LaidOutRect target = read_rect(nodes.at(first.at(target_id)));
  std::optional<std::vector<Point>> route;
  if (nodes.size() <= kRouteObstacleLimit + 2) {
    std::vector<LaidOutRect> obstacles;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string id = member_text(nodes.at(i), "id");
      if (id != source_id && id != target_id) obstacles.push_back(read_rect(nodes.at(i)));
    }
    route = route_between_boxes(source, target, obstacles, {}, 6.0);
  }
  return sections_from_points(route ? *route : route_direct(source, target));
}

JsonValue read_back_general_edges(const JsonValue& laid_out, const std::vector<const JsonValue*>& edges,
                                  const JsonValue& nodes) {
  const std::unordered_map<std::string, JsonValue> routes = dlk_edges_by_id(laid_out);
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < nodes.size(); ++i) first.try_emplace(member_text(nodes.at(i), "id"), i);
  JsonValue out = JsonValue::array();
  out.reserve(edges.size());
  for (const JsonValue* edge : edges) {
    JsonValue copy = *edge;
    const auto found = routes.find(member_text(*edge, "id"));
    JsonValue layout = found != routes.end() ? found->second : JsonValue();
    if (layout.kind() == JsonValue::Kind::Object) {
      const JsonValue* sections = layout.find("sections");
      if (sections == nullptr || sections->kind() != JsonValue::Kind::Array || sections->size() == 0) {
        layout.set("sections", fallback_route(nodes, first, member_text(*edge, "source"), member_text(*edge, "target")));
      }
    }
    copy.set("layout", std::move(layout));
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

namespace {

JsonValue general_dlk_graph(const JsonValue& prepared, const GeneralSelection& selection) {
  std::vector<JsonValue> top;
  bool compound = false;
  const std::vector<const JsonValue*> groups = [&] {
    const JsonValue* meta = prepared.find("meta");
    return json_element_addresses(meta != nullptr ? meta->find("packageContainerGroups") : nullptr);
  }();
  if (groups.size() < 2) {
    std::vector<JsonValue> nodes;
    nodes.reserve(selection.nodes.size());
    for (const JsonValue* node : selection.nodes) nodes.push_back(dlk_node_for_prepared(*node));
    if (selection.edges.empty()) {
      const std::size_t count = nodes.size();
      top = chunk_layout_children("root", std::move(nodes));
      compound = top.size() != count;
    } else {
      top = std::move(nodes);
    }
  } else {
    compound = true;
    std::unordered_map<std::string, std::string> membership;
    for (const JsonValue* group : groups) {
      const std::string group_id = member_text(*group, "id");
      for (const JsonValue* member : json_element_addresses(group->find("memberIds"))) {
        membership.insert_or_assign(stringify_json_value_or(*member, ""), group_id);
      }
    }
    std::unordered_map<std::string, std::vector<JsonValue>> members;
    std::vector<JsonValue> ungrouped;
    for (const JsonValue* node : selection.nodes) {
      const auto found = membership.find(member_text(*node, "id"));
      if (found != membership.end()) {
        members[found->second].push_back(dlk_node_for_prepared(*node));
      } else {
        ungrouped.push_back(dlk_node_for_prepared(*node));
      }
    }
    for (const JsonValue* group : groups) {
      const std::string group_id = member_text(*group, "id");
      const auto found = members.find(group_id);
      if (found == members.end()) continue;
      std::vector<JsonValue> list = std::move(found->second);
      members.erase(found);
      if (list.empty()) continue;
      top.push_back(compound_node(group_id, "[top=36,left=20,bottom=20,right=20]",
                                  chunk_layout_children(group_id, std::move(list))));
    }
    for (JsonValue& node : ungrouped) top.push_back(std::move(node));
  }

  std::vector<LayoutOptionOverride> overrides;
  overrides.push_back({"dur.hierarchyHandling", compound ? std::optional<std::string>("INCLUDE_CHILDREN") : std::nullopt});
  JsonValue children = JsonValue::array();
  children.reserve(top.size());
  for (JsonValue& node : top) children.push_back(std::move(node));
  JsonValue edges = JsonValue::array();
  edges.reserve(selection.edges.size());
  for (const JsonValue* edge : selection.edges) edges.push_back(general_dlk_edge(*edge));
  JsonValue root = JsonValue::object();
  root.append_member("id", JsonValue::string("root"));
  root.append_member("layoutOptions", root_layout_options(0, overrides).to_json());
  root.append_member("children", std::move(children));
  root.append_member("edges", std::move(edges));

  return root;
}

}  // namespace

std::optional<JsonValue> build_general_dlk_graph(const JsonValue& prepared) {
  const GeneralSelection selection = select_general_view_elements(prepared);
  if (!build_containment_parent_map(selection.edges).empty() || selection.nodes.empty()) return std::nullopt;
  return general_dlk_graph(prepared, selection);
}

LayoutResult<JsonValue> layout_general_view(const JsonValue& prepared) {
  const GeneralSelection selection = select_general_view_elements(prepared);
  const auto parents = build_containment_parent_map(selection.edges);
  if (!parents.empty()) {
    auto contained = layout_general_view_containment(selection.nodes, selection.edges, parents);
    if (!contained) return std::move(contained).error();
    return general_view_result(prepared, json_member_copy(*contained, "nodes"), json_member_copy(*contained, "edges"));
  }
  if (selection.nodes.empty()) return general_view_result(prepared, JsonValue::array(), JsonValue::array());
  const JsonValue root = general_dlk_graph(prepared, selection);
  auto laid_out = layout_compound_dlk_graph(root);
  if (!laid_out) return std::move(laid_out).error();
  // The engine answers every id as a text; an edge written with a number
  // for its id has none the drawing can match.
  for (const JsonValue* edge : selection.edges) {
    const JsonValue* id = edge->find("id");
    if (id != nullptr && (id->kind() == JsonValue::Kind::Unsigned || id->kind() == JsonValue::Kind::Signed)) {
      return LayoutError::edge_without_id();
    }
  }
  JsonValue nodes = read_back_general_nodes(*laid_out, selection.nodes);
  JsonValue edges = read_back_general_edges(*laid_out, selection.edges, nodes);
  return general_view_result(prepared, std::move(nodes), std::move(edges));
}

}  // namespace velmar::diagram
