/*
 * Pairs two descriptions of each draw-input record at compile time: a constant table of JSON
 * member names, and a tuple of references to the C++ members. Position alone links the two, so
 * entry i of a table must describe element i of the tuple built from the same record. A generic
 * caller takes the table from `RecordShape<R>::shape` and the members from
 * `RecordShape<R>::fields(r)`, then steps through both together. Adding, removing or moving a
 * member therefore means editing the table and the matching `std::tie` in one change, because the
 * compiler does not compare them.
 */
#pragma once

// The shapes of the draw-input records, shared by their reader and their
// writer: each record's member names in declared order (the array form's
// positions) with how a missing member settles, and `RecordShape<R>`,
// which ties a record type to its shape and lists its fields in that
// order, so that reading and writing walk one list.

#include <tuple>

#include "velmar/common/json_value_reader.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram::draw_input_shapes {

using common::JsonFieldPresence;
using common::JsonFieldSpec;
using common::JsonValueRecordShape;

// Short names that keep the tables below readable. The presence matters to reading only: the
// writer takes the names from a table and does not look at this part of an entry.
inline constexpr auto kRequired = JsonFieldPresence::Required;
inline constexpr auto kOptional = JsonFieldPresence::Optional;
inline constexpr auto kDefaulted = JsonFieldPresence::Defaulted;

// The records' fields in declared order (the array form's positions).
inline constexpr JsonFieldSpec kPreparedViewFields[] = {
    {"title", kRequired}, {"view", kRequired}, {"nodes", kRequired}, {"edges", kRequired}, {"meta", kDefaulted}};
// In the array form "id" is at index 0, "label" at 1, "kind" at 2 and "attributes" at 3. A member
// inserted anywhere but at the end shifts the later ones, which changes what existing array-form
// input means.
inline constexpr JsonFieldSpec kPreparedNodeFields[] = {
    {"id", kRequired}, {"label", kRequired}, {"kind", kDefaulted}, {"attributes", kDefaulted}};
// `edgeKind` is defaulted here but optional in `kLaidOutEdgeFields`, so the two edge records
// settle a missing kind by different rules although the first six names agree.
inline constexpr JsonFieldSpec kPreparedEdgeFields[] = {{"id", kRequired},        {"source", kRequired},
                                                 {"target", kRequired},    {"label", kRequired},
                                                 {"edgeKind", kDefaulted}, {"attributes", kDefaulted}};
// Neither coordinate has a fallback, so a point is given whole or not at all.
inline constexpr JsonFieldSpec kPointFields[] = {{"x", kRequired}, {"y", kRequired}};
// The members follow the path from start to end. Both end points are optional, while missing bend
// points settle to a default, so a section need not name any of the three.
inline constexpr JsonFieldSpec kEdgeSectionFields[] = {
    {"startPoint", kOptional}, {"bendPoints", kDefaulted}, {"endPoint", kOptional}};
// The same four names as `kLaidOutRectFields`, but here each may be missing. Sharing one table
// between the two would change which input is accepted.
inline constexpr JsonFieldSpec kEdgeLabelBoxFields[] = {
    {"x", kDefaulted}, {"y", kDefaulted}, {"width", kDefaulted}, {"height", kDefaulted}};
// No member is required, so an empty object is enough for a layout.
inline constexpr JsonFieldSpec kEdgeLayoutFields[] = {
    {"sections", kDefaulted}, {"edgeOwnerOffset", kDefaulted}, {"lcaOffset", kDefaulted}, {"labels", kDefaulted}};
// All four are required, in contrast to the label box of an edge above.
inline constexpr JsonFieldSpec kLaidOutRectFields[] = {
    {"x", kRequired}, {"y", kRequired}, {"width", kRequired}, {"height", kRequired}};
// The id and the text come before the rectangle, so "x" sits at index 2 here and not at 0 as in
// `kLaidOutRectFields`.
inline constexpr JsonFieldSpec kDlkLabelBoxFields[] = {{"id", kRequired}, {"text", kRequired},  {"x", kRequired},
                                                {"y", kRequired},  {"width", kRequired}, {"height", kRequired}};
// Only the positions must be given; a layout without edge sections or labels is still complete.
inline constexpr JsonFieldSpec kBehaviorLayoutResultFields[] = {{"positions", kRequired},
                                                         {"edgeSectionsById", kDefaulted},
                                                         {"edgeLabelsById", kDefaulted},
                                                         {"sharedLabelEdgeIds", kDefaulted}};
inline constexpr JsonFieldSpec kBehaviorDrawInputFields[] = {{"prepared", kRequired}, {"behaviorLayout", kRequired}};
// `declaredIn` must not become required: the writer leaves it out when the item has none, and that
// output has to read back. The writer also spells out both names itself for this record, so a
// renamed member has to be changed there too.
inline constexpr JsonFieldSpec kDetailItemWireFields[] = {{"displayText", kRequired}, {"declaredIn", kDefaulted}};
// `collapsed` has no fallback although `items` has one, so a section without items still states
// whether it is collapsed.
inline constexpr JsonFieldSpec kSectionWireFields[] = {
    {"key", kRequired}, {"title", kRequired}, {"items", kDefaulted}, {"collapsed", kRequired}};
inline constexpr JsonFieldSpec kCompartmentsHeaderWireFields[] = {{"stereotype", kRequired}, {"name", kRequired}};
// The header is the one required member; the other six may be left out.
inline constexpr JsonFieldSpec kCompartmentsWireFields[] = {{"header", kRequired},   {"typedByName", kDefaulted},
                                                     {"multiplicity", kDefaulted}, {"attributes", kDefaulted},
                                                     {"parts", kDefaulted},   {"ports", kDefaulted},
                                                     {"collapsibleSections", kDefaulted}};
// Starts with the four names of `kPreparedNodeFields` in the same order, but "kind" is required
// here. The position and size are defaulted, so a node that has not been given a place can still
// be read.
inline constexpr JsonFieldSpec kLaidOutNodeFields[] = {
    {"id", kRequired},  {"label", kRequired},  {"kind", kRequired},   {"attributes", kDefaulted},
    {"x", kDefaulted},  {"y", kDefaulted},     {"width", kDefaulted}, {"height", kDefaulted},
    {"compartments", kDefaulted}};
// The six names of `kPreparedEdgeFields` in the same order, with "layout" added at index 6. An
// edge without a layout is valid input.
inline constexpr JsonFieldSpec kLaidOutEdgeFields[] = {{"id", kRequired},       {"source", kRequired},
                                                {"target", kRequired},   {"label", kRequired},
                                                {"edgeKind", kOptional}, {"attributes", kDefaulted},
                                                {"layout", kOptional}};
// "meta" is at index 1 here, where `kPreparedViewFields` has "view" and puts "meta" last at index
// 4. The array forms of the two are therefore not interchangeable.
inline constexpr JsonFieldSpec kGeneralViewGraphFields[] = {
    {"title", kRequired}, {"meta", kDefaulted}, {"nodes", kRequired}, {"edges", kRequired}};
// The four members of `kGeneralViewGraphFields` in the same order, then the layout. Keeping the
// layout last leaves the shared positions 0 to 3 equal in both graphs.
inline constexpr JsonFieldSpec kInterconnectionViewGraphFields[] = {{"title", kRequired},
                                                             {"meta", kDefaulted},
                                                             {"nodes", kRequired},
                                                             {"edges", kRequired},
                                                             {"interconnectionLayout", kDefaulted}};
// All three lists may be missing, so an empty object is a layout with nothing placed.
inline constexpr JsonFieldSpec kInterconnectionLayoutDtoFields[] = {
    {"nodes", kDefaulted}, {"edges", kDefaulted}, {"containers", kDefaulted}};
// The rectangle is required, unlike that of `kLaidOutNodeFields`; only the two port members may be
// left out.
inline constexpr JsonFieldSpec kInterconnectionLayoutNodeDtoFields[] = {
    {"id", kRequired},     {"x", kRequired},           {"y", kRequired},           {"width", kRequired},
    {"height", kRequired}, {"portAnchors", kDefaulted}, {"portDrawOrder", kDefaulted}};
inline constexpr JsonFieldSpec kInterconnectionLayoutEdgeDtoFields[] = {{"id", kRequired}, {"routePoints", kDefaulted}};
// All six are required. The rectangle follows the id and the label, so it begins at index 2.
inline constexpr JsonFieldSpec kInterconnectionLayoutContainerDtoFields[] = {{"id", kRequired}, {"label", kRequired},
                                                                      {"x", kRequired},  {"y", kRequired},
                                                                      {"width", kRequired}, {"height", kRequired}};
// An anchor needs its point and its side, but its label may be missing.
inline constexpr JsonFieldSpec kInterconnectionLayoutPortAnchorFields[] = {
    {"x", kRequired}, {"y", kRequired}, {"side", kRequired}, {"label", kDefaulted}};
// "text" comes last here, at index 4, while `kDlkLabelBoxFields` has it at index 1.
inline constexpr JsonFieldSpec kInterconnectionLayoutPortLabelFields[] = {
    {"x", kRequired}, {"y", kRequired}, {"width", kRequired}, {"height", kRequired}, {"text", kRequired}};
// Either side may be missing on its own, so an order for one side alone is valid.
inline constexpr JsonFieldSpec kInterconnectionLayoutPortDrawOrderFields[] = {{"west", kDefaulted}, {"east", kDefaulted}};

// Each shape joins a record's name to its table. As `inline constexpr` objects they are one and
// the same in every translation unit, so the references held by the `RecordShape` specialisations
// below all refer to the same object.
inline constexpr JsonValueRecordShape kPreparedView{"PreparedView", kPreparedViewFields};
inline constexpr JsonValueRecordShape kPreparedNode{"PreparedNode", kPreparedNodeFields};
inline constexpr JsonValueRecordShape kPreparedEdge{"PreparedEdge", kPreparedEdgeFields};
inline constexpr JsonValueRecordShape kPoint{"Point", kPointFields};
inline constexpr JsonValueRecordShape kEdgeSection{"EdgeSection", kEdgeSectionFields};
inline constexpr JsonValueRecordShape kEdgeLabelBox{"EdgeLabelBox", kEdgeLabelBoxFields};
inline constexpr JsonValueRecordShape kEdgeLayout{"EdgeLayout", kEdgeLayoutFields};
inline constexpr JsonValueRecordShape kLaidOutRect{"LaidOutRect", kLaidOutRectFields};
inline constexpr JsonValueRecordShape kDlkLabelBox{"DlkLabelBox", kDlkLabelBoxFields};
inline constexpr JsonValueRecordShape kBehaviorLayoutResult{"BehaviorLayoutResult", kBehaviorLayoutResultFields};
// The name given here has no "Wire", although the C++ type tied to it below is
// `BehaviorDrawInputWire`.
inline constexpr JsonValueRecordShape kBehaviorDrawInput{"BehaviorDrawInput", kBehaviorDrawInputFields};
inline constexpr JsonValueRecordShape kDetailItemWire{"DetailItemWire", kDetailItemWireFields};
inline constexpr JsonValueRecordShape kSectionWire{"SectionWire", kSectionWireFields};
inline constexpr JsonValueRecordShape kCompartmentsHeaderWire{"CompartmentsHeaderWire", kCompartmentsHeaderWireFields};
inline constexpr JsonValueRecordShape kCompartmentsWire{"CompartmentsWire", kCompartmentsWireFields};
inline constexpr JsonValueRecordShape kLaidOutNode{"LaidOutNode", kLaidOutNodeFields};
inline constexpr JsonValueRecordShape kLaidOutEdge{"LaidOutEdge", kLaidOutEdgeFields};
inline constexpr JsonValueRecordShape kGeneralViewGraph{"GeneralViewGraph", kGeneralViewGraphFields};
inline constexpr JsonValueRecordShape kInterconnectionViewGraph{"InterconnectionViewGraph", kInterconnectionViewGraphFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutDto{"InterconnectionLayoutDto", kInterconnectionLayoutDtoFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutNodeDto{"InterconnectionLayoutNodeDto",
                                                             kInterconnectionLayoutNodeDtoFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutEdgeDto{"InterconnectionLayoutEdgeDto",
                                                             kInterconnectionLayoutEdgeDtoFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutContainerDto{"InterconnectionLayoutContainerDto",
                                                                  kInterconnectionLayoutContainerDtoFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutPortAnchor{"InterconnectionLayoutPortAnchor",
                                                                kInterconnectionLayoutPortAnchorFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutPortLabel{"InterconnectionLayoutPortLabel",
                                                               kInterconnectionLayoutPortLabelFields};
inline constexpr JsonValueRecordShape kInterconnectionLayoutPortDrawOrder{"InterconnectionLayoutPortDrawOrder",
                                                                   kInterconnectionLayoutPortDrawOrderFields};

// `shape` and `fields(r)` (a tuple of references to r's fields in the
// shape's order, const when r is) of each record type.
template <typename R>
struct RecordShape;

// True only for a type with a specialisation below. The primary template is declared but never
// defined, so naming `::shape` on it fails and the concept is false. That keeps the generic record
// overload of the writer away from strings, numbers and lists. A specialisation must be visible
// before the concept is first tested for its type, since the answer may not change later in the
// program.
template <typename R>
concept ShapedRecord = requires { RecordShape<R>::shape; };

template <>
struct RecordShape<PreparedView> {
  // A constexpr reference may bind here because the shape has static storage; the specialisation
  // refers to it without holding a copy.
  static constexpr const JsonValueRecordShape& shape = kPreparedView;
  // `auto&` deduces a const type for a const record, so one function serves both writing from a
  // record and assigning into one. The tuple holds references into `r` and must not outlive it.
  // Here element 4, `r.meta`, pairs with table entry 4, "meta".
  static auto fields(auto& r) { return std::tie(r.title, r.view, r.nodes, r.edges, r.meta); }
};
template <>
struct RecordShape<PreparedNode> {
  static constexpr const JsonValueRecordShape& shape = kPreparedNode;
  static auto fields(auto& r) { return std::tie(r.id, r.label, r.kind, r.attributes); }
};
template <>
struct RecordShape<PreparedEdge> {
  static constexpr const JsonValueRecordShape& shape = kPreparedEdge;
  // The C++ and JSON spellings differ, and only position joins them: `r.edge_kind` is element 4
  // because "edgeKind" is entry 4.
  static auto fields(auto& r) { return std::tie(r.id, r.source, r.target, r.label, r.edge_kind, r.attributes); }
};
template <>
struct RecordShape<Point> {
  static constexpr const JsonValueRecordShape& shape = kPoint;
  // Swapping the two would go unnoticed when compiled, and "x" would then carry the value of `y`.
  static auto fields(auto& r) { return std::tie(r.x, r.y); }
};
template <>
struct RecordShape<EdgeSection> {
  static constexpr const JsonValueRecordShape& shape = kEdgeSection;
  static auto fields(auto& r) { return std::tie(r.start_point, r.bend_points, r.end_point); }
};
template <>
struct RecordShape<EdgeLabelBox> {
  static constexpr const JsonValueRecordShape& shape = kEdgeLabelBox;
  static auto fields(auto& r) { return std::tie(r.x, r.y, r.width, r.height); }
};
template <>
struct RecordShape<EdgeLayout> {
  static constexpr const JsonValueRecordShape& shape = kEdgeLayout;
  // The two offsets stand next to each other, so their order needs care: `edge_owner_offset` is
  // element 1 and `lca_offset` element 2.
  static auto fields(auto& r) { return std::tie(r.sections, r.edge_owner_offset, r.lca_offset, r.labels); }
};
template <>
struct RecordShape<LaidOutRect> {
  static constexpr const JsonValueRecordShape& shape = kLaidOutRect;
  static auto fields(auto& r) { return std::tie(r.x, r.y, r.width, r.height); }
};
template <>
struct RecordShape<DlkLabelBox> {
  static constexpr const JsonValueRecordShape& shape = kDlkLabelBox;
  // Follows its own table with the text second; the order of `InterconnectionLayoutPortLabel`,
  // which has the text last, does not fit here.
  static auto fields(auto& r) { return std::tie(r.id, r.text, r.x, r.y, r.width, r.height); }
};
template <>
struct RecordShape<BehaviorLayoutResult> {
  static constexpr const JsonValueRecordShape& shape = kBehaviorLayoutResult;
  static auto fields(auto& r) {
    return std::tie(r.positions, r.edge_sections_by_id, r.edge_labels_by_id, r.shared_label_edge_ids);
  }
};
template <>
struct RecordShape<BehaviorDrawInputWire> {
  static constexpr const JsonValueRecordShape& shape = kBehaviorDrawInput;
  static auto fields(auto& r) { return std::tie(r.prepared, r.behavior_layout); }
};
template <>
struct RecordShape<DetailItemWire> {
  static constexpr const JsonValueRecordShape& shape = kDetailItemWire;
  // The list for generic use; the writer has a separate overload for this record and does not go
  // through it.
  static auto fields(auto& r) { return std::tie(r.display_text, r.declared_in); }
};
template <>
struct RecordShape<SectionWire> {
  static constexpr const JsonValueRecordShape& shape = kSectionWire;
  static auto fields(auto& r) { return std::tie(r.key, r.title, r.items, r.collapsed); }
};
template <>
struct RecordShape<CompartmentsHeaderWire> {
  static constexpr const JsonValueRecordShape& shape = kCompartmentsHeaderWire;
  static auto fields(auto& r) { return std::tie(r.stereotype, r.name); }
};
template <>
struct RecordShape<CompartmentsWire> {
  static constexpr const JsonValueRecordShape& shape = kCompartmentsWire;
  static auto fields(auto& r) {
    // Seven elements for seven entries. The tuple may not be longer than the table, since the
    // writer indexes the table once for each element.
    return std::tie(r.header, r.typed_by_name, r.multiplicity, r.attributes, r.parts, r.ports, r.collapsible_sections);
  }
};
template <>
struct RecordShape<LaidOutNode> {
  static constexpr const JsonValueRecordShape& shape = kLaidOutNode;
  static auto fields(auto& r) {
    // The rectangle takes elements 4 to 7, between the attributes and the compartments.
    return std::tie(r.id, r.label, r.kind, r.attributes, r.x, r.y, r.width, r.height, r.compartments);
  }
};
template <>
struct RecordShape<LaidOutEdge> {
  static constexpr const JsonValueRecordShape& shape = kLaidOutEdge;
  static auto fields(auto& r) {
    return std::tie(r.id, r.source, r.target, r.label, r.edge_kind, r.attributes, r.layout);
  }
};
template <>
struct RecordShape<GeneralViewGraph> {
  static constexpr const JsonValueRecordShape& shape = kGeneralViewGraph;
  // `meta` comes second to match its table, not last as in the tuple of `PreparedView`.
  static auto fields(auto& r) { return std::tie(r.title, r.meta, r.nodes, r.edges); }
};
template <>
struct RecordShape<InterconnectionViewGraph> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionViewGraph;
  static auto fields(auto& r) { return std::tie(r.title, r.meta, r.nodes, r.edges, r.interconnection_layout); }
};
template <>
struct RecordShape<InterconnectionLayoutDto> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutDto;
  static auto fields(auto& r) { return std::tie(r.nodes, r.edges, r.containers); }
};
template <>
struct RecordShape<InterconnectionLayoutNodeDto> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutNodeDto;
  // The two port members come after the rectangle, at elements 5 and 6.
  static auto fields(auto& r) { return std::tie(r.id, r.x, r.y, r.width, r.height, r.port_anchors, r.port_draw_order); }
};
template <>
struct RecordShape<InterconnectionLayoutEdgeDto> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutEdgeDto;
  static auto fields(auto& r) { return std::tie(r.id, r.route_points); }
};
template <>
struct RecordShape<InterconnectionLayoutContainerDto> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutContainerDto;
  static auto fields(auto& r) { return std::tie(r.id, r.label, r.x, r.y, r.width, r.height); }
};
template <>
struct RecordShape<InterconnectionLayoutPortAnchor> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutPortAnchor;
  // `label` here is the anchor's last element, at index 3, not its second as in the container
  // record above.
  static auto fields(auto& r) { return std::tie(r.x, r.y, r.side, r.label); }
};
template <>
struct RecordShape<InterconnectionLayoutPortLabel> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutPortLabel;
  static auto fields(auto& r) { return std::tie(r.x, r.y, r.width, r.height, r.text); }
};
template <>
struct RecordShape<InterconnectionLayoutPortDrawOrder> {
  static constexpr const JsonValueRecordShape& shape = kInterconnectionLayoutPortDrawOrder;
  // West comes before east, as in the table; swapped, each side would get the order of the other.
  static auto fields(auto& r) { return std::tie(r.west, r.east); }
};

}  // namespace velmar::diagram::draw_input_shapes
