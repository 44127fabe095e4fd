#pragma once

// The prepared view as records: what preparation hands to nesting and
// nesting to the layout. Every node has an id, label, kind and source
// location, and the attributes of its view kind: the generic path's
// (general, sequence, grid, geometry and browser views: notation role,
// owner, typing, typed compartments), a state vertex's, an action-flow
// node's or an interconnection part's (its container and ports); every
// edge its ends, label and kind and its view kind's attributes. The nodes
// and edges of view data an editor sends hold their JSON with what nesting
// reads and decides (`ViewDataNodeAttributes`, `ViewDataEdgeAttributes`),
// the rest of that view its JSON shell (`view_data`). The few values that
// are written records of the product (a semantic reference, the view
// metadata) stay the JSON the product's writer gave them: they pass
// through to the drawing unread.
//
// `prepared_view_json` writes the JSON form, with the member order and
// number types the stages before wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/catalog_meta.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

// A source range, written {"start": {"line", "character"}, "end": {...}}.
struct PreparedRange {
  std::uint64_t start_line = 0;
  std::uint64_t start_character = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_character = 0;
};

// Where an element is written: the document's uri (null when unknown) and
// the range (written {} when unknown).
struct PreparedLocation {
  std::optional<std::string> uri;
  std::optional<PreparedRange> range;
};

// One member line of a typed compartment.
struct PreparedCompartmentLine {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<std::string> direction;
  bool conjugated = false;
  std::optional<std::string> type_name;
  std::optional<std::string> multiplicity;
  bool is_end = false;  // written only when set
};

// A typed compartment {"kind", "provenance", "members"}.
struct PreparedCompartment {
  std::string kind;
  std::string provenance;
  std::vector<PreparedCompartmentLine> members;
};

enum class PreparedDisclosure : std::uint8_t { Unset, Expanded, Collapsed };

// A section's shown state in a node's "compartmentSectionState", in the
// order the keys were first set.
struct SectionShown {
  std::string key;
  bool expanded = false;
};

// The attributes of a node of the generic path, written in the order of
// the fields; `disclosure` and `section_state` are what an editor's
// disclosure adds.
struct GeneralNodeAttributes {
  NotationRole notation_role = NotationRole::Unsupported;
  common::JsonValue semantic_reference;  // the product's written reference, or null
  std::optional<std::uint64_t> owner;    // the owner's node position
  std::string typing_status;
  std::optional<std::string> typed_by_name;
  bool required_constraint = false;
  std::optional<std::string> multiplicity;
  std::optional<std::string> direction;
  bool conjugated = false;
  bool reference_membership = false;
  bool authored_reference = false;
  bool is_end = false;  // written only when set
  std::vector<PreparedCompartment> typed_compartments;
  PreparedDisclosure disclosure = PreparedDisclosure::Unset;
  std::optional<std::vector<SectionShown>> section_state;
};

// A state vertex: its scene id, the nearest enclosing state vertex and
// the names of its entry, do and exit actions.
struct StateNodeAttributes {
  std::string semantic_scene_id;
  std::optional<std::string> container_id;
  bool state_definition = false;  // written only when set
  std::optional<std::string> entry;
  std::optional<std::string> do_action;  // "do"
  std::optional<std::string> exit;
};

// A named, directed parameter of an action {"id", "name", "direction"}.
struct ActionParameter {
  std::string id;
  std::string name;
  std::string direction;
};

// An action or control node: the nearest listed owner is its container.
struct ActionNodeAttributes {
  common::JsonValue semantic_reference;
  NotationRole notation_role = NotationRole::Unsupported;
  std::optional<std::uint64_t> owner;
  std::optional<std::string> container_id;
  std::vector<ActionParameter> inputs;
  std::vector<ActionParameter> outputs;
};

// A port drawn on an interconnection part: its dotted name from the part
// down (through the ports it is nested in), and the outermost of those
// when there is one (`bus_port_id`: the bus the port is reached through).
struct InterconnectionPort {
  std::string id;  // the scene id, "n:<i>"
  std::string name;
  std::optional<std::string> direction;
  bool conjugated = false;
  std::string semantic_id;
  std::optional<std::string> port_type;
  PreparedLocation location;  // a missing range is written null
  std::string parent_id;      // the part's node id
  std::optional<std::string> bus_port_id;
  // Whether the part's port names list it: a closed part lists no name of
  // a port reached through a bus.
  bool listed = true;
  // A proxy port stands on a visible part for the ports of the parts
  // hidden inside it; it has only an id ("proxy:<part id>:<label>") and
  // its label as its name.
  bool proxy = false;
};

// A part (or an item above one) of an interconnection view: the nearest
// shown owner is its container; `ports` lists what it carries, in order.
struct PartNodeAttributes {
  std::optional<std::string> container_id;
  std::string qualified_name;
  std::string semantic_id;
  std::optional<std::string> part_type;
  std::vector<InterconnectionPort> ports;
  NotationRole notation_role = NotationRole::Unsupported;
  // What nesting adds: the parts hidden inside it and, under an editor's
  // disclosure, whether a container is shown expanded or collapsed.
  std::optional<std::uint64_t> closed_parts;
  PreparedDisclosure disclosure = PreparedDisclosure::Unset;
};

// A port detail of a node of view data, as nesting reads it: its id and
// name texts and the bus port it is reached through (a text "busPortId").
struct ViewDataPort {
  std::string id;
  std::string name;
  std::optional<std::string> bus_port_id;
};

// What a general view's disclosure decides for a node of view data.
struct ViewDataDisclosure {
  PreparedDisclosure disclosure = PreparedDisclosure::Unset;
  // An expanded node: per typed compartment, whether each member stays.
  std::optional<std::vector<std::vector<bool>>> kept_members;
  std::optional<std::vector<SectionShown>> section_state;
};

// What an interconnection view's nesting decides for a part of view data.
struct ViewDataPartNesting {
  std::optional<std::uint64_t> closed_parts;
  PreparedDisclosure disclosure = PreparedDisclosure::Unset;
  bool closed = false;  // a closed part: the ports reached through a bus go
  struct Proxy {
    std::string id;
    std::string label;
  };
  std::vector<Proxy> proxies;
};

// A node of view data an editor sent: its prepared JSON (any value, as a
// client's prepared view may hold), what nesting reads of it, and what
// nesting decides; the writer lays the decisions over the JSON.
struct ViewDataNodeAttributes {
  common::JsonValue written;
  // attributes."owner": a non-empty text, or "n:" and an integer (the
  // nesting levels follow unsigned ones only).
  std::optional<std::string> owner;
  bool signed_owner = false;
  std::string container_id;  // attributes."containerId" when a text
  bool synthetic_container = false;
  std::vector<ViewDataPort> ports;  // attributes."portDetails"
  // The member id texts of each of attributes."typedCompartments".
  std::vector<std::vector<std::string>> compartment_member_ids;
  std::optional<ViewDataDisclosure> disclosed;
  std::optional<ViewDataPartNesting> nested;
};

using PreparedNodeAttributes = std::variant<GeneralNodeAttributes, StateNodeAttributes, ActionNodeAttributes,
                                            PartNodeAttributes, ViewDataNodeAttributes>;

struct PreparedNodeRecord {
  std::string id;
  std::string label;
  std::string kind;  // the element's metaclass, or the vertex or control kind
  PreparedLocation location;
  PreparedNodeAttributes attributes;

  GeneralNodeAttributes& general() { return std::get<GeneralNodeAttributes>(attributes); }
  const GeneralNodeAttributes& general() const { return std::get<GeneralNodeAttributes>(attributes); }
};

// A product edge of the generic path.
struct GeneralEdgeAttributes {
  std::string origin_node_id;
  common::JsonValue semantic_reference;
  std::string provenance;
  std::optional<PreparedLocation> source_navigation;
};

// The edge from a package to a member drawn beside its owner inside the
// package's frame.
struct PackageFrameAttributes {};

struct TransitionAttributes {
  std::string semantic_scene_id;
  std::optional<std::string> transition_name;
  bool self_loop = false;
  std::string trigger;
  std::string guard;
  std::string effect;
  std::string provenance;
  PreparedLocation source_navigation;
};

// A succession, or a flow between the members its ends lead to (a
// parameter end names the parameter).
struct ActionFlowEdgeAttributes {
  bool succession = false;
  std::optional<std::string> source_parameter;
  std::optional<std::string> target_parameter;
  std::string provenance;
  PreparedLocation source_navigation;
  common::JsonValue semantic_reference;
};

// A connector, binding, interface or flow of an interconnection view
// between parts or ports of parts (an empty port id: the end is the part),
// with what only the product knows: the node owning the connector, the
// port family of its ends and the junction of an n-ary connection.
struct ConnectorAttributes {
  std::string source_port_id;
  std::string target_port_id;
  std::string relation_type;  // the product's edge kind
  std::optional<std::string> item_type;  // a flow's label
  std::optional<std::string> connector_owner;
  std::optional<std::uint64_t> port_family;
  std::string port_family_label;
  std::optional<std::string> junction;
  // The labels of the proxy ports an end meets once its part is hidden.
  std::optional<std::string> proxy_source;
  std::optional<std::string> proxy_target;
};

// Where an interconnection view's nesting moves an edge of view data:
// the ports shown at its ends (kept between the parts it joined), or the
// visible parts and the proxy ports standing for its hidden ends.
struct ViewDataEdgeNesting {
  bool proxied = false;
  std::optional<std::string> source_port;
  std::optional<std::string> target_port;
  std::string source;  // proxied: the visible ends
  std::string target;
  std::optional<ViewDataPartNesting::Proxy> proxy_source;
  std::optional<ViewDataPartNesting::Proxy> proxy_target;
};

// An edge of view data: its prepared JSON, what nesting reads of it
// (attributes."sourcePortId", "targetPortId", "sourceId", "targetId" and
// "connectorOwner" when texts, the port ids' display texts) and where
// nesting moves it.
struct ViewDataEdgeAttributes {
  common::JsonValue written;
  std::optional<std::string> source_port;
  std::optional<std::string> target_port;
  std::string source_port_text;
  std::string target_port_text;
  std::optional<std::string> source_id;
  std::optional<std::string> target_id;
  std::optional<std::string> connector_owner;
  std::optional<ViewDataEdgeNesting> nested;
};

using PreparedEdgeAttributes = std::variant<GeneralEdgeAttributes, PackageFrameAttributes, TransitionAttributes,
                                            ActionFlowEdgeAttributes, ConnectorAttributes, ViewDataEdgeAttributes>;

struct PreparedEdgeRecord {
  std::string id;
  std::string source;
  std::string target;
  std::string label;
  std::optional<std::string> edge_kind;  // "edgeKind", left out when absent
  PreparedEdgeAttributes attributes;
};

// What preparation notes in the "meta" of a product's state-transition or
// action-flow view (written "sceneKind", "frame" of a state-transition
// view: {"id", "label", "navigation"} or null, "layoutDirection" when
// given, and
// "typedProjection" true when set) and of its interconnection view
// ("canonicalScene" true, "schemaVersion" 2, "selectedRoot" or null,
// "rootCandidates", "diagnostics" [], "typedProjection" true and the names
// of the "portFamilies"). Their meta holds nothing else before it.
struct StateFrameMeta {
  std::string id;
  std::string label;
  std::uint64_t navigation = 0;
};
struct BehaviorSceneMeta {
  std::string scene_kind;
  bool state_transition = false;  // the frame is written
  std::optional<StateFrameMeta> frame;
  // Written when given: without one the layout chooses the direction.
  std::optional<std::string> layout_direction;
  bool typed_projection = false;
};
struct InterconnectionSceneMeta {
  std::optional<std::string> selected_root;
  std::vector<std::string> root_candidates;
  std::vector<std::string> port_families;
};
using SceneViewMeta = std::variant<std::monostate, BehaviorSceneMeta, InterconnectionSceneMeta>;

// What preparation notes in the "meta" of a product's view of the generic
// path (every kind but state-transition, action-flow and interconnection
// views), written in the order of the fields: "selectedDiagramReference",
// "exposedRoots", "viewMetadata", "projectionLimitations" and what the
// view's kind adds (`kind`). The product's own records among them stay
// the JSON its writer gave them. What the drawing reads of them is
// `drawn_catalog_meta`, the same records the lenient reader of the
// written meta gives (`read_catalog_meta`).

// A sequence lifeline {"id", "name", "typeName" (or null)}.
struct SequenceLifelineRecord {
  std::string id;
  std::string name;
  std::optional<std::string> type_name;
};
// A message {"id", "name", "payloadName" (or null), "source", "target",
// "kind", "order"}.
struct SequenceMessageRecord {
  std::string id;
  std::string name;
  std::optional<std::string> payload_name;
  std::string source;
  std::string target;
  std::string kind;
  double order = 0.0;
};
// "sequenceDiagram": {"name", "lifelines", "messages",
// "sourceMessageCount", "activations": [], "fragments": []}.
struct SequenceRecord {
  std::string name;
  std::vector<SequenceLifelineRecord> lifelines;
  std::vector<SequenceMessageRecord> messages;
  std::uint64_t source_message_count = 0;
};
// A table row {"id", "name", "kind", "type" (or null)}: its id and name
// as the drawn row finds its node, its kind and type.
struct ElementTableRow {
  CatalogRowName row;
  std::string kind;
  std::optional<std::string> type;
};
// "cells" (the rows), the "columns" (`element_table_columns`) and
// "provisional" false.
struct ElementTableRecord {
  std::vector<ElementTableRow> rows;
};
// The key and label of each column of an element table: "name" "Element",
// "kind" "Kind", "type" "Type".
struct ElementTableColumn {
  std::string_view key;
  std::string_view label;
};
[[nodiscard]] std::span<const ElementTableColumn> element_table_columns();
// A cell {"source", "target", "edgeId", "kind" (or null)}.
struct MatrixCellRecord {
  std::string source;
  std::string target;
  std::string edge_id;
  std::optional<std::string> kind;
};
// "relationshipMatrix" true, "matrixRows" and "matrixColumns" ({"id",
// "label"} each), "matrixCells" and "provisional" false.
struct RelationshipMatrixRecord {
  std::vector<MatrixAxisEntry> rows;
  std::vector<MatrixAxisEntry> columns;
  std::vector<MatrixCellRecord> cells;
};
// "elements" ({"id", "label", "kind"} each: the cards as drawn),
// "geometryMode" "2d", "geometryProjection" "orthographic" and
// "provisional" true.
struct GeometryRecord {
  std::vector<GeometryCard> elements;
};
// What a browser row adds when the product lists its node:
// "membership", "members" and "key".
struct BrowserRowListing {
  std::string membership;
  std::string members;
  std::string key;
};
// A browser row {"id", "label", "kind", "parentId", "qualifiedName",
// "depth", "hasChildren", "uri", "range"} and its listing.
struct BrowserRowRecord {
  std::string id;
  std::string label;
  std::string kind;
  std::string parent_id;
  std::string qualified_name;
  std::uint64_t depth = 0;
  bool has_children = false;
  PreparedLocation location;
  std::optional<BrowserRowListing> listing;
};
// "rows", "hierarchyLayout" and "provisional" (a flat list is).
struct BrowserRecord {
  std::vector<BrowserRowRecord> rows;
  bool hierarchy = false;
};
using GenericKindMeta = std::variant<std::monostate, SequenceRecord, ElementTableRecord, RelationshipMatrixRecord,
                                     GeometryRecord, BrowserRecord>;
struct GenericViewMeta {
  common::JsonValue selected_reference;  // as the product writes it, or null
  std::vector<std::string> exposed_roots;
  common::JsonValue view_metadata;  // as the product writes it
  std::vector<common::JsonValue> limitations;  // as the product writes them
  // The limitations' codes a sequence view shows (not written).
  std::vector<std::string> limitation_codes;
  GenericKindMeta kind;
};

// The catalogue metadata a view with this meta draws.
[[nodiscard]] CatalogViewMeta drawn_catalog_meta(const GenericViewMeta& meta);

struct PreparedViewRecord {
  std::string title;
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::vector<PreparedNodeRecord> nodes;
  std::vector<PreparedEdgeRecord> edges;
  // The view's "meta" object as written so far (of a product's view,
  // empty until the writers write what preparation noted below).
  common::JsonValue meta = common::JsonValue::object();
  // What preparation notes typed, written into `meta` after its members
  // (by `prepared_view_meta`, `prepared_view_json`,
  // `prepared_meta_without_notes`, `catalog_view_input` and
  // `unplaced_general_view`): the generic path's meta first, then a
  // scene's.
  std::optional<GenericViewMeta> generic_meta;
  SceneViewMeta scene_meta;
  // What nesting adds to meta, set there in this order when written.
  std::optional<std::uint64_t> nesting_levels;
  std::optional<std::uint64_t> closed_part_count;
  std::optional<std::vector<std::string>> collapsed_row_ids;
  // View data an editor sent: the prepared view's JSON less its nodes and
  // edges, which are the records above (`ViewDataNodeAttributes` and
  // `ViewDataEdgeAttributes`); its "meta" stands for `meta`.
  struct ViewData {
    common::JsonValue shell;
    bool known_kind = false;  // whether "view" names a view kind
    bool nodes_held = false;  // "nodes" was an array, read into the records
    bool edges_held = false;
    bool rewritten = false;   // nesting rewrote the lists: written as arrays
  };
  std::optional<ViewData> view_data;

  // The view kind nesting and disclosure go by: view data of an unknown
  // kind has none.
  [[nodiscard]] std::optional<DiagramViewKind> nesting_kind() const {
    if (view_data && !view_data->known_kind) return std::nullopt;
    return kind;
  }
};

// What the interconnection drawing reads of a part's or a connector's
// record, read from its fields: the facts the readers of `draw_input.hpp`
// give of the attributes the record is written with. What the layout adds
// (a part's layout depth and container flag, a connector's port centres)
// is left at its default.
[[nodiscard]] InterconnectionPartFacts interconnection_part_facts(const PartNodeAttributes& part);
[[nodiscard]] InterconnectionConnectorFacts interconnection_connector_facts(const ConnectorAttributes& connector);

// The records of a view prepared from view data an editor sent (or a view
// it prepared itself), by the lenient reading of nesting: its kind is read
// from "view", an unknown or missing kind taken as the general view it is
// laid out as; written back, a view nesting left alone is its JSON again.
// Of the node and edge texts only those nesting reads are filled: node ids
// (and labels of interconnection views), edge ends of general and
// interconnection views.
[[nodiscard]] PreparedViewRecord read_view_data(common::JsonValue prepared);

// The non-empty exposed roots a general view's disclosure shows: of a
// product's view those preparation noted, else the display texts of
// meta."exposedRoots" (of view data, its JSON's).
[[nodiscard]] std::vector<std::string> exposed_root_texts(const PreparedViewRecord& view);

// The written forms.
[[nodiscard]] common::JsonValue prepared_location_json(const PreparedLocation& location);
[[nodiscard]] common::JsonValue prepared_compartment_json(const PreparedCompartment& compartment);
[[nodiscard]] common::JsonValue prepared_node_json(const PreparedNodeRecord& node);
[[nodiscard]] common::JsonValue prepared_edge_json(const PreparedEdgeRecord& edge);
// The same, the record's texts and values moved into the JSON.
[[nodiscard]] common::JsonValue prepared_node_json(PreparedNodeRecord&& node);
[[nodiscard]] common::JsonValue prepared_edge_json(PreparedEdgeRecord&& edge);
// The written "meta" of a view of records (what preparation noted typed and
// what nesting noted added), moved out of the view.
[[nodiscard]] common::JsonValue prepared_view_meta(PreparedViewRecord& view);
// The same without nesting's notes.
[[nodiscard]] common::JsonValue prepared_meta_without_notes(PreparedViewRecord& view);
// {"title", "view", "nodes", "edges", "meta"}, or the JSON of view data.
[[nodiscard]] common::JsonValue prepared_view_json(PreparedViewRecord&& view);
[[nodiscard]] common::JsonValue prepared_view_json(const PreparedViewRecord& view);

// The draw input of a sequence, grid, browser or geometry view prepared as
// records (not view data): its nodes and edges as the JSON form reads, its
// meta as the writer notes it, its metadata's records as the drawing reads
// them (`drawn_catalog_meta`, and an editor's closed rows).
[[nodiscard]] DrawInputResult<PreparedView> catalog_view_input(PreparedViewRecord&& view);

// A view as the general layout takes it: its graph not yet placed (nodes
// and edges in view order, no boxes, compartments or routes), ids, labels,
// kinds and edge kinds as their display texts, attributes as maps (of a
// record, as they are written; of view data, any value that is no object
// an empty map), and the view's kind as written ("general-view" when it is
// no text).
struct UnplacedGeneralView {
  std::string view;
  GeneralViewGraph graph;
};
[[nodiscard]] UnplacedGeneralView unplaced_general_view(PreparedViewRecord&& view);
// The same of a prepared view's JSON as an editor sent it, read directly.
[[nodiscard]] UnplacedGeneralView unplaced_general_view(common::JsonValue&& view_data);


}  // namespace velmar::diagram
