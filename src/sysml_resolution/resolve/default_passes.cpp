// The library-default passes that run once names are settled: transition
// payloads, sources and roles, control-node links, constructor and
// invocation typing, feature chains and name-expression results.

#include "resolve/default_passes.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "resolve/pass_support.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/rule_supertypes.hpp"
#include "resolve/supertype_graph.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;
using pass_support::has_element;
using pass_support::in_details;
using pass_support::kind_conforms;
using pass_support::range_or_whole;
using pass_support::RangeSlots;
using pass_support::resolved_target;

namespace {

// Elements of the range owned by a transition that play one of its three
// roles: 0 the trigger's accept action, 1 the guard, 2 the effect action.
RangeSlots<std::uint8_t> transition_member_roles(const lower::LoweredTables& t, const PassRange& range) {
  // 255 marks an element with no role. The tests below run in the order trigger, guard, effect,
  // and the first that holds decides. A transition owning a trigger action, a guard and two
  // further actions yields 0, 1, 2 and 255: the second further action finds the effect already
  // taken.
  RangeSlots<std::uint8_t> roles(range.elements, 255);
  // Indexed by the owning transition, not by the member, so the owners met here need slots in the
  // same range as their members.
  RangeSlots<std::uint8_t> effect_taken(range.elements, 0);
  const auto action = pass_support::MetaclassCodes::get().action_usage;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const auto& owner = t.elements[e].owner;
    if (!owner || *owner >= t.elements.size() || t.elements[*owner].kind != ElementKind::Transition) continue;
    const bool detailed = in_details(t, e);
    // This must come before the effect test: a trigger is itself an accept action, and if its kind
    // conforms to an action usage it would otherwise use up the transition's one effect.
    if (detailed && t.details[e].rare().transition_trigger != 0) {
      roles.at(e) = 0;
    } else if (detailed && t.details[e].rare().guard_expression != 0) {
      roles.at(e) = 1;
    } else if (effect_taken.at(*owner) == 0 && kind_conforms(t.elements[e].kind, action)) {
      roles.at(e) = 2;
      effect_taken.at(*owner) = 1;
    }
  }
  return roles;
}

// Hands back `e` itself when the element's own name is exactly `name`, so callers can use the
// result as a yes or no. No owner is looked at; a qualified path is checked by calling this once
// per level.
std::optional<ElementIdx> named_element_text(const lower::FrozenLoweredModel& model, ElementIdx e,
                                             std::string_view name) {
  const lower::ElementRow& row = model.tables.elements[e];
  // Without an interned name there is no text to look up, so such an element matches nothing.
  if (row.name_state != lower::NameState::Interned) return std::nullopt;
  const auto text = model.texts.text(row.name);
  if (!text || *text != name) return std::nullopt;
  return e;
}

// Orders records by one key. The sort is stable, so records with equal keys stay in the order they
// were pushed, which keeps the result the same from run to run.
void sort_by_first(auto& records, auto key) {
  std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  records.shrink_to_fit();
}

}  // namespace

// ---------------------------------------------------------------------------
// Transitions

Indexed<TransitionPayloadLinks> imply_transition_payload_subsetting(const lower::FrozenLoweredModel& model,
                                                                    const PassRange* scope) {
  // One sweep files three kinds of member under their owner, then each transition is joined
  // through its trigger. With transition 10 owning payload 11 and trigger 12, and 12 owning
  // payload 13, the slots are transition_payload[10]=11, trigger[10]=12 and accept_payload[12]=13,
  // which gives the link 11 subsets 13.
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  TransitionPayloadLinks out;
  RangeSlots<std::optional<ElementIdx>> trigger(range.elements, std::nullopt);
  RangeSlots<std::optional<ElementIdx>> accept_payload(range.elements, std::nullopt);
  RangeSlots<std::optional<ElementIdx>> transition_payload(range.elements, std::nullopt);
  // A second member in the same slot replaces the first and marks the result incomplete; the pass
  // goes on rather than failing.
  const auto fill = [&](std::optional<ElementIdx>& slot, ElementIdx value) {
    if (slot) out.incomplete = true;
    slot = value;
  };
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const auto& owner = t.elements[e].owner;
    if (!owner || !in_details(t, e)) continue;
    // The owner indexes the slots below, so an owner beyond the table ends the pass with an error
    // before any slot is touched.
    if (*owner >= n) return StorageError::invalid();
    const lower::RareDetail& d = t.details[e].rare();
    if (t.elements[e].kind == ElementKind::AcceptAction && d.transition_trigger != 0) fill(trigger.at(*owner), e);
    // The owner here is the accept action, whereas the trigger and the transition payload are
    // filed under the transition. The join below therefore takes two steps: transition to trigger,
    // then trigger to payload.
    if (d.accept_payload != 0) fill(accept_payload.at(*owner), e);
    if (d.transition_payload != 0) fill(transition_payload.at(*owner), e);
  }
  // Marks the accept actions whose payload was linked, so that the last loop can find triggers
  // left over.
  RangeSlots<std::uint8_t> used(range.elements, 0);
  for (ElementIdx transition = range.elements.begin; transition < range.elements.end; ++transition) {
    const auto& p = transition_payload.at(transition);
    if (!p) continue;
    const auto& a = trigger.at(transition);
    // A transition payload needs both a trigger and a payload on that trigger. If either is absent
    // no link is made and the result is incomplete. A transition without a payload of its own is
    // passed over above without any mark.
    if (!a || !accept_payload.at(*a)) {
      out.incomplete = true;
      continue;
    }
    used.at(*a) = 1;
    out.links.push_back({ReferenceKind::Subsetting, *p, *accept_payload.at(*a)});
    out.records.push_back({transition, *p, *a, *accept_payload.at(*a)});
  }
  // The details table may be shorter than the element table, so the loop stops at whichever ends
  // first.
  for (ElementIdx e = range.elements.begin; e < range.elements.end && e < t.details.size(); ++e) {
    const lower::RareDetail& d = t.details[e].rare();
    // A trigger that declares a payload no transition payload takes.
    if (t.elements[e].kind == ElementKind::AcceptAction && d.transition_trigger != 0 && d.accept_form == 0 &&
        used.at(e) == 0) {
      out.incomplete = true;
    }
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const TransitionPayloadRecord& r) { return r.transition; });
  return out;
}

Indexed<TransitionSourcePairs> pair_transition_successions(const lower::FrozenLoweredModel& model,
                                                           std::span<const ReferenceOutcome> outcomes,
                                                           const PassRange* scope) {
  // Collects the source of a transition from two sides, the transition itself and the succession
  // marked as belonging to it, and pairs them by transition. Conflicting or unresolved input sets
  // `mismatch` and the sweep continues; only sizes and element indices out of range end it with an
  // error.
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX || t.references.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  TransitionSourcePairs out;
  RangeSlots<std::optional<ElementIdx>> succession_of(range.elements, std::nullopt);
  RangeSlots<std::optional<ElementIdx>> transition_source(range.elements, std::nullopt);
  RangeSlots<std::optional<ElementIdx>> succession_source(range.elements, std::nullopt);
  // The flags say whether a side has been given a source. They are kept for both sides so that
  // one-sided transitions can be told apart at the end.
  RangeSlots<std::uint8_t> transition_flag(range.elements, 0);
  RangeSlots<std::uint8_t> succession_flag(range.elements, 0);
  // The `in_details` test comes first because an element without a details row has no flag to
  // read.
  const auto marked = [&](ElementIdx s) { return in_details(t, s) && t.details[s].rare().transition_succession != 0; };
  for (ElementIdx s = range.elements.begin; s < range.elements.end; ++s) {
    if (!marked(s)) continue;
    const auto& owner = t.elements[s].owner;
    if (!owner || *owner >= n) {
      out.mismatch = true;
      continue;
    }
    // With two marked successions under one owner the later one stays in the slot and the mismatch
    // is recorded.
    if (succession_of.at(*owner)) out.mismatch = true;
    succession_of.at(*owner) = s;
    // A default source is written to both sides at once, so the flags agree without any reference
    // row. For transition 10, succession 11 and default source 4, both values become 4 and both
    // flags 1.
    if (in_details(t, *owner) && t.details[*owner].rare().default_source) {
      transition_source.at(*owner) = succession_source.at(s) = *t.details[*owner].rare().default_source;
      transition_flag.at(*owner) = succession_flag.at(s) = 1;
    }
  }
  for (std::size_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    const bool source_row = row.kind == ReferenceKind::TransitionSource;
    // A succession's end with sequence 0 is its source, so rows for the other end are ignored.
    // `row.element < n` has to precede `marked`, which reads tables by that index; the range check
    // below therefore matters for transition source rows.
    const bool succession_row =
        row.kind == ReferenceKind::Succession && row.sequence == 0 && row.element < n && marked(row.element);
    if (!source_row && !succession_row) continue;
    if (row.element >= n) return StorageError::invalid();
    const auto target = resolved_target(outcomes, r);
    // An unresolved row leaves value and flag as they were, so a side with no other source stays
    // unflagged.
    if (!target) {
      out.mismatch = true;
      continue;
    }
    auto& value = source_row ? transition_source.at(row.element) : succession_source.at(row.element);
    auto& flag = source_row ? transition_flag.at(row.element) : succession_flag.at(row.element);
    // A source from the default or from an earlier row is already there. The later row wins, but
    // the result is marked.
    if (value) out.mismatch = true;
    value = *target;
    flag = 1;
  }
  for (ElementIdx transition = range.elements.begin; transition < range.elements.end; ++transition) {
    const auto& s = succession_of.at(transition);
    if (!s) continue;
    // Just one side has a source, so there is nothing to pair. When neither side has one the flags
    // are equal too, and the pair is still made with both values empty.
    if (transition_flag.at(transition) != succession_flag.at(*s)) {
      out.mismatch = true;
      continue;
    }
    // The pair carries both values side by side; whether they name the same element is not tested
    // here.
    out.pairs.push_back({transition_source.at(transition), succession_source.at(*s), transition, *s});
  }
  sort_by_first(out.pairs, [](const TransitionSourcePair& p) { return p.transition; });
  return out;
}

// Answers without allocating role slots and stops at the first hit. Its tests must stay in step
// with those of `transition_member_roles`, or a caller relying on the answer would skip or run the
// role pass wrongly.
bool has_transition_roles(const lower::FrozenLoweredModel& model, const PassRange* scope) {
  // Whether `transition_member_roles` gives some element a role: the first
  // element a transition owns that is a trigger, a guard or an action has
  // one (an action that is neither is its owner's first, the effect).
  const auto& t = model.tables;
  const PassRange range = range_or_whole(t, scope);
  const auto action = pass_support::MetaclassCodes::get().action_usage;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const auto& owner = t.elements[e].owner;
    if (!owner || *owner >= t.elements.size() || t.elements[*owner].kind != ElementKind::Transition) continue;
    const bool detailed = in_details(t, e);
    if (detailed && (t.details[e].rare().transition_trigger != 0 || t.details[e].rare().guard_expression != 0)) {
      return true;
    }
    if (kind_conforms(t.elements[e].kind, action)) {
      // `transition_member_roles` looks up its effect slot by the owner, so an action whose
      // transition lies outside the range raises an error here instead of counting as a yes.
      // Triggers and guards need no such slot and return above.
      if (!range.elements.holds(*owner)) {
        throw index::InternalError("a pass over part of the model met an element outside that part");
      }
      return true;
    }
  }
  return false;
}

Indexed<TransitionRoleLinks> imply_transition_role_features(const lower::FrozenLoweredModel& model,
                                                            const PassOptions<TransitionRoleCandidates>& options) {
  // Finds the library feature for each of the three roles, then links the members that play them.
  // Candidate collection has to finish before any link is made, since a role's feature counts only
  // if it is the sole candidate in the whole range.
  const PassRange* scope = options.range;
  const TransitionRoleCandidates* library = options.library;
  TransitionRoleCandidates* capture = options.capture;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  // The sweep below reads just the range's elements, so for a range that follows the library the
  // library's own candidates must be handed in.
  if (range.after_library() && library == nullptr) {
    throw index::InternalError("imply_transition_role_features: a pass over the workspace needs the library's features");
  }
  // The three library features: (feature, owner, package) names.
  static constexpr std::array<std::array<std::string_view, 3>, 3> kPaths{{
      {"accepter", "TransitionAction", "Actions"},
      {"guard", "TransitionPerformance", "TransitionPerformances"},
      {"effect", "TransitionAction", "Actions"},
  }};
  // In element order: the library's candidates come first.
  std::array<std::vector<ElementIdx>, 3> candidates;
  // Copied before the sweep, which appends to it, so that a duplicate found in the range is
  // counted together with the library's candidate.
  if (range.after_library()) candidates = library->candidates;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const lower::ElementRow& row = t.elements[e];
    // Only elements of standard library documents qualify. A user's own
    // Actions::TransitionAction::accepter is thus not a candidate and cannot make the real one
    // ambiguous.
    if (row.document >= model.positions.size() ||
        model.positions[row.document].source_domain != kStandardLibrarySource) {
      continue;
    }
    // The element's own name, read once for the three roles.
    if (row.name_state != lower::NameState::Interned || !row.owner || *row.owner >= n) continue;
    const auto name = model.texts.text(row.name);
    if (!name) continue;
    // The index into `kPaths` is the role number that `transition_member_roles` hands out, so the
    // order of the paths must not change on its own.
    for (std::size_t role = 0; role < kPaths.size(); ++role) {
      if (*name != kPaths[role][0]) continue;
      const ElementIdx owner = *row.owner;
      if (!named_element_text(model, owner, kPaths[role][1])) continue;
      const auto& package = t.elements[owner].owner;
      // The package must be a root, with no owner. An element X::Actions::TransitionAction::effect
      // fails here although its last three names match.
      if (!package || *package >= n || t.elements[*package].owner) continue;
      if (named_element_text(model, *package, kPaths[role][2])) candidates[role].push_back(e);
    }
  }
  // Captured after the sweep and before the choice of features, so it holds all the candidates,
  // including those of ambiguous roles. A later pass can then judge uniqueness over both parts.
  if (capture != nullptr) capture->candidates = candidates;
  std::array<std::optional<ElementIdx>, 3> features;
  for (std::size_t role = 0; role < 3; ++role) {
    // Zero candidates and two or more are treated alike: the role has no feature and its members
    // are reported as incomplete.
    if (candidates[role].size() == 1) features[role] = candidates[role].front();
  }
  TransitionRoleLinks out;
  const auto roles = transition_member_roles(t, range);
  for (ElementIdx m = range.elements.begin; m < range.elements.end; ++m) {
    const std::uint8_t role = roles.at(m);
    if (role == 255) continue;
    // Safe to dereference: a role other than 255 is given only to an element whose owner was
    // checked to be a transition.
    const ElementIdx transition = *t.elements[m].owner;
    const auto& feature = features[role];
    if (!feature) {
      out.incomplete = true;
      continue;
    }
    // The kinds of the member and of the feature together decide which relationship is implied. A
    // combination that has none is an error, not an incomplete result.
    const auto kind = implied_library_kind(t.elements[m].kind, t.elements[*feature].kind);
    if (!kind) return StorageError::invalid();
    out.links.push_back({*kind, m, *feature});
    out.records.push_back({transition, m, *feature, role});
  }
  finish_relationships(out.links);
  // A transition can have several members with roles, so the member breaks ties and the order is
  // fixed.
  std::stable_sort(out.records.begin(), out.records.end(), [](const auto& a, const auto& b) {
    return std::pair(a.transition, a.member) < std::pair(b.transition, b.member);
  });
  return out;
}

// ---------------------------------------------------------------------------
// Control nodes

Indexed<ControlNodeLinks> imply_control_node_links(const lower::FrozenLoweredModel& model,
                                                   std::span<const ReferenceOutcome> outcomes,
                                                   const QualifiedNameIndex& names, const PassRange* scope) {
  // First gathers the resolved ends of each succession, then makes two outputs: attachments for
  // all four control node kinds, and library links for a decision at the source or a merge at the
  // target. For succession 20 from decision 5 to merge 8, the attachments are (8, 20, 0) and (5,
  // 20, 1), and 20 gets one link to each library feature.
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (t.references.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  // The resolution of the last succession row written for each end.
  RangeSlots<std::array<std::optional<ReferenceOutcome>, 2>> ends(range.elements, {});
  for (std::size_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind != ReferenceKind::Succession) continue;
    // A succession has two ends, sequence 0 the source and 1 the target. A higher number would
    // index past the two-element array.
    if (row.element >= n || row.sequence >= 2) return StorageError::invalid();
    // A later row for the same end replaces the earlier one even when it has no outcome, in which
    // case the end becomes empty.
    ends.at(row.element)[row.sequence] = r < outcomes.size() ? std::optional(outcomes[r]) : std::nullopt;
  }
  const auto outgoing = names.find(model, "ControlPerformances::DecisionPerformance::outgoingHBLink");
  const auto incoming = names.find(model, "ControlPerformances::MergePerformance::incomingHBLink");
  // An end counts as absent if it has no row, is unresolved or points beyond the element table.
  // That costs the succession its links at this end but is not an error.
  const auto node_at = [&](ElementIdx u, std::size_t end) -> std::optional<ElementIdx> {
    const auto& outcome = ends.at(u)[end];
    if (!outcome || !outcome->is_resolved() || outcome->target >= n) return std::nullopt;
    return outcome->target;
  };
  ControlNodeLinks out;
  for (ElementIdx u = range.elements.begin; u < range.elements.end; ++u) {
    if (t.elements[u].kind != ElementKind::Succession) continue;
    for (const std::size_t end : {std::size_t{1}, std::size_t{0}}) {
      const auto node = node_at(u, end);
      if (!node) continue;
      const ElementKind kind = t.elements[*node].kind;
      if (kind == ElementKind::Decide || kind == ElementKind::Merge || kind == ElementKind::Fork ||
          kind == ElementKind::Join) {
        // The direction is seen from the node: 1 means the succession leaves it, because the node
        // is at the source end, and 0 means it arrives.
        out.attachments.push_back({*node, u, static_cast<std::uint8_t>(end == 0 ? 1 : 0)});
      }
    }
    // The source end matters for a decision because its outgoing successions subset the library
    // feature; a decision at the target end gets an attachment and no link. Forks and joins get
    // attachments only.
    if (const auto node = node_at(u, 0); node && t.elements[*node].kind == ElementKind::Decide) {
      if (const auto feature = outgoing.unique()) {
        out.links.push_back({ReferenceKind::Subsetting, u, *feature});
        out.records.push_back({u, *node, *feature, 0});
      } else {
        // Set only when a link was actually wanted, so a model without decisions does not report
        // the missing library feature.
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
  // Within a node the arriving successions (0) come before the leaving ones (1), and both groups
  // are in element order.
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
                                                              const QualifiedNameIndex& names,
                                                              const PassRange* scope) {
  // A body expression that is also an invocation is taken as a constructor call. Its callee is
  // found through a map built from the invocation rows, so that loop must run to its end before
  // the body expressions are read.
  const auto& t = model.tables;
  if (t.references.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  ConstructorEvaluations out;
  out.anchor = names.find(model, "Performances::constructorEvaluations");
  // Set from the lookup alone, whether or not the range holds a constructor.
  out.anchor_missing = !out.anchor.unique().has_value();
  std::map<ElementIdx, ReferenceIdx> callee_of;
  for (std::uint32_t k = range.invocations.begin; k < range.invocations.end; ++k) {
    const lower::InvocationRow& row = t.invocations[k];
    // An expression has one callee; a second invocation row for the same expression makes the
    // tables invalid.
    if (!callee_of.emplace(row.expression, row.callee).second) return StorageError::invalid();
  }
  for (std::uint32_t k = range.body_expressions.begin; k < range.body_expressions.end; ++k) {
    const lower::ExpressionPair& pair = t.body_expressions[k];
    const auto callee = callee_of.find(pair.expression);
    if (callee == callee_of.end()) continue;
    // The link to the library feature does not depend on the callee, so it is made even if the
    // callee turns out to be unresolved and the expression gets no record.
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
    // A feature as callee is subset by the result. A definition types the result instead, and any
    // other kind leaves the expression incomplete. With result 8 and callee 40, a definition at 40
    // gives 8 typed by 40.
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

// `slot_` takes its size from the member `typings_`, as the parameter has been moved from by then.
// This needs `typings_` to be declared before `slot_`.
ComputedTypeRows::ComputedTypeRows(TypingRows typings)
    : typings_(std::move(typings)), slot_(typings_.size(), kNotMade) {}

// Makes a row at the first request and keeps it. The slot holds the row's position in `made_`, so
// a second request is a plain lookup. An element beyond the table has an empty row. Although
// const, a call may write the cache and the scratch buffer, so callers must not share one object
// across threads without a lock.
std::span<const index::EffectiveTyping> ComputedTypeRows::row(ElementIdx e) const {
  if (e >= slot_.size()) return {};
  if (slot_[e] == kNotMade) {
    typings_.row(e, scratch_);
    std::vector<index::EffectiveTyping> types;
    types.reserve(scratch_.size());
    for (const TypingEntry& entry : scratch_) types.push_back(index::EffectiveTyping{entry.type, std::nullopt});
    // The position is taken before the push, when the size of `made_` equals the index the new row
    // will have.
    slot_[e] = static_cast<std::uint32_t>(made_.size());
    made_.push_back(std::move(types));
  }
  return made_[slot_[e]];
}

// Joins two tables into one numbering: elements below `first` are the library's, the rest are the
// workspace's, counted from zero. The view keeps pointers, so both tables must outlive it.
ComputedTypeView::ComputedTypeView(const ComputedTypeTable& library, ElementIdx first, const ComputedTypeTable& workspace)
    : library_(&library), workspace_(&workspace), first_(first) {}

std::span<const index::EffectiveTyping> ComputedTypeView::row(ElementIdx e) const {
  if (rows_ != nullptr) return rows_->row(e);
  if (library_ == nullptr) return workspace_->row(e);
  // With `first` at 1000, element 999 reads row 999 of the library and element 1003 reads row 3 of
  // the workspace.
  return e < first_ ? library_->row(e) : workspace_->row(e - first_);
}

// Picks its table by the same tests in the same order as `row`; the two have to change together.
// Callers ask this first, since an element may lie past the end of the chosen table.
bool ComputedTypeView::covers(ElementIdx e) const noexcept {
  if (rows_ != nullptr) return e < rows_->size();
  if (library_ == nullptr) return e < workspace_->rows.size();
  return e < first_ ? e < library_->rows.size() : e - first_ < workspace_->rows.size();
}

Indexed<InvocationResultTypes> imply_invocation_result_types(const lower::FrozenLoweredModel& model,
                                                             std::span<const ReferenceOutcome> outcomes,
                                                             const ComputedTypeView& computed,
                                                             const PassOptions<LibraryCallees>& options) {
  // Sorts callees into four classes: 0 a function, 1 a feature typed by a function, 2 another
  // definition, 3 another feature. The expression is linked to its callee in all four; the result
  // feature is linked too for 2 and 3, where the invocation's value is taken from the callee
  // itself.
  const PassRange* scope = options.range;
  const LibraryCallees* library = options.library;
  LibraryCallees* capture = options.capture;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  const ElementIdx first = range.elements.begin;
  // The library's state table must hold exactly one entry for each element before the range,
  // because it is indexed directly by element below.
  if (range.after_library() && (library == nullptr || library->state.size() != first)) {
    throw index::InternalError("imply_invocation_result_types: a pass over the workspace needs the library's callees");
  }
  const auto function = pass_support::MetaclassCodes::get().function;
  // Function-like: the element or an element it specialises is a function.
  // Computed once over the specialisation rows, with an explicit stack. Past
  // the library the library's elements keep the states its own invocations
  // left them in, and their rows are the library's.
  RangeSlots<std::vector<ElementIdx>> own_generals(range.elements, {});
  // Keeps the resolved specialisation targets per element, in row order. Unresolved ones are
  // dropped without marking the result.
  for (std::size_t r = range.references.begin; r < range.references.end; ++r) {
    if (t.references[r].kind != ReferenceKind::Specialization) continue;
    if (const auto target = resolved_target(outcomes, r); target && t.references[r].element < n && *target < n) {
      own_generals.at(t.references[r].element).push_back(*target);
    }
  }
  // Library rows are read through the library's table and the range's through its own. An element
  // past the range has no row and so counts as specialising nothing.
  const auto generals_of = [&](ElementIdx e) -> std::span<const ElementIdx> {
    if (e < first) return library->generals.row(e);
    if (const auto* row = own_generals.find(e)) return *row;
    return {};
  };
  // 0 unknown, 1 open, 2 no, 3 yes, 4 on a cycle (no). Past the library
  // its elements' states are read where the library's pass left them: only
  // the elements from the range on have a slot here, and a library element
  // that pass never reached keeps the state this one gives it in a map (a
  // table of every element, the library's copied into it, cost what the
  // library and a layer hold at every build).
  const ElementIdx own_first = range.after_library() ? first : 0;
  const std::span<const std::uint8_t> kept =
      range.after_library() ? std::span<const std::uint8_t>(library->state) : std::span<const std::uint8_t>{};
  // Reaches to the end of the element table, not to the end of the range, because a walk may
  // arrive at elements that lie after it.
  std::vector<std::uint8_t> own_state(n - own_first, 0);
  std::unordered_map<ElementIdx, std::uint8_t> reached;
  const auto state_of = [&](ElementIdx e) -> std::uint8_t {
    // The kept library state comes before the map, so an answer already settled by the library's
    // pass is not worked out again.
    if (e >= own_first) return own_state[e - own_first];
    if (kept[e] != 0) return kept[e];
    const auto it = reached.find(e);
    return it != reached.end() ? it->second : std::uint8_t{0};
  };
  const auto set_state = [&](ElementIdx e, std::uint8_t value) {
    if (e >= own_first) {
      own_state[e - own_first] = value;
    } else {
      reached.insert_or_assign(e, value);
    }
  };
  // Returns whether the element is function-like and whether the answer was lost to a cycle. The
  // walk is depth first: an element is opened (1), its generals are closed, then it gets its final
  // state. States persist between calls, so an element is settled once for the whole pass.
  const auto function_like = [&](ElementIdx root) -> std::pair<bool, bool> {
    if (const std::uint8_t known = state_of(root); known >= 2) return {known == 3, known == 4};
    std::vector<std::pair<ElementIdx, std::size_t>> stack{{root, 0}};
    set_state(root, 1);
    bool cycle = false;
    while (!stack.empty()) {
      auto& [e, next] = stack.back();
      const auto generals = generals_of(e);
      if (next < generals.size()) {
        // `next` is advanced before anything is pushed. `e` and `next` refer into the stack, and
        // `emplace_back` may move its storage, so neither may be used after the push; the loop
        // starts over instead.
        const ElementIdx g = generals[next++];
        const std::uint8_t at = state_of(g);
        if (at == 0) {
          set_state(g, 1);
          stack.emplace_back(g, 0);
        } else if (at == 1) {
          // An open general is an ancestor on the current stack. If A specialises B and B
          // specialises A, and neither is a function, B meets A open and both close with state 4.
          cycle = true;
        }
        continue;
      }
      bool yes = kind_conforms(t.elements[e].kind, function);
      // By now the generals are closed, apart from any open ancestor on a cycle, whose state 1
      // does not count as a yes.
      for (const ElementIdx g : generals) yes = yes || state_of(g) == 3;
      // A function found outranks the cycle, so 3 is tested first. The cycle flag belongs to the
      // whole walk: once set, elements closed later in it without a yes get 4 instead of 2.
      set_state(e, yes ? 3 : (cycle ? 4 : 2));
      stack.pop_back();
    }
    const std::uint8_t found = state_of(root);
    return {found == 3, found == 4};
  };
  InvocationResultTypes out;
  for (std::uint32_t k = range.invocations.begin; k < range.invocations.end; ++k) {
    const lower::InvocationRow& row = t.invocations[k];
    const ElementIdx x = row.expression;
    // The result feature is needed for the record and perhaps for a link, so an invocation without
    // one is left out.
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
      // A feature without a computed row passes as having no types and ends in class 3.
      if (computed.covers(*v)) {
        for (const index::EffectiveTyping& typing : computed.row(*v)) {
          if (typing.type >= n) continue;
          const auto [like, cycle] = function_like(typing.type);
          yes = yes || like;
          cyclic = cyclic || cycle;
        }
      }
      // One type on a cycle is enough to leave the invocation undecided, even if another type of
      // the feature is function-like.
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
    // With expression 7, result 8 and callee 40, a function at 40 gives the typing of 7 by 40 and
    // class 0. Another definition at 40 also gives the typing of 8 by 40 and class 2.
    out.links.push_back({kind, x, *v});
    if (callee_class >= 2) out.links.push_back({kind, result, *v});
    out.records.push_back({x, result, *v, callee_class});
  }
  if (capture != nullptr) {
    // The states and rows of the range's elements, for a pass over what
    // follows it.
    // (Past the library: the library's kept states, those this pass gave
    // the library elements it reached, then the range's own.)
    capture->state.resize(range.elements.end);
    // For a range that is not past the library `kept` is empty and this copies nothing. Otherwise
    // it fills the entries below `first`, which the loop below completes with states found in this
    // pass.
    std::copy(kept.begin(), kept.end(), capture->state.begin());
    for (const auto& [e, value] : reached) {
      if (kept[e] == 0) capture->state[e] = value;
    }
    // Cut at the end of the range: states of elements after it are not captured, since a following
    // pass works those out itself.
    std::copy(own_state.begin(), own_state.begin() + (range.elements.end - own_first),
              capture->state.begin() + own_first);
    std::vector<std::pair<std::uint32_t, ElementIdx>> records;
    // Walking the elements in ascending order leaves the records sorted by element, which the
    // single forward scan below depends on.
    for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
      for (const ElementIdx g : own_generals.at(e)) records.emplace_back(e, g);
    }
    capture->generals = index::RangeTable<ElementIdx>{};
    capture->generals.rows.resize(range.elements.end);
    // Lays the generals out as one value list with a start and an end per element. If element 3
    // has generals 9 and 4, and element 5 has 3, the rows are 3: 0 to 2, 4: 2 to 2, 5: 2 to 3.
    for (ElementIdx e = 0, next = 0; e < range.elements.end; ++e) {
      capture->generals.rows[e].start = static_cast<std::uint32_t>(capture->generals.values.size());
      for (; next < records.size() && records[next].first == e; ++next) {
        capture->generals.values.push_back(records[next].second);
      }
      capture->generals.rows[e].end = static_cast<std::uint32_t>(capture->generals.values.size());
    }
  }
  finish_relationships(out.links);
  sort_by_first(out.records, [](const InvocationTypeRecord& r) { return r.expression; });
  return out;
}

// The form for a single table of computed types, run with default options, so without a range,
// library callees or capture. The view borrows `computed` for the length of the call.
Indexed<InvocationResultTypes> imply_invocation_result_types(const lower::FrozenLoweredModel& model,
                                                             std::span<const ReferenceOutcome> outcomes,
                                                             const ComputedTypeTable& computed) {
  return imply_invocation_result_types(model, outcomes, ComputedTypeView(computed));
}

// ---------------------------------------------------------------------------
// Feature chains

Indexed<FeatureChainLinks> imply_feature_chain_expressions(const lower::FrozenLoweredModel& model,
                                                           std::span<const ReferenceOutcome> outcomes,
                                                           const PassRange* scope) {
  // Three links come straight from the chain row, and a fourth needs the resolved member name. A
  // row with chain 9, steps 5 and 6, result 4 and accessed feature 30 gives 9 chains 5, 9 chains
  // 6, 4 subsets 9 and 6 redefines 30.
  const auto& t = model.tables;
  if (t.references.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  // Per expression its last member-access row: that row names the accessed
  // feature (earlier rows are the chain's own steps). One slot per element
  // of the range; a row of an element past it is kept aside.
  constexpr std::uint32_t kNoRow = UINT32_MAX;
  RangeSlots<std::uint32_t> last_operand(range.elements, kNoRow);
  std::map<ElementIdx, std::uint32_t> outside;
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind != ReferenceKind::MemberAccessOperand) continue;
    if (last_operand.holds(row.element)) {
      // Rows are visited in ascending order and each overwrites the one before, so the last row is
      // what remains.
      last_operand.at(row.element) = r;
    } else {
      outside[row.element] = r;
    }
  }
  // Looks where the loop above stored the row: the slot if the range holds the element, the map
  // otherwise. Both give `kNoRow` when the expression has no member access.
  const auto operand_of = [&](ElementIdx x) -> std::uint32_t {
    if (const std::uint32_t* slot = last_operand.find(x)) return *slot;
    const auto it = outside.find(x);
    return it == outside.end() ? kNoRow : it->second;
  };
  FeatureChainLinks out;
  for (std::uint32_t k = range.chain_features.begin; k < range.chain_features.end; ++k) {
    const lower::ChainFeatures& row = t.chain_features[k];
    // {expression, result, first chained, second chained, chain feature}.
    const ElementIdx x = row.expression, o = row.result, first = row.first, second = row.second, chain = row.third;
    // These links do not depend on the accessed feature, so they are made before the operand is
    // looked up and stay when it is missing or unresolved.
    out.links.push_back({ReferenceKind::FeatureChaining, chain, first});
    out.links.push_back({ReferenceKind::FeatureChaining, chain, second});
    out.links.push_back({ReferenceKind::Subsetting, o, chain});
    const std::uint32_t operand = operand_of(x);
    if (operand == kNoRow) {
      out.incomplete = true;
      continue;
    }
    const auto target = resolved_target(outcomes, operand);
    if (!target) {
      out.incomplete = true;
      continue;
    }
    // If the name resolved to the second step itself, the redefinition would point from the
    // feature to itself, so it is left out. The record is still written.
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
                                                      std::span<const ReferenceOutcome> outcomes,
                                                      const PassRange* scope) {
  // Finds the one operand row of each listed name expression and makes the expression's result
  // subset the feature it resolves to. No operand leaves the result incomplete, while several
  // operands are an error in the tables.
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  const auto rows =
      lower::LayeredView(t.name_expressions).subspan(range.name_expressions.begin, range.name_expressions.size());
  // Per expression of the table its one operand row: none yet, one, or
  // (kSeveral) more than one.
  constexpr std::uint32_t kNone = UINT32_MAX;
  constexpr std::uint32_t kSeveral = UINT32_MAX - 1;
  RangeSlots<std::uint8_t> listed(range.elements, 0);
  // Marking the listed expressions first lets the sweep over the references skip operands that
  // belong to other kinds of expression. A row whose expression is outside the table is not marked
  // and is counted as incomplete later.
  for (const lower::ExpressionPair& row : rows) {
    if (row.expression < n) listed.at(row.expression) = 1;
  }
  RangeSlots<std::uint32_t> operand_row(range.elements, kNone);
  for (std::size_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind != ReferenceKind::ExpressionOperand || row.element >= n || listed.at(row.element) == 0) continue;
    // The two highest values are reserved as marks, so a real row index has to stay below both.
    if (r >= kSeveral) return StorageError::capacity();
    std::uint32_t& slot = operand_row.at(row.element);
    // The first operand stores its row. The second finds the slot taken and turns it into
    // `kSeveral`, where it stays for any further ones.
    slot = slot == kNone ? static_cast<std::uint32_t>(r) : kSeveral;
  }
  OperandLinks out;
  for (const lower::ExpressionPair& row : rows) {
    const std::uint32_t k = row.expression < n ? operand_row.at(row.expression) : kNone;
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
    // Only a feature can be subset, so a name that resolves to a definition or another kind of
    // element gives no link.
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

namespace {

// The kinds that count as a step towards a supertype. `supertype_reference_rows` filters with it
// once when counting and once when filling, and the two must agree for its offsets to be right.
bool is_graph_supertype_kind(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::FeatureTyping || kind == ReferenceKind::Specialization ||
         kind == ReferenceKind::Subsetting || kind == ReferenceKind::Redefinition;
}

// The pass over a range with `specializes(sub, super)` answering whether
// the sequence `sub` reaches the collection `super`: asked only once the
// collection is known and a sequence is met.
template <class Specializes>
Indexed<std::vector<ImpliedRelationship>> index_result_subsetting(const lower::FrozenLoweredModel& model,
                                                                  const QualifiedNameIndex& names,
                                                                  const PassRange& range, Specializes&& specializes) {
  const auto& t = model.tables;
  std::vector<ImpliedRelationship> out;
  // Nothing to index means no name lookup and no question to `specializes`, so whatever the caller
  // builds lazily for that is never built.
  if (range.operand_lists.empty()) return out;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const auto lists = lower::LayeredView(t.operand_lists).subspan(range.operand_lists.begin, range.operand_lists.size());
  // Per indexing expression the result of its first operand (the sequence).
  RangeSlots<std::uint8_t> indexing(range.elements, 0);
  for (const lower::OperandList& row : lists) {
    // Rows flagged as lists take no part in indexing; the second loop skips them by the same test.
    // The check that follows covers the indices that loop uses again.
    if (row.list) continue;
    if (row.expression >= n || row.result >= n) return StorageError::invalid();
    indexing.at(row.expression) = 1;
  }
  // Can't collide with a real element: the table holds at most UINT32_MAX elements, so the largest
  // index is one less.
  constexpr ElementIdx kNoSequence = UINT32_MAX;
  RangeSlots<ElementIdx> sequence(range.elements, kNoSequence);
  for (std::uint32_t k = range.operand_entries.begin; k < range.operand_entries.end; ++k) {
    const lower::OperandEntry& entry = t.operand_entries[k];
    if (entry.position != 0 || entry.expression >= n || indexing.at(entry.expression) == 0) continue;
    if (entry.operand_result >= n) return StorageError::invalid();
    // The first entry at position 0 is kept and later ones for the same expression are ignored.
    if (sequence.at(entry.expression) == kNoSequence) sequence.at(entry.expression) = entry.operand_result;
  }
  const std::optional<ElementIdx> collection =
      find_element_by_qualified_name(names, model, "Collections::Collection").unique();
  for (const lower::OperandList& row : lists) {
    if (row.list || sequence.at(row.expression) == kNoSequence) continue;
    const ElementIdx indexed = sequence.at(row.expression);
    // A sequence that specialises the collection type gets no link. If the library type is not
    // found the question is skipped and the result subsets its sequence in every case.
    if (collection) {
      Indexed<bool> answer = specializes(indexed, *collection);
      if (!answer.ok()) return answer.error();
      if (answer.value()) continue;
    }
    out.push_back({ReferenceKind::Subsetting, row.result, indexed});
  }
  finish_relationships(out);
  return out;
}

// The explicit supertypes of the elements a walk reaches, read where it
// reaches them: the graph of every element (`build_explicit_supertype_graph`
// over the whole model) has the same rows. An element's row is its
// resolved reference rows of the graph's kinds in row order, then its
// relationships in the list's order; the list is sorted, so those of each
// kind are one run, found by search.
class SupertypesOnDemand {
 public:
  // Splits the sorted list into runs of one kind. The list must be ordered by kind, then source,
  // then target. The spans and `rows` are borrowed, so their owners must outlive this object.
  SupertypesOnDemand(const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
                     std::span<const ImpliedRelationship> sorted, const SupertypeReferenceRows& rows)
      : n_(model.tables.elements.size()), outcomes_(outcomes), list_(sorted), rows_(rows) {
    // The runs of one kind each.
    for (std::size_t at = 0; at < list_.size();) {
      const ReferenceKind kind = list_[at].kind;
      // In what is left of the list the entries of this kind come first, so a binary search finds
      // where they end. Three entries of one kind followed by two of another give the runs (0, 3)
      // and (3, 5).
      const auto end = std::partition_point(list_.begin() + static_cast<std::ptrdiff_t>(at), list_.end(),
                                            [kind](const ImpliedRelationship& r) { return r.kind == kind; });
      const auto stop = static_cast<std::size_t>(end - list_.begin());
      runs_.emplace_back(at, stop);
      at = stop;
    }
  }

  // What the graph's build would fail with: a reference row or a
  // relationship of an element outside the table (the last of a kind's run
  // has the run's largest source).
  [[nodiscard]] bool invalid() const noexcept {
    if (rows_.invalid) return true;
    // A run holds at least the entry it was started from, so `run.second - 1` is a valid index.
    return std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) { return list_[run.second - 1].source >= n_; });
  }

  // As `specializes_through_graph` walks the graph of every element.
  [[nodiscard]] Indexed<bool> reaches(ElementIdx sub, ElementIdx super) {
    // Depth first with an explicit stack, so long chains of supertypes do not deepen the call
    // stack. An element reaches itself: with `sub` equal to `super` the answer is yes before any
    // row is read.
    std::vector<ElementIdx> stack{sub};
    std::unordered_set<ElementIdx> visited;
    while (!stack.empty()) {
      const ElementIdx x = stack.back();
      stack.pop_back();
      if (x == super) return true;
      // Skipping elements already seen avoids repeated work where paths join again, and ends the
      // walk on cyclic supertypes.
      if (!visited.insert(x).second) continue;
      // Must come before the row lookup, which reads `starts` at `x` and `x + 1`.
      if (x >= n_) return StorageError::invalid();
      for (std::uint32_t k = rows_.starts[x]; k < rows_.starts[x + 1]; ++k) {
        const std::uint32_t i = rows_.values[k];
        if (i < outcomes_.size() && outcomes_[i].is_resolved()) stack.push_back(outcomes_[i].target);
      }
      for (const auto& [begin, end] : runs_) {
        const ReferenceKind kind = list_[begin].kind;
        const auto first = list_.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = list_.begin() + static_cast<std::ptrdiff_t>(end);
        // Target 0 is the smallest possible, so the search lands on the first entry of this kind
        // with source `x`; the loop then runs until the source changes.
        for (auto it = std::lower_bound(first, last, ImpliedRelationship{kind, x, 0});
             it != last && it->source == x; ++it) {
          stack.push_back(it->target);
        }
      }
    }
    return false;
  }

 private:
  std::size_t n_;
  std::span<const ReferenceOutcome> outcomes_;
  std::span<const ImpliedRelationship> list_;
  const SupertypeReferenceRows& rows_;
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
};

}  // namespace

// Groups the indices of the supertype reference rows by element, as one value list with offsets.
// It counts first, turns the counts into offsets, then fills. Per-element counts 2, 0 and 1 give
// starts 0, 2, 2, 3, so the middle element's run from 2 to 2 is empty.
Indexed<SupertypeReferenceRows> supertype_reference_rows(const lower::FrozenLoweredModel& model) {
  const auto& references = model.tables.references;
  const std::size_t n = model.tables.elements.size();
  if (n > UINT32_MAX || references.size() > UINT32_MAX) return StorageError::capacity();
  SupertypeReferenceRows made;
  made.starts.assign(n + 1, 0);
  const lower::LayeredView<lower::ReferenceRow> rows(references);
  for (const lower::ReferenceRow& row : rows) {
    if (!is_graph_supertype_kind(row.kind)) continue;
    if (row.element >= n) {
      // A row of an element outside the table sets a flag and not an error, so that the failure
      // surfaces only when a supertype question is really asked.
      made.invalid = true;
      continue;
    }
    // Counted one place further on, so that the running sum below turns the entry at `e` into the
    // start of element `e`.
    ++made.starts[row.element + 1];
  }
  for (std::size_t e = 0; e < n; ++e) made.starts[e + 1] += made.starts[e];
  made.values.resize(made.starts[n]);
  // A copy of the starts that serves as write positions; `starts` itself must stay as it is for
  // the readers.
  std::vector<std::uint32_t> next(made.starts.begin(), made.starts.end() - 1);
  std::uint32_t i = 0;
  for (const lower::ReferenceRow& row : rows) {
    // Filling in table order keeps an element's rows in ascending order. `i` also advances for
    // skipped rows, because the stored value is an index into the full reference table.
    if (is_graph_supertype_kind(row.kind) && row.element < n) made.values[next[row.element]++] = i;
    ++i;
  }
  return made;
}

Indexed<std::vector<ImpliedRelationship>> imply_index_result_subsetting(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const QualifiedNameIndex& names, const IndexResultOptions& options) {
  const PassRange* scope = options.range;
  const ExplicitSupertypeGraph* library = options.library;
  const ExplicitSupertypeGraph* range_graph = options.range_graph;
  const PassRange range = range_or_whole(model.tables, scope);
  // Comes before the check for the library's graph: a range without operand lists needs no graph
  // at all.
  if (range.operand_lists.empty()) return std::vector<ImpliedRelationship>();
  if (model.tables.elements.size() > UINT32_MAX) return StorageError::capacity();
  if (range.after_library() && library == nullptr) {
    throw index::InternalError("imply_index_result_subsetting: a pass over the workspace needs the library's graph");
  }
#ifndef NDEBUG
  // In builds with assertions, the caller's graph is the one the pass makes.
  if (range_graph != nullptr) {
    auto built = build_explicit_supertype_graph(model, outcomes, implied, range);
    if (built.ok() && !(built.value() == *range_graph)) {
      throw index::InternalError("imply_index_result_subsetting: the given graph is not the range's");
    }
  }
#endif
  // Declared outside the callback because `graph` points into it and later questions use the same
  // graph.
  std::optional<ExplicitSupertypeGraph> built_graph;
  const ExplicitSupertypeGraph* graph = range_graph;
  return index_result_subsetting(model, names, range, [&](ElementIdx sub, ElementIdx super) -> Indexed<bool> {
    // Built at the first question and then reused, unless the caller supplied one. If building
    // fails, the error goes back through the callback and ends the pass.
    if (graph == nullptr) {
      auto built = build_explicit_supertype_graph(model, outcomes, implied, range);
      if (!built.ok()) return built.error();
      graph = &built_graph.emplace(std::move(built).value());
    }
    auto answer = specializes_through_graph(*graph, sub, super, library);
    if (!answer.ok()) return answer.error();
    return answer.value().yes;
  });
}

Indexed<std::vector<ImpliedRelationship>> imply_index_result_subsetting(const lower::FrozenLoweredModel& model,
                                                                        const ResolutionResults& results,
                                                                        const QualifiedNameIndex& names,
                                                                        const SupertypeReferenceRows* reference_rows) {
  // The whole-model form. It reads supertypes as the walk needs them and falls back to building
  // the graph when the list or the sizes do not suit that. The answers must be the same either
  // way.
  const std::span<const ImpliedRelationship> list = results.implied_relationships;
  const auto& t = model.tables;
  if (t.operand_lists.empty()) return std::vector<ImpliedRelationship>();
  // (A list out of order, or tables whose graph would pass 32-bit rows,
  // take the graph.)
  if (!std::is_sorted(list.begin(), list.end()) || t.elements.size() > UINT32_MAX ||
      t.references.size() + list.size() > UINT32_MAX) {
    return imply_index_result_subsetting(model, results.outcomes, list, names);
  }
  // Rows made for this model have one start per element and a closing one. Another size means they
  // belong to a different table and would be read out of bounds.
  if (reference_rows != nullptr && reference_rows->starts.size() != t.elements.size() + 1) {
    throw index::InternalError("imply_index_result_subsetting: the supertype rows are not the model's");
  }
  // Declared before `supertypes`, which keeps a reference to the rows, so that they are destroyed
  // after it.
  std::optional<SupertypeReferenceRows> own_rows;
  std::optional<SupertypesOnDemand> supertypes;
  auto links = index_result_subsetting(
      model, names, whole_model_range(t), [&](ElementIdx sub, ElementIdx super) -> Indexed<bool> {
        // Set up at the first question. Rows passed by the caller are used as they are; otherwise
        // they are made here and `reference_rows` is pointed at them.
        if (!supertypes) {
          if (reference_rows == nullptr) {
            auto made = supertype_reference_rows(model);
            if (!made.ok()) return made.error();
            reference_rows = &own_rows.emplace(std::move(made).value());
          }
          supertypes.emplace(model, results.outcomes, list, *reference_rows);
          // The graph's build fails on the first question.
          if (supertypes->invalid()) return StorageError::invalid();
        }
        return supertypes->reaches(sub, super);
      });
#ifndef NDEBUG
  // In builds with checks, the links are those the graph of every element
  // gives.
  auto whole = imply_index_result_subsetting(model, results.outcomes, list, names);
  // Both must succeed or both must fail, and on success the links must be equal. The errors
  // themselves are not compared.
  if (whole.ok() != links.ok() || (whole.ok() && whole.value() != links.value())) {
    throw index::InternalError("imply_index_result_subsetting: the supertypes read on demand answer otherwise than the graph");
  }
#endif
  return links;
}

}  // namespace velmar::sysml_resolution::resolve
