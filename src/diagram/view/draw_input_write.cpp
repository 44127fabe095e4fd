#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

using common::JsonArena;
using common::JsonValue;

namespace {
namespace writing {

JsonValue new_object(JsonArena* arena, std::size_t count) {
  if (arena == nullptr) {
    JsonValue object = JsonValue::object();
    object.reserve(count);
    return object;
  }
  return JsonValue::object(*arena, count);
}

JsonValue new_array(JsonArena* arena, std::size_t count) {
  if (arena == nullptr) {
    JsonValue array = JsonValue::array();
    array.reserve(count);
    return array;
  }
  return JsonValue::array(*arena, count);
}

JsonValue text(const std::string& value) { return JsonValue::string(value); }
JsonValue optional_text(const std::optional<std::string>& value) {
  return value ? JsonValue::string(*value) : JsonValue();
}

JsonValue point(const Point& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 2);
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  return object;
}

JsonValue optional_point(const std::optional<Point>& value, JsonArena* arena) {
  return value ? point(*value, arena) : JsonValue();
}

template <typename T, typename Write>
JsonValue list(const std::vector<T>& values, JsonArena* arena, Write&& write) {
  JsonValue array = new_array(arena, values.size());
  for (const T& value : values) array.push_back(write(value));
  return array;
}

JsonValue attributes(const AttributeMap& map, JsonArena* arena) {
  JsonValue object = new_object(arena, map.size());
  for (const auto& [key, value] : map) object.append_member(key, value);
  return object;
}

JsonValue points(const std::vector<Point>& values, JsonArena* arena) {
  return list(values, arena, [arena](const Point& p) { return point(p, arena); });
}

JsonValue section(const EdgeSection& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 3);
  object.set("startPoint", optional_point(value.start_point, arena));
  object.set("bendPoints", points(value.bend_points, arena));
  object.set("endPoint", optional_point(value.end_point, arena));
  return object;
}

JsonValue sections(const std::vector<EdgeSection>& values, JsonArena* arena) {
  return list(values, arena, [arena](const EdgeSection& s) { return section(s, arena); });
}

JsonValue edge_label_box(const EdgeLabelBox& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 4);
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("width", JsonValue::number(value.width));
  object.set("height", JsonValue::number(value.height));
  return object;
}

JsonValue rect(const LaidOutRect& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 4);
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("width", JsonValue::number(value.width));
  object.set("height", JsonValue::number(value.height));
  return object;
}

JsonValue dlk_label_box(const DlkLabelBox& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 6);
  object.set("id", text(value.id));
  object.set("text", text(value.text));
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("width", JsonValue::number(value.width));
  object.set("height", JsonValue::number(value.height));
  return object;
}

JsonValue detail_item(const DetailItemWire& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 2);
  object.set("displayText", text(value.display_text));
  if (value.declared_in) object.set("declaredIn", text(*value.declared_in));
  return object;
}

JsonValue detail_items(const std::vector<DetailItemWire>& values, JsonArena* arena) {
  return list(values, arena, [arena](const DetailItemWire& item) { return detail_item(item, arena); });
}

JsonValue prepared_node(const PreparedNode& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 4);
  object.set("id", text(value.id));
  object.set("label", text(value.label));
  object.set("kind", text(value.kind));
  object.set("attributes", attributes(value.attributes, arena));
  return object;
}

JsonValue prepared_edge(const PreparedEdge& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 6);
  object.set("id", text(value.id));
  object.set("source", text(value.source));
  object.set("target", text(value.target));
  object.set("label", text(value.label));
  object.set("edgeKind", optional_text(value.edge_kind));
  object.set("attributes", attributes(value.attributes, arena));
  return object;
}

JsonValue text_list(const std::vector<std::string>& values, JsonArena* arena) {
  return list(values, arena, [](const std::string& value) { return text(value); });
}

JsonValue port_label(const InterconnectionLayoutPortLabel& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 5);
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("width", JsonValue::number(value.width));
  object.set("height", JsonValue::number(value.height));
  object.set("text", text(value.text));
  return object;
}

JsonValue port_anchor(const InterconnectionLayoutPortAnchor& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 4);
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("side", text(value.side));
  object.set("label", value.label ? port_label(*value.label, arena) : JsonValue());
  return object;
}

JsonValue layout_node(const InterconnectionLayoutNodeDto& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 7);
  object.set("id", text(value.id));
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("width", JsonValue::number(value.width));
  object.set("height", JsonValue::number(value.height));
  JsonValue anchors = new_object(arena, value.port_anchors.size());
  for (const auto& [port, anchor] : value.port_anchors) anchors.append_member(port, port_anchor(anchor, arena));
  object.set("portAnchors", std::move(anchors));
  if (value.port_draw_order) {
    JsonValue order = new_object(arena, 2);
    order.set("west", text_list(value.port_draw_order->west, arena));
    order.set("east", text_list(value.port_draw_order->east, arena));
    object.set("portDrawOrder", std::move(order));
  } else {
    object.set("portDrawOrder", JsonValue());
  }
  return object;
}

JsonValue layout_edge(const InterconnectionLayoutEdgeDto& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 2);
  object.set("id", text(value.id));
  object.set("routePoints", points(value.route_points, arena));
  return object;
}

JsonValue layout_container(const InterconnectionLayoutContainerDto& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 6);
  object.set("id", text(value.id));
  object.set("label", text(value.label));
  object.set("x", JsonValue::number(value.x));
  object.set("y", JsonValue::number(value.y));
  object.set("width", JsonValue::number(value.width));
  object.set("height", JsonValue::number(value.height));
  return object;
}

JsonValue interconnection_layout(const InterconnectionLayoutDto& value, JsonArena* arena) {
  JsonValue object = new_object(arena, 3);
  object.set("nodes", list(value.nodes, arena, [arena](const InterconnectionLayoutNodeDto& n) {
               return layout_node(n, arena);
             }));
  object.set("edges", list(value.edges, arena, [arena](const InterconnectionLayoutEdgeDto& e) {
               return layout_edge(e, arena);
             }));
  object.set("containers", list(value.containers, arena, [arena](const InterconnectionLayoutContainerDto& c) {
               return layout_container(c, arena);
             }));
  return object;
}

}  // namespace writing
}  // namespace

JsonValue point_to_json(const Point& point) { return writing::point(point, nullptr); }

JsonValue compartments_wire_to_json(const CompartmentsWire& compartments, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 7);
  JsonValue header = writing::new_object(arena, 2);
  header.set("stereotype", writing::text(compartments.header.stereotype));
  header.set("name", writing::text(compartments.header.name));
  object.set("header", std::move(header));
  object.set("typedByName", writing::optional_text(compartments.typed_by_name));
  object.set("multiplicity", writing::optional_text(compartments.multiplicity));
  object.set("attributes", writing::detail_items(compartments.attributes, arena));
  object.set("parts", writing::detail_items(compartments.parts, arena));
  object.set("ports", writing::detail_items(compartments.ports, arena));
  object.set("collapsibleSections", writing::list(compartments.collapsible_sections, arena, [arena](const SectionWire& s) {
               JsonValue section = writing::new_object(arena, 4);
               section.set("key", writing::text(s.key));
               section.set("title", writing::text(s.title));
               section.set("items", writing::detail_items(s.items, arena));
               section.set("collapsed", JsonValue::boolean(s.collapsed));
               return section;
             }));
  return object;
}

JsonValue edge_layout_to_json(const EdgeLayout& layout, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 4);
  object.set("sections", writing::sections(layout.sections, arena));
  object.set("edgeOwnerOffset", writing::optional_point(layout.edge_owner_offset, arena));
  object.set("lcaOffset", writing::optional_point(layout.lca_offset, arena));
  object.set("labels", writing::list(layout.labels, arena, [arena](const EdgeLabelBox& box) {
               return writing::edge_label_box(box, arena);
             }));
  return object;
}

JsonValue laid_out_node_to_json(const LaidOutNode& node, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 9);
  object.set("id", writing::text(node.id));
  object.set("label", writing::text(node.label));
  object.set("kind", writing::text(node.kind));
  object.set("attributes", writing::attributes(node.attributes, arena));
  object.set("x", JsonValue::number(node.x));
  object.set("y", JsonValue::number(node.y));
  object.set("width", JsonValue::number(node.width));
  object.set("height", JsonValue::number(node.height));
  object.set("compartments", node.compartments ? compartments_wire_to_json(*node.compartments, arena) : JsonValue());
  return object;
}

JsonValue laid_out_edge_to_json(const LaidOutEdge& edge, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 7);
  object.set("id", writing::text(edge.id));
  object.set("source", writing::text(edge.source));
  object.set("target", writing::text(edge.target));
  object.set("label", writing::text(edge.label));
  object.set("edgeKind", writing::optional_text(edge.edge_kind));
  object.set("attributes", writing::attributes(edge.attributes, arena));
  object.set("layout", edge.layout ? edge_layout_to_json(*edge.layout, arena) : JsonValue());
  return object;
}

JsonValue prepared_view_to_json(const PreparedView& view, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 5);
  object.set("title", writing::text(view.title));
  object.set("view", writing::text(view.view));
  object.set("nodes", writing::list(view.nodes, arena, [arena](const PreparedNode& n) {
               return writing::prepared_node(n, arena);
             }));
  object.set("edges", writing::list(view.edges, arena, [arena](const PreparedEdge& e) {
               return writing::prepared_edge(e, arena);
             }));
  object.set("meta", view.meta);
  return object;
}

JsonValue behavior_draw_input_to_json(const BehaviorDrawInput& input, JsonArena* arena) {
  const BehaviorLayoutResult& layout = input.behavior_layout;
  JsonValue result = writing::new_object(arena, 4);
  JsonValue positions = writing::new_object(arena, layout.positions.size());
  for (const auto& [id, box] : layout.positions) positions.append_member(id, writing::rect(box, arena));
  result.set("positions", std::move(positions));
  JsonValue sections = writing::new_object(arena, layout.edge_sections_by_id.size());
  for (const auto& [id, list] : layout.edge_sections_by_id) sections.append_member(id, writing::sections(list, arena));
  result.set("edgeSectionsById", std::move(sections));
  JsonValue labels = writing::new_object(arena, layout.edge_labels_by_id.size());
  for (const auto& [id, list] : layout.edge_labels_by_id) {
    labels.append_member(id, writing::list(list, arena, [arena](const DlkLabelBox& box) { return writing::dlk_label_box(box, arena); }));
  }
  result.set("edgeLabelsById", std::move(labels));
  result.set("sharedLabelEdgeIds", writing::text_list(layout.shared_label_edge_ids.texts(), arena));
  JsonValue object = writing::new_object(arena, 2);
  object.set("prepared", prepared_view_to_json(input.prepared, arena));
  object.set("behaviorLayout", std::move(result));
  return object;
}

JsonValue general_view_graph_to_json(const GeneralViewGraph& graph, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 4);
  object.set("title", writing::text(graph.title));
  object.set("meta", graph.meta);
  object.set("nodes", writing::list(graph.nodes, arena, [arena](const LaidOutNode& n) {
               return laid_out_node_to_json(n, arena);
             }));
  object.set("edges", writing::list(graph.edges, arena, [arena](const LaidOutEdge& e) {
               return laid_out_edge_to_json(e, arena);
             }));
  return object;
}

JsonValue interconnection_view_graph_to_json(const InterconnectionViewGraph& graph, JsonArena* arena) {
  JsonValue object = writing::new_object(arena, 5);
  object.set("title", writing::text(graph.title));
  object.set("meta", graph.meta);
  object.set("nodes", writing::list(graph.nodes, arena, [arena](const LaidOutNode& n) {
               return laid_out_node_to_json(n, arena);
             }));
  object.set("edges", writing::list(graph.edges, arena, [arena](const LaidOutEdge& e) {
               return laid_out_edge_to_json(e, arena);
             }));
  object.set("interconnectionLayout", graph.interconnection_layout
                                          ? writing::interconnection_layout(*graph.interconnection_layout, arena)
                                          : JsonValue());
  return object;
}

}  // namespace velmar::diagram
