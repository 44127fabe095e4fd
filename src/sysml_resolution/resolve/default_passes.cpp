// The library-default passes that run once names are settled: transition
// payloads, sources and roles, control-node links, constructor and
// invocation typing, feature chains and name-expression results.

#include "velmar/sysml_resolution/resolve/default_passes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "pass_support.hpp"
#include "velmar/sysml_resolution/resolve/anchor_lookup.hpp"
#include "velmar/sysml_resolution/resolve/rule_supertypes.hpp"
#include "velmar/sysml_resolution/resolve/supertype_graph.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;
using pass_support::has_element;
using pass_support::in_details;
using pass_support::kind_conforms;
using pass_support::resolved_target;

namespace {

// Elements owned by a transition that play one of its three roles: 0 the
// trigger's accept action, 1 the guard, 2 the effect action.
std::vector<std::uint8_t> transition_member_roles(const lower::LoweredTables& t) {
  std::vector<std::uint8_t> roles(t.elements.size(), 255);
  std::vector<std::uint8_t> effect_taken(t.elements.size(), 0);
  const auto action = pass_support::MetaclassCodes::get().action_usage;
  for (ElementIdx e = 0; e < t.elements.size(); ++e) {
    const auto& owner = t.elements[e].owner;
    if (!owner || *owner >= t.elements.size() || t.elements[*owner].kind != ElementKind::Transition) continue;
    const bool detailed = in_details(t, e);
    if (detailed && t.details[e].transition_trigger != 0) {
      roles[e] = 0;
    } else if (detailed && t.details[e].guard_expression != 0) {
      roles[e] = 1;
    } else if (effect_taken[*owner] == 0 && kind_conforms(t.elements[e].kind, action)) {
      roles[e] = 2;
      effect_taken[*owner] = 1;
    }
  }
  return roles;
}

std::optional<ElementIdx> named_element_text(const lower::FrozenLoweredModel& model, ElementIdx e,
                                             std::string_view name) {
  const lower::ElementRow& row = model.tables.elements[e];
  if (row.name_state != lower::NameState::Interned) return std::nullopt;
  const auto text = model.texts.text(row.name);
  if (!text || *text != name) return std::nullopt;
  return e;
}

void sort_by_first(auto& records, auto key) {
  std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  records.shrink_to_fit();
}

}  // namespace

// ---------------------------------------------------------------------------
// Transitions

Indexed<TransitionPayloadLinks> imply_transition_payload_subsetting(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  TransitionPayloadLinks out;
  std::vector<std::optional<ElementIdx>> trigger(n), accept_payload(n), transition_payload(n);
  const auto fill = [&](std::optional<ElementIdx>& slot, ElementIdx value) {
    if (slot) out.incomplete = true;
    slot = value;
  };
  for (ElementIdx e = 0; e < n; ++e) {
    const auto& owner = t.elements[e].owner;
    if (!owner || !in_details(t, e)) continue;
    if (*owner >= n) return StorageError::invalid();
    const lower::ElementDetail& d = t.details[e];
    if (t.elements[e].kind == ElementKind::AcceptAction && d.transition_trigger != 0) fill(trigger[*owner], e);
    if (d.accept_payload != 0) fill(accept_payload[*owner], e);
    if (d.transition_payload != 0) fill(transition_payload[*owner], e);
  }
  std::vector<std::uint8_t> used(n, 0);
  for (ElementIdx transition = 0; transition < n; ++transition) {
    const auto& p = transition_payload[transition];
    if (!p) continue;
    const auto& a = trigger[transition];
    if (!a || !accept_payload[*a]) {
      out.incomplete = true;
      continue;
    }
    used[*a] = 1;
    out.links.push_back({ReferenceKind::Subsetting, *p, *accept_payload[*a]});
    out.records.push_back({transition, *p, *a, *accept_payload[*a]});
  }
  for (ElementIdx e = 0; e < n && e < t.details.size(); ++e) {
    const lower::ElementDetail& d = t.details[e];
    // A trigger that declares a payload no transition payload takes.
    if (t.elements[e].kind == ElementKind::AcceptAction && d.transition_trigger != 0 && d.accept_form == 0 &&
        used[e] == 0) {
      out.incomplete = true;
    }
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const TransitionPayloadRecord& r) { return r.transition; });
  return out;
}

Indexed<TransitionSourcePairs> pair_transition_successions(const lower::FrozenLoweredModel& model,
                                                           std::span<const ReferenceOutcome> outcomes) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX || t.references.size() > UINT32_MAX) return StorageError::capacity();
  TransitionSourcePairs out;
  std::vector<std::optional<ElementIdx>> succession_of(n), transition_source(n), succession_source(n);
  std::vector<std::uint8_t> transition_flag(n, 0), succession_flag(n, 0);
  const auto marked = [&](ElementIdx s) { return in_details(t, s) && t.details[s].transition_succession != 0; };
  for (ElementIdx s = 0; s < n; ++s) {
    if (!marked(s)) continue;
    const auto& owner = t.elements[s].owner;
    if (!owner || *owner >= n) {
      out.mismatch = true;
      continue;
    }
    if (succession_of[*owner]) out.mismatch = true;
    succession_of[*owner] = s;
    if (in_details(t, *owner) && t.details[*owner].default_source) {
      transition_source[*owner] = succession_source[s] = *t.details[*owner].default_source;
      transition_flag[*owner] = succession_flag[s] = 1;
    }
  }
  for (std::size_t r = 0; r < t.references.size(); ++r) {
    const lower::ReferenceRow& row = t.references[r];
    const bool source_row = row.kind == ReferenceKind::TransitionSource;
    const bool succession_row =
        row.kind == ReferenceKind::Succession && row.sequence == 0 && row.element < n && marked(row.element);
    if (!source_row && !succession_row) continue;
    if (row.element >= n) return StorageError::invalid();
    const auto target = resolved_target(outcomes, r);
    if (!target) {
      out.mismatch = true;
      continue;
    }
    auto& value = source_row ? transition_source[row.element] : succession_source[row.element];
    auto& flag = source_row ? transition_flag[row.element] : succession_flag[row.element];
    if (value) out.mismatch = true;
    value = *target;
    flag = 1;
  }
  for (ElementIdx transition = 0; transition < n; ++transition) {
    const auto& s = succession_of[transition];
    if (!s) continue;
    if (transition_flag[transition] != succession_flag[*s]) {
      out.mismatch = true;
      continue;
    }
    out.pairs.push_back({transition_source[transition], succession_source[*s], transition, *s});
  }
  sort_by_first(out.pairs, [](const TransitionSourcePair& p) { return p.transition; });
  return out;
}

bool has_transition_roles(const lower::FrozenLoweredModel& model) {
  const auto roles = transition_member_roles(model.tables);
  return std::any_of(roles.begin(), roles.end(), [](std::uint8_t r) { return r != 255; });
}

Indexed<TransitionRoleLinks> imply_transition_role_features(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  // The three library features: (feature, owner, package) names.
  static constexpr std::array<std::array<std::string_view, 3>, 3> kPaths{{
      {"accepter", "TransitionAction", "Actions"},
      {"guard", "TransitionPerformance", "TransitionPerformances"},
      {"effect", "TransitionAction", "Actions"},
  }};
  std::array<std::vector<ElementIdx>, 3> candidates;
  for (ElementIdx e = 0; e < n; ++e) {
    const lower::ElementRow& row = t.elements[e];
    if (row.document >= model.positions.size() ||
        model.positions[row.document].source_domain != kStandardLibrarySource) {
      continue;
    }
    for (std::size_t role = 0; role < kPaths.size(); ++role) {
      if (!named_element_text(model, e, kPaths[role][0]) || !row.owner || *row.owner >= n) continue;
      const ElementIdx owner = *row.owner;
      if (!named_element_text(model, owner, kPaths[role][1])) continue;
      const auto& package = t.elements[owner].owner;
      if (!package || *package >= n || t.elements[*package].owner) continue;
      if (named_element_text(model, *package, kPaths[role][2])) candidates[role].push_back(e);
    }
  }
  std::array<std::optional<ElementIdx>, 3> features;
  for (std::size_t role = 0; role < 3; ++role) {
    if (candidates[role].size() == 1) features[role] = candidates[role].front();
  }
  TransitionRoleLinks out;
  const auto roles = transition_member_roles(t);
  for (ElementIdx m = 0; m < n; ++m) {
    if (roles[m] == 255) continue;
    const ElementIdx transition = *t.elements[m].owner;
    const auto& feature = features[roles[m]];
    if (!feature) {
      out.incomplete = true;
      continue;
    }
    const auto kind = implied_library_kind(t.elements[m].kind, t.elements[*feature].kind);
    if (!kind) return StorageError::invalid();
    out.links.push_back({*kind, m, *feature});
    out.records.push_back({transition, m, *feature, roles[m]});
  }
  finish_relationships(out.links);
  std::stable_sort(out.records.begin(), out.records.end(), [](const auto& a, const auto& b) {
    return std::pair(a.transition, a.member) < std::pair(b.transition, b.member);
  });
  return out;
}

// ---------------------------------------------------------------------------
// Control nodes

Indexed<ControlNodeLinks> imply_control_node_links(const lower::FrozenLoweredModel& model,
                                                   std::span<const ReferenceOutcome> outcomes,
                                                   const QualifiedNameIndex& names) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (t.references.size() > UINT32_MAX) return StorageError::capacity();
  // The resolution of the last succession row written for each end.
  std::vector<std::array<std::optional<ReferenceOutcome>, 2>> ends(n);
  for (std::size_t r = 0; r < t.references.size(); ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind != ReferenceKind::Succession) continue;
    if (row.element >= n || row.sequence >= 2) return StorageError::invalid();
    ends[row.element][row.sequence] = r < outcomes.size() ? std::optional(outcomes[r]) : std::nullopt;
  }
  const auto outgoing = names.find(model, "ControlPerformances::DecisionPerformance::outgoingHBLink");
  const auto incoming = names.find(model, "ControlPerformances::MergePerformance::incomingHBLink");
  const auto node_at = [&](ElementIdx u, std::size_t end) -> std::optional<ElementIdx> {
    const auto& outcome = ends[u][end];
    if (!outcome || !outcome->is_resolved() || outcome->target >= n) return std::nullopt;
    return outcome->target;
  };
  ControlNodeLinks out;
  for (ElementIdx u = 0; u < n; ++u) {
    if (t.elements[u].kind != ElementKind::Succession) continue;
    for (const std::size_t end : {std::size_t{1}, std::size_t{0}}) {
      const auto node = node_at(u, end);
      if (!node) continue;
      const ElementKind kind = t.elements[*node].kind;
      if (kind == ElementKind::Decide || kind == ElementKind::Merge || kind == ElementKind::Fork ||
          kind == ElementKind::Join) {
        out.attachments.push_back({*node, u, static_cast<std::uint8_t>(end == 0 ? 1 : 0)});
      }
    }
    if (const auto node = node_at(u, 0); node && t.elements[*node].kind == ElementKind::Decide) {
      if (const auto feature = outgoing.unique()) {
        out.links.push_back({ReferenceKind::Subsetting, u, *feature});
        out.records.push_back({u, *node, *feature, 0});
      } else {
        out.decision_anchor_missing = true;
      }
    }
    if (const auto node = node_at(u, 1); node && t.elements[*node].kind == ElementKind::Merge) {
      if (const auto feature = incoming.unique()) {
        out.links.push_back({ReferenceKind::Subsetting, u, *feature});
        out.records.push_back({u, *node, *feature, 1});
      } else {
        out.merge_anchor_missing = true;
      }
    }
  }
  finish_relationships(out.links);
  std::stable_sort(out.records.begin(), out.records.end(), [](const auto& a, const auto& b) {
    return std::pair(a.succession, a.end) < std::pair(b.succession, b.end);
  });
  std::stable_sort(out.attachments.begin(), out.attachments.end(), [](const auto& a, const auto& b) {
    return std::tuple(a.node, a.direction, a.succession) < std::tuple(b.node, b.direction, b.succession);
  });
  out.records.shrink_to_fit();
  out.attachments.shrink_to_fit();
  return out;
}

// ---------------------------------------------------------------------------
// Constructors and invocations

Indexed<ConstructorEvaluations> imply_constructor_evaluations(const lower::FrozenLoweredModel& model,
                                                              std::span<const ReferenceOutcome> outcomes,
                                                              const QualifiedNameIndex& names) {
  const auto& t = model.tables;
  if (t.references.size() > UINT32_MAX) return StorageError::capacity();
  ConstructorEvaluations out;
  out.anchor = names.find(model, "Performances::constructorEvaluations");
  out.anchor_missing = !out.anchor.unique().has_value();
  std::map<ElementIdx, ReferenceIdx> callee_of;
  for (const lower::InvocationRow& row : t.invocations) {
    if (!callee_of.emplace(row.expression, row.callee).second) return StorageError::invalid();
  }
  for (const lower::ExpressionPair& pair : t.body_expressions) {
    const auto callee = callee_of.find(pair.expression);
    if (callee == callee_of.end()) continue;
    if (const auto anchor = out.anchor.unique()) {
      out.links.push_back({ReferenceKind::Subsetting, pair.expression, *anchor});
    }
    const auto target = resolved_target(outcomes, callee->second);
    if (!target) {
      out.incomplete = true;
      continue;
    }
    if (!has_element(t, *target)) return StorageError::invalid();
    const ElementKind kind = t.elements[*target].kind;
    ReferenceKind relation = ReferenceKind::Subsetting;
    if (!lower::is_feature_kind(kind)) {
      if (!lower::element_kind_matches(lower::MemberKindFilter::Definitions, kind)) {
        out.incomplete = true;
        continue;
      }
      relation = ReferenceKind::FeatureTyping;
    }
    out.links.push_back({relation, pair.result, *target});
    out.records.push_back({pair.expression, pair.result, *target});
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const ConstructorRecord& r) { return r.expression; });
  return out;
}

Indexed<InvocationResultTypes> imply_invocation_result_types(const lower::FrozenLoweredModel& model,
                                                             std::span<const ReferenceOutcome> outcomes,
                                                             const ComputedTypeTable& computed) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const auto function = pass_support::MetaclassCodes::get().function;
  // Function-like: the element or an element it specialises is a function.
  // Computed once over the specialisation rows, with an explicit stack.
  std::vector<std::vector<ElementIdx>> generals(n);
  for (std::size_t r = 0; r < t.references.size(); ++r) {
    if (t.references[r].kind != ReferenceKind::Specialization) continue;
    if (const auto target = resolved_target(outcomes, r); target && t.references[r].element < n && *target < n) {
      generals[t.references[r].element].push_back(*target);
    }
  }
  // 0 unknown, 1 open, 2 no, 3 yes, 4 on a cycle (no).
  std::vector<std::uint8_t> state(n, 0);
  const auto function_like = [&](ElementIdx root) -> std::pair<bool, bool> {
    if (state[root] >= 2) return {state[root] == 3, state[root] == 4};
    std::vector<std::pair<ElementIdx, std::size_t>> stack{{root, 0}};
    state[root] = 1;
    bool cycle = false;
    while (!stack.empty()) {
      auto& [e, next] = stack.back();
      if (next < generals[e].size()) {
        const ElementIdx g = generals[e][next++];
        if (state[g] == 0) {
          state[g] = 1;
          stack.emplace_back(g, 0);
        } else if (state[g] == 1) {
          cycle = true;
        }
        continue;
      }
      bool yes = kind_conforms(t.elements[e].kind, function);
      for (const ElementIdx g : generals[e]) yes = yes || state[g] == 3;
      state[e] = yes ? 3 : (cycle ? 4 : 2);
      stack.pop_back();
    }
    return {state[root] == 3, state[root] == 4};
  };
  InvocationResultTypes out;
  for (const lower::InvocationRow& row : t.invocations) {
    const ElementIdx x = row.expression;
    if (!in_details(t, x) || !t.details[x].result_feature) {
      out.incomplete = true;
      continue;
    }
    const ElementIdx result = *t.details[x].result_feature;
    const auto v = resolved_target(outcomes, row.callee);
    if (!v) {
      out.incomplete = true;
      continue;
    }
    if (*v >= n) return StorageError::invalid();
    ReferenceKind kind = ReferenceKind::FeatureTyping;
    std::uint8_t callee_class = 0;
    if (lower::is_feature_kind(t.elements[*v].kind)) {
      bool yes = false;
      bool cyclic = false;
      if (*v < computed.rows.size()) {
        for (const index::EffectiveTyping& typing : computed.row(*v)) {
          if (typing.type >= n) continue;
          const auto [like, cycle] = function_like(typing.type);
          yes = yes || like;
          cyclic = cyclic || cycle;
        }
      }
      if (cyclic) {
        out.incomplete = true;
        continue;
      }
      kind = ReferenceKind::Subsetting;
      callee_class = yes ? 1 : 3;
    } else {
      if (!lower::element_kind_matches(lower::MemberKindFilter::Definitions, t.elements[*v].kind)) {
        out.incomplete = true;
        continue;
      }
      const auto [like, cycle] = function_like(*v);
      if (cycle) {
        out.incomplete = true;
        continue;
      }
      callee_class = like ? 0 : 2;
    }
    out.links.push_back({kind, x, *v});
    if (callee_class >= 2) out.links.push_back({kind, result, *v});
    out.records.push_back({x, result, *v, callee_class});
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const InvocationTypeRecord& r) { return r.expression; });
  return out;
}

// ---------------------------------------------------------------------------
// Feature chains

Indexed<FeatureChainLinks> imply_feature_chain_expressions(const lower::FrozenLoweredModel& model,
                                                           std::span<const ReferenceOutcome> outcomes) {
  const auto& t = model.tables;
  if (t.references.size() > UINT32_MAX) return StorageError::capacity();
  const auto operands = index_relationship_rows_by_source(t.references, ReferenceKind::MemberAccessOperand);
  FeatureChainLinks out;
  for (const lower::ChainFeatures& row : t.chain_features) {
    // {expression, result, first chained, second chained, chain feature}.
    const ElementIdx x = row.expression, o = row.result, first = row.first, second = row.second, chain = row.third;
    out.links.push_back({ReferenceKind::FeatureChaining, chain, first});
    out.links.push_back({ReferenceKind::FeatureChaining, chain, second});
    out.links.push_back({ReferenceKind::Subsetting, o, chain});
    const auto it = operands.find(x);
    if (it == operands.end() || it->second.empty()) {
      out.incomplete = true;
      continue;
    }
    // The last member-access row of the expression names the accessed
    // feature (earlier rows are the chain's own steps).
    const auto target = resolved_target(outcomes, it->second.back());
    if (!target) {
      out.incomplete = true;
      continue;
    }
    if (*target != second) out.links.push_back({ReferenceKind::Redefinition, second, *target});
    out.records.push_back({x, o, first, second, *target, chain});
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const FeatureChainRecord& r) { return r.expression; });
  return out;
}

// ---------------------------------------------------------------------------
// Name-expression results

Indexed<OperandLinks> imply_operand_result_subsetting(const lower::FrozenLoweredModel& model,
                                                      std::span<const ReferenceOutcome> outcomes) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  // Per expression of the table its one operand row: none yet, one, or
  // (kSeveral) more than one.
  constexpr std::uint32_t kNone = UINT32_MAX;
  constexpr std::uint32_t kSeveral = UINT32_MAX - 1;
  std::vector<std::uint8_t> listed(n, 0);
  for (const lower::ExpressionPair& row : t.name_expressions) {
    if (row.expression < n) listed[row.expression] = 1;
  }
  std::vector<std::uint32_t> operand_row(n, kNone);
  for (std::size_t r = 0; r < t.references.size(); ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind != ReferenceKind::ExpressionOperand || row.element >= n || listed[row.element] == 0) continue;
    if (r >= kSeveral) return StorageError::capacity();
    std::uint32_t& slot = operand_row[row.element];
    slot = slot == kNone ? static_cast<std::uint32_t>(r) : kSeveral;
  }
  OperandLinks out;
  for (const lower::ExpressionPair& row : t.name_expressions) {
    const std::uint32_t k = row.expression < n ? operand_row[row.expression] : kNone;
    if (k == kNone) {
      out.incomplete = true;
      continue;
    }
    if (k == kSeveral) return StorageError::invalid();
    const auto target = resolved_target(outcomes, k);
    if (!target) {
      out.incomplete = true;
      continue;
    }
    if (!has_element(t, *target)) return StorageError::invalid();
    if (!lower::is_feature_kind(t.elements[*target].kind)) {
      out.incomplete = true;
      continue;
    }
    out.links.push_back({ReferenceKind::Subsetting, row.result, *target});
    out.records.push_back({row.expression, row.result, *target});
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const OperandRecord& r) { return r.expression; });
  return out;
}

// ---------------------------------------------------------------------------
// Index-expression results

Indexed<std::vector<ImpliedRelationship>> imply_index_result_subsetting(const lower::FrozenLoweredModel& model,
                                                                        const ResolutionResults& results,
                                                                        const QualifiedNameIndex& names) {
  const auto& t = model.tables;
  std::vector<ImpliedRelationship> out;
  if (t.operand_lists.empty()) return out;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  // Per indexing expression the result of its first operand (the sequence).
  std::vector<std::uint8_t> indexing(n, 0);
  for (const lower::OperandList& row : t.operand_lists) {
    if (row.list) continue;
    if (row.expression >= n || row.result >= n) return StorageError::invalid();
    indexing[row.expression] = 1;
  }
  constexpr ElementIdx kNoSequence = UINT32_MAX;
  std::vector<ElementIdx> sequence(n, kNoSequence);
  for (const lower::OperandEntry& entry : t.operand_entries) {
    if (entry.position != 0 || entry.expression >= n || indexing[entry.expression] == 0) continue;
    if (entry.operand_result >= n) return StorageError::invalid();
    if (sequence[entry.expression] == kNoSequence) sequence[entry.expression] = entry.operand_result;
  }
  const std::optional<ElementIdx> collection =
      find_element_by_qualified_name(names, model, "Collections::Collection").unique();
  std::optional<ExplicitSupertypeGraph> graph;
  for (const lower::OperandList& row : t.operand_lists) {
    if (row.list || sequence[row.expression] == kNoSequence) continue;
    const ElementIdx indexed = sequence[row.expression];
    if (collection) {
      if (!graph) {
        auto built = build_explicit_supertype_graph(model, results);
        if (!built.ok()) return built.error();
        graph = std::move(built).value();
      }
      auto answer = specializes_through_graph(*graph, indexed, *collection);
      if (!answer.ok()) return answer.error();
      if (answer.value().yes) continue;
    }
    out.push_back({ReferenceKind::Subsetting, row.result, indexed});
  }
  finish_relationships(out);
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
