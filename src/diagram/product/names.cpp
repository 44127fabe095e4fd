/*
 * Keeps the written spellings of the product's enumerations in constant tables and lends them out
 * as spans, without copying. A spelling's position carries its meaning: the readers in read.cpp
 * look a text up in a span and cast the position found to the enumeration, or pass it on as the
 * variant that chooses a body reader. The view kinds and notation roles are not kept here but
 * forwarded from the functions of kind_names.hpp. `scene_kind_name` goes the other way, from an
 * enumerator to its text. The tables have static storage, so a borrowed span or text stays valid
 * while the program runs.
 */
#include <array>

#include "velmar/diagram/product/records.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {
namespace {

constexpr std::array<std::string_view, 4> source_domain_table = {"workspace", "standard-library", "library", "external"};
// Must follow the order of `DiagramViewKind`, since `scene_kind_name` indexes it with the
// enumerator's number: the value 2 gives "action-flow". `view_kind_names` does not read this
// table, so a new kind has to be added in both places.
constexpr std::array<std::string_view, 8> scene_kind_table = {
    "general", "interconnection", "action-flow", "state-transition", "sequence", "browser", "grid", "geometry"};
constexpr std::array<std::string_view, 2> completeness_table = {"complete", "incomplete"};
constexpr std::array<std::string_view, 2> provenance_table = {"authored", "implied"};
// The length is written out: a count above the number of spellings would leave empty texts at the
// end of the table, and a count below it does not compile.
constexpr std::array<std::string_view, 12> compartment_kind_table = {
    "attributes", "parts",  "ports",        "items",       "constraints", "requirements",
    "actions",    "states", "calculations", "connections", "interfaces",  "occurrences"};
constexpr std::array<std::string_view, 2> membership_origin_table = {"direct", "inherited"};
constexpr std::array<std::string_view, 2> membership_kind_table = {"owned", "inherited"};
constexpr std::array<std::string_view, 3> load_status_table = {"none", "loaded", "unloaded"};
constexpr std::array<std::string_view, 2> grid_layout_table = {"relationship-matrix", "element-table"};
constexpr std::array<std::string_view, 3> state_vertex_kind_table = {"initial", "state", "final"};
// The position of a code is the variant number `read_reason_body` receives, so "non-converged"
// arrives there as 2. Inserting or moving a code shifts the numbers after it and must go together
// with that reader.
constexpr std::array<std::string_view, 16> reason_code_table = {
    "parse-recovery",
    "unsupported-syntax",
    "non-converged",
    "exposure-unresolved",
    "exposure-ambiguous",
    "exposure-unsupported",
    "relationship-unresolved",
    "relationship-ambiguous",
    "relationship-unsupported",
    "view-filter-unresolved",
    "view-filter-ambiguous",
    "view-filter-unsupported",
    "geometry-facts-unavailable",
    "sequence-message-endpoint-outside-lifeline",
    "sequence-ordering-cycle",
    "sequence-content-omitted",
};
// The status tables share words but not positions: "unresolved" is 4 here, 3 for triggers and
// features, and 2 for endpoints. A position found in one table means nothing in another.
constexpr std::array<std::string_view, 8> node_typing_table = {"absent",     "resolved",    "partial",  "ambiguous",
                                                                "unresolved", "unsupported", "recovery", "incomplete"};
constexpr std::array<std::string_view, 5> trigger_table = {"absent", "accept", "unsupported", "unresolved", "ambiguous"};
constexpr std::array<std::string_view, 6> feature_table = {"absent",     "supported", "unsupported",
                                                           "unresolved", "ambiguous", "recovery"};
constexpr std::array<std::string_view, 5> endpoint_table = {"resolved", "ambiguous", "unresolved", "unsupported",
                                                            "outside-lifeline"};
constexpr std::array<std::string_view, 3> order_table = {"resolved", "cyclic", "blocked-by-cycle"};

}  // namespace

std::span<const std::string_view> source_domain_names() { return source_domain_table; }
std::span<const std::string_view> view_kind_names() { return diagram_view_kind_texts(); }
std::span<const std::string_view> completeness_status_names() { return completeness_table; }
std::span<const std::string_view> provenance_names() { return provenance_table; }
std::span<const std::string_view> notation_role_names() { return notation_role_texts(); }
std::span<const std::string_view> compartment_kind_names() { return compartment_kind_table; }
std::span<const std::string_view> membership_origin_names() { return membership_origin_table; }
std::span<const std::string_view> membership_kind_names() { return membership_kind_table; }
std::span<const std::string_view> load_status_names() { return load_status_table; }
std::span<const std::string_view> grid_layout_kind_names() { return grid_layout_table; }
std::span<const std::string_view> state_vertex_kind_names() { return state_vertex_kind_table; }
std::span<const std::string_view> incomplete_reason_code_names() { return reason_code_table; }
std::span<const std::string_view> node_typing_status_names() { return node_typing_table; }
std::span<const std::string_view> transition_trigger_status_names() { return trigger_table; }
std::span<const std::string_view> projection_feature_status_names() { return feature_table; }
std::span<const std::string_view> sequence_endpoint_status_names() { return endpoint_table; }
std::span<const std::string_view> sequence_order_status_names() { return order_table; }

// The index is not checked, so `kind` must be one of the eight values the table covers.
std::string_view scene_kind_name(DiagramViewKind kind) { return scene_kind_table[static_cast<std::size_t>(kind)]; }

}  // namespace velmar::diagram
