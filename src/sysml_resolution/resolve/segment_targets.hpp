#pragma once

// What each segment of a written reference names: `A::B::c` names A with
// its first segment, B with its second and c (the reference's target) with
// its last; a feature chain `a.b.c` likewise. Read after resolution, from
// its results: the segments of a reference resolved segment by segment are
// recorded; those of a plain qualified name are looked up again in the
// results' member tables and followed back from the reference's target, so
// each intermediate segment names the one element through which the
// target was reached.

#include <optional>
#include <vector>

#include "lower/model.hpp"
#include "resolve/lookup.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

/// One entry per segment of the reference's path: the element it names, or
/// none where that is not known (an ambiguous or unresolved segment, a
/// segment after one). Empty for a reference or path outside its table.
/// The last entry is the reference's target when it resolved.
[[nodiscard]] std::vector<std::optional<ElementIdx>> reference_segment_targets(const lower::FrozenLoweredModel& model,
                                                                              const ResolutionResults& results,
                                                                              ReferenceIdx reference);

/// Whether the holder of the reference, when it has no name of its own,
/// goes by the name of what the reference names: a redefinition, the
/// action a perform names, the state an exhibit names, and the like.
[[nodiscard]] bool borrows_name_through(const lower::FrozenLoweredModel& model, const ResolutionResults& results,
                                        ReferenceIdx reference);

/// The features that go by one name through implied redefinitions: `e`,
/// the features of its name that redefine it without writing so (a member
/// named as an inherited one), those it so redefines, and so on. A rename
/// of one renames them all, or the redefinitions would no longer be implied.
/// `e` first, then in the order they are reached.
[[nodiscard]] std::vector<ElementIdx> same_name_redefinitions(const lower::FrozenLoweredModel& model,
                                                              const ResolutionResults& results, ElementIdx e);

}  // namespace velmar::sysml_resolution::resolve
