// The resolution results of a build: `build_resolution_results` over the
// standard library of the public release (the stratum build, no seed), over
// one small file and over each example folder on the library's seed (the
// cached stratum), in ms per run, with the outer iterations and the
// driver's own iterations. With VELMAR_BENCH_DIGEST set, each benchmark
// also prints digests of its results (outcomes, implied relationships,
// member tables, what every element inherits; then every side record and
// flag of the library-default passes and the iteration counts) to stderr,
// so that a change meant only to speed the build up can be shown to leave
// its results alone.
// The seed keeps a memo of what builds on it compute over the library's
// elements; its size after each folder's builds is a counter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "release_corpus.hpp"
#include "stratum/stratum.hpp"
#include "resolve/resolution_build.hpp"

namespace {

namespace sr = velmar::sysml_resolution;
namespace lower = sr::lower;
namespace resolve = sr::resolve;

const sr::testing::ReleaseCorpus& release() {
  static const sr::testing::ReleaseCorpus corpus = sr::testing::ReleaseCorpus::load();
  return corpus;
}

resolve::ResolutionResults build(const lower::FrozenLoweredModel& model, const sr::library::LibraryStratumSummary* seed) {
  auto built = resolve::build_resolution_results(model, seed, {});
  if (!built.ok() || !built.value()) throw std::runtime_error("build_resolution_results failed");
  return std::move(*built.value());
}

struct Library {
  lower::FinishedModel model;
  sr::library::LibraryStratumSummary seed;
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    l.model = sr::testing::lower_inputs(release().library_inputs(), 1);
    const resolve::ResolutionResults results = build(l.model.model, nullptr);
    const auto& m = l.model.model;
    for (const lower::ElementRow& row : m.tables.elements) {
      if (row.owner || row.name_state != lower::NameState::Interned) continue;
      if (const auto name = m.texts.text(row.name)) l.seed.root_names.emplace(*name);
    }
    for (std::size_t r = 0; r < results.outcomes.size(); ++r) {
      if (results.outcomes[r].is_resolved()) continue;
      const auto path = m.paths.path(m.tables.references[r].path);
      if (!path || path->segments.empty()) continue;
      if (const auto first = m.texts.text(path->segments.front())) l.seed.unresolved_first_segments.emplace(*first);
    }
    l.seed.outcomes = results.outcomes;
    l.seed.candidates = results.candidates;
    l.seed.implied_relationships = results.implied_relationships;
    l.seed.element_count = static_cast<std::uint32_t>(m.tables.elements.size());
    return l;
  }();
  return lib;
}

// FNV-1a over 32-bit words.
class ResultsDigest {
 public:
  void add(std::uint64_t v) {
    for (int i = 0; i < 2; ++i) {
      hash_ = (hash_ ^ static_cast<std::uint32_t>(v >> (32 * i))) * 0x100000001b3ull;
    }
  }
  void add(const resolve::ReferenceOutcome& o) {
    add(static_cast<std::uint64_t>(o.tag));
    add(o.target);
    add(o.first_candidate);
    add(o.candidate_count);
  }
  void add(const resolve::ScopeMemberTable& table) {
    add(table.keys().size());
    for (std::size_t k = 0; k < table.keys().size(); ++k) {
      add(table.keys()[k].has_scope() ? 1 : 0);
      add(table.keys()[k].scope());
      add(table.keys()[k].name);
      for (const std::uint32_t m : table.members_at(k)) add(m);
    }
  }
  [[nodiscard]] std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

std::uint64_t results_digest(const resolve::ResolutionResults& r) {
  ResultsDigest d;
  for (const auto& o : r.outcomes) d.add(o);
  for (const auto c : r.candidates) d.add(c);
  for (const auto& i : r.implied_relationships) {
    d.add(static_cast<std::uint64_t>(i.kind));
    d.add(i.source);
    d.add(i.target);
  }
  for (const auto& p : r.endpoint_pairs) {
    d.add(p.first_target);
    d.add(p.second_target);
  }
  for (const auto& [row, list] : r.extra_outcomes) {
    d.add(row);
    for (const auto& o : list) d.add(o);
  }
  for (const auto row : r.alias_rewritten_rows) d.add(row);
  d.add(r.non_converged ? 1 : 0);
  d.add(r.own_members);
  d.add(r.own_public_members);
  d.add(r.imported_members);
  d.add(r.imported_public_members);
  // What each element inherits, whichever element represents it.
  for (std::size_t e = 0; e < r.inheritance.representatives.size(); ++e) {
    const auto representative = r.inheritance.representatives[e];
    if (!representative) continue;
    for (const resolve::ScopeEntry entry : r.inheritance.members.entries(*representative)) {
      d.add(e);
      d.add(entry.name);
      for (const auto m : entry.members) d.add(m);
    }
  }
  d.add(r.pass_records == resolve::DefaultPassRecords{} ? 0 : 1);
  d.add(r.pass_records.constructors.size());
  for (const auto& call : r.pass_records.invocations) {
    d.add(call.expression);
    d.add(call.result);
    d.add(call.callee);
    d.add(call.callee_class);
  }
  d.add(r.pass_records.feature_chains.size());
  return d.value();
}

// Every side record and flag of the library-default passes.
std::uint64_t pass_records_digest(const resolve::ResolutionResults& r) {
  ResultsDigest d;
  const auto& p = r.pass_records;
  for (const auto& c : p.constructors) {
    for (const auto v : {c.expression, c.result, c.type}) d.add(v);
  }
  for (const auto& c : p.feature_chains) {
    for (const auto v : {c.expression, c.result, c.first, c.second, c.target, c.chain}) d.add(v);
  }
  for (const auto& o : p.operands) {
    for (const auto v : {o.expression, o.result, o.operand}) d.add(v);
  }
  d.add(p.invocations.size());
  for (const auto& l : p.control_links) {
    for (const std::uint32_t v : {l.succession, l.node, l.feature, std::uint32_t{l.end}}) d.add(v);
  }
  for (const auto& a : p.control_attachments) {
    for (const std::uint32_t v : {a.node, a.succession, std::uint32_t{a.direction}}) d.add(v);
  }
  for (const auto& t : p.payloads) {
    for (const auto v : {t.transition, t.transition_payload, t.trigger, t.accept_payload}) d.add(v);
  }
  for (const auto& s : p.source_pairs) {
    d.add(s.transition_source.value_or(~0u));
    d.add(s.succession_source.value_or(~0u));
    d.add(s.transition);
    d.add(s.succession);
  }
  for (const auto& t : p.transition_roles) {
    for (const std::uint32_t v : {t.transition, t.member, t.feature, std::uint32_t{t.role}}) d.add(v);
  }
  const auto& f = r.pass_flags;
  for (const bool b : {f.referent_missing, f.referent_incomplete, f.constructor_incomplete, f.constructor_anchor_missing,
                       f.feature_chains_incomplete, f.operands_incomplete, f.invocations_incomplete,
                       f.decision_anchor_missing, f.merge_anchor_missing, f.payload_incomplete, f.source_mismatch,
                       f.transition_roles_incomplete}) {
    d.add(b ? 1 : 0);
  }
  d.add(r.counts.outer_iterations);
  d.add(r.counts.driver_iterations);
  return d.value();
}

void report(benchmark::State& state, const std::string& name, const lower::FrozenLoweredModel& model,
            const resolve::ResolutionResults& last) {
  std::size_t resolved = 0;
  for (const auto& outcome : last.outcomes) resolved += outcome.is_resolved() ? 1 : 0;
  state.counters["references"] = static_cast<double>(model.tables.references.size());
  state.counters["resolved"] = static_cast<double>(resolved);
  state.counters["implied"] = static_cast<double>(last.implied_relationships.size());
  state.counters["outer_iterations"] = static_cast<double>(last.counts.outer_iterations);
  state.counters["driver_iterations"] = static_cast<double>(last.counts.driver_iterations);
  state.counters["repeated_steps"] = static_cast<double>(last.counts.repeated_steps);
  state.counters["converged"] = last.non_converged ? 0 : 1;
  if (std::getenv("VELMAR_BENCH_DIGEST") != nullptr) {
    std::cerr << name << " digest " << std::hex << results_digest(last) << " records " << pass_records_digest(last)
              << std::dec << "\n";
  }
}

void BM_StandardLibraryStratum(benchmark::State& state) {
  const lower::FrozenLoweredModel& model = library().model.model;
  resolve::ResolutionResults last;
  for (auto _ : state) {
    last = build(model, nullptr);
    benchmark::DoNotOptimize(last.outcomes.data());
  }
  report(state, "standard library", model, last);
}
BENCHMARK(BM_StandardLibraryStratum)->Unit(benchmark::kMillisecond);

// One small file of the release as the whole workspace, on the library's
// seed: what a build costs in the editor. The seed's shares of the
// library-default passes are made by the first build and read by the rest.
constexpr std::string_view kOneFile = "sysml/src/examples/Simple Tests/RootPackageTest.sysml";

const lower::FinishedModel& one_file_model() {
  static const lower::FinishedModel model = [] {
    std::vector<sr::testing::BuildInput> inputs = release().library_inputs();
    for (const std::size_t i : release().files_under(kOneFile)) inputs.push_back(release().input(i));
    return sr::testing::lower_inputs(inputs, 1);
  }();
  return model;
}

void BM_OneFileOnStratum(benchmark::State& state) {
  const lower::FrozenLoweredModel& model = one_file_model().model;
  const Library& lib = library();
  resolve::ResolutionResults last;
  for (auto _ : state) {
    last = build(model, &lib.seed);
    benchmark::DoNotOptimize(last.outcomes.data());
  }
  report(state, std::string(kOneFile), model, last);
}
BENCHMARK(BM_OneFileOnStratum)->Unit(benchmark::kMillisecond);

// The same with shares made anew before every build: the first build on a
// stratum, which computes the library's shares.
void BM_OneFileOnFreshShares(benchmark::State& state) {
  const lower::FrozenLoweredModel& model = one_file_model().model;
  sr::library::LibraryStratumSummary seed = library().seed;
  resolve::ResolutionResults last;
  for (auto _ : state) {
    state.PauseTiming();
    seed.pass_shares = std::make_shared<resolve::LibraryPassShares>();
    state.ResumeTiming();
    last = build(model, &seed);
    benchmark::DoNotOptimize(last.outcomes.data());
  }
  report(state, std::string(kOneFile) + " (fresh shares)", model, last);
}
BENCHMARK(BM_OneFileOnFreshShares)->Unit(benchmark::kMillisecond);

// One benchmark per example folder, on the library's seed.
void register_folders() {
  std::map<std::string, std::vector<std::size_t>> folders;
  for (const char* root : {"sysml/src/examples/", "kerml/src/examples/"}) {
    for (const std::size_t i : release().files_under(root)) {
      const std::string rest = release().names[i].substr(std::string_view(root).size());
      const auto slash = rest.find('/');
      if (slash != std::string::npos) folders[std::string(root) + rest.substr(0, slash)].push_back(i);
    }
  }
  for (const auto& [folder, files] : folders) {
    benchmark::RegisterBenchmark(("BM_ExampleFolderOnStratum/" + folder).c_str(),
                                 [folder = folder, files = files](benchmark::State& state) {
                                   std::vector<sr::testing::BuildInput> inputs = release().library_inputs();
                                   for (const std::size_t i : files) inputs.push_back(release().input(i));
                                   const lower::FinishedModel model = sr::testing::lower_inputs(inputs, 1);
                                   const Library& lib = library();
                                   // VELMAR_BENCH_UNSEEDED builds the folder with the library
                                   // and no seed, for comparing digests.
                                   const bool seeded = std::getenv("VELMAR_BENCH_UNSEEDED") == nullptr;
                                   resolve::ResolutionResults last;
                                   for (auto _ : state) {
                                     last = build(model.model, seeded ? &lib.seed : nullptr);
                                     benchmark::DoNotOptimize(last.outcomes.data());
                                   }
                                   report(state, folder, model.model, last);
                                   // What the seed's memo holds after the builds so far.
                                   state.counters["seed_memo_bytes"] = static_cast<double>(lib.seed.memo->byte_size());
                                 })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_folders();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
