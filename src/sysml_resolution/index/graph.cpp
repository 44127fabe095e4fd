#include "velmar/sysml_resolution/index/graph.hpp"

#include <algorithm>
#include <limits>

namespace velmar::sysml_resolution::index {

void sort_unique_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  std::vector<std::uint64_t> keys;
  keys.reserve(pairs.size());
  for (const auto& [first, second] : pairs) keys.push_back((std::uint64_t{first} << 32) | second);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  pairs.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    pairs[i] = {static_cast<std::uint32_t>(keys[i] >> 32), static_cast<std::uint32_t>(keys[i])};
  }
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

Components strongly_connected_components(const CompressedGraph& graph, const Components* base) {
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
  // The known nodes are finished (never entered, never on the stack): the
  // search keeps its marks for the later nodes only, at v - known.
  const std::uint32_t later = n - known;
  std::vector<std::uint32_t> order(later, kUnvisited);
  std::vector<std::uint32_t> low(later, 0);
  std::vector<std::uint8_t> on_stack(later, 0);
  std::vector<std::uint32_t> stack;
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;  ///< position of the next successor to look at
  };
  std::vector<Frame> calls;
  std::uint32_t counter = 0;
  const auto enter = [&](std::uint32_t v) {
    order[v - known] = low[v - known] = counter++;
    stack.push_back(v);
    on_stack[v - known] = 1;
    calls.push_back({v, graph.offsets[v]});
  };
  for (std::uint32_t root = known; root < n; ++root) {
    if (order[root - known] != kUnvisited) continue;
    enter(root);
    while (!calls.empty()) {
      Frame& frame = calls.back();
      const std::uint32_t v = frame.node;
      if (frame.next < graph.offsets[v + 1]) {
        const std::uint32_t w = graph.targets[frame.next++];
        if (w < known) continue;
        if (order[w - known] == kUnvisited) {
          enter(w);
        } else if (on_stack[w - known]) {
          low[v - known] = std::min(low[v - known], order[w - known]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) {
        const std::uint32_t parent = calls.back().node - known;
        low[parent] = std::min(low[parent], low[v - known]);
      }
      if (low[v - known] != order[v - known]) continue;
      const auto component = static_cast<std::uint32_t>(result.cyclic.size());
      const std::size_t first = result.members.size();
      std::uint32_t w = 0;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w - known] = 0;
        result.component_of[w] = component;
        result.members.push_back(w);
      } while (w != v);
      std::sort(result.members.begin() + static_cast<std::ptrdiff_t>(first), result.members.end());
      bool cyclic = result.members.size() - first > 1;
      if (!cyclic) {
        const auto successors = graph.successors(v);
        cyclic = std::find(successors.begin(), successors.end(), v) != successors.end();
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
