// The implied redefinitions that need settled names: parameters by
// position, inherited results and objectives, and the arguments of
// constructor expressions.

#include <algorithm>
#include <map>
#include <set>

#include "pass_support.hpp"
#include "velmar/sysml_resolution/index/kinds.hpp"
#include "velmar/sysml_resolution/resolve/default_passes.hpp"
#include "velmar/sysml_resolution/resolve/inherited_members.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;
using pass_support::has_element;
using pass_support::in_details;
using pass_support::kind_conforms;

namespace {

// Per element its generals in first-occurrence order, no repeats.
Indexed<std::vector<std::vector<ElementIdx>>> general_lists(std::size_t n, const GeneralizationPairs& pairs) {
  std::vector<std::vector<ElementIdx>> lists(n);
  for (const auto& [s, g] : pairs) {
    if (s >= n) return StorageError::invalid();
    auto& list = lists[s];
    if (std::find(list.begin(), list.end(), g) == list.end()) list.push_back(g);
  }
  return lists;
}

// Per element its generals as ordered sets.
Indexed<std::vector<std::set<std::uint32_t>>> general_sets(std::size_t n, const GeneralizationPairs& pairs) {
  std::vector<std::set<std::uint32_t>> sets(n);
  for (const auto& [s, g] : pairs) {
    if (s >= n) return StorageError::invalid();
    sets[s].insert(g);
  }
  return sets;
}

// The effective parameter lists: own parameters first, then, per general in
// order, the general's parameters from the own count on that are not listed
// yet. Depth first with an explicit stack; a general still open (a cycle)
// contributes nothing.
std::vector<std::vector<ElementIdx>> effective_parameter_lists_of(
    const std::vector<std::vector<ElementIdx>>& own, const std::vector<std::vector<ElementIdx>>& generals) {
  const std::size_t n = own.size();
  std::vector<std::vector<ElementIdx>> effective(n);
  std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 open, 2 done
  for (ElementIdx root = 0; root < n; ++root) {
    if (state[root] != 0) continue;
    std::vector<std::pair<ElementIdx, std::size_t>> stack{{root, 0}};
    state[root] = 1;
    while (!stack.empty()) {
      auto& [e, next] = stack.back();
      if (next < generals[e].size()) {
        const ElementIdx g = generals[e][next++];
        if (g < n && state[g] == 0) {
          state[g] = 1;
          stack.emplace_back(g, 0);
        }
        continue;
      }
      std::vector<ElementIdx> list = own[e];
      const std::size_t own_count = list.size();
      for (const ElementIdx g : generals[e]) {
        if (g >= n || g == e || state[g] != 2) continue;
        const auto& inherited = effective[g];
        for (std::size_t j = own_count; j < inherited.size(); ++j) {
          if (std::find(list.begin(), list.end(), inherited[j]) == list.end()) list.push_back(inherited[j]);
        }
      }
      effective[e] = std::move(list);
      state[e] = 2;
      stack.pop_back();
    }
  }
  return effective;
}

// The elements that state a redefinition of their own.
std::vector<std::uint8_t> stated_redefiners(const lower::LoweredTables& t) {
  std::vector<std::uint8_t> marks(t.elements.size(), 0);
  for (const lower::ReferenceRow& row : t.references) {
    if (row.kind == ReferenceKind::Redefinition && row.element < marks.size()) marks[row.element] = 1;
  }
  return marks;
}

std::vector<std::uint8_t> invocation_marks(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  std::vector<std::uint8_t> marks(t.elements.size(), 0);
  const std::vector<std::uint8_t> constructors = constructor_expression_marks(model);
  for (const lower::InvocationRow& row : t.invocations) {
    if (row.expression < marks.size() && constructors[row.expression] == 0) marks[row.expression] = 1;
  }
  return marks;
}

}  // namespace

Indexed<OwnResultMembers> own_result_members(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX || t.details.size() > UINT32_MAX) return StorageError::capacity();
  OwnResultMembers out{std::vector<std::optional<ElementIdx>>(n), std::vector<std::uint8_t>(n, 0)};
  const auto record = [&](ElementIdx owner, ElementIdx result) {
    if (!out.result[owner]) {
      out.result[owner] = result;
    } else if (*out.result[owner] != result) {
      out.conflict[owner] = 1;
    }
  };
  for (const lower::MembershipEntry& entry : t.memberships) {
    if (!has_element(t, entry.member) || !in_details(t, entry.member)) return StorageError::invalid();
    if (entry.role != lower::membership_role::kReturnParameter) continue;
    const auto& owner = t.elements[entry.member].owner;
    if (!owner) continue;
    if (!has_element(t, *owner)) return StorageError::invalid();
    record(*owner, entry.member);
  }
  for (ElementIdx j = 0; j < t.details.size(); ++j) {
    if (!t.details[j].result_feature) continue;
    if (!has_element(t, j)) return StorageError::invalid();
    record(j, *t.details[j].result_feature);
  }
  return out;
}

Indexed<std::vector<std::vector<ElementIdx>>> collect_parameter_lists(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  constexpr std::uint8_t kNoFeature = 254;
  std::vector<std::uint8_t> roles(n, kNoFeature);
  for (const lower::MembershipEntry& entry : t.memberships) {
    if (entry.kind != lower::membership_kind::kFeature) continue;
    if (!has_element(t, entry.member) || !in_details(t, entry.member)) return StorageError::invalid();
    roles[entry.member] = index::effective_membership_role(t.elements, entry);
  }
  auto results = own_result_members(model);
  if (!results.ok()) return results.error();
  std::vector<std::uint8_t> is_result(n, 0);
  for (ElementIdx e = 0; e < n; ++e) {
    const auto& r = results.value().result[e];
    if (r && results.value().conflict[e] == 0 && *r < n) is_result[*r] = 1;
  }
  std::vector<std::vector<ElementIdx>> lists(n);
  for (ElementIdx p = 0; p < n; ++p) {
    if (roles[p] == kNoFeature || !t.elements[p].owner) continue;
    if (roles[p] == lower::membership_role::kReturnParameter || is_result[p] != 0) continue;
    if (!in_details(t, p)) return StorageError::invalid();
    const lower::ElementDetail& d = t.details[p];
    const bool role_parameter = roles[p] == lower::membership_role::kSubject ||
                                roles[p] == lower::membership_role::kStakeholder ||
                                roles[p] == lower::membership_role::kActor;
    const bool argument = d.argument_marker == 1;
    if (!role_parameter && !argument && d.direction == lower::feature_direction::kNone) continue;
    const ElementIdx owner = *t.elements[p].owner;
    if (!has_element(t, owner)) return StorageError::invalid();
    lists[owner].push_back(p);
  }
  return lists;
}

Indexed<std::vector<ImpliedRelationship>> imply_parameter_redefinitions(const lower::FrozenLoweredModel& model,
                                                                        const GeneralizationPairs& pairs,
                                                                        const ElementPairSet& redefinitions) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  auto generals = general_lists(n, pairs);
  if (!generals.ok()) return generals.error();
  auto lists = collect_parameter_lists(model);
  if (!lists.ok()) return lists.error();
  const auto& own = lists.value();
  const auto effective = effective_parameter_lists_of(own, generals.value());
  // Invocation arguments count only the callee's `in` and `inout`
  // parameters.
  const auto inputs_of = [&](ElementIdx g) {
    std::vector<ElementIdx> inputs;
    for (const ElementIdx q : effective[g]) {
      if (!in_details(t, q) || t.details[q].direction != lower::feature_direction::kOut) inputs.push_back(q);
    }
    return inputs;
  };
  const auto& mc = pass_support::MetaclassCodes::get();
  const auto behavioural = [&](ElementIdx e) {
    return kind_conforms(t.elements[e].kind, mc.behavior) || kind_conforms(t.elements[e].kind, mc.step);
  };
  const std::vector<std::uint8_t> invoked = invocation_marks(model);
  const std::vector<std::uint8_t> redefining = stated_redefiners(t);
  std::vector<ImpliedRelationship> out;
  for (ElementIdx l = 0; l < n; ++l) {
    if (own[l].empty() || !behavioural(l)) continue;
    const bool invocation = invoked[l] != 0;
    for (const ElementIdx g : generals.value()[l]) {
      if (g == l) continue;
      if (g >= n) return StorageError::invalid();
      if (!behavioural(g)) continue;
      const std::vector<ElementIdx> positions = invocation ? inputs_of(g) : effective[g];
      for (std::size_t j = 0; j < own[l].size() && j < positions.size(); ++j) {
        const ElementIdx p = own[l][j];
        const ElementIdx q = positions[j];
        if (p == q || redefining[p] != 0) continue;
        if (in_details(t, p) && t.details[p].is_named_argument && invocation) continue;
        if (!redefinitions.contains({p, q})) out.push_back({ReferenceKind::Redefinition, p, q});
      }
    }
  }
  finish_relationships(out);
  return out;
}

Indexed<std::vector<ImpliedRelationship>> derive_result_redefinitions(const lower::FrozenLoweredModel& model,
                                                                      const GeneralizationPairs& pairs,
                                                                      const ElementPairSet& redefinitions) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  auto sets = general_sets(n, pairs);
  if (!sets.ok()) return sets.error();
  auto own = own_result_members(model);
  if (!own.ok()) return own.error();
  DeclaredMembers declared(n);
  for (ElementIdx e = 0; e < n; ++e) {
    if (!own.value().result[e]) continue;
    if (auto recorded = declared.record(e, *own.value().result[e]); !recorded.ok()) return recorded.error();
    if (own.value().conflict[e] != 0) declared.conflict[e] = 1;
  }
  auto effective = resolve_inherited_members_in_range(declared, sets.value(), redefinitions, 0, n);
  if (!effective.ok()) return effective.error();
  const auto& mc = pass_support::MetaclassCodes::get();
  const auto callable = [&](ElementIdx e) {
    return kind_conforms(t.elements[e].kind, mc.function) || kind_conforms(t.elements[e].kind, mc.expression);
  };
  std::vector<ImpliedRelationship> out;
  for (ElementIdx e = 0; e < n; ++e) {
    const auto& r = own.value().result[e];
    if (!r || own.value().conflict[e] != 0 || !callable(e)) continue;
    for (const std::uint32_t g : sets.value()[e]) {
      if (g == e) continue;
      if (g >= n || g >= effective.value().size()) return StorageError::invalid();
      if (!callable(g)) continue;
      const InheritedMember& m = effective.value()[g];
      if (m.tag != InheritedMember::Tag::Unique || m.member == *r) continue;
      if (!redefinitions.contains({*r, m.member})) out.push_back({ReferenceKind::Redefinition, *r, m.member});
    }
  }
  finish_relationships(out);
  return out;
}

Indexed<std::vector<ImpliedRelationship>> derive_objective_redefinitions(const lower::FrozenLoweredModel& model,
                                                                         const GeneralizationPairs& pairs,
                                                                         const ElementPairSet& redefinitions) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  std::vector<ImpliedRelationship> out;
  const bool any = std::any_of(t.elements.begin(), t.elements.end(), [](const lower::ElementRow& row) {
    return row.kind == ElementKind::ObjectiveRequirement;
  });
  if (!any) return out;
  auto sets = general_sets(n, pairs);
  if (!sets.ok()) return sets.error();
  DeclaredMembers declared(n);
  for (ElementIdx q = 0; q < n; ++q) {
    if (t.elements[q].kind != ElementKind::ObjectiveRequirement || !t.elements[q].owner) continue;
    if (auto recorded = declared.record(*t.elements[q].owner, q); !recorded.ok()) return recorded.error();
  }
  auto effective = resolve_inherited_members_in_range(declared, sets.value(), redefinitions, 0, n);
  if (!effective.ok()) return effective.error();
  static const std::array<sysml_source::MetaclassKind, 8> kCases{
      sysml_source::kind_from_name("CaseDefinition"),
      sysml_source::kind_from_name("CaseUsage"),
      sysml_source::kind_from_name("AnalysisCaseDefinition"),
      sysml_source::kind_from_name("AnalysisCaseUsage"),
      sysml_source::kind_from_name("VerificationCaseDefinition"),
      sysml_source::kind_from_name("VerificationCaseUsage"),
      sysml_source::kind_from_name("UseCaseDefinition"),
      sysml_source::kind_from_name("UseCaseUsage")};
  for (ElementIdx q = 0; q < n; ++q) {
    if (t.elements[q].kind != ElementKind::ObjectiveRequirement || !t.elements[q].owner) continue;
    const ElementIdx o = *t.elements[q].owner;
    for (const std::uint32_t g : sets.value()[o]) {
      if (g == o) continue;
      if (g >= n || g >= effective.value().size()) return StorageError::invalid();
      const auto code = lower::metaclass_kind_of(t.elements[g].kind);
      if (std::find(kCases.begin(), kCases.end(), code) == kCases.end()) continue;
      const InheritedMember& m = effective.value()[g];
      if (m.tag != InheritedMember::Tag::Unique || m.member == q) continue;
      if (!redefinitions.contains({q, m.member})) out.push_back({ReferenceKind::Redefinition, q, m.member});
    }
  }
  finish_relationships(out);
  return out;
}

Indexed<std::vector<ImpliedRelationship>> imply_visitor_redefinitions(const lower::FrozenLoweredModel& model,
                                                                      std::span<const ConstructorRecord> constructors,
                                                                      const GeneralizationPairs& pairs,
                                                                      const ElementPairSet& redefinitions) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  std::vector<ImpliedRelationship> out;
  if (constructors.empty()) return out;
  if (n > UINT32_MAX) return StorageError::capacity();
  auto sets = general_sets(n, pairs);
  if (!sets.ok()) return sets.error();
  // The arguments of each constructor expression, in element order.
  std::map<ElementIdx, std::vector<ElementIdx>> arguments;
  for (const ConstructorRecord& record : constructors) arguments.try_emplace(record.expression);
  for (ElementIdx j = 0; j < n; ++j) {
    const auto& owner = t.elements[j].owner;
    if (!owner || !in_details(t, j) || t.details[j].argument_marker == 2) continue;
    if (const auto it = arguments.find(*owner); it != arguments.end()) it->second.push_back(j);
  }
  // The public features of every owner, ascending.
  std::vector<std::vector<ElementIdx>> own(n);
  for (const lower::MembershipEntry& entry : t.memberships) {
    if (entry.kind != lower::membership_kind::kFeature || entry.visibility > 1) continue;
    if (!has_element(t, entry.member)) return StorageError::invalid();
    if (const auto& owner = t.elements[entry.member].owner) own[*owner].push_back(entry.member);
  }
  for (auto& list : own) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  // Feature lists: own features, then each general's list, less what an
  // entry redefines; post-order with an explicit stack, memoised.
  std::map<ElementIdx, std::vector<ElementIdx>> features;
  std::vector<std::uint8_t> visited(n, 0);
  const auto compute = [&](ElementIdx start) {
    std::vector<std::pair<ElementIdx, bool>> stack{{start, false}};
    while (!stack.empty()) {
      const auto [g, finish] = stack.back();
      stack.pop_back();
      if (!finish) {
        if (g >= n || features.contains(g) || visited[g] != 0) continue;
        visited[g] = 1;
        stack.emplace_back(g, true);
        const auto& supers = sets.value()[g];
        for (auto it = supers.rbegin(); it != supers.rend(); ++it) {
          if (*it < n && !features.contains(*it) && visited[*it] == 0) stack.emplace_back(*it, false);
        }
        continue;
      }
      std::vector<ElementIdx> list = own[g];
      for (const std::uint32_t d : sets.value()[g]) {
        const auto it = features.find(d);
        if (it == features.end()) continue;
        for (const ElementIdx e : it->second) {
          if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
        }
      }
      std::set<ElementIdx> redefined;
      for (const ElementIdx e : list) {
        for (auto it = redefinitions.lower_bound({e, 0}); it != redefinitions.end() && it->first == e; ++it) {
          redefined.insert(it->second);
        }
      }
      std::erase_if(list, [&](ElementIdx e) { return redefined.contains(e); });
      features[g] = std::move(list);
    }
  };
  for (const ConstructorRecord& record : constructors) {
    compute(record.type);
    const auto args = arguments.find(record.expression);
    const auto list = features.find(record.type);
    if (args == arguments.end() || list == features.end()) continue;
    for (std::size_t j = 0; j < args->second.size() && j < list->second.size(); ++j) {
      const ElementIdx a = args->second[j];
      if (t.details[a].is_named_argument) continue;
      const ElementIdx feature = list->second[j];
      if (a != feature && !redefinitions.contains({a, feature})) {
        out.push_back({ReferenceKind::Redefinition, a, feature});
      }
    }
  }
  finish_relationships(out);
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
