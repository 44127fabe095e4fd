#pragma once

// The few layers a memo holds at once (the syntax memo, the lowering
// store): which slot serves a layer, and which slot a new one takes.

#include <array>
#include <cstddef>
#include <memory>

namespace velmar::sysml_resolution::index {

/// Whether `held` names `layer`, which is still alive.
[[nodiscard]] inline bool same_held_layer(const std::weak_ptr<const void>& held,
                                          const std::shared_ptr<const void>& layer) noexcept {
  return layer && !held.owner_before(layer) && !layer.owner_before(held) && !held.expired();
}

/// The slot of `layers` that holds `layer`, or `N` when none does.
template <class Held, std::size_t N>
[[nodiscard]] std::size_t held_slot_of(const std::array<Held, N>& layers,
                                       const std::shared_ptr<const void>& layer) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (same_held_layer(layers[i].layer, layer)) return i;
  }
  return N;
}

/// The slot a layer not held takes: a free one (a layer that has gone
/// frees its slot), else the one whose `stamp` is least (used least
/// recently).
template <class Held, std::size_t N, class Stamp>
[[nodiscard]] std::size_t slot_for_new_layer(const std::array<Held, N>& layers, Stamp stamp) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (layers[i].layer.expired()) return i;
  }
  std::size_t slot = 0;
  for (std::size_t i = 1; i < N; ++i) {
    if (stamp(layers[i]) < stamp(layers[slot])) slot = i;
  }
  return slot;
}

}  // namespace velmar::sysml_resolution::index
