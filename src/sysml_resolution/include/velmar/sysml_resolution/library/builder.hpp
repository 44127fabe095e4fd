#pragma once

// The publication builder of a command or session: the syntax authority and
// lowering store that every build started from it shares, and the cache of
// its library stratum. The stratum is kept beside the digest of the library
// sources it was built from and reused while that digest is unchanged, so
// only the workspace part of a build is worked again.
//
// The cache's lock is held only to read or replace the cached pair, never
// while a digest is computed or a stratum is built: callers that miss at
// the same time both build, the first to finish is cached and every later
// finisher with the same digest gets the cached stratum. A failed or
// cancelled library build leaves the cache as it was.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/span.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/pipeline/metrics.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::library {
struct LibraryStratum;
struct LibraryStratumSummary;
}  // namespace velmar::sysml_resolution::library

namespace velmar::sysml_resolution::lower {
class LoweringStore;
}  // namespace velmar::sysml_resolution::lower

namespace velmar::sysml_resolution::pipeline {

using SharedStratum = std::shared_ptr<const library::LibraryStratum>;

/// The strata of several builders (one per language-server session), by
/// library digest: every stratum some builder still holds can be found
/// here, so sessions on one library set build it once. Holds no stratum
/// alive by itself.
class StratumCache {
 public:
  /// The live stratum cached under `digest`, or none.
  [[nodiscard]] SharedStratum find(const sysml_source::Digest32& digest) const;
  /// Caches `stratum` unless a live one has the digest; answers the one cached.
  [[nodiscard]] SharedStratum offer(SharedStratum stratum, const sysml_source::Digest32& digest);
  /// Digests with a live stratum.
  [[nodiscard]] std::size_t live_count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<sysml_source::Digest32, std::weak_ptr<const library::LibraryStratum>>> entries_;
};

class PublicationBuilder {
 public:
  explicit PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority);
  PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority, std::shared_ptr<lower::LoweringStore> store);
  /// A builder whose strata are also looked up in, and offered to, `shared`.
  PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority, std::shared_ptr<lower::LoweringStore> store,
                     std::shared_ptr<StratumCache> shared);
  PublicationBuilder(const PublicationBuilder&) = delete;
  PublicationBuilder& operator=(const PublicationBuilder&) = delete;

  [[nodiscard]] const std::shared_ptr<syntax::SyntaxAuthority>& syntax_authority() const noexcept { return authority_; }
  [[nodiscard]] const std::shared_ptr<lower::LoweringStore>& lowering_store() const noexcept { return store_; }

  /// The cached stratum when its digest equals `digest` in all 32 bytes.
  [[nodiscard]] SharedStratum cached_stratum(const sysml_source::Digest32& digest) const;
  /// Caches `stratum` under `digest` unless a stratum with that digest is
  /// cached already; answers the one that stays cached.
  [[nodiscard]] SharedStratum offer_stratum(SharedStratum stratum, const sysml_source::Digest32& digest);
  /// The stratum the builder's last library build used; null before one.
  [[nodiscard]] SharedStratum current_stratum() const;

  /// The project layer the builder's builds may stand on (see
  /// `place_on_project_layer`); null until one is set.
  [[nodiscard]] SharedStratum project_layer() const;
  /// Replaces the project layer (null drops it).
  void set_project_layer(SharedStratum layer);

  /// The member layer the builder's builds may stand on (see
  /// `place_on_member_layer`); null until one is set. At most one is held.
  [[nodiscard]] SharedStratum member_layer() const;
  /// Replaces the member layer (null drops it); answers the one let go,
  /// for the caller to free where it does not hold up an answer.
  [[nodiscard]] SharedStratum set_member_layer(SharedStratum layer);
  /// Whether `publication` was built on the member layer held, or on the
  /// one the last `set_member_layer` replaced (a layer made early replaces
  /// the one the publication in force stands on, before a build stands on
  /// the new one). Weakly: the layer let go is not kept for it.
  [[nodiscard]] bool built_on_member_layer(const publication::SemanticPublication& publication) const;
  /// Drops the member layer when it is `stale` (a layer set meanwhile
  /// stays); answers the one let go, or null.
  [[nodiscard]] SharedStratum drop_member_layer(const SharedStratum& stale);
  /// Replaces the member layer by `moved` (the layer a placement moved to a
  /// new text, the one the next edit moves from) when it is still `stale`;
  /// answers the one let go, or null (a layer set meanwhile stays).
  [[nodiscard]] SharedStratum replace_member_layer(const SharedStratum& stale, SharedStratum moved);

  /// A second member layer, made ahead of typing that leaves the member
  /// layer's live units for a member it keeps frozen: that member live, the
  /// one typed in before frozen in its text then. Builds stand on it only
  /// once it is taken (`take_spare_member_layer`); null until one is set.
  [[nodiscard]] SharedStratum spare_member_layer() const;
  /// Replaces the spare layer (null drops it); answers the one let go.
  [[nodiscard]] SharedStratum set_spare_member_layer(SharedStratum layer);
  /// Makes `placed` (the spare `spare`, or that layer moved past an edit by
  /// the placement that took it) the member layer, the one the next edit
  /// moves from, and drops the spare when it is still `spare`; answers the
  /// member layer let go.
  [[nodiscard]] SharedStratum take_spare_member_layer(const SharedStratum& spare, SharedStratum placed);

 private:
  std::shared_ptr<syntax::SyntaxAuthority> authority_;
  std::shared_ptr<lower::LoweringStore> store_;
  std::shared_ptr<StratumCache> shared_;
  mutable std::mutex mutex_;
  mutable SharedStratum stratum_;
  SharedStratum layer_;
  SharedStratum member_layer_;
  SharedStratum spare_member_layer_;
  std::weak_ptr<const publication::SemanticPublication> replaced_member_layer_;
  mutable sysml_source::Digest32 digest_{};
  // The stratum used before the current one. An edit that changes which
  // library documents a build admits (a name typed that opens or closes
  // a library package, a line broken for a moment) is often taken back a
  // keystroke later: the set before is then built again only if this one
  // were let go.
  mutable SharedStratum other_;
  mutable sysml_source::Digest32 other_digest_{};
  // Makes `stratum` (under `digest`) the current one, the current one the
  // other; answers the stratum let go, to be freed outside the lock.
  SharedStratum make_current(SharedStratum stratum, const sysml_source::Digest32& digest) const;
};

using SharedPublicationBuilder = std::shared_ptr<PublicationBuilder>;

/// A builder holding `authority`, a new empty lowering store and no stratum.
[[nodiscard]] SharedPublicationBuilder new_publication_builder(std::shared_ptr<syntax::SyntaxAuthority> authority);
/// A builder holding `authority` and `store`, and no stratum.
[[nodiscard]] SharedPublicationBuilder new_publication_builder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                               std::shared_ptr<lower::LoweringStore> store);

/// A new, empty lowering store (for a builder of its own).
[[nodiscard]] std::shared_ptr<lower::LoweringStore> new_lowering_store();

/// The manifest entries of a stratum's library sources, in URI order.
[[nodiscard]] std::span<const sysml_source::SourceManifestEntry> stratum_manifest(
    const library::LibraryStratum& stratum) noexcept;
/// Whether the URI is one of the stratum's source URIs (byte for byte).
[[nodiscard]] bool stratum_holds_source(const library::LibraryStratum& stratum, std::string_view uri);
/// Whether builds on the stratum may read the library's syntax trees, and
/// its contextual readings: a stratum made for a batch command's one build
/// keeps neither.
[[nodiscard]] bool stratum_keeps_syntax_trees(const library::LibraryStratum& stratum) noexcept;
[[nodiscard]] bool stratum_makes_contextual_readings(const library::LibraryStratum& stratum) noexcept;
/// The resolution seed of a stratum, for the queries that resolve the model
/// again (import plans).
[[nodiscard]] const library::LibraryStratumSummary* stratum_seed(const library::LibraryStratum& stratum) noexcept;

/// The digest beside which a library stratum is cached: per source, in
/// list order, its URI, kind, language, content digest and library
/// location.
[[nodiscard]] sysml_source::Digest32 library_sources_digest(std::span<const BuildSource> library_sources);

/// The stratum of `library_sources` from the cache, or built and cached, for
/// builds that retain what `retention` asks: a stratum made for builds that
/// keep no syntax trees or make no contextual readings keeps or makes none
/// either, and is cached apart, so that only such builds are handed it; a
/// stratum made for every need serves them all. Failures: {Cancelled,
/// "LibrarySeed cancelled"} before or after the build, {Cancelled, ...} when
/// the build was cancelled, else {LibraryConstruction, the build error's
/// text}.
[[nodiscard]] Outcome<SharedStratum, PublicationBuildFailure> build_library_stratum_cached(
    PublicationBuilder& builder, std::span<const BuildSource> library_sources, SharedCancellationToken cancellation,
    const RetentionPolicy& retention = RetentionPolicy::keep_all());

/// Builds a project layer (a stratum of the library and of a session's
/// unchanged workspace documents, checked with `library_baseline` as the
/// session's builds check them) from `sources`: every library source of the
/// session's builds and the layer's workspace documents. Failures as for a
/// library stratum.
[[nodiscard]] Outcome<SharedStratum, PublicationBuildFailure> build_project_layer_stratum(
    PublicationBuilder& builder, std::vector<BuildSource> sources, SharedCancellationToken cancellation,
    LibraryBaseline library_baseline);

/// Whether a project layer's documents are the first documents of builds on
/// it: true for a stratum built by `build_project_layer_stratum`.
[[nodiscard]] bool is_project_layer(const library::LibraryStratum& stratum) noexcept;

/// The workspace documents a project layer holds (URIs, in its order).
[[nodiscard]] std::vector<std::string> project_layer_documents(const library::LibraryStratum& layer);

/// Puts a request on a project layer when the layer serves it: the layer
/// holds the request's library stratum's documents first, unchanged (none
/// for a request without one), and
/// each of its workspace documents is among the request's sources with the
/// same URI, content digest, language and kind. The layer's documents then
/// leave the sources, the layer becomes the request's stratum and the rest
/// of the request (its identity among it: the source set is the same) stays
/// as it is; the build then analyses only the other documents, on the
/// layer's frozen rows, and takes the layer's findings for its documents.
/// False, and the request untouched, when the layer does not serve it.
/// Given `layer_sources`, the sources the layer holds are moved there (in
/// the request's order) instead of being dropped, so that the request as
/// it was can be made again without a copy of it made beforehand
/// (`request_without_layer`).
[[nodiscard]] bool place_on_project_layer(PublicationBuildRequest& request, const SharedStratum& layer,
                                          std::vector<BuildSource>* layer_sources = nullptr);

/// Whether the sources of a request made for `layer` (its documents left
/// out) may stand on it: each is a workspace source that declares no root
/// name of the layer's and none its references looked for in vain, as
/// `place_on_project_layer` asks of the sources it leaves in the request.
[[nodiscard]] bool project_layer_admits_sources(const PublicationBuildRequest& request,
                                                const library::LibraryStratum& layer);

/// The request `on_layer` was before `place_on_project_layer` put it on a
/// layer: the layer's sources (as that call handed them out) merged back
/// in URI order and `library_stratum` (the request's stratum before) in
/// the layer's place, and no document continued from a member layer's rows
/// (`place_on_member_layer` placed it). Nothing else of a request changes
/// when it is placed.
[[nodiscard]] PublicationBuildRequest request_without_layer(PublicationBuildRequest on_layer,
                                                            std::vector<BuildSource> layer_sources,
                                                            SharedStratum library_stratum);

/// Builds a member layer: a project layer (as `build_project_layer_stratum`)
/// that holds, beside the library sources and unchanged workspace documents
/// among `sources`, the root elements of the workspace source `uri` outside
/// `live` (ordinals, ascending, in the order of the document's root element
/// rows: what `root_elements_reading` gives for a changed root element), its
/// frozen members. Their rows are those of the whole text's lowering; the
/// layer's seed names only theirs. Refused ({LibraryConstruction, ...}, no
/// layer) when `uri` is not a workspace source, its text has a parse
/// finding, a recovered region or a root element that does not lower to
/// exactly one root element row, `live` is empty, not ascending, out of
/// range or every root element, or a live root element is anonymous (an
/// anonymous root element's ordinal counts those before it); other failures
/// as for a library stratum. With `built_from`, the publication just built
/// of the same sources, the layer's resolution takes what that build
/// settled for the layer's rows instead of resolving them again (when every
/// row of the layer is found there; else it resolves them).
[[nodiscard]] Outcome<SharedStratum, PublicationBuildFailure> build_member_layer_stratum(
    PublicationBuilder& builder, std::vector<BuildSource> sources, std::string_view uri,
    std::span<const std::uint32_t> live, SharedCancellationToken cancellation, LibraryBaseline library_baseline,
    std::shared_ptr<const publication::SemanticPublication> built_from = nullptr);

/// Builds a member layer whose units are the first-level members of the
/// one root package of the workspace source `uri`: the layer holds,
/// beside the library sources and unchanged workspace documents among
/// `sources`, every row of that document but those of the members of the
/// package's body that begin at `live` (byte offsets of its text,
/// ascending; members with a body), as the whole text's lowering makes
/// them; a build on it lowers, resolves, indexes and checks those
/// members' rows, owned by the layer's package row. Refused ({LibraryConstruction,
/// ...}, no layer) when `uri` is not a workspace source, its text has a
/// parse finding or a recovered region, it lowers to other than one root
/// element row, a package's; `live` is empty, not ascending or names no
/// such member; an alias of the package (or of a package owning a live
/// member) names a live member, or a package around one, by a segment; a
/// live member is anonymous, or shares a name or short name with a member
/// of its package outside the live ones. The package may import: the live members widen to every
/// first-level member one of whose references reads a live member's name
/// (the first segment of a reference, or the second after the package's
/// name: an import of a live member, `import A::B::**` with `A` live, or a
/// name found through one), and to those that read theirs, so that no
/// frozen import table or look-up meets a live row (the layer's
/// `live_members` are the widened ones). Refused too when such a reference
/// lies where its rows cannot be live: in the package's own imports
/// (`import Definitions::*` with `Definitions` live: its outcome, the
/// package's import tables and the outcomes of the frozen rows that find
/// names through it would lead into the live rows; "the package's own
/// import reads the live member ..."), a member without a body, or another
/// workspace document; or when a reference outside the live members names
/// the package alone ("the package imports itself" for its own import of
/// itself). Below the first level a package's own namespace import of a
/// member live whole (`import PartDefinitions::*` in `Definitions`) stays
/// frozen and is resolved again by each build on the layer (the layer
/// keeps that member's name), unless the member imports or aliases
/// itself. The layer keeps the names its
/// workspace rows read (`frozen_reads`): a later text whose live member
/// declares one (a name a frozen member finds through the package's
/// import) is not placed on it. Other failures as for a library stratum.
/// With `built_from`, the publication just built of the same sources, the
/// layer's resolution (and its findings outside the live members) is taken
/// from it, its rows paired by the package member they lie in and their
/// rank there, as `build_member_layer_stratum` does by root element (when
/// every row of the layer is found there; else it resolves them). The names
/// `spelled_before` (a name's spelling before the letter typed into it)
/// are read as names the live members declare: what reads them is live
/// too.
[[nodiscard]] Outcome<SharedStratum, PublicationBuildFailure> build_package_member_layer_stratum(
    PublicationBuilder& builder, std::vector<BuildSource> sources, std::string_view uri,
    std::span<const std::uint32_t> live, SharedCancellationToken cancellation, LibraryBaseline library_baseline,
    std::shared_ptr<const publication::SemanticPublication> built_from = nullptr,
    std::span<const std::string> spelled_before = {});

/// The units of a layer of the members of the one root package of the
/// workspace source `source` (of a text of several root elements with
/// syntax errors, the root package that holds `at`; the members with a
/// body of that package and of the packages inside it, at any depth; in a
/// text with syntax errors as in a clean one) that hold the bytes `at`,
/// innermost first (the first-level member last). None when its text
/// cannot be taken apart so (as `build_package_member_layer_stratum`
/// takes it).
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> package_member_units_holding(
    PublicationBuilder& builder, const BuildSource& source, sysml_parser::Span at);

/// What a layer of those members asked for the units that hold `asked`
/// (each the innermost one around it; the root package the first holds)
/// would keep live: the units widened to those the text's syntax errors
/// damage and to those whose references read them, as
/// `build_package_member_layer_stratum` widens them (their spans,
/// ascending; with no `spelled_before`), or why it would refuse them
/// before it builds anything.
struct PackageMemberLiveSet {
  std::vector<sysml_parser::Span> live;
  std::optional<std::string> refused;
};
[[nodiscard]] PackageMemberLiveSet package_member_layer_live(PublicationBuilder& builder, const BuildSource& source,
                                                             std::span<const sysml_parser::Span> asked);

/// Whether a stratum is a member layer, and the URI of the document it
/// holds some root elements of.
[[nodiscard]] std::optional<std::string> member_layer_document(const library::LibraryStratum& stratum);
/// Whether a member layer's resolution was taken from the publication built
/// just before it (`build_member_layer_stratum` with `built_from`, every row
/// found there) rather than made whole.
[[nodiscard]] bool member_layer_resolution_given(const library::LibraryStratum& stratum) noexcept;
/// Whether a member layer was made on the library stratum the builder
/// holds (the library's rows read as they are, the document's alone
/// resolved, indexed and checked) rather than of every source.
[[nodiscard]] bool member_layer_made_on_library(const library::LibraryStratum& stratum) noexcept;
/// Whether `publication` was built on `layer` as it stands (the move of a
/// publication to a text changed between tokens serves only a publication
/// over the stratum the next request stands on).
[[nodiscard]] bool built_on(const publication::SemanticPublication& publication, const library::LibraryStratum& layer);
/// Whether a stratum is a member layer of the document `uri` that keeps its
/// root element `root` (an ordinal) live, i.e. one made for a change there.
[[nodiscard]] bool member_layer_keeps_live(const library::LibraryStratum& stratum, std::string_view uri,
                                           std::uint32_t root);
/// The spans (in the layer's text, ascending) of the live members of a
/// member layer whose units are the first-level members of its document's
/// root package (`build_package_member_layer_stratum`); empty for any other
/// stratum.
[[nodiscard]] std::span<const sysml_parser::Span> member_layer_live_members(const library::LibraryStratum& stratum);

/// Puts a request on a member layer when the layer serves it: the layer
/// holds the request's library stratum's documents first, unchanged; each
/// of its other workspace documents but the edited one is among the sources
/// unchanged (as for `place_on_project_layer`); no other source declares a
/// root name of the layer's seed or one it looked for in vain; and the
/// edited document's new text has as many root elements as the layer's,
/// none of the live ones (those the layer does not hold) declares such a
/// name, every parse finding and recovered region lies inside a live root
/// element, no live root element is anonymous, and every frozen root
/// element is the same text at the same place: the text before the change
/// holds those before it, and the text after it those after it, moved by
/// the change (a recovery that reads past a live root element's end, or a
/// root element more or fewer, is refused). When those after it stand elsewhere (the change adds or
/// takes bytes, lines or characters), the layer is moved to the new text
/// first (its rows, name ranges, position entries and findings of the
/// document past the change moved by the change), refused when a row of it
/// touches the change or the parser's records past the change are not the
/// same at the same numbers; the request's `library_stratum` is then the
/// moved layer, which is the layer to keep for the next edit (each move is
/// by one edit's change). The layer's documents
/// then leave the sources but the edited one, which the build continues:
/// its live root elements are lowered, resolved, indexed and checked over
/// the layer's rows, and its findings are the layer's and the build's. The
/// identity stays the full build's. False, and the request untouched, when
/// the layer does not serve it. `layer_sources` as for
/// `place_on_project_layer` (the edited document stays in the request).
[[nodiscard]] bool place_on_member_layer(PublicationBuildRequest& request, const SharedStratum& layer,
                                         std::vector<BuildSource>* layer_sources = nullptr);

/// Runs a request; a pipeline error becomes {ModelConstruction, its text}
/// (or {Cancelled, ...}).
[[nodiscard]] Outcome<FinishedBuild, PublicationBuildFailure> execute_build_request(PublicationBuildRequest request);
/// The same, keeping the publication only.
[[nodiscard]] Outcome<publication::SemanticPublication, PublicationBuildFailure> run_publication_build(
    PublicationBuildRequest request);

}  // namespace velmar::sysml_resolution::pipeline
