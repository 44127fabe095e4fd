#include "velmar/sysml_resolution/resolve/resolution_build.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include "velmar/sysml_resolution/index/connector_featuring.hpp"
#include "velmar/sysml_resolution/index/end_features.hpp"
#include "velmar/sysml_resolution/index/repeat_detector.hpp"
#include "velmar/sysml_resolution/index/type_index.hpp"
#include "velmar/sysml_resolution/library/stratum.hpp"
#include "velmar/sysml_resolution/resolve/closures.hpp"
#include "velmar/sysml_resolution/resolve/default_passes.hpp"
#include "velmar/sysml_resolution/resolve/imports.hpp"
#include "velmar/sysml_resolution/resolve/relation_pairs.hpp"
#include "velmar/sysml_resolution/resolve/rule_supertypes.hpp"
#include "velmar/sysml_resolution/resolve/semantic_metadata.hpp"
#include "velmar/sysml_resolution/resolve/typings.hpp"
#include "velmar/sysml_resolution/resolve/work_lists.hpp"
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

// Per element the types computed for it from its resolved typings,
// subsettings and redefinitions and the implied relationships.
Indexed<ComputedTypeTable> collect_computed_type_lists(const lower::FrozenLoweredModel& model,
                                                       std::span<const ReferenceOutcome> outcomes,
                                                       std::span<const ImpliedRelationship> implied) {
  auto typings = compute_effective_typings(model.tables, outcomes, implied);
  if (!typings.ok()) return typings.error();
  ComputedTypeTable table;
  table.rows = std::move(typings.value().rows);
  table.values.reserve(typings.value().values.size());
  for (const TypingEntry& entry : typings.value().values) {
    table.values.push_back(index::EffectiveTyping{entry.type, std::nullopt});
  }
  return table;
}

// (source, target) of the resolved rows and implied relationships of the
// specialising kinds, and the set of resolved explicit redefinitions.
Indexed<SpecializationPairs> specialization_pairs_of(const lower::FrozenLoweredModel& model,
                                                     std::span<const ReferenceOutcome> outcomes,
                                                     std::span<const ImpliedRelationship> implied) {
  return collect_specialization_pairs(model.tables.references, outcomes, implied);
}

}  // namespace

// ---------------------------------------------------------------------------
// Budget, bound and aliases

std::uint64_t resolution_iteration_budget(const lower::FrozenLoweredModel& model) noexcept {
  const auto& t = model.tables;
  std::uint64_t base = 0;
  if (has_segment_forms(t)) base = saturating_add(t.chain_features.size(), t.name_expressions.size());
  std::uint64_t classified = 0;
  for (const lower::ReferenceRow& row : t.references) {
    if (reference_classification(row) != 255) ++classified;
  }
  return saturating_add(saturating_add(saturating_add(base, t.annotation_links.size()), classified), 2);
}

Indexed<std::uint64_t> resolution_inner_bound(const lower::FrozenLoweredModel& model) {
  return name_resolution_iteration_cap(model.tables);
}

void rewrite_alias_outcomes(const lower::LoweredTables& t, std::vector<ReferenceOutcome>& outcomes,
                            std::map<std::uint32_t, std::vector<ReferenceOutcome>>& extra,
                            std::set<std::uint32_t>& rewritten) {
  const std::size_t n = t.elements.size();
  std::map<ElementIdx, std::uint32_t> alias_rows;
  for (std::uint32_t r = 0; r < t.references.size(); ++r) {
    if (t.references[r].kind == ReferenceKind::AliasBinding) alias_rows[t.references[r].element] = r;
  }
  if (alias_rows.empty()) return;
  const auto is_alias = [&](ElementIdx e) { return e < n && t.elements[e].kind == ElementKind::Alias; };
  // Each alias is decided once per call: its final outcome.
  std::map<ElementIdx, ReferenceOutcome> decided;
  const auto decide = [&](ElementIdx alias) -> ReferenceOutcome {
    if (const auto it = decided.find(alias); it != decided.end()) return it->second;
    std::set<ElementIdx> visited;
    std::vector<ElementIdx> walked;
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
      walked.push_back(e);
      const auto row = alias_rows.find(e);
      if (!visited.insert(e).second || row == alias_rows.end() || row->second >= outcomes.size()) break;
      const ReferenceOutcome& binding = outcomes[row->second];
      if (!binding.is_resolved()) {
        result = binding;
        break;
      }
      e = binding.target;
    }
    for (const ElementIdx w : walked) decided[w] = result;
    return result;
  };
  for (std::uint32_t r = 0; r < t.references.size() && r < outcomes.size(); ++r) {
    const ReferenceKind kind = t.references[r].kind;
    if (kind == ReferenceKind::NamespaceImport || kind == ReferenceKind::MembershipImport) continue;
    ReferenceOutcome& outcome = outcomes[r];
    if (outcome.is_resolved() && is_alias(outcome.target)) {
      outcome = decide(outcome.target);
      if (!outcome.is_resolved()) rewritten.insert(r);
    }
    if (const auto it = extra.find(r); it != extra.end()) {
      for (ReferenceOutcome& segment : it->second) {
        if (segment.is_resolved() && is_alias(segment.target)) segment = decide(segment.target);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The implied-specialisation step

Indexed<std::vector<ImpliedRelationship>> apply_implied_specializations(const lower::FrozenLoweredModel& model,
                                                                        const ImpliedStepInput& input,
                                                                        const ImpliedAnchors& anchors) {
  std::vector<ImpliedRelationship> out(input.triples.begin(), input.triples.end());
  if (input.non_converged) return out;
  const auto& t = model.tables;
  if (t.elements.size() > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(t.elements.size());

  // Enumeration literals.
  auto literals = imply_enumeration_literal_typings(model);
  if (!literals.ok()) return literals.error();
  append_relationships(out, literals.value());

  // The library supertypes of the rule tables, decided with this
  // iteration's typings, less what an element already specialises.
  auto closure = specialization_closure(
      ClosureInputs{t.elements, t.references, input.outcomes, {}, nullptr, input.library_memo, input.library_elements},
      false);
  if (!closure.ok()) return closure.error();
  std::vector<std::vector<ElementIdx>> typing_targets(n);
  for (std::size_t i = 0; i < t.references.size() && i < input.outcomes.size(); ++i) {
    const lower::ReferenceRow& row = t.references[i];
    if (row.kind == ReferenceKind::FeatureTyping && row.element < n && input.outcomes[i].is_resolved()) {
      typing_targets[row.element].push_back(input.outcomes[i].target);
    }
  }
  auto rules = imply_rule_table_supertypes(model, anchors, &typing_targets);
  if (!rules.ok()) return rules.error();
  for (const ImpliedRelationship& rule : rules.value()) {
    if (closure.value().on_cycle(rule.source) || closure.value().reaches(rule.source, rule.target)) continue;
    out.push_back(rule);
  }

  // End features, over what is known so far.
  if (!t.ownership_links.empty()) {
    auto ends = end_feature_relationships(t, input.outcomes, out, input.library_memo, input.library_elements);
    if (!ends.ok()) return ends.error();
    append_relationships(out, ends.value());
  }

  // Objectives redefine the objectives of the general cases.
  {
    auto pairs = specialization_pairs_of(model, input.outcomes, out);
    if (!pairs.ok()) return pairs.error();
    ElementPairSet stated(pairs.value().redefinitions.begin(), pairs.value().redefinitions.end());
    auto objectives = derive_objective_redefinitions(model, pairs.value().pairs, stated);
    if (!objectives.ok()) return objectives.error();
    append_relationships(out, objectives.value());
  }

  // Cross subsettings of the nested declarations of end usages.
  {
    index::PairSet relation_pairs;
    index::PairSet redefinitions;
    for (std::size_t i = 0; i < t.references.size() && i < input.outcomes.size(); ++i) {
      const ReferenceKind kind = t.references[i].kind;
      if (!input.outcomes[i].is_resolved()) continue;
      const std::pair pair{t.references[i].element, input.outcomes[i].target};
      if (kind == ReferenceKind::Subsetting || kind == ReferenceKind::Redefinition ||
          kind == ReferenceKind::ReferenceSubsetting || kind == ReferenceKind::CrossSubsetting) {
        relation_pairs.insert(pair);
      }
      if (kind == ReferenceKind::Redefinition) redefinitions.insert(pair);
    }
    for (const ImpliedRelationship& r : out) {
      if (r.kind == ReferenceKind::Redefinition) redefinitions.insert({r.source, r.target});
    }
    ResolutionResults view;
    view.outcomes.assign(input.outcomes.begin(), input.outcomes.end());
    if (input.segment_outcomes != nullptr) view.extra_outcomes = *input.segment_outcomes;
    auto crossings = index::implied_cross_subsettings(t, view, redefinitions, relation_pairs);
    if (!crossings.ok()) return crossings.error();
    append_relationships(out, crossings.value());
  }

  // Featuring.
  auto owners = imply_owner_type_featuring(model);
  if (!owners.ok()) return owners.error();
  append_relationships(out, imply_result_expression_featuring(model, input.outcomes, owners.value()));
  auto multiplicities = imply_multiplicity_featuring(model, input.outcomes, owners.value());
  if (!multiplicities.ok()) return multiplicities.error();
  append_relationships(out, multiplicities.value());
  append_relationships(out, owners.value());

  // Value results.
  auto values = imply_value_reference_subsetting(model);
  if (!values.ok()) return values.error();
  append_relationships(out, values.value());

  // Library features redefined because of the role an element plays.
  auto roles = derive_role_redefinitions(model, input.outcomes, anchors_by_code(anchors.redefinition_anchors));
  if (!roles.ok()) return roles.error();
  append_relationships(out, roles.value());

  // Role specialisations over what is implied so far.
  finish_relationships(out);
  auto role_specializations =
      imply_role_specializations(model, input.outcomes, out, anchors_by_code(anchors.role_anchors));
  if (!role_specializations.ok()) return role_specializations.error();
  append_relationships(out, role_specializations.value());

  // Feature chains redefine the feature they access.
  if (!t.chain_features.empty()) {
    auto chains = imply_feature_chain_expressions(model, input.outcomes);
    if (!chains.ok()) return chains.error();
    append_relationships(out, chains.value().links);
  }

  // Ports and transitions.
  auto ports = imply_port_conjugations(model);
  if (!ports.ok()) return ports.error();
  append_relationships(out, ports.value());
  auto transitions = imply_transition_structure(model);
  if (!transitions.ok()) return transitions.error();
  append_relationships(out, transitions.value());

  finish_relationships(out);
  return out;
}

// ---------------------------------------------------------------------------
// The loop and the record

namespace {

// What one iteration hands to the next and what the cycle test compares.
struct IterationSnapshot {
  std::vector<ImpliedRelationship> implied;
  ScopeMemberTable imported_all;
  ScopeMemberTable imported_public;
  InheritanceTable inheritance;
  std::vector<ReferenceOutcome> outcomes;
  friend bool operator==(const IterationSnapshot& a, const IterationSnapshot& b) {
    return a.implied == b.implied && a.imported_all == b.imported_all && a.imported_public == b.imported_public &&
           a.inheritance == b.inheritance && reference_outcomes_equal(a.outcomes, b.outcomes);
  }
};

class ResolutionBuilder {
 public:
  ResolutionBuilder(const lower::FrozenLoweredModel& model, const ResolutionSeed* seed,
                    std::span<const ScopeMemberPair> extra, const index::CancellationToken* cancellation)
      : model_(model), t_(model.tables), extra_(extra), cancellation_(cancellation) {
    if (seed != nullptr && library::seed_matches_model(*seed, model)) {
      seed_ = seed;
      base_ = library_base_of(seed, model);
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

  Indexed<std::optional<ResolutionResults>> run() {
    if (t_.elements.size() > UINT32_MAX || t_.references.size() > UINT32_MAX) return StorageError::capacity();
    // Anchors and the relationships every element starts with.
    anchors_ = resolve_implied_rule_anchors(model_);
    auto rules = imply_rule_table_supertypes(model_, anchors_, nullptr);
    if (!rules.ok()) return rules.error();
    std::vector<ImpliedRelationship> start = std::move(rules).value();
    if (any_detail([](const lower::ElementDetail& d) { return d.transition_payload != 0; })) {
      auto payloads = imply_transition_payload_subsetting(model_);
      if (!payloads.ok()) return payloads.error();
      payload_links_ = std::move(payloads.value().links);
      append_relationships(start, payload_links_);
    }
    finish_relationships(start);
    excluded_ = collect_excluded();
    constructor_marks_ = constructor_expression_marks(model_);
    if (std::find(constructor_marks_.begin(), constructor_marks_.end(), std::uint8_t{1}) == constructor_marks_.end()) {
      constructor_marks_.clear();
    }
    // Invocations with named arguments (`f(x = 1)`) are typed inside the
    // loop as constructors are: the names are the callee's parameters.
    for (const lower::ReferenceRow& row : t_.references) {
      if (row.kind != ReferenceKind::Redefinition || row.element >= t_.details.size()) continue;
      if (t_.details[row.element].argument_marker != 1) continue;
      const auto owner = t_.elements[row.element].owner;
      if (!owner || *owner >= t_.elements.size()) continue;
      if (constructor_marks_.empty()) constructor_marks_.assign(t_.elements.size(), 0);
      if (constructor_marks_[*owner] == 0) constructor_marks_[*owner] = 2;
    }
    mark_member_access_invocations();
    for (const lower::ChainFeatures& row : t_.chain_features) chain_pairs_.emplace_back(row.third, row.second);
    segment_forms_ = has_segment_forms(t_);
    if (seed_ != nullptr) append_relationships(start, seed_->implied_relationships);
    finish_relationships(start);

    auto loop = iterate(std::move(start));
    if (!loop.ok()) return loop.error();
    if (!loop.value()) return std::optional<ResolutionResults>();
    if (auto error = library_defaults()) return *error;
    if (cancelled()) return std::optional<ResolutionResults>();
    if (auto error = type_index_step()) return *error;
    record_.counts = counts_;
    return std::optional<ResolutionResults>(std::move(record_));
  }

 private:
  using Error = std::optional<StorageError>;

  bool cancelled() const { return cancellation_ != nullptr && cancellation_->is_cancelled(); }

  template <class Predicate>
  bool any_detail(Predicate predicate) const {
    return std::any_of(t_.details.begin(), t_.details.end(), predicate);
  }

  std::vector<ElementIdx> collect_excluded() const {
    // Elements the own-member tables leave out: the implied elements lowering
    // makes for a transition's trigger payload and link (never named).
    return {};
  }

  // One call of the driver with the state of the previous iteration.
  Indexed<NameResolutionOutput> resolve(const std::vector<ImpliedRelationship>& previous, std::uint64_t bound) {
    NameResolutionSeed seed;
    seed.derived = parameter_links_.empty() ? previous : merge_implied_relationships(previous, parameter_links_);
    seed.excluded_elements = excluded_;
    seed.general_pairs = chain_pairs_;
    if (seed_ != nullptr) {
      seed.outcomes = seed_->outcomes;
      seed.candidates = seed_->candidates;
      seed.library_memo = seed_->memo.get();
      seed.library_elements = seed_->element_count;
      if (base_) seed.library_base = &*base_;
    }
    if (linked_) seed.linked = linked_;
    if (linked_ && linked_closure_) {
      seed.linked_closure = &*linked_closure_;
      seed.linked_own_members = &linked_own_members_;
    }
    // Names that features take from what they redefine, as the previous
    // iteration found them: the imports of this one see them too.
    if (previous_names_) seed.effective_names = previous_names_;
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
    std::uint64_t budget = resolution_iteration_budget(model_);
    // Over a frozen library its imports are in the base tables already.
    const std::uint32_t first_reference = base_ ? base_->references : 0;
    const std::vector<std::uint32_t> classified = collect_classified_positions(
        std::span<const lower::ReferenceRow>(t_.references).subspan(first_reference), first_reference);
    // The repeat test runs whenever the model has an import or expose, the
    // library's included.
    const bool any_classified =
        !classified.empty() || (first_reference != 0 && std::any_of(t_.references.begin(),
                                                                    t_.references.begin() + first_reference,
                                                                    [](const lower::ReferenceRow& row) {
                                                                      return reference_classification(row) != 255;
                                                                    }));
    index::StateRepeatDetector<IterationSnapshot> cycles;
    while (true) {
      if (cancelled()) return false;
      ++counts_.outer_iterations;
      auto bound = resolution_inner_bound(model_);
      if (!bound.ok()) return bound.error();
      auto resolved = resolve(previous, bound.value());
      if (!resolved.ok()) return resolved.error();
      NameResolutionOutput& out = resolved.value();
      if (out.cancelled) return false;
      counts_.driver_iterations += out.counts.import_iterations + out.counts.name_iterations;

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

      rewrite_alias_outcomes(t_, record.outcomes, record.extra_outcomes, record.alias_rewritten_rows);
      record.endpoint_pairs = resolved_endpoint_pairs(t_.reference_pairs, record.outcomes);

      auto implied = apply_implied_specializations(
          model_,
          ImpliedStepInput{record.outcomes, out.implied_relationships, &record.extra_outcomes, record.non_converged,
                           seed_ != nullptr ? seed_->memo.get() : nullptr, seed_ != nullptr ? seed_->element_count : 0},
          anchors_);
      if (!implied.ok()) return implied.error();
      std::vector<ImpliedRelationship> list = std::move(implied).value();
      // A transition's payload subsets its trigger's in every iteration: the
      // guard and the effect reach the payload's members through it.
      append_relationships(list, payload_links_);
      if (seed_ != nullptr) append_relationships(list, seed_->implied_relationships);
      finish_relationships(list);
      record.implied_relationships = std::move(list);

      // What the bases of member accesses stand for: a name's result subsets
      // the feature it names, an indexing result its sequence; `a#(i).b`
      // finds `b` among the members of `a` in the next iteration.
      if (segment_forms_) {
        if (!t_.name_expressions.empty()) {
          auto operands = imply_operand_result_subsetting(model_, record.outcomes);
          if (!operands.ok()) return operands.error();
          record.implied_relationships =
              merge_implied_relationships(std::move(record.implied_relationships), std::move(operands.value().links));
        }
        auto indexed = imply_index_result_subsetting(model_, record, anchors_.names);
        if (!indexed.ok()) return indexed.error();
        record.implied_relationships =
            merge_implied_relationships(std::move(record.implied_relationships), std::move(indexed).value());
      }

      // The conditional passes of the iteration. Both read the computed
      // types of the same outcomes: they are computed again only when the
      // first pass implied something new.
      std::optional<ComputedTypeTable> computed_types;
      if (!t_.annotation_links.empty() && !record.non_converged) {
        auto computed = collect_computed_type_lists(model_, record.outcomes, record.implied_relationships);
        if (!computed.ok()) return computed.error();
        auto metadata = imply_semantic_metadata_base_types(model_, record, computed.value());
        if (!metadata.ok()) return metadata.error();
        const std::size_t before = record.implied_relationships.size();
        record.implied_relationships =
            merge_implied_relationships(std::move(record.implied_relationships), std::move(metadata.value().links));
        if (record.implied_relationships.size() == before) computed_types = std::move(computed).value();
      }

      // Constructor expressions are typed by the type they instantiate, so
      // that their named arguments find its features in the next iteration;
      // so are invocations with named arguments and invocations whose value
      // a member access reads. (Other invocations are typed only after the
      // iterations.)
      if (!constructor_marks_.empty() && !record.non_converged) {
        if (!computed_types) {
          auto computed = collect_computed_type_lists(model_, record.outcomes, record.implied_relationships);
          if (!computed.ok()) return computed.error();
          computed_types = std::move(computed).value();
        }
        auto invocations = imply_invocation_result_types(model_, record.outcomes, *computed_types);
        if (!invocations.ok()) return invocations.error();
        std::vector<ImpliedRelationship> typed;
        for (const InvocationTypeRecord& call : invocations.value().records) {
          if (call.expression >= constructor_marks_.size() || constructor_marks_[call.expression] == 0) continue;
          for (const ImpliedRelationship& link : invocations.value().links) {
            const bool own = link.source == call.expression || link.source == call.result;
            if (own && link.target == call.callee) typed.push_back(link);
          }
          // The result of a call of a function redefines the function's
          // result, whose type the call's value has.
          if (call.callee_class == 0) {
            if (auto error = callee_results()) return *error;
            const auto& results = callee_results_->result;
            if (call.callee < results.size() && results[call.callee] && *results[call.callee] != call.result) {
              typed.push_back({ReferenceKind::Redefinition, call.result, *results[call.callee]});
            }
          }
        }
        finish_relationships(typed);
        record.implied_relationships =
            merge_implied_relationships(std::move(record.implied_relationships), std::move(typed));
      }

      // The parameters of a step or behaviour redefine those of its types at
      // their positions (`in onOccurrence` of a step typed by a behaviour
      // whose first parameter is `onOccurrence`), and what their bodies
      // redefine is a member of those: the next iteration resolves names
      // with them. They join the record only after the loop, once it has
      // converged.
      std::vector<ImpliedRelationship> parameters;
      if (!record.non_converged) {
        auto pairs = specialization_pairs_of(model_, record.outcomes, record.implied_relationships);
        if (!pairs.ok()) return pairs.error();
        const ElementPairSet stated(pairs.value().redefinitions.begin(), pairs.value().redefinitions.end());
        auto implied_parameters = imply_parameter_redefinitions(model_, pairs.value().pairs, stated);
        if (!implied_parameters.ok()) return implied_parameters.error();
        parameters = std::move(implied_parameters).value();
      }
      const bool parameters_settled = parameters == parameter_links_;
      parameter_links_ = std::move(parameters);

      // Import expansion with this iteration's inherited members.
      bool imports_settled = true;
      if (!record.non_converged) {
        ScopeTables tables;
        tables.own_all = &record.own_members;
        tables.own_public = &record.own_public_members;
        tables.imported_all = &record.imported_members;
        tables.imported_public = &record.imported_public_members;
        tables.inheritance = &record.inheritance;
        tables.membership = &record.membership;
        auto pass =
            resolve_names_pass(t_, record.membership, classified, record.outcomes, tables, base_ ? &import_base_ : nullptr);
        if (!pass.ok()) return pass.error();
        auto all = extend_scope_member_table(std::move(pass.value().all), extra_);
        if (!all.ok()) return all.error();
        imports_settled = all.value() == record.imported_members &&
                          pass.value().public_members == record.imported_public_members;
        if (!imports_settled) {
          expanded_all_ = std::move(all).value();
          expanded_public_ = std::move(pass.value().public_members);
        }
      }

      const bool fixed_point = imports_settled && parameters_settled && record.implied_relationships == previous;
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
        IterationSnapshot snapshot{record.implied_relationships, imports_settled ? record.imported_members : expanded_all_,
                                   imports_settled ? record.imported_public_members : expanded_public_,
                                   record.inheritance, record.outcomes};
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
      previous = std::move(record.implied_relationships);
      previous_names_ = std::move(record.effective_names);
      linked_ = std::move(record.inheritance);
      // A run that settled leaves the table of every element, over its
      // type closure: the next run updates it (over a frozen library the
      // run layers its own rows anyway).
      if (out.non_converged || base_) {
        linked_closure_.reset();
      } else {
        linked_closure_ = std::move(out.type_closure);
        linked_own_members_ = std::move(record.own_members);
      }
    }
  }

  // Merges a pass's relationships into the record.
  void merge(std::vector<ImpliedRelationship> list) {
    record_.implied_relationships = merge_implied_relationships(std::move(record_.implied_relationships), std::move(list));
  }

  Error library_defaults() {
    auto& flags = record_.pass_flags;
    auto& records = record_.pass_records;
    const std::span<const ReferenceOutcome> outcomes = record_.outcomes;
    if (any_detail([](const lower::ElementDetail& d) { return d.transition_payload != 0; })) {
      if (cancelled()) return std::nullopt;
      auto payloads = imply_transition_payload_subsetting(model_);
      if (!payloads.ok()) return payloads.error();
      records.payloads = std::move(payloads.value().records);
      flags.payload_incomplete = payloads.value().incomplete;
      merge(std::move(payloads.value().links));
    }
    if (any_detail([](const lower::ElementDetail& d) { return d.transition_succession != 0; })) {
      auto pairs = pair_transition_successions(model_, outcomes);
      if (!pairs.ok()) return pairs.error();
      records.source_pairs = std::move(pairs.value().pairs);
      flags.source_mismatch = pairs.value().mismatch;
    }
    if (has_transition_roles(model_)) {
      auto roles = imply_transition_role_features(model_);
      if (!roles.ok()) return roles.error();
      records.transition_roles = std::move(roles.value().records);
      flags.transition_roles_incomplete = roles.value().incomplete;
      merge(std::move(roles.value().links));
    }
    if (constructor_count() != 0) {
      auto constructors = imply_constructor_evaluations(model_, outcomes, anchors_.names);
      if (!constructors.ok()) return constructors.error();
      records.constructors = std::move(constructors.value().records);
      record_.constructor_evaluations_anchor = std::move(constructors.value().anchor);
      flags.constructor_incomplete = constructors.value().incomplete;
      flags.constructor_anchor_missing = constructors.value().anchor_missing;
      merge(std::move(constructors.value().links));
    }
    if (!t_.chain_features.empty()) {
      auto chains = imply_feature_chain_expressions(model_, outcomes);
      if (!chains.ok()) return chains.error();
      records.feature_chains = std::move(chains.value().records);
      flags.feature_chains_incomplete = chains.value().incomplete;
      merge(std::move(chains.value().links));
    }
    if (!t_.name_expressions.empty()) {
      auto operands = imply_operand_result_subsetting(model_, outcomes);
      if (!operands.ok()) return operands.error();
      records.operands = std::move(operands.value().records);
      flags.operands_incomplete = operands.value().incomplete;
      merge(std::move(operands.value().links));
    }
    if (!t_.invocations.empty()) {
      auto computed = collect_computed_type_lists(model_, record_.outcomes, record_.implied_relationships);
      if (!computed.ok()) return computed.error();
      auto invocations = imply_invocation_result_types(model_, record_.outcomes, computed.value());
      if (!invocations.ok()) return invocations.error();
      records.invocations = std::move(invocations.value().records);
      flags.invocations_incomplete = invocations.value().incomplete;
      merge(std::move(invocations.value().links));
    }
    if (!record_.non_converged) {
      if (cancelled()) return std::nullopt;
      if (auto error = implied_redefinitions()) return error;
    }
    const bool successions = std::any_of(t_.elements.begin(), t_.elements.end(), [](const lower::ElementRow& row) {
      return row.kind == ElementKind::Succession;
    });
    if (successions) {
      auto links = imply_control_node_links(model_, record_.outcomes, anchors_.names);
      if (!links.ok()) return links.error();
      records.control_links = std::move(links.value().records);
      records.control_attachments = std::move(links.value().attachments);
      flags.decision_anchor_missing = links.value().decision_anchor_missing;
      flags.merge_anchor_missing = links.value().merge_anchor_missing;
      merge(std::move(links.value().links));
    }
    return std::nullopt;
  }

  // An invocation whose value a member access reads (`A().y`) is typed
  // inside the loop too, result included: the member is looked up among the
  // features of the result.
  void mark_member_access_invocations() {
    const std::size_t n = t_.elements.size();
    std::vector<std::uint8_t> read;
    for (const lower::ReferenceRow& row : t_.references) {
      if (row.kind != ReferenceKind::MemberAccessOperand) continue;
      for (const lower::ReferenceStep& step : row.steps) {
        if (step.kind != lower::StepKind::Element || step.value != 0 || step.id >= n) continue;
        if (read.empty()) read.assign(n, 0);
        read[step.id] = 1;
      }
    }
    if (read.empty()) return;
    for (const lower::InvocationRow& row : t_.invocations) {
      const ElementIdx x = row.expression;
      if (x >= t_.details.size() || x >= n || !t_.details[x].result_feature) continue;
      const ElementIdx result = *t_.details[x].result_feature;
      if (result >= n || read[result] == 0) continue;
      if (constructor_marks_.empty()) constructor_marks_.assign(n, 0);
      if (constructor_marks_[x] == 0) constructor_marks_[x] = 2;
    }
  }

  // The own result parameter of every element, found once.
  Error callee_results() {
    if (callee_results_) return std::nullopt;
    auto results = own_result_members(model_);
    if (!results.ok()) return results.error();
    callee_results_ = std::move(results).value();
    return std::nullopt;
  }

  std::size_t constructor_count() const {
    return static_cast<std::size_t>(std::count(constructor_marks_.begin(), constructor_marks_.end(), std::uint8_t{1}));
  }

  // Parameters by position, then results, then constructor arguments.
  Error implied_redefinitions() {
    auto first = specialization_pairs_of(model_, record_.outcomes, record_.implied_relationships);
    if (!first.ok()) return first.error();
    ElementPairSet stated(first.value().redefinitions.begin(), first.value().redefinitions.end());
    auto parameters = imply_parameter_redefinitions(model_, first.value().pairs, stated);
    if (!parameters.ok()) return parameters.error();
    std::vector<ImpliedRelationship> collected = std::move(parameters).value();
    const std::vector<ImpliedRelationship> extended =
        merge_implied_relationships(record_.implied_relationships, collected);
    auto second = specialization_pairs_of(model_, record_.outcomes, extended);
    if (!second.ok()) return second.error();
    ElementPairSet pair_set(second.value().redefinitions.begin(), second.value().redefinitions.end());
    auto results = derive_result_redefinitions(model_, second.value().pairs, pair_set);
    if (!results.ok()) return results.error();
    append_relationships(collected, results.value());
    for (const std::vector<ImpliedRelationship>* list :
         std::array<const std::vector<ImpliedRelationship>*, 2>{&extended, &collected}) {
      for (const ImpliedRelationship& r : *list) {
        if (r.kind == ReferenceKind::Redefinition) pair_set.emplace(r.source, r.target);
      }
    }
    auto arguments =
        imply_visitor_redefinitions(model_, record_.pass_records.constructors, second.value().pairs, pair_set);
    if (!arguments.ok()) return arguments.error();
    append_relationships(collected, arguments.value());
    if (!collected.empty()) {
      merge(std::move(collected));
      record_.implied_anchors = anchors_;
    }
    return std::nullopt;
  }

  Error type_index_step() {
    auto candidates = index::collect_featuring_candidates(model_);
    if (!candidates.ok()) return candidates.error();
    if (candidates.value().empty()) return std::nullopt;
    auto types = index::build_type_index(model_, record_);
    if (!types.ok()) return types.error();
    auto featuring = index::imply_indexed_type_featuring(model_, record_, types.value(), candidates.value());
    if (!featuring.ok()) return featuring.error();
    merge(std::move(featuring).value());
    return std::nullopt;
  }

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
  /// The subsettings of transition payloads, implied before the loop and kept in every iteration.
  std::vector<ImpliedRelationship> payload_links_;
  /// Per element 1 for a constructor expression, 2 for an invocation with
  /// named arguments or one a member access reads; empty without any.
  std::vector<std::uint8_t> constructor_marks_;
  std::optional<OwnResultMembers> callee_results_;
  /// The positional parameter redefinitions the previous iteration implied.
  std::vector<ImpliedRelationship> parameter_links_;
  GeneralPairs chain_pairs_;
  /// Whether some reference is a chain or has pins.
  bool segment_forms_ = false;
  std::optional<InheritanceTable> linked_;
  /// The closure and own members `linked_` was built from, when it is the
  /// table of every element.
  std::optional<SupertypeClosure> linked_closure_;
  ScopeMemberTable linked_own_members_;
  std::optional<std::vector<EffectiveName>> previous_names_;
  ScopeMemberTable expanded_all_;
  ScopeMemberTable expanded_public_;
  ResolutionCounts counts_;
  ResolutionResults record_;
};

}  // namespace

Indexed<std::optional<ResolutionResults>> build_resolution_results(const lower::FrozenLoweredModel& model,
                                                                   const ResolutionSeed* seed,
                                                                   std::span<const ScopeMemberPair> extra_member_pairs,
                                                                   const index::CancellationToken* cancellation) {
  ResolutionBuilder builder(model, seed, extra_member_pairs, cancellation);
  return builder.run();
}

}  // namespace velmar::sysml_resolution::resolve
