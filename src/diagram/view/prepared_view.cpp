/*
 * Turns prepared view records into JSON, into unplaced graphs for general views and into the input
 * for drawing catalog views. The writers mostly consume what they are given: texts are moved out
 * field by field, so a value needed twice is copied first and attributes are built before the ids
 * they mention are moved away. A variant visitor picks the attribute writer that fits a node or an
 * edge. Typed notes about the scene are folded into the meta once, followed by nesting notes where
 * the caller wants them. Views that arrived as raw view data take a separate path that puts their
 * lists back into the original shell.
 */
#include "velmar/diagram/view/prepared_view.hpp"

#include <array>
#include <type_traits>

#include "view_data.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Takes a non-const reference because it moves the text out. The optional itself stays engaged
// afterwards but its text is no longer usable, so read it before this call.
JsonValue optional_text(std::optional<std::string>& text) {
  return text ? JsonValue::string(std::move(*text)) : JsonValue::null();
}

// A text member's value: moved out of its record, an absent one null.
JsonValue text_json(std::string& text) { return JsonValue::string(std::move(text)); }
// This overload keeps an absent text visible as null, where plain texts always become strings.
JsonValue text_json(std::optional<std::string>& text) { return optional_text(text); }
// A view owns nothing that could be moved, so its characters are copied. Literals and texts of
// const records also end up here.
JsonValue text_json(std::string_view text) { return JsonValue::string(std::string(text)); }

// Text members appended to an object, keys and texts in the same order.
template <typename... Texts>
void append_texts(JsonValue& out, const std::array<std::string_view, sizeof...(Texts)>& keys, Texts&&... texts) {
  // Steps through the keys as the fold runs over the texts from left to right. One key is needed
  // per text: a list with too many keys does not compile, but one with too few does and leaves the
  // last members with empty names.
  std::size_t at = 0;
  (out.append_member(keys[at++], text_json(texts)), ...);
}

// An object of text members.
template <typename... Texts>
JsonValue texts_object(const std::array<std::string_view, sizeof...(Texts)>& keys, Texts&&... texts) {
  JsonValue out = JsonValue::object();
  // The pack is passed on as lvalues, which is what lets text_json bind to the caller's fields and
  // empty them.
  append_texts(out, keys, texts...);
  return out;
}

JsonValue position_json(std::uint64_t line, std::uint64_t character) {
  JsonValue out = JsonValue::object();
  out.append_member("line", JsonValue::unsigned_number(line));
  out.append_member("character", JsonValue::unsigned_number(character));
  return out;
}

// No range gives an empty object. Callers that must write null instead go through range_or_null.
JsonValue range_json(const std::optional<PreparedRange>& range) {
  JsonValue out = JsonValue::object();
  if (range) {
    out.append_member("start", position_json(range->start_line, range->start_character));
    out.append_member("end", position_json(range->end_line, range->end_character));
  }
  return out;
}

JsonValue compartment_line_json(PreparedCompartmentLine& line) {
  JsonValue record = texts_object({"id", "name", "kind", "direction"}, line.id, line.name, line.kind, line.direction);
  record.append_member("conjugated", JsonValue::boolean(line.conjugated));
  record.append_member("typeName", optional_text(line.type_name));
  record.append_member("multiplicity", optional_text(line.multiplicity));
  // Written just when true, so readers have to take a missing "isEnd" as false. "conjugated" in
  // contrast is written either way.
  if (line.is_end) record.append_member("isEnd", JsonValue::boolean(true));
  return record;
}

// The writers below take their record over: texts and values are moved
// into the JSON, the record is left empty.
JsonValue written_location(PreparedLocation& location) {
  JsonValue out = JsonValue::object();
  out.append_member("uri", optional_text(location.uri));
  out.append_member("range", range_json(location.range));
  return out;
}

// Consumes the compartment, including its lines, which keep their order.
JsonValue written_compartment(PreparedCompartment& compartment) {
  JsonValue typed = JsonValue::object();
  typed.append_member("kind", JsonValue::string(std::move(compartment.kind)));
  typed.append_member("provenance", JsonValue::string(std::move(compartment.provenance)));
  JsonValue members = JsonValue::array();
  members.reserve(compartment.members.size());
  for (PreparedCompartmentLine& line : compartment.members) members.push_back(compartment_line_json(line));
  typed.append_member("members", std::move(members));
  return typed;
}

JsonValue role_text(NotationRole role) {
  // The role's numeric value indexes the table without a bounds check, so the role must be one of
  // the enumerators that have a text there.
  return JsonValue::string(std::string(notation_role_texts()[static_cast<std::size_t>(role)]));
}

// Owner 0 is a real owner and is written as 0; having no owner is written as null.
JsonValue owner_json(const std::optional<std::uint64_t>& owner) {
  return owner ? JsonValue::unsigned_number(*owner) : JsonValue::null();
}

// Writes a general node's attributes and empties the record's texts on the way. Members such as
// "multiplicity" appear as null when absent, while "isEnd", "disclosure" and
// "compartmentSectionState" are left out altogether.
JsonValue attributes_json(GeneralNodeAttributes& node) {
  JsonValue attributes = JsonValue::object();
  attributes.append_member("notationRole", role_text(node.notation_role));
  attributes.append_member("semanticReference", std::move(node.semantic_reference));
  attributes.append_member("owner", owner_json(node.owner));
  attributes.append_member("typingStatus", JsonValue::string(std::move(node.typing_status)));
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
  for (PreparedCompartment& compartment : node.typed_compartments) {
    compartments.push_back(written_compartment(compartment));
  }
  attributes.append_member("typedCompartments", std::move(compartments));
  // Unset writes nothing, which keeps "no choice made" distinct from an explicit "collapsed".
  if (node.disclosure != PreparedDisclosure::Unset) {
    attributes.append_member("disclosure",
                             JsonValue::string(node.disclosure == PreparedDisclosure::Expanded ? "expanded" : "collapsed"));
  }
  // A state that is present but lists no sections still writes {}, unlike an absent one. The
  // section keys become the member names.
  if (node.section_state) {
    JsonValue state = JsonValue::object();
    for (SectionShown& section : *node.section_state) {
      state.append_member(section.key, JsonValue::boolean(section.expanded));
    }
    attributes.append_member("compartmentSectionState", std::move(state));
  }
  return attributes;
}

JsonValue attributes_json(StateNodeAttributes& node) {
  JsonValue attributes = texts_object({"semanticSceneId", "containerId"}, node.semantic_scene_id, node.container_id);
  if (node.state_definition) attributes.append_member("stateDefinition", JsonValue::boolean(true));
  // Appended in a second step so that the optional "stateDefinition" lands between the ids and the
  // actions. Absent actions are written as null.
  append_texts(attributes, {"entry", "do", "exit"}, node.entry, node.do_action, node.exit);
  return attributes;
}

JsonValue parameters_json(std::vector<ActionParameter>& parameters) {
  JsonValue out = JsonValue::array();
  for (ActionParameter& parameter : parameters) {
    // The parameter's texts are moved out, so the list can be written just once.
    out.push_back(texts_object({"id", "name", "direction"}, parameter.id, parameter.name, parameter.direction));
  }
  return out;
}

JsonValue attributes_json(ActionNodeAttributes& node) {
  JsonValue attributes = JsonValue::object();
  attributes.append_member("semanticReference", std::move(node.semantic_reference));
  attributes.append_member("notationRole", role_text(node.notation_role));
  attributes.append_member("owner", owner_json(node.owner));
  attributes.append_member("containerId", optional_text(node.container_id));
  attributes.append_member("inputs", parameters_json(node.inputs));
  attributes.append_member("outputs", parameters_json(node.outputs));
  return attributes;
}

JsonValue attributes_json(GeneralEdgeAttributes& edge) {
  JsonValue attributes = JsonValue::object();
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  attributes.append_member("originNodeId", JsonValue::string(std::move(edge.origin_node_id)));
  attributes.append_member("semanticReference", std::move(edge.semantic_reference));
  attributes.append_member("provenance", JsonValue::string(std::move(edge.provenance)));
  // The optional location becomes null when absent. A transition or an action flow edge always has
  // a location object, whose uri may be null and whose range may be {}.
  attributes.append_member("sourceNavigation",
                           edge.source_navigation ? written_location(*edge.source_navigation) : JsonValue::null());
  return attributes;
}

// The marker is the whole content, so the argument is not looked at.
JsonValue attributes_json(const PackageFrameAttributes&) {
  JsonValue attributes = JsonValue::object();
  attributes.append_member("packageFrame", JsonValue::boolean(true));
  return attributes;
}

JsonValue attributes_json(TransitionAttributes& edge) {
  JsonValue attributes = texts_object({"semanticSceneId", "transitionName", "relationType"}, edge.semantic_scene_id,
                                      edge.transition_name, std::string_view("transition"));
  attributes.append_member("selfLoop", JsonValue::boolean(edge.self_loop));
  append_texts(attributes, {"trigger", "guard", "effect", "provenance"}, edge.trigger, edge.guard, edge.effect,
               edge.provenance);
  attributes.append_member("sourceNavigation", written_location(edge.source_navigation));
  return attributes;
}

JsonValue attributes_json(ActionFlowEdgeAttributes& edge) {
  JsonValue attributes = JsonValue::object();
  attributes.append_member("succession", JsonValue::boolean(edge.succession));
  // Derived from the same flag as "succession", so exactly one of the two is true on an edge.
  attributes.append_member("streamingFlow", JsonValue::boolean(!edge.succession));
  attributes.append_member("sourceParameter", optional_text(edge.source_parameter));
  attributes.append_member("targetParameter", optional_text(edge.target_parameter));
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  attributes.append_member("provenance", JsonValue::string(std::move(edge.provenance)));
  attributes.append_member("sourceNavigation", written_location(edge.source_navigation));
  attributes.append_member("semanticReference", std::move(edge.semantic_reference));
  return attributes;
}

// A location whose missing range is written null, not {}.
JsonValue range_or_null(const std::optional<PreparedRange>& range) {
  // Parts and their ports use this form, while the other typed nodes and the locations use
  // range_json directly.
  return range ? range_json(range) : JsonValue::null();
}

JsonValue port_json(InterconnectionPort& port) {
  // A proxy port is written with three members and no attributes, so readers must not expect
  // "direction" or "portSide" on it.
  if (port.proxy) {
    JsonValue out = JsonValue::object();
    out.append_member("id", JsonValue::string(std::move(port.id)));
    out.append_member("name", JsonValue::string(std::move(port.name)));
    out.append_member("proxy", JsonValue::boolean(true));
    return out;
  }
  JsonValue attributes = JsonValue::object();
  attributes.append_member("parentId", JsonValue::string(std::move(port.parent_id)));
  // Copied, not moved, because the port's own "id" below still needs the text. Moving it here
  // would leave that member without its id.
  attributes.append_member("scenePortId", JsonValue::string(port.id));
  // This side hint and the "portSide" below are constants: no side is chosen at this point.
  attributes.append_member("sideHint", JsonValue::string(""));
  attributes.append_member("busPortId", optional_text(port.bus_port_id));
  JsonValue out = JsonValue::object();
  out.append_member("id", JsonValue::string(std::move(port.id)));
  out.append_member("name", JsonValue::string(std::move(port.name)));
  out.append_member("direction", optional_text(port.direction));
  out.append_member("conjugated", JsonValue::boolean(port.conjugated));
  out.append_member("semanticId", JsonValue::string(std::move(port.semantic_id)));
  out.append_member("multiplicity", JsonValue::string("[1]"));
  out.append_member("portType", optional_text(port.port_type));
  out.append_member("portSide", JsonValue::null());
  out.append_member("uri", optional_text(port.location.uri));
  out.append_member("range", range_or_null(port.location.range));
  out.append_member("attributes", std::move(attributes));
  return out;
}

// Writes a part's attributes with its ports in two forms: the names of the listed ones in "ports"
// and the full records of all of them in "portDetails". With ports a (listed) and b (not listed),
// "ports" holds a alone and "portDetails" holds both. The two lists can therefore differ in length
// and must not be paired by position.
JsonValue attributes_json(PartNodeAttributes& node, std::string scene_node_id) {
  JsonValue names = JsonValue::array();
  JsonValue details = JsonValue::array();
  names.reserve(node.ports.size());
  details.reserve(node.ports.size());
  for (InterconnectionPort& port : node.ports) {
    // The name is copied, and this must come before port_json, which moves it out of the port.
    if (port.listed) names.push_back(JsonValue::string(port.name));
    details.push_back(port_json(port));
  }
  JsonValue attributes = JsonValue::object();
  attributes.append_member("containerId", optional_text(node.container_id));
  attributes.append_member("qualifiedName", JsonValue::string(std::move(node.qualified_name)));
  attributes.append_member("semanticId", JsonValue::string(std::move(node.semantic_id)));
  attributes.append_member("definitionId", JsonValue::null());
  attributes.append_member("partType", optional_text(node.part_type));
  attributes.append_member("ports", std::move(names));
  attributes.append_member("portDetails", std::move(details));
  attributes.append_member("notationRole", role_text(node.notation_role));
  attributes.append_member("sceneNodeId", JsonValue::string(std::move(scene_node_id)));
  // Present just for a part that has a count of closed parts, so 0 and "no count" remain
  // distinguishable.
  if (node.closed_parts) attributes.append_member("closedParts", JsonValue::unsigned_number(*node.closed_parts));
  if (node.disclosure != PreparedDisclosure::Unset) {
    attributes.append_member("disclosure",
                             JsonValue::string(node.disclosure == PreparedDisclosure::Expanded ? "expanded" : "collapsed"));
  }
  return attributes;
}

// Writes a connector's attributes. The two node ids come by value, which leaves the edge's own
// source and target intact for written_edge to move afterwards.
JsonValue attributes_json(ConnectorAttributes& edge, std::string source, std::string target) {
  JsonValue attributes = JsonValue::object();
  // Each port id is written under two names. The first use copies and the second moves, so these
  // two lines have to stay ahead of the "sourcePortId" and "targetPortId" lines.
  attributes.append_member("sourceId", JsonValue::string(edge.source_port_id));
  attributes.append_member("targetId", JsonValue::string(edge.target_port_id));
  attributes.append_member("sourcePortId", JsonValue::string(std::move(edge.source_port_id)));
  attributes.append_member("targetPortId", JsonValue::string(std::move(edge.target_port_id)));
  attributes.append_member("sourceNodeId", JsonValue::string(std::move(source)));
  attributes.append_member("targetNodeId", JsonValue::string(std::move(target)));
  attributes.append_member("semanticId", JsonValue::null());
  attributes.append_member("sourceExpression", JsonValue::null());
  attributes.append_member("targetExpression", JsonValue::null());
  attributes.append_member("relationType", JsonValue::string(std::move(edge.relation_type)));
  attributes.append_member("itemType", optional_text(edge.item_type));
  attributes.append_member("canonicalScene", JsonValue::boolean(true));
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  if (edge.connector_owner) attributes.append_member("connectorOwner", JsonValue::string(std::move(*edge.connector_owner)));
  // The label goes with the family number: without a family, neither member is written, even if
  // the label holds text.
  if (edge.port_family) {
    attributes.append_member("portFamily", JsonValue::unsigned_number(*edge.port_family));
    attributes.append_member("portFamilyLabel", JsonValue::string(std::move(edge.port_family_label)));
  }
  if (edge.junction) attributes.append_member("junction", JsonValue::string(std::move(*edge.junction)));
  // The two proxy ends are independent, so an edge may carry one, both or neither.
  if (edge.proxy_source) attributes.append_member("proxySource", JsonValue::string(std::move(*edge.proxy_source)));
  if (edge.proxy_target) attributes.append_member("proxyTarget", JsonValue::string(std::move(*edge.proxy_target)));
  return attributes;
}

// A node's attributes as written (a part's with its node id as its scene
// id), and an edge's (a connector's with its ends).
struct NodeAttributesWriter {
  // A reference into the node being written, so its id must not be moved before the visit is over.
  const std::string& node_id;
  JsonValue operator()(PartNodeAttributes& part) const { return attributes_json(part, node_id); }
  // View data is written whole (`written_view_data_node`), never here.
  JsonValue operator()(ViewDataNodeAttributes&) const { return JsonValue::object(); }
  // Takes the kinds that need no more than their own record. For parts and view data the plain
  // overloads above win over the template.
  template <typename Attributes>
  JsonValue operator()(Attributes& attributes) const {
    return attributes_json(attributes);
  }
};

struct EdgeAttributesWriter {
  // References to the edge's ends, which have to keep their texts until the visit has finished.
  const std::string& source;
  const std::string& target;
  JsonValue operator()(ConnectorAttributes& connector) const { return attributes_json(connector, source, target); }
  // View data edges are written whole by written_view_data_edge, so written_edge returns before it
  // would reach this overload.
  JsonValue operator()(ViewDataEdgeAttributes&) const { return JsonValue::object(); }
  template <typename Attributes>
  JsonValue operator()(Attributes& attributes) const {
    return attributes_json(attributes);
  }
};

JsonValue written_node(PreparedNodeRecord& node) {
  // View data nodes leave here, before any typed member is added, and are written by their own
  // function.
  if (auto* data = std::get_if<ViewDataNodeAttributes>(&node.attributes)) return written_view_data_node(*data);
  // Must run before the id is moved below, since a part repeats the node's id as its
  // "sceneNodeId".
  JsonValue attributes = std::visit(NodeAttributesWriter{node.id}, node.attributes);
  // A part's range is written null when it has none.
  JsonValue range = std::holds_alternative<PartNodeAttributes>(node.attributes) ? range_or_null(node.location.range)
                                                                                : range_json(node.location.range);
  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string(std::move(node.id)));
  prepared.append_member("label", JsonValue::string(std::move(node.label)));
  prepared.append_member("kind", JsonValue::string(std::move(node.kind)));
  prepared.append_member("uri", optional_text(node.location.uri));
  prepared.append_member("range", std::move(range));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

JsonValue written_edge(PreparedEdgeRecord& edge) {
  if (auto* data = std::get_if<ViewDataEdgeAttributes>(&edge.attributes)) return written_view_data_edge(*data);
  // Built first for the same reason as in written_node: a connector copies the edge's source and
  // target, and both are moved out a few lines further down.
  JsonValue attributes = std::visit(EdgeAttributesWriter{edge.source, edge.target}, edge.attributes);
  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string(std::move(edge.id)));
  prepared.append_member("source", JsonValue::string(std::move(edge.source)));
  prepared.append_member("target", JsonValue::string(std::move(edge.target)));
  prepared.append_member("label", JsonValue::string(std::move(edge.label)));
  // Left out when absent, not written as null. unplaced_edge accepts both forms when it reads such
  // JSON.
  if (edge.edge_kind) prepared.append_member("edgeKind", JsonValue::string(std::move(*edge.edge_kind)));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

// The members of an object as an attribute map (of equal names the last
// wins); a value that is no object gives an empty map.
AttributeMap attribute_map_of(JsonValue attributes) {
  if (attributes.kind() != JsonValue::Kind::Object) return {};
  std::vector<AttributeMap::Entry> entries;
  entries.reserve(attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    // The key is copied into its own string and the value is moved, which avoids a deep copy of
    // nested attributes. The argument is held by value, so nothing of the caller's is disturbed
    // beyond what it moved in.
    entries.emplace_back(std::string(attributes.key_at(i)), std::move(attributes.at(i)));
  }
  return AttributeMap::from_entries(std::move(entries));
}

// Moves a member's value out but leaves the member itself in the object, so the object should not
// be written again afterwards. A missing member, or a value that is no object, gives a default
// JsonValue.
JsonValue take_member(JsonValue& object, std::string_view key) {
  JsonValue* found = object.kind() == JsonValue::Kind::Object ? object.find(key) : nullptr;
  return found != nullptr ? std::move(*found) : JsonValue();
}

LaidOutNode unplaced_node(PreparedNodeRecord& node) {
  // Reads the node's id, so it has to come before the return statement moves that id away. The
  // node's location is not carried over.
  AttributeMap attributes = attribute_map_of(std::visit(NodeAttributesWriter{node.id}, node.attributes));
  return {std::move(node.id), std::move(node.label), std::move(node.kind), std::move(attributes)};
}

LaidOutEdge unplaced_edge(PreparedEdgeRecord& edge) {
  // Connector attributes copy the source and target from the edge; the moves below must therefore
  // wait.
  AttributeMap attributes = attribute_map_of(std::visit(EdgeAttributesWriter{edge.source, edge.target}, edge.attributes));
  return {std::move(edge.id),    std::move(edge.source),    std::move(edge.target),
          std::move(edge.label), std::move(edge.edge_kind), std::move(attributes)};
}

// The same conversion for a node that is already JSON. The texts are read from the members, while
// the attributes are moved out and leave the JSON node partly emptied.
LaidOutNode unplaced_node(JsonValue& node) {
  LaidOutNode out;
  out.id = json_member_text(node, "id");
  out.label = json_member_text(node, "label");
  out.kind = json_member_text(node, "kind");
  out.attributes = attribute_map_of(take_member(node, "attributes"));
  return out;
}

LaidOutEdge unplaced_edge(JsonValue& edge) {
  LaidOutEdge out;
  out.id = json_member_text(edge, "id");
  out.source = json_member_text(edge, "source");
  out.target = json_member_text(edge, "target");
  out.label = json_member_text(edge, "label");
  const JsonValue* kind = edge.kind() == JsonValue::Kind::Object ? edge.find("edgeKind") : nullptr;
  // A null "edgeKind" is treated like a missing one and leaves the field unset. Any other value
  // that is not a string goes through stringify_json_value_or.
  if (kind != nullptr && !kind->is_null()) out.edge_kind = stringify_json_value_or(*kind, "");
  out.attributes = attribute_map_of(take_member(edge, "attributes"));
  return out;
}

// Reads a whole JSON view into an unplaced graph and takes meta, nodes and edges out of it.
// Callers reset the JSON afterwards because what is left in it is hollow.
UnplacedGeneralView unplaced_view_data(JsonValue& prepared) {
  UnplacedGeneralView out;
  const JsonValue* view = prepared.kind() == JsonValue::Kind::Object ? prepared.find("view") : nullptr;
  // A string is taken as it stands, even if it names no known view kind. A missing view, or one
  // that is not a string, becomes the general view.
  out.view = view != nullptr && view->kind() == JsonValue::Kind::String
                 ? view->as_string()
                 : std::string(diagram_view_kind_text(DiagramViewKind::GeneralView));
  out.graph.title = json_member_text(prepared, "title");
  out.graph.meta = take_member(prepared, "meta");
  JsonValue nodes = take_member(prepared, "nodes");
  // A value that is no array gives a graph without nodes instead of an error; the edges are
  // handled the same way.
  if (nodes.kind() == JsonValue::Kind::Array) {
    out.graph.nodes.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) out.graph.nodes.push_back(unplaced_node(nodes.at(i)));
  }
  JsonValue edges = take_member(prepared, "edges");
  if (edges.kind() == JsonValue::Kind::Array) {
    out.graph.edges.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) out.graph.edges.push_back(unplaced_edge(edges.at(i)));
  }
  return out;
}

}  // namespace

UnplacedGeneralView unplaced_general_view(JsonValue&& view_data) {
  UnplacedGeneralView out = unplaced_view_data(view_data);
  // Drops what the reading left behind, so the caller doesn't see a half-moved value.
  view_data = JsonValue();
  return out;
}

UnplacedGeneralView unplaced_general_view(PreparedViewRecord&& view) {
  // View data has its shell in JSON already, so it is written out complete and read back with the
  // same reader as plain JSON views. Nesting notes are then part of the meta, which the typed path
  // below leaves out.
  if (view.view_data) {
    JsonValue written = prepared_view_json(std::move(view));
    UnplacedGeneralView out = unplaced_view_data(written);
    view = PreparedViewRecord();
    return out;
  }
  UnplacedGeneralView out;
  // Kind, title and meta are read here, well before the record is replaced at the end of the
  // function.
  out.view = std::string(diagram_view_kind_text(view.kind));
  out.graph.title = std::move(view.title);
  // Writes the typed scene notes into the meta and moves it out, without the nesting notes that
  // prepared_view_json would add.
  out.graph.meta = prepared_meta_without_notes(view);
  out.graph.nodes.reserve(view.nodes.size());
  for (PreparedNodeRecord& node : view.nodes) out.graph.nodes.push_back(unplaced_node(node));
  out.graph.edges.reserve(view.edges.size());
  for (PreparedEdgeRecord& edge : view.edges) out.graph.edges.push_back(unplaced_edge(edge));
  view = PreparedViewRecord();
  return out;
}

// Reads the package groups out of a view's meta. A meta that is no object, or one without the
// list, gives no groups.
std::vector<PackageContainerGroup> package_container_groups(const JsonValue& meta) {
  std::vector<PackageContainerGroup> groups;
  const JsonValue* listed = meta.kind() == JsonValue::Kind::Object ? meta.find("packageContainerGroups") : nullptr;
  for (const JsonValue* group : json_element_addresses(listed)) {
    // Added before the kind check, so an entry that is no object still yields an empty group and
    // positions match the JSON list.
    PackageContainerGroup& out = groups.emplace_back();
    if (group->kind() != JsonValue::Kind::Object) continue;
    out.id = json_member_text(*group, "id");
    // The first of these keys that is present decides, whatever its kind. With "name" set to 5 and
    // "label" set to "Core" the label stays empty, because the search stops at "name".
    for (std::string_view key : {"name", "label", "id"}) {
      const JsonValue* value = group->find(key);
      if (value == nullptr) continue;
      if (value->kind() == JsonValue::Kind::String) out.label = value->as_string();
      break;
    }
    for (const JsonValue* member : json_element_addresses(group->find("memberIds"))) {
      // Members that are not strings are skipped, so the ids may be fewer than the listed members.
      if (member->kind() == JsonValue::Kind::String) out.member_ids.push_back(member->as_string());
    }
  }
  return groups;
}

namespace {

// A writer that takes its record over, given a copy.
template <typename Record>
JsonValue written_copy(const Record& record, JsonValue (*write)(Record&)) {
  // The writers empty their argument, so the copy is what keeps a const record intact. Callers
  // that no longer need the record save this copy through the rvalue overloads.
  Record copy = record;
  return write(copy);
}

}  // namespace

JsonValue prepared_location_json(const PreparedLocation& location) { return written_copy(location, written_location); }

JsonValue prepared_compartment_json(const PreparedCompartment& compartment) {
  return written_copy(compartment, written_compartment);
}

JsonValue prepared_node_json(const PreparedNodeRecord& node) { return written_copy(node, written_node); }

JsonValue prepared_edge_json(const PreparedEdgeRecord& edge) { return written_copy(edge, written_edge); }

// Moves the texts out of the caller's node, which should not be read afterwards.
JsonValue prepared_node_json(PreparedNodeRecord&& node) { return written_node(node); }

JsonValue prepared_edge_json(PreparedEdgeRecord&& edge) { return written_edge(edge); }

// Copies the whole view and hands the copy to the consuming overload, so the caller's view is
// unchanged at the cost of duplicating every record.
JsonValue prepared_view_json(const PreparedViewRecord& view) { return prepared_view_json(PreparedViewRecord(view)); }

namespace {

// View data's JSON: its lists written back where they were (and as arrays
// once nesting rewrote them), then what nesting noted in its meta.
JsonValue written_view_data(PreparedViewRecord& view) {
  // A reference into the view, which is why the view may be reset no earlier than the end of the
  // function.
  PreparedViewRecord::ViewData& data = *view.view_data;
  JsonValue out = std::move(data.shell);
  // If the view data held no node list and nesting changed nothing, none is added, so such a view
  // does not gain an empty "nodes" member. Edges follow the same rule with their own flag.
  if (data.nodes_held || data.rewritten) {
    JsonValue nodes = JsonValue::array();
    nodes.reserve(view.nodes.size());
    for (PreparedNodeRecord& node : view.nodes) nodes.push_back(written_node(node));
    out.set("nodes", std::move(nodes));
  }
  if (data.edges_held || data.rewritten) {
    JsonValue edges = JsonValue::array();
    edges.reserve(view.edges.size());
    for (PreparedEdgeRecord& edge : view.edges) edges.push_back(written_edge(edge));
    out.set("edges", std::move(edges));
  }
  // The check for notes comes first because json_object_member creates "meta", or replaces one
  // that is no object, just by being asked. A view without notes keeps its meta exactly as it
  // came.
  if (out.kind() == JsonValue::Kind::Object && has_nesting_notes(view)) note_nesting_in_meta(view, json_object_member(out, "meta"));
  view = PreparedViewRecord();
  return out;
}

}  // namespace

namespace {

// Moves the texts out one by one, leaving the list at its old length with emptied entries.
JsonValue texts_json(std::vector<std::string>& list) {
  JsonValue out = JsonValue::array();
  out.reserve(list.size());
  for (std::string& text : list) out.push_back(JsonValue::string(std::move(text)));
  return out;
}

// Writes records in list order with the given writer. The writer gets a mutable record and is free
// to move from it.
template <typename Record, typename Write>
JsonValue list_json(std::vector<Record>& records, Write write) {
  JsonValue out = JsonValue::array();
  out.reserve(records.size());
  for (Record& record : records) out.push_back(write(record));
  return out;
}

JsonValue axis_entry_json(MatrixAxisEntry& entry) { return texts_object({"id", "label"}, entry.id, entry.label); }

// Appends to the meta what a scene noted about itself, chosen by the variant's type. The empty
// alternative adds nothing, which is also the state write_scene_meta leaves behind.
struct SceneMetaWriter {
  JsonValue& meta;
  void operator()(std::monostate) const {}
  void operator()(BehaviorSceneMeta& scene) const {
    meta.append_member("sceneKind", JsonValue::string(std::move(scene.scene_kind)));
    // State transition scenes always get a "frame" member, null when there is no frame; other
    // behavior scenes get none. A reader can thus tell "no frame" from "not applicable".
    if (scene.state_transition) {
      JsonValue frame = JsonValue::null();
      if (scene.frame) {
        frame = JsonValue::object();
        frame.append_member("id", JsonValue::string(std::move(scene.frame->id)));
        frame.append_member("label", JsonValue::string(std::move(scene.frame->label)));
        frame.append_member("navigation", JsonValue::unsigned_number(scene.frame->navigation));
      }
      meta.append_member("frame", std::move(frame));
    }
    if (scene.layout_direction) {
      meta.append_member("layoutDirection", JsonValue::string(std::move(*scene.layout_direction)));
    }
    // Left out when false, as with the other optional flags, so absence has to be read as false.
    if (scene.typed_projection) meta.append_member("typedProjection", JsonValue::boolean(true));
  }
  void operator()(InterconnectionSceneMeta& scene) const {
    meta.append_member("canonicalScene", JsonValue::boolean(true));
    meta.append_member("schemaVersion", JsonValue::unsigned_number(2));
    meta.append_member("selectedRoot", optional_text(scene.selected_root));
    meta.append_member("rootCandidates", texts_json(scene.root_candidates));
    // Always an empty list at this point, so the member exists even though nothing is reported
    // here.
    meta.append_member("diagnostics", JsonValue::array());
    meta.append_member("typedProjection", JsonValue::boolean(true));
    meta.append_member("portFamilies", texts_json(scene.port_families));
  }
};

// Appends the part of a generic view's meta that depends on its kind. It runs after the shared
// members have been written, and the empty alternative adds nothing.
struct GenericKindWriter {
  JsonValue& meta;
  void operator()(std::monostate) const {}
  void operator()(SequenceRecord& sequence) const {
    JsonValue lifelines = list_json(sequence.lifelines, [](SequenceLifelineRecord& lifeline) {
      return texts_object({"id", "name", "typeName"}, lifeline.id, lifeline.name, lifeline.type_name);
    });
    JsonValue messages = list_json(sequence.messages, [](SequenceMessageRecord& message) {
      JsonValue out = texts_object({"id", "name", "payloadName", "source", "target", "kind"}, message.id, message.name,
                                   message.payload_name, message.source, message.target, message.kind);
      // Kept as a floating-point number, unlike the other counts in this meta, and appended
      // separately because texts_object takes nothing but texts.
      out.append_member("order", JsonValue::double_number(message.order));
      return out;
    });
    JsonValue record = JsonValue::object();
    record.append_member("name", JsonValue::string(std::move(sequence.name)));
    record.append_member("lifelines", std::move(lifelines));
    record.append_member("messages", std::move(messages));
    // Taken from the record's own count and not from the length of the list above, so the two need
    // not agree.
    record.append_member("sourceMessageCount", JsonValue::unsigned_number(sequence.source_message_count));
    // Activations and fragments are written as empty lists so that readers find both members.
    record.append_member("activations", JsonValue::array());
    record.append_member("fragments", JsonValue::array());
    meta.append_member("sequenceDiagram", std::move(record));
  }
  void operator()(ElementTableRecord& table) const {
    // The id and name sit in a nested row record, the kind and type beside it. Their texts are
    // moved out, which makes this a one-time write.
    meta.append_member("cells", list_json(table.rows, [](ElementTableRow& row) {
      return texts_object({"id", "name", "kind", "type"}, row.row.id, row.row.name, row.kind, row.type);
    }));
    JsonValue columns = JsonValue::array();
    // The columns come from a fixed table and not from the record. They are const, so their texts
    // are copied and the table stays intact for the next view.
    for (const ElementTableColumn& column : element_table_columns()) {
      columns.push_back(texts_object({"key", "label", "notationStatus"}, column.key, column.label,
                                     std::string_view("normative")));
    }
    meta.append_member("columns", std::move(columns));
    meta.append_member("provisional", JsonValue::boolean(false));
  }
  void operator()(RelationshipMatrixRecord& matrix) const {
    meta.append_member("relationshipMatrix", JsonValue::boolean(true));
    meta.append_member("matrixRows", list_json(matrix.rows, axis_entry_json));
    meta.append_member("matrixColumns", list_json(matrix.columns, axis_entry_json));
    // A cell refers to its row and column through source and target, and to its edge through
    // "edgeId"; cells are written as they are listed, with no filling in of empty ones.
    meta.append_member("matrixCells", list_json(matrix.cells, [](MatrixCellRecord& cell) {
      return texts_object({"source", "target", "edgeId", "kind"}, cell.source, cell.target, cell.edge_id, cell.kind);
    }));
    meta.append_member("provisional", JsonValue::boolean(false));
  }
  // Mode, projection and the provisional flag are constants here; just the elements depend on the
  // record.
  void operator()(GeometryRecord& geometry) const {
    meta.append_member("elements", list_json(geometry.elements, [](GeometryCard& card) {
      return texts_object({"id", "label", "kind"}, card.row.id, card.row.name, card.kind);
    }));
    meta.append_member("geometryMode", JsonValue::string("2d"));
    meta.append_member("geometryProjection", JsonValue::string("orthographic"));
    meta.append_member("provisional", JsonValue::boolean(true));
  }
  void operator()(BrowserRecord& browser) const {
    meta.append_member("rows", list_json(browser.rows, [](BrowserRowRecord& row) {
      JsonValue out = texts_object({"id", "label", "kind", "parentId", "qualifiedName"}, row.id, row.label, row.kind,
                                   row.parent_id, row.qualified_name);
      out.append_member("depth", JsonValue::unsigned_number(row.depth));
      out.append_member("hasChildren", JsonValue::boolean(row.has_children));
      out.append_member("uri", optional_text(row.location.uri));
      out.append_member("range", range_json(row.location.range));
      // The three listing members appear together or not at all. Rows without a listing omit them
      // instead of writing nulls.
      if (BrowserRowListing* listing = row.listing ? &*row.listing : nullptr) {
        out.append_member("membership", text_json(listing->membership));
        out.append_member("members", text_json(listing->members));
        out.append_member("key", text_json(listing->key));
      }
      return out;
    }));
    meta.append_member("hierarchyLayout", JsonValue::boolean(browser.hierarchy));
    // The exact opposite of "hierarchyLayout": a hierarchy is final, while a browser view without
    // one is marked provisional.
    meta.append_member("provisional", JsonValue::boolean(!browser.hierarchy));
  }
};

void write_generic_meta(GenericViewMeta& generic, JsonValue& meta) {
  meta.append_member("selectedDiagramReference", std::move(generic.selected_reference));
  meta.append_member("exposedRoots", texts_json(generic.exposed_roots));
  meta.append_member("viewMetadata", std::move(generic.view_metadata));
  meta.append_member("projectionLimitations", list_json(generic.limitations, [](JsonValue& reason) {
    return std::move(reason);
  }));
  // Visited last so that the shared members come first in the meta, whatever the kind.
  std::visit(GenericKindWriter{meta}, generic.kind);
}

// What preparation noted typed, written into the meta once.
void write_scene_meta(PreparedViewRecord& view) {
  if (view.generic_meta) {
    write_generic_meta(*view.generic_meta, view.meta);
    // The writers empty the record and append members, so a second run would add them again with
    // hollow texts. Clearing it makes repeated calls harmless.
    view.generic_meta.reset();
  }
  std::visit(SceneMetaWriter{view.meta}, view.scene_meta);
  // Back to the empty alternative for the same reason: a later visit then adds nothing.
  view.scene_meta = std::monostate{};
}

}  // namespace

// Moves the meta out of the view, so it can be taken once. Used where nesting notes must not show
// up in the result.
JsonValue prepared_meta_without_notes(PreparedViewRecord& view) {
  write_scene_meta(view);
  return std::move(view.meta);
}

JsonValue prepared_view_meta(PreparedViewRecord& view) {
  write_scene_meta(view);
  // Added after the scene's own members, and before the meta is moved out of the view.
  note_nesting_in_meta(view, view.meta);
  return std::move(view.meta);
}

// Consumes the view and writes it as one JSON object. Raw view data goes its own way at the start,
// as its title and other members already sit in the shell. For typed views the meta is completed
// first, then the lists are written, and the record is replaced by an empty one at the end.
JsonValue prepared_view_json(PreparedViewRecord&& view) {
  if (view.view_data) return written_view_data(view);
  write_scene_meta(view);
  note_nesting_in_meta(view, view.meta);
  JsonValue nodes = JsonValue::array();
  nodes.reserve(view.nodes.size());
  for (PreparedNodeRecord& node : view.nodes) nodes.push_back(written_node(node));
  JsonValue edges = JsonValue::array();
  edges.reserve(view.edges.size());
  for (PreparedEdgeRecord& edge : view.edges) edges.push_back(written_edge(edge));
  JsonValue out = JsonValue::object();
  out.append_member("title", JsonValue::string(std::move(view.title)));
  // The kind is written as its text, the same one prepared_view_layout_kind later reads back.
  out.append_member("view", JsonValue::string(std::string(diagram_view_kind_text(view.kind))));
  out.append_member("nodes", std::move(nodes));
  out.append_member("edges", std::move(edges));
  out.append_member("meta", std::move(view.meta));
  view = PreparedViewRecord();
  return out;
}

// Builds the drawing input for a catalog view by writing each node and edge to JSON and reading it
// back with the usual readers, so drawn input obeys the same rules as input that came as JSON.
DrawInputResult<PreparedView> catalog_view_input(PreparedViewRecord&& view) {
  PreparedView out;
  out.title = std::move(view.title);
  out.view = std::string(diagram_view_kind_text(view.kind));
  out.nodes.reserve(view.nodes.size());
  for (PreparedNodeRecord& node : view.nodes) {
    auto read = read_prepared_node(written_node(node));
    // The first node or edge that can't be read ends the conversion with its error. Records
    // handled up to then have already been emptied, so the view should not be used again after a
    // failure.
    if (!read) return std::move(read).error();
    out.nodes.push_back(std::move(*read));
  }
  out.edges.reserve(view.edges.size());
  for (PreparedEdgeRecord& edge : view.edges) {
    auto read = read_prepared_edge(written_edge(edge));
    if (!read) return std::move(read).error();
    out.edges.push_back(std::move(*read));
  }
  // Has to come before prepared_view_meta, which moves the texts out of generic_meta and then
  // clears it. It also assigns the whole catalog, so the closed rows below must be added after it.
  if (view.generic_meta) out.catalog = drawn_catalog_meta(*view.generic_meta);
  // An editor's closed rows, noted in the meta as its writer notes them.
  if (view.collapsed_row_ids) {
    for (const std::string& id : *view.collapsed_row_ids) {
      // Empty ids name no row and are skipped; the others are appended in their given order, after
      // any the catalog already holds.
      if (!id.empty()) out.catalog.browser.collapsed_row_ids.push_back(id);
    }
  }
  // Taken last because it consumes the typed notes the lines above still read.
  out.meta = prepared_view_meta(view);
  view = PreparedViewRecord();
  return out;
}


}  // namespace velmar::diagram
