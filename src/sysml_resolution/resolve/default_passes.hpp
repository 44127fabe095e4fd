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
//
// A pass walks the rows of a `PassRange` (the whole model when none is
// given) and gives the relationships, records and flags of that range's
// elements: the union over the library's range and the workspace's is what
// the whole model gives. A pass that follows edges into earlier elements
// reads, over the workspace's range, what the library's range left for it
// (given as `library`; a pass over the library's range fills it through
// `capture`).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/inherited_members.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/pass_records.hpp"
#include "resolve/results.hpp"
#include "resolve/typings.hpp"

namespace velmar::sysml_resolution::resolve {

class QualifiedNameIndex;
struct ExplicitSupertypeGraph;

using index::Indexed;
using index::StorageError;
/// Anchors by code (role or redefinition codes).
using AnchorsByCode = std::map<std::uint8_t, index::QualifiedNameLookup>;
/// (source, target) pairs, ordered.
using ElementPairSet = std::set<std::pair<ElementIdx, ElementIdx>>;

/// How a pass that a stratum shares runs: over the rows of `range` (the
/// whole model when null) and, on a stratum, with the share of the pass
/// over the library's range: a pass over the workspace reads it
/// (`library`), the pass over the library's range fills it (`capture`).
template <class Share>
struct PassOptions {
  const PassRange* range = nullptr;
  const Share* library = nullptr;
  Share* capture = nullptr;
};
/// Per element the types an iteration computed for it (each entry's first
/// field a type), as the computed-type step hands them on.
using ComputedTypeTable = index::RangeTable<index::EffectiveTyping>;

/// The computed types of every element of a model, each element's row made
/// from its effective typings when a pass first asks for it (the types of
/// its row of `compute_effective_typings`, in its order) and kept. One
/// caller at a time.
class ComputedTypeRows {
 public:
  explicit ComputedTypeRows(TypingRows typings);
  [[nodiscard]] std::span<const index::EffectiveTyping> row(ElementIdx e) const;
  [[nodiscard]] std::uint32_t size() const noexcept { return typings_.size(); }

 private:
  static constexpr std::uint32_t kNotMade = UINT32_MAX;
  TypingRows typings_;
  mutable std::vector<std::uint32_t> slot_;
  // Each row's own list, so that a span handed out stays valid as more are
  // made.
  mutable std::vector<std::vector<index::EffectiveTyping>> made_;
  mutable std::vector<TypingEntry> scratch_;
};

/// The computed types the passes read: one table of every element, or the
/// library's table (its elements) and the workspace's (row `e - first` for
/// an element `e` from `first` on), or every element's rows as they are
/// asked for.
class ComputedTypeView {
 public:
  ComputedTypeView(const ComputedTypeTable& whole) : workspace_(&whole) {}  // NOLINT: implicit by design
  ComputedTypeView(const ComputedTypeTable& library, ElementIdx first, const ComputedTypeTable& workspace);
  explicit ComputedTypeView(const ComputedTypeRows& rows) : rows_(&rows) {}
  /// The types of `e`; empty when no table has a row for it.
  [[nodiscard]] std::span<const index::EffectiveTyping> row(ElementIdx e) const;
  [[nodiscard]] bool covers(ElementIdx e) const noexcept;

 private:
  const ComputedTypeTable* library_ = nullptr;
  const ComputedTypeTable* workspace_ = nullptr;
  const ComputedTypeRows* rows_ = nullptr;
  ElementIdx first_ = 0;
};

// ---------------------------------------------------------------------------
// Shared steps

/// Sorts by kind, source and target, drops repeats and trims the capacity
/// where much of it is spare.
void finish_relationships(std::vector<ImpliedRelationship>& list);
/// Per element 1 when it is the expression of a `new` form (an invocation
/// that is also a body expression).
[[nodiscard]] std::vector<std::uint8_t> constructor_expression_marks(const lower::FrozenLoweredModel& model);
/// The same for the elements of a range, element `e` at `e - begin`.
[[nodiscard]] std::vector<std::uint8_t> constructor_expression_marks(const lower::FrozenLoweredModel& model,
                                                                   const PassRange& range);

// ---------------------------------------------------------------------------
// Passes of the implied-specialisation step

/// (literal, enumeration definition, featureTyping) for every enumeration
/// literal owned by an enumeration definition.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_enumeration_literal_typings(
    const lower::FrozenLoweredModel& model, const PassRange* range = nullptr);
/// Every owned feature is featured by its owner (not by a namespace,
/// package, import or alias), unless it states a featuring of its own.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_owner_type_featuring(
    const lower::FrozenLoweredModel& model, const PassRange* range = nullptr);
/// Both of the above over one lookup of the featuring types.
struct InheritedFeaturing {
  std::vector<ImpliedRelationship> result_expressions;
  std::vector<ImpliedRelationship> multiplicities;
};
[[nodiscard]] Indexed<InheritedFeaturing> imply_inherited_featuring(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> owner_featuring, const PassRange* range = nullptr);
/// What the cross subsettings of end usages' nested declarations read and
/// gave, from one call to the next over one range (a memo serves one
/// range): the end usages that declare one and those declarations, each
/// ascending (they read the model alone), and the sets the last call read
/// (the relation pairs of the declarations and the redefinitions of the end
/// usages, each ascending and distinct) with its relationships.
struct CrossPassMemo {
  std::optional<std::pair<std::vector<ElementIdx>, std::vector<ElementIdx>>> end_declarations;
  PassRange range;
  std::vector<std::pair<ElementIdx, ElementIdx>> relation_pairs;
  std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
  std::optional<std::vector<ImpliedRelationship>> links;
  /// Calls that kept what the model alone gives, or their links.
  std::uint64_t reused = 0;
};
/// (x, d, subsetting) for a nested declaration x of an end usage of the
/// range that redefines an end h crossing d, unless d is x or a reference
/// relates x to d: the subsettings
/// `index::implied_cross_subsettings` gives (without resolved chains) over
/// the end usages' redefinitions (stated, and the implied ones `implied`
/// holds) and the declarations' relation pairs. Sorted, no repeats. With
/// `memo`, a call that reads what the last one read gives its links again.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_end_cross_subsettings(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const PassRange* range = nullptr, CrossPassMemo* memo = nullptr);
/// A feature with a bound value subsets the value's result, unless it has a
/// direction, an explicit typing, specialisation, subsetting or redefinition,
/// or the value is a default or an initial value.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_value_reference_subsetting(
    const lower::FrozenLoweredModel& model, const PassRange* range = nullptr);
/// Conjugated port definitions conjugate their owner.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_port_conjugations(const lower::FrozenLoweredModel& model,
                                                                               const PassRange* range = nullptr);
/// The default source of a transition, the default source of the
/// succession a transition owns, and the effect action of a transition.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_transition_structure(
    const lower::FrozenLoweredModel& model, const PassRange* range = nullptr);

/// The redefinition anchor codes of the roles elements play: 0 a for-loop
/// variable, 2 to 4 an entry, do and exit action, 7 and 8 a feature of a
/// flow's source and target end, 9 a view rendering.
struct RolePlayer {
  ElementIdx element = 0;
  std::uint8_t role = 0;
  friend constexpr auto operator<=>(const RolePlayer&, const RolePlayer&) = default;
};
[[nodiscard]] Indexed<std::vector<RolePlayer>> collect_role_players(const lower::FrozenLoweredModel& model,
                                                                   const PassRange* range = nullptr);
/// (player, library feature, redefinition) for every role player whose
/// feature is found, unless the model states that redefinition. `players`,
/// when given, are the range's (`collect_role_players`).
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_role_redefinitions(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes, const AnchorsByCode& roles,
    const PassRange* range = nullptr, const std::vector<RolePlayer>* players = nullptr);

/// The specialisation roles of usages inside their owner (codes 0 to 7:
/// exclusive states, substates, state transitions, decision transitions,
/// suboccurrences, portions, subobjects, suboccurrences).
struct SpecializationRole {
  ElementIdx element = 0;
  std::uint8_t role = 0;
  friend constexpr auto operator<=>(const SpecializationRole&, const SpecializationRole&) = default;
};
[[nodiscard]] Indexed<std::vector<SpecializationRole>> assign_specialization_roles(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    const PassRange* range = nullptr);
/// Per role anchor, the elements of a range that reach it through the
/// specialising edges of the range's rows (marks, one per element below the
/// range's end).
struct LibraryRoleReach {
  std::map<ElementIdx, std::vector<std::uint8_t>> reaching;
  friend bool operator==(const LibraryRoleReach&, const LibraryRoleReach&) = default;
};
/// (element, role feature, subsetting) for every role, unless the element
/// and the feature already specialise one another. The edges are the
/// specialising references of the range and the implied relationships
/// whose sources lie in it. `roles`, when given, are those
/// `assign_specialization_roles` gives over the same outcomes and range.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_role_specializations(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const AnchorsByCode& role_anchors,
    const PassOptions<LibraryRoleReach>& options = {}, const std::vector<SpecializationRole>* roles = nullptr);

// ---------------------------------------------------------------------------
// Passes after the iterations

[[nodiscard]] Indexed<TransitionPayloadLinks> imply_transition_payload_subsetting(
    const lower::FrozenLoweredModel& model, const PassRange* range = nullptr);
[[nodiscard]] Indexed<TransitionSourcePairs> pair_transition_successions(const lower::FrozenLoweredModel& model,
                                                                         std::span<const ReferenceOutcome> outcomes,
                                                                         const PassRange* range = nullptr);
/// Whether some transition owns a trigger, a guard or an effect.
[[nodiscard]] bool has_transition_roles(const lower::FrozenLoweredModel& model, const PassRange* range = nullptr);
/// The standard-library elements that may be the features of the three
/// transition roles (accepter, guard, effect), in element order.
struct TransitionRoleCandidates {
  std::array<std::vector<ElementIdx>, 3> candidates;
  friend bool operator==(const TransitionRoleCandidates&, const TransitionRoleCandidates&) = default;
};
[[nodiscard]] Indexed<TransitionRoleLinks> imply_transition_role_features(
    const lower::FrozenLoweredModel& model, const PassOptions<TransitionRoleCandidates>& options = {});
[[nodiscard]] Indexed<ControlNodeLinks> imply_control_node_links(const lower::FrozenLoweredModel& model,
                                                                 std::span<const ReferenceOutcome> outcomes,
                                                                 const QualifiedNameIndex& names,
                                                                 const PassRange* range = nullptr);
[[nodiscard]] Indexed<ConstructorEvaluations> imply_constructor_evaluations(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    const QualifiedNameIndex& names, const PassRange* range = nullptr);
/// What typing the invocations of the workspace reads of the library's
/// elements: the state the walk over specialisations left each in after the
/// library's invocations (0 not reached, 2 not function-like, 3
/// function-like, 4 on a cycle) and their resolved specialisation targets.
struct LibraryCallees {
  std::vector<std::uint8_t> state;
  index::RangeTable<ElementIdx> generals;
  friend bool operator==(const LibraryCallees&, const LibraryCallees&) = default;
};
/// Every invocation and constructor expression is typed by its callee (or
/// subsets a callee that is a feature); its result too when the callee is
/// not function-like.
[[nodiscard]] Indexed<InvocationResultTypes> imply_invocation_result_types(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    const ComputedTypeTable& computed);
[[nodiscard]] Indexed<InvocationResultTypes> imply_invocation_result_types(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    const ComputedTypeView& computed, const PassOptions<LibraryCallees>& options = {});
[[nodiscard]] Indexed<FeatureChainLinks> imply_feature_chain_expressions(const lower::FrozenLoweredModel& model,
                                                                        std::span<const ReferenceOutcome> outcomes,
                                                                        const PassRange* range = nullptr);
/// The result of a name expression subsets the feature its one operand
/// names. An operand that does not resolve, or names no feature, sets the
/// incomplete flag; an expression with two operand rows is invalid storage.
[[nodiscard]] Indexed<OperandLinks> imply_operand_result_subsetting(const lower::FrozenLoweredModel& model,
                                                                   std::span<const ReferenceOutcome> outcomes,
                                                                   const PassRange* range = nullptr);
/// Per element of a model the rows of its references of the kinds the
/// explicit supertype graph follows (typing, specialisation, subsetting,
/// redefinition), in row order: what the graph reads of the references
/// besides their outcomes, the same in every iteration of a build.
struct SupertypeReferenceRows {
  /// Element `e`'s rows are `values[starts[e] .. starts[e + 1])`.
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> values;
  /// A row of those kinds names an element outside the element table.
  bool invalid = false;
};
[[nodiscard]] Indexed<SupertypeReferenceRows> supertype_reference_rows(const lower::FrozenLoweredModel& model);
/// The result of an indexing expression (`a#(i)`) is one of the values of
/// the sequence it indexes: it subsets the result of its first operand, so
/// a member access on it (`a#(i).b`) finds the members of `a`'s types. An
/// indexed collection (an operand that specialises
/// `Collections::Collection` in the results so far, an array among them)
/// yields one of its elements instead and gets nothing.
///
/// Over the whole model the pass asks whether a few sequences specialise
/// the collection: with the results' list sorted it follows the supertypes
/// of just the elements it reaches (their reference rows from
/// `reference_rows`, made of the same model, or found by the call; their
/// relationships found in the list) instead of building the graph of every
/// element. The answers and errors are the graph's; in builds with checks
/// the links are compared with those of the graph.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_index_result_subsetting(
    const lower::FrozenLoweredModel& model, const ResolutionResults& results, const QualifiedNameIndex& names,
    const SupertypeReferenceRows* reference_rows = nullptr);
/// The same over a range, with the graph of the range's references and of
/// the implied relationships whose sources lie in it; over the workspace
/// the library's elements have the rows of `library`. `range_graph`, when
/// given, is that graph as the caller made it already (the same outcomes,
/// relationships and range).
/// The rows the pass over a range walks (the whole model when null), the
/// library's supertype graph over the workspace, and the range's graph when
/// the caller made it already.
struct IndexResultOptions {
  const PassRange* range = nullptr;
  const ExplicitSupertypeGraph* library = nullptr;
  const ExplicitSupertypeGraph* range_graph = nullptr;
};
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_index_result_subsetting(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const QualifiedNameIndex& names,
    const IndexResultOptions& options = {});

// ---------------------------------------------------------------------------
// Implied redefinitions, run once resolution has converged

/// (specific, general) pairs as the redefinition passes read them.
using GeneralizationPairs = std::vector<std::pair<ElementIdx, ElementIdx>>;

/// Per owner its parameters in element order: features with a direction,
/// subjects, stakeholders and actors, and the arguments of invocations and
/// constructors; result parameters excluded.
[[nodiscard]] Indexed<std::vector<std::vector<ElementIdx>>> collect_parameter_lists(
    const lower::FrozenLoweredModel& model);
/// What the positional parameter pass over the workspace reads of the
/// library: the effective parameter list of each library element (row e).
struct LibraryParameters {
  index::RangeTable<ElementIdx> effective;
  friend bool operator==(const LibraryParameters&, const LibraryParameters&) = default;
};
/// A parameter of a behaviour or step redefines the parameter at its
/// position of each general behaviour or step. Arguments of an invocation
/// count only the callee's `in` and `inout` parameters; a parameter that
/// states a redefinition of its own, and a named invocation argument, gets
/// none. Over a range only the pairs whose specific element lies in it
/// count.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_parameter_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions,
    const PassOptions<LibraryParameters>& options = {});
/// What the positional parameter pass reads of the model alone over a range
/// (the parameter lists of its owners, which of its invocations are no
/// constructor expressions, which of its elements state a redefinition of
/// their own): the same in every iteration of a build, which makes it once.
struct ParameterPassFacts;
[[nodiscard]] std::shared_ptr<const ParameterPassFacts> parameter_pass_facts(const lower::FrozenLoweredModel& model,
                                                                             const PassRange* range = nullptr);
class GeneralSets;
/// What the positional parameter pass read in its last call over a range
/// and what it gave, for the next call over the same facts and library
/// lists (the iterations of one build): between two iterations the pairs
/// differ in a few rows, and a call whose reads (the general rows of the
/// behavioural elements with parameters and of the generals their lists
/// were made from, the stated redefinitions of those parameters) are those
/// of the last gives its relationships again.
struct ParameterPassMemo {
  struct State;
  std::shared_ptr<const State> state;
  /// Calls that gave the last call's relationships again.
  std::uint64_t reused = 0;
  /// False for a call that no later call follows: it reads the memo and
  /// leaves it as it was (a call that differs records nothing of its reads).
  bool update = true;
};
/// What the positional parameter pass over the range of its facts reads and
/// leaves: the library's lists over the workspace (`library`), the lists of
/// the library's range (`capture`), the general sets (`sets`) and the memo
/// of the last call (`memo`).
struct ParameterPassOptions {
  const LibraryParameters* library = nullptr;
  LibraryParameters* capture = nullptr;
  GeneralSets* sets = nullptr;
  ParameterPassMemo* memo = nullptr;
};
/// The pass over the range of `facts`, which were made of the same model.
/// With `sets`, the pass leaves there the general sets of the pairs over
/// that range (those `general_sets_of` makes of them), for a caller that
/// runs the result or constructor-argument pass over the same pairs next.
/// With `memo` (and neither a capture nor sets), the pass reads and updates
/// it; in builds with checks a call that reuses the last relationships
/// compares them with those of the whole pass.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_parameter_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions,
    const ParameterPassFacts& facts, const ParameterPassOptions& options = {});
/// Per element its own result parameter (a return-parameter member, or the
/// result feature of an expression), with a conflict mark for two; over a
/// range, element `e` at `e - first`.
struct OwnResultMembers {
  std::vector<std::optional<ElementIdx>> result;
  std::vector<std::uint8_t> conflict;
  ElementIdx first = 0;
  friend bool operator==(const OwnResultMembers&, const OwnResultMembers&) = default;
};
[[nodiscard]] Indexed<OwnResultMembers> own_result_members(const lower::FrozenLoweredModel& model,
                                                           const PassRange* range = nullptr);
/// The own results the parameter facts read, where they were made over
/// `range` (null otherwise, or when the facts failed).
[[nodiscard]] const OwnResultMembers* parameter_pass_results(const ParameterPassFacts& facts, const PassRange& range);
/// Per element of a range its general types ascending and distinct (entry
/// `e - first`), as the result, objective and constructor-argument passes
/// read them of their pairs: a caller that runs two of them over the same
/// pairs makes them once and hands them to the `_from_sets` forms.
/// One table: row `e - first` holds element e's generals.
class GeneralSets {
 public:
  GeneralSets() = default;
  GeneralSets(std::vector<std::uint32_t> starts, std::vector<std::uint32_t> values)
      : starts_(std::move(starts)), values_(std::move(values)) {}
  [[nodiscard]] std::size_t size() const noexcept { return starts_.empty() ? 0 : starts_.size() - 1; }
  [[nodiscard]] std::span<const std::uint32_t> operator[](std::size_t row) const noexcept {
    return std::span(values_).subspan(starts_[row], starts_[row + 1] - starts_[row]);
  }
  /// The flat layout: row r is values()[starts()[r] .. starts()[r + 1]).
  [[nodiscard]] std::span<const std::uint32_t> starts() const noexcept { return starts_; }
  [[nodiscard]] std::span<const std::uint32_t> values() const noexcept { return values_; }

 private:
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> values_;
};
[[nodiscard]] Indexed<GeneralSets> general_sets_of(const lower::FrozenLoweredModel& model,
                                                   const GeneralizationPairs& pairs, const PassRange* range = nullptr);
/// The result parameter of a function or expression redefines the result it
/// inherits from each general function or expression.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_result_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions,
    const PassOptions<InheritedWalk>& options = {});
/// The same over the range's general sets (those `general_sets_of` makes of
/// the pairs over the same range).
/// The own results are taken from `facts` where they were made over the
/// same range.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_result_redefinitions_from_sets(
    const lower::FrozenLoweredModel& model, const GeneralSets& sets, const ElementPairSet& redefinitions,
    const PassOptions<InheritedWalk>& options = {}, const ParameterPassFacts* facts = nullptr);
/// What the objective pass read in its last call over a range of one model
/// and what it gave, for the next call over the same range and library walk
/// (the iterations of one build): a call whose reads (the general rows of
/// the objectives' owners and of the part of the range their walk covered,
/// the stated redefinitions of the members that walk looked up and of the
/// pairs it asked about) are those of the last gives its relationships
/// again.
struct ObjectivePassMemo {
  struct State;
  std::shared_ptr<const State> state;
  /// Calls that gave the last call's relationships again.
  std::uint64_t reused = 0;
};
/// The objective of a case redefines the objective it inherits from each
/// general case. With `memo` (and no capture), the pass reads and updates
/// it; in builds with checks a call that reuses the last relationships
/// compares them with those of the whole pass.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> derive_objective_redefinitions(
    const lower::FrozenLoweredModel& model, const GeneralizationPairs& pairs, const ElementPairSet& redefinitions,
    const PassOptions<InheritedWalk>& options = {}, ObjectivePassMemo* memo = nullptr);
/// What the constructor-argument pass over the workspace reads of the
/// library: per library element its general types (ascending) and public
/// features (ascending), the redefinitions its elements take part in as
/// the redefining side, and the feature lists (with the walk's visits) the
/// library's own constructor expressions left.
struct LibraryVisitorFeatures {
  index::RangeTable<ElementIdx> generals;
  index::RangeTable<ElementIdx> public_features;
  std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
  std::map<ElementIdx, std::vector<ElementIdx>> features;
  std::vector<std::uint8_t> visited;
  friend bool operator==(const LibraryVisitorFeatures&, const LibraryVisitorFeatures&) = default;
};
/// The positional arguments of a constructor expression redefine the public
/// features of the instantiated type at their position, whatever their
/// direction; pairs already in the set are left out.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_visitor_redefinitions(
    const lower::FrozenLoweredModel& model, std::span<const ConstructorRecord> constructors,
    const GeneralizationPairs& pairs, const ElementPairSet& redefinitions,
    const PassOptions<LibraryVisitorFeatures>& options = {});
/// The same over the range's general sets, with the redefinitions as
/// (redefining, redefined) pairs ascending and distinct (a caller that
/// holds them as sorted runs merges them, rather than fill a set).
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> imply_visitor_redefinitions_from_sets(
    const lower::FrozenLoweredModel& model, std::span<const ConstructorRecord> constructors, const GeneralSets& sets,
    std::span<const std::pair<ElementIdx, ElementIdx>> redefinitions,
    const PassOptions<LibraryVisitorFeatures>& options = {});

}  // namespace velmar::sysml_resolution::resolve
