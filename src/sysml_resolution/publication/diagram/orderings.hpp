#pragma once

// The orders that make a projection reproducible, each a stable sort whose
// keys are computed once per record: occurrences by their five location
// values, ends by an optional position, edges and relationships by the key
// of the occurrence they belong to and a short text, and incompleteness
// reasons by tag, then payload.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "velmar/sysml_resolution/publication/diagram_records.hpp"

namespace velmar::sysml_resolution::model::diagram {

/// Incompleteness reasons: by tag, then payload (lists element by element,
/// a prefix first).
[[nodiscard]] inline bool occurrence_key_order(const IncompleteReason& a, const IncompleteReason& b) { return a < b; }

/// Reorders `records` stably by `keys` (one per record, computed before).
template <class Record, class Key>
void sort_by_keys(std::vector<Record>& records, const std::vector<Key>& keys) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Record> sorted;
  sorted.reserve(records.size());
  for (const std::size_t at : order) sorted.push_back(std::move(records[at]));
  records = std::move(sorted);
}

/// The five ordering values of a location: document, then start and end.
[[nodiscard]] inline std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>
ordering_key(const DiagramLocation& l) {
  return {l.document, l.start_line, l.start_character, l.end_line, l.end_character};
}

/// Records in ascending order of their five location values.
template <class Record, class Location>
void sort_occurrences_by_ordering_key(std::vector<Record>& records, Location&& location_of) {
  std::vector<decltype(ordering_key(DiagramLocation{}))> keys;
  keys.reserve(records.size());
  for (const Record& r : records) keys.push_back(ordering_key(location_of(r)));
  sort_by_keys(records, keys);
}

/// Records without a position (absent, or no document) first and equal
/// among themselves, then by document, start line, start character.
template <class Record, class Location>
void sort_by_optional_position(std::vector<Record>& records, Location&& location_of) {
  std::vector<std::tuple<bool, std::uint32_t, std::uint32_t, std::uint32_t>> keys;
  keys.reserve(records.size());
  for (const Record& r : records) {
    const DiagramLocation& l = location_of(r);
    const bool placed = l.present && l.document != 0;
    keys.emplace_back(placed, placed ? l.document : 0, placed ? l.start_line : 0, placed ? l.start_character : 0);
  }
  sort_by_keys(records, keys);
}

/// The word an edge of this kind sorts under after its occurrence's key.
[[nodiscard]] inline std::string_view edge_sort_word(std::uint8_t kind) {
  if (kind == edge_kind::kContainment) return "containment";
  if (kind == edge_kind::kInitial) return "initial";
  return "edge";
}

/// Edges by the text "key#word" of the node each was drawn for, where
/// `rank_of_node` gives each node's rank among the nodes' keys (byte-wise):
/// a key never holds "#" and is never a prefix of another key where it
/// would matter, so (rank, word) orders as the text does.
template <class Rank>
void sort_edges_by_text_key(std::vector<ProjectedEdge>& edges, Rank&& rank_of_node) {
  std::vector<std::pair<std::uint32_t, std::string_view>> keys;
  keys.reserve(edges.size());
  for (const ProjectedEdge& e : edges) keys.emplace_back(rank_of_node(e.node_position), edge_sort_word(e.kind));
  sort_by_keys(edges, keys);
}

/// Relationships by the text "key#kind:position" (the position in decimal,
/// compared as text), likewise by rank: the kind names are letters only, so
/// a name that is a prefix of another sorts first in both.
template <class Record, class Rank>
void sort_relationships_by_text_key(std::vector<Record>& records, Rank&& key_of) {
  std::vector<std::tuple<std::uint32_t, std::string_view, std::string>> keys;
  keys.reserve(records.size());
  for (const Record& r : records) keys.push_back(key_of(r));
  sort_by_keys(records, keys);
}

}  // namespace velmar::sysml_resolution::model::diagram
