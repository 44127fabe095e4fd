#pragma once

// One run of the name-resolution driver (`resolve_names`): the model, the
// working tables and the counters, and the run's stages in order. The
// set-up, the imports, the type relationships and the qualifying elements
// are in names.cpp, the effective-name fixed point in
// names_fixed_point.cpp, the remaining references in names_late_passes.cpp.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "core/graph.hpp"
#include "core/pass_collection.hpp"
#include "resolve/implied.hpp"
#include "resolve/imports.hpp"
#include "resolve/library_base.hpp"
#include "resolve/names.hpp"
#include "resolve/work_lists.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;

// What a run derives from the lowered model and the frozen library alone,
// never from an outcome or an effective name: the owners-first order, the
// membership records, the rows the derived relationships read (and the
// end-feature ones by element), the references every iteration of the
// effective-name fixed point settles, and the qualifying elements and
// names found without the effective names. The runs of one build make
// them over the same model, so the first run's stand for the later ones.
// The tag and (resolved) target of the outcome of a reference that an
// effective name is made from.
struct NameSourceOutcome {
  ReferenceOutcomeTag tag = ReferenceOutcomeTag::Pending;
  ElementIdx target = 0;
};

// The end-feature pairs of a run's seeded relationships: as the seed lists
// them, and by source (in their order for each source; `start` where each
// element's pairs start, from the run's first element on, one more entry
// where the last ones end). Shared by the walks kept of a run, and by the
// next run when its seed gives the same pairs.
struct SeedEndPairs {
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
  std::vector<std::uint32_t> start;
};

struct NameRunModelTables {
  const lower::LoweredTables* tables = nullptr;
  std::size_t elements = 0;
  std::size_t references = 0;
  std::size_t memberships = 0;
  std::uint32_t seeded = 0;
  const LibraryBase* base = nullptr;

  std::optional<std::vector<ElementIdx>> owners_first;
  std::optional<MembershipRecords> membership;
  /// Over a frozen layer, the count of the membership records the first
  /// run made into its output (they go from run to run as their room, and
  /// are not kept here as well).
  std::optional<std::size_t> membership_count;
  bool derive_rows_made = false;
  std::vector<std::uint32_t> derive_rows;
  /// Per reference from `derive_row_first` on, its place among
  /// `derive_rows` (`UINT32_MAX`: none); the references before it (a
  /// frozen layer's) are none's.
  std::vector<std::uint32_t> derive_row_of;
  std::uint32_t derive_row_first = 0;
  std::vector<std::uint8_t> by_name_rows;
  bool end_rows_made = false;
  std::vector<std::pair<ElementIdx, std::uint32_t>> end_rows_of;
  /// Where each element's pairs of `end_rows_of` start, from the run's
  /// first element on (one more entry: where the last ones end).
  std::vector<std::uint32_t> end_rows_start;
  bool settle_made = false;
  std::vector<std::uint32_t> settle_positions;
  bool settle_distinct = false;
  std::optional<ByNameModel> by_name;
  bool qualifiers_made = false;
  /// (Shared with the runs' own marks until one writes them.)
  std::shared_ptr<std::vector<std::uint8_t>> qualifiers = std::make_shared<std::vector<std::uint8_t>>();
  std::vector<NameId> qualifier_names;
  std::vector<ElementIdx> renamed;
  // Where the effective names of the last run ended: the references they
  // were made from (which the model alone decides), the outcome of each
  // when the names were last made, and the names of the elements from the
  // run's first on. A run seeded with just these names starts from there.
  bool names_known = false;
  // Whether the names the last run ended with start with the frozen
  // library's (nothing writes those between runs).
  bool library_names_lead = false;
  std::vector<std::uint32_t> name_sources;
  std::vector<NameSourceOutcome> name_source_outcomes;
  std::vector<EffectiveName> later_names;

  [[nodiscard]] bool made_over(const lower::LoweredTables& t, std::uint32_t seeded_count,
                               const LibraryBase* library) const noexcept {
    return tables == &t && elements == t.elements.size() && references == t.references.size() &&
           memberships == t.memberships.size() && seeded == seeded_count && base == library;
  }
};

// The scopes the references of the effective-name fixed point read when
// they were last resolved: one run of `scopes` per reference, in the order
// an iteration visits them, ending at `ends`.
struct FixedPointReads {
  std::vector<std::uint32_t> ends;
  ScopeReads scopes;
  /// Whether every reference of the last iteration has its run.
  bool complete = false;

  void clear() noexcept {
    ends.clear();
    scopes.clear();
    complete = false;
  }
  [[nodiscard]] std::span<const ElementIdx> run(std::size_t slot) const noexcept {
    const std::uint32_t begin = slot == 0 ? 0 : ends[slot - 1];
    return std::span<const ElementIdx>(scopes).subspan(begin, ends[slot] - begin);
  }
};

// The own member tables an iteration of the effective-name fixed point read,
// and what types handed down then.
struct OwnTables {
  ScopeMemberTable all;
  ScopeMemberTable visible;
  ScopeMemberTable inheritable;
};

// What one run's effective-name iterations read and found, for the same
// iterations of the build's next run. The runs of a build follow nearly the
// same course (their seeds differ by a few relationships, their first names
// by a few), so iteration j of the next run differs from iteration j of this
// one in a few scopes: it updates this one's inherited members where its
// closure or own members differ, and a reference whose lookups here read
// none of the scopes that then inherit otherwise finds what it found here.
struct NameRunIterations {
  struct Iteration {
    /// The inherited members the iteration's references were looked up in
    /// (set once the next iteration replaced them), and the elements the
    /// table was made for.
    std::optional<InheritanceTable> inheritance;
    /// (Shared by the iterations whose tables were made for the same
    /// elements: the marks change only with the names.)
    std::shared_ptr<const std::vector<std::uint8_t>> qualifiers;
    /// The own members they were looked up in (shared by the iterations of
    /// one generation of names).
    std::shared_ptr<const OwnTables> own;
    /// Per reference the iteration settles, the scopes it read and its
    /// outcome; the candidates of the ambiguous ones are in `pool`.
    FixedPointReads reads;
    std::vector<ReferenceOutcome> outcomes;
    std::vector<ElementIdx> pool;
  };
  /// What the iterations were made over: the model tables of the run (which
  /// fix the references each iteration settles) and the import tables every
  /// lookup read.
  std::shared_ptr<const NameRunModelTables> model;
  ScopeMemberTable imported_all;
  ScopeMemberTable imported_public;
  /// The table the iterations' inherited members are layered over (the
  /// frozen library's, or an empty one shared by the runs, so that one
  /// run's tables update another's), the frozen library and its element
  /// count (0 without one).
  std::shared_ptr<const InheritanceTable> table_base;
  const LibraryBase* base = nullptr;
  ElementIdx first = 0;
  /// Where the run started: the number of its seeded relationships and its
  /// names. A run that starts far from there takes another course, and is
  /// better off following its own iterations.
  std::size_t derived = 0;
  /// (The later elements' names: the library's are its own.)
  std::vector<EffectiveName> names;
  std::vector<Iteration> iterations;
  /// An end-feature walk of the run and what it was given: the count of
  /// changes of the stated redefinitions, the targets its rows read, the
  /// by-name relationships, the stated redefinitions and the seeded pairs
  /// by element; and the relationships it found. An iteration of the next
  /// run edits it where what it is given differs: the first iteration
  /// takes a copy of this run's first walk instead of walking every pair,
  /// the second the walk this run ended with instead of editing the rows
  /// of every reference the first settled (its rows read them unresolved).
  /// A run takes the walk over.
  struct EndWalk {
    /// The iteration of the next run that starts from the walk.
    std::uint64_t iteration = 0;
    std::unique_ptr<index::EndFeatureWalk> walk;
    std::uint64_t version = 0;
    std::vector<ElementIdx> reads;
    std::vector<ImpliedRelationship> by_name;
    index::PairSet redefinitions;
    std::shared_ptr<const SeedEndPairs> seed;
    std::vector<ImpliedRelationship> relationships;
  };
  std::vector<std::shared_ptr<EndWalk>> end_walks;
  /// The run's seeded end-feature pairs.
  std::shared_ptr<const SeedEndPairs> seed_end;
};

// Marks in `marks` every later element (from `first` on) that reaches one
// of `seeds` (later elements, marked already) in `closure`; builds with
// checks compare the marks with a search over the subtypes.
void mark_reaching(const SupertypeClosure& closure, ElementIdx first, std::span<const ElementIdx> seeds,
                   std::vector<std::uint8_t>& marks);
// Marks in `changed` the scopes of `scopes` and every later element (from
// `first` on) that reaches one of them in `closure`.
void mark_scopes_reaching(std::span<const ElementIdx> scopes, const SupertypeClosure& closure, ElementIdx first,
                          std::vector<std::uint8_t>& changed);
// Marks in `changed` the scopes whose own layer entries differ between two
// tables over the same base, and what reaches them; false when the tables
// do not share their base.
bool mark_changed_scopes(const ScopeMemberTable& before, const ScopeMemberTable& after, const SupertypeClosure& closure,
                         ElementIdx first, std::vector<std::uint8_t>& changed);
// Whether an element inherits the same entries under representative `a`
// of one table as under representative `b` of another (none: nothing).
bool same_inherited_entries(const InheritanceTable& before, std::optional<ElementIdx> a,
                            const InheritanceTable& after, std::optional<ElementIdx> b);
// Whether every element from `first` to `n` inherits the same entries in
// both tables (the check builds make of a table kept or updated from an
// earlier run against one made anew).
bool same_later_inherited_entries(const InheritanceTable& whole, const InheritanceTable& kept, ElementIdx first,
                                  ElementIdx n);
// Puts `values` in order without repeats, as a sort and `std::unique`
// would. `marks` is the scratch of the marked pass.
void order_distinct(std::vector<std::uint32_t>& values, std::vector<std::uint8_t>& marks);
// Whether a value repeats in `values`.
bool any_repeats(std::span<const std::uint32_t> values);

inline bool count_step(std::uint64_t& counter) noexcept {
  if (counter == UINT64_MAX) return false;
  ++counter;
  return true;
}

// One run of the driver: the model, the working tables and the counters.
class NameResolutionRun {
 public:
  NameResolutionRun(const NameResolutionRequest& request, const NameResolutionSeed& seed)
      : t_(*request.tables),
        model_{request.tables, request.paths},
        seed_(seed),
        request_(request),
        elements_(request.tables->elements),
        references_(request.tables->references),
        base_(seed.library_base),
        first_(base_ != nullptr ? base_->elements : 0) {
    if (seed.alias_rows != nullptr) {
      alias_rows_ = *seed.alias_rows;
      return;
    }
    for (std::uint32_t r = 0; r < references_.size(); ++r) {
      if (references_[r].kind == ReferenceKind::AliasBinding) alias_rows_.push_back(r);
    }
  }

  Indexed<NameResolutionOutput> run();

 private:
  using Error = std::optional<StorageError>;

  // -------------------------------------------------------------------------
  // Stage 1: set-up

  Error set_up();
  Error take_membership();

  // The seeded relationships the closures read: over a frozen library, those
  // of the later elements.
  const std::vector<ImpliedRelationship>& seed_derived() const noexcept {
    return base_ != nullptr ? later_derived_ : seed_.derived;
  }

  // The two own-member tables are independent: over many elements, and
  // with threads to spare, they are built side by side.
  static constexpr std::uint32_t kParallelOwnTables = 4096;

  NameRunCache& run_cache() noexcept { return seed_.run_cache != nullptr ? *seed_.run_cache : local_cache_; }

  void take_model_tables();
  Error collect_groups();
  Error build_own_tables();
  Error rebuild_inheritable();

  const ScopeMemberTable& inheritable() const noexcept {
    return inheritable_merged_ ? inheritable_ : out_.own_members;
  }

  Error recompute_effective_names();
  void take_last_names();
  [[nodiscard]] bool library_leads(const EffectiveNames& names, bool by_rows = false) const;
  void keep_last_names();
  void take_name_sources();

#ifndef NDEBUG
  Error check_updated_effective_names() const;
#endif

  void changed_name_sources();
  void update_effective_names();

  // What the by-name step reads over a frozen library; null without one.
  const LaterReferences* later_references() {
    if (base_ == nullptr) return nullptr;
    later_references_ = LaterReferences{seeded_, out_.membership};
    return &later_references_;
  }

  Indexed<std::vector<ElementIdx>> later_owners_first_order() const;
  void note_renamed(InheritanceTable& table) const;

  // The renamed redefinitions `note_renamed` last found, and the pairs and
  // the generation of names it found them for.
  struct RenamedMemo {
    bool made = false;
    std::uint64_t generation = 0;
    std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
    std::vector<RenamedRedefinition> renamed;
  };
  mutable RenamedMemo renamed_memo_;

  // Up to this many renamed redefinitions changed, the scopes inheriting
  // their features are found in the rows, else along the closure.
  static constexpr std::size_t kFewRenamedChanges = 16;

  void mark_changed_renamed(const InheritanceTable& before, const InheritanceTable& after,
                            const SupertypeClosure& closure, std::vector<std::uint8_t>& marks) const;
  ScopeTables tables(const InheritanceTable* linked) const;

  bool cancel_requested() {
    if (request_.cancellation != nullptr && request_.cancellation->is_cancelled()) cancelled_ = true;
    return cancelled_;
  }

  // -------------------------------------------------------------------------
  // Resolution steps

  Error resolve(std::uint32_t position, MemberKindFilter mode, const ScopeTables& tables) {
    SlotContext context{scratch_, nullptr, out_.counts.resolutions};
    return resolve_in(context, position, mode, tables);
  }

  // What one reference's resolution works with: the scratch its lookups
  // share (whose pool its ambiguous outcome points into), where the scopes
  // it reads go (or null) and the resolution counter.
  struct SlotContext {
    LookupScratch& scratch;
    ScopeReads* reads;
    std::uint64_t& resolutions;
  };

  Error resolve_in(SlotContext& context, std::uint32_t position, MemberKindFilter mode, const ScopeTables& tables);

  // A pass over at least this many references runs in chunks of at least
  // `kResolveChunk` and at most `kMaxChunks` chunks, each with its own
  // scratch, on the data-parallel pool when the build has more than one
  // thread. Within a pass every reference is looked up in tables fixed for
  // the pass and reads no other reference's outcome, so the chunks are
  // independent; they are merged in order. The chunks depend only on the
  // number of references, so one thread and many give the same outcomes,
  // pool, reads and counts. Each chunk's lookups remember what they found
  // above a scope for that chunk only: with a bounded number of chunks, a
  // name looked up from every scope of a deep owner chain still walks each
  // ancestor a bounded number of times.
  static constexpr std::size_t kChunkedSlots = 1024;
  static constexpr std::size_t kResolveChunk = 256;
  static constexpr std::size_t kMaxChunks = 64;

  struct ChunkScratch {
    LookupScratch lookup;
    ScopeReads reads;
    std::vector<std::uint32_t> ends;
    std::uint64_t resolutions = 0;
    Error error;
  };

  // The slots of a pass that keep an outcome without a lookup (`keep`,
  // per slot) and read again the scopes of their runs in `reads`; with
  // `outcomes`, each takes the outcome there (at its slot), else its own
  // stands. A kept slot is under no cycle.
  struct KeptSlots {
    const std::vector<std::uint8_t>& keep;
    const FixedPointReads& reads;
    const std::vector<ReferenceOutcome>* outcomes = nullptr;
  };

  // Runs `step(slot, context)` for every slot of `positions`, in order;
  // the step sets the outcome of `positions[slot]` (and of no other
  // reference) and reads no outcome of the pass. With `reads`, one run of
  // scopes per slot is appended to it. `distinct`: no position repeats, so
  // the slots may run in chunks. With `kept`, runs of kept slots whose
  // outcomes have no candidates are taken at once, their scopes copied in
  // one piece, as the step would take them one by one (the step takes the
  // others, kept ones included).
  template <class Step>
  Error run_slots(std::span<const std::uint32_t> positions, bool distinct, FixedPointReads* reads, Step&& step,
                  const KeptSlots* kept = nullptr) {
    const auto close_slot = [](ScopeReads& scopes, std::vector<std::uint32_t>& ends) -> Error {
      if (scopes.size() > UINT32_MAX) return StorageError::capacity();
      ends.push_back(static_cast<std::uint32_t>(scopes.size()));
      return std::nullopt;
    };
    if (reads == nullptr) kept = nullptr;
    const auto taken_at_once = [&](std::size_t slot) {
      if (kept == nullptr || kept->keep[slot] == 0) return false;
      const ReferenceOutcomeTag tag =
          kept->outcomes != nullptr ? (*kept->outcomes)[slot].tag : out_.outcomes[positions[slot]].tag;
      return tag != ReferenceOutcomeTag::Ambiguous;
    };
    // Takes the slots from `slot` on (below `end`) that are taken at once,
    // their runs appended to `scopes` and `ends`; the slot after them.
    const auto take_kept = [&](std::size_t slot, std::size_t end, ScopeReads& scopes,
                               std::vector<std::uint32_t>& ends, Error& error) {
      const FixedPointReads& from = kept->reads;
      const std::size_t first = slot;
      while (slot < end && taken_at_once(slot)) ++slot;
      const std::uint32_t begin = first == 0 ? 0 : from.ends[first - 1];
      const std::size_t base = scopes.size();
      if (base + (from.ends[slot - 1] - begin) > UINT32_MAX) {
        error = StorageError::capacity();
        return slot;
      }
      scopes.insert(scopes.end(), from.scopes.begin() + begin, from.scopes.begin() + from.ends[slot - 1]);
      for (std::size_t at = first; at < slot; ++at) {
        ends.push_back(static_cast<std::uint32_t>(base + (from.ends[at] - begin)));
        if (kept->outcomes != nullptr) out_.outcomes[positions[at]] = (*kept->outcomes)[at];
      }
      return slot;
    };
    if (!distinct || positions.size() < kChunkedSlots) {
      SlotContext context{scratch_, reads != nullptr ? &reads->scopes : nullptr, out_.counts.resolutions};
      for (std::size_t slot = 0; slot < positions.size();) {
        if (taken_at_once(slot)) {
          Error error;
          slot = take_kept(slot, positions.size(), reads->scopes, reads->ends, error);
          if (error) return error;
          continue;
        }
        if (Error error = step(slot, context)) return error;
        ++slot;
        if (reads == nullptr) continue;
        if (Error error = close_slot(reads->scopes, reads->ends)) return error;
      }
      check_kept_runs(positions.size(), reads, kept);
      return std::nullopt;
    }
    const std::size_t size = std::max(kResolveChunk, (positions.size() + kMaxChunks - 1) / kMaxChunks);
    std::vector<ChunkScratch> chunks((positions.size() + size - 1) / size);
    const auto run_slot = [&](ChunkScratch& chunk, std::size_t slot) {
      SlotContext context{chunk.lookup, reads != nullptr ? &chunk.reads : nullptr, chunk.resolutions};
      chunk.error = step(slot, context);
      if (!chunk.error && reads != nullptr) chunk.error = close_slot(chunk.reads, chunk.ends);
      return !chunk.error;
    };
    // The first slot of every chunk runs first, one chunk after another, its
    // lookups remembering into one memo that the chunks then read: a name
    // looked up from every scope of a deep owner chain walks the chain about
    // once in all rather than once per chunk. A chunk whose first slot
    // fails ends this, and the chunks after it never run.
    ScopeChainMemo shared;
    std::size_t started = 0;
    for (; started < chunks.size(); ++started) {
      ChunkScratch& chunk = chunks[started];
      std::swap(chunk.lookup.chain_memo, shared);
      const bool ok = run_slot(chunk, started * size);
      std::swap(chunk.lookup.chain_memo, shared);
      chunk.lookup.chain_memo.shared = &shared;
      if (!ok) break;
    }
    const bool parallel = tbb::this_task_arena::max_concurrency() > 1;
    const auto failed = index::run_pass_jobs(chunks.size(), parallel, [&](std::size_t c) {
      if (c >= started) return c != started;
      ChunkScratch& chunk = chunks[c];
      const std::size_t end = std::min(positions.size(), (c + 1) * size);
      for (std::size_t slot = c * size + 1; slot < end;) {
        if (taken_at_once(slot)) {
          slot = take_kept(slot, end, chunk.reads, chunk.ends, chunk.error);
          if (chunk.error) return false;
          continue;
        }
        if (!run_slot(chunk, slot)) return false;
        ++slot;
      }
      return true;
    });
    if (failed) return chunks[*failed].error;
    // The chunks' pools follow one another in the run's pool, where one
    // pass over all slots would have put them.
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      ChunkScratch& chunk = chunks[c];
      std::vector<ElementIdx>& pool = scratch_.pool;
      const std::size_t offset = pool.size();
      if (offset + chunk.lookup.pool.size() > UINT32_MAX) return StorageError::capacity();
      if (offset != 0) {
        const std::size_t end = std::min(positions.size(), (c + 1) * size);
        for (std::size_t slot = c * size; slot < end; ++slot) {
          ReferenceOutcome& outcome = out_.outcomes[positions[slot]];
          if (outcome.tag == ReferenceOutcomeTag::Ambiguous) {
            outcome.first_candidate += static_cast<std::uint32_t>(offset);
          }
        }
      }
      pool.insert(pool.end(), chunk.lookup.pool.begin(), chunk.lookup.pool.end());
      if (out_.counts.resolutions > UINT64_MAX - chunk.resolutions ||
          scratch_.lookups > UINT64_MAX - chunk.lookup.lookups) {
        return StorageError::capacity();
      }
      out_.counts.resolutions += chunk.resolutions;
      scratch_.lookups += chunk.lookup.lookups;
      if (reads == nullptr) continue;
      const std::size_t base = reads->scopes.size();
      if (base + chunk.reads.size() > UINT32_MAX) return StorageError::capacity();
      reads->scopes.insert(reads->scopes.end(), chunk.reads.begin(), chunk.reads.end());
      for (const std::uint32_t end : chunk.ends) reads->ends.push_back(static_cast<std::uint32_t>(base + end));
    }
    check_kept_runs(positions.size(), reads, kept);
    return std::nullopt;
  }

  void check_kept_runs([[maybe_unused]] std::size_t slots, [[maybe_unused]] const FixedPointReads* reads,
                       [[maybe_unused]] const KeptSlots* kept) const;

  // Whether no position repeats across the lists.
  static bool distinct_positions(std::span<const std::uint32_t> positions) { return !any_repeats(positions); }

  Error resolve_each(std::span<const std::uint32_t> positions, MemberKindFilter mode, const ScopeTables& tables,
                     bool cycles);
  Error resolve_slots(std::span<const std::uint32_t> positions, bool distinct, MemberKindFilter mode,
                      const ScopeTables& tables, bool cycles);
  Error resolve_path(std::uint32_t position, const ScopeTables& tables);

  // Whether some owner of the reference's element lies on a
  // specialization cycle.
  bool under_cycle(std::uint32_t position) const { return under_cycle_.marked(references_[position].element); }

  // Per element the run orders by owners (over a frozen layer, the later
  // ones; the others are unmarked), whether one of its owners (not
  // itself) is marked.
  struct OwnerMarks {
    ElementIdx first = 0;
    std::vector<std::uint8_t> below;
    [[nodiscard]] bool marked(ElementIdx e) const {
      return e >= first && e - first < below.size() && below[e - first] != 0;
    }
  };
  OwnerMarks owner_marks(const std::function<bool(ElementIdx)>& marked) const;

  void mark_not_converged(const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t p : positions) out_.outcomes[p] = ReferenceOutcome::not_converged();
  }

  ClosureInputs closure_inputs(std::span<const ImpliedRelationship> derived, const GeneralPairs* pairs,
                               std::shared_ptr<const SupertypeClosure> base = nullptr) const;

  // The frozen library's closure of the kind; null without a frozen library.
  Indexed<std::shared_ptr<const SupertypeClosure>> frozen_closure(FrozenClosure kind) {
    if (base_ == nullptr) return std::shared_ptr<const SupertypeClosure>();
    return base_->closure(kind);
  }

  std::vector<ElementIdx> alias_targets() const;
  Error check_alias_cycles();

  // -------------------------------------------------------------------------
  // Stage 2: imports

  Indexed<bool> import_fixed_point();
  [[nodiscard]] bool checked_reads_the_same(const CheckedImportPass& checked, const ScopeTables& current) const;
  void give_up_imports();

  // -------------------------------------------------------------------------
  // Stage 3: type relationships

  Error type_relationships();
  bool names_its_element(std::uint32_t p) const;

  // -------------------------------------------------------------------------
  // Stage 4: the elements whose inherited members the subsettings,
  // redefinitions and alias bindings can reach

  Error qualifier_sets();
  Error model_qualifiers();

  // -------------------------------------------------------------------------
  // Stage 5: the effective-name fixed point (names_fixed_point.cpp)

#ifdef NDEBUG
  static constexpr bool kCheckCarriedTriples = false;
#else
  static constexpr bool kCheckCarriedTriples = true;
#endif

  // The settled triples of the three lists (an iteration takes them twice).
  std::vector<ImpliedRelationship> settled_triples() const {
    return ResolvedTriples(references_, out_.outcomes, groups_.subsettings, groups_.redefinitions,
                           groups_.alias_bindings)
        .collect();
  }

  // Whether the by-name step reads the outcomes of references of the kind:
  // the specializations it follows and the subsettings and requirement
  // targets a performed feature is named after.
  static bool read_by_name(ReferenceKind kind) noexcept {
    return kind == ReferenceKind::Specialization || kind == ReferenceKind::ReferenceSubsetting ||
           kind == ReferenceKind::Subsetting || kind == ReferenceKind::VerifyRequirementTarget;
  }

  void collect_derive_rows();
  void refresh_derive_reads();

  // Takes what row i of `collect_derive_rows` reads now. Most rows read
  // what they read last: that is answered here, the change taken apart.
  void take_derive_read(std::size_t i) {
    const ReferenceOutcome& outcome = out_.outcomes[model_tables_->derive_rows[i]];
    const ElementIdx now = outcome.is_resolved() ? outcome.target : kNoTarget;
    if (now != derive_reads_[i]) [[unlikely]] take_changed_read(i, now);
  }

  [[gnu::noinline]] void take_changed_read(std::size_t i, ElementIdx now);
  Error refresh_by_name(bool reads_taken = false);
  Error derive_relationships();

  // Up to this many by-name and end-feature relationships changed, the
  // derived list is edited in place.
  static constexpr std::size_t kFewDerivedEdits = 32;

  bool edit_merged_derived();
  std::vector<ImpliedRelationship> merged_derived();
  void set_end_relationships(std::span<const RelationEdge> edges);
  void walk_ready();
  void collect_seed_end_pairs();

  // The pairs of x (from the run's first element on) in `pairs`, put in
  // element order by `order_by_element` with `start` their starts (one
  // more: where the last ones end): read off directly, not searched for.
  template <class Value>
  static std::span<const std::pair<ElementIdx, Value>> pairs_of(const std::vector<std::pair<ElementIdx, Value>>& pairs,
                                                                const std::vector<std::uint32_t>& start,
                                                                std::uint32_t first, ElementIdx x) noexcept {
    if (x < first || std::size_t{x} - first + 1 >= start.size()) return {};
    const std::uint32_t begin = start[x - first];
    return std::span<const std::pair<ElementIdx, Value>>(pairs).subspan(begin, start[x - first + 1] - begin);
  }

  // The end-feature rows of x: (x, place among the derive rows) pairs.
  std::span<const std::pair<ElementIdx, std::uint32_t>> end_rows_of(ElementIdx x) const noexcept {
    return pairs_of(model_tables_->end_rows_of, model_tables_->end_rows_start, first_, x);
  }

  // Puts (element, value) pairs in element order, keeping their order for
  // each element, by counting (the elements past the walked ones, which
  // no walk reads, are left out).
  // With `starts`, where each element's pairs start in the ordered list
  // (see `pairs_of`) is set too.
  template <class Value>
  void order_by_element(std::vector<std::pair<ElementIdx, Value>>& pairs,
                        std::vector<std::uint32_t>* starts = nullptr) const {
    std::vector<std::uint32_t> start(std::size_t{n_} - first_ + 1, 0);
    std::size_t kept = 0;
    for (const auto& pair : pairs) {
      if (pair.first < first_ || pair.first >= n_) continue;
      ++start[pair.first - first_ + 1];
      ++kept;
    }
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    if (starts != nullptr) *starts = start;
    std::vector<std::pair<ElementIdx, Value>> ordered(kept);
    for (const auto& pair : pairs) {
      if (pair.first >= first_ && pair.first < n_) ordered[start[pair.first - first_]++] = pair;
    }
    pairs = std::move(ordered);
  }

  void end_generals_of(ElementIdx x, std::span<const std::pair<ElementIdx, ElementIdx>> by_name,
                       std::vector<ElementIdx>& generals) const;
  Error update_end_walk();

#ifndef NDEBUG
  void check_end_walk(const index::EndFeatureBase* frozen);
#endif

  Indexed<EndFeatureEdges> end_feature_edges(std::span<const ImpliedRelationship> by_name);
  const std::vector<std::pair<ElementIdx, ElementIdx>>& seed_end_edges();

  // Marks in `marks` the scopes whose inherited members differ between the
  // tables of two iterations over the same own members: only an element
  // whose supertypes may have changed can inherit otherwise.
  // Over many elements the ranges of `kMarkRange` are marked side by side:
  // each element's mark depends on the two tables alone.
  static constexpr std::uint32_t kMarkRange = 8192;

  void mark_changed_inheritance(const InheritanceTable& before, const InheritanceTable& after,
                                const std::vector<std::uint8_t>& supertypes_changed,
                                std::vector<std::uint8_t>& marks) const;
  bool marked_at_or_above(ElementIdx scope, const std::vector<std::uint8_t>& marks, bool root,
                          std::vector<std::uint8_t>& above) const;
  void mark_kept(const FixedPointReads& read, const std::vector<std::uint8_t>& cycles,
                 const std::vector<std::uint8_t>& marks, bool root, std::vector<std::uint8_t>& above);
  bool mark_changed_own_scopes(const OwnTables& before, std::vector<std::uint8_t>& marks, bool& root,
                               std::vector<ElementIdx>& below_first) const;
  Error keep_outcome(std::uint32_t p, std::vector<ElementIdx>& pool);
  bool take_closure_targets(std::vector<ElementIdx>& targets) const;
  void start_end_walk_from_last();

  // Leaves a copy of the walk of the first iteration, with what it was
  // given, to the first iteration of the next run. The first run of a
  // build keeps none: the relationships its passes imply move the next
  // run's seed far from its own.
  void keep_end_walk() {
    if (base_ != nullptr || !after_run_ || !in_name_fixed_point_ || iteration_ != 0) return;
    keep_end_walk_for(0, std::make_unique<index::EndFeatureWalk>(end_walk_.copy()), false);
  }

  void keep_last_end_walk();
  void keep_end_walk_for(std::uint64_t iteration, std::unique_ptr<index::EndFeatureWalk> taken, bool last);
  std::shared_ptr<const NameRunIterations> take_last_iterations();

  // Up to this many (or a 256th of the later elements) more or fewer seeded
  // relationships, and as many other names, a run starts from the previous
  // run's iterations.
  static constexpr std::size_t kFewStartChanges = 16;

  // The scopes whose own members (all or public) and whose inheritable
  // members differ between the tables an iteration of the previous run read
  // and this run's, and whether the root's own members do: found once for
  // each pair of tables (the iterations of one generation of names read
  // the same). Null when a table does not share its base with the other.
  struct OwnChanges {
    const OwnTables* from = nullptr;
    std::uint64_t generation = 0;
    std::vector<ElementIdx> own;
    bool root = false;
    std::vector<ElementIdx> inheritable;
  };

  const OwnChanges* own_changes_since(const OwnTables& from);
  // The scopes whose imported members (all or public) differ between the
  // tables the previous run's iterations read and this run's, and whether
  // the root's do.
  std::vector<ElementIdx> import_changes_;
  bool import_root_changed_ = false;
  const NameRunIterations::Iteration* replayable(const NameRunIterations* last, std::uint64_t j,
                                                 const std::vector<SupertypeClosure>& earlier) const;
  Error take_replayed_outcome(const NameRunIterations::Iteration& from, std::size_t at, std::uint32_t p,
                              std::vector<ElementIdx>& pool);
  void keep_iteration(NameRunIterations& kept, const FixedPointReads& made);
  Indexed<std::shared_ptr<const InheritanceTable>> iteration_table_base();

#ifndef NDEBUG
  void check_replayed_inheritance(const SupertypeClosure& closure, const InheritanceTable& updated);
  void check_kept_outcomes(const ScopeTables& current) const;
#endif

  // The fixed point and its phases: what it carries between iterations,
  // what one iteration finds, and how an iteration ends.
  Indexed<bool> name_fixed_point();
  struct FixedPointState;
  struct FixedPointIteration;
  enum class FixedPointStep { Continue, Converged, Stopped };
  void start_fixed_point(FixedPointState& fp);
  Error iteration_closure(FixedPointState& fp, FixedPointIteration& it, std::uint64_t j);
  void choose_iteration_start(FixedPointState& fp, FixedPointIteration& it, std::uint64_t j);
  void clear_changed_scopes(FixedPointState& fp) const;
  void give_back_scope_marks(FixedPointState& fp);
  std::vector<std::uint8_t> supertype_changes(const SupertypeClosure* before, const SupertypeClosure& closure,
                                              bool& below_first);
  void mark_supertype_changes(FixedPointIteration& it, const SupertypeClosure* before,
                              const SupertypeClosure& closure);
  void give_back_marks(std::vector<std::uint8_t>& marks, bool below_first);
  const std::vector<std::uint8_t>& changed_supertypes(FixedPointIteration& it);
  Error iteration_inheritance(FixedPointState& fp, FixedPointIteration& it, std::uint64_t j);
  void mark_iteration_changes(FixedPointState& fp, FixedPointIteration& it);
  Error settle_iteration(FixedPointState& fp, FixedPointIteration& it, std::uint64_t j);
  Indexed<FixedPointStep> close_iteration(FixedPointState& fp, std::uint64_t j);
  void give_up_names();

  // -------------------------------------------------------------------------
  // Stage 6: the remaining references (names_late_passes.cpp)

  Error resolve_targets_ahead(std::span<const std::uint32_t> targets, std::span<const std::uint32_t> ahead,
                              const ScopeTables& current);
  Error late_passes();
  std::vector<ImpliedRelationship> alias_target_relationships(std::span<const ElementIdx> cycle);
  // Marks of elements that may inherit otherwise (`changes_since_linked`)
  // and whether they may mark elements below the frozen layer's.
  struct LinkedChanges {
    std::vector<std::uint8_t> marks;
    bool below_first = false;
  };
  std::optional<LinkedChanges> changes_since_linked(const SupertypeClosure& closure, std::size_t fewer_than = SIZE_MAX);
  Indexed<InheritanceTable> complete_inheritance();
  Indexed<InheritanceTable> checked_flat_update(Indexed<InheritanceTable> updated,
                                                [[maybe_unused]] const SupertypeClosure& closure) const;
  Indexed<InheritanceTable> updated_inheritance(const SupertypeClosure& closure,
                                                const std::vector<std::uint8_t>* element_set,
                                                const InheritanceTable& previous,
                                                const std::vector<std::uint8_t>* previous_set,
                                                const std::vector<std::uint8_t>& changed,
                                                InheritanceTable&& spent = InheritanceTable());
  Indexed<InheritanceTable> layered_inheritance(const SupertypeClosure& closure, FrozenClosure kind,
                                                const std::vector<std::uint8_t>* element_set);
  Indexed<InheritanceTable> conjugation_inheritance(const SupertypeClosure& closure);
  Indexed<InheritanceTable> layered_conjugation_inheritance(const SupertypeClosure& closure);
  Indexed<InheritanceTable> full_inheritance(const SupertypeClosure& closure, FrozenClosure kind);

  // Whether row p names the target of a named connector end (`connect a
  // ::> x.y to ...`): the end feature subsets that target, so what the
  // connector's body names through the end (`a.port`) is inherited from it.
  bool end_chain(std::uint32_t p) const {
    const ReferenceKind kind = references_[p].kind;
    return (kind == ReferenceKind::MemberAccessOperand || kind == ReferenceKind::ConnectorEnd) &&
           connector_end_feature(model_, references_[p].element);
  }

  Error chained_supertypes();
  Error segment_outcomes();
  NameResolutionOutput finish();
  NameResolutionOutput cancelled_output();

  const lower::LoweredTables& t_;
  ModelView model_;
  const NameResolutionSeed& seed_;
  /// The seed's settled outcomes and candidate pool, wherever it holds them.
  [[nodiscard]] const std::vector<ReferenceOutcome>& seeded_outcomes() const noexcept {
    return seed_.outcomes_in_place != nullptr ? *seed_.outcomes_in_place : seed_.outcomes;
  }
  [[nodiscard]] const std::vector<ElementIdx>& seeded_candidates() const noexcept {
    return seed_.candidates_in_place != nullptr ? *seed_.candidates_in_place : seed_.candidates;
  }
  /// The pool the settled outcomes point into: the seed's, and the given
  /// later rows' after it.
  [[nodiscard]] const std::vector<ElementIdx>& settled_candidates() const noexcept {
    return given_bound_ != seeded_ ? given_pool_ : seeded_candidates();
  }
  const NameResolutionRequest& request_;
  lower::LayeredView<lower::ElementRow> elements_;
  lower::LayeredView<lower::ReferenceRow> references_;
  /// The frozen library the run reads in place (its elements and
  /// references lead), or null.
  const LibraryBase* base_ = nullptr;
  std::uint32_t first_ = 0;
  ImportPassBase import_base_;
  /// The number of the last set of tables handed out.
  mutable std::uint64_t epoch_ = 0;
  /// The own members with what types import publicly, when any does.
  ScopeMemberTable inheritable_;
  bool inheritable_merged_ = false;
  LaterReferences later_references_;
  /// The redefinitions whose outcomes the seed gave, once gathered.
  mutable std::optional<std::vector<std::pair<ElementIdx, ElementIdx>>> seeded_redefinitions_;
  std::uint32_t n_ = 0;
  std::uint32_t seeded_ = 0;
  /// The references from here on are resolved by the run: `seeded_`, or
  /// every reference when the later ones are given (`GivenLaterRows`).
  std::uint32_t given_bound_ = 0;
  std::vector<ElementIdx> given_pool_;
  /// What the build's runs derive from the model alone (see
  /// `NameRunModelTables`), shared with the run cache.
  std::shared_ptr<NameRunModelTables> model_tables_;
  ReferenceGroups groups_;
  NameRunCache local_cache_;
  /// The positions of the alias bindings among all references.
  std::vector<std::uint32_t> alias_rows_;
  /// The scopes `marked_at_or_above` walks, kept for the next call.
  mutable std::vector<ElementIdx> above_chain_;
  /// The elements `marked_at_or_above` wrote an answer for since the table
  /// of answers was last cleared (cleared by this list, not whole).
  mutable std::vector<ElementIdx> above_written_;
  std::vector<ScopeMemberPair> extra_;
  /// Which import brought each member of the imported table.
  ImportOrigins origins_;
  std::vector<ImpliedRelationship> later_derived_;
  bool derived_made_ = false;
  /// Whether a run of the build came before this one (its iterations were
  /// in the run cache, near enough to follow or not).
  bool after_run_ = false;
  /// Within the effective-name fixed point: the previous run's iterations
  /// it follows (null: none), and the iteration under way.
  const NameRunIterations* last_run_ = nullptr;
  std::uint64_t iteration_ = 0;
  LookupScratch scratch_;
  /// Per slot of what each iteration of the effective-name fixed point
  /// settles, whether it keeps its outcome.
  std::vector<std::uint8_t> keep_;
  /// The marks `order_distinct` puts lists in order with.
  std::vector<std::uint8_t> order_marks_;
  OwnerMarks under_cycle_;
  /// The qualifier marks (a byte per element), held shared: the marks the
  /// last inherited-member table was made for and those a kept iteration
  /// keeps are these very marks while they stay as they were, and they are
  /// copied on their first change while shared (`edit_qualifiers`). Copied
  /// at every iteration, a table of every element cost what the library and
  /// the layer hold.
  std::shared_ptr<std::vector<std::uint8_t>> qualifiers_ = std::make_shared<std::vector<std::uint8_t>>();
  /// The qualifier marks the last inherited-member table was made for.
  std::shared_ptr<const std::vector<std::uint8_t>> linked_qualifiers_;
  /// The marks the last kept iteration's table was made for, shared with it.
  std::shared_ptr<const std::vector<std::uint8_t>> kept_qualifiers_;
  [[nodiscard]] const std::vector<std::uint8_t>& qualifiers() const noexcept { return *qualifiers_; }
  [[nodiscard]] const std::vector<std::uint8_t>& linked_qualifiers() const noexcept {
    static const std::vector<std::uint8_t> none;
    return linked_qualifiers_ ? *linked_qualifiers_ : none;
  }
  /// The qualifier marks to write, copied first when a table's or a kept
  /// iteration's marks share them.
  std::vector<std::uint8_t>& edit_qualifiers() {
    if (qualifiers_.use_count() > 1) qualifiers_ = std::make_shared<std::vector<std::uint8_t>>(*qualifiers_);
    return *qualifiers_;
  }
  /// Marks the renamed elements whose effective names qualify: the marks
  /// are written (and copied first) only when one of them is new.
  void mark_renamed_qualifiers();
  /// Without a frozen library: the empty base the fixed point's tables are
  /// layered over, and the elements its last table was made for.
  std::shared_ptr<const InheritanceTable> empty_base_;
  std::vector<std::uint8_t> walked_qualifiers_;
  /// The own members the last kept iteration read, with the generation of
  /// names they were taken at.
  std::shared_ptr<const OwnTables> own_snapshot_;
  std::uint64_t own_snapshot_generation_ = 0;
  std::optional<OwnChanges> own_changes_;
  std::vector<NameId> qualifier_names_;
  std::vector<ElementIdx> renamed_;
  std::optional<EndFeatureEdges> end_edges_;
  std::optional<index::EdgePairs> later_end_edges_;
  std::vector<std::pair<ElementIdx, ElementIdx>> later_end_redefinitions_;
  std::vector<ImpliedRelationship> end_relationships_;
  // The end-feature walk of the last change of its edges, walked again
  // where they changed (in a run's first iterations, from the walk of the
  // same iteration of the previous run).
  index::EndFeatureWalk end_walk_;
  /// Per row of what the derived relationships read (see
  /// `collect_derive_rows`), the target it read last (`kNoTarget`:
  /// unresolved).
  std::vector<ElementIdx> derive_reads_;
  bool derive_rows_made_ = false;
  /// Within the effective-name fixed point, once its rows were read: the
  /// references resolved since (every outcome that changed is among them);
  /// none elsewhere, where every row is read.
  std::optional<std::vector<std::uint32_t>> resolved_since_reads_;
  bool in_name_fixed_point_ = false;
  /// Once the end-feature walk went over every pair: the elements whose
  /// end-feature rows changed targets since its last update, the
  /// redefinition rows among them with the targets they had, the stated
  /// redefinitions and by-name relationships it was last given, and per
  /// element its seeded end-feature pairs (by element, in order).
  bool walk_ready_ = false;
  std::vector<ElementIdx> end_changes_;
  std::vector<std::pair<std::uint32_t, ElementIdx>> redefinition_changes_;
  index::PairSet end_redefinitions_;
  /// Counts the changes of `end_redefinitions_` (for the walk, which then
  /// neither compares nor copies the set while the count stands).
  std::uint64_t end_redefinitions_version_ = 0;
  std::vector<ImpliedRelationship> walk_by_name_;
  std::shared_ptr<const SeedEndPairs> seed_end_;
  std::optional<std::vector<std::pair<ElementIdx, ElementIdx>>> seed_end_edges_;
  /// Whether the seeded relationships are in order without repeats, once
  /// looked at.
  std::optional<bool> seed_sorted_;
  /// What the alias bindings held when `check_alias_cycles` last finished.
  std::optional<std::vector<ElementIdx>> checked_alias_targets_;
  static constexpr ElementIdx kNoTarget = UINT32_MAX;
  /// Counts the changes of the own members and the effective names, which
  /// the derived relationships read besides the outcomes.
  std::uint64_t names_generation_ = 0;
  /// Whether out_.effective_names starts with the frozen library's rows.
  bool library_names_lead_ = false;
  /// The references the effective names were last made from, with the tag
  /// and (resolved) target each outcome had then; known once names were
  /// made here or taken from the previous run.
  std::vector<std::uint32_t> name_sources_;
  std::vector<NameSourceOutcome> name_source_outcomes_;
  bool name_sources_known_ = false;
  /// The sources whose outcomes changed since (positions in `name_sources_`).
  std::vector<std::uint32_t> changed_sources_;
  /// Per element from `name_slot_first_` on, the slot
  /// `update_effective_names` gives its feature (UINT32_MAX between
  /// calls): made for the later elements, grown down to an earlier one
  /// only when one is met.
  std::vector<std::uint32_t> name_slots_;
  ElementIdx name_slot_first_ = 0;
  /// The by-name redefinitions and the derived list, with the generation
  /// they were made at and whether an outcome they read changed since.
  std::vector<ImpliedRelationship> by_name_;
  /// What they were made from, and the rows they read whose outcomes
  /// changed since.
  ByNameRedefinitions by_name_state_;
  std::vector<std::uint32_t> by_name_changes_;
  /// Counts the changes of out_.derived_relationships.
  std::uint64_t derived_version_ = 0;
  /// Whether out_.derived_relationships is what `merged_derived` made of
  /// these by-name and end-feature relationships.
  bool merged_current_ = false;
  std::vector<ImpliedRelationship> merged_by_name_;
  std::vector<ImpliedRelationship> merged_ends_;
  std::optional<std::uint64_t> by_name_generation_;
  bool by_name_stale_ = true;
  std::optional<std::uint64_t> derived_generation_;
  bool derived_stale_ = true;
  bool cancelled_ = false;
  bool chains_settled_ = false;
  /// Whether the imports started from the previous run's tables.
  bool started_ = false;
  /// The check's pass over those tables, when the start came with one.
  std::optional<CheckedImportPass> checked_;
  NameResolutionOutput out_;
};

}  // namespace velmar::sysml_resolution::resolve
