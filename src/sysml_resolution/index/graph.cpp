#include "velmar/sysml_resolution/index/graph.hpp"

#include <algorithm>
#include <limits>

namespace velmar::sysml_resolution::index {

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

[[nodiscard]] std::uint64_t key_of(const Pair& pair) noexcept {
  return (std::uint64_t{pair.first} << 32) | pair.second;
}

// Sorts the seconds of one run of pairs that share their first. The runs
// are short (an element's few supertypes), where an insertion sort beats
// any general sort.
void sort_run(Pair* first, Pair* last) {
  constexpr std::ptrdiff_t kInserted = 24;
  if (last - first > kInserted) {
    std::sort(first, last, [](const Pair& a, const Pair& b) { return a.second < b.second; });
    return;
  }
  for (Pair* at = first + 1; at < last; ++at) {
    const Pair moved = *at;
    Pair* hole = at;
    while (hole > first && (hole - 1)->second > moved.second) {
      *hole = *(hole - 1);
      --hole;
    }
    *hole = moved;
  }
}

void sort_unique_keys(std::vector<Pair>& pairs) {
  std::vector<std::uint64_t> keys;
  keys.reserve(pairs.size());
  for (const Pair& pair : pairs) keys.push_back(key_of(pair));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  pairs.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    pairs[i] = {static_cast<std::uint32_t>(keys[i] >> 32), static_cast<std::uint32_t>(keys[i])};
  }
}

}  // namespace

void sort_unique_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  const std::size_t size = pairs.size();
  if (size < 2) return;
  // The pairs come from walks over elements in order, so they are mostly
  // grouped by their first already; a table of them is sorted when it
  // arrives sorted, and otherwise the firsts are counted into place (their
  // range is the element count, about the pair count) and only each
  // element's short run is sorted. One sort of the whole table as 64-bit
  // keys serves a range far wider than the table.
  bool grouped = true;
  bool sorted = true;
  std::uint32_t widest = pairs[0].first;
  for (std::size_t i = 1; i < size; ++i) {
    const Pair& before = pairs[i - 1];
    const Pair& pair = pairs[i];
    if (pair.first < before.first) {
      grouped = false;
      sorted = false;
    } else if (pair.first == before.first && pair.second < before.second) {
      sorted = false;
    }
    widest = std::max(widest, pair.first);
  }
  if (!sorted && !grouped) {
    if (std::size_t{widest} > 4 * size + 1024) {
      sort_unique_keys(pairs);
      return;
    }
    std::vector<std::uint32_t> start(std::size_t{widest} + 2, 0);
    for (const Pair& pair : pairs) ++start[std::size_t{pair.first} + 1];
    for (std::size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
    std::vector<Pair> placed(size);
    for (const Pair& pair : pairs) placed[start[pair.first]++] = pair;
    pairs.swap(placed);
  }
  if (!sorted) {
    std::size_t run = 0;
    for (std::size_t i = 1; i <= size; ++i) {
      if (i == size || pairs[i].first != pairs[run].first) {
        if (i - run > 1) sort_run(pairs.data() + run, pairs.data() + i);
        run = i;
      }
    }
  }
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

CompressedGraph compress_graph(std::uint32_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> edges) {
  CompressedGraph graph;
  graph.offsets.assign(std::size_t{n} + 1, 0);
  for (const auto& edge : edges) ++graph.offsets[edge.first + 1];
  for (std::uint32_t v = 0; v < n; ++v) graph.offsets[v + 1] += graph.offsets[v];
  graph.targets.resize(edges.size());
  std::vector<std::uint32_t> next(graph.offsets.begin(), graph.offsets.end() - 1);
  for (const auto& edge : edges) graph.targets[next[edge.first]++] = edge.second;
  return graph;
}

Components strongly_connected_components(const CompressedGraph& graph, const Components* base,
                                         std::vector<std::uint32_t>* entered_after) {
  constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t n = graph.node_count();
  Components result;
  std::uint32_t known = 0;
  if (base != nullptr && base->component_of.size() <= n) {
    result = *base;
    known = static_cast<std::uint32_t>(base->component_of.size());
  } else {
    result.starts.push_back(0);
  }
  result.component_of.resize(n, kUnvisited);
  const std::uint32_t later = n - known;
  result.members.reserve(result.members.size() + later);
  // The known nodes are finished (never entered, never on the stack): the
  // search keeps its marks for the later nodes only, at v - known. A node
  // is on the stack exactly while it is entered and has no component yet,
  // so that needs no mark of its own; a node's entry order and low link sit
  // side by side, read together at every edge.
  struct Mark {
    std::uint32_t order = kUnvisited;
    std::uint32_t low = 0;
  };
  std::vector<Mark> marks(later);
  if (entered_after != nullptr) entered_after->assign(later, 0);
  std::vector<std::uint32_t> stack;
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;  ///< position of the next successor to look at
  };
  std::vector<Frame> calls;
  std::uint32_t counter = 0;
  const auto enter = [&](std::uint32_t v) {
    marks[v - known] = Mark{counter, counter};
    if (entered_after != nullptr) (*entered_after)[v - known] = static_cast<std::uint32_t>(result.cyclic.size());
    ++counter;
    stack.push_back(v);
    calls.push_back({v, graph.offsets[v]});
  };
  for (std::uint32_t root = known; root < n; ++root) {
    if (marks[root - known].order != kUnvisited) continue;
    enter(root);
    while (!calls.empty()) {
      Frame& frame = calls.back();
      const std::uint32_t v = frame.node;
      const std::uint32_t end = graph.offsets[v + 1];
      while (frame.next < end) {
        const std::uint32_t w = graph.targets[frame.next];
        if (w >= known) {
          const Mark& theirs = marks[w - known];
          if (theirs.order == kUnvisited) break;
          if (result.component_of[w] == kUnvisited) {
            Mark& mine = marks[v - known];
            mine.low = std::min(mine.low, theirs.order);
          }
        }
        ++frame.next;
      }
      if (frame.next < end) {
        // Enter the unvisited successor; `frame` may move with the push.
        const std::uint32_t w = graph.targets[frame.next++];
        enter(w);
        continue;
      }
      calls.pop_back();
      const Mark finished = marks[v - known];
      if (!calls.empty()) {
        Mark& parent = marks[calls.back().node - known];
        parent.low = std::min(parent.low, finished.low);
      }
      if (finished.low != finished.order) continue;
      const auto component = static_cast<std::uint32_t>(result.cyclic.size());
      bool cyclic = false;
      if (stack.back() == v) {
        stack.pop_back();
        result.component_of[v] = component;
        result.members.push_back(v);
        const auto successors = graph.successors(v);
        cyclic = std::find(successors.begin(), successors.end(), v) != successors.end();
      } else {
        const std::size_t first = result.members.size();
        std::uint32_t w = 0;
        do {
          w = stack.back();
          stack.pop_back();
          result.component_of[w] = component;
          result.members.push_back(w);
        } while (w != v);
        std::sort(result.members.begin() + static_cast<std::ptrdiff_t>(first), result.members.end());
        cyclic = true;
      }
      result.cyclic.push_back(cyclic ? 1 : 0);
      result.starts.push_back(static_cast<std::uint32_t>(result.members.size()));
    }
  }
  return result;
}

ReachableSets reachable_sets(const CompressedGraph& graph, const Components& components) {
  const std::uint32_t count = components.count();
  ReachableSets reach;
  reach.offsets.reserve(std::size_t{count} + 1);
  // The component whose set was last started, per successor component: each
  // successor is merged once per component.
  std::vector<std::uint32_t> seen(count, std::numeric_limits<std::uint32_t>::max());
  std::vector<std::uint32_t> gathered;
  for (std::uint32_t c = 0; c < count; ++c) {
    gathered.clear();
    const auto members = components.members_of(c);
    if (components.cyclic[c]) gathered.insert(gathered.end(), members.begin(), members.end());
    for (const std::uint32_t m : members) {
      for (const std::uint32_t w : graph.successors(m)) {
        const std::uint32_t d = components.component_of[w];
        if (d == c || seen[d] == c) continue;
        seen[d] = c;
        const auto theirs = components.members_of(d);
        const auto further = reach.of_component(d);
        gathered.insert(gathered.end(), theirs.begin(), theirs.end());
        gathered.insert(gathered.end(), further.begin(), further.end());
      }
    }
    if (gathered.size() > 1) {
      std::sort(gathered.begin(), gathered.end());
      gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
    }
    reach.values.insert(reach.values.end(), gathered.begin(), gathered.end());
    reach.offsets.push_back(static_cast<std::uint32_t>(reach.values.size()));
  }
  return reach;
}

}  // namespace velmar::sysml_resolution::index
