#pragma once

// The library anchors of the implied relationships, resolved once per
// build: the supertype of every implied-specialisation rule (152 entries,
// keyed by rule id and variant), ten library features that certain members
// redefine, eight that members subset because of their role, the
// annotated-element feature of metadata and the library elements that model
// each metaclass. The implied passes then only look anchors up; the checks
// report the entries that are missing or ambiguous.
//
// A missing or ambiguous anchor is never an error: its entry records it and
// the pass that needs it emits nothing.

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve/anchor_lookup.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::resolve {

/// A rule anchor's key: the rule id and the variant (0 the rule's
/// supertype, 1 a conditional rule's alternative supertype). Keys order by
/// the id bytewise (a proper prefix first), then by the variant.
struct RuleAnchorKey {
  std::string_view rule_id;
  std::uint8_t variant = 0;
  friend constexpr auto operator<=>(const RuleAnchorKey&, const RuleAnchorKey&) = default;
  friend constexpr bool operator==(const RuleAnchorKey&, const RuleAnchorKey&) = default;
};

/// One library element a rule names: the rule, the variant and the
/// supertype's qualified name.
struct RuleSupertype {
  std::string_view rule_id;
  std::uint8_t variant = 0;
  std::string_view supertype;
};
inline constexpr std::size_t kRuleAnchorCount = 152;

/// Every supertype the rules name, in order: the occurrence-definition
/// multiplicity rule, each conditional row (its supertype, then its
/// alternative when it has one), each unconditional row, the payload rule.
[[nodiscard]] std::span<const RuleSupertype> implied_rule_supertypes();

/// The library features that members redefine, by code 0 to 9: a for-loop
/// variable, the target of the chain function ".", a state's entry, do and
/// exit actions, the start and accessed feature of a feature access, a
/// transfer's source output and target input, a view's rendering.
inline constexpr std::uint8_t kRedefinitionAnchorCount = 10;
/// The library features that members subset because of their role, by code
/// 0 to 7: exclusive states, substates, state transitions, decision
/// transitions, suboccurrences, portions, subobjects, suboccurrences again
/// (codes 4 and 7 name one feature).
inline constexpr std::uint8_t kRoleAnchorCount = 8;

/// The name segments of a redefinition anchor; empty past the codes.
[[nodiscard]] std::span<const std::string_view> redefinition_anchor_path(std::uint8_t code) noexcept;
/// The name segments of a role anchor; empty past the codes.
[[nodiscard]] std::span<const std::string_view> role_anchor_path(std::uint8_t code) noexcept;

/// The feature whose value a metadata usage gives the element it annotates.
inline constexpr std::string_view kAnnotatedElementAnchor = "Metaobjects::Metaobject::annotatedElement";

/// Per metaclass code, the standard-library elements that model it,
/// ascending.
using LibraryMetaclassMap = std::map<sysml_source::MetaclassKind, std::vector<lower::ElementIdx>>;

/// The anchor state of a build.
struct ImpliedAnchors {
  AnchorLookup annotated_element_anchor;
  LibraryMetaclassMap library_metaclasses;
  std::map<RuleAnchorKey, AnchorLookup> rule_anchors;
  std::map<std::uint8_t, AnchorLookup> redefinition_anchors;
  std::map<std::uint8_t, AnchorLookup> role_anchors;
  /// The name map the anchors were found with, kept for the build's other
  /// library lookups.
  QualifiedNameIndex names;
  friend bool operator==(const ImpliedAnchors&, const ImpliedAnchors&) = default;
};

/// Resolves every anchor against the model (workspace and libraries
/// together; only standard-library elements count). Never fails.
[[nodiscard]] ImpliedAnchors resolve_implied_rule_anchors(const lower::FrozenLoweredModel& model);

/// The entry of {rule id, variant}; null when the state has none.
[[nodiscard]] const AnchorLookup* rule_anchor(const ImpliedAnchors& anchors, std::string_view rule_id,
                                              std::uint8_t variant) noexcept;
/// `rule_anchor` with variant 0.
[[nodiscard]] const AnchorLookup* rule_anchor_primary(const ImpliedAnchors& anchors, std::string_view rule_id) noexcept;

/// One lookup per rule supertype, in the order of `implied_rule_supertypes`.
struct RuleSupertypeLookup {
  std::string_view rule_id;
  std::uint8_t variant = 0;
  AnchorLookup lookup;
};
[[nodiscard]] std::vector<RuleSupertypeLookup> collect_implied_rule_supertypes(const QualifiedNameIndex& names,
                                                                               const lower::FrozenLoweredModel& model);
/// The ten redefinition anchors as (code, lookup), codes in order.
[[nodiscard]] std::vector<std::pair<std::uint8_t, AnchorLookup>> resolve_feature_anchors(
    const QualifiedNameIndex& names, const lower::FrozenLoweredModel& model);
/// The eight role anchors as (code, lookup), codes in order.
[[nodiscard]] std::vector<std::pair<std::uint8_t, AnchorLookup>> resolve_nesting_anchors(
    const QualifiedNameIndex& names, const lower::FrozenLoweredModel& model);

/// The standard-library elements that model a metaclass: elements whose
/// metaclass is a metaclass, named like one, owned by "KerML::Root",
/// "KerML::Core", "KerML::Kernel" or "SysML::Systems"; beside them the
/// lookup of the annotated-element feature.
struct LibraryMetaclasses {
  LibraryMetaclassMap elements;
  AnchorLookup annotated_element;
};
[[nodiscard]] LibraryMetaclasses library_metaclass_elements(const QualifiedNameIndex& names,
                                                            const lower::FrozenLoweredModel& model);

/// The named root elements of library documents whose name a named root
/// element of a workspace document also has, ascending.
[[nodiscard]] std::vector<lower::ElementIdx> shadowed_library_roots(const lower::FrozenLoweredModel& model);

/// The codes of `run` (each 0 to 3) whose bit is set in `flags`, in run
/// order: which specialisation kinds a supertype edge's flag byte carries.
[[nodiscard]] std::vector<std::uint8_t> list_enabled_flags4(std::uint8_t flags, std::span<const std::uint8_t> run);

}  // namespace velmar::sysml_resolution::resolve
