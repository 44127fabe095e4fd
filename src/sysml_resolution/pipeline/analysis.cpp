#include "pipeline/analysis.hpp"

#include <algorithm>
#include <limits>

#include <tbb/task_arena.h>

#include "velmar/common/allocator.hpp"
#include "check/records.hpp"
#include "check/stage.hpp"
#include "publication_index/values.hpp"
#include "publication_index/library_base.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/publication_index/query_records.hpp"
#include "resolve/type_index.hpp"
#include "stratum/stratum.hpp"
#include "resolve/resolution_build.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// The elements of a document of a 33,000-deep expression (three a level).
constexpr std::uint32_t kHugeDocumentElements = 100'000;

// A model whose build makes tables of tens of megabytes (the sizes at which
// resolution hands its freed pages back between iterations) with a
// document of very many elements: a few very deep expressions. There the
// heaps keep the most free beside the live tables: a check of a
// 100,000-deep expression stands a tenth lower with its heaps kept tight,
// for a few percent of its time, while a workspace of 8 MB of text over
// thousands of documents gains half as much and pays more time than that.
bool large_model_of_huge_document(const lower::FrozenLoweredModel& model) {
  const auto& elements = model.tables.elements;
  if (!resolve::build_releases_freed_memory(model.tables)) return false;
  std::vector<std::uint32_t> counts(model.positions.size() + 1, 0);
  for (const lower::ElementRow& row : elements) {
    auto& count = counts[std::min<std::size_t>(row.document, counts.size() - 1)];
    if (++count >= kHugeDocumentElements) return true;
  }
  return false;
}

// The threads that analyse such a model. Each thread of resolution's
// parallel passes makes work tables of its own and frees them into the heap
// it allocates from, so the resident peak grows with the threads, while the
// passes over one huge document gain nothing past a few: a check of a
// 100,000-deep expression on fifteen cores takes as long on four threads
// and stands about 6 MB lower.
constexpr int kHugeDocumentThreads = 4;

Built<AnalysisOutput> analyse(AnalysisStageInput input, bool huge_document);

// Document `d`'s run of findings in `ranges` (empty when it lies outside
// the `total` findings).
index::RangeRow findings_run(const std::vector<index::RangeRow>& ranges, std::size_t total, lower::DocumentIdx d) {
  if (d >= ranges.size()) return index::RangeRow{};
  const index::RangeRow row = ranges[d];
  return row.start <= row.end && row.end <= total ? row : index::RangeRow{};
}

// Every document of `model`, by URI (ties by document): the check stage's
// order of the findings.
std::vector<lower::DocumentIdx> documents_by_uri(const lower::FrozenLoweredModel& model) {
  const auto& positions = model.positions;
  std::vector<lower::DocumentIdx> order(positions.size());
  for (lower::DocumentIdx d = 0; d < order.size(); ++d) order[d] = d;
  std::stable_sort(order.begin(), order.end(), [&](lower::DocumentIdx a, lower::DocumentIdx b) {
    return positions[a].identity < positions[b].identity;
  });
  return order;
}

// The documents with findings to take, in the check stage's order (by URI,
// ties by document). The layer's build laid its documents' runs out in
// that order, so its documents with findings follow their runs' starts and
// only the build's own with findings (and the continued one when the
// layer holds none of its findings) are sorted and placed among them; when
// the layer's runs are not in that order after all, every document is
// sorted.
std::vector<lower::DocumentIdx> findings_order(const publication::SemanticPublication& layer,
                                               const lower::FrozenLoweredModel& model, std::uint32_t layer_documents,
                                               std::optional<lower::DocumentIdx> continued,
                                               const check::CheckedFindings& findings) {
  const auto& positions = model.positions;
  const auto count = static_cast<lower::DocumentIdx>(positions.size());
  const auto by_uri = [&](lower::DocumentIdx a, lower::DocumentIdx b) {
    return positions[a].identity < positions[b].identity;
  };
  const auto held_any = [&](lower::DocumentIdx d) {
    const index::RangeRow run = findings_run(layer.diagnostic_ranges, layer.diagnostics.size(), d);
    return run.end > run.start;
  };
  const auto made_any = [&](lower::DocumentIdx d) {
    const index::RangeRow run = findings_run(findings.ranges, findings.diagnostics.size(), d);
    return run.end > run.start;
  };
  std::vector<std::pair<std::uint32_t, lower::DocumentIdx>> starts;
  for (lower::DocumentIdx d = 0; d < std::min(layer_documents, count); ++d) {
    if (held_any(d)) starts.emplace_back(layer.diagnostic_ranges[d].start, d);
  }
  std::sort(starts.begin(), starts.end());
  std::vector<lower::DocumentIdx> held;
  held.reserve(starts.size());
  for (const auto& [start, d] : starts) held.push_back(d);
  if (!std::is_sorted(held.begin(), held.end(), by_uri)) return documents_by_uri(model);
  std::vector<lower::DocumentIdx> own;
  for (lower::DocumentIdx d = std::min(layer_documents, count); d < count; ++d) {
    if (made_any(d)) own.push_back(d);
  }
  // (The continued document's range is set even when it has none.)
  if (continued && *continued < count && !held_any(*continued)) own.push_back(*continued);
  std::stable_sort(own.begin(), own.end(), by_uri);
  std::vector<lower::DocumentIdx> order;
  order.reserve(held.size() + own.size());
  auto next = held.begin();
  for (const lower::DocumentIdx d : own) {
    const auto until = std::upper_bound(next, held.end(), d, by_uri);
    order.insert(order.end(), next, until);
    order.push_back(d);
    next = until;
  }
  order.insert(order.end(), next, held.end());
  return order;
}

// The findings of a build on a project layer: the layer's documents (the
// first `layer_documents`) keep those the layer's build gave them, the
// others those of this build's checks; each document's run follows the
// others in URI order (ties by document), as the check stage lays them out.
void take_layer_findings(const publication::SemanticPublication& layer, const lower::FrozenLoweredModel& model,
                         std::uint32_t layer_documents, std::optional<lower::DocumentIdx> continued,
                         check::CheckedFindings& findings, std::span<const syntax::TextRange> resolved_again = {}) {
  const auto& positions = model.positions;
  const std::vector<lower::DocumentIdx> order = findings_order(layer, model, layer_documents, continued, findings);
#ifndef NDEBUG
  // Checked builds: the order is that of every document sorted, less those
  // without findings to take (but the continued one).
  {
    std::vector<lower::DocumentIdx> all = documents_by_uri(model);
    const auto any = [&](lower::DocumentIdx d) {
      if (continued && d == *continued) return true;
      const index::RangeRow run = d < layer_documents
                                      ? findings_run(layer.diagnostic_ranges, layer.diagnostics.size(), d)
                                      : findings_run(findings.ranges, findings.diagnostics.size(), d);
      return run.end > run.start;
    };
    std::erase_if(all, [&](lower::DocumentIdx d) { return !any(d); });
    std::vector<lower::DocumentIdx> taken = order;
    std::erase_if(taken, [&](lower::DocumentIdx d) { return !any(d); });
    if (taken != all) throw index::InternalError("analysis: the layer's findings are taken out of the check order");
  }
#endif
  std::vector<diagnose::SemanticDiagnostic> merged;
  // Room for every finding taken at once: grown by doubling, each finding
  // would be moved again at every step.
  merged.reserve(layer.diagnostics.size() + findings.diagnostics.size());
  std::vector<index::RangeRow> ranges(positions.size(), index::RangeRow{});
  for (const lower::DocumentIdx d : order) {
    if (continued && d == *continued) {
      // The layer's findings of its root elements and this build's of the
      // others, merged in the check stage's order of one document's
      // findings (a stable merge: the layer's first among equals). The
      // parse findings are this build's alone: its checks report those of
      // the whole text's parse (a layer made of a text with syntax errors
      // holds its frozen members' too).
      const index::RangeRow held = findings_run(layer.diagnostic_ranges, layer.diagnostics.size(), d);
      const index::RangeRow made = findings_run(findings.ranges, findings.diagnostics.size(), d);
      const auto start = static_cast<std::uint32_t>(merged.size());
      std::uint32_t a = held.start;
      std::uint32_t b = made.start;
      // The layer's finding of an import each build resolves again (its
      // target a live member, which the layer lacks) is not this build's.
      const auto skipped = [&](const diagnose::SemanticDiagnostic& finding) {
        if (!finding.semantic) return true;
        return finding.code == diagnose::DiagnosticCode(diagnose::DiagnosticTag::UnresolvedImportTarget) &&
               std::find(resolved_again.begin(), resolved_again.end(), finding.range) != resolved_again.end();
      };
      while (a < held.end && skipped(layer.diagnostics[a])) ++a;
      while (a < held.end || b < made.end) {
        const bool take_made =
            a == held.end || (b < made.end && check::finding_less(findings.diagnostics[b], layer.diagnostics[a]));
        if (take_made) {
          merged.push_back(std::move(findings.diagnostics[b++]));
        } else {
          merged.push_back(layer.diagnostics[a++]);
        }
        while (a < held.end && skipped(layer.diagnostics[a])) ++a;
      }
      ranges[d] = index::RangeRow{start, static_cast<std::uint32_t>(merged.size())};
      continue;
    }
    const bool from_layer = d < layer_documents;
    const auto& source = from_layer ? layer.diagnostics : findings.diagnostics;
    const index::RangeRow run = from_layer ? findings_run(layer.diagnostic_ranges, source.size(), d)
                                           : findings_run(findings.ranges, source.size(), d);
    if (run.end == run.start) continue;
    const auto start = static_cast<std::uint32_t>(merged.size());
    if (from_layer) {
      merged.insert(merged.end(), source.begin() + run.start, source.begin() + run.end);
    } else {
      merged.insert(merged.end(), std::make_move_iterator(findings.diagnostics.begin() + run.start),
                    std::make_move_iterator(findings.diagnostics.begin() + run.end));
    }
    ranges[d] = index::RangeRow{start, static_cast<std::uint32_t>(merged.size())};
  }
  findings.diagnostics = std::move(merged);
  findings.ranges = std::move(ranges);
}

// The check stage's findings made of findings given per document: the
// checked documents' runs in URI order (ties by document), as the stage lays
// them out; none when the list does not cover the model.
std::optional<check::CheckedFindings> findings_as_given(const lower::FrozenLoweredModel& model,
                                                        std::span<const std::string> scope,
                                                        const GivenFindings& given) {
  const auto& positions = model.positions;
  if (given.size() != positions.size()) return std::nullopt;
  std::vector<lower::DocumentIdx> units =
      check::documents_to_check(model, 0, static_cast<lower::DocumentIdx>(positions.size()), scope);
  std::stable_sort(units.begin(), units.end(), [&](lower::DocumentIdx a, lower::DocumentIdx b) {
    return positions[a].identity < positions[b].identity;
  });
  check::CheckedFindings out;
  out.ranges.assign(positions.size(), index::RangeRow{});
  for (const lower::DocumentIdx d : units) {
    const auto start = static_cast<std::uint32_t>(out.diagnostics.size());
    out.diagnostics.insert(out.diagnostics.end(), given[d].begin(), given[d].end());
    out.ranges[d] = index::RangeRow{start, static_cast<std::uint32_t>(out.diagnostics.size())};
  }
  return out;
}

#ifndef NDEBUG
// In builds with checks: where findings given for a document differ from
// those its checks make, but for the element ordinal (the given ones number
// the elements of the larger model).
std::optional<std::string> given_findings_difference(const lower::FrozenLoweredModel& model,
                                                     const check::CheckedFindings& given,
                                                     const check::CheckedFindings& made) {
  const auto run = [](const check::CheckedFindings& findings, lower::DocumentIdx d) {
    const index::RangeRow row = d < findings.ranges.size() ? findings.ranges[d] : index::RangeRow{};
    return std::span<const diagnose::SemanticDiagnostic>(findings.diagnostics)
        .subspan(row.start, row.end > row.start ? row.end - row.start : 0);
  };
  for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    const auto a = run(given, d);
    const auto b = run(made, d);
    const bool same = std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto x, auto y) {
      x.element = 0;
      y.element = 0;
      return x == y;
    });
    if (same) continue;
    std::string text = model.positions[d].identity + ": " + std::to_string(a.size()) + " findings given, " +
                       std::to_string(b.size()) + " made";
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i].code == b[i].code && a[i].range == b[i].range) continue;
      text += "; first difference at " + std::to_string(i) + " (line " + std::to_string(a[i].range.start_line + 1) +
              " given, " + std::to_string(b[i].range.start_line + 1) + " made)";
      break;
    }
    return text;
  }
  return std::nullopt;
}
#endif

}  // namespace

Duration Duration::of(std::chrono::steady_clock::duration elapsed) noexcept {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const auto total = nanos < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(nanos);
  return Duration{total / 1'000'000'000u, static_cast<std::uint32_t>(total % 1'000'000'000u)};
}

Built<AnalysisOutput> run_analysis_stage(AnalysisStageInput input) {
  const bool huge_document = input.release_between_steps && large_model_of_huge_document(input.model);
  if (huge_document && tbb::this_task_arena::max_concurrency() > kHugeDocumentThreads) {
    tbb::task_arena threads(kHugeDocumentThreads);
    return threads.execute([&] { return analyse(std::move(input), true); });
  }
  return analyse(std::move(input), huge_document);
}

namespace {

Built<AnalysisOutput> analyse(AnalysisStageInput input, bool huge_document) {
  // 1. The URIs that failure records name, made only for a failure (the
  // rows hold them, in the model's order, until the end).
  const auto uris = [&] {
    std::vector<std::string> out;
    out.reserve(input.documents.size());
    for (const lower::DocumentRow& row : input.documents) out.push_back(row.identity);
    return out;
  };
  const auto fail = [&](PipelineStage stage, const index::StorageError& error) {
    return analysis_storage_failure(stage, uris(), error);
  };
  const auto cancelled_at = [&](PipelineStage stage) {
    if (input.on_checkpoint) input.on_checkpoint(stage);
    return input.cancellation != nullptr && input.cancellation->is_cancelled();
  };

  // Such a model's one-shot build keeps its heaps tight from resolution to
  // the checks: the resident peak then follows the live tables, for a few
  // percent of the build's time in faults.
  const common::TightHeapScope tight_heap(huge_document);

  // 2-7. Resolution.
  if (cancelled_at(PipelineStage::Resolution)) return PublicationBuildError::cancelled(PipelineStage::Resolution);
  auto clock = Clock::now();
  const bool parse_errors =
      std::any_of(input.documents.begin(), input.documents.end(), [](const lower::DocumentRow& row) {
        return std::any_of(row.parse_diagnostics.begin(), row.parse_diagnostics.end(),
                           [](const auto& d) { return syntax::is_error_class(d); });
      });
  std::optional<index::TypeIndex> made_types;
  // The build before on the same layer (a keystroke's after the last
  // one's): its loop's end is where this build's loop starts.
  const resolve::LoopEnd* previous_loop = nullptr;
  if (input.previous_index != nullptr && input.seed != nullptr && input.seed->publication &&
      input.given_later == nullptr &&
      index::same_library_rows(input.previous_index->library.get(), &input.seed->publication->index())) {
    previous_loop = input.previous_index->resolution->loop_end.get();
  }
  auto resolved = resolve::build_resolution_results(input.model, input.seed, {},
                                                    {.cancellation = input.cancellation,
                                                     .type_index = &made_types,
                                                     .given_later = input.given_later.get(),
                                                     .makes_layer = input.makes_base,
                                                     .previous_loop = previous_loop});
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
  {
    const auto of = [](std::uint64_t nanoseconds) { return Duration::of(std::chrono::nanoseconds(nanoseconds)); };
    const resolve::ResolutionTimes& times = resolution.times;
    output.resolution_split.iterations = resolution.counts.outer_iterations;
    output.resolution_split.names = of(times.names);
    output.resolution_split.late_passes = of(times.late_passes);
    output.resolution_split.driver_other = of(times.driver_other);
    output.resolution_split.implied_steps = of(times.implied_steps);
    output.resolution_split.import_checks = of(times.import_checks);
    output.resolution_split.after_loop = of(times.after_loop);
  }

  // Resolution's parallel passes free their work tables in the pool
  // threads' heaps, which the steps after it on this thread do not reuse.
  const auto release_freed = [&]() {
    if (input.release_between_steps) common::release_freed_memory();
  };
  release_freed();

  // 8-12. Evaluation: the type index; with incomplete results nothing is
  // evaluated. On a stratum that keeps the library's publication, the index
  // steps read the library's rows from it and compute the workspace's.
  clock = Clock::now();
  if (cancelled_at(PipelineStage::Evaluation)) return PublicationBuildError::cancelled(PipelineStage::Evaluation);
  index::LibraryBase library;
  if (input.seed != nullptr && input.seed->publication && library::seed_matches_model(*input.seed, input.model)) {
    library = index::library_base_of(
        std::shared_ptr<const index::PublicationIndex>(input.seed->publication, &input.seed->publication->index()),
        input.model);
    if (library && (library.elements != input.seed->element_count ||
                    library.references != input.seed->covered_references())) {
      library = {};
    }
  }
  // The resolution's last step may have made the index of its final record
  // already.
  // Or the later rows were given from a build that indexed them.
  if (!made_types && input.given_later != nullptr) {
    made_types = index::given_type_index(input.model, resolution, index::type_index_base(library), *input.given_later);
  }
  auto types = made_types ? index::Indexed<index::TypeIndex>(std::move(*made_types))
                          : index::build_type_index(input.model, resolution, index::type_index_base(library));
  if (!types.ok()) return fail(PipelineStage::Evaluation, types.error());
  auto quantity_anchors = index::build_quantity_anchors(input.model, resolution, types.value(), true, library);
  if (!quantity_anchors.ok()) return fail(PipelineStage::Evaluation, quantity_anchors.error());
  std::vector<lower::SharedParsedSource> parsed_documents;
  parsed_documents.reserve(input.documents.size());
  for (const auto& row : input.documents) parsed_documents.push_back(row.parsed_source);
  const auto mode = input.evaluation_disabled   ? evaluate::EvaluationMode::Disabled
                    : resolution.non_converged ? evaluate::EvaluationMode::Skipped
                                               : evaluate::EvaluationMode::Full;
  auto values = evaluate::evaluate_values(input.model, resolution, parsed_documents, mode, library);
  output.evaluation = Duration::of(Clock::now() - clock);

  // 13-15. Indexing.
  clock = Clock::now();
  if (cancelled_at(PipelineStage::Indexing)) return PublicationBuildError::cancelled(PipelineStage::Indexing);
  index::AnalysisInput analysis;
  analysis.type_index = std::move(types).value();
  analysis.quantity_anchors = std::move(quantity_anchors).value();
  analysis.value_evaluations = std::move(values);
  analysis.resolution = std::move(resolution);
  analysis.element_flags = index::element_flags_of_memberships(input.model, library);
  analysis.library = library;
  if (input.continued_document) {
    if (!library) throw index::InternalError("analysis: a continued document whose layer the model does not match");
    analysis.continued_document = input.continued_document;
  }
  analysis.model = std::move(input.model);
  analysis.parsed_documents = std::move(parsed_documents);
  analysis.completeness_flags = completeness;
  analysis.contextual_readings = input.contextual_readings;
  analysis.makes_base = input.makes_base;
  analysis.unchecked_tables = input.keep_unchecked_index;
  analysis.previous = std::move(input.previous_index);
  auto indexed = index::build_publication_index(std::move(analysis));
  if (!indexed.ok()) return index_failure_record(uris(), indexed.error());
  output.indexing = Duration::of(Clock::now() - clock);

  // Nothing after the index reads an expression tree of this build's own,
  // but the contextual evaluations: they are made before the trees go. A
  // build without contextual readings has no own entry to evaluate, so
  // neither its map nor its evaluations read a tree: they are left to a
  // reader (no check and no finding reads them).
  if (!input.keep_expression_trees) {
    if (input.contextual_readings) {
      if (auto error = indexed.value().index.contextual_memo.error(indexed.value().index)) {
        return index_failure_record(uris(), *error);
      }
    }
    for (lower::LoweredExpression& row : indexed.value().index.model.tables.retained_expressions.edit_own_rows()) {
      row.expression.reset();
    }
  }
  release_freed();

  // 16-18. Diagnostics.
  clock = Clock::now();
  if (cancelled_at(PipelineStage::Diagnostics)) return PublicationBuildError::cancelled(PipelineStage::Diagnostics);
  auto& result = indexed.value();
  check::CheckStageInput checks;
  checks.publication = &result.index;
  checks.documents = input.documents;
  checks.check_scope = input.check_scope_entries;
  checks.library_baseline = input.library_baseline;
  checks.resolution_available = true;
  // An editor's build keeps its findings by member for the next one.
  checks.keep_member_findings = input.keep_member_findings;
  checks.previous_members = std::move(input.previous_member_findings);
  // The library's share of the check tables, when the build reads the
  // library's rows (its seed matches the model).
  if (library) checks.library_rows = input.seed->check_rows;
  // On a project layer the layer's documents were checked by the layer's
  // own build: their findings are taken from it.
  const bool on_layer = library && input.seed->workspace_layer && input.seed->publication;
  if (on_layer) checks.first_checked_document = library.documents;
  std::optional<lower::DocumentIdx> continued;
  if (input.continued_document) {
    if (!on_layer || input.seed->member_document != input.continued_document) {
      throw index::InternalError("analysis: a continued document that is not the member layer's");
    }
    continued = input.continued_document;
    checks.continued_document = continued;
  }
  // Findings given by a build of a larger model for every row of this one
  // (a member layer's, by the publication just built) are taken, not made.
  std::optional<check::CheckedFindings> given_findings;
  if (!on_layer && input.given_findings) {
    if (const auto given = input.given_findings(result.index.model)) {
      given_findings = findings_as_given(result.index.model, checks.check_scope, *given);
    }
  }
#ifndef NDEBUG
  // In builds with checks, the findings given are those the checks make.
  if (given_findings) {
    auto made = check::run_check_stage(checks);
    if (!made.ok()) throw index::InternalError("analysis: the checks of a model whose findings were given failed");
    if (auto difference = given_findings_difference(result.index.model, *given_findings, made.value())) {
      throw index::InternalError("analysis: the findings given differ from the checks' in " + *difference);
    }
  }
#endif
  index::Indexed<check::CheckedFindings> findings =
      given_findings ? index::Indexed<check::CheckedFindings>(std::move(*given_findings))
                     : check::run_check_stage(checks);
  if (!findings.ok()) return check_failure_record(uris(), findings.error());
  if (on_layer) {
    // The ranges of the layer's imports this build resolved again that now
    // resolve (the layer's build, which lacks their targets, found them
    // unresolved).
    std::vector<syntax::TextRange> resolved_again;
    if (continued && input.seed->retargeted_imports) {
      const lower::FrozenLoweredModel& model = result.index.model;
      const auto& outcomes = result.index.resolution->outcomes;
      for (const std::uint32_t r : *input.seed->retargeted_imports) {
        if (r >= model.tables.references.size() || r >= outcomes.size() || !outcomes[r].is_resolved()) continue;
        const lower::ReferenceRow& row = model.tables.references[r];
        if (row.element >= model.tables.elements.size()) continue;
        auto range = check::document_span_to_range(model, model.tables.elements[row.element].document, row.span.offset,
                                                   row.span.len);
        if (range.ok()) resolved_again.push_back(range.value());
      }
    }
    take_layer_findings(*input.seed->publication, result.index.model, library.documents, continued, findings.value(),
                        resolved_again);
  }
  output.checks = Duration::of(Clock::now() - clock);
  output.namespace_checks =
      Duration{findings.value().namespace_checks.seconds, findings.value().namespace_checks.nanoseconds};

  // 19. A run cancelled while the checks ran is discarded.
  if (cancelled_at(PipelineStage::Diagnostics)) return PublicationBuildError::cancelled(PipelineStage::Diagnostics);

  publication::SemanticPublication& publication = output.publication;
  publication.index() = std::move(result.index);
  publication.parsed_documents = std::move(result.parsed_documents);
  publication.diagnostics = std::move(findings.value().diagnostics);
  publication.diagnostic_ranges = std::move(findings.value().ranges);
  publication.completeness_flags = completeness;
  publication.member_findings = std::move(findings.value().member_findings);
  if (on_layer && !continued) {
    // Every document of the layer keeps the layer's findings.
    publication.findings_layer = input.seed->publication;
    publication.findings_layer_documents = library.documents;
  }
  output.documents = std::move(input.documents);
  return output;
}

}  // namespace

}  // namespace velmar::sysml_resolution::pipeline
