/*
 * Reads JSON values into the typed records that diagrams are drawn from. The public readers pass
 * their value to read_whole, which picks an into overload by the target type; those overloads call
 * each other through lists, optionals, maps and records until plain fields are reached. A record's
 * RecordShape pairs its JSON member names with its fields by position. Some readers add a second
 * step after a successful read, deriving typed facts from the loose attributes and meta JSON. That
 * second step is lenient: attributes of an unexpected kind are mostly skipped or defaulted instead
 * of failing the read.
 */
#include "velmar/diagram/view/draw_input.hpp"

#include <tuple>
#include <utility>

#include "draw_input_shapes.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;
using common::JsonValueRecordShape;
using common::JsonValueStatus;

namespace {
namespace reading {

using draw_input_shapes::RecordShape;
using draw_input_shapes::ShapedRecord;

// Every field a record holds: texts, numbers, flags, JSON values, lists,
// optionals, maps and text sets of them, and records.
JsonValueStatus into(JsonValue& value, std::string& out) { return common::read_json_value_text(value, out); }
JsonValueStatus into(JsonValue& value, double& out) { return common::read_json_value_double(value, out); }
JsonValueStatus into(JsonValue& value, bool& out) { return common::read_json_value_bool(value, out); }
// A JSON-value field: the value itself, whatever its kind.
JsonValueStatus into(JsonValue& value, JsonValue& out) {
  // Moves the subtree instead of copying it, so reading uses up the source value. This overload
  // cannot fail.
  out = std::move(value);
  return {};
}
JsonValueStatus into(JsonValue& value, common::KeySortedSet& out) { return common::read_json_value_text_set(value, out); }
// The templates below call into for one another's types, so they are declared before the first
// definition. Argument-dependent lookup does not search this nested namespace, and an overload
// declared later would not be found from inside an earlier template, for instance for an optional
// within a list.
template <typename T>
JsonValueStatus into(JsonValue& value, std::vector<T>& out);
template <typename T>
JsonValueStatus into(JsonValue& value, std::optional<T>& out);
template <typename T>
JsonValueStatus into(JsonValue& value, common::KeySortedMap<T>& out);
template <ShapedRecord R>
JsonValueStatus into(JsonValue& value, R& out);
// Read as its shape says, its compartments normalised.
JsonValueStatus into(JsonValue& value, LaidOutNode& out);

template <typename T>
JsonValueStatus into(JsonValue& value, std::vector<T>& out) {
  // Hands the element back to into, so the overload for T is chosen at compile time and lists of
  // records or of lists need no code of their own.
  return common::read_json_value_list(value, out, [](JsonValue& element, T& read) { return into(element, read); });
}

template <typename T>
JsonValueStatus into(JsonValue& value, std::optional<T>& out) {
  return common::read_json_value_optional(value, out, [](JsonValue& inner, T& read) { return into(inner, read); });
}

template <typename T>
JsonValueStatus into(JsonValue& value, common::KeySortedMap<T>& out) {
  return common::read_json_value_map(value, out, [](JsonValue& member, T& read) { return into(member, read); });
}

// Reads a record of `shape` whose fields, in the shape's order, are `out`:
// the member of field i goes into the i-th.
template <typename... Fields>
JsonValueStatus read_fields(JsonValue& value, const JsonValueRecordShape& shape, Fields&... out) {
  // The callback gets the position of a member in the shape, not its name, and must route it to
  // the output field at that position.
  return common::read_json_value_record(value, shape, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    JsonValueStatus status;
    std::size_t at = 0;
    // Walks the fields until the counter equals the wanted position. For field 1 of three, the
    // first test compares 0 with 1 and fails, the second matches and reads the member, and the
    // third is never tried. The ", true" stops the walk even when the read failed, so that status
    // is what gets returned. A position that matches no field leaves the default status.
    static_cast<void>(((at++ == field && (status = into(member, out), true)) || ...));
    return status;
  });
}

template <typename R>
JsonValueStatus read_record(JsonValue& value, R& out) {
  // Unpacks the record's fields as separate references. Their order in fields must equal the order
  // in shape: two swapped fields of the same type would still compile, but each would receive the
  // other's member.
  return std::apply([&](auto&... field) { return read_fields(value, RecordShape<R>::shape, field...); },
                    RecordShape<R>::fields(out));
}

// Serves the records that have a RecordShape. LaidOutNode has one too, but its non-template
// overload is the better match and is chosen instead.
template <ShapedRecord R>
JsonValueStatus into(JsonValue& value, R& out) {
  return read_record(value, out);
}

JsonValueStatus into(JsonValue& value, LaidOutNode& out) {
  // Calls read_record directly, because calling into here would select this same overload and
  // recurse without end.
  auto status = read_record(value, out);
  // Runs only after a successful read and only when compartments are present. Since the work sits
  // in this overload, nodes are normalised alike when read alone, in a list or inside a graph.
  if (status && out.compartments) out.compartments = normalize_compartments_wire(std::move(*out.compartments));
  return status;
}

// A public reader: the record read out of the value, or the error.
template <typename T>
DrawInputResult<T> read_whole(JsonValue value) {
  // The braces value-initialise the record, so plain numbers and flags do not start out
  // indeterminate. If the read fails, the partly filled record is discarded and only the error is
  // returned.
  T out{};
  auto status = into(value, out);
  if (!status) return std::move(status).error();
  return out;
}

template <typename Enum>
std::optional<Enum> field_of(const JsonValueRecordShape& shape, std::string_view key) {
  const auto field = common::json_record_field(shape, key);
  if (!field) return std::nullopt;
  // The position in the shape is cast straight to the enum, so the enumerators must stay in the
  // shape's order. Adding or moving a field in one means doing the same in the other.
  return static_cast<Enum>(*field);
}

}  // namespace reading
}  // namespace

DrawInputResult<PreparedView> read_prepared_view(JsonValue value) {
  auto view = reading::read_whole<PreparedView>(std::move(value));
  // The catalog is worked out from the meta and view just read, so it has to come after the read.
  // A view name that is not known passes an empty kind on and does not fail the read.
  if (view) view->catalog = read_catalog_meta(view->meta, diagram_view_kind_of(view->view));
  return view;
}
DrawInputResult<PreparedNode> read_prepared_node(JsonValue value) { return reading::read_whole<PreparedNode>(std::move(value)); }
DrawInputResult<PreparedEdge> read_prepared_edge(JsonValue value) { return reading::read_whole<PreparedEdge>(std::move(value)); }
DrawInputResult<std::vector<PreparedNode>> read_prepared_nodes(JsonValue value) {
  return reading::read_whole<std::vector<PreparedNode>>(std::move(value));
}
DrawInputResult<std::vector<PreparedEdge>> read_prepared_edges(JsonValue value) {
  return reading::read_whole<std::vector<PreparedEdge>>(std::move(value));
}

DrawInputResult<Point> read_point(JsonValue value) { return reading::read_whole<Point>(std::move(value)); }
// The lenient counterpart of read_point: instead of an error, it returns nothing unless both
// coordinates are present as numbers. An object with x 3 and y 4 gives a point, while one with
// only x 3 gives none. Other members are ignored.
std::optional<Point> read_point_attribute(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  if (value == nullptr || value->kind() != JsonValue::Kind::Object) return std::nullopt;
  const JsonValue* x = value->find("x");
  const JsonValue* y = value->find("y");
  if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) return std::nullopt;
  return Point{x->as_double(), y->as_double()};
}
DrawInputResult<std::vector<Point>> read_points(JsonValue value) {
  return reading::read_whole<std::vector<Point>>(std::move(value));
}
DrawInputResult<EdgeSection> read_edge_section(JsonValue value) { return reading::read_whole<EdgeSection>(std::move(value)); }
DrawInputResult<std::vector<EdgeSection>> read_edge_sections(JsonValue value) {
  return reading::read_whole<std::vector<EdgeSection>>(std::move(value));
}
DrawInputResult<EdgeLabelBox> read_edge_label_box(JsonValue value) {
  return reading::read_whole<EdgeLabelBox>(std::move(value));
}
DrawInputResult<std::vector<EdgeLabelBox>> read_edge_label_boxes(JsonValue value) {
  return reading::read_whole<std::vector<EdgeLabelBox>>(std::move(value));
}
DrawInputResult<EdgeLayout> read_edge_layout(JsonValue value) { return reading::read_whole<EdgeLayout>(std::move(value)); }

DrawInputResult<LaidOutRect> read_laid_out_rect(JsonValue value) { return reading::read_whole<LaidOutRect>(std::move(value)); }
DrawInputResult<DlkLabelBox> read_dlk_label_box(JsonValue value) { return reading::read_whole<DlkLabelBox>(std::move(value)); }
DrawInputResult<std::vector<DlkLabelBox>> read_dlk_label_boxes(JsonValue value) {
  return reading::read_whole<std::vector<DlkLabelBox>>(std::move(value));
}
DrawInputResult<BehaviorLayoutResult> read_behavior_layout_result(JsonValue value) {
  return reading::read_whole<BehaviorLayoutResult>(std::move(value));
}
DrawInputResult<BehaviorDrawInputWire> read_behavior_draw_input_wire(JsonValue value) {
  return reading::read_whole<BehaviorDrawInputWire>(std::move(value));
}
// Reads in two stages: first the JSON's own form, then the behavior view made from its prepared
// part. The layout is moved across unchanged, and an error in the first stage is returned as it
// is.
DrawInputResult<BehaviorDrawInput> read_behavior_draw_input(JsonValue value) {
  auto wire = read_behavior_draw_input_wire(std::move(value));
  if (!wire) return std::move(wire).error();
  return BehaviorDrawInput{behavior_view_of(wire->prepared), std::move(wire->behavior_layout)};
}

DrawInputResult<DetailItemWire> read_detail_item_wire(JsonValue value) {
  return reading::read_whole<DetailItemWire>(std::move(value));
}
DrawInputResult<SectionWire> read_section_wire(JsonValue value) { return reading::read_whole<SectionWire>(std::move(value)); }
DrawInputResult<CompartmentsHeaderWire> read_compartments_header_wire(JsonValue value) {
  return reading::read_whole<CompartmentsHeaderWire>(std::move(value));
}
DrawInputResult<CompartmentsWire> read_compartments_wire(JsonValue value) {
  return reading::read_whole<CompartmentsWire>(std::move(value));
}

DrawInputResult<LaidOutNode> read_laid_out_node(JsonValue value) { return reading::read_whole<LaidOutNode>(std::move(value)); }
DrawInputResult<std::vector<LaidOutNode>> read_laid_out_nodes(JsonValue value) {
  return reading::read_whole<std::vector<LaidOutNode>>(std::move(value));
}
DrawInputResult<LaidOutEdge> read_laid_out_edge(JsonValue value) { return reading::read_whole<LaidOutEdge>(std::move(value)); }
DrawInputResult<std::vector<LaidOutEdge>> read_laid_out_edges(JsonValue value) {
  return reading::read_whole<std::vector<LaidOutEdge>>(std::move(value));
}
DrawInputResult<GeneralViewGraph> read_general_view_graph(JsonValue value) {
  return reading::read_whole<GeneralViewGraph>(std::move(value));
}

// Adds the typed facts that drawing uses to the plain record. They are a snapshot of the
// attributes and meta at this moment, so code that changes those afterwards must read the facts
// again to keep them in step.
DrawInputResult<InterconnectionViewGraph> read_interconnection_view_graph(JsonValue value) {
  auto graph = reading::read_whole<InterconnectionViewGraph>(std::move(value));
  if (graph) {
    for (LaidOutNode& node : graph->nodes) node.part = read_interconnection_part_facts(node.attributes);
    for (LaidOutEdge& edge : graph->edges) edge.connector = read_interconnection_connector_facts(edge.attributes);
    graph->drawn_meta = read_interconnection_meta(graph->meta);
  }
  return graph;
}

InterconnectionMeta read_interconnection_meta(const JsonValue& meta) {
  InterconnectionMeta out;
  // The lookup is made only on an object; for other kinds the pointer is null and the list stays
  // empty.
  if (const JsonValue* listed = meta.kind() == JsonValue::Kind::Object ? meta.find("portFamilies") : nullptr;
      listed != nullptr && listed->kind() == JsonValue::Kind::Array) {
    for (std::size_t i = 0; i < listed->size(); ++i) {
      // Entries that are not strings are left out and the rest close up: for "a", 1, "b" the text
      // "b" ends at index 1, not 2.
      if (listed->at(i).kind() == JsonValue::Kind::String) out.port_families.push_back(listed->at(i).as_string());
    }
  }
  out.package_groups = package_container_groups(meta);
  return out;
}

InterconnectionConnectorFacts read_interconnection_connector_facts(const AttributeMap& attributes) {
  InterconnectionConnectorFacts facts;
  facts.typed_projection = read_attribute_flag(attributes, "typedProjection");
  // Taken only from an unsigned integer. With other kinds the field keeps its default, so a number
  // written as text is not converted.
  if (const JsonValue* family = attributes.find("portFamily"); family != nullptr && family->kind() == JsonValue::Kind::Unsigned) {
    facts.port_family = family->as_unsigned();
  }
  // Goes through read_attribute_text, so the texts below are trimmed, a number or flag becomes its
  // display text, and a missing attribute gives an empty string. Absent and blank cannot be told
  // apart afterwards.
  const auto text = [&attributes](std::string& out, std::string_view key) { out = read_attribute_text(attributes, key); };
  text(facts.port_family_label, "portFamilyLabel");
  text(facts.item_type, "itemType");
  text(facts.interface_name, "interfaceName");
  text(facts.relation_type, "relationType");
  text(facts.junction, "junction");
  text(facts.source_expression, "sourceExpression");
  text(facts.target_expression, "targetExpression");
  text(facts.source_port_id, "sourcePortId");
  text(facts.source_id, "sourceId");
  text(facts.target_port_id, "targetPortId");
  text(facts.target_id, "targetId");
  text(facts.semantic_id, "semanticId");
  // The centres stay empty unless the attribute holds both coordinates as numbers.
  facts.source_port_center = read_point_attribute(attributes, "_sourcePortCenter");
  facts.target_port_center = read_point_attribute(attributes, "_targetPortCenter");
  return facts;
}

namespace {

// A member that is a JSON text, or nothing.
const std::string* detail_text(const JsonValue& object, std::string_view key) {
  if (object.kind() != JsonValue::Kind::Object) return nullptr;
  const JsonValue* value = object.find(key);
  // Points into the object's own text, so the object must outlive the use. An empty string is
  // returned as a valid pointer, which is why callers that need content also test for empty.
  return value != nullptr && value->kind() == JsonValue::Kind::String ? &value->as_string() : nullptr;
}

// A non-empty text of the detail itself, else a text under its
// "attributes" (non-empty only when `attributes_non_empty`).
std::optional<std::string> detail_fact(const JsonValue& detail, std::string_view key, bool attributes_non_empty) {
  // An empty text on the detail itself does not count and lets the nested one be tried.
  if (const std::string* own = detail_text(detail, key); own != nullptr && !own->empty()) return *own;
  const JsonValue* attributes = detail.kind() == JsonValue::Kind::Object ? detail.find("attributes") : nullptr;
  if (attributes == nullptr) return std::nullopt;
  if (const std::string* nested = detail_text(*attributes, key)) {
    // The flag decides what an empty nested text means. For "multiplicity" it counts as absent, so
    // the caller's "[1]" applies; for "portType" the empty text is accepted as found.
    if (!attributes_non_empty || !nested->empty()) return *nested;
  }
  return std::nullopt;
}

}  // namespace

// Builds the facts of one port from its JSON detail. Several facts have their own chain of
// fallbacks, and the order differs between them, so the chains cannot be merged into one.
InterconnectionPortFacts read_interconnection_port_facts(const JsonValue& detail) {
  InterconnectionPortFacts facts;
  if (const std::string* name = detail_text(detail, "name")) facts.name = *name;
  const JsonValue* attributes = detail.kind() == JsonValue::Kind::Object ? detail.find("attributes") : nullptr;
  // Prefers the detail's own id and then the nested "scenePortId", skipping empty texts. If
  // neither has content, tooltip_id keeps its default.
  if (const std::string* id = detail_text(detail, "id"); id != nullptr && !id->empty()) {
    facts.tooltip_id = *id;
  } else if (attributes != nullptr) {
    if (const std::string* scene = detail_text(*attributes, "scenePortId"); scene != nullptr && !scene->empty()) {
      facts.tooltip_id = *scene;
    }
  }
  // The label is built from the detail's own members, whereas port_type below may also come from
  // "attributes". A type found only there is therefore in port_type but not in the label.
  facts.label = port_label_text(detail);
  facts.proxy = detail.kind() == JsonValue::Kind::Object && json_member_is_true(detail, "proxy");
  // Keeps just the detail's own direction, while direction_text further down also accepts the
  // nested one.
  if (const std::string* direction = detail_text(detail, "direction")) facts.direction = *direction;
  facts.multiplicity = detail_fact(detail, "multiplicity", true).value_or("[1]");
  facts.port_type = detail_fact(detail, "portType", false).value_or("");
  facts.direction_text = detail_fact(detail, "direction", false).value_or("");
  const std::string* nested_semantic = attributes != nullptr ? detail_text(*attributes, "semanticId") : nullptr;
  // The name is the first hit among the own semanticId, the nested semanticId, the own id and the
  // nested "scenePortId". With an empty semanticId, no attributes and an id of "p1", the result is
  // "p1". Unlike tooltip_id, the semantic id goes before the plain id here.
  if (const std::string* own = detail_text(detail, "semanticId"); own != nullptr && !own->empty()) {
    facts.qualified_name = *own;
  } else if (nested_semantic != nullptr && !nested_semantic->empty()) {
    facts.qualified_name = *nested_semantic;
  } else if (const std::string* id = detail_text(detail, "id"); id != nullptr && !id->empty()) {
    facts.qualified_name = *id;
  } else if (const std::string* scene = attributes != nullptr ? detail_text(*attributes, "scenePortId") : nullptr) {
    facts.qualified_name = *scene;
  }
  return facts;
}

InterconnectionPartFacts read_interconnection_part_facts(const AttributeMap& attributes) {
  InterconnectionPartFacts facts;
  facts.synthetic_container = read_attribute_flag(attributes, "isSyntheticContainer");
  facts.package_container = read_attribute_flag(attributes, "isPackageContainer");
  facts.layout_container = read_attribute_flag(attributes, "_isLayoutContainer");
  facts.synthetic_package = read_attribute_flag(attributes, "isSyntheticPackage");
  // Accepts a number of whatever kind, as the depth is kept as a double. Otherwise layout_depth
  // keeps its default.
  if (const JsonValue* depth = attributes.find("_layoutDepth"); depth != nullptr && depth->is_number()) {
    facts.layout_depth = depth->as_double();
  }
  // Read as an optional, so a missing or empty role is nullopt, while part_type and disclosure
  // below become empty strings.
  facts.notation_role = read_attribute_string(attributes, "notationRole");
  facts.authored_reference = read_attribute_flag(attributes, "authoredReference");
  facts.reference = read_attribute_flag(attributes, "isReference");
  facts.definition = read_attribute_flag(attributes, "isDefinition");
  facts.part_type = read_attribute_text(attributes, "partType");
  facts.disclosure = read_attribute_text(attributes, "disclosure");
  if (const JsonValue* children = attributes.find("children"); children != nullptr && children->kind() == JsonValue::Kind::Array) {
    // The limit applies to the entries looked at, not to the rows kept. With ten children of which
    // two among the first eight have no name, six rows result and the last two children are not
    // tried.
    const std::size_t taken = std::min<std::size_t>(children->size(), 8);
    for (std::size_t i = 0; i < taken; ++i) {
      const JsonValue& item = children->at(i);
      if (item.kind() != JsonValue::Kind::Object) continue;
      const JsonValue* name = item.find("name");
      if (name == nullptr || name->kind() != JsonValue::Kind::String || name->as_string().empty()) continue;
      InterconnectionMemberRow row;
      // This is the index in "children", not in member_rows. If the first child is skipped, the
      // first row has position 1.
      row.position = i;
      // The type is optional: a row without one is still kept, unlike a row without a name.
      if (const JsonValue* type = item.find("type"); type != nullptr && type->kind() == JsonValue::Kind::String) {
        row.type = type->as_string();
      }
      row.name = name->as_string();
      facts.member_rows.push_back(std::move(row));
    }
  }
  if (const JsonValue* closed = attributes.find("closedParts");
      closed != nullptr && closed->kind() == JsonValue::Kind::Unsigned && closed->as_unsigned() != 0) {
    facts.closed_parts = closed->as_unsigned();
  }
  if (const JsonValue* details = attributes.find("portDetails"); details != nullptr && details->kind() == JsonValue::Kind::Array) {
    // The list is created even for an empty array, so "portDetails given but empty" stays distinct
    // from "not given". No entry is filtered out, which keeps the positions equal to those in the
    // JSON.
    std::vector<InterconnectionPortFacts>& ports = facts.port_details.emplace();
    ports.reserve(details->size());
    for (std::size_t i = 0; i < details->size(); ++i) ports.push_back(read_interconnection_port_facts(details->at(i)));
  }
  if (const JsonValue* listed = attributes.find("ports"); listed != nullptr && listed->kind() == JsonValue::Kind::Array) {
    facts.listed_ports.reserve(listed->size());
    for (std::size_t i = 0; i < listed->size(); ++i) {
      const JsonValue& item = listed->at(i);
      // An entry that is not a string is written as compact JSON instead of being dropped, so the
      // list keeps its length and order. A missing "ports" and an empty one both leave
      // listed_ports empty.
      facts.listed_ports.push_back(item.kind() == JsonValue::Kind::String ? item.as_string() : common::write_json_compact(item));
    }
  }
  return facts;
}
// The layout readers from here on return what read_whole gives and derive no facts afterwards,
// unlike read_interconnection_view_graph.
DrawInputResult<InterconnectionLayoutDto> read_interconnection_layout(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutDto>(std::move(value));
}
DrawInputResult<std::vector<InterconnectionLayoutNodeDto>> read_interconnection_layout_nodes(JsonValue value) {
  return reading::read_whole<std::vector<InterconnectionLayoutNodeDto>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutNodeDto> read_interconnection_layout_node(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutNodeDto>(std::move(value));
}
DrawInputResult<std::vector<InterconnectionLayoutEdgeDto>> read_interconnection_layout_edges(JsonValue value) {
  return reading::read_whole<std::vector<InterconnectionLayoutEdgeDto>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutEdgeDto> read_interconnection_layout_edge(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutEdgeDto>(std::move(value));
}
DrawInputResult<std::vector<InterconnectionLayoutContainerDto>> read_interconnection_layout_containers(
    JsonValue value) {
  return reading::read_whole<std::vector<InterconnectionLayoutContainerDto>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutContainerDto> read_interconnection_layout_container(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutContainerDto>(std::move(value));
}
DrawInputResult<common::KeySortedMap<InterconnectionLayoutPortAnchor>> read_port_anchors(JsonValue value) {
  return reading::read_whole<common::KeySortedMap<InterconnectionLayoutPortAnchor>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutPortAnchor> read_port_anchor(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutPortAnchor>(std::move(value));
}
DrawInputResult<InterconnectionLayoutPortLabel> read_port_label(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutPortLabel>(std::move(value));
}
DrawInputResult<InterconnectionLayoutPortDrawOrder> read_port_draw_order(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutPortDrawOrder>(std::move(value));
}
DrawInputResult<std::vector<std::string>> read_text_list(JsonValue value) {
  return reading::read_whole<std::vector<std::string>>(std::move(value));
}

// Looks up a member name without reading a node. A name outside the shape gives nullopt, and the
// result depends on LaidOutNodeField following the order of kLaidOutNode.
std::optional<LaidOutNodeField> laid_out_node_field(std::string_view key) {
  return reading::field_of<LaidOutNodeField>(draw_input_shapes::kLaidOutNode, key);
}
std::optional<LaidOutEdgeField> laid_out_edge_field(std::string_view key) {
  return reading::field_of<LaidOutEdgeField>(draw_input_shapes::kLaidOutEdge, key);
}
std::optional<InterconnectionNodeDtoField> interconnection_node_dto_field(std::string_view key) {
  return reading::field_of<InterconnectionNodeDtoField>(draw_input_shapes::kInterconnectionLayoutNodeDto, key);
}

void normalise_detail_items(std::vector<DetailItemWire>& items) {
  for (DetailItemWire& item : items) {
    // Turns an empty text into an absent one, so later code needs to test only for presence. The
    // item itself stays in the list.
    if (item.declared_in && item.declared_in->empty()) item.declared_in.reset();
  }
}

void normalise_sections(std::vector<SectionWire>& sections) {
  // Only the items are changed; the section's other fields and sections without items are kept.
  for (SectionWire& section : sections) normalise_detail_items(section.items);
}

// Makes empty optional texts absent throughout the compartments: a typed_by_name of "" is reset,
// while "Engine" stays. It works on its own by-value copy, so a caller that is done with the
// original can move it in. Running it twice is harmless, because the second pass finds nothing
// left to reset.
CompartmentsWire normalize_compartments_wire(CompartmentsWire compartments) {
  if (compartments.typed_by_name && compartments.typed_by_name->empty()) compartments.typed_by_name.reset();
  if (compartments.multiplicity && compartments.multiplicity->empty()) compartments.multiplicity.reset();
  normalise_detail_items(compartments.attributes);
  normalise_detail_items(compartments.parts);
  normalise_detail_items(compartments.ports);
  normalise_sections(compartments.collapsible_sections);
  return compartments;
}

}  // namespace velmar::diagram
