#pragma once

// The prepared view as records: what preparation hands to nesting and
// nesting to the layout. Every node has an id, label, kind and source
// location, and the attributes of its view kind: the generic path's
// (general, sequence, grid, geometry and browser views: notation role,
// owner, typing, typed compartments), a state vertex's or an action-flow
// node's; every edge its ends, label and kind and its view kind's
// attributes. Interconnection views are not typed yet and ride along as
// their JSON (`untyped`), as does view data an editor sends. The few values that are written records of the product
// (a semantic reference, the view metadata) stay the JSON the product's
// writer gave them: they pass through to the drawing unread.
//
// `prepared_view_json` writes the JSON form, with the member order and
// number types the stages before wrote; `interim_layout_json` is the one
// place the record turns into JSON on its way to the layout, and goes once
// the layout reads the record.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/common/json_value.hpp"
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

using PreparedNodeAttributes = std::variant<GeneralNodeAttributes, StateNodeAttributes, ActionNodeAttributes>;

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

using PreparedEdgeAttributes =
    std::variant<GeneralEdgeAttributes, PackageFrameAttributes, TransitionAttributes, ActionFlowEdgeAttributes>;

struct PreparedEdgeRecord {
  std::string id;
  std::string source;
  std::string target;
  std::string label;
  std::optional<std::string> edge_kind;  // "edgeKind", left out when absent
  PreparedEdgeAttributes attributes;
};

struct PreparedViewRecord {
  std::string title;
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::vector<PreparedNodeRecord> nodes;
  std::vector<PreparedEdgeRecord> edges;
  // The view's "meta" object: exposed roots, the product's view metadata
  // and limitations, and what each view kind and nesting add.
  common::JsonValue meta = common::JsonValue::object();
  // The prepared JSON of a view kind whose preparation is not typed yet;
  // when set, the fields above are unused.
  std::optional<common::JsonValue> untyped;
};

// A prepared view held as its JSON (a view kind not typed yet, or view
// data an editor sent); its kind is read from "view", an unknown or
// missing kind taken as the general view it is laid out as.
[[nodiscard]] PreparedViewRecord untyped_prepared_view(common::JsonValue prepared);

// The written forms.
[[nodiscard]] common::JsonValue prepared_location_json(const PreparedLocation& location);
[[nodiscard]] common::JsonValue prepared_compartment_json(const PreparedCompartment& compartment);
[[nodiscard]] common::JsonValue prepared_node_json(const PreparedNodeRecord& node);
[[nodiscard]] common::JsonValue prepared_edge_json(const PreparedEdgeRecord& edge);
// {"title", "view", "nodes", "edges", "meta"}, or the untyped JSON as it is.
[[nodiscard]] common::JsonValue prepared_view_json(PreparedViewRecord&& view);
[[nodiscard]] common::JsonValue prepared_view_json(const PreparedViewRecord& view);

// Interim, until the layout reads the record: the one boundary where a
// prepared view becomes the JSON the layout takes.
[[nodiscard]] common::JsonValue interim_layout_json(PreparedViewRecord&& view);

}  // namespace velmar::diagram
