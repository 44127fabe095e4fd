#pragma once

// What one semantic build is asked to do: its sources (each a text to parse
// through the syntax authority, an owned text, or a parse made earlier),
// the identity that names the build, the shared state it may use (library
// stratum, syntax authority, lowering store, cancellation token), how it
// runs and what it keeps of its work.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "velmar/sysml_resolution/core/digests.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::syntax {
class SyntaxAuthority;
}
namespace velmar::sysml_resolution::lower {
class LoweringStore;
struct FrozenLoweredModel;
}
namespace velmar::sysml_resolution::resolve {
struct GivenLaterRows;
}
namespace velmar::sysml_resolution::library {
struct LibraryStratum;
struct LibraryStratumSummary;
}
namespace velmar::sysml_resolution::diagnose {
struct SemanticDiagnostic;
}
namespace velmar::sysml_resolution::publication {
struct SemanticPublication;
}
namespace velmar::sysml_resolution::check {
struct MemberFindings;
}

namespace velmar::sysml_resolution::pipeline {

/// The identity of a build: the digest of its source set, a build tag,
/// further identity texts and the library baseline of its checks.
using ModelIdentity = index::ModelIdentity;
using LibraryBaseline = index::LibraryBaseline;

inline constexpr std::string_view kWorkspaceBuildTag = "state-trigger-labels-v74";
inline constexpr std::string_view kLibraryStratumBuildTag = "library-stratum";
/// Library root slots are numbered below this; a higher slot would make the
/// source manifest hold that many root groups.
inline constexpr std::uint32_t kLibraryRootSlotLimit = 65536;

/// Per document of a model, in document order, the findings given for it.
using GivenFindings = std::vector<std::vector<diagnose::SemanticDiagnostic>>;

/// One source of a build. Its text comes in one of three forms: a shared
/// text parsed through the request's syntax authority (the usual form), an
/// owned text parsed afresh in every build, or a parse made earlier.
struct BuildSource {
  using OwnedText = std::string;
  using TextForm = std::variant<sysml_source::SharedText, OwnedText, syntax::SharedParsedSource>;

  std::string uri;
  TextForm text;
  syntax::Digest digest{};
  sysml_source::SourceLanguage dialect = sysml_source::SourceLanguage::SysML;
  sysml_source::SourceKind kind = sysml_source::SourceKind::Workspace;
  /// Present only together: the position of the source's library root in
  /// the configured root order, and its path inside that root.
  std::optional<std::uint32_t> library_root_slot;
  std::optional<std::string> library_relative_path;
  /// The document the source was made from, when there was one.
  std::optional<sysml_source::SourceDocument> document;

  /// The length of the text in bytes, whatever its form.
  [[nodiscard]] std::uint64_t text_length() const noexcept;
};

/// The build source of a document: its URI text, its shared text, digest,
/// language and kind, and its root slot and relative path when it has both.
[[nodiscard]] BuildSource new_build_source(const sysml_source::SourceDocument& document);

/// The source-manifest entry of a source (what its source identity covers).
[[nodiscard]] sysml_source::SourceManifestEntry manifest_entry_of_source(const BuildSource& source);

/// Groups entries by library root slot (entries without a slot are the
/// workspace list) in canonical order. An entry whose slot is not below
/// `kLibraryRootSlotLimit` fails admission naming its document.
[[nodiscard]] Outcome<sysml_source::SourceManifest, PublicationBuildError> group_source_manifest_checked(
    std::vector<sysml_source::SourceManifestEntry> entries);

/// Sorts sources by URI bytes (a prefix first, stable) and fails with
/// `DuplicateSourceIdentity` when two URIs are equal.
[[nodiscard]] std::optional<PublicationBuildError> sort_sources_by_uri(std::vector<BuildSource>& sources);

/// What a build keeps of its work once its publication is made, and what it
/// makes beyond the findings. The editor's builds keep and make everything
/// (the default): later builds reuse the lowerings, and the editor's queries
/// read the trees, the readings and every index table. A batch command that
/// builds once asks for less, and so holds less at its peak.
struct RetentionPolicy {
  /// Clear: workspace documents are lowered outside the lowering store, so
  /// their lowered rows are freed once joined into the model: for a batch
  /// build that no later build reuses. Library documents always go through
  /// the store (the stratum's builds join onto them).
  bool keep_workspace_lowerings = true;
  /// Clear: the contextual readings (the entries of the contextual map and
  /// their evaluations) are not made: for a batch build whose only reader is
  /// the check stage, which reads neither. A library stratum makes them
  /// unless it is made for such builds alone (the builds on a stratum start
  /// from them); a build that makes them on a stratum that did not fails.
  bool make_contextual_readings = true;
  /// Clear: once every document is lowered, the syntax trees of the build's
  /// own documents are released (`release_tree`): for a batch build whose
  /// later stages read the texts, name records and findings of a parse but
  /// never its tree, and after which nothing is lowered or asked of the
  /// editor queries again. A build on a stratum leaves the stratum's trees
  /// as they are (a stratum made for such builds released its own).
  bool keep_syntax_trees = true;
  /// Clear: once the publication's index is made, the trees of the build's
  /// own retained expressions (the copies lowering keeps for evaluation) are
  /// released: for a build whose only reader after the index is the check
  /// stage, which reads the index's records of expressions and the
  /// evaluated values instead. The rows stay, without their trees. Rows a
  /// build shares with its stratum are left as they are: the builds on a
  /// stratum evaluate its expressions.
  bool keep_expression_trees = true;
  /// Clear: the tables of the publication's index that neither the check
  /// stage nor the report of its findings reads are let go of as soon as
  /// each is made (the documents' position entries and reference segments,
  /// the identity tables but the ranks, the reference rows, the edge and
  /// annotation tables by element, the bindings): for a build whose only
  /// reader is that report. A table the build reads in place from its
  /// stratum is only let go of; the stratum keeps it.
  bool keep_unchecked_index = true;

  /// Everything kept and made: the editor's builds.
  [[nodiscard]] static constexpr RetentionPolicy keep_all() noexcept { return {}; }
  /// A batch command's one build, whose model is read afterwards (exports,
  /// explanations): only the workspace lowerings go.
  [[nodiscard]] static constexpr RetentionPolicy single_build() noexcept {
    RetentionPolicy policy;
    policy.keep_workspace_lowerings = false;
    return policy;
  }
  /// A batch command's one build whose only reader is the report of its
  /// findings: nothing beyond what the checks and the report read.
  [[nodiscard]] static constexpr RetentionPolicy findings_only() noexcept {
    return RetentionPolicy{false, false, false, false, false};
  }
  friend constexpr bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};

/// Some root elements of one workspace source: its URI and their ordinals
/// (ascending) among the root elements of its parse (the lowering's blocks;
/// a root element that lowers to nothing, a comment outside every package,
/// counts too).
/// A cut of one root element (a package) at first-level members of its
/// body: those that begin at `offsets` (bytes of the text built,
/// ascending). With `live` the selection is their rows alone (and they
/// name their package as a row of the layer the build continues), else
/// every row of the document but theirs. The root elements `roots` (the
/// parse's, ascending, not the one cut) go with the members, whole: live
/// beside them, or left out of the frozen rows.
struct PackageMemberCut {
  std::vector<std::uint32_t> offsets;
  bool live = false;
  std::vector<std::uint32_t> roots;
  friend bool operator==(const PackageMemberCut&, const PackageMemberCut&) = default;
};

struct RootElementSelection {
  std::string uri;
  std::vector<std::uint32_t> roots;
  /// Set: the selection lies below the root elements, `roots` naming the
  /// one root element cut.
  std::optional<PackageMemberCut> members;
  friend bool operator==(const RootElementSelection&, const RootElementSelection&) = default;
};

struct PublicationBuildRequest {
  std::vector<BuildSource> sources;
  /// URIs of further documents whose findings the checks report (library
  /// documents are otherwise never checked).
  std::vector<std::string> check_scope_entries;
  /// Identity texts asked for by the caller (`fill_build_request`), in
  /// order without repeats; shared, so that a copy of the request (a
  /// keystroke's, made from the request kept on a layer) does not copy a
  /// text per workspace document. Null: none asked for.
  std::shared_ptr<const std::vector<std::string>> requested_identities;
  ModelIdentity identity;
  std::shared_ptr<const library::LibraryStratum> library_stratum;
  std::shared_ptr<syntax::SyntaxAuthority> syntax_authority;
  std::shared_ptr<lower::LoweringStore> lowering_store;
  SharedCancellationToken cancellation;
  /// Set: the parse and lowering passes run on the data-parallel pool;
  /// clear: in order on the calling thread.
  bool parallel = true;
  /// Set: values are not evaluated.
  bool evaluation_disabled = false;
  /// Handed to the checks unchanged (no compatible baseline until a caller
  /// sets it).
  LibraryBaseline library_baseline = LibraryBaseline::NoCompatibleBaseline;
  RetentionPolicy retention;
  /// A source of which only some root elements are lowered (the rest of
  /// the text still parsed whole, so positions and parser records are the
  /// whole text's). When the library stratum is a member layer of that URI
  /// (`place_on_member_layer`), the source goes on from the layer's rows of
  /// it: these root elements are lowered, joined after them and checked,
  /// and the layer's findings stand for the others. Otherwise the source is
  /// lowered with these root elements alone (the layer's own build). A
  /// selection that names no source, or whose rows cannot be taken apart
  /// from the others', fails the build in admission or lowering.
  std::optional<RootElementSelection> root_elements;
  /// Without a library stratum: asked, with the finished lowering, for a
  /// given resolution seed of the model (`ResolutionSeed::given`: what a
  /// build of a larger model settled for every row of this one), which the
  /// resolution then starts from instead of resolving every reference;
  /// null, or a seed that does not match the model, resolves as usual.
  std::function<std::shared_ptr<const library::LibraryStratumSummary>(const lower::FrozenLoweredModel&)>
      given_resolution;
  /// On a library stratum that is no layer: asked, with the finished
  /// lowering (joined onto the stratum's), for what a build of a larger
  /// model settled for the model's rows after the library's
  /// (`resolve::GivenLaterRows`), which the resolution then takes instead of
  /// resolving those references; null, or rows that do not follow the
  /// library's one for one, resolves as usual.
  std::function<std::shared_ptr<const resolve::GivenLaterRows>(const lower::FrozenLoweredModel&)>
      given_later_resolution;
  /// Beside `given_resolution` (or on a library stratum that is no layer):
  /// asked, with the finished lowering, for the
  /// findings of each document of the model (in document order) that a
  /// build of a larger model made of these rows, which the checks then do
  /// not make again (only the documents they check are read); null, or a
  /// list of another length, checks as usual.
  std::function<std::shared_ptr<const GivenFindings>(const lower::FrozenLoweredModel&)> given_findings;
  /// Set: the publication becomes the base of later builds (a member layer
  /// made on the library stratum), so its index holds the contextual
  /// entries it reads of the library as its own instead of reading the
  /// library's map in place.
  bool makes_base = false;
  /// The findings by package member of the last build of a document
  /// (`SemanticPublication::member_findings`): the checks reuse them for
  /// the members whose inputs did not change. Read only by a build that
  /// keeps its workspace lowerings and its unchecked index tables (an
  /// editor's), which then keeps its own.
  std::shared_ptr<const check::MemberFindings> previous_member_findings;
  /// The last build of the same session (the publication in force): the
  /// index takes from it the rows whose inputs did not change (read, as
  /// `previous_member_findings`, only by an editor's build; never kept).
  std::shared_ptr<const publication::SemanticPublication> previous_publication;
  /// Called as the build reaches each cancellation checkpoint, before the
  /// token is read (progress reports; tests cancel at a chosen stage).
  std::function<void(PipelineStage)> on_checkpoint;

  [[nodiscard]] PublicationBuildRequest with_syntax_authority(std::shared_ptr<syntax::SyntaxAuthority> authority) &&;
  [[nodiscard]] PublicationBuildRequest with_lowering_store(std::shared_ptr<lower::LoweringStore> store) &&;
  [[nodiscard]] PublicationBuildRequest with_cancellation(SharedCancellationToken token) &&;
};

}  // namespace velmar::sysml_resolution::pipeline
