#pragma once

// What a member layer takes of the publication just built instead of
// resolving it again.
//
// The frozen members of a document read none of its live ones (their live
// set is closed under readers), and the layer's other documents read none
// of the edited one. So every reference of the layer settles in the layer's
// own build as it settled in the build of everything: the publication just
// built holds the layer's outcomes, candidates, implied relationships and
// per-segment outcomes already, under its own row numbers. The layer's
// resolution is seeded with them (`ResolutionSeed::given`) and the driver
// resolves none of them again.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lower/model.hpp"
#include "resolve/results.hpp"
#include "resolve/seed.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::library {

struct LibraryStratumSummary;

/// The content digest of every document the layer is built of, by URI.
using SourceDigests = std::map<std::string, syntax::Digest, std::less<>>;

/// The given seed of `layer` (a model of some of the rows `built` holds:
/// documents of `built` whose content digests are those of `digests`, each
/// whole, or some of its root elements, or some members of a root element's
/// body, with everything under them) made from `built`'s resolution: each
/// row of the layer is the row of `built` in the same document, in the same
/// unit (the root element, or the member of its body that holds the row, at
/// the same places), at the same rank among that unit's rows (a unit's rows
/// keep their order however its document is split); each pair is checked
/// (kind, span, owner or element). None, and the layer resolves as
/// usual, when a row has no such row, a document's content differs,
/// `built` did not converge, or a given outcome, candidate or relationship
/// of a layer row leads to a row the layer leaves out (the layer is then
/// not closed under readers, and its own resolution decides). With
/// `library`, the model of the library stratum both were built on: where
/// both models are joined onto it, their leading rows are its own in both
/// and pair with themselves, unread.
[[nodiscard]] std::shared_ptr<const LibraryStratumSummary> given_resolution_of(
    const publication::SemanticPublication& built, const lower::FrozenLoweredModel& layer,
    const SourceDigests& digests, const lower::FrozenLoweredModel* library = nullptr);

/// What `built` settled for the rows of `layer` after those of `library`
/// (the library stratum's model, onto which both are joined): the outcomes
/// of the later references, their candidates (after the stratum's seed's
/// `first_candidate`), the later elements' implied relationships and the
/// later references' per-segment outcomes, paired as `given_resolution_of`
/// pairs them. None where that gives no seed, or the two are not joined
/// onto `library`.
[[nodiscard]] std::shared_ptr<const resolve::GivenLaterRows> given_later_rows_of(
    const publication::SemanticPublication& built, const lower::FrozenLoweredModel& layer,
    const SourceDigests& digests, const lower::FrozenLoweredModel& library, std::uint32_t first_candidate);

/// Whether `given_resolution_of` gives a seed, made without the seed: the
/// rows both models share of `library` are not read, nothing is copied.
[[nodiscard]] bool given_resolution_holds(const publication::SemanticPublication& built,
                                          const lower::FrozenLoweredModel& layer, const SourceDigests& digests,
                                          const lower::FrozenLoweredModel* library = nullptr);

/// Where a given resolution of a model and its whole one first differ
/// ("outcome of reference 12", "implied relationships", "inherited
/// members"), reading an ambiguous outcome's candidates, not its place in
/// the pool, and what an element inherits, not which element represents
/// it; none when they agree. The renamed redefinitions (the given build's
/// are those of the build it was given from) and the type closure kept for
/// the builds on it (the given run's) are not compared.
[[nodiscard]] std::optional<std::string> given_resolution_difference(const resolve::ResolutionResults& given,
                                                                     const resolve::ResolutionResults& whole);

}  // namespace velmar::sysml_resolution::library
