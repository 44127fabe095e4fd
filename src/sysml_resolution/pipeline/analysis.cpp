#include "velmar/sysml_resolution/pipeline/analysis.hpp"

#include <algorithm>
#include <limits>

#include "velmar/sysml_resolution/index/publication_index.hpp"
#include "velmar/sysml_resolution/index/query_records.hpp"
#include "velmar/sysml_resolution/index/type_index.hpp"
#include "velmar/sysml_resolution/resolve/resolution_build.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// The category byte of a parse finding's code: from the parser's category
// (0 ordinary, 1 unsupported grammar, 2 unresolved symbol; 9 when unset).
std::uint8_t parse_code_category(const sysml_parser::ParseDiagnostic& diagnostic) noexcept {
  if (!diagnostic.category) return 9;
  switch (*diagnostic.category) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 3;
    default:
      return 9;
  }
}

// A parse finding as a publication finding. Its range is in editor
// positions; a finding without offset (or whose start cannot be placed)
// stands at the end of the text, an end that cannot be placed equals the
// start.
diagnose::SemanticDiagnostic parse_finding(const sysml_parser::ParseDiagnostic& diagnostic,
                                           const lower::DocumentPositionIndex& document) {
  const syntax::LineIndex& lines = document.line_index;
  const std::uint64_t text_end = lines.text_len;
  const std::uint64_t offset = diagnostic.offset.value_or(text_end);
  const std::uint64_t length = diagnostic.length.value_or(1);
  auto start = syntax::position_of_offset(lines, offset);
  if (!start) start = syntax::position_of_offset(lines, text_end);
  std::optional<syntax::EditorPosition> end;
  if (start && offset <= std::numeric_limits<std::uint64_t>::max() - length) {
    end = syntax::position_of_offset(lines, offset + length);
  }
  const syntax::EditorPosition from = start.value_or(syntax::EditorPosition{});
  const syntax::EditorPosition to = end.value_or(from);
  diagnose::SemanticDiagnostic finding;
  finding.document_uri = document.identity;
  finding.range = syntax::TextRange{from.line, from.character, to.line, to.character};
  finding.message = diagnostic.message;
  finding.code = diagnose::DiagnosticCode(diagnostic.code.value_or("parse_error"), parse_code_category(diagnostic));
  finding.severity = diagnostic.advisory == true ? 1 : 0;
  finding.semantic = false;
  return finding;
}

bool finding_less(const diagnose::SemanticDiagnostic& a, const diagnose::SemanticDiagnostic& b) {
  if (a.range != b.range) return a.range < b.range;
  return diagnose::diagnostic_code_str(a.code) < diagnose::diagnostic_code_str(b.code);
}

}  // namespace

Duration Duration::of(std::chrono::steady_clock::duration elapsed) noexcept {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const auto total = nanos < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(nanos);
  return Duration{total / 1'000'000'000u, static_cast<std::uint32_t>(total % 1'000'000'000u)};
}

index::Indexed<CheckedFindings> collect_document_findings(const lower::FrozenLoweredModel& model,
                                                          std::span<const lower::DocumentRow> documents,
                                                          std::span<const std::string> check_scope) {
  const auto& positions = model.positions;
  if (positions.size() >= std::numeric_limits<std::uint32_t>::max()) return index::StorageError::capacity();
  CheckedFindings out;
  out.ranges.assign(positions.size(), index::RangeRow{});
  std::vector<lower::DocumentIdx> units;
  for (lower::DocumentIdx d = 0; d < positions.size(); ++d) {
    const bool in_scope = std::find(check_scope.begin(), check_scope.end(), positions[d].identity) != check_scope.end();
    if (positions[d].source_domain == 0 || in_scope) units.push_back(d);
  }
  std::stable_sort(units.begin(), units.end(), [&](lower::DocumentIdx a, lower::DocumentIdx b) {
    return positions[a].identity < positions[b].identity;
  });
  for (const lower::DocumentIdx d : units) {
    const std::size_t first = out.diagnostics.size();
    if (d < documents.size()) {
      for (const auto& diagnostic : documents[d].parse_diagnostics) {
        out.diagnostics.push_back(parse_finding(diagnostic, positions[d]));
      }
    }
    std::stable_sort(out.diagnostics.begin() + static_cast<std::ptrdiff_t>(first), out.diagnostics.end(), finding_less);
    if (out.diagnostics.size() > std::numeric_limits<std::uint32_t>::max()) {
      return index::StorageError{index::StorageError::Kind::DocumentCapacity, d};
    }
    out.ranges[d] =
        index::RangeRow{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(out.diagnostics.size())};
  }
  return out;
}

Built<AnalysisOutput> run_analysis_stage(AnalysisStageInput input) {
  // 1. The URIs that failure records name.
  std::vector<std::string> uris;
  uris.reserve(input.model.positions.size());
  for (const auto& document : input.model.positions) uris.push_back(document.identity);
  const auto fail = [&](PipelineStage stage, const index::StorageError& error) {
    return analysis_storage_failure(stage, uris, error);
  };
  const auto cancelled_at = [&](PipelineStage stage) {
    if (input.on_checkpoint) input.on_checkpoint(stage);
    return input.cancellation != nullptr && input.cancellation->is_cancelled();
  };

  // 2-7. Resolution.
  if (cancelled_at(PipelineStage::Resolution)) return PublicationBuildError::cancelled(PipelineStage::Resolution);
  auto clock = Clock::now();
  const bool parse_errors =
      std::any_of(input.documents.begin(), input.documents.end(), [](const lower::DocumentRow& row) {
        return std::any_of(row.parse_diagnostics.begin(), row.parse_diagnostics.end(),
                           [](const auto& d) { return syntax::is_error_class(d); });
      });
  auto resolved = resolve::build_resolution_results(input.model, input.seed, {}, input.cancellation);
  if (!resolved.ok()) return fail(PipelineStage::Resolution, resolved.error());
  if (!resolved.value() || (input.cancellation != nullptr && input.cancellation->is_cancelled())) {
    return PublicationBuildError::cancelled(PipelineStage::Resolution);
  }
  resolve::ResolutionResults resolution = std::move(*resolved.value());
  std::uint8_t completeness = 0;
  if (parse_errors || !input.model.tables.recovered_member_spans.empty())
    completeness |= publication::completeness::kParseErrors;
  if (!input.model.tables.skipped_members.empty()) completeness |= publication::completeness::kUnsupported;
  if (resolution.non_converged) completeness |= publication::completeness::kIncomplete;
  AnalysisOutput output;
  output.resolve = Duration::of(Clock::now() - clock);

  // 8-12. Evaluation: the type index; with incomplete results nothing is
  // evaluated.
  clock = Clock::now();
  if (cancelled_at(PipelineStage::Evaluation)) return PublicationBuildError::cancelled(PipelineStage::Evaluation);
  auto types = index::build_type_index(input.model, resolution);
  if (!types.ok()) return fail(PipelineStage::Evaluation, types.error());
  output.evaluation = Duration::of(Clock::now() - clock);

  // 13-15. Indexing.
  clock = Clock::now();
  if (cancelled_at(PipelineStage::Indexing)) return PublicationBuildError::cancelled(PipelineStage::Indexing);
  index::AnalysisInput analysis;
  analysis.type_index = std::move(types).value();
  analysis.resolution = std::move(resolution);
  analysis.element_flags = index::element_flags_of_memberships(input.model);
  analysis.model = std::move(input.model);
  analysis.parsed_documents.reserve(input.documents.size());
  for (const auto& row : input.documents) analysis.parsed_documents.push_back(row.parsed_source);
  analysis.completeness_flags = completeness;
  auto indexed = index::build_publication_index(std::move(analysis));
  if (!indexed.ok()) return fail(PipelineStage::Indexing, indexed.error());
  output.indexing = Duration::of(Clock::now() - clock);

  // 16-18. Diagnostics.
  clock = Clock::now();
  if (cancelled_at(PipelineStage::Diagnostics)) return PublicationBuildError::cancelled(PipelineStage::Diagnostics);
  auto& result = indexed.value();
  auto findings = collect_document_findings(result.index.model, input.documents, input.check_scope_entries);
  if (!findings.ok()) return fail(PipelineStage::Diagnostics, findings.error());
  output.checks = Duration::of(Clock::now() - clock);

  // 19. A run cancelled while the checks ran is discarded.
  if (cancelled_at(PipelineStage::Diagnostics)) return PublicationBuildError::cancelled(PipelineStage::Diagnostics);

  publication::SemanticPublication& publication = output.publication;
  publication.index = std::move(result.index);
  publication.parsed_documents = std::move(result.parsed_documents);
  publication.diagnostics = std::move(findings.value().diagnostics);
  publication.diagnostic_ranges = std::move(findings.value().ranges);
  publication.completeness_flags = completeness;
  output.documents = std::move(input.documents);
  return output;
}

}  // namespace velmar::sysml_resolution::pipeline
