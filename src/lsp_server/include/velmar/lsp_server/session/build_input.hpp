#pragma once

// The preparation of a session's build, off the actor: the session's
// sources collected from a published state, parsed through the shared
// syntax memo, closed over the project's libraries exactly as a command's
// load closes over them, and turned into a build request; and the actor's
// admission of the prepared input, which begins the build generation only
// while the input is still the session's current one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/publication_build.hpp"

namespace velmar::lsp_server::session {

using sysml_query::PublicationBuildJob;
using sysml_resolution::pipeline::Outcome;
using sysml_resolution::pipeline::PublicationBuildRequest;

struct BuildSources {
  std::vector<SourceDocument> sources;
  /// Per source, its key and its entry in the document map of the state it
  /// was collected from (valid while that map is held).
  std::vector<std::string_view> keys;
  std::vector<const EditorDocument*> entries;
  /// The open documents of a library kind.
  std::vector<std::string> open_uris;
  sysml_resolution::pipeline::LibraryBaseline library_baseline =
      sysml_resolution::pipeline::LibraryBaseline::Admitted;
};

/// The documents of the state in URI byte order, each with its build kind:
/// standard library or library by its stored kind or its roots, else
/// workspace. Once a scan is admitted, a library document is built only
/// while it is a workspace member or open (the library closure brings in
/// the rest it needs).
[[nodiscard]] BuildSources collect_build_sources(const SessionState& state);

struct PreparedDocument {
  std::string uri;
  SourceDocument document;
  sysml_resolution::syntax::SharedParsedSource parsed;
};

/// What the admission checks of one session document the preparation read:
/// its key in the map it was collected from (`PreparedInput::collected_from`,
/// which the input holds, keeps the text alive), its digest and language.
struct CollectedSource {
  std::string_view uri;
  sysml_source::ContentDigest digest;
  sysml_source::SourceLanguage language = sysml_source::SourceLanguage::SysML;
};

struct PreparedInput {
  PublicationBuildRequest request;
  /// The session's documents whose syntax was parsed (the admission checks
  /// them against the documents the session still holds). Shared and never
  /// changed while held, as `sources`.
  std::shared_ptr<const std::vector<CollectedSource>> session_sources;
  /// The document map they were collected from: while the session still
  /// holds that map (a change of a document makes a new one), every one of
  /// them is the session's own and the admission need not look them up.
  std::shared_ptr<const EditorDocumentMap> collected_from;
  std::vector<PreparedDocument> prepared;
  std::chrono::nanoseconds source_parse{0};
  std::chrono::nanoseconds library_closure{0};
  /// Making the build request (the library stratum found, the identity)
  /// and placing it on the project layer.
  std::chrono::nanoseconds request_time{0};
  std::chrono::nanoseconds placement_time{0};
  /// Every source the request was made from, closed over the libraries (a
  /// project layer made after the build starts from them). Never changed
  /// while held: a keystroke on the kept layer may be handed a list an
  /// earlier build held, once no one holds it.
  std::shared_ptr<const std::vector<SourceDocument>> sources;
  /// The request stands on one of the builder's layers (its member layer or
  /// its project layer); `without_layer` then makes the request as the
  /// library stratum alone would build it.
  bool on_layer = false;
  bool on_member_layer = false;
  /// Made from the preparation kept on the project layer: only the
  /// documents that changed since it were prepared.
  bool on_kept_layer = false;
  std::optional<PublicationBuildJob::WithoutLayer> without_layer;
};

/// Collects, parses (testing the root token before each source), closes
/// over the project's libraries when the state holds them, and prepares the
/// request under the root token; when the builder's member layer serves the
/// request (`place_on_member_layer`), the request stands on it, else when
/// its project layer does (`place_on_project_layer`); a layer that no longer
/// serves is let go (a member layer is kept while its document's text has a
/// parse finding). Cancellation: {Cancelled, "publication
/// cancelled"}; a library closure that fails: {SourceAdmission, its text}.
[[nodiscard]] Outcome<PreparedInput, PublicationBuildFailure> prepare_build_input(
    const std::shared_ptr<const SessionState>& snapshot);

/// The input a preparation was started for.
struct PreparationStamp {
  SharedCancellationToken token;
  std::uint64_t owner = 0;
  std::uint64_t input_revision = 0;
};

struct PreparedInputOutcome {
  enum class Kind : std::uint8_t { BuildAdmitted, Ignored, PreparationFailed, PreparationCancelled };
  Kind kind = Kind::Ignored;
  std::optional<PublicationBuildJob> job;
  std::shared_ptr<const PublicationBuildFailure> failure;
};

inline constexpr std::string_view kPreparedSyntaxGuard = "prepared syntax must belong to the guarded desired source";

/// Inside the actor: a stamp of another owner or input revision, or a
/// closed session: Ignored. A cancelled preparation records the cancelled
/// revision; a failed one the failed revision and the failure. A prepared
/// input installs its parses into the documents it was made from (raising
/// "prepared syntax must belong to the guarded desired source" when a
/// document changed under it) and begins the build generation.
[[nodiscard]] PreparedInputOutcome admit_prepared_build_input(SessionState& state, const PreparationStamp& stamp,
                                                              Outcome<PreparedInput, PublicationBuildFailure> input);

}  // namespace velmar::lsp_server::session
