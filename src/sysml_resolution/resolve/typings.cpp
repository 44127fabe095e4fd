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

index::Indexed<index::RangeTable<TypingEntry>> compute_effective_typings(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, std::span<const std::pair<ElementIdx, ElementIdx>> implicit) {
  const std::size_t size = tables.elements.size();
  if (size > UINT32_MAX || tables.references.size() > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(size);

  std::vector<std::pair<std::uint32_t, std::uint32_t>> specializers;  // (general, specific)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own;           // (element, type)
  const auto edge = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) -> bool {
    if (source >= n) return false;
    if (kind == ReferenceKind::FeatureTyping) {
      own.emplace_back(source, target);
    } else if (typing_generalizes(kind)) {
      if (target >= n) return false;
      specializers.emplace_back(target, source);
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
    specializers.emplace_back(general, specific);
  }
  std::sort(specializers.begin(), specializers.end());
  specializers.erase(std::unique(specializers.begin(), specializers.end()), specializers.end());
  std::sort(own.begin(), own.end());
  own.erase(std::unique(own.begin(), own.end()), own.end());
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

}  // namespace velmar::sysml_resolution::resolve
