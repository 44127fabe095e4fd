#include "core/graph.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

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

CompressedGraph compress_unique_graph(std::uint32_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> edges) {
  CompressedGraph graph;
  graph.offsets.assign(std::size_t{n} + 1, 0);
  // The rows are counted while the edges ascend, and once one does not
  // without the test.
  bool sorted = true;
  {
    std::uint32_t* const counts = graph.offsets.data() + 1;
    const std::size_t size = edges.size();
    std::size_t i = 0;
    if (size != 0) ++counts[edges[i++].first];
    for (; i < size; ++i) {
      ++counts[edges[i].first];
      if (key_of(edges[i]) <= key_of(edges[i - 1])) {
        sorted = false;
        ++i;
        break;
      }
    }
    for (; i < size; ++i) ++counts[edges[i].first];
  }
  graph.targets.resize(edges.size());
  if (sorted) {
    for (std::uint32_t v = 0; v < n; ++v) graph.offsets[v + 1] += graph.offsets[v];
    for (std::size_t i = 0; i < edges.size(); ++i) graph.targets[i] = edges[i].second;
    return graph;
  }
  // The rows are placed without a second table of where each goes next:
  // `offsets[v + 1]` first holds where row v starts, and moves to where it
  // ends (where row v + 1 starts) as its targets are placed.
  {
    std::uint32_t* const offsets = graph.offsets.data();
    std::uint32_t start = 0;
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t count = offsets[v + 1];
      offsets[v + 1] = start;
      start += count;
    }
    std::uint32_t* const targets = graph.targets.data();
    for (const auto& edge : edges) targets[offsets[edge.first + 1]++] = edge.second;
  }
  // Each row is an element's few supertypes: sorted in place, its repeats
  // dropped while the rows move down over the ones dropped before them.
  // Most rows hold one supertype or none, and most of the others arrive
  // ascending: until the first repeat nothing moves, so the rows are only
  // looked at where they hold two or more.
  std::uint32_t* const targets = graph.targets.data();
  std::uint32_t* const offsets = graph.offsets.data();
  std::uint32_t v = 0;
  for (; v < n; ++v) {
    const std::uint32_t from = offsets[v];
    const std::uint32_t to = offsets[v + 1];
    if (to - from <= 1) continue;
    // Most of the others hold two supertypes: ordered by one comparison.
    if (to - from == 2) {
      const std::uint32_t a = targets[from];
      const std::uint32_t b = targets[from + 1];
      if (a == b) break;
      targets[from] = std::min(a, b);
      targets[from + 1] = std::max(a, b);
      continue;
    }
    sort_short_row(targets + from, targets + to);
    bool repeats = false;
    for (std::uint32_t at = from + 1; at < to && !repeats; ++at) repeats = targets[at] == targets[at - 1];
    if (repeats) break;
  }
  if (v == n) return graph;
  // From the first row with a repeat on, the rows move down.
  std::uint32_t kept = offsets[v];
  std::uint32_t from = offsets[v];
  for (; v < n; ++v) {
    const std::uint32_t to = offsets[v + 1];
    if (to - from <= 1) {
      if (to != from) targets[kept++] = targets[from];
      from = to;
      offsets[v + 1] = kept;
      continue;
    }
    if (to - from == 2) {
      const std::uint32_t a = targets[from];
      const std::uint32_t b = targets[from + 1];
      targets[kept++] = std::min(a, b);
      if (a != b) targets[kept++] = std::max(a, b);
      from = to;
      offsets[v + 1] = kept;
      continue;
    }
    std::uint32_t* const first = targets + from;
    std::uint32_t* const last = targets + to;
    sort_short_row(first, last);
    const std::uint32_t row = kept;
    for (const std::uint32_t* at = first; at < last; ++at) {
      if (kept == row || targets[kept - 1] != *at) targets[kept++] = *at;
    }
    from = to;
    offsets[v + 1] = kept;
  }
  graph.targets.resize(kept);
  return graph;
}

namespace {

// Whether the eight edges from `a` and from `b` are the same, compared
// sixteen bytes at a time.
[[nodiscard]] bool same_eight(const Pair* a, const Pair* b) noexcept {
  using Lanes = std::uint64_t __attribute__((vector_size(16)));
  static_assert(sizeof(Pair) == 8);
  Lanes differ = {0, 0};
  for (int k = 0; k < 8; k += 2) {
    Lanes x;
    Lanes y;
    std::memcpy(&x, a + k, sizeof(Lanes));
    std::memcpy(&y, b + k, sizeof(Lanes));
    differ |= x ^ y;
  }
  return (differ[0] | differ[1]) == 0;
}

// Sorts edges by source, then target, repeats kept.
void sort_edges(std::vector<Pair>& edges) {
  std::sort(edges.begin(), edges.end(), [](const Pair& x, const Pair& y) { return key_of(x) < key_of(y); });
}

}  // namespace

std::optional<CompressedGraph> recompress_unique_graph(std::uint32_t n, std::span<const Pair> before_edges,
                                                       const CompressedGraph& before, std::span<const Pair> edges) {
  if (before.node_count() != n) return std::nullopt;
  // Past this many edges that differ, counting every row again costs less
  // than making theirs apart.
  const std::size_t most = edges.size() / 8 + 64;
  // The edges the walk could not pair with an equal edge of the other list.
  // A source none of whose edges is among them has the same edges in both
  // lists, so the same row; the rows of the others are made again. Which
  // equal edges the walk pairs does not matter.
  std::vector<Pair> dropped;
  std::vector<Pair> added;
  const Pair* const was = before_edges.data();
  const Pair* const now = edges.data();
  const std::size_t was_size = before_edges.size();
  const std::size_t now_size = edges.size();
  // Both lists are a few runs whose sources ascend (the references in
  // order, the derived relationships, the pairs), mostly the same runs.
  const auto starts_run = [](const Pair* list, std::size_t at) {
    return at == 0 || list[at].first < list[at - 1].first;
  };
  const auto run_end = [&starts_run](const Pair* list, std::size_t size, std::size_t at) {
    for (++at; at < size && !starts_run(list, at); ++at) {
    }
    return at;
  };
  const std::size_t apart = was_size > now_size ? was_size - now_size : now_size - was_size;
  if (apart > most) return std::nullopt;
  constexpr std::size_t kChunk = 512;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < was_size && j < now_size) {
    if (key_of(was[i]) == key_of(now[j])) {
      ++i;
      ++j;
      // Most of both lists is the same: passed over eight edges at a
      // time, and where those stand, a chunk at a time.
      if (i + 8 <= was_size && j + 8 <= now_size && same_eight(was + i, now + j)) {
        i += 8;
        j += 8;
        while (i + kChunk <= was_size && j + kChunk <= now_size &&
               std::memcmp(was + i, now + j, kChunk * sizeof(Pair)) == 0) {
          i += kChunk;
          j += kChunk;
        }
        while (i + 8 <= was_size && j + 8 <= now_size && same_eight(was + i, now + j)) {
          i += 8;
          j += 8;
        }
      }
      continue;
    }
    // The lists part here, and are walked on as two sorted runs are merged:
    // the edge of the lesser source is one the other run lacks. A source's
    // edges in a run need not be sorted by target: where both stand at the
    // same source, its edges are passed over in both. Where one list's run
    // ends and the other's goes on, the edge of the one going on is the one
    // the other lacks; where both start a run, one of them may be a run the
    // other list lacks.
    const std::uint32_t a = was[i].first;
    const std::uint32_t b = now[j].first;
    if (a == b) {
      for (; i < was_size && was[i].first == a; ++i) dropped.push_back(was[i]);
      for (; j < now_size && now[j].first == a; ++j) added.push_back(now[j]);
    } else {
      const bool was_starts = starts_run(was, i);
      const bool now_starts = starts_run(now, j);
      bool passed = false;
      if (was_starts && now_starts) {
        const std::size_t now_end = run_end(now, now_size, j);
        if (now_end < now_size && key_of(now[now_end]) == key_of(was[i])) {
          added.insert(added.end(), now + j, now + now_end);
          j = now_end;
          passed = true;
        } else if (const std::size_t was_end = run_end(was, was_size, i);
                   was_end < was_size && key_of(was[was_end]) == key_of(now[j])) {
          dropped.insert(dropped.end(), was + i, was + was_end);
          i = was_end;
          passed = true;
        }
      }
      if (!passed) {
        if (was_starts != now_starts ? !was_starts : a < b) {
          dropped.push_back(was[i++]);
        } else {
          added.push_back(now[j++]);
        }
      }
    }
    if (dropped.size() + added.size() > most) return std::nullopt;
  }
  if (dropped.size() + added.size() + (was_size - i) + (now_size - j) > most) return std::nullopt;
  dropped.insert(dropped.end(), was + i, was + was_size);
  added.insert(added.end(), now + j, now + now_size);
  if (dropped.empty() && added.empty()) return before;
  sort_edges(dropped);
  sort_edges(added);
  // A touched source's row is its old row with the targets added, less
  // those dropped and not added again, unless the old list held such an
  // edge more than once (the row does not tell): the rows of those sources
  // are taken from a walk of the new list.
  std::vector<std::uint32_t> unsure;
  {
    std::size_t k = 0;
    for (std::size_t d = 0; d < dropped.size(); ++d) {
      if (d > 0 && key_of(dropped[d]) == key_of(dropped[d - 1])) continue;
      while (k < added.size() && key_of(added[k]) < key_of(dropped[d])) ++k;
      if (k < added.size() && key_of(added[k]) == key_of(dropped[d])) continue;
      if (unsure.empty() || unsure.back() != dropped[d].first) unsure.push_back(dropped[d].first);
    }
  }
  std::vector<Pair> walked;
  if (!unsure.empty()) {
    std::vector<std::uint8_t> marked(n, 0);
    for (const std::uint32_t v : unsure) marked[v] = 1;
    for (const Pair& edge : edges) {
      if (marked[edge.first] != 0) walked.push_back(edge);
    }
    sort_unique_pairs(walked);
  }
  // The rows between two touched sources are copied as they stand, their
  // offsets moved by what the rows made again before them added or dropped.
  // The offsets start as the old ones, copied in one block, and are moved
  // only past the first row whose size changed.
  CompressedGraph graph;
  graph.offsets = before.offsets;
  graph.targets.reserve(before.targets.size() + added.size());
  std::uint32_t* const offsets = graph.offsets.data();
  const std::uint32_t* const was_offsets = before.offsets.data();
  const std::uint32_t* const was_targets = before.targets.data();
  const auto copy_rows = [&](std::uint32_t from, std::uint32_t to) {
    if (from >= to) return;
    // Unsigned, so that a shift down wraps and adds back correctly.
    const std::uint32_t shift = static_cast<std::uint32_t>(graph.targets.size()) - was_offsets[from];
    graph.targets.insert(graph.targets.end(), was_targets + was_offsets[from], was_targets + was_offsets[to]);
    if (shift == 0) return;
    std::uint32_t* const moved = offsets + from + 1;
    const std::uint32_t count = to - from;
    for (std::uint32_t k = 0; k < count; ++k) moved[k] += shift;
  };
  std::size_t da = 0;  // into `dropped`
  std::size_t ad = 0;  // into `added`
  std::size_t wk = 0;  // into `walked`
  std::size_t un = 0;  // into `unsure`
  std::uint32_t next = 0;
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  while (da < dropped.size() || ad < added.size()) {
    const std::uint32_t v = std::min(da < dropped.size() ? dropped[da].first : kNone,
                                     ad < added.size() ? added[ad].first : kNone);
    copy_rows(next, v);
    const std::size_t dropped_end = [&] {
      std::size_t e = da;
      while (e < dropped.size() && dropped[e].first == v) ++e;
      return e;
    }();
    const std::size_t added_end = [&] {
      std::size_t e = ad;
      while (e < added.size() && added[e].first == v) ++e;
      return e;
    }();
    if (un < unsure.size() && unsure[un] == v) {
      ++un;
      for (; wk < walked.size() && walked[wk].first < v; ++wk) {
      }
      for (; wk < walked.size() && walked[wk].first == v; ++wk) graph.targets.push_back(walked[wk].second);
    } else {
      // The old row and the added targets, both ascending, merged without
      // repeats; every dropped target is added again (the others made the
      // source unsure).
      const std::uint32_t* old = was_targets + was_offsets[v];
      const std::uint32_t* const old_end = was_targets + was_offsets[v + 1];
      std::size_t k = ad;
      std::uint32_t last = kNone;
      const auto put = [&](std::uint32_t x) {
        if (x != last) graph.targets.push_back(x);
        last = x;
      };
      while (old != old_end || k < added_end) {
        if (k == added_end || (old != old_end && *old <= added[k].second)) {
          put(*old++);
        } else {
          put(added[k++].second);
        }
      }
    }
    offsets[v + 1] = static_cast<std::uint32_t>(graph.targets.size());
    da = dropped_end;
    ad = added_end;
    next = v + 1;
  }
  copy_rows(next, n);
  return graph;
}

namespace {

// What one search keeps per node besides its result, reused by the next
// search on the same thread: a closure is searched again on every name
// iteration, and a fresh set of node-sized vectors each time costs more
// than the search of a graph that is mostly trees of one element.
struct SearchScratch {
  // Per later node: below the search's `floor` before the search enters
  // it, its entry number (from `floor` on) lowered to the least entry
  // number it reaches while it is open, and the search's `done` (above
  // every entry number) once its component is complete. A node with a
  // complete component then never lowers another's, without a second mark
  // to read per edge. Each search takes its marks above those every
  // earlier one left, so the table is cleared only when they run out, not
  // once per search.
  std::vector<std::uint32_t> rank;
  // Where the next search's marks start.
  std::uint32_t floor = 1;
  // The nodes that are finished but not yet in a component, which do not
  // begin their component themselves.
  std::vector<std::uint32_t> waiting;
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;  ///< position of the next successor to look at
    bool begins;         ///< no successor has lowered the node's rank
    bool loop;           ///< the node has an edge to itself
  };
  std::vector<Frame> calls;
};

SearchScratch& search_scratch() {
  thread_local SearchScratch scratch;
  return scratch;
}

}  // namespace

namespace {

// Where one search writes its result, and how far it got, and the marks
// it takes (see `SearchScratch::rank`).
struct SearchOut {
  std::uint32_t* component_of;
  std::uint32_t* members;
  std::uint8_t* cyclic;
  std::uint32_t* starts;
  std::uint32_t* entered;
  std::uint32_t member_count;
  std::uint32_t component_count;
  std::uint32_t floor;
  std::uint32_t done;
};

// The search of one node with its successors in order, as Tarjan's search
// with the low links kept in the entry numbers themselves (one word per
// node): it completes the same components in the same order. The known
// nodes are complete (never entered): the marks are kept for the later
// nodes only, at v - known. Without known nodes (`kBased` false, as every
// closure's search is) and without entry counts to keep (`kEntered`), the
// tests for them are left out of the loops.
template <bool kBased, bool kEntered>
void search_components(const CompressedGraph& graph, std::uint32_t known, SearchScratch& scratch, SearchOut& out) {
  const std::uint32_t floor = out.floor;
  const std::uint32_t kDone = out.done;
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t n = graph.node_count();
  std::uint32_t* const component_of = out.component_of;
  std::uint32_t* const members = out.members;
  std::uint8_t* const cyclic = out.cyclic;
  std::uint32_t* const starts = out.starts;
  std::uint32_t* const entered = out.entered;
  std::uint32_t member_count = out.member_count;
  std::uint32_t component_count = out.component_count;
  std::vector<std::uint32_t>& waiting = scratch.waiting;
  std::vector<SearchScratch::Frame>& calls = scratch.calls;
  std::uint32_t* const marks = scratch.rank.data();
  const auto rank = [marks, known](std::uint32_t v) -> std::uint32_t& {
    if constexpr (kBased) {
      return marks[v - known];
    } else {
      return marks[v];
    }
  };
  const auto is_known = [known](std::uint32_t w) {
    if constexpr (kBased) {
      return w < known;
    } else {
      return false;
    }
  };
  const std::uint32_t* const offsets = graph.offsets.data();
  const std::uint32_t* const targets = graph.targets.data();
  std::uint32_t counter = floor - 1;
  for (std::uint32_t root = known; root < n; ++root) {
    if (rank(root) >= floor) continue;
    std::uint32_t entering = root;
    while (true) {
      if (entering != kNone) {
        // A node whose successors are all complete (most are: the graph is
        // mostly trees, searched from their roots up) is a component of
        // its own at once, without a frame; otherwise its frame starts at
        // the first successor that is not.
        const std::uint32_t v = entering;
        entering = kNone;
        if constexpr (kEntered) entered[v - known] = component_count;
        std::uint32_t at = offsets[v];
        const std::uint32_t end = offsets[v + 1];
        bool loop = false;
        for (; at < end; ++at) {
          const std::uint32_t w = targets[at];
          if (is_known(w) || rank(w) == kDone) continue;
          if (w != v) break;
          loop = true;
        }
        if (at == end) {
          rank(v) = kDone;
          component_of[v] = component_count;
          members[member_count++] = v;
          cyclic[component_count] = loop ? 1 : 0;
          starts[++component_count] = member_count;
        } else {
          rank(v) = ++counter;
          calls.push_back({v, at, true, loop});
        }
      }
      if (calls.empty()) break;
      SearchScratch::Frame& frame = calls.back();
      const std::uint32_t v = frame.node;
      const std::uint32_t end = offsets[v + 1];
      std::uint32_t mine = rank(v);
      for (; frame.next < end; ++frame.next) {
        const std::uint32_t w = targets[frame.next];
        if (is_known(w)) continue;
        const std::uint32_t theirs = rank(w);
        if (theirs < floor) {
          // The edge is looked at again once `w` is finished, which lowers
          // this node's rank by what `w` reached.
          entering = w;
          break;
        }
        if (theirs < mine) {
          mine = theirs;
          frame.begins = false;
        } else if (w == v) {
          frame.loop = true;
        }
      }
      rank(v) = mine;
      if (entering != kNone) continue;
      const bool begins = frame.begins;
      const bool loop = frame.loop;
      calls.pop_back();
      if (!begins) {
        waiting.push_back(v);
        continue;
      }
      // The nodes finished since `v` was entered that reach no node entered
      // before it form its component with it.
      const std::uint32_t first = member_count;
      members[member_count++] = v;
      while (!waiting.empty() && rank(waiting.back()) >= mine) {
        members[member_count++] = waiting.back();
        waiting.pop_back();
      }
      for (std::uint32_t k = first; k < member_count; ++k) {
        rank(members[k]) = kDone;
        component_of[members[k]] = component_count;
      }
      if (member_count - first > 1) std::sort(members + first, members + member_count);
      cyclic[component_count] = member_count - first > 1 || loop ? 1 : 0;
      starts[++component_count] = member_count;
    }
  }
  out.member_count = member_count;
  out.component_count = component_count;
}

}  // namespace

namespace {

template <typename Entered>
Components search_all_components(const CompressedGraph& graph, const Components* base, Entered* entered_after) {
  const std::uint32_t n = graph.node_count();
  Components result;
  std::uint32_t known = 0;
  if (base != nullptr && base->component_of.size() <= n) {
    result = *base;
    known = static_cast<std::uint32_t>(base->component_of.size());
  } else {
    result.starts.push_back(0);
  }
  const std::uint32_t later = n - known;
  // Every later node joins one component, and there are at most as many
  // components as nodes: the rows are sized for that at once and written in
  // place, then cut to what the search made.
  const std::size_t members_before = result.members.size();
  const std::size_t components_before = result.cyclic.size();
  // Each later node is given its component by the search.
  result.component_of.resize(n);
  result.members.resize(members_before + later);
  result.cyclic.resize(components_before + later);
  result.starts.resize(components_before + 1 + later);
  SearchOut out{result.component_of.data(),
                result.members.data(),
                result.cyclic.data(),
                result.starts.data(),
                entered_after != nullptr ? (entered_after->resize(later), entered_after->data()) : nullptr,
                static_cast<std::uint32_t>(members_before),
                static_cast<std::uint32_t>(components_before)};
  SearchScratch& scratch = search_scratch();
  // New entries are below every search's floor. The marks of this search
  // run from its floor to `done`, one per entry and one for completion;
  // when they would run past the largest mark, the table starts afresh.
  if (scratch.rank.size() < later) scratch.rank.resize(later, 0);
  if (scratch.floor > std::numeric_limits<std::uint32_t>::max() - later - 1) {
    std::fill(scratch.rank.begin(), scratch.rank.end(), 0);
    scratch.floor = 1;
  }
  out.floor = scratch.floor;
  out.done = scratch.floor + later;
  scratch.floor = out.done + 1;
  scratch.waiting.clear();
  scratch.calls.clear();
  if (known != 0) {
    if (out.entered != nullptr) {
      search_components<true, true>(graph, known, scratch, out);
    } else {
      search_components<true, false>(graph, known, scratch, out);
    }
  } else if (out.entered != nullptr) {
    search_components<false, true>(graph, 0, scratch, out);
  } else {
    search_components<false, false>(graph, 0, scratch, out);
  }
  result.cyclic.resize(out.component_count);
  result.starts.resize(std::size_t{out.component_count} + 1);
  return result;
}

}  // namespace

Components strongly_connected_components(const CompressedGraph& graph, const Components* base,
                                         std::vector<std::uint32_t>* entered_after) {
  // Every count is written by the search; the table is filled first all
  // the same, as its type fills what it grows by.
  if (entered_after != nullptr) entered_after->clear();
  return search_all_components(graph, base, entered_after);
}

Components strongly_connected_components(const CompressedGraph& graph, const Components* base,
                                         UnfilledVector<std::uint32_t>* entered_after) {
  return search_all_components(graph, base, entered_after);
}

ReachableSets reachable_sets(const CompressedGraph& graph, const Components& components) {
  const std::uint32_t count = components.count();
  ReachableSets reach;
  reach.offsets.reserve(std::size_t{count} + 1);
  // The component whose set was last started, per successor component: each
  // successor is merged once per component.
  std::vector<std::uint32_t> seen(count, std::numeric_limits<std::uint32_t>::max());
  std::vector<std::uint32_t> gathered;
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  for (std::uint32_t c = 0; c < count; ++c) {
    gathered.clear();
    const auto members = components.members_of(c);
    if (!components.cyclic[c]) {
      // Most components are one node whose edges all lead into one other
      // component: the set is that component's members and its own set,
      // both ascending, merged in place without a sort.
      std::uint32_t only = kNone;
      bool several = false;
      for (const std::uint32_t m : members) {
        for (const std::uint32_t w : graph.successors(m)) {
          const std::uint32_t d = components.component_of[w];
          if (only == kNone) {
            only = d;
          } else if (d != only) {
            several = true;
          }
        }
      }
      if (!several) {
        if (only != kNone) {
          const auto theirs = components.members_of(only);
          const std::size_t start = reach.values.size();
          const std::uint32_t further_first = reach.offsets[only];
          const std::uint32_t further_last = reach.offsets[only + 1];
          if (components.cyclic[only]) {
            // A cyclic component's own set holds its members.
            reach.values.resize(start + (further_last - further_first));
            std::copy(reach.values.begin() + further_first, reach.values.begin() + further_last,
                      reach.values.begin() + static_cast<std::ptrdiff_t>(start));
          } else {
            reach.values.resize(start + theirs.size() + (further_last - further_first));
            std::merge(theirs.begin(), theirs.end(), reach.values.begin() + further_first,
                       reach.values.begin() + further_last, reach.values.begin() + static_cast<std::ptrdiff_t>(start));
          }
        }
        reach.offsets.push_back(static_cast<std::uint32_t>(reach.values.size()));
        continue;
      }
    }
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
