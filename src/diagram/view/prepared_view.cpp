#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? JsonValue::string(*text) : JsonValue::null();
}

JsonValue position_json(std::uint64_t line, std::uint64_t character) {
  JsonValue out = JsonValue::object();
  out.append_member("line", JsonValue::unsigned_number(line));
  out.append_member("character", JsonValue::unsigned_number(character));
  return out;
}

JsonValue range_json(const std::optional<PreparedRange>& range) {
  JsonValue out = JsonValue::object();
  if (range) {
    out.append_member("start", position_json(range->start_line, range->start_character));
    out.append_member("end", position_json(range->end_line, range->end_character));
  }
  return out;
}

JsonValue compartment_line_json(const PreparedCompartmentLine& line) {
  JsonValue record = JsonValue::object();
  record.append_member("id", JsonValue::string(line.id));
  record.append_member("name", JsonValue::string(line.name));
  record.append_member("kind", JsonValue::string(line.kind));
  record.append_member("direction", optional_text(line.direction));
  record.append_member("conjugated", JsonValue::boolean(line.conjugated));
  record.append_member("typeName", optional_text(line.type_name));
  record.append_member("multiplicity", optional_text(line.multiplicity));
  if (line.is_end) record.append_member("isEnd", JsonValue::boolean(true));
  return record;
}

JsonValue node_attributes_json(const PreparedNodeRecord& node) {
  JsonValue attributes = JsonValue::object();
  attributes.append_member("notationRole",
                           JsonValue::string(std::string(notation_role_texts()[static_cast<std::size_t>(node.notation_role)])));
  attributes.append_member("semanticReference", node.semantic_reference);
  attributes.append_member("owner", node.owner ? JsonValue::unsigned_number(*node.owner) : JsonValue::null());
  attributes.append_member("typingStatus", JsonValue::string(node.typing_status));
  attributes.append_member("typedByName", optional_text(node.typed_by_name));
  attributes.append_member("requiredConstraint", JsonValue::boolean(node.required_constraint));
  attributes.append_member("multiplicity", optional_text(node.multiplicity));
  attributes.append_member("direction", optional_text(node.direction));
  attributes.append_member("conjugated", JsonValue::boolean(node.conjugated));
  attributes.append_member("referenceMembership", JsonValue::boolean(node.reference_membership));
  attributes.append_member("authoredReference", JsonValue::boolean(node.authored_reference));
  if (node.is_end) attributes.append_member("isEnd", JsonValue::boolean(true));
  JsonValue compartments = JsonValue::array();
  compartments.reserve(node.typed_compartments.size());
  for (const PreparedCompartment& compartment : node.typed_compartments) {
    compartments.push_back(prepared_compartment_json(compartment));
  }
  attributes.append_member("typedCompartments", std::move(compartments));
  if (node.disclosure != PreparedDisclosure::Unset) {
    attributes.append_member("disclosure",
                             JsonValue::string(node.disclosure == PreparedDisclosure::Expanded ? "expanded" : "collapsed"));
  }
  if (node.section_state) {
    JsonValue state = JsonValue::object();
    for (const SectionShown& section : *node.section_state) {
      state.append_member(section.key, JsonValue::boolean(section.expanded));
    }
    attributes.append_member("compartmentSectionState", std::move(state));
  }
  return attributes;
}

JsonValue edge_attributes_json(const PreparedEdgeRecord& edge) {
  JsonValue attributes = JsonValue::object();
  if (edge.package_frame) {
    attributes.append_member("packageFrame", JsonValue::boolean(true));
    return attributes;
  }
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  attributes.append_member("originNodeId", JsonValue::string(edge.origin_node_id));
  attributes.append_member("semanticReference", edge.semantic_reference);
  attributes.append_member("provenance", JsonValue::string(edge.provenance));
  attributes.append_member("sourceNavigation",
                           edge.source_navigation ? prepared_location_json(*edge.source_navigation) : JsonValue::null());
  return attributes;
}

}  // namespace

PreparedViewRecord untyped_prepared_view(JsonValue prepared) {
  PreparedViewRecord view;
  const JsonValue* kind = prepared.kind() == JsonValue::Kind::Object ? prepared.find("view") : nullptr;
  if (kind != nullptr && kind->kind() == JsonValue::Kind::String) {
    view.kind = diagram_view_kind_of(kind->as_string()).value_or(DiagramViewKind::GeneralView);
  }
  view.untyped = std::move(prepared);
  return view;
}

JsonValue prepared_location_json(const PreparedLocation& location) {
  JsonValue out = JsonValue::object();
  out.append_member("uri", optional_text(location.uri));
  out.append_member("range", range_json(location.range));
  return out;
}

JsonValue prepared_compartment_json(const PreparedCompartment& compartment) {
  JsonValue typed = JsonValue::object();
  typed.append_member("kind", JsonValue::string(compartment.kind));
  typed.append_member("provenance", JsonValue::string(compartment.provenance));
  JsonValue members = JsonValue::array();
  members.reserve(compartment.members.size());
  for (const PreparedCompartmentLine& line : compartment.members) members.push_back(compartment_line_json(line));
  typed.append_member("members", std::move(members));
  return typed;
}

JsonValue prepared_node_json(const PreparedNodeRecord& node) {
  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string(node.id));
  prepared.append_member("label", JsonValue::string(node.label));
  prepared.append_member("kind", JsonValue::string(node.kind));
  prepared.append_member("uri", optional_text(node.location.uri));
  prepared.append_member("range", range_json(node.location.range));
  prepared.append_member("attributes", node_attributes_json(node));
  return prepared;
}

JsonValue prepared_edge_json(const PreparedEdgeRecord& edge) {
  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string(edge.id));
  prepared.append_member("source", JsonValue::string(edge.source));
  prepared.append_member("target", JsonValue::string(edge.target));
  prepared.append_member("label", JsonValue::string(edge.label));
  prepared.append_member("edgeKind", JsonValue::string(edge.edge_kind));
  prepared.append_member("attributes", edge_attributes_json(edge));
  return prepared;
}

JsonValue prepared_view_json(const PreparedViewRecord& view) {
  if (view.untyped) return *view.untyped;
  JsonValue nodes = JsonValue::array();
  nodes.reserve(view.nodes.size());
  for (const PreparedNodeRecord& node : view.nodes) nodes.push_back(prepared_node_json(node));
  JsonValue edges = JsonValue::array();
  edges.reserve(view.edges.size());
  for (const PreparedEdgeRecord& edge : view.edges) edges.push_back(prepared_edge_json(edge));
  JsonValue out = JsonValue::object();
  out.append_member("title", JsonValue::string(view.title));
  out.append_member("view", JsonValue::string(std::string(diagram_view_kind_text(view.kind))));
  out.append_member("nodes", std::move(nodes));
  out.append_member("edges", std::move(edges));
  out.append_member("meta", view.meta);
  return out;
}

JsonValue prepared_view_json(PreparedViewRecord&& view) {
  if (view.untyped) return std::move(*view.untyped);
  JsonValue meta = std::move(view.meta);
  view.meta = JsonValue::object();
  JsonValue out = prepared_view_json(static_cast<const PreparedViewRecord&>(view));
  out.set("meta", std::move(meta));
  return out;
}

JsonValue interim_layout_json(PreparedViewRecord&& view) { return prepared_view_json(std::move(view)); }

}  // namespace velmar::diagram
