#pragma once

// The library-default passes of the resolution: relationships the KerML and
// SysML semantics add to what the text declares, each computed from the
// lowered model and the outcomes of an iteration. The passes of the
// implied-specialisation step run in every iteration (featuring, value
// results, port conjugations, transitions, role redefinitions and role
// specialisations); the others run once names are settled (transition
// roles and payloads, control-node links, constructor and invocation
// typing, feature chains, and the implied redefinitions of parameters,
// results, objectives and constructor arguments).
//
// Every pass returns its relationships sorted by kind, source and target
// without repeats, and its side records in a fixed order. Lookups of
// standard-library features never fail: a missing or ambiguous feature sets
// the pass's flag and the pass emits nothing for it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/index/types.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/resolve/pass_records.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

class QualifiedNameIndex;

using index::Indexed;
using index::StorageError;
/// Anchors by code (role or redefinition codes).
using AnchorsByCode = std::map<std::uint8_t, index::QualifiedNameLookup>;
/// (source, target) pairs, ordered.
using ElementPairSet = std::set<std::pair<ElementIdx, ElementIdx>>;
/// Per element the types an iteration computed for it (each entry's first
/// field a type), as the computed-type step hands them on.
using ComputedTypeTable = index::RangeTable<index::EffectiveTyping>;

// ---------------------------------------------------------------------------
// Shared steps

/// Sorts by kind, source and target, drops repeats and trims the capacity.
void finish_relationships(std::vector<ImpliedRelationship>& list);
/// Per source element the positions of its rows of one kind, ascending.
[[nodiscard]] std::map<ElementIdx, std::vector<std::uint32_t>> index_relationship_rows_by_source(
    std::span<const lower::ReferenceRow> rows, lower::ReferenceKind kind);
/// Per element 1 when it is the expression of a `new` form (an invocation
/// that is also a body expression).
[[nodiscard]] std::vector<std::uint8_t> constructor_expression_marks(const lower::FrozenLoweredModel& model);

// ---------------------------------------------------------------------------
// Passes of the implied-specialisation step

/// (literal, enumeration definition, featureTyping) for every enumeration
/// literal owned by an enumeration definition.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_enumeration_literal_typings(
    const lower::FrozenLoweredModel& model);
/// Every owned feature is featured by its owner (not by a namespace,
/// package, import or alias), unless it states a featuring of its own.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_owner_type_featuring(
    const lower::FrozenLoweredModel& model);
/// Multiplicities and their bound expressions are featured by the featuring
/// types of the feature that owns the multiplicity.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_multiplicity_featuring(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> owner_featuring);
/// The result expression of an element is featured by the element's
/// featuring types.
[[nodiscard]] std::vector<ImpliedRelationship> imply_result_expression_featuring(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> owner_featuring);
/// The cross feature of an end of a two-ended type is featured by the
/// computed types of the other end.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_cross_feature_featuring(
    const lower::FrozenLoweredModel& model, const ComputedTypeTable& computed);
/// A feature with a bound value subsets the value's result, unless it has a
/// direction, an explicit typing, specialisation, subsetting or redefinition,
/// or the value is a default or an initial value.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_value_reference_subsetting(
    const lower::FrozenLoweredModel& model);
/// Conjugated port definitions conjugate their owner.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_port_conjugations(const lower::FrozenLoweredModel& model);
/// The default source of a transition, the default source of the
/// succession a transition owns, and the effect action of a transition.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_transition_structure(
    const lower::FrozenLoweredModel& model);

/// The redefinition anchor codes of the roles elements play: 0 a for-loop
/// variable, 2 to 4 an entry, do and exit action, 7 and 8 a feature of a
/// flow's source and target end, 9 a view rendering.
struct RolePlayer {
  ElementIdx element = 0;
  std::uint8_t role = 0;
  friend constexpr auto operator<=>(const RolePlayer&, const RolePlayer&) = default;
};
[[nodiscard]] Indexed<std::vector<RolePlayer>> collect_role_players(const lower::FrozenLoweredModel& model);
/// (player, library feature, redefinition) for every role player whose
/// feature is found, unless the model states that redefinition.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_role_redefinitions(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes, const AnchorsByCode& roles);

/// The specialisation roles of usages inside their owner (codes 0 to 7:
/// exclusive states, substates, state transitions, decision transitions,
/// suboccurrences, portions, subobjects, suboccurrences).
struct SpecializationRole {
  ElementIdx element = 0;
  std::uint8_t role = 0;
  friend constexpr auto operator<=>(const SpecializationRole&, const SpecializationRole&) = default;
};
[[nodiscard]] Indexed<std::vector<SpecializationRole>> assign_specialization_roles(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes);
/// (element, role feature, subsetting) for every role, unless the element
/// and the feature already specialise one another.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_role_specializations(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const AnchorsByCode& role_anchors);

// ---------------------------------------------------------------------------
// Passes after the iterations

[[nodiscard]] Indexed<TransitionPayloadLinks> imply_transition_payload_subsetting(
    const lower::FrozenLoweredModel& model);
[[nodiscard]] Indexed<TransitionSourcePairs> pair_transition_successions(const lower::FrozenLoweredModel& model,
                                                                         std::span<const ReferenceOutcome> outcomes);
/// Whether some transition owns a trigger, a guard or an effect.
[[nodiscard]] bool has_transition_roles(const lower::FrozenLoweredModel& model);
[[nodiscard]] Indexed<TransitionRoleLinks> imply_transition_role_features(const lower::FrozenLoweredModel& model);
[[nodiscard]] Indexed<ControlNodeLinks> imply_control_node_links(const lower::FrozenLoweredModel& model,
                                                                 std::span<const ReferenceOutcome> outcomes,
                                                                 const QualifiedNameIndex& names);
[[nodiscard]] Indexed<ConstructorEvaluations> imply_constructor_evaluations(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    const QualifiedNameIndex& names);
/// Every invocation and constructor expression is typed by its callee (or
/// subsets a callee that is a feature); its result too when the callee is
/// not function-like.
[[nodiscard]] Indexed<InvocationResultTypes> imply_invocation_result_types(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    const ComputedTypeTable& computed);
[[nodiscard]] Indexed<FeatureChainLinks> imply_feature_chain_expressions(const lower::FrozenLoweredModel& model,
                                                                        std::span<const ReferenceOutcome> outcomes);
/// The result of a name expression subsets the feature its one operand
/// names. An operand that does not resolve, or names no feature, sets the
/// incomplete flag; an expression with two operand rows is invalid storage.
[[nodiscard]] Indexed<OperandLinks> imply_operand_result_subsetting(const lower::FrozenLoweredModel& model,
                                                                   std::span<const ReferenceOutcome> outcomes);
/// The result of an indexing expression (`a#(i)`) is one of the values of
/// the sequence it indexes: it subsets the result of its first operand, so
/// a member access on it (`a#(i).b`) finds the members of `a`'s types. An
/// indexed collection (an operand that specialises
/// `Collections::Collection` in the results so far, an array among them)
/// yields one of its elements instead and gets nothing.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_index_result_subsetting(
    const lower::FrozenLoweredModel& model, const ResolutionResults& results, const QualifiedNameIndex& names);

// ---------------------------------------------------------------------------
// Implied redefinitions, run once resolution has converged

/// (specific, general) pairs as the redefinition passes read them.
using GeneralizationPairs = std::vector<std::pair<ElementIdx, ElementIdx>>;

/// Per owner its parameters in element order: features with a direction,
/// subjects, stakeholders and actors, and the arguments of invocations and
/// constructors; result parameters excluded.
[[nodiscard]] Indexed<std::vector<std::vector<ElementIdx>>> collect_parameter_lists(
    const lower::FrozenLoweredModel& model);
/// A parameter of a behaviour or step redefines the parameter at its
/// position of each general behaviour or step. Arguments of an invocation
/// count only the callee's `in` and `inout` parameters; a parameter that
/// states a redefinition of its own, and a named invocation argument, gets
/// none.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_parameter_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions);
/// Per element its own result parameter (a return-parameter member, or the
/// result feature of an expression), with a conflict mark for two.
struct OwnResultMembers {
  std::vector<std::optional<ElementIdx>> result;
  std::vector<std::uint8_t> conflict;
};
[[nodiscard]] Indexed<OwnResultMembers> own_result_members(const lower::FrozenLoweredModel& model);
/// The result parameter of a function or expression redefines the result it
/// inherits from each general function or expression.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_result_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions);
/// The objective of a case redefines the objective it inherits from each
/// general case.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_objective_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions);
/// The positional arguments of a constructor expression redefine the public
/// features of the instantiated type at their position, whatever their
/// direction; pairs already in the set are left out.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_visitor_redefinitions(
    const lower::FrozenLoweredModel& model, std::span<const ConstructorRecord> constructors,
    const GeneralizationPairs& pairs, const ElementPairSet& redefinitions);

}  // namespace velmar::sysml_resolution::resolve
