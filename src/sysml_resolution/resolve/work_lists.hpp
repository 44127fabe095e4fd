#pragma once

// The work lists of name resolution: which references each pass of the
// driver resolves, each list gathered in one sweep over the reference
// table in reference order; the alias-binding holders, the resolved
// endpoint pairs, and the member groups one scope contributes to another
// without being hidden by it.
//
// A reference's pins are its steps (an element or another reference that
// fixes the namespace of one segment: kind, id, segment position); it is
// deferred (resolved segment by segment with its pins) when it is written
// as a feature chain or has steps.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lower/model.hpp"
#include "resolve/own_members.hpp"
#include "resolve/outcomes.hpp"
#include "resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

/// The role work lists, in the order the driver builds them.
enum class WorkList : std::uint8_t {
  Specialization = 0,
  Conjugation,
  TypeCombination,
  Typing,
  TypeTarget,
  Subsetting,
  Redefinition,
  AliasBinding,
  ConnectorEnd,
  Succession,
  FeatureTarget,
  Deferred,
};
inline constexpr std::size_t kWorkListCount = 12;

/// The deferred byte of a reference: 1 when it carries pins.
[[nodiscard]] std::uint8_t reference_deferred(const lower::ReferenceRow& row) noexcept;

/// Whether a reference of the given kind code, deferred byte and entries
/// (its steps) is on the list.
[[nodiscard]] bool work_list_selects(WorkList list, std::uint8_t kind, std::uint8_t deferred,
                                     std::span<const lower::ReferenceStep> entries) noexcept;

/// The positions start + k of the rows k at or above `bound` that the list
/// selects, ascending.
[[nodiscard]] std::vector<std::uint32_t> collect_work_list(WorkList list,
                                                           lower::LayeredView<lower::ReferenceRow> references,
                                                           std::uint32_t start, std::uint32_t bound);
/// The positions of the imports and exposes (classification not 255).
[[nodiscard]] std::vector<std::uint32_t> collect_classified_positions(
    lower::LayeredView<lower::ReferenceRow> references, std::uint32_t start);
/// The positions at or above the bound, in list order.
[[nodiscard]] std::vector<std::uint32_t> positions_from_bound(std::span<const std::uint32_t> positions,
                                                              std::uint32_t bound);

/// The reference groups of the driver, positions at or above the seeded
/// bound (`classified` is every import and expose from `classified_from`
/// on, whatever the bound: over a frozen layer, whose imports are in its
/// tables already, the later ones alone).
struct ReferenceGroups {
  std::vector<std::uint32_t> classified;
  std::vector<std::uint32_t> imports;          ///< A
  std::vector<std::uint32_t> specializations;  ///< B
  std::vector<std::uint32_t> conjugations;     ///< C
  std::vector<std::uint32_t> type_operators;   ///< D
  std::vector<std::uint32_t> typings;          ///< E
  std::vector<std::uint32_t> type_references;  ///< F
  std::vector<std::uint32_t> subsettings;      ///< G
  std::vector<std::uint32_t> redefinitions;    ///< H
  std::vector<std::uint32_t> alias_bindings;   ///< I
  std::vector<std::uint32_t> connector_ends;   ///< J
  std::vector<std::uint32_t> successions;      ///< K
  std::vector<std::uint32_t> feature_targets;  ///< L
  std::vector<std::uint32_t> deferred;         ///< M
};
[[nodiscard]] ReferenceGroups collect_reference_groups(lower::LayeredView<lower::ReferenceRow> references,
                                                       std::uint32_t bound, std::uint32_t classified_from = 0);

/// (holder, position) of every alias binding.
[[nodiscard]] std::vector<std::pair<ElementIdx, std::uint32_t>> alias_binding_holders(
    lower::LayeredView<lower::ReferenceRow> references, std::uint32_t start);

/// The resolved ends of a reference pair.
struct EndpointPair {
  ElementIdx first_target = 0;
  ElementIdx second_target = 0;
  std::uint32_t first_reference = 0;
  std::uint8_t kind = 0;
  friend constexpr bool operator==(const EndpointPair&, const EndpointPair&) = default;
};
/// The pairs whose two references both resolved, in pair order.
[[nodiscard]] std::vector<EndpointPair> resolved_endpoint_pairs(lower::LayeredView<lower::ReferencePair> pairs,
                                                                std::span<const ReferenceOutcome> outcomes);

/// Which members a group keeps: all of them, or only public ones.
struct MemberVisibilityFilter {
  bool all = false;
  const MembershipRecords* membership = nullptr;
};
/// Appends the members of `members` that pass the filter (a member outside
/// the membership table does not, unless all pass).
void visible_member_filter(std::span<const ElementIdx> members, const MemberVisibilityFilter& filter,
                           std::vector<ElementIdx>& out);

struct MemberGroup {
  NameId name = 0;
  std::vector<ElementIdx> members;
  friend bool operator==(const MemberGroup&, const MemberGroup&) = default;
};

}  // namespace velmar::sysml_resolution::resolve
