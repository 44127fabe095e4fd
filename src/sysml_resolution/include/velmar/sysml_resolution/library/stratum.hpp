#pragma once

// The library stratum: the library sources of a workspace (standard
// library, registered libraries, admitted dependencies) built once through
// the publication pipeline and kept, while their digest is unchanged, in
// the form later builds reuse: the parsed documents (shared syntax trees and
// parse findings), the seed tables of the analysis (with the library's
// publication), the library's finished lowering that the joins of later
// builds start from, the source manifest and the set of source URIs.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/sysml_resolution/resolve/library_memo.hpp"
#include "velmar/sysml_resolution/resolve/library_pass_shares.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::publication {
struct SemanticPublication;
}

namespace velmar::sysml_resolution::pipeline {
struct PublicationBuildMetrics;
}  // namespace velmar::sysml_resolution::pipeline

namespace velmar::sysml_resolution::check {
struct LibraryCheckRows;
}  // namespace velmar::sysml_resolution::check

namespace velmar::sysml_resolution::library {

/// One document of a stratum, as later builds register it.
struct LibraryDocument {
  std::vector<sysml_parser::ParseDiagnostic> parse_diagnostics;
  std::string uri;
  lower::SharedParsedSource syntax;
  syntax::Digest digest{};
  std::uint8_t dialect = 0;
  std::uint8_t kind = 0;
};

/// What the analysis of a later build reuses of the library's analysis
/// (the resolution seed): the outcome of every library reference, the
/// candidates of the ambiguous ones, the library's implied relationships,
/// the names of its root elements and the first segments of its unresolved
/// references, and how many elements the library has; and the memo of what
/// builds on the seed compute over the library's elements (shared by the
/// copies of a summary). A stratum built by the pipeline fills the memo
/// before it is handed out, so that its first workspace build finds it as
/// later builds do; a stratum made for all needs fills the pass shares too,
/// and one made for a batch command's single build leaves them to that
/// build, which makes them on the pool beside its run.
///
/// A stratum built by the pipeline also keeps the library's own publication,
/// frozen: the library never refers to a workspace element, so every row it
/// holds for a library element (member tables, closures, inherited members,
/// implied relationships, type and index rows) is final, and a workspace
/// build on the stratum reads those rows in place and computes only its
/// own. A summary made by hand (tests, benchmarks) has none and every build
/// on it computes the library's rows again.
struct LibraryStratumSummary {
  std::vector<resolve::ReferenceOutcome> outcomes;
  std::vector<lower::ElementIdx> candidates;
  std::vector<resolve::ImpliedRelationship> implied_relationships;
  std::set<std::string, std::less<>> root_names;
  std::set<std::string, std::less<>> unresolved_first_segments;
  std::uint32_t element_count = 0;
  std::shared_ptr<resolve::LibraryMemo> memo = std::make_shared<resolve::LibraryMemo>();
  /// The library's publication; null in a summary made by hand.
  std::shared_ptr<const publication::SemanticPublication> library;
  /// What the library-default passes of builds on the seed compute over the
  /// library's rows (shared by the copies of a summary). Without it those
  /// passes walk the whole model.
  std::shared_ptr<resolve::LibraryPassShares> pass_shares = std::make_shared<resolve::LibraryPassShares>();
  /// The check stage's tables over the library's elements, made from
  /// `library` once; null with it. Without them the check stage of a build
  /// on the seed walks every row.
  std::shared_ptr<const check::LibraryCheckRows> check_rows;

  /// The number of references the seed covers.
  [[nodiscard]] std::size_t covered_references() const noexcept { return outcomes.size(); }
};

/// The library's lowering as the library build finished it, for the
/// workspace builds on the stratum to start their join from: its frozen
/// model (the library publication's own, shared, never copied), and per
/// library document, in document order, the stored lowering it was joined
/// from. A build whose lowering pass hands out those very documents (the
/// lowering store kept them) joins only its own documents onto a copy of the
/// model; one that gets any other (a store that lowered a document again, or
/// none) joins every document as before. The documents are held weakly, so
/// the stratum keeps no lowering alive that the store has let go.
///
/// A stratum built without a store (a batch command's) joined lowerings that
/// no one kept: `documents` are all expired and `unstored` is set. Its builds
/// never lower the library's documents again; they join their own onto the
/// model as it is (their registered documents are checked against its, URI
/// by URI).
struct LibraryLowering {
  std::shared_ptr<const lower::FrozenLoweredModel> model;
  std::vector<std::weak_ptr<const lower::LoweredDocument>> documents;
  bool unstored = false;
};

/// What the builds on a stratum read of the library beyond its model: a
/// batch command's one build reads neither its syntax trees nor its
/// contextual readings.
struct StratumNeeds {
  bool syntax_trees = true;
  bool contextual_readings = true;
  [[nodiscard]] bool all() const noexcept { return syntax_trees && contextual_readings; }
};

struct LibraryStratum {
  /// In the library build's document order.
  std::vector<LibraryDocument> documents;
  LibraryStratumSummary seed;
  /// The library's finished lowering; null in a stratum made by hand.
  std::shared_ptr<const LibraryLowering> lowering;
  /// The manifest entry of every library source, in URI order.
  std::vector<sysml_source::SourceManifestEntry> manifest;
  std::set<std::string, std::less<>> source_uris;
  /// The needs it was made for: without trees, each library syntax tree was
  /// released once lowered; without readings, none was made. Such a stratum
  /// serves the one build of a batch command that reads neither, never an
  /// editor.
  StratumNeeds made_for;
};

/// Whether the URI is one of the stratum's source URIs (byte for byte).
[[nodiscard]] bool string_set_contains(const LibraryStratum& stratum, std::string_view uri);

/// Reduces the library publication (and the pipeline's document records) to
/// the seed; a failure is the LibrarySeed failure naming every document.
[[nodiscard]] pipeline::Built<LibraryStratumSummary> summarize_library_stratum(
    const publication::SemanticPublication& publication, std::span<const lower::DocumentRow> documents);

/// Whether a model may reuse the seed: it holds at least the seed's
/// references and elements; those references are held, and those elements
/// lie, in library documents; and no root element of another document bears
/// a name of the seed's two name sets.
[[nodiscard]] bool seed_matches_model(const LibraryStratumSummary& seed, const lower::FrozenLoweredModel& model);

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

}  // namespace velmar::sysml_resolution::library
