#include "velmar/sysml_resolution/resolve/typings.hpp"

#include <algorithm>

#include "velmar/sysml_resolution/index/graph.hpp"

namespace velmar::sysml_resolution::resolve {

using index::StorageError;
using lower::ReferenceKind;

namespace {

bool typing_generalizes(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::Subsetting || kind == ReferenceKind::Redefinition ||
         kind == ReferenceKind::ReferenceSubsetting || kind == ReferenceKind::CrossSubsetting;
}

}  // namespace

bool typings_read(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::FeatureTyping || typing_generalizes(kind);
}

index::Indexed<TypingEdges> gather_typing_edges(const lower::LoweredTables& tables,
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
  for (auto* list : {&edges.own, &edges.specializers}) index::sort_unique_pairs(*list);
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

  // Per typing, breadth first over what specialises its element: each
  // element below is reached once per typing (a stamp per typing instead of
  // a set of every (element, entry) pair). An element on a cycle through
  // the typed element inherits the typing from itself as well.
  std::vector<std::pair<std::uint32_t, TypingEntry>> records;
  records.reserve(own.size() * 2);
  std::vector<std::uint32_t> reached(n, 0);
  std::vector<ElementIdx> queue;
  std::uint32_t stamp = 0;
  for (const auto& [element, type] : own) {
    if (stamp == UINT32_MAX) return StorageError::capacity();
    ++stamp;
    records.emplace_back(element, TypingEntry{type, false, element});
    queue.assign(1, element);
    for (std::size_t at = 0; at < queue.size(); ++at) {
      for (const ElementIdx s : below.successors(queue[at])) {
        if (reached[s] == stamp) continue;
        reached[s] = stamp;
        records.emplace_back(s, TypingEntry{type, true, element});
        queue.push_back(s);
      }
    }
  }
  return index::build_range_table<TypingEntry>(n, std::move(records));
}

index::Indexed<index::RangeTable<TypingEntry>> compute_effective_typings_after(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, const PassRange& range,
    const index::RangeTable<TypingEntry>& library) {
  const std::size_t size = tables.elements.size();
  if (size > UINT32_MAX || tables.references.size() > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint32_t first = range.elements.begin;
  const std::uint32_t rows = range.elements.size();
  if (library.rows.size() != first) {
    throw index::InternalError("compute_effective_typings_after: the library's table does not end where the range starts");
  }
  // Edges of the range's elements: own typings, and (general, specific)
  // pairs whose specific lies in the range; a general below it is a
  // library element.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> below;    // (general - first, specific - first)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> library_generals;  // (library general, specific - first)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own;      // (element, type)
  const auto edge = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) -> bool {
    if (source >= n) return false;
    if (!range.elements.holds(source)) return true;
    if (kind == ReferenceKind::FeatureTyping) {
      own.emplace_back(source, target);
    } else if (typing_generalizes(kind)) {
      if (target >= n) return false;
      if (target >= first) {
        below.emplace_back(target - first, source - first);
      } else {
        library_generals.emplace_back(target, source - first);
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
  std::sort(below.begin(), below.end());
  below.erase(std::unique(below.begin(), below.end()), below.end());
  std::sort(library_generals.begin(), library_generals.end());
  library_generals.erase(std::unique(library_generals.begin(), library_generals.end()), library_generals.end());
  std::sort(own.begin(), own.end());
  own.erase(std::unique(own.begin(), own.end()), own.end());
  const index::CompressedGraph graph = index::compress_graph(rows, below);

  // As over the whole model, breadth first over what specialises an
  // element. A typing declared in the range reaches only the range's
  // elements (no library element specialises one of them); every typing a
  // library general carries reaches what specialises that general.
  std::vector<std::pair<std::uint32_t, TypingEntry>> records;
  std::vector<std::uint32_t> reached(rows, 0);
  std::vector<std::uint32_t> queue;
  std::uint32_t stamp = 0;
  const auto spread = [&](std::span<const std::uint32_t> starts, const auto& add) -> bool {
    if (stamp == UINT32_MAX) return false;
    ++stamp;
    queue.assign(starts.begin(), starts.end());
    for (std::size_t at = 0; at < queue.size(); ++at) {
      for (const ElementIdx s : graph.successors(queue[at])) {
        if (reached[s] == stamp) continue;
        reached[s] = stamp;
        add(s);
        queue.push_back(s);
      }
    }
    return true;
  };
  for (const auto& [element, type] : own) {
    const std::uint32_t e = element - first;
    records.emplace_back(e, TypingEntry{type, false, element});
    const std::uint32_t start[] = {e};
    if (!spread(start, [&](std::uint32_t s) { records.emplace_back(s, TypingEntry{type, true, element}); })) {
      return StorageError::capacity();
    }
  }
  std::vector<std::uint32_t> specifics;
  for (std::size_t k = 0; k < library_generals.size();) {
    const std::uint32_t g = library_generals[k].first;
    specifics.clear();
    for (; k < library_generals.size() && library_generals[k].first == g; ++k) specifics.push_back(library_generals[k].second);
    const auto inherited = library.row(g);
    if (inherited.empty()) continue;
    const auto add = [&](std::uint32_t s) {
      for (const TypingEntry& entry : inherited) records.emplace_back(s, TypingEntry{entry.type, true, entry.declaring});
    };
    // The specifics themselves, then what specialises them.
    if (stamp == UINT32_MAX) return StorageError::capacity();
    for (const std::uint32_t x : specifics) add(x);
    if (!spread(specifics, add)) return StorageError::capacity();
  }
  return index::build_range_table<TypingEntry>(rows, std::move(records));
}

}  // namespace velmar::sysml_resolution::resolve
