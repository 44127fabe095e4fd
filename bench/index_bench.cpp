// The index passes over the public SysML v2 release (standard library,
// examples and training models, lowered and joined beforehand): the element
// index, the identities (with all their tables or the ranks alone), the
// resolved expressions with their contextual pass, the folding of
// every kept expression, the typing pass, the end-feature walk and the
// inherited-member walk, each in ms per run over the whole release.
//
// Name resolution does not exist yet; the benchmark stands in for it by
// resolving every reference to the single element with its last name (when
// there is one), lists each element's owned elements as its members, and
// takes the generals of the end-feature and inherited-member walks from the
// resolved typing, specialization and subsetting references.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "release_corpus.hpp"
#include "resolution_stand_in.hpp"
#include "fold/fold.hpp"
#include "publication_index/elements.hpp"
#include "resolve/end_features.hpp"
#include "publication_index/expression_typing.hpp"
#include "publication_index/identity.hpp"
#include "publication_index/library_base.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "resolve/paths.hpp"
#include "resolve/inherited_members.hpp"

namespace {

namespace sr = velmar::sysml_resolution;
namespace lower = sr::lower;
namespace index = sr::index;
namespace resolve = sr::resolve;

struct PreparedIndexInputs {
  sr::testing::ReleaseCorpus corpus;
  lower::FinishedModel finished;
  resolve::ResolutionResults resolution;
  index::TypeIndex types;
  resolve::VisibleMemberIndex members;
  index::EdgePairs generalizations;
  std::size_t expressions = 0;
};

const PreparedIndexInputs& inputs() {
  static const PreparedIndexInputs prepared = [] {
    PreparedIndexInputs p;
    p.corpus = sr::testing::ReleaseCorpus::load();
    p.finished = p.corpus.lower(1);
    const lower::LoweredTables& t = p.finished.model.tables;
    const auto n = static_cast<std::uint32_t>(t.elements.size());
    p.resolution = sr::testing::resolve_model_by_last_name(p.finished.model);
    p.members = sr::testing::owned_elements_as_members(p.finished.model);
    for (std::size_t r = 0; r < t.references.size(); ++r) {
      const auto target = p.resolution.target_of(static_cast<lower::ReferenceIdx>(r));
      const auto kind = t.references[r].kind;
      const bool general = kind == lower::ReferenceKind::FeatureTyping ||
                           kind == lower::ReferenceKind::Specialization ||
                           (kind >= lower::ReferenceKind::Subsetting && kind <= lower::ReferenceKind::CrossSubsetting);
      if (target && general && t.references[r].element < n) {
        p.generalizations.emplace_back(t.references[r].element, *target);
      }
    }
    p.expressions = t.retained_expressions.size();
    return p;
  }();
  return prepared;
}

void describe(benchmark::State& state, const PreparedIndexInputs& p) {
  state.counters["elements"] = static_cast<double>(p.finished.model.tables.elements.size());
  state.counters["expressions"] = static_cast<double>(p.expressions);
}

void BM_IndexElements(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  for (auto _ : state) {
    auto built = index::index_elements(p.finished.model, p.resolution, {});
    benchmark::DoNotOptimize(built.value().children_by_owner.value_count());
  }
  describe(state, p);
}
BENCHMARK(BM_IndexElements)->Unit(benchmark::kMillisecond);

// The identities of every element: all tables (the order, lookup, lengths
// and same-identity chains), or the ranks alone, as a build read only by its
// checks makes them. On one thread, so that an instruction count covers
// every group.
void BM_Identities(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  const auto tables = state.range(0) != 0 ? index::IdentityTables::RanksOnly : index::IdentityTables::All;
  tbb::task_arena arena(1);
  for (auto _ : state) {
    arena.execute([&] {
      auto built = index::index_identities(p.finished.model, index::LibraryBase{}, tables);
      benchmark::DoNotOptimize(built.value().rank_rows.data());
    });
  }
  describe(state, p);
}
BENCHMARK(BM_Identities)->ArgName("ranks_only")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ResolvedExpressions(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  std::size_t contextual = 0;
  const index::ResolvedExpressionInputs in{p.finished.model, p.corpus.sources, p.resolution, p.types, p.members, {}};
  for (auto _ : state) {
    // The expressions and their contextual map.
    auto built = index::index_resolved_expressions(in);
    auto map = index::build_contextual_map(in, built.value());
    contextual = map.value().size();
    benchmark::DoNotOptimize(&built.value().expressions);
  }
  describe(state, p);
  state.counters["contextual"] = static_cast<double>(contextual);
}
BENCHMARK(BM_ResolvedExpressions)->Unit(benchmark::kMillisecond);

void BM_FoldExpressions(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  const sr::evaluate::UnitTable units;
  for (auto _ : state) {
    for (const lower::LoweredExpression& e : p.finished.model.tables.retained_expressions) {
      auto folded = sr::evaluate::fold_expression(p.corpus.sources, e, units);
      benchmark::DoNotOptimize(folded.kind);
    }
  }
  describe(state, p);
}
BENCHMARK(BM_FoldExpressions)->Unit(benchmark::kMillisecond);

void BM_TypeExpressions(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  const index::ResolvedExpressionInputs in{p.finished.model, p.corpus.sources, p.resolution, p.types, p.members, {}};
  auto built = index::index_resolved_expressions(in);
  auto map = index::build_contextual_map(in, built.value());
  const sr::model::LibraryAnchors anchors = sr::model::resolve_library_anchors(p.finished.model);
  index::AnalysisContext context{p.finished.model, p.types, anchors, p.resolution, p.members, built.value()};
  for (auto _ : state) {
    // The slots and every contextual entry.
    index::type_model_expressions(context, &map.value());
    benchmark::DoNotOptimize(&built.value().expressions);
  }
  describe(state, p);
}
BENCHMARK(BM_TypeExpressions)->Unit(benchmark::kMillisecond);

void BM_EndFeatures(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  const auto n = static_cast<std::uint32_t>(p.finished.model.tables.elements.size());
  std::size_t edges = 0;
  for (auto _ : state) {
    auto implied = index::resolve_end_features(n, p.finished.model.tables.ownership_links, p.generalizations, {});
    edges = implied.value().size();
    benchmark::DoNotOptimize(implied.value().data());
  }
  describe(state, p);
  state.counters["implied"] = static_cast<double>(edges);
}
BENCHMARK(BM_EndFeatures)->Unit(benchmark::kMillisecond);

void BM_InheritedMembers(benchmark::State& state) {
  const PreparedIndexInputs& p = inputs();
  const auto& t = p.finished.model.tables;
  const std::size_t n = t.elements.size();
  // Each type declares its first owned end, if any.
  resolve::DeclaredMembers declared(n);
  for (const lower::OwnershipLink& end : t.ownership_links) {
    if (end.owner < n && !declared.declared[end.owner] && end.kind == lower::end_kind::kElement) {
      (void)declared.record(end.owner, end.first);
    }
  }
  std::vector<std::set<std::uint32_t>> generals(n);
  for (const auto& [specific, general] : p.generalizations) generals[specific].insert(general);
  for (auto _ : state) {
    auto inherited = resolve::resolve_inherited_members_in_range(declared, generals, {}, 0, n);
    benchmark::DoNotOptimize(inherited.value().data());
  }
  describe(state, p);
}
BENCHMARK(BM_InheritedMembers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
