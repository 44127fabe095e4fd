#pragma once

// The library stratum: the library sources of a workspace (standard
// library, registered libraries, admitted dependencies) built once through
// the publication pipeline and kept, while their digest is unchanged, in
// the form later builds reuse: the parsed documents (shared syntax trees and
// parse findings), the seed tables of the analysis (with the library's
// publication), the library's finished lowering that the joins of later
// builds start from, the source manifest and the set of source URIs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lower/model.hpp"
#include "resolve/seed.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::publication {
struct SemanticPublication;
}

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

/// The resolution seed of a stratum, with the library's whole publication
/// (the seed's resolved model is part of it) and the check stage's tables
/// over the library's elements.
struct LibraryStratumSummary : resolve::ResolutionSeed {
  /// The library's publication; null in a summary made by hand.
  std::shared_ptr<const publication::SemanticPublication> publication;
  /// The check stage's tables over the library's elements, made from
  /// `publication` once; null with it. Without them the check stage of a
  /// build on the seed walks every row.
  std::shared_ptr<const check::LibraryCheckRows> check_rows;

  /// Holds `library` (or none) as the summary's publication and its index
  /// as the seed's resolved model.
  void hold_publication(std::shared_ptr<const publication::SemanticPublication> library);
};

/// The library's lowering as the library build finished it, for the
/// workspace builds on the stratum to start their join from: its frozen
/// model (the library publication's own, shared, never copied), and per
/// library document, in document order, the stored lowering it was joined
/// from. A build whose lowering pass hands out those very documents joins
/// only its own documents onto a copy of the model; one that gets any other
/// joins every document as before.
///
/// The stratum holds those documents itself, for as long as it lives: the
/// store lets a document go after any complete pass that did not use it (a
/// build of another library selection, another layer made meanwhile), and
/// a layer is made and then stood on by builds on other threads, any time
/// later. A build on the stratum takes the stratum's own lowering of each of
/// its documents (the store is given it back where it let it go), never one
/// the store lowered again, so a member layer, whose builds can only join
/// onto its finished rows, always has them.
///
/// A stratum built without a store (a batch command's) joined lowerings that
/// no one kept: `documents` are all null and `unstored` is set. Its builds
/// never lower the library's documents again; they join their own onto the
/// model as it is (their registered documents are checked against its, URI
/// by URI). A document cut at its root elements or members (a member layer's
/// edited one) has none either.
struct LibraryLowering {
  std::shared_ptr<const lower::FrozenLoweredModel> model;
  std::vector<std::shared_ptr<const lower::LoweredDocument>> documents;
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

/// What a member layer holds of the document being edited: its URI, its
/// number among the layer's documents, the text it was built from, how many
/// root elements that text has and which of them (ordinals, ascending) the
/// layer holds.
struct MemberLayerDocument {
  std::string uri;
  lower::DocumentIdx document = 0;
  syntax::Digest digest{};
  std::uint32_t root_count = 0;
  std::vector<std::uint32_t> frozen;
  /// Per root element (ordinal), the parse's root element it is the row
  /// of (its lowering's block), and how many root elements the parse has
  /// (some lower to no row): what a new text whose frozen root elements are
  /// the same text is read by, without lowering them. Empty when unknown.
  std::vector<std::uint32_t> blocks;
  std::uint32_t block_count = 0;
  /// A layer whose units are members of the package body of its one
  /// frozen root element (`frozen` holds that one), or of the packages
  /// inside it: the spans of the live members in the layer's text,
  /// ascending, and per live member the names (and short names) of the
  /// other members of the package owning it and of the root package,
  /// sorted. Empty for a layer of root elements.
  std::vector<sysml_parser::Span> live_members;
  std::vector<std::vector<std::string>> frozen_member_names;
  /// The live members (places among `live_members`) a frozen import names,
  /// with their names: each build on the layer resolves that import again
  /// (`ResolutionSeed::retargeted_imports`), and a text placed on it keeps
  /// those names.
  std::vector<std::pair<std::uint32_t, std::string>> kept_names;
  /// For such a layer of a text of several root elements, the other root
  /// elements (the parse's, ascending) live whole beside the live members:
  /// they read what those declare.
  std::vector<std::uint32_t> live_roots;
  /// For such a layer, the names its workspace rows' references read of
  /// the package's members (first segments, and second ones after the
  /// package's name; below the first level every segment of the
  /// references that can reach inside the first-level members around the
  /// live ones): no live member may declare one.
  std::shared_ptr<const std::set<std::string, std::less<>>> frozen_reads;
  /// Whether a live member lies below the package's first level: a text
  /// placed on it must hold its parse findings outside the live members
  /// where the layer's text held them.
  bool below_first_level = false;
  /// Whether the layer's resolution was taken from the publication built
  /// just before it (every row found there) rather than made whole.
  bool resolution_given = false;
  /// Whether its findings were taken from that publication too (those of
  /// the root elements it holds) rather than made by its checks.
  bool findings_given = false;
  /// Whether it was made on the library stratum: the library's rows, index
  /// and shares read as they are, only the document's rows made (and then
  /// made one table each, so that builds on the layer read it as their
  /// base).
  bool on_library = false;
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
  /// On a member layer: the document it holds some root elements of.
  std::optional<MemberLayerDocument> member;

  /// Whether `documents` are, URI by URI and in order, the documents of
  /// `lowering`'s model (false without one). Every build on the stratum
  /// registers its documents first, in that order, so this is asked once
  /// for all of them instead of comparing every document's URI at every
  /// build. A stratum is not changed once builds stand on it.
  [[nodiscard]] bool documents_match_lowering() const;

 private:
  /// What `documents_match_lowering` found (0: not asked yet); a copy asks
  /// again.
  struct Agreement {
    Agreement() = default;
    Agreement(const Agreement&) noexcept {}
    Agreement& operator=(const Agreement&) noexcept {
      state.store(0, std::memory_order_relaxed);
      return *this;
    }
    mutable std::atomic<std::uint8_t> state{0};
  };
  Agreement agreement_;
};

/// Whether the URI is one of the stratum's source URIs (byte for byte).
[[nodiscard]] bool string_set_contains(const LibraryStratum& stratum, std::string_view uri);

using resolve::seed_matches_model;

}  // namespace velmar::sysml_resolution::library
