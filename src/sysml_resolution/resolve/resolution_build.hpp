#pragma once

// Building the resolution results of a build: the library anchors, the
// library supertypes every element starts with, then iterations of name
// resolution, the implied specialisations and import expansion until they
// reach a fixed point (or a budget runs out, or the state starts to repeat),
// then the library-default passes that need settled names, the implied
// redefinitions (only once converged) and the featuring of package-level
// connectors.
//
// Each pass is folded into the record by a result stage: its relationships
// are merged into the one sorted list, its own fields replaced, the rest
// moved over.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "resolve/seed.hpp"
#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/names.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::index {
struct TypeIndex;
class EndFeatureWalk;
struct LaterEndWalk;
}

namespace velmar::sysml_resolution::resolve {

struct LibraryApplyShares;

/// What one iteration of the loop reads of the driver's output.
/// What the passes of an iteration over one range read and gave, for the
/// next iteration over the same range and anchors: between two outer
/// iterations the driver's outcomes change for a few references, and a pass
/// that reads none of them keeps its relationships instead of walking the
/// range again. Each kept output stands with exactly what its pass reads.
struct ImpliedStepMemo {
  /// Enumeration literals read the model alone; so do port conjugations
  /// and the transition structure (kept as one list, in that order).
  std::optional<std::vector<ImpliedRelationship>> literals;
  std::optional<std::vector<ImpliedRelationship>> ports_and_transitions;
  /// The featuring of result expressions, multiplicities and owned features
  /// and the value results, in that order: they read the resolved targets of
  /// the range's `typeFeaturing` references (`kNoTarget` where unresolved).
  std::vector<lower::ElementIdx> featuring_targets;
  std::optional<std::vector<ImpliedRelationship>> featuring;
  /// The rule tables' supertypes, before the closure filters them: they read
  /// the targets of the typings the conditions test, as (element, target)
  /// columns ordered by element. With the rule tables' base only what its
  /// rows that read typings add is kept (the rest is the base's).
  std::vector<lower::ElementIdx> typing_elements;
  std::vector<lower::ElementIdx> typing_targets;
  std::optional<std::vector<ImpliedRelationship>> rules;
  /// What of the rule tables' supertypes the specialization closure of the
  /// last call let through: the same while the rules are kept and the
  /// closure has the same direct supertypes.
  std::optional<std::vector<ImpliedRelationship>> passed_rules;
  /// The end usages of the range that declare nested features and those
  /// declarations, and what their cross subsettings read and gave.
  CrossPassMemo crossings;
  /// The specialisation roles of usages: they read the targets of the
  /// range's typings and transition sources, in row order.
  std::vector<lower::ElementIdx> role_targets;
  std::optional<std::vector<SpecializationRole>> roles;
  /// The role players of the range's elements: they read the model alone.
  std::optional<std::vector<RolePlayer>> role_players;
  /// What the objective pass read and gave (its reuses are counted there).
  ObjectivePassMemo objectives;
  /// The specialization closure of the last call: the next call's follows
  /// it where its edges are the same or differ in a few rows.
  std::shared_ptr<const SupertypeClosure> specialization;
  /// The end-feature walk of the last call over the whole model without a
  /// library base: the next call walks again only the elements whose
  /// generals changed and those that reach them. Copies of the memo share
  /// it; only the iterations of one build update it.
  std::shared_ptr<index::EndFeatureWalk> end_walk;
  /// The walk of the range's end features from the library's base (over
  /// a frozen library), kept whole: the next call walks again only when it
  /// would read other pairs; a layer's shares extend the base by the walk
  /// of its build's last call.
  std::shared_ptr<const index::LaterEndWalk> later_ends;
  /// Passes that kept their relationships, over all calls.
  std::uint64_t reused = 0;
  static constexpr lower::ElementIdx kNoTarget = UINT32_MAX;
};

struct RuleTableBase;
struct LibraryStepState;
struct SpecializationPairs;

struct ImpliedStepInput {
  std::span<const ReferenceOutcome> outcomes;
  /// The relationships the driver implied (by name, through aliases).
  std::span<const ImpliedRelationship> triples;
  /// Per-segment outcomes of member accesses and references with pins.
  const SegmentOutcomeTable* segment_outcomes = nullptr;
  bool non_converged = false;
  /// On a library's seed: its memo and the number of library elements.
  LibraryMemo* library_memo = nullptr;
  std::uint32_t library_elements = 0;
  /// Over a frozen library: its specialization closure (made once per
  /// stratum from its final record), which the step's closure extends with
  /// the references from `library_references` on instead of gathering the
  /// library's edges again.
  std::shared_ptr<const SupertypeClosure> specialization_base;
  std::uint32_t library_references = 0;
  /// The rows the passes walk; the whole model when null. Over the
  /// workspace's range the passes read what the library's range left
  /// (`library`); over the library's they leave it (`capture`).
  const PassRange* range = nullptr;
  const LibraryApplyShares* library = nullptr;
  LibraryApplyShares* capture = nullptr;
  /// The previous iteration's passes over the same range and anchors, read
  /// and updated; none: every pass runs.
  ImpliedStepMemo* memo = nullptr;
  /// What the rule-table pass without typings kept over the same range and
  /// anchors; none: the pass walks the range.
  const RuleTableBase* rules = nullptr;
  /// The specialisation pairs of the range's references alone over
  /// `outcomes`, and their redefinitions; none: the step collects them.
  const SpecializationPairs* reference_pairs = nullptr;
};

/// The implied relationships of one iteration: the driver's triples, the
/// library supertypes of the rule tables, enumeration literals, end
/// features, featuring, value results, role redefinitions and role
/// specialisations, port conjugations and transitions; sorted by kind,
/// source and target without repeats. With `non_converged` only the
/// driver's triples. Over a range, those whose sources lie in it.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> apply_implied_specializations(
    const lower::FrozenLoweredModel& model, const ImpliedStepInput& input, const ImpliedAnchors& anchors);

/// The budget of outer iterations: the metadata usages, the imports and
/// exposes and 2, plus the chain and operand rows when some reference is
/// written as a chain or with steps (saturating).
[[nodiscard]] std::uint64_t resolution_iteration_budget(const lower::FrozenLoweredModel& model) noexcept;

/// The bound handed to the driver: elements x (imports and exposes + 1) + 1;
/// `Capacity` when the product overflows.
[[nodiscard]] Indexed<std::uint64_t> resolution_inner_bound(const lower::FrozenLoweredModel& model);

/// Rewrites the outcomes that name an alias to the alias's final target,
/// each alias decided once: a chain that revisits an alias, an alias without
/// a binding, or one whose chain leaves the element table gives
/// `Unresolved`; an unsettled binding passes its outcome on. Rows given
/// another outcome than `Resolved` are added to `rewritten`. Only the rows
/// from `first_reference` on are rewritten (those before it, a frozen
/// library's, were rewritten by its own build); every binding is followed.
/// `alias_rows`, when given, are the positions of every alias binding among
/// the references, ascending (else the references are walked for them).
void rewrite_alias_outcomes(const lower::LoweredTables& tables, std::vector<ReferenceOutcome>& outcomes,
                            std::map<std::uint32_t, std::vector<ReferenceOutcome>>& extra,
                            std::set<std::uint32_t>& rewritten, std::uint32_t first_reference = 0,
                            const std::vector<std::uint32_t>* alias_rows = nullptr);

/// The results of a build, or none when the token was cancelled (tested
/// between iterations and before each pass after them). The seed is used
/// only when it matches the model; with its pass shares the library-default
/// passes walk the workspace's rows only and take the library's part from
/// the seed's list and the shares (made by the first build that needs
/// them), with the same results as over the whole model. `extra_member_pairs`
/// are imports the caller tries besides the model's own. With `type_index`,
/// the type index the build made of its final record, if it made one and
/// implied nothing after it, is put there (the same index
/// `index::build_type_index` makes of the results, over the seed's library
/// when the build read it).
/// Fills the seed's pass shares (and memo) with what builds on it make of
/// the library: the build of the library's own model (`library_model`, the
/// seed's) as an empty workspace, with the shares that depend on the seed
/// alone made at the same time on the pool. Its results are dropped; what it
/// cannot make is left to the builds. For a new stratum, once it is made;
/// `step` is what the library's own build kept of its last iteration
/// (`ResolutionResults::library_step`), which the shares over the library's
/// range start from: with it and the seed's library the driver does not run
/// again, and one iteration's passes, those after the loop and the type
/// index step make the shares from the final record the seed's library
/// holds (the shares the whole build makes, key for key).
void fill_library_pass_shares(const lower::FrozenLoweredModel& library_model, const ResolutionSeed& seed,
                              const index::CancellationToken* cancellation = nullptr,
                              const LibraryStepState* step = nullptr);

/// Whether a build over these tables is large enough to hand the heap's
/// freed pages back between its steps (a workspace of about 8 MB of text,
/// or a few very deep expressions); smaller builds keep them for reuse.
[[nodiscard]] bool build_releases_freed_memory(const lower::LoweredTables& tables) noexcept;

/// How a resolution build runs besides its model, seed and extra members:
/// the token that cancels it, where the type index of the final record goes
/// when the build's last step made one, and whether the passes of every
/// iteration run even where their inputs repeat.
struct ResolutionBuildOptions {
  const index::CancellationToken* cancellation = nullptr;
  std::optional<index::TypeIndex>* type_index = nullptr;
  bool every_step = false;
  /// Run the driver again after every import check that did not settle,
  /// even where the loop could end on the check's tables.
  bool run_after_every_import_check = false;
  /// Over a frozen library: what a larger build settled for the later
  /// references (see `ResolutionBuilder::give_later_rows`).
  const GivenLaterRows* given_later = nullptr;
  /// Over a frozen library: the model becomes a layer made on its stratum,
  /// whose shares extend the stratum's over the later rows; the build keeps
  /// what its passes held over those rows for them (`LibraryStepState`).
  bool makes_layer = false;
  /// Over a frozen layer: where the loop of the build before on the same
  /// layer ended (`ResolutionResults::loop_end`); the loop starts there
  /// when it was made over a model of as many elements on a layer of as
  /// many rows.
  const LoopEnd* previous_loop = nullptr;
};

[[nodiscard]] Indexed<std::optional<ResolutionResults>> build_resolution_results(
    const lower::FrozenLoweredModel& model, const ResolutionSeed* seed,
    std::span<const ScopeMemberPair> extra_member_pairs, const ResolutionBuildOptions& options = {});

}  // namespace velmar::sysml_resolution::resolve
