// Parse throughput over the public SysML v2 release: the import statements
// it contains, its import-heavy files, its expression-heavy files, and the
// whole corpus on one thread and on the data-parallel pool (with the
// process's peak memory), and the heap the trees of the whole corpus take
// while they are all held.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "release_sites.hpp"
#include "velmar/sysml_parser/parse.hpp"

#include "heap_accounting.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::sysml_parser::Dialect;
using velmar::sysml_parser::parse_source;

// One release file held in memory, so that no benchmark reads the disk while it is timed.
struct Document {
  std::string path;
  std::string text;
  Dialect dialect;
};

// Loaded once and never changed afterwards. import_heavy and expression_heavy keep pointers into
// this vector, and these stay valid only because of that.
const std::vector<Document>& corpus() {
  static const std::vector<Document> documents = [] {
    std::vector<Document> docs;
    const fs::path root(VELMAR_SYSML_RELEASE_DIR);
    // Without the release folder the corpus is empty; the iterator below would throw on a missing
    // path.
    if (!fs::is_directory(root)) return docs;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".sysml" && ext != ".kerml")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      docs.push_back({entry.path().string(), text.str(), ext == ".kerml" ? Dialect::KerML : Dialect::SysML});
    }
    // Directory order is not fixed, so sorting by path keeps the order of parsing, and the text of
    // release_imports, the same between runs.
    std::sort(docs.begin(), docs.end(), [](const Document& a, const Document& b) { return a.path < b.path; });
    return docs;
  }();
  return documents;
}

// Counts text and not parsed statements: "private import A::*;" counts once, and so does the same
// text inside a comment.
std::size_t count_imports(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t pos = text.find("import "); pos != std::string::npos; pos = text.find("import ", pos + 1)) ++count;
  return count;
}

// Files with at least ten import statements.
const std::vector<const Document*>& import_heavy() {
  static const std::vector<const Document*> docs = [] {
    std::vector<const Document*> out;
    for (const Document& d : corpus()) {
      if (count_imports(d.text) >= 10) out.push_back(&d);
    }
    return out;
  }();
  return docs;
}

// The tenth of the release whose text holds the most feature values and
// bracketed clauses per byte.
const std::vector<const Document*>& expression_heavy() {
  static const std::vector<const Document*> docs = [] {
    std::vector<std::pair<double, const Document*>> ranked;
    for (const Document& d : corpus()) {
      // An empty file has no density, and the division below would be by zero.
      if (d.text.empty()) continue;
      const double density =
          static_cast<double>(velmar::sysml_parser::testing::find_sites(d.text).size()) / static_cast<double>(d.text.size());
      ranked.emplace_back(density, &d);
    }
    // Highest density first, so the files to keep are at the front.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Document*> out;
    // A tenth rounded down, but at least one file: 250 ranked files keep 25 and 7 keep 1. The
    // first test covers an empty ranking, where the minimum of one would read past the end.
    for (std::size_t i = 0; i < ranked.size() && i < std::max<std::size_t>(1, ranked.size() / 10); ++i) {
      out.push_back(ranked[i].second);
    }
    return out;
  }();
  return docs;
}

// The import statement a line holds ("[visibility] import ... ;"), or "".
std::string import_statement(const std::string& line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return {};
  // Kept from before the visibility word is skipped, so the result includes it. For "  private
  // import A::*; // x", `start` is 2, `i` moves on to 10, and "private import A::*;" is returned.
  const std::size_t start = i;
  for (const char* word : {"public ", "private ", "protected "}) {
    if (line.compare(i, std::strlen(word), word) == 0) {
      i = line.find_first_not_of(" \t", i + std::strlen(word));
      break;
    }
  }
  // `i` is npos when only blanks follow the visibility word. That must be tested first, because
  // compare throws for a position past the end.
  if (i == std::string::npos || line.compare(i, 7, "import ") != 0) return {};
  const std::size_t end = line.find(';', i);
  // Takes only statements that end on their own line and have no brace before the semicolon, so an
  // import with a body is left out. With no brace on the line the search gives npos, which is not
  // below `end`.
  if (end == std::string::npos || line.find_first_of("{}", i) < end) return {};
  return line.substr(start, end + 1 - start);
}

// Every import statement of the release, one per line, repeated to 1 MiB.
const std::string& release_imports() {
  static const std::string text = [] {
    std::string imports;
    for (const Document& d : corpus()) {
      // The joined text is parsed as SysML, so KerML files add nothing to it.
      if (d.dialect != Dialect::SysML) continue;
      std::istringstream lines(d.text);
      std::string line;
      while (std::getline(lines, line)) {
        const std::string statement = import_statement(line);
        if (!statement.empty()) imports += statement + "\n";
      }
    }
    // Whole sets are appended until 1 MiB is reached, so the text ends on a full statement and may
    // run over by less than one set: a set of 300 KiB is taken four times, giving 1,200 KiB. No
    // imports leave it empty, where the loop would otherwise never end.
    std::string out;
    while (!imports.empty() && out.size() < (1u << 20)) out += imports;
    return out;
  }();
  return text;
}

double peak_memory_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is the highest value since the process began, so benchmarks
  // that ran earlier in the same process count towards it too.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ParseReleaseImportStatements(benchmark::State& state) {
  // Taken before the loop, so that loading the corpus and joining the imports are not timed.
  const std::string& text = release_imports();
  for (auto _ : state) benchmark::DoNotOptimize(parse_source(text, Dialect::SysML));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseReleaseImportStatements)->Unit(benchmark::kMillisecond);

void BM_ParseImportHeavyFiles(benchmark::State& state) {
  std::size_t bytes = 0;
  // The bytes of one sweep, multiplied by the iterations at the end. This first call also builds
  // the list outside the timed loop.
  for (const Document* d : import_heavy()) bytes += d->text.size();
  for (auto _ : state) {
    for (const Document* d : import_heavy()) benchmark::DoNotOptimize(parse_source(d->text, d->dialect));
  }
  state.counters["files"] = static_cast<double>(import_heavy().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseImportHeavyFiles)->Unit(benchmark::kMillisecond);

void BM_ParseExpressionHeavyFiles(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const Document* d : expression_heavy()) bytes += d->text.size();
  for (auto _ : state) {
    for (const Document* d : expression_heavy()) benchmark::DoNotOptimize(parse_source(d->text, d->dialect));
  }
  state.counters["files"] = static_cast<double>(expression_heavy().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseExpressionHeavyFiles)->Unit(benchmark::kMillisecond);

// `attribute x = f(f(...f(1)...));` nested `n` deep, parsed with its tree
// freed each time (what a check pays before lowering it).
void BM_ParseDeepInvocation(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  // Depth 2 gives "package P { attribute x = f(f(1)); }".
  std::string text = "package P { attribute x = ";
  for (std::size_t i = 0; i < depth; ++i) text += "f(";
  text += "1" + std::string(depth, ')') + "; }";
  for (auto _ : state) benchmark::DoNotOptimize(parse_source(text, Dialect::SysML));
  // The rate is levels times 1e-9 per second, and inverting it gives nanoseconds per level: a
  // depth of 50,000 parsed in 10 ms shows 200. Parsing that is linear in the depth gives about the
  // same figure for all three arguments.
  state.counters["ns_per_level"] = benchmark::Counter(static_cast<double>(depth) * 1e-9,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseDeepInvocation)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseCorpusSingleThread(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const Document& d : corpus()) bytes += d.text.size();
  for (auto _ : state) {
    // Each output is a temporary freed before the next file is parsed, so one tree at a time is
    // alive and freeing it is part of the time.
    for (const Document& d : corpus()) benchmark::DoNotOptimize(parse_source(d.text, d.dialect));
  }
  state.counters["files"] = static_cast<double>(corpus().size());
  state.counters["peak_MiB"] = peak_memory_mib();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseCorpusSingleThread)->Unit(benchmark::kMillisecond);

void BM_ParseCorpusParallel(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const Document& d : corpus()) bytes += d.text.size();
  const auto& docs = corpus();
  for (auto _ : state) {
    // Workers add to this at the same time, so it must be atomic. The sum also gives the parse
    // results a use, so they cannot be optimised away.
    std::atomic<std::size_t> roots{0};
    tbb::parallel_for(std::size_t{0}, docs.size(), [&](std::size_t i) {
      roots += parse_source(docs[i].text, docs[i].dialect).roots.size();
    });
    benchmark::DoNotOptimize(roots.load());
  }
  state.counters["peak_MiB"] = peak_memory_mib();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// The pool's threads do much of the work, and the CPU time of the calling thread would leave their
// share out.
BENCHMARK(BM_ParseCorpusParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every file of the corpus parsed and all the outputs held at once: the heap
// they hold and the highest heap use while they were built, per source byte.
void BM_ParseCorpusHoldAllTrees(benchmark::State& state) {
  std::size_t bytes = 0;
  // Loads the corpus before counting is turned on, so the source texts are not taken for heap held
  // by the trees.
  for (const Document& d : corpus()) bytes += d.text.size();
  double held_per_byte = 0;
  double peak_per_byte = 0;
  // Every block counted is also released while counting is on, so `live`
  // returns to where it started.
  heap::counting.store(true);
  for (auto _ : state) {
    std::vector<velmar::sysml_parser::ParseOutput> outputs;
    // Reserved before the baseline is read: the vector's own array is not counted, and no regrowth
    // adds to the peak.
    outputs.reserve(corpus().size());
    const std::int64_t baseline = heap::live.load();
    heap::peak.store(baseline);
    for (const Document& d : corpus()) outputs.push_back(parse_source(d.text, d.dialect));
    // Read while all the outputs are still alive. 24,000,000 bytes of growth over 3,000,000 source
    // bytes gives 8. Each iteration overwrites the figure, so the last one is reported.
    held_per_byte = static_cast<double>(heap::live.load() - baseline) / static_cast<double>(bytes);
    peak_per_byte = static_cast<double>(heap::peak.load() - baseline) / static_cast<double>(bytes);
    benchmark::DoNotOptimize(outputs.data());
  }
  // Turned off only after the last iteration's outputs have been freed.
  heap::counting.store(false);
  state.counters["source_bytes"] = static_cast<double>(bytes);
  state.counters["held_bytes_per_source_byte"] = held_per_byte;
  state.counters["peak_bytes_per_source_byte"] = peak_per_byte;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseCorpusHoldAllTrees)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
