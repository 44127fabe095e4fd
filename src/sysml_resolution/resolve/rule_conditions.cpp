/*
 * Decides from the lowered records alone whether a conditional rule row holds for an element, and
 * which of the row's two supertypes it then takes. Control passes through conditional_rule_applies
 * first and select_rule_variant second: the second does not test the whole condition again, so its
 * answer means something only for a row that already applied. Neither function keeps state or
 * changes the model. Rows whose conditions depend on resolved typings or end marks get false here,
 * so a caller has to send them to another test.
 */
#include "resolve/rule_conditions.hpp"

#include <algorithm>

#include "lower/type_queries.hpp"
#include "resolve/rule_reader.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementKind;
using C = RuleCondition;

// An optional boolean flag (2 not stated) that is stated and odd.
constexpr bool flag_set(std::uint8_t flag) noexcept { return flag != 2 && flag % 2 == 1; }

// Counts the records that find_lowered_record returns, not the end count stated in the element's
// detail. TwoDeclaredEnds reads the stated count instead, so the two tests can differ for one
// element.
bool owns_two_end_rows(const lower::FrozenLoweredModel& model, lower::ElementIdx element) noexcept {
  return lower::find_lowered_record(model, element).size() == 2;
}

bool composite(const lower::FrozenLoweredModel& model, lower::LayeredView<std::uint8_t> variant_members,
               lower::ElementIdx element) noexcept {
  return index::is_composite_usage(model, variant_members, element) != 0;
}

// An element without an owner fails the test. The owner's number is checked by
// owner_metaclass_listed, but `element` has to lie inside the table before the call.
bool owner_listed(const lower::FrozenLoweredModel& model, lower::ElementIdx element,
                  const ConditionalSpecializationRule& row) noexcept {
  const auto owner = model.tables.elements[element].owner;
  return owner && owner_metaclass_listed(model, *owner, row.owner_metaclasses());
}

bool composite_subaction(const lower::FrozenLoweredModel& model,
                         lower::LayeredView<std::uint8_t> variant_members,
                         lower::ElementIdx element) noexcept {
  return composite(model, variant_members, element) && owner_is_action(model, element);
}

}  // namespace

// The comparison goes through rule_metaclass_name, so a list must spell a name as the rule tables
// do, for example CalculationUsage for a `calc` owner.
bool owner_metaclass_listed(const lower::FrozenLoweredModel& model, lower::ElementIdx owner,
                            std::span<const std::string_view> names) noexcept {
  if (owner >= model.tables.elements.size() || names.empty()) return false;
  const std::string_view name = rule_metaclass_name(model.tables.elements[owner].kind);
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool conditional_rule_applies(const lower::FrozenLoweredModel& model,
                              lower::LayeredView<std::uint8_t> variant_members,
                              lower::ElementIdx element, const ConditionalSpecializationRule& row) noexcept {
  // Both tables are checked up front because the cases below index them without a test of their
  // own.
  if (element >= model.tables.elements.size() || element >= model.tables.details.size()) return false;
  const ElementKind kind = model.tables.elements[element].kind;
  const lower::ElementDetail& detail = model.tables.details[element];
  switch (row.condition) {
    case C::IndividualDefinition: {
      const lower::KindClassification c = lower::classify_element_kind(kind);
      // Attribute and enumeration definitions fail this condition even when their individual flag
      // is set.
      return c.role == lower::DefinitionUsageRole::Definition && c.family != lower::DefinitionUsageFamily::Attribute &&
             c.family != lower::DefinitionUsageFamily::Enumeration && detail.is_individual;
    }
    // Portion kind 0 selects the snapshot rule and 1 the time slice rule; with any other value
    // neither holds.
    case C::SnapshotPortion: return kind == ElementKind::Occurrence && detail.portion_kind == 0;
    case C::TimeSlicePortion: return kind == ElementKind::Occurrence && detail.portion_kind == 1;
    case C::CompositeOwnedByListed:
      return composite(model, variant_members, element) && owner_listed(model, element, row);
    case C::TwoDeclaredEnds: return detail.rare().end_count == 2u;
    case C::ConnectorTwoEnds:
    case C::AssociationTwoEnds:
    case C::AssociationStructureTwoEnds: return owns_two_end_rows(model, element);
    case C::FlowDefinitionTwoEnds: return kind == ElementKind::FlowDef && owns_two_end_rows(model, element);
    // A stated count of zero is treated like a count that is not stated: the flow needs at least
    // one end.
    case C::FlowWithEnds:
      return (kind == ElementKind::Flow || kind == ElementKind::SuccessionFlow) && detail.rare().end_count &&
             *detail.rare().end_count != 0;
    case C::TypedByDataType:
    case C::TypedByClass:
    case C::TypedByStructure:
    case C::AssociationOrConnectorEnd:
    case C::ConnectorTypedByAssociationStructure:
    case C::BinaryConnectorTypedByAssociationStructure: return false;
    case C::OwnedByListed: return owner_listed(model, element, row);
    case C::CompositeSubaction: return composite_subaction(model, variant_members, element);
    // Trigger value 0 makes the accept action standalone and 1 makes it a trigger, so the two
    // rules cannot both hold for one element.
    case C::StandaloneAccept: return kind == ElementKind::AcceptAction && detail.rare().transition_trigger == 0;
    case C::StandaloneAcceptSubaction:
      return kind == ElementKind::AcceptAction && detail.rare().transition_trigger == 0 &&
             composite_subaction(model, variant_members, element);
    case C::TriggerAccept: return kind == ElementKind::AcceptAction && detail.rare().transition_trigger == 1;
    // Tests only that the flag is stated; its value picks the supertype later. With else_flag 2
    // the rule is off, with 0 it gives the main supertype, and with 1 select_rule_variant turns to
    // the alternative.
    case C::IfElseStated: return kind == ElementKind::If && detail.else_flag != 2;
    case C::NegationStated: return detail.negation != 2;
    case C::FramedConcern: return kind == ElementKind::Frame;
    case C::RequirementConstraint:
      return kind == ElementKind::AssumeConstraint || kind == ElementKind::RequireConstraint;
    case C::Actor: return kind == ElementKind::RequirementActor || kind == ElementKind::CaseActor;
    case C::Stakeholder: return kind == ElementKind::Stakeholder;
    case C::RequirementVerification: return kind == ElementKind::VerifyRequirement;
  }
  // Each case above returns, so this line is reached only by a condition value outside the list.
  return false;
}

bool select_rule_variant(const lower::FrozenLoweredModel& model, lower::ElementIdx element,
                         const ConditionalSpecializationRule& row) noexcept {
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  switch (row.condition) {
    case C::IfElseStated: return element < details.size() && flag_set(details[element].else_flag);
    case C::NegationStated: return element < details.size() && flag_set(details[element].negation);
    case C::RequirementConstraint:
      return element < elements.size() && elements[element].kind == ElementKind::AssumeConstraint;
    // The actor's own kind does not matter here: the kind of its owner decides, and an actor
    // without a usable owner keeps the main supertype.
    case C::Actor: {
      if (element >= elements.size()) return false;
      const auto owner = elements[element].owner;
      if (!owner || *owner >= elements.size()) return false;
      const ElementKind kind = elements[*owner].kind;
      return kind == ElementKind::RequirementDef || kind == ElementKind::Requirement ||
             kind == ElementKind::ObjectiveRequirement;
    }
    // The other conditions have no alternative to choose, the ones on typings and end marks among
    // them.
    default: return false;
  }
}

}  // namespace velmar::sysml_resolution::resolve
