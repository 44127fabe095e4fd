#pragma once

// The publication pipeline: the one place where the semantic stages of a
// build are put in order. Admission (order and duplicate URIs), the parse
// pass, registration of the documents (the library stratum's first), the
// lowering pass with reuse from the lowering store, the join, the
// post-lowering pass, the analysis stage and the assembly of the
// publication. The parse and lowering passes run on the data-parallel pool
// when the request asks for it; either way their results come back in job
// order and the failure reported is that of the lowest failing job, so one
// thread and all cores build the same publication.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lower/model.hpp"
#include "pipeline/analysis.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/pipeline/metrics.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::pipeline {

/// Counts and times of one build (the fields of the "backend:publication"
/// performance event).
struct PublicationBuildOutput {
  publication::SemanticPublication publication;
  PublicationBuildMetrics metrics;
  /// One record per document, in document order.
  std::vector<lower::DocumentRow> documents;
  /// Per document, in document order, the stored lowering its rows were
  /// joined from (null for one the lowering store does not hold: a build
  /// without a store, a document cut at its root elements or members): what
  /// a library stratum keeps to start later joins from.
  std::vector<std::shared_ptr<const lower::LoweredDocument>> lowered_documents;
};

/// Runs the build a request asks for; the request is consumed.
[[nodiscard]] Built<PublicationBuildOutput> run_publication_pipeline(PublicationBuildRequest request);
/// The same, keeping the publication and its metrics only.
[[nodiscard]] Built<FinishedBuild> finish_publication_build(PublicationBuildRequest request);

// ---------------------------------------------------------------------------
// The per-document steps

/// One source to parse, with its own share of the request's authority.
struct ParseJob {
  BuildSource::TextForm text;
  std::string uri;
  syntax::Digest digest{};
  std::uint8_t dialect = 0;
  std::uint8_t kind = 0;
  std::shared_ptr<syntax::SyntaxAuthority> authority;
};

struct ParsedDocument {
  std::string uri;
  lower::SharedParsedSource syntax;
  syntax::Digest digest{};
  std::uint8_t dialect = 0;
  std::uint8_t kind = 0;
  std::vector<sysml_parser::ParseDiagnostic> parse_diagnostics;
  /// Parsed in this build or obtained through the authority (not a parse
  /// the source carried).
  bool parsed = false;
};

/// A shared text goes through the authority when the job has one; an owned
/// text is parsed afresh. Both run under the parser guard. A parse the
/// source carried is reused when its dialect is the job's; otherwise the
/// step fails at SourceAdmission.
[[nodiscard]] Built<ParsedDocument> parse_source_step(ParseJob job);

struct LoweringJob {
  lower::DocumentIdx document = 0;
  syntax::Digest digest{};
  std::uint8_t dialect = 0;
  lower::SharedParsedSource syntax;
  /// Whether the lowering goes through the store (and stays there for the
  /// builds after this one).
  bool stored = true;
  /// Whether the step releases the parse's tree once lowered: set only when
  /// the build keeps no trees and no other job of the pass shares the parse.
  bool release_tree = false;
  /// Whether the document's rows are those of the stratum's finished
  /// lowering, which the build joins onto: nothing is lowered, and the
  /// outcome holds no document.
  bool from_base = false;
  /// Set: only the root elements `roots` (ordinals, ascending) are lowered
  /// (`lower_root_elements`), the positions and records the whole text's.
  bool partial = false;
  std::vector<std::uint32_t> roots;
  /// With `partial`: the rows of `roots`' one root element cut at members
  /// of its package body (`lower_package_members`) instead.
  std::optional<PackageMemberCut> members;
};

struct LoweringStepContext {
  const CancellationToken* cancellation = nullptr;
  lower::LoweringStore* store = nullptr;
  std::uint64_t generation = 0;
  /// The URI of every registered document, by document index.
  std::span<const std::string_view> uris;
};

struct LoweringOutcome {
  std::shared_ptr<const lower::LoweredDocument> document;
  bool reused = false;
};

/// One document's lowering: Cancelled(Lowering) when the token chain is
/// cancelled; else taken from the store or lowered (and stored); a lowering
/// error fails the step at Lowering naming the document.
[[nodiscard]] Built<LoweringOutcome> lower_document_step_collect(const LoweringStepContext& context,
                                                                 const LoweringJob& job);

/// The sort key of a source kind: standard library, other libraries,
/// external sources, workspace.
[[nodiscard]] std::uint8_t source_kind_rank(std::uint8_t kind) noexcept;

}  // namespace velmar::sysml_resolution::pipeline
