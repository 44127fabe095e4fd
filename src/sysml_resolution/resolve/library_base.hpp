#pragma once

// The frozen library under a workspace build. The library stratum keeps the
// library's own publication; its resolution record holds every row name
// resolution computed for a library element, and those rows are final: the
// library never refers to a workspace element, and no workspace element can
// change what a library element owns, imports or inherits. A build on the
// stratum therefore reads the library's member tables in place (its own
// tables are layered over them), copies its per-element rows, and walks only
// the workspace's elements and references.
//
// Rows the library record does not keep (the closures over the library's
// relationships and what the library inherits along them) are made once per
// stratum from the record, when the stratum is made (or else by the first
// build that asks), and shared by every later build (`LibraryMemo`).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "resolve/end_features.hpp"
#include "lower/model.hpp"
#include "resolve/closures.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/results.hpp"
#include "resolve/seed.hpp"

namespace velmar::sysml_resolution::resolve {

/// The closures a build asks for, by what they follow.
enum class FrozenClosure : std::uint8_t {
  /// Specializations and conjugations (the inherited members used while the
  /// typings are resolved).
  Conjugation = 0,
  /// Typings, specializations, subsettings, redefinitions and the derived
  /// relationships, aliases followed (what every element inherits).
  TypeRelationship = 1,
  /// Specializations alone, aliases not followed (the rule-table step).
  Specialization = 2,
};

struct LibraryBase {
  /// The leading elements, references and membership records of the
  /// model, which are the library's.
  std::uint32_t elements = 0;
  std::uint32_t references = 0;
  std::uint32_t memberships = 0;
  /// The library's final record and its lowered model; kept alive by
  /// `owner`.
  const ResolutionResults* results = nullptr;
  const lower::FrozenLoweredModel* model = nullptr;
  std::shared_ptr<const void> owner;
  std::shared_ptr<const ScopeMemberTable> own_all;
  std::shared_ptr<const ScopeMemberTable> own_public;
  std::shared_ptr<const ScopeMemberTable> imported_all;
  std::shared_ptr<const ScopeMemberTable> imported_public;
  /// Where the closures and inherited members made once per stratum live.
  LibraryMemo* memo = nullptr;
  /// The seed's imports made again per build and the namespaces they open
  /// (`ResolutionSeed::reexpanded_imports`); null on other seeds.
  std::shared_ptr<const std::vector<std::uint32_t>> reexpanded_imports;
  /// Of those, the ones whose outcomes a build resolves again
  /// (`ResolutionSeed::retargeted_imports`); null when none.
  std::shared_ptr<const std::vector<std::uint32_t>> retargeted_imports;
  std::shared_ptr<const std::vector<lower::ElementIdx>> open_namespaces;
  /// A layer's record (a project or member layer): what its elements
  /// inherit is the record's own table whether or not the record kept its
  /// closures, as the build that made it inherited along the record's type
  /// closure (a layer made on the library's stratum keeps none).
  bool record_inheritance = false;
  /// The (element, general) pairs of the library's feature chains, which
  /// every type closure follows.
  GeneralPairs library_pairs;
  /// A member layer's made on the library stratum: that stratum's seed
  /// (`ResolutionSeed::made_on`), whose closures and frontiers this base's
  /// extend.
  std::shared_ptr<const ResolutionSeed> made_on;

  /// The closure of the kind over the library's elements: its resolved
  /// references and its implied relationships (with the chain pairs for
  /// the type closure). Made once per stratum.
  [[nodiscard]] Indexed<std::shared_ptr<const SupertypeClosure>> closure(FrozenClosure kind) const;
  /// Keeps `made` as the closure of the kind unless one is kept already:
  /// for a closure made over the same rows elsewhere (the library's own
  /// build's last iteration follows the same references with the same
  /// outcomes). In builds with checks it is compared with the closure made
  /// from the record.
  void offer_closure(FrozenClosure kind, std::shared_ptr<const SupertypeClosure> made) const;
  /// The closure of the kind made from the library's final record (the
  /// closure a layer's record extends), which for the conjugation and type
  /// closures may differ from those its last run kept (`closure`); and the
  /// frontiers over it. Made once per stratum, when first asked for.
  [[nodiscard]] Indexed<std::shared_ptr<const SupertypeClosure>> record_closure(FrozenClosure kind) const;
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceFrontiers>> record_frontiers(FrozenClosure kind) const;
  /// What every library element inherits along the closure of the kind,
  /// over the library's own members. Made once per stratum. Over a layer
  /// made on the library stratum, the stratum's table along its record's
  /// closure extended by the layer's elements (none of the stratum's
  /// reaches one of them).
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceTable>> inheritance(FrozenClosure kind) const;
  /// The same along the closure made from the final record
  /// (`record_closure`): the table a layer's extends.
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceTable>> record_closure_inheritance(FrozenClosure kind) const;
  /// The walk of what the library's elements inherit along the closure of
  /// the kind (names declared, frontiers per component). Made once per
  /// stratum.
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceFrontiers>> frontiers(FrozenClosure kind) const;
  /// The end-feature walk over the library's elements, along the edges of
  /// its resolved references and implied relationships. Made once per
  /// stratum.
  [[nodiscard]] Indexed<std::shared_ptr<const index::EndFeatureBase>> end_features() const;
  /// The positions of the library's alias bindings among its references,
  /// ascending. Made once per stratum.
  [[nodiscard]] std::shared_ptr<const std::vector<std::uint32_t>> alias_rows() const;
  /// The library's segment outcomes (of every reference it resolved
  /// segment by segment), shared by the records of the builds on it. Made
  /// once per stratum; none without a record.
  [[nodiscard]] std::shared_ptr<const SegmentOutcomeMap> segment_outcomes() const;
  /// The library's effective names in one list, shared: the record's own
  /// when they lie in one list already, else made once per stratum.
  [[nodiscard]] std::shared_ptr<const std::vector<EffectiveName>> effective_names() const;
  /// The library's membership records in one list, shared: the record's
  /// own when they lie in one list already, else made once per stratum.
  [[nodiscard]] std::shared_ptr<const std::vector<MembershipInfo>> membership() const;
  /// Per library element its owned namespaces (every one, or the public
  /// ones), as recursive imports walk them. Made once per stratum.
  [[nodiscard]] std::shared_ptr<const ChildNamespaceRuns> child_namespaces(bool all) const;

 private:
  /// The closure of the kind, made from the record.
  [[nodiscard]] Indexed<SupertypeClosure> made_closure(FrozenClosure kind) const;
  /// Per element its owned namespaces (as `child_namespaces`) where this
  /// base extends `made_on`'s: that stratum's runs for its elements, then
  /// those made of the later ones. None otherwise, or where a later
  /// namespace is owned by one of the stratum's elements.
  [[nodiscard]] std::optional<ChildNamespaceRuns> extended_child_namespaces(bool all) const;
  /// The base of `made_on` when this base's rows extend it as they stand:
  /// its elements and references lead this one's, and the record implies
  /// for its elements just what its own record does. None otherwise.
  [[nodiscard]] std::optional<LibraryBase> extended_base() const;
};

/// The positions of the imports a build over `base` expands: its own
/// (`listed`, the later ones) with the base's imports it makes again
/// (`LibraryBase::reexpanded_imports`) before them, ascending.
void with_reexpanded_imports(const LibraryBase& base, std::vector<std::uint32_t>& listed);

/// The frozen library a build on `seed` reads, or none: without a seed, a
/// seed made by hand (no library publication), or a model the seed does not
/// fit (its leading rows are not exactly the library's).
[[nodiscard]] std::optional<LibraryBase> library_base_of(const ResolutionSeed* seed,
                                                         const lower::FrozenLoweredModel& model);
/// The same for a seed the caller found to match the model
/// (`seed_matches_model`), which is not asked again.
[[nodiscard]] std::optional<LibraryBase> library_base_of_matching(const ResolutionSeed* seed,
                                                                  const lower::FrozenLoweredModel& model);

}  // namespace velmar::sysml_resolution::resolve
