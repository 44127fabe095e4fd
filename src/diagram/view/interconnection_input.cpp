// What the interconnection layout reads of a prepared view: its parts with
// their ports and its connectors, from the prepared records, or from the
// JSON of a prepared view by the display texts of its members. A record
// that is not a part or a connector is read from its written JSON.

#include "velmar/diagram/view/interconnection_input.hpp"

#include <string>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/read_back.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

std::string text_of(const JsonValue& value) { return stringify_json_value_or(value, ""); }

// The first of the two whose display text is not empty; else the empty text.
std::string first_nonempty_text(const JsonValue& first, const JsonValue& second) {
  // The second value is turned into text only when the first gives none: "" and "b" give "b",
  // while "a" and "b" give "a".
  std::string text = text_of(first);
  return text.empty() ? text_of(second) : text;
}

// Builds from an edge's JSON the same LayoutConnector that record_connector builds from a typed
// record, so a field changed in one has to be changed in the other.
LayoutConnector read_layout_connector(const JsonValue& edge) {
  LayoutConnector connector;
  // The port id wins over the element id. With attributes "sourcePortId" "a.p" and "sourceId" "a",
  // the reference is "a.p".
  connector.source_reference =
      first_nonempty_text(json_attribute_or_null(edge, "sourcePortId"), json_attribute_or_null(edge, "sourceId"));
  connector.target_reference =
      first_nonempty_text(json_attribute_or_null(edge, "targetPortId"), json_attribute_or_null(edge, "targetId"));
  // The count references never look at the port ids: the attribute comes first, then the edge's
  // own end. In the example above this one is "a", not "a.p".
  connector.source_count_reference =
      first_nonempty_text(json_attribute_or_null(edge, "sourceId"), json_member_or_null(edge, "source"));
  connector.target_count_reference =
      first_nonempty_text(json_attribute_or_null(edge, "targetId"), json_member_or_null(edge, "target"));
  // The kind is tested, not the text: an empty string declares a port, while a number does not,
  // even though its display text may have served as a reference above.
  connector.declares_port = json_attribute_or_null(edge, "sourcePortId").kind() == JsonValue::Kind::String ||
                            json_attribute_or_null(edge, "targetPortId").kind() == JsonValue::Kind::String;
  LaidOutEdge& out = connector.edge;
  out.id = text_of(json_member_or_null(edge, "id"));
  out.source = text_of(json_member_or_null(edge, "source"));
  out.target = text_of(json_member_or_null(edge, "target"));
  out.label = text_of(json_member_or_null(edge, "label"));
  // Only a JSON string sets the edge kind; for any other kind the field keeps its initial value,
  // unlike the label, which takes a display text.
  if (const JsonValue& kind = json_member_or_null(edge, "edgeKind"); kind.kind() == JsonValue::Kind::String) {
    out.edge_kind = kind.as_string();
  }
  // The map has to be filled before the facts, which are read from it.
  out.attributes = build_attribute_map(json_member_or_null(edge, "attributes"));
  out.connector = read_interconnection_connector_facts(out.attributes);
  return connector;
}

// A proxy port carries over just its id, name and label; the fields set under the test keep their
// initial values.
LayoutPort record_port(const InterconnectionPort& port) {
  LayoutPort out;
  out.id = port.id;
  out.name = port.name;
  if (!port.proxy) {
    out.semantic_id = port.semantic_id;
    out.direction = port.direction.value_or(std::string());
    out.scene_port_id = port.id;
    out.parent_id = port.parent_id;
  }
  // The string made by value_or lives until the end of this full expression, which covers the
  // call. Holding the view in a variable first would leave it dangling.
  out.label = port_label_text(port.name, !port.proxy && port.conjugated,
                              port.proxy ? std::string_view() : std::string_view(port.port_type.value_or(std::string())));
  return out;
}

// The node's record is written out (moved) last, once its fields are read,
// when its attributes are to be written.
LayoutPart record_part(PreparedNodeRecord& node, const PartNodeAttributes& attributes, DrawInputUse use) {
  LayoutPart part;
  part.id = node.id;
  part.label = node.label;
  part.kind = node.kind;
  // Kept untrimmed here; container_text below is the trimmed form, so " a " stays " a " in this
  // field and becomes "a" in that one.
  part.container_id = attributes.container_id.value_or(std::string());
  part.qualified_name = attributes.qualified_name;
  part.part_type = attributes.part_type.value_or(std::string());
  // The test is on the untrimmed text: a part type of one space counts as typed, although the
  // facts trim it to the empty text.
  part.typed = !part.part_type.empty();
  part.disclosure = attributes.disclosure != PreparedDisclosure::Unset;
  // An absent count reads as 0, so the part is closed from a count of 1 upwards.
  part.closed = attributes.closed_parts.value_or(0) >= 1;
  part.ports.reserve(attributes.ports.size());
  for (const InterconnectionPort& port : attributes.ports) {
    // A port without a name is no port of the layout.
    if (!port.name.empty()) part.ports.push_back(record_port(port));
  }
  part.container_text = common::trim_unicode_white_space(part.container_id);
  // The facts take every port of the record, nameless ones included. With three ports, one of them
  // nameless, part.ports has two entries and the facts' port_details three.
  part.facts = interconnection_part_facts(attributes);
  if (use == DrawInputUse::Written) {
    // `attributes` refers into `node`, so after this move neither may be read again. The temporary
    // JSON lasts to the end of the statement, long enough for the map to be built from its member.
    part.attributes = build_attribute_map(json_member_or_null(prepared_node_json(std::move(node)), "attributes"));
  }
  return part;
}

LayoutConnector record_connector(PreparedEdgeRecord& edge, const ConnectorAttributes& attributes, DrawInputUse use) {
  LayoutConnector connector;
  // The writer gives both ends as texts, the port end the same as the
  // element end.
  connector.source_reference = attributes.source_port_id;
  connector.target_reference = attributes.target_port_id;
  // Only the count reference falls back to the element end. With an empty source port id and an
  // edge source "a", source_reference is empty and this is "a".
  connector.source_count_reference = attributes.source_port_id.empty() ? edge.source : attributes.source_port_id;
  connector.target_count_reference = attributes.target_port_id.empty() ? edge.target : attributes.target_port_id;
  connector.declares_port = true;
  LaidOutEdge& out = connector.edge;
  out.id = edge.id;
  out.source = edge.source;
  out.target = edge.target;
  out.label = edge.label;
  out.edge_kind = edge.edge_kind;
  out.connector = interconnection_connector_facts(attributes);
  if (use == DrawInputUse::Written) {
    // Has to stay last, as it empties `edge`, which `attributes` refers into.
    out.attributes = build_attribute_map(json_member_or_null(prepared_edge_json(std::move(edge)), "attributes"));
  }
  return connector;
}

}  // namespace

// Serves nodes of a JSON view and also records that are not parts, once they are written out as
// JSON. It always builds the attribute map.
LayoutPart read_layout_part(const JsonValue& node) {
  LayoutPart part;
  part.id = text_of(json_member_or_null(node, "id"));
  part.label = text_of(json_member_or_null(node, "label"));
  part.kind = text_of(json_member_or_null(node, "kind"));
  // Only a string is accepted, and it is kept untrimmed; a number leaves the container id as it
  // was.
  if (const JsonValue& container = json_attribute_or_null(node, "containerId"); container.kind() == JsonValue::Kind::String) {
    part.container_id = container.as_string();
  }
  part.qualified_name = text_of(json_attribute_or_null(node, "qualifiedName"));
  const JsonValue& part_type = json_attribute_or_null(node, "partType");
  part.part_type = text_of(part_type);
  // A part type of 5 gives the display text of the number as part_type but leaves the part
  // untyped, since only a non-empty string counts.
  part.typed = part_type.kind() == JsonValue::Kind::String && !part_type.as_string().empty();
  part.synthetic_container = is_json_true(&json_attribute_or_null(node, "isSyntheticContainer"));
  part.synthetic_package = is_json_true(&json_attribute_or_null(node, "isSyntheticPackage"));
  part.disclosure = json_attribute_or_null(node, "disclosure").kind() == JsonValue::Kind::String;
  const JsonValue& closed = json_attribute_or_null(node, "closedParts");
  // The kind is checked before each accessor is used. An integer of 1 or more closes the part; 0,
  // a negative number, a floating-point value or a text does not.
  part.closed = (closed.kind() == JsonValue::Kind::Unsigned && closed.as_unsigned() >= 1) ||
                (closed.kind() == JsonValue::Kind::Signed && closed.as_signed() >= 1);
  for (const JsonValue& child : json_elements(&json_attribute_or_null(node, "children"))) {
    // Entries that are not objects, or whose name has no display text, are left out of the count.
    if (child.kind() == JsonValue::Kind::Object && !text_of(json_member_or_null(child, "name")).empty()) {
      ++part.named_children;
    }
  }
  for (PortDetail& detail : read_node_ports(node)) {
    LayoutPort port;
    // Moves just the texts that both types share through PortTexts. The lines below still read
    // detail.entry, so the whole detail must not be moved here.
    static_cast<PortTexts&>(port) = std::move(static_cast<PortTexts&>(detail));
    port.scene_port_id = text_of(json_attribute_or_null(detail.entry, "scenePortId"));
    // A parent given in the port's attributes wins over one given directly on its entry.
    port.parent_id =
        first_nonempty_text(json_attribute_or_null(detail.entry, "parentId"), json_member_or_null(detail.entry, "parentId"));
    port.label = port_label_text(detail.entry);
    part.ports.push_back(std::move(port));
  }
  // Built before the next two lines, which both read from this map.
  part.attributes = build_attribute_map(json_member_or_null(node, "attributes"));
  part.container_text = read_attribute_text(part.attributes, "containerId");
  part.facts = read_interconnection_part_facts(part.attributes);
  return part;
}

InterconnectionInput read_interconnection_input(const JsonValue& prepared) {
  InterconnectionInput input;
  input.title = text_of(json_member_or_null(prepared, "title"));
  input.meta = json_member_copy(prepared, "meta");
  input.drawn_meta = read_interconnection_meta(input.meta);
  for (const JsonValue& node : json_elements(&json_member_or_null(prepared, "nodes"))) {
    input.parts.push_back(read_layout_part(node));
  }
  for (const JsonValue& edge : json_elements(&json_member_or_null(prepared, "edges"))) {
    input.connectors.push_back(read_layout_connector(edge));
  }
  return input;
}

// Uses up the view. View data goes through the JSON overload, where `use` plays no part and the
// attribute maps are always built; otherwise nodes and edges are converted one by one, in order.
InterconnectionInput read_interconnection_input(PreparedViewRecord&& view, DrawInputUse use) {
  // View data an editor sent, read as the JSON it is written back as.
  if (view.view_data) return read_interconnection_input(prepared_view_json(std::move(view)));
  InterconnectionInput input;
  input.title = std::move(view.title);
  input.written_attributes = use == DrawInputUse::Written;
  // Preparation notes the port families typed; the rest of the meta (the
  // package groups of view data) is read from its members.
  input.drawn_meta = read_interconnection_meta(view.meta);
  // The typed families replace those read from the meta just above, so this has to follow that
  // line. Any other kind of scene meta leaves them as read.
  if (const auto* scene = std::get_if<InterconnectionSceneMeta>(&view.scene_meta)) {
    input.drawn_meta.port_families = scene->port_families;
  }
  // Called before the loops below, which move records out of the view.
  if (use == DrawInputUse::Written) input.meta = prepared_view_meta(view);
  input.parts.reserve(view.nodes.size());
  for (PreparedNodeRecord& node : view.nodes) {
    // The pointer leads into `node` itself, so both go to record_part together, and that function
    // decides when the node is moved.
    if (const auto* part = std::get_if<PartNodeAttributes>(&node.attributes)) {
      input.parts.push_back(record_part(node, *part, use));
    } else {
      input.parts.push_back(read_layout_part(prepared_node_json(std::move(node))));
    }
  }
  input.connectors.reserve(view.edges.size());
  for (PreparedEdgeRecord& edge : view.edges) {
    if (const auto* connector = std::get_if<ConnectorAttributes>(&edge.attributes)) {
      input.connectors.push_back(record_connector(edge, *connector, use));
    } else {
      input.connectors.push_back(read_layout_connector(prepared_edge_json(std::move(edge))));
    }
  }
  // The loops may leave some records moved from and others intact; resetting the view gives the
  // caller a default one instead of that mixture.
  view = PreparedViewRecord();
  return input;
}

// Works on a full copy, so the caller's view stays unchanged. The temporary selects the overload
// above; a caller that no longer needs its view can move it in and save the copy.
InterconnectionInput read_interconnection_input(const PreparedViewRecord& view, DrawInputUse use) {
  return read_interconnection_input(PreparedViewRecord(view), use);
}

}  // namespace velmar::diagram
