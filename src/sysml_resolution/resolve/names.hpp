#pragma once

// The name-resolution driver: settles every reference of a build's lowered
// model. References depend on each other three ways (imports bring members
// into namespaces, specializations and typings bring inherited members
// into types, and an unnamed feature takes the name of what it redefines),
// so the driver runs a fixed point over the imports, then the type
// relationships, then a fixed point over the effective names with the
// subsettings, redefinitions and alias bindings, then the remaining
// references. Both fixed points are bounded and stop on a repeated state;
// the references a fixed point leaves unsettled become `NotConverged` and
// the output says so.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "lower/model.hpp"
#include "resolve/closures.hpp"
#include "resolve/imports.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/lookup.hpp"
#include "resolve/own_members.hpp"
#include "resolve/results.hpp"
#include "resolve/scope_members.hpp"
#include "resolve/work_lists.hpp"

namespace velmar::sysml_resolution::resolve {

struct LibraryBase;
struct GivenLaterRows;
struct NameRunModelTables;
struct NameRunIterations;

/// What the import check after a run made when the imports had not
/// settled: one import pass over that run's tables (its own and imported
/// members, the inherited members the next run starts from) and the
/// outcomes of its imports. With it, what the pass read besides: the
/// next run's first import pass over the same inputs makes the same
/// tables, and takes these instead of making them again.
struct CheckedImportPass {
  /// The tables made, the imported one with the extra members.
  ScopeMemberTable imported_all;
  ScopeMemberTable imported_public;
  /// The imports that brought them (`ImportOrigins` less the others).
  std::vector<std::pair<ElementIdx, std::shared_ptr<const ImportContribution>>> contributions;
  std::vector<std::pair<ScopeMemberKey, ElementIdx>> importers;
  /// What the pass read: the imports and exposes expanded and their
  /// outcomes, the own members, the extra members and the inherited
  /// members (the table the next run starts from, by address).
  std::vector<std::uint32_t> listed;
  std::vector<ReferenceOutcome> listed_outcomes;
  ScopeMemberTable own_all;
  ScopeMemberTable own_public;
  std::vector<ScopeMemberPair> extra;
  const InheritanceTable* inheritance = nullptr;
};

/// Where the imports of the previous run of the same build ended, when it
/// settled: its final imported tables and the imports that brought them,
/// and what the check after it expanded, when that differed.
struct NameResolutionStart {
  ScopeMemberTable imported_all;
  ScopeMemberTable imported_public;
  ImportOrigins origins;
  std::optional<CheckedImportPass> checked;
};

/// The own-member tables (all and public) that the runs of one build make.
/// They are a function of the lowered model, the membership, the excluded
/// elements and the effective names, and between the runs and iterations of
/// one build only the names change, and few of them: a build over the same
/// names hands out the tables it made last, and one over changed names
/// redoes only the pairs of the elements whose names changed and merges
/// them into the pairs the last tables hold, read back in order, where a
/// new table would sort the pairs of every element again. The tables are
/// those `build_own_member_table` makes over the same inputs.
class OwnMemberTables {
 public:
  struct Tables {
    ScopeMemberTable all;
    ScopeMemberTable visible;
  };
  /// The tables over the inputs; elements before `first` are the frozen
  /// library's, whose tables `base_all` and `base_public` are (null: none).
  /// With `parallel` a full build makes the two tables side by side.
  [[nodiscard]] Indexed<Tables> build(const lower::LoweredTables& tables, EffectiveNameView effective,
                                      const MembershipRecords& membership,
                                      std::span<const ElementIdx> excluded, ElementIdx first,
                                      std::shared_ptr<const ScopeMemberTable> base_all,
                                      std::shared_ptr<const ScopeMemberTable> base_public, bool parallel);
  /// How many builds were full, updated from changed names, and handed out
  /// as they were.
  struct Counts {
    std::uint64_t full = 0;
    std::uint64_t updated = 0;
    std::uint64_t kept = 0;
  };
  [[nodiscard]] const Counts& counts() const noexcept { return counts_; }

 private:
  struct Layer {
    /// Its pairs are read back from its own layer when names change: the
    /// members from the run's first element on are those of its pairs.
    ScopeMemberTable table;
  };
  [[nodiscard]] bool same_inputs(const lower::LoweredTables& tables, EffectiveNameView effective,
                                 const MembershipRecords& membership, std::span<const ElementIdx> excluded,
                                 ElementIdx first, const std::shared_ptr<const ScopeMemberTable>& base_all,
                                 const std::shared_ptr<const ScopeMemberTable>& base_public) const;
  const lower::LoweredTables* tables_ = nullptr;
  std::size_t element_count_ = 0;
  ElementIdx first_ = 0;
  std::vector<ElementIdx> excluded_;
  std::vector<MembershipInfo> membership_;
  std::vector<EffectiveName> names_;
  std::shared_ptr<const ScopeMemberTable> base_all_;
  std::shared_ptr<const ScopeMemberTable> base_public_;
  Layer all_;
  Layer visible_;
  bool valid_ = false;
  Counts counts_;
};

/// What the runs of one build share because it changes little or not at
/// all between them: the own-member tables, the reference groups (a
/// function of the references and the seeded count) and the child-namespace
/// lists of the import passes (a function of the elements and their
/// memberships). A run checks that what it is handed was made over its own
/// inputs and makes it anew where not, so the results are those of a run
/// without it.
struct NameRunCache {
  OwnMemberTables own_tables;
  /// The groups and what they were collected over.
  const lower::LoweredTables* group_tables = nullptr;
  std::size_t group_references = 0;
  std::uint32_t group_seeded = 0;
  std::uint32_t group_bound = 0;
  const LibraryBase* group_base = nullptr;
  std::optional<ReferenceGroups> groups;
  /// The child-namespace lists and what they were made over.
  const lower::LoweredTables* child_tables = nullptr;
  std::size_t child_elements = 0;
  const LibraryBase* child_base = nullptr;
  ChildNamespaceLists child_lists;
  /// The type closures of the last run's
  /// effective-name iterations, in order, and the tables they were made
  /// over. The same iteration of the next run follows nearly the same
  /// edges, so its closure is often one of these updated where that of the
  /// iteration before it would be searched again.
  const lower::LoweredTables* closure_tables = nullptr;
  const LibraryBase* closure_base = nullptr;
  std::vector<SupertypeClosure> iteration_closures;
  /// What each of the last run's effective-name
  /// iterations read and found (its inherited members, the scopes each
  /// reference read, the outcomes). The same iteration of the next run
  /// starts from it: only what reads a scope that inherits otherwise is
  /// resolved again. Null until a run made it.
  std::shared_ptr<NameRunIterations> iterations;
  /// What a run derives from the lowered model (and the frozen library)
  /// alone, for the next run over the same model; null until a run made it.
  std::shared_ptr<NameRunModelTables> model_tables;
  /// A table of one byte per element, every byte zero, that the next
  /// closure comparison of an iteration marks into instead of a table of
  /// its own (one is cleared where it was marked and handed back after its
  /// iteration): a comparison over a frozen layer marks its later elements
  /// alone, and clearing every element's byte for it cost what the layer
  /// holds. Empty when none is held.
  std::vector<std::uint8_t> clear_marks;
  /// The same for the fixed point's marks of changed scopes and its
  /// answers above each scope, handed from one run of the build to the next.
  std::vector<std::uint8_t> clear_scope_marks;
  std::vector<std::uint8_t> clear_above_marks;

  /// The child-namespace lists for the import passes over `tables` (on
  /// `base`): those kept, unless they were made over others.
  [[nodiscard]] ChildNamespaceLists& child_namespace_lists(const lower::LoweredTables& tables,
                                                           const LibraryBase* base) {
    if (child_tables != &tables || child_elements != tables.elements.size() || child_base != base) {
      child_lists = ChildNamespaceLists{};
      child_tables = &tables;
      child_elements = tables.elements.size();
      child_base = base;
    }
    return child_lists;
  }
};

/// The run cache's zeroed tables (`clear_marks`, `clear_scope_marks`,
/// `clear_above_marks`) handed from one build to the next: a build takes a
/// set at its start, sized to its model, and gives it back once its runs
/// are over (every byte zero, as the cache holds them), so that a build on
/// a layer, of about as many elements as the one before, fills no table of
/// every element for them. A few sets of models up to a bound are kept.
void take_cleared_tables(NameRunCache& cache, std::size_t elements);
void give_back_cleared_tables(NameRunCache& cache);

/// What the caller already knows, all optional.
struct NameResolutionSeed {
  /// Relationships known before the run (the implied relationships of the
  /// caller): they count in every closure.
  std::vector<ImpliedRelationship> derived;
  /// The candidate pool that seeded ambiguous outcomes point into.
  std::vector<ElementIdx> candidates;
  /// Elements left out of the own-member tables, ascending.
  std::vector<ElementIdx> excluded_elements;
  /// (element, general) pairs every closure that takes pairs follows.
  GeneralPairs general_pairs;
  /// Imported members added to the imported-members-all table (the imports
  /// a library stratum or an import plan brings).
  std::vector<ScopeMemberPair> import_entries;
  /// Settled outcomes of the leading references; never recomputed.
  std::vector<ReferenceOutcome> outcomes;
  /// When set, the settled outcomes and the candidate pool are read from
  /// these, in place of `outcomes` and `candidates` (a caller that holds a
  /// frozen layer's for the whole run hands them without a copy).
  const std::vector<ReferenceOutcome>* outcomes_in_place = nullptr;
  const std::vector<ElementIdx>* candidates_in_place = nullptr;
  /// Over a frozen library: one outcome per reference, the leading ones the
  /// settled outcomes (the last run's, which never writes them). The run
  /// takes the vector (left empty) and writes only the later outcomes.
  std::vector<ReferenceOutcome>* outcome_room = nullptr;
  /// The membership records the last run of the caller gave (over the same
  /// model, as every run of a build is): taken (left empty) instead of the
  /// run copying its own.
  MembershipRecords* membership_room = nullptr;
  /// The settled outcomes are every reference's, given (`ResolutionSeed::
  /// given`): the run's closures span the whole model as without a seed,
  /// and it hands them on as such a run does.
  bool given = false;
  /// The inherited members used while the imports are resolved (the
  /// caller's table, read in place: a copy per call held a second table of
  /// the whole model at the peak).
  const InheritanceTable* linked = nullptr;
  /// When `linked` is a complete table (every element): the closure it was
  /// built over and the own members it inherits from. The complete table of
  /// this run is then updated from it where the closures differ instead of
  /// being built anew.
  const SupertypeClosure* linked_closure = nullptr;
  const ScopeMemberTable* linked_own_members = nullptr;
  /// The previous run's closure over specializations and conjugations: most
  /// runs follow its edges or a few more, and update it.
  const SupertypeClosure* conjugation_closure = nullptr;
  /// With `conjugation_closure`: what every element inherited along it and
  /// the own members it inherited from. A run over the same closure and own
  /// members reads that table as it stands instead of building it again.
  const InheritanceTable* conjugation_inheritance = nullptr;
  const ScopeMemberTable* conjugation_own_members = nullptr;
  /// The effective names, one per element, instead of computing them.
  std::optional<std::vector<EffectiveName>> effective_names;
  /// The same, taken by the run (the vector is left moved from) instead of
  /// copied; read when `effective_names` is empty.
  EffectiveNames* taken_names = nullptr;
  /// On a library's seed: the memo of what is computed over the library's
  /// elements, which are the first `library_elements`.
  LibraryMemo* library_memo = nullptr;
  std::uint32_t library_elements = 0;
  /// On a stratum that keeps its library frozen: the library's rows, read
  /// in place; the run walks only the later elements and references.
  const LibraryBase* library_base = nullptr;
  /// Over `library_base`: what a larger build settled for the later
  /// references (`GivenLaterRows`, checked by the caller to be one outcome
  /// per later reference after the seed's candidates). The run takes their
  /// outcomes as it takes the seed's and resolves none of them again.
  const GivenLaterRows* given_later = nullptr;
  /// The previous run of the same build: the import fixed point starts
  /// from where it ended instead of from nothing, and still runs until a
  /// pass changes nothing. The run takes its tables (moved out, so that the
  /// run's tables hold their rows alone and no second version of them stays
  /// alive beside the run's).
  NameResolutionStart* start = nullptr;
  /// What the imports of earlier passes brought, kept across the runs of
  /// one build; none: the run keeps its own.
  ImportContributionCache* import_cache = nullptr;
  /// What the runs of one build share; none: the run keeps its own.
  NameRunCache* run_cache = nullptr;
  /// The positions of every alias binding among the references, ascending;
  /// none: the run walks the references for them.
  const std::vector<std::uint32_t>* alias_rows = nullptr;
};

struct NameResolutionRequest {
  const lower::LoweredTables* tables = nullptr;
  const lower::PathPool* paths = nullptr;
  const NameResolutionSeed* seed = nullptr;
  /// The member pairs of imports the caller tries besides the model's own
  /// (an import plan); added to the imported-members-all table like the
  /// seed's import entries.
  std::span<const ScopeMemberPair> extra_member_pairs;
  /// The interned text "result", when the model has it: the effective name
  /// of an unnamed return parameter.
  std::optional<NameId> result_name;
  /// The bound of the import fixed point; none: elements x (imports + 1) + 1.
  std::optional<std::uint64_t> iteration_cap;
  /// Tested between the iterations of both fixed points.
  const index::CancellationToken* cancellation = nullptr;
  /// Resolve every subsetting, redefinition and named feature target again
  /// in every iteration of the effective-name fixed point, not only those
  /// whose lookups read a scope whose own or inherited members changed, and
  /// derive the implied relationships anew in every iteration, not only when
  /// an outcome, own member or effective name they read changed: the
  /// outcomes are the same, so this only serves to check that.
  bool resolve_all_names = false;
  /// Over a frozen library: leave the library's seeded rows out of the
  /// derived relationships (`derived_later_only` in the output), for a
  /// caller that joins them once, when it reads them, not after every run.
  bool later_derived_only = false;
};

/// How much work a run did.
struct NameResolutionCounts {
  std::uint64_t import_iterations = 0;
  std::uint64_t name_iterations = 0;
  std::uint64_t resolutions = 0;
  std::uint64_t lookups = 0;
  /// Iterations of the effective-name fixed point that started from the
  /// same iteration of the build's previous run.
  std::uint64_t replayed_iterations = 0;
  /// First import passes taken from the check after the previous run.
  std::uint64_t checked_import_passes = 0;
  /// Nanoseconds in the effective-name fixed point and in the passes after it.
  std::uint64_t names_ns = 0;
  std::uint64_t late_passes_ns = 0;
};

struct NameResolutionOutput {
  /// Own members (all, public) over the final effective names.
  ScopeMemberTable own_members;
  ScopeMemberTable own_public_members;
  /// Imported members, all (M) and re-exported by public imports (T).
  ScopeMemberTable imported_members;
  ScopeMemberTable imported_public_members;
  /// Which import brought each member of `imported_members`.
  ImportOrigins import_origins;
  MembershipRecords membership;
  /// One per reference, in reference order.
  std::vector<ReferenceOutcome> outcomes;
  std::vector<ElementIdx> candidates;
  InheritanceTable inheritance;
  EffectiveNames effective_names;
  /// The typings and type references whose first look-up (in what the
  /// conjugations hand down) found nothing, ascending: they were looked up
  /// again in the previous run's inherited members, where it had them.
  std::vector<std::uint32_t> typings_looked_up_again;
  /// A run handed no names: the names it started from, past the frozen
  /// layer's elements (whose names are the layer's in every run).
  std::optional<std::vector<EffectiveName>> start_names;
  /// The relationships implied by name and through aliases over the final
  /// outcomes; empty when a fixed point gave up.
  std::vector<ImpliedRelationship> implied_relationships;
  /// The derived relationships of the last closure (the seed's, the
  /// redefinitions implied by name and those of end features).
  std::vector<ImpliedRelationship> derived_relationships;
  /// Whether `derived_relationships` holds every relationship of the
  /// seed's derived list (the run derived them, the seed's among them).
  bool derived_holds_seed = false;
  /// Whether `derived_relationships` holds the later elements' rows alone
  /// (asked for by `later_derived_only`): the seed's rows of the library's
  /// elements are to be joined to them (`join_earlier_rows`).
  bool derived_later_only = false;
  /// The closure over typings, specializations, subsettings, redefinitions
  /// and the derived relationships that the inherited members come from.
  SupertypeClosure type_closure;
  /// What the types hand down (`inheritance` inherits from), when their
  /// public imports merge into their own members; none when the own members
  /// are what they hand down.
  std::optional<ScopeMemberTable> inheritable_members;
  /// The elements on specialization cycles, ascending.
  std::vector<ElementIdx> specialization_cycles;
  /// The closure over specializations and conjugations and what every
  /// element inherits along it, with which the typings were resolved; kept
  /// only by a run without seeded outcomes.
  std::optional<SupertypeClosure> conjugation_closure;
  std::optional<InheritanceTable> conjugation_inheritance;
  /// The own members `conjugation_inheritance` inherits from.
  std::optional<ScopeMemberTable> conjugation_own_members;
  /// Per reference resolved segment by segment (and every member access),
  /// one outcome per segment of its path.
  std::map<std::uint32_t, std::vector<ReferenceOutcome>> segment_outcomes;
  bool non_converged = false;
  /// The run stopped on the cancellation token; nothing is settled.
  bool cancelled = false;
  NameResolutionCounts counts;
};

/// The default bound of the import fixed point: elements x (imports and
/// exposes + 1) + 1; `Capacity` on overflow.
[[nodiscard]] Indexed<std::uint64_t> name_resolution_iteration_cap(const lower::LoweredTables& tables);
/// The same bound of `elements` elements and `classified` imports and
/// exposes, counted by the caller (over a frozen library, the library's
/// count and the later references').
[[nodiscard]] Indexed<std::uint64_t> name_resolution_iteration_cap_of(std::uint64_t elements,
                                                                      std::uint64_t classified);

/// The elements ordered so that every owner comes before what it owns.
/// `InvalidStorage` for an owner outside the table or an owner cycle.
[[nodiscard]] Indexed<std::vector<ElementIdx>> owners_first_order(lower::LayeredView<lower::ElementRow> elements);

/// Runs name resolution. `Capacity` or `InvalidStorage` from the model or
/// any pass; nothing partial is returned.
[[nodiscard]] Indexed<NameResolutionOutput> resolve_names(const NameResolutionRequest& request);

/// The member tables of a finished run as one lookup reads them.
[[nodiscard]] ScopeTables scope_tables_of(const NameResolutionOutput& output) noexcept;

}  // namespace velmar::sysml_resolution::resolve
