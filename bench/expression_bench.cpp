// Expression parsing throughput: every feature value and bracketed clause of
// the public SysML v2 release, the expression-heavy files of the release on
// their own, and synthetic deep expressions. Bytes are the bytes of
// expression text read.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "release_sites.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"

namespace {

using namespace velmar::sysml_parser;
namespace fs = std::filesystem;

// The text and the context sit behind pointers, so moving a ReleaseFile into the vector, or
// growing the vector, leaves both at the addresses they had when the context was made from the
// text.
struct ReleaseFile {
  std::string path;
  std::unique_ptr<std::string> text;
  std::unique_ptr<ParseContext> context;
  std::vector<testing::Site> sites;
  std::size_t expression_bytes = 0;
};

// Parses every site of the file once; the bytes of expression text read.
std::size_t parse_sites(ReleaseFile& file) {
  std::size_t bytes = 0;
  ParseContext& context = *file.context;
  // Taken once before the first site; cutting back to it after each site, read or failed, keeps
  // the context's records from piling up over sites and benchmark rounds.
  const RecordMark mark = context.record_mark();
  for (const testing::Site& site : file.sites) {
    const ParseInput at = context.input_at(site.offset);
    if (site.bracket) {
      auto r = parse_multiplicity(at);
      // A site that fails to parse adds nothing. One at offset 120 whose rest starts at 131 adds
      // 11 bytes.
      if (r.ok()) bytes += r.rest().offset - site.offset;
    } else {
      auto r = parse_feature_value(at);
      if (r.ok()) bytes += r.rest().offset - site.offset;
    }
    context.truncate_records(mark);
  }
  return bytes;
}

// Loads the release on the first call and keeps it for the process. Callers hold pointers into the
// vector, so files must not be added or removed later.
std::vector<ReleaseFile>& release_files() {
  static std::vector<ReleaseFile> files = [] {
    std::vector<ReleaseFile> out;
    for (const auto& entry : fs::recursive_directory_iterator(VELMAR_SYSML_RELEASE_DIR)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".sysml" && ext != ".kerml")) continue;
      ReleaseFile file;
      file.path = entry.path().string();
      file.text = std::make_unique<std::string>(testing::read_file(entry.path()));
      file.context = std::make_unique<ParseContext>(*file.text, ext == ".kerml" ? Dialect::KerML : Dialect::SysML);
      file.sites = testing::find_sites(*file.text);
      file.expression_bytes = parse_sites(file);
      out.push_back(std::move(file));
    }
    return out;
  }();
  return files;
}

// The files whose text is most densely expressions: the top tenth by the
// share of their bytes that feature values and brackets take.
std::vector<ReleaseFile*> expression_heavy_files() {
  std::vector<ReleaseFile*> files;
  for (ReleaseFile& f : release_files()) files.push_back(&f);
  // Compares the two shares by cross-multiplying, with no division or rounding: 300 of 1,000 bytes
  // against 200 of 500 gives 150,000 against 200,000, so the second file goes first.
  std::sort(files.begin(), files.end(), [](const ReleaseFile* a, const ReleaseFile* b) {
    return a->expression_bytes * b->text->size() > b->expression_bytes * a->text->size();
  });
  // Integer division rounds down, with one file as the floor: 95 files leave 9, and 7 files leave
  // 1.
  files.resize(std::max<std::size_t>(1, files.size() / 10));
  return files;
}

void run_files(benchmark::State& state, const std::vector<ReleaseFile*>& files) {
  std::size_t bytes = 0;
  std::size_t sites = 0;
  std::size_t text = 0;
  for (const ReleaseFile* f : files) {
    sites += f->sites.size();
    text += f->text->size();
  }
  for (auto _ : state) {
    for (ReleaseFile* f : files) bytes += parse_sites(*f);
  }
  // The byte count has already grown over every round, so it is passed as it is; the site count
  // covers one pass and is multiplied by the iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(sites * state.iterations()));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["file_MB"] = static_cast<double>(text) / 1e6;
}

void BM_ReleaseValuesAndBrackets(benchmark::State& state) {
  std::vector<ReleaseFile*> files;
  for (ReleaseFile& f : release_files()) files.push_back(&f);
  run_files(state, files);
}
BENCHMARK(BM_ReleaseValuesAndBrackets)->Unit(benchmark::kMillisecond);

void BM_ExpressionHeavyReleaseFiles(benchmark::State& state) {
  run_files(state, expression_heavy_files());
  state.SetLabel(fs::path(expression_heavy_files().front()->path).filename().string() + " ...");
}
BENCHMARK(BM_ExpressionHeavyReleaseFiles)->Unit(benchmark::kMillisecond);

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Times one expression parsed to its very end: a parse that stops early, with text left over, is
// reported as an error and not as a fast result. The context is made once, outside the timed loop.
void run_text(benchmark::State& state, const std::string& text) {
  ParseContext context(text, Dialect::SysML);
  for (auto _ : state) {
    auto r = expression_as_value(context.start());
    if (!r.ok() || !r.rest().empty()) state.SkipWithError("expression not read");
    benchmark::DoNotOptimize(r);
    context.truncate_records(RecordMark{});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}

void BM_LongSum(benchmark::State& state) { run_text(state, "x" + repeat(" + 1", 200'000)); }
BENCHMARK(BM_LongSum)->Unit(benchmark::kMillisecond);

// 100,000 levels of nesting around a single name, 200,001 bytes in all, so depth and not length is
// the load.
void BM_NestedParentheses(benchmark::State& state) {
  run_text(state, repeat("(", 100'000) + "x" + repeat(")", 100'000));
}
BENCHMARK(BM_NestedParentheses)->Unit(benchmark::kMillisecond);

// Each else branch holds the next conditional, so the 50,000 of them nest to the right.
void BM_DeepConditional(benchmark::State& state) { run_text(state, repeat("if a ? b else ", 50'000) + "c"); }
BENCHMARK(BM_DeepConditional)->Unit(benchmark::kMillisecond);

void BM_QuantityArithmetic(benchmark::State& state) {
  run_text(state, "0 [m]" + repeat(" + 9.81 [m/s^2] * t ** 2 / 2 - v0.speed * t", 10'000));
}
BENCHMARK(BM_QuantityArithmetic)->Unit(benchmark::kMillisecond);

void BM_CollectionOperations(benchmark::State& state) {
  // Each arrow takes the result of the whole chain before it, 15,000 operations in one expression.
  run_text(state, "xs" + repeat("->select { in x; x > 0 }->collect { in y; y.mass }->including(a = 1)", 5'000));
}
BENCHMARK(BM_CollectionOperations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
