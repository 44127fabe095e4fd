#pragma once

// The implied-specialisation rules of KerML 1.0 and SysML 2.0 as constant
// data: most elements specialise a fixed standard-library element even when
// the text says nothing about it (every part definition specialises
// "Parts::Part", every part usage subsets "Parts::parts").
//
// A rule is found by a metaclass name (the rule reader decides which names an
// element offers); its library supertype is a qualified name that the anchor
// step resolves once per build. The unconditional table holds one row per
// metaclass; the conditional table may hold several rows per metaclass, each
// applying only when its condition holds. Rule ids are distinct across both
// tables and the two single rules, so a rule id identifies a rule.
//
// All texts compare byte for byte. The tables are shared read-only by every
// build and thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmar::sysml_resolution::resolve {

/// The condition of a conditional rule row. Codes 10 to 15 depend on
/// resolved typings and are decided by the implied-specialisation pass
/// itself; the shared condition evaluator answers no for them.
enum class RuleCondition : std::uint8_t {
  IndividualDefinition = 0,
  SnapshotPortion = 1,
  TimeSlicePortion = 2,
  CompositeOwnedByListed = 3,
  TwoDeclaredEnds = 4,
  ConnectorTwoEnds = 5,
  AssociationTwoEnds = 6,
  AssociationStructureTwoEnds = 7,
  FlowDefinitionTwoEnds = 8,
  FlowWithEnds = 9,
  TypedByDataType = 10,
  TypedByClass = 11,
  TypedByStructure = 12,
  AssociationOrConnectorEnd = 13,
  ConnectorTypedByAssociationStructure = 14,
  BinaryConnectorTypedByAssociationStructure = 15,
  OwnedByListed = 16,
  CompositeSubaction = 17,
  StandaloneAccept = 18,
  StandaloneAcceptSubaction = 19,
  TriggerAccept = 20,
  IfElseStated = 21,
  NegationStated = 22,
  FramedConcern = 23,
  RequirementConstraint = 24,
  Actor = 25,
  Stakeholder = 26,
  RequirementVerification = 27,
};
inline constexpr std::uint8_t kRuleConditionCount = 28;
static_assert(static_cast<std::uint8_t>(RuleCondition::TypedByDataType) == 10);
static_assert(static_cast<std::uint8_t>(RuleCondition::StandaloneAccept) == 18);
static_assert(static_cast<std::uint8_t>(RuleCondition::RequirementVerification) == 27);

/// Whether rows with this condition also apply under a metaclass name an
/// element inherits from a supertype metaclass (`StandaloneAccept`,
/// `TriggerAccept`, `IfElseStated`, `NegationStated`); the rule reader counts
/// such rows like unconditional ones.
[[nodiscard]] constexpr bool condition_applies_when_inherited(RuleCondition condition) noexcept {
  return condition == RuleCondition::StandaloneAccept || condition == RuleCondition::TriggerAccept ||
         condition == RuleCondition::IfElseStated || condition == RuleCondition::NegationStated;
}

/// Whether the rule code of this condition is decided by the implied
/// specialisation pass from resolved typings and end marks.
[[nodiscard]] constexpr bool condition_needs_typings(RuleCondition condition) noexcept {
  const auto code = static_cast<std::uint8_t>(condition);
  return code >= 10 && code <= 15;
}

/// The condition's name ("TypedByDataType"); empty for bytes past 27.
[[nodiscard]] std::string_view rule_condition_name(RuleCondition condition) noexcept;

/// One unconditional rule: elements offering `metaclass` specialise
/// `supertype` (a qualified name, segments joined by "::").
struct ImpliedSpecializationRule {
  std::string_view rule_id;
  std::string_view metaclass;
  std::string_view supertype;
};

/// One conditional rule: it applies to elements offering `metaclass` when
/// `condition` holds; `alternative_supertype` replaces `supertype` when the
/// condition's alternative is selected. Owner metaclasses are read by the
/// owner conditions (3 and 16); unused slots are empty.
struct ConditionalSpecializationRule {
  std::string_view rule_id;
  std::string_view metaclass;
  std::array<std::string_view, 2> owner_slots;
  std::string_view supertype;
  std::optional<std::string_view> alternative_supertype;
  RuleCondition condition = RuleCondition::IndividualDefinition;

  /// The listed owner metaclasses (empty in most rows).
  [[nodiscard]] constexpr std::span<const std::string_view> owner_metaclasses() const noexcept {
    std::size_t n = 0;
    while (n < owner_slots.size() && !owner_slots[n].empty()) ++n;
    return {owner_slots.data(), n};
  }
};

inline constexpr std::size_t kImpliedRuleCount = 85;
inline constexpr std::size_t kConditionalRuleCount = 59;
/// No metaclass has more conditional rows than this (checked on the table).
inline constexpr std::size_t kMaxConditionalRowsPerMetaclass = 6;

/// The unconditional rows, in table order.
[[nodiscard]] std::span<const ImpliedSpecializationRule, kImpliedRuleCount> implied_specialization_rules() noexcept;
/// The conditional rows, in table order.
[[nodiscard]] std::span<const ConditionalSpecializationRule, kConditionalRuleCount>
conditional_specialization_rules() noexcept;

/// The multiplicity rule of individual occurrence definitions: no metaclass;
/// applied to the elements that carry the individual-multiplicity mark.
struct MultiplicityRule {
  std::string_view rule_id;
  std::string_view supertype;
};
inline constexpr MultiplicityRule occurrence_definition_multiplicity_rule{
    "sysml-2.0:8.3.9.3:checkOccurrenceDefinitionMultiplicitySpecialization", "Base::zeroOrOne"};

/// The payload redefinition rule, kept apart from the tables: its supertype
/// is resolved with the others and counted among the required library
/// elements, but no implied pass applies it.
inline constexpr ImpliedSpecializationRule payload_redefinition_rule{
    "kerml-1.0:8.3.4.9.5:checkPayloadFeatureRedefinition", "PayloadFeature", "Transfers::Transfer::payload"};

/// The row of the unconditional table whose metaclass is `name` (at most
/// one); a linear scan in table order.
[[nodiscard]] std::optional<std::uint8_t> find_implied_rule(std::string_view name) noexcept;
/// Whether some row of either table names `name` as its metaclass; with
/// `inheritable_only`, conditional rows count only when their condition
/// applies to inherited names.
[[nodiscard]] bool metaclass_has_rule(std::string_view name, bool inheritable_only) noexcept;

}  // namespace velmar::sysml_resolution::resolve
