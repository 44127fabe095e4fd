#include "velmar/sysml_resolution/resolve/typings.hpp"

#include <algorithm>
#include <unordered_set>

#include "velmar/sysml_resolution/index/graph.hpp"

namespace velmar::sysml_resolution::resolve {

using index::StorageError;
using lower::ReferenceKind;

namespace {

struct TypingKey {
  ElementIdx element = 0;
  TypingEntry entry;
  friend constexpr bool operator==(const TypingKey&, const TypingKey&) = default;
};

struct TypingKeyHash {
  std::size_t operator()(const TypingKey& k) const noexcept {
    std::uint64_t h = (std::uint64_t{k.element} << 32) ^ k.entry.type;
    h ^= (std::uint64_t{k.entry.declaring} << 1 | (k.entry.inherited ? 1u : 0u)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xbf58476d1ce4e5b9ull);
  }
};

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

  // Breadth first: every (element, entry) is reached once.
  std::unordered_set<TypingKey, TypingKeyHash> seen;
  std::vector<TypingKey> queue;
  queue.reserve(own.size());
  for (const auto& [element, type] : own) {
    const TypingKey key{element, TypingEntry{type, false, element}};
    seen.insert(key);
    queue.push_back(key);
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const TypingKey from = queue[at];
    for (const ElementIdx s : below.successors(from.element)) {
      const TypingKey key{s, TypingEntry{from.entry.type, true, from.entry.declaring}};
      if (seen.insert(key).second) queue.push_back(key);
    }
  }
  std::vector<std::pair<std::uint32_t, TypingEntry>> records;
  records.reserve(queue.size());
  for (const TypingKey& key : queue) records.emplace_back(key.element, key.entry);
  return index::build_range_table<TypingEntry>(n, std::move(records));
}

}  // namespace velmar::sysml_resolution::resolve
