#include "core/graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velmar::sysml_resolution::index {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Pairs sorted_reference(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// Tables shaped as the callers make them: runs per element in element order
// (sorted or not inside a run), several such walks one after the other,
// reversed edges, firsts spread far wider than the table, and runs long
// enough to leave the short-run sort.
struct PairCase {
  std::string name;
  std::function<Pairs(std::mt19937&)> make;
};

std::vector<PairCase> pair_cases() {
  const auto runs = [](std::mt19937& random, std::uint32_t elements, std::uint32_t longest, bool sorted_runs) {
    Pairs pairs;
    for (std::uint32_t e = 0; e < elements; ++e) {
      const std::uint32_t length = random() % (longest + 1);
      const std::size_t first = pairs.size();
      for (std::uint32_t k = 0; k < length; ++k) pairs.emplace_back(e, random() % (elements + 1));
      if (sorted_runs) std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(first), pairs.end());
    }
    return pairs;
  };
  return {
      {"empty", [](std::mt19937&) { return Pairs{}; }},
      {"one", [](std::mt19937&) { return Pairs{{7, 3}}; }},
      {"two repeated", [](std::mt19937&) { return Pairs{{7, 3}, {7, 3}}; }},
      {"two reversed", [](std::mt19937&) { return Pairs{{7, 3}, {2, 9}}; }},
      // In order up to the last pair, which the count takes after the test
      // that stops at the first pair out of order.
      {"last out of order",
       [=](std::mt19937& r) {
         Pairs p = sorted_reference(runs(r, 200, 3, true));
         p.emplace_back(0, 0);
         return p;
       }},
      {"sorted with repeats",
       [=](std::mt19937& r) {
         Pairs p;
         for (const auto& pair : sorted_reference(runs(r, 300, 4, true))) p.insert(p.end(), r() % 3 + 1, pair);
         return p;
       }},
      {"sorted runs", [=](std::mt19937& r) { return runs(r, 500, 5, true); }},
      {"unsorted runs", [=](std::mt19937& r) { return runs(r, 500, 5, false); }},
      {"long runs", [=](std::mt19937& r) { return runs(r, 40, 90, false); }},
      {"walks appended",
       [=](std::mt19937& r) {
         Pairs p = runs(r, 400, 3, true);
         const Pairs more = runs(r, 400, 2, false);
         p.insert(p.end(), more.begin(), more.end());
         return p;
       }},
      {"sorted tables appended",
       [=](std::mt19937& r) {
         // What a closure gathers: a few sources, each in order, sharing
         // some pairs.
         Pairs p;
         const Pairs shared = sorted_reference(runs(r, 30, 2, true));
         for (std::uint32_t t = 1 + r() % 5; t > 0; --t) {
           Pairs table = runs(r, 150, 3, true);
           table.insert(table.end(), shared.begin(), shared.end());
           table = sorted_reference(table);
           p.insert(p.end(), table.begin(), table.end());
         }
         return p;
       }},
      {"reversed edges",
       [=](std::mt19937& r) {
         Pairs p = runs(r, 400, 4, true);
         for (auto& [a, b] : p) std::swap(a, b);
         return p;
       }},
      {"small range",
       [](std::mt19937& r) {
         Pairs p;
         for (int i = 0; i < 2000; ++i) p.emplace_back(r() % 3, r() % 3);
         return p;
       }},
      {"wide range",
       [](std::mt19937& r) {
         Pairs p;
         for (int i = 0; i < 500; ++i) p.emplace_back(r(), r());
         p.emplace_back(UINT32_MAX, UINT32_MAX);
         p.emplace_back(UINT32_MAX, 0);
         return p;
       }},
  };
}

TEST(IndexGraph, SortUniquePairsMatchesSortThenUnique) {
  std::mt19937 random(48);
  for (const PairCase& c : pair_cases()) {
    for (int round = 0; round < 20; ++round) {
      Pairs pairs = c.make(random);
      const Pairs expected = sorted_reference(pairs);
      sort_unique_pairs(pairs);
      ASSERT_EQ(pairs, expected) << c.name << " round " << round;
    }
  }
}

// The rows a count by source makes are those of the sorted, distinct edges.
TEST(IndexGraph, CompressUniqueGraphMatchesSortThenCompress) {
  std::mt19937 random(21);
  for (const PairCase& c : pair_cases()) {
    if (c.name == "wide range") continue;
    for (int round = 0; round < 20; ++round) {
      const Pairs pairs = c.make(random);
      std::uint32_t n = 0;
      for (const auto& [a, b] : pairs) n = std::max({n, a + 1, b + 1});
      // Nodes without edges after the last source, too.
      n += round % 3;
      const CompressedGraph expected = compress_graph(n, sorted_reference(pairs));
      const CompressedGraph graph = compress_unique_graph(n, pairs);
      ASSERT_EQ(graph.offsets, expected.offsets) << c.name << " round " << round;
      ASSERT_EQ(graph.targets, expected.targets) << c.name << " round " << round;
    }
  }
}

// Edge lists as a closure gathers them: a few runs whose sources ascend
// (the references, the derived relationships, the pairs), a source's
// targets in any order, an edge now and then twice.
Pairs gathered_edges(std::mt19937& random, std::uint32_t n) {
  Pairs edges;
  for (int run = 0; run < 4; ++run) {
    for (std::uint32_t v = 0; v < n; ++v) {
      if (random() % 3 != 0) continue;
      const std::uint32_t count = 1 + random() % 3;
      for (std::uint32_t k = 0; k < count; ++k) edges.emplace_back(v, random() % n);
      if (random() % 16 == 0) edges.push_back(edges.back());
    }
  }
  return edges;
}

// The rows made again where two gathered lists differ are those a count of
// the new list makes, for the edits a name iteration makes; the small ones
// are made so (not left to a full count).
TEST(IndexGraph, RecompressUniqueGraphMatchesCountOfNewEdges) {
  struct Edit {
    std::string name;
    bool small;
    std::function<void(Pairs&, std::mt19937&)> apply;
  };
  const auto run_starts = [](const Pairs& edges) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < edges.size(); ++i) {
      if (edges[i].first < edges[i - 1].first) starts.push_back(i);
    }
    return starts;
  };
  const std::vector<Edit> edits = {
      {"none", true, [](Pairs&, std::mt19937&) {}},
      {"edge added", true,
       [](Pairs& e, std::mt19937& r) {
         const std::size_t at = r() % e.size();
         e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), std::make_pair(e[at].first, std::uint32_t{3}));
       }},
      {"edge dropped", true, [](Pairs& e, std::mt19937& r) { e.erase(e.begin() + r() % e.size()); }},
      {"target changed", true, [](Pairs& e, std::mt19937& r) { e[r() % e.size()].second = 7; }},
      {"repeat dropped, the edge stays",
       true,
       [](Pairs& e, std::mt19937&) {
         for (std::size_t i = 1; i < e.size(); ++i) {
           if (e[i] == e[i - 1]) {
             e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
             return;
           }
         }
       }},
      {"a source's targets reordered", true,
       [](Pairs& e, std::mt19937& r) {
         const std::size_t at = r() % e.size();
         std::size_t end = at;
         while (end < e.size() && e[end].first == e[at].first) ++end;
         std::reverse(e.begin() + static_cast<std::ptrdiff_t>(at), e.begin() + static_cast<std::ptrdiff_t>(end));
       }},
      {"first and last edges dropped", true,
       [](Pairs& e, std::mt19937&) {
         e.erase(e.begin());
         e.pop_back();
       }},
      {"edges appended", true, [](Pairs& e, std::mt19937&) { e.emplace_back(0, 1), e.emplace_back(2, 0); }},
      {"a run added", true,
       [&](Pairs& e, std::mt19937&) {
         const std::size_t at = run_starts(e)[2];
         const Pairs run = {{5, 1}, {9, 9}, {9, 2}, {30, 4}};
         e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
       }},
      {"a run dropped", false,
       [&](Pairs& e, std::mt19937&) {
         const auto starts = run_starts(e);
         e.erase(e.begin() + static_cast<std::ptrdiff_t>(starts[1]), e.begin() + static_cast<std::ptrdiff_t>(starts[2]));
       }},
      {"edges spread over the list", false,
       [](Pairs& e, std::mt19937& r) {
         for (int k = 0; k < 40; ++k) {
           const std::size_t at = r() % e.size();
           if (k % 2 == 0) {
             e.erase(e.begin() + static_cast<std::ptrdiff_t>(at));
           } else {
             e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), std::make_pair(e[at].first, r() % 50));
           }
         }
       }},
      {"everything new", false, [](Pairs& e, std::mt19937& r) { e = gathered_edges(r, 50); }},
  };
  std::mt19937 random(77);
  constexpr std::uint32_t n = 50;
  for (const Edit& edit : edits) {
    for (int round = 0; round < 30; ++round) {
      const Pairs before = gathered_edges(random, n);
      Pairs after = before;
      edit.apply(after, random);
      const CompressedGraph counted = compress_unique_graph(n, before);
      const CompressedGraph expected = compress_unique_graph(n, after);
      const auto made = recompress_unique_graph(n, before, counted, after);
      if (edit.small) {
        ASSERT_TRUE(made.has_value()) << edit.name << " round " << round;
      }
      if (!made) continue;
      ASSERT_EQ(made->offsets, expected.offsets) << edit.name << " round " << round;
      ASSERT_EQ(made->targets, expected.targets) << edit.name << " round " << round;
    }
  }
  // Rows over another node count are not the ones to start from.
  const Pairs edges = {{0, 1}, {1, 0}};
  EXPECT_FALSE(recompress_unique_graph(3, edges, compress_unique_graph(2, edges), edges).has_value());
}

// A recursive search written as the textbook gives it: the components, their
// completion order and the members' order that the index relies on.
Components reference_components(const CompressedGraph& graph, std::vector<std::uint32_t>* entered_after = nullptr) {
  const std::uint32_t n = graph.node_count();
  if (entered_after != nullptr) entered_after->assign(n, 0);
  constexpr std::uint32_t kNone = UINT32_MAX;
  Components result;
  result.component_of.assign(n, kNone);
  std::vector<std::uint32_t> order(n, kNone);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::uint32_t> stack;
  std::uint32_t counter = 0;
  std::function<void(std::uint32_t)> visit = [&](std::uint32_t v) {
    order[v] = low[v] = counter++;
    if (entered_after != nullptr) (*entered_after)[v] = static_cast<std::uint32_t>(result.cyclic.size());
    stack.push_back(v);
    on_stack[v] = true;
    for (const std::uint32_t w : graph.successors(v)) {
      if (order[w] == kNone) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack[w]) {
        low[v] = std::min(low[v], order[w]);
      }
    }
    if (low[v] != order[v]) return;
    const auto component = static_cast<std::uint32_t>(result.cyclic.size());
    std::vector<std::uint32_t> members;
    std::uint32_t w = 0;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack[w] = false;
      result.component_of[w] = component;
      members.push_back(w);
    } while (w != v);
    std::sort(members.begin(), members.end());
    const auto successors = graph.successors(v);
    const bool loop = std::find(successors.begin(), successors.end(), v) != successors.end();
    result.cyclic.push_back(members.size() > 1 || loop ? 1 : 0);
    result.members.insert(result.members.end(), members.begin(), members.end());
    result.starts.push_back(static_cast<std::uint32_t>(result.members.size()));
  };
  result.starts.push_back(0);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (order[v] == kNone) visit(v);
  }
  return result;
}

void expect_same(const Components& actual, const Components& expected, const std::string& what) {
  EXPECT_EQ(actual.component_of, expected.component_of) << what;
  EXPECT_EQ(actual.starts, expected.starts) << what;
  EXPECT_EQ(actual.members, expected.members) << what;
  EXPECT_EQ(actual.cyclic, expected.cyclic) << what;
}

// Graphs of the shapes the closures meet: none, a lone self loop, chains,
// one large cycle, dense random graphs with self loops and repeated edges,
// and sparse forests of small cycles.
TEST(IndexGraph, ComponentsMatchARecursiveSearch) {
  struct GraphCase {
    std::uint32_t nodes;
    std::uint32_t edges;
  };
  const std::vector<GraphCase> cases = {{0, 0}, {1, 0}, {1, 1}, {2, 2}, {5, 12}, {30, 20}, {30, 90}, {200, 150},
                                        {200, 400}, {600, 700}};
  std::mt19937 random(16);
  for (const GraphCase& c : cases) {
    for (int round = 0; round < 15; ++round) {
      Pairs edges;
      for (std::uint32_t k = 0; k < c.edges && c.nodes > 0; ++k) {
        edges.emplace_back(random() % c.nodes, random() % c.nodes);
      }
      if (c.nodes > 2 && round % 3 == 0) {
        for (std::uint32_t v = 0; v < c.nodes; ++v) edges.emplace_back(v, (v + 1) % c.nodes);
      }
      std::sort(edges.begin(), edges.end());
      const CompressedGraph graph = compress_graph(c.nodes, edges);
      const std::string what = std::to_string(c.nodes) + " nodes, round " + std::to_string(round);
      std::vector<std::uint32_t> entered;
      std::vector<std::uint32_t> expected_entered;
      expect_same(strongly_connected_components(graph, nullptr, &entered),
                  reference_components(graph, &expected_entered), what);
      EXPECT_EQ(entered, expected_entered) << what;
      // The search that keeps no entry counts finds the same.
      expect_same(strongly_connected_components(graph), reference_components(graph), what + ", no entries");
    }
  }
}

// Over a base: the first nodes never reach the later ones, and a search that
// starts after them gives what the search of the whole graph gives.
TEST(IndexGraph, ComponentsOverABaseMatchTheWholeSearch) {
  std::mt19937 random(7);
  for (const std::uint32_t known : {0u, 1u, 40u, 120u}) {
    for (int round = 0; round < 20; ++round) {
      const std::uint32_t n = known + 80;
      Pairs base_edges;
      Pairs edges;
      for (int k = 0; k < 200; ++k) {
        const std::uint32_t from = random() % n;
        const std::uint32_t to = from < known ? random() % known : random() % n;
        edges.emplace_back(from, to);
        if (from < known) base_edges.emplace_back(from, to);
      }
      sort_unique_pairs(edges);
      sort_unique_pairs(base_edges);
      const Components base = strongly_connected_components(compress_graph(known, base_edges));
      const CompressedGraph graph = compress_graph(n, edges);
      const std::string what = std::to_string(known) + " known, round " + std::to_string(round);
      std::vector<std::uint32_t> entered;
      std::vector<std::uint32_t> expected_entered;
      expect_same(strongly_connected_components(graph, &base, &entered), reference_components(graph, &expected_entered),
                  what);
      expect_same(strongly_connected_components(graph, &base), reference_components(graph), what + ", no entries");
      // Only the later nodes are entered.
      expected_entered.erase(expected_entered.begin(), expected_entered.begin() + known);
      EXPECT_EQ(entered, expected_entered) << what;
    }
  }
}

// A search keeps its scratch for the next one on the thread: a large
// search, then small ones with cycles and self loops, then the large one
// again give what each gives alone.
TEST(IndexGraph, ASearchDoesNotDependOnTheSearchesBeforeIt) {
  std::mt19937 random(5);
  const auto random_graph = [&](std::uint32_t nodes, std::uint32_t edges) {
    Pairs pairs;
    for (std::uint32_t k = 0; k < edges; ++k) pairs.emplace_back(random() % nodes, random() % nodes);
    for (std::uint32_t v = 0; v + 1 < nodes; v += 7) pairs.emplace_back(v, v);
    return compress_unique_graph(nodes, pairs);
  };
  const CompressedGraph large = random_graph(3000, 3600);
  std::vector<std::uint32_t> first_entered;
  const Components first = strongly_connected_components(large, nullptr, &first_entered);
  for (const std::uint32_t nodes : {1u, 5u, 40u, 2999u}) {
    const CompressedGraph small = random_graph(nodes, nodes * 2);
    std::vector<std::uint32_t> entered;
    std::vector<std::uint32_t> expected_entered;
    expect_same(strongly_connected_components(small, nullptr, &entered), reference_components(small, &expected_entered),
                std::to_string(nodes) + " nodes");
    EXPECT_EQ(entered, expected_entered);
  }
  std::vector<std::uint32_t> again_entered;
  expect_same(strongly_connected_components(large, nullptr, &again_entered), first, "the large graph again");
  EXPECT_EQ(again_entered, first_entered);
  expect_same(first, reference_components(large), "the large graph");
}

// An unfilled table is copied whole, into an empty table, one with more
// room, one with less, and onto itself.
TEST(IndexGraph, UnfilledTablesCopyEveryEntry) {
  UnfilledVector<std::uint32_t> source;
  for (std::uint32_t k = 0; k < 1000; ++k) source.push_back(k * 7 + 1);
  const UnfilledVector<std::uint32_t> copied(source);
  EXPECT_TRUE(copied == source);
  UnfilledVector<std::uint32_t> roomy(5000, 9);
  roomy = source;
  EXPECT_TRUE(roomy == source);
  UnfilledVector<std::uint32_t> narrow{1, 2, 3};
  narrow = source;
  EXPECT_TRUE(narrow == source);
  const UnfilledVector<std::uint32_t>& same = narrow;
  narrow = same;
  EXPECT_TRUE(narrow == source);
  narrow = UnfilledVector<std::uint32_t>();
  EXPECT_TRUE(narrow.empty());
  const UnfilledVector<std::uint8_t> flags{1, 0, 1};
  UnfilledVector<std::uint8_t> flags_copy;
  flags_copy = flags;
  EXPECT_TRUE(flags_copy == flags);
}

// Per node, what a walk from it finds (one edge or more), ascending.
std::vector<std::vector<std::uint32_t>> walked_reach(const CompressedGraph& graph) {
  const std::uint32_t n = graph.node_count();
  std::vector<std::vector<std::uint32_t>> reach(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::uint32_t> stack(graph.successors(v).begin(), graph.successors(v).end());
    while (!stack.empty()) {
      const std::uint32_t w = stack.back();
      stack.pop_back();
      if (seen[w] != 0) continue;
      seen[w] = 1;
      for (const std::uint32_t x : graph.successors(w)) stack.push_back(x);
    }
    for (std::uint32_t w = 0; w < n; ++w) {
      if (seen[w] != 0) reach[v].push_back(w);
    }
  }
  return reach;
}

// Graphs the type index meets: chains of one supertype each, elements whose
// only supertypes lie in one cycle (or on one with themselves), several
// supertypes reaching the same ones, self loops and repeated edges. Every
// component's set is what a walk from each of its members finds.
TEST(IndexGraph, ReachableSetsMatchAWalkFromEveryNode) {
  std::mt19937 random(11);
  const auto chains = [&](std::uint32_t n) {
    Pairs pairs;
    for (std::uint32_t v = 1; v < n; ++v) {
      if (random() % 5 != 0) pairs.emplace_back(v, random() % v);
    }
    return pairs;
  };
  const auto into_cycles = [&](std::uint32_t n) {
    // Cycles of two or three among the first nodes; the others lean on one
    // of them, by one edge or two into the same cycle.
    Pairs pairs{{0, 1}, {1, 0}, {2, 3}, {3, 4}, {4, 2}, {5, 5}};
    for (std::uint32_t v = 6; v < n; ++v) {
      const std::uint32_t cycle = random() % 3;
      const std::uint32_t first = cycle == 0 ? 0 : cycle == 1 ? 2 : 5;
      const std::uint32_t size = cycle == 0 ? 2 : cycle == 1 ? 3 : 1;
      pairs.emplace_back(v, first + random() % size);
      if (random() % 2 == 0) pairs.emplace_back(v, first + random() % size);
      if (random() % 4 == 0) pairs.emplace_back(v, 6 + random() % (v - 5));
    }
    return pairs;
  };
  const auto dense = [&](std::uint32_t n) {
    Pairs pairs;
    for (std::uint32_t k = 0; k < 2 * n; ++k) pairs.emplace_back(random() % n, random() % n);
    return pairs;
  };
  const std::vector<std::pair<std::string, std::function<Pairs(std::uint32_t)>>> shapes = {
      {"chains", chains}, {"into cycles", into_cycles}, {"dense", dense}};
  for (const auto& [name, make] : shapes) {
    for (const std::uint32_t n : {7u, 60u, 300u}) {
      for (int round = 0; round < 5; ++round) {
        const CompressedGraph graph = compress_unique_graph(n, make(n));
        const Components components = strongly_connected_components(graph);
        const ReachableSets reach = reachable_sets(graph, components);
        const auto expected = walked_reach(graph);
        ASSERT_EQ(reach.offsets.size(), std::size_t{components.count()} + 1) << name;
        for (std::uint32_t v = 0; v < n; ++v) {
          const auto got = reach.of_component(components.component_of[v]);
          ASSERT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), expected[v])
              << name << ", " << n << " nodes, round " << round << ", node " << v;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
