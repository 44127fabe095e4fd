#include "resolve/type_index.hpp"

#include "resolve/typings.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "core/graph.hpp"
#include "lower/kinds.hpp"
#include "core/pass_collection.hpp"
#include "resolve/type_index_parts.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// Makes every table of `index` a shared base: a build on this index as its
// library reads these rows in place.
void freeze_tables(TypeIndex& index) {
  index.supertype_closure.freeze();
  index.on_cycle.freeze();
  index.closed_cycle.freeze();
  index.typings.freeze();
  index.direct_supertype_edges.freeze();
  index.direct_supertypes.freeze();
  index.subtype_edges.freeze();
  index.effective_typings.freeze();
  index.featuring_types.freeze();
  index.var_feature_members.freeze();
  index.type_operands.freeze();
  index.owned_end_counts.freeze();
  index.end_counts.freeze();
  index.end_features.freeze();
  index.variant_members.freeze();
}

using lower::ReferenceKind;
static_assert(static_cast<int>(ReferenceKind::FeatureTyping) == 4);
static_assert(static_cast<int>(ReferenceKind::Specialization) == 7);
static_assert(static_cast<int>(ReferenceKind::Unioning) == 15);
static_assert(static_cast<int>(ReferenceKind::Disjoining) == 18);

// The closure of the edges that carry flag bit `bit`: per element the
// sorted elements it reaches, itself included when it is on a cycle of such
// edges.
// Without such edges nothing is reached and no search runs.
struct BitClosure {
  Components components;
  ReachableSets reach;
  bool empty = true;
  [[nodiscard]] std::span<const std::uint32_t> of(std::uint32_t e) const {
    return empty ? std::span<const std::uint32_t>() : reach.of_component(components.component_of[e]);
  }
};

BitClosure closure_of_bit(std::uint32_t n, const DirectEdges& lists, std::uint8_t bit) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t e = 0; e < n; ++e) {
    for (const TypeEdge& edge : lists.of(e)) {
      if (edge.flags & bit) edges.emplace_back(e, edge.target);
    }
  }
  BitClosure closure;
  if (edges.empty()) return closure;
  const CompressedGraph graph = compress_graph(n, edges);
  closure.components = strongly_connected_components(graph);
  closure.reach = reachable_sets(graph, closure.components);
  closure.empty = false;
  return closure;
}

// The closure of the direct edges in one walk, with its on-cycle marks and
// the components of the edges.
struct WalkedClosure {
  RangeTable<TypeEdge> rows;
  std::vector<std::uint8_t> on_cycle;
  Components components;
};

// The closure in one walk over the components of the direct edges, in the
// order the search completes them (each after every component it reaches):
// an element's row holds each element a path of edges leads to, with a bit
// of the flags when every edge of some such path carries it. Along an edge
// that leaves its component, that is the target with the edge's flags and
// each entry of the target's row with the flags the two share. Inside a
// cyclic component each bit's paths among its members are searched, the
// element itself left out of its row (and marked on a cycle). What the
// closures bit by bit give, merged; none for a component too large for its
// searches (or a row past 32 bits), which the closures bit by bit take.
std::optional<WalkedClosure> walk_closure(std::uint32_t n, const DirectEdges& direct) {
  constexpr std::uint32_t kLargestCycle = 256;
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  WalkedClosure out;
  {
    CompressedGraph graph;
    graph.offsets = direct.offsets;
    graph.targets.reserve(direct.edges.size());
    for (const TypeEdge& edge : direct.edges) graph.targets.push_back(edge.target);
    out.components = strongly_connected_components(graph);
  }
  const Components& components = out.components;
  out.on_cycle.assign(n, 0);
  // The rows in the order the walk writes them, into one pool; then copied
  // in element order. The pool starts with room for a few entries per
  // element, which most models' rows stay within (room never written is
  // never touched); a pool that outgrows it grows as a vector does.
  std::vector<RangeRow> at(n);
  std::vector<TypeEdge> pool;
  pool.reserve(std::size_t{n} * 8);
  std::vector<std::uint64_t> gathered;
  const auto add_exit = [&](const TypeEdge& edge, std::uint8_t flags) {
    gathered.push_back((std::uint64_t{edge.target} << 8) | flags);
    const RangeRow theirs = at[edge.target];
    for (std::uint32_t k = theirs.start; k < theirs.end; ++k) {
      if (const auto shared = static_cast<std::uint8_t>(pool[k].flags & flags); shared != 0) {
        gathered.push_back((std::uint64_t{pool[k].target} << 8) | shared);
      }
    }
  };
  // Sorted (target, flags) entries merged into the pool, one per target;
  // `self` left out.
  const auto write_gathered = [&](std::uint32_t self) {
    std::sort(gathered.begin(), gathered.end());
    const std::size_t start = pool.size();
    for (const std::uint64_t entry : gathered) {
      const auto target = static_cast<std::uint32_t>(entry >> 8);
      const auto flags = static_cast<std::uint8_t>(entry & 0xff);
      if (target == self) continue;
      if (pool.size() > start && pool.back().target == target) {
        pool.back().flags |= flags;
      } else {
        pool.push_back(TypeEdge{target, flags});
      }
    }
  };
  // An element of a few edges out of its component: per edge the target
  // with the edge's flags placed in the target's row (which lacks the
  // target), each entry with the flags it shares with the edge, none left
  // without; the runs, each ascending by target, merged one into the next
  // with the flags of a target on several of them joined. What gathering
  // and sorting the same entries gives, without the sort; an element of
  // many edges takes that way, as merging one run at a time would grow with
  // their number times the row.
  constexpr std::size_t kMergedEdges = 8;
  // Appends to `into` the row of `edge`'s target (which lacks the target)
  // with `edge` put in its place, each entry with the flags it shares with
  // the edge; `drop_unshared` leaves out the entries that share none.
  const auto place_in_row = [&](std::vector<TypeEdge>& into, const TypeEdge edge, const bool drop_unshared) {
    const RangeRow theirs = at[edge.target];
    bool placed = false;
    for (std::uint32_t k = theirs.start; k < theirs.end; ++k) {
      const TypeEdge further = pool[k];
      if (!placed && edge.target < further.target) {
        into.push_back(edge);
        placed = true;
      }
      const auto shared = static_cast<std::uint8_t>(further.flags & edge.flags);
      if (shared != 0 || !drop_unshared) into.push_back(TypeEdge{further.target, shared});
    }
    if (!placed) into.push_back(edge);
  };
  std::vector<TypeEdge> merged;
  std::vector<TypeEdge> run;
  std::vector<TypeEdge> next;
  // The last run is merged straight into the pool (the row's place), not
  // into one more list that is then copied there.
  const auto merge_exits = [&](std::span<const TypeEdge> exits) {
    merged.clear();
    for (std::size_t x = 0; x < exits.size(); ++x) {
      run.clear();
      place_in_row(run, exits[x], true);
      if (merged.empty()) {
        merged.swap(run);
        continue;
      }
      const bool last = x + 1 == exits.size();
      std::vector<TypeEdge>& into = last ? pool : next;
      if (!last) next.clear();
      auto a = merged.begin();
      auto b = run.begin();
      while (a != merged.end() && b != run.end()) {
        if (a->target < b->target) {
          into.push_back(*a++);
        } else if (b->target < a->target) {
          into.push_back(*b++);
        } else {
          into.push_back(TypeEdge{a->target, static_cast<std::uint8_t>(a->flags | b->flags)});
          ++a;
          ++b;
        }
      }
      into.insert(into.end(), a, merged.end());
      into.insert(into.end(), b, run.end());
      if (last) {
        merged.clear();
        return;
      }
      merged.swap(next);
    }
    pool.insert(pool.end(), merged.begin(), merged.end());
  };
  std::vector<std::uint32_t> local_of(n, kNone);
  std::vector<std::uint8_t> reached;
  std::vector<std::uint32_t> queue;
  for (std::uint32_t c = 0; c < components.count(); ++c) {
    const auto members = components.members_of(c);
    if (!components.cyclic[c]) {
      const std::uint32_t e = members[0];
      const auto edges = direct.of(e);
      const std::size_t start = pool.size();
      if (edges.size() == 1) {
        // One edge: the target's row (which lacks the target) with the
        // target put in its place.
        place_in_row(pool, edges[0], false);
      } else if (edges.size() <= kMergedEdges) {
        merge_exits(edges);
      } else {
        gathered.clear();
        for (const TypeEdge& edge : edges) add_exit(edge, edge.flags);
        write_gathered(kNone);
      }
      if (pool.size() > kU32Limit) return std::nullopt;
      at[e] = RangeRow{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pool.size())};
      continue;
    }
    if (members.size() > kLargestCycle) return std::nullopt;
    for (std::uint32_t i = 0; i < members.size(); ++i) local_of[members[i]] = i;
    std::vector<RangeRow> rows(members.size());
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      const std::uint32_t m = members[i];
      gathered.clear();
      for (std::uint8_t bit = 1; bit != 0 && bit <= specialization_flags::kRedefinition; bit <<= 1) {
        // The members a path of edges with the bit leads to from m; each
        // of them, and m, passes the bit on along its edges out.
        reached.assign(members.size(), 0);
        queue.assign(1, m);
        for (std::size_t q = 0; q < queue.size(); ++q) {
          for (const TypeEdge& edge : direct.of(queue[q])) {
            if ((edge.flags & bit) == 0) continue;
            if (components.component_of[edge.target] != c) {
              add_exit(edge, bit);
              continue;
            }
            const std::uint32_t l = local_of[edge.target];
            if (reached[l] != 0) continue;
            reached[l] = 1;
            gathered.push_back((std::uint64_t{edge.target} << 8) | bit);
            if (edge.target != m) queue.push_back(edge.target);
          }
        }
        if (bit == specialization_flags::kAny && reached[i] != 0) out.on_cycle[m] = 1;
      }
      const std::size_t start = pool.size();
      write_gathered(m);
      if (pool.size() > kU32Limit) return std::nullopt;
      rows[i] = RangeRow{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pool.size())};
    }
    // The members' rows are set once all are written: a member's search
    // reads only rows outside the component.
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      at[members[i]] = rows[i];
      local_of[members[i]] = kNone;
    }
  }
  // Every row of the pool is some element's, once: the table holds as many
  // values, copied row by row into place (sized once, no growth checks).
  out.rows.rows.resize(n);
  out.rows.values.resize(pool.size());
  TypeEdge* const values = out.rows.values.data();
  std::uint32_t placed = 0;
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::uint32_t size = at[e].end - at[e].start;
    if (size != 0) std::copy_n(pool.data() + at[e].start, size, values + placed);
    out.rows.rows[e] = RangeRow{placed, placed + size};
    placed += size;
  }
  if (placed != pool.size()) throw InternalError("type index: the closure's rows do not cover its pool");
  return out;
}


// The reverse of a table of direct edges: per target the (source, flags)
// of the edges into it. The rows are read in source order and each row
// ascends by target and flags, so each reversed row ascends by source and
// flags, without repeats: the range table of the reversed records.
RangeTable<TypeEdge> reversed_edges(std::uint32_t n, const RangeTable<TypeEdge>& edges) {
  std::vector<std::uint32_t> starts(std::size_t{n} + 1, 0);
  for (const TypeEdge& edge : edges.values) ++starts[std::size_t{edge.target} + 1];
  for (std::uint32_t r = 0; r < n; ++r) starts[std::size_t{r} + 1] += starts[r];
  RangeTable<TypeEdge> reversed;
  reversed.values.resize(edges.values.size());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (std::uint32_t source = 0; source < n; ++source) {
    for (const TypeEdge& edge : edges.row(source)) reversed.values[next[edge.target]++] = TypeEdge{source, edge.flags};
  }
  reversed.rows.resize(n);
  for (std::uint32_t r = 0; r < n; ++r) reversed.rows[r] = RangeRow{starts[r], starts[std::size_t{r} + 1]};
  return reversed;
}

}  // namespace

void append_closure_row(std::vector<TypeEdge>& values, std::uint8_t& on_cycle, std::uint32_t e,
                        std::span<const std::uint32_t> any, const std::array<std::span<const std::uint32_t>, 3>& narrow,
                        const std::uint8_t (&narrower)[3]) {
  // The row first, then each narrower closure (a subset of `any`, both
  // ascending) merged along it, setting its flag on the entries it holds.
  const std::size_t start = values.size();
  for (const std::uint32_t u : any) {
    if (u == e) {
      on_cycle = 1;
    } else {
      values.push_back(TypeEdge{u, specialization_flags::kAny});
    }
  }
  const std::size_t end = values.size();
  for (int b = 0; b < 3; ++b) {
    std::size_t at = start;
    for (const std::uint32_t u : narrow[b]) {
      while (at < end && values[at].target < u) ++at;
      if (at == end) break;
      if (values[at].target == u) values[at].flags |= narrower[b];
    }
  }
}

DirectEdges direct_edges(std::uint32_t rows, std::uint32_t first, std::span<const RangeRecord<TypeEdge>> records,
                         RangeTable<TypeEdge>* table, RangeTable<ElementIdx>* supertypes) {
  DirectEdges direct;
  direct.offsets.assign(std::size_t{rows} + 1, 0);
  for (const auto& record : records) ++direct.offsets[record.first - first + 1];
  for (std::uint32_t r = 0; r < rows; ++r) direct.offsets[r + 1] += direct.offsets[r];
  direct.edges.resize(records.size());
  {
    std::vector<std::uint32_t> next(direct.offsets.begin(), direct.offsets.end() - 1);
    for (const auto& [source, edge] : records) direct.edges[next[source - first]++] = edge;
  }
  // Each row is an element's few supertypes: sorted in place, an edge to
  // the same target as the one before it merged into it, the rows moved
  // down over the edges merged before them.
  TypeEdge* const edges = direct.edges.data();
  if (table != nullptr) {
    table->rows.assign(rows, RangeRow{});
    table->values.clear();
    table->values.reserve(records.size());
  }
  if (supertypes != nullptr) {
    supertypes->rows.assign(rows, RangeRow{});
    supertypes->values.clear();
    supertypes->values.reserve(records.size());
  }
  std::vector<std::pair<ElementIdx, std::uint32_t>> sorted;
  std::vector<std::uint8_t> repeat;
  std::uint32_t kept = 0;
  std::uint32_t from = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t to = direct.offsets[r + 1];
    TypeEdge* const lo = edges + from;
    TypeEdge* const hi = edges + to;
    if (supertypes != nullptr) {
      std::vector<ElementIdx>& values = supertypes->values;
      const auto start = static_cast<std::uint32_t>(values.size());
      if (hi - lo <= 16) {
        for (const TypeEdge* at = lo; at < hi; ++at) {
          if (std::find(values.begin() + start, values.end(), at->target) == values.end()) values.push_back(at->target);
        }
      } else {
        // A long row: its repeats found by a sort, not by a search per edge.
        sorted.clear();
        for (const TypeEdge* at = lo; at < hi; ++at) sorted.emplace_back(at->target, static_cast<std::uint32_t>(at - lo));
        std::sort(sorted.begin(), sorted.end());
        repeat.assign(static_cast<std::size_t>(hi - lo), 0);
        for (std::size_t i = 1; i < sorted.size(); ++i) {
          if (sorted[i].first == sorted[i - 1].first) repeat[sorted[i].second] = 1;
        }
        for (const TypeEdge* at = lo; at < hi; ++at) {
          if (repeat[static_cast<std::size_t>(at - lo)] == 0) values.push_back(at->target);
        }
      }
      supertypes->rows[r] = RangeRow{start, static_cast<std::uint32_t>(values.size())};
    }
    sort_short_row(lo, hi);
    if (table != nullptr) {
      const auto start = static_cast<std::uint32_t>(table->values.size());
      for (const TypeEdge* at = lo; at < hi; ++at) {
        if (table->values.size() > start && table->values.back() == *at) continue;
        table->values.push_back(*at);
      }
      table->rows[r] = RangeRow{start, static_cast<std::uint32_t>(table->values.size())};
    }
    const std::uint32_t row = kept;
    for (const TypeEdge* at = lo; at < hi; ++at) {
      if (kept > row && edges[kept - 1].target == at->target) {
        edges[kept - 1].flags |= at->flags;
      } else {
        edges[kept++] = *at;
      }
    }
    from = to;
    direct.offsets[r + 1] = kept;
  }
  direct.edges.resize(kept);
  if (supertypes != nullptr) supertypes->values.shrink_to_fit();
  return direct;
}

std::uint8_t specialization_edge_flags(lower::ReferenceKind kind) noexcept {
  namespace f = specialization_flags;
  switch (kind) {
    case ReferenceKind::FeatureTyping:
      return f::kAny;
    case ReferenceKind::Specialization:
      return f::kAny | f::kSpecialization;
    case ReferenceKind::Subsetting:
    case ReferenceKind::ReferenceSubsetting:
    case ReferenceKind::CrossSubsetting:
      return f::kAny | f::kSubsetting;
    case ReferenceKind::Redefinition:
      return f::kAny | f::kSubsetting | f::kRedefinition;
    default:
      return 0;
  }
}

void collect_specialization_edges(SpecializationLists& lists, ElementIdx source, ElementIdx target,
                                  lower::ReferenceKind kind, bool implied) {
  file_relation(lists, source, target, kind, implied);
}

const std::array<bool, lower::kElementKindCount>& kinds_taking_variant_role() {
  static const std::array<bool, lower::kElementKindCount> may_take = [] {
    std::array<bool, lower::kElementKindCount> kinds{};
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      const auto kind = static_cast<lower::ElementKind>(k);
      kinds[k] = default_membership_role(kind, false).first == lower::membership_role::kVariant ||
                 default_membership_role(kind, true).first == lower::membership_role::kVariant;
    }
    return kinds;
  }();
  return may_take;
}

Indexed<std::vector<std::uint8_t>> mark_elements_by_relation_kind(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  std::vector<std::uint8_t> marks(t.elements.size(), 0);
  const auto& may_take = kinds_taking_variant_role();
  for (const lower::MembershipEntry& membership : t.memberships) {
    if (membership.member >= t.elements.size() || membership.member >= t.details.size()) return StorageError::invalid();
    if (variant_membership(t.elements, membership, may_take)) {
      marks[membership.member] = 1;
    }
  }
  return marks;
}

Indexed<RangeTable<EndFeatureEntry>> build_type_end_features(const lower::FrozenLoweredModel& model,
                                                             const RangeTable<ElementIdx>& direct_supertypes) {
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  auto lists = effective_end_list_pairs(n, model.tables.ownership_links, direct_supertypes);
  if (!lists.ok()) return lists.error();
  // The lists read in place, row by row: a row's entries ascend by their
  // position and none repeats, so they are the table's row as they come.
  const PositionalListPairs<EndValue>& pairs = lists.value();
  const auto lists_read = static_cast<std::uint32_t>(std::min<std::size_t>(pairs.size(), n));
  std::uint64_t total = 0;
  for (std::uint32_t l = 0; l < lists_read; ++l) total += pairs.effective(l).size();
  if (total > kU32Limit) return StorageError::capacity();
  // Sized once, each list written into place (no growth checks).
  RangeTable<EndFeatureEntry> table;
  table.rows.resize(n);
  table.values.resize(total);
  EndFeatureEntry* const values = table.values.data();
  std::uint32_t placed = 0;
  for (std::uint32_t l = 0; l < lists_read; ++l) {
    const std::vector<EndValue>& list = pairs.effective(l);
    const std::uint32_t start = placed;
    for (std::uint32_t i = 0; i < list.size(); ++i) {
      values[placed++] = EndFeatureEntry{i, list[i].kind, list[i].first, list[i].second};
    }
    table.rows[l] = RangeRow{start, placed};
  }
  return table;
}

Indexed<std::vector<RangeRecord<EffectiveTyping>>> collect_effective_typings(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution) {
  // References past the outcomes count as unresolved.
  auto typings =
      resolve::compute_effective_typings(model.tables, resolution.outcomes, resolution.implied_relationships);
  if (!typings.ok()) return typings.error();
  const RangeTable<resolve::TypingEntry>& table = typings.value();
  std::vector<RangeRecord<EffectiveTyping>> records;
  records.reserve(table.values.size());
  for (std::uint32_t e = 0; e < table.rows.size(); ++e) {
    for (const resolve::TypingEntry& entry : table.row(e)) {
      records.push_back({e, EffectiveTyping{entry.type, entry.inherited ? std::optional<std::uint32_t>(entry.declaring)
                                                                        : std::nullopt}});
    }
  }
  return records;
}

namespace type_index_impl {
Indexed<RangeTable<ElementIdx>> local_supertype_rows(std::uint32_t first, std::uint32_t w, const EdgePairs& pairs);
Indexed<RangeTable<EffectiveTyping>> effective_typing_rows(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution, const TypeIndex* library,
    std::uint32_t first, std::uint32_t first_reference);

// An effective typing as one sortable key: the type in the high half, the
// declaring feature plus one in the low half (0 for an own typing), so that
// keys order as the entries do (an own typing before the inherited ones of
// its type). A declaring feature is an element below the element count,
// itself at most 2^32 - 1, so the low half never wraps.
[[nodiscard]] constexpr std::uint64_t typing_key(ElementIdx type, std::uint32_t declaring_plus_one) noexcept {
  return (std::uint64_t{type} << 32) | declaring_plus_one;
}
[[nodiscard]] constexpr EffectiveTyping typing_of_key(std::uint64_t key) noexcept {
  const auto low = static_cast<std::uint32_t>(key);
  return EffectiveTyping{static_cast<ElementIdx>(key >> 32),
                         low == 0 ? std::nullopt : std::optional<std::uint32_t>(low - 1)};
}

// The range table of (row, key) records (rows below `n`), no key repeated
// within a row: placed by a count per row, each short row sorted by
// insertion on its keys.
Indexed<RangeTable<EffectiveTyping>> typing_table_of_keys(
    std::uint32_t n, std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>>& parts) {
  std::vector<RangeRow> rows(n);
  std::uint64_t total = 0;
  for (const auto& part : parts) {
    total += part.size();
    for (const auto& [row, key] : part) {
      if (row >= n) return StorageError::invalid();
      ++rows[row].end;
    }
  }
  if (total > kU32Limit) return StorageError::capacity();
  std::uint32_t sum = 0;
  for (RangeRow& range : rows) {
    const std::uint32_t count = range.end;
    range = RangeRow{sum, sum};
    sum += count;
  }
  // Every key is written before it is read: no zero fill.
  const std::unique_ptr<std::uint64_t[]> placed(new std::uint64_t[total]);
  for (auto& part : parts) {
    for (const auto& [row, key] : part) placed[rows[row].end++] = key;
    std::vector<std::pair<std::uint32_t, std::uint64_t>>().swap(part);
  }
  RangeTable<EffectiveTyping> table;
  table.values.reserve(total);
  for (const RangeRow& range : rows) sort_short_row(placed.get() + range.start, placed.get() + range.end);
  for (std::size_t k = 0; k < total; ++k) table.values.push_back(typing_of_key(placed[k]));
  table.rows = std::move(rows);
  return table;
}

// The effective typings of every element as the walk down from the
// elements that write each type gives them (each feature's own typings,
// and per type one inherited entry on every element below one that writes
// it along subsettings and redefinitions, the typed element itself when it
// lies on a cycle; see `resolve::TypingEntry`): the types spread in chunks
// on the pool, each chunk with its own stamps; the table sorts each row.
// `own` holds the (element, type) pairs of the typings as read; an
// element's subtypes in `subtypes` whose edges carry the subsetting flag
// are those below it (the relations the walk follows are those that carry
// it, each kept in the table with the flags of its kind).
Indexed<RangeTable<EffectiveTyping>> walked_effective_typings(std::uint32_t n,
                                                              std::vector<std::pair<std::uint32_t, std::uint32_t>> own,
                                                              const RangeTable<TypeEdge>& subtypes) {
  // A typing read twice spreads once: with each (element, type) pair once
  // and each (row, type) reached once, the rows have no repeats to drop.
  // A chunk holds whole types (a type's seeds spread together).
  sort_unique_pairs(own);
  std::vector<resolve::TypingSeed> seeds;
  seeds.reserve(own.size());
  for (const auto& [element, type] : own) seeds.push_back(resolve::TypingSeed{type, element, element, false});
  std::sort(seeds.begin(), seeds.end(), [](const resolve::TypingSeed& a, const resolve::TypingSeed& b) {
    return a.type != b.type ? a.type < b.type : a.declaring < b.declaring;
  });
  constexpr std::size_t kTypings = 2048;
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = kTypings; k < seeds.size(); ++k) {
    if (k - cuts.back() >= kTypings && seeds[k].type != seeds[k - 1].type) cuts.push_back(k);
  }
  if (!seeds.empty()) cuts.push_back(seeds.size());
  const std::size_t chunks = cuts.size() - 1;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> found(chunks);
  std::vector<char> failed(chunks, 0);
  (void)run_pass_jobs(chunks, true, [&](std::size_t k) {
    std::vector<std::uint32_t> stamps(n, 0);
    std::uint32_t stamp = 0;
    auto& records = found[k];
    std::vector<resolve::TypingSeed> part(seeds.begin() + static_cast<std::ptrdiff_t>(cuts[k]),
                                          seeds.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1]));
    for (const resolve::TypingSeed& seed : part) records.emplace_back(seed.start, typing_key(seed.type, 0));
    const bool spread = resolve::spread_typings(
        part,
        [&](std::uint32_t e, const auto& visit) {
          for (const TypeEdge& edge : subtypes.row(e)) {
            if ((edge.flags & specialization_flags::kSubsetting) != 0) visit(edge.target);
          }
        },
        stamps, stamp,
        [&](std::uint32_t e, ElementIdx type, ElementIdx declaring) {
          records.emplace_back(e, typing_key(type, declaring + 1));
        });
    if (!spread) failed[k] = 1;
    return true;
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return StorageError::capacity();
  return typing_table_of_keys(n, found);
}

}  // namespace type_index_impl

namespace {

// One build of the type index over a whole model, step by step; the steps
// are numbered as the index's tables are. Each field is what a step hands
// to a later one.
struct WholeTypeIndexBuild {
  using Error = std::optional<StorageError>;
  static constexpr std::uint8_t narrower[] = {specialization_flags::kSpecialization, specialization_flags::kSubsetting,
                                              specialization_flags::kRedefinition};

  const lower::FrozenLoweredModel& model;
  const resolve::ResolutionResults& resolution;
  const resolve::QualifiedNameIndex& anchors;
  const lower::LoweredTables& t;
  const std::uint32_t n;
  TypeIndex index;
  SpecializationLists lists;
  std::vector<RangeRecord<TypeOperand>> operands;
  DirectEdges direct;
  Indexed<RangeTable<TypeEntry>> featurings = StorageError::invalid();
  Indexed<RangeTable<TypeEntry>> chainings = StorageError::invalid();
  RangeTable<ElementIdx> direct_supertypes;
  // The closure in one walk, else (a cycle too large for it) bit by bit.
  std::optional<WalkedClosure> walked;
  std::vector<BitClosure> closures = std::vector<BitClosure>(4);
  BitClosure any;
  std::vector<std::uint8_t> on_cycle;
  std::vector<std::uint8_t> closed_cycle;
  RangeTable<TypeEdge> closure;
  const Components* components = nullptr;
  std::vector<std::uint32_t> owned_end_counts;
  std::vector<std::uint32_t> end_counts;

  Indexed<TypeIndex> run() {
    if (auto error = relations()) return *error;
    if (auto error = direct_tables()) return *error;
    if (auto error = closure_rows()) return *error;
    // 10. Type operands.
    auto operand_table = build_range_table(n, std::move(operands));
    if (!operand_table.ok()) return operand_table.error();
    index.type_operands = std::move(operand_table).value();
    if (auto error = end_counts_over_closure()) return *error;
    if (auto error = chained_featuring_types()) return *error;
    return finish();
  }

  // 1. Relations: every resolved reference, then every implied relation.
  // The subtypes are the direct edges' table reversed (below).
  // The direct supertypes are the direct edges' rows as placed (below).
  Error relations() {
    lists.with_reverse = false;
    lists.with_pairs = false;
    const std::size_t bound = std::min(t.references.size(), resolution.outcomes.size());
    // Room for every relation as an edge, at most: the list grows without
    // copies (the room no relation takes is never touched).
    lists.edges.reserve(bound + resolution.implied_relationships.size());
    for (std::size_t p = 0; p < bound; ++p) {
      const resolve::ReferenceOutcome& binding = resolution.outcomes[p];
      if (!binding.is_resolved()) continue;
      const lower::ReferenceRow& reference = t.references[p];
      if (reference.element >= n || binding.target >= n) return StorageError::invalid();
      file_relation(lists, reference.element, binding.target, reference.kind, false);
      const auto kind = static_cast<std::uint8_t>(reference.kind);
      if (kind >= static_cast<std::uint8_t>(ReferenceKind::Unioning) &&
          kind <= static_cast<std::uint8_t>(ReferenceKind::Disjoining)) {
        const auto op = static_cast<TypeOperator>(kind - static_cast<std::uint8_t>(ReferenceKind::Unioning));
        operands.push_back({reference.element, TypeOperand{static_cast<std::uint32_t>(p), op, binding.target}});
      }
    }
    for (const resolve::ImpliedRelationship& relation : resolution.implied_relationships) {
      if (relation.source >= n || relation.target >= n) return StorageError::invalid();
      file_relation(lists, relation.source, relation.target, relation.kind, true);
    }
    return std::nullopt;
  }

  // 2. Per element its direct edges, one per target with the flags of all.
  // (With the rows of the direct edges' table, made on the same sort.)
  // (And the direct supertypes, from the rows as placed.)
  // 7-9. Typings, featuring, chaining, direct edges, direct supertypes and
  // their reverse, and the effective typings: independent tables, built on
  // the pool; the first failing one (in this order) fails the index.
  Error direct_tables() {
    if (lists.edges.size() > kU32Limit) return StorageError::capacity();
    RangeTable<TypeEdge> edge_rows;
    RangeTable<ElementIdx> supertype_rows;
    direct = direct_edges(n, 0, lists.edges, &edge_rows, &supertype_rows);
    std::vector<RangeRecord<TypeEdge>>().swap(lists.edges);
    // The subtypes (the direct edges' table reversed), which the effective
    // typings walk down, and the typings' (element, type) pairs as read.
    Indexed<RangeTable<TypeEdge>> subtypes = reversed_edges(n, edge_rows);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> own_typings;
    own_typings.reserve(lists.typings.size());
    for (const auto& [element, typing] : lists.typings) own_typings.emplace_back(element, typing.type);

    Indexed<RangeTable<TypeEntry>> typings = StorageError::invalid();
    // The direct edges' table and its reverse, the subtypes, are made above.
    Indexed<RangeTable<TypeEdge>> edges = std::move(edge_rows);
    Indexed<RangeTable<ElementIdx>> supertypes = std::move(supertype_rows);
    Indexed<RangeTable<EffectiveTyping>> effective = StorageError::invalid();
    const auto failed_table = run_pass_jobs(8, true, [&](std::size_t job) {
      if (job == 7) {
        walked = walk_closure(n, direct);
        if (walked) return true;
        (void)run_pass_jobs(4, true, [&](std::size_t b) {
          closures[b] = closure_of_bit(n, direct, b == 0 ? specialization_flags::kAny : narrower[b - 1]);
          return true;
        });
        return true;
      }
      switch (job) {
        case 0:
          typings = build_range_table(n, std::move(lists.typings));
          return typings.ok();
        case 1:
          featurings = build_range_table(n, std::move(lists.featurings));
          return featurings.ok();
        case 2:
          chainings = build_range_table(n, std::move(lists.chainings));
          return chainings.ok();
        case 3:
          return edges.ok();
        case 4:
          return supertypes.ok();
        case 5:
          return subtypes.ok();
        default:
          effective = type_index_impl::walked_effective_typings(n, std::move(own_typings), subtypes.value());
          return effective.ok();
      }
    });
    if (failed_table) {
      switch (*failed_table) {
        case 0:
          return typings.error();
        case 1:
          return featurings.error();
        case 2:
          return chainings.error();
        case 3:
          return edges.error();
        case 4:
          return supertypes.error();
        case 5:
          return subtypes.error();
        default:
          return effective.error();
      }
    }
    index.typings = std::move(typings).value();
    index.direct_supertype_edges = std::move(edges).value();
    direct_supertypes = std::move(supertypes).value();
    index.subtype_edges = std::move(subtypes).value();
    index.effective_typings = std::move(effective).value();
    return std::nullopt;
  }

  // 3-6. The closure, bit by bit, merged into (supertype, flags) rows.
  Error closure_rows() {
    any = std::move(closures[0]);
    const std::vector<BitClosure> bits(std::make_move_iterator(closures.begin() + 1),
                                       std::make_move_iterator(closures.end()));
    index.anything = anchors.find(model, kAnythingAnchor).unique();
    on_cycle.assign(n, 0);
    closed_cycle.assign(n, 0);
    std::uint64_t closure_count = 0;
    for (std::uint32_t e = 0; e < n; ++e) closure_count += any.of(e).size();
    if (closure_count > kU32Limit) return StorageError::capacity();
    if (walked) {
      closure = std::move(walked->rows);
      on_cycle = std::move(walked->on_cycle);
    } else {
      closure.rows.resize(n);
      closure.values.reserve(closure_count);
    }
    for (std::uint32_t e = 0; !walked && e < n; ++e) {
      closure.rows[e].start = static_cast<std::uint32_t>(closure.values.size());
      append_closure_row(closure.values, on_cycle[e], e, any.of(e), {bits[0].of(e), bits[1].of(e), bits[2].of(e)},
                         narrower);
      closure.rows[e].end = static_cast<std::uint32_t>(closure.values.size());
    }
    // A closed cycle: a cyclic component that no edge leaves and that does
    // not hold `anything`.
    components = walked ? &walked->components : any.empty ? nullptr : &any.components;
    for (std::uint32_t c = 0; components != nullptr && c < components->count(); ++c) {
      if (!components->cyclic[c]) continue;
      const auto members = components->members_of(c);
      bool closed = true;
      for (const std::uint32_t m : members) {
        if (index.anything && *index.anything == m) closed = false;
        for (const TypeEdge& edge : direct.of(m)) {
          if (components->component_of[edge.target] != c) closed = false;
        }
      }
      if (!closed) continue;
      for (const std::uint32_t m : members) closed_cycle[m] = 1;
    }
    return std::nullopt;
  }

  // 11. End counts: owned ends per owner, then the largest over the closure.
  Error end_counts_over_closure() {
    owned_end_counts.assign(n, 0);
    for (std::uint32_t e = 0; e < n && e < t.details.size(); ++e) {
      const auto owner = t.elements[e].owner;
      if (!t.details[e].is_end || !owner) continue;
      if (*owner >= n) return StorageError::invalid();
      if (owned_end_counts[*owner] == kU32Limit) return StorageError::capacity();
      ++owned_end_counts[*owner];
    }
    // The largest over the closure, from the direct edges alone: component
    // by component, in the order the search completes them (each after every
    // component it reaches), an element reaches the targets of its edges and
    // all they reach, so its count is the largest of its own and those of the
    // targets outside its component; the members of a cyclic component reach
    // one another and share the largest of theirs. What the closure's rows
    // give, at a read per edge instead of one per row entry. (Without edges
    // the rows are empty.)
    end_counts = owned_end_counts;
    for (std::uint32_t c = 0; components != nullptr && c < components->count(); ++c) {
      const auto members = components->members_of(c);
      std::uint32_t largest = 0;
      for (const std::uint32_t m : members) {
        largest = std::max(largest, owned_end_counts[m]);
        for (const TypeEdge& edge : direct.of(m)) {
          if (components->component_of[edge.target] != c) largest = std::max(largest, end_counts[edge.target]);
        }
      }
      for (const std::uint32_t m : members) end_counts[m] = largest;
    }
    return std::nullopt;
  }

  // 12. Featuring types: an element's own featuring types and those of
  // every element its chaining reaches.
  Error chained_featuring_types() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chain_edges;
    for (std::uint32_t f = 0; f < n; ++f) {
      for (const TypeEntry& target : chainings.value().row(f)) {
        if (target.type >= n) return StorageError::invalid();
        chain_edges.emplace_back(f, target.type);
      }
    }
    if (chain_edges.empty()) {
      index.featuring_types = std::move(featurings).value();
    } else {
      const CompressedGraph graph = compress_graph(n, chain_edges);
      const Components components = strongly_connected_components(graph);
      // Per component its set, sorted and without repeats, in one flat list
      // (a component's successors come before it); each element's row is its
      // component's set, written straight into the table. A component of one
      // element that chains to nothing (most of them) has that element's own
      // row as its set, read in place.
      std::vector<RangeRow> sets(components.count());
      std::vector<std::uint8_t> own_row(components.count(), 0);
      std::vector<TypeEntry> flat;
      std::vector<TypeEntry> set;
      std::vector<std::uint32_t> seen(components.count(), std::numeric_limits<std::uint32_t>::max());
      const RangeTable<TypeEntry>& own_featurings = featurings.value();
      const auto set_of = [&](std::uint32_t c) {
        if (own_row[c] != 0) return own_featurings.row(components.members_of(c)[0]);
        return std::span<const TypeEntry>(flat.data() + sets[c].start, sets[c].end - sets[c].start);
      };
      for (std::uint32_t c = 0; c < components.count(); ++c) {
        if (const auto members = components.members_of(c);
            members.size() == 1 && graph.successors(members[0]).empty()) {
          own_row[c] = 1;
          continue;
        }
        set.clear();
        for (const std::uint32_t m : components.members_of(c)) {
          const auto own = own_featurings.row(m);
          set.insert(set.end(), own.begin(), own.end());
          for (const std::uint32_t w : graph.successors(m)) {
            const std::uint32_t d = components.component_of[w];
            if (d == c || seen[d] == c) continue;
            seen[d] = c;
            const auto theirs = set_of(d);
            set.insert(set.end(), theirs.begin(), theirs.end());
          }
        }
        if (set.size() > 1) {
          std::sort(set.begin(), set.end());
          set.erase(std::unique(set.begin(), set.end()), set.end());
        }
        if (flat.size() + set.size() > kU32Limit) return StorageError::capacity();
        sets[c].start = static_cast<std::uint32_t>(flat.size());
        flat.insert(flat.end(), set.begin(), set.end());
        sets[c].end = static_cast<std::uint32_t>(flat.size());
      }
      RangeTable<TypeEntry> featuring_types;
      featuring_types.rows.resize(n);
      std::uint64_t total = 0;
      for (std::uint32_t e = 0; e < n; ++e) total += set_of(components.component_of[e]).size();
      if (total > kU32Limit) return StorageError::capacity();
      // Sized once and copied row by row into place (no growth checks).
      featuring_types.values.resize(total);
      TypeEntry* const values = featuring_types.values.data();
      std::uint32_t placed = 0;
      for (std::uint32_t e = 0; e < n; ++e) {
        const auto row = set_of(components.component_of[e]);
        if (!row.empty()) std::copy_n(row.data(), row.size(), values + placed);
        featuring_types.rows[e] = RangeRow{placed, placed + static_cast<std::uint32_t>(row.size())};
        placed += static_cast<std::uint32_t>(row.size());
      }
      index.featuring_types = std::move(featuring_types);
    }
    return std::nullopt;
  }

  // 13-16. Variable feature members, variant members, end features and the
  // anchors, then the tables as the index holds them.
  Indexed<TypeIndex> finish() {
    // 13. Variable feature members.
    std::vector<std::uint8_t> var_feature_members(n, 0);
    for (const lower::MembershipEntry& membership : t.memberships) {
      if (membership.kind != lower::membership_kind::kFeature) continue;
      if (membership.member >= t.details.size() || membership.member >= n) return StorageError::invalid();
      if (t.details[membership.member].is_variable) var_feature_members[membership.member] = 1;
    }

    // 14. Variant members.
    auto variants = mark_elements_by_relation_kind(model);
    if (!variants.ok()) return variants.error();

    // 15. End features.
    auto ends = build_type_end_features(model, direct_supertypes);
    if (!ends.ok()) return ends.error();
    index.end_features = std::move(ends).value();

    index.supertype_closure = std::move(closure);
    index.on_cycle = lower::LayeredRows<std::uint8_t>(std::move(on_cycle));
    index.closed_cycle = lower::LayeredRows<std::uint8_t>(std::move(closed_cycle));
    index.direct_supertypes = std::move(direct_supertypes);
    index.owned_end_counts = lower::LayeredRows<std::uint32_t>(std::move(owned_end_counts));
    index.end_counts = lower::LayeredRows<std::uint32_t>(std::move(end_counts));
    index.var_feature_members = lower::LayeredRows<std::uint8_t>(std::move(var_feature_members));
    index.variant_members = lower::LayeredRows<std::uint8_t>(std::move(variants).value());

    // 16. The anchors.
    index.binary_link = anchors.find(model, kBinaryLinkAnchor);
    index.occurrence = anchors.find(model, kOccurrenceAnchor);
    index.self_link = anchors.find(model, kSelfLinkAnchor);
    index.happens_link = anchors.find(model, kHappensLinkAnchor);
    index.action = anchors.find(model, kActionAnchor);
    freeze_tables(index);
    return std::move(index);
  }
};

}  // namespace

Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                    const resolve::ResolutionResults& resolution) {
  std::optional<resolve::QualifiedNameIndex> scratch;
  return build_type_index(model, resolution,
                          resolve::name_map_or_build(resolution.implied_anchors.names, model, scratch));
}

Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                    const resolve::ResolutionResults& resolution,
                                    const resolve::QualifiedNameIndex& anchors) {
  const auto& t = model.tables;
  if (t.elements.size() > kU32Limit || t.references.size() > kU32Limit + 1) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  return WholeTypeIndexBuild{model, resolution, anchors, t, n}.run();
}

}  // namespace velmar::sysml_resolution::index
