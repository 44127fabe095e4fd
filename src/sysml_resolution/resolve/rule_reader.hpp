#pragma once

// The rule reader: under which metaclass names the implied-specialisation
// rules of an element are looked up. An element offers its own rule name;
// when that has no rule, the nearest supertype metaclasses that do; names
// inherited from the nearest supertype metaclasses with rules that apply to
// inherited names; and a few extra names (flows, satisfy usages,
// definitions, event occurrences).
//
// Everything but the event-occurrence name depends on the element kind
// alone, so the candidates of every kind are computed once, each with the
// rows of both rule tables it selects; the passes and the checks read these
// lists instead of scanning the tables per candidate and element.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lower/codes.hpp"
#include "lower/model.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::resolve {

/// A rule name an element offers. `inherited` is set on names taken from
/// the nearest supertype metaclasses rather than from the element itself:
/// under such a name unconditional rows apply as usual, but a conditional
/// row only when its condition applies to inherited names.
struct RuleCandidate {
  std::string_view name;
  bool inherited = false;
  friend constexpr bool operator==(const RuleCandidate&, const RuleCandidate&) = default;
};

/// A candidate with the rows it selects: its unconditional row, if any, and
/// its conditional rows in table order (for an inherited candidate only those
/// whose condition applies to inherited names).
struct RuleCandidateRows {
  static constexpr std::size_t kMaxConditionalRows = kMaxConditionalRowsPerMetaclass;
  RuleCandidate candidate;
  std::optional<std::uint8_t> implied_row;
  std::array<std::uint8_t, kMaxConditionalRows> conditional_slots{};
  std::uint8_t conditional_count = 0;

  [[nodiscard]] std::span<const std::uint8_t> conditional_rows() const noexcept {
    return {conditional_slots.data(), conditional_count};
  }
};

/// The name under which rules are looked up for a kind: "FlowDefinition",
/// "CalculationDefinition", "CalculationUsage", "FlowUsage" and
/// "SuccessionFlowUsage" for `flow-def`, `calc-def`, `calc`, `flow` and
/// `succession-flow`, else the name of the kind's metaclass; empty for a
/// byte that is no kind.
[[nodiscard]] std::string_view rule_metaclass_name(lower::ElementKind kind) noexcept;

/// Whether the element's owner is an action definition or usage: false for
/// `entry-action-binding` and `exit-action-binding` elements, without an
/// owner, or with an owner outside the element table.
[[nodiscard]] bool owner_is_action(const lower::FrozenLoweredModel& model, lower::ElementIdx element) noexcept;

/// The codes of the list that another listed code (a different one)
/// specialises: of several applicable metaclasses only those not in this
/// result are the most specific.
[[nodiscard]] std::vector<sysml_source::MetaclassKind> generalised_metaclasses(
    std::span<const sysml_source::MetaclassKind> codes);

/// The candidates of a kind computed step by step from the tables (the
/// reader without the event-occurrence name); the precomputed lists are
/// made from it. Empty for a byte that is no kind.
[[nodiscard]] std::vector<RuleCandidate> compute_kind_rule_candidates(lower::ElementKind kind);

/// The precomputed candidates of a kind, sorted by name, then flag. With
/// `event_occurrence` (an `occurrence` usage marked as an event occurrence)
/// "EventOccurrenceUsage" follows at the end. Empty for a byte that is no
/// kind.
[[nodiscard]] std::span<const RuleCandidateRows> kind_rule_candidates(lower::ElementKind kind,
                                                                      bool event_occurrence = false) noexcept;

/// The candidates of one element of the given kind: the kind's list, with
/// the event-occurrence name when the element lies inside the detail table
/// and carries the event mark. Never fails.
[[nodiscard]] std::span<const RuleCandidateRows> element_rule_candidates(const lower::FrozenLoweredModel& model,
                                                                         lower::ElementIdx element,
                                                                         lower::ElementKind kind) noexcept;

/// The names of `element_rule_candidates`.
[[nodiscard]] std::vector<RuleCandidate> implied_rule_metaclass_names(const lower::FrozenLoweredModel& model,
                                                                      lower::ElementIdx element,
                                                                      lower::ElementKind kind);

}  // namespace velmar::sysml_resolution::resolve
