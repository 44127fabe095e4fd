#include "resolve/names_run.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "resolve/seed.hpp"
#include "resolve/sorted_merge.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

// How many elements from `first` on `marks` marks.
std::size_t later_marks(const std::vector<std::uint8_t>& marks, ElementIdx first) {
  return marks.size() <= first ? 0
                               : static_cast<std::size_t>(std::count_if(marks.begin() + first, marks.end(),
                                                                        [](std::uint8_t m) { return m != 0; }));
}

}  // namespace

// -------------------------------------------------------------------------
// Stage 6 of a run: the remaining references, and the run's output

// The targets of `late_passes` in turn, with `ahead` (those without
// pins, each once, in their order among the targets) resolved first in
// chunks.
NameResolutionRun::Error NameResolutionRun::resolve_targets_ahead(std::span<const std::uint32_t> targets,
                                                                  std::span<const std::uint32_t> ahead,
                                                                  const ScopeTables& current) {
  std::vector<ReferenceOutcome> found(ahead.size());
  for (std::size_t i = 0; i < ahead.size(); ++i) found[i] = out_.outcomes[ahead[i]];
  std::vector<ElementIdx>& pool = scratch_.pool;
  const std::size_t start = pool.size();
  if (auto error = resolve_slots(ahead, true, MemberKindFilter::Any, current, true)) return error;
  // Until its turn a reference holds the outcome it had before.
  const std::vector<ElementIdx> candidates(pool.begin() + static_cast<std::ptrdiff_t>(start), pool.end());
  pool.resize(start);
  for (std::size_t i = 0; i < ahead.size(); ++i) std::swap(found[i], out_.outcomes[ahead[i]]);
  std::size_t next = 0;
  for (const std::uint32_t p : targets) {
    if (next == ahead.size() || ahead[next] != p) {
      if (auto error = resolve_path(p, current)) return error;
      continue;
    }
    ReferenceOutcome outcome = found[next++];
    if (outcome.tag == ReferenceOutcomeTag::Ambiguous) {
      const std::size_t first = outcome.first_candidate - start;
      if (outcome.first_candidate < start || first + outcome.candidate_count > candidates.size()) {
        return StorageError::invalid();
      }
      if (pool.size() + outcome.candidate_count > UINT32_MAX) return StorageError::capacity();
      outcome.first_candidate = static_cast<std::uint32_t>(pool.size());
      pool.insert(pool.end(), candidates.begin() + static_cast<std::ptrdiff_t>(first),
                  candidates.begin() + static_cast<std::ptrdiff_t>(first + outcome.candidate_count));
    }
    out_.outcomes[p] = outcome;
  }
  return std::nullopt;
}

NameResolutionRun::Error NameResolutionRun::late_passes() {
  auto linked = complete_inheritance();
  if (!linked.ok()) return linked.error();
  out_.inheritance = std::move(linked).value();
  note_renamed(out_.inheritance);
  if (auto error = chained_supertypes()) return error;
  const ScopeTables current = tables(&out_.inheritance);
  // A chain settled above lends the members of its last feature (`end a
  // crosses a::g.h` inherits h's members): what names one of them from a
  // subsetting or redefinition is looked up once more.
  // (A list holds a reference once; one reference may be in both.)
  if (chains_settled_) {
    for (const auto* list : {&groups_.subsettings, &groups_.redefinitions}) {
      std::vector<std::uint32_t> unresolved;
      for (const std::uint32_t p : *list) {
        if (out_.outcomes[p].tag == ReferenceOutcomeTag::Unresolved && !under_cycle(p)) unresolved.push_back(p);
      }
      if (auto error = resolve_each(unresolved, MemberKindFilter::Any, current, false)) return error;
    }
  }
  // An alias for a member that a qualifying feature only inherits through
  // a subsetting or redefinition (`alias a for w::g;` with `feature w
  // subsets y;` and g a member of y) finds it once every element inherits.
  std::vector<std::uint32_t> unsettled;
  std::vector<ReferenceOutcomeTag> tags;
  for (const std::uint32_t p : groups_.alias_bindings) {
    const ReferenceOutcomeTag tag = out_.outcomes[p].tag;
    if (tag != ReferenceOutcomeTag::Unresolved && tag != ReferenceOutcomeTag::Ambiguous) continue;
    unsettled.push_back(p);
    tags.push_back(tag);
  }
  if (auto error = resolve_each(unsettled, MemberKindFilter::Any, current, false)) return error;
  bool aliases_changed = false;
  for (std::size_t i = 0; i < unsettled.size(); ++i) {
    aliases_changed = aliases_changed || out_.outcomes[unsettled[i]].tag != tags[i];
  }
  if (aliases_changed) {
    if (auto error = check_alias_cycles()) return error;
  }
  const std::span<const std::uint32_t> operators = groups_.type_operators;
  if (auto error = run_slots(operators, true, nullptr, [&](std::size_t at, SlotContext& context) -> Error {
        const std::uint32_t p = operators[at];
        const MemberKindFilter mode = references_[p].kind == ReferenceKind::Conjugation
                                          ? MemberKindFilter::Types
                                          : MemberKindFilter::Definitions;
        if (!under_cycle(p)) return resolve_in(context, p, mode, current);
        out_.outcomes[p] = ReferenceOutcome::not_converged();
        return std::nullopt;
      })) {
    return error;
  }
  // A path with pins reads the outcomes of the references it passes
  // through, those before it in the list included, so it is resolved in
  // turn; the others read none. Many of them are resolved ahead, in
  // chunks, and each takes its outcome (and its candidates' place in the
  // pool) when its turn comes: every path reads what it would read were
  // the list resolved one reference after another. Else the runs between
  // the paths run in chunks.
  std::vector<std::uint32_t> targets;
  for (const auto* list : {&groups_.feature_targets, &groups_.connector_ends, &groups_.successions}) {
    targets.insert(targets.end(), list->begin(), list->end());
  }
  const bool distinct = distinct_positions(targets);
  const auto pinned = [&](std::uint32_t p) { return !under_cycle(p) && reference_has_pins(references_[p]); };
  std::vector<std::uint32_t> ahead;
  if (distinct) {
    for (const std::uint32_t p : targets) {
      if (!pinned(p)) ahead.push_back(p);
    }
  }
  if (ahead.size() >= kChunkedSlots) {
    if (auto error = resolve_targets_ahead(targets, ahead, current)) return error;
  } else {
    for (std::size_t at = 0; at < targets.size();) {
      if (pinned(targets[at])) {
        if (auto error = resolve_path(targets[at], current)) return error;
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < targets.size() && !pinned(targets[end])) ++end;
      const std::span<const std::uint32_t> run = std::span<const std::uint32_t>(targets).subspan(at, end - at);
      if (auto error = resolve_slots(run, distinct, MemberKindFilter::Any, current, true)) return error;
      at = end;
    }
  }
  for (const std::uint32_t p : groups_.deferred) {
    if (auto error = resolve_path(p, current)) return error;
  }
  // What the final outcomes imply by name and through aliases.
  if (auto error = refresh_by_name()) return error;
  auto cycle = find_alias_cycle_members(n_, references_, out_.outcomes, &alias_rows_);
  if (!cycle.ok()) return cycle.error();
  out_.implied_relationships = merge_implied_relationships(by_name_, alias_target_relationships(cycle.value()));
  return std::nullopt;
}

// What references to aliases imply for the aliases' targets. Over a
// frozen library, its references' relationships are the same in every
// build (their outcomes and the library's bindings are fixed): they are
// made once per stratum, and only the later references are walked.
std::vector<ImpliedRelationship> NameResolutionRun::alias_target_relationships(std::span<const ElementIdx> cycle) {
  if (base_ == nullptr || base_->memo == nullptr) {
    return imply_alias_target_relationships(elements_, references_, out_.outcomes, cycle, &alias_rows_);
  }
  const auto library = base_->memo->frozen_relationships(0, [&] {
    return imply_alias_target_relationships(elements_, references_.first(seeded_),
                                            std::span<const ReferenceOutcome>(out_.outcomes).first(seeded_), cycle,
                                            &alias_rows_);
  });
  std::vector<ImpliedRelationship> later =
      imply_alias_target_relationships(elements_, references_, out_.outcomes, cycle, &alias_rows_, seeded_);
  if (library->empty()) return later;
  std::vector<ImpliedRelationship> all;
  all.reserve(library->size() + later.size());
  all.insert(all.end(), library->begin(), library->end());
  all.insert(all.end(), later.begin(), later.end());
  // The library's references are of library elements and the later ones
  // of later elements, so the two sorted runs follow each other.
  const auto by_source = [](const ImpliedRelationship& a, const ImpliedRelationship& b) {
    return std::tie(a.source, a.target) < std::tie(b.source, b.target);
  };
  if (!later.empty() && by_source(later.front(), library->back())) {
    throw index::InternalError("a later reference implies a relationship of a library element");
  }
  return all;
}

// The inherited members of every element over the type closure: updated
// from the complete table the caller carries over when it was built from
// the same own members, else built anew.
// Over a frozen library, with the previous run's complete table: the
// elements that may inherit otherwise over `closure` (`closure_changes`,
// and what reaches a scope handing down otherwise); none without such a
// table, or when `fewer_than` or more elements differ in their supertypes
// alone.
std::optional<NameResolutionRun::LinkedChanges> NameResolutionRun::changes_since_linked(const SupertypeClosure& closure,
                                                                                      std::size_t fewer_than) {
  if (base_ == nullptr || !seed_.linked || seed_.linked_closure == nullptr || seed_.linked_own_members == nullptr ||
      seed_.linked->representatives.size() != n_ || seed_.linked_closure->element_count() != n_ ||
      closure.element_count() != n_) {
    return std::nullopt;
  }
  LinkedChanges changed;
  changed.marks = supertype_changes(seed_.linked_closure, closure, changed.below_first);
  if (fewer_than != SIZE_MAX && later_marks(changed.marks, first_) >= fewer_than) {
    give_back_marks(changed.marks, changed.below_first);
    return std::nullopt;
  }
  if (!(*seed_.linked_own_members == inheritable())) {
    changed.below_first = true;
    if (!mark_changed_scopes(*seed_.linked_own_members, inheritable(), closure, first_, changed.marks)) {
      return std::nullopt;
    }
  }
  return changed;
}

Indexed<InheritanceTable> NameResolutionRun::complete_inheritance() {
  if (base_ != nullptr) {
    // The complete table of the previous run, over its closure and what
    // its types handed down, stands for every element that inherits the
    // same way now.
    if (auto changed = changes_since_linked(out_.type_closure)) {
      auto updated = updated_inheritance(out_.type_closure, nullptr, *seed_.linked, nullptr, changed->marks,
                                         std::move(out_.inheritance));
      give_back_marks(changed->marks, changed->below_first);
      return updated;
    }
    // The last table of the fixed point holds the rows of the qualifying
    // elements over this closure and these own members: the others
    // inheriting the same way read them.
    if (linked_qualifiers().size() != n_) {
      return layered_inheritance(out_.type_closure, FrozenClosure::TypeRelationship, nullptr);
    }
    // No element marked: the build's clear table serves as it is.
    std::vector<std::uint8_t> none = std::move(run_cache().clear_marks);
    if (none.size() != n_) none.assign(n_, 0);
    auto updated = updated_inheritance(out_.type_closure, nullptr, out_.inheritance, &linked_qualifiers(), none,
                                       std::move(out_.inheritance));
    give_back_marks(none, false);
    return updated;
  }
  const bool linked = seed_.linked && seed_.linked_closure != nullptr && seed_.linked_own_members != nullptr &&
                      seed_.linked->representatives.size() == n_ &&
                      seed_.linked_closure->element_count() == n_;
  if (linked && *seed_.linked_own_members == inheritable()) {
    return update_inherited_member_table(elements_, inheritable(), *seed_.linked, *seed_.linked_closure,
                                         out_.type_closure);
  }
  // Over other own members, the previous run's table still holds the rows
  // of every element that reaches no scope whose own members changed.
  if (linked && seed_.linked->members.base() == nullptr) {
    std::vector<std::uint8_t> changed = closure_changes(seed_.linked_closure, out_.type_closure, first_);
    if (mark_changed_scopes(*seed_.linked_own_members, inheritable(), out_.type_closure, first_, changed)) {
      return checked_flat_update(update_flat_inherited_member_table(elements_, inheritable(), out_.type_closure,
                                                                    *seed_.linked, changed),
                                 out_.type_closure);
    }
  }
  // The fixed point's last table, over this closure and these own members,
  // holds the rows of the qualifying elements: the others inheriting the
  // same way read them.
  const bool library_rows = seed_.library_memo != nullptr && seed_.library_elements != 0;
  if (!library_rows && empty_base_ && out_.inheritance.members.base().get() == &empty_base_->members &&
      walked_qualifiers_.size() == n_) {
    return complete_inherited_member_table(elements_, inheritable(), empty_base_, out_.type_closure,
                                           out_.inheritance, &walked_qualifiers_);
  }
  return full_inheritance(out_.type_closure, FrozenClosure::TypeRelationship);
}

// A flat table made by an update; builds with checks make it whole too
// and compare.
Indexed<InheritanceTable> NameResolutionRun::checked_flat_update(
    Indexed<InheritanceTable> updated, [[maybe_unused]] const SupertypeClosure& closure) const {
#ifndef NDEBUG
  if (updated.ok()) {
    auto whole = build_inherited_member_table(elements_, inheritable(), closure, nullptr);
    if (!whole.ok()) return whole.error();
    if (!(whole.value() == updated.value())) {
      throw index::InternalError("update_flat_inherited_member_table: the updated table differs from a full build");
    }
  }
#endif

  return updated;
}

// `layered_inheritance` of the type closure (for the later elements
// `element_set` marks; null: all) from the run's last table, made for
// those `previous_set` marks over the same own members: the elements
// `changed` does not mark keep their rows.
// The table over `closure` (of the elements `element_set` marks; null:
// every one) from `previous`, made for the elements `previous_set` marks
// (null: every one): the fixed point's last table, or the previous run's
// complete one.
// A `spent` table, no longer read, lends its room.
Indexed<InheritanceTable> NameResolutionRun::updated_inheritance(const SupertypeClosure& closure,
                                                                 const std::vector<std::uint8_t>* element_set,
                                                                 const InheritanceTable& previous,
                                                                 const std::vector<std::uint8_t>* previous_set,
                                                                 const std::vector<std::uint8_t>& changed,
                                                                 InheritanceTable&& spent) {
  auto frozen = base_->inheritance(FrozenClosure::TypeRelationship);
  if (!frozen.ok()) return frozen.error();
  auto frontiers = base_->frontiers(FrozenClosure::TypeRelationship);
  if (!frontiers.ok()) return frontiers.error();
  auto updated = update_layered_inherited_member_table(elements_, inheritable(), frozen.value(), closure, element_set,
                                               frontiers.value().get(), previous, previous_set, changed,
                                               std::move(spent));
  return updated;
}

// Over a frozen library: its rows along the closure of the kind, shared,
// and the later elements' rows (of those `element_set` marks) layered
// over them.
Indexed<InheritanceTable> NameResolutionRun::layered_inheritance(const SupertypeClosure& closure, FrozenClosure kind,
                                                                 const std::vector<std::uint8_t>* element_set) {
  auto frozen = base_->inheritance(kind);
  if (!frozen.ok()) return frozen.error();
  auto frontiers = base_->frontiers(kind);
  if (!frontiers.ok()) return frontiers.error();
  return layer_inherited_member_table(elements_, inheritable(), frozen.value(), closure, element_set,
                                      frontiers.value().get());
}

// The inherited members along the conjugation closure: the previous
// run's table when it was made over the same closure and own members
// (the last runs of a build follow the same edges), else built. Builds
// with checks build it too and compare.
Indexed<InheritanceTable> NameResolutionRun::conjugation_inheritance(const SupertypeClosure& closure) {
  const InheritanceTable* previous = seed_.conjugation_inheritance;
  if (base_ != nullptr) return layered_conjugation_inheritance(closure);
  if (previous == nullptr || seed_.conjugation_closure == nullptr ||
      seed_.conjugation_own_members == nullptr || previous->representatives.size() != n_ ||
      previous->members.base() != nullptr || !seed_.conjugation_closure->same_search(closure)) {
    return full_inheritance(closure, FrozenClosure::Conjugation);
  }
  // Over other own members only what reaches a scope whose own members
  // changed inherits otherwise.
  if (!(*seed_.conjugation_own_members == inheritable())) {
    std::vector<std::uint8_t> changed(n_, 0);
    if (!mark_changed_scopes(*seed_.conjugation_own_members, inheritable(), closure, first_, changed)) {
      return full_inheritance(closure, FrozenClosure::Conjugation);
    }
    return checked_flat_update(update_flat_inherited_member_table(elements_, inheritable(), closure, *previous, changed),
                               closure);
  }
#ifndef NDEBUG
  auto whole = full_inheritance(closure, FrozenClosure::Conjugation);
  if (!whole.ok()) return whole.error();
  InheritanceTable kept = *previous;
  kept.assign_renamed({});
  if (!(whole.value() == kept) || !(whole.value().representatives == kept.representatives)) {
    throw index::InternalError("the previous run's conjugation table differs from a full build");
  }
#endif

  return *previous;
}

// Over a frozen library: the previous run's table, layered over the
// library's along the conjugation closure, when this run's closure
// searches as that run's did over the same own members (the frozen
// library is the same in every run of a build); else that table updated
// where an element's supertypes differ or it reaches one whose do, or a
// scope whose own members changed (most runs after the first follow the
// same edges, and their own members differ by a few imported ones). Builds
// with checks make it anew and compare what every later element inherits.
Indexed<InheritanceTable> NameResolutionRun::layered_conjugation_inheritance(const SupertypeClosure& closure) {
  const InheritanceTable* previous = seed_.conjugation_inheritance;
  if (previous == nullptr || seed_.conjugation_closure == nullptr || seed_.conjugation_own_members == nullptr ||
      previous->representatives.size() != n_ || seed_.conjugation_closure->element_count() != n_ ||
      closure.element_count() != n_) {
    return layered_inheritance(closure, FrozenClosure::Conjugation, nullptr);
  }
  Indexed<InheritanceTable> table = StorageError::invalid();
  const bool same_own = *seed_.conjugation_own_members == inheritable();
  if (same_own && seed_.conjugation_closure->same_search(closure)) {
    table = *previous;
  } else {
    bool below_first = !same_own;
    std::vector<std::uint8_t> changed = supertype_changes(seed_.conjugation_closure, closure, below_first);
    if (!same_own && !mark_changed_scopes(*seed_.conjugation_own_members, inheritable(), closure, first_, changed)) {
      return layered_inheritance(closure, FrozenClosure::Conjugation, nullptr);
    }
    auto frozen = base_->inheritance(FrozenClosure::Conjugation);
    if (!frozen.ok()) return frozen.error();
    auto frontiers = base_->frontiers(FrozenClosure::Conjugation);
    if (!frontiers.ok()) return frontiers.error();
    table = update_layered_inherited_member_table(elements_, inheritable(), frozen.value(), closure, nullptr,
                                                  frontiers.value().get(), *previous, nullptr, changed);
    give_back_marks(changed, below_first);
    if (!table.ok()) return table.error();
  }
#ifndef NDEBUG
  auto whole = layered_inheritance(closure, FrozenClosure::Conjugation, nullptr);
  if (!whole.ok()) return whole.error();
  if (!same_later_inherited_entries(whole.value(), table.value(), first_, n_)) {
    throw index::InternalError("the conjugation table taken from the previous run differs from one made anew");
  }
#endif
  return table;
}

// The inherited members of every element over `closure`: on a library's
// seed the library's rows come from its memo.
Indexed<InheritanceTable> NameResolutionRun::full_inheritance(const SupertypeClosure& closure, FrozenClosure kind) {
  if (base_ != nullptr) return layered_inheritance(closure, kind, nullptr);
  if (seed_.library_memo != nullptr && seed_.library_elements != 0 && seed_.library_elements <= n_) {
    auto base = seed_.library_memo->library_inheritance(elements_, seed_.library_elements, inheritable(), closure);
    if (!base.ok()) return base.error();
    if (base.value()) return extend_inherited_member_table(elements_, inheritable(), *base.value(), closure);
  }
  return build_inherited_member_table(elements_, inheritable(), closure, nullptr);
}

// Feature chains that specialise a feature (`perform a.b;`, `end e ::>
// a.b.c`, `:> a.b`) and the chains of connector ends are resolved segment
// by segment, after the fixed point. The members of their targets are
// inherited by the chained feature: what names those members (a
// perform's parameters, a connector end's ports) is looked up only once
// they are in the closure. A chain may pass through another end
// (`lugNut ::> outer.lugNut1` inside a connector whose end `outer` is a
// chain too), so the chains are resolved again, with the closure rebuilt,
// while each round settles more of them.
NameResolutionRun::Error NameResolutionRun::chained_supertypes() {
  std::vector<std::uint32_t> pending;
  for (const std::uint32_t p : groups_.deferred) {
    if (closure_takes(ClosureKind::TypeRelationship, references_[p].kind) || end_chain(p)) pending.push_back(p);
  }
  for (const std::uint32_t p : groups_.connector_ends) {
    if (end_chain(p) && !under_cycle(p)) pending.push_back(p);
  }
  // On a seed without a frozen library the seeded references are not
  // resolved again, yet the ends they name subset their targets as in the
  // build that settled them: the closure takes those too.
  bool seeded_ends = false;
  // (Over a frozen library, so are the later references given.)
  const std::uint32_t seeded_from = base_ == nullptr ? 0 : seeded_;
  if (given_bound_ > seeded_from) {
    const ReferenceGroups seeded =
        collect_reference_groups(references_.first(given_bound_), seeded_from, seeded_from);
    const auto derive = [&](std::uint32_t p) {
      if (!end_chain(p) || !out_.outcomes[p].is_resolved()) return;
      out_.derived_relationships.push_back(
          ImpliedRelationship{ReferenceKind::ReferenceSubsetting, references_[p].element, out_.outcomes[p].target});
      seeded_ends = true;
    };
    for (const std::uint32_t p : seeded.deferred) derive(p);
    for (const std::uint32_t p : seeded.connector_ends) {
      if (!under_cycle(p)) derive(p);
    }
    if (seeded_ends) {
      merged_current_ = false;
      ++derived_version_;
    }
  }
  while (!pending.empty() || seeded_ends) {
    const ScopeTables current = tables(&out_.inheritance);
    std::vector<std::uint32_t> unsettled;
    bool any = seeded_ends;
    seeded_ends = false;
    for (const std::uint32_t p : pending) {
      if (!reference_has_pins(references_[p])) {
        if (auto error = resolve(p, MemberKindFilter::Any, current)) return error;
      } else if (auto error = resolve_path(p, current)) {
        return error;
      }
      if (!out_.outcomes[p].is_resolved()) {
        unsettled.push_back(p);
        continue;
      }
      any = true;
      if (end_chain(p)) {
        merged_current_ = false;
        ++derived_version_;
        out_.derived_relationships.push_back(
            ImpliedRelationship{ReferenceKind::ReferenceSubsetting, references_[p].element, out_.outcomes[p].target});
      }
    }
    if (!any) break;
    chains_settled_ = true;
    // An unnamed perform of a chain is named after the chain's last
    // feature (`perform a.b;` is `b` to its owner's paths).
    const std::uint64_t generation = names_generation_;
    if (auto error = recompute_effective_names()) return error;
    bool own_changed = false;
    std::optional<ScopeMemberTable> inheritable_before;
    if (generation != names_generation_) {
      if (base_ != nullptr) inheritable_before = inheritable();
      if (auto error = build_own_tables()) return error;
      own_changed = true;
    }
    normalize_implied_relationships(out_.derived_relationships);
    auto frozen = frozen_closure(FrozenClosure::TypeRelationship);
    if (!frozen.ok()) return frozen.error();
    ClosureInputs inputs = closure_inputs(out_.derived_relationships, &seed_.general_pairs, frozen.value());
    inputs.previous = &out_.type_closure;
    // The previous run's chains ended with its closure.
    if (base_ == nullptr) inputs.alternate = seed_.linked_closure;
    auto closure = type_relationship_closure(inputs);
    if (!closure.ok()) return closure.error();
    // While the own members stay as they were, only the chained features
    // and what specialises them inherit anew (over a frozen library only
    // later elements inherit anew anyway).
    Indexed<InheritanceTable> linked = StorageError::invalid();
    if (base_ != nullptr) {
      // What inherits from a scope whose own members changed inherits
      // anew too.
      bool changed_below_first = inheritable_before.has_value();
      std::vector<std::uint8_t> changed = supertype_changes(&out_.type_closure, closure.value(), changed_below_first);
      const bool marked = !inheritable_before ||
                          mark_changed_scopes(*inheritable_before, inheritable(), closure.value(), first_, changed);
      // The previous run's complete table, over its closure with every
      // chain settled, stands for more rows where this round's closure is
      // near that one (the last rounds of the runs of a build follow the
      // same edges): the update starts from the table that leaves the
      // fewer elements to walk.
      const std::size_t walked = marked ? later_marks(changed, first_) : SIZE_MAX;
      auto since = changes_since_linked(closure.value(), walked);
      if (since && later_marks(since->marks, first_) < walked) {
        linked = updated_inheritance(closure.value(), nullptr, *seed_.linked, nullptr, since->marks,
                                     std::move(out_.inheritance));
#ifndef NDEBUG
        // Builds with checks make the table anew and compare what every
        // later element inherits.
        if (linked.ok()) {
          auto whole = layered_inheritance(closure.value(), FrozenClosure::TypeRelationship, nullptr);
          if (!whole.ok()) return whole.error();
          if (!same_later_inherited_entries(whole.value(), linked.value(), first_, n_)) {
            throw index::InternalError(
                "chained_supertypes: the table updated from the previous run's differs from one made anew");
          }
        }
#endif
      } else if (marked) {
        linked = updated_inheritance(closure.value(), nullptr, out_.inheritance, nullptr, changed,
                                     std::move(out_.inheritance));
      } else {
        linked = full_inheritance(closure.value(), FrozenClosure::TypeRelationship);
      }
      if (since) give_back_marks(since->marks, since->below_first);
      give_back_marks(changed, changed_below_first);
    } else if (own_changed) {
      linked = full_inheritance(closure.value(), FrozenClosure::TypeRelationship);
    } else {
      linked = update_inherited_member_table(elements_, inheritable(), out_.inheritance, out_.type_closure,
                                             closure.value());
    }
    if (!linked.ok()) return linked.error();
    out_.type_closure = std::move(closure).value();
    out_.inheritance = std::move(linked).value();
    note_renamed(out_.inheritance);
    pending = std::move(unsettled);
  }
  return std::nullopt;
}

// Every member access and every reference with pins ends with one
// outcome per segment of its path.
NameResolutionRun::Error NameResolutionRun::segment_outcomes() {
  const ScopeTables current = tables(&out_.inheritance);
  // A frozen library's references keep the segments they were settled
  // with: the run's output holds the later references' alone, and the
  // build joins the library's to its final record once
  // (`join_library_segments`), not at every run of the driver.
  for (std::uint32_t p = base_ != nullptr ? seeded_ : 0; p < references_.size(); ++p) {
    const lower::ReferenceRow& row = references_[p];
    if (row.kind != ReferenceKind::MemberAccessOperand && !reference_has_pins(row)) continue;
    const bool not_converged = out_.outcomes[p].tag == ReferenceOutcomeTag::NotConverged;
    if (p < given_bound_ && !not_converged && !out_.segment_outcomes.contains(p)) {
      // The later references given keep the segments they were settled
      // with (the build joins them to its final record): the passes of
      // every iteration read those, whatever the tables of this run.
      const GivenLaterRows* later = p >= seeded_ ? seed_.given_later : nullptr;
      const auto given = later != nullptr ? later->segments.find(p) : SegmentOutcomeMap::const_iterator();
      if (later != nullptr && given != later->segments.end()) {
        out_.segment_outcomes.emplace(p, given->second);
      } else {
        std::vector<ReferenceOutcome> segments;
        auto outcome = resolve_reference_path(model_, row, out_.outcomes, current, scratch_, &segments);
        if (!outcome.ok()) return outcome.error();
        out_.segment_outcomes[p] = std::move(segments);
      }
    }
    std::vector<ReferenceOutcome>& list = out_.segment_outcomes[p];
    if (list.empty() && not_converged) list.push_back(ReferenceOutcome::not_converged());
    const auto path = model_.paths->path(row.path);
    if (!path) return StorageError::invalid();
    list.resize(path->segments.size(), ReferenceOutcome::unresolved());
  }
  return std::nullopt;
}

NameResolutionOutput NameResolutionRun::finish() {
  keep_last_names();
  if (base_ != nullptr && derived_made_ && request_.later_derived_only) {
    // The caller joins the library's rows when it reads the list: most
    // runs' lists are never read.
    out_.derived_later_only = true;
  } else if (base_ != nullptr && derived_made_) {
    // The library's seeded relationships, in the seed's order, copied a
    // kind's run at a time: every run of the driver over a project layer
    // pays this, the later rows being few and the library's many.
    std::vector<ImpliedRelationship> joined =
        join_earlier_rows(seed_.derived, first_, out_.derived_relationships);
#ifndef NDEBUG
    std::vector<ImpliedRelationship> library_derived;
    for (const ImpliedRelationship& relation : seed_.derived) {
      if (relation.source < first_) library_derived.push_back(relation);
    }
    const std::vector<ImpliedRelationship> merged =
        merge_implied_relationships(std::move(library_derived), out_.derived_relationships);
    if (merged != joined) {
      const auto at = std::mismatch(merged.begin(), merged.end(), joined.begin(), joined.end());
      throw index::InternalError("resolve_names: the derived list joined by kind differs from the merge at row " +
                                 std::to_string(at.first - merged.begin()) + " of " + std::to_string(merged.size()));
    }
#endif
    out_.derived_relationships = std::move(joined);
  }
  out_.derived_holds_seed = derived_made_;
  out_.candidates = std::move(scratch_.pool);
  out_.counts.lookups = scratch_.lookups;
  if (out_.inheritance.representatives.size() != n_) out_.inheritance.representatives.resize(n_);
  if (inheritable_merged_) out_.inheritable_members = std::move(inheritable_);
  out_.import_origins = std::move(origins_);
  return std::move(out_);
}

NameResolutionOutput NameResolutionRun::cancelled_output() {
  NameResolutionOutput output;
  output.cancelled = true;
  output.counts = out_.counts;
  return output;
}

}  // namespace velmar::sysml_resolution::resolve
