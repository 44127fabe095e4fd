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
};

/// How long the keystroke waits for the layer at most, or none when waiting
/// is not worth it. The wait and the build on the layer after it must cost
/// less than the build of the whole text: a build on the layer costs at
/// most half of one, so the wait takes at most the other half, and is not
/// begun for a layer expected later than that. The layer is expected to
/// take what the last one took to make, or, before the first, what a build
/// of the whole text takes (about what a layer's making costs); one
/// that has run past that is nearly made and is waited for.
[[nodiscard]] std::optional<std::chrono::nanoseconds> member_layer_wait_limit(const MemberLayerWaitCosts& costs);

}  // namespace velmar::lsp_server::session
