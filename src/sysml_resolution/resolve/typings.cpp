#include "resolve/typings.hpp"

#include <algorithm>
#include <bit>

#include "core/graph.hpp"

namespace velmar::sysml_resolution::resolve {

using index::StorageError;
using lower::ReferenceKind;

namespace {

bool typing_generalizes(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::Subsetting || kind == ReferenceKind::Redefinition ||
         kind == ReferenceKind::ReferenceSubsetting || kind == ReferenceKind::CrossSubsetting;
}

// The table of `rows` rows: the own typings in `records`, and the
// inherited entries the seeds reach down `graph` (from a row to the rows
// that subset or redefine it).
index::Indexed<index::RangeTable<TypingEntry>> table_of_seeds(std::uint32_t rows, const index::CompressedGraph& graph,
                                                             std::vector<TypingSeed> seeds,
                                                             std::vector<std::pair<std::uint32_t, TypingEntry>> records) {
  std::vector<std::uint32_t> reached(rows, 0);
  std::uint32_t stamp = 0;
  const bool spread = spread_typings(
      seeds,
      [&](std::uint32_t e, const auto& visit) {
        for (const std::uint32_t s : graph.successors(e)) visit(s);
      },
      reached, stamp,
      [&](std::uint32_t e, ElementIdx type, ElementIdx declaring) {
        records.emplace_back(e, TypingEntry{type, true, declaring});
      });
  if (!spread) return StorageError::capacity();
  return index::build_range_table<TypingEntry>(rows, std::move(records));
}

}  // namespace

void sort_typing_seeds(std::vector<TypingSeed>& seeds) {
  const auto in_order = [](const TypingSeed& a, const TypingSeed& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.declaring != b.declaring) return declares_before(a.declaring, b.declaring);
    return a.start < b.start;
  };
  // Most often the three fields fit one 64-bit word beside the flag
  // (element indices of a model below a few million elements): the words
  // sort as the seeds do, the declaring feature stored as its distance
  // from the greatest, so that ascending words put it first.
  ElementIdx types = 0;
  ElementIdx declaring = 0;
  std::uint32_t starts = 0;
  for (const TypingSeed& seed : seeds) {
    types = std::max(types, seed.type);
    declaring = std::max(declaring, seed.declaring);
    starts = std::max(starts, seed.start);
  }
  const auto type_bits = static_cast<unsigned>(std::bit_width(types));
  const auto declaring_bits = static_cast<unsigned>(std::bit_width(declaring));
  const auto start_bits = static_cast<unsigned>(std::bit_width(starts));
  if (seeds.size() < 2 || type_bits + declaring_bits + start_bits + 1 > 63) {
    std::sort(seeds.begin(), seeds.end(), in_order);
    return;
  }
  const unsigned start_shift = 1;
  const unsigned declaring_shift = start_shift + start_bits;
  const unsigned type_shift = declaring_shift + declaring_bits;
  std::vector<std::uint64_t> words;
  words.reserve(seeds.size());
  for (const TypingSeed& seed : seeds) {
    words.push_back((std::uint64_t{seed.type} << type_shift) |
                    (std::uint64_t{declaring - seed.declaring} << declaring_shift) |
                    (std::uint64_t{seed.start} << start_shift) | std::uint64_t{seed.at_start});
  }
  std::sort(words.begin(), words.end());
  const auto field = [](std::uint64_t word, unsigned shift, unsigned bits) {
    return static_cast<std::uint32_t>((word >> shift) & ((std::uint64_t{1} << bits) - 1));
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint64_t word = words[i];
    seeds[i] = TypingSeed{field(word, type_shift, type_bits), declaring - field(word, declaring_shift, declaring_bits),
                          field(word, start_shift, start_bits), (word & 1) != 0};
  }
#ifndef NDEBUG
  if (!std::is_sorted(seeds.begin(), seeds.end(), in_order)) {
    throw index::InternalError("sort_typing_seeds: the packed seeds came out of order");
  }
#endif
}

bool typings_read(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::FeatureTyping || typing_generalizes(kind);
}

void keep_one_inherited_per_type(std::vector<TypingEntry>& row) {
  // Sorted, a type's inherited entries follow its own one, by declaring
  // feature ascending: the one kept is the last (the greatest).
  std::size_t kept = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const TypingEntry& entry = row[i];
    if (entry.inherited && i + 1 < row.size() && row[i + 1].inherited && row[i + 1].type == entry.type) continue;
    if (kept > 0 && row[kept - 1] == entry) continue;
    row[kept++] = entry;
  }
  row.resize(kept);
}

index::Indexed<TypingEdges> gather_typing_edges(const lower::LoweredTables& tables,
                                                std::span<const ReferenceOutcome> outcomes,
                                                std::span<const ImpliedRelationship> derived,
                                                std::span<const std::pair<ElementIdx, ElementIdx>> implicit) {
  auto edges = gather_typing_edges_in_order(tables, outcomes, derived, implicit);
  if (!edges.ok()) return edges.error();
  for (auto* list : {&edges.value().own, &edges.value().specializers}) index::sort_unique_pairs(*list);
  return edges;
}

index::Indexed<TypingEdges> gather_typing_edges_in_order(const lower::LoweredTables& tables,
                                                         std::span<const ReferenceOutcome> outcomes,
                                                         std::span<const ImpliedRelationship> derived,
                                                         std::span<const std::pair<ElementIdx, ElementIdx>> implicit) {
  const std::size_t size = tables.elements.size();
  if (size > UINT32_MAX || tables.references.size() > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);
  TypingEdges edges;
  const auto edge = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) -> bool {
    if (source >= n) return false;
    if (kind == ReferenceKind::FeatureTyping) {
      edges.own.emplace_back(source, target);
    } else if (typing_generalizes(kind)) {
      if (target >= n) return false;
      edges.specializers.emplace_back(target, source);
    }
    return true;
  };
  for (std::size_t r = 0; r < tables.references.size() && r < outcomes.size(); ++r) {
    if (!outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = tables.references[r];
    if (!edge(row.element, outcomes[r].target, row.kind)) return StorageError::invalid();
  }
  for (const ImpliedRelationship& relation : derived) {
    if (!edge(relation.source, relation.target, relation.kind)) return StorageError::invalid();
  }
  for (const auto& [general, specific] : implicit) {
    if (specific >= n || general >= n) return StorageError::invalid();
    edges.specializers.emplace_back(general, specific);
  }
  return edges;
}

index::Indexed<index::RangeTable<TypingEntry>> compute_effective_typings(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, std::span<const std::pair<ElementIdx, ElementIdx>> implicit) {
  auto gathered = gather_typing_edges(tables, outcomes, derived, implicit);
  if (!gathered.ok()) return gathered.error();
  const auto n = static_cast<std::uint32_t>(tables.elements.size());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& own = gathered.value().own;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& specializers = gathered.value().specializers;
  const index::CompressedGraph below = index::compress_graph(n, specializers);

  // Per type, breadth first over what specialises the elements that write
  // it: each element below is reached once per type. An element on a cycle
  // through the typed element inherits the typing from itself as well.
  std::vector<std::pair<std::uint32_t, TypingEntry>> records;
  records.reserve(own.size() * 2);
  std::vector<TypingSeed> seeds;
  seeds.reserve(own.size());
  for (const auto& [element, type] : own) {
    records.emplace_back(element, TypingEntry{type, false, element});
    seeds.push_back(TypingSeed{type, element, element, false});
  }
  return table_of_seeds(n, below, std::move(seeds), std::move(records));
}

namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The edges of the range's elements: own typings, and (general, specific)
// pairs whose specific lies in the range; a general below it is a library
// element. Each list sorted, without repeats.
struct RangeEdges {
  Pairs below;             // (general - first, specific - first)
  Pairs library_generals;  // (library general, specific - first)
  Pairs own;               // (element, type)
};

index::Indexed<RangeEdges> gather_range_edges(const lower::LoweredTables& tables,
                                              std::span<const ReferenceOutcome> outcomes,
                                              std::span<const ImpliedRelationship> derived, const PassRange& range,
                                              const index::RangeTable<TypingEntry>& library) {
  const std::size_t size = tables.elements.size();
  if (size > UINT32_MAX || tables.references.size() > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint32_t first = range.elements.begin;
  if (library.rows.size() != first) {
    throw index::InternalError("compute_effective_typings_after: the library's table does not end where the range starts");
  }
  RangeEdges edges;
  const auto edge = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) -> bool {
    if (source >= n) return false;
    if (!range.elements.holds(source)) return true;
    if (kind == ReferenceKind::FeatureTyping) {
      edges.own.emplace_back(source, target);
    } else if (typing_generalizes(kind)) {
      if (target >= n) return false;
      if (target >= first) {
        edges.below.emplace_back(target - first, source - first);
      } else {
        edges.library_generals.emplace_back(target, source - first);
      }
    }
    return true;
  };
  for (std::size_t r = range.references.begin; r < range.references.end && r < outcomes.size(); ++r) {
    if (!outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = tables.references[r];
    if (!edge(row.element, outcomes[r].target, row.kind)) return StorageError::invalid();
  }
  for (const ImpliedRelationship& relation : derived) {
    if (!edge(relation.source, relation.target, relation.kind)) return StorageError::invalid();
  }
  for (Pairs* list : {&edges.below, &edges.library_generals, &edges.own}) index::sort_unique_pairs(*list);
  return edges;
}

index::Indexed<index::RangeTable<TypingEntry>> typings_of_edges(const RangeEdges& edges, std::uint32_t first,
                                                               std::uint32_t rows,
                                                               const index::RangeTable<TypingEntry>& library) {
  const Pairs& own = edges.own;
  const Pairs& library_generals = edges.library_generals;
  const index::CompressedGraph graph = index::compress_graph(rows, edges.below);

  // As over the whole model, breadth first over what specialises an
  // element. A typing declared in the range reaches only the range's
  // elements (no library element specialises one of them); every typing a
  // library general carries reaches the specifics that name that general
  // and what specialises them.
  std::vector<std::pair<std::uint32_t, TypingEntry>> records;
  std::vector<TypingSeed> seeds;
  for (const auto& [element, type] : own) {
    const std::uint32_t e = element - first;
    records.emplace_back(e, TypingEntry{type, false, element});
    seeds.push_back(TypingSeed{type, element, e, false});
  }
  for (const auto& [general, specific] : library_generals) {
    for (const TypingEntry& entry : library.row(general)) {
      seeds.push_back(TypingSeed{entry.type, entry.declaring, specific, true});
    }
  }
  return table_of_seeds(rows, graph, std::move(seeds), std::move(records));
}

// The rows (counted from the range's first element) whose edges differ
// between two sorted lists: the element of each pair `key` picks.
template <class Key>
void mark_changed(const Pairs& before, const Pairs& after, std::vector<char>& changed, const Key& key) {
  auto a = before.begin();
  auto b = after.begin();
  while (a != before.end() || b != after.end()) {
    if (b == after.end() || (a != before.end() && *a < *b)) {
      changed[key(*a++)] = 1;
    } else if (a == before.end() || *b < *a) {
      changed[key(*b++)] = 1;
    } else {
      ++a;
      ++b;
    }
  }
}

}  // namespace

index::Indexed<index::RangeTable<TypingEntry>> compute_effective_typings_after(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, const PassRange& range,
    const index::RangeTable<TypingEntry>& library) {
  auto edges = gather_range_edges(tables, outcomes, derived, range, library);
  if (!edges.ok()) return edges.error();
  return typings_of_edges(edges.value(), range.elements.begin, range.elements.size(), library);
}

index::Indexed<const index::RangeTable<TypingEntry>*> compute_effective_typings_since(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, const PassRange& range,
    const index::RangeTable<TypingEntry>& library, TypingsMemo& memo) {
  auto gathered = gather_range_edges(tables, outcomes, derived, range, library);
  if (!gathered.ok()) return gathered.error();
  RangeEdges& edges = gathered.value();
  const std::uint32_t first = range.elements.begin;
  const std::uint32_t rows = range.elements.size();
  const auto keep = [&](index::RangeTable<TypingEntry> table) {
    memo.own = std::move(edges.own);
    memo.below = std::move(edges.below);
    memo.library_generals = std::move(edges.library_generals);
    memo.library = &library;
    memo.range = range;
    memo.table = std::move(table);
    return &*memo.table;
  };
  const auto compute_whole = [&]() -> index::Indexed<const index::RangeTable<TypingEntry>*> {
    auto whole = typings_of_edges(edges, first, rows, library);
    if (!whole.ok()) return whole.error();
    memo.rows_recomputed += rows;
    return keep(std::move(whole).value());
  };
  const bool comparable = memo.table && memo.library == &library && memo.range == range;
  if (!comparable) return compute_whole();

  // A row's typings are read from its own edges and those of every row
  // above it (what it subsets or redefines, along a chain): the rows whose
  // edges changed and the rows below them are computed again. A row below
  // one only through an edge that went away is below that edge's specific,
  // whose edges changed, through the edges that stayed.
  std::vector<char> changed(rows, 0);
  mark_changed(memo.own, edges.own, changed, [&](const auto& p) { return p.first - first; });
  mark_changed(memo.below, edges.below, changed, [](const auto& p) { return p.second; });
  mark_changed(memo.library_generals, edges.library_generals, changed, [](const auto& p) { return p.second; });
  std::vector<std::uint32_t> affected;
  for (std::uint32_t x = 0; x < rows; ++x) {
    if (changed[x]) affected.push_back(x);
  }
  if (affected.empty()) {
    ++memo.tables_kept;
    return &*memo.table;
  }
  const index::CompressedGraph graph = index::compress_graph(rows, edges.below);
  for (std::size_t at = 0; at < affected.size(); ++at) {
    for (const std::uint32_t s : graph.successors(affected[at])) {
      if (changed[s]) continue;
      changed[s] = 1;
      affected.push_back(s);
    }
  }
  if (affected.size() * 4 > rows) return compute_whole();
  std::sort(affected.begin(), affected.end());

  // Per affected row, what is above it (the rows it reaches through one
  // edge or more, itself when on a cycle), and of each of those the own
  // typings and the typings of its library generals.
  // (Each row is sorted once made: the order of the edges does not matter.)
  Pairs reversed;
  reversed.reserve(edges.below.size());
  for (const auto& [general, specific] : edges.below) reversed.emplace_back(specific, general);
  const index::CompressedGraph above = index::compress_graph(rows, reversed);
  reversed.clear();
  for (const auto& [general, specific] : edges.library_generals) reversed.emplace_back(specific, general);
  const index::CompressedGraph generals_of = index::compress_graph(rows, reversed);
  std::vector<std::uint32_t> reached(rows, 0);
  std::vector<std::uint32_t> queue;
  std::uint32_t stamp = 0;
  std::vector<std::vector<TypingEntry>> fresh(affected.size());
  for (std::size_t k = 0; k < affected.size(); ++k) {
    const std::uint32_t x = affected[k];
    if (stamp == UINT32_MAX) return StorageError::capacity();
    ++stamp;
    std::vector<TypingEntry>& row = fresh[k];
    const auto from = [&](std::uint32_t y, bool inherited) {
      const auto owned = std::lower_bound(edges.own.begin(), edges.own.end(), std::pair{y + first, 0u});
      for (auto it = owned; it != edges.own.end() && it->first == y + first; ++it) {
        row.push_back(TypingEntry{it->second, inherited, y + first});
      }
      for (const std::uint32_t general : generals_of.successors(y)) {
        for (const TypingEntry& entry : library.row(general)) {
          row.push_back(TypingEntry{entry.type, true, entry.declaring});
        }
      }
    };
    // The row's own typings are own; what its library generals carry is
    // inherited.
    from(x, false);
    queue.assign(1, x);
    for (std::size_t at = 0; at < queue.size(); ++at) {
      for (const std::uint32_t p : above.successors(queue[at])) {
        if (reached[p] == stamp) continue;
        reached[p] = stamp;
        from(p, true);
        queue.push_back(p);
      }
    }
    std::sort(row.begin(), row.end());
    keep_one_inherited_per_type(row);
  }
  memo.rows_recomputed += affected.size();

  // The memo's rows, with the affected ones replaced.
  const index::RangeTable<TypingEntry>& before = *memo.table;
  index::RangeTable<TypingEntry> table;
  table.rows.resize(rows);
  table.values.reserve(before.values.size());
  std::size_t next = 0;
  for (std::uint32_t x = 0; x < rows; ++x) {
    const auto start = static_cast<std::uint32_t>(table.values.size());
    if (next < affected.size() && affected[next] == x) {
      table.values.insert(table.values.end(), fresh[next].begin(), fresh[next].end());
      ++next;
    } else {
      const auto kept = before.row(x);
      table.values.insert(table.values.end(), kept.begin(), kept.end());
    }
    table.rows[x] = index::RangeRow{start, static_cast<std::uint32_t>(table.values.size())};
  }
  return keep(std::move(table));
}

index::Indexed<TypingRows> TypingRows::gather(const lower::LoweredTables& tables,
                                              std::span<const ReferenceOutcome> outcomes,
                                              std::span<const ImpliedRelationship> derived) {
  const std::size_t size = tables.elements.size();
  if (size > UINT32_MAX - 1 || tables.references.size() > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);
  TypingRows rows;
  rows.n_ = n;
  rows.own_starts_.assign(std::size_t{n} + 1, 0);
  rows.above_starts_.assign(std::size_t{n} + 1, 0);
  const std::size_t bound = std::min(tables.references.size(), outcomes.size());
  // Each edge is visited twice: counted, then placed. The checks are those
  // of `gather_typing_edges`, in its order (the references, then `derived`).
  const auto count = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) -> bool {
    if (source >= n) return false;
    if (kind == ReferenceKind::FeatureTyping) {
      ++rows.own_starts_[source + 1];
    } else if (typing_generalizes(kind)) {
      if (target >= n) return false;
      ++rows.above_starts_[source + 1];
    }
    return true;
  };
  for (std::size_t r = 0; r < bound; ++r) {
    if (!outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = tables.references[r];
    if (!count(row.element, outcomes[r].target, row.kind)) return StorageError::invalid();
  }
  for (const ImpliedRelationship& relation : derived) {
    if (!count(relation.source, relation.target, relation.kind)) return StorageError::invalid();
  }
  for (std::uint32_t e = 0; e < n; ++e) {
    rows.own_starts_[e + 1] += rows.own_starts_[e];
    rows.above_starts_[e + 1] += rows.above_starts_[e];
  }
  rows.own_types_.resize(rows.own_starts_[n]);
  rows.above_.resize(rows.above_starts_[n]);
  std::vector<std::uint32_t> own_next(rows.own_starts_.begin(), rows.own_starts_.end() - 1);
  std::vector<std::uint32_t> above_next(rows.above_starts_.begin(), rows.above_starts_.end() - 1);
  const auto place = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) {
    if (kind == ReferenceKind::FeatureTyping) {
      rows.own_types_[own_next[source]++] = target;
    } else if (typing_generalizes(kind)) {
      rows.above_[above_next[source]++] = target;
    }
  };
  for (std::size_t r = 0; r < bound; ++r) {
    if (!outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = tables.references[r];
    place(row.element, outcomes[r].target, row.kind);
  }
  for (const ImpliedRelationship& relation : derived) place(relation.source, relation.target, relation.kind);
  rows.reached_.assign(n, 0);
  return rows;
}

void TypingRows::row(ElementIdx e, std::vector<TypingEntry>& out) const {
  out.clear();
  if (e >= n_) return;
  // As the table has it: the element's own typings, and every typing of an
  // element it reaches upwards in one step or more (itself when on a
  // cycle), marked with that element; sorted, without repeats.
  const auto own = [&](ElementIdx x, bool inherited) {
    for (std::uint32_t i = own_starts_[x]; i < own_starts_[x + 1]; ++i) {
      out.push_back(TypingEntry{own_types_[i], inherited, x});
    }
  };
  own(e, false);
  if (stamp_ == UINT32_MAX) {
    std::fill(reached_.begin(), reached_.end(), 0);
    stamp_ = 0;
  }
  ++stamp_;
  queue_.assign(1, e);
  for (std::size_t at = 0; at < queue_.size(); ++at) {
    const ElementIdx x = queue_[at];
    for (std::uint32_t i = above_starts_[x]; i < above_starts_[x + 1]; ++i) {
      const ElementIdx p = above_[i];
      if (reached_[p] == stamp_) continue;
      reached_[p] = stamp_;
      own(p, true);
      queue_.push_back(p);
    }
  }
  std::sort(out.begin(), out.end());
  keep_one_inherited_per_type(out);
}

}  // namespace velmar::sysml_resolution::resolve
