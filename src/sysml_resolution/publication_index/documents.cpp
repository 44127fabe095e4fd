#include "publication_index/documents.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>

#include <tbb/task_arena.h>

#include "core/keyed.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/position_cursor.hpp"

namespace velmar::sysml_resolution::index {
namespace {

constexpr std::uint64_t kDocumentLimit = std::numeric_limits<std::uint32_t>::max();

bool at_or_before(syntax::EditorPosition a, syntax::EditorPosition b) noexcept { return a <= b; }

// The stable sort of a list that mostly comes in order (a document's
// entries follow its declarations, some out of place): the entries that
// keep the order of the ones kept before them stay where they are, the
// others are sorted on their own and merged in. An entry set aside is below
// an entry kept before it, so below every entry kept after it: an entry it
// equals among the kept came before it, and the merge, which puts the kept
// one first, keeps them in their order (as the stable sort of the whole).
// The leading run in order is kept as it is; the entries set aside mostly
// come in order among themselves too (a run of declarations placed late)
// and are sorted only when they do not; the merge runs from the back, in
// place, and stops where the entries set aside do (the kept ones before
// that stay where they are).
template <class T, class Less>
void stable_sort_mostly_sorted(std::vector<T>& list, Less less) {
  const auto leading = std::is_sorted_until(list.begin(), list.end(), less);
  if (leading == list.end()) return;
  std::vector<T> rest;
  auto kept = static_cast<std::size_t>(leading - list.begin());
  for (std::size_t i = kept; i < list.size(); ++i) {
    if (!less(list[i], list[kept - 1])) {
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    } else {
      rest.push_back(std::move(list[i]));
    }
  }
  if (!std::is_sorted(rest.begin(), rest.end(), less)) std::stable_sort(rest.begin(), rest.end(), less);
  // An entry set aside goes after the kept ones it equals.
  std::size_t out = list.size();
  std::size_t j = rest.size();
  while (j > 0) {
    if (kept > 0 && less(rest[j - 1], list[kept - 1])) {
      list[--out] = std::move(list[--kept]);
    } else {
      list[--out] = std::move(rest[--j]);
    }
  }
}

}  // namespace

bool position_entry_less(const PositionEntry& a, const PositionEntry& b) noexcept {
  if (a.range.start() != b.range.start()) return a.range.start() < b.range.start();
  return b.range.end() < a.range.end();
}

PositionIndex build_position_index(std::vector<PositionEntry> entries) {
  stable_sort_mostly_sorted(entries, position_entry_less);
  PositionIndex index;
  index.skips.assign(entries.size(), static_cast<std::uint32_t>(entries.size()));
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    while (!open.empty() && at_or_before(entries[open.back()].range.end(), entries[i].range.start())) {
      index.skips[open.back()] = i;
      open.pop_back();
    }
    open.push_back(i);
  }
  index.entries = std::move(entries);
  return index;
}

std::optional<std::uint32_t> find_element_at_position(std::span<const PositionEntry> entries,
                                                      std::span<const std::uint32_t> skips, std::uint32_t line,
                                                      std::uint32_t character) noexcept {
  const syntax::EditorPosition at{line, character};
  std::optional<std::uint32_t> result;
  std::size_t limit = entries.size();
  for (std::size_t i = 0; i < entries.size() && i < limit;) {
    const PositionEntry& entry = entries[i];
    if (at < entry.range.start()) break;
    if (entry.range.end() < at) {
      const std::size_t next = i < skips.size() ? skips[i] : i + 1;
      i = next > i ? next : i + 1;
      continue;
    }
    result = entry.payload;
    limit = i < skips.size() ? skips[i] : entries.size();
    ++i;
  }
  return result;
}

const std::optional<TextRange>& NameRanges::find(const Entries& entries, std::size_t e) noexcept {
  static constexpr std::optional<TextRange> kNone;
  const auto it = std::lower_bound(entries.elements.begin(), entries.elements.end(), e);
  if (it == entries.elements.end() || *it != e) return kNone;
  return entries.ranges[static_cast<std::size_t>(it - entries.elements.begin())];
}

NameRanges NameRanges::over(const NameRanges& frozen) {
  NameRanges table;
  table.base_size_ = frozen.size();
  if (frozen.own_size_ == 0) {
    table.base_ = frozen.base_;
    return table;
  }
  Entries flat;
  if (frozen.base_) flat = *frozen.base_;
  flat.elements.insert(flat.elements.end(), frozen.own_.elements.begin(), frozen.own_.elements.end());
  flat.ranges.insert(flat.ranges.end(), frozen.own_.ranges.begin(), frozen.own_.ranges.end());
  table.base_ = std::make_shared<const Entries>(std::move(flat));
  return table;
}

void NameRanges::resize(std::size_t n) {
  if (n < base_size_) throw InternalError("name ranges: fewer elements than the base covers");
  own_size_ = n - base_size_;
  const auto kept = std::lower_bound(own_.elements.begin(), own_.elements.end(), n) - own_.elements.begin();
  own_.elements.resize(static_cast<std::size_t>(kept));
  own_.ranges.resize(static_cast<std::size_t>(kept));
}

void NameRanges::set_own(std::vector<std::pair<ElementIdx, TextRange>> entries) {
  const auto by_element = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(entries.begin(), entries.end(), by_element)) {
    std::sort(entries.begin(), entries.end(), by_element);
  }
  own_ = Entries();
  own_.elements.reserve(entries.size());
  own_.ranges.reserve(entries.size());
  for (const auto& [e, range] : entries) {
    if (e < base_size_ || e >= size() || (!own_.elements.empty() && own_.elements.back() == e)) {
      throw InternalError("name ranges: an entry in the base, past the table or repeated");
    }
    own_.elements.push_back(e);
    own_.ranges.emplace_back(range);
  }
}

void NameRanges::freeze() {
  if (base_) return;
  base_ = std::make_shared<const Entries>(std::move(own_));
  base_size_ = own_size_;
  own_ = Entries();
  own_size_ = 0;
}

bool operator==(const NameRanges& a, const NameRanges& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t e = 0; e < a.size(); ++e) {
    if (a[e] != b[e]) return false;
  }
  return true;
}

namespace documents_impl {

// The tables the position entries go to.
struct PositionTargets {
  lower::LayeredRows<DocumentPositions>& positions;
  lower::LayeredRows<RangeRow>& reference_segments;
  lower::LayeredRows<SegmentRange>& segment_ranges;
};

// The checks `place_positions` makes of the rows from `first` and
// `first_reference` on (no result feature or reference holder among the
// library's elements), for a build that places them later.
void check_position_rows(const lower::FrozenLoweredModel& model, std::uint32_t first, std::uint32_t first_reference) {
  const auto& t = model.tables;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  for (ElementIdx e = first; e < t.details.size(); ++e) {
    const auto& result = t.details[e].result_feature;
    if (result && *result < n && *result < first) {
      throw InternalError("documents: a workspace element's result feature is a library element");
    }
  }
  for (std::size_t r = first_reference; r < t.references.size(); ++r) {
    const ElementIdx holder = t.references[r].element;
    if (holder < n && holder < first) throw InternalError("documents: a workspace reference held by a library element");
  }
}

// The position entries of the documents from `first_document`, the elements
// from `first` and the references from `first_reference` on, into `out`
// (whose rows before those are given: a library's), over the document runs
// and the name ranges of `index`, which are made: the element entries with
// their skips, the name entries (the located names), the reference entries
// and the located segments of every reference. A `continued` document of the
// base holds elements from `first` on too: its row is the base's entries and
// those of its later elements, merged, and replaces the base's in place.
std::optional<StorageError> place_positions(PositionTargets out, const DocumentIndex& index,
                                            const lower::FrozenLoweredModel& model, model::ParsedSources sources,
                                            std::uint32_t first_document, std::uint32_t first,
                                            std::uint32_t first_reference, std::optional<DocumentIdx> continued) {
  const auto& t = model.tables;
  const auto& documents = model.positions;
  const auto document_count = static_cast<std::uint32_t>(documents.size());
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const std::uint32_t later_documents = document_count - first_document;
  if (continued && (*continued >= first_document || *continued >= out.positions.size())) {
    throw InternalError("documents: the continued document is not one of the base's");
  }
  // The continued document's row: the base's entries, then its later
  // elements' (placed as a later document's are, into this row).
  DocumentPositions continued_row;
  if (continued) continued_row = out.positions[*continued];
  const auto row_of = [&](DocumentIdx d) -> DocumentPositions& {
    return continued && d == *continued ? continued_row : out.positions.edit(d);
  };
  // The jobs per document: the later documents, then the continued one.
  const std::uint32_t placed_documents = later_documents + (continued ? 1 : 0);
  const auto job_document = [&](std::size_t k) {
    return k < later_documents ? first_document + static_cast<DocumentIdx>(k) : *continued;
  };
  out.positions.resize(document_count);

  // 1. Companion features, which stand for their element and are never
  // found at a position of their own.
  std::vector<std::uint8_t> companion(n - first, 0);
  for (ElementIdx e = first; e < t.details.size(); ++e) {
    const auto& result = t.details[e].result_feature;
    if (!result || *result >= n) continue;
    if (*result < first) throw InternalError("documents: a workspace element's result feature is a library element");
    companion[*result - first] = 1;
  }

  // 2. Element entries, document by document on the pool (an element's
  // entries go to its own document).
  std::vector<std::vector<PositionEntry>> element_entries(placed_documents);
  if (continued) element_entries[later_documents] = continued_row.elements;
  using lower::ElementKind;
  (void)run_pass_jobs(placed_documents, true, [&](std::size_t k) {
    const DocumentIdx d = job_document(k);
    const RangeRow run = index.document_elements[d];
    // At most one entry per element of the document: sized once, not by
    // doubling (the entries stay as the document's position index).
    element_entries[k].reserve(run.end - run.start);
    // The elements come in document order: their spans are placed by a
    // cursor over the document's lines.
    RangeCursor cursor(documents[d].line_index);
    for (std::uint32_t i = run.start; i < run.end; ++i) {
      const ElementIdx e = index.elements_by_document[i];
      if (e < first) continue;  // a continued document's base element, placed in the base
      const lower::ElementRow& row = t.elements[e];
      const bool placed = !companion[e - first] && row.kind != ElementKind::ConjugatedPortDef &&
                          row.kind != ElementKind::FlowEnd &&
                          !(row.owner && *row.owner < n && t.elements[*row.owner].kind == ElementKind::FlowEnd);
      if (!placed) continue;
      if (const auto range = cursor.range(row.span.offset, row.span.len)) element_entries[k].push_back({*range, e});
    }
    return true;
  });

  // 3. Name entries: the located names of the elements from `first` on, in
  // element order within each document (the ranges are held by element,
  // ascending; each document's elements ascend).
  {
    const NameRanges& names = index.name_ranges;
    const auto place = [&](const NameRanges::Entries& entries) {
      const auto from = std::lower_bound(entries.elements.begin(), entries.elements.end(), first);
      for (auto it = from; it != entries.elements.end(); ++it) {
        const ElementIdx e = *it;
        const auto& range = entries.ranges[static_cast<std::size_t>(it - entries.elements.begin())];
        if (e >= n || !range) continue;
        const DocumentIdx d = t.elements[e].document;
        if ((d < first_document && !(continued && d == *continued)) || d >= document_count) continue;
        row_of(d).names.push_back({*range, e});
      }
    };
    if (names.base()) place(*names.base());
    place(names.own_entries());
  }

  // 4-5. References and their segments, in chunks of references on the
  // pool; each chunk's segments and document entries join in chunk order.
  out.reference_segments.resize(t.references.size());
  struct ReferenceChunk {
    std::vector<SegmentRange> segments;
    std::vector<RangeRow> rows;  ///< per reference, into `segments`
    std::vector<std::pair<DocumentIdx, PositionEntry>> entries;
  };
  constexpr std::size_t kReferences = 1024;
  const std::size_t later_references = t.references.size() - first_reference;
  std::vector<ReferenceChunk> chunks((later_references + kReferences - 1) / kReferences);
  (void)run_pass_jobs(chunks.size(), true, [&](std::size_t k) {
    ReferenceChunk& chunk = chunks[k];
    std::vector<lower::TextId> tried;
    // A chunk's references mostly lie in one document, in order: placed by
    // a cursor over that document's lines.
    std::optional<RangeCursor> cursor;
    DocumentIdx cursor_document = 0;
    const std::size_t from = first_reference + k * kReferences;
    const std::size_t to = std::min(t.references.size(), from + kReferences);
    for (std::size_t r = from; r < to; ++r) {
      const lower::ReferenceRow& reference = t.references[r];
      const auto start = static_cast<std::uint32_t>(chunk.segments.size());
      chunk.rows.push_back({start, start});
      if (reference.element >= n) continue;
      if (reference.element < first) throw InternalError("documents: a workspace reference held by a library element");
      const DocumentIdx d = t.elements[reference.element].document;
      if (d >= document_count) continue;
      if (!cursor || cursor_document != d) {
        cursor.emplace(documents[d].line_index);
        cursor_document = d;
      }
      const auto span_range = cursor->range(reference.span.offset, reference.span.len);
      if (span_range) chunk.entries.emplace_back(d, PositionEntry{*span_range, static_cast<std::uint32_t>(r)});
      const auto path = model.paths.path(reference.path);
      if (!path || path->segments.empty()) continue;
      // The reference's own text, when its source is at hand: a segment that
      // is the whole of it (most references name one element) occurs there
      // once, as a whole word, at the start, so its range is the span's,
      // placed above, and the search for its last occurrence is not made.
      std::string_view span_text;
      if (d < sources.size() && sources[d]) {
        const std::string_view source = sources[d]->text();
        if (reference.span.offset <= source.size() && reference.span.len <= source.size() - reference.span.offset) {
          span_text = source.substr(reference.span.offset, reference.span.len);
        }
      }
      tried.clear();
      for (const lower::TextId id : path->segments) {
        if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
        tried.push_back(id);
        const auto text = model.texts.text(id);
        if (!text) continue;
        if (!text->empty() && *text == span_text) {
          if (span_range) chunk.segments.push_back({id, *span_range});
          continue;
        }
        if (const auto range = model::name_occurrence_range(model, sources, d, reference.span, *text)) {
          chunk.segments.push_back({id, *range});
        }
      }
      chunk.rows.back().end = static_cast<std::uint32_t>(chunk.segments.size());
    }
    return true;
  });
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const ReferenceChunk& chunk = chunks[k];
    const std::size_t shift = out.segment_ranges.size();
    if (shift + chunk.segments.size() > kDocumentLimit) return StorageError::capacity();
    for (const SegmentRange& segment : chunk.segments) out.segment_ranges.push_back(segment);
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
      out.reference_segments.edit(first_reference + k * kReferences + i) =
          RangeRow{static_cast<std::uint32_t>(chunk.rows[i].start + shift), static_cast<std::uint32_t>(chunk.rows[i].end + shift)};
    }
    for (const auto& [d, entry] : chunk.entries) row_of(d).references.push_back(entry);
  }
  out.segment_ranges.shrink_to_fit();

  // 6-7. Position order per document; the element entries with skips.
  // (The base's entries of a continued document come first, as its elements
  // and references do: sorted again with the later ones, ties keep that order.)
  (void)run_pass_jobs(placed_documents, true, [&](std::size_t k) {
    const DocumentIdx d = job_document(k);
    DocumentPositions& positions = row_of(d);
    stable_sort_mostly_sorted(positions.references, position_entry_less);
    stable_sort_mostly_sorted(positions.names, position_entry_less);
    PositionIndex elements = build_position_index(std::move(element_entries[k]));
    positions.elements = std::move(elements.entries);
    positions.element_skips = std::move(elements.skips);
    positions.references.shrink_to_fit();
    positions.names.shrink_to_fit();
    return true;
  });
  if (continued) out.positions.replace(*continued, std::move(continued_row));
  return std::nullopt;
}

// The rows of the documents from `first_document`, the elements from
// `first` and the references from `first_reference` on, over `index`, whose
// rows before those are given (a library's): no later element lies in an
// earlier document, and no later reference is held by an earlier element.
// Without `positions` the position entries and the reference segments are
// not made (their tables are left empty, without the base's rows). Only the
// `continued` document of the base, when given, holds later elements too:
// its run becomes the base's elements and its later ones, ascending, in the
// own rows, and its rows replace the base's in place (the URI lookup keeps
// it as the base has it).
std::optional<StorageError> index_from(DocumentIndex& index, const lower::FrozenLoweredModel& model,
                                       model::ParsedSources sources, std::uint32_t first_document,
                                       std::uint32_t first, std::uint32_t first_reference, bool positions,
                                       std::optional<DocumentIdx> continued) {
  const auto& t = model.tables;
  const auto& documents = model.positions;
  const auto document_count = static_cast<std::uint32_t>(documents.size());
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const std::uint32_t later_documents = document_count - first_document;

  // 1. URIs.
  // Insertion compares nothing: the pipeline admits each URI once.
  index.uri_lookup.reserve(document_count);
  for (DocumentIdx d = first_document; d < document_count; ++d) {
    index.uri_lookup.insert(hash_text_key(index.uri_key, documents[d].identity), d);
  }

  // 2. Elements by document, a counting sort.
  if (continued && (*continued >= first_document || *continued >= index.document_elements.size())) {
    throw InternalError("documents: the continued document is not one of the base's");
  }
  index.document_elements.resize(document_count);
  std::vector<std::uint64_t> counts(later_documents, 0);
  std::uint64_t continued_count = 0;
  for (ElementIdx e = first; e < n; ++e) {
    const DocumentIdx d = t.elements[e].document;
    if (continued && d == *continued) {
      ++continued_count;
      continue;
    }
    if (d < first_document) throw InternalError("documents: a workspace element in a library document");
    if (d < document_count) ++counts[d - first_document];
  }
  std::uint64_t sum = index.elements_by_document.size();
  // The continued document's run first: the base's run copied, its later
  // elements after it.
  std::uint32_t continued_next = 0;
  std::uint32_t continued_later = 0;  // where its later elements start in its run
  if (continued) {
    const RangeRow held = index.document_elements[*continued];
    if (held.end < held.start || held.end > sum) throw InternalError("documents: the base's run of a document is broken");
    const std::uint64_t count = (held.end - held.start) + continued_count;
    if (count > kDocumentLimit || sum + count > kDocumentLimit) return StorageError::capacity();
    index.elements_by_document.resize(sum + count);
    for (std::uint32_t i = held.start; i < held.end; ++i) {
      index.elements_by_document.edit(static_cast<std::size_t>(sum) + (i - held.start)) = index.elements_by_document[i];
    }
    index.document_elements.replace(*continued, {static_cast<std::uint32_t>(sum), static_cast<std::uint32_t>(sum + count)});
    continued_next = static_cast<std::uint32_t>(sum + (held.end - held.start));
    continued_later = continued_next;
    sum += count;
  }
  for (DocumentIdx d = first_document; d < document_count; ++d) {
    const std::uint64_t count = counts[d - first_document];
    if (count > kDocumentLimit || sum + count > kDocumentLimit) return StorageError::capacity();
    index.document_elements.edit(d) = {static_cast<std::uint32_t>(sum), static_cast<std::uint32_t>(sum + count)};
    sum += count;
  }
  std::vector<std::uint32_t> next(later_documents);
  for (DocumentIdx d = first_document; d < document_count; ++d) next[d - first_document] = index.document_elements[d].start;
  index.elements_by_document.resize(sum);
  for (ElementIdx e = first; e < n; ++e) {
    const DocumentIdx d = t.elements[e].document;
    if (continued && d == *continued) {
      index.elements_by_document.edit(continued_next++) = e;
    } else if (d < document_count) {
      index.elements_by_document.edit(next[d - first_document]++) = e;
    }
  }

  // 3. Names, document by document on the pool.
  index.name_ranges.resize(n);
  const std::uint32_t named_documents = later_documents + (continued ? 1 : 0);
  std::vector<std::vector<std::pair<ElementIdx, TextRange>>> name_entries(named_documents);
  (void)run_pass_jobs(named_documents, true, [&](std::size_t k) {
    const DocumentIdx d = k < later_documents ? first_document + static_cast<DocumentIdx>(k) : *continued;
    const RangeRow run = index.document_elements[d];
    // A continued document's base elements have the base's names: only its
    // later ones are read.
    const std::uint32_t from = k < later_documents ? run.start : continued_later;
    for (std::uint32_t i = from; i < run.end; ++i) {
      const ElementIdx e = index.elements_by_document[i];
      if (e < first) continue;
      const lower::ElementRow& row = t.elements[e];
      if (row.name_state != lower::NameState::Interned) continue;
      const auto name = model.texts.text(row.name);
      if (!name) continue;
      const auto range = model::declaration_name_range(model, sources, d, row.span, *name);
      if (!range) continue;
      // Rows after the base's: each job writes its own document's.
      name_entries[k].emplace_back(e, *range);
    }
    return true;
  });
  {
    std::size_t named = 0;
    for (const auto& entries : name_entries) named += entries.size();
    std::vector<std::pair<ElementIdx, TextRange>> names;
    names.reserve(named);
    for (auto& entries : name_entries) {
      names.insert(names.end(), entries.begin(), entries.end());
      std::vector<std::pair<ElementIdx, TextRange>>().swap(entries);
    }
    index.name_ranges.set_own(std::move(names));
  }
  if (!positions) {
    index.positions = {};
    index.reference_segments = {};
    index.segment_ranges = {};
    return std::nullopt;
  }
  return place_positions({index.positions, index.reference_segments, index.segment_ranges}, index, model, sources,
                         first_document, first, first_reference, continued);
}

// A finished index's tables become shared bases (a move), so that builds
// on it read them in place.
void freeze(DocumentIndex& index) {
  index.positions.freeze();
  index.document_elements.freeze();
  index.elements_by_document.freeze();
  index.name_ranges.freeze();
  index.reference_segments.freeze();
  index.segment_ranges.freeze();
}

}  // namespace documents_impl

// What an index that makes its position tables on first use keeps for
// that, and the tables once made.
struct DeferredPositions {
  std::once_flag made;
  /// The parses the entries are placed in (released once they are).
  std::vector<std::shared_ptr<const syntax::ParsedSource>> sources;
  /// On a library base: the library, whose tables (made first, when it
  /// defers them too) the rows after its own extend.
  LibraryBase library;
  /// The base's document the build continues, when it does.
  std::optional<DocumentIdx> continued;
  lower::LayeredRows<DocumentPositions> positions;
  lower::LayeredRows<RangeRow> reference_segments;
  lower::LayeredRows<SegmentRange> segment_ranges;
};

namespace {

bool over_document_limit(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  return model.positions.size() > kDocumentLimit || t.elements.size() > kDocumentLimit ||
         t.references.size() > kDocumentLimit;
}

// Whether the located segments of every reference stay within the table's
// 32-bit count: a reference has at most one per distinct segment of its
// path, so no more than there are texts. (The position tables made later
// cannot fail the build that deferred them; a model past this makes them
// with its build.)
bool segments_fit(const lower::FrozenLoweredModel& model) {
  if (std::uint64_t{model.tables.references.size()} * model.texts.size() <= kDocumentLimit) return true;
  std::uint64_t bound = 0;
  for (const lower::ReferenceRow& reference : model.tables.references) {
    if (const auto path = model.paths.path(reference.path)) bound += path->segments.size();
    if (bound > kDocumentLimit) return false;
  }
  return true;
}

// The index of a whole model (no library base), with the position entries
// and segments, without them, or with them made on first use.
Indexed<DocumentIndex> index_whole_model(const lower::FrozenLoweredModel& model, model::ParsedSources sources,
                                         DocumentTables tables) {
  if (over_document_limit(model)) return StorageError::capacity();
  const bool deferred = tables == DocumentTables::PositionsOnFirstUse && segments_fit(model);
  DocumentIndex index;
  index.uri_key = common::random_sip_key();
  const bool positions = tables == DocumentTables::All || (tables == DocumentTables::PositionsOnFirstUse && !deferred);
  if (auto error = documents_impl::index_from(index, model, sources, 0, 0, 0, positions, std::nullopt)) return *error;
  documents_impl::freeze(index);
  if (deferred) {
    index.deferred = std::make_shared<DeferredPositions>();
    index.deferred->sources.assign(sources.begin(), sources.end());
  }
  return index;
}

}  // namespace

PositionTables position_tables(const DocumentIndex& index, const lower::FrozenLoweredModel& model) {
  DeferredPositions* const deferred = index.deferred.get();
  if (deferred == nullptr) return {index.positions, index.reference_segments, index.segment_ranges};
  std::call_once(deferred->made, [&] {
    if (model.positions.size() != index.document_elements.size() || model.tables.elements.size() != index.name_ranges.size()) {
      throw InternalError("documents: the position tables are read over another model");
    }
    const LibraryBase& library = deferred->library;
    // Isolated: the pool's jobs below wait for their own tasks only, so a
    // thread waiting here never takes up another reader's task.
    tbb::this_task_arena::isolate([&] {
      if (library) {
        const PositionTables held = position_tables(library.index->documents, library.index->model);
        deferred->positions = lower::LayeredRows<DocumentPositions>::over(held.positions);
        deferred->reference_segments = lower::LayeredRows<RangeRow>::over(held.reference_segments);
        deferred->segment_ranges = lower::LayeredRows<SegmentRange>::over(held.segment_ranges);
        if (deferred->positions.size() != library.documents ||
            deferred->reference_segments.size() != library.references) {
          throw InternalError("documents: the library's tables do not cover its documents and references");
        }
      }
      const auto failed = documents_impl::place_positions(
          {deferred->positions, deferred->reference_segments, deferred->segment_ranges}, index, model,
          deferred->sources, library.documents, library.elements, library.references, deferred->continued);
      if (failed) throw InternalError("documents: the deferred position tables pass their limits");
    });
    // (A table on the library's keeps its layers.)
    deferred->positions.freeze();
    deferred->reference_segments.freeze();
    deferred->segment_ranges.freeze();
    std::vector<std::shared_ptr<const syntax::ParsedSource>>().swap(deferred->sources);
  });
  return {deferred->positions, deferred->reference_segments, deferred->segment_ranges};
}

bool defer_positions_over(DocumentIndex& index, model::ParsedSources sources) {
  if (!index.deferred) return false;
  auto renewed = std::make_shared<DeferredPositions>();
  renewed->sources.assign(sources.begin(), sources.end());
  renewed->library = index.deferred->library;
  renewed->continued = index.deferred->continued;
  index.deferred = std::move(renewed);
  return true;
}

Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model, model::ParsedSources sources) {
  return index_whole_model(model, sources, DocumentTables::All);
}

Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model, model::ParsedSources sources,
                                       const LibraryBase& library) {
  return index_documents(model, sources, library, DocumentTables::All);
}

Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model, model::ParsedSources sources,
                                       const LibraryBase& library, DocumentTables tables,
                                       std::optional<DocumentIdx> continued) {
  if (!library) {
    if (continued) throw InternalError("documents: a continued document without a base");
    return index_whole_model(model, sources, tables);
  }
  const bool positions = tables != DocumentTables::WithoutPositions;
  if (over_document_limit(model)) return StorageError::capacity();
  const DocumentIndex& base = library.index->documents;
  DocumentIndex index;
  index.uri_lookup = base.uri_lookup;
  index.uri_key = base.uri_key;
  index.document_elements = lower::LayeredRows<RangeRow>::over(base.document_elements);
  index.elements_by_document = lower::LayeredRows<ElementIdx>::over(base.elements_by_document);
  index.name_ranges = NameRanges::over(base.name_ranges);
  if (index.document_elements.size() != library.documents || index.name_ranges.size() != library.elements) {
    throw InternalError("documents: the library's tables do not cover its documents and elements");
  }
  // On a library, the position tables are deferred as a whole model's are
  // (the library's then not read at all before they are asked for), the
  // checks of the workspace rows they would make run here.
  const bool deferred = tables == DocumentTables::PositionsOnFirstUse && segments_fit(model);
  if (deferred) documents_impl::check_position_rows(model, library.elements, library.references);
  // The library's position tables are read (made first, when the library
  // defers them) only by a build that makes its own now.
  if (positions && !deferred) {
    const PositionTables held = position_tables(base, library.index->model);
    index.positions = lower::LayeredRows<DocumentPositions>::over(held.positions);
    index.reference_segments = lower::LayeredRows<RangeRow>::over(held.reference_segments);
    index.segment_ranges = lower::LayeredRows<SegmentRange>::over(held.segment_ranges);
    if (index.positions.size() != library.documents || index.reference_segments.size() != library.references) {
      throw InternalError("documents: the library's tables do not cover its documents and references");
    }
  }
  if (auto error = documents_impl::index_from(index, model, sources, library.documents, library.elements,
                                              library.references, positions && !deferred, continued)) {
    return *error;
  }
  if (deferred) {
    index.deferred = std::make_shared<DeferredPositions>();
    index.deferred->sources.assign(sources.begin(), sources.end());
    index.deferred->library = library;
    index.deferred->continued = continued;
  }
  return index;
}

std::optional<DocumentIdx> find_document_by_uri(const DocumentIndex& index, const lower::FrozenLoweredModel& model,
                                                std::string_view uri) {
  return index.uri_lookup.find(hash_text_key(index.uri_key, uri), [&](DocumentIdx d) {
    return d < model.positions.size() && model.positions[d].identity == uri;
  });
}

std::span<const ElementIdx> document_elements(const DocumentIndex& index, DocumentIdx document) noexcept {
  if (document >= index.document_elements.size()) return {};
  const RangeRow row = index.document_elements[document];
  const auto& elements = index.elements_by_document;
  if (row.end <= row.start || row.end > elements.size()) return {};
  // A document's run lies in one layer: a library document's in the base,
  // a later one's in the own rows.
  const std::size_t base = elements.base_size();
  if (row.end <= base) return std::span<const ElementIdx>(elements.base()->data() + row.start, row.end - row.start);
  if (row.start >= base) {
    return std::span<const ElementIdx>(elements.own_rows().data() + (row.start - base), row.end - row.start);
  }
  return {};
}

}  // namespace velmar::sysml_resolution::index
