#include "resolve/resolution_build.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <tbb/task_group.h>

#include "resolve/pass_shares.hpp"
#include "resolve/sorted_merge.hpp"

#include "velmar/common/allocator.hpp"
#include "resolve/connector_featuring.hpp"
#include "resolve/end_features.hpp"
#include "core/repeat_detector.hpp"
#include "resolve/type_index.hpp"
#include "resolve/closures.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/implied.hpp"
#include "resolve/imports.hpp"
#include "resolve/library_pass_shares.hpp"
#include "resolve/relation_pairs.hpp"
#include "resolve/rule_supertypes.hpp"
#include "resolve/semantic_metadata.hpp"
#include "resolve/typings.hpp"
#include "resolve/work_lists.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "resolve/library_base.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > kSaturated - b ? kSaturated : a + b;
}

// Appends `list` to `out`.
void append_relationships(std::vector<ImpliedRelationship>& out, const std::vector<ImpliedRelationship>& list) {
  out.insert(out.end(), list.begin(), list.end());
}

// Whether some reference is written as a chain or with pins (the form tag
// of one of its segments is not the plain one).
bool has_segment_forms(const lower::LoweredTables& t) {
  return std::any_of(t.references.begin(), t.references.end(), [](const lower::ReferenceRow& row) {
    return !row.steps.empty() || row.segment_marks.has_value();
  });
}

// The redefinition and role anchors as maps by code.
AnchorsByCode anchors_by_code(const std::map<std::uint8_t, AnchorLookup>& anchors) {
  AnchorsByCode out;
  for (const auto& [code, lookup] : anchors) out.emplace(code, lookup);
  return out;
}

// Adds to `set` the (source, target) of the redefinitions in `list` whose
// source `holds`. The list's redefinitions come in runs sorted by source
// and target: each is put in next to the one before when that is where it
// goes, and a pair already in the set makes no node.
template <class Holds>
void add_redefinitions(ElementPairSet& set, std::span<const ImpliedRelationship> list, Holds holds) {
  auto hint = set.end();
  for (const ImpliedRelationship& r : list) {
    if (r.kind != ReferenceKind::Redefinition || !holds(r.source)) continue;
    hint = std::next(set.insert(hint, {r.source, r.target}));
  }
}

// The stated redefinitions with those of `sorted` (a list sorted without
// repeats) and of `links` whose sources `holds` takes, ascending and
// distinct: what the constructor-argument pass reads. The list's
// redefinitions come in order already and the stated ones are a set: the
// runs are merged into one vector instead of a set being filled.
template <class Holds>
std::vector<ElementPair> redefinitions_with(const ElementPairSet& stated, std::span<const ImpliedRelationship> sorted,
                                            std::span<const ImpliedRelationship> links, Holds holds) {
  const auto redefining = [&](std::span<const ImpliedRelationship> list) {
    std::vector<ElementPair> pairs;
    for (const ImpliedRelationship& r : list) {
      if (r.kind == ReferenceKind::Redefinition && holds(r.source)) pairs.emplace_back(r.source, r.target);
    }
    // The links are a few passes' sorted lists one after the other: their
    // runs are merged in place (a list of many runs is sorted instead).
    constexpr std::size_t kMergedRuns = 8;
    std::vector<std::size_t> ends;
    for (std::size_t k = 1; k < pairs.size() && ends.size() <= kMergedRuns; ++k) {
      if (pairs[k] < pairs[k - 1]) ends.push_back(k);
    }
    if (ends.size() > kMergedRuns) {
      std::sort(pairs.begin(), pairs.end());
    } else {
      ends.push_back(pairs.size());
      for (std::size_t r = 0; r + 1 < ends.size(); ++r) {
        std::inplace_merge(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(ends[r]),
                           pairs.begin() + static_cast<std::ptrdiff_t>(ends[r + 1]));
      }
    }
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
  };
  const std::vector<ElementPair> listed = redefining(sorted);
  const std::vector<ElementPair> linked = redefining(links);
  std::vector<ElementPair> implied;
  implied.reserve(listed.size() + linked.size());
  std::set_union(listed.begin(), listed.end(), linked.begin(), linked.end(), std::back_inserter(implied));
  std::vector<ElementPair> out;
  out.reserve(stated.size() + implied.size());
  std::set_union(stated.begin(), stated.end(), implied.begin(), implied.end(), std::back_inserter(out));
#ifndef NDEBUG
  // In builds with checks, the runs merged are the set the stated
  // redefinitions grow into.
  ElementPairSet grown = stated;
  add_redefinitions(grown, sorted, holds);
  add_redefinitions(grown, links, holds);
  if (!std::equal(grown.begin(), grown.end(), out.begin(), out.end())) {
    throw index::InternalError("redefinitions_with: the merged runs differ from the grown set");
  }
#endif
  return out;
}

// (source, target) of the resolved rows and implied relationships of the
// specialising kinds, and the set of resolved explicit redefinitions: of
// the rows of `range`, or of the whole model when it is null.
Indexed<SpecializationPairs> specialization_pairs_of(const lower::FrozenLoweredModel& model,
                                                     std::span<const ReferenceOutcome> outcomes,
                                                     std::span<const ImpliedRelationship> implied,
                                                     const PassRange* range = nullptr) {
  if (range != nullptr) return collect_specialization_pairs(model.tables.references, outcomes, implied, *range);
  return collect_specialization_pairs(model.tables.references, outcomes, implied);
}

// In builds with assertions, `pairs` and `stated` (made from the
// references' part, see `pairs_after_references`) are what a walk of the
// references and `implied` gives over `outcomes`.
void check_pairs_walk([[maybe_unused]] const lower::FrozenLoweredModel& model,
                      [[maybe_unused]] std::span<const ReferenceOutcome> outcomes,
                      [[maybe_unused]] std::span<const ImpliedRelationship> implied,
                      [[maybe_unused]] const PassRange* range, [[maybe_unused]] const std::vector<ElementPair>& pairs,
                      [[maybe_unused]] const ElementPairSet& stated, [[maybe_unused]] const char* where) {
#ifndef NDEBUG
  auto walked = specialization_pairs_of(model, outcomes, implied, range);
  if (walked.ok() && (walked.value().pairs != pairs || walked.value().redefinitions != stated)) {
    throw index::InternalError(std::string(where) + ": the references' pairs are not those of the references");
  }
#endif
}

// The pairs of the references of `range` (all of them when null) with
// those of the relationships of `implied` whose sources lie in it after
// them: what `collect_specialization_pairs` gives over the same rows, taken
// from the references' part `references` instead of walking them again.
// The redefinitions are the references' alone.
std::vector<ElementPair> pairs_after_references(const SpecializationPairs& references,
                                                std::span<const ImpliedRelationship> implied, const PassRange* range) {
  std::vector<ElementPair> pairs;
  pairs.reserve(references.pairs.size() + implied.size());
  pairs.insert(pairs.end(), references.pairs.begin(), references.pairs.end());
  for (const ImpliedRelationship& relation : implied) {
    if (lower::is_specialization_kind(relation.kind) && (range == nullptr || range->elements.holds(relation.source))) {
      pairs.emplace_back(relation.source, relation.target);
    }
  }
  return pairs;
}

}  // namespace

// ---------------------------------------------------------------------------
// Budget, bound and aliases

namespace {

// The budget of a model with `classified` imports and exposes.
std::uint64_t iteration_budget(const lower::LoweredTables& t, std::uint64_t classified) noexcept {
  std::uint64_t base = 0;
  if (has_segment_forms(t)) base = saturating_add(t.chain_features.size(), t.name_expressions.size());
  return saturating_add(saturating_add(saturating_add(base, t.annotation_links.size()), classified), 2);
}

}  // namespace

std::uint64_t resolution_iteration_budget(const lower::FrozenLoweredModel& model) noexcept {
  std::uint64_t classified = 0;
  for (const lower::ReferenceRow& row : model.tables.references) {
    if (reference_classification(row) != 255) ++classified;
  }
  return iteration_budget(model.tables, classified);
}

Indexed<std::uint64_t> resolution_inner_bound(const lower::FrozenLoweredModel& model) {
  return name_resolution_iteration_cap(model.tables);
}

void rewrite_alias_outcomes(const lower::LoweredTables& t, std::vector<ReferenceOutcome>& outcomes,
                            std::map<std::uint32_t, std::vector<ReferenceOutcome>>& extra,
                            std::set<std::uint32_t>& rewritten, std::uint32_t first_reference) {
  const std::size_t n = t.elements.size();
  // (alias, its binding row), the last binding of an alias kept.
  std::vector<std::pair<ElementIdx, std::uint32_t>> alias_rows;
  for (std::uint32_t r = 0; r < t.references.size(); ++r) {
    if (t.references[r].kind == ReferenceKind::AliasBinding) alias_rows.emplace_back(t.references[r].element, r);
  }
  if (alias_rows.empty()) return;
  std::stable_sort(alias_rows.begin(), alias_rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto binding_row = [&](ElementIdx e) -> std::optional<std::uint32_t> {
    auto it = std::upper_bound(alias_rows.begin(), alias_rows.end(), e,
                               [](ElementIdx v, const auto& row) { return v < row.first; });
    if (it == alias_rows.begin() || std::prev(it)->first != e) return std::nullopt;
    return std::prev(it)->second;
  };
  const auto is_alias = [&](ElementIdx e) { return e < n && t.elements[e].kind == ElementKind::Alias; };
  // Each alias is decided once per call: its final outcome.
  std::unordered_map<ElementIdx, ReferenceOutcome> decided;
  std::vector<ElementIdx> walked;
  // The walk that last visited each element, made when first needed.
  std::vector<std::uint32_t> visited_in;
  std::uint32_t walk = 0;
  const auto decide = [&](ElementIdx alias) -> ReferenceOutcome {
    if (const auto it = decided.find(alias); it != decided.end()) return it->second;
    if (visited_in.empty()) visited_in.assign(n, 0);
    ++walk;
    walked.clear();
    ReferenceOutcome result = ReferenceOutcome::unresolved();
    ElementIdx e = alias;
    while (true) {
      if (const auto known = decided.find(e); known != decided.end()) {
        result = known->second;
        break;
      }
      if (!is_alias(e)) {
        result = e < n ? ReferenceOutcome::resolved(e) : ReferenceOutcome::unresolved();
        break;
      }
      const bool revisited = visited_in[e] == walk;
      visited_in[e] = walk;
      walked.push_back(e);
      const auto row = binding_row(e);
      if (revisited || !row || *row >= outcomes.size()) break;
      const ReferenceOutcome& binding = outcomes[*row];
      if (!binding.is_resolved()) {
        result = binding;
        break;
      }
      e = binding.target;
    }
    for (const ElementIdx w : walked) decided[w] = result;
    return result;
  };
  auto segments = extra.lower_bound(first_reference);
  for (std::uint32_t r = first_reference; r < t.references.size() && r < outcomes.size(); ++r) {
    const ReferenceKind kind = t.references[r].kind;
    if (kind == ReferenceKind::NamespaceImport || kind == ReferenceKind::MembershipImport) continue;
    ReferenceOutcome& outcome = outcomes[r];
    if (outcome.is_resolved() && is_alias(outcome.target)) {
      outcome = decide(outcome.target);
      if (!outcome.is_resolved()) rewritten.insert(r);
    }
    while (segments != extra.end() && segments->first < r) ++segments;
    if (segments != extra.end() && segments->first == r) {
      for (ReferenceOutcome& segment : segments->second) {
        if (segment.is_resolved() && is_alias(segment.target)) segment = decide(segment.target);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The implied-specialisation step

namespace {

// The targets of the range's `typeFeaturing` references, in row order: what
// the featuring passes read of the outcomes.
std::vector<ElementIdx> type_featuring_targets(const lower::LoweredTables& t,
                                               std::span<const ReferenceOutcome> outcomes, const PassRange& range) {
  std::vector<ElementIdx> targets;
  const std::size_t rows = std::min<std::size_t>(range.references.end, outcomes.size());
  for (std::size_t i = range.references.begin; i < rows; ++i) {
    if (t.references[i].kind != ReferenceKind::TypeFeaturing) continue;
    targets.push_back(outcomes[i].is_resolved() ? outcomes[i].target : ImpliedStepMemo::kNoTarget);
  }
  return targets;
}

// The targets of the range's typings and transition sources, in row order:
// what the specialisation roles read of the outcomes.
std::vector<ElementIdx> role_input_targets(const lower::LoweredTables& t, std::span<const ReferenceOutcome> outcomes,
                                           const PassRange& range) {
  std::vector<ElementIdx> targets;
  for (std::size_t i = range.references.begin; i < range.references.end; ++i) {
    const ReferenceKind kind = t.references[i].kind;
    if (kind != ReferenceKind::FeatureTyping && kind != ReferenceKind::TransitionSource) continue;
    targets.push_back(i < outcomes.size() && outcomes[i].is_resolved() ? outcomes[i].target
                                                                        : ImpliedStepMemo::kNoTarget);
  }
  return targets;
}

// The end redefinitions of the whole model (walked without a library base)
// through the memo's walk: between iterations the edges differ in a few
// pairs, and the update walks again only the elements they reach. In
// builds with checks the update is compared with a walk of every element.
Indexed<std::vector<ImpliedRelationship>> end_redefinitions_through_walk(const lower::LoweredTables& t,
                                                                         std::span<const ReferenceOutcome> outcomes,
                                                                         std::span<const ImpliedRelationship> derived,
                                                                         ImpliedStepMemo& memo) {
  auto edges = gather_end_feature_edges(t, outcomes, derived);
  if (!edges.ok()) return edges.error();
  if (!memo.end_walk) memo.end_walk = std::make_shared<index::EndFeatureWalk>();
  const index::PairSet redefinitions(edges.value().redefinitions.begin(), edges.value().redefinitions.end());
  auto found = memo.end_walk->update(static_cast<std::uint32_t>(t.elements.size()), t.ownership_links,
                                     edges.value().generals, redefinitions);
  if (!found.ok()) {
    memo.end_walk.reset();
    return found.error();
  }
  std::vector<ImpliedRelationship> result = end_redefinitions_as_relationships(found.value());
#ifndef NDEBUG
  auto whole = end_feature_relationships(t, edges.value());
  if (!whole.ok() || whole.value() != result) {
    throw index::InternalError("the updated end-feature walk differs from a walk of every element");
  }
#endif
  return result;
}

// The capture's end redefinitions from the library's base just made: the
// base holds the walk of every library element, so only the edges of the
// later elements are gathered (references after the range's, relationships
// of later sources), not all of them again. In builds with checks the
// result is compared with the memo's split of every edge.
Indexed<std::vector<ImpliedRelationship>> end_redefinitions_from_base(
    const index::EndFeatureBase& base, const lower::LoweredTables& t, std::span<const ReferenceOutcome> outcomes,
    std::uint32_t first_reference, std::span<const ImpliedRelationship> derived,
    [[maybe_unused]] LibraryMemo* library_memo, [[maybe_unused]] std::uint32_t library_elements) {
  std::vector<ImpliedRelationship> later;
  for (const ImpliedRelationship& relation : derived) {
    if (relation.source >= base.first && end_features_follow(relation.kind)) later.push_back(relation);
  }
  auto result = end_feature_relationships_from(base, t, outcomes, first_reference, later);
  if (!result.ok()) return result;
#ifndef NDEBUG
  auto split = end_feature_relationships(t, outcomes, derived, library_memo, library_elements);
  if (!split.ok() || split.value() != result.value()) {
    throw index::InternalError("the end features from the library's base differ from those of every edge");
  }
#endif
  return result;
}

}  // namespace

Indexed<std::vector<ImpliedRelationship>> apply_implied_specializations(const lower::FrozenLoweredModel& model,
                                                                        const ImpliedStepInput& input,
                                                                        const ImpliedAnchors& anchors) {
  const auto& t = model.tables;
  const PassRange range = input.range != nullptr ? *input.range : whole_model_range(t);
  const bool after_library = range.after_library();
  const auto in_range = [&](const ImpliedRelationship& r) { return range.elements.holds(r.source); };
  std::vector<ImpliedRelationship> out;
  if (input.range == nullptr) {
    out.assign(input.triples.begin(), input.triples.end());
  } else {
    std::copy_if(input.triples.begin(), input.triples.end(), std::back_inserter(out), in_range);
  }
  if (input.non_converged) return out;
  if (t.elements.size() > UINT32_MAX) return StorageError::capacity();
  if (after_library && input.library == nullptr) {
    throw index::InternalError("apply_implied_specializations: a pass over the workspace needs the library's shares");
  }
  const PassRange* scope = input.range;
  ImpliedStepMemo* const memo = input.memo;

  // The passes that read neither the list made so far nor each other's
  // results run on the pool beside the chain of those that do; each joins
  // the list where one thread would have appended it, so the list and any
  // error are the same. Every path out waits for the tasks, which read this
  // frame: each task's result is declared before its group, so that the
  // group's wait ends before the result it writes is destroyed.
  using Relationships = std::vector<ImpliedRelationship>;
  struct Waited {
    tbb::task_group tasks;
    ~Waited() {
      try {
        tasks.wait();
      } catch (...) {
        // Only on a path that already returns an error or unwinds.
      }
    }
  };
  // Over a workspace's few rows the passes are too short to hand to the
  // pool (a task a preempted worker holds would keep the step waiting on a
  // loaded machine): they run in place, in the same order.
  constexpr std::size_t kPoolElements = 8192;
  const bool on_pool = range.elements.size() >= kPoolElements;
  const auto start = [on_pool](Waited& waited, auto task) {
    if (on_pool) {
      waited.tasks.run(std::move(task));
    } else {
      task();
    }
  };
  std::optional<Indexed<SupertypeClosure>> closure;
  Waited closure_task;
  start(closure_task, [&] {
    ClosureInputs inputs{t.elements, t.references, input.outcomes, {}, nullptr, input.library_memo,
                         input.library_elements};
    // Over a frozen library its part of the closure stands: only the later
    // references are read.
    if (input.specialization_base != nullptr) {
      inputs.memo = nullptr;
      inputs.library = 0;
      inputs.base = input.specialization_base;
      inputs.first_reference = input.library_references;
    }
    if (memo != nullptr) inputs.previous = memo->specialization.get();
    closure.emplace(specialization_closure(inputs, false));
  });
  // Featuring, value results and the role redefinitions, in that order.
  // Each task writes its own part of the memo, and whether it kept it.
  bool featuring_reused = false;
  bool structure_reused = false;
  std::optional<Indexed<Relationships>> featuring;
  Waited featuring_task;
  start(featuring_task, [&] {
    featuring.emplace([&]() -> Indexed<Relationships> {
      Relationships made;
      std::vector<ElementIdx> targets;
      if (memo != nullptr) targets = type_featuring_targets(t, input.outcomes, range);
      if (memo != nullptr && memo->featuring && memo->featuring_targets == targets) {
        made = *memo->featuring;
        featuring_reused = true;
      } else {
        auto owners = imply_owner_type_featuring(model, scope);
        if (!owners.ok()) return owners.error();
        auto inherited = imply_inherited_featuring(model, input.outcomes, owners.value(), scope);
        if (!inherited.ok()) return inherited.error();
        append_relationships(made, inherited.value().result_expressions);
        append_relationships(made, inherited.value().multiplicities);
        append_relationships(made, owners.value());
        auto values = imply_value_reference_subsetting(model, scope);
        if (!values.ok()) return values.error();
        append_relationships(made, values.value());
        if (memo != nullptr) {
          memo->featuring_targets = std::move(targets);
          memo->featuring = made;
        }
      }
      if (memo != nullptr && !memo->role_players) {
        auto players = collect_role_players(model, scope);
        if (!players.ok()) return players.error();
        memo->role_players = std::move(players).value();
      }
      auto roles = derive_role_redefinitions(model, input.outcomes, anchors_by_code(anchors.redefinition_anchors),
                                             scope, memo != nullptr ? &*memo->role_players : nullptr);
      if (!roles.ok()) return roles.error();
      append_relationships(made, roles.value());
      return made;
    }());
  });
  // Feature chains, ports and transitions, in that order.
  std::optional<Indexed<Relationships>> structure;
  Waited structure_task;
  start(structure_task, [&] {
    structure.emplace([&]() -> Indexed<Relationships> {
      Relationships made;
      if (!range.chain_features.empty()) {
        auto chains = imply_feature_chain_expressions(model, input.outcomes, scope);
        if (!chains.ok()) return chains.error();
        append_relationships(made, chains.value().links);
      }
      if (memo != nullptr && memo->ports_and_transitions) {
        append_relationships(made, *memo->ports_and_transitions);
        structure_reused = true;
        return made;
      }
      Relationships fixed;
      auto ports = imply_port_conjugations(model, scope);
      if (!ports.ok()) return ports.error();
      append_relationships(fixed, ports.value());
      auto transitions = imply_transition_structure(model, scope);
      if (!transitions.ok()) return transitions.error();
      append_relationships(fixed, transitions.value());
      append_relationships(made, fixed);
      if (memo != nullptr) memo->ports_and_transitions = std::move(fixed);
      return made;
    }());
  });

  // Enumeration literals.
  if (memo != nullptr && memo->literals) {
    append_relationships(out, *memo->literals);
    ++memo->reused;
  } else {
    auto literals = imply_enumeration_literal_typings(model, scope);
    if (!literals.ok()) return literals.error();
    append_relationships(out, literals.value());
    if (memo != nullptr) memo->literals = std::move(literals).value();
  }

  // The library supertypes of the rule tables, decided with this
  // iteration's typings, less what an element already specialises.
  // With the base, the pass gives only what the rows that read typings
  // add: the base's rows are merged in below, not copied into each
  // iteration's list.
  TypingTargets typing_targets = collect_typing_targets(model, input.outcomes, range);
  Indexed<Relationships> rules = Relationships();
  const bool rules_kept = memo != nullptr && memo->rules && memo->typing_elements == typing_targets.elements &&
                          memo->typing_targets == typing_targets.targets;
  if (!rules_kept) {
    rules = input.rules != nullptr ? imply_typed_rule_supertypes(model, anchors, typing_targets, *input.rules)
                                   : imply_rule_table_supertypes(model, anchors, &typing_targets, range);
  }
  closure_task.tasks.wait();
  if (!closure->ok()) return closure->error();
  if (!rules.ok()) return rules.error();
  if (rules_kept) {
    ++memo->reused;
  } else if (memo != nullptr) {
    memo->typing_elements = std::move(typing_targets.elements);
    memo->typing_targets = std::move(typing_targets.targets);
    memo->rules = std::move(rules).value();
  }
  {
    // The rules the closure lets through are asked of it one by one; with
    // the rules kept and a closure of the same direct supertypes (so the
    // same answers) they are those of the last call. In builds with checks
    // they are asked again and compared.
    const bool passed_kept = rules_kept && memo->passed_rules && memo->specialization &&
                             *memo->specialization == closure->value();
    const auto passed = [&] {
      Relationships through;
      // Most rules name one of a few library types: what each component
      // reaches of those is found once, not walked again per rule.
      SupertypeReachMemo reach(closure->value());
      const auto emit = [&](const ImpliedRelationship& rule) {
        if (closure->value().on_cycle(rule.source) || reach.reaches(rule.source, rule.target)) return;
        through.push_back(rule);
      };
      const Relationships& made = memo != nullptr ? *memo->rules : rules.value();
      // The union of the base's rows and the typed ones, in order.
      const std::span<const ImpliedRelationship> untyped =
          input.rules != nullptr ? std::span<const ImpliedRelationship>(input.rules->untyped)
                                 : std::span<const ImpliedRelationship>();
      auto a = untyped.begin();
      auto b = made.begin();
      while (a != untyped.end() || b != made.end()) {
        if (b == made.end() || (a != untyped.end() && *a < *b)) {
          emit(*a++);
        } else if (a == untyped.end() || *b < *a) {
          emit(*b++);
        } else {
          emit(*a++);
          ++b;
        }
      }
      return through;
    };
    if (passed_kept) {
#ifndef NDEBUG
      if (passed() != *memo->passed_rules) {
        throw index::InternalError("apply_implied_specializations: the kept rules differ from those the closure passes");
      }
#endif
      append_relationships(out, *memo->passed_rules);
      ++memo->reused;
    } else if (memo != nullptr) {
      memo->passed_rules = passed();
      append_relationships(out, *memo->passed_rules);
    } else {
      append_relationships(out, passed());
    }
  }
  if (memo != nullptr) memo->specialization = std::make_shared<const SupertypeClosure>(std::move(closure->value()));

  // End features, over what is known so far. The walk reads the library's
  // relationships too: past the library, those the library's range gave,
  // after the range's own (each element's in the same order).
  if (!t.ownership_links.empty() && after_library && input.library->end_feature_base) {
    // The library's walk stands: only the workspace's edges are walked.
    auto ends = end_feature_relationships_from(*input.library->end_feature_base, t, input.outcomes,
                                               range.references.begin, out);
    if (!ends.ok()) return ends.error();
    std::copy_if(ends.value().begin(), ends.value().end(), std::back_inserter(out), in_range);
  } else if (!t.ownership_links.empty()) {
    if (input.capture != nullptr) {
      input.capture->end_feature_input = out;
      if (input.library_memo != nullptr && input.library_elements != 0) {
        auto base = library_end_feature_base(t, input.outcomes, out, *input.library_memo, input.library_elements);
        if (!base.ok()) return base.error();
        input.capture->end_feature_base = std::move(base).value();
      }
    }
    std::vector<ImpliedRelationship> known;
    if (after_library) {
      known.reserve(out.size() + input.library->end_feature_input.size());
      known = out;
      known.insert(known.end(), input.library->end_feature_input.begin(), input.library->end_feature_input.end());
    }
    const std::span<const ImpliedRelationship> derived = after_library ? std::span(known) : std::span(out);
    const bool library_base = input.library_memo != nullptr && input.library_elements != 0;
    const index::EndFeatureBase* captured =
        input.capture != nullptr && !after_library ? input.capture->end_feature_base.get() : nullptr;
    Indexed<std::vector<ImpliedRelationship>> ends = std::vector<ImpliedRelationship>{};
    if (captured != nullptr && captured->first == range.elements.end) {
      ends = end_redefinitions_from_base(*captured, t, input.outcomes, range.references.end, derived,
                                         input.library_memo, input.library_elements);
    } else if (memo != nullptr && !library_base && !after_library) {
      ends = end_redefinitions_through_walk(t, input.outcomes, derived, *memo);
    } else {
      ends = end_feature_relationships(t, input.outcomes, derived, input.library_memo, input.library_elements);
    }
    if (!ends.ok()) return ends.error();
    if (input.range == nullptr) {
      append_relationships(out, ends.value());
    } else {
      std::copy_if(ends.value().begin(), ends.value().end(), std::back_inserter(out), in_range);
    }
  }

  // Objectives redefine the objectives of the general cases.
  {
    Indexed<SpecializationPairs> pairs = SpecializationPairs{};
    if (input.reference_pairs != nullptr) {
      pairs.value().pairs = pairs_after_references(*input.reference_pairs, out, input.range);
    } else {
      pairs = specialization_pairs_of(model, input.outcomes, out, input.range);
    }
    if (!pairs.ok()) return pairs.error();
    const ElementPairSet& stated =
        input.reference_pairs != nullptr ? input.reference_pairs->redefinitions : pairs.value().redefinitions;
    if (input.reference_pairs != nullptr) {
      check_pairs_walk(model, input.outcomes, out, input.range, pairs.value().pairs, stated,
                       "apply_implied_specializations");
    }
    // Between two iterations the pairs differ in a few rows: where the pass
    // reads none of them, it gives its last relationships.
    auto objectives = derive_objective_redefinitions(model, pairs.value().pairs, stated, scope,
                                                     after_library ? &input.library->objectives : nullptr,
                                                     input.capture != nullptr ? &input.capture->objectives : nullptr,
                                                     memo != nullptr ? &memo->objectives : nullptr);
    if (!objectives.ok()) return objectives.error();
    append_relationships(out, objectives.value());
  }

  // Cross subsettings of the nested declarations of end usages (what the
  // pass kept counts among the step's reuses).
  {
    const std::uint64_t kept = memo != nullptr ? memo->crossings.reused : 0;
    auto crossings = imply_end_cross_subsettings(model, input.outcomes, out, scope,
                                                 memo != nullptr ? &memo->crossings : nullptr);
    if (!crossings.ok()) return crossings.error();
    append_relationships(out, crossings.value());
    if (memo != nullptr) memo->reused += memo->crossings.reused - kept;
  }

  featuring_task.tasks.wait();
  if (!featuring->ok()) return featuring->error();
  append_relationships(out, featuring->value());
  if (featuring_reused) ++memo->reused;

  // Role specialisations over what is implied so far. The pass reads which
  // elements reach an anchor, in whatever order the relationships come:
  // the list is put in order once, at the end.
  const std::vector<SpecializationRole>* roles = nullptr;
  if (memo != nullptr) {
    std::vector<ElementIdx> targets = role_input_targets(t, input.outcomes, range);
    if (memo->roles && memo->role_targets == targets) {
      ++memo->reused;
    } else {
      auto assigned = assign_specialization_roles(model, input.outcomes, &range);
      if (!assigned.ok()) return assigned.error();
      memo->role_targets = std::move(targets);
      memo->roles = std::move(assigned).value();
    }
    roles = &*memo->roles;
  }
  auto role_specializations = imply_role_specializations(
      model, input.outcomes, out, anchors_by_code(anchors.role_anchors), scope,
      after_library ? &input.library->roles : nullptr, input.capture != nullptr ? &input.capture->roles : nullptr,
      roles);
  if (!role_specializations.ok()) return role_specializations.error();
  append_relationships(out, role_specializations.value());

  structure_task.tasks.wait();
  if (!structure->ok()) return structure->error();
  append_relationships(out, structure->value());
  if (structure_reused) ++memo->reused;

  finish_relationships(out);
  return out;
}

// ---------------------------------------------------------------------------
// The loop and the record

namespace {

// A digest of a list of rows: BLAKE3 over its length and the fields a
// comparison of the rows reads, taken in batches of words. Equal lists have
// equal digests; lists that differ have different ones but for a collision
// of a cryptographic hash. `finish` ends it before it is compared. A batch
// spans sixteen of the hash's chunks, so that the hash takes them side by
// side; the batch is held only while the digest is made.
class RowDigest {
 public:
  void add(std::uint64_t word) {
    if (words_.empty()) words_.resize(kBatchWords);
    words_[used_++] = word;
    if (used_ == kBatchWords) flush();
  }
  void finish() noexcept {
    flush();
    std::vector<std::uint64_t>().swap(words_);
    digest_ = hasher_.finalize();
  }
  friend bool operator==(const RowDigest& a, const RowDigest& b) noexcept { return a.digest_ == b.digest_; }

 private:
  static constexpr std::size_t kBatchWords = 16 * 1024 / sizeof(std::uint64_t);
  void flush() noexcept {
    if (used_ != 0) hasher_.update(words_.data(), used_ * sizeof(std::uint64_t));
    used_ = 0;
  }
  sysml_source::Blake3Hasher hasher_;
  std::vector<std::uint64_t> words_;
  std::size_t used_ = 0;
  sysml_source::Digest32 digest_{};
};

// An imported-member table as the cycle test compares it: a digest of its
// own layer (each key and its members, in order), with the base and lent
// tables it reads held, so that no other table can take their place. The
// saved state is read many iterations later, when the tables it saw are
// gone: kept as they are, it would hold one more copy of the largest tables
// of the run the whole time. A table with borrowing scopes, whose loans
// the digest does not read, is kept as it is.
class ImportedTableDigest {
 public:
  explicit ImportedTableDigest(const ScopeMemberTable& table) : base_(table.base()), lent_(table.lent()) {
    if (table.loan_count() != 0) {
      kept_ = table;
      return;
    }
    const auto& keys = table.keys();
    rows_.add(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::span<const ElementIdx> members = table.members_at(k);
      rows_.add((std::uint64_t{keys[k].scope_code} << 32) | keys[k].name);
      rows_.add(members.size());
      for (const ElementIdx m : members) rows_.add(m);
    }
    rows_.finish();
  }
  friend bool operator==(const ImportedTableDigest& a, const ImportedTableDigest& b) noexcept {
    if (a.kept_ || b.kept_) return a.kept_ && b.kept_ && *a.kept_ == *b.kept_;
    return a.base_ == b.base_ && a.lent_ == b.lent_ && a.rows_ == b.rows_;
  }

 private:
  std::shared_ptr<const ScopeMemberTable> base_;
  std::shared_ptr<const ScopeMemberTable> lent_;
  RowDigest rows_;
  std::optional<ScopeMemberTable> kept_;
};

// The outcomes as their equality reads them (no other field).
void add_outcomes(RowDigest& digest, std::span<const ReferenceOutcome> results) {
  digest.add(results.size());
  for (const ReferenceOutcome& o : results) {
    const auto tag = std::uint64_t{static_cast<std::uint8_t>(o.tag)};
    if (o.tag == ReferenceOutcomeTag::Resolved) {
      digest.add((tag << 32) | o.target);
    } else if (o.tag == ReferenceOutcomeTag::Ambiguous) {
      digest.add((tag << 32) | o.first_candidate);
      digest.add(o.candidate_count);
    } else {
      digest.add(tag << 32);
    }
  }
}

RowDigest outcomes_digest(std::span<const ReferenceOutcome> results) {
  RowDigest digest;
  add_outcomes(digest, results);
  digest.finish();
  return digest;
}

// A list of implied relationships as the loop compares it with another
// when the other is gone: a digest of its length and of every row.
RowDigest implied_list_digest(std::span<const ImpliedRelationship> list) {
  RowDigest digest;
  digest.add(list.size());
  for (const ImpliedRelationship& r : list) {
    digest.add((std::uint64_t{static_cast<std::uint8_t>(r.kind)} << 32) | r.source);
    digest.add(r.target);
  }
  digest.finish();
  return digest;
}

// From this many rows a list that the loop only compares with the next
// iteration's is kept as its length and digest, not as it is: the previous
// iteration's list of relationships, let go of before the passes make the
// next one, and the outcomes the passes read, held through the next run of
// the driver. Over a workspace of a very deep expression they are hundreds
// of thousands of rows beside the build's largest tables. Shorter lists
// (the standard library's are a few tens of thousands) are kept and
// compared as they are, which costs less than their digests. Checked builds
// keep lists from a thousand rows as digests (and compare them whole as
// well), so that the builds of their tests take both ways.
#ifdef NDEBUG
constexpr std::size_t kDigestedListRows = std::size_t{1} << 16;
#else
constexpr std::size_t kDigestedListRows = std::size_t{1} << 10;
#endif

// What one iteration hands to the next, as the cycle test compares it. The
// inherited members are kept as they are (a copy shares their rows); the
// imported tables and the lists of the whole model (the relationships, the
// outcomes and the per-element rows of the inherited members) as digests,
// so that the saved state holds no second copy of them while the later
// iterations run.
struct IterationSnapshot {
  RowDigest implied;
  ImportedTableDigest imported_all;
  ImportedTableDigest imported_public;
  ScopeMemberTable inherited;
  RowDigest inheritance;
  RowDigest outcomes;

  /// `list`: the digest of the relationships (`implied_list_digest`).
  IterationSnapshot(RowDigest list, const ScopeMemberTable& all, const ScopeMemberTable& public_members,
                    const InheritanceTable& table, std::span<const ReferenceOutcome> results)
      : implied(std::move(list)), imported_all(all), imported_public(public_members), inherited(table.members) {
    inheritance.add(table.representatives.size());
    for (const std::optional<ElementIdx>& r : table.representatives) {
      inheritance.add(r ? std::uint64_t{*r} + 1 : 0);
    }
    inheritance.add(table.renamed.size());
    for (const RenamedRedefinition& r : table.renamed) {
      inheritance.add((std::uint64_t{r.member} << 32) | r.owner);
      inheritance.add((std::uint64_t{r.feature} << 32) | r.name);
    }
    inheritance.add(table.renamed_members.size());
    for (const std::uint64_t bits : table.renamed_members) inheritance.add(bits);
    add_outcomes(outcomes, results);
    inheritance.finish();
    outcomes.finish();
  }
  friend bool operator==(const IterationSnapshot& a, const IterationSnapshot& b) {
    return a.implied == b.implied && a.outcomes == b.outcomes && a.inheritance == b.inheritance &&
           a.imported_all == b.imported_all && a.imported_public == b.imported_public && a.inherited == b.inherited;
  }
};

// The relationships of a sorted list that the sorted seed list lacks (a
// relationship the list holds twice is matched with as many in the seed).
// The lists are mostly short beside the seed: each finds its place in the
// seed by galloping from the last one's, not by a walk of the seed.
std::vector<ImpliedRelationship> beyond_seed(std::span<const ImpliedRelationship> list,
                                             std::span<const ImpliedRelationship> seed) {
  std::vector<ImpliedRelationship> out;
  std::span<const ImpliedRelationship> rest = seed;
  for (const ImpliedRelationship& r : list) {
    // A list the seed holds whole (a pass over the library's own range)
    // meets each of its rows next in the seed: no search is begun for it.
    if (rest.empty() || !(rest.front() == r)) rest = rest.subspan(rows_before(rest, r));
    if (!rest.empty() && rest.front() == r) {
      rest = rest.subspan(1);
      continue;
    }
    out.push_back(r);
  }
  return out;
}

// Two sorted lists without repeats as one.
std::vector<ImpliedRelationship> merge_sorted(std::span<const ImpliedRelationship> a,
                                              std::span<const ImpliedRelationship> b) {
  std::vector<ImpliedRelationship> out;
  out.reserve(a.size() + b.size());
  merge_into(a, b, out);
  return out;
}

// Three sorted lists without repeats as one: the two shorter ones first,
// then the longest (a library's list) in runs.
std::vector<ImpliedRelationship> merge_sorted(std::span<const ImpliedRelationship> a,
                                              std::span<const ImpliedRelationship> b,
                                              std::span<const ImpliedRelationship> c) {
  if (a.empty()) return merge_sorted(b, c);
  if (b.empty()) return merge_sorted(a, c);
  if (c.empty()) return merge_sorted(a, b);
  std::span<const ImpliedRelationship> lists[] = {a, b, c};
  std::sort(std::begin(lists), std::end(lists), [](const auto& x, const auto& y) { return x.size() > y.size(); });
  std::vector<ImpliedRelationship> shorter;
  shorter.reserve(lists[1].size() + lists[2].size());
  merge_into(lists[1], lists[2], shorter);
  std::vector<ImpliedRelationship> out;
  out.reserve(lists[0].size() + shorter.size());
  merge_into(lists[0], shorter, out);
  return out;
}

// Merges relationships into a list sorted without repeats, as
// `merge_implied_relationships` does with such a list. The additions the
// list holds already are dropped first (each found by galloping from the
// last one's place); where the list has room for the rest they are merged
// in place from the back, so that the rows before the first new one stay
// where they are and no second list is made.
void merge_into_sorted(std::vector<ImpliedRelationship>& list, std::vector<ImpliedRelationship> additions) {
  normalize_implied_relationships(additions);
  if (additions.empty()) return;
  if (list.empty()) {
    list = std::move(additions);
    return;
  }
  std::size_t fresh = 0;
  std::span<const ImpliedRelationship> rest = list;
  for (const ImpliedRelationship& r : additions) {
    rest = rest.subspan(rows_before(rest, r));
    if (!rest.empty() && rest.front() == r) continue;
    additions[fresh++] = r;
  }
  additions.resize(fresh);
  if (additions.empty()) return;
  if (list.capacity() - list.size() < additions.size()) {
    std::vector<ImpliedRelationship> merged;
    merged.reserve(list.size() + additions.size());
    merge_into(list, additions, merged);
    list.swap(merged);
    return;
  }
#ifndef NDEBUG
  // In builds with checks, the merge in place is the merge into a new list.
  std::vector<ImpliedRelationship> expected;
  merge_into(list, additions, expected);
#endif
  merge_into_head(list, list.size(), additions);
#ifndef NDEBUG
  if (list != expected) throw index::InternalError("merge_into_sorted: the merge in place differs from a new list's");
#endif
}

// Whether a reference of the range is written as a chain or with pins.
bool has_segment_forms_in(const lower::LoweredTables& t, const PassRange& range) {
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (!row.steps.empty() || row.segment_marks.has_value()) return true;
  }
  return false;
}

// The anchors as a build compares them with those a library share was made
// with: every lookup, without the name map they were found through.
ImpliedAnchors anchor_lookups(const ImpliedAnchors& anchors) {
  ImpliedAnchors lookups;
  lookups.annotated_element_anchor = anchors.annotated_element_anchor;
  lookups.library_metaclasses = anchors.library_metaclasses;
  lookups.rule_anchors = anchors.rule_anchors;
  lookups.redefinition_anchors = anchors.redefinition_anchors;
  lookups.role_anchors = anchors.role_anchors;
  return lookups;
}

ComputedTypeTable computed_types_of(const index::RangeTable<TypingEntry>& entries) {
  ComputedTypeTable table;
  table.rows = entries.rows;
  table.values.reserve(entries.values.size());
  for (const TypingEntry& entry : entries.values) table.values.push_back(index::EffectiveTyping{entry.type, std::nullopt});
  return table;
}

// Records of the library's range, then of the workspace's (each sorted by
// an element of its own range, so the whole stays sorted).
template <class Record>
void append_records(std::vector<Record>& into, const std::vector<Record>& library, std::vector<Record> workspace) {
  into = library;
  into.insert(into.end(), std::make_move_iterator(workspace.begin()), std::make_move_iterator(workspace.end()));
}

// The computed types an iteration's passes read: the whole model's table,
// or the workspace's rows over the library's.
struct IterationTypes {
  ComputedTypeTable workspace;
  std::shared_ptr<const LibraryTypingShares> library;
  // Over the whole model: each element's row made as the passes read it.
  std::shared_ptr<const ComputedTypeRows> rows;
  [[nodiscard]] ComputedTypeView view(ElementIdx first) const {
    if (rows) return ComputedTypeView(*rows);
    return library ? ComputedTypeView(library->types, first, workspace) : ComputedTypeView(workspace);
  }
};

class ResolutionBuilder {
 public:
  ResolutionBuilder(const lower::FrozenLoweredModel& model, const ResolutionSeed* seed,
                    std::span<const ScopeMemberPair> extra, const index::CancellationToken* cancellation,
                    bool workspace_passes = true, bool every_step = false)
      : model_(model),
        t_(model.tables),
        extra_(extra),
        cancellation_(cancellation),
        workspace_passes_(workspace_passes),
        every_step_(every_step) {
    if (seed != nullptr && seed_matches_model(*seed, model)) {
      seed_ = seed;
      base_ = library_base_of_matching(seed, model);
      if (base_) {
        import_base_.all = base_->imported_all;
        import_base_.public_members = base_->imported_public;
        import_base_.elements = base_->elements;
        import_base_.memo = base_->memo;
        import_base_.children_all = base_->child_namespaces(true);
        import_base_.children_public = base_->child_namespaces(false);
      }
    }
  }

  /// Whether the driver gave library references other outcomes than the
  /// seed's (a build that stops converging may): the shares do not stand,
  /// and the build is made again over the whole model.
  [[nodiscard]] bool library_outcomes_changed() const noexcept { return library_outcomes_changed_; }

  /// What the library's own build kept of its last iteration, for the
  /// shares this build makes over the library's range (read only where that
  /// range is the whole model the library's build walked).
  void start_from_library_step(const LibraryStepState* step) noexcept { library_step_ = step; }

  /// Starts on `tasks` the library's shares a build on the seed asks for
  /// under the seed's list alone (those read only the seed's outcomes and
  /// list), so that they are made while the build itself runs; whichever
  /// makes a share first keeps it, and both make the same. For the build
  /// that fills a new stratum's shares: `run` must follow, and the tasks must
  /// be waited for before the builder goes.
  void start_library_shares(tbb::task_group& tasks) {
    if (t_.elements.size() > UINT32_MAX || t_.references.size() > UINT32_MAX) return;
    anchors_ = anchors_of_model();
    prepared_ = choose_ranges();
    if (prepared_->has_value() || !restricted_) return;
    // Nothing below writes what these read (the model, the seed, the
    // anchors, the ranges and the library's facts).
    const std::span<const ReferenceOutcome> outcomes = seed_->outcomes;
    tasks.run([this, outcomes] { (void)typing_share(outcomes, {}); });
    // The redefinition share makes the parameter share first (and reads
    // the pairs it made).
    tasks.run([this, outcomes] { (void)redefinition_share(outcomes, {}); });
    early_shares_ = &tasks;
  }

  Indexed<std::optional<ResolutionResults>> run() {
    if (t_.elements.size() > UINT32_MAX || t_.references.size() > UINT32_MAX) return StorageError::capacity();
    // Anchors and the relationships every element starts with (found
    // already when the library's shares were started).
    if (!prepared_) {
      anchors_ = resolve_implied_rule_anchors(model_);
      if (auto error = choose_ranges()) return *error;
    } else if (*prepared_) {
      return **prepared_;
    }
    auto start = loop_start();
    if (!start.ok()) return start.error();
    auto loop = iterate(std::move(start).value());
    if (loop.ok() && loop.value()) keep_library_step();
    rule_base_ = RuleTableBase{};
    release_iteration_state();
    release_freed();
    if (!loop.ok()) return loop.error();
    if (!loop.value()) return std::optional<ResolutionResults>();
    if (auto error = library_defaults()) return *error;
    release_pass_state();
    if (common::heap_kept_tight()) release_freed();
    if (cancelled()) return std::optional<ResolutionResults>();
    if (auto error = type_index_step(record_)) return *error;
    keep_drafted_shares();
    record_.counts = counts_;
    return std::optional<ResolutionResults>(std::move(record_));
  }

  /// Makes the library's shares over the library's own model from where the
  /// library's own build ended (`library`, its final record, and the step
  /// state `start_from_library_step` gave) instead of running the driver
  /// again. The driver on the library's own seed gives the seed's outcomes
  /// and, of relationships, only what references to aliases imply (what it
  /// implies by name is of later references' elements, and there are none):
  /// one iteration's passes from those, the passes after the loop and the
  /// type index step over the library's final record make the shares under
  /// the keys the whole build makes them under. False when the build cannot
  /// start there (the caller then runs the build); `start_library_shares`
  /// must come first.
  Indexed<bool> run_from_library_end(const ResolutionResults& library) {
    if (!prepared_) return false;
    if (*prepared_) return **prepared_;
    if (library_step() == nullptr || !base_ || library.non_converged ||
        !reference_outcomes_equal(library.outcomes, seed_->outcomes) ||
        library.implied_relationships != seed_->implied_relationships) {
      return false;
    }
    // The specialization closure of the library's last step followed the
    // library's references over the same outcomes as the record's: it is the
    // frozen closure the step below extends, and every build on the stratum
    // reads.
    base_->offer_closure(FrozenClosure::Specialization, library_step()->memo.specialization);
    auto start = loop_start();
    if (!start.ok()) return start.error();
    if (cancelled()) return true;
    auto triples = library_alias_relationships();
    if (!triples.ok()) return triples.error();
    ResolutionResults record;
    record.implied_anchors = anchors_;
    record.outcomes = library.outcomes;
    record.extra_outcomes = library.extra_outcomes;
    if (auto error = implied_step(record, triples.value())) return *error;
    record_ = std::move(record);
    rule_base_ = RuleTableBase{};
    release_iteration_state();
    if (auto error = library_defaults()) return *error;
    release_pass_state();
    if (cancelled()) return true;
    if (auto error = type_index_step(library)) return *error;
    return true;
  }

 private:
  // The anchors of the model. Over the library's own model, from where its
  // own build ended, they are those its record keeps (found over the same
  // model, with their name map): taken, not found again.
  ImpliedAnchors anchors_of_model() const {
    if (library_step_ != nullptr && seed_ != nullptr && seed_->library && &seed_->library->model == &model_) {
      const ImpliedAnchors& kept = seed_->library->resolution.implied_anchors;
      if (kept.names.built()) {
#ifndef NDEBUG
        // In builds with checks, they are the anchors found anew.
        if (!(kept == resolve_implied_rule_anchors(model_))) {
          throw index::InternalError("anchors_of_model: the library record's anchors are not those of its model");
        }
#endif
        return kept;
      }
    }
    return resolve_implied_rule_anchors(model_);
  }

  // What the driver implies through the library's references to aliases
  // over the seed's outcomes, in the order it hands them on: made into the
  // memo, where the driver of every build on the seed reads it.
  Indexed<std::vector<ImpliedRelationship>> library_alias_relationships() const {
    const lower::LayeredView<lower::ReferenceRow> references(t_.references);
    const std::span<const ReferenceOutcome> outcomes = seed_->outcomes;
    std::vector<std::uint32_t> alias_rows;
    for (std::uint32_t r = 0; r < t_.references.size(); ++r) {
      if (t_.references[r].kind == ReferenceKind::AliasBinding) alias_rows.push_back(r);
    }
    auto cycle = find_alias_cycle_members(t_.elements.size(), references, outcomes, &alias_rows);
    if (!cycle.ok()) return cycle.error();
    const auto seeded = static_cast<std::uint32_t>(outcomes.size());
    const auto kept = base_->memo->frozen_relationships(0, [&] {
      return imply_alias_target_relationships(lower::LayeredView<lower::ElementRow>(t_.elements),
                                              references.first(seeded), outcomes.first(seeded), cycle.value(),
                                              &alias_rows);
    });
    return merge_implied_relationships({}, *kept);
  }

  // What the iterations start from: the rule-table supertypes and the
  // payload links of the walked range, the seed's list and the library's
  // payload links beyond it; and the builder's marks, chains and segment
  // forms, which the passes of every iteration read.
  Indexed<std::vector<ImpliedRelationship>> loop_start() {
    auto rules = imply_rule_table_supertypes(model_, anchors_, nullptr, walked(), &rule_base_);
    if (!rules.ok()) return rules.error();
    std::vector<ImpliedRelationship> start = std::move(rules).value();
    const auto payload_marked = [](const lower::RareDetail& rare) { return rare.transition_payload != 0; };
    if (restricted_ ? facts_->payloads || workspace_details_any(payload_marked) : any_detail(payload_marked)) {
      auto payloads = imply_transition_payload_subsetting(model_, scope());
      if (!payloads.ok()) return payloads.error();
      append_relationships(start, payloads.value().links);
      // Every iteration adds the links again, and the passes after the
      // iterations read the same pass (model and range alone).
      payloads_ = std::move(payloads).value();
    }
    finish_relationships(start);
    excluded_ = collect_excluded();
    mark_invocations();
    for (const lower::ChainFeatures& row : t_.chain_features) chain_pairs_.emplace_back(row.third, row.second);
    segment_forms_ = restricted_ ? facts_->segment_forms || has_segment_forms_in(t_, workspace_range_)
                                 : has_segment_forms(t_);
    if (restricted_) {
      // Sorted runs: merged, not sorted again. The library's part is its
      // converged list: the seed's and the payload links every iteration
      // adds. (The library's rule-table supertypes beyond it are where the
      // library's own build started, and its iterations dropped them: a
      // start with them would only take an outer iteration to drop them
      // again.)
      start = merge_sorted(start, seed_->implied_relationships, facts_->payload_additions);
    } else {
      if (seed_ != nullptr) append_relationships(start, seed_->implied_relationships);
      finish_relationships(start);
    }
    return start;
  }

  using Error = std::optional<StorageError>;

  bool cancelled() const { return cancellation_ != nullptr && cancellation_->is_cancelled(); }

  // The name resolution of an iteration frees its work tables in pieces
  // the passes after it do not fit (they make tables of other sizes), and
  // the loop's end frees the iterations' state before the steps after it:
  // in a large model the heaps then hold hundreds of megabytes of freed
  // pages while the build runs on fresh ones, and its resident peak is that
  // much above its heap. A large model's build hands those pages back at
  // these two points; one that keeps its heap tight (see the analysis
  // stage) also at the start of each iteration and of the type index (the
  // iteration's passes and the library defaults free as much again, and
  // the next tables are made on other threads' heaps). What is handed back
  // and then reused costs a fault again, so a small build (the editor's
  // builds, a check of a few files) keeps them, as the heap's settings ask:
  // there the faults would show and the memory would not.
  void release_freed() const {
    if (build_releases_freed_memory(t_)) common::release_freed_memory();
  }

  // What only the iterations read: the driver's state handed from one run
  // to the next and what the passes of one iteration keep for the next.
  // Dropped once the loop ends, before the passes after it run (the record
  // holds what it needs of each).
  void release_iteration_state() {
    last_step_.reset();
    linked_.reset();
    linked_closure_.reset();
    conjugation_.reset();
    conjugation_inheritance_.reset();
    conjugation_own_members_.reset();
    linked_own_members_ = ScopeMemberTable();
    previous_names_.reset();
    start_.reset();
    import_cache_ = ImportContributionCache();
    run_cache_ = NameRunCache();
    step_memo_ = ImpliedStepMemo();
    supertype_rows_.reset();
  }

  // What the passes after the loop read and the type index does not.
  void release_pass_state() {
    typings_memo_ = TypingsMemo();
    typings_library_.reset();
    parameter_facts_.reset();
    callee_results_.reset();
    payloads_.reset();
    step_pairs_.reset();
    // (The memo names the facts it was made with.)
    parameter_memo_ = ParameterPassMemo();
  }

  // Whether the rare values of some detail (of the model, of the
  // workspace) satisfy `predicate`, which asks for a mark the default
  // record lacks: a detail without a box reads that record, and is passed
  // over without reading it.
  template <class Predicate>
  bool any_detail(Predicate predicate) const {
    check_rare_predicate(predicate);
    return std::any_of(t_.details.begin(), t_.details.end(),
                       [&](const lower::ElementDetail& d) { return d.rare_box.boxed() && predicate(d.rare()); });
  }

  template <class Predicate>
  bool workspace_details_any(Predicate predicate) const {
    check_rare_predicate(predicate);
    for (ElementIdx e = workspace_range_.elements.begin; e < workspace_range_.elements.end && e < t_.details.size(); ++e) {
      const lower::ElementDetail& d = t_.details[e];
      if (d.rare_box.boxed() && predicate(d.rare())) return true;
    }
    return false;
  }

  // In builds with checks, the default record satisfies no predicate the
  // two above are asked.
  template <class Predicate>
  static void check_rare_predicate([[maybe_unused]] const Predicate& predicate) {
#ifndef NDEBUG
    if (predicate(lower::RareDetail{})) {
      throw index::InternalError("resolution build: a detail predicate holds for the default record");
    }
#endif
  }

  std::vector<ElementIdx> collect_excluded() const {
    // Elements the own-member tables leave out: the implied elements lowering
    // makes for a transition's trigger payload and link (never named).
    return {};
  }

  // ---------------------------------------------------------------------
  // The workspace's rows and the library's shares

  // On a seed with shares, the passes walk the workspace's rows and take
  // the library's part from the shares; otherwise they walk everything.
  Error choose_ranges() {
    if (!workspace_passes_ || seed_ == nullptr || seed_->pass_shares == nullptr || seed_->element_count == 0) {
      return std::nullopt;
    }
    auto ranges = split_library_range(t_, seed_->element_count, static_cast<std::uint32_t>(seed_->covered_references()));
    library_range_ = ranges.first;
    workspace_range_ = ranges.second;
    auto facts = library_share<LibraryFacts>(ShareStep::Facts, {}, [&] { return make_facts(); });
    if (!facts.ok()) return facts.error();
    // The library's shares stand only for the anchors they were made with.
    if (facts.value()->anchors != anchor_lookups(anchors_)) return std::nullopt;
    facts_ = std::move(facts).value();
    restricted_ = true;
    return std::nullopt;
  }

  // The range the passes walk, as a pointer (null: the whole model) and as
  // a value.
  const PassRange* scope() const { return restricted_ ? &workspace_range_ : nullptr; }
  PassRange walked() const { return restricted_ ? workspace_range_ : whole_model_range(t_); }
  ElementIdx first_walked() const { return restricted_ ? workspace_range_.elements.begin : 0; }

  // Whether the library's outcomes of an iteration are the seed's, which
  // the shares were made from.
  bool library_outcomes_hold(std::span<const ReferenceOutcome> outcomes) const {
    const std::size_t covered = seed_->covered_references();
    return outcomes.size() >= covered &&
           reference_outcomes_equal(outcomes.first(covered), std::span(seed_->outcomes).first(covered));
  }

  // The share kept for a step, made over the library's range when there is
  // none yet.
  template <class T, class Make>
  Indexed<std::shared_ptr<const T>> library_share(ShareStep step, std::span<const ImpliedRelationship> key,
                                                  Make make) {
    LibraryPassShares& shares = *seed_->pass_shares;
    if (auto found = shares.find(static_cast<std::uint32_t>(step), key)) return std::static_pointer_cast<const T>(found);
    Indexed<T> made = make();
    if (!made.ok()) return made.error();
    auto kept = shares.keep(static_cast<std::uint32_t>(step), key, std::make_shared<const T>(std::move(made).value()));
    return std::static_pointer_cast<const T>(kept);
  }

  // The library's relationships under a key: the seed's list and the
  // library's relationships beyond it.
  std::span<const ImpliedRelationship> library_list(std::span<const ImpliedRelationship> additions,
                                                    std::vector<ImpliedRelationship>& storage) const {
    if (additions.empty()) return seed_->implied_relationships;
    storage = merge_sorted(seed_->implied_relationships, additions);
    return storage;
  }

  std::vector<ImpliedRelationship> library_beyond_seed(std::span<const ImpliedRelationship> list) const {
    return beyond_seed(list, seed_->implied_relationships);
  }

  Indexed<LibraryFacts> make_facts() {
    const PassRange& lib = library_range_;
    LibraryFacts facts;
    for (ElementIdx e = lib.elements.begin; e < lib.elements.end; ++e) {
      // (A detail without a box reads the default record, which marks
      // neither.)
      if (e < t_.details.size() && t_.details[e].rare_box.boxed()) {
        const lower::RareDetail& rare = t_.details[e].rare();
        facts.payloads = facts.payloads || rare.transition_payload != 0;
        facts.transition_successions = facts.transition_successions || rare.transition_succession != 0;
      }
      facts.successions = facts.successions || t_.elements[e].kind == ElementKind::Succession;
    }
    facts.segment_forms = has_segment_forms_in(t_, lib);
    for (std::uint32_t r = lib.references.begin; r < lib.references.end; ++r) {
      if (reference_classification(t_.references[r]) != 255) ++facts.classified_count;
    }
    facts.classified = facts.classified_count != 0;
    // Over the library's own model its own build marked the same rows (in
    // builds with checks they are marked again and compared).
    const bool marked = library_step_ != nullptr && lib == whole_model_range(t_) &&
                        library_step_->invocation_marks.size() == lib.elements.size();
    facts.marks = marked ? library_step_->invocation_marks : invocation_marks_in(lib);
#ifndef NDEBUG
    if (marked && facts.marks != invocation_marks_in(lib)) {
      throw index::InternalError("make_facts: the library build's invocation marks are not those of its rows");
    }
#endif
    for (const std::uint8_t mark : facts.marks) {
      facts.constructors = facts.constructors || mark == 1;
      facts.invocation_marks = facts.invocation_marks || mark != 0;
    }
    const auto kept_payloads = facts.payloads ? seed_->pass_shares->find(static_cast<std::uint32_t>(ShareStep::Payloads), {})
                                              : nullptr;
    if (kept_payloads) {
      facts.payload_additions = std::static_pointer_cast<const LibraryPayloadShares>(kept_payloads)->additions;
    } else if (facts.payloads) {
      // The payload pass over the library is the payload share's as well
      // (model and range alone): kept here rather than made again after the
      // iterations.
      auto links = imply_transition_payload_subsetting(model_, &lib);
      if (!links.ok()) return links.error();
      facts.payload_additions = library_beyond_seed(links.value().links);
      (void)seed_->pass_shares->keep(static_cast<std::uint32_t>(ShareStep::Payloads), {},
                                     std::make_shared<const LibraryPayloadShares>(LibraryPayloadShares{
                                         std::move(links.value().records), links.value().incomplete,
                                         facts.payload_additions}));
    }
    // Over the library's own model its own build's parameter facts hold
    // the own results of the same rows.
    const OwnResultMembers* kept_results =
        library_step_ != nullptr && library_step_->parameter_facts && lib == whole_model_range(t_)
            ? parameter_pass_results(*library_step_->parameter_facts, lib)
            : nullptr;
    if (kept_results != nullptr) {
      facts.results = *kept_results;
    } else {
      auto results = own_result_members(model_, &lib);
      if (!results.ok()) return results.error();
      facts.results = std::move(results).value();
    }
    facts.anchors = anchor_lookups(anchors_);
    return facts;
  }

  // Per element of the range: 1 for a constructor expression, 2 for an
  // invocation with named arguments or one a member access reads.
  std::vector<std::uint8_t> invocation_marks_in(const PassRange& range) const {
    const ElementIdx first = range.elements.begin;
    const std::size_t n = t_.elements.size();
    std::vector<std::uint8_t> marks = constructor_expression_marks(model_, range);
    // Invocations with named arguments (`f(x = 1)`) are typed inside the
    // loop as constructors are: the names are the callee's parameters.
    for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
      const lower::ReferenceRow& row = t_.references[r];
      if (row.kind != ReferenceKind::Redefinition || row.element >= t_.details.size()) continue;
      if (t_.details[row.element].argument_marker != 1) continue;
      const auto owner = t_.elements[row.element].owner;
      if (!owner || *owner >= n || !range.elements.holds(*owner)) continue;
      if (marks[*owner - first] == 0) marks[*owner - first] = 2;
    }
    // An invocation whose value a member access reads (`A().y`) is typed
    // inside the loop too, result included: the member is looked up among
    // the features of the result.
    std::vector<std::uint8_t> read;
    for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
      const lower::ReferenceRow& row = t_.references[r];
      if (row.kind != ReferenceKind::MemberAccessOperand) continue;
      for (const lower::ReferenceStep& step : row.steps) {
        if (step.kind != lower::StepKind::Element || step.value != 0 || step.id >= n) continue;
        if (!range.elements.holds(step.id)) continue;
        if (read.empty()) read.assign(range.elements.size(), 0);
        read[step.id - first] = 1;
      }
    }
    if (read.empty()) return marks;
    for (std::uint32_t k = range.invocations.begin; k < range.invocations.end; ++k) {
      const ElementIdx x = t_.invocations[k].expression;
      if (x >= t_.details.size() || x >= n || !t_.details[x].result_feature) continue;
      const ElementIdx result = *t_.details[x].result_feature;
      if (result >= n || !range.elements.holds(result) || read[result - first] == 0) continue;
      if (!range.elements.holds(x)) continue;
      if (marks[x - first] == 0) marks[x - first] = 2;
    }
    return marks;
  }

  // The marks of the walked range, and whether the model has any.
  void mark_invocations() {
    marks_ = invocation_marks_in(walked());
    marks_first_ = first_walked();
    for (const std::uint8_t mark : marks_) {
      any_marks_ = any_marks_ || mark != 0;
      constructors_ = constructors_ || mark == 1;
    }
    if (restricted_) {
      any_marks_ = any_marks_ || facts_->invocation_marks;
      constructors_ = constructors_ || facts_->constructors;
    }
  }

  std::uint8_t mark_of(ElementIdx e) const {
    return e >= marks_first_ && e - marks_first_ < marks_.size() ? marks_[e - marks_first_] : 0;
  }

  // One call of the driver with the state of the previous iteration. The
  // previous list is lent to the driver's seed for the call and handed back
  // after it (a copy held a second list of the whole model while the driver
  // ran); so are the previous iteration's names, which only this call reads.
  Indexed<NameResolutionOutput> resolve(std::vector<ImpliedRelationship>& previous, std::uint64_t bound) {
    NameResolutionSeed seed;
    const bool lent = parameter_links_.empty();
    seed.derived = lent ? std::move(previous) : merge_implied_relationships(previous, parameter_links_);
    struct GiveBack {
      std::vector<ImpliedRelationship>& to;
      std::vector<ImpliedRelationship>& from;
      bool lent;
      ~GiveBack() {
        if (lent) to = std::move(from);
      }
    } give_back{previous, seed.derived, lent};
    seed.excluded_elements = excluded_;
    seed.general_pairs = chain_pairs_;
    if (seed_ != nullptr) {
      seed.outcomes = seed_->outcomes;
      seed.candidates = seed_->candidates;
      seed.library_memo = seed_->memo.get();
      seed.library_elements = seed_->element_count;
      if (base_) seed.library_base = &*base_;
    }
    if (linked_) seed.linked = &*linked_;
    if (linked_ && linked_closure_) {
      seed.linked_closure = &*linked_closure_;
      seed.linked_own_members = &linked_own_members_;
    }
    if (conjugation_) {
      seed.conjugation_closure = &*conjugation_;
      if (conjugation_inheritance_ && conjugation_own_members_) {
        seed.conjugation_inheritance = &*conjugation_inheritance_;
        seed.conjugation_own_members = &*conjugation_own_members_;
      }
    }
    // Names that features take from what they redefine, as the previous
    // iteration found them: the imports of this one see them too.
    if (previous_names_) {
      seed.effective_names = std::move(previous_names_);
      previous_names_.reset();
    }
    if (start_) seed.start = &*start_;
    seed.import_cache = &import_cache_;
    seed.run_cache = &run_cache_;
    NameResolutionRequest request;
    request.tables = &t_;
    request.paths = &model_.paths;
    request.seed = &seed;
    request.extra_member_pairs = extra_;
    request.result_name = model_.texts.find("result");
    request.iteration_cap = bound;
    request.cancellation = cancellation_;
    return resolve_names(request);
  }

  // The iterations; false when cancelled.
  Indexed<bool> iterate(std::vector<ImpliedRelationship> previous) {
    // Over a frozen library its imports are in the base tables already.
    const std::uint32_t first_reference = base_ ? base_->references : 0;
    const std::vector<std::uint32_t> classified = collect_classified_positions(
        lower::LayeredView<lower::ReferenceRow>(t_.references).subspan(first_reference), first_reference);
    // The library's facts count its imports and exposes: the budget then
    // reads only the workspace's references.
    const bool library_counted =
        restricted_ && library_range_.references.begin == 0 && library_range_.references.end == first_reference;
    std::uint64_t budget = library_counted
                               ? iteration_budget(t_, saturating_add(facts_->classified_count, classified.size()))
                               : resolution_iteration_budget(model_);
    // The repeat test runs whenever the model has an import or expose, the
    // library's included.
    const auto library_classified = [&] {
      if (library_counted) return facts_->classified;
      return std::any_of(t_.references.begin(), t_.references.begin() + first_reference,
                         [](const lower::ReferenceRow& row) { return reference_classification(row) != 255; });
    };
    const bool any_classified = !classified.empty() || (first_reference != 0 && library_classified());
    index::StateRepeatDetector<IterationSnapshot> cycles;
    // The digest of `previous`, when an iteration made it.
    std::optional<RowDigest> previous_digest;
    while (true) {
      if (cancelled()) return false;
      ++counts_.outer_iterations;
      auto bound = resolution_inner_bound(model_);
      if (!bound.ok()) return bound.error();
      if (common::heap_kept_tight()) release_freed();
      auto resolved = resolve(previous, bound.value());
      // The driver's work tables are gone; what it hands on is not.
      release_freed();
      if (!resolved.ok()) return resolved.error();
      NameResolutionOutput& out = resolved.value();
      if (out.cancelled) return false;
      counts_.driver_iterations += out.counts.import_iterations + out.counts.name_iterations;

      // Where the next run's imports start.
      std::optional<NameResolutionStart> next_start;
      if (!out.non_converged) {
        next_start = NameResolutionStart{out.imported_members, out.imported_public_members, std::move(out.import_origins)};
      }
      ResolutionResults record;
      record.implied_anchors = anchors_;
      record.outcomes = std::move(out.outcomes);
      record.candidates = std::move(out.candidates);
      record.inheritance = std::move(out.inheritance);
      record.extra_outcomes = std::move(out.segment_outcomes);
      record.effective_names = std::move(out.effective_names);
      record.non_converged = out.non_converged;
      record.driver_gave_up = out.non_converged;
      record.own_members = std::move(out.own_members);
      record.own_public_members = std::move(out.own_public_members);
      record.imported_members = std::move(out.imported_members);
      record.imported_public_members = std::move(out.imported_public_members);
      record.membership = std::move(out.membership);

      // Over a frozen library its rows are its record's, rewritten there.
      rewrite_alias_outcomes(t_, record.outcomes, record.extra_outcomes, record.alias_rewritten_rows,
                             base_ ? base_->references : 0);
      record.endpoint_pairs = resolved_endpoint_pairs(t_.reference_pairs, record.outcomes);

      // The library's shares stand for the seed's outcomes of the library's
      // references; a build whose driver gave others is made again.
      if (restricted_ && !library_outcomes_hold(record.outcomes)) {
        library_outcomes_changed_ = true;
        return false;
      }
      // The passes read the driver's outcomes, segments and triples and
      // nothing else that changes between iterations: where all of them are
      // those of the previous iteration, so is what the passes imply (the
      // relationships it handed on, its parameters).
      // (A repeated step's list is the previous one, taken over: the loop
      // hands it back below unless the build ends here.)
      bool repeated = false;
      // The digest of the record's list, once made (by the fixed-point test
      // or the cycle test), and of the previous list when that was let go of.
      std::optional<RowDigest> list_digest;
      std::optional<RowDigest> dropped_previous;
      const std::size_t previous_size = previous.size();
#ifndef NDEBUG
      // Checked builds keep the list they let go of, to compare the
      // digests' verdict with the lists'.
      std::vector<ImpliedRelationship> checked_previous;
#endif
      if (!every_step_ && last_step_ && last_step_->repeated_by(record, out.implied_relationships)) {
        record.implied_relationships = std::move(previous);
        list_digest = std::move(previous_digest);
        repeated = true;
        parameters_settled_ = true;
        ++counts_.repeated_steps;
      } else {
        // Past the driver, the previous list is read only by the
        // fixed-point test.
        if (previous_size >= kDigestedListRows) {
          dropped_previous = previous_digest ? std::move(*previous_digest) : implied_list_digest(previous);
#ifndef NDEBUG
          checked_previous = previous;
#endif
          std::vector<ImpliedRelationship>().swap(previous);
        }
        if (auto error = implied_step(record, out.implied_relationships)) return *error;
      }
      previous_digest.reset();
      const auto record_digest = [&]() -> const RowDigest& {
        if (!list_digest) list_digest = implied_list_digest(record.implied_relationships);
        return *list_digest;
      };
      const auto same_list = [&] {
        if (repeated) return true;
        if (!dropped_previous) return record.implied_relationships == previous;
        const bool same = record.implied_relationships.size() == previous_size && record_digest() == *dropped_previous;
#ifndef NDEBUG
        if (same != (record.implied_relationships == checked_previous)) {
          throw index::InternalError("resolution build: the digests of the implied lists disagree with the lists");
        }
#endif
        return same;
      };

      // Import expansion with this iteration's inherited members. What it
      // made, when the imports did not settle, is read only by the cycle
      // test below.
      bool imports_settled = true;
      ScopeMemberTable expanded_all;
      ScopeMemberTable expanded_public;
      if (!record.non_converged) {
        ScopeTables tables = scope_tables_of(record);
        import_cache_.prepare(tables, false);
        // The run's tables were made from its import origins: imports that
        // bring just what they brought there would make them again.
        auto pass = resolve_names_pass(t_, record.membership, classified, record.outcomes, tables,
                                       base_ ? &import_base_ : nullptr, &import_cache_,
                                       next_start ? &next_start->origins : nullptr, extra_,
                                       &run_cache_.child_namespace_lists(t_, base_ ? &*base_ : nullptr),
                                       next_start.has_value());
        if (!pass.ok()) return pass.error();
        Indexed<ScopeMemberTable> all = ScopeMemberTable();
        if (!pass.value().unchanged) all = extend_scope_member_table(std::move(pass.value().all), extra_);
        if (!all.ok()) return all.error();
        imports_settled = pass.value().unchanged || (all.value() == record.imported_members &&
                                                     pass.value().public_members == record.imported_public_members);
        if (!imports_settled) {
          expanded_all = std::move(all).value();
          expanded_public = std::move(pass.value().public_members);
        }
      }

      const bool fixed_point = imports_settled && parameters_settled_ && same_list();
      if (fixed_point) {
        // A build without a seed keeps what its last run followed, for
        // the builds that read it as a frozen library.
        if (seed_ == nullptr && !record.non_converged && out.conjugation_closure && out.conjugation_inheritance) {
          record.closures = std::make_shared<const ResolutionClosures>(
              ResolutionClosures{std::move(*out.conjugation_closure), std::move(*out.conjugation_inheritance),
                                 std::move(out.type_closure)});
        }
        record_ = std::move(record);
        return true;
      }
      budget = budget == 0 ? 0 : budget - 1;
      if (any_classified) {
        const IterationSnapshot snapshot(record_digest(),
                                         imports_settled ? record.imported_members : expanded_all,
                                         imports_settled ? record.imported_public_members : expanded_public,
                                         record.inheritance, record.outcomes);
        if (cycles.observe(snapshot)) {
          record.non_converged = true;
          record_ = std::move(record);
          return true;
        }
      }
      if (budget == 0) {
        record.non_converged = true;
        record_ = std::move(record);
        return true;
      }
      // What the next iteration starts from; the record is done with.
      last_step_ = StepInputs{std::move(record.outcomes), std::move(record.candidates),
                              std::move(record.extra_outcomes), record.non_converged,
                              std::move(out.implied_relationships)};
      last_step_->digest_outcomes();
      previous = std::move(record.implied_relationships);
      previous_digest = std::move(list_digest);
      previous_names_ = std::move(record.effective_names);
      linked_ = std::move(record.inheritance);
      start_ = std::move(next_start);
      conjugation_ = std::move(out.conjugation_closure);
      conjugation_inheritance_ = std::move(out.conjugation_inheritance);
      conjugation_own_members_ = std::move(out.conjugation_own_members);
      // A run that settled leaves the table of every element, over its
      // type closure and what its types handed down: the next run updates
      // it.
      if (out.non_converged) {
        linked_closure_.reset();
      } else {
        linked_closure_ = std::move(out.type_closure);
        linked_own_members_ =
            out.inheritable_members ? std::move(*out.inheritable_members) : std::move(record.own_members);
      }
    }
  }

  // The passes of one iteration over the driver's outcomes: the implied
  // specialisations, the results of member-access bases, semantic metadata,
  // the typing of constructors and the positional parameters. Over the
  // workspace each pass gives its elements' relationships, and the
  // library's come from the seed's list and the library's shares; the
  // record gets both.
  Error implied_step(ResolutionResults& record, std::span<const ImpliedRelationship> triples) {
    step_pairs_.reset();
    // The library's relationships beyond the seed's list, kept sorted: the
    // key of the shares that read the relationships so far.
    std::vector<ImpliedRelationship> library;
    const auto add_library = [&](std::span<const ImpliedRelationship> additions) {
      if (!additions.empty()) library = merge_sorted(library, additions);
    };
    ImpliedStepInput input{record.outcomes, triples, &record.extra_outcomes, record.non_converged,
                           seed_ != nullptr ? seed_->memo.get() : nullptr, seed_ != nullptr ? seed_->element_count : 0};
    if (base_) {
      auto frozen = base_->closure(FrozenClosure::Specialization);
      if (!frozen.ok()) return frozen.error();
      input.specialization_base = std::move(frozen).value();
      input.library_references = base_->references;
    }
    std::shared_ptr<const LibraryApplyShares> apply;
    if (restricted_) {
      // The driver's triples of library elements key the step's share.
      std::vector<ImpliedRelationship> library_triples;
      for (const ImpliedRelationship& r : triples) {
        if (library_range_.elements.holds(r.source)) library_triples.push_back(r);
      }
      if (record.non_converged) {
        add_library(library_beyond_seed(library_triples));
      } else {
        auto share = library_share<LibraryApplyShares>(ShareStep::Apply, library_triples, [&]() -> Indexed<LibraryApplyShares> {
          LibraryApplyShares made;
          ImpliedStepInput over = input;
          ImpliedStepMemo kept;
          start_library_pass(over, kept);
          over.triples = library_triples;
          over.range = &library_range_;
          over.capture = &made;
          // (The library's range is the whole model there: the pairs of
          // its references are those of the range.)
          over.reference_pairs = library_reference_pairs();
          auto implied = apply_implied_specializations(model_, over, anchors_);
          if (!implied.ok()) return implied.error();
          made.additions = library_beyond_seed(implied.value());
          return made;
        });
        if (!share.ok()) return share.error();
        apply = std::move(share).value();
        add_library(apply->additions);
      }
      // The passes below ask for the shares the fill started: the build
      // waits for those (helping with them) rather than making them again
      // beside the tasks.
      if (early_shares_ != nullptr) {
        early_shares_->wait();
        early_shares_ = nullptr;
      }
      input.range = &workspace_range_;
      input.library = apply.get();
    }
    // The passes over the walked range read what they kept from the
    // iteration before (a build that runs every step keeps nothing).
    if (!every_step_) input.memo = &step_memo_;
    input.rules = &rule_base_;
    // The pairs of the walked range's references over this iteration's
    // outcomes, which the step's objective pass and the parameter pass
    // below both read (each after them the pairs of its own list).
    std::optional<SpecializationPairs> reference_pairs;
    // (Rows that do not pair up are left to the passes, which refuse them.)
    if (!record.non_converged) {
      auto collected = specialization_pairs_of(model_, record.outcomes, {}, scope());
      if (collected.ok()) {
        reference_pairs = std::move(collected).value();
        input.reference_pairs = &*reference_pairs;
      }
    }
    auto implied = apply_implied_specializations(model_, input, anchors_);
    if (!implied.ok()) return implied.error();
    // Over the whole model the passes read and extend the record's list;
    // over the workspace, the workspace's part of it.
    std::vector<ImpliedRelationship> workspace_list;
    std::vector<ImpliedRelationship>& list = restricted_ ? workspace_list : record.implied_relationships;
    list = std::move(implied).value();
    // The list is sorted without repeats from here on: each pass's links
    // are put in order and merged in, without the list being checked again.
    const auto merge_into = [&](std::vector<ImpliedRelationship> links) { merge_into_sorted(list, std::move(links)); };
    // A transition's payload subsets its trigger's in every iteration: the
    // guard and the effect reach the payload's members through it. (The
    // passes' list is sorted already: the links are merged in, not the
    // whole list sorted again; only a run that did not converge hands on
    // the driver's triples as they came.)
    if (record.non_converged) finish_relationships(list);
    if (payloads_) merge_into(payloads_->links);
    if (seed_ != nullptr && !restricted_) merge_into(seed_->implied_relationships);
    if (restricted_) add_library(facts_->payload_additions);
    const std::span<const ReferenceOutcome> outcomes = record.outcomes;

    // What the bases of member accesses stand for: a name's result subsets
    // the feature it names, an indexing result its sequence; `a#(i).b`
    // finds `b` among the members of `a` in the next iteration.
    if (segment_forms_) {
      if (!t_.name_expressions.empty()) {
        auto operands = imply_operand_result_subsetting(model_, outcomes, scope());
        if (!operands.ok()) return operands.error();
        merge_into(std::move(operands.value().links));
        if (restricted_) {
          auto share = operand_share(outcomes);
          if (!share.ok()) return share.error();
          add_library(share.value()->additions);
        }
      }
      if (!restricted_) {
        if (!supertype_rows_ && !t_.operand_lists.empty()) {
          auto rows = supertype_reference_rows(model_);
          if (!rows.ok()) return rows.error();
          supertype_rows_ = std::move(rows).value();
        }
        auto indexed = imply_index_result_subsetting(model_, record, anchors_.names,
                                                     supertype_rows_ ? &*supertype_rows_ : nullptr);
        if (!indexed.ok()) return indexed.error();
        merge_into(std::move(indexed).value());
      } else {
        auto graph = graph_share(outcomes, library);
        if (!graph.ok()) return graph.error();
        auto indexed = imply_index_result_subsetting(model_, outcomes, list, anchors_.names, scope(),
                                                     &graph.value()->graph);
        if (!indexed.ok()) return indexed.error();
        merge_into(std::move(indexed).value());
        auto share = library_share<LibraryAdditionShares>(
            ShareStep::IndexResults, library, [&, key = library]() -> Indexed<LibraryAdditionShares> {
              // The library's graph under the same key is the graph share.
              std::vector<ImpliedRelationship> storage;
              auto made = imply_index_result_subsetting(model_, outcomes, library_list(key, storage), anchors_.names,
                                                        &library_range_, nullptr, graph_of_model(*graph.value()));
              if (!made.ok()) return made.error();
              return LibraryAdditionShares{library_beyond_seed(made.value())};
            });
        if (!share.ok()) return share.error();
        add_library(share.value()->additions);
      }
    }

    // The conditional passes of the iteration. Both read the computed
    // types of the same outcomes: they are computed again only when the
    // first pass implied something new.
    std::optional<IterationTypes> computed_types;
    if (!t_.annotation_links.empty() && !record.non_converged) {
      auto computed = iteration_types(outcomes, list, library);
      if (!computed.ok()) return computed.error();
      const std::size_t before = list.size();
      const std::size_t library_before = library.size();
      // Whether the pass implied a relationship the typings read: only then
      // do the computed types change with what it implied.
      bool typings_change = false;
      const auto typing_links = [](std::span<const ImpliedRelationship> links) {
        return std::any_of(links.begin(), links.end(),
                           [](const ImpliedRelationship& r) { return typings_read(r.kind); });
      };
      if (!restricted_) {
        auto metadata =
            imply_semantic_metadata_base_types(model_, record, computed.value().view(first_walked()));
        if (!metadata.ok()) return metadata.error();
        typings_change = typing_links(metadata.value().links);
        merge_into(std::move(metadata.value().links));
      } else {
        auto graph = graph_share(outcomes, library);
        if (!graph.ok()) return graph.error();
        auto share = metadata_share(outcomes, library);
        if (!share.ok()) return share.error();
        auto metadata = imply_semantic_metadata_base_types(
            model_, outcomes, list, anchors_.names, computed.value().view(first_walked()), workspace_range_,
            &share.value()->metadata, &graph.value()->graph);
        if (!metadata.ok()) return metadata.error();
        typings_change = typing_links(metadata.value().links);
        merge_into(std::move(metadata.value().links));
        add_library(share.value()->additions);
      }
      if (library.size() == library_before && (list.size() == before || !typings_change)) {
        computed_types = std::move(computed).value();
      }
    }

    // Constructor expressions are typed by the type they instantiate, so
    // that their named arguments find its features in the next iteration;
    // so are invocations with named arguments and invocations whose value
    // a member access reads. (Other invocations are typed only after the
    // iterations.)
    if (any_marks_ && !record.non_converged) {
      if (!computed_types) {
        auto computed = iteration_types(outcomes, list, library);
        if (!computed.ok()) return computed.error();
        computed_types = std::move(computed).value();
      }
      const LibraryCallees* callees = nullptr;
      std::shared_ptr<const LibraryInvocationShares> invocation_share;
      if (restricted_) {
        auto share = invocation_share_for(outcomes, library);
        if (!share.ok()) return share.error();
        invocation_share = std::move(share).value();
        callees = &invocation_share->callees;
      }
      auto invocations = imply_invocation_result_types(model_, outcomes, computed_types->view(first_walked()), scope(),
                                                       callees);
      if (!invocations.ok()) return invocations.error();
      auto typed = typed_invocations(invocations.value().records, invocations.value().links,
                                     [&](ElementIdx e) { return mark_of(e); });
      if (!typed.ok()) return typed.error();
      merge_into(std::move(typed).value());
      if (restricted_) {
        auto share = library_share<LibraryAdditionShares>(
            ShareStep::Typed, library, [&]() -> Indexed<LibraryAdditionShares> {
              auto made = typed_invocations(invocation_share->records, invocation_share->links, [&](ElementIdx e) {
                return e < facts_->marks.size() ? facts_->marks[e] : std::uint8_t{0};
              });
              if (!made.ok()) return made.error();
              return LibraryAdditionShares{library_beyond_seed(made.value())};
            });
        if (!share.ok()) return share.error();
        add_library(share.value()->additions);
      }
    }

    // The parameters of a step or behaviour redefine those of its types at
    // their positions (`in onOccurrence` of a step typed by a behaviour
    // whose first parameter is `onOccurrence`), and what their bodies
    // redefine is a member of those: the next iteration resolves names
    // with them. They join the record only after the loop, once it has
    // converged.
    std::vector<ImpliedRelationship> parameters;
    if (!record.non_converged) {
      Indexed<SpecializationPairs> walked = SpecializationPairs{};
      if (reference_pairs) {
        walked.value().pairs = pairs_after_references(*reference_pairs, list, scope());
        check_pairs_walk(model_, outcomes, list, scope(), walked.value().pairs, reference_pairs->redefinitions,
                         "resolution build");
      } else {
        walked = specialization_pairs_of(model_, outcomes, list, scope());
        if (!walked.ok()) return walked.error();
      }
      const std::vector<ElementPair>& pairs = walked.value().pairs;
      const ElementPairSet& stated = reference_pairs ? reference_pairs->redefinitions : walked.value().redefinitions;
      std::shared_ptr<const LibraryParameterShares> share;
      if (restricted_) {
        auto made = parameter_share(outcomes, library);
        if (!made.ok()) return made.error();
        share = std::move(made).value();
      }
      // The pass reads what it read in the last iteration but for a few
      // rows: where those are not rows it reads, its links are the last.
      auto implied_parameters =
          imply_parameter_redefinitions(model_, pairs, stated, parameter_facts(), share ? &share->parameters : nullptr,
                                        nullptr, nullptr, every_step_ ? nullptr : &parameter_memo_);
      if (!implied_parameters.ok()) return implied_parameters.error();
      parameters = std::move(implied_parameters).value();
      if (share) parameters = merge_sorted(parameters, share->additions);
    }
    parameters_settled_ = parameters == parameter_links_;
    parameter_links_ = std::move(parameters);

    // The record's list: the workspace's relationships, the seed's and the
    // library's beyond it.
    if (restricted_) {
      record.implied_relationships = merge_sorted(list, seed_->implied_relationships, library);
      workspace_implied_ = std::move(workspace_list);
      library_additions_ = std::move(library);
    }
    step_pairs_ = reference_pairs ? std::make_shared<const SpecializationPairs>(std::move(*reference_pairs)) : nullptr;
    return std::nullopt;
  }

  // The typed links of the invocations the loop types (their marks), with
  // the redefinition of a function's result by the call's.
  template <class MarkOf>
  Indexed<std::vector<ImpliedRelationship>> typed_invocations(std::span<const InvocationTypeRecord> records,
                                                              std::span<const ImpliedRelationship> links,
                                                              MarkOf mark_of_expression) {
    std::vector<ImpliedRelationship> typed;
    for (const InvocationTypeRecord& call : records) {
      if (mark_of_expression(call.expression) == 0) continue;
      for (const ImpliedRelationship& link : links) {
        const bool own = link.source == call.expression || link.source == call.result;
        if (own && link.target == call.callee) typed.push_back(link);
      }
      // The result of a call of a function redefines the function's
      // result, whose type the call's value has.
      if (call.callee_class == 0) {
        auto result = callee_result(call.callee);
        if (!result.ok()) return result.error();
        if (result.value() && *result.value() != call.result) {
          typed.push_back({ReferenceKind::Redefinition, call.result, *result.value()});
        }
      }
    }
    finish_relationships(typed);
    return typed;
  }

  // The computed types of the iteration's outcomes and relationships.
  Indexed<IterationTypes> iteration_types(std::span<const ReferenceOutcome> outcomes,
                                          std::span<const ImpliedRelationship> list,
                                          std::span<const ImpliedRelationship> library) {
    IterationTypes types;
    if (!restricted_) {
      // The passes read the types of a few elements (the callees of
      // invocations, the bases of metadata): over the whole model only the
      // rows they read are made, not a table of every element.
      auto rows = TypingRows::gather(t_, outcomes, list);
      if (!rows.ok()) return rows.error();
      types.rows = std::make_shared<const ComputedTypeRows>(std::move(rows).value());
      return types;
    }
    // Each iteration computes again only the rows whose typing edges
    // changed since the last and the rows below them; a build that runs
    // every step computes every row.
    TypingsMemo fresh;
    TypingsMemo& memo = every_step_ ? fresh : typings_memo_;
    auto share = typing_share(outcomes, library);
    if (!share.ok()) return share.error();
    // The memo's rows read the library rows it was computed over: it holds
    // their share, so that a new share is never taken for the old one.
    if (share.value() != typings_library_) {
      typings_memo_ = TypingsMemo{};
      typings_library_ = share.value();
    }
    auto entries = compute_effective_typings_since(t_, outcomes, list, workspace_range_, share.value()->entries, memo);
    if (!entries.ok()) return entries.error();
    types.workspace = computed_types_of(*entries.value());
    types.library = std::move(share).value();
    return types;
  }

  Indexed<std::shared_ptr<const LibraryOperandShares>> operand_share(std::span<const ReferenceOutcome> outcomes) {
    return library_share<LibraryOperandShares>(ShareStep::Operands, {}, [&]() -> Indexed<LibraryOperandShares> {
      auto made = imply_operand_result_subsetting(model_, outcomes, &library_range_);
      if (!made.ok()) return made.error();
      return LibraryOperandShares{std::move(made.value().records), made.value().incomplete,
                                  library_beyond_seed(made.value().links)};
    });
  }

  // The graph share's graph as a pass over the library's range in this
  // model makes it: only when the share was made over a model of as many
  // elements (the graph counts the model's elements).
  const ExplicitSupertypeGraph* graph_of_model(const LibraryGraphShares& share) const {
    return share.graph.element_count == t_.elements.size() ? &share.graph : nullptr;
  }

  Indexed<std::shared_ptr<const LibraryGraphShares>> graph_share(std::span<const ReferenceOutcome> outcomes,
                                                                 std::span<const ImpliedRelationship> key) {
    return library_share<LibraryGraphShares>(ShareStep::Graph, key, [&]() -> Indexed<LibraryGraphShares> {
      std::vector<ImpliedRelationship> storage;
      auto graph = build_explicit_supertype_graph(model_, outcomes, library_list(key, storage), library_range_);
      if (!graph.ok()) return graph.error();
      return LibraryGraphShares{std::move(graph).value()};
    });
  }

  Indexed<std::shared_ptr<const LibraryTypingShares>> typing_share(std::span<const ReferenceOutcome> outcomes,
                                                                   std::span<const ImpliedRelationship> key) {
    return library_share<LibraryTypingShares>(ShareStep::Typings, key, [&]() -> Indexed<LibraryTypingShares> {
      std::vector<ImpliedRelationship> storage;
      const std::span<const ReferenceOutcome> library_outcomes = outcomes.first(seed_->covered_references());
      auto entries = compute_effective_typings(t_, library_outcomes, library_list(key, storage));
      if (!entries.ok()) return entries.error();
      LibraryTypingShares made;
      made.entries = std::move(entries).value();
      // No library element gets a typing from a later one: past the
      // library's elements the rows are empty.
      made.entries.rows.resize(library_range_.elements.end);
      made.types = computed_types_of(made.entries);
      return made;
    });
  }

  // The parameter share under a key; when this call makes it, `listed`
  // gets the specialisation pairs of the library's range over the key's
  // list that the pass read, and `listed_sets` their general sets where
  // the pass made them.
  Indexed<std::shared_ptr<const LibraryParameterShares>> parameter_share(
      std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key,
      std::optional<SpecializationPairs>* listed = nullptr, std::optional<GeneralSets>* listed_sets = nullptr) {
    return library_share<LibraryParameterShares>(ShareStep::Parameters, key, [&]() -> Indexed<LibraryParameterShares> {
      std::vector<ImpliedRelationship> storage;
      const std::span<const ImpliedRelationship> list = library_list(key, storage);
      // The references' part as the library's own last step found it over
      // the same outcomes, where the build starts there.
      // (Its stated redefinitions are read in place, not copied: `listed`
      // then gets the pairs alone.)
      const SpecializationPairs* references = library_reference_pairs();
      Indexed<SpecializationPairs> own = SpecializationPairs{};
      if (references != nullptr) {
        own.value().pairs = pairs_after_references(*references, list, &library_range_);
        check_pairs_walk(model_, outcomes, list, &library_range_, own.value().pairs, references->redefinitions,
                         "parameter_share");
      } else {
        own = collect_specialization_pairs(t_.references, outcomes, list, library_range_);
      }
      if (!own.ok()) return own.error();
      ElementPairSet own_stated;
      if (references == nullptr) own_stated = std::move(own.value().redefinitions);
      const ElementPairSet& stated = references != nullptr ? references->redefinitions : own_stated;
      LibraryParameterShares result;
      // What the pass reads of the model over the range, as the library's
      // own build found it over the same rows.
      const LibraryStepState* step = library_step();
      GeneralSets sets;
      const bool step_facts = step != nullptr && step->parameter_facts;
      auto links = step_facts ? imply_parameter_redefinitions(model_, own.value().pairs, stated,
                                                              *step->parameter_facts, nullptr, &result.parameters,
                                                              listed_sets != nullptr ? &sets : nullptr)
                              : imply_parameter_redefinitions(model_, own.value().pairs, stated, &library_range_,
                                                              nullptr, &result.parameters);
      if (!links.ok()) return links.error();
      if (step_facts && listed_sets != nullptr) *listed_sets = std::move(sets);
      result.links = std::move(links).value();
      result.additions = library_beyond_seed(result.links);
      if (listed != nullptr) {
        own.value().redefinitions = std::move(own_stated);
        *listed = std::move(own).value();
      }
      return result;
    });
  }

  Indexed<std::shared_ptr<const LibraryMetadataShares>> metadata_share(std::span<const ReferenceOutcome> outcomes,
                                                                       std::span<const ImpliedRelationship> key) {
    return library_share<LibraryMetadataShares>(ShareStep::Metadata, key, [&]() -> Indexed<LibraryMetadataShares> {
      auto typings = typing_share(outcomes, key);
      if (!typings.ok()) return typings.error();
      std::vector<ImpliedRelationship> storage;
      LibraryMetadataShares made;
      auto links = imply_semantic_metadata_base_types(model_, outcomes, library_list(key, storage), anchors_.names,
                                                      ComputedTypeView(typings.value()->types), library_range_,
                                                      nullptr, nullptr, &made.metadata);
      if (!links.ok()) return links.error();
      made.additions = library_beyond_seed(links.value().links);
      return made;
    });
  }

  Indexed<std::shared_ptr<const LibraryInvocationShares>> invocation_share_for(
      std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
    return library_share<LibraryInvocationShares>(
        ShareStep::Invocations, key, [&]() -> Indexed<LibraryInvocationShares> {
          auto typings = typing_share(outcomes, key);
          if (!typings.ok()) return typings.error();
          LibraryInvocationShares made;
          auto typed = imply_invocation_result_types(model_, outcomes, ComputedTypeView(typings.value()->types),
                                                     &library_range_, nullptr, &made.callees);
          if (!typed.ok()) return typed.error();
          made.links = std::move(typed.value().links);
          made.records = std::move(typed.value().records);
          made.incomplete = typed.value().incomplete;
          made.additions = library_beyond_seed(made.links);
          return made;
        });
  }

  // Merges a pass's relationships into the record (over the workspace, into
  // the workspace's part).
  // (The record's list and the workspace's part of it are sorted without
  // repeats, as the iterations leave them.)
  void merge(std::vector<ImpliedRelationship> list) {
    merge_into_sorted(restricted_ ? workspace_implied_ : record_.implied_relationships, std::move(list));
  }
  void merge_library(std::span<const ImpliedRelationship> additions) {
    if (!additions.empty()) library_additions_ = merge_sorted(library_additions_, additions);
  }
  // The record's list once the passes over the workspace are done.
  void assemble() {
    if (!restricted_) return;
    record_.implied_relationships =
        merge_sorted(workspace_implied_, seed_->implied_relationships, library_additions_);
  }
  // The list the passes after the iterations read: the record's, or over
  // the workspace its part.
  const std::vector<ImpliedRelationship>& defaults_list() const {
    return restricted_ ? workspace_implied_ : record_.implied_relationships;
  }

  // A build without a seed that converged keeps the shares of the passes
  // below over its whole model, for a stratum made of it: over a library's
  // model the library's range is the whole model, and the passes there read
  // the model, the range and the final outcomes alone. Each share's
  // additions are what its links add to the final list, known once the
  // build ends (`keep_drafted_shares`).
  struct DraftedShare {
    ShareStep step;
    std::shared_ptr<const void> share;
    std::vector<ImpliedRelationship>* additions = nullptr;
    std::vector<ImpliedRelationship> links;
  };
  bool drafts_library_shares() const { return seed_ == nullptr && !record_.non_converged; }

  // Whether every document of the model is a library's: a stratum's own
  // model.
  bool library_documents_only() const {
    return !model_.positions.empty() && std::all_of(model_.positions.begin(), model_.positions.end(),
                                                    [](const lower::DocumentPositionIndex& d) {
                                                      return d.source_domain == 1 || d.source_domain == 2;
                                                    });
  }

  // A library's own build keeps what its passes held after the last
  // iteration for the build that fills the stratum's shares (a workspace's
  // build keeps nothing: the state would only be freed later). Taken before
  // the loop's state goes; of the memo's walks only the end-feature walk is
  // dropped (the shares walk the end features over the library's memo).
  void keep_library_step() {
    if (!drafts_library_shares() || !library_documents_only()) return;
    auto state = std::make_shared<LibraryStepState>();
    state->memo = std::move(step_memo_);
    state->memo.end_walk.reset();
    state->rules = std::move(rule_base_);
    state->parameter_facts = parameter_facts_;
    // The passes after the loop only read the pairs: the shares read them too.
    state->reference_pairs = step_pairs_;
    // (The walked range is the whole model.)
    state->invocation_marks = marks_;
    record_.library_step = std::move(state);
  }

  // The state of the library's own build, when the library's range is the
  // whole model its build walked (this build's model is the library's).
  const LibraryStepState* library_step() const {
    if (library_step_ == nullptr || !restricted_ || library_range_ != whole_model_range(t_)) return nullptr;
    return library_step_;
  }

  // Over the library's own model, the pairs of the library's references
  // over the final outcomes, as its own last step found them (the shares
  // read the same outcomes): null where the build does not start there.
  const SpecializationPairs* library_reference_pairs() const {
    const LibraryStepState* step = library_step();
    return step != nullptr ? step->reference_pairs.get() : nullptr;
  }

  // Over the library's own model, the implied-specialisation passes over
  // its range start from what its own last iteration held: `kept` is a copy
  // of its memo for them to read and extend.
  void start_library_pass(ImpliedStepInput& over, ImpliedStepMemo& kept) const {
    const LibraryStepState* step = library_step();
    if (step == nullptr) return;
    kept = step->memo;
    over.memo = &kept;
    over.rules = &step->rules;
  }
  template <class T>
  void draft_share(ShareStep step, T share, std::vector<ImpliedRelationship> links = {}) {
    auto made = std::make_shared<T>(std::move(share));
    std::vector<ImpliedRelationship>* additions = nullptr;
    if constexpr (requires { made->additions; }) additions = &made->additions;
    drafted_.push_back(DraftedShare{step, std::move(made), additions, std::move(links)});
  }
  void keep_drafted_shares() {
    if (drafted_.empty()) return;
    auto shares = std::make_shared<LibraryPassShares>();
    for (DraftedShare& drafted : drafted_) {
      if (drafted.additions != nullptr) *drafted.additions = beyond_seed(drafted.links, record_.implied_relationships);
      (void)shares->keep(static_cast<std::uint32_t>(drafted.step), {}, std::move(drafted.share));
    }
    drafted_.clear();
    record_.library_shares = std::move(shares);
  }

  // The passes after the iterations merge their links into the record's
  // list only before a pass reads the list: each merge walks the whole
  // list, and the union is the same whenever it is taken.
  void merge_later(std::vector<ImpliedRelationship> links) {
    pending_.insert(pending_.end(), links.begin(), links.end());
  }
  void flush_pending() {
    if (pending_.empty()) return;
    merge(std::move(pending_));
    pending_.clear();
  }

  Error library_defaults() {
    pending_.clear();
    auto& flags = record_.pass_flags;
    auto& records = record_.pass_records;
    const std::span<const ReferenceOutcome> outcomes = record_.outcomes;
    const auto payload_marked = [](const lower::RareDetail& rare) { return rare.transition_payload != 0; };
    if (restricted_ ? facts_->payloads || workspace_details_any(payload_marked) : any_detail(payload_marked)) {
      if (cancelled()) return std::nullopt;
      Indexed<TransitionPayloadLinks> payloads = TransitionPayloadLinks{};
      if (payloads_) {
        payloads = *payloads_;
      } else {
        payloads = imply_transition_payload_subsetting(model_, scope());
      }
      if (!payloads.ok()) return payloads.error();
      if (restricted_) {
        auto share = library_share<LibraryPayloadShares>(ShareStep::Payloads, {}, [&]() -> Indexed<LibraryPayloadShares> {
          auto made = imply_transition_payload_subsetting(model_, &library_range_);
          if (!made.ok()) return made.error();
          return LibraryPayloadShares{std::move(made.value().records), made.value().incomplete,
                                      library_beyond_seed(made.value().links)};
        });
        if (!share.ok()) return share.error();
        append_records(records.payloads, share.value()->records, std::move(payloads.value().records));
        flags.payload_incomplete = share.value()->incomplete || payloads.value().incomplete;
        merge_library(share.value()->additions);
      } else {
        if (drafts_library_shares()) {
          draft_share(ShareStep::Payloads,
                      LibraryPayloadShares{payloads.value().records, payloads.value().incomplete, {}},
                      payloads.value().links);
        }
        records.payloads = std::move(payloads.value().records);
        flags.payload_incomplete = payloads.value().incomplete;
      }
      merge_later(std::move(payloads.value().links));
    }
    const auto succession_marked = [](const lower::RareDetail& rare) { return rare.transition_succession != 0; };
    if (restricted_ ? facts_->transition_successions || workspace_details_any(succession_marked)
                    : any_detail(succession_marked)) {
      auto pairs = pair_transition_successions(model_, outcomes, scope());
      if (!pairs.ok()) return pairs.error();
      if (restricted_) {
        auto share = library_share<LibrarySuccessionShares>(
            ShareStep::Successions, {}, [&]() -> Indexed<LibrarySuccessionShares> {
              auto made = pair_transition_successions(model_, outcomes, &library_range_);
              if (!made.ok()) return made.error();
              return LibrarySuccessionShares{std::move(made.value().pairs), made.value().mismatch};
            });
        if (!share.ok()) return share.error();
        append_records(records.source_pairs, share.value()->pairs, std::move(pairs.value().pairs));
        flags.source_mismatch = share.value()->mismatch || pairs.value().mismatch;
      } else {
        if (drafts_library_shares()) {
          draft_share(ShareStep::Successions, LibrarySuccessionShares{pairs.value().pairs, pairs.value().mismatch});
        }
        records.source_pairs = std::move(pairs.value().pairs);
        flags.source_mismatch = pairs.value().mismatch;
      }
    }
    std::shared_ptr<const LibraryRoleShares> role_share;
    if (restricted_) {
      auto share = library_share<LibraryRoleShares>(ShareStep::Roles, {}, [&]() -> Indexed<LibraryRoleShares> {
        LibraryRoleShares made;
        made.has_roles = has_transition_roles(model_, &library_range_);
        auto roles = imply_transition_role_features(model_, &library_range_, nullptr, &made.candidates);
        if (!roles.ok()) return roles.error();
        made.records = std::move(roles.value().records);
        made.incomplete = roles.value().incomplete;
        made.additions = library_beyond_seed(roles.value().links);
        return made;
      });
      if (!share.ok()) return share.error();
      role_share = std::move(share).value();
    }
    if (restricted_ ? role_share->has_roles || has_transition_roles(model_, scope()) : has_transition_roles(model_)) {
      LibraryRoleShares drafted;
      auto roles = imply_transition_role_features(model_, scope(), role_share ? &role_share->candidates : nullptr,
                                                  drafts_library_shares() ? &drafted.candidates : nullptr);
      if (!roles.ok()) return roles.error();
      if (restricted_) {
        append_records(records.transition_roles, role_share->records, std::move(roles.value().records));
        flags.transition_roles_incomplete = role_share->incomplete || roles.value().incomplete;
        merge_library(role_share->additions);
      } else {
        if (drafts_library_shares()) {
          drafted.has_roles = true;
          drafted.records = roles.value().records;
          drafted.incomplete = roles.value().incomplete;
          draft_share(ShareStep::Roles, std::move(drafted), roles.value().links);
        }
        records.transition_roles = std::move(roles.value().records);
        flags.transition_roles_incomplete = roles.value().incomplete;
      }
      merge_later(std::move(roles.value().links));
    }
    if (constructors_) {
      auto constructors = imply_constructor_evaluations(model_, outcomes, anchors_.names, scope());
      if (!constructors.ok()) return constructors.error();
      if (restricted_) {
        auto share = constructor_share(outcomes);
        if (!share.ok()) return share.error();
        append_records(records.constructors, share.value()->records, std::move(constructors.value().records));
        flags.constructor_incomplete = share.value()->incomplete || constructors.value().incomplete;
        flags.constructor_anchor_missing = share.value()->anchor_missing || constructors.value().anchor_missing;
        merge_library(share.value()->additions);
      } else {
        if (drafts_library_shares()) {
          draft_share(ShareStep::Constructors,
                      LibraryConstructorShares{constructors.value().records, constructors.value().incomplete,
                                               constructors.value().anchor_missing, {}},
                      constructors.value().links);
        }
        records.constructors = std::move(constructors.value().records);
        flags.constructor_incomplete = constructors.value().incomplete;
        flags.constructor_anchor_missing = constructors.value().anchor_missing;
      }
      record_.constructor_evaluations_anchor = std::move(constructors.value().anchor);
      merge_later(std::move(constructors.value().links));
    }
    if (!t_.chain_features.empty()) {
      auto chains = imply_feature_chain_expressions(model_, outcomes, scope());
      if (!chains.ok()) return chains.error();
      if (restricted_) {
        auto share = library_share<LibraryChainShares>(ShareStep::Chains, {}, [&]() -> Indexed<LibraryChainShares> {
          auto made = imply_feature_chain_expressions(model_, outcomes, &library_range_);
          if (!made.ok()) return made.error();
          return LibraryChainShares{std::move(made.value().records), made.value().incomplete,
                                    library_beyond_seed(made.value().links)};
        });
        if (!share.ok()) return share.error();
        append_records(records.feature_chains, share.value()->records, std::move(chains.value().records));
        flags.feature_chains_incomplete = share.value()->incomplete || chains.value().incomplete;
        merge_library(share.value()->additions);
      } else {
        if (drafts_library_shares()) {
          draft_share(ShareStep::Chains,
                      LibraryChainShares{chains.value().records, chains.value().incomplete, {}},
                      chains.value().links);
        }
        records.feature_chains = std::move(chains.value().records);
        flags.feature_chains_incomplete = chains.value().incomplete;
      }
      merge_later(std::move(chains.value().links));
    }
    if (!t_.name_expressions.empty()) {
      auto operands = imply_operand_result_subsetting(model_, outcomes, scope());
      if (!operands.ok()) return operands.error();
      if (restricted_) {
        auto share = operand_share(outcomes);
        if (!share.ok()) return share.error();
        append_records(records.operands, share.value()->records, std::move(operands.value().records));
        flags.operands_incomplete = share.value()->incomplete || operands.value().incomplete;
        merge_library(share.value()->additions);
      } else {
        if (drafts_library_shares()) {
          draft_share(ShareStep::Operands,
                      LibraryOperandShares{operands.value().records, operands.value().incomplete, {}},
                      operands.value().links);
        }
        records.operands = std::move(operands.value().records);
        flags.operands_incomplete = operands.value().incomplete;
      }
      merge_later(std::move(operands.value().links));
    }
    if (!t_.invocations.empty()) {
      // The typings read the list so far.
      flush_pending();
      auto computed = iteration_types(record_.outcomes, defaults_list(), library_additions_);
      if (!computed.ok()) return computed.error();
      std::shared_ptr<const LibraryInvocationShares> share;
      if (restricted_) {
        auto made = invocation_share_for(record_.outcomes, library_additions_);
        if (!made.ok()) return made.error();
        share = std::move(made).value();
      }
      auto invocations = imply_invocation_result_types(model_, record_.outcomes, computed.value().view(first_walked()),
                                                       scope(), share ? &share->callees : nullptr);
      if (!invocations.ok()) return invocations.error();
      if (share) {
        append_records(records.invocations, share->records, std::move(invocations.value().records));
        flags.invocations_incomplete = share->incomplete || invocations.value().incomplete;
        merge_library(share->additions);
      } else {
        records.invocations = std::move(invocations.value().records);
        flags.invocations_incomplete = invocations.value().incomplete;
      }
      merge_later(std::move(invocations.value().links));
    }
    if (!record_.non_converged) {
      flush_pending();
      if (cancelled()) return std::nullopt;
      if (auto error = implied_redefinitions()) return error;
    }
    const bool successions =
        restricted_ ? facts_->successions || std::any_of(t_.elements.begin() + workspace_range_.elements.begin,
                                                         t_.elements.end(), [](const lower::ElementRow& row) {
                                                           return row.kind == ElementKind::Succession;
                                                         })
                    : std::any_of(t_.elements.begin(), t_.elements.end(),
                                  [](const lower::ElementRow& row) { return row.kind == ElementKind::Succession; });
    if (successions) {
      auto links = imply_control_node_links(model_, record_.outcomes, anchors_.names, scope());
      if (!links.ok()) return links.error();
      if (restricted_) {
        auto share = library_share<LibraryControlShares>(
            ShareStep::ControlLinks, {}, [&]() -> Indexed<LibraryControlShares> {
              auto made = imply_control_node_links(model_, record_.outcomes, anchors_.names, &library_range_);
              if (!made.ok()) return made.error();
              return LibraryControlShares{std::move(made.value().records), std::move(made.value().attachments),
                                          made.value().decision_anchor_missing, made.value().merge_anchor_missing,
                                          library_beyond_seed(made.value().links)};
            });
        if (!share.ok()) return share.error();
        const auto& library = *share.value();
        append_records(records.control_links, library.records, std::move(links.value().records));
        // Attachments are ordered by node, and a workspace succession may
        // attach to a library node: the two runs are merged.
        records.control_attachments.clear();
        std::merge(library.attachments.begin(), library.attachments.end(), links.value().attachments.begin(),
                   links.value().attachments.end(), std::back_inserter(records.control_attachments),
                   [](const ControlNodeAttachment& a, const ControlNodeAttachment& b) {
                     return std::tuple(a.node, a.direction, a.succession) < std::tuple(b.node, b.direction, b.succession);
                   });
        flags.decision_anchor_missing = library.decision_anchor_missing || links.value().decision_anchor_missing;
        flags.merge_anchor_missing = library.merge_anchor_missing || links.value().merge_anchor_missing;
        merge_library(library.additions);
      } else {
        if (drafts_library_shares()) {
          draft_share(ShareStep::ControlLinks,
                      LibraryControlShares{links.value().records, links.value().attachments,
                                           links.value().decision_anchor_missing,
                                           links.value().merge_anchor_missing, {}},
                      links.value().links);
        }
        records.control_links = std::move(links.value().records);
        records.control_attachments = std::move(links.value().attachments);
        flags.decision_anchor_missing = links.value().decision_anchor_missing;
        flags.merge_anchor_missing = links.value().merge_anchor_missing;
      }
      merge_later(std::move(links.value().links));
    }
    flush_pending();
    assemble();
    return std::nullopt;
  }

  Indexed<std::shared_ptr<const LibraryConstructorShares>> constructor_share(
      std::span<const ReferenceOutcome> outcomes) {
    return library_share<LibraryConstructorShares>(
        ShareStep::Constructors, {}, [&]() -> Indexed<LibraryConstructorShares> {
          auto made = imply_constructor_evaluations(model_, outcomes, anchors_.names, &library_range_);
          if (!made.ok()) return made.error();
          return LibraryConstructorShares{std::move(made.value().records), made.value().incomplete,
                                          made.value().anchor_missing, library_beyond_seed(made.value().links)};
        });
  }

  // The own result parameter of a callee: the library's from the library's
  // facts, the others found once.
  Indexed<std::optional<ElementIdx>> callee_result(ElementIdx callee) {
    if (restricted_ && callee < library_range_.elements.end) {
      const OwnResultMembers& library = facts_->results;
      return callee < library.result.size() ? library.result[callee] : std::nullopt;
    }
    // (The parameter facts of the walked range hold them already.)
    const OwnResultMembers* kept = parameter_pass_results(parameter_facts(), walked());
    if (kept == nullptr && !callee_results_) {
      auto results = own_result_members(model_, scope());
      if (!results.ok()) return results.error();
      callee_results_ = std::move(results).value();
    }
    const OwnResultMembers& results = kept != nullptr ? *kept : *callee_results_;
    if (callee < results.first || callee - results.first >= results.result.size()) return std::optional<ElementIdx>();
    return results.result[callee - results.first];
  }

  // Parameters by position, then results, then constructor arguments.
  Error implied_redefinitions() {
    std::shared_ptr<const LibraryRedefinitionShares> share;
    if (restricted_) {
      auto made = redefinition_share(record_.outcomes, library_additions_);
      if (!made.ok()) return made.error();
      share = std::move(made).value();
    }
    const std::vector<ImpliedRelationship>& list = defaults_list();
    // The final record's outcomes are those of the last step that ran (a
    // repeated step's equal them): its references' pairs stand.
    Indexed<SpecializationPairs> first = SpecializationPairs{};
    // (Held until the passes below are done: they read its redefinitions.)
    const std::shared_ptr<const SpecializationPairs> references = std::move(step_pairs_);
    step_pairs_.reset();
    if (references) {
      first.value().pairs = pairs_after_references(*references, list, scope());
      check_pairs_walk(model_, record_.outcomes, list, scope(), first.value().pairs, references->redefinitions,
                       "resolution build");
    } else {
      first = pairs_of(list);
    }
    if (!first.ok()) return first.error();
    const ElementPairSet& stated = references ? references->redefinitions : first.value().redefinitions;
    // The last iteration's parameter pass read the pairs of its own list,
    // which the list here extends by the defaults: where the rows it read
    // are the same, its links stand. (No call follows this one: the memo is
    // only read.)
    parameter_memo_.update = false;
    auto parameters =
        imply_parameter_redefinitions(model_, first.value().pairs, stated, parameter_facts(),
                                      share ? &share->parameters->parameters : nullptr, nullptr, nullptr,
                                      every_step_ ? nullptr : &parameter_memo_);
    if (!parameters.ok()) return parameters.error();
    std::vector<ImpliedRelationship> collected = std::move(parameters).value();
    // The list is sorted without repeats: the parameter links, put in
    // order, are merged with it (the list is not copied first). The record's
    // list becomes this one with the results' and arguments' links below.
    std::vector<ImpliedRelationship> extended;
    {
      std::vector<ImpliedRelationship> links = collected;
      normalize_implied_relationships(links);
      extended = links.empty() ? list : merge_sorted(list, links);
    }
    const std::size_t parameter_links = collected.size();
    // The pairs over the extended list: the references' pairs are the same
    // as over the list (they lead the pairs), and so are the stated
    // redefinitions (the references' alone); only the relationships' pairs
    // are taken again, from the extended list, instead of walking the
    // references a second time.
    SpecializationPairs& second = first.value();
    {
      const auto counted = [&](const ImpliedRelationship& r) {
        return lower::is_specialization_kind(r.kind) && (!restricted_ || workspace_range_.elements.holds(r.source));
      };
      const auto implied = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), counted));
      second.pairs.resize(second.pairs.size() - implied);
      for (const ImpliedRelationship& r : extended) {
        if (counted(r)) second.pairs.emplace_back(r.source, r.target);
      }
    }
    // The result and constructor-argument passes read the same general sets.
    auto sets = general_sets_of(model_, second.pairs, scope());
    if (!sets.ok()) return sets.error();
    auto results = derive_result_redefinitions_from_sets(model_, sets.value(), stated, scope(),
                                                         share ? &share->results : nullptr, nullptr,
                                                         &parameter_facts());
    if (!results.ok()) return results.error();
    append_relationships(collected, results.value());
    const PassRange range = walked();
    // The constructors of the walked range (the records list the library's
    // first).
    std::span<const ConstructorRecord> constructors = record_.pass_records.constructors;
    if (restricted_) {
      const auto from = std::find_if(constructors.begin(), constructors.end(), [&](const ConstructorRecord& r) {
        return r.expression >= range.elements.begin;
      });
      constructors = constructors.subspan(static_cast<std::size_t>(from - constructors.begin()));
    }
    // The arguments' pass reads the stated redefinitions with those implied
    // so far (none are read without a constructor).
    std::vector<ElementPair> redefinitions;
    if (!constructors.empty()) {
      redefinitions = redefinitions_with(stated, extended, collected,
                                         [&](ElementIdx e) { return !restricted_ || range.elements.holds(e); });
    }
    auto arguments = imply_visitor_redefinitions_from_sets(model_, constructors, sets.value(), redefinitions, scope(),
                                                           share ? &share->visitor : nullptr);
    if (!arguments.ok()) return arguments.error();
    append_relationships(collected, arguments.value());
    if (!collected.empty() || (share && share->any)) {
      // The list with every link collected: the extended list (the list and
      // the parameter links) with the links after those.
      // (`list` is the record's list itself: in builds with checks the
      // list merged at once is made before it is replaced, and compared.)
      std::vector<ImpliedRelationship>& into = restricted_ ? workspace_implied_ : record_.implied_relationships;
#ifndef NDEBUG
      const std::vector<ImpliedRelationship> at_once = merge_implied_relationships(list, collected);
#endif
      into = std::move(extended);
      merge_into_sorted(into, std::vector<ImpliedRelationship>(collected.begin() + static_cast<std::ptrdiff_t>(parameter_links),
                                                               collected.end()));
#ifndef NDEBUG
      if (into != at_once) {
        throw index::InternalError("implied_redefinitions: the list merged in parts differs from the list merged at once");
      }
#endif
      if (share) merge_library(share->additions);
      record_.implied_anchors = anchors_;
    }
    return std::nullopt;
  }

  // What the parameter pass reads of the model over the walked range, made
  // by the first iteration that runs it.
  const ParameterPassFacts& parameter_facts() {
    if (!parameter_facts_) parameter_facts_ = parameter_pass_facts(model_, scope());
    return *parameter_facts_;
  }

  // The specialisation pairs of the walked range over a list.
  Indexed<SpecializationPairs> pairs_of(std::span<const ImpliedRelationship> list) const {
    return specialization_pairs_of(model_, record_.outcomes, list, scope());
  }

  // The implied redefinitions of the library's elements, as the passes
  // above compute them over the library's range.
  Indexed<std::shared_ptr<const LibraryRedefinitionShares>> redefinition_share(
      std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
    return library_share<LibraryRedefinitionShares>(
        ShareStep::Redefinitions, key, [&]() -> Indexed<LibraryRedefinitionShares> {
          const PassRange& lib = library_range_;
          std::vector<ImpliedRelationship> storage;
          const std::span<const ImpliedRelationship> list = library_list(key, storage);
          LibraryRedefinitionShares made;
          // The parameter pass over the library under this key is the
          // parameter share's (made by the iterations, the fill or here).
          std::optional<SpecializationPairs> listed;
          std::optional<GeneralSets> listed_sets;
          auto parameters = parameter_share(outcomes, key, &listed, &listed_sets);
          if (!parameters.ok()) return parameters.error();
          made.parameters = std::move(parameters).value();
          std::vector<ImpliedRelationship> collected = made.parameters->links;
          // The list extended by the parameter links. When the list holds
          // them all (none lies beyond the seed's list, which the key's
          // list holds), it is the list itself, and so are its pairs: those
          // the parameter share just read of it.
          std::vector<ImpliedRelationship> extended_storage;
          std::span<const ImpliedRelationship> extended = list;
          std::optional<SpecializationPairs> second;
          // The general sets of those pairs, where the parameter pass made
          // them over the same pairs and range.
          std::optional<GeneralSets> taken_sets;
          // The stated redefinitions are the references' alone: over the
          // library's own model as its last step found them.
          const SpecializationPairs* references = library_reference_pairs();
          if (listed && made.parameters->additions.empty()) {
            second = std::move(listed);
            check_listed_pairs(*second, references, outcomes, list, collected);
            taken_sets = std::move(listed_sets);
          } else {
            extended_storage =
                merge_implied_relationships(std::vector<ImpliedRelationship>(list.begin(), list.end()), collected);
            extended = extended_storage;
            auto pairs = collect_specialization_pairs(t_.references, outcomes, extended, lib);
            if (!pairs.ok()) return pairs.error();
            second = std::move(pairs).value();
          }
          const ElementPairSet& stated = references != nullptr ? references->redefinitions : second->redefinitions;
          // The result and constructor-argument passes read the same general
          // sets.
          Indexed<GeneralSets> sets = GeneralSets();
          if (taken_sets) {
            sets = std::move(*taken_sets);
            check_taken_sets(sets.value(), second->pairs);
          } else {
            sets = general_sets_of(model_, second->pairs, &lib);
            if (!sets.ok()) return sets.error();
          }
          // The own results the parameter facts of the library's own build
          // hold, where those were made over this range.
          const LibraryStepState* step = library_step();
          const ParameterPassFacts* facts = step != nullptr ? step->parameter_facts.get() : nullptr;
          auto results = derive_result_redefinitions_from_sets(model_, sets.value(), stated, &lib, nullptr,
                                                               &made.results, facts);
          if (!results.ok()) return results.error();
          append_relationships(collected, results.value());
          auto constructors = constructor_share(outcomes);
          if (!constructors.ok()) return constructors.error();
          // (The share's capture keeps them even where the library constructs
          // nothing.)
          const std::vector<ElementPair> redefinitions =
              redefinitions_with(stated, extended, collected, [&](ElementIdx e) { return lib.elements.holds(e); });
          auto arguments = imply_visitor_redefinitions_from_sets(model_, constructors.value()->records, sets.value(),
                                                                 redefinitions, &lib, nullptr, &made.visitor);
          if (!arguments.ok()) return arguments.error();
          append_relationships(collected, arguments.value());
          made.any = !collected.empty();
          // Three sorted runs (the parameters', the results', the
          // arguments'): merged, not sorted again.
          finish_relationships(collected);
          made.additions = library_beyond_seed(collected);
          return made;
        });
  }


  // In builds with assertions, the general sets the redefinition share
  // takes from the parameter pass are those of the pairs over the
  // library's range.
  void check_taken_sets([[maybe_unused]] const GeneralSets& taken,
                        [[maybe_unused]] const GeneralizationPairs& pairs) const {
#ifndef NDEBUG
    auto made = general_sets_of(model_, pairs, &library_range_);
    if (!made.ok() || !std::ranges::equal(made.value().starts(), taken.starts()) ||
        !std::ranges::equal(made.value().values(), taken.values())) {
      throw index::InternalError("redefinition_share: the parameter pass's sets are not those of the pairs");
    }
#endif
  }

  // In builds with assertions, the pairs the redefinition share takes from
  // the parameter share are those of the list extended by the parameter
  // links.
  void check_listed_pairs([[maybe_unused]] const SpecializationPairs& taken,
                          [[maybe_unused]] const SpecializationPairs* references,
                          [[maybe_unused]] std::span<const ReferenceOutcome> outcomes,
                          [[maybe_unused]] std::span<const ImpliedRelationship> list,
                          [[maybe_unused]] const std::vector<ImpliedRelationship>& links) const {
#ifndef NDEBUG
    const std::vector<ImpliedRelationship> extended =
        merge_implied_relationships(std::vector<ImpliedRelationship>(list.begin(), list.end()), links);
    auto pairs = collect_specialization_pairs(t_.references, outcomes, extended, library_range_);
    const ElementPairSet& stated = references != nullptr ? references->redefinitions : taken.redefinitions;
    if (pairs.ok() && (pairs.value().pairs != taken.pairs || pairs.value().redefinitions != stated)) {
      throw index::InternalError("redefinition_share: the list's pairs are not those of the extended list");
    }
#endif
  }

  // The connector featuring implied over the type index of `record`, the
  // final record (the library's own when the shares are made from its end).
  Error type_index_step(const ResolutionResults& record) {
    if (!restricted_) {
      auto candidates = index::collect_featuring_candidates(model_);
      if (!candidates.ok()) return candidates.error();
      if (candidates.value().empty()) return std::nullopt;
      auto types = index::build_type_index(model_, record);
      if (!types.ok()) return types.error();
      auto featuring = index::imply_indexed_type_featuring(model_, record, types.value(), candidates.value());
      if (!featuring.ok()) return featuring.error();
      // Nothing implied: the index is the final record's (handed on only
      // without a seed, where the pipeline would make it the same way). The
      // featuring was then made over the final record: over a library's
      // model that is the step's share (the library's connectors read only
      // the library's rows), which implies nothing either.
      if (featuring.value().empty() && seed_ == nullptr) {
        if (drafts_library_shares()) draft_share(ShareStep::ConnectorFeaturing, LibraryAdditionShares{});
        final_types_ = std::move(types).value();
        return std::nullopt;
      }
      merge(std::move(featuring).value());
      return std::nullopt;
    }
    // The record is whole by now: the type index reads it. Over a frozen
    // library it reads the library's rows in place and computes the
    // workspace's (the library's connectors read only library rows), unless
    // this build implies library relationships the library's own build did
    // not.
    std::optional<index::TypeIndex> types;
    bool over_library = false;
    const auto type_index = [&]() -> Error {
      if (types) return std::nullopt;
      if (base_ && library_additions_.empty()) {
        const index::TypeIndexBase library = index::type_index_base_of(seed_->library, model_);
        if (library && library.elements == base_->elements && library.references == base_->references) {
          auto built = index::build_type_index(model_, record, library);
          if (!built.ok()) return built.error();
          types = std::move(built).value();
          over_library = true;
          return std::nullopt;
        }
      }
      auto built = index::build_type_index(model_, record);
      if (!built.ok()) return built.error();
      types = std::move(built).value();
      return std::nullopt;
    };
    const auto make_share = [&]() -> Indexed<LibraryAdditionShares> {
      auto candidates = index::package_level_connectors(model_, library_range_);
      if (!candidates.ok()) return candidates.error();
      if (candidates.value().empty()) return LibraryAdditionShares{};
      if (auto error = type_index()) return *error;
      auto featuring = index::imply_indexed_type_featuring(model_, record, *types, candidates.value());
      if (!featuring.ok()) return featuring.error();
      return LibraryAdditionShares{library_beyond_seed(featuring.value())};
    };
    auto share = library_share<LibraryAdditionShares>(ShareStep::ConnectorFeaturing, library_additions_, make_share);
    if (!share.ok()) return share.error();
#ifndef NDEBUG
    // In builds with checks, over the library's own model (where the share
    // the library's own build drafted is found) the share is the one made
    // here.
    if (library_step() != nullptr) {
      auto made = make_share();
      if (!made.ok() || made.value().additions != share.value()->additions) {
        throw index::InternalError("type_index_step: the library's connector featuring share is not the one made here");
      }
    }
#endif
    std::vector<ImpliedRelationship> featuring = share.value()->additions;
    auto candidates = index::package_level_connectors(model_, workspace_range_);
    if (!candidates.ok()) return candidates.error();
    if (!candidates.value().empty()) {
      if (auto error = type_index()) return *error;
      auto own = index::imply_indexed_type_featuring(model_, record, *types, candidates.value());
      if (!own.ok()) return own.error();
      append_relationships(featuring, own.value());
    }
    if (!featuring.empty()) {
      record_.implied_relationships =
          merge_implied_relationships(std::move(record_.implied_relationships), std::move(featuring));
    } else if (types && over_library) {
      // Made over the library as the pipeline makes it.
      final_types_ = std::move(types);
    }
    return std::nullopt;
  }

 public:
  /// The type index of the final record, when the last step made one.
  std::optional<index::TypeIndex> take_final_type_index() { return std::move(final_types_); }

 private:

  const lower::FrozenLoweredModel& model_;
  const lower::LoweredTables& t_;
  std::span<const ScopeMemberPair> extra_;
  const index::CancellationToken* cancellation_;
  const ResolutionSeed* seed_ = nullptr;
  /// The seed's frozen library, when it keeps one.
  std::optional<LibraryBase> base_;
  ImportPassBase import_base_;
  ImpliedAnchors anchors_;
  std::vector<ElementIdx> excluded_;
  /// The payload pass over the walked range, made before the loop: its
  /// subsettings are kept in every iteration, and the passes after the
  /// loop read it whole.
  std::optional<TransitionPayloadLinks> payloads_;
  /// What the rule-table pass over the walked range gave before the loop,
  /// which the passes of the iterations extend with what typings decide.
  RuleTableBase rule_base_;
  /// Per element of the walked range 1 for a constructor expression, 2 for
  /// an invocation with named arguments or one a member access reads.
  std::vector<std::uint8_t> marks_;
  ElementIdx marks_first_ = 0;
  /// Whether the model has a marked invocation, and a constructor.
  bool any_marks_ = false;
  bool constructors_ = false;
  std::optional<OwnResultMembers> callee_results_;
  /// The positional parameter redefinitions the previous iteration implied.
  std::vector<ImpliedRelationship> parameter_links_;
  bool parameters_settled_ = true;
  GeneralPairs chain_pairs_;
  /// Whether some reference is a chain or has pins.
  bool segment_forms_ = false;
  /// Whether the passes may walk the workspace's rows only, and whether the
  /// driver's outcomes of the library's references left the seed's.
  bool workspace_passes_ = true;
  bool library_outcomes_changed_ = false;
  /// The tasks `start_library_shares` started, until the build first waits
  /// for them.
  tbb::task_group* early_shares_ = nullptr;
  /// Set once `start_library_shares` chose the ranges: the error it met.
  std::optional<Error> prepared_;
  /// Whether the passes walk the workspace's rows only; the two ranges, the
  /// library's facts, and of the last iteration's relationships the
  /// workspace's and the library's beyond the seed's list.
  bool restricted_ = false;
  PassRange library_range_;
  PassRange workspace_range_;
  std::shared_ptr<const LibraryFacts> facts_;
  std::vector<ImpliedRelationship> workspace_implied_;
  std::vector<ImpliedRelationship> library_additions_;
  /// The shares `library_defaults` drafted, until the build ends.
  std::vector<DraftedShare> drafted_;
  /// The links `library_defaults` has yet to merge into the record's list.
  std::vector<ImpliedRelationship> pending_;
  /// What a library's own build kept of its last iteration
  /// (`start_from_library_step`).
  const LibraryStepState* library_step_ = nullptr;
  /// The type index of the final record, when `type_index_step` made one
  /// and implied nothing after it.
  std::optional<index::TypeIndex> final_types_;
  std::optional<InheritanceTable> linked_;
  /// The closure and own members `linked_` was built from, when it is the
  /// table of every element.
  std::optional<SupertypeClosure> linked_closure_;
  /// The last run's conjugation closure, which the next run updates, and
  /// what every element inherited along it from which own members.
  std::optional<SupertypeClosure> conjugation_;
  std::optional<InheritanceTable> conjugation_inheritance_;
  std::optional<ScopeMemberTable> conjugation_own_members_;
  ScopeMemberTable linked_own_members_;
  std::optional<std::vector<EffectiveName>> previous_names_;
  std::optional<NameResolutionStart> start_;
  ImportContributionCache import_cache_;
  // The own-member tables and reference groups the runs hand on.
  NameRunCache run_cache_;
  /// What the passes of the previous iteration read (its output is the
  /// `previous` list of the next one).
  struct StepInputs {
    std::vector<ReferenceOutcome> outcomes;
    std::vector<ElementIdx> candidates;
    std::map<std::uint32_t, std::vector<ReferenceOutcome>> segments;
    bool non_converged = false;
    std::vector<ImpliedRelationship> triples;
    /// Set when the outcomes were many: their count and digest, and the
    /// outcomes are let go of (checked builds keep them, to compare the
    /// digests' verdict with the outcomes').
    std::size_t outcome_count = 0;
    std::optional<RowDigest> outcome_digest;
    void digest_outcomes() {
      if (outcomes.size() < kDigestedListRows) return;
      outcome_count = outcomes.size();
      outcome_digest = outcomes_digest(outcomes);
#ifdef NDEBUG
      std::vector<ReferenceOutcome>().swap(outcomes);
#endif
    }
    [[nodiscard]] bool repeated_by(const ResolutionResults& record, std::span<const ImpliedRelationship> now) const {
      if (non_converged != record.non_converged || !std::ranges::equal(triples, now) ||
          candidates != record.candidates || segments != record.extra_outcomes) {
        return false;
      }
      if (!outcome_digest) return reference_outcomes_equal(outcomes, record.outcomes);
      const bool same = record.outcomes.size() == outcome_count && outcomes_digest(record.outcomes) == *outcome_digest;
#ifndef NDEBUG
      if (same != reference_outcomes_equal(outcomes, record.outcomes)) {
        throw index::InternalError("resolution build: the digests of the step's outcomes disagree with the outcomes");
      }
#endif
      return same;
    }
  };
  std::optional<StepInputs> last_step_;
  /// What the implied-specialisation passes over the walked range kept,
  /// and what the parameter pass of the last iteration read.
  ImpliedStepMemo step_memo_;
  ParameterPassMemo parameter_memo_;
  /// The specialisation pairs of the walked range's references over the
  /// outcomes of the last step that ran, for the passes after the loop.
  std::shared_ptr<const SpecializationPairs> step_pairs_;
  /// What the parameter pass reads of the model over the walked range.
  std::shared_ptr<const ParameterPassFacts> parameter_facts_;
  /// The supertype reference rows of every element, which the index
  /// results of every iteration over the whole model read.
  std::optional<SupertypeReferenceRows> supertype_rows_;
  /// The typing edges and rows of the last iteration's computed types, and
  /// the library share they read.
  TypingsMemo typings_memo_;
  std::shared_ptr<const LibraryTypingShares> typings_library_;
  /// Run the passes of every iteration, even where their inputs repeat.
  bool every_step_ = false;
  ResolutionCounts counts_;
  ResolutionResults record_;
};

// The library's typing share under the seed's list alone, taken from the
// effective typings of the library's type index: the same walk from every
// typing over the same edges (the record's outcomes and list, which are the
// seed's), each row sorted alike. An own typing is the entry without a
// declaring feature; an inherited one names it. None when the index does
// not cover exactly the library's elements or was not made from the seed's
// record.
std::shared_ptr<const LibraryTypingShares> typing_share_of_type_index(const lower::FrozenLoweredModel& library_model,
                                                                      const ResolutionSeed& seed) {
  if (!seed.library) return nullptr;
  const ResolvedModel& library = *seed.library;
  const auto& walked = library.type_index.effective_typings;
  const std::size_t n = library_model.tables.elements.size();
  if (n != seed.element_count || walked.row_count() != n || library.model.tables.elements.size() != n) return nullptr;
  if (library.resolution.implied_relationships != seed.implied_relationships ||
      !reference_outcomes_equal(library.resolution.outcomes, seed.outcomes)) {
    return nullptr;
  }
  auto made = std::make_shared<LibraryTypingShares>();
  index::RangeTable<TypingEntry>& entries = made->entries;
  ComputedTypeTable& types = made->types;
  const std::size_t values = walked.value_count();
  if (values > UINT32_MAX) return nullptr;
  // Each row's values are written in place: the tables are sized once,
  // not grown a value at a time.
  entries.rows.resize(n);
  entries.values.resize(values);
  types.values.resize(values);
  std::uint32_t at = 0;
  for (std::size_t e = 0; e < n; ++e) {
    const auto element = static_cast<ElementIdx>(e);
    const std::uint32_t start = at;
    for (const index::EffectiveTyping& typing : walked.row(e)) {
      if (at == values) return nullptr;
      entries.values[at] = TypingEntry{typing.type, typing.extra.has_value(), typing.extra.value_or(element)};
      types.values[at] = index::EffectiveTyping{typing.type, std::nullopt};
      ++at;
    }
    entries.rows[e] = index::RangeRow{start, at};
  }
  // (Rows that share values would leave some unwritten.)
  if (at != values) {
    entries.values.resize(at);
    types.values.resize(at);
  }
  types.rows = entries.rows;
  return made;
}

}  // namespace

bool build_releases_freed_memory(const lower::LoweredTables& tables) noexcept {
  // About a workspace of 8 MB of ordinary text; far above a model of one
  // document over the library.
  constexpr std::size_t kReferences = 200'000;
  // A model of few references but many elements (a few very deep
  // expressions: three elements a level) frees as much: the name
  // resolution's tables and the iterations' state are per element.
  constexpr std::size_t kElements = 250'000;
  return tables.references.size() >= kReferences || tables.elements.size() >= kElements;
}

void fill_library_pass_shares(const lower::FrozenLoweredModel& library_model, const ResolutionSeed& seed,
                              const index::CancellationToken* cancellation, const LibraryStepState* step) {
  // What the library's own build made already is kept before the builder
  // asks for it.
  if (seed.pass_shares) {
    if (auto typings = typing_share_of_type_index(library_model, seed)) {
      (void)seed.pass_shares->keep(static_cast<std::uint32_t>(ShareStep::Typings), {}, std::move(typings));
    }
  }
  ResolutionBuilder builder(library_model, &seed, {}, cancellation);
  builder.start_from_library_step(step);
  tbb::task_group tasks;
  std::exception_ptr failed;
  try {
    builder.start_library_shares(tasks);
    // From where the library's own build ended when it kept that; else the
    // build of the library on its own seed, driver and all.
    auto ended = seed.library && step != nullptr
                     ? builder.run_from_library_end(seed.library->resolution)
                     : Indexed<bool>(false);
    // (An error leaves the shares it did not make to the builds.)
    if (ended.ok() && !ended.value()) (void)builder.run();
  } catch (...) {
    failed = std::current_exception();
  }
  // The tasks read the builder: they end before it does.
  tasks.wait();
  if (failed) std::rethrow_exception(failed);
}

Indexed<std::optional<ResolutionResults>> build_resolution_results(const lower::FrozenLoweredModel& model,
                                                                   const ResolutionSeed* seed,
                                                                   std::span<const ScopeMemberPair> extra_member_pairs,
                                                                   const index::CancellationToken* cancellation,
                                                                   std::optional<index::TypeIndex>* type_index,
                                                                   bool every_step) {
  ResolutionBuilder builder(model, seed, extra_member_pairs, cancellation, true, every_step);
  // The library's shares a seed lacks are made on the pool beside the run
  // (the run waits for them, helping, when it comes to them).
  tbb::task_group tasks;
  Indexed<std::optional<ResolutionResults>> results = std::optional<ResolutionResults>();
  try {
    builder.start_library_shares(tasks);
    results = builder.run();
  } catch (...) {
    // The tasks read the builder: they end before it does.
    tasks.wait();
    throw;
  }
  tasks.wait();
  if (!builder.library_outcomes_changed()) {
    if (type_index != nullptr && results.ok() && results.value()) *type_index = builder.take_final_type_index();
    return results;
  }
  ResolutionBuilder whole(model, seed, extra_member_pairs, cancellation, false, every_step);
  auto again = whole.run();
  if (type_index != nullptr && again.ok() && again.value()) *type_index = whole.take_final_type_index();
  return again;
}

}  // namespace velmar::sysml_resolution::resolve
