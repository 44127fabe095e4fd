#pragma once

// Membership roles as the implied passes test them.

#include <array>
#include <cstdint>

#include "lower/kinds.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::resolve::pass_support {

// Whether a membership's role (its own, or else its member's default) is
// `Role`: the default is looked up only for the kinds whose default can be
// that role.
template <std::uint8_t Role>
bool membership_role_is(lower::LayeredView<lower::ElementRow> elements, const lower::MembershipEntry& membership) {
  static const std::array<bool, lower::kElementKindCount> may_take = [] {
    std::array<bool, lower::kElementKindCount> kinds{};
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      const auto kind = static_cast<lower::ElementKind>(k);
      kinds[k] = index::default_membership_role(kind, false).first == Role ||
                 index::default_membership_role(kind, true).first == Role;
    }
    return kinds;
  }();
  if (membership.role != lower::membership_role::kNone) return membership.role == Role;
  if (membership.member < elements.size()) {
    const auto code = static_cast<std::uint8_t>(elements[membership.member].kind);
    if (code < lower::kElementKindCount && !may_take[code]) return false;
  }
  return index::effective_membership_role(elements, membership) == Role;
}

}  // namespace velmar::sysml_resolution::resolve::pass_support
