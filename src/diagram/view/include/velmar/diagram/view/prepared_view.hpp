#pragma once

// The prepared view as records: what preparation hands to nesting and
// nesting to the layout. A product's general, sequence, grid, geometry and
// browser views (the generic path) are typed: nodes with their source
// location, notation role, owner, typing and typed compartments; edges
// with their kind and origin. State-transition, action-flow and
// interconnection views are not typed yet and ride along as their JSON
// (`untyped`). The few values that are written records of the product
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

// A node of the generic path. Its "attributes" are written in the order of
// the fields; `disclosure` and `section_state` are what an editor's
// disclosure adds.
struct PreparedNodeRecord {
  std::string id;
  std::string label;
  std::string kind;  // the element's metaclass
  PreparedLocation location;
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

// An edge of the generic path: a product edge drawn as `edge_kind`, or
// (`package_frame`) the edge from a package to a member drawn beside its
// owner inside the package's frame.
struct PreparedEdgeRecord {
  std::string id;
  std::string source;
  std::string target;
  std::string label;
  std::string edge_kind;
  bool package_frame = false;
  // Of a product edge:
  std::string origin_node_id;
  common::JsonValue semantic_reference;
  std::string provenance;
  std::optional<PreparedLocation> source_navigation;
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
