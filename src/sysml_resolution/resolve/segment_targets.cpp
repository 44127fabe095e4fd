/*
 * Answers questions about names once resolution is done, taking the model and its results as const
 * inputs. One function fills a slot per path segment, preferring recorded outcomes to a second
 * lookup. The other two belong together: a predicate tells whether a reference lends its holder a
 * name, and a worklist search calls it while gathering the elements that share one name.
 */
#include "resolve/segment_targets.hpp"

#include <algorithm>

namespace velmar::sysml_resolution::resolve {

std::vector<std::optional<ElementIdx>> reference_segment_targets(const lower::FrozenLoweredModel& model,
                                                                const ResolutionResults& results,
                                                                ReferenceIdx reference) {
  const auto& references = model.tables.references;
  if (reference >= references.size() || reference >= results.outcomes.size()) return {};
  const lower::ReferenceRow& row = references[reference];
  const auto path = model.paths.path(row.path);
  if (!path || path->segments.empty()) return {};
  const std::size_t n = path->segments.size();
  std::vector<std::optional<ElementIdx>> out(n);
  const ReferenceOutcome& outcome = results.outcomes[reference];
  // Set before any of the returns below, so a resolved target is reported even when the earlier
  // segments stay unknown.
  if (outcome.is_resolved()) out[n - 1] = outcome.target;
  if (n == 1) return out;

  // Resolved segment by segment (pins, member access, feature chains): as
  // recorded.
  if (const auto recorded = results.extra_outcomes.find(reference); recorded != results.extra_outcomes.end()) {
    // Stops before the last segment, whose slot already holds the outcome's target, and tolerates
    // a record shorter than the path.
    for (std::size_t s = 0; s + 1 < n && s < recorded->second.size(); ++s) {
      if (recorded->second[s].is_resolved()) out[s] = recorded->second[s].target;
    }
    return out;
  }

  // A plain qualified name: the candidates of each segment, looked up again.
  const ModelView view{&model.tables, &model.paths};
  const ScopeTables tables = scope_tables_of(results);
  LookupScratch scratch;
  std::vector<std::vector<ElementIdx>> candidates;
  // If this lookup fails or does not give one candidate list per segment, only the last slot can
  // be filled.
  if (!resolve_reference(view, row, MemberKindFilter::Any, tables, scratch, &candidates).ok() ||
      candidates.size() != n) {
    return out;
  }
  // Followed back from the target: each segment names the one candidate
  // among whose members the next segment's element stands.
  std::optional<ElementIdx> next = out[n - 1];
  // The binary search needs each candidate list in ascending order. A target missing from the last
  // list gives the walk back no start, but the leading segments can still be filled below.
  if (next && !std::binary_search(candidates[n - 1].begin(), candidates[n - 1].end(), *next)) next.reset();
  const bool all = row.kind == ReferenceKind::MembershipImport && row.import_detail[2] != 0;
  std::vector<ElementIdx> members;
  // The decrement sits in the condition, so a path of three segments visits slots 1 and 0, and the
  // walk ends as soon as there is no element to follow.
  for (std::size_t s = n - 1; s-- > 0 && next;) {
    std::optional<ElementIdx> through;
    std::size_t found = 0;
    for (const ElementIdx candidate : candidates[s]) {
      members.clear();
      std::uint64_t lookups = 0;
      if (lookup_namespace_member(tables, candidate, path->segments[s + 1], all, members, lookups)) return out;
      if (std::find(members.begin(), members.end(), *next) == members.end()) continue;
      through = candidate;
      ++found;
    }
    // With no candidate or several leading to the next element, the step is ambiguous, so this
    // slot and those before it are left to the forward pass.
    if (found != 1) break;
    out[s] = through;
    next = through;
  }
  // The leading segments that found one element each name it, whatever the
  // later ones found (an unresolved or ambiguous last segment too).
  for (std::size_t s = 0; s + 1 < n && candidates[s].size() == 1; ++s) {
    if (!out[s]) out[s] = candidates[s].front();
  }
  return out;
}

bool borrows_name_through(const lower::FrozenLoweredModel& model, const ResolutionResults& results,
                          ReferenceIdx reference) {
  const auto& references = model.tables.references;
  if (reference >= references.size()) return false;
  const lower::ReferenceRow& row = references[reference];
  if (row.element >= model.tables.elements.size()) return false;
  // The holder's own name is not looked at here; callers must check that it has none.
  if (row.kind == ReferenceKind::Redefinition) return true;
  const std::uint8_t role = row.element < results.membership.size() ? results.membership[row.element].role
                                                                     : lower::membership_role::kNone;
  return lower::names_by_reference(row.kind, model.tables.elements[row.element].kind, role);
}

std::vector<ElementIdx> same_name_redefinitions(const lower::FrozenLoweredModel& model,
                                                const ResolutionResults& results, ElementIdx e) {
  const auto& elements = model.tables.elements;
  std::vector<ElementIdx> group{e};
  if (e >= elements.size() || elements[e].name_state != lower::NameState::Interned) return group;
  const auto name = model.texts.text(elements[e].name);
  const auto& implied = results.implied_relationships;
  // Relies on the implied relationships being sorted with the kind first: the zero source and
  // target give the lowest possible redefinition, and the scan below ends at the first other kind.
  const auto first = std::lower_bound(implied.begin(), implied.end(),
                                      ImpliedRelationship{ReferenceKind::Redefinition, 0, 0});
  const auto same_name = [&](ElementIdx other) {
    return other < elements.size() && elements[other].name_state == lower::NameState::Interned &&
           model.texts.text(elements[other].name) == name;
  };
  const auto& references = model.tables.references;
  // The group doubles as the worklist: elements appended in the body are visited in turn. The
  // index and the copied element stay valid when the vector grows.
  for (std::size_t i = 0; i < group.size(); ++i) {
    const ElementIdx g = group[i];
    for (auto it = first; it != implied.end() && it->kind == ReferenceKind::Redefinition; ++it) {
      // Followed both ways: if 7 and 9 each redefine 3, starting at 7 reaches 3 and then 9.
      const std::optional<ElementIdx> other =
          it->source == g ? std::optional(it->target) : it->target == g ? std::optional(it->source) : std::nullopt;
      if (!other || std::find(group.begin(), group.end(), *other) != group.end() || !same_name(*other)) continue;
      group.push_back(*other);
    }
    // An unnamed feature that redefines it, or performs, exhibits or
    // otherwise names it (`part redefines speedSensor { ... }`, `perform
    // providePower;`), goes by its name: references to it name it so.
    const bool unnamed = elements[g].name_state != lower::NameState::Interned;
    for (ReferenceIdx r = 0; r < references.size() && r < results.outcomes.size(); ++r) {
      if (!results.outcomes[r].is_resolved()) continue;
      // What an unnamed member borrows its name from, each of them (`perform
      // providePower.generateTorque redefines generateTorque;`).
      if (unnamed && references[r].element == g && borrows_name_through(model, results, r)) {
        const ElementIdx target = results.outcomes[r].target;
        if (same_name(target) && std::find(group.begin(), group.end(), target) == group.end()) group.push_back(target);
        continue;
      }
      if (results.outcomes[r].target != g) continue;
      const ElementIdx holder = references[r].element;
      // A holder with a name of its own stays out, since it does not go by the name of g.
      if (holder >= elements.size() || elements[holder].name_state == lower::NameState::Interned ||
          !borrows_name_through(model, results, r) || std::find(group.begin(), group.end(), holder) != group.end()) {
        continue;
      }
      group.push_back(holder);
    }
  }
  return group;
}

}  // namespace velmar::sysml_resolution::resolve
