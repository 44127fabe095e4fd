#pragma once

// The fixed orders in which index builders, checks and queries list
// documents, names and elements, so that what they produce does not depend
// on table numbering. Every sort is stable; texts compare byte-wise, a
// prefix first; an absent value sorts before a present one.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "lower/model.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::index {

using lower::DocumentIdx;
using lower::ElementIdx;

/// The URI text of an element whose document is missing.
inline constexpr std::string_view kInvalidDocumentUri = "<invalid-document>";

/// Documents by URI; equal URIs by position.
void sort_documents_by_uri(const lower::FrozenLoweredModel& model, std::span<DocumentIdx> documents);

/// Name ids by their texts; equal texts keep their order.
void sort_name_ids_by_text(const lower::TextPool& names, std::span<lower::TextId> ids);

/// Where an element stands: its document's URI and, when both ends of its
/// span convert, its range. None for an element outside the table.
struct SourceLocation {
  std::string_view uri;
  std::optional<syntax::TextRange> range;
};
[[nodiscard]] std::optional<SourceLocation> source_location(const lower::FrozenLoweredModel& model, ElementIdx e);

/// By (URI, range): an element without a location first, then without a
/// range first, then the range's start and end.
[[nodiscard]] bool source_location_less(const lower::FrozenLoweredModel& model, ElementIdx a, ElementIdx b);
/// As `source_location_less`, elements outside `set` before those in it.
[[nodiscard]] bool source_location_less_in_set(const std::set<ElementIdx>& set, const lower::FrozenLoweredModel& model,
                                               ElementIdx a, ElementIdx b);
/// Sorts elements by `source_location_less`, each location computed once.
void sort_elements_by_location(const lower::FrozenLoweredModel& model, std::span<ElementIdx> elements);

/// Row positions by one 32-bit key of their rows; equal keys keep their
/// ascending positions.
void sort_positions_by_key(std::span<std::uint32_t> positions, std::span<const std::uint32_t> keys);

}  // namespace velmar::sysml_resolution::index
