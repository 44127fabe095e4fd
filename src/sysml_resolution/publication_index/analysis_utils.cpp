/*
 * Holds free functions that keep no state between calls: the comparison behind the repeat
 * detector, the recognition of library aggregates, the texts of names, and the grouping of
 * evaluation records. Missing tokens and unresolved texts become empty strings, and out-of-range
 * indices are turned away rather than read.
 */
#include "publication_index/analysis_utils.hpp"

#include <limits>

#include "velmar/sysml_parser/source_access.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::index {
namespace {

std::string token_text(const sysml_parser::ParseOutput& source, const std::optional<sysml_parser::NameToken>& token) {
  if (!token) return {};
  const auto text = sysml_parser::identifier_text(source, *token);
  return text ? std::string(text->view()) : std::string();
}

}  // namespace

bool same_resolution_state(const ResolutionSnapshot& a, const ResolutionSnapshot& b) noexcept {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& [ao, av] = a.entries[i];
    const auto& [bo, bv] = b.entries[i];
    // A missing optional part matches anything: (none, 5) equals both (6, 5) and (7, 5), though
    // those two differ. Equality is therefore not transitive and cannot serve as a key for hashing
    // or sorting.
    if (av != bv || (ao && bo && *ao != *bo)) return false;
  }
  return a.first_words == b.first_words && a.first_values == b.first_values && a.bytes == b.bytes &&
         a.second_words == b.second_words && a.second_values == b.second_values;
}

AggregateKind aggregate_function_kind(const lower::FrozenLoweredModel& model, bool is_element, ElementIdx e) {
  // Answered before the index is looked at, since it has no meaning when the caller holds no
  // element.
  if (!is_element) return AggregateKind::NotAnElement;
  const auto& elements = model.tables.elements;
  if (e >= elements.size()) return AggregateKind::NotAnAggregate;
  const lower::ElementRow& row = elements[e];
  // The bounds tests stand before the accesses they guard, so their order matters.
  if (row.kind != lower::ElementKind::KermlFunction || row.name_state != lower::NameState::Interned ||
      row.document >= model.positions.size() ||
      model.positions[row.document].source_domain != resolve::kStandardLibrarySource || !row.owner ||
      *row.owner >= elements.size()) {
    return AggregateKind::NotAnAggregate;
  }
  const lower::ElementRow& owner = elements[*row.owner];
  // The owner must itself have no owner; a nested package of the same name does not count.
  if (owner.owner || owner.name_state != lower::NameState::Interned ||
      model.texts.text(owner.name) != std::optional<std::string_view>("NumericalFunctions")) {
    return AggregateKind::NotAnAggregate;
  }
  const auto name = model.texts.text(row.name);
  if (name == "sum") return AggregateKind::Sum;
  if (name == "max") return AggregateKind::Max;
  if (name == "min") return AggregateKind::Min;
  return AggregateKind::NotAnAggregate;
}

std::string identifier_string(const sysml_parser::ParseOutput& source,
                              const sysml_parser::Identification& identification) {
  // The choice depends on the token being present, not on its text: a name whose text cannot be
  // read gives the empty string, not the short name.
  if (identification.name) return token_text(source, identification.name);
  return token_text(source, identification.short_name);
}

std::string name_or_reference_string(const sysml_parser::ParseOutput& source,
                                     const sysml_parser::Identification& identification) {
  // A reference that cannot be found gives the empty text without falling back to the name. Unlike
  // identifier_string, the short name is never used.
  if (identification.qualified_name) {
    const auto reference = sysml_parser::qualified_reference_at(source, identification.qualified_name->record);
    return reference ? std::string(reference->reference_text) : std::string();
  }
  return token_text(source, identification.name);
}

std::map<std::uint32_t, EvaluationGroup> group_evaluation_records(
    std::span<const EvaluationRecord> records, std::span<const std::optional<evaluate::EvaluatedValue>> values) {
  std::map<std::uint32_t, EvaluationGroup> groups;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const EvaluationRecord& record = records[i];
    EvaluationContribution contribution;
    if (record.kind == kPayloadEvaluationRecord) {
      contribution.payload = record.payload;
    } else if (record.kind == kSpanEvaluationRecord) {
      // Unsigned addition wraps, so a sum below the start reveals overflow: start 10 with length
      // 2^64 - 4 would end at 6.
      if (record.start + record.length < record.start) continue;
      contribution.flag = true;
      contribution.end = record.start + record.length;
    } else {
      continue;
    }
    const std::optional<evaluate::EvaluatedValue> value = i < values.size() ? values[i] : std::nullopt;
    // The group is created only after the skips, so a key with nothing but skipped records does
    // not appear in the result.
    EvaluationGroup& group = groups[record.key];
    const auto [it, inserted] = group.try_emplace(contribution, value);
    // Spans with equal ends are one contribution: starts 2 and 4 with lengths 5 and 3 both end at
    // 7. Values 3 and 3 keep 3; values 3 and 4 clear it, and once cleared it stays empty.
    if (!inserted && !(it->second && value && *it->second == *value)) it->second.reset();
  }
  return groups;
}

void mark_all_present(std::span<const std::uint32_t> keys, std::set<std::pair<std::uint32_t, bool>>& set) {
  // Repeated keys collapse in the set; an existing (key, false) remains beside the new pair.
  for (const std::uint32_t key : keys) set.emplace(key, true);
}

}  // namespace velmar::sysml_resolution::index
