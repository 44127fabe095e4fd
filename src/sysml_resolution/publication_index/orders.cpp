/*
 * Turns documents, names, elements and row positions into sort keys and orders them by those keys.
 * An element's key is found through its row in the element table and then its document's position
 * entry; a three-way comparison takes the URIs first and then the optional ranges. Indices outside
 * a table get a fallback key instead of being read.
 */
#include "publication_index/orders.hpp"

#include <algorithm>
#include <limits>

namespace velmar::sysml_resolution::index {
namespace {

// Absent before present; then by value.
template <class T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
  // Two absent values are equal here, and the dereferences below need this test first: after the
  // line above, a present `a` means a present `b`.
  if (!a || *a == *b) return 0;
  return *a < *b ? -1 : 1;
}

int compare_locations(const std::optional<SourceLocation>& a, const std::optional<SourceLocation>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
  if (!a) return 0;
  if (a->uri != b->uri) return a->uri < b->uri ? -1 : 1;
  return compare_optional(a->range, b->range);
}

}  // namespace

void sort_documents_by_uri(const lower::FrozenLoweredModel& model, std::span<DocumentIdx> documents) {
  const auto uri = [&](DocumentIdx d) {
    return d < model.positions.size() ? std::string_view(model.positions[d].identity) : kInvalidDocumentUri;
  };
  std::stable_sort(documents.begin(), documents.end(), [&](DocumentIdx a, DocumentIdx b) {
    const auto ua = uri(a);
    const auto ub = uri(b);
    return ua != ub ? ua < ub : a < b;
  });
}

// An id without a text sorts as the empty text, so it ties with a real empty one.
void sort_name_ids_by_text(const lower::TextPool& names, std::span<lower::TextId> ids) {
  std::stable_sort(ids.begin(), ids.end(), [&](lower::TextId a, lower::TextId b) {
    return names.text(a).value_or(std::string_view()) < names.text(b).value_or(std::string_view());
  });
}

// The URI is a view, so the result must not outlive the text it points into.
std::optional<SourceLocation> source_location(const lower::FrozenLoweredModel& model, ElementIdx e) {
  if (e >= model.tables.elements.size()) return std::nullopt;
  const lower::ElementRow& row = model.tables.elements[e];
  if (row.document >= model.positions.size()) return SourceLocation{kInvalidDocumentUri, std::nullopt};
  const lower::DocumentPositionIndex& document = model.positions[row.document];
  return SourceLocation{document.identity, syntax::range_of_bytes(document.line_index, row.span.offset, row.span.len)};
}

bool source_location_less(const lower::FrozenLoweredModel& model, ElementIdx a, ElementIdx b) {
  return compare_locations(source_location(model, a), source_location(model, b)) < 0;
}

bool source_location_less_in_set(const std::set<ElementIdx>& set, const lower::FrozenLoweredModel& model, ElementIdx a,
                                 ElementIdx b) {
  const bool in_a = set.count(a) != 0;
  const bool in_b = set.count(b) != 0;
  // With the set {7}, comparing 3 to 7 gives true and 7 to 3 gives false; locations decide only
  // when both elements are on the same side.
  if (in_a != in_b) return in_b;
  return source_location_less(model, a, b);
}

void sort_elements_by_location(const lower::FrozenLoweredModel& model, std::span<ElementIdx> elements) {
  std::vector<std::pair<std::optional<SourceLocation>, ElementIdx>> keyed;
  keyed.reserve(elements.size());
  for (const ElementIdx e : elements) keyed.emplace_back(source_location(model, e), e);
  // Only the locations are compared, never the element index, so elements at one location keep
  // their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return compare_locations(a.first, b.first) < 0; });
  for (std::size_t i = 0; i < keyed.size(); ++i) elements[i] = keyed[i].second;
}

// A position past the keys takes the largest key and goes last: keys {5, 2, 5} turn positions 0,
// 1, 2, 9 into 1, 0, 2, 9. Ties are ascending only if the positions came in ascending.
void sort_positions_by_key(std::span<std::uint32_t> positions, std::span<const std::uint32_t> keys) {
  const auto key = [&](std::uint32_t p) {
    return p < keys.size() ? keys[p] : std::numeric_limits<std::uint32_t>::max();
  };
  std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
}

}  // namespace velmar::sysml_resolution::index
