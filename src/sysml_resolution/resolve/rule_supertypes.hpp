#pragma once

// The rule-table pass: before name resolution iterates, every element gets
// the relationships to its default standard-library supertypes that the
// implied-specialisation rules name ("Parts::Part" for a part definition,
// "Parts::parts" for a part usage). For each element the rule reader's
// candidates select rows of both tables; a conditional row applies when its
// condition holds (conditions on resolved typings never do here); each
// row's supertype comes from the build's rule anchors.
//
// The kind of a relationship follows from whether its ends are features:
// feature to feature `subsetting`, feature to type `featureTyping`, type to
// type `specialization`. A type whose rule names a feature is a broken
// model (`InvalidStorage`).

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

/// The relationship kind of an implied tie from `source` to the library
/// element `target`; none for a non-feature tied to a feature.
[[nodiscard]] std::optional<lower::ReferenceKind> implied_library_kind(lower::ElementKind source,
                                                                       lower::ElementKind target) noexcept;

/// The library supertypes of every element, sorted by kind, source and
/// target without repeats. Empty when no rule anchor is unique (no standard
/// library). Elements that conjugate (the sources of `conjugation` rows)
/// and conjugated port definitions get none; a row whose supertype is the
/// element itself gives nothing. Fails with the variant mask's error, or
/// `InvalidStorage` for a type whose rule names a feature.
///
/// With `typing_targets` (per element the resolved targets of its typings,
/// as an iteration of the resolution knows them) the conditions on typings
/// and end marks are decided too: typed by a data type, by a class, by a
/// structure; an end of an association or connector; a connector typed by
/// an association structure, and one with exactly two ends.
[[nodiscard]] index::Indexed<std::vector<ImpliedRelationship>> imply_rule_table_supertypes(
    const lower::FrozenLoweredModel& model, const ImpliedAnchors& anchors,
    const std::vector<std::vector<lower::ElementIdx>>* typing_targets = nullptr);

/// Per element of `count` from `first` on the resolved targets of its
/// typings. Few elements have any: the table keeps the (element, target)
/// pairs alone, as two columns ordered by element (an element's targets in
/// row order), not a list per element.
struct TypingTargets {
  lower::ElementIdx first = 0;
  std::uint32_t count = 0;
  std::vector<lower::ElementIdx> elements;
  std::vector<lower::ElementIdx> targets;
  /// Whether `e` has a row (with targets or without).
  [[nodiscard]] bool holds(lower::ElementIdx e) const noexcept { return e >= first && e - first < count; }
  /// The targets of `e`; empty outside the rows.
  [[nodiscard]] std::span<const lower::ElementIdx> of(lower::ElementIdx e) const noexcept {
    const auto lo = std::lower_bound(elements.begin(), elements.end(), e);
    const auto hi = std::upper_bound(lo, elements.end(), e);
    return std::span<const lower::ElementIdx>(targets).subspan(static_cast<std::size_t>(lo - elements.begin()),
                                                               static_cast<std::size_t>(hi - lo));
  }
  /// The targets of `e` for a walk in element order that keeps its place
  /// `at` in the rows: `at` moves on to the first row of `e` or, without
  /// one, to the first row after it.
  [[nodiscard]] std::span<const lower::ElementIdx> of_from(std::size_t& at, lower::ElementIdx e) const noexcept {
    while (at < elements.size() && elements[at] < e) ++at;
    std::size_t end = at;
    while (end < elements.size() && elements[end] == e) ++end;
    return std::span<const lower::ElementIdx>(targets).subspan(at, end - at);
  }
  friend bool operator==(const TypingTargets&, const TypingTargets&) = default;
};
/// The typing targets of the range's elements that the conditions read: the
/// resolved targets of the range's `featureTyping` references of elements
/// whose rows hold a condition on typings (the other rows stay empty).
[[nodiscard]] TypingTargets collect_typing_targets(const lower::FrozenLoweredModel& model,
                                                   std::span<const ReferenceOutcome> outcomes, const PassRange& range);
/// What the pass over a range gives without typings, and the rows it left
/// undecided for want of them: the pass with typings gives the same and
/// what those rows add.
struct RuleTableBase {
  std::vector<ImpliedRelationship> untyped;
  /// (element, conditional row) of every row whose condition reads end
  /// marks alone, in element order. The rows whose conditions read typings
  /// hold only of elements with a typing: they are found from the typings
  /// (a table of every element's would be kept for the whole resolution).
  std::vector<std::pair<lower::ElementIdx, std::uint8_t>> end_rows;
  /// The elements of the range the pass leaves out (the conjugations and
  /// conjugated port definitions), ascending.
  std::vector<lower::ElementIdx> excluded;
};
/// The library supertypes of the range's elements (the conjugations and
/// conjugated port definitions of the range left out). A pass without
/// typings keeps in `base`, when given, what the passes with typings over
/// the same range and anchors read instead of walking the range again.
[[nodiscard]] index::Indexed<std::vector<ImpliedRelationship>> imply_rule_table_supertypes(
    const lower::FrozenLoweredModel& model, const ImpliedAnchors& anchors, const TypingTargets* typing_targets,
    const PassRange& range, RuleTableBase* base = nullptr);
/// What the rows of `base` that read typings add with `typing_targets`,
/// sorted without repeats (some may be among `base.untyped` too): the pass
/// with `typing_targets` over the range and anchors `base` was kept for
/// gives the union of the two lists.
[[nodiscard]] index::Indexed<std::vector<ImpliedRelationship>> imply_typed_rule_supertypes(
    const lower::FrozenLoweredModel& model, const ImpliedAnchors& anchors, const TypingTargets& typing_targets,
    const RuleTableBase& base);
/// The same as the pass with `typing_targets` over the range and anchors
/// `base` was kept for, read from `base`.
[[nodiscard]] index::Indexed<std::vector<ImpliedRelationship>> imply_rule_table_supertypes(
    const lower::FrozenLoweredModel& model, const ImpliedAnchors& anchors, const TypingTargets& typing_targets,
    const RuleTableBase& base);

}  // namespace velmar::sysml_resolution::resolve
