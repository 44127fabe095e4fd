#pragma once

// Whether a keystroke built without a member layer waits for the layer
// being made for its member, and for how long at most.

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmar::lsp_server::session {

/// What the wait for a member layer being made is weighed by. The layer's
/// times are what it has had of a core: it is made below the builds'
/// priority, and where the two share a core it hardly moves while a build
/// runs.
struct MemberLayerWaitCosts {
  /// How long the last build of the whole text took (zero before the first).
  std::chrono::nanoseconds full_build{0};
  /// How far the layer has come: the processor time its making has had.
  std::chrono::nanoseconds making_so_far{0};
  /// The processor time the last layer made took: the last member layer,
  /// or before the first the last project layer (zero before any).
  std::chrono::nanoseconds last_making{0};
  /// How long the last build on a member layer took (zero before the first).
  std::chrono::nanoseconds on_layer{0};
  /// The bytes of its document the layer keeps live (its live units with
  /// what reads them), and the document's bytes: zero while its live set
  /// is not read yet.
  std::uint64_t live_bytes{0};
  std::uint64_t document_bytes{0};
  /// Whether a build of the whole text would share its core with the
  /// making (the process may run on one core only): the making, below the
  /// builds' priority, keeps about a quarter of that core, so the whole
  /// build beside it takes a third longer than alone, and the making
  /// hardly moves.
  bool shares_core = false;
};

/// What a build on the layer is expected to take: what the last one took;
/// before the first, the layer's live share of a whole build and an
/// eighth of one besides (placing the edit, reading the frozen tables), at
/// most half of a whole build (all it is taken to be while the live set
/// is not read).
[[nodiscard]] std::chrono::nanoseconds member_layer_build_expected(const MemberLayerWaitCosts& costs);

/// How long the keystroke waits for the layer at most, or none when waiting
/// is not worth it. The wait and the build on the layer after it must cost
/// no more than the build of the whole text would beside the making (a
/// third more on a core the two share): the wait takes at most what that
/// takes beyond a build on the layer (on a core the two share
/// `member_layer_build_expected`; with cores beside the builds, where the
/// build of the whole text runs beside the making and is ended for it
/// once it is set, half a whole build until one on a layer is timed),
/// never begun where a build on the layer costs as much, nor for a layer
/// expected later than that. The layer is expected to take what the last
/// one took to make, or, before the first, half as much again as a build
/// of the whole text (the first member layers of a session took up to
/// that); one that has run past that is nearly made and is waited for.
[[nodiscard]] std::optional<std::chrono::nanoseconds> member_layer_wait_limit(const MemberLayerWaitCosts& costs);

/// Whether a build of the whole text that has run `built_so_far` when the
/// layer of its member is set is ended and built again on the layer: when
/// what it still has to run (by the last whole build's time) is more than
/// a build on the layer takes (`member_layer_build_expected`) and a tenth
/// of a whole build for the input prepared again. Never without a whole
/// build to go by.
[[nodiscard]] bool member_layer_switch_worth(const MemberLayerWaitCosts& costs, std::chrono::nanoseconds built_so_far);

/// Whether a member layer the typing left after `served` builds on it paid
/// for its making: each build on it saved what a build of the whole text
/// takes beyond one on the layer, and together they saved at least what
/// the layer took to make (`last_making`). Before those times are known,
/// one that served two builds did.
[[nodiscard]] bool member_layer_paid(const MemberLayerWaitCosts& costs, std::uint64_t served);

}  // namespace velmar::lsp_server::session
