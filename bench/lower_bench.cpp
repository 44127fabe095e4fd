// Lowered-model throughput on the public SysML v2 release: joining every
// file's stored lowering into one build model and freezing it (ns per
// element), and interning the release's names (texts per second).
//
// There is no document lowering yet, so each file's stored document is made
// by lowering every multiplicity, feature value and filter condition of the
// file into a scratch model: the rows, names and paths a real lowering of
// those expressions makes.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "lower_test_support.hpp"
#include "velmar/sysml_resolution/lower/expressions.hpp"
#include "velmar/sysml_resolution/lower/helpers.hpp"

namespace {

namespace fs = std::filesystem;
namespace lower = velmar::sysml_resolution::lower;

struct StoredRelease {
  std::vector<std::shared_ptr<const lower::LoweredDocument>> documents;
  std::vector<const lower::LoweredDocument*> views;
  std::vector<std::shared_ptr<const velmar::sysml_resolution::syntax::ParsedSource>> sources;
  std::vector<std::string> names;  // every qualified-name segment text, as written
  std::size_t elements = 0;
  std::size_t rows = 0;  // rows of all tables
};

std::size_t row_count(const lower::LoweredTables& t) {
  return t.elements.size() + t.details.size() + t.memberships.size() + t.references.size() +
         t.reference_pairs.size() + t.textual_annotations.size() + t.feature_values.size() + t.operand_lists.size() +
         t.operand_entries.size() + t.body_expressions.size() + t.chain_features.size() + t.name_expressions.size() +
         t.annotation_links.size() + t.skipped_members.size() + t.recovered_member_spans.size() +
         t.retained_expressions.size() + t.quantity_units.size() + t.filter_conditions.size() + t.invocations.size() +
         t.triggers.size() + t.expression_checks.size() + t.assignments.size() + t.ownership_links.size();
}

const StoredRelease& release() {
  static const StoredRelease stored = [] {
    StoredRelease r;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(VELMAR_SYSML_RELEASE_DIR)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".sysml" || ext == ".kerml")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      const auto dialect = path.extension() == ".kerml" ? velmar::sysml_parser::Dialect::KerML
                                                        : velmar::sysml_parser::Dialect::SysML;
      lower::testing::Lowering l(text.str(), dialect);
      const lower::ElementIdx owner = l.make_owner();
      for (const auto* m : l.sites.multiplicities) {
        l.model.tables.details[owner].multiplicity =
            lower::ValueBox<lower::LoweredMultiplicityRange>(lower::lower_multiplicity_range(*m));
        (void)lower::lower_expression(l.model, l.document, owner, *m->payload.upper);
      }
      for (const auto* v : l.sites.values) (void)lower::lower_feature_value(l.model, l.document, owner, *v);
      for (const auto* f : l.sites.filters) (void)lower::lower_expression(l.model, l.document, owner, *f);
      for (std::uint32_t q = 0; q < l.source->output().qualified_names.size(); ++q) {
        (void)lower::record_qualified_reference(l.model, l.document, owner, q, lower::ReferenceKind::FeatureTyping);
      }
      for (const auto& segment : l.source->output().name_segments) {
        r.names.emplace_back(l.source->text().substr(segment.span.offset, segment.span.len));
      }
      r.sources.push_back(l.source);
      auto document = std::make_shared<const lower::LoweredDocument>(lower::freeze_lowered_document(std::move(l.model)));
      r.elements += document->tables.elements.size();
      r.rows += row_count(document->tables);
      r.views.push_back(document.get());
      r.documents.push_back(std::move(document));
    }
    return r;
  }();
  return stored;
}

void BM_JoinAndFinish(benchmark::State& state) {
  const StoredRelease& r = release();
  for (auto _ : state) {
    lower::LoweredModel build;
    std::vector<lower::DocumentIdx> indexes;
    indexes.reserve(r.documents.size());
    for (std::size_t i = 0; i < r.documents.size(); ++i) {
      indexes.push_back(lower::insert_document_row(build, "file:///" + std::to_string(i), 0, 0,
                                                   lower::empty_text_digest(), r.sources[i], {})
                            .value());
    }
    if (!lower::join_lowered_documents(build, indexes, r.views).status.ok()) state.SkipWithError("join");
    lower::FinishedModel finished = lower::lower_finish(std::move(build));
    benchmark::DoNotOptimize(finished.model.tables.elements.data());
  }
  state.counters["elements"] = static_cast<double>(r.elements);
  state.counters["rows"] = static_cast<double>(r.rows);
  state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(r.rows) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.counters["ns_per_element"] = benchmark::Counter(static_cast<double>(r.elements) * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_JoinAndFinish)->Unit(benchmark::kMillisecond);

void BM_InternReleaseNames(benchmark::State& state) {
  const StoredRelease& r = release();
  for (auto _ : state) {
    lower::TextInterner texts;
    for (const std::string& name : r.names) benchmark::DoNotOptimize(texts.intern(name).value());
  }
  state.counters["texts"] = static_cast<double>(r.names.size());
  state.counters["texts_per_second"] =
      benchmark::Counter(static_cast<double>(r.names.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InternReleaseNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
