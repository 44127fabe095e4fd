// The general-view layout: selection of the nodes and edges that take part,
// the containment decision, the DLK graph (package groups, chunks of long
// child lists, label boxes), one engine run and the read-back of absolute
// positions and routes.

#include <cmath>
#include <limits>
#include <optional>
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
using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

constexpr std::size_t kChunkThreshold = 8;

// The nodes and edges that take part, as addresses into the prepared view
// (which the answer takes them from).
struct GeneralSelection {
  std::vector<JsonValue*> nodes;
  std::vector<JsonValue*> edges;
};

std::string general_edge_kind_text(const JsonValue& edge) {
  std::string kind = member_text(edge, "edgeKind");
  if (kind.empty()) kind = member_text(edge, "label");
  return kind;
}

std::unordered_set<std::string> collect_origin_node_ids(const std::vector<JsonValue*>& edges) {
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

std::vector<JsonValue*> element_addresses(JsonValue* list) {
  std::vector<JsonValue*> out;
  if (list == nullptr || list->kind() != JsonValue::Kind::Array) return out;
  out.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) out.push_back(&list->at(i));
  return out;
}

GeneralSelection select_general_view_elements(JsonValue& prepared) {
  GeneralSelection selection;
  const std::vector<JsonValue*> edges = element_addresses(prepared.find("edges"));
  const std::unordered_set<std::string> origins = collect_origin_node_ids(edges);
  std::unordered_set<std::string> selected_ids;
  for (JsonValue* node : element_addresses(prepared.find("nodes"))) {
    const std::string kind = member_text(*node, "kind");
    if (!is_drawable_node_kind(kind) || is_connection_usage_kind(kind)) continue;
    std::string id = member_text(*node, "id");
    if (origins.contains(id)) continue;
    selected_ids.insert(std::move(id));
    selection.nodes.push_back(node);
  }
  for (JsonValue* edge : edges) {
    if (selected_ids.contains(member_text(*edge, "source")) && selected_ids.contains(member_text(*edge, "target"))) {
      selection.edges.push_back(edge);
    }
  }
  return selection;
}

std::unordered_map<std::string, std::string> build_containment_parent_map(const std::vector<JsonValue*>& edges) {
  std::unordered_map<std::string, std::string> parents;
  for (const JsonValue* edge : edges) {
    const bool containment = relationship_style_of_kind(general_edge_kind_text(*edge)) == RelationshipStyle::Hierarchy ||
                             edge_kind_of(member_text(*edge, "edgeKind")) == EdgeKind::NoncompositeMembership;
    if (containment) parents[member_text(*edge, "target")] = member_text(*edge, "source");
  }
  return parents;
}

JsonValue compound_options(std::string_view padding) {
  JsonValue options = JsonValue::object();
  options.append_member("dur.direction", JsonValue::string("DOWN"));
  options.append_member("dur.padding", JsonValue::string(std::string(padding)));
  return options;
}

// Where a selected node went in the layout graph, and its measured size.
struct MeasuredPlacement {
  LayoutGraph::Node node = LayoutGraph::kRoot;
  double width = 0.0;
  double height = 0.0;
};

// The general view's layout graph, each selected node's place in it noted
// in `placed` (by selection index). Each selected node gets its measured
// compartments ("compartments") as it is measured.
class GeneralGraphBuilder {
 public:
  GeneralGraphBuilder(const GeneralSelection& selection, std::vector<MeasuredPlacement>& placed)
      : selection_(selection), placed_(placed) {
    placed_.assign(selection.nodes.size(), MeasuredPlacement{});
  }

  LayoutGraph build(const JsonValue& prepared) && {
    graph_.reserve(selection_.nodes.size() + 1, selection_.edges.size());
    bool compound = false;
    const std::vector<const JsonValue*> groups = [&] {
      const JsonValue* meta = prepared.find("meta");
      return json_element_addresses(meta != nullptr ? meta->find("packageContainerGroups") : nullptr);
    }();
    std::vector<std::size_t> all(selection_.nodes.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (groups.size() < 2) {
      if (selection_.edges.empty()) {
        compound = add_chunked(LayoutGraph::kRoot, "root", all);
      } else {
        for (const std::size_t i : all) add_node(LayoutGraph::kRoot, i);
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
      std::unordered_map<std::string, std::vector<std::size_t>> members;
      std::vector<std::size_t> ungrouped;
      for (const std::size_t i : all) {
        const auto found = membership.find(member_text(*selection_.nodes[i], "id"));
        if (found != membership.end()) {
          members[found->second].push_back(i);
        } else {
          ungrouped.push_back(i);
        }
      }
      for (const JsonValue* group : groups) {
        const std::string group_id = member_text(*group, "id");
        const auto found = members.find(group_id);
        if (found == members.end()) continue;
        const std::vector<std::size_t> list = std::move(found->second);
        members.erase(found);
        if (list.empty()) continue;
        const LayoutGraph::Node box =
            graph_.add_node(LayoutGraph::kRoot, JsonValue::string(group_id), kNoSize, kNoSize);
        graph_.options(box) = compound_options("[top=36,left=20,bottom=20,right=20]");
        add_chunked(box, group_id, list);
      }
      for (const std::size_t i : ungrouped) add_node(LayoutGraph::kRoot, i);
    }

    std::vector<LayoutOptionOverride> overrides;
    overrides.push_back(
        {"dur.hierarchyHandling", compound ? std::optional<std::string>("INCLUDE_CHILDREN") : std::nullopt});
    graph_.options(LayoutGraph::kRoot) = root_layout_options(0, overrides).to_json();
    for (const JsonValue* edge : selection_.edges) add_edge(*edge);
    return std::move(graph_);
  }

 private:
  // A compound node's missing width and height.
  static constexpr double kNoSize = std::numeric_limits<double>::quiet_NaN();

  void add_node(LayoutGraph::Node parent, std::size_t index) {
    JsonValue& node = *selection_.nodes[index];
    const GeneralNodeMeasure measure = measure_general_node(node);
    placed_[index] = MeasuredPlacement{graph_.add_node(parent, json_member_copy(node, "id"), measure.width, measure.height),
                                measure.width, measure.height};
    node.set("compartments", compartments_wire_to_json(measure.compartments));
  }

  // More than eight children are stacked in runs of ceil(sqrt(n) / 2),
  // each run a compound node of its own; true when they were.
  bool add_chunked(LayoutGraph::Node parent, const std::string& parent_id, const std::vector<std::size_t>& children) {
    const std::size_t n = children.size();
    if (n <= kChunkThreshold) {
      for (const std::size_t i : children) add_node(parent, i);
      return false;
    }
    std::size_t run = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n)) * 0.5));
    if (run == 0) run = 1;
    for (std::size_t start = 0, index = 0; start < n; start += run, ++index) {
      const LayoutGraph::Node chunk = graph_.add_node(
          parent, JsonValue::string(parent_id + "#chunk" + std::to_string(index)), kNoSize, kNoSize);
      graph_.options(chunk) = compound_options("[top=8,left=8,bottom=8,right=8]");
      for (std::size_t i = start; i < n && i < start + run; ++i) add_node(chunk, children[i]);
    }
    return true;
  }

  void add_edge(const JsonValue& edge) {
    std::optional<LayoutGraph::Label> label;
    if (auto record = read_laid_out_edge(edge)) {
      if (auto box = general_edge_label_box(*record)) {
        label = LayoutGraph::Label{member_text(edge, "id") + "__label", std::move(box->text), box->width, box->height};
      }
    }
    graph_.add_edge(json_member_copy(edge, "id"), json_member_copy(edge, "source"), json_member_copy(edge, "target"),
                    std::move(label));
  }

  const GeneralSelection& selection_;
  std::vector<MeasuredPlacement>& placed_;
  LayoutGraph graph_{"root"};
};

// The member moved out of the object, null when it has none.
JsonValue take_member(JsonValue& object, std::string_view key) {
  JsonValue* found = object.find(key);
  return found != nullptr ? std::move(*found) : JsonValue();
}

JsonValue general_view_result(JsonValue& prepared, JsonValue nodes, JsonValue edges) {
  JsonValue result = JsonValue::object();
  result.append_member("title", take_member(prepared, "title"));
  result.append_member("view", take_member(prepared, "view"));
  result.append_member("meta", take_member(prepared, "meta"));
  result.append_member("nodes", std::move(nodes));
  result.append_member("edges", std::move(edges));
  return result;
}

// The laid-out graph's entry for an element known by `id`: its own entry
// when the graph knows that one by the same id, else the entry the graph
// knows by it (where ids repeated and the graph gave new ones), found in
// an index made at the first such element.
class LaidOutLookup {
 public:
  explicit LaidOutLookup(const std::vector<std::string>* ids) : ids_(ids) {}

  // The entry whose id is `id`, if any, given the entry `own` of the
  // element and the id the graph knows it by.
  std::optional<std::size_t> find(const std::string& id, std::size_t own, std::string_view own_id) {
    if (own_id == id) return own;
    if (!index_) {
      index_.emplace();
      index_->reserve(ids_->size());
      for (std::size_t i = 0; i < ids_->size(); ++i) index_->emplace((*ids_)[i], i);
    }
    const auto found = index_->find(id);
    if (found == index_->end()) return std::nullopt;
    return found->second;
  }

 private:
  const std::vector<std::string>* ids_;
  std::optional<std::unordered_map<std::string_view, std::size_t>> index_;
};

// The edge ids the laid-out graph's edges carry.
std::vector<std::string> laid_out_edge_ids(const LaidOutGraph& laid_out) {
  std::vector<std::string> ids;
  ids.reserve(laid_out.edges.size());
  for (const JsonValue& edge : laid_out.edges) ids.push_back(member_text(edge, "id"));
  return ids;
}

JsonValue read_back_general_nodes(const LaidOutGraph& laid_out, const GeneralSelection& selection,
                                  const std::vector<MeasuredPlacement>& placed) {
  LaidOutLookup lookup(&laid_out.node_ids);
  JsonValue out = JsonValue::array();
  out.reserve(selection.nodes.size());
  for (std::size_t i = 0; i < selection.nodes.size(); ++i) {
    JsonValue& node = *selection.nodes[i];
    const MeasuredPlacement& own = placed[i];
    std::optional<std::size_t> found = lookup.find(member_text(node, "id"), own.node, laid_out.node_ids[own.node]);
    // The root is no node of the view.
    if (found == LayoutGraph::kRoot) found.reset();
    if (found) {
      const LaidOutGraph::Box& box = laid_out.nodes[*found];
      node.set("x", JsonValue::number(box.x));
      node.set("y", JsonValue::number(box.y));
      node.set("width", std::isfinite(box.width) ? JsonValue::double_number(box.width) : JsonValue::number(own.width));
      node.set("height",
               std::isfinite(box.height) ? JsonValue::double_number(box.height) : JsonValue::number(own.height));
    } else {
      node.set("x", JsonValue());
      node.set("y", JsonValue());
      node.set("width", JsonValue::number(own.width));
      node.set("height", JsonValue::number(own.height));
    }
    out.push_back(std::move(node));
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

JsonValue read_back_general_edges(LaidOutGraph& laid_out, const GeneralSelection& selection, const JsonValue& nodes) {
  const std::vector<std::string> edge_ids = laid_out_edge_ids(laid_out);
  LaidOutLookup lookup(&edge_ids);
  // Each edge's laid-out entry; one taken by a single edge is moved to it.
  std::vector<std::optional<std::size_t>> found(selection.edges.size());
  std::vector<std::uint8_t> takers(edge_ids.size(), 0);
  for (std::size_t i = 0; i < selection.edges.size(); ++i) {
    // An edge with an empty id is matched by none.
    const std::string id = member_text(*selection.edges[i], "id");
    if (!id.empty()) found[i] = lookup.find(id, i, edge_ids[i]);
    if (found[i] && takers[*found[i]] < 2) ++takers[*found[i]];
  }
  std::optional<std::unordered_map<std::string, std::size_t>> first;
  JsonValue out = JsonValue::array();
  out.reserve(selection.edges.size());
  for (std::size_t i = 0; i < selection.edges.size(); ++i) {
    JsonValue& edge = *selection.edges[i];
    JsonValue layout;
    if (found[i]) {
      JsonValue& entry = laid_out.edges[*found[i]];
      layout = takers[*found[i]] == 1 ? std::move(entry) : JsonValue(entry);
    }
    if (layout.kind() == JsonValue::Kind::Object) {
      const JsonValue* sections = layout.find("sections");
      if (sections == nullptr || sections->kind() != JsonValue::Kind::Array || sections->size() == 0) {
        if (!first) {
          first.emplace();
          for (std::size_t n = 0; n < nodes.size(); ++n) first->try_emplace(member_text(nodes.at(n), "id"), n);
        }
        layout.set("sections", fallback_route(nodes, *first, member_text(edge, "source"), member_text(edge, "target")));
      }
    }
    edge.set("layout", std::move(layout));
    out.push_back(std::move(edge));
  }
  return out;
}

}  // namespace

std::optional<JsonValue> build_general_dlk_graph(const JsonValue& prepared) {
  JsonValue copy = prepared;
  const GeneralSelection selection = select_general_view_elements(copy);
  if (!build_containment_parent_map(selection.edges).empty() || selection.nodes.empty()) return std::nullopt;
  std::vector<MeasuredPlacement> placed;
  return GeneralGraphBuilder(selection, placed).build(copy).to_dlk_json();
}

LayoutResult<JsonValue> layout_general_view(JsonValue prepared) {
  const GeneralSelection selection = select_general_view_elements(prepared);
  const auto parents = build_containment_parent_map(selection.edges);
  if (!parents.empty()) {
    const std::vector<const JsonValue*> nodes(selection.nodes.begin(), selection.nodes.end());
    const std::vector<const JsonValue*> edges(selection.edges.begin(), selection.edges.end());
    auto contained = layout_general_view_containment(nodes, edges, parents);
    if (!contained) return std::move(contained).error();
    return general_view_result(prepared, take_member(*contained, "nodes"), take_member(*contained, "edges"));
  }
  if (selection.nodes.empty()) return general_view_result(prepared, JsonValue::array(), JsonValue::array());
  std::vector<MeasuredPlacement> placed;
  auto laid_out = [&] {
    const LayoutGraph graph = GeneralGraphBuilder(selection, placed).build(prepared);
    return layout_compound_graph(graph);
  }();
  if (!laid_out) return std::move(laid_out).error();
  // The engine answers every id as a text; an edge written with a number
  // for its id has none the drawing can match.
  for (const JsonValue* edge : selection.edges) {
    const JsonValue* id = edge->find("id");
    if (id != nullptr && (id->kind() == JsonValue::Kind::Unsigned || id->kind() == JsonValue::Kind::Signed)) {
      return LayoutError::edge_without_id();
    }
  }
  JsonValue nodes = read_back_general_nodes(*laid_out, selection, placed);
  JsonValue edges = read_back_general_edges(*laid_out, selection, nodes);
  return general_view_result(prepared, std::move(nodes), std::move(edges));
}

common::Result<DrawInput, DrawError> interim_general_view_layout(PreparedViewRecord&& prepared) {
  return interim_draw_input(layout_general_view(interim_layout_json(std::move(prepared))));
}

}  // namespace velmar::diagram
