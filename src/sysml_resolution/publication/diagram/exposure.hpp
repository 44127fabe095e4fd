#pragma once

// What a view exposes and what its filters admit. An expose names one
// element, the members of a namespace or all of them recursively, and may
// carry filter conditions of its own, which decide over what that expose
// adds; the filters of the view, of its definitions and of their supertypes
// then decide over everything exposed. A filter condition is a boolean
// formula over metadata tests (`@Safety`, `@SysML::PartUsage`), read
// without recursion from its flat post-order nodes.

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "publication/diagram/tables.hpp"
#include "velmar/sysml_resolution/publication/diagram_query.hpp"

namespace velmar::sysml_resolution::model::diagram {

/// A problem of a filter: 0 a metadata reference unresolved, 1 ambiguous
/// (its candidates), 2 a condition the model cannot decide.
struct FilterIssue {
  std::uint8_t tag = 0;
  std::vector<std::uint32_t> candidates;
  friend auto operator<=>(const FilterIssue&, const FilterIssue&) = default;
};

/// The verdict of a list of conditions on one element: 0 admitted, 1
/// rejected, 2 undetermined (sorted, repeats removed).
struct ConditionVerdict {
  std::uint8_t outcome = 0;
  std::vector<FilterIssue> issues;
};

/// The filter conditions of a view: those of the view, then breadth first
/// of its types and their supertypes, each type once.
[[nodiscard]] std::vector<std::uint32_t> view_filter_conditions(const SemanticPublication& publication,
                                                                const DiagramTables& tables, ElementIdx view);

/// The verdict of `conditions` (positions in the filter conditions) on
/// `element`: the first condition that fails rejects; otherwise any that
/// cannot be decided leaves it undetermined.
[[nodiscard]] ConditionVerdict evaluate_conditions(const SemanticPublication& publication, const DiagramTables& tables,
                                                   std::span<const std::uint32_t> conditions, ElementIdx element);

/// Adds to `out` the public members of `start` (and, `recursive`, theirs),
/// and the members it imports publicly; each namespace read once.
void collect_member_closure(const SemanticPublication& publication, ElementIdx start, bool recursive,
                            std::set<ElementIdx>& out);

/// `view_exposure_roots` and `evaluate_view_filter` of the public header.
[[nodiscard]] ViewExposureAnswer exposure_of_view(const SemanticPublication& publication, std::uint32_t view);
[[nodiscard]] ViewFilterVerdict filter_verdict_of_view(const SemanticPublication& publication, std::uint32_t view,
                                                       std::uint32_t element);

}  // namespace velmar::sysml_resolution::model::diagram
