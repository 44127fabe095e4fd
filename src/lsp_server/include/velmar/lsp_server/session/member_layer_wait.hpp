#pragma once

// Whether a keystroke built without a member layer waits for the layer
// being made for its member, and for how long at most.

#include <chrono>
#include <optional>

namespace velmar::lsp_server::session {

/// What the wait for a member layer being made is weighed by.
struct MemberLayerWaitCosts {
  /// How long the last build of the whole text took (zero before the first).
  std::chrono::nanoseconds full_build{0};
  /// How long the layer has been in the making (from when it was asked for).
  std::chrono::nanoseconds making_so_far{0};
  /// How long the last layer made took (zero before the first).
  std::chrono::nanoseconds last_making{0};
  /// The cores the process may run on (zero when unknown): on one, the
  /// layer's making and a build beside it share it.
  unsigned cores = 0;
};

/// How long the keystroke waits for the layer at most, or none when waiting
/// is not worth it. The wait and the build on the layer after it must cost
/// less than the build of the whole text: a build on the layer costs at
/// most half of one, so the wait takes at most the other half, and is not
/// begun for a layer expected later than that. On one core the build of the
/// whole text shares it with the layer's making, which goes on beside it
/// (the layer serves the keystrokes after it): that build then costs itself
/// and as much of the layer as is left, up to itself again, so the wait may
/// take a build and a half, once a layer was made to tell how long one
/// takes. The layer is expected to take what the last one took to make, or,
/// before the first, what a build of the whole text takes; one that has run
/// past that is nearly made and is waited for.
[[nodiscard]] std::optional<std::chrono::nanoseconds> member_layer_wait_limit(const MemberLayerWaitCosts& costs);

}  // namespace velmar::lsp_server::session
