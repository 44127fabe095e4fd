#pragma once

// The resolution build (`build_resolution_results`) as one object over a
// model and a seed, and what its steps share. The driver's loop, the
// ranges and the library's facts are in resolution_build.cpp, the passes
// of each iteration and the library shares they read in
// resolution_iteration.cpp, the library-default passes, the implied
// redefinitions and the type-index step after the loop in
// resolution_defaults.cpp.

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <tbb/task_group.h>

#include "resolve/pass_shares.hpp"
#include "resolve/sorted_merge.hpp"

#include "velmar/common/allocator.hpp"
#include "resolve/connector_featuring.hpp"
#include "resolve/end_features.hpp"
#include "core/repeat_detector.hpp"
#include "resolve/type_index.hpp"
#include "resolve/closures.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/implied.hpp"
#include "resolve/imports.hpp"
#include "resolve/names_pass.hpp"
#include "resolve/library_pass_shares.hpp"
#include "resolve/relation_pairs.hpp"
#include "resolve/rule_supertypes.hpp"
#include "resolve/semantic_metadata.hpp"
#include "resolve/typings.hpp"
#include "resolve/work_lists.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "resolve/library_base.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept;

// Appends `list` to `out`.
void append_relationships(std::vector<ImpliedRelationship>& out, const std::vector<ImpliedRelationship>& list);

// (source, target) of the resolved rows and implied relationships of the
// specialising kinds, and the set of resolved explicit redefinitions: of
// the rows of `range`, or of the whole model when it is null.
Indexed<SpecializationPairs> specialization_pairs_of(const lower::FrozenLoweredModel& model,
                                                     std::span<const ReferenceOutcome> outcomes,
                                                     std::span<const ImpliedRelationship> implied,
                                                     const PassRange* range = nullptr);

// In builds with assertions, `pairs` and `stated` (made from the
// references' part, see `pairs_after_references`) are what a walk of the
// references and `implied` gives over `outcomes`.
void check_pairs_walk(const lower::FrozenLoweredModel& model,
                      std::span<const ReferenceOutcome> outcomes,
                      std::span<const ImpliedRelationship> implied,
                      const PassRange* range, const std::vector<ElementPair>& pairs,
                      const ElementPairSet& stated, const char* where);

// The pairs of the references of `range` (all of them when null) with
// those of the relationships of `implied` whose sources lie in it after
// them: what `collect_specialization_pairs` gives over the same rows, taken
// from the references' part `references` instead of walking them again.
// The redefinitions are the references' alone.
std::vector<ElementPair> pairs_after_references(const SpecializationPairs& references,
                                                std::span<const ImpliedRelationship> implied, const PassRange* range);

// The budget of a model with `classified` imports and exposes.
std::uint64_t iteration_budget(const lower::LoweredTables& t, std::uint64_t classified) noexcept;

// A digest of a list of rows: BLAKE3 over its length and the fields a
// comparison of the rows reads, taken in batches of words. Equal lists have
// equal digests; lists that differ have different ones but for a collision
// of a cryptographic hash. `finish` ends it before it is compared. A batch
// spans sixteen of the hash's chunks, so that the hash takes them side by
// side; the batch is held only while the digest is made.
class RowDigest {
 public:
  void add(std::uint64_t word) {
    if (words_.empty()) words_.resize(kBatchWords);
    words_[used_++] = word;
    if (used_ == kBatchWords) flush();
  }
  void finish() noexcept {
    flush();
    std::vector<std::uint64_t>().swap(words_);
    digest_ = hasher_.finalize();
  }
  friend bool operator==(const RowDigest& a, const RowDigest& b) noexcept { return a.digest_ == b.digest_; }

 private:
  static constexpr std::size_t kBatchWords = 16 * 1024 / sizeof(std::uint64_t);
  void flush() noexcept {
    if (used_ != 0) hasher_.update(words_.data(), used_ * sizeof(std::uint64_t));
    used_ = 0;
  }
  sysml_source::Blake3Hasher hasher_;
  std::vector<std::uint64_t> words_;
  std::size_t used_ = 0;
  sysml_source::Digest32 digest_{};
};

// An imported-member table as the cycle test compares it. A table of at
// most `kKeptImportedPairs` pairs in its own layer (over a frozen layer, the
// later elements' imports) is held as it is: a copy shares its rows, and
// two copies of one built table are equal at once. A larger one is held as a
// digest of its own layer (each key and its members, in order), with the
// base and lent tables it reads held, so that no other table can take their
// place: the saved state is read many iterations later, when the tables it
// saw are gone, and kept as they are it would hold one more copy of the
// largest tables of the run the whole time. A table with borrowing scopes,
// whose loans the digest does not read, is held as it is whatever its size.
class ImportedTableDigest {
 public:
  static constexpr std::size_t kKeptImportedPairs = std::size_t{1} << 16;

  explicit ImportedTableDigest(const ScopeMemberTable& table, std::size_t kept_pairs = kKeptImportedPairs)
      : base_(table.base()), lent_(table.lent()) {
    if (table.loan_count() != 0 || table.pair_count() <= kept_pairs) {
      kept_ = table;
      return;
    }
    rows_ = rows_of(table);
  }
  friend bool operator==(const ImportedTableDigest& a, const ImportedTableDigest& b) {
    if (a.kept_ && b.kept_) {
      const bool same = *a.kept_ == *b.kept_;
#ifndef NDEBUG
      // In builds with checks, tables held as they are compare as their
      // digests would.
      if (a.kept_->loan_count() == 0 && b.kept_->loan_count() == 0 && a.kept_->prefix_count() == 0 &&
          b.kept_->prefix_count() == 0 &&
          same != (a.base_ == b.base_ && a.lent_ == b.lent_ && rows_of(*a.kept_) == rows_of(*b.kept_))) {
        throw index::InternalError("resolution build: imported tables held as they are disagree with their digests");
      }
#endif
      return same;
    }
    if (a.base_ != b.base_ || a.lent_ != b.lent_) return false;
    // One held as it is, the other as a digest: a table with loans equals
    // no table without (the digest's own has none); else the held one is
    // digested as the other was.
    const ImportedTableDigest& held = a.kept_ ? a : b;
    const ImportedTableDigest& digested = a.kept_ ? b : a;
    if (held.kept_) {
      if (held.kept_->loan_count() != 0) return false;
      return rows_of(*held.kept_) == *digested.rows_;
    }
    return *a.rows_ == *b.rows_;
  }

 private:
  [[nodiscard]] static RowDigest rows_of(const ScopeMemberTable& table) {
    RowDigest rows;
    const auto& keys = table.keys();
    rows.add(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::span<const ElementIdx> members = table.members_at(k);
      rows.add((std::uint64_t{keys[k].scope_code} << 32) | keys[k].name);
      rows.add(members.size());
      for (const ElementIdx m : members) rows.add(m);
    }
    rows.finish();
    return rows;
  }
  std::shared_ptr<const ScopeMemberTable> base_;
  std::shared_ptr<const ScopeMemberTable> lent_;
  std::optional<RowDigest> rows_;
  std::optional<ScopeMemberTable> kept_;
};

// An imported table of a state of the cycle test, made into its
// `ImportedTableDigest` when first compared or when the state is saved
// (copied): the state of the iteration at hand is compared while its tables
// stand, and most comparisons end at the relationships or the outcomes, so
// its tables are rarely digested. A saved state holds that form alone.
class ImportedTableState {
 public:
  explicit ImportedTableState(const ScopeMemberTable& table, std::size_t kept_pairs = ImportedTableDigest::kKeptImportedPairs)
      : table_(&table), kept_pairs_(kept_pairs) {}
  ImportedTableState(const ImportedTableState& other) : digest_(other.digest()), kept_pairs_(other.kept_pairs_) {}
  ImportedTableState& operator=(const ImportedTableState& other) {
    if (this != &other) {
      digest_.emplace(other.digest());
      table_ = nullptr;
      kept_pairs_ = other.kept_pairs_;
    }
    return *this;
  }
  ~ImportedTableState() = default;
  [[nodiscard]] const ImportedTableDigest& digest() const {
    if (!digest_) digest_.emplace(*table_, kept_pairs_);
    return *digest_;
  }
  friend bool operator==(const ImportedTableState& a, const ImportedTableState& b) {
    // Both tables at hand (or held as they are): compared as tables.
    if (a.table_ != nullptr && b.table_ != nullptr) return *a.table_ == *b.table_;
    return a.digest() == b.digest();
  }

 private:
  const ScopeMemberTable* table_ = nullptr;
  mutable std::optional<ImportedTableDigest> digest_;
  std::size_t kept_pairs_ = ImportedTableDigest::kKeptImportedPairs;
};

// The outcomes as their equality reads them (no other field).
void add_outcomes(RowDigest& digest, std::span<const ReferenceOutcome> results);
RowDigest outcomes_digest(std::span<const ReferenceOutcome> results);
// A list of implied relationships as the loop compares it with another
// when the other is gone: a digest of its length and of every row.
RowDigest implied_list_digest(std::span<const ImpliedRelationship> list);

// From this many rows a list that the loop only compares with the next
// iteration's is kept as its length and digest, not as it is: the previous
// iteration's list of relationships, let go of before the passes make the
// next one, and the outcomes the passes read, held through the next run of
// the driver. Over a workspace of a very deep expression they are hundreds
// of thousands of rows beside the build's largest tables. Shorter lists
// (the standard library's are a few tens of thousands) are kept and
// compared as they are, which costs less than their digests. Checked builds
// keep lists from a thousand rows as digests (and compare them whole as
// well), so that the builds of their tests take both ways.
#ifdef NDEBUG
constexpr std::size_t kDigestedListRows = std::size_t{1} << 16;
#else
constexpr std::size_t kDigestedListRows = std::size_t{1} << 10;
#endif

// The relationships of a sorted list that the sorted seed list lacks (a
// relationship the list holds twice is matched with as many in the seed).
// The lists are mostly short beside the seed: each finds its place in the
// seed by galloping from the last one's, not by a walk of the seed.
std::vector<ImpliedRelationship> beyond_seed(std::span<const ImpliedRelationship> list,
                                             std::span<const ImpliedRelationship> seed);

// The rows of `earlier`, then those of `later` from row `from` on, in one
// table: `later`'s values follow `earlier`'s (each of its rows from `from`
// on lies in its values as laid out in row order).
index::RangeTable<ElementIdx> joined_range_rows(const index::RangeTable<ElementIdx>& earlier,
                                                const index::RangeTable<ElementIdx>& later, std::size_t from);

// The walk of `earlier`'s elements followed by `later`'s, whose first
// element follows them: the results in one list, the override sets of
// `later` its own and those of `earlier` read in place.
InheritedWalk joined_walks(std::shared_ptr<const InheritedWalk> earlier, InheritedWalk later);

// Two sorted lists without repeats as one.
std::vector<ImpliedRelationship> merge_sorted(std::span<const ImpliedRelationship> a,
                                              std::span<const ImpliedRelationship> b);

// Three sorted lists without repeats as one: the two shorter ones first,
// then the longest (a library's list) in runs.
std::vector<ImpliedRelationship> merge_sorted(std::span<const ImpliedRelationship> a,
                                              std::span<const ImpliedRelationship> b,
                                              std::span<const ImpliedRelationship> c);

// Merges relationships into a list sorted without repeats, as
// `merge_implied_relationships` does with such a list. The additions the
// list holds already are dropped first (each found by galloping from the
// last one's place); where the list has room for the rest they are merged
// in place from the back, so that the rows before the first new one stay
// where they are and no second list is made.
void merge_into_sorted(std::vector<ImpliedRelationship>& list, std::vector<ImpliedRelationship> additions);

// The computed types an iteration's passes read: the whole model's table,
// or the workspace's rows over the library's.
struct IterationTypes {
  ComputedTypeTable workspace;
  std::shared_ptr<const LibraryTypingShares> library;
  // Over the whole model: each element's row made as the passes read it.
  std::shared_ptr<const ComputedTypeRows> rows;
  [[nodiscard]] ComputedTypeView view(ElementIdx first) const {
    if (rows) return ComputedTypeView(*rows);
    return library ? ComputedTypeView(library->types, first, workspace) : ComputedTypeView(workspace);
  }
};

class ResolutionBuilder {
 public:
  ResolutionBuilder(const lower::FrozenLoweredModel& model, const ResolutionSeed* seed,
                    std::span<const ScopeMemberPair> extra, const index::CancellationToken* cancellation,
                    bool workspace_passes = true, bool every_step = false)
      : model_(model),
        t_(model.tables),
        extra_(extra),
        cancellation_(cancellation),
        workspace_passes_(workspace_passes),
        every_step_(every_step) {
    if (seed != nullptr && seed_matches_model(*seed, model)) {
      seed_ = seed;
      base_ = library_base_of_matching(seed, model);
      if (base_) {
        import_base_.all = base_->imported_all;
        import_base_.public_members = base_->imported_public;
        import_base_.elements = base_->elements;
        import_base_.memo = base_->memo;
        import_base_.children_all = base_->child_namespaces(true);
        import_base_.children_public = base_->child_namespaces(false);
        import_base_.open = base_->open_namespaces.get();
      }
    }
  }

  /// Whether the driver gave library references other outcomes than the
  /// seed's (a build that stops converging may): the shares do not stand,
  /// and the build is made again over the whole model.
  [[nodiscard]] bool library_outcomes_changed() const noexcept { return library_outcomes_changed_; }
  /// Whether the loop ended on an import check's tables instead of a run
  /// over them (`imports_settle_as_checked`).
  [[nodiscard]] bool ended_on_checked_imports() const noexcept { return counts_.ended_on_checked_imports != 0; }
  /// Runs the driver again after every import check that did not settle,
  /// as the loop did before it could end on the check's tables (checked
  /// builds compare the two).
  void run_after_every_import_check() noexcept { end_on_checked_imports_ = false; }

  /// What the library's own build kept of its last iteration, for the
  /// shares this build makes over the library's range (read only where that
  /// range is the whole model the library's build walked); or what a
  /// layer's own build kept of its passes over its later rows, for the
  /// shares this build extends from the stratum's over the same rows.
  void start_from_library_step(const LibraryStepState* step) noexcept {
    if (step != nullptr && step->later) {
      later_step_ = step;
    } else {
      library_step_ = step;
    }
  }

  /// Has `start_library_shares` keep the typing share under the seed's
  /// list alone from the seed's type index (the build that fills a
  /// stratum's shares, whose seed's record that index was made from).
  void keep_typings_from_type_index() noexcept { typings_of_type_index_ = true; }

  /// The outcomes of the references after the frozen library's, given
  /// (`GivenLaterRows`): the driver resolves none of them again. Taken only
  /// over a frozen library whose rows they follow, one per later reference;
  /// otherwise the build resolves them as usual.
  void give_later_rows(const GivenLaterRows* later) noexcept {
    if (later != nullptr && base_ && later->first_reference == base_->references &&
        later->first_element == base_->elements && seed_ != nullptr &&
        later->first_candidate == seed_->candidates.size() && later->first_reference <= t_.references.size() &&
        later->outcomes.size() == t_.references.size() - later->first_reference) {
      given_later_ = later;
    }
  }
  [[nodiscard]] bool later_rows_given() const noexcept { return given_later_ != nullptr; }

  /// Over a frozen layer: the loop starts where the build before on the
  /// same layer ended (see `ResolutionBuildOptions::previous_loop`).
  void start_from_previous_loop(const LoopEnd* previous) noexcept { previous_loop_ = previous; }

  /// Over a frozen library, has the build keep what its passes held over
  /// the later rows after its last iteration (`LibraryStepState::later`):
  /// its model becomes a layer made on the library's stratum.
  void keep_later_step() noexcept { keeps_later_step_ = true; }

  void start_library_shares(tbb::task_group& tasks);
  Indexed<std::optional<ResolutionResults>> run();
  Indexed<bool> run_from_library_end(const ResolutionResults& library);
 private:
  ImpliedAnchors anchors_of_model() const;
  Indexed<std::vector<ImpliedRelationship>> library_alias_relationships() const;
  Indexed<std::vector<ImpliedRelationship>> loop_start();
  bool starts_from_previous_loop() const;
  const std::vector<std::uint32_t>& alias_rows();

  using Error = std::optional<StorageError>;

  bool cancelled() const { return cancellation_ != nullptr && cancellation_->is_cancelled(); }

  // The name resolution of an iteration frees its work tables in pieces
  // the passes after it do not fit (they make tables of other sizes), and
  // the loop's end frees the iterations' state before the steps after it:
  // in a large model the heaps then hold hundreds of megabytes of freed
  // pages while the build runs on fresh ones, and its resident peak is that
  // much above its heap. A large model's build hands those pages back at
  // these two points; one that keeps its heap tight (see the analysis
  // stage) also at the start of each iteration and of the type index (the
  // iteration's passes and the library defaults free as much again, and
  // the next tables are made on other threads' heaps). What is handed back
  // and then reused costs a fault again, so a small build (the editor's
  // builds, a check of a few files) keeps them, as the heap's settings ask:
  // there the faults would show and the memory would not.
  void release_freed() const {
    if (build_releases_freed_memory(t_)) common::release_freed_memory();
  }

  void release_iteration_state();
  void release_pass_state();

  // Whether the rare values of some detail (of the model, of the
  // workspace) satisfy `predicate`, which asks for a mark the default
  // record lacks: a detail without a box reads that record, and is passed
  // over without reading it.
  template <class Predicate>
  bool any_detail(Predicate predicate) const {
    check_rare_predicate(predicate);
    return std::any_of(t_.details.begin(), t_.details.end(),
                       [&](const lower::ElementDetail& d) { return d.rare_box.boxed() && predicate(d.rare()); });
  }

  template <class Predicate>
  bool workspace_details_any(Predicate predicate) const {
    check_rare_predicate(predicate);
    for (ElementIdx e = workspace_range_.elements.begin; e < workspace_range_.elements.end && e < t_.details.size(); ++e) {
      const lower::ElementDetail& d = t_.details[e];
      if (d.rare_box.boxed() && predicate(d.rare())) return true;
    }
    return false;
  }

  // In builds with checks, the default record satisfies no predicate the
  // two above are asked.
  template <class Predicate>
  static void check_rare_predicate([[maybe_unused]] const Predicate& predicate) {
#ifndef NDEBUG
    if (predicate(lower::RareDetail{})) {
      throw index::InternalError("resolution build: a detail predicate holds for the default record");
    }
#endif
  }

  std::vector<ElementIdx> collect_excluded() const {
    // Elements the own-member tables leave out: the implied elements lowering
    // makes for a transition's trigger payload and link (never named).
    return {};
  }

  // ---------------------------------------------------------------------
  // The workspace's rows and the library's shares

  Error choose_ranges();
  void choose_leading_range();
  void keep_typings_of_type_index();
  Error join_library_segments();
  Error join_given_rows();

  // The range the passes walk, as a pointer (null: the whole model) and as
  // a value.
  const PassRange* scope() const { return restricted_ ? &workspace_range_ : nullptr; }
  PassRange walked() const { return restricted_ ? workspace_range_ : whole_model_range(t_); }
  ElementIdx first_walked() const { return restricted_ ? workspace_range_.elements.begin : 0; }

  // Whether the library's outcomes of an iteration are the seed's, which
  // the shares were made from.
  // Over a frozen layer they are by construction: the driver starts from
  // the seed's outcomes and writes only the later references' (builds with
  // checks compare them all the same).
  bool library_outcomes_hold(std::span<const ReferenceOutcome> outcomes) const {
    const std::size_t covered = seed_->covered_references();
    if (outcomes.size() < covered) return false;
    const auto same = [&] {
      if (!seed_->retargeted_imports || seed_->retargeted_imports->empty()) {
        return reference_outcomes_equal(outcomes.first(covered), std::span(seed_->outcomes).first(covered));
      }
      // The imports a build resolves again (a member layer's imports of a
      // live package) imply nothing the passes' shares read: those alone
      // may differ.
      const std::vector<std::uint32_t>& again = *seed_->retargeted_imports;
      std::size_t from = 0;
      for (const std::uint32_t r : again) {
        if (r >= covered) break;
        if (!reference_outcomes_equal(outcomes.subspan(from, r - from), std::span(seed_->outcomes).subspan(from, r - from))) {
          return false;
        }
        from = r + 1;
      }
      return reference_outcomes_equal(outcomes.subspan(from, covered - from),
                                      std::span(seed_->outcomes).subspan(from, covered - from));
    };
    if (!base_ || base_->references != covered) return same();
#ifndef NDEBUG
    if (!same()) throw index::InternalError("resolution build: the driver changed an outcome of the frozen layer");
#endif
    return true;
  }

  // The share kept for a step, made over the library's range when there is
  // none yet.
  template <class T, class Make>
  Indexed<std::shared_ptr<const T>> library_share(ShareStep step, std::span<const ImpliedRelationship> key,
                                                  Make make) {
    LibraryPassShares& shares = *seed_->pass_shares;
    if (auto found = shares.find(static_cast<std::uint32_t>(step), key)) return std::static_pointer_cast<const T>(found);
    Indexed<T> made = make();
    if (!made.ok()) return made.error();
    auto kept = shares.keep(static_cast<std::uint32_t>(step), key, std::make_shared<const T>(std::move(made).value()));
    return std::static_pointer_cast<const T>(kept);
  }

  std::span<const ImpliedRelationship> library_list(std::span<const ImpliedRelationship> additions,
                                                    std::vector<ImpliedRelationship>& storage) const;

  std::vector<ImpliedRelationship> library_beyond_seed(std::span<const ImpliedRelationship> list) const {
    return beyond_seed(list, seed_->implied_relationships);
  }

  // Over a layer made on the library stratum, the stratum's share of a
  // step, which the layer's share under `key` extends by a pass over the
  // layer's own rows: null where the layer's range does not extend the
  // stratum's (`choose_leading_range`), where a relationship of the key
  // has a stratum element as its source (the stratum's share was made
  // without it), or where the stratum keeps no share of the step.
  template <class T>
  std::shared_ptr<const T> leading_share(ShareStep step, std::span<const ImpliedRelationship> key) const {
    if (leading_seed_ == nullptr) return nullptr;
    for (const ImpliedRelationship& r : key) {
      if (r.source < later_range_.elements.begin) return nullptr;
    }
    return leading_share_under<T>(step, {});
  }
  // A share of the library's range under `key`: over a layer made on the
  // library stratum made from the stratum's share (`extend` joins to it
  // the pass over the layer's later rows, as a build on the stratum joins
  // its workspace's), else over every row (`whole`). Checked builds make
  // it both ways and compare (`same`).
  template <class T, class Whole, class Extend, class Same>
  Indexed<T> extended_share(ShareStep step, std::span<const ImpliedRelationship> key, const char* where, Whole whole,
                            Extend extend, [[maybe_unused]] Same same) {
    const auto under = leading_share<T>(step, key);
    if (under == nullptr) return whole();
    Indexed<T> made = extend(*under);
#ifndef NDEBUG
    if (made.ok()) {
      Indexed<T> every = whole();
      if (!every.ok() || !same(every.value(), made.value())) {
        throw index::InternalError(std::string(where) +
                                   ": the stratum's share extended differs from the share of every row");
      }
    }
#endif
    return made;
  }
  // The stratum's share of a step under `key` (of the stratum's rows).
  template <class T>
  std::shared_ptr<const T> leading_share_under(ShareStep step, std::span<const ImpliedRelationship> key) const {
    if (leading_seed_ == nullptr) return nullptr;
    return std::static_pointer_cast<const T>(leading_seed_->pass_shares->find(static_cast<std::uint32_t>(step), key));
  }
  Indexed<LibraryApplyShares> extended_apply_share(const ImpliedStepInput& input,
                                                   std::span<const ImpliedRelationship> triples,
                                                   const std::shared_ptr<const LibraryApplyShares>& under);

  Indexed<LibraryFacts> make_facts();
  void add_row_facts(const PassRange& range, LibraryFacts& facts) const;
  std::vector<std::uint8_t> invocation_marks_in(const PassRange& range) const;
  void mark_invocations();

  std::uint8_t mark_of(ElementIdx e) const {
    return e >= marks_first_ && e - marks_first_ < marks_.size() ? marks_[e - marks_first_] : 0;
  }

  Indexed<NameResolutionOutput> resolve(std::vector<ImpliedRelationship>& previous, std::uint64_t bound);
  Indexed<bool> iterate(std::vector<ImpliedRelationship> previous);
  struct OuterLoop;
  struct OuterIteration;
  void start_iterations(OuterLoop& loop);
  Indexed<bool> drive_iteration(std::vector<ImpliedRelationship>& previous, OuterIteration& it);
  Error step_iteration(OuterLoop& loop, OuterIteration& it, std::vector<ImpliedRelationship>& previous);
  const RowDigest& record_digest(OuterIteration& it) const;
  bool same_list(const OuterLoop& loop, OuterIteration& it, const std::vector<ImpliedRelationship>& previous) const;
  [[nodiscard]] bool parameters_handed_again(const OuterIteration& it) const;
  std::vector<ImpliedRelationship> beyond_layer(std::span<const ImpliedRelationship> a,
                                                std::span<const ImpliedRelationship> b) const;
  Error expand_iteration_imports(OuterLoop& loop, OuterIteration& it);
  /// The options every import pass of the build shares: the layer's base,
  /// the import cache, the extra rows and the kept child namespace lists.
  ImportPassOptions import_pass_options();
  bool iteration_ends(OuterLoop& loop, OuterIteration& it, const std::vector<ImpliedRelationship>& previous);
  void end_at_fixed_point(OuterIteration& it);
  Indexed<bool> imports_settle_as_checked(OuterLoop& loop, OuterIteration& it,
                                          const std::vector<ImpliedRelationship>& previous);
  [[nodiscard]] bool checked_tables_read_alike(const ResolutionResults& record, const ScopeMemberTable& all,
                                               const ScopeMemberTable& public_members, bool given_later) const;
  [[nodiscard]] Indexed<bool> later_lookups_read_alike(const OuterIteration& it, const ScopeMemberTable& all,
                                                       const ScopeMemberTable& public_members,
                                                       const ImportOrigins& origins);
  void carry_iteration(OuterLoop& loop, OuterIteration& it, std::vector<ImpliedRelationship>& previous);
  Error implied_step(ResolutionResults& record, std::span<const ImpliedRelationship> triples);
  struct StepLists;
  Error implied_specialization_pass(ResolutionResults& record, std::span<const ImpliedRelationship> triples,
                                    StepLists& step);
  Error member_access_pass(ResolutionResults& record, StepLists& step);
  Error metadata_pass(ResolutionResults& record, StepLists& step);
  Error invocation_type_pass(ResolutionResults& record, StepLists& step);
  Error parameter_pass(ResolutionResults& record, StepLists& step);

  // The typed links of the invocations the loop types (their marks), with
  // the redefinition of a function's result by the call's.
  template <class MarkOf>
  Indexed<std::vector<ImpliedRelationship>> typed_invocations(std::span<const InvocationTypeRecord> records,
                                                              std::span<const ImpliedRelationship> links,
                                                              MarkOf mark_of_expression) {
    std::vector<ImpliedRelationship> typed;
    for (const InvocationTypeRecord& call : records) {
      if (mark_of_expression(call.expression) == 0) continue;
      for (const ImpliedRelationship& link : links) {
        const bool own = link.source == call.expression || link.source == call.result;
        if (own && link.target == call.callee) typed.push_back(link);
      }
      // The result of a call of a function redefines the function's
      // result, whose type the call's value has.
      if (call.callee_class == 0) {
        auto result = callee_result(call.callee);
        if (!result.ok()) return result.error();
        if (result.value() && *result.value() != call.result) {
          typed.push_back({ReferenceKind::Redefinition, call.result, *result.value()});
        }
      }
    }
    finish_relationships(typed);
    return typed;
  }

  Indexed<IterationTypes> iteration_types(std::span<const ReferenceOutcome> outcomes,
                                          std::span<const ImpliedRelationship> list,
                                          std::span<const ImpliedRelationship> library);
  Indexed<std::shared_ptr<const LibraryOperandShares>> operand_share(std::span<const ReferenceOutcome> outcomes);

  // The graph share's graph as a pass over the library's range in this
  // model makes it: only when the share was made over a model of as many
  // elements (the graph counts the model's elements).
  const ExplicitSupertypeGraph* graph_of_model(const LibraryGraphShares& share) const {
    return share.graph.element_count == t_.elements.size() ? &share.graph : nullptr;
  }

  Indexed<std::shared_ptr<const LibraryGraphShares>> graph_share(std::span<const ReferenceOutcome> outcomes,
                                                                 std::span<const ImpliedRelationship> key);
  Indexed<std::shared_ptr<const LibraryTypingShares>> typing_share(std::span<const ReferenceOutcome> outcomes,
                                                                   std::span<const ImpliedRelationship> key);
  Indexed<std::shared_ptr<const LibraryParameterShares>> parameter_share(
      std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key,
      std::optional<SpecializationPairs>* listed = nullptr, std::optional<GeneralSets>* listed_sets = nullptr);
  Indexed<LibraryParameterShares> whole_parameter_share(std::span<const ReferenceOutcome> outcomes,
                                                        std::span<const ImpliedRelationship> key,
                                                        std::optional<SpecializationPairs>* listed,
                                                        std::optional<GeneralSets>* listed_sets);
  // The pairs of the later rows and their stated redefinitions: the
  // references' kept by the layer's own build, or those of a walk.
  struct LaterPairs {
    std::vector<ElementPair> pairs;
    std::shared_ptr<const SpecializationPairs> references;
    ElementPairSet walked;
    const ElementPairSet& stated() const { return references ? references->redefinitions : walked; }
  };
  Indexed<LaterPairs> later_pairs(std::span<const ReferenceOutcome> outcomes,
                                  std::span<const ImpliedRelationship> list) const;
  std::shared_ptr<const ParameterPassFacts> later_parameter_facts() const;
  bool seed_is_library_record() const;
  Indexed<LibraryParameterShares> extended_parameter_share(std::span<const ReferenceOutcome> outcomes,
                                                           std::span<const ImpliedRelationship> key,
                                                           const LibraryParameterShares& under);
  Indexed<std::shared_ptr<const LibraryMetadataShares>> metadata_share(std::span<const ReferenceOutcome> outcomes,
                                                                       std::span<const ImpliedRelationship> key);
  Indexed<LibraryMetadataShares> whole_metadata_share(std::span<const ReferenceOutcome> outcomes,
                                                      std::span<const ImpliedRelationship> key);
  Indexed<LibraryMetadataShares> extended_metadata_share(std::span<const ReferenceOutcome> outcomes,
                                                         std::span<const ImpliedRelationship> key,
                                                         const LibraryMetadataShares& under);
  Indexed<std::shared_ptr<const LibraryInvocationShares>> invocation_share_for(
      std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key);

  // Merges a pass's relationships into the record (over the workspace, into
  // the workspace's part).
  // (The record's list and the workspace's part of it are sorted without
  // repeats, as the iterations leave them.)
  void merge(std::vector<ImpliedRelationship> list) {
    merge_into_sorted(restricted_ ? workspace_implied_ : record_.implied_relationships, std::move(list));
  }
  void merge_library(std::span<const ImpliedRelationship> additions) {
    if (!additions.empty()) library_additions_ = merge_sorted(library_additions_, additions);
  }
  // The record's list once the passes over the workspace are done.
  void assemble() {
    if (!restricted_) return;
    record_.implied_relationships =
        merge_sorted(workspace_implied_, seed_->implied_relationships, library_additions_);
  }
  // The list the passes after the iterations read: the record's, or over
  // the workspace its part.
  const std::vector<ImpliedRelationship>& defaults_list() const {
    return restricted_ ? workspace_implied_ : record_.implied_relationships;
  }

  // A build without a seed that converged keeps the shares of the passes
  // below over its whole model, for a stratum made of it: over a library's
  // model the library's range is the whole model, and the passes there read
  // the model, the range and the final outcomes alone. Each share's
  // additions are what its links add to the final list, known once the
  // build ends (`keep_drafted_shares`).
  struct DraftedShare {
    ShareStep step;
    std::shared_ptr<const void> share;
    std::vector<ImpliedRelationship>* additions = nullptr;
    std::vector<ImpliedRelationship> links;
  };
  // (A given seed's build is a build without a seed that resolves nothing
  // again: it drafts them as that build does.)
  bool drafts_library_shares() const {
    return (seed_ == nullptr || seed_->given) && !record_.non_converged;
  }

  bool library_documents_only() const;
  void keep_library_step();

  // The state of the library's own build, when the library's range is the
  // whole model its build walked (this build's model is the library's).
  const LibraryStepState* library_step() const {
    if (library_step_ == nullptr || !restricted_ || library_range_ != whole_model_range(t_)) return nullptr;
    return library_step_;
  }

  // Over a layer's own model, what its own build kept of its passes over
  // the rows past the stratum's, where those are the rows the shares extend
  // the stratum's over (the same model, so the same rows).
  const LibraryStepState* later_step() const {
    if (later_step_ == nullptr || leading_seed_ == nullptr || !restricted_ ||
        library_range_ != whole_model_range(t_) || *later_step_->later != later_range_) {
      return nullptr;
    }
    return later_step_;
  }

  // Over the library's own model, the pairs of the library's references
  // over the final outcomes, as its own last step found them (the shares
  // read the same outcomes): null where the build does not start there.
  const SpecializationPairs* library_reference_pairs() const {
    const LibraryStepState* step = library_step();
    return step != nullptr ? step->reference_pairs.get() : nullptr;
  }

  void start_library_pass(ImpliedStepInput& over, ImpliedStepMemo& kept) const;
  template <class T>
  void draft_share(ShareStep step, T share, std::vector<ImpliedRelationship> links = {}) {
    auto made = std::make_shared<T>(std::move(share));
    std::vector<ImpliedRelationship>* additions = nullptr;
    if constexpr (requires { made->additions; }) additions = &made->additions;
    drafted_.push_back(DraftedShare{step, std::move(made), additions, std::move(links)});
  }
  void keep_drafted_shares();

  // The passes after the iterations merge their links into the record's
  // list only before a pass reads the list: each merge walks the whole
  // list, and the union is the same whenever it is taken.
  void merge_later(std::vector<ImpliedRelationship> links) {
    pending_.insert(pending_.end(), links.begin(), links.end());
  }
  void flush_pending() {
    if (pending_.empty()) return;
    merge(std::move(pending_));
    pending_.clear();
  }

  Error library_defaults();
  Error payload_defaults();
  Error succession_defaults();
  Error transition_role_defaults();
  Error constructor_defaults();
  Error feature_chain_defaults();
  Error operand_defaults();
  Error invocation_defaults();
  Error control_link_defaults();
  Indexed<std::shared_ptr<const LibraryConstructorShares>> constructor_share(
      std::span<const ReferenceOutcome> outcomes);
  Indexed<std::optional<ElementIdx>> callee_result(ElementIdx callee);
  Error implied_redefinitions();
  Error refresh_inheritance();
  void keep_loop_lists();
  std::vector<ImpliedRelationship> added_after_loop() const;
  // Whether the last run's derived list, joined to the rows before the
  // later elements as the refresh reads it, holds `r`.
  bool final_derived_holds(const ImpliedRelationship& r) const;
  // The rows of `rows` whose source is a later element (of the frozen
  // layer's elements on), in order.
  std::vector<ImpliedRelationship> later_rows(std::span<const ImpliedRelationship> rows) const;
  // The record's whole list as the loop leaves it: the seed's, the
  // workspace's part and the library's additions.
  std::vector<ImpliedRelationship> loop_list() const {
    return merge_sorted(workspace_implied_, seed_->implied_relationships, library_additions_);
  }

  // What the parameter pass reads of the model over the walked range, made
  // by the first iteration that runs it.
  const ParameterPassFacts& parameter_facts() {
    if (!parameter_facts_) parameter_facts_ = parameter_pass_facts(model_, scope());
    return *parameter_facts_;
  }

  // The specialisation pairs of the walked range over a list.
  Indexed<SpecializationPairs> pairs_of(std::span<const ImpliedRelationship> list) const {
    return specialization_pairs_of(model_, record_.outcomes, list, scope());
  }

  Indexed<std::shared_ptr<const LibraryRedefinitionShares>> redefinition_share(
      std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key);
  Indexed<LibraryRedefinitionShares> whole_redefinition_share(std::span<const ReferenceOutcome> outcomes,
                                                              std::span<const ImpliedRelationship> key);
  Indexed<LibraryRedefinitionShares> extended_redefinition_share(std::span<const ReferenceOutcome> outcomes,
                                                                 std::span<const ImpliedRelationship> key,
                                                                 const std::shared_ptr<const LibraryRedefinitionShares>& under);
  void check_taken_sets([[maybe_unused]] const GeneralSets& taken,
                        [[maybe_unused]] const GeneralizationPairs& pairs) const;
  void check_listed_pairs([[maybe_unused]] const SpecializationPairs& taken,
                          [[maybe_unused]] const SpecializationPairs* references,
                          [[maybe_unused]] std::span<const ReferenceOutcome> outcomes,
                          [[maybe_unused]] std::span<const ImpliedRelationship> list,
                          [[maybe_unused]] const std::vector<ImpliedRelationship>& links) const;
  Error type_index_step(const ResolutionResults& record);

 public:
  /// The type index of the final record, when the last step made one.
  std::optional<index::TypeIndex> take_final_type_index() { return std::move(final_types_); }

 private:

  const lower::FrozenLoweredModel& model_;
  const lower::LoweredTables& t_;
  std::span<const ScopeMemberPair> extra_;
  const index::CancellationToken* cancellation_;
  const ResolutionSeed* seed_ = nullptr;
  /// The seed's frozen library, when it keeps one.
  std::optional<LibraryBase> base_;
  const GivenLaterRows* given_later_ = nullptr;
  const LoopEnd* previous_loop_ = nullptr;
  /// Where this build's loop ended, for the next build on the same layer.
  std::shared_ptr<const LoopEnd> loop_end_;
  bool keeps_later_step_ = false;
  // The later rows' state this build keeps, until the record is handed on
  // (the type index step after the loop adds to it).
  LibraryStepState* kept_later_step_ = nullptr;
  ImportPassBase import_base_;
  ImpliedAnchors anchors_;
  /// Over the workspace, the relationships of the loop's first list beyond
  /// the seed's, until the loop takes them.
  std::optional<std::vector<ImpliedRelationship>> start_extras_;
  /// The positions of the alias bindings (`alias_rows`), once found.
  std::optional<std::vector<std::uint32_t>> alias_rows_;
  /// The bound of the driver's import fixed point the loop found from the
  /// library's count of its imports, when it did.
  std::optional<std::uint64_t> inner_bound_;
  std::vector<ElementIdx> excluded_;
  /// The payload pass over the walked range, made before the loop: its
  /// subsettings are kept in every iteration, and the passes after the
  /// loop read it whole.
  std::optional<TransitionPayloadLinks> payloads_;
  /// What the rule-table pass over the walked range gave before the loop,
  /// which the passes of the iterations extend with what typings decide.
  RuleTableBase rule_base_;
  /// Per element of the walked range 1 for a constructor expression, 2 for
  /// an invocation with named arguments or one a member access reads.
  std::vector<std::uint8_t> marks_;
  ElementIdx marks_first_ = 0;
  /// Whether the model has a marked invocation, and a constructor.
  bool any_marks_ = false;
  bool constructors_ = false;
  std::optional<OwnResultMembers> callee_results_;
  /// The positional parameter redefinitions the previous iteration implied.
  std::vector<ImpliedRelationship> parameter_links_;
  bool parameters_settled_ = true;
  /// With the later rows given, the links the run before the last
  /// parameter pass was handed, when the pass made others.
  std::vector<ImpliedRelationship> handed_parameter_links_;
  GeneralPairs chain_pairs_;
  /// Whether some reference is a chain or has pins.
  bool segment_forms_ = false;
  /// Whether the passes may walk the workspace's rows only, and whether the
  /// driver's outcomes of the library's references left the seed's.
  bool workspace_passes_ = true;
  bool library_outcomes_changed_ = false;
  /// The tasks `start_library_shares` started, until the build first waits
  /// for them.
  tbb::task_group* early_shares_ = nullptr;
  /// Set once `start_library_shares` chose the ranges: the error it met.
  std::optional<Error> prepared_;
  /// Whether the passes walk the workspace's rows only; the two ranges, the
  /// library's facts, and of the last iteration's relationships the
  /// workspace's and the library's beyond the seed's list.
  bool restricted_ = false;
  PassRange library_range_;
  PassRange workspace_range_;
  std::shared_ptr<const LibraryFacts> facts_;
  /// Over a layer made on the library stratum whose list holds for the
  /// stratum's elements just the stratum's: the stratum's seed, whose shares
  /// the layer's extend, and the layer's rows past the stratum's. Null and
  /// empty otherwise.
  const ResolutionSeed* leading_seed_ = nullptr;
  PassRange later_range_;
  bool typings_of_type_index_ = false;
  std::vector<ImpliedRelationship> workspace_implied_;
  std::vector<ImpliedRelationship> library_additions_;
  /// Whether, over a frozen layer none of whose relationships has a later
  /// source, the loop's lists hold the later elements' rows alone: the
  /// list handed to each run of the driver (which reads no other) and each
  /// iteration's record. The whole list is the seed's, the workspace's part
  /// and the library's additions (`loop_list`), made once, by `assemble`.
  bool later_lists_ = false;
  /// The rows of `final_derived_`'s list before the later elements that are
  /// not the seed's, when `later_lists_`: that list is then the seed's, these
  /// and `final_derived_` (`final_derived_holds`).
  std::vector<ImpliedRelationship> final_earlier_;
  bool final_joins_earlier_ = false;
  /// The shares `library_defaults` drafted, until the build ends.
  std::vector<DraftedShare> drafted_;
  /// The links `library_defaults` has yet to merge into the record's list.
  std::vector<ImpliedRelationship> pending_;
  /// What a library's own build kept of its last iteration
  /// (`start_from_library_step`).
  const LibraryStepState* library_step_ = nullptr;
  /// What a layer's own build kept of its passes over its later rows
  /// (`start_from_library_step`).
  const LibraryStepState* later_step_ = nullptr;
  /// Whether the seed's outcomes and list are its library record's, once
  /// asked (`seed_is_library_record`).
  mutable std::optional<bool> seed_is_record_;
  /// The type index of the final record, when `type_index_step` made one
  /// and implied nothing after it.
  std::optional<index::TypeIndex> final_types_;
  std::optional<InheritanceTable> linked_;
  /// What the last run of a converged loop made the record's inherited
  /// members from: its type closure, the derived relationships that closure
  /// followed and, when they are not the record's own members, what the
  /// types hand down. The passes after the loop add relationships; the
  /// table is brought up to them (`refresh_inheritance`).
  std::optional<SupertypeClosure> final_closure_;
  std::vector<ImpliedRelationship> final_derived_;
  /// Whether `final_derived_` holds the record's list as the loop left it;
  /// then, over the workspace, the workspace's part and the library's
  /// additions as the loop left them, so that the refresh reads only what
  /// the passes after the loop added (`loop_lists_kept_`).
  bool final_derived_holds_list_ = false;
  bool loop_lists_kept_ = false;
  std::vector<ImpliedRelationship> loop_workspace_implied_;
  std::vector<ImpliedRelationship> loop_library_additions_;
  std::optional<ScopeMemberTable> final_inheritable_;
  /// The import origins the record's imported tables were made from (those
  /// of the last run of a converged loop): the expansion after the loop
  /// starts from them, so that imports that bring what they brought there
  /// keep their contributions and the tables are not made again.
  std::optional<ImportOrigins> final_origins_;
  /// The closure and own members `linked_` was built from, when it is the
  /// table of every element.
  std::optional<SupertypeClosure> linked_closure_;
  /// The last run's conjugation closure, which the next run updates, and
  /// what every element inherited along it from which own members.
  std::optional<SupertypeClosure> conjugation_;
  std::optional<InheritanceTable> conjugation_inheritance_;
  std::optional<ScopeMemberTable> conjugation_own_members_;
  ScopeMemberTable linked_own_members_;
  std::optional<EffectiveNames> previous_names_;
  /// Whether the last run of the driver was handed the names of a run
  /// before, and the names (effective or short, before and after) of the
  /// elements it ended with other names than those: the next run starts
  /// from own members that differ from this one's start in those names
  /// alone.
  bool names_handed_ = false;
  std::vector<NameId> renamed_names_;
  std::optional<NameResolutionStart> start_;
  ImportContributionCache import_cache_;
  // The own-member tables and reference groups the runs hand on.
  NameRunCache run_cache_;
  /// What the passes of the previous iteration read (its output is the
  /// `previous` list of the next one).
  struct StepInputs {
    std::vector<ReferenceOutcome> outcomes;
    std::vector<ElementIdx> candidates;
    SegmentOutcomeTable segments;
    bool non_converged = false;
    std::vector<ImpliedRelationship> triples;
    /// Set when the outcomes were many: their count and digest, and the
    /// outcomes are let go of (checked builds keep them, to compare the
    /// digests' verdict with the outcomes').
    std::size_t outcome_count = 0;
    std::optional<RowDigest> outcome_digest;
    /// The outcomes before this one are the same in every step (a frozen
    /// layer's) and are not compared; those from it on are kept, or their
    /// digest when they are many.
    std::size_t compared_from = 0;
    std::vector<ReferenceOutcome> compared;
#ifndef NDEBUG
    // Checked builds keep every outcome, to compare the verdict of the
    // compared ones with all of them.
    std::vector<ReferenceOutcome> checked;
#endif
    /// Keeps what `repeated_by` compares from `first` on; the outcomes go
    /// to `room` when given (the next run writes its own there), else they
    /// are let go of.
    void keep_outcomes(std::size_t first, std::vector<ReferenceOutcome>* room) {
      outcome_count = outcomes.size();
      compared_from = std::min(first, outcomes.size());
      const auto later = std::span<const ReferenceOutcome>(outcomes).subspan(compared_from);
      if (later.size() >= kDigestedListRows) {
        outcome_digest = outcomes_digest(later);
      } else {
        compared.assign(later.begin(), later.end());
      }
#ifndef NDEBUG
      checked = outcomes;
#endif
      if (room != nullptr) {
        *room = std::move(outcomes);
        outcomes = {};
      } else {
        std::vector<ReferenceOutcome>().swap(outcomes);
      }
    }
    [[nodiscard]] bool repeated_by(const ResolutionResults& record, std::span<const ImpliedRelationship> now) const {
      if (non_converged != record.non_converged || !std::ranges::equal(triples, now) ||
          candidates != record.candidates || segments != record.extra_outcomes) {
        return false;
      }
      if (record.outcomes.size() != outcome_count) return false;
      const auto later = std::span<const ReferenceOutcome>(record.outcomes).subspan(compared_from);
      const bool same = outcome_digest ? outcomes_digest(later) == *outcome_digest
                                       : reference_outcomes_equal(compared, later);
#ifndef NDEBUG
      if (same != reference_outcomes_equal(checked, record.outcomes)) {
        throw index::InternalError("resolution build: the step's compared outcomes disagree with all of them");
      }
#endif
      return same;
    }
  };
  std::optional<StepInputs> last_step_;
  /// Over a frozen layer, the last record's outcomes, whose layer's part is
  /// the seed's: the next run of the driver writes its own outcomes there
  /// instead of copying the layer's again.
  std::vector<ReferenceOutcome> outcome_room_;
  /// The last record's membership records, which every run of the build
  /// gives alike: the next run takes them instead of copying its own.
  MembershipRecords membership_room_;
  /// What the implied-specialisation passes over the walked range kept,
  /// and what the parameter pass of the last iteration read.
  ImpliedStepMemo step_memo_;
  ParameterPassMemo parameter_memo_;
  /// The specialisation pairs of the walked range's references over the
  /// outcomes of the last step that ran, for the passes after the loop.
  std::shared_ptr<const SpecializationPairs> step_pairs_;
  /// What the parameter pass reads of the model over the walked range.
  std::shared_ptr<const ParameterPassFacts> parameter_facts_;
  /// The supertype reference rows of every element, which the index
  /// results of every iteration over the whole model read.
  std::optional<SupertypeReferenceRows> supertype_rows_;
  /// The typing edges and rows of the last iteration's computed types, and
  /// the library share they read.
  TypingsMemo typings_memo_;
  std::shared_ptr<const LibraryTypingShares> typings_library_;
  /// Run the passes of every iteration, even where their inputs repeat.
  bool every_step_ = false;
  /// See `imports_settle_as_checked`.
  bool end_on_checked_imports_ = true;
  ResolutionCounts counts_;
  ResolutionTimes times_;
  ResolutionResults record_;
};

}  // namespace velmar::sysml_resolution::resolve
