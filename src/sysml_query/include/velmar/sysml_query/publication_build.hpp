#pragma once

// Building a publication for a list of source documents: the one entry a
// command, the workspace loader or a session uses. The sources are admitted
// (no empty URI), the library sources go to the builder's cached library
// stratum, the workspace sources form a request whose identity covers the
// whole source set, and the request runs through the pipeline with the
// builder's syntax authority and lowering store.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_query/publication.hpp"
#include "velmar/sysml_resolution/core/calling_thread.hpp"
#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/sysml_resolution/publication/document_dependencies.hpp"
#include "velmar/sysml_resolution/publication/session.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::pipeline;
using sysml_resolution::index::CancellationToken;
using sysml_resolution::pipeline::BuildSource;
using sysml_resolution::pipeline::Built;
using sysml_resolution::pipeline::LibraryBaseline;
using sysml_resolution::pipeline::Outcome;
using sysml_resolution::pipeline::PublicationBuildFailure;
using sysml_resolution::pipeline::PublicationBuildRequest;
using sysml_resolution::pipeline::RetentionPolicy;
using sysml_resolution::pipeline::SharedPublicationBuilder;
using sysml_resolution::publication::SemanticPublication;

inline constexpr std::string_view kEmptySourceIdentity = "source identity must not be empty";
inline constexpr std::string_view kEmptyInitialPublicationBroken =
    "an empty initial semantic publication must be constructible";

/// The request of a build of `sources` (any order; the list is not
/// changed) with the caller's library baseline, which goes into the identity
/// and to the checks: sources admitted (no empty URI), the library sources
/// built into (or found in) the builder's cached stratum for builds that
/// retain what `retention` asks, the workspace sources in URI order under an
/// identity covering the whole source set, `retention` (bounded by what the
/// stratum kept), the builder's syntax authority and lowering store
/// attached, and `token` as the request's cancellation (down into the
/// stratum's build).
/// Failures: {Cancelled, "SourceAdmission cancelled"} before and after;
/// {SourceAdmission, "source identity must not be empty"}; the library
/// stratum's failure; {RequestConstruction, "DuplicateSourceIdentity"}
/// (also for a workspace source that repeats a library URI).
/// `requested_identities` go through `fill_build_request`.
[[nodiscard]] Outcome<PublicationBuildRequest, PublicationBuildFailure> prepare_publication_build_request(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    LibraryBaseline baseline, std::vector<std::string> requested_identities,
    sysml_resolution::pipeline::SharedCancellationToken token,
    const RetentionPolicy& retention = RetentionPolicy::keep_all());

/// Builds the publication of `sources` (any order; the list is not changed)
/// with the caller's library baseline, which goes into the identity and to
/// the checks, keeping what `retention` asks. Failures: {SourceAdmission, "source identity
/// must not be empty"}; the library stratum's failure; {RequestConstruction,
/// "DuplicateSourceIdentity"} (also for a workspace source that repeats a
/// library URI); {ModelConstruction or Cancelled, the pipeline's text}.
/// `requested_identities` go through `fill_build_request` (a workspace load
/// passes the URI texts of its admitted sources).
[[nodiscard]] Outcome<SemanticPublication, PublicationBuildFailure> build_semantic_publication(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    LibraryBaseline baseline, std::vector<std::string> requested_identities = {},
    const RetentionPolicy& retention = RetentionPolicy::keep_all());
/// The same, with the pipeline's metrics of the build.
[[nodiscard]] Outcome<sysml_resolution::pipeline::FinishedBuild, PublicationBuildFailure>
build_semantic_publication_with_metrics(const SharedPublicationBuilder& builder,
                                        std::span<const sysml_source::SourceDocument> sources,
                                        LibraryBaseline baseline, std::vector<std::string> requested_identities = {},
                                        const RetentionPolicy& retention = RetentionPolicy::keep_all());

/// Builds a session's project layer: a stratum of the library sources among
/// `sources` and of the workspace documents among them that `layer`
/// names (URIs), checked with the library baseline the session's builds
/// check with. Failures: {SourceAdmission, "source identity must not be empty"},
/// the stratum build's failure (a layer whose resolution does not converge
/// among them).
[[nodiscard]] Outcome<sysml_resolution::pipeline::SharedStratum, PublicationBuildFailure> build_project_layer(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    std::span<const std::string> layer, LibraryBaseline baseline,
    sysml_resolution::pipeline::SharedCancellationToken token);

/// Builds a session's member layer: as `build_project_layer`, with the
/// workspace document `edited` among the layer's (`layer` need not name
/// it) holding only its root elements outside `live` (ordinals, ascending;
/// `root_elements_reading` of the changed ones). `layer` must leave out the
/// documents that read `edited`, as a project layer does. Failures as for
/// `build_project_layer`, and the member layer's refusals
/// (`build_member_layer_stratum`). With `built_from`, the publication just
/// built of `sources`, the layer takes the resolution of its rows from it
/// instead of resolving them again.
[[nodiscard]] Outcome<sysml_resolution::pipeline::SharedStratum, PublicationBuildFailure> build_member_layer(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    std::span<const std::string> layer, std::string_view edited, std::span<const std::uint32_t> live,
    LibraryBaseline baseline, sysml_resolution::pipeline::SharedCancellationToken token,
    sysml_resolution::publication::SharedPublication built_from = nullptr);

/// The same with the first-level members of the one root package of
/// `edited` as its units: the layer holds every row of `edited` but those
/// of the package's members that begin at `live` (byte offsets, ascending),
/// and of the members whose references read theirs (the layer's
/// `live_members` say which). Failures as for `build_project_layer`, and
/// the layer's refusals (`build_package_member_layer_stratum`). With
/// `built_from`, the publication just built of `sources`, the layer takes
/// the resolution of its rows from it instead of resolving them again.
/// What reads the names `spelled_before` is live too
/// (`build_package_member_layer_stratum`).
[[nodiscard]] Outcome<sysml_resolution::pipeline::SharedStratum, PublicationBuildFailure> build_package_member_layer(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    std::span<const std::string> layer, std::string_view edited, std::span<const std::uint32_t> live,
    LibraryBaseline baseline, sysml_resolution::pipeline::SharedCancellationToken token,
    sysml_resolution::publication::SharedPublication built_from = nullptr,
    std::span<const std::string> spelled_before = {});

/// The units of a layer of the members of the one root package of the
/// workspace document `source` that hold the bytes `at`, innermost first
/// (`package_member_units_holding`).
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> package_member_units_holding(
    const SharedPublicationBuilder& builder, const sysml_source::SourceDocument& source, sysml_parser::Span at);

/// What a layer of those members asked for the units that hold `asked`
/// would keep live, or why it would refuse them
/// (`package_member_layer_live`).
[[nodiscard]] sysml_resolution::pipeline::PackageMemberLiveSet package_member_layer_live(
    const SharedPublicationBuilder& builder, const sysml_source::SourceDocument& source,
    std::span<const sysml_parser::Span> asked);

/// Runs `work` (a layer's making, say) with every pass of the builds it
/// runs kept on the calling thread: none runs on a thread of the shared
/// pool, at the priority of the builds the pool runs, so a thread whose
/// priority was lowered does all of the work below them.
using sysml_resolution::index::run_on_calling_thread;

using sysml_resolution::publication::documents_reading;
using sysml_resolution::publication::root_element_spans;
using sysml_resolution::publication::root_elements_around;
using sysml_resolution::publication::RootWindow;
using sysml_resolution::publication::root_elements_reading;
using sysml_resolution::publication::root_package_member_spans;
using sysml_resolution::publication::root_package_member_readers;
using sysml_resolution::publication::RootPackageMemberReaders;
using sysml_resolution::publication::root_package_members_around;
using sysml_resolution::publication::root_package_members_reading;
using sysml_resolution::publication::package_members_reading_targets;

/// A build a session's worker runs: the prepared request and the ticket of
/// its build generation.
struct PublicationBuildJob {
  PublicationBuildRequest request;
  sysml_resolution::publication::BuildTicket ticket;
  /// For a request placed on a layer (`place_on_project_layer`,
  /// `place_on_member_layer`): what makes the same request
  /// from the library stratum alone again (`request_without_layer`), made
  /// only when it is needed. A build on the layer that fails (but for a
  /// cancel) is made again from it. Checked builds (without NDEBUG) run it
  /// after every build on the layer and fail with an `index::InternalError`
  /// when a document's findings or the completeness differ, or when the
  /// build on the layer failed.
  struct WithoutLayer {
    /// The sources the layer holds, as the placement handed them out.
    std::vector<BuildSource> layer_sources;
    /// The request's stratum before it was placed (none without one).
    SharedStratum library_stratum;
    /// The same sources shared with the preparations that keep them (a
    /// session's keystrokes on one layer): copied only when the request is
    /// made again. Read when `layer_sources` is empty.
    std::shared_ptr<const std::vector<BuildSource>> shared_layer_sources;
  };
  std::optional<WithoutLayer> without_layer;
  /// The session's publication when the job was prepared (none before the
  /// first). When the request differs from it only in the layout of one
  /// document (`derive_layout_edit_publication`), the job's publication is
  /// made from it and nothing is built; checked builds build the request
  /// too and fail with an `index::InternalError` at the first difference.
  sysml_resolution::publication::SharedPublication previous;
};

/// What the worker hands back: the shared publication or the failure, the
/// build's measurements (unset after a failure) and the job's ticket.
struct WorkerBuildResult {
  Outcome<std::shared_ptr<const SemanticPublication>, PublicationBuildFailure> outcome;
  std::optional<sysml_resolution::pipeline::PublicationBuildMetrics> metrics;
  sysml_resolution::publication::BuildTicket ticket;
};

/// Whether two publications of one source set give every document the same
/// findings (as clients receive them) and the same completeness; the first
/// difference, named, when not.
[[nodiscard]] std::optional<std::string> publication_findings_difference(const SemanticPublication& built,
                                                                         const SemanticPublication& expected);

/// Runs a job with the ticket's token as the request's cancellation.
[[nodiscard]] WorkerBuildResult build_publication_on_worker(PublicationBuildJob job);

/// The failure inside a result, unless it holds a publication or was cancelled.
[[nodiscard]] const PublicationBuildFailure* reportable_build_failure(const WorkerBuildResult& result);

/// Offers a worker's result to the session: a cancelled build through
/// `accept_cancelled_build`, anything else through `accept_build_result`.
sysml_resolution::publication::BuildResultOutcome accept_worker_result(
    WorkerBuildResult result, sysml_resolution::publication::PublicationSession& session);

/// The publication every session starts from: no sources, no compatible
/// library baseline. Its
/// build cannot fail; a failure is a broken invariant (`index::InternalError`
/// with "an empty initial semantic publication must be constructible" and
/// the failure's debug form).
[[nodiscard]] SemanticPublication build_empty_initial_publication(const SharedPublicationBuilder& builder);
/// The outcome of that build, or the broken invariant.
[[nodiscard]] SemanticPublication require_empty_initial_publication(
    Outcome<SemanticPublication, PublicationBuildFailure> outcome);

/// The request of workspace sources: sorted by URI (a URI twice is
/// `DuplicateSourceIdentity`), identity {digest of their manifest, build
/// tag, no texts, no compatible library baseline}, no shared state,
/// `parallel` as given.
[[nodiscard]] Built<PublicationBuildRequest> request_identity(std::vector<BuildSource> sources, bool parallel,
                                                              std::string_view build_tag);
/// The same on a library stratum: a source with a stratum URI is
/// `DuplicateSourceIdentity`; the identity's digest covers the stratum's
/// manifest entries and the sources together.
[[nodiscard]] Built<PublicationBuildRequest> request_identity_with_library(
    std::vector<BuildSource> sources, bool parallel, std::string_view build_tag,
    sysml_resolution::pipeline::SharedStratum stratum);
/// Sets the requested identity texts (sorted, without repeats) and, as the
/// identity's texts, those that name a non-workspace source of the request
/// or of its stratum.
[[nodiscard]] PublicationBuildRequest fill_build_request(PublicationBuildRequest request,
                                                         std::vector<std::string> texts);

}  // namespace velmar::sysml_query
