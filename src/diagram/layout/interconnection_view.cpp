// The interconnection-view layout driver: parts sorted into top-level parts
// and the children of containers, connector ends counted, one engine run
// and a second one when ports face away from their connectors (the shorter
// layout kept), the read-back of parts, containers, port anchors and
// labels (explicit stacks throughout), edge completion with the
// node-boundary route where the engine gave none, and the answer.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/route/connector_routes.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;
using diagram_layout::LaidOutGraph;
using diagram_layout::LayoutGraph;

namespace {

thread_local InterconnectionLayoutCounters interconnection_counters;
thread_local std::size_t last_overrides_on_this_thread = 0;

const JsonValue& view_null() {
  static const JsonValue null;
  return null;
}

std::string id_text(const JsonValue& value) { return stringify_json_value_or(value, ""); }

std::size_t array_size(const JsonValue& value) { return value.kind() == JsonValue::Kind::Array ? value.size() : 0; }

// The laid-out record of a view node.
struct LayoutRecord {
  InterconnectionNodeEntry entry;  // id, attributes, absolute x and y
  std::string label;
  std::string kind;
  double width = 0.0;
  double height = 0.0;
};

struct EdgeWithOffset {
  const JsonValue* edge;
  double x;
  double y;
};

// Everything one run of the driver owns.
struct InterconnectionRun {
  const JsonValue* view_nodes = nullptr;
  const JsonValue* view_edges = nullptr;
  LayoutIdTable layout_ids;
  std::unordered_map<std::string, const JsonValue*> nodes_by_id;
  std::vector<const JsonValue*> top_level_nodes;
  PortSideContext context;
  std::unordered_map<std::string, std::string> node_id_by_layout_id;
  PartNodeFigures figures;
  std::vector<JsonValue> dlk_edges;
  // Edge id text -> index of the first DLK edge with that id.
  std::unordered_map<std::string, std::size_t> dlk_edge_by_id;
};

JsonValue build_interconnection_dlk_edge(const InterconnectionRun& run, const JsonValue& edge) {
  const auto source = run.nodes_by_id.find(id_text(json_member_or_null(edge, "source")));
  const auto target = run.nodes_by_id.find(id_text(json_member_or_null(edge, "target")));
  if (source == run.nodes_by_id.end() || target == run.nodes_by_id.end()) return JsonValue();
  const auto reference = [&](const char* port_key, const char* id_key) -> const JsonValue& {
    const JsonValue& port = json_attribute_or_null(edge, port_key);
    if (!id_text(port).empty()) return port;
    const JsonValue& id = json_attribute_or_null(edge, id_key);
    return id_text(id).empty() ? view_null() : id;
  };
  const auto end = [&](const JsonValue& node, const JsonValue& ref, JsonValue& port_id) {
    const std::string node_id = id_text(json_member_or_null(node, "id"));
    const std::optional<std::string> port = port_name_for_reference(node, ref);
    if (!port) return JsonValue::string(std::string(run.layout_ids.node_layout_id(node_id)));
    port_id = JsonValue::string(std::string(run.layout_ids.port_layout_id(node_id, *port)));
    return port_id;
  };
  JsonValue source_port;
  JsonValue target_port;
  JsonValue sources = JsonValue::array();
  sources.push_back(end(*source->second, reference("sourcePortId", "sourceId"), source_port));
  JsonValue targets = JsonValue::array();
  targets.push_back(end(*target->second, reference("targetPortId", "targetId"), target_port));
  JsonValue out = JsonValue::object();
  out.append_member("id", json_member_copy(edge, "id"));
  out.append_member("sources", std::move(sources));
  out.append_member("targets", std::move(targets));
  out.append_member("sourcePortId", std::move(source_port));
  out.append_member("targetPortId", std::move(target_port));
  return out;
}

LayoutGraph build_interconnection_layout_graph(InterconnectionRun& run) {
  LayoutGraph graph("root");
  graph.options(LayoutGraph::kRoot) =
      root_layout_options(1, {{"dur.layered.spacing.nodeNodeBetweenLayers", option_number_text(run.figures.layer_spacing)}})
          .to_json();
  for (const JsonValue* part : run.top_level_nodes) {
    add_ibd_part_node(graph, LayoutGraph::kRoot, *part, run.context, run.node_id_by_layout_id, run.figures);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(run.dlk_edges.size());
  for (const JsonValue& edge : run.dlk_edges) {
    const JsonValue& sources = json_member_or_null(edge, "sources");
    const JsonValue& targets = json_member_or_null(edge, "targets");
    auto [source, target] = edge_endpoint_ids(sources, targets);
    if (source && target) pairs.emplace_back(std::move(*source), std::move(*target));
    graph.add_edge(json_member_copy(edge, "id"), sources.at(0), targets.at(0), std::nullopt);
  }
  assign_layer_partitions(graph, pairs);
  return graph;
}

// Absolute centres of every laid-out node and port, and each port's owner
// and side.
struct LaidOutCenters {
  std::unordered_map<std::string, Point> center_by_id;
  std::unordered_map<std::string, std::pair<std::string, bool>> port_side_by_id;  // owner, is west
};

// Visits every node of a laid-out graph but the root, owners before their
// children and children in order, with the node's place in the root's
// frame and its depth (0 for the root's children).
template <typename Visitor>
void for_each_laid_out_node(const LayoutGraph& graph, const LaidOutGraph& laid_out, Visitor&& visit_node) {
  struct Visit {
    LayoutGraph::Node node;
    std::uint64_t depth;
  };
  std::vector<Visit> stack;
  const std::vector<LayoutGraph::Node>& top = graph.children(LayoutGraph::kRoot);
  for (std::size_t i = top.size(); i-- > 0;) stack.push_back({top[i], 0});
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    visit_node(visit.node, laid_out.nodes[visit.node], visit.depth);
    const std::vector<LayoutGraph::Node>& children = graph.children(visit.node);
    for (std::size_t i = children.size(); i-- > 0;) stack.push_back({children[i], visit.depth + 1});
  }
}

LaidOutCenters collect_laid_out_centers(const LayoutGraph& graph, const LaidOutGraph& laid_out) {
  LaidOutCenters out;
  for_each_laid_out_node(graph, laid_out, [&](LayoutGraph::Node node, const LaidOutGraph::Box& box, std::uint64_t) {
    const std::string& node_id = laid_out.node_ids[node];
    out.center_by_id[node_id] = {box.x + finite_or_zero(box.width) * 0.5, box.y + finite_or_zero(box.height) * 0.5};
    for (const LayoutGraph::Port index : graph.ports(node)) {
      const LaidOutGraph::Port& port = laid_out.ports[index];
      out.center_by_id[port.id] = {box.x + finite_or_zero(port.box.x) + finite_or_zero(port.box.width) * 0.5,
                                   box.y + finite_or_zero(port.box.y) + finite_or_zero(port.box.height) * 0.5};
      out.port_side_by_id[port.id] = {node_id, port.side == "WEST"};
    }
  });
  return out;
}

// The refinement's suggestions when some of them differ from the first
// layout; none otherwise.
std::vector<std::pair<std::string, std::string>> differing_side_suggestions(const LayoutGraph& graph,
                                                                            const LaidOutGraph& laid_out) {
  const LaidOutCenters centers = collect_laid_out_centers(graph, laid_out);
  std::unordered_map<std::string, double> pulls;
  for (const JsonValue& edge : laid_out.edges) {
    const auto [first_source, first_target] =
        edge_endpoint_ids(json_member_or_null(edge, "sources"), json_member_or_null(edge, "targets"));
    if (!first_source || !first_target) continue;
    const std::string& source = *first_source;
    const std::string& target = *first_target;
    for (const auto& [here, other] : {std::pair{&source, &target}, std::pair{&target, &source}}) {
      const auto port = centers.port_side_by_id.find(*here);
      if (port == centers.port_side_by_id.end()) continue;
      const auto other_center = centers.center_by_id.find(*other);
      const auto owner_center = centers.center_by_id.find(port->second.first);
      if (other_center == centers.center_by_id.end() || owner_center == centers.center_by_id.end()) continue;
      pulls[*here] += other_center->second.x - owner_center->second.x;
    }
  }
  std::vector<std::pair<std::string, std::string>> suggestions = select_port_side_suggestions(pulls);
  const bool differs = std::any_of(suggestions.begin(), suggestions.end(), [&](const auto& suggestion) {
    const auto port = centers.port_side_by_id.find(suggestion.first);
    return port == centers.port_side_by_id.end() || (port->second.second ? "WEST" : "EAST") != suggestion.second;
  });
  if (!differs) suggestions.clear();
  return suggestions;
}

// What the read-back of the chosen layout fills.
struct ReadBack {
  std::unordered_map<std::string, Point> port_center_by_id;
  std::unordered_map<std::string, common::KeySortedMap<JsonValue>> port_anchors_by_node;
  std::vector<JsonValue> node_entries;
  std::vector<JsonValue> container_entries;
  InterconnectionNodeTable entries_by_id;
  std::unordered_map<std::string, LayoutRecord> layout_record_by_id;
};

std::string port_name_of_layout_id(const std::string& port_id) {
  const std::size_t at = port_id.rfind("__port__");
  return at == std::string::npos ? port_id : port_id.substr(at + 8);
}

void read_back_interconnection_nodes(const InterconnectionRun& run, const LayoutGraph& graph,
                                     const LaidOutGraph& laid_out, ReadBack& out) {
  for_each_laid_out_node(graph, laid_out, [&](LayoutGraph::Node node, const LaidOutGraph::Box& box, std::uint64_t depth) {
    const double abs_x = box.x;
    const double abs_y = box.y;
    const std::string& layout_id = laid_out.node_ids[node];
    const auto mapped = run.node_id_by_layout_id.find(layout_id);
    const std::string& prepared_id = mapped != run.node_id_by_layout_id.end() ? mapped->second : layout_id;
    const auto record_found = run.nodes_by_id.find(prepared_id);
    const JsonValue* record = record_found != run.nodes_by_id.end() ? record_found->second : nullptr;
    const std::string record_id = record != nullptr ? id_text(json_member_or_null(*record, "id")) : std::string();
    for (const LayoutGraph::Port index : graph.ports(node)) {
      const LaidOutGraph::Port& port = laid_out.ports[index];
      const double width = std::isfinite(port.box.width) ? port.box.width : 10.0;
      const double port_x = finite_or_zero(port.box.x);
      const double port_y = finite_or_zero(port.box.y);
      const double half_height = std::isfinite(port.box.height) ? port.box.height * 0.5 : 5.0;
      const std::string side = port.side.value_or(std::string());
      const double anchor_y = abs_y + port_y + half_height;
      const double anchor_x = side == "WEST"   ? abs_x + port_x + width
                              : side == "EAST" ? abs_x + port_x
                                               : abs_x + port_x + width * 0.5;
      const std::string& port_id = port.id;
      out.port_center_by_id[port_id] = {anchor_x, anchor_y};
      if (record == nullptr) continue;
      JsonValue anchor = JsonValue::object();
      anchor.append_member("x", JsonValue::number(anchor_x - abs_x));
      anchor.append_member("y", JsonValue::number(anchor_y - abs_y));
      anchor.append_member("side", JsonValue::string(side));
      if (!port.labels.empty()) {
        const LaidOutGraph::Label& first = port.labels.front();
        JsonValue label = JsonValue::object();
        label.append_member("x", JsonValue::number(port_x + finite_or_zero(first.box.x)));
        label.append_member("y", JsonValue::number(port_y + finite_or_zero(first.box.y)));
        label.append_member("width", JsonValue::number(finite_or_zero(first.box.width)));
        label.append_member("height", JsonValue::number(finite_or_zero(first.box.height)));
        label.append_member("text", JsonValue::string(first.text));
        anchor.append_member("label", std::move(label));
      }
      out.port_anchors_by_node[record_id].insert_or_assign(port_name_of_layout_id(port_id), std::move(anchor));
    }
    if (record != nullptr) {
      const bool has_layout_children = !graph.children(node).empty();
      const bool container =
          has_layout_children || is_json_true(&json_attribute_or_null(*record, "isSyntheticContainer"));
      const PortSides sides = split_ports_by_side(run.context, *record, read_node_ports(*record));
      JsonValue draw_order = JsonValue::object();
      for (const auto& [key, list] : {std::pair{"west", &sides.west}, std::pair{"east", &sides.east}}) {
        JsonValue names = JsonValue::array();
        names.reserve(list->size());
        for (const PortDetail& port : *list) names.push_back(JsonValue::string(port.name));
        draw_order.append_member(key, std::move(names));
      }
      const double width = std::isfinite(box.width) ? box.width : 280.0;
      const double height = std::isfinite(box.height) ? box.height : 140.0;
      JsonValue anchors = JsonValue::object();
      if (const auto found = out.port_anchors_by_node.find(record_id); found != out.port_anchors_by_node.end()) {
        for (const auto& [name, anchor] : found->second) anchors.append_member(name, anchor);
      }
      JsonValue entry = JsonValue::object();
      entry.append_member("id", json_member_copy(*record, "id"));
      entry.append_member("x", JsonValue::number(abs_x));
      entry.append_member("y", JsonValue::number(abs_y));
      entry.append_member("width", JsonValue::number(width));
      entry.append_member("height", JsonValue::number(height));
      entry.append_member("portAnchors", std::move(anchors));
      entry.append_member("portDrawOrder", std::move(draw_order));
      out.node_entries.push_back(std::move(entry));
      if (container) {
        JsonValue box = JsonValue::object();
        box.append_member("id", json_member_copy(*record, "id"));
        box.append_member("label", json_member_copy(*record, "label"));
        box.append_member("x", JsonValue::number(abs_x));
        box.append_member("y", JsonValue::number(abs_y));
        box.append_member("width", JsonValue::number(width));
        box.append_member("height", JsonValue::number(height));
        out.container_entries.push_back(std::move(box));
      }
      LayoutRecord laid;
      laid.entry.id = record_id;
      const JsonValue& attributes = json_member_or_null(*record, "attributes");
      if (attributes.kind() == JsonValue::Kind::Object) laid.entry.attributes = build_attribute_map(attributes);
      laid.entry.attributes.insert_or_assign("_isLayoutContainer", JsonValue::boolean(has_layout_children));
      laid.entry.attributes.insert_or_assign("_layoutDepth", JsonValue::unsigned_number(depth));
      laid.entry.x = abs_x;
      laid.entry.y = abs_y;
      laid.label = id_text(json_member_or_null(*record, "label"));
      laid.kind = id_text(json_member_or_null(*record, "kind"));
      laid.width = width;
      laid.height = height;
      out.entries_by_id[record_id] = laid.entry;
      out.layout_record_by_id[record_id] = std::move(laid);
    }
  });
}

// The laid-out edges by id; every one is in the root's frame.
std::unordered_map<std::string, EdgeWithOffset> collect_edge_owner_offsets(const LaidOutGraph& laid_out) {
  std::unordered_map<std::string, EdgeWithOffset> out;
  for (const JsonValue& edge : laid_out.edges) {
    const std::string id = id_text(json_member_or_null(edge, "id"));
    if (!id.empty()) out[id] = {&edge, 0.0, 0.0};
  }
  return out;
}

JsonValue complete_interconnection_edge(const InterconnectionRun& run, const JsonValue& edge,
                                        const std::unordered_map<std::string, EdgeWithOffset>& owner_offsets,
                                        const ReadBack& read_back, std::vector<std::string>& diagnostics) {
  const std::string id = id_text(json_member_or_null(edge, "id"));
  const EdgeWithOffset* laid_out = nullptr;
  if (!id.empty()) {
    if (const auto found = owner_offsets.find(id); found != owner_offsets.end()) laid_out = &found->second;
  }
  const JsonValue* dlk_edge = nullptr;
  if (const auto found = run.dlk_edge_by_id.find(id); found != run.dlk_edge_by_id.end()) {
    dlk_edge = &run.dlk_edges[found->second];
  }
  const auto record_of = [&](const char* key) -> const LayoutRecord* {
    const auto found = read_back.layout_record_by_id.find(id_text(json_member_or_null(edge, key)));
    return found == read_back.layout_record_by_id.end() ? nullptr : &found->second;
  };
  const LayoutRecord* source = record_of("source");
  const LayoutRecord* target = record_of("target");
  const auto port_center = [&](const char* key) -> std::optional<Point> {
    if (dlk_edge == nullptr) return std::nullopt;
    const JsonValue& port = json_member_or_null(*dlk_edge, key);
    if (port.kind() != JsonValue::Kind::String) return std::nullopt;
    const auto found = read_back.port_center_by_id.find(port.as_string());
    if (found == read_back.port_center_by_id.end()) return std::nullopt;
    return found->second;
  };
  const std::optional<Point> source_center = port_center("sourcePortId");
  const std::optional<Point> target_center = port_center("targetPortId");
  const bool declares_port = json_attribute_or_null(edge, "sourcePortId").kind() == JsonValue::Kind::String ||
                             json_attribute_or_null(edge, "targetPortId").kind() == JsonValue::Kind::String;
  if (declares_port && !(source_center && target_center)) diagnostics.push_back("node-boundary fallback for edge " + id);
  JsonValue layout = JsonValue::object();
  const JsonValue* sections = laid_out != nullptr ? laid_out->edge->find("sections") : nullptr;
  if (sections != nullptr && sections->kind() == JsonValue::Kind::Array && sections->size() != 0) {
    layout.append_member("sections", *sections);
    layout.append_member("edgeOwnerOffset", point_json(laid_out->x, laid_out->y));
    if (source != nullptr && target != nullptr) {
      const auto [x, y] = lca_offset(source->entry, target->entry, read_back.entries_by_id);
      layout.append_member("lcaOffset", point_json(x, y));
    } else {
      JsonValue zero = JsonValue::object();
      zero.append_member("x", JsonValue::unsigned_number(0));
      zero.append_member("y", JsonValue::unsigned_number(0));
      layout.append_member("lcaOffset", std::move(zero));
    }
  } else {
    if (source != nullptr && target != nullptr) {
      const Point start = source_center ? *source_center
                                        : Point{source->entry.x + source->width, source->entry.y + source->height * 0.5};
      const Point end = target_center ? *target_center : Point{target->entry.x, target->entry.y + target->height * 0.5};
      const double middle = (start.x + end.x) * 0.5;
      JsonValue section = JsonValue::object();
      section.append_member("startPoint", point_json(start.x, start.y));
      JsonValue bends = JsonValue::array();
      bends.push_back(point_json(middle, start.y));
      bends.push_back(point_json(middle, end.y));
      section.append_member("bendPoints", std::move(bends));
      section.append_member("endPoint", point_json(end.x, end.y));
      JsonValue list = JsonValue::array();
      list.push_back(std::move(section));
      layout.append_member("sections", std::move(list));
    } else {
      // No route without both ends. An empty list rather than null: the
      // drawing's reader takes a null list as a malformed layout and would
      // refuse the whole view for one connector.
      layout.append_member("sections", JsonValue::array());
    }
    for (const char* key : {"edgeOwnerOffset", "lcaOffset"}) {
      JsonValue zero = JsonValue::object();
      zero.append_member("x", JsonValue::unsigned_number(0));
      zero.append_member("y", JsonValue::unsigned_number(0));
      layout.append_member(key, std::move(zero));
    }
  }
  const JsonValue& given = json_member_or_null(edge, "attributes");
  JsonValue attributes = given.kind() == JsonValue::Kind::Object ? given : JsonValue::object();
  if (source_center) attributes.set("_sourcePortCenter", point_json(source_center->x, source_center->y));
  if (target_center) attributes.set("_targetPortCenter", point_json(target_center->x, target_center->y));
  JsonValue completed = edge.kind() == JsonValue::Kind::Object ? edge : JsonValue::object();
  completed.set("layout", std::move(layout));
  completed.set("attributes", std::move(attributes));
  return completed;
}

JsonValue layout_edge_entry(const JsonValue& completed) {
  LaidOutEdge edge;
  edge.id = id_text(json_member_or_null(completed, "id"));
  edge.source = id_text(json_member_or_null(completed, "source"));
  edge.target = id_text(json_member_or_null(completed, "target"));
  edge.label = id_text(json_member_or_null(completed, "label"));
  const JsonValue& attributes = json_member_or_null(completed, "attributes");
  if (attributes.kind() == JsonValue::Kind::Object) edge.attributes = build_attribute_map(attributes);
  const JsonValue& layout = json_member_or_null(completed, "layout");
  if (layout.kind() == JsonValue::Kind::Object) {
    auto read = read_edge_layout(layout);
    if (read) edge.layout = std::move(*read);
  }
  JsonValue points = JsonValue::array();
  if (const std::optional<std::vector<Point>> route = port_centers(edge)) {
    points.reserve(route->size());
    for (const Point& point : *route) points.push_back(point_json(point.x, point.y));
  }
  JsonValue entry = JsonValue::object();
  entry.append_member("id", JsonValue::string(edge.id));
  entry.append_member("routePoints", std::move(points));
  for (const char* key : {"sourcePortId", "targetPortId"}) {
    entry.append_member(key, JsonValue::string(read_attribute_string(edge.attributes, key).value_or(std::string())));
  }
  return entry;
}

}  // namespace

double total_route_length(const std::vector<JsonValue>& laid_out_edges) {
  double total = 0.0;
  for (const JsonValue& edge : laid_out_edges) {
    const JsonValue& sections = json_member_or_null(edge, "sections");
    for (std::size_t s = 0; s < array_size(sections); ++s) {
      const JsonValue& section = sections.at(s);
      Point previous{member_number(json_member_or_null(section, "startPoint"), "x"),
                     member_number(json_member_or_null(section, "startPoint"), "y")};
      const auto step = [&](const JsonValue& point) {
        const Point next{member_number(point, "x"), member_number(point, "y")};
        total += std::fabs(next.x - previous.x) + std::fabs(next.y - previous.y);
        previous = next;
      };
      const JsonValue& bends = json_member_or_null(section, "bendPoints");
      for (std::size_t b = 0; b < array_size(bends); ++b) step(bends.at(b));
      step(json_member_or_null(section, "endPoint"));
    }
  }
  return total;
}

namespace {

// Steps before the first engine run: the view's tables and DLK edges.
void prepare_interconnection_run(const JsonValue& prepared, InterconnectionRun& run) {
  const JsonValue& nodes = json_member_or_null(prepared, "nodes");
  const JsonValue& edges = json_member_or_null(prepared, "edges");
  run.view_nodes = &nodes;
  run.view_edges = &edges;
  run.layout_ids = build_layout_id_table(prepared);
  run.context.layout_ids = &run.layout_ids;
  // Nodes by id (the last of an id wins), then top-level parts and the
  // children of each container, in view order.
  for (std::size_t i = 0; i < array_size(nodes); ++i) run.nodes_by_id[id_text(json_member_or_null(nodes.at(i), "id"))] = &nodes.at(i);
  for (std::size_t i = 0; i < array_size(nodes); ++i) {
    const JsonValue& node = nodes.at(i);
    const JsonValue& container = json_attribute_or_null(node, "containerId");
    const std::string container_id = container.kind() == JsonValue::Kind::String ? container.as_string() : std::string();
    if (!container_id.empty() && run.nodes_by_id.count(container_id) != 0) {
      run.context.part_children_by_container[container_id].push_back(&node);
    } else {
      run.top_level_nodes.push_back(&node);
    }
  }
  // Connector ends by dotted reference.
  for (std::size_t i = 0; i < array_size(edges); ++i) {
    const JsonValue& edge = edges.at(i);
    const auto reference = [&](const char* attribute, const char* key) {
      const JsonValue& given = json_attribute_or_null(edge, attribute);
      return qualified_name_to_dotted(id_text(given).empty() ? json_member_or_null(edge, key) : given);
    };
    if (std::string source = reference("sourceId", "source"); !source.empty()) run.context.endpoint_edge_counts.add_leaving(source);
    if (std::string target = reference("targetId", "target"); !target.empty()) run.context.endpoint_edge_counts.add_arriving(target);
  }
  run.figures.layer_spacing = label_layer_spacing(edges);
  for (std::size_t i = 0; i < array_size(edges); ++i) {
    JsonValue dlk_edge = build_interconnection_dlk_edge(run, edges.at(i));
    if (dlk_edge.is_null()) continue;
    run.dlk_edge_by_id.try_emplace(id_text(json_member_or_null(dlk_edge, "id")), run.dlk_edges.size());
    run.dlk_edges.push_back(std::move(dlk_edge));
  }
}

// Steps after the chosen layout: read-back, edge completion, the answer.
JsonValue interconnection_answer(const JsonValue& prepared, const InterconnectionRun& run, const LayoutGraph& graph,
                                 const LaidOutGraph& chosen) {
  const JsonValue& nodes = *run.view_nodes;
  const JsonValue& edges = *run.view_edges;
  ReadBack read_back;
  read_back_interconnection_nodes(run, graph, chosen, read_back);
  const auto owner_offsets = collect_edge_owner_offsets(chosen);
  JsonValue answer_nodes = JsonValue::array();
  for (std::size_t i = 0; i < array_size(nodes); ++i) {
    const JsonValue& node = nodes.at(i);
    const auto found = read_back.layout_record_by_id.find(id_text(json_member_or_null(node, "id")));
    if (found == read_back.layout_record_by_id.end()) continue;
    const LayoutRecord& record = found->second;
    JsonValue laid = node.kind() == JsonValue::Kind::Object ? node : JsonValue::object();
    laid.set("x", JsonValue::number(record.entry.x));
    laid.set("y", JsonValue::number(record.entry.y));
    laid.set("width", JsonValue::number(record.width));
    laid.set("height", JsonValue::number(record.height));
    JsonValue attributes = JsonValue::object();
    for (const auto& [key, value] : record.entry.attributes) attributes.append_member(key, value);
    laid.set("attributes", std::move(attributes));
    answer_nodes.push_back(std::move(laid));
  }
  std::vector<std::string> diagnostics;
  JsonValue answer_edges = JsonValue::array();
  JsonValue edge_entries = JsonValue::array();
  for (std::size_t i = 0; i < array_size(edges); ++i) {
    JsonValue completed = complete_interconnection_edge(run, edges.at(i), owner_offsets, read_back, diagnostics);
    edge_entries.push_back(layout_edge_entry(completed));
    answer_edges.push_back(std::move(completed));
  }
  JsonValue layout = JsonValue::object();
  JsonValue node_entries = JsonValue::array();
  for (JsonValue& entry : read_back.node_entries) node_entries.push_back(std::move(entry));
  JsonValue container_entries = JsonValue::array();
  for (JsonValue& entry : read_back.container_entries) container_entries.push_back(std::move(entry));
  JsonValue diagnostic_texts = JsonValue::array();
  for (std::string& text : diagnostics) diagnostic_texts.push_back(JsonValue::string(std::move(text)));
  layout.append_member("nodes", std::move(node_entries));
  layout.append_member("edges", std::move(edge_entries));
  layout.append_member("containers", std::move(container_entries));
  layout.append_member("diagnostics", std::move(diagnostic_texts));
  JsonValue answer = JsonValue::object();
  for (const char* key : {"title", "view", "meta"}) answer.append_member(key, json_member_copy(prepared, key));
  answer.append_member("nodes", std::move(answer_nodes));
  answer.append_member("edges", std::move(answer_edges));
  answer.append_member("interconnectionLayout", std::move(layout));
  return answer;
}

}  // namespace

LayoutGraph build_interconnection_layout_graph(const JsonValue& prepared) {
  InterconnectionRun run;
  prepare_interconnection_run(prepared, run);
  return build_interconnection_layout_graph(run);
}

JsonValue build_interconnection_dlk_graph(const JsonValue& prepared) {
  return build_interconnection_layout_graph(prepared).to_dlk_json();
}

JsonValue interconnection_answer_from_laid_out_graph(const JsonValue& prepared, const LaidOutGraph& laid_out) {
  InterconnectionRun run;
  prepare_interconnection_run(prepared, run);
  const LayoutGraph graph = build_interconnection_layout_graph(run);  // fills node_id_by_layout_id
  return interconnection_answer(prepared, run, graph, laid_out);
}

LayoutResult<JsonValue> layout_interconnection_view(const JsonValue& prepared) {
  ++interconnection_counters.views;
  InterconnectionRun run;
  prepare_interconnection_run(prepared, run);
  LayoutGraph graph = build_interconnection_layout_graph(run);
  auto first = layout_compound_graph(graph);
  if (!first) return std::move(first).error();
  LaidOutGraph chosen = std::move(*first);
  // A second run only when the first shows a port facing away from its
  // connectors; the shorter layout is kept, the first on a tie.
  std::vector<std::pair<std::string, std::string>> suggestions = differing_side_suggestions(graph, chosen);
  if (!suggestions.empty()) {
    ++interconnection_counters.second_runs;
    for (auto& [port, side] : suggestions) run.context.port_side_overrides[port] = std::move(side);
    // The second graph has the same node ids: the id map stays as it is.
    LayoutGraph second_graph = build_interconnection_layout_graph(run);
    auto second = layout_compound_graph(second_graph);
    if (!second) return std::move(second).error();
    if (total_route_length(second->edges) < total_route_length(chosen.edges)) {
      ++interconnection_counters.second_runs_kept;
      chosen = std::move(*second);
      graph = std::move(second_graph);
    } else {
      run.context.port_side_overrides.clear();
    }
  }
  last_overrides_on_this_thread = run.context.port_side_overrides.size();
  return interconnection_answer(prepared, run, graph, chosen);
}

InterconnectionLayoutCounters interconnection_layout_counters_on_this_thread() {
  InterconnectionLayoutCounters counters = interconnection_counters;
  counters.last_view_overrides = last_overrides_on_this_thread;
  return counters;
}

common::Result<DrawInput, DrawError> interim_interconnection_view_layout(PreparedViewRecord&& prepared) {
  return interim_draw_input(layout_interconnection_view(interim_layout_json(std::move(prepared))));
}

}  // namespace velmar::diagram
