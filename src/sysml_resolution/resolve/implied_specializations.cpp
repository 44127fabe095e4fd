#include "resolve/resolution_build.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include <tbb/task_group.h>

#include "resolve/resolution_builder.hpp"

namespace velmar::sysml_resolution::resolve {

// ---------------------------------------------------------------------------
// The implied-specialisation step

namespace {

// The redefinition and role anchors as maps by code.
AnchorsByCode anchors_by_code(const std::map<std::uint8_t, AnchorLookup>& anchors) {
  AnchorsByCode out;
  for (const auto& [code, lookup] : anchors) out.emplace(code, lookup);
  return out;
}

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

// One call of `apply_implied_specializations`. The passes that read
// neither the list made so far nor each other's results run on the pool
// beside the chain of those that do; each joins the list where one thread
// would have appended it, so the list and any error are the same. Every
// path out waits for the tasks, which read this object: each task's result
// is declared before its group, so that the group's wait ends before the
// result it writes is destroyed.
class ImpliedStep {
 public:
  ImpliedStep(const lower::FrozenLoweredModel& model, const ImpliedStepInput& input, const ImpliedAnchors& anchors)
      : model_(model),
        t_(model.tables),
        input_(input),
        anchors_(anchors),
        range_(input.range != nullptr ? *input.range : whole_model_range(model.tables)),
        after_library_(range_.after_library()),
        scope_(input.range),
        memo_(input.memo),
        on_pool_(range_.elements.size() >= kPoolElements) {}

  Indexed<std::vector<ImpliedRelationship>> run() {
    if (input_.range == nullptr) {
      out_.assign(input_.triples.begin(), input_.triples.end());
    } else {
      std::copy_if(input_.triples.begin(), input_.triples.end(), std::back_inserter(out_), in_range());
    }
    if (input_.non_converged) return std::move(out_);
    if (t_.elements.size() > UINT32_MAX) return StorageError::capacity();
    if (after_library_ && input_.library == nullptr) {
      throw index::InternalError("apply_implied_specializations: a pass over the workspace needs the library's shares");
    }
    start_tasks();
    literals_at_ = out_.size();
    if (auto error = enumeration_literals()) return *error;
    rules_at_ = out_.size();
    if (auto error = rule_supertypes()) return *error;
    if (auto error = end_features()) return *error;
    if (auto error = objective_redefinitions()) return *error;
    if (auto error = cross_subsettings()) return *error;
    if (auto error = join_featuring()) return *error;
    if (auto error = role_specializations()) return *error;
    if (auto error = join_structure()) return *error;
    finish_relationships(out_);
    return std::move(out_);
  }

 private:
  using Error = std::optional<StorageError>;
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
  static constexpr std::size_t kPoolElements = 8192;

  // Whether a relationship's source lies in the range.
  struct InRange {
    const PassRange* range;
    bool operator()(const ImpliedRelationship& r) const { return range->elements.holds(r.source); }
  };
  InRange in_range() const { return InRange{&range_}; }

  template <class Task>
  void start(Waited& waited, Task task) {
    if (on_pool_) {
      waited.tasks.run(std::move(task));
    } else {
      task();
    }
  }

  // The specialization closure, and the featuring (with value results and
  // role redefinitions) and the structure (feature chains, ports and
  // transitions), each a task of its own.
  void start_tasks() {
    start(closure_task_, [this] { closure_.emplace(specialization_closure_of_step()); });
    start(featuring_task_, [this] { featuring_.emplace(featuring_pass()); });
    start(structure_task_, [this] { structure_.emplace(structure_pass()); });
  }

  Indexed<SupertypeClosure> specialization_closure_of_step() const {
    ClosureInputs inputs{t_.elements, t_.references, input_.outcomes, {}, nullptr, input_.library_memo,
                         input_.library_elements};
    // Over a frozen library its part of the closure stands: only the later
    // references are read.
    if (input_.specialization_base != nullptr) {
      inputs.memo = nullptr;
      inputs.library = 0;
      inputs.base = input_.specialization_base;
      inputs.first_reference = input_.library_references;
    }
    if (memo_ != nullptr) inputs.previous = memo_->specialization.get();
    return specialization_closure(inputs, false);
  }

  // Featuring, value results and the role redefinitions, in that order.
  // Each task writes its own part of the memo, and whether it kept it.
  Indexed<Relationships> featuring_pass() {
    ImpliedStepMemo* const memo = memo_;
    Relationships made;
    std::vector<ElementIdx> targets;
    if (memo != nullptr) targets = type_featuring_targets(t_, input_.outcomes, range_);
    if (memo != nullptr && memo->featuring && memo->featuring_targets == targets) {
      made = *memo->featuring;
      featuring_reused_ = true;
    } else {
      auto owners = imply_owner_type_featuring(model_, scope_);
      if (!owners.ok()) return owners.error();
      auto inherited = imply_inherited_featuring(model_, input_.outcomes, owners.value(), scope_);
      if (!inherited.ok()) return inherited.error();
      append_relationships(made, inherited.value().result_expressions);
      append_relationships(made, inherited.value().multiplicities);
      append_relationships(made, owners.value());
      auto values = imply_value_reference_subsetting(model_, scope_);
      if (!values.ok()) return values.error();
      append_relationships(made, values.value());
      if (memo != nullptr) {
        memo->featuring_targets = std::move(targets);
        memo->featuring = made;
      }
    }
    if (memo != nullptr && !memo->role_players) {
      auto players = collect_role_players(model_, scope_);
      if (!players.ok()) return players.error();
      memo->role_players = std::move(players).value();
    }
    auto roles = derive_role_redefinitions(model_, input_.outcomes, anchors_by_code(anchors_.redefinition_anchors),
                                           scope_, memo != nullptr ? &*memo->role_players : nullptr);
    if (!roles.ok()) return roles.error();
    append_relationships(made, roles.value());
    return made;
  }

  // Feature chains, ports and transitions, in that order.
  Indexed<Relationships> structure_pass() {
    ImpliedStepMemo* const memo = memo_;
    Relationships made;
    if (!range_.chain_features.empty()) {
      auto chains = imply_feature_chain_expressions(model_, input_.outcomes, scope_);
      if (!chains.ok()) return chains.error();
      append_relationships(made, chains.value().links);
    }
    if (memo != nullptr && memo->ports_and_transitions) {
      append_relationships(made, *memo->ports_and_transitions);
      structure_reused_ = true;
      return made;
    }
    Relationships fixed;
    auto ports = imply_port_conjugations(model_, scope_);
    if (!ports.ok()) return ports.error();
    append_relationships(fixed, ports.value());
    auto transitions = imply_transition_structure(model_, scope_);
    if (!transitions.ok()) return transitions.error();
    append_relationships(fixed, transitions.value());
    append_relationships(made, fixed);
    if (memo != nullptr) memo->ports_and_transitions = std::move(fixed);
    return made;
  }

  // Enumeration literals.
  Error enumeration_literals() {
    if (memo_ != nullptr && memo_->literals) {
      append_relationships(out_, *memo_->literals);
      ++memo_->reused;
    } else {
      auto literals = imply_enumeration_literal_typings(model_, scope_);
      if (!literals.ok()) return literals.error();
      append_relationships(out_, literals.value());
      if (memo_ != nullptr) memo_->literals = std::move(literals).value();
    }
    return std::nullopt;
  }

  // The library supertypes of the rule tables, decided with this
  // iteration's typings, less what an element already specialises.
  // With the base, the pass gives only what the rows that read typings
  // add: the base's rows are merged in below, not copied into each
  // iteration's list.
  Error rule_supertypes() {
    ImpliedStepMemo* const memo = memo_;
    TypingTargets typing_targets = collect_typing_targets(model_, input_.outcomes, range_);
    Indexed<Relationships> rules = Relationships();
    const bool rules_kept = memo != nullptr && memo->rules && memo->typing_elements == typing_targets.elements &&
                            memo->typing_targets == typing_targets.targets;
    if (!rules_kept) {
      rules = input_.rules != nullptr ? imply_typed_rule_supertypes(model_, anchors_, typing_targets, *input_.rules)
                                      : imply_rule_table_supertypes(model_, anchors_, &typing_targets, range_);
    }
    closure_task_.tasks.wait();
    if (!closure_->ok()) return closure_->error();
    if (!rules.ok()) return rules.error();
    if (rules_kept) {
      ++memo->reused;
    } else if (memo != nullptr) {
      memo->typing_elements = std::move(typing_targets.elements);
      memo->typing_targets = std::move(typing_targets.targets);
      memo->rules = std::move(rules).value();
    }
    // The rules the closure lets through are asked of it one by one; with
    // the rules kept and a closure of the same direct supertypes (so the
    // same answers) they are those of the last call. In builds with checks
    // they are asked again and compared.
    const bool passed_kept = rules_kept && memo->passed_rules && memo->specialization &&
                             *memo->specialization == closure_->value();
    const Relationships& made = memo != nullptr ? *memo->rules : rules.value();
    if (passed_kept) {
#ifndef NDEBUG
      if (passed_rules(made) != *memo->passed_rules) {
        throw index::InternalError("apply_implied_specializations: the kept rules differ from those the closure passes");
      }
#endif
      append_relationships(out_, *memo->passed_rules);
      ++memo->reused;
    } else if (memo != nullptr) {
      memo->passed_rules = passed_rules(made);
      append_relationships(out_, *memo->passed_rules);
    } else {
      append_relationships(out_, passed_rules(made));
    }
    if (memo != nullptr) memo->specialization = std::make_shared<const SupertypeClosure>(std::move(closure_->value()));
    return std::nullopt;
  }

  // The rules of `made` and the base's untyped ones that the closure lets
  // through, in order.
  Relationships passed_rules(const Relationships& made) const {
    Relationships through;
    // Most rules name one of a few library types: what each component
    // reaches of those is found once, not walked again per rule.
    SupertypeReachMemo reach(closure_->value());
    const auto emit = [&](const ImpliedRelationship& rule) {
      if (closure_->value().on_cycle(rule.source) || reach.reaches(rule.source, rule.target)) return;
      through.push_back(rule);
    };
    // The union of the base's rows and the typed ones, in order.
    const std::span<const ImpliedRelationship> untyped =
        input_.rules != nullptr ? std::span<const ImpliedRelationship>(input_.rules->untyped)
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
  }

  // End features, over what is known so far. The walk reads the library's
  // relationships too: past the library, those the library's range gave,
  // after the range's own (each element's in the same order).
  Error end_features() {
    if (input_.capture != nullptr) {
      input_.capture->literals_at = literals_at_;
      input_.capture->rules_at = rules_at_;
    }
    if (!t_.ownership_links.empty() && after_library_ && input_.library->end_feature_base) {
      // The library's walk stands: only the workspace's edges are walked.
      // (A capture past the library keeps what the walk read of the range,
      // which follows what the library's range left.)
      if (input_.capture != nullptr) input_.capture->end_feature_input = out_;
      // Through the memo the walk stands where it reads what the last
      // call's read.
      auto ends = memo_ != nullptr ? end_feature_relationships_kept(input_.library->end_feature_base, t_,
                                                                    input_.outcomes, range_.references.begin, out_,
                                                                    memo_->later_ends)
                                   : end_feature_relationships_from(*input_.library->end_feature_base, t_,
                                                                    input_.outcomes, range_.references.begin, out_);
      if (!ends.ok()) return ends.error();
      std::copy_if(ends.value().begin(), ends.value().end(), std::back_inserter(out_), in_range());
    } else if (!t_.ownership_links.empty()) {
      if (input_.capture != nullptr) {
        input_.capture->end_feature_input = out_;
        if (input_.library_memo != nullptr && input_.library_elements != 0) {
          auto base = library_end_feature_base(t_, input_.outcomes, out_, *input_.library_memo,
                                               input_.library_elements);
          if (!base.ok()) return base.error();
          input_.capture->end_feature_base = std::move(base).value();
        }
      }
      std::vector<ImpliedRelationship> known;
      if (after_library_) {
        known.reserve(out_.size() + input_.library->end_feature_input.size());
        known = out_;
        known.insert(known.end(), input_.library->end_feature_input.begin(), input_.library->end_feature_input.end());
      }
      const std::span<const ImpliedRelationship> derived = after_library_ ? std::span(known) : std::span(out_);
      const bool library_base = input_.library_memo != nullptr && input_.library_elements != 0;
      const index::EndFeatureBase* captured =
          input_.capture != nullptr && !after_library_ ? input_.capture->end_feature_base.get() : nullptr;
      Indexed<std::vector<ImpliedRelationship>> ends = std::vector<ImpliedRelationship>{};
      if (captured != nullptr && captured->first == range_.elements.end) {
        ends = end_redefinitions_from_base(*captured, t_, input_.outcomes, range_.references.end, derived,
                                           input_.library_memo, input_.library_elements);
      } else if (memo_ != nullptr && !library_base && !after_library_) {
        ends = end_redefinitions_through_walk(t_, input_.outcomes, derived, *memo_);
      } else {
        ends = end_feature_relationships(t_, input_.outcomes, derived, input_.library_memo, input_.library_elements);
      }
      if (!ends.ok()) return ends.error();
      if (input_.range == nullptr) {
        append_relationships(out_, ends.value());
      } else {
        std::copy_if(ends.value().begin(), ends.value().end(), std::back_inserter(out_), in_range());
      }
    }
    return std::nullopt;
  }

  // Objectives redefine the objectives of the general cases.
  Error objective_redefinitions() {
    Indexed<SpecializationPairs> pairs = SpecializationPairs{};
    if (input_.reference_pairs != nullptr) {
      pairs.value().pairs = pairs_after_references(*input_.reference_pairs, out_, input_.range);
    } else {
      pairs = specialization_pairs_of(model_, input_.outcomes, out_, input_.range);
    }
    if (!pairs.ok()) return pairs.error();
    const ElementPairSet& stated =
        input_.reference_pairs != nullptr ? input_.reference_pairs->redefinitions : pairs.value().redefinitions;
    if (input_.reference_pairs != nullptr) {
      check_pairs_walk(model_, input_.outcomes, out_, input_.range, pairs.value().pairs, stated,
                       "apply_implied_specializations");
    }
    // Between two iterations the pairs differ in a few rows: where the pass
    // reads none of them, it gives its last relationships.
    auto objectives =
        derive_objective_redefinitions(model_, pairs.value().pairs, stated,
                                       {.range = scope_,
                                        .library = after_library_ ? &input_.library->objectives : nullptr,
                                        .capture = input_.capture != nullptr ? &input_.capture->objectives : nullptr},
                                       memo_ != nullptr ? &memo_->objectives : nullptr);
    if (!objectives.ok()) return objectives.error();
    append_relationships(out_, objectives.value());
    return std::nullopt;
  }

  // Cross subsettings of the nested declarations of end usages (what the
  // pass kept counts among the step's reuses).
  Error cross_subsettings() {
    const std::uint64_t kept = memo_ != nullptr ? memo_->crossings.reused : 0;
    auto crossings = imply_end_cross_subsettings(model_, input_.outcomes, out_, scope_,
                                                 memo_ != nullptr ? &memo_->crossings : nullptr);
    if (!crossings.ok()) return crossings.error();
    append_relationships(out_, crossings.value());
    if (memo_ != nullptr) memo_->reused += memo_->crossings.reused - kept;
    return std::nullopt;
  }

  Error join_featuring() {
    featuring_task_.tasks.wait();
    if (!featuring_->ok()) return featuring_->error();
    append_relationships(out_, featuring_->value());
    if (featuring_reused_) ++memo_->reused;
    return std::nullopt;
  }

  // Role specialisations over what is implied so far. The pass reads which
  // elements reach an anchor, in whatever order the relationships come:
  // the list is put in order once, at the end.
  Error role_specializations() {
    const std::vector<SpecializationRole>* roles = nullptr;
    if (memo_ != nullptr) {
      std::vector<ElementIdx> targets = role_input_targets(t_, input_.outcomes, range_);
      if (memo_->roles && memo_->role_targets == targets) {
        ++memo_->reused;
      } else {
        auto assigned = assign_specialization_roles(model_, input_.outcomes, &range_);
        if (!assigned.ok()) return assigned.error();
        memo_->role_targets = std::move(targets);
        memo_->roles = std::move(assigned).value();
      }
      roles = &*memo_->roles;
    }
    auto role_specializations =
        imply_role_specializations(model_, input_.outcomes, out_, anchors_by_code(anchors_.role_anchors),
                                   {.range = scope_,
                                    .library = after_library_ ? &input_.library->roles : nullptr,
                                    .capture = input_.capture != nullptr ? &input_.capture->roles : nullptr},
                                   roles);
    if (!role_specializations.ok()) return role_specializations.error();
    append_relationships(out_, role_specializations.value());
    return std::nullopt;
  }

  Error join_structure() {
    structure_task_.tasks.wait();
    if (!structure_->ok()) return structure_->error();
    append_relationships(out_, structure_->value());
    if (structure_reused_) ++memo_->reused;
    return std::nullopt;
  }

  const lower::FrozenLoweredModel& model_;
  const lower::LoweredTables& t_;
  const ImpliedStepInput& input_;
  const ImpliedAnchors& anchors_;
  const PassRange range_;
  const bool after_library_;
  const PassRange* const scope_;
  ImpliedStepMemo* const memo_;
  const bool on_pool_;
  std::vector<ImpliedRelationship> out_;
  // Where the literals and the rule-table supertypes begin in `out_`.
  std::size_t literals_at_ = 0;
  std::size_t rules_at_ = 0;
  // The tasks' results, each before its group.
  std::optional<Indexed<SupertypeClosure>> closure_;
  Waited closure_task_;
  bool featuring_reused_ = false;
  bool structure_reused_ = false;
  std::optional<Indexed<Relationships>> featuring_;
  Waited featuring_task_;
  std::optional<Indexed<Relationships>> structure_;
  Waited structure_task_;
};

}  // namespace

Indexed<std::vector<ImpliedRelationship>> apply_implied_specializations(const lower::FrozenLoweredModel& model,
                                                                        const ImpliedStepInput& input,
                                                                        const ImpliedAnchors& anchors) {
  return ImpliedStep(model, input, anchors).run();
}

}  // namespace velmar::sysml_resolution::resolve
