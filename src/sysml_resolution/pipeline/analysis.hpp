#pragma once

// The analysis stage: the last step of a build before its publication is
// assembled. Four steps in a fixed order, each timed and each after a
// cancellation checkpoint: resolution, evaluation (type index, operand
// resolutions, values), indexing (the publication index) and diagnostics
// (the checks), then one more checkpoint. It runs on the build's thread and
// consumes its inputs.
//
// Resolution builds the results with the library stratum's seed; when it
// does not converge the publication is marked incomplete. Operand
// resolution and evaluation are not part of this build yet: nothing is
// evaluated.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "velmar/sysml_resolution/core/digests.hpp"
#include "lower/model.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/pipeline/metrics.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::library {
struct LibraryStratumSummary;
}
namespace velmar::sysml_resolution::check {
struct MemberFindings;
}

namespace velmar::sysml_resolution::pipeline {

struct AnalysisStageInput {
  lower::FrozenLoweredModel model;
  /// One record per document, in document order.
  std::vector<lower::DocumentRow> documents;
  bool evaluation_disabled = false;
  index::LibraryBaseline library_baseline = index::LibraryBaseline::NoCompatibleBaseline;
  /// Clear: no contextual readings (see `RetentionPolicy`).
  bool contextual_readings = true;
  const library::LibraryStratumSummary* seed = nullptr;
  /// On the library's seed: what a larger build settled for the later rows
  /// (see `PublicationBuildRequest::given_later_resolution`).
  std::shared_ptr<const resolve::GivenLaterRows> given_later;
  /// Findings given for the checked documents (see
  /// `PublicationBuildRequest::given_findings`); a build on a layer takes
  /// none.
  std::function<std::shared_ptr<const GivenFindings>(const lower::FrozenLoweredModel&)> given_findings;
  /// Set: the index becomes a base (see `PublicationBuildRequest::makes_base`).
  bool makes_base = false;
  /// The member layer's document this build continues (see
  /// `PublicationBuildRequest::root_elements`).
  std::optional<lower::DocumentIdx> continued_document;
  std::vector<std::string> check_scope_entries;
  /// Set: give the pages freed by each step back to the system before the
  /// next (a one-shot run, whose syntax trees are not kept, of a model well
  /// above the standard library's size).
  bool release_between_steps = false;
  /// Clear: the trees of the build's own retained expressions are released
  /// once the index is made (see `RetentionPolicy`).
  bool keep_expression_trees = true;
  /// Clear: the index tables the checks and their report do not read are
  /// dropped before the checks (see `RetentionPolicy`).
  bool keep_unchecked_index = true;
  /// Set: the checks keep one document's findings by package member for a
  /// later build (a build whose lowerings later builds reuse, and which
  /// keeps its index: an editor's); `previous_member_findings`, the last
  /// build's (see `PublicationBuildRequest`), are then reused.
  bool keep_member_findings = false;
  std::shared_ptr<const check::MemberFindings> previous_member_findings;
  /// Beside them: the last build's index, whose rows the index takes where
  /// their inputs did not change (see `index::AnalysisInput::previous`).
  std::shared_ptr<const index::PublicationIndex> previous_index;
  const CancellationToken* cancellation = nullptr;
  /// Called at each checkpoint before the token is read.
  std::function<void(PipelineStage)> on_checkpoint;
};

struct AnalysisOutput {
  /// Everything but the identity, which the pipeline adds.
  publication::SemanticPublication publication;
  std::vector<lower::DocumentRow> documents;
  Duration resolve;
  /// Where resolution spent it.
  ResolutionSplit resolution_split;
  Duration evaluation;
  Duration indexing;
  Duration checks;
  Duration namespace_checks;
};

/// The analysed and checked model, or the error of the step that stopped:
/// Cancelled(stage) at a checkpoint, or the storage failure of a step
/// (naming one document when the error names one of the build's, else every
/// document).
[[nodiscard]] Built<AnalysisOutput> run_analysis_stage(AnalysisStageInput input);


}  // namespace velmar::sysml_resolution::pipeline
