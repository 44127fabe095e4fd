#pragma once

// The compartments of a general-view node, derived from a prepared node's
// label, kind and attributes, so that the layout (which sizes the node)
// and the drawing (which paints it) see the same rows; and the rows
// themselves (`DetailItemWire`), made from the JSON items of the
// attributes.
//
// `build_node_compartments`:
// - typing: the first of "typedByName", "partType", "type", "typedBy",
//   "typing" that `read_attribute_string` gives, with "~" in front when
//   "conjugated" is the JSON boolean true;
// - lists: the items of "generalViewDirectAttributes" / "Parts" / "Ports"
//   when not empty, else those of "attributes" / "parts" / "ports";
// - sections, in this order: one per typed compartment object with items
//   (key "inherited-" or "direct-" + its kind, default kind "members",
//   title the kind with its first character upper-cased, "Members" for the
//   empty kind, collapsed when inherited), then "inherited-attributes",
//   "inherited-parts", "package-members" (generalViewPackageMembers, then
//   packageMembers, then members) and "imports" (generalViewImports, then
//   imports); "compartmentSectionState" (key to expanded flag) overrides
//   the collapse of every section of that key;
// - stereotype: "require constraint" when "requiredConstraint" is true,
//   "element" for the empty kind, "ref " + kind when "authoredReference"
//   is true, else the kind; name: the label or "Unnamed", with "in", "out"
//   or "inout" from "direction" in front.
//
// Rows: a JSON text, or an object's "displayText" (a text, even empty) or
// else its "name", trimmed of Unicode white space, with "[[" collapsed;
// nothing when that is empty; "declaredIn" kept when it is a non-empty
// text. A typed compartment's member reads like a declaration:
// direction, name, " : ", type (with "~" when conjugated) and " " +
// multiplicity.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

[[nodiscard]] CompartmentsWire build_node_compartments(std::string_view label, std::string_view kind,
                                                       const AttributeMap& attributes);
[[nodiscard]] std::string with_direction_prefix(std::string_view name, const std::optional<std::string>& direction);

[[nodiscard]] std::optional<DetailItemWire> detail_item_from_json(const common::JsonValue& item);
[[nodiscard]] std::string collapse_double_brackets(std::string_view text);
[[nodiscard]] std::optional<DetailItemWire> port_detail_item(const common::JsonValue& member);

// The rows of an array's elements, in order (none for a missing value or
// one that is no array).
[[nodiscard]] std::vector<DetailItemWire> collect_detail_items(const common::JsonValue* items);
[[nodiscard]] std::vector<DetailItemWire> collect_port_detail_items(const common::JsonValue* members);


}  // namespace velmar::diagram
