#pragma once

// Small per-item steps that the model queries, the index builder and the
// hover texts run inside their own collections: the name ids of a
// qualified name's segments, the sort key of elements by qualified name,
// the next element conforming to a type, the grouping of anchor
// candidates, the binding entry of a function or expression, the sort keys
// of relationship records, the labels of a unit product, the fold status
// of an expression and the last segment of a qualified name. Each is a pure
// function of its inputs; the callers own iteration, order and collection.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/outcomes.hpp"

namespace velmar::sysml_resolution::evaluate {
class UnitTable;
}

namespace velmar::sysml_resolution::index {

/// The name id of every non-empty segment of `text` split at "::", in text
/// order, through the name pool's hash index; none when a segment is not
/// interned.
[[nodiscard]] std::optional<std::vector<lower::TextId>> segment_name_ids(std::string_view text,
                                                                         const lower::TextPool& names);

/// (qualified name, ordinal, position): the key that orders elements by
/// qualified name, then ordinal, then their place in the caller's list. The
/// text is empty when the ordinal names no element or the element has no
/// qualified name.
using QualifiedNameSortKey = std::tuple<std::string, std::uint32_t, std::size_t>;
[[nodiscard]] QualifiedNameSortKey qualified_name_sort_key(std::uint32_t ordinal, std::size_t position,
                                                           std::span<const ElementIdx> ordinal_order,
                                                           const lower::FrozenLoweredModel& model);

/// From `cursor` on, the element of the next (element, datum) pair that is
/// `target` or holds it with flag bit 0; `cursor` moves past it. None at
/// the end.
[[nodiscard]] std::optional<ElementIdx> next_conforming_item(std::span<const std::pair<ElementIdx, std::uint32_t>> pairs,
                                                             std::size_t& cursor, ElementIdx target,
                                                             const TypeIndex& types);

/// (key, lookup): one distinct candidate is found, several ambiguous (sorted,
/// distinct).
[[nodiscard]] std::pair<std::uint8_t, QualifiedNameLookup> group_anchor_candidates(
    const std::pair<const std::uint8_t, std::vector<ElementIdx>>& entry);

/// What `binding_entry_step` reads per element.
struct BindingEntryContext {
  std::span<const std::optional<std::uint32_t>> primary;  ///< the element's own value
  std::span<const std::uint8_t> disqualified;             ///< a set flag voids the primary value
  /// The fallback value, unusable when its flag is set.
  std::span<const std::pair<std::uint32_t, std::uint8_t>> fallback;
  const RangeTable<std::pair<std::uint32_t, std::uint8_t>>* targets = nullptr;
  std::span<const std::uint8_t> blocked;
  lower::LayeredView<lower::ElementRow> elements;
};
struct BindingEntry {
  bool has_value = false;
  std::uint32_t value = 0;
  std::vector<std::uint32_t> members;
  ElementIdx element = 0;
  std::uint8_t role = 0;  ///< 1 an expression, 2 a function
  friend bool operator==(const BindingEntry&, const BindingEntry&) = default;
};
/// The entry of a function or expression; none for any other element or an
/// element outside the table.
[[nodiscard]] std::optional<BindingEntry> binding_entry_step(const BindingEntryContext& context, ElementIdx element,
                                                             std::vector<std::uint32_t> members);

/// A relationship record as its sort key reads it.
struct RelationshipKeyRecord {
  std::string_view source_text;
  std::uint8_t kind = 0;  ///< a relationship kind code
  std::uint64_t number = 0;
};
/// ("<source>#<kind name>:<number>", start_index + i) per record.
[[nodiscard]] std::vector<std::pair<std::string, std::size_t>> relationship_sort_keys(
    std::span<const RelationshipKeyRecord> records, std::size_t start_index);

/// Per factor, ascending by element: its name ("<anonymous>" without one),
/// with "^" and the exponent unless that is 1.
[[nodiscard]] std::vector<std::string> unit_power_labels(const lower::FrozenLoweredModel& model,
                                                         const std::map<std::uint32_t, std::int64_t>& factors);

/// The fold status of expression `expression`: 6 when folding it is
/// unsupported, else 1 (the folded value is not kept).
struct FoldStatusRecord {
  std::uint8_t fold_status = 1;
  std::uint32_t expression = 0;
  friend constexpr bool operator==(const FoldStatusRecord&, const FoldStatusRecord&) = default;
};

/// The candidates of an ambiguous outcome in the shared pool: empty when
/// the run passes the end of the pool or 32 bits.
[[nodiscard]] std::span<const ElementIdx> candidate_run(const resolve::ReferenceOutcome& outcome,
                                                        std::span<const ElementIdx> pool) noexcept;

/// The state of one resolved reference as the reference steps store it.
struct EndpointResolution {
  enum class Tag : std::uint8_t { Resolved = 0, Candidates = 1, Unusable = 2, NoReference = 3 };
  Tag tag = Tag::NoReference;
  std::uint32_t element = 0;               ///< `Resolved`: the target's ordinal
  std::vector<std::uint32_t> candidates;  ///< `Candidates`: their ordinals
  friend bool operator==(const EndpointResolution&, const EndpointResolution&) = default;
};
/// Reference `k` in ordinals (`ordinals` holds per element its ordinal
/// minus one, or `kNoOrdinal`): a target without an ordinal is unusable;
/// candidates without one are dropped; a pending outcome is no reference.
[[nodiscard]] EndpointResolution reference_target_state(std::uint64_t k,
                                                        std::span<const resolve::ReferenceOutcome> outcomes,
                                                        std::span<const ElementIdx> candidates,
                                                        std::span<const std::uint32_t> ordinals);

/// The element kind of an operand expression by its form byte: the literal
/// kinds, null and metadata access; every other form is an expression.
[[nodiscard]] lower::ElementKind operand_form_kind(std::uint8_t form) noexcept;

/// A position range (start line, start column, end line, end column,
/// element) and its start order: by start ascending, and for equal starts
/// the longer range first, so an enclosing range precedes what it encloses.
struct PositionRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  ElementIdx element = 0;
  friend constexpr bool operator==(const PositionRange&, const PositionRange&) = default;
};
[[nodiscard]] bool start_order_less(const PositionRange& a, const PositionRange& b) noexcept;

/// The text after the last "::" (the text itself without one).
[[nodiscard]] std::string_view last_path_segment(std::string_view text) noexcept;

// ---------------------------------------------------------------------------
// Item steps of the index drivers: each reads shared tables only and gives
// the result of one item, which the driver writes to that item's slot.

/// One document's ranges, sorted into start order; `nesting_ends[i]` is the
/// position of the first later nesting range that starts after range i
/// ends (the range count when none does).
struct DocumentRangeIndex {
  std::vector<PositionRange> first;
  std::vector<PositionRange> second;
  std::vector<PositionRange> nesting;
  std::vector<std::uint32_t> nesting_ends;
  friend bool operator==(const DocumentRangeIndex&, const DocumentRangeIndex&) = default;
};
/// The three range lists the document index fills, one entry per document
/// in each.
struct DocumentRangeLists {
  std::vector<std::vector<PositionRange>> first;
  std::vector<std::vector<PositionRange>> second;
  std::vector<std::vector<PositionRange>> nesting;
};
/// Sorts `ranges` into start order (stable) and gives each its nesting end.
[[nodiscard]] std::vector<std::uint32_t> build_range_nesting(std::vector<PositionRange>& ranges);
/// Takes document `d`'s three lists out of `lists` (leaving them empty) and
/// indexes them. A list vector without an entry for `d` is a broken
/// invariant of the driver (`InternalError`).
[[nodiscard]] DocumentRangeIndex index_document_ranges(std::size_t d, DocumentRangeLists& lists);

/// The two references of a binding-map entry. A is read when present and
/// not excluded, B when present and its flag is not 1.
struct BindingReferences {
  std::optional<std::uint32_t> a;
  bool a_excluded = false;
  std::optional<std::uint32_t> b;
  std::uint8_t b_flag = 0;
};
/// The ends of one binding (elements, not ordinals); the slot and the
/// counter are the binding index's to fill.
struct BindingEndpoints {
  EndpointResolution a;
  EndpointResolution b;
  std::uint32_t slot = UINT32_MAX;
  std::uint32_t key = 0;
  std::uint64_t counter = 0;
  friend bool operator==(const BindingEndpoints&, const BindingEndpoints&) = default;
};
/// Per read reference: past the outcomes or pending, no reference;
/// resolved, the target; ambiguous, its candidates (none when the run
/// leaves the pool); otherwise unusable. An end not read is no reference.
[[nodiscard]] BindingEndpoints binding_endpoint_records(std::uint32_t key, const BindingReferences& binding,
                                                        std::span<const resolve::ReferenceOutcome> outcomes,
                                                        std::span<const ElementIdx> candidates);

/// The text of the element of `ordinal` (`ordinal_order[ordinal - 1]`): the
/// run of `buffer` from offset e to offset e + 1, when both exist, are in
/// order, inside the buffer and on character boundaries, and the run is
/// not empty; otherwise the empty text.
[[nodiscard]] std::string element_texts_by_ordinal(std::uint32_t ordinal, std::span<const ElementIdx> ordinal_order,
                                                  std::span<const std::uint32_t> offsets, std::string_view buffer);

/// An operand expression's span and form byte.
struct OperandSpanForm {
  lower::Span span;
  std::uint8_t form = 0;
};
using SpanKind = std::pair<lower::Span, lower::ElementKind>;
/// The leading pair unchanged, one pair per operand (its kind by form),
/// then the trailing expression as a plain expression.
[[nodiscard]] std::vector<SpanKind> expression_span_kinds(const std::optional<SpanKind>& leading,
                                                          std::span<const OperandSpanForm> operands,
                                                          const std::optional<lower::Span>& trailing);

struct PortDefinitionItem {
  std::optional<lower::TextId> name;
  lower::Span span;
  ElementIdx element = 0;
  friend bool operator==(const PortDefinitionItem&, const PortDefinitionItem&) = default;
};
/// From `cursor` on, the next port definition of document `d`; `cursor`
/// moves past it (to the end when there is none). An index past 32 bits is
/// a capacity error.
[[nodiscard]] Indexed<std::optional<PortDefinitionItem>> next_port_definition_of_document(
    lower::LayeredView<lower::ElementRow> elements, lower::DocumentIdx d, std::size_t& cursor);

/// A (line, column) place in a document.
using LinePosition = std::pair<std::uint32_t, std::uint32_t>;
/// The range of an element's name as the document index keeps it; bit 0
/// of `flags` says the range is known.
struct NameRange {
  std::uint8_t flags = 0;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  friend constexpr bool operator==(const NameRange&, const NameRange&) = default;
};
struct PositionContext {
  lower::LayeredView<lower::ElementRow> elements;
  std::span<const std::uint32_t> ordinals;  ///< per element its ordinal minus one, or `kNoOrdinal`
  std::size_t document_count = 0;
  std::span<const NameRange> names;  ///< per element
};
struct PositionHit {
  std::uint32_t ordinal = 0;
  std::uint32_t document = 0;  ///< the `DocumentIdx` plus one
  NameRange name;
  friend constexpr bool operator==(const PositionHit&, const PositionHit&) = default;
};
/// From `cursor` on, over ranges in start order: the next range that holds
/// `position` and whose element is named, has an ordinal, lies in a known
/// document and has a known name range. The walk ends for good (`cursor`
/// at the end) at the first range that starts after `bound`.
[[nodiscard]] std::optional<PositionHit> elements_at_position(std::span<const PositionRange> ranges,
                                                              std::size_t& cursor, LinePosition position,
                                                              LinePosition bound, const PositionContext& context);

/// The positions (counted from `start`) of the records whose flag has bit
/// 0 set, position 0 excepted, then `extra`. A position past 32 bits is a
/// capacity error.
[[nodiscard]] Indexed<std::vector<std::uint32_t>> flagged_record_positions(std::span<const std::uint8_t> flags,
                                                                           std::uint64_t start,
                                                                           std::optional<std::uint32_t> extra);

/// A one-or-many set of elements with its tag.
struct ElementSet {
  std::uint8_t tag = 0;
  std::vector<ElementIdx> elements;
};
/// The elements of the sets of `first` with tag 0 and of `second` with tag
/// 2, in order, then `trailing`.
[[nodiscard]] std::vector<ElementIdx> flatten_element_lists(std::span<const ElementSet> first,
                                                            std::span<const ElementSet> second,
                                                            std::span<const ElementIdx> trailing);

}  // namespace velmar::sysml_resolution::index
