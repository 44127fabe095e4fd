/*
 * Builds the tables that lead from a URI to its document, from a document to its elements, and
 * from an editor position to the element, name or reference there. One pass fills them from the
 * frozen model in numbered steps, and the position entries are sorted last, once all have been
 * collected. Tables refer to each other by 32-bit index, so sizes are checked before any
 * narrowing. The lookups take the finished index, and the URI lookup also needs the model it was
 * built from, because the index keeps hashes and document numbers but not the URIs.
 */
#include "velmar/sysml_resolution/index/documents.hpp"

#include <algorithm>
#include <limits>

#include "velmar/sysml_resolution/index/keyed.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// Row bounds and payloads are 32-bit, so no table may hold more entries than this.
constexpr std::uint64_t kDocumentLimit = std::numeric_limits<std::uint32_t>::max();

// Equality counts: a range that ends exactly where the next one starts is already closed and does
// not enclose it.
bool at_or_before(syntax::EditorPosition a, syntax::EditorPosition b) noexcept { return a <= b; }

}  // namespace

bool position_entry_less(const PositionEntry& a, const PositionEntry& b) noexcept {
  // Starts ascend and, for equal starts, the longer range comes first, so an enclosing range
  // precedes what it encloses. The skip computation and the early exit of the search both depend
  // on this order.
  if (a.range.start() != b.range.start()) return a.range.start() < b.range.start();
  return b.range.end() < a.range.end();
}

PositionIndex build_position_index(std::vector<PositionEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), position_entry_less);
  PositionIndex index;
  // An entry that is never closed below keeps the entry count as its skip, meaning that nothing
  // after it starts at or beyond its end.
  index.skips.assign(entries.size(), static_cast<std::uint32_t>(entries.size()));
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    // The stack holds the entries still open at this start. With A 0-10, B 2-5 and C 5-8, reaching
    // C closes B and sets its skip to 2, while A and C keep 3.
    while (!open.empty() && at_or_before(entries[open.back()].range.end(), entries[i].range.start())) {
      index.skips[open.back()] = i;
      open.pop_back();
    }
    open.push_back(i);
  }
  // Moved only now, since the loop above still reads the ranges.
  index.entries = std::move(entries);
  return index;
}

// Walks down the nesting and keeps the last entry that contains the position. Entries must be in
// position_entry_less order with skips from the same build; where skips is too short, the walk
// goes on entry by entry. Both ends of a range count as inside.
std::optional<std::uint32_t> find_element_at_position(std::span<const PositionEntry> entries,
                                                      std::span<const std::uint32_t> skips, std::uint32_t line,
                                                      std::uint32_t character) noexcept {
  const syntax::EditorPosition at{line, character};
  std::optional<std::uint32_t> result;
  std::size_t limit = entries.size();
  for (std::size_t i = 0; i < entries.size() && i < limit;) {
    const PositionEntry& entry = entries[i];
    // Starts ascend, so no later entry can contain the position either.
    if (at < entry.range.start()) break;
    if (entry.range.end() < at) {
      // Everything before the skip starts inside an entry that ended too early, so that subtree is
      // passed over. The fallback to i + 1 guarantees progress.
      const std::size_t next = i < skips.size() ? skips[i] : i + 1;
      i = next > i ? next : i + 1;
      continue;
    }
    result = entry.payload;
    // From here only entries nested in this one may replace it. With A 0-10, B 2-5 and C 5-8 on
    // one line, character 5 matches A, then B, whose skip of 2 ends the walk before C: the first
    // of two touching siblings wins. Character 6 jumps from B to C.
    limit = i < skips.size() ? skips[i] : entries.size();
    ++i;
  }
  return result;
}

Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model, model::ParsedSources sources) {
  const auto& t = model.tables;
  const auto& documents = model.positions;
  if (documents.size() > kDocumentLimit || t.elements.size() > kDocumentLimit ||
      t.references.size() > kDocumentLimit) {
    return StorageError::capacity();
  }
  const auto document_count = static_cast<std::uint32_t>(documents.size());
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  DocumentIndex index;

  // 1. URIs.
  // Insertion compares nothing: the pipeline admits each URI once.
  index.uri_key = common::random_sip_key();
  index.uri_lookup.reserve(document_count);
  for (DocumentIdx d = 0; d < document_count; ++d) {
    index.uri_lookup.insert(hash_text_key(index.uri_key, documents[d].identity), d);
  }

  // 2. Elements by document, a counting sort.
  index.document_elements.assign(document_count, RangeRow{});
  std::vector<std::uint64_t> counts(document_count, 0);
  for (const lower::ElementRow& row : t.elements) {
    // Elements that name a document outside the table are left out here and again when the slots
    // are filled, so both passes agree on the totals.
    if (row.document < document_count) ++counts[row.document];
  }
  std::uint64_t sum = 0;
  for (DocumentIdx d = 0; d < document_count; ++d) {
    if (counts[d] > kDocumentLimit) return StorageError::capacity();
    // Rows are half-open: counts of 2, 0 and 3 give {0, 2}, {2, 2} and {2, 5}.
    index.document_elements[d] = {static_cast<std::uint32_t>(sum), static_cast<std::uint32_t>(sum + counts[d])};
    sum += counts[d];
  }
  index.elements_by_document.resize(sum);
  std::vector<std::uint32_t> next(document_count);
  for (DocumentIdx d = 0; d < document_count; ++d) next[d] = index.document_elements[d].start;
  // Walking elements in index order keeps each document's row ascending by element.
  for (ElementIdx e = 0; e < n; ++e) {
    const DocumentIdx d = t.elements[e].document;
    if (d < document_count) index.elements_by_document[next[d]++] = e;
  }

  // 3. Companion features, which stand for their element and are never
  // found at a position of their own.
  std::vector<std::uint8_t> companion(n, 0);
  for (const lower::ElementDetail& detail : t.details) {
    if (detail.result_feature && *detail.result_feature < n) companion[*detail.result_feature] = 1;
  }

  // 4. Element entries.
  index.positions.resize(document_count);
  std::vector<std::vector<PositionEntry>> element_entries(document_count);
  using lower::ElementKind;
  for (ElementIdx e = 0; e < n; ++e) {
    const lower::ElementRow& row = t.elements[e];
    // Elements skipped here remain in elements_by_document and can still get a name entry, as step
    // 5 tests neither kind nor companionship.
    if (companion[e] || row.kind == ElementKind::ConjugatedPortDef || row.kind == ElementKind::FlowEnd) continue;
    // Direct children of a flow end are left out along with the flow end itself.
    if (row.owner && *row.owner < n && t.elements[*row.owner].kind == ElementKind::FlowEnd) continue;
    if (row.document >= document_count) continue;
    const auto range = syntax::range_of_bytes(documents[row.document].line_index, row.span.offset, row.span.len);
    if (range) element_entries[row.document].push_back({*range, e});
  }

  // 5. Names.
  index.name_ranges.assign(n, std::nullopt);
  for (ElementIdx e = 0; e < n; ++e) {
    const lower::ElementRow& row = t.elements[e];
    if (row.name_state != lower::NameState::Interned || row.document >= document_count) continue;
    const auto name = model.texts.text(row.name);
    if (!name) continue;
    const auto range = model::declaration_name_range(model, sources, row.document, row.span, *name);
    if (!range) continue;
    // Kept twice: by element here, and by position in the document's names below.
    index.name_ranges[e] = *range;
    index.positions[row.document].names.push_back({*range, e});
  }

  // 6-7. References and their segments.
  index.reference_segments.assign(t.references.size(), RangeRow{});
  std::vector<lower::TextId> tried;
  for (std::uint32_t r = 0; r < t.references.size(); ++r) {
    const lower::ReferenceRow& reference = t.references[r];
    const auto first = static_cast<std::uint32_t>(index.segment_ranges.size());
    // Starts as an empty row, so a reference skipped further down still has valid bounds.
    index.reference_segments[r] = {first, first};
    if (reference.element >= n) continue;
    const DocumentIdx d = t.elements[reference.element].document;
    if (d >= document_count) continue;
    // A span that yields no range only loses its position entry; its segments are still looked up.
    if (const auto range = syntax::range_of_bytes(documents[d].line_index, reference.span.offset, reference.span.len)) {
      index.positions[d].references.push_back({*range, r});
    }
    const auto path = model.paths.path(reference.path);
    if (!path || path->segments.empty()) continue;
    tried.clear();
    for (const lower::TextId id : path->segments) {
      // A name repeated in one path is searched once: A::B::A yields at most one entry for A and
      // one for B. Names without text or range are remembered too, so they are not tried again.
      if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
      tried.push_back(id);
      const auto text = model.texts.text(id);
      if (!text) continue;
      if (const auto range = model::name_occurrence_range(model, sources, d, reference.span, *text)) {
        index.segment_ranges.push_back({id, *range});
      }
    }
    // Checked after each reference, before the size is narrowed for this row's end and the next
    // row's start.
    if (index.segment_ranges.size() > kDocumentLimit) return StorageError::capacity();
    index.reference_segments[r].end = static_cast<std::uint32_t>(index.segment_ranges.size());
  }
  index.segment_ranges.shrink_to_fit();

  // 8-9. Position order per document; the element entries with skips.
  for (DocumentIdx d = 0; d < document_count; ++d) {
    DocumentPositions& positions = index.positions[d];
    std::stable_sort(positions.references.begin(), positions.references.end(), position_entry_less);
    std::stable_sort(positions.names.begin(), positions.names.end(), position_entry_less);
    // Sorting is stable and entries were pushed in element order, so of two equal, non-empty
    // ranges the higher element index comes later and is the one the position search returns.
    PositionIndex elements = build_position_index(std::move(element_entries[d]));
    positions.elements = std::move(elements.entries);
    positions.element_skips = std::move(elements.skips);
    positions.references.shrink_to_fit();
    positions.names.shrink_to_fit();
  }
  return index;
}

std::optional<DocumentIdx> find_document_by_uri(const DocumentIndex& index, const lower::FrozenLoweredModel& model,
                                                std::string_view uri) {
  // Different URIs may share a hash, so each candidate is confirmed against the model's own
  // identity string.
  return index.uri_lookup.find(hash_text_key(index.uri_key, uri), [&](DocumentIdx d) {
    return d < model.positions.size() && model.positions[d].identity == uri;
  });
}

// The span points into the index and lasts only as long as its storage stays unchanged. An unknown
// document or inconsistent row bounds give an empty span.
std::span<const ElementIdx> document_elements(const DocumentIndex& index, DocumentIdx document) noexcept {
  if (document >= index.document_elements.size()) return {};
  const RangeRow row = index.document_elements[document];
  if (row.end < row.start || row.end > index.elements_by_document.size()) return {};
  return std::span<const ElementIdx>(index.elements_by_document.data() + row.start, row.end - row.start);
}

}  // namespace velmar::sysml_resolution::index
