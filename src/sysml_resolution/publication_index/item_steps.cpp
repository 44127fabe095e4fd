/*
 * Computes one result per call from tables the caller owns, where element indices count from zero
 * and ordinals count from one with 0 naming nothing. Reference outcomes pass through
 * `binding_end_of`, which uses `candidate_run` for ambiguous ones; `binding_endpoint_records`
 * keeps the element indices it gives, while `reference_target_state` rewrites them as ordinals.
 * Position ranges are put into the order of `start_order_less` by `index_document_ranges` and
 * `build_range_nesting`, and `elements_at_position` works only on a list in that order. Walks that
 * can be resumed keep their place in a `cursor` held by the caller, which must pass it back
 * unchanged with the same list.
 */
#include "publication_index/item_steps.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "fold/fold.hpp"
#include "publication_index/qualified.hpp"
#include "publication_index/type_filters.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::index {

// For "A::B" the first "::" is at 1, so "A" is looked up and the scan resumes at 3 for "B". Empty
// segments are skipped, so "::A" and "A::" both give just the id of "A", and an empty text gives
// an empty list rather than none.
std::optional<std::vector<lower::TextId>> segment_name_ids(std::string_view text, const lower::TextPool& names) {
  std::vector<lower::TextId> ids;
  std::size_t at = 0;
  // The bound includes `text.size()` because a text ending in "::" leaves `at` exactly there;
  // `substr` accepts that position and yields an empty segment.
  while (at <= text.size()) {
    const std::size_t next = text.find("::", at);
    const std::string_view segment = text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (!segment.empty()) {
      const auto id = names.find(segment);
      if (!id) return std::nullopt;
      ids.push_back(*id);
    }
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  return ids;
}

QualifiedNameSortKey qualified_name_sort_key(std::uint32_t ordinal, std::size_t position,
                                             std::span<const ElementIdx> ordinal_order,
                                             const lower::FrozenLoweredModel& model) {
  std::string text;
  // Ordinal 0 must be refused here, since `ordinal - 1` would wrap to a huge index.
  if (ordinal >= 1 && ordinal <= ordinal_order.size()) {
    if (auto found = qualified_name_text(model, ordinal_order[ordinal - 1])) text = std::move(*found);
  }
  return {std::move(text), ordinal, position};
}

std::optional<ElementIdx> next_conforming_item(std::span<const std::pair<ElementIdx, std::uint32_t>> pairs,
                                               std::size_t& cursor, ElementIdx target, const TypeIndex& types) {
  while (cursor < pairs.size()) {
    // The cursor moves before the test, so a match is already behind it when returned and the next
    // call cannot give the same pair again.
    const ElementIdx e = pairs[cursor++].first;
    if (e == target || holds_with_bit(types, e, target, 0)) return e;
  }
  return std::nullopt;
}

std::pair<std::uint8_t, QualifiedNameLookup> group_anchor_candidates(
    const std::pair<const std::uint8_t, std::vector<ElementIdx>>& entry) {
  std::vector<ElementIdx> candidates = entry.second;
  // `std::unique` removes only neighbouring duplicates, so the sort has to come first. {7, 3, 7}
  // becomes {3, 7} and is ambiguous, while {5, 5} becomes {5} and is found. An empty list falls
  // into the else branch too, giving `Ambiguous` without candidates.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  QualifiedNameLookup lookup;
  if (candidates.size() == 1) {
    lookup.tag = QualifiedNameLookup::Tag::Found;
    lookup.element = candidates.front();
  } else {
    lookup.tag = QualifiedNameLookup::Tag::Ambiguous;
    candidates.shrink_to_fit();
    lookup.candidates = std::move(candidates);
  }
  return {entry.first, std::move(lookup)};
}

// The value and the role are worked out separately: a function or expression for which no value
// can be used still gets an entry, with `has_value` false. The role alone decides whether an entry
// is returned once the element is inside the table.
std::optional<BindingEntry> binding_entry_step(const BindingEntryContext& context, ElementIdx element,
                                               std::vector<std::uint32_t> members) {
  // An element past the end of the flag table counts as not blocked.
  const auto blocked = [&](std::uint64_t e) { return e < context.blocked.size() && context.blocked[e] != 0; };
  BindingEntry entry;
  const bool disqualified = element < context.disqualified.size() && context.disqualified[element] != 0;
  // A disqualified primary value does not end the search: control goes on to the fallback. The
  // blocked flags are not consulted for a primary value.
  if (element < context.primary.size() && context.primary[element] && !disqualified) {
    entry.has_value = true;
    entry.value = *context.primary[element];
  } else if (element < context.fallback.size() && context.fallback[element].second == 0 && !blocked(element)) {
    // One blocked target in the element's row is enough to withhold the fallback value, even when
    // the element itself is not blocked. Without a target table only the element's own flag
    // counts.
    bool target_blocked = false;
    if (context.targets != nullptr) {
      for (const auto& target : context.targets->row(element)) target_blocked = target_blocked || blocked(target.first);
    }
    if (!target_blocked) {
      entry.has_value = true;
      entry.value = context.fallback[element].first;
    }
  }
  if (element >= context.elements.size()) return std::nullopt;
  // Function-local statics, so the two names are looked up on the first call that gets this far
  // and reused afterwards.
  static const auto kFunction = sysml_source::kind_from_name("Function");
  static const auto kExpression = sysml_source::kind_from_name("Expression");
  const auto metaclass = lower::metaclass_kind_of(context.elements[element].kind);
  // Function is tested before Expression, so a metaclass that conformed to both would get role 2.
  if (sysml_source::metaclass_conforms(metaclass, kFunction)) {
    entry.role = 2;
  } else if (sysml_source::metaclass_conforms(metaclass, kExpression)) {
    entry.role = 1;
  } else {
    return std::nullopt;
  }
  entry.element = element;
  members.shrink_to_fit();
  entry.members = std::move(members);
  return entry;
}

// A record with source "A::b", kind name K and number 7 gives "A::b#K:7". The number is written
// without padding, so comparing keys as text puts 10 before 9. With `start_index` 100, record 2
// carries position 102, which lets keys from several batches share one numbering.
std::vector<std::pair<std::string, std::size_t>> relationship_sort_keys(std::span<const RelationshipKeyRecord> records,
                                                                        std::size_t start_index) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RelationshipKeyRecord& r = records[i];
    std::string text(r.source_text);
    text += '#';
    text += sysml_source::model_relationship_kind_name(r.kind);
    text += ':';
    text += std::to_string(r.number);
    keys.emplace_back(std::move(text), start_index + i);
  }
  return keys;
}

std::vector<std::string> unit_power_labels(const lower::FrozenLoweredModel& model,
                                           const std::map<std::uint32_t, std::int64_t>& factors) {
  const auto& t = model.tables;
  std::vector<std::string> labels;
  labels.reserve(factors.size());
  for (const auto& [element, exponent] : factors) {
    std::optional<std::string_view> name;
    // An interned name wins; the short name is tried only when that gives nothing. Both tables are
    // checked for size separately because the factor's key is used directly as an index.
    if (element < t.elements.size() && t.elements[element].name_state == lower::NameState::Interned) {
      name = model.texts.text(t.elements[element].name);
    }
    if (!name && element < t.details.size() && t.details[element].short_name) {
      name = model.texts.text(*t.details[element].short_name);
    }
    std::string label(name.value_or("<anonymous>"));
    // Zero and negative exponents are written out as well: m with -2 becomes "m^-2".
    if (exponent != 1) label += "^" + std::to_string(exponent);
    labels.push_back(std::move(label));
  }
  return labels;
}

std::span<const ElementIdx> candidate_run(const resolve::ReferenceOutcome& outcome,
                                          std::span<const ElementIdx> pool) noexcept {
  // The start is widened to 64 bits before adding, so start 4294967295 with count 2 gives
  // 4294967297 and is refused instead of wrapping to 1. The check must precede `subspan`, whose
  // behaviour is undefined for a run outside the pool.
  const std::uint64_t end = std::uint64_t{outcome.first_candidate} + outcome.candidate_count;
  if (end > UINT32_MAX || end > pool.size()) return {};
  return pool.subspan(outcome.first_candidate, outcome.candidate_count);
}

namespace item_steps_impl {

// One binding end from reference k.
EndpointResolution binding_end_of(std::optional<std::uint64_t> k, std::span<const resolve::ReferenceOutcome> outcomes,
                                  std::span<const ElementIdx> candidates) {
  using Tag = EndpointResolution::Tag;
  EndpointResolution end;
  // A position past the outcomes is treated like an absent reference, leaving the default tag
  // `NoReference`.
  if (!k || *k >= outcomes.size()) return end;
  const resolve::ReferenceOutcome& outcome = outcomes[*k];
  switch (outcome.tag) {
    case resolve::ReferenceOutcomeTag::Resolved:
      end.tag = Tag::Resolved;
      end.element = outcome.target;
      return end;
    case resolve::ReferenceOutcomeTag::Ambiguous: {
      end.tag = Tag::Candidates;
      // When the run does not fit the pool it comes back empty, and the end keeps the tag
      // `Candidates` with an empty list.
      const auto run = candidate_run(outcome, candidates);
      end.candidates.assign(run.begin(), run.end());
      return end;
    }
    case resolve::ReferenceOutcomeTag::Pending:
      return end;
    default:
      end.tag = Tag::Unusable;
      return end;
  }
}

}  // namespace item_steps_impl

EndpointResolution reference_target_state(std::uint64_t k, std::span<const resolve::ReferenceOutcome> outcomes,
                                          std::span<const ElementIdx> candidates,
                                          std::span<const std::uint32_t> ordinals) {
  using Tag = EndpointResolution::Tag;
  // Tested before the call below because `binding_end_of` would report a position past the
  // outcomes as `NoReference`, whereas this function reports it as `Unusable`.
  if (k >= outcomes.size()) return {Tag::Unusable, 0, {}};
  // The end in elements, then in ordinals.
  EndpointResolution state = item_steps_impl::binding_end_of(k, outcomes, candidates);
  const auto ordinal = [&](ElementIdx e) -> std::optional<std::uint32_t> {
    // `kNoOrdinal` has to be caught before the addition, or it would be turned into a number that
    // looks like an ordinal. A stored 4 gives ordinal 5.
    if (e >= ordinals.size() || ordinals[e] == kNoOrdinal) return std::nullopt;
    return ordinals[e] + 1;
  };
  if (state.tag == Tag::Resolved) {
    const auto o = ordinal(state.element);
    if (!o) return {Tag::Unusable, 0, {}};
    state.element = *o;
  } else if (state.tag == Tag::Candidates) {
    // The tag stays `Candidates` however many are dropped, so readers must expect a list of one or
    // none.
    std::vector<std::uint32_t> mapped;
    for (const ElementIdx c : state.candidates) {
      if (const auto o = ordinal(c)) mapped.push_back(*o);
    }
    mapped.shrink_to_fit();
    state.candidates = std::move(mapped);
  }
  return state;
}

// These are the kinds `operand_form_kind` can return; renumbering one of them stops the build
// here.
static_assert(static_cast<std::uint8_t>(lower::ElementKind::KermlExpression) == 102 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralBoolean) == 104 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralInteger) == 105 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralRational) == 106 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralString) == 107 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralInfinity) == 108 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlNullExpression) == 109 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlMetadataAccessExpression) == 110);

// The forms do not run parallel to the kind numbers: form 0 gives 105 but form 3 gives 104, so the
// mapping cannot be replaced by adding an offset.
lower::ElementKind operand_form_kind(std::uint8_t form) noexcept {
  switch (form) {
    case 0:
      return lower::ElementKind::KermlLiteralInteger;
    case 1:
      return lower::ElementKind::KermlLiteralRational;
    case 2:
      return lower::ElementKind::KermlLiteralString;
    case 3:
      return lower::ElementKind::KermlLiteralBoolean;
    case 4:
      return lower::ElementKind::KermlLiteralInfinity;
    case 17:
      return lower::ElementKind::KermlNullExpression;
    case 22:
      return lower::ElementKind::KermlMetadataAccessExpression;
    default:
      return lower::ElementKind::KermlExpression;
  }
}

// Ends compare the other way round from starts: 1:0 to 9:0 comes before 1:0 to 3:5. The element
// takes no part, so equal ranges are equivalent and only a stable sort keeps their input order.
bool start_order_less(const PositionRange& a, const PositionRange& b) noexcept {
  if (a.start_line != b.start_line) return a.start_line < b.start_line;
  if (a.start_column != b.start_column) return a.start_column < b.start_column;
  if (a.end_line != b.end_line) return a.end_line > b.end_line;
  return a.end_column > b.end_column;
}

// The result is a view into `text` and lives no longer than its characters. "A::B" gives "B", and
// "A::" gives an empty view.
std::string_view last_path_segment(std::string_view text) noexcept {
  const std::size_t at = text.rfind("::");
  return at == std::string_view::npos ? text : text.substr(at + 2);
}

// ---------------------------------------------------------------------------
// Item steps of the index drivers

namespace item_steps_impl {

// Strictly after, so a place is not after itself; this is what makes range ends inclusive for the
// callers.
bool line_position_after(std::uint32_t line, std::uint32_t column, LinePosition than) noexcept {
  return line != than.first ? line > than.first : column > than.second;
}

// A byte that starts a character (or the end of the text).
bool on_character_boundary(std::string_view text, std::size_t at) noexcept {
  // In UTF-8 a continuation byte has the form 10xxxxxx, which the mask detects. The size test
  // comes first so that the byte at the end is not read; `at` must not exceed the size.
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0u) != 0x80u;
}

}  // namespace item_steps_impl

// Sorted ranges 1:0-10:0, 2:0-3:0, 5:0-6:0 and 12:0-13:0 get the ends 3, 2, 3 and 4. For range i,
// the positions from i + 1 up to its end are thus the later ranges that start no later than it
// ends. The results refer to the sorted order, so `ranges` must not be reordered afterwards.
std::vector<std::uint32_t> build_range_nesting(std::vector<PositionRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), start_order_less);
  std::vector<std::uint32_t> ends(ranges.size());
  // Starts never fall along the sorted list, so the first range starting
  // after range i ends is found by binary search (and lies after i).
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const LinePosition end{ranges[i].end_line, ranges[i].end_column};
    // The search needs the predicate to be true for a prefix of the list and false after it, which
    // holds only because of the sort above. A range starting exactly where range i ends still
    // belongs to the prefix.
    const auto next = std::partition_point(ranges.begin(), ranges.end(), [&](const PositionRange& r) {
      return !item_steps_impl::line_position_after(r.start_line, r.start_column, end);
    });
    ends[i] = static_cast<std::uint32_t>(std::min<std::size_t>(next - ranges.begin(), UINT32_MAX));
  }
  return ends;
}

DocumentRangeIndex index_document_ranges(std::size_t d, DocumentRangeLists& lists) {
  // All three lists are checked before one is taken, so a failure leaves `lists` as it was.
  if (d >= lists.first.size() || d >= lists.second.size() || d >= lists.nesting.size()) {
    throw InternalError("index_document_ranges: a range list has no entry for document " + std::to_string(d));
  }
  DocumentRangeIndex out;
  // A second call for the same document finds empty lists and gives an empty index. Calls for
  // different documents touch different entries.
  out.first = std::exchange(lists.first[d], {});
  out.second = std::exchange(lists.second[d], {});
  out.nesting = std::exchange(lists.nesting[d], {});
  for (auto* list : {&out.first, &out.second}) {
    std::stable_sort(list->begin(), list->end(), start_order_less);
    list->shrink_to_fit();
  }
  // The nesting list is absent from the loop above because this call sorts it, and its ends must
  // be computed from that same order.
  out.nesting_ends = build_range_nesting(out.nesting);
  return out;
}

BindingEndpoints binding_endpoint_records(std::uint32_t key, const BindingReferences& binding,
                                          std::span<const resolve::ReferenceOutcome> outcomes,
                                          std::span<const ElementIdx> candidates) {
  BindingEndpoints out;
  out.key = key;
  if (binding.a && !binding.a_excluded) out.a = item_steps_impl::binding_end_of(binding.a, outcomes, candidates);
  // Flag values other than 1 do not keep B from being read. An end that is skipped keeps its
  // default tag, `NoReference`.
  if (binding.b && binding.b_flag != 1) out.b = item_steps_impl::binding_end_of(binding.b, outcomes, candidates);
  return out;
}

std::string element_texts_by_ordinal(std::uint32_t ordinal, std::span<const ElementIdx> ordinal_order,
                                    std::span<const std::uint32_t> offsets, std::string_view buffer) {
  if (ordinal == 0 || ordinal > ordinal_order.size()) return {};
  // Held in 64 bits so that `e + 1` cannot wrap for the largest 32-bit index. The text needs two
  // offsets, so the table must have one entry more than there are elements: with offsets {0, 3,
  // 7}, element 1 covers bytes 3 to 6.
  const std::uint64_t e = ordinal_order[ordinal - 1];
  if (e + 1 >= offsets.size()) return {};
  const std::size_t start = offsets[e];
  const std::size_t end = offsets[e + 1];
  // The first two tests put both offsets within the buffer, which the boundary checks after them
  // rely on.
  if (start >= end || end > buffer.size() || !item_steps_impl::on_character_boundary(buffer, start) ||
      !item_steps_impl::on_character_boundary(buffer, end)) {
    return {};
  }
  return std::string(buffer.substr(start, end - start));
}

std::vector<SpanKind> expression_span_kinds(const std::optional<SpanKind>& leading,
                                            std::span<const OperandSpanForm> operands,
                                            const std::optional<lower::Span>& trailing) {
  std::vector<SpanKind> out;
  // Two extra places cover the optional leading and trailing entries. The output follows the order
  // of the arguments and is not sorted by span.
  out.reserve(operands.size() + 2);
  if (leading) out.push_back(*leading);
  for (const OperandSpanForm& operand : operands) out.emplace_back(operand.span, operand_form_kind(operand.form));
  if (trailing) out.emplace_back(*trailing, lower::ElementKind::KermlExpression);
  return out;
}

static_assert(static_cast<std::uint8_t>(lower::ElementKind::PortDef) == 12);

// Call it repeatedly with the same `d` and cursor until the optional comes back empty; an error is
// a separate outcome from that empty result.
Indexed<std::optional<PortDefinitionItem>> next_port_definition_of_document(
    lower::LayeredView<lower::ElementRow> elements, lower::DocumentIdx d, std::size_t& cursor) {
  for (; cursor < elements.size(); ++cursor) {
    const lower::ElementRow& row = elements[cursor];
    if (row.document != d || row.kind != lower::ElementKind::PortDef) continue;
    // Checked before the cast below, which would otherwise cut the index short. The cursor stays
    // on the row, so another call with it meets the same error.
    if (cursor > UINT32_MAX) return StorageError::capacity();
    PortDefinitionItem item;
    if (row.name_state == lower::NameState::Interned) item.name = row.name;
    item.span = row.span;
    // The increment here is needed because returning skips the loop's own `++cursor`; without it
    // the next call would find this row again.
    item.element = static_cast<ElementIdx>(cursor++);
    return std::optional<PortDefinitionItem>(item);
  }
  return std::optional<PortDefinitionItem>();
}

std::optional<PositionHit> elements_at_position(std::span<const PositionRange> ranges, std::size_t& cursor,
                                                LinePosition position, LinePosition bound,
                                                const PositionContext& context) {
  using item_steps_impl::line_position_after;
  while (cursor < ranges.size()) {
    const PositionRange& range = ranges[cursor];
    // Since starts do not fall along the list, no later range can start within `bound` either.
    // Moving the cursor to the end makes further calls return at once.
    if (line_position_after(range.start_line, range.start_column, bound)) {
      cursor = ranges.size();
      return std::nullopt;
    }
    // Advanced before the filters, so both a rejected range and a hit are left behind.
    ++cursor;
    // Both ends are inclusive: 2:4 to 2:9 holds 2:4 and 2:9 but not 2:10.
    const bool holds = !line_position_after(range.start_line, range.start_column, position) &&
                       !line_position_after(position.first, position.second, {range.end_line, range.end_column});
    const ElementIdx e = range.element;
    // The size checks guard the indexed reads below, so an element without a row in one of the
    // tables is passed over rather than reported.
    if (!holds || e >= context.elements.size() || e >= context.ordinals.size() || e >= context.names.size()) continue;
    const lower::ElementRow& row = context.elements[e];
    if (row.name_state != lower::NameState::Interned || context.ordinals[e] == kNoOrdinal ||
        row.document >= context.document_count || (context.names[e].flags & 1u) == 0) {
      continue;
    }
    // Both numbers are stored from zero and handed out from one: stored ordinal 4 in document 0
    // becomes 5 and 1.
    return PositionHit{context.ordinals[e] + 1, row.document + 1, context.names[e]};
  }
  return std::nullopt;
}

Indexed<std::vector<std::uint32_t>> flagged_record_positions(std::span<const std::uint8_t> flags, std::uint64_t start,
                                                             std::optional<std::uint32_t> extra) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const std::uint64_t position = start + i;
    // Applies to records with a clear flag too, so the call fails as soon as the numbering leaves
    // 32 bits, whether or not that record would be listed. With `start` 64, record 3 is position
    // 67.
    if (position > UINT32_MAX) return StorageError::capacity();
    if ((flags[i] & 1u) != 0 && position != 0) out.push_back(static_cast<std::uint32_t>(position));
  }
  // Appended as given, without a check for zero or for a position already listed, so the result is
  // ascending only up to this entry.
  if (extra) out.push_back(*extra);
  return out;
}

std::vector<ElementIdx> flatten_element_lists(std::span<const ElementSet> first, std::span<const ElementSet> second,
                                              std::span<const ElementIdx> trailing) {
  std::vector<ElementIdx> out;
  for (const auto& [sets, tag] : {std::pair{first, std::uint8_t{0}}, std::pair{second, std::uint8_t{2}}}) {
    for (const ElementSet& set : sets) {
      // Sets with another tag are passed over, and duplicates are kept. If `first` holds [1, 2]
      // with tag 0 and [3] with tag 1, `second` holds [4] with tag 2, and `trailing` is [1], the
      // result is [1, 2, 4, 1].
      if (set.tag == tag) out.insert(out.end(), set.elements.begin(), set.elements.end());
    }
  }
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

}  // namespace velmar::sysml_resolution::index
