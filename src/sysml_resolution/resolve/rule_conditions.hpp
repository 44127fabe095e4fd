#pragma once

// Whether a conditional implied-specialisation rule applies to an element,
// and whether its alternative supertype replaces the main one. Both read
// only the lowered records of the element (kind, detail flags, owner, end
// rows, whether it is composite) and never fail: an element outside its
// tables makes the condition false and selects the main supertype.
//
// Conditions on resolved typings and end marks (codes 10 to 15) are decided
// by the implied-specialisation pass itself; here they are always false.

#include <cstdint>
#include <span>
#include <string_view>

#include "lower/model.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::resolve {

/// Whether the rule name of the owner's kind is one of `names` (byte-equal);
/// false for an owner outside the element table or an empty list.
[[nodiscard]] bool owner_metaclass_listed(const lower::FrozenLoweredModel& model, lower::ElementIdx owner,
                                          std::span<const std::string_view> names) noexcept;

/// Whether the row's condition holds for the element. `variant_members` is
/// the per-element variant mark the composite test reads.
[[nodiscard]] bool conditional_rule_applies(const lower::FrozenLoweredModel& model,
                                            lower::LayeredView<std::uint8_t> variant_members,
                                            lower::ElementIdx element,
                                            const ConditionalSpecializationRule& row) noexcept;

/// Whether the row's alternative supertype is the one to use: an `if` with
/// an else part, a negated invariant, assertion or satisfaction, an assumed
/// constraint, an actor of a requirement. A flag counts as set when it is
/// stated and odd.
[[nodiscard]] bool select_rule_variant(const lower::FrozenLoweredModel& model, lower::ElementIdx element,
                                       const ConditionalSpecializationRule& row) noexcept;

}  // namespace velmar::sysml_resolution::resolve
