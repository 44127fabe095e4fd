#pragma once

// Building a library stratum: the library sources run through the
// publication pipeline once, then reduced to what later builds reuse.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "stratum/stratum.hpp"

namespace velmar::sysml_resolution::pipeline {
struct PublicationBuildMetrics;
}  // namespace velmar::sysml_resolution::pipeline

namespace velmar::sysml_resolution::library {

/// Reduces the library publication (and the pipeline's document records) to
/// the seed; a failure is the LibrarySeed failure naming every document.
[[nodiscard]] pipeline::Built<LibraryStratumSummary> summarize_library_stratum(
    const publication::SemanticPublication& publication, std::span<const lower::DocumentRow> documents);

/// Builds the stratum of the library sources: sorted by URI (a repeated URI
/// fails with `DuplicateSourceIdentity`), named by the digest of their
/// source manifest, run through the pipeline in parallel, then summarized;
/// the seed's memo and pass shares are then filled with what builds on the
/// stratum ask for of the library (not part of `metrics`). With `metrics`,
/// the pipeline's metrics of the build are put there. What `needs` leaves
/// out is not kept (each library tree is released once its document is
/// lowered) or not made (the contextual readings), and the stratum says so.
[[nodiscard]] pipeline::Built<LibraryStratum> build_publication_for_sources(
    std::vector<pipeline::BuildSource> sources, std::shared_ptr<syntax::SyntaxAuthority> authority,
    std::shared_ptr<lower::LoweringStore> store, pipeline::SharedCancellationToken cancellation,
    pipeline::PublicationBuildMetrics* metrics = nullptr, StratumNeeds needs = {});

/// Builds a project layer: the library sources and a session's unchanged
/// workspace documents as one stratum, whose workspace documents are checked
/// as the session's builds check them (`library_baseline`) and whose seed is
/// marked a layer's. A layer whose resolution does not converge is refused
/// (`LibrarySeed`).
[[nodiscard]] pipeline::Built<LibraryStratum> build_project_layer(std::vector<pipeline::BuildSource> sources,
                                                                  std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                                  std::shared_ptr<lower::LoweringStore> store,
                                                                  pipeline::SharedCancellationToken cancellation,
                                                                  pipeline::LibraryBaseline library_baseline);

/// Builds a member layer: a project layer whose workspace documents hold,
/// beside the unchanged ones, the root elements `frozen` (ordinals,
/// ascending, of `root_count`) of the source `uri`, the document being
/// edited; `frozen_blocks` are the parse's root elements they lie in (the
/// lowering's blocks). That source is parsed whole and only those are
/// lowered (their rows as the whole text's lowering makes them), resolved,
/// indexed and checked; the seed's name sets are theirs, and it names the
/// document builds on the layer continue. A layer whose resolution does not
/// converge is refused (`LibrarySeed`), as is one whose rows of `uri` cannot
/// be taken apart from the other root elements' (`Lowering`). With
/// `built_from`, the publication just built of the same sources (a build of
/// everything, or one on the layer in force), the layer's resolution is
/// given what that build settled for its rows (`given_resolution_of`) and
/// resolves none of them again; checked builds resolve the layer whole as
/// well and fail with an `InternalError` at a difference. With `cut`, the
/// frozen root element is cut at the first-level members of its package
/// body that `cut` names (every row but theirs), and the given resolution
/// pairs rows by those members as it does by root elements; the findings
/// taken from `built_from` are those outside the live members. With
/// `library`, the library stratum of the library sources among `sources`,
/// the layer is built on it: the library's rows, index and shares are read
/// as they are and only the document's rows are lowered, resolved, indexed
/// and checked (no resolution is then given; the findings are taken from
/// `built_from` where it holds every row of the layer as its build settles
/// them); the layer's tables are then made one each, so that builds on the
/// layer read it as their base. Checked builds resolve such a layer whole
/// as well and fail at a difference.
[[nodiscard]] pipeline::Built<LibraryStratum> build_member_layer(std::vector<pipeline::BuildSource> sources,
                                                                 std::string uri, std::vector<std::uint32_t> frozen,
                                                                 std::vector<std::uint32_t> frozen_blocks,
                                                                 std::uint32_t root_count,
                                                                 std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                                 std::shared_ptr<lower::LoweringStore> store,
                                                                 pipeline::SharedCancellationToken cancellation,
                                                                 pipeline::LibraryBaseline library_baseline,
                                                                 std::shared_ptr<const publication::SemanticPublication>
                                                                     built_from = nullptr,
                                                                 std::optional<pipeline::PackageMemberCut> cut =
                                                                     std::nullopt,
                                                                 std::shared_ptr<const LibraryStratum> library =
                                                                     nullptr);

}  // namespace velmar::sysml_resolution::library
