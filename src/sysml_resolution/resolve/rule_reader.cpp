/*
 * Works out, for each element kind, the metaclass names under which its rules are looked up and
 * the table rows those names select. compute_kind_rule_candidates builds the names by climbing the
 * metaclass hierarchy, rows_of attaches the rows, and precomputed_reader keeps the result for all
 * kinds in a static table made on first use. The element queries then only pick one of two ready
 * lists by kind and event mark. The spans they hand out point into that static table and stay
 * valid after the call.
 */
#include "resolve/rule_reader.hpp"

#include <algorithm>

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementKind;
using sysml_source::MetaclassKind;

constexpr std::string_view kOccurrenceDefinitionName = "OccurrenceDefinition";
constexpr std::string_view kEventOccurrenceName = "EventOccurrenceUsage";

// The metaclasses a climb neither offers nor climbs through.
bool climb_skips(MetaclassKind code) {
  // The codes are looked up by name on the first call and kept for later ones.
  static const std::array<MetaclassKind, 3> skipped{
      sysml_source::kind_from_name("Type"), sysml_source::kind_from_name("Classifier"),
      sysml_source::kind_from_name("Feature")};
  return std::find(skipped.begin(), skipped.end(), code) != skipped.end();
}

// Climbs the metaclass hierarchy from the direct supertypes of `start`,
// last pushed first: a code whose name `stops` is collected and not climbed
// further, any other code is replaced by its direct supertypes.
template <class Stops>
std::vector<MetaclassKind> climb_metaclasses(MetaclassKind start, Stops stops) {
  std::vector<MetaclassKind> collected;
  std::vector<MetaclassKind> stack;
  // A metaclass can be reached along several paths. The mark makes it count once, so that it is
  // neither collected twice nor expanded again.
  std::array<bool, 256> taken{};
  const auto push_supertypes = [&](MetaclassKind code) {
    for (const MetaclassKind super : sysml_source::metaclass_direct_supertypes(code)) stack.push_back(super);
  };
  // The start is expanded without being tested itself, because the caller has already put its name
  // in the list.
  push_supertypes(start);
  while (!stack.empty()) {
    const MetaclassKind code = stack.back();
    stack.pop_back();
    // The range test has to come before the lookup in `taken`, which is indexed by the code.
    if (code >= sysml_source::kMetaclassCount || climb_skips(code) || taken[code]) continue;
    taken[code] = true;
    if (stops(sysml_source::kind_name(code))) {
      collected.push_back(code);
    } else {
      push_supertypes(code);
    }
  }
  return collected;
}

// Scans the whole conditional table for the candidate's name and stores row numbers, not copies of
// the rows. Slots are filled in table order, and one metaclass may have at most
// kMaxConditionalRowsPerMetaclass rows, the size of the slot array. Row numbers must also fit in
// eight bits.
RuleCandidateRows rows_of(const RuleCandidate& candidate) {
  RuleCandidateRows rows;
  rows.candidate = candidate;
  rows.implied_row = find_implied_rule(candidate.name);
  const auto conditional = conditional_specialization_rules();
  for (std::size_t row = 0; row < conditional.size(); ++row) {
    const ConditionalSpecializationRule& rule = conditional[row];
    if (rule.metaclass != candidate.name) continue;
    // The filter is applied once here, so users of conditional_rows need not look at the inherited
    // flag again.
    if (candidate.inherited && !condition_applies_when_inherited(rule.condition)) continue;
    rows.conditional_slots[rows.conditional_count++] = static_cast<std::uint8_t>(row);
  }
  return rows;
}

// Per kind two lists: without and with the event-occurrence name.
struct PrecomputedReader {
  std::array<std::vector<RuleCandidateRows>, lower::kElementKindCount> plain;
  std::array<std::vector<RuleCandidateRows>, lower::kElementKindCount> with_event;
};

const PrecomputedReader& precomputed_reader() {
  static const PrecomputedReader reader = [] {
    PrecomputedReader r;
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      const auto kind = static_cast<ElementKind>(k);
      for (const RuleCandidate& candidate : compute_kind_rule_candidates(kind)) {
        r.plain[k].push_back(rows_of(candidate));
      }
      // The event list starts as a copy of the plain one and differs only for Occurrence. There
      // the extra name goes in after the sort, so it stands last whatever its spelling, and it is
      // left out when the plain list already has it.
      r.with_event[k] = r.plain[k];
      const bool named = std::any_of(r.plain[k].begin(), r.plain[k].end(), [](const RuleCandidateRows& c) {
        return c.candidate.name == kEventOccurrenceName;
      });
      if (kind == ElementKind::Occurrence && !named) {
        r.with_event[k].push_back(rows_of(RuleCandidate{kEventOccurrenceName, false}));
      }
    }
    return r;
  }();
  return reader;
}

}  // namespace

// Rows are matched by comparing this string with the metaclass name in the tables. The five kinds
// listed here have a fixed rule name; for the others the metaclass name is used as it is.
std::string_view rule_metaclass_name(ElementKind kind) noexcept {
  switch (kind) {
    case ElementKind::FlowDef: return "FlowDefinition";
    case ElementKind::CalcDef: return "CalculationDefinition";
    case ElementKind::Calc: return "CalculationUsage";
    case ElementKind::Flow: return "FlowUsage";
    case ElementKind::SuccessionFlow: return "SuccessionFlowUsage";
    default: break;
  }
  const MetaclassKind code = lower::metaclass_kind_of(kind);
  return code < sysml_source::kMetaclassCount ? sysml_source::kind_name(code) : std::string_view();
}

bool owner_is_action(const lower::FrozenLoweredModel& model, lower::ElementIdx element) noexcept {
  const auto& elements = model.tables.elements;
  if (element >= elements.size()) return false;
  const ElementKind kind = elements[element].kind;
  if (kind == ElementKind::EntryActionBinding || kind == ElementKind::ExitActionBinding) return false;
  const auto owner = elements[element].owner;
  if (!owner || *owner >= elements.size()) return false;
  // One answer per possible kind byte, computed on the first call. Bytes that are no element kind
  // keep false, so the owner's kind can index the table without a further check.
  static const std::array<bool, 256> action_kinds = [] {
    std::array<bool, 256> kinds{};
    const MetaclassKind action_definition = sysml_source::kind_from_name("ActionDefinition");
    const MetaclassKind action_usage = sysml_source::kind_from_name("ActionUsage");
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      const MetaclassKind code = lower::metaclass_kind_of(static_cast<ElementKind>(k));
      kinds[k] = code < sysml_source::kMetaclassCount && (sysml_source::metaclass_conforms(code, action_definition) ||
                                                          sysml_source::metaclass_conforms(code, action_usage));
    }
    return kinds;
  }();
  return action_kinds[static_cast<std::uint8_t>(elements[*owner].kind)];
}

// Compares each code with all the others. If the list holds A and B and A conforms to B, the
// result is B alone, and A is left as the most specific. Codes outside the metaclass range are
// neither reported nor counted as specialising another.
std::vector<MetaclassKind> generalised_metaclasses(std::span<const MetaclassKind> codes) {
  std::vector<MetaclassKind> general;
  for (const MetaclassKind c : codes) {
    if (c >= sysml_source::kMetaclassCount) continue;
    const bool specialised = std::any_of(codes.begin(), codes.end(), [&](MetaclassKind a) {
      return a != c && a < sysml_source::kMetaclassCount && sysml_source::metaclass_conforms(a, c);
    });
    if (specialised) general.push_back(c);
  }
  return general;
}

std::vector<RuleCandidate> compute_kind_rule_candidates(ElementKind kind) {
  const MetaclassKind metaclass = lower::metaclass_kind_of(kind);
  if (metaclass >= sysml_source::kMetaclassCount) return {};
  const std::string_view own = rule_metaclass_name(kind);
  // The own name stays in the list even when no rule is found under it.
  std::vector<RuleCandidate> list{{own, false}};

  // Without a rule of its own, the element offers the nearest supertype
  // metaclasses that have one.
  if (!metaclass_has_rule(own, false)) {
    const auto found =
        climb_metaclasses(metaclass, [](std::string_view name) { return metaclass_has_rule(name, false); });
    for (const MetaclassKind code : found) list.push_back({sysml_source::kind_name(code), false});
  }

  // Without a name whose rules hold for it unconditionally, it inherits the
  // most specific supertype metaclasses with such rules.
  const bool has_inheritable = std::any_of(list.begin(), list.end(), [](const RuleCandidate& c) {
    return metaclass_has_rule(c.name, true);
  });
  if (!has_inheritable) {
    const auto collected =
        climb_metaclasses(metaclass, [](std::string_view name) { return metaclass_has_rule(name, true); });
    // The climb stops separately on each path, so it can collect both a metaclass and one of that
    // metaclass's own supertypes reached another way. Dropping the more general ones leaves the
    // most specific names.
    const auto general = generalised_metaclasses(collected);
    for (const MetaclassKind code : collected) {
      if (std::find(general.begin(), general.end(), code) == general.end()) {
        list.push_back({sysml_source::kind_name(code), true});
      }
    }
  }

  if (kind == ElementKind::SuccessionFlow) list.push_back({"SuccessionFlow", false});
  if (kind == ElementKind::Flow) list.push_back({"Flow", false});
  // The climb passes over Feature, so a satisfy usage gets that name only by adding it here.
  if (kind == ElementKind::Satisfy && own != "Feature") list.push_back({"Feature", false});

  const lower::KindClassification classification = lower::classify_element_kind(kind);
  // This is the same choice of definitions that the IndividualDefinition condition makes, and the
  // name is added whether or not the element is individual.
  if (classification.role == lower::DefinitionUsageRole::Definition &&
      classification.family != lower::DefinitionUsageFamily::Attribute &&
      classification.family != lower::DefinitionUsageFamily::Enumeration && own != kOccurrenceDefinitionName) {
    list.push_back({kOccurrenceDefinitionName, false});
  }

  if (list.size() >= 2) {
    // The steps above can add a name twice, and `unique` removes only neighbours, so the list is
    // sorted first. Both fields are compared: X inherited, X own, X own becomes X own, X
    // inherited, so one name can remain under both flags.
    std::stable_sort(list.begin(), list.end(), [](const RuleCandidate& a, const RuleCandidate& b) {
      return a.name != b.name ? a.name < b.name : a.inherited < b.inherited;
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return list;
}

std::span<const RuleCandidateRows> kind_rule_candidates(ElementKind kind, bool event_occurrence) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  // The check protects the array lookups below, which use the kind byte as their index.
  if (!lower::is_element_kind(code)) return {};
  const PrecomputedReader& reader = precomputed_reader();
  return event_occurrence ? reader.with_event[code] : reader.plain[code];
}

std::span<const RuleCandidateRows> element_rule_candidates(const lower::FrozenLoweredModel& model,
                                                           lower::ElementIdx element, ElementKind kind) noexcept {
  // The event mark is read only for Occurrence elements; on another kind it has no effect.
  const bool event_occurrence = kind == ElementKind::Occurrence && element < model.tables.details.size() &&
                                model.tables.details[element].is_event;
  return kind_rule_candidates(kind, event_occurrence);
}

std::vector<RuleCandidate> implied_rule_metaclass_names(const lower::FrozenLoweredModel& model,
                                                        lower::ElementIdx element, ElementKind kind) {
  std::vector<RuleCandidate> names;
  for (const RuleCandidateRows& rows : element_rule_candidates(model, element, kind)) names.push_back(rows.candidate);
  return names;
}

}  // namespace velmar::sysml_resolution::resolve
