/*
 * Answers questions about single elements, pairs of elements and expression rows: owners, states,
 * multiplicities, variability, families and, above all, whether types conform or conflict. The
 * functions read the publication or model they are given and keep no state between calls, so the
 * publication's element, type and resolution tables must be in place first. The longest path
 * judges a value against a feature: an expression is split into leaves, each leaf is turned into a
 * set of types, each declared type of the feature is tested against that set, and uncovered types
 * are then examined for a proven conflict. Missing type information ends that path with no
 * mismatch. Several answers are small codes rather than booleans, so that "cannot be decided"
 * stays apart from "no".
 */
#include "check/support.hpp"

#include <algorithm>
#include <array>

#include "publication_index/identity.hpp"
#include "publication_index/member_walks.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "publication_index/type_filters.hpp"
#include "lower/type_queries.hpp"

namespace velmar::sysml_resolution::check {

namespace {

constexpr std::string_view kAnonymousName = "<anonymous>";

// Clears `out` first, so a caller can reuse one buffer for many elements. The result is ascending
// without repeats; a row of fewer than two entries is already so and skips the sort.
void sorted_effective_types_into(const index::TypeIndex& types, ElementIdx element, std::vector<ElementIdx>& out) {
  out.clear();
  for (const auto& typing : types.effective_typings.row(element)) out.push_back(typing.type);
  if (out.size() < 2) return;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<ElementIdx> sorted_effective_types(const index::TypeIndex& types, ElementIdx element) {
  std::vector<ElementIdx> out;
  sorted_effective_types_into(types, element, out);
  return out;
}

}  // namespace

std::uint8_t feature_is_referential(const index::PublicationIndex& publication, ElementIdx element) {
  return static_cast<std::uint8_t>(
      index::is_referential_usage(publication.model, publication.type_index->variant_members, element));
}

// Lists the owners from the nearest outwards, without the element itself: for a feature in a part
// in a package the chain is part, package. An unknown element, a missing owner or an owner index
// outside the table ends the chain.
OwnerChain owner_chain(const lower::FrozenLoweredModel& model, ElementIdx element) {
  OwnerChain chain;
  const auto& elements = model.tables.elements;
  if (element >= elements.size()) return chain;
  // The starting element counts as seen, so a loop that leads back to it is caught as well.
  // `repeated` is set and the repeated owner is not added a second time, which leaves each owner
  // in the chain once.
  std::vector<ElementIdx> seen{element};
  ElementIdx at = element;
  while (chain.owners.size() < elements.size()) {
    const auto& owner = elements[at].owner;
    if (!owner || *owner >= elements.size()) break;
    if (std::find(seen.begin(), seen.end(), *owner) != seen.end()) {
      chain.repeated = true;
      break;
    }
    seen.push_back(*owner);
    chain.owners.push_back(*owner);
    at = *owner;
  }
  return chain;
}

namespace {
bool is_state_kind(ElementKind kind) {
  return kind == ElementKind::StateDef || kind == ElementKind::State || kind == ElementKind::ExhibitState;
}
}  // namespace

// The chain starts with the element itself, whatever its kind and even when its index is out of
// range, then takes the owning states outwards up to and including the first state definition. A
// caller can therefore rely on at least one entry.
std::vector<ElementIdx> state_chain(const lower::FrozenLoweredModel& model, ElementIdx element) {
  std::vector<ElementIdx> chain{element};
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || elements[element].kind == ElementKind::StateDef) return chain;
  for (const ElementIdx owner : owner_chain(model, element).owners) {
    // Owners of other kinds are skipped rather than ending the walk, so a state nested below a
    // non-state owner still reaches the states further out.
    if (!is_state_kind(elements[owner].kind)) continue;
    chain.push_back(owner);
    if (elements[owner].kind == ElementKind::StateDef) break;
  }
  return chain;
}

// Compares the two chains only below their first parallel state. With source chain S1, P, D and
// target chain S2, P, D, where P is parallel, both limits are 1: only S1 and S2 are compared, and
// the shared P and D do not make the answer true.
bool states_share_plain_region(const index::PublicationIndex& publication, std::span<const ElementIdx> source,
                               std::span<const ElementIdx> target) {
  const auto& details = publication.model.tables.details;
  const auto& direct = publication.type_index->direct_supertype_edges;
  const auto parallel = [&](ElementIdx e) { return e < details.size() && details[e].is_parallel; };
  // Two positions meet when they are the same element or when one is a direct supertype of the
  // other, in either direction. Longer supertype paths are not followed here.
  const auto meet = [&](ElementIdx a, ElementIdx b) {
    return a == b || index::range_row_contains(direct, a, b, 0) || index::range_row_contains(direct, b, a, 0);
  };
  // The first parallel state of each chain bounds the positions that can
  // meet.
  const auto plain_until = [&](std::span<const ElementIdx> chain) {
    // The parallel state itself is left out, so a chain that begins with one has a limit of 0 and
    // meets nothing. A chain without one counts in full.
    std::size_t i = 0;
    while (i < chain.size() && !parallel(chain[i])) ++i;
    return i;
  };
  const std::size_t source_end = plain_until(source);
  const std::size_t target_end = plain_until(target);
  for (std::size_t i = 0; i < source_end; ++i) {
    for (std::size_t j = 0; j < target_end; ++j) {
      if (meet(source[i], target[j])) return true;
    }
  }
  return false;
}

// Falls back to the anonymous name for an unknown element, a name that is not interned and a name
// whose text cannot be found, so callers can put the result straight into a message.
std::string_view element_display_name(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || elements[element].name_state != lower::NameState::Interned) return kAnonymousName;
  const auto text = model.texts.text(elements[element].name);
  return text ? *text : kAnonymousName;
}

// Ranks count from 0 and are shifted by one, which keeps 0 free for an element without an
// identity: rank 0 gives 1, rank 4 gives 5.
std::uint32_t element_ordinal(const index::PublicationIndex& publication, ElementIdx element) noexcept {
  const auto& identities = publication.identities.get();
  return element < identities.element_count ? identities.rank_of(element) + 1u : 0u;
}

Conformance type_specializes(const index::TypeIndex& types, ElementIdx sub, ElementIdx sup, std::uint8_t selector) {
  return index::type_specializes(types, sub, sup, selector);
}

// Decides three ways whether the value of the node at `row` conforms to `type`. The nodes from 0
// to `row` are answered in order and the answer of `row` is returned; whatever cannot be judged
// stays Unknown, including a row past the end.
Conformance expression_conformance(const index::PublicationIndex& publication, const index::ResolvedNodes& rows,
                                   std::uint32_t row, ElementIdx type, const model::LibraryAnchors& scalars) {
  using index::ResolvedNodeKind;
  using index::ResolvedOperator;
  const index::TypeIndex& types = publication.type_index;
  const auto& elements = publication.model.tables.elements;
  // Yes when `typed` specializes `type`, no when neither specializes the
  // other, else unknown.
  const auto relate = [&](ElementIdx typed) {
    // Both directions are asked because a typed element more general than `type` may still hold a
    // fitting value. If `type` is Integer and the element is typed by a supertype of it, down is
    // No but up is Yes, and the result is Unknown rather than No.
    const Conformance down = type_specializes(types, typed, type);
    if (down == Conformance::Yes) return Conformance::Yes;
    const Conformance up = type_specializes(types, type, typed);
    return down == Conformance::No && up == Conformance::No ? Conformance::No : Conformance::Unknown;
  };
  // Children stand before their parent, so one pass in node order decides
  // every operand before its operator.
  if (row >= rows.nodes.size()) return Conformance::Unknown;
  // Each slot starts as Unknown, and the loop fills one slot per node. An operator may read only
  // slots below its own, since later ones have not been decided yet.
  std::vector<Conformance> answers(row + 1, Conformance::Unknown);
  for (std::uint32_t at = 0; at <= row; ++at) {
    const index::ResolvedNode& node = rows.nodes[at];
    Conformance answer = Conformance::Unknown;
    switch (node.kind) {
      case ResolvedNodeKind::Literal: {
        if (node.payload >= rows.literals.size()) break;
        const evaluate::EvaluatedValue& value = rows.literals[node.payload];
        // A quantity carries a unit besides its number, so the scalar type of the number alone
        // does not settle it and the answer stays Unknown. The same holds when the library has no
        // anchor for the literal's scalar type.
        if (value.is_quantity()) break;
        std::optional<ElementIdx> scalar;
        switch (value.kind) {
          case evaluate::EvaluatedValue::Kind::Boolean: scalar = scalars.boolean; break;
          case evaluate::EvaluatedValue::Kind::Integer: scalar = scalars.integer; break;
          case evaluate::EvaluatedValue::Kind::Real: scalar = scalars.real; break;
          case evaluate::EvaluatedValue::Kind::String: scalar = scalars.string; break;
        }
        if (scalar) answer = relate(*scalar);
        break;
      }
      case ResolvedNodeKind::Reference: {
        const index::ResolvedReference* reference = rows.reference_of(node);
        if (reference == nullptr || !reference->target || *reference->target >= elements.size()) break;
        const ElementIdx target = *reference->target;
        // A target whose metaclass conforms to the step metaclass is not judged by its types and
        // stays Unknown.
        if (sysml_source::metaclass_conforms(lower::metaclass_kind_of(elements[target].kind), kinds::kMetaStep)) break;
        const auto& references = publication.model.tables.references;
        // Effective types count only if the target itself holds a typing, subsetting, redefinition
        // or reference subsetting. Without such a reference its types come from elsewhere, and the
        // answer stays Unknown instead of resting on them.
        bool typed = false;
        if (target < publication.elements->references_by_element.row_count()) {
          for (const std::uint32_t r : publication.elements->references_by_element.row(target)) {
            if (r >= references.size()) continue;
            const ReferenceKind kind = references[r].kind;
            typed = typed || kind == kinds::kFeatureTyping || kind == kinds::kSubsetting ||
                    kind == kinds::kRedefinition || kind == kinds::kReferenceSubsetting;
          }
        }
        const std::vector<ElementIdx> effective = sorted_effective_types(types, target);
        if (!typed || effective.empty()) break;
        bool unrelated = false;
        bool matched = false;
        for (const ElementIdx t : effective) {
          const Conformance relation = relate(t);
          matched = matched || relation == Conformance::Yes;
          unrelated = unrelated || relation == Conformance::No;
        }
        // One conforming type is enough, because the target has all its types at once. Types
        // answering No and Yes give Yes, No and Unknown give No, and Unknown alone gives Unknown.
        answer = matched ? Conformance::Yes : unrelated ? Conformance::No : Conformance::Unknown;
        break;
      }
      case ResolvedNodeKind::Operator: {
        const auto code = static_cast<std::uint8_t>(node.op);
        // The range tests depend on the order of the operator codes: those up to GreaterEqual,
        // those from And to Implies, and Not are answered Yes without a look at the operands or at
        // `type`. Inserting or moving an enumerator changes which operators are caught here.
        if (code <= static_cast<std::uint8_t>(ResolvedOperator::GreaterEqual) ||
            (code >= static_cast<std::uint8_t>(ResolvedOperator::And) &&
             code <= static_cast<std::uint8_t>(ResolvedOperator::Implies)) ||
            node.op == ResolvedOperator::Not) {
          answer = Conformance::Yes;
          break;
        }
        // An operator of another kind is No only when each operand is No; a single Yes or Unknown
        // operand makes it Unknown. So operands No and No give No, while No and Yes give Unknown.
        // A child that does not stand before its parent has no answer yet and also counts as
        // Unknown.
        answer = Conformance::No;
        for (const std::uint32_t child : rows.children_of(node)) {
          if (child >= at || answers[child] != Conformance::No) answer = Conformance::Unknown;
        }
        break;
      }
      default: break;
    }
    answers[at] = answer;
  }
  return answers[row];
}

MultiplicityBounds multiplicity_bounds(const lower::FrozenLoweredModel& model, ElementIdx element) {
  if (element >= model.tables.details.size()) return MultiplicityBounds{};
  return multiplicity_bounds(model.tables.details[element].multiplicity.get());
}

// A null range is accepted and gives default bounds, so elements without a declared multiplicity
// need no test by the caller.
MultiplicityBounds multiplicity_bounds(const lower::LoweredMultiplicityRange* range) noexcept {
  MultiplicityBounds bounds;
  if (range == nullptr) return bounds;
  bounds.lower_state = static_cast<std::uint64_t>(range->lower_class);
  bounds.lower_value = range->lower_value;
  bounds.upper_state = static_cast<std::uint64_t>(range->upper_class);
  bounds.upper_value = range->upper_value;
  return bounds;
}

// Turns the bounds into a numeric interval, or nothing when they cannot be read as one. Lower 2
// and upper 5 give 2..5; lower 3 with upper 2, or a lower of -1, give nothing. A lower state of 0
// counts as 0, and an upper state of 0 leaves the upper end unset, which callers read as
// unbounded.
std::optional<MultiplicityInterval> multiplicity_interval(const MultiplicityBounds& bounds) noexcept {
  if (bounds.lower_state == MultiplicityBounds::kAbsent) return std::nullopt;
  if (bounds.lower_state > 1 || bounds.upper_state > 1) return std::nullopt;
  MultiplicityInterval interval;
  interval.lower = bounds.lower_state == 1 ? bounds.lower_value : 0;
  if (interval.lower < 0) return std::nullopt;
  if (bounds.upper_state == 1) {
    if (bounds.upper_value < interval.lower) return std::nullopt;
    interval.upper = bounds.upper_value;
  }
  return interval;
}

// True when `a` allows a count that `b` does not. Against 1..4, both 0..4 (lower end) and 1..*
// (upper end) widen, while 2..3 does not. If either interval is unknown the answer is false.
bool multiplicity_widens(const lower::FrozenLoweredModel& model, ElementIdx a, ElementIdx b) {
  const auto first = multiplicity_interval(multiplicity_bounds(model, a));
  const auto second = multiplicity_interval(multiplicity_bounds(model, b));
  if (!first || !second) return false;
  if (first->lower < second->lower) return true;
  // An unbounded `a` widens only a bounded `b`; two unbounded ranges are equal at this end.
  if (!first->upper) return second->upper.has_value();
  return second->upper && *first->upper > *second->upper;
}

// The codes are 1 for conforms, 0 for does not, 2 for an anchor that was not found and 3 for an
// ambiguous anchor whose candidates disagree. Callers test 2 and 3 before they use the answer as
// yes or no.
std::uint8_t anchor_conformance(const index::TypeIndex& types, ElementIdx element,
                                const index::QualifiedNameLookup& anchor) {
  using Tag = index::QualifiedNameLookup::Tag;
  const auto matches = [&](ElementIdx x) {
    return element == x || types.closure_has(element, x, index::specialization_flags::kAny);
  };
  switch (anchor.tag) {
    case Tag::Found: return matches(anchor.element) ? 1 : 0;
    case Tag::NotFound: return 2;
    case Tag::Ambiguous: {
      if (anchor.candidates.empty()) return 0;
      // An ambiguous name still gives a firm answer when its candidates agree: of three
      // candidates, none matching gives 0, three give 1, and one or two give 3.
      const auto count = static_cast<std::size_t>(std::count_if(anchor.candidates.begin(), anchor.candidates.end(), matches));
      if (count == 0) return 0;
      return count == anchor.candidates.size() ? 1 : 3;
    }
  }
  return 0;
}

// Returns 1 when the feature may vary in time, 0 when it may not and 255 when the element is
// unknown or no feature. Codes 2 and 3 mean undecided: they are handed on from the anchor tests,
// and 2 also stands for a missing detail row.
std::uint8_t is_variable_feature(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  const auto& types = *publication.type_index;
  if (element >= elements.size()) return 255;
  const ElementKind kind = elements[element].kind;
  if (index::is_sysml_usage_kind(kind)) {
    const auto& owner = elements[element].owner;
    // A usage varies only within an owning type that is itself an occurrence. One without an
    // owner, or directly in a namespace such as a package, is settled as 0 before any anchor is
    // needed.
    if (!owner || *owner >= elements.size() || index::is_namespace_owner_kind(elements[*owner].kind)) return 0;
    std::uint8_t r = anchor_conformance(types, *owner, types.occurrence);
    if (r == 2 || r == 3) return r;
    if (r == 0) return 0;
    if (element >= model.tables.details.size()) return 2;
    const lower::ElementDetail& detail = model.tables.details[element];
    if (detail.is_portion || detail.portion_kind != 2) return 0;
    // A usage that conforms to either link is settled as not varying. An undecided lookup returns
    // at once with its own code, so a missing or ambiguous library anchor never turns into a firm
    // yes or no.
    for (const auto* link : {&types.self_link, &types.happens_link}) {
      r = anchor_conformance(types, element, *link);
      if (r == 2 || r == 3) return r;
      if (r == 1) return 0;
    }
    // This test has to come before the one for actions: a referential usage that is also an action
    // gives 1 here, but would give 0 below.
    if (feature_is_referential(publication, element) == 1) return 1;
    r = anchor_conformance(types, element, types.action);
    if (r == 2 || r == 3) return r;
    return r == 1 ? 0 : 1;
  }
  if (!lower::is_feature_kind(kind)) return 255;
  if (element >= model.tables.details.size()) return 2;
  const lower::ElementDetail& detail = model.tables.details[element];
  // A KerML feature declared `var` or `constant` may vary: a constant one
  // changes at most once.
  return (detail.is_variable || detail.is_constant) ? 1 : 0;
}

// True only if the general feature is constant while this one surely varies without being
// constant. Ends are exempt. Comparing with exactly 1 means the undecided codes 2 and 3, and 255,
// are never reported as a break.
bool breaks_constant_conformance(const index::PublicationIndex& publication, ElementIdx feature,
                                 ElementIdx general) {
  const auto& details = publication.model.tables.details;
  if (general >= details.size() || !details[general].is_constant) return false;
  if (counts_as_end(publication, feature)) return false;
  if (feature < details.size() && details[feature].is_constant) return false;
  return is_variable_feature(publication, feature) == 1;
}

// A feature can be an end by its kind, by its own flag or by its rare record, so the three places
// are asked in turn. The kind comes first because it needs no detail row.
bool counts_as_end(const index::PublicationIndex& publication, ElementIdx feature) {
  const auto& details = publication.model.tables.details;
  const auto& elements = publication.model.tables.elements;
  if (feature < elements.size() && elements[feature].kind == kinds::kKermlEnd) return true;
  if (feature >= details.size()) return false;
  const auto& detail = details[feature];
  if (detail.is_end) return true;
  // Most features hold no rare record, whose default says no end.
  if (!detail.rare_box.boxed()) return false;
  const auto& rare = detail.rare();
  return rare.end_membership != 0 || rare.end_ordinal.has_value();
}

// Two families are compatible when they are equal or one is an ancestor of the other, in either
// order. Interface and Item are, since Item is in Interface's row; Part and Port are not, although
// both have Occurrence as an ancestor.
bool families_compatible(lower::DefinitionUsageFamily a, lower::DefinitionUsageFamily b) noexcept {
  using F = lower::DefinitionUsageFamily;
  // Per family, its ancestors as a bit set over the family codes.
  constexpr auto bit = [](F f) { return std::uint32_t{1} << static_cast<std::uint8_t>(f); };
  // Each row must list all ancestors, not just the nearest, because the test looks at a single bit
  // and does not climb. A new family between two others therefore has to be added to the rows of
  // all families below it.
  constexpr std::array<std::uint32_t, 24> kAncestors = [&] {
    std::array<std::uint32_t, 24> out{};
    const auto set = [&](F f, std::initializer_list<F> up) {
      for (F u : up) out[static_cast<std::uint8_t>(f)] |= bit(u);
    };
    set(F::Part, {F::Item, F::Occurrence});
    set(F::Enumeration, {F::Attribute});
    set(F::Item, {F::Occurrence});
    set(F::Action, {F::Occurrence});
    set(F::State, {F::Action, F::Occurrence});
    set(F::Port, {F::Occurrence});
    set(F::Requirement, {F::Constraint, F::Occurrence});
    set(F::Concern, {F::Requirement, F::Constraint, F::Occurrence});
    set(F::UseCase, {F::Case, F::Calculation, F::Action, F::Occurrence});
    set(F::Case, {F::Calculation, F::Action, F::Occurrence});
    set(F::AnalysisCase, {F::Case, F::Calculation, F::Action, F::Occurrence});
    set(F::VerificationCase, {F::Case, F::Calculation, F::Action, F::Occurrence});
    set(F::View, {F::Part, F::Item, F::Occurrence});
    set(F::Viewpoint, {F::Requirement, F::Constraint, F::Occurrence});
    set(F::Rendering, {F::Part, F::Item, F::Occurrence});
    set(F::Metadata, {F::Item, F::Occurrence});
    set(F::Connection, {F::Part, F::Item, F::Occurrence});
    set(F::Interface, {F::Connection, F::Part, F::Item, F::Occurrence});
    set(F::Flow, {F::Action, F::Occurrence});
    set(F::Allocation, {F::Connection, F::Part, F::Item, F::Occurrence});
    set(F::Constraint, {F::Occurrence});
    set(F::Calculation, {F::Action, F::Occurrence});
    return out;
  }();
  const auto ia = static_cast<std::uint8_t>(a);
  const auto ib = static_cast<std::uint8_t>(b);
  // The codes are checked before the rows are read and before a bit is shifted by them; a code
  // outside the table is compatible with nothing, not even with itself.
  if (ia >= kAncestors.size() || ib >= kAncestors.size()) return false;
  return a == b || (kAncestors[ia] & bit(b)) != 0 || (kAncestors[ib] & bit(a)) != 0;
}

// An empty result means that the metaclass is no classifier, which differs from a classifier with
// all traits false. The traits are not exclusive: one metaclass may conform to several of them.
std::optional<ClassifierTraits> classifier_traits(sysml_source::MetaclassKind metaclass) noexcept {
  using sysml_source::metaclass_conforms;
  if (!metaclass_conforms(metaclass, kinds::kMetaClassifier)) return std::nullopt;
  return ClassifierTraits{metaclass_conforms(metaclass, kinds::kMetaDataType),
                          metaclass_conforms(metaclass, kinds::kMetaClass),
                          metaclass_conforms(metaclass, kinds::kMetaAssociation),
                          metaclass_conforms(metaclass, kinds::kMetaStructure),
                          metaclass_conforms(metaclass, kinds::kMetaBehavior)};
}

// The metaclass conformance table is made at compile time: a kind's test
// is its metaclass's row.
bool kind_conforms(ElementKind kind, sysml_source::MetaclassKind metaclass) noexcept {
  return sysml_source::metaclass_conforms(lower::metaclass_kind_of(kind), metaclass);
}

// Gives the direct owner only, and nothing when that owner is a namespace kind. It does not climb
// on to a type further out.
std::optional<ElementIdx> owning_type_of(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const auto& elements = model.tables.elements;
  if (element >= elements.size()) return std::nullopt;
  const auto& owner = elements[element].owner;
  if (!owner || *owner >= elements.size() || index::is_namespace_owner_kind(elements[*owner].kind)) return std::nullopt;
  return owner;
}

// Returns 1 when `a` conforms to `b`, 2 when it does not but the two share an element among
// themselves and their supertypes, and 0 when they share none. The order matters: if only `b`
// specializes `a`, the answer is 2.
std::uint8_t direct_specialization_status(const index::TypeIndex& types, ElementIdx a, ElementIdx b) {
  if (types.conforms(a, b)) return 1;
  // `a` and its supertypes against `b` and its supertypes, both ascending.
  const auto with_self = [&](ElementIdx e) {
    std::vector<ElementIdx> out{e};
    for (const auto& edge : types.supertype_closure.row(e)) out.push_back(edge.target);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto left = with_self(a);
  const auto right = with_self(b);
  // Both lists are ascending, so one joint pass finds a common entry. With 2, 5, 9 and 3, 7, 9 the
  // smaller side advances each time until 9 meets 9 and the answer is 2.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] == right[j]) return 2;
    if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return 0;
}

// Collecting into a set makes the result ascending and free of repeats, even when a target is
// reached in more than one way.
std::vector<ElementIdx> redefined_features(const index::PublicationIndex& publication, ElementIdx element) {
  std::set<ElementIdx> targets;
  index::redefined_targets_of_member(publication, element, targets);
  return {targets.begin(), targets.end()};
}

// True when the element or anything in its supertype closure holds a specializing reference
// without a resolved target. The closure may then lack supertypes, so a "does not conform" drawn
// from it is not final.
bool specializations_unsettled(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& references = publication.model.tables.references;
  const auto unsettled = [&](ElementIdx e) {
    for (const std::uint32_t r : publication.elements->references_by_element.row(e)) {
      if (r >= references.size()) continue;
      const ReferenceKind kind = references[r].kind;
      const bool specializing = kind == kinds::kFeatureTyping || kind == kinds::kSpecialization ||
                                kind == kinds::kSubsetting || kind == kinds::kRedefinition ||
                                kind == kinds::kReferenceSubsetting || kind == kinds::kCrossSubsetting;
      if (specializing && !publication.resolution->target_of(r)) return true;
    }
    return false;
  };
  if (unsettled(element)) return true;
  for (const auto& edge : publication.type_index->supertype_closure.row(element)) {
    if (unsettled(edge.target)) return true;
  }
  return false;
}

}  // namespace velmar::sysml_resolution::check

namespace velmar::sysml_resolution::check {

namespace {

std::span<const std::uint32_t> references_of(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& rows = publication.elements->references_by_element;
  if (element >= rows.row_count()) return {};
  return rows.row(element);
}

std::span<const ElementIdx> direct_generals(const index::TypeIndex& types, ElementIdx element) {
  return types.direct_supertypes.row(element);
}

// The same six reference kinds as in `specializations_unsettled`, but for this one element only;
// the caller decides how far up to look. A new specializing kind has to be added in both places.
bool holds_unresolved_type_reference(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& references = publication.model.tables.references;
  for (const std::uint32_t r : references_of(publication, element)) {
    if (r >= references.size()) continue;
    switch (references[r].kind) {
      case kinds::kFeatureTyping:
      case kinds::kSpecialization:
      case kinds::kSubsetting:
      case kinds::kRedefinition:
      case kinds::kReferenceSubsetting:
      case kinds::kCrossSubsetting:
        if (!publication.resolution->target_of(r)) return true;
        break;
      default: break;
    }
  }
  return false;
}

// Reads only the disjoinings that `element` itself declares. If A is declared disjoint from B,
// then any `other` that surely specializes B is in conflict with A; an unresolved target or an
// Unknown relation proves nothing.
bool disjoint_from_supertype_of(const index::PublicationIndex& publication, ElementIdx element, ElementIdx other) {
  const auto& references = publication.model.tables.references;
  for (const std::uint32_t r : references_of(publication, element)) {
    if (r >= references.size() || references[r].kind != ReferenceKind::Disjoining) continue;
    const auto target = publication.resolution->target_of(r);
    if (target && type_specializes(publication.type_index, other, *target) == Conformance::Yes) return true;
  }
  return false;
}

// A data type against a class (that is no data type), either way round.
bool classification_differs(const lower::FrozenLoweredModel& model, ElementIdx a, ElementIdx b) {
  const auto& elements = model.tables.elements;
  if (a >= elements.size() || b >= elements.size()) return false;
  const auto data = [&](ElementIdx e) { return kind_conforms(elements[e].kind, kinds::kMetaDataType); };
  // The class test leaves out data types, so a kind that conforms to both metaclasses counts as
  // data only. Two such elements, or two plain classes, do not differ.
  const auto klass = [&](ElementIdx e) { return !data(e) && kind_conforms(elements[e].kind, kinds::kMetaClass); };
  return (data(a) && klass(b)) || (klass(a) && data(b));
}

}  // namespace

// Looks at the element and its direct supertypes and no further, unlike
// `specializations_unsettled`, which covers the whole closure. A gap two levels up is not noticed
// here.
bool type_information_incomplete(const index::PublicationIndex& publication, ElementIdx element) {
  if (holds_unresolved_type_reference(publication, element)) return true;
  for (const ElementIdx general : direct_generals(publication.type_index, element)) {
    if (holds_unresolved_type_reference(publication, general)) return true;
  }
  return false;
}

// One-sided: it uses disjoinings declared by `element` or its direct supertypes, not those
// declared by `other`. `types_share_no_instance` calls it both ways round for that reason.
bool type_relation_conflict(const index::PublicationIndex& publication, ElementIdx element, ElementIdx other) {
  if (disjoint_from_supertype_of(publication, element, other)) return true;
  for (const ElementIdx general : direct_generals(publication.type_index, element)) {
    if (disjoint_from_supertype_of(publication, general, other)) return true;
  }
  return false;
}

bool types_share_no_instance(const index::PublicationIndex& publication, ElementIdx a, ElementIdx b) {
  return classification_differs(publication.model, a, b) || type_relation_conflict(publication, a, b) ||
         type_relation_conflict(publication, b, a);
}

// Accepts the four scalar anchors and the types that have one as a direct supertype. An anchor the
// library does not provide is skipped, so without any of them the answer is false.
bool is_scalar_value_type(const index::PublicationIndex& publication, ElementIdx element) {
  const model::LibraryAnchors& anchors = publication.type_tables.anchors;
  const auto& direct = publication.type_index->direct_supertype_edges;
  for (const auto& anchor : {anchors.boolean, anchors.string, anchors.real, anchors.integer}) {
    if (anchor && (element == *anchor || index::range_row_contains(direct, element, *anchor, 0))) return true;
  }
  return false;
}

// Compares the types of a value with the feature's own typings. With no value types, no typing on
// the feature or incomplete type information on either side it answers kNone, because a mismatch
// could not be proven.
std::uint8_t value_type_mismatch(const index::PublicationIndex& publication, std::span<const ElementIdx> values,
                                 ElementIdx feature) {
  const index::TypeIndex& types = publication.type_index;
  if (values.empty() || feature >= types.typings.row_count() || types.typings.row(feature).empty()) {
    return type_mismatch::kNone;
  }
  if (type_information_incomplete(publication, feature)) return type_mismatch::kNone;
  for (const ElementIdx v : values) {
    if (type_information_incomplete(publication, v)) return type_mismatch::kNone;
  }
  std::uint8_t answer = type_mismatch::kNone;
  for (const index::TypeEntry& typing : types.typings.row(feature)) {
    const ElementIdx declared = typing.type;
    // A declared type is covered when some value type specializes it or might do so: Unknown
    // counts as covered, and only No from all value types leaves it open.
    const bool covered = std::any_of(values.begin(), values.end(), [&](ElementIdx v) {
      return type_specializes(types, v, declared) != Conformance::No;
    });
    if (covered) continue;
    for (const ElementIdx v : values) {
      if (types_share_no_instance(publication, v, declared)) {
        return type_mismatch::kDefinite;
      }
    }
    // The loop goes on after a lesser mismatch because a later declared type may still be
    // definite. For a feature typed by A and B and a value of an unrelated type, A may give
    // kLesser, and B, if declared disjoint from the value's type, then raises the result to
    // kDefinite.
    answer = type_mismatch::kLesser;
  }
  return answer;
}

std::uint8_t reference_type_mismatch(const index::PublicationIndex& publication, ElementIdx referenced,
                                     ElementIdx feature) {
  // The referenced feature's own references are tested here, since `value_type_mismatch` sees only
  // the types taken from it and could not tell that one was missing.
  if (type_information_incomplete(publication, referenced)) return type_mismatch::kNone;
  const std::vector<ElementIdx> types = sorted_relation_targets(publication, referenced);
  return value_type_mismatch(publication, types, feature);
}

// Looks through sequences, nested ones too, and judges each literal or reference leaf by itself.
// Other nodes, such as operators, give kNone. The first definite mismatch ends the walk; otherwise
// the first lesser one found is kept.
std::uint8_t expression_type_mismatch(const index::PublicationIndex& publication, const index::ResolvedNodes& rows,
                                      std::uint32_t row, ElementIdx feature) {
  // Children stand before their parent: an explicit stack of the nodes
  // still to combine keeps deep lists off the call stack.
  if (row >= rows.nodes.size()) return type_mismatch::kNone;
  const model::LibraryAnchors& anchors = publication.type_tables.anchors;
  const auto leaf = [&](const index::ResolvedNode& node) -> std::uint8_t {
    if (node.kind == index::ResolvedNodeKind::Literal) {
      if (node.payload >= rows.literals.size() || rows.literals[node.payload].is_quantity()) return type_mismatch::kNone;
      std::optional<ElementIdx> scalar;
      switch (rows.literals[node.payload].kind) {
        case evaluate::EvaluatedValue::Kind::Boolean: scalar = anchors.boolean; break;
        case evaluate::EvaluatedValue::Kind::Integer: scalar = anchors.integer; break;
        case evaluate::EvaluatedValue::Kind::Real: scalar = anchors.real; break;
        case evaluate::EvaluatedValue::Kind::String: scalar = anchors.string; break;
      }
      if (!scalar) return type_mismatch::kNone;
      const ElementIdx types[] = {*scalar};
      return value_type_mismatch(publication, types, feature);
    }
    if (node.kind == index::ResolvedNodeKind::Reference) {
      const index::ResolvedReference* reference = rows.reference_of(node);
      if (reference == nullptr || !reference->target) return type_mismatch::kNone;
      return reference_type_mismatch(publication, *reference->target, feature);
    }
    return type_mismatch::kNone;
  };
  std::uint8_t answer = type_mismatch::kNone;
  std::vector<std::uint32_t> stack{row};
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    if (at >= rows.nodes.size()) continue;
    const index::ResolvedNode& node = rows.nodes[at];
    if (node.kind == index::ResolvedNodeKind::Sequence) {
      const auto children = rows.children_of(node);
      // Children are pushed last to first so that they are popped in their written order. Only a
      // child before its parent is taken, so indices fall along each path and the walk must end.
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (*it < at) stack.push_back(*it);
      }
      continue;
    }
    const std::uint8_t found = leaf(node);
    if (found == type_mismatch::kDefinite) return found;
    if (answer == type_mismatch::kNone) answer = found;
  }
  return answer;
}

// Tests the element against the table first, which the helper does not do, and gives an empty list
// for one beyond it.
std::vector<ElementIdx> effective_types(const index::PublicationIndex& publication, ElementIdx element) {
  if (element >= publication.type_index->effective_typings.row_count()) return {};
  return sorted_effective_types(publication.type_index, element);
}

// Reduces the effective types by the specialization relation. Only a sure Yes is passed on as one
// type lying below another; an Unknown pair is treated as unrelated.
std::vector<ElementIdx> sorted_relation_targets(const index::PublicationIndex& publication, ElementIdx element) {
  const index::TypeIndex& types = publication.type_index;
  if (element >= types.effective_typings.row_count()) return {};
  const std::vector<ElementIdx> all = sorted_effective_types(types, element);
  return most_specific_of(all, [&](ElementIdx sub, ElementIdx sup) {
    return type_specializes(types, sub, sup) == Conformance::Yes;
  });
}

// Lists what the direct supertype edges reach, each target once, depth first: if a has b and c,
// and b has d, the result is b, d, c. The start is not marked as seen, so it appears in the result
// only when a cycle leads back to it.
std::vector<ElementIdx> relation_closure(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& edges = publication.type_index->direct_supertype_edges;
  std::vector<ElementIdx> out;
  std::vector<std::uint8_t> seen;
  // Each frame: an element and the next position in its row.
  std::vector<std::pair<ElementIdx, std::size_t>> stack{{element, 0}};
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    const auto row = at < edges.row_count() ? edges.row(at) : std::span<const index::TypeEdge>{};
    if (next >= row.size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced and the target copied before the push at the end of the loop, since
    // growing the stack can invalidate the references `at` and `next`. Neither may be used after
    // that push.
    const ElementIdx target = row[next++].target;
    // The marks grow only as far as the highest target met, so a small closure in a large model
    // needs no table for all elements. Widening before the addition keeps the largest 32-bit index
    // from wrapping to 0.
    if (target >= seen.size()) seen.resize(std::size_t{target} + 1, 0);
    if (seen[target] != 0) continue;
    seen[target] = 1;
    out.push_back(target);
    stack.emplace_back(target, 0);
  }
  return out;
}

}  // namespace velmar::sysml_resolution::check
