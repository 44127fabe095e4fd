#pragma once

// The role a membership takes from its member's kind when lowering records
// none (255): the one table every reader of membership roles uses.

#include <cstdint>
#include <span>
#include <utility>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::index {

/// The role of an accept action that triggers a transition (the lowering
/// codes name the other roles).
inline constexpr std::uint8_t kTransitionTriggerRole = 9;

/// The role and sub-code a member of `kind` takes by default; (255, 0) for
/// every kind without one (bytes that name no kind included). An accept
/// action takes the transition-trigger role only with `transition_trigger`.
[[nodiscard]] std::pair<std::uint8_t, std::uint8_t> default_membership_role(lower::ElementKind kind,
                                                                            bool transition_trigger) noexcept;
/// Whether an element is an accept action that triggers a transition (one
/// owned by a transition).
[[nodiscard]] bool is_transition_trigger(lower::LayeredView<lower::ElementRow> elements,
                                         lower::ElementIdx element) noexcept;
/// The role of a membership: the recorded one, else its member's default.
[[nodiscard]] std::uint8_t effective_membership_role(lower::LayeredView<lower::ElementRow> elements,
                                                     const lower::MembershipEntry& membership) noexcept;

}  // namespace velmar::sysml_resolution::index
