#pragma once

// The draw input: the records that carry a prepared view and the layout
// results of its view kind from preparation and layout to the renderers,
// their readers over JSON values and their writers back to JSON values.
//
// Every reader takes a JSON value over (texts, lists and nested values are
// moved out of it) and gives the record or one message, under the frame of
// common/json_value_reader.hpp: object form by member name, array form by
// position in the declared order below, "missing field `k`", "invalid
// type: <found>, expected <wanted>", "invalid length <n>, expected ...".
// A record that does not read gives nothing of itself. Field comments say
// how a field settles when its member is missing: required (the default
// when nothing is said), "default" (its default in both forms) or
// "optional" (absent when the member is missing; in the array form it
// needs its position, where null makes it absent).
//
// The writers write every field in declared order, absent optional ones as
// null (a `DetailItemWire` leaves out an absent `declaredIn`), maps in key
// order, and every number through `JsonValue::number`, so a coordinate
// that is not finite arrives as null (and is refused by the reader).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/json_value_reader.hpp"
#include "velmar/diagram/view/behavior_view.hpp"
#include "velmar/diagram/view/catalog_meta.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

// A reader's result: the record, or the frame's error (its message).
template <typename T>
using DrawInputResult = common::JsonValueResult<T>;

// Prepared views (the input of layout; the draw input of grid, browser,
// sequence and geometry views).
struct PreparedNode {
  std::string id;
  std::string label;
  std::string kind;         // default: the empty text
  AttributeMap attributes;  // default: empty
  friend bool operator==(const PreparedNode&, const PreparedNode&) = default;
};

struct PreparedEdge {
  std::string id;
  std::string source;
  std::string target;
  std::string label;                     // may be empty, never missing
  std::optional<std::string> edge_kind;  // "edgeKind", default: absent
  AttributeMap attributes;               // default: empty
  friend bool operator==(const PreparedEdge&, const PreparedEdge&) = default;
};

struct PreparedView {
  std::string title;
  std::string view;
  std::vector<PreparedNode> nodes;
  std::vector<PreparedEdge> edges;
  common::JsonValue meta;  // default: null
  // What a sequence, grid, browser or geometry view draws besides its
  // nodes: filled by preparation, or by `read_prepared_view` from `meta`
  // (and not written: `meta` is).
  CatalogViewMeta catalog;
  friend bool operator==(const PreparedView&, const PreparedView&) = default;
};

// Geometry.
struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct EdgeSection {
  std::optional<Point> start_point;  // "startPoint", optional
  std::vector<Point> bend_points;    // "bendPoints", default: empty
  std::optional<Point> end_point;    // "endPoint", optional
  friend bool operator==(const EdgeSection&, const EdgeSection&) = default;
};

// A box in drawing coordinates: its upper-left corner and size.
struct LaidOutRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const LaidOutRect&, const LaidOutRect&) = default;
};

// A general connector's label box, read with every field defaulted to 0.
struct EdgeLabelBox : LaidOutRect {
  friend bool operator==(const EdgeLabelBox&, const EdgeLabelBox&) = default;
};

struct EdgeLayout {  // every field has a default
  std::vector<EdgeSection> sections;
  std::optional<Point> edge_owner_offset;  // "edgeOwnerOffset"
  std::optional<Point> lca_offset;         // "lcaOffset"
  std::vector<EdgeLabelBox> labels;
  friend bool operator==(const EdgeLayout&, const EdgeLayout&) = default;
};

// Behaviour views.

// A laid-out edge label: its box, id and text.
struct DlkLabelBox : LaidOutRect {
  std::string id;
  std::string text;  // may be empty
  friend bool operator==(const DlkLabelBox&, const DlkLabelBox&) = default;
};

struct BehaviorLayoutResult {
  common::KeySortedMap<LaidOutRect> positions;                       // by node id
  common::KeySortedMap<std::vector<EdgeSection>> edge_sections_by_id;  // default: empty
  common::KeySortedMap<std::vector<DlkLabelBox>> edge_labels_by_id;   // default: empty
  // An array of texts, held once each in byte order; default: empty.
  common::KeySortedSet shared_label_edge_ids;
  friend bool operator==(const BehaviorLayoutResult&, const BehaviorLayoutResult&) = default;
};

// A behaviour view's draw input as JSON holds it: {"prepared",
// "behaviorLayout"}.
struct BehaviorDrawInputWire {
  PreparedView prepared;
  BehaviorLayoutResult behavior_layout;  // "behaviorLayout"
  friend bool operator==(const BehaviorDrawInputWire&, const BehaviorDrawInputWire&) = default;
};

// What the behaviour drawings read: the view's typed nodes and edges and
// its layout.
struct BehaviorDrawInput {
  BehaviorView view;
  BehaviorLayoutResult behavior_layout;
  friend bool operator==(const BehaviorDrawInput&, const BehaviorDrawInput&) = default;
};

// Node compartments.
struct DetailItemWire {
  std::string display_text;                // "displayText"
  std::optional<std::string> declared_in;  // "declaredIn", default: absent
  friend bool operator==(const DetailItemWire&, const DetailItemWire&) = default;
};

struct SectionWire {
  std::string key;
  std::string title;
  std::vector<DetailItemWire> items;  // default: empty
  bool collapsed = false;
  friend bool operator==(const SectionWire&, const SectionWire&) = default;
};

struct CompartmentsHeaderWire {
  std::string stereotype;
  std::string name;
  friend bool operator==(const CompartmentsHeaderWire&, const CompartmentsHeaderWire&) = default;
};

struct CompartmentsWire {
  CompartmentsHeaderWire header;
  std::optional<std::string> typed_by_name;  // "typedByName", default: absent
  std::optional<std::string> multiplicity;   // default: absent
  std::vector<DetailItemWire> attributes;    // default: empty
  std::vector<DetailItemWire> parts;         // default: empty
  std::vector<DetailItemWire> ports;         // default: empty
  std::vector<SectionWire> collapsible_sections;  // "collapsibleSections", default: empty
  friend bool operator==(const CompartmentsWire&, const CompartmentsWire&) = default;
};

// What the interconnection drawing reads of a part, typed: read from the
// part's attributes by `read_interconnection_part_facts` (the draw input's
// reader and the layout both call it).
struct InterconnectionMemberRow {
  std::size_t position = 0;         // among the first eight "children"
  std::optional<std::string> type;  // "type", when a text
  std::string name;                 // "name", a text that is not empty
  friend bool operator==(const InterconnectionMemberRow&, const InterconnectionMemberRow&) = default;
};

// One "portDetails" entry as the drawing reads it: texts where the entry
// holds JSON texts ("multiplicity", "portType" and "direction" falling
// back to the entry's "attributes").
struct InterconnectionPortFacts {
  std::optional<std::string> name;        // "name", when a text
  std::optional<std::string> tooltip_id;  // a non-empty "id", else "attributes" "scenePortId"
  std::string label;                      // `port_label_text`
  bool proxy = false;                     // "proxy" the boolean true
  std::optional<std::string> direction;   // "direction", when a text
  // The tooltip's facts.
  std::string multiplicity;  // "[1]" when none is given
  std::string port_type;
  std::string direction_text;
  std::string qualified_name;  // "semanticId", else "attributes" "semanticId", else "id", else the scene port id
  friend bool operator==(const InterconnectionPortFacts&, const InterconnectionPortFacts&) = default;
};

struct InterconnectionPartFacts {
  // Flags: the attribute the boolean true.
  bool synthetic_container = false;  // "isSyntheticContainer"
  bool package_container = false;    // "isPackageContainer"
  bool layout_container = false;     // "_isLayoutContainer"
  bool synthetic_package = false;    // "isSyntheticPackage"
  double layout_depth = 0.0;         // "_layoutDepth", when a number
  // The notation's inputs: "notationRole" (a text), "authoredReference",
  // "isReference" and "isDefinition".
  std::optional<std::string> notation_role;
  bool authored_reference = false;
  bool reference = false;
  bool definition = false;
  std::string part_type;   // "partType" as `read_attribute_text` reads it
  std::string disclosure;  // "disclosure" as `read_attribute_text` reads it
  std::vector<InterconnectionMemberRow> member_rows;
  std::optional<std::uint64_t> closed_parts;  // "closedParts", an unsigned above 0
  // "portDetails" when an array (its object entries; an entry of another
  // kind reads as one without texts), and the texts of "ports" (an entry
  // that is no text as its compact JSON).
  std::optional<std::vector<InterconnectionPortFacts>> port_details;
  std::vector<std::string> listed_ports;
  friend bool operator==(const InterconnectionPartFacts&, const InterconnectionPartFacts&) = default;
};

// General views.
struct LaidOutNode {
  std::string id;
  std::string label;
  std::string kind;
  AttributeMap attributes;  // default: empty
  double x = 0.0;           // x, y, width, height: default 0
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  // Default: absent; normalised on reading (`normalize_compartments_wire`).
  std::optional<CompartmentsWire> compartments;
  // An interconnection part's, read from its attributes (no JSON member).
  std::optional<InterconnectionPartFacts> part;
  friend bool operator==(const LaidOutNode&, const LaidOutNode&) = default;
};

// What the interconnection drawing reads of a connector, typed: read from
// its attributes by `read_interconnection_connector_facts` (the draw
// input's reader and the layout both call it). Texts as
// `read_attribute_text` reads them.
struct InterconnectionConnectorFacts {
  bool typed_projection = false;            // "typedProjection" the boolean true
  std::optional<std::uint64_t> port_family;  // "portFamily", when an unsigned
  std::string port_family_label;            // "portFamilyLabel"
  std::string item_type;                    // "itemType"
  std::string interface_name;               // "interfaceName"
  std::string relation_type;                // "relationType"
  std::string junction;
  std::string source_expression;
  std::string target_expression;
  std::string source_port_id;
  std::string source_id;
  std::string target_port_id;
  std::string target_id;
  std::string semantic_id;
  std::optional<Point> source_port_center;  // "_sourcePortCenter", a point
  std::optional<Point> target_port_center;  // "_targetPortCenter", a point
  friend bool operator==(const InterconnectionConnectorFacts&, const InterconnectionConnectorFacts&) = default;
};

struct LaidOutEdge {
  std::string id;
  std::string source;
  std::string target;
  std::string label;                     // may be empty
  std::optional<std::string> edge_kind;  // "edgeKind", optional
  AttributeMap attributes;               // default: empty
  std::optional<EdgeLayout> layout;      // optional
  // An interconnection connector's, read from its attributes (no JSON member).
  std::optional<InterconnectionConnectorFacts> connector;
  friend bool operator==(const LaidOutEdge&, const LaidOutEdge&) = default;
};

struct GeneralViewGraph {
  std::string title;
  common::JsonValue meta;  // default: null
  std::vector<LaidOutNode> nodes;
  std::vector<LaidOutEdge> edges;
  friend bool operator==(const GeneralViewGraph&, const GeneralViewGraph&) = default;
};

// Interconnection views.
// A port label's box and its text.
struct InterconnectionLayoutPortLabel : LaidOutRect {
  std::string text;
  friend bool operator==(const InterconnectionLayoutPortLabel&, const InterconnectionLayoutPortLabel&) = default;
};

struct InterconnectionLayoutPortAnchor {
  double x = 0.0;
  double y = 0.0;
  std::string side;  // "WEST" or "EAST" as the layout writes it; any text reads
  std::optional<InterconnectionLayoutPortLabel> label;  // default: absent
  friend bool operator==(const InterconnectionLayoutPortAnchor&, const InterconnectionLayoutPortAnchor&) = default;
};

struct InterconnectionLayoutPortDrawOrder {  // both default: empty
  std::vector<std::string> west;
  std::vector<std::string> east;
  friend bool operator==(const InterconnectionLayoutPortDrawOrder&,
                         const InterconnectionLayoutPortDrawOrder&) = default;
};

// A laid-out part: its box, id and port anchors.
struct InterconnectionLayoutNodeDto : LaidOutRect {
  std::string id;
  // "portAnchors", by port id; default: empty.
  common::KeySortedMap<InterconnectionLayoutPortAnchor> port_anchors;
  std::optional<InterconnectionLayoutPortDrawOrder> port_draw_order;  // "portDrawOrder", default: absent
  friend bool operator==(const InterconnectionLayoutNodeDto&, const InterconnectionLayoutNodeDto&) = default;
};

struct InterconnectionLayoutEdgeDto {
  std::string id;
  std::vector<Point> route_points;  // "routePoints", default: empty
  friend bool operator==(const InterconnectionLayoutEdgeDto&, const InterconnectionLayoutEdgeDto&) = default;
};

// A laid-out container: its box, id and label.
struct InterconnectionLayoutContainerDto : LaidOutRect {
  std::string id;
  std::string label;
  friend bool operator==(const InterconnectionLayoutContainerDto&, const InterconnectionLayoutContainerDto&) = default;
};

struct InterconnectionLayoutDto {  // every field default: empty
  std::vector<InterconnectionLayoutNodeDto> nodes;
  std::vector<InterconnectionLayoutEdgeDto> edges;
  std::vector<InterconnectionLayoutContainerDto> containers;
  friend bool operator==(const InterconnectionLayoutDto&, const InterconnectionLayoutDto&) = default;
};

// The package groups of a view's "meta" ("packageContainerGroups"), in
// order: each group's id as its display text, its label (the first of
// "name", "label" and "id" it has, when that is a text) and the member ids
// that are texts.
struct PackageContainerGroup {
  std::string id;
  std::string label;
  std::vector<std::string> member_ids;
  friend bool operator==(const PackageContainerGroup&, const PackageContainerGroup&) = default;
};
[[nodiscard]] std::vector<PackageContainerGroup> package_container_groups(const common::JsonValue& meta);

// What the interconnection drawing reads of its view's "meta": the names
// of the port families ("portFamilies", its texts in order) and the
// package groups.
struct InterconnectionMeta {
  std::vector<std::string> port_families;
  std::vector<PackageContainerGroup> package_groups;
  friend bool operator==(const InterconnectionMeta&, const InterconnectionMeta&) = default;
};
[[nodiscard]] InterconnectionMeta read_interconnection_meta(const common::JsonValue& meta);

struct InterconnectionViewGraph {
  std::string title;
  common::JsonValue meta;  // default: null
  std::vector<LaidOutNode> nodes;
  std::vector<LaidOutEdge> edges;
  // "interconnectionLayout", default: absent.
  std::optional<InterconnectionLayoutDto> interconnection_layout;
  // What the drawing reads of `meta` (no JSON member of its own).
  InterconnectionMeta drawn_meta;
  friend bool operator==(const InterconnectionViewGraph&, const InterconnectionViewGraph&) = default;
};

// Readers.
// With the view's catalog metadata read from its "meta".
DrawInputResult<PreparedView> read_prepared_view(common::JsonValue value);
DrawInputResult<PreparedNode> read_prepared_node(common::JsonValue value);
DrawInputResult<PreparedEdge> read_prepared_edge(common::JsonValue value);
DrawInputResult<std::vector<PreparedNode>> read_prepared_nodes(common::JsonValue value);
DrawInputResult<std::vector<PreparedEdge>> read_prepared_edges(common::JsonValue value);

DrawInputResult<Point> read_point(common::JsonValue value);
// The point an attribute holds ({"x": number, "y": number}), leniently:
// absent when the attribute is missing or of another shape.
[[nodiscard]] std::optional<Point> read_point_attribute(const AttributeMap& attributes, std::string_view key);
DrawInputResult<std::vector<Point>> read_points(common::JsonValue value);
DrawInputResult<EdgeSection> read_edge_section(common::JsonValue value);
DrawInputResult<std::vector<EdgeSection>> read_edge_sections(common::JsonValue value);
DrawInputResult<EdgeLabelBox> read_edge_label_box(common::JsonValue value);
DrawInputResult<std::vector<EdgeLabelBox>> read_edge_label_boxes(common::JsonValue value);
DrawInputResult<EdgeLayout> read_edge_layout(common::JsonValue value);

DrawInputResult<LaidOutRect> read_laid_out_rect(common::JsonValue value);
DrawInputResult<DlkLabelBox> read_dlk_label_box(common::JsonValue value);
DrawInputResult<std::vector<DlkLabelBox>> read_dlk_label_boxes(common::JsonValue value);
DrawInputResult<BehaviorLayoutResult> read_behavior_layout_result(common::JsonValue value);
DrawInputResult<BehaviorDrawInputWire> read_behavior_draw_input_wire(common::JsonValue value);
// The wire form read, its prepared view then read into the typed view.
DrawInputResult<BehaviorDrawInput> read_behavior_draw_input(common::JsonValue value);

DrawInputResult<DetailItemWire> read_detail_item_wire(common::JsonValue value);
DrawInputResult<SectionWire> read_section_wire(common::JsonValue value);
DrawInputResult<CompartmentsHeaderWire> read_compartments_header_wire(common::JsonValue value);
// As read, not normalised.
DrawInputResult<CompartmentsWire> read_compartments_wire(common::JsonValue value);

DrawInputResult<LaidOutNode> read_laid_out_node(common::JsonValue value);
DrawInputResult<std::vector<LaidOutNode>> read_laid_out_nodes(common::JsonValue value);
DrawInputResult<LaidOutEdge> read_laid_out_edge(common::JsonValue value);
DrawInputResult<std::vector<LaidOutEdge>> read_laid_out_edges(common::JsonValue value);
DrawInputResult<GeneralViewGraph> read_general_view_graph(common::JsonValue value);

// Each node's `part` and each edge's `connector` is read from its
// attributes, the drawn meta from the meta.
DrawInputResult<InterconnectionViewGraph> read_interconnection_view_graph(common::JsonValue value);
[[nodiscard]] InterconnectionPartFacts read_interconnection_part_facts(const AttributeMap& attributes);
[[nodiscard]] InterconnectionConnectorFacts read_interconnection_connector_facts(const AttributeMap& attributes);
[[nodiscard]] InterconnectionPortFacts read_interconnection_port_facts(const common::JsonValue& detail);
DrawInputResult<InterconnectionLayoutDto> read_interconnection_layout(common::JsonValue value);
DrawInputResult<std::vector<InterconnectionLayoutNodeDto>> read_interconnection_layout_nodes(common::JsonValue value);
DrawInputResult<InterconnectionLayoutNodeDto> read_interconnection_layout_node(common::JsonValue value);
DrawInputResult<std::vector<InterconnectionLayoutEdgeDto>> read_interconnection_layout_edges(common::JsonValue value);
DrawInputResult<InterconnectionLayoutEdgeDto> read_interconnection_layout_edge(common::JsonValue value);
DrawInputResult<std::vector<InterconnectionLayoutContainerDto>> read_interconnection_layout_containers(
    common::JsonValue value);
DrawInputResult<InterconnectionLayoutContainerDto> read_interconnection_layout_container(common::JsonValue value);
DrawInputResult<common::KeySortedMap<InterconnectionLayoutPortAnchor>> read_port_anchors(common::JsonValue value);
DrawInputResult<InterconnectionLayoutPortAnchor> read_port_anchor(common::JsonValue value);
DrawInputResult<InterconnectionLayoutPortLabel> read_port_label(common::JsonValue value);
DrawInputResult<InterconnectionLayoutPortDrawOrder> read_port_draw_order(common::JsonValue value);
DrawInputResult<std::vector<std::string>> read_text_list(common::JsonValue value);

// The field of a record that an object member names (byte for byte), or
// nothing: the member is then skipped.
enum class LaidOutNodeField { Id, Label, Kind, Attributes, X, Y, Width, Height, Compartments };
enum class LaidOutEdgeField { Id, Source, Target, Label, EdgeKind, Attributes, Layout };
enum class InterconnectionNodeDtoField { Id, X, Y, Width, Height, PortAnchors, PortDrawOrder };
[[nodiscard]] std::optional<LaidOutNodeField> laid_out_node_field(std::string_view key);
[[nodiscard]] std::optional<LaidOutEdgeField> laid_out_edge_field(std::string_view key);
[[nodiscard]] std::optional<InterconnectionNodeDtoField> interconnection_node_dto_field(std::string_view key);

// Empty optional texts become absent: every present but empty `declaredIn`
// of the items; of every section's items; and, for compartments, also an
// empty `typedByName` or `multiplicity`. Nothing else changes; lists keep
// their order and length.
void normalise_detail_items(std::vector<DetailItemWire>& items);
void normalise_sections(std::vector<SectionWire>& sections);
[[nodiscard]] CompartmentsWire normalize_compartments_wire(CompartmentsWire compartments);

// Writers. The arena, when given, holds the containers of the tree.
[[nodiscard]] common::JsonValue point_to_json(const Point& point);
[[nodiscard]] common::JsonValue compartments_wire_to_json(const CompartmentsWire& compartments,
                                                          common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue edge_layout_to_json(const EdgeLayout& layout, common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue laid_out_node_to_json(const LaidOutNode& node, common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue laid_out_edge_to_json(const LaidOutEdge& edge, common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue prepared_view_to_json(const PreparedView& view, common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue behavior_layout_result_to_json(const BehaviorLayoutResult& layout,
                                                               common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue behavior_draw_input_to_json(const BehaviorDrawInputWire& input,
                                                            common::JsonArena* arena = nullptr);
// The typed input as its wire form: every field the typed view holds
// written as the attribute it is read from (empty texts, false flags and
// empty lists left out), the chosen direction in the metadata; reading it
// back gives the same input.
[[nodiscard]] common::JsonValue behavior_draw_input_to_json(const BehaviorDrawInput& input);
[[nodiscard]] common::JsonValue general_view_graph_to_json(const GeneralViewGraph& graph,
                                                           common::JsonArena* arena = nullptr);
[[nodiscard]] common::JsonValue interconnection_view_graph_to_json(const InterconnectionViewGraph& graph,
                                                                   common::JsonArena* arena = nullptr);

}  // namespace velmar::diagram
