/*
 * Settles the role of a membership whose row records none, by mapping the member's kind through
 * one switch. An accept action is the one kind whose result also depends on its owner, so that
 * test is made first and passed into the switch as a flag.
 */
#include "lower/kinds.hpp"

namespace velmar::sysml_resolution::index {

std::pair<std::uint8_t, std::uint8_t> default_membership_role(lower::ElementKind kind,
                                                              bool transition_trigger) noexcept {
  namespace role = lower::membership_role;
  using K = lower::ElementKind;
  switch (kind) {
    case K::EnumLiteral:
      return {role::kVariant, 0};
    case K::AssumeConstraint:
      return {role::kRequirementConstraint, 0};
    case K::RequireConstraint:
      return {role::kRequirementConstraint, 1};
    // The sub-code tells apart kinds that share a role: entry, do and exit give 0, 1 and 2 under
    // the same first value.
    case K::EntryActionBinding:
      return {role::kStateSubaction, 0};
    case K::DoActionBinding:
      return {role::kStateSubaction, 1};
    case K::ExitActionBinding:
      return {role::kStateSubaction, 2};
    case K::Parameter:
    case K::PerformParameterBinding:
      return {role::kParameter, 0};
    case K::Subject:
      return {role::kSubject, 0};
    case K::Stakeholder:
      return {role::kStakeholder, 0};
    case K::RequirementActor:
    case K::CaseActor:
      return {role::kActor, 0};
    case K::Frame:
      return {role::kFramedConcern, 0};
    case K::VerifyRequirement:
      return {role::kRequirementVerification, 0};
    case K::ObjectiveRequirement:
      return {role::kObjective, 0};
    case K::KermlEnd:
    case K::FlowEnd:
      return {role::kEndFeature, 0};
    case K::AcceptAction:
      if (transition_trigger) return {kTransitionTriggerRole, 1};
      return {role::kNone, 0};
    default:
      return {role::kNone, 0};
  }
}

bool is_transition_trigger(lower::LayeredView<lower::ElementRow> elements, lower::ElementIdx element) noexcept {
  // The range check must come first, as the view's operator[] checks no bounds.
  if (element >= elements.size() || elements[element].kind != lower::ElementKind::AcceptAction) return false;
  const auto owner = elements[element].owner;
  // Only the direct owner counts: an accept action in row 7 with owner 3 is a trigger if row 3 is
  // a Transition, and its role is then 9.
  return owner && *owner < elements.size() && elements[*owner].kind == lower::ElementKind::Transition;
}

std::uint8_t effective_membership_role(lower::LayeredView<lower::ElementRow> elements,
                                       const lower::MembershipEntry& membership) noexcept {
  // A recorded role wins before the member is looked up, so it holds even when the member index is
  // out of range.
  if (membership.role != lower::membership_role::kNone) return membership.role;
  if (membership.member >= elements.size()) return lower::membership_role::kNone;
  return default_membership_role(elements[membership.member].kind, is_transition_trigger(elements, membership.member))
      .first;
}

}  // namespace velmar::sysml_resolution::index
