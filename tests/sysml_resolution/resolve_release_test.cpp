// Name resolution over the standard library of the public release: it
// completes and converges, its outcomes are tallied, and lowering on one
// thread or on all cores gives the same outcomes, tables and names.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <thread>

#include <tbb/task_arena.h>

#include "release_corpus.hpp"
#include "resolve_test_support.hpp"
#include "resolve/end_features.hpp"
#include "resolve/closures.hpp"
#include "resolve/implied.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/work_lists.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

const ReleaseCorpus& standard_library() {
  static const ReleaseCorpus corpus = ReleaseCorpus::load().of_kind(1);
  return corpus;
}

const lower::FinishedModel& library_model() {
  static const lower::FinishedModel model = standard_library().lower(std::max(2u, std::thread::hardware_concurrency()));
  return model;
}

const resolve::NameResolutionOutput& library_resolution() {
  static const resolve::NameResolutionOutput output = resolve_model(library_model().model);
  return output;
}

/// Per written name, how many references of each listed outcome it has.
void print_open_references(const lower::FrozenLoweredModel& model, const resolve::NameResolutionOutput& out,
                           std::initializer_list<resolve::ReferenceOutcomeTag> tags) {
  std::map<std::string, std::array<std::size_t, 5>> open;
  for (std::size_t r = 0; r < out.outcomes.size(); ++r) {
    const auto tag = out.outcomes[r].tag;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) continue;
    const auto& row = model.tables.references[r];
    std::string written;
    if (const auto path = model.paths.path(row.path)) {
      for (const auto segment : path->segments) {
        if (!written.empty()) written += "::";
        written += model.texts.text(segment).value_or("?");
      }
    }
    written += " (" + std::string(lower::reference_kind_name(row.kind)) + ")";
    ++open[written].at(static_cast<std::size_t>(tag));
  }
  for (const auto& [written, counts] : open) {
    std::cout << "  open " << written << ":";
    for (const auto tag : tags) std::cout << " " << counts.at(static_cast<std::size_t>(tag));
    std::cout << "\n";
  }
}

// The items of `all` whose mark in `held_back` is 0, in order.
template <class Items>
Items not_held_back(const Items& all, const std::vector<std::uint8_t>& held_back) {
  Items kept;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (held_back[k] == 0) kept.push_back(all[k]);
  }
  return kept;
}

// Every (key, member) pair of a member table, in the table's order.
std::vector<resolve::ScopeMemberPair> member_pairs(const resolve::ScopeMemberTable& table) {
  const resolve::ScopeMemberTable flat = table.flattened();
  std::vector<resolve::ScopeMemberPair> pairs;
  for (std::size_t k = 0; k < flat.keys().size(); ++k) {
    for (const resolve::ElementIdx m : flat.members_at(k)) pairs.push_back({flat.keys()[k], m});
  }
  return pairs;
}

TEST(ResolveRelease, TheStandardLibraryResolvesAndConverges) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& out = library_resolution();
  EXPECT_FALSE(out.non_converged);
  EXPECT_FALSE(out.cancelled);
  ASSERT_EQ(out.outcomes.size(), model.tables.references.size());
  std::array<std::size_t, 5> tally{};
  std::map<std::string, std::array<std::size_t, 5>> by_kind;
  for (std::size_t r = 0; r < out.outcomes.size(); ++r) {
    const auto tag = static_cast<std::size_t>(out.outcomes[r].tag);
    ++tally.at(tag);
    ++by_kind[std::string(lower::reference_kind_name(model.tables.references[r].kind))].at(tag);
  }
  std::cout << "standard library: " << model.tables.elements.size() << " elements, " << out.outcomes.size()
            << " references: resolved " << tally[0] << ", unresolved " << tally[1] << ", ambiguous " << tally[2]
            << ", pending " << tally[3] << ", not converged " << tally[4] << "; import iterations "
            << out.counts.import_iterations << ", name iterations " << out.counts.name_iterations
            << ", inherited pairs " << out.inheritance.members.pair_count() << "\n";
  for (const auto& [kind, counts] : by_kind) {
    if (counts[0] == std::accumulate(counts.begin(), counts.end(), std::size_t{0})) continue;
    std::cout << "  " << kind << ": " << counts[0] << " " << counts[1] << " " << counts[2] << " " << counts[3] << " "
              << counts[4] << "\n";
  }
  // What stays open, by written name (the names that only the library's
  // implied supertypes bring, and a unit declared in two imported packages).
  print_open_references(model, out, {resolve::ReferenceOutcomeTag::Unresolved, resolve::ReferenceOutcomeTag::Ambiguous});
  EXPECT_EQ(tally[4], 0u);
  // Every import of the library finds its target.
  for (std::size_t r = 0; r < out.outcomes.size(); ++r) {
    const auto kind = model.tables.references[r].kind;
    if (kind == lower::ReferenceKind::NamespaceImport || kind == lower::ReferenceKind::MembershipImport) {
      EXPECT_TRUE(out.outcomes[r].is_resolved()) << r;
    }
  }
}

TEST(ResolveRelease, OneThreadAndAllCoresGiveTheSameResolution) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FinishedModel single = standard_library().lower(1);
  const resolve::NameResolutionOutput one = resolve_model(single.model);
  const resolve::NameResolutionOutput& all = library_resolution();
  EXPECT_TRUE(resolve::reference_outcomes_equal(one.outcomes, all.outcomes));
  EXPECT_EQ(one.candidates, all.candidates);
  EXPECT_EQ(one.own_members, all.own_members);
  EXPECT_EQ(one.own_public_members, all.own_public_members);
  EXPECT_EQ(one.imported_members, all.imported_members);
  EXPECT_EQ(one.imported_public_members, all.imported_public_members);
  EXPECT_EQ(one.membership, all.membership);
  EXPECT_EQ(one.inheritance, all.inheritance);
  EXPECT_EQ(one.effective_names, all.effective_names);
  EXPECT_EQ(one.implied_relationships, all.implied_relationships);
  EXPECT_EQ(one.derived_relationships, all.derived_relationships);
  EXPECT_EQ(one.type_closure, all.type_closure);
  EXPECT_EQ(one.segment_outcomes, all.segment_outcomes);
  EXPECT_EQ(one.counts.lookups, all.counts.lookups);
}

// The library's type-closure edges, and the same split at the leading
// half: a base closure of the half's edges among itself, and the later
// elements' edges as they are.
struct LibraryClosureEdges {
  using Edges = std::vector<std::pair<resolve::ElementIdx, resolve::ElementIdx>>;
  std::uint32_t n = 0;
  std::uint32_t known = 0;
  Edges all;
  Edges later_edges;
  std::shared_ptr<const resolve::SupertypeClosure> base;
};

LibraryClosureEdges library_closure_edges() {
  LibraryClosureEdges out;
  const resolve::SupertypeClosure& whole = library_resolution().type_closure;
  out.n = whole.element_count();
  for (resolve::ElementIdx e = 0; e < out.n; ++e) {
    for (const resolve::ElementIdx s : whole.direct_supertypes(e)) out.all.emplace_back(e, s);
  }
  out.known = out.n / 2;
  LibraryClosureEdges::Edges base_edges;
  for (const auto& edge : out.all) {
    if (edge.first >= out.known) out.later_edges.push_back(edge);
    else if (edge.second < out.known) base_edges.push_back(edge);
  }
  out.base = std::make_shared<const resolve::SupertypeClosure>(
      resolve::closure_from_edges(out.known, base_edges).value());
  return out;
}

// The library's type closure met edge by edge, as name iterations meet it:
// its edges less a share, then the share added back in steps, each step's
// closure updated from the last where the update stands in for a search.
// Every update equals a search of the same edges, numbering included; so
// does one over a base of the leading elements.
TEST(ResolveRelease, ClosureUpdatesOverTheLibrarysEdgesEqualSearches) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Edges = LibraryClosureEdges::Edges;
  const LibraryClosureEdges edges = library_closure_edges();
  const std::uint32_t n = edges.n;
  const Edges& all = edges.all;
  const Edges& later_edges = edges.later_edges;
  const auto& base = edges.base;
  const resolve::SupertypeClosure& whole = library_resolution().type_closure;
  ASSERT_EQ(n, model.tables.elements.size());
  ASSERT_GT(all.size(), 10000u);
  for (const bool layered : {false, true}) {
    const Edges& target = layered ? later_edges : all;
    const auto search = [&](Edges edges) {
      return layered ? resolve::extend_closure(base, n, std::move(edges)).value()
                     : resolve::closure_from_edges(n, std::move(edges)).value();
    };
    std::mt19937 random(layered ? 7 : 3);
    std::vector<std::uint8_t> held_back(target.size(), 0);
    for (auto& mark : held_back) mark = random() % 50 == 0 ? 1 : 0;
    Edges edges = not_held_back(target, held_back);
    auto current = search(edges);
    std::size_t updates = 0;
    for (std::uint32_t step = 0; step < 12; ++step) {
      // A few of the held-back edges come in each step, the rest at the end.
      for (std::size_t k = 0; k < target.size(); ++k) {
        if (held_back[k] != 0 && (step == 11 || random() % 64 == 0)) {
          held_back[k] = 0;
          edges.push_back(target[k]);
        }
      }
      index::sort_unique_pairs(edges);
      const auto searched = search(edges);
      if (auto updated = resolve::update_closure(current, layered ? base.get() : nullptr, n, edges)) {
        ++updates;
        EXPECT_TRUE(updated->same_search(searched)) << "step " << step << (layered ? " over a base" : "");
        current = std::move(*updated);
      } else {
        current = searched;
      }
    }
    EXPECT_EQ(current, layered ? search(later_edges) : whole);
    std::cout << (layered ? "over a base" : "flat") << ": " << updates << " of 12 steps updated\n";
  }
}

// A closure over the frozen leading half of the library, built from the
// later half's real edges as the fixed point hands them on: a share held
// back and coming in steps while a few go away, each closure built from
// the one before. Every step equals the plain search of all edges at once,
// components, their numbering, rows and cycles alike.
TEST(ResolveRelease, ClosuresOverAFrozenHalfOfTheLibraryEqualPlainSearches) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Edges = LibraryClosureEdges::Edges;
  const LibraryClosureEdges split = library_closure_edges();
  const std::uint32_t n = split.n;
  Edges base_edges;
  for (const auto& edge : split.all) {
    if (edge.first < split.known && edge.second < split.known) base_edges.push_back(edge);
  }
  std::mt19937 random(48);
  std::vector<std::uint8_t> present(split.later_edges.size(), 1);
  for (auto& mark : present) mark = random() % 40 == 0 ? 0 : 1;
  const std::vector<lower::ReferenceRow> no_references;
  const std::vector<resolve::ReferenceOutcome> no_outcomes;
  std::optional<resolve::SupertypeClosure> previous;
  for (std::uint32_t step = 0; step < 10; ++step) {
    // Steps 4 and 5 hand on the same edges.
    if (step > 0 && step != 5) {
      for (auto& mark : present) {
        if (random() % 50 == 0) mark = mark == 0 ? 1 : 0;
      }
    }
    std::vector<resolve::ImpliedRelationship> derived;
    Edges all = base_edges;
    // Backwards, some twice: the rows are counted from any order.
    for (std::size_t k = split.later_edges.size(); k-- > 0;) {
      if (present[k] == 0) continue;
      const auto& [from, to] = split.later_edges[k];
      derived.push_back({lower::ReferenceKind::Specialization, from, to});
      if (k % 7 == 0) derived.push_back({lower::ReferenceKind::Specialization, from, to});
      all.emplace_back(from, to);
    }
    resolve::ClosureInputs inputs{model.tables.elements, no_references, no_outcomes, derived, nullptr};
    inputs.base = split.base;
    inputs.previous = previous ? &*previous : nullptr;
    const auto built = resolve::type_relationship_closure(inputs);
    ASSERT_TRUE(built.ok()) << "step " << step;
    const resolve::SupertypeClosure& closure = built.value();
    const resolve::SupertypeClosure whole = resolve::closure_from_edges(n, all).value();
    const std::string at = "step " + std::to_string(step);
    EXPECT_EQ(closure, whole) << at;
    EXPECT_EQ(closure.cyclic(), whole.cyclic()) << at;
    ASSERT_EQ(closure.component_count(), whole.component_count()) << at;
    for (resolve::ElementIdx e = split.known; e < n; ++e) {
      ASSERT_EQ(closure.component_of(e), whole.component_of(e)) << at << " element " << e;
    }
    for (std::uint32_t c = 0; c < whole.component_count(); ++c) {
      const auto a = closure.component_members(c);
      const auto b = whole.component_members(c);
      ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << at << " component " << c;
      const auto x = closure.component_successors(c);
      const auto y = whole.component_successors(c);
      ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << at << " component " << c;
      ASSERT_EQ(closure.component_cyclic(c), whole.component_cyclic(c)) << at << " component " << c;
    }
    // The same as a search of the later edges over the same base.
    Edges later(all.begin() + static_cast<std::ptrdiff_t>(base_edges.size()), all.end());
    index::sort_unique_pairs(later);
    EXPECT_TRUE(closure.same_search(resolve::extend_closure(split.base, n, later).value())) << at;
    EXPECT_TRUE(closure.extends_with(split.base.get(), n, later)) << at;
    previous = closure;
  }
}

// The library's type closure searched from its edges in the order a
// gathering meets them (shuffled, some twice), against the plain
// computation: a recursive search for the components and their completion
// order, and per component the components its members' supertypes lie in.
// Searched again after a search of another graph, it gives the same.
TEST(ResolveRelease, TheLibrarysClosureSearchMatchesAPlainSearch) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Edges = LibraryClosureEdges::Edges;
  const LibraryClosureEdges edges = library_closure_edges();
  const std::uint32_t n = edges.n;
  std::mt19937 random(48);
  Edges gathered = edges.all;
  for (std::size_t k = 0; k < edges.all.size(); k += 1 + random() % 9) gathered.push_back(edges.all[k]);
  std::shuffle(gathered.begin(), gathered.end(), random);
  const resolve::SupertypeClosure closure = resolve::closure_from_edges(n, gathered).value();
  EXPECT_EQ(closure, library_resolution().type_closure);

  // The plain search, recursive (the library's chains are short).
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> order(n, kNone);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint32_t> component_of(n, kNone);
  std::vector<std::uint32_t> stack;
  std::vector<std::vector<std::uint32_t>> members;
  std::vector<std::uint8_t> cyclic;
  std::uint32_t counter = 0;
  std::function<void(std::uint32_t)> visit = [&](std::uint32_t v) {
    order[v] = low[v] = counter++;
    stack.push_back(v);
    for (const std::uint32_t w : closure.direct_supertypes(v)) {
      if (order[w] == kNone) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (component_of[w] == kNone) {
        low[v] = std::min(low[v], order[w]);
      }
    }
    if (low[v] != order[v]) return;
    std::vector<std::uint32_t> component;
    std::uint32_t w = 0;
    do {
      w = stack.back();
      stack.pop_back();
      component_of[w] = static_cast<std::uint32_t>(members.size());
      component.push_back(w);
    } while (w != v);
    std::sort(component.begin(), component.end());
    const auto direct = closure.direct_supertypes(v);
    const bool loop = std::find(direct.begin(), direct.end(), v) != direct.end();
    cyclic.push_back(component.size() > 1 || loop ? 1 : 0);
    members.push_back(std::move(component));
  };
  for (std::uint32_t v = 0; v < n; ++v) {
    if (order[v] == kNone) visit(v);
  }
  ASSERT_EQ(closure.component_count(), members.size());
  std::vector<resolve::ElementIdx> expected_cyclic;
  for (std::uint32_t c = 0; c < members.size(); ++c) {
    const auto actual = closure.component_members(c);
    ASSERT_TRUE(std::equal(actual.begin(), actual.end(), members[c].begin(), members[c].end())) << "component " << c;
    EXPECT_EQ(closure.component_cyclic(c), cyclic[c] != 0) << "component " << c;
    if (cyclic[c] != 0) expected_cyclic.insert(expected_cyclic.end(), members[c].begin(), members[c].end());
    std::vector<std::uint32_t> successors;
    for (const std::uint32_t m : members[c]) {
      for (const std::uint32_t s : closure.direct_supertypes(m)) {
        if (component_of[s] != c) successors.push_back(component_of[s]);
      }
    }
    std::sort(successors.begin(), successors.end());
    successors.erase(std::unique(successors.begin(), successors.end()), successors.end());
    const auto rows = closure.component_successors(c);
    ASSERT_TRUE(std::equal(rows.begin(), rows.end(), successors.begin(), successors.end())) << "component " << c;
  }
  std::sort(expected_cyclic.begin(), expected_cyclic.end());
  EXPECT_EQ(closure.cyclic(), expected_cyclic);

  // Another search between two of the same edges leaves the second as the
  // first; so does the search of the same edges as they come sorted.
  EXPECT_TRUE(resolve::closure_from_edges(n, {{0, 1}, {1, 0}, {2, 2}}).ok());
  EXPECT_TRUE(resolve::closure_from_edges(n, gathered).value().same_search(closure));
  EXPECT_TRUE(resolve::closure_from_edges(n, edges.all).value().same_search(closure));
}

// The cycles alone, searched without the component rows, are those of the
// whole closure.
TEST(ResolveRelease, TheLibrarysCyclesAloneAreThoseOfItsClosures) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& out = library_resolution();
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  for (const auto kind : {resolve::ClosureKind::Specialization, resolve::ClosureKind::TypeRelationship}) {
    const resolve::ClosureInputs inputs{model.tables.elements, model.tables.references, out.outcomes,
                                        out.derived_relationships, nullptr};
    const auto cycles = resolve::later_cycle_elements(kind, inputs, true);
    const auto closure = resolve::build_supertype_closure(kind, inputs, true);
    ASSERT_TRUE(cycles.ok() && closure.ok());
    EXPECT_EQ(cycles.value(), closure.value().cyclic()) << static_cast<int>(kind);
    EXPECT_EQ(closure.value().element_count(), n);
  }
}

// The library's closure with a share of its edges held back, then coming
// in steps while a few go away, flat and over a base of the leading half:
// what may inherit otherwise between two steps is what a walk up the
// subtypes of the changed elements finds.
TEST(ResolveRelease, ClosureChangesOverTheLibrarysEdgesMatchAWalkOverTheSubtypes) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Edges = LibraryClosureEdges::Edges;
  const LibraryClosureEdges edges = library_closure_edges();
  const std::uint32_t n = edges.n;
  const std::uint32_t known = edges.known;
  const Edges& all = edges.all;
  const Edges& later_edges = edges.later_edges;
  const auto& base = edges.base;
  for (const bool layered : {false, true}) {
    const Edges& target = layered ? later_edges : all;
    const resolve::ElementIdx first = layered ? known : 0;
    const auto search = [&](Edges edges) {
      return layered ? resolve::extend_closure(base, n, std::move(edges)).value()
                     : resolve::closure_from_edges(n, std::move(edges)).value();
    };
    std::mt19937 random(layered ? 11 : 5);
    std::vector<std::uint8_t> held_back(target.size(), 0);
    for (auto& mark : held_back) mark = random() % 20 == 0 ? 1 : 0;
    const auto edges_now = [&] { return not_held_back(target, held_back); };
    auto before = search(edges_now());
    std::size_t marked = 0;
    for (std::uint32_t step = 0; step < 6; ++step) {
      for (auto& mark : held_back) {
        if (mark != 0 && random() % 3 == 0) mark = 0;
        else if (mark == 0 && random() % 2000 == 0) mark = 1;
      }
      const auto after = search(edges_now());
      const auto changed = resolve::closure_changes(&before, after, first);
      EXPECT_EQ(changed, changes_by_subtypes(before, after, first))
          << "step " << step << (layered ? " over a base" : "");
      marked += static_cast<std::size_t>(std::count(changed.begin(), changed.end(), 1));
      before = after;
    }
    EXPECT_GT(marked, 0u);
  }
}

// The library's end features met as name iterations meet them: its
// end-feature pairs with a share held back, then the share coming in steps
// (and, in a few steps, a pair going away). The walk kept from step to
// step gives what a walk anew gives, flat and over a base of the leading
// half, and most steps walk only a part of the library. A walk told only
// the generals that changed gives the same and walks the same elements.
TEST(ResolveRelease, AKeptEndFeatureWalkOverTheLibrarysEdgesEqualsWalksAnew) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto& out = library_resolution();
  auto gathered = resolve::gather_end_feature_edges(model.tables, out.outcomes, out.derived_relationships);
  ASSERT_TRUE(gathered.ok());
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  const auto& ends = model.tables.ownership_links;
  const index::PairSet stated(gathered.value().redefinitions.begin(), gathered.value().redefinitions.end());
  const index::EdgePairs& all = gathered.value().generals;
  ASSERT_GT(all.size(), 10000u);
  ASSERT_FALSE(resolve::end_feature_relationships(model.tables, gathered.value()).value().empty());
  // The leading half as a base: its pairs among itself and its stated
  // redefinitions; the later elements' pairs as they are.
  const std::uint32_t known = n / 2;
  index::EdgePairs leading;
  index::EdgePairs later;
  for (const auto& pair : all) {
    if (pair.first >= known) later.push_back(pair);
    else if (pair.second < known) leading.push_back(pair);
  }
  index::PairSet leading_stated;
  for (const auto& pair : stated) {
    if (pair.first < known && pair.second < known) leading_stated.insert(pair);
  }
  const auto base = index::end_feature_base(known, ends, leading, leading_stated);
  ASSERT_TRUE(base.ok());
  for (const bool layered : {false, true}) {
    const index::EdgePairs& target = layered ? later : all;
    std::mt19937 random(layered ? 11 : 5);
    std::vector<std::uint8_t> held_back(target.size(), 0);
    for (auto& mark : held_back) mark = random() % 50 == 0 ? 1 : 0;
    index::EndFeatureWalk kept;
    // A second walk is told, after its first update, only the generals of
    // the specifics whose pairs changed, as the name iterations tell it.
    index::EndFeatureWalk told;
    std::vector<std::vector<resolve::ElementIdx>> told_rows(n);
    const auto rows_of = [&](const index::EdgePairs& pairs) {
      std::vector<std::vector<resolve::ElementIdx>> rows(n);
      for (const auto& [specific, general] : pairs) {
        auto& row = rows[specific];
        if (std::find(row.begin(), row.end(), general) == row.end()) row.push_back(general);
      }
      return rows;
    };
    std::size_t in_part = 0;
    std::uint64_t walked = 0;
    for (std::uint32_t step = 0; step < 12; ++step) {
      // A few of the held-back pairs come in each step, the rest at the
      // end; every third step one pair goes away until the next.
      for (std::size_t k = 0; k < target.size(); ++k) {
        if (held_back[k] == 1 && (step == 11 || random() % 64 == 0)) held_back[k] = 0;
      }
      for (auto& mark : held_back) {
        if (mark == 2) mark = 0;
      }
      if (step % 3 == 1 && step < 11) held_back[random() % target.size()] = 2;
      const index::EdgePairs pairs = not_held_back(target, held_back);
      auto anew = layered ? index::resolve_end_features_from(base.value(), n, ends, pairs, stated)
                          : index::resolve_end_features(n, ends, pairs, stated);
      ASSERT_TRUE(anew.ok());
      auto updated = kept.update(n, ends, pairs, stated, layered ? &base.value() : nullptr);
      ASSERT_TRUE(updated.ok());
      EXPECT_EQ(updated.value(), anew.value()) << "step " << step << (layered ? " over a base" : "");
      const index::EndFeatureBase* known = layered ? &base.value() : nullptr;
      auto rows = rows_of(pairs);
      if (step == 0) {
        ASSERT_TRUE(told.update(n, ends, pairs, stated, known).ok());
      } else {
        std::vector<index::GeneralsEdit> edits;
        for (resolve::ElementIdx x = 0; x < n; ++x) {
          if (rows[x] != told_rows[x]) edits.push_back(index::GeneralsEdit{x, rows[x]});
        }
        auto edited = told.update_generals(n, ends, edits, stated, known);
        ASSERT_TRUE(edited.ok());
        EXPECT_EQ(edited.value(), anew.value()) << "told, step " << step << (layered ? " over a base" : "");
        // It walks what the walk given every pair walks.
        EXPECT_EQ(told.last_whole(), kept.last_whole()) << "told, step " << step;
        EXPECT_EQ(told.last_walked(), kept.last_walked()) << "told, step " << step;
      }
      told_rows = std::move(rows);
      if (!kept.last_whole()) {
        ++in_part;
        walked += kept.last_walked();
      }
    }
    EXPECT_GE(in_part, 8u) << (layered ? "over a base" : "flat");
    std::cout << (layered ? "over a base" : "flat") << ": " << in_part << " of 12 steps in part, "
              << (in_part > 0 ? walked / in_part : 0) << " of " << n << " elements walked in each\n";
  }
}

// The library's inherited members met as name iterations meet them: a
// closure with a share of the edges held back, then the share coming in
// steps. Each step's table, updated from the one before (flat, and layered
// over an empty base for some elements or all of them, as the fixed point
// keeps it), equals the table built anew over that step's closure,
// representatives included.
TEST(ResolveRelease, InheritedTableUpdatesOverTheLibrarysEdgesEqualFullBuilds) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Edges = std::vector<std::pair<resolve::ElementIdx, resolve::ElementIdx>>;
  const resolve::NameResolutionOutput& out = library_resolution();
  const resolve::ScopeMemberTable& own = out.inheritable_members ? *out.inheritable_members : out.own_members;
  const lower::LayeredView<lower::ElementRow> elements(model.tables.elements);
  const std::uint32_t n = out.type_closure.element_count();
  Edges all;
  for (resolve::ElementIdx e = 0; e < n; ++e) {
    for (const resolve::ElementIdx s : out.type_closure.direct_supertypes(e)) all.emplace_back(e, s);
  }
  std::mt19937 random(11);
  std::vector<std::uint8_t> held_back(all.size(), 0);
  for (auto& mark : held_back) mark = random() % 40 == 0 ? 1 : 0;
  // Some elements, as the fixed point asks only for the qualifying ones.
  std::vector<std::uint8_t> marks(n, 0);
  for (auto& mark : marks) mark = random() % 3 == 0 ? 1 : 0;
  const std::vector<std::uint8_t>* const some = &marks;
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto edges_now = [&] { return not_held_back(all, held_back); };
  auto before = resolve::closure_from_edges(n, edges_now()).value();
  auto flat = resolve::build_inherited_member_table(elements, own, before, nullptr).value();
  auto layered_all = resolve::layer_inherited_member_table(elements, own, empty_base, before, nullptr).value();
  auto layered_some = resolve::layer_inherited_member_table(elements, own, empty_base, before, some).value();
  for (std::uint32_t step = 0; step < 4; ++step) {
    const std::string at = "step " + std::to_string(step);
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (held_back[k] != 0 && (step == 3 || random() % 3 == 0)) held_back[k] = 0;
    }
    const auto after = resolve::closure_from_edges(n, edges_now()).value();
    const auto updated = resolve::update_inherited_member_table(elements, own, flat, before, after);
    ASSERT_TRUE(updated.ok()) << at;
    const auto built = resolve::build_inherited_member_table(elements, own, after, nullptr).value();
    EXPECT_EQ(updated.value(), built) << at;
    const auto changed = resolve::closure_changes(&before, after);
    for (const std::vector<std::uint8_t>* set : {static_cast<const std::vector<std::uint8_t>*>(nullptr), some}) {
      const resolve::InheritanceTable& previous = set == nullptr ? layered_all : layered_some;
      const auto layered = resolve::update_layered_inherited_member_table(elements, own, empty_base, after, set,
                                                                          nullptr, previous, set, changed);
      ASSERT_TRUE(layered.ok()) << at;
      const auto anew = resolve::layer_inherited_member_table(elements, own, empty_base, after, set).value();
      EXPECT_EQ(layered.value(), anew) << at << (set == nullptr ? " every element" : " some elements");
      EXPECT_EQ(layered.value().representatives, anew.representatives) << at;
      (set == nullptr ? layered_all : layered_some) = layered.value();
    }
    flat = updated.value();
    before = after;
  }
  EXPECT_EQ(before, out.type_closure);
}

// The table of every element completed from the fixed point's kind of table
// (layered over an empty base for some elements) over the library's
// closure equals the full build; so does the table name resolution ends
// with, of the library alone and with the Vehicle Example, which completes
// its fixed point's last table so.
TEST(ResolveRelease, CompletedInheritedTablesEqualFullBuilds) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& out = library_resolution();
  const resolve::ScopeMemberTable& own = out.inheritable_members ? *out.inheritable_members : out.own_members;
  const lower::LayeredView<lower::ElementRow> elements(model.tables.elements);
  const std::uint32_t n = out.type_closure.element_count();
  // A table built from a closure alone holds no renamed redefinitions: those
  // are what name resolution settled. The rows and representatives must match.
  const auto rows_of = [](resolve::InheritanceTable table) {
    table.assign_renamed({});
    return table;
  };
  const auto full = resolve::build_inherited_member_table(elements, own, out.type_closure, nullptr).value();
  EXPECT_EQ(rows_of(out.inheritance), full);
  EXPECT_FALSE(out.inheritance.renamed.empty());
  std::mt19937 random(13);
  std::vector<std::uint8_t> some(n, 0);
  for (auto& mark : some) mark = random() % 5 == 0 ? 1 : 0;
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto previous = resolve::layer_inherited_member_table(elements, own, empty_base, out.type_closure, &some);
  ASSERT_TRUE(previous.ok());
  const auto completed =
      resolve::complete_inherited_member_table(elements, own, empty_base, out.type_closure, previous.value(), &some);
  ASSERT_TRUE(completed.ok());
  EXPECT_EQ(completed.value(), full);
  EXPECT_EQ(completed.value().representatives, full.representatives);
  EXPECT_EQ(completed.value().members.base(), nullptr);

  const ReleaseCorpus& release = shared_release();
  std::vector<BuildInput> inputs;
  for (const std::size_t i : release.files_under("sysml.library/")) inputs.push_back(release.input(i));
  const std::size_t library_files = inputs.size();
  for (const std::size_t i : release.files_under("sysml/src/examples/Vehicle Example/")) {
    inputs.push_back(release.input(i));
  }
  ASSERT_GT(inputs.size(), library_files);
  const lower::FinishedModel vehicle = lower_inputs(inputs, std::max(2u, std::thread::hardware_concurrency()));
  const resolve::NameResolutionOutput with_vehicle = resolve_model(vehicle.model);
  const resolve::ScopeMemberTable& vehicle_own =
      with_vehicle.inheritable_members ? *with_vehicle.inheritable_members : with_vehicle.own_members;
  EXPECT_EQ(rows_of(with_vehicle.inheritance),
            resolve::build_inherited_member_table(lower::LayeredView<lower::ElementRow>(vehicle.model.tables.elements),
                                                  vehicle_own, with_vehicle.type_closure, nullptr)
                .value());
}

// A run seeded with the previous run's conjugation closure, the table
// along it and the own members it inherited from reads that table as it
// stands (sharing its rows) when it follows the same closure over the same
// own members, and builds its own when the own members differ; either
// table equals a full build over the run's closure and own members.
TEST(ResolveRelease, ARunOverTheSameConjugationClosureKeepsThePreviousTable) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& first = library_resolution();
  ASSERT_TRUE(first.conjugation_closure && first.conjugation_inheritance && first.conjugation_own_members);
  const lower::LayeredView<lower::ElementRow> elements(model.tables.elements);
  const auto rows_of = [](resolve::InheritanceTable table) {
    table.assign_renamed({});
    return table;
  };
  // The previous own members, or those less the pairs of their first key.
  std::vector<resolve::ScopeMemberPair> pairs = member_pairs(*first.conjugation_own_members);
  ASSERT_FALSE(pairs.empty());
  const resolve::ScopeMemberKey dropped = pairs.front().key;
  std::erase_if(pairs, [&](const resolve::ScopeMemberPair& pair) { return pair.key == dropped; });
  const resolve::ScopeMemberTable other_own = resolve::build_scope_member_table(std::move(pairs)).value();
  for (const bool same_own : {true, false}) {
    resolve::NameResolutionSeed seed;
    seed.conjugation_closure = &*first.conjugation_closure;
    seed.conjugation_inheritance = &*first.conjugation_inheritance;
    seed.conjugation_own_members = same_own ? &*first.conjugation_own_members : &other_own;
    const resolve::NameResolutionOutput next = resolve_model(model, &seed);
    ASSERT_TRUE(next.conjugation_closure && next.conjugation_inheritance && next.conjugation_own_members);
    EXPECT_TRUE(next.conjugation_closure->same_search(*first.conjugation_closure));
    EXPECT_EQ(next.conjugation_inheritance->representatives.shares(first.conjugation_inheritance->representatives),
              same_own)
        << same_own;
    EXPECT_EQ(rows_of(*next.conjugation_inheritance),
              resolve::build_inherited_member_table(elements, *next.conjugation_own_members,
                                                    *next.conjugation_closure, nullptr)
                  .value())
        << same_own;
  }
}

// A flat table updated from the previous step's flat table, as a run of
// the library's build updates the run before it, equals the full build,
// representatives included: the library's supertypes held back and coming
// in steps, its own members removed and added again between them, and a
// step where nothing changed. A table over a base is not taken as the
// previous flat table.
TEST(ResolveRelease, FlatInheritedTablesUpdatedInStepsEqualFullBuilds) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& out = library_resolution();
  const resolve::ScopeMemberTable& own = out.inheritable_members ? *out.inheritable_members : out.own_members;
  const lower::LayeredView<lower::ElementRow> elements(model.tables.elements);
  const std::uint32_t n = out.type_closure.element_count();
  using Edges = std::vector<std::pair<resolve::ElementIdx, resolve::ElementIdx>>;
  Edges edges;
  for (resolve::ElementIdx e = 0; e < n; ++e) {
    for (const resolve::ElementIdx s : out.type_closure.direct_supertypes(e)) edges.emplace_back(e, s);
  }
  const std::vector<resolve::ScopeMemberPair> all_pairs = member_pairs(own);
  // The own members without those of every eleven (by member) equal to
  // `drop`; 11 keeps them all.
  const auto own_without = [&](std::uint32_t drop) {
    std::vector<resolve::ScopeMemberPair> pairs;
    for (const resolve::ScopeMemberPair& pair : all_pairs) {
      if (drop == 11 || pair.member % 11 != drop) pairs.push_back(pair);
    }
    return resolve::build_scope_member_table(std::move(pairs)).value();
  };
  std::mt19937 random(29);
  std::vector<std::uint8_t> held_back(edges.size(), 0);
  for (auto& mark : held_back) mark = random() % 6 == 0 ? 1 : 0;
  const auto edges_now = [&] { return not_held_back(edges, held_back); };
  // (own members dropped, whether held-back supertypes come in)
  struct Step {
    std::uint32_t drop;
    bool supertypes_come;
  };
  const std::array<Step, 5> steps{{{11, false}, {4, true}, {4, false}, {7, false}, {11, true}}};
  resolve::SupertypeClosure before = resolve::closure_from_edges(n, edges_now()).value();
  resolve::ScopeMemberTable own_before = own_without(steps[0].drop);
  resolve::InheritanceTable previous = resolve::build_inherited_member_table(elements, own_before, before, nullptr).value();
  for (std::size_t at = 1; at < steps.size(); ++at) {
    const std::string what = "step " + std::to_string(at);
    if (steps[at].supertypes_come) {
      for (auto& mark : held_back) mark = mark != 0 && at + 1 != steps.size() && random() % 2 == 0 ? 1 : 0;
    }
    const auto after = resolve::closure_from_edges(n, edges_now()).value();
    const resolve::ScopeMemberTable own_now = own_without(steps[at].drop);
    const auto full = resolve::build_inherited_member_table(elements, own_now, after, nullptr).value();
    std::vector<std::uint8_t> changed = resolve::closure_changes(&before, after);
    std::vector<std::uint8_t> scope_changed(n, 0);
    for (resolve::ElementIdx e = 0; e < n; ++e) {
      scope_changed[e] = resolve::same_scope_entries(own_before, e, own_now, e) ? 0 : 1;
    }
    for (resolve::ElementIdx e = 0; e < n; ++e) {
      if (scope_changed[e] != 0) changed[e] = 1;
      for (const resolve::ElementIdx s : after.supertype_list(e)) {
        if (scope_changed[s] != 0) changed[e] = 1;
      }
    }
    const auto updated = resolve::update_flat_inherited_member_table(elements, own_now, after, previous, changed);
    ASSERT_TRUE(updated.ok()) << what;
    EXPECT_EQ(updated.value(), full) << what;
    EXPECT_EQ(updated.value().representatives, full.representatives) << what;
    EXPECT_EQ(updated.value().members.base(), nullptr) << what;
    previous = updated.value();
    before = after;
    own_before = own_now;
  }
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto layered = resolve::layer_inherited_member_table(elements, own_before, empty_base, before, nullptr);
  ASSERT_TRUE(layered.ok());
  EXPECT_FALSE(resolve::update_flat_inherited_member_table(elements, own_before, before, layered.value(),
                                                           std::vector<std::uint8_t>(n, 0))
                   .ok());
}

// The Vehicle Example over the library frozen as a stratum (its rows and
// the walk of its components kept), as a held build meets it: the example's
// supertypes held back and coming in steps, its own members removed and
// added again between the steps. Each step's layered table, made anew and
// updated from the step before (for every later element and for some),
// gives every later element what the full flat build gives it, and the
// update equals the table made anew, representatives included, also when a
// spent table lends its room and when it is made from the update of the step
// before, as the fixed point chains them; the library's rows are never
// copied into the layered tables.
TEST(ResolveRelease, InheritedTablesOverAFrozenLibraryEqualFullBuildsInSteps) {
  const lower::FrozenLoweredModel& library = library_model().model;
  if (library.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseCorpus& release = shared_release();
  std::vector<BuildInput> inputs;
  for (const std::size_t i : release.files_under("sysml.library/")) inputs.push_back(release.input(i));
  for (const std::size_t i : release.files_under("sysml/src/examples/Vehicle Example/")) {
    inputs.push_back(release.input(i));
  }
  const lower::FinishedModel vehicle = lower_inputs(inputs, std::max(2u, std::thread::hardware_concurrency()));
  const resolve::NameResolutionOutput out = resolve_model(vehicle.model);
  const resolve::ScopeMemberTable& own = out.inheritable_members ? *out.inheritable_members : out.own_members;
  const lower::LayeredView<lower::ElementRow> elements(vehicle.model.tables.elements);
  const std::uint32_t n = out.type_closure.element_count();
  const auto first = static_cast<std::uint32_t>(library.tables.elements.size());
  ASSERT_LT(first, n);
  using Edges = std::vector<std::pair<resolve::ElementIdx, resolve::ElementIdx>>;
  Edges library_edges;
  Edges later_edges;
  for (resolve::ElementIdx e = 0; e < n; ++e) {
    for (const resolve::ElementIdx s : out.type_closure.direct_supertypes(e)) {
      // The library's elements come first and never reach the example's.
      ASSERT_TRUE(e >= first || s < first) << e << " :> " << s;
      (e < first ? library_edges : later_edges).emplace_back(e, s);
    }
  }
  ASSERT_FALSE(later_edges.empty());
  resolve::LibraryMemo memo;
  const auto library_closure =
      memo.library_closure(resolve::ClosureKind::TypeRelationship, first, library_edges).value();
  ASSERT_TRUE(library_closure);
  const auto base = memo.library_inheritance(elements, first, own, out.type_closure).value();
  ASSERT_TRUE(base);
  const auto frontiers = resolve::build_inheritance_frontiers(elements.first(first), own, *library_closure).value();

  // The own members with a share of the example's left out (`drop` of
  // every seven, by member): a removed member comes back in a later step.
  const std::vector<resolve::ScopeMemberPair> all_pairs = member_pairs(own);
  const auto own_without = [&](std::uint32_t drop) {
    std::vector<resolve::ScopeMemberPair> pairs;
    for (const resolve::ScopeMemberPair& pair : all_pairs) {
      const bool later = pair.key.has_scope() && pair.key.scope() >= first;
      if (!later || drop == 7 || pair.member % 7 != drop) pairs.push_back(pair);
    }
    return resolve::build_scope_member_table(std::move(pairs)).value();
  };
  // What the elements a set marks (null: every one) from `first` on
  // inherit, element by element.
  const auto later_rows = [&](const resolve::InheritanceTable& table, const std::vector<std::uint8_t>* set) {
    std::vector<std::uint64_t> rows;
    for (resolve::ElementIdx e = first; e < n; ++e) {
      if (set != nullptr && (*set)[e] == 0) continue;
      const auto representative = table.representative(e);
      if (!representative) continue;
      for (const resolve::ScopeEntry entry : table.members.entries(*representative)) {
        rows.insert(rows.end(), {e, entry.name, entry.members.size()});
        rows.insert(rows.end(), entry.members.begin(), entry.members.end());
      }
    }
    return rows;
  };

  std::mt19937 random(17);
  std::vector<std::uint8_t> held_back(later_edges.size(), 0);
  for (auto& mark : held_back) mark = random() % 4 == 0 ? 1 : 0;
  std::vector<std::uint8_t> marks(n, 0);
  for (resolve::ElementIdx e = first; e < n; ++e) marks[e] = random() % 3 == 0 ? 1 : 0;
  const auto edges_now = [&] {
    Edges edges = library_edges;
    const Edges later = not_held_back(later_edges, held_back);
    edges.insert(edges.end(), later.begin(), later.end());
    return edges;
  };
  const std::array<std::uint32_t, 5> drops{7, 3, 3, 5, 7};
  std::optional<resolve::SupertypeClosure> before;
  std::optional<resolve::ScopeMemberTable> own_before;
  std::array<std::optional<resolve::InheritanceTable>, 2> previous;  // every later element, some
  // Each step's update made from the one before, from the first step's
  // table made anew on.
  std::array<std::optional<resolve::InheritanceTable>, 2> chained;
  std::size_t walked_less = 0;
  for (std::size_t step = 0; step < drops.size(); ++step) {
    const std::string at = "step " + std::to_string(step);
    if (step > 0) {
      for (std::size_t k = 0; k < held_back.size(); ++k) {
        if (held_back[k] != 0 && (step + 1 == drops.size() || random() % 2 == 0)) held_back[k] = 0;
      }
    }
    const auto after = resolve::closure_from_edges(n, edges_now()).value();
    const resolve::ScopeMemberTable own_now = own_without(drops[step]);
    const auto full = resolve::build_inherited_member_table(elements, own_now, after, nullptr).value();
    // What inherits anew: whose supertypes changed, and what reaches (or
    // is) a scope whose own members changed.
    std::vector<std::uint8_t> changed;
    if (before) {
      changed = resolve::closure_changes(&*before, after);
      std::vector<std::uint8_t> scope_changed(n, 0);
      for (resolve::ElementIdx e = first; e < n; ++e) {
        scope_changed[e] = resolve::same_scope_entries(*own_before, e, own_now, e) ? 0 : 1;
      }
      for (resolve::ElementIdx e = first; e < n; ++e) {
        if (scope_changed[e] != 0) changed[e] = 1;
        for (const resolve::ElementIdx s : after.supertype_list(e)) {
          if (scope_changed[s] != 0) changed[e] = 1;
        }
      }
    }
    for (std::size_t which = 0; which < 2; ++which) {
      const std::vector<std::uint8_t>* set = which == 0 ? nullptr : &marks;
      const std::string what = at + (which == 0 ? " every later element" : " some");
      const auto anew = resolve::layer_inherited_member_table(elements, own_now, base, after, set, frontiers.get());
      ASSERT_TRUE(anew.ok()) << what;
      EXPECT_EQ(anew.value().members.base().get(), &base->members) << what;
      EXPECT_EQ(later_rows(anew.value(), set), later_rows(full, set)) << what;
      for (resolve::ElementIdx e = 0; e < first; ++e) {
        ASSERT_EQ(anew.value().representatives[e], base->representatives[e]) << what << " library element " << e;
      }
      if (previous[which]) {
        const auto updated = resolve::update_layered_inherited_member_table(
            elements, own_now, base, after, set, frontiers.get(), *previous[which], set, changed);
        ASSERT_TRUE(updated.ok()) << what;
        EXPECT_EQ(updated.value(), anew.value()) << what;
        EXPECT_EQ(updated.value().representatives, anew.value().representatives) << what;
        EXPECT_EQ(later_rows(updated.value(), set), later_rows(full, set)) << what;
        walked_less += std::count(changed.begin() + first, changed.end(), std::uint8_t{0}) > 0 ? 1 : 0;
        // A spent table lends its representatives' room: `previous` itself,
        // another table over the base (both used up), or a flat table, which
        // lends nothing. The update is the same, the library's share included.
        resolve::InheritanceTable given_up = *previous[which];
        resolve::InheritanceTable other = updated.value();
        resolve::InheritanceTable flat = full;
        for (auto* spent : {&given_up, &other, &flat}) {
          const std::string how =
              what + (spent == &given_up ? ", previous spent" : spent == &other ? ", other spent" : ", flat spent");
          const bool lends = spent != &flat;
          const auto reused = resolve::update_layered_inherited_member_table(
              elements, own_now, base, after, set, frontiers.get(), spent == &given_up ? given_up : *previous[which],
              set, changed, std::move(*spent));
          ASSERT_TRUE(reused.ok()) << how;
          EXPECT_EQ(reused.value(), anew.value()) << how;
          EXPECT_EQ(reused.value().representatives, anew.value().representatives) << how;
          EXPECT_EQ(reused.value().members.base().get(), &base->members) << how;
          EXPECT_EQ(spent->representatives.empty(), lends) << how;
        }
      }
      if (chained[which]) {
        const auto carried = resolve::update_layered_inherited_member_table(
            elements, own_now, base, after, set, frontiers.get(), *chained[which], set, changed);
        ASSERT_TRUE(carried.ok()) << what;
        EXPECT_EQ(carried.value(), anew.value()) << what << ", from the step before's update";
        EXPECT_EQ(carried.value().representatives, anew.value().representatives) << what;
        chained[which] = carried.value();
      } else {
        chained[which] = anew.value();
      }
      // Over the same closure and own members with nothing changed, every
      // row stands: the update shares the previous table's rows.
      const std::vector<std::uint8_t> unchanged(n, 0);
      const auto again = resolve::update_layered_inherited_member_table(elements, own_now, base, after, set,
                                                                        frontiers.get(), anew.value(), set, unchanged);
      ASSERT_TRUE(again.ok()) << what;
      EXPECT_EQ(again.value().representatives, anew.value().representatives) << what;
      EXPECT_TRUE(again.value().members.same_build(anew.value().members)) << what;
      previous[which] = anew.value();
    }
    before = after;
    own_before = own_now;
  }
  // The updates kept rows: some later elements changed nothing.
  EXPECT_GT(walked_less, 0u);
}

// The own-member tables handed from one build to the next over changed
// effective names equal tables built anew: over the library's names, with
// some elements renamed, unnamed or named where they were not, and back.
// Names that did not change hand out the same tables; other membership makes
// them anew.
TEST(ResolveRelease, OwnMemberTablesUpdatedOverChangedNamesEqualFreshBuilds) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& out = library_resolution();
  const std::vector<lower::ElementIdx> excluded{3, 40, 41, 500};
  const auto expect_fresh = [&](const resolve::OwnMemberTables::Tables& tables,
                                const std::vector<resolve::EffectiveName>& names,
                                const resolve::MembershipRecords& membership) {
    EXPECT_EQ(tables.all, resolve::build_own_member_table(model.tables, names, nullptr, excluded).value());
    EXPECT_EQ(tables.visible, resolve::build_own_member_table(model.tables, names, &membership, excluded).value());
  };
  resolve::OwnMemberTables cache;
  std::vector<resolve::EffectiveName> names(out.effective_names.begin(), out.effective_names.end());
  const auto first = cache.build(model.tables, names, out.membership, excluded, 0, nullptr, nullptr, true);
  ASSERT_TRUE(first.ok());
  expect_fresh(first.value(), names, out.membership);

  std::mt19937 random(29);
  const std::size_t n = names.size();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (std::size_t e = 0; e < n; ++e) {
      if (random() % 11 != 0) continue;
      switch (random() % 3) {
        case 0:  // another element's names
          names[e] = out.effective_names[random() % n];
          break;
        case 1:  // none
          names[e] = resolve::EffectiveName{};
          break;
        default:  // back to what resolution found
          names[e] = out.effective_names[e];
      }
    }
    const auto updated = cache.build(model.tables, names, out.membership, excluded, 0, nullptr, nullptr, false);
    ASSERT_TRUE(updated.ok());
    expect_fresh(updated.value(), names, out.membership);
  }
  EXPECT_EQ(cache.counts().updated, 3u);
  const auto kept = cache.build(model.tables, names, out.membership, excluded, 0, nullptr, nullptr, false);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(cache.counts().kept, 1u);
  expect_fresh(kept.value(), names, out.membership);

  // A few names changed far apart, so that most scopes stand between them
  // and are handed on as they were: the first and last elements, one
  // without an owner, one named after another element (its names join
  // another scope's keys) and one that loses its names.
  std::size_t root_element = 0;
  while (root_element < n && model.tables.elements[root_element].owner) ++root_element;
  // A named element at or after `from` whose names differ from the next
  // element's, so that every edit below changes a name (the library holds
  // runs of unnamed elements, such as the parts of values).
  const auto named_at = [&](std::size_t from) {
    std::size_t e = from;
    while (e + 2 < n && (out.effective_names[e].name_state != resolve::NameSlot::Named ||
                         out.effective_names[e] == out.effective_names[e + 1])) {
      ++e;
    }
    return e;
  };
  const std::size_t third = named_at(n / 3);
  const std::size_t half = named_at(n / 2);
  const std::vector<std::vector<std::pair<std::size_t, std::size_t>>> edits{
      {{0, n - 1}, {n - 1, 0}},
      {{root_element < n ? root_element : 1, half}},
      {{third, third + 1}, {half, n}},
      {{third, third}, {half, half}, {root_element < n ? root_element : 1, root_element < n ? root_element : 1}},
  };
  for (std::size_t round = 0; round < edits.size(); ++round) {
    SCOPED_TRACE(::testing::Message() << "few names, round " << round);
    // (element, whose names it takes; n: none)
    for (const auto& [e, from] : edits[round]) {
      names[e] = from < n ? out.effective_names[from] : resolve::EffectiveName{};
    }
    const auto updated = cache.build(model.tables, names, out.membership, excluded, 0, nullptr, nullptr, false);
    ASSERT_TRUE(updated.ok());
    expect_fresh(updated.value(), names, out.membership);
  }
  EXPECT_EQ(cache.counts().updated, 3u + edits.size());

  // Other visibility is other input: the tables are made anew.
  resolve::MembershipRecords membership = out.membership;
  for (std::size_t e = 0; e < n; e += 17) membership.edit(e).visibility = resolve::member_visibility::kPrivate;
  const auto other = cache.build(model.tables, names, membership, excluded, 0, nullptr, nullptr, false);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(cache.counts().full, 2u);
  expect_fresh(other.value(), names, membership);
}

// Runs that hand their own-member tables and reference groups on end where
// runs without them end: a run seeded with the names of the one before, as
// the iterations of a build run, over the library and the Vehicle Example.
TEST(ResolveRelease, RunsSharingTheirTablesEndWhereRunsWithoutThemEnd) {
  const ReleaseCorpus& release = shared_release();
  if (release.names.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::vector<BuildInput> inputs;
  for (const std::size_t i : release.files_under("sysml.library/")) inputs.push_back(release.input(i));
  for (const std::size_t i : release.files_under("sysml/src/examples/Vehicle Example/")) {
    inputs.push_back(release.input(i));
  }
  const lower::FinishedModel vehicle = lower_inputs(inputs, std::max(2u, std::thread::hardware_concurrency()));
  resolve::NameRunCache shared;
  resolve::NameResolutionSeed with_cache;
  with_cache.run_cache = &shared;
  const resolve::NameResolutionOutput first = resolve_model(vehicle.model, &with_cache);
  expect_same_resolution(first, resolve_model(vehicle.model));
  EXPECT_EQ(first.effective_names, resolve_model(vehicle.model).effective_names);

  // The next run starts from these names, as a build's next iteration does.
  resolve::NameResolutionSeed next_with_cache;
  next_with_cache.run_cache = &shared;
  next_with_cache.effective_names.emplace(first.effective_names.begin(), first.effective_names.end());
  resolve::NameResolutionSeed next_alone;
  next_alone.effective_names.emplace(first.effective_names.begin(), first.effective_names.end());
  const resolve::NameResolutionOutput second = resolve_model(vehicle.model, &next_with_cache);
  expect_same_resolution(second, resolve_model(vehicle.model, &next_alone));
  EXPECT_GE(shared.own_tables.counts().kept, 1u);
  EXPECT_GE(shared.own_tables.counts().updated, 1u);
}

// A run that follows the previous run's course starts each iteration from
// what the same iteration found there, and its first walk of the end
// features from the one of that run's first iteration: the library's runs
// seeded as a build's later runs are (the names of the run before, and then
// a few more relationships) end where runs without that record end,
// resolving fewer references. (Builds with checks also compare every
// iteration started from the record with one made whole, and every walk of
// the ends in part with a walk of every element.)
TEST(ResolveRelease, RunsStartingFromThePreviousRunsIterationsEndWhereRunsWithoutThemEnd) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  resolve::NameRunCache shared;
  resolve::NameResolutionSeed first_seed;
  first_seed.run_cache = &shared;
  const resolve::NameResolutionOutput first = resolve_model(model, &first_seed);
  ASSERT_NE(shared.iterations, nullptr);

  // The second run starts with the first one's names; the third with a few
  // of its implied redefinitions besides, as a build's third run does.
  std::vector<resolve::ImpliedRelationship> few;
  for (const resolve::ImpliedRelationship& r : first.implied_relationships) {
    if (r.kind == lower::ReferenceKind::Redefinition && few.size() < 2) few.push_back(r);
  }
  ASSERT_EQ(few.size(), 2u);
  for (const std::vector<resolve::ImpliedRelationship>& derived : {std::vector<resolve::ImpliedRelationship>(), few}) {
    SCOPED_TRACE(derived.empty() ? "same seed" : "two more relationships");
    resolve::NameResolutionSeed with_record;
    with_record.run_cache = &shared;
    with_record.effective_names.emplace(first.effective_names.begin(), first.effective_names.end());
    with_record.derived = derived;
    resolve::NameResolutionSeed alone;
    alone.effective_names.emplace(first.effective_names.begin(), first.effective_names.end());
    alone.derived = derived;
    const resolve::NameResolutionOutput replayed = resolve_model(model, &with_record);
    const resolve::NameResolutionOutput whole = resolve_model(model, &alone);
    expect_same_resolution(replayed, whole);
    EXPECT_TRUE(replayed.effective_names == whole.effective_names);
    EXPECT_TRUE(replayed.derived_relationships == whole.derived_relationships);
    EXPECT_TRUE(replayed.implied_relationships == whole.implied_relationships);
    EXPECT_EQ(replayed.counts.name_iterations, whole.counts.name_iterations);
    // The second run starts far from the first (whose names were made from
    // pending outcomes) and follows its own iterations; the third starts
    // from the second's.
    if (!derived.empty()) { EXPECT_LT(replayed.counts.resolutions, whole.counts.resolutions); }
  }
}

// Name resolution itself on one thread and on several: the large passes run
// in chunks on the pool, and their outcomes, candidate pool, reads (and so
// which references each iteration resolves again) and counts are the same as
// on one thread. The whole release carries ambiguous outcomes from one
// iteration to the next, whose candidates a chunk copies into its own pool.
TEST(ResolveRelease, ResolvingOnOneThreadAndOnSeveralGivesTheSameResults) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  tbb::task_arena one(1);
  tbb::task_arena several(static_cast<int>(std::max(4u, std::thread::hardware_concurrency())));
  for (const lower::FrozenLoweredModel* tables : {&model, &shared_lowered_release().model}) {
    SCOPED_TRACE(tables == &model ? "standard library" : "whole release");
    resolve::NameResolutionOutput single;
    resolve::NameResolutionOutput parallel;
    one.execute([&] { single = resolve_model(*tables); });
    several.execute([&] { parallel = resolve_model(*tables); });
    expect_same_resolution(single, parallel);
    EXPECT_EQ(single.counts.resolutions, parallel.counts.resolutions);
    EXPECT_EQ(single.counts.lookups, parallel.counts.lookups);
    EXPECT_TRUE(std::any_of(parallel.outcomes.begin(), parallel.outcomes.end(), [](const auto& o) {
      return o.tag == resolve::ReferenceOutcomeTag::Ambiguous;
    }) || tables == &model);

    // A later run of the build, seeded with the names and the inherited
    // members this one ended with: a typing that the new tables do not
    // resolve is looked up again in the seeded ones within its own chunk.
    resolve::NameResolutionSeed next;
    next.effective_names.emplace(single.effective_names.begin(), single.effective_names.end());
    next.linked = &single.inheritance;
    next.linked_closure = &single.type_closure;
    resolve::NameResolutionOutput next_single;
    resolve::NameResolutionOutput next_parallel;
    one.execute([&] { next_single = resolve_model(*tables, &next); });
    several.execute([&] { next_parallel = resolve_model(*tables, &next); });
    SCOPED_TRACE("seeded with the previous run");
    expect_same_resolution(next_single, next_parallel);
    EXPECT_EQ(next_single.counts.resolutions, next_parallel.counts.resolutions);
    EXPECT_EQ(next_single.counts.lookups, next_parallel.counts.lookups);
  }
}

// Resolving again, in each iteration of the effective-name fixed point, only
// what read a scope whose inherited members changed ends where resolving
// every reference ends: over the library, and over the whole release, whose
// repeated example packages make ambiguous outcomes that are carried from
// one iteration to the next.
TEST(ResolveRelease, ResolvingOnlyWhatChangedScopesReadEndsWhereResolvingEverythingDoes) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  {
    SCOPED_TRACE("standard library");
    const resolve::NameResolutionOutput every = resolve_model(model, nullptr, true);
    expect_same_resolution(library_resolution(), every);
    EXPECT_LT(library_resolution().counts.resolutions, every.counts.resolutions);
    std::cout << "standard library: " << every.counts.name_iterations << " name iterations, "
              << library_resolution().counts.resolutions << " resolutions (" << every.counts.resolutions
              << " resolving every reference in every iteration)\n";
  }
  {
    SCOPED_TRACE("whole release");
    const lower::FrozenLoweredModel& whole = shared_lowered_release().model;
    const resolve::NameResolutionOutput incremental = resolve_model(whole);
    const resolve::NameResolutionOutput every = resolve_model(whole, nullptr, true);
    expect_same_resolution(incremental, every);
    std::cout << "whole release: " << every.counts.name_iterations << " name iterations, "
              << incremental.counts.resolutions << " resolutions (" << every.counts.resolutions
              << " resolving every reference in every iteration)\n";
    EXPECT_TRUE(std::any_of(incremental.outcomes.begin(), incremental.outcomes.end(), [](const auto& o) {
      return o.tag == resolve::ReferenceOutcomeTag::Ambiguous;
    }));
    EXPECT_LT(incremental.counts.resolutions, every.counts.resolutions);
  }
}

// The kept by-name redefinitions reach the library's over its final
// outcomes from outcomes where every specialization and performed target
// is still open, by updates that each settle a quarter of those rows (told
// only of them): after each the list is what a computation over every
// specialization gives.
TEST(ResolveRelease, ByNameRedefinitionsUpdatedInStepsEqualWholeComputations) {
  const lower::FrozenLoweredModel& model = library_model().model;
  if (model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const resolve::NameResolutionOutput& out = library_resolution();
  const auto by_name = resolve::by_name_model(model.tables);
  ASSERT_TRUE(by_name.ok());
  std::vector<std::uint32_t> rows = by_name.value().specializations;
  for (const auto& [row, element] : by_name.value().performers) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  ASSERT_FALSE(by_name.value().performers.empty());
  std::vector<resolve::ReferenceOutcome> outcomes = out.outcomes;
  for (const std::uint32_t r : rows) outcomes[r] = resolve::ReferenceOutcome::pending();
  const auto whole = [&] {
    auto list = resolve::implied_redefinitions_by_name(model.tables, outcomes, out.own_members, out.effective_names);
    EXPECT_TRUE(list.ok());
    return list.ok() ? std::move(list).value() : std::vector<resolve::ImpliedRelationship>();
  };
  resolve::ByNameRedefinitions kept;
  ASSERT_FALSE(kept.compute(by_name.value(), outcomes, out.own_members, out.effective_names));
  EXPECT_EQ(kept.triples(), whole());
  constexpr std::size_t kSteps = 4;
  for (std::size_t step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::vector<std::uint32_t> changed;
    for (std::size_t i = step; i < rows.size(); i += kSteps) {
      outcomes[rows[i]] = out.outcomes[rows[i]];
      changed.push_back(rows[i]);
    }
    ASSERT_FALSE(kept.update(by_name.value(), outcomes, out.own_members, out.effective_names, changed));
    EXPECT_EQ(kept.triples(), whole());
  }
  auto final_list =
      resolve::implied_redefinitions_by_name(model.tables, out.outcomes, out.own_members, out.effective_names);
  ASSERT_TRUE(final_list.ok());
  EXPECT_FALSE(final_list.value().empty());
  EXPECT_EQ(kept.triples(), final_list.value());
}

// The reference groups of the library's references, from the first row and
// from the middle, are what each work list collects on its own.
TEST(ResolveRelease, TheLibrarysReferenceGroupsAreThoseOfEachWorkList) {
  const auto& references = library_model().model.tables.references;
  if (references.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const auto bound : {std::uint32_t{0}, static_cast<std::uint32_t>(references.size() / 2)}) {
    SCOPED_TRACE("from row " + std::to_string(bound));
    const resolve::ReferenceGroups groups = resolve::collect_reference_groups(references, bound);
    const std::vector<std::uint32_t>* lists[resolve::kWorkListCount] = {
        &groups.specializations, &groups.conjugations,  &groups.type_operators, &groups.typings,
        &groups.type_references, &groups.subsettings,   &groups.redefinitions,  &groups.alias_bindings,
        &groups.connector_ends,  &groups.successions,   &groups.feature_targets, &groups.deferred,
    };
    std::size_t grouped = 0;
    for (std::size_t l = 0; l < resolve::kWorkListCount; ++l) {
      EXPECT_EQ(*lists[l], resolve::collect_work_list(static_cast<resolve::WorkList>(l), references, 0, bound))
          << "list " << l;
      grouped += lists[l]->size();
    }
    EXPECT_GT(grouped, (references.size() - bound) / 2);
  }
}

// Every element of the whole release has exactly one membership record, and
// the examples and training models resolve over the library.
TEST(ResolveRelease, EveryElementHasOneMembershipAndTheWholeReleaseResolves) {
  if (shared_release().names.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FinishedModel& whole = shared_lowered_release();
  const auto& tables = whole.model.tables;
  std::vector<std::uint32_t> records(tables.elements.size(), 0);
  for (const auto& membership : tables.memberships) {
    ASSERT_LT(membership.member, records.size());
    ++records[membership.member];
  }
  const auto wrong = std::count_if(records.begin(), records.end(), [](std::uint32_t c) { return c != 1; });
  EXPECT_EQ(wrong, 0);
  const resolve::NameResolutionOutput out = resolve_model(whole.model);
  EXPECT_FALSE(out.non_converged);
  ASSERT_EQ(out.outcomes.size(), tables.references.size());
  std::array<std::size_t, 5> tally{};
  for (const auto& outcome : out.outcomes) ++tally.at(static_cast<std::size_t>(outcome.tag));
  std::cout << "whole release: " << tables.elements.size() << " elements, " << out.outcomes.size()
            << " references: resolved " << tally[0] << ", unresolved " << tally[1] << ", ambiguous " << tally[2]
            << ", pending " << tally[3] << ", not converged " << tally[4] << "\n";
  for (std::size_t r = 0; r < out.outcomes.size(); ++r) {
    if (out.outcomes[r].tag == resolve::ReferenceOutcomeTag::Pending) {
      EXPECT_EQ(tables.references[r].kind, lower::ReferenceKind::FilterImport) << r;
    }
  }
  // Ambiguous: examples that declare the same top-level packages, joined
  // here into one model; pending: filter imports, which this pass leaves.
  print_open_references(whole.model, out, {resolve::ReferenceOutcomeTag::Ambiguous, resolve::ReferenceOutcomeTag::Pending});
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
