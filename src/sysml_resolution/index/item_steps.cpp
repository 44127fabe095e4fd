/*
 * Holds small steps that each work out one row, key or label from the tables and spans passed in.
 * They do not call one another and can be used in any order. Progress between calls is kept by the
 * caller, as with the cursor of next_conforming_item. Most of them answer an index outside a table
 * with an empty or unusable result instead of reading it.
 */
#include "velmar/sysml_resolution/index/item_steps.hpp"

#include <algorithm>

#include "velmar/sysml_resolution/evaluate/fold.hpp"
#include "velmar/sysml_resolution/index/qualified.hpp"
#include "velmar/sysml_resolution/index/type_filters.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::index {

// Splits the text at "::" and looks up each segment's id. Empty segments are skipped, so "A::::B"
// gives the ids of A and B, and an empty text gives an empty list. A segment that is not in the
// pool makes the whole result nullopt, which is different from an empty list.
std::optional<std::vector<lower::TextId>> segment_name_ids(std::string_view text, const lower::TextPool& names) {
  std::vector<lower::TextId> ids;
  std::size_t at = 0;
  // The position may equal the size: after "A::" it is 3, the last segment is empty, and the loop
  // ends at the break.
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
                                             const QualifiedNameTexts& names) {
  std::string text;
  // Ordinals count from 1. An ordinal outside the order, or an element without a text, yields a
  // key with empty text that still carries its ordinal and position.
  if (ordinal >= 1 && ordinal <= ordinal_order.size()) {
    if (const auto found = names.text_of(ordinal_order[ordinal - 1])) text = *found;
  }
  return {std::move(text), ordinal, position};
}

std::optional<ElementIdx> next_conforming_item(std::span<const std::pair<ElementIdx, std::uint32_t>> pairs,
                                               std::size_t& cursor, ElementIdx target, const TypeIndex& types) {
  while (cursor < pairs.size()) {
    // The cursor moves on before the test, so after a hit it stands behind the returned item and
    // the next call continues there. A nullopt result means the pairs are used up.
    const ElementIdx e = pairs[cursor++].first;
    // The target counts as conforming to itself without a look at the type index.
    if (e == target || holds_with_bit(types, e, target, 0)) return e;
  }
  return std::nullopt;
}

std::pair<std::uint8_t, QualifiedNameLookup> group_anchor_candidates(
    const std::pair<const std::uint8_t, std::vector<ElementIdx>>& entry) {
  std::vector<ElementIdx> candidates = entry.second;
  // Sorting brings duplicates together for unique. The candidates 5, 5 reduce to one element and
  // are Found, while 7, 3, 7 become 3, 7 and are Ambiguous. Sorting a copy leaves the entry
  // untouched.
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

// Fills in a value if one applies, then the role from the element's kind. An element that is
// neither a function nor an expression yields nullopt, even when a value was found.
std::optional<BindingEntry> binding_entry_step(const BindingEntryContext& context, ElementIdx element,
                                               std::vector<std::uint32_t> members) {
  // An element beyond the end of the table counts as not blocked.
  const auto blocked = [&](std::uint64_t e) { return e < context.blocked.size() && context.blocked[e] != 0; };
  BindingEntry entry;
  // Disqualification rules out only the primary value; the fallback may still supply one.
  const bool disqualified = element < context.disqualified.size() && context.disqualified[element] != 0;
  if (element < context.primary.size() && context.primary[element] && !disqualified) {
    entry.has_value = true;
    entry.value = *context.primary[element];
  } else if (element < context.fallback.size() && context.fallback[element].second == 0 && !blocked(element)) {
    // The fallback value is used only if neither the element nor any of its targets is blocked.
    // Without a target table, only the element's own state counts.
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
  // The kinds are looked up by name on the first call and then kept; C++ makes this initialization
  // thread-safe.
  static const auto kFunction = sysml_source::kind_from_name("Function");
  static const auto kExpression = sysml_source::kind_from_name("Expression");
  const auto metaclass = lower::metaclass_kind_of(context.elements[element].kind);
  // Functions are tested first, so a kind that conforms to both gets role 2.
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

// Each key reads source#kind:number and is paired with the record's overall position, so a batch
// starting at 100 gives its third record 102. The number is plain decimal, so as text "10" sorts
// before "9".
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
  // The map yields elements in ascending order, which fixes the order of the labels.
  for (const auto& [element, exponent] : factors) {
    std::optional<std::string_view> name;
    if (element < t.elements.size() && t.elements[element].name_state == lower::NameState::Interned) {
      name = model.texts.text(t.elements[element].name);
    }
    // The short name steps in both for an element without an interned name and for one whose name
    // id has no text.
    if (!name && element < t.details.size() && t.details[element].short_name) {
      name = model.texts.text(*t.details[element].short_name);
    }
    std::string label(name.value_or("<anonymous>"));
    // An exponent of 1 is left out: "m" stays "m", while -2 gives "m^-2".
    if (exponent != 1) label += "^" + std::to_string(exponent);
    labels.push_back(std::move(label));
  }
  return labels;
}

FoldStatusRecord fold_status_step(std::span<const lower::SharedParsedSource> documents,
                                  const lower::LoweredExpression& record, std::uint32_t expression,
                                  const evaluate::UnitTable& units) {
  // The folded value itself is dropped; only whether folding was unsupported decides between
  // status 6 and 1.
  const auto folded = evaluate::fold_expression(documents, record, units);
  const bool unsupported = folded.kind == evaluate::EvaluationCandidate::Kind::Unsupported;
  return {static_cast<std::uint8_t>(unsupported ? 6 : 1), expression};
}

// Turns the outcome of reference k into ordinals counted from 1, not element indices.
EndpointResolution reference_target_state(std::uint64_t k, std::span<const resolve::ReferenceOutcome> outcomes,
                                          std::span<const ElementIdx> candidates,
                                          std::span<const std::uint32_t> ordinals) {
  using Tag = EndpointResolution::Tag;
  EndpointResolution state;
  const auto ordinal = [&](ElementIdx e) -> std::optional<std::uint32_t> {
    // The table stores ordinals from 0, so a stored 4 is reported as 5.
    if (e >= ordinals.size() || ordinals[e] == kNoOrdinal) return std::nullopt;
    return ordinals[e] + 1;
  };
  if (k >= outcomes.size()) {
    state.tag = Tag::Unusable;
    return state;
  }
  const resolve::ReferenceOutcome& outcome = outcomes[k];
  switch (outcome.tag) {
    case resolve::ReferenceOutcomeTag::Resolved:
      if (const auto o = ordinal(outcome.target)) {
        state.tag = Tag::Resolved;
        state.element = *o;
      } else {
        state.tag = Tag::Unusable;
      }
      return state;
    case resolve::ReferenceOutcomeTag::Ambiguous: {
      state.tag = Tag::Candidates;
      // The end is computed in 64 bits and checked before any candidate is read. If the range does
      // not fit, the list stays empty but the tag is still Candidates. Candidates without an
      // ordinal are skipped, so the list can be shorter than the outcome's count.
      const std::uint64_t first = outcome.first_candidate;
      const std::uint64_t last = first + outcome.candidate_count;
      if (last <= candidates.size() && last <= UINT32_MAX) {
        for (std::uint64_t i = first; i < last; ++i) {
          if (const auto o = ordinal(candidates[i])) state.candidates.push_back(*o);
        }
      }
      state.candidates.shrink_to_fit();
      return state;
    }
    case resolve::ReferenceOutcomeTag::Pending:
      // A pending reference keeps the default state, with no tag set here.
      return state;
    default:
      state.tag = Tag::Unusable;
      return state;
  }
}

// These are the kinds that operand_form_kind returns; renumbering one of them in the enum stops
// the build here.
static_assert(static_cast<std::uint8_t>(lower::ElementKind::KermlExpression) == 102 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralBoolean) == 104 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralInteger) == 105 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralRational) == 106 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralString) == 107 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlLiteralInfinity) == 108 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlNullExpression) == 109 &&
              static_cast<std::uint8_t>(lower::ElementKind::KermlMetadataAccessExpression) == 110);

// The form codes do not follow the enum's order (0 is the integer literal, 3 the boolean one), so
// each is mapped by hand. A code without a case, such as 5, becomes the general expression kind.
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

// Ranges sort by start, and for equal starts the one that ends later comes first, so an enclosing
// range precedes those inside it: 3:1 to 9:2 goes before 3:1 to 3:8. Equal ranges compare false
// both ways, as sorting requires.
bool start_order_less(const PositionRange& a, const PositionRange& b) noexcept {
  if (a.start_line != b.start_line) return a.start_line < b.start_line;
  if (a.start_column != b.start_column) return a.start_column < b.start_column;
  if (a.end_line != b.end_line) return a.end_line > b.end_line;
  return a.end_column > b.end_column;
}

// Gives "C" for "A::B::C" and an empty view for "A::". The result points into the argument's
// characters and must not outlive them.
std::string_view last_path_segment(std::string_view text) noexcept {
  const std::size_t at = text.rfind("::");
  return at == std::string_view::npos ? text : text.substr(at + 2);
}

}  // namespace velmar::sysml_resolution::index
