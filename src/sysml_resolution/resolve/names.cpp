#include "resolve/names.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include "core/graph.hpp"
#include "core/pass_collection.hpp"
#include "core/repeat_detector.hpp"
#include "resolve/implied.hpp"
#include "resolve/imports.hpp"
#include "resolve/names_pass.hpp"
#include "resolve/work_lists.hpp"
#include "resolve/library_base.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;

Indexed<std::uint64_t> name_resolution_iteration_cap(const lower::LoweredTables& tables) {
  const std::uint64_t n = tables.elements.size();
  std::uint64_t imports = 0;
  for (const lower::ReferenceRow& row : tables.references) {
    if (reference_classification(row) != 255) ++imports;
  }
  if (n != 0 && imports + 1 > UINT64_MAX / n) return StorageError::capacity();
  const std::uint64_t product = n * (imports + 1);
  if (product == UINT64_MAX) return StorageError::capacity();
  return product + 1;
}

Indexed<std::vector<ElementIdx>> owners_first_order(lower::LayeredView<lower::ElementRow> elements) {
  const std::size_t n = elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  // Depth below the root, found once per element: each walk stops at an
  // element whose depth is known; a walk that meets itself is a cycle.
  constexpr std::uint32_t kUnknown = UINT32_MAX;
  constexpr std::uint32_t kWalking = UINT32_MAX - 1;
  std::vector<std::uint32_t> depth(n, kUnknown);
  std::vector<ElementIdx> path;
  std::uint32_t deepest = 0;
  for (ElementIdx e = 0; e < n; ++e) {
    if (depth[e] != kUnknown) continue;
    path.clear();
    ElementIdx at = e;
    std::uint32_t base = 0;
    while (true) {
      if (depth[at] == kWalking) return StorageError::invalid();
      if (depth[at] != kUnknown) {
        base = depth[at] + 1;
        break;
      }
      depth[at] = kWalking;
      path.push_back(at);
      const auto& owner = elements[at].owner;
      if (!owner) break;
      if (*owner >= n) return StorageError::invalid();
      at = *owner;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      depth[*it] = base++;
      deepest = std::max(deepest, depth[*it]);
    }
  }
  // Counting sort by depth keeps index order within a depth.
  std::vector<std::uint32_t> starts(std::size_t{deepest} + 2, 0);
  for (ElementIdx e = 0; e < n; ++e) ++starts[depth[e] + 1];
  for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
  std::vector<ElementIdx> order(n);
  for (ElementIdx e = 0; e < n; ++e) order[starts[depth[e]]++] = e;
  return order;
}

ScopeTables scope_tables_of(const NameResolutionOutput& output) noexcept {
  ScopeTables tables;
  tables.own_all = &output.own_members;
  tables.own_public = &output.own_public_members;
  tables.imported_all = &output.imported_members;
  tables.imported_public = &output.imported_public_members;
  tables.inheritance = &output.inheritance;
  tables.membership = &output.membership;
  return tables;
}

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
  std::optional<std::vector<MembershipInfo>> membership;
  bool derive_rows_made = false;
  std::vector<std::uint32_t> derive_rows;
  /// Per reference, its place among `derive_rows` (`UINT32_MAX`: none).
  std::vector<std::uint32_t> derive_row_of;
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
  std::vector<std::uint8_t> qualifiers;
  std::vector<NameId> qualifier_names;
  std::vector<ElementIdx> renamed;
  // Where the effective names of the last run ended: the references they
  // were made from (which the model alone decides), the outcome of each
  // when the names were last made, and the names of the elements from the
  // run's first on. A run seeded with just these names starts from there.
  bool names_known = false;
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
    std::vector<std::uint8_t> qualifiers;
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
  /// fix the references each iteration settles) and the import tables and
  /// origins every lookup read.
  std::shared_ptr<const NameRunModelTables> model;
  ScopeMemberTable imported_all;
  ScopeMemberTable imported_public;
  ImportOrigins origins;
  /// The empty table the iterations' inherited members are layered over:
  /// shared by the runs, so that one run's tables update another's.
  std::shared_ptr<const InheritanceTable> empty_base;
  /// Where the run started: the number of its seeded relationships and its
  /// names. A run that starts far from there takes another course, and is
  /// better off following its own iterations.
  std::size_t derived = 0;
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

namespace {

struct ImportState {
  ScopeMemberTable all;
  ScopeMemberTable public_members;
  friend bool operator==(const ImportState&, const ImportState&) = default;
};

// The names are shared between the states of the iterations that did not
// change them (one copy per change, not per iteration); two states are the
// same when their triples and names are.
struct EffectiveNameState {
  std::vector<ImpliedRelationship> triples;
  std::shared_ptr<const std::vector<EffectiveName>> names;
  friend bool operator==(const EffectiveNameState& a, const EffectiveNameState& b) {
    return a.triples == b.triples && (a.names == b.names || *a.names == *b.names);
  }
};

// Marks in `marks` every later element (from `first` on) that reaches one
// of `seeds` (later elements, marked already) in `closure`. Every
// component completes after the components it reaches, so one pass over
// them in that order, from the lowest component of a seed on, finds them
// all: no subtype graph is built for it. (No library element reaches a
// later one.)
void mark_reaching_unchecked(const SupertypeClosure& closure, ElementIdx first, std::span<const ElementIdx> seeds,
                             std::vector<std::uint8_t>& marks) {
  if (mark_reaching_by_subtypes(closure, first, seeds, marks)) return;
  const std::uint32_t count = closure.component_count();
  const std::uint32_t known = closure.element_count();
  std::uint32_t lowest = count;
  for (const ElementIdx e : seeds) {
    if (e >= first && e < known) lowest = std::min(lowest, closure.component_of(e));
  }
  if (lowest == count) return;
  std::vector<std::uint8_t> reach(count - lowest, 0);
  for (const ElementIdx e : seeds) {
    if (e >= first && e < known) reach[closure.component_of(e) - lowest] = 1;
  }
  for (std::uint32_t c = lowest; c < count; ++c) {
    std::uint8_t& reaches = reach[c - lowest];
    if (reaches == 0) {
      for (const std::uint32_t s : closure.component_successors(c)) {
        if (s >= lowest && reach[s - lowest] != 0) {
          reaches = 1;
          break;
        }
      }
      if (reaches == 0) continue;
    }
    const auto members = closure.component_members(c);
    if (members.empty() || members.front() < first) continue;
    for (const ElementIdx m : members) {
      if (m < marks.size()) marks[m] = 1;
    }
  }
}

#ifndef NDEBUG
// What `mark_reaching` marks, found breadth first over the reversed edges
// of the later elements: builds with checks compare the two.
std::vector<std::uint8_t> reaching_by_search(const SupertypeClosure& closure, ElementIdx first,
                                             std::span<const ElementIdx> seeds, std::size_t n) {
  std::vector<std::uint8_t> marks(n, 0);
  std::vector<ElementIdx> queue;
  for (const ElementIdx e : seeds) {
    if (e >= first && e < n && marks[e] == 0) {
      marks[e] = 1;
      queue.push_back(e);
    }
  }
  mark_subtypes_reaching(closure, first, marks, std::move(queue));
  return marks;
}

// Throws when `marks` lacks an element that reaches a seed, or marks one
// that neither reaches a seed nor was marked in `before`.
void check_reaching(const SupertypeClosure& closure, ElementIdx first, std::span<const ElementIdx> seeds,
                    const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& marks) {
  const std::vector<std::uint8_t> reached = reaching_by_search(closure, first, seeds, marks.size());
  for (std::size_t e = 0; e < marks.size(); ++e) {
    const bool expected = before[e] != 0 || reached[e] != 0;
    if ((marks[e] != 0) != expected) {
      throw index::InternalError("mark_reaching: the marks differ from a search over the subtypes");
    }
  }
}
#endif

// `mark_reaching_unchecked`; builds with checks compare its marks with a
// search over the subtypes.
void mark_reaching(const SupertypeClosure& closure, ElementIdx first, std::span<const ElementIdx> seeds,
                   std::vector<std::uint8_t>& marks) {
#ifndef NDEBUG
  const std::vector<std::uint8_t> was = marks;
#endif
  mark_reaching_unchecked(closure, first, seeds, marks);
#ifndef NDEBUG
  check_reaching(closure, first, seeds, was, marks);
#endif
}

// Marks in `changed` the scopes whose own layer entries differ between two
// tables over the same base, and every later element (from `first` on)
// that reaches one of them in `closure`; `changed` holds already every
// element reaching one whose supertypes changed. False when the tables do
// not share their base.
// Marks in `changed` the scopes of `scopes` and every later element (from
// `first` on) that reaches one of them in `closure`; `changed` holds
// already every element reaching one whose supertypes changed.
void mark_scopes_reaching(std::span<const ElementIdx> scopes, const SupertypeClosure& closure, ElementIdx first,
                          std::vector<std::uint8_t>& changed) {
  const auto n = static_cast<ElementIdx>(changed.size());
  std::vector<ElementIdx> marked;
  for (const ElementIdx scope : scopes) {
    if (scope >= n || changed[scope] != 0) continue;
    changed[scope] = 1;
    marked.push_back(scope);
  }
  if (marked.empty()) return;
  // What already reaches an element whose supertypes changed is marked: only
  // what reaches a newly marked scope is looked for.
  mark_reaching(closure, first, marked, changed);
}

bool mark_changed_scopes(const ScopeMemberTable& before, const ScopeMemberTable& after, const SupertypeClosure& closure,
                         ElementIdx first, std::vector<std::uint8_t>& changed) {
  const auto scopes = scopes_with_changed_entries(before, after);
  if (!scopes) return false;
  mark_scopes_reaching(*scopes, closure, first, changed);
  return true;
}

// Whether an element inherits the same entries under representative `a`
// of one table as under representative `b` of another (none: nothing).
bool same_inherited_entries(const InheritanceTable& before, std::optional<ElementIdx> a,
                            const InheritanceTable& after, std::optional<ElementIdx> b) {
  if (a && b) return same_scope_entries(before.members, *a, after.members, *b);
  if (a) return before.members.entries(*a).empty();
  if (b) return after.members.entries(*b).empty();
  return true;
}

bool count_step(std::uint64_t& counter) noexcept {
  if (counter == UINT64_MAX) return false;
  ++counter;
  return true;
}

// A list at least this many times shorter than the range of its values is
// sorted; a longer one is marked over the range and read back in one pass,
// which costs less than the sort.
constexpr std::size_t kSparseValues = 16;

// Puts `values` in order without repeats, as a sort and `std::unique`
// would. `marks` is the scratch of the marked pass.
void order_distinct(std::vector<std::uint32_t>& values, std::vector<std::uint8_t>& marks) {
  if (values.size() < 2) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const std::size_t range = std::size_t{*high} - *low + 1;
  if (values.size() * kSparseValues < range) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return;
  }
  const std::uint32_t first = *low;
  marks.assign(range, 0);
  for (const std::uint32_t v : values) marks[v - first] = 1;
  values.clear();
  for (std::size_t i = 0; i < range; ++i) {
    if (marks[i] != 0) values.push_back(static_cast<std::uint32_t>(first + i));
  }
}

// Whether a value repeats in `values`.
bool any_repeats(std::span<const std::uint32_t> values) {
  if (values.size() < 2) return false;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const std::size_t range = std::size_t{*high} - *low + 1;
  if (values.size() > range) return true;
  if (values.size() * kSparseValues < range) {
    std::vector<std::uint32_t> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  }
  std::vector<std::uint8_t> seen(range, 0);
  for (const std::uint32_t v : values) {
    std::uint8_t& mark = seen[v - *low];
    if (mark != 0) return true;
    mark = 1;
  }
  return false;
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
    for (std::uint32_t r = 0; r < references_.size(); ++r) {
      if (references_[r].kind == ReferenceKind::AliasBinding) alias_rows_.push_back(r);
    }
  }

  Indexed<NameResolutionOutput> run() {
    if (elements_.size() > UINT32_MAX - 3 || references_.size() > UINT32_MAX - 3) return StorageError::capacity();
    n_ = static_cast<std::uint32_t>(elements_.size());
    for (const lower::ReferenceRow& row : references_) {
      if (row.element >= n_) return StorageError::invalid();
    }
    if (base_ != nullptr && (base_->elements > n_ || base_->references > references_.size())) {
      return StorageError::invalid();
    }
    take_model_tables();
    if (!model_tables_->owners_first) {
      auto order = base_ != nullptr ? later_owners_first_order() : owners_first_order(elements_);
      if (!order.ok()) return order.error();
      model_tables_->owners_first = std::move(order).value();
    }
    if (auto error = set_up()) return *error;

    auto imports = import_fixed_point();
    if (!imports.ok()) return imports.error();
    if (cancelled_) return cancelled_output();
    if (!imports.value()) {
      give_up_imports();
    } else if (auto error = rebuild_inheritable()) {
      return *error;
    } else if (auto error = type_relationships()) {
      return *error;
    } else if (auto error = qualifier_sets()) {
      return *error;
    } else {
      auto names = name_fixed_point();
      if (!names.ok()) return names.error();
      if (cancelled_) return cancelled_output();
      if (!names.value()) {
        give_up_names();
      } else if (auto error = late_passes()) {
        return *error;
      }
    }
    if (auto error = segment_outcomes()) return *error;
    return finish();
  }

 private:
  using Error = std::optional<StorageError>;

  // -------------------------------------------------------------------------
  // Stage 1: set-up

  Error set_up() {
    if (!model_tables_->membership) {
      auto membership = base_ != nullptr ? build_membership_info(elements_, t_.memberships,
                                                                 base_->results->membership, base_->memberships)
                                         : build_membership_info(elements_, t_.memberships);
      if (!membership.ok()) return membership.error();
      model_tables_->membership = std::move(membership).value();
    }
    out_.membership = *model_tables_->membership;
    if (seed_.outcomes.size() > references_.size()) {
      throw index::InternalError("resolve_names: more seeded outcomes than references");
    }
    seeded_ = static_cast<std::uint32_t>(seed_.outcomes.size());
    if (base_ != nullptr && seeded_ != base_->references) {
      throw index::InternalError("resolve_names: the seed does not cover the frozen library's references");
    }
    out_.outcomes.assign(references_.size(), ReferenceOutcome::pending());
    std::copy(seed_.outcomes.begin(), seed_.outcomes.end(), out_.outcomes.begin());
    if (seed_.effective_names) {
      if (seed_.effective_names->size() != n_) return StorageError::invalid();
      out_.effective_names = *seed_.effective_names;
      take_last_names();
    } else if (auto error = recompute_effective_names()) {
      return error;
    }
    if (auto error = build_own_tables()) return error;
    if (auto error = collect_groups()) return error;
    extra_ = seed_.import_entries;
    extra_.insert(extra_.end(), request_.extra_member_pairs.begin(), request_.extra_member_pairs.end());
    auto others = build_scope_member_table(extra_);
    if (!others.ok()) return others.error();
    origins_.others = std::move(others).value();
    auto imported = build_layered_scope_member_table(base_ != nullptr ? base_->imported_all : nullptr, extra_);
    if (!imported.ok()) return imported.error();
    out_.imported_members = std::move(imported).value();
    auto imported_public = build_layered_scope_member_table(base_ != nullptr ? base_->imported_public : nullptr, {});
    if (!imported_public.ok()) return imported_public.error();
    out_.imported_public_members = std::move(imported_public).value();
    // The imports start where the previous run's ended (over the same base
    // and the same extra members, which its tables hold).
    if (NameResolutionStart* start = seed_.start;
        start != nullptr && start->imported_all.base() == out_.imported_members.base() &&
        start->imported_public.base() == out_.imported_public_members.base()) {
      out_.imported_members = std::move(start->imported_all);
      out_.imported_public_members = std::move(start->imported_public);
      origins_.contributions = std::move(start->origins.contributions);
      origins_.importers = std::move(start->origins.importers);
      started_ = true;
    }
    if (base_ != nullptr) {
      import_base_.all = base_->imported_all;
      import_base_.public_members = base_->imported_public;
      import_base_.elements = first_;
      import_base_.memo = base_->memo;
      import_base_.children_all = base_->child_namespaces(true);
      import_base_.children_public = base_->child_namespaces(false);
    }
    scratch_.pool = seed_.candidates;
    // Over a frozen library the closures take only the later elements'
    // relationships: the library's seeded ones are set aside and joined
    // again in the output.
    if (base_ != nullptr) {
      const auto library_count = static_cast<std::size_t>(std::count_if(
          seed_.derived.begin(), seed_.derived.end(), [&](const ImpliedRelationship& r) { return r.source < first_; }));
      library_derived_.reserve(library_count);
      later_derived_.reserve(seed_.derived.size() - library_count);
      for (const ImpliedRelationship& relation : seed_.derived) {
        (relation.source < first_ ? library_derived_ : later_derived_).push_back(relation);
      }
    }
    return std::nullopt;
  }

  // The seeded relationships the closures read: over a frozen library, those
  // of the later elements.
  const std::vector<ImpliedRelationship>& seed_derived() const noexcept {
    return base_ != nullptr ? later_derived_ : seed_.derived;
  }

  // The two own-member tables are independent: over many elements, and
  // with threads to spare, they are built side by side.
  static constexpr std::uint32_t kParallelOwnTables = 4096;

  NameRunCache& run_cache() noexcept { return seed_.run_cache != nullptr ? *seed_.run_cache : local_cache_; }

  // The model tables of the build's previous run when they were made over
  // this model, seed and library; else new ones.
  void take_model_tables() {
    std::shared_ptr<NameRunModelTables>& kept = run_cache().model_tables;
    const auto seeded = static_cast<std::uint32_t>(std::min<std::size_t>(seed_.outcomes.size(), UINT32_MAX));
    if (!kept || !kept->made_over(t_, seeded, base_)) {
      kept = std::make_shared<NameRunModelTables>();
      kept->tables = &t_;
      kept->elements = t_.elements.size();
      kept->references = t_.references.size();
      kept->memberships = t_.memberships.size();
      kept->seeded = seeded;
      kept->base = base_;
    }
    model_tables_ = kept;
  }

  // The reference groups, as the previous run of the build collected them
  // when it had the same references and seeded count. Over a frozen library
  // its imports are in the base tables already, so it classifies none.
  Error collect_groups() {
    NameRunCache& cache = run_cache();
    if (!cache.groups || cache.group_tables != &t_ || cache.group_references != references_.size() ||
        cache.group_seeded != seeded_ || cache.group_base != base_) {
      cache.groups.reset();
      ReferenceGroups groups = collect_reference_groups(references_, seeded_);
      if (base_ != nullptr) std::erase_if(groups.classified, [&](std::uint32_t p) { return p < seeded_; });
      cache.groups = std::move(groups);
      cache.group_tables = &t_;
      cache.group_references = references_.size();
      cache.group_seeded = seeded_;
      cache.group_base = base_;
    }
    groups_ = *cache.groups;
    return std::nullopt;
  }

  // The own-member tables over the current effective names: those of the
  // build's last run or iteration when the names are the same, else updated
  // where names changed.
  Error build_own_tables() {
    const bool parallel = n_ - first_ >= kParallelOwnTables && tbb::this_task_arena::max_concurrency() > 1;
    auto built = run_cache().own_tables.build(t_, out_.effective_names, out_.membership, seed_.excluded_elements,
                                              first_, base_ != nullptr ? base_->own_all : nullptr,
                                              base_ != nullptr ? base_->own_public : nullptr, parallel);
    if (!built.ok()) return built.error();
    out_.own_members = std::move(built.value().all);
    out_.own_public_members = std::move(built.value().visible);
    ++names_generation_;
    return rebuild_inheritable();
  }

  // What a type hands down to its subtypes: its own members and, for a
  // name it does not declare, what its public imports bring (KerML inherits
  // every non-private membership, imported ones included). Built only when
  // a type of the walked elements imports publicly; else the own members.
  Error rebuild_inheritable() {
    inheritable_merged_ = false;
    const ScopeMemberTable& imported = out_.imported_public_members;
    const ScopeMemberTable& own = out_.own_members;
    std::vector<ScopeMemberPair> pairs;
    const auto& keys = imported.keys();
    // The keys come by scope: whether a scope is a type of the walked
    // elements is asked once for its run of keys.
    std::uint32_t run_code = 0;
    bool run_types = false;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto scope = keys[k].scope_element();
      if (k == 0 || keys[k].scope_code != run_code) {
        run_code = keys[k].scope_code;
        run_types = scope && *scope >= first_ && *scope < n_ && kind_is_type(elements_[*scope].kind);
      }
      if (!run_types) continue;
      if (!own.lookup(*scope, keys[k].name).empty()) continue;
      for (const ElementIdx m : imported.members_at(k)) pairs.push_back(ScopeMemberPair{keys[k], m});
    }
    if (pairs.empty()) return std::nullopt;
    for (std::size_t k = 0; k < own.keys().size(); ++k) {
      for (const ElementIdx m : own.members_at(k)) pairs.push_back(ScopeMemberPair{own.keys()[k], m});
    }
    auto built = build_layered_scope_member_table(own.base(), std::move(pairs));
    if (!built.ok()) return built.error();
    inheritable_ = std::move(built).value();
    inheritable_merged_ = true;
    return std::nullopt;
  }

  const ScopeMemberTable& inheritable() const noexcept {
    return inheritable_merged_ ? inheritable_ : out_.own_members;
  }

  // The effective names over the current outcomes: over a frozen library,
  // its elements keep theirs. `names_generation_` counts the changes.
  Error recompute_effective_names() {
    // The names read only the outcomes of their sources: when those agree
    // with what they were when the names were last made, the names stand,
    // and when some differ, only the names that follow those are made again.
    if (name_sources_known_) {
      changed_name_sources();
      if (changed_sources_.empty()) return std::nullopt;
      update_effective_names();
#ifndef NDEBUG
      // Builds with checks make every name again and compare.
      if (auto error = check_updated_effective_names()) return error;
#endif
      return std::nullopt;
    }
    if (base_ == nullptr) {
      auto names = compute_later_effective_names(t_, out_.outcomes, request_.result_name, LeadingEffectiveNames{},
                                                 &name_sources_);
      if (!names.ok()) return names.error();
      take_name_sources();
      if (names.value() == out_.effective_names) return std::nullopt;
      out_.effective_names = std::move(names).value();
      ++names_generation_;
      return std::nullopt;
    }
    // The library's rows are final: once they lead the table, only the
    // later rows are made and compared.
    const std::span<const EffectiveName> library = base_->results->effective_names;
    auto later = compute_later_effective_names(t_, out_.outcomes, request_.result_name,
                                               LeadingEffectiveNames{library, base_->references, base_->memberships},
                                               &name_sources_);
    if (!later.ok()) return later.error();
    take_name_sources();
    std::vector<EffectiveName>& names = out_.effective_names;
    if (!library_names_lead_) {
      library_names_lead_ =
          names.size() >= library.size() && std::equal(library.begin(), library.end(), names.begin());
    }
    const std::vector<EffectiveName>& rows = later.value();
    if (library_names_lead_ && names.size() == library.size() + rows.size() &&
        std::equal(rows.begin(), rows.end(), names.begin() + static_cast<std::ptrdiff_t>(library.size()))) {
      return std::nullopt;
    }
    if (!library_names_lead_) {
      names.assign(library.begin(), library.end());
      library_names_lead_ = true;
    }
    names.resize(library.size());
    names.insert(names.end(), rows.begin(), rows.end());
    ++names_generation_;
    return std::nullopt;
  }

  // The names' sources as the previous run of the build left them, when the
  // seed's names are the names that run ended with: the names are then
  // made again only where those sources' outcomes differ, instead of all
  // of them at the first change. Taken once: a run that does not finish
  // leaves none behind.
  void take_last_names() {
    NameRunModelTables& model = *model_tables_;
    if (!model.names_known) return;
    model.names_known = false;
    const std::vector<EffectiveName>& names = out_.effective_names;
    if (names.size() != n_ || model.later_names.size() != n_ - first_ ||
        !std::equal(model.later_names.begin(), model.later_names.end(), names.begin() + first_)) {
      return;
    }
    if (base_ != nullptr) {
      const std::span<const EffectiveName> library = base_->results->effective_names;
      if (library.size() != first_ || !std::equal(library.begin(), library.end(), names.begin())) return;
      library_names_lead_ = true;
    }
    name_sources_ = std::move(model.name_sources);
    name_source_outcomes_ = std::move(model.name_source_outcomes);
    name_sources_known_ = name_sources_.size() == name_source_outcomes_.size();
  }

  // Hands the names' sources to the next run of the build.
  void keep_last_names() {
    NameRunModelTables& model = *model_tables_;
    model.names_known = false;
    if (!name_sources_known_ || out_.effective_names.size() != n_) return;
    model.name_sources = std::move(name_sources_);
    model.name_source_outcomes = std::move(name_source_outcomes_);
    model.later_names.assign(out_.effective_names.begin() + first_, out_.effective_names.end());
    model.names_known = true;
  }

  // Keeps what the outcomes of the names' sources say now.
  void take_name_sources() {
    name_source_outcomes_.resize(name_sources_.size());
    for (std::size_t i = 0; i < name_sources_.size(); ++i) {
      const ReferenceOutcome& outcome = out_.outcomes[name_sources_[i]];
      name_source_outcomes_[i] = NameSourceOutcome{outcome.tag, outcome.is_resolved() ? outcome.target : 0};
    }
    name_sources_known_ = true;
  }

#ifndef NDEBUG
  // What a computation of every name gives, against the updated table.
  Error check_updated_effective_names() const {
    std::vector<EffectiveName> whole;
    if (base_ == nullptr) {
      auto names = compute_later_effective_names(t_, out_.outcomes, request_.result_name, LeadingEffectiveNames{});
      if (!names.ok()) return names.error();
      whole = std::move(names).value();
    } else {
      const std::span<const EffectiveName> library = base_->results->effective_names;
      auto later = compute_later_effective_names(t_, out_.outcomes, request_.result_name,
                                                 LeadingEffectiveNames{library, base_->references, base_->memberships});
      if (!later.ok()) return later.error();
      whole.assign(library.begin(), library.end());
      whole.insert(whole.end(), later.value().begin(), later.value().end());
    }
    if (whole != out_.effective_names) {
      throw index::InternalError("recompute_effective_names: the updated names differ from the names made whole");
    }
    return std::nullopt;
  }
#endif

  // The sources (positions in `name_sources_`) whose outcomes differ from
  // what they were when the names were last made, into `changed_sources_`.
  void changed_name_sources() {
    changed_sources_.clear();
    for (std::uint32_t i = 0; i < name_sources_.size(); ++i) {
      const ReferenceOutcome& outcome = out_.outcomes[name_sources_[i]];
      const NameSourceOutcome& was = name_source_outcomes_[i];
      if (outcome.tag != was.tag || (outcome.is_resolved() && outcome.target != was.target)) {
        changed_sources_.push_back(i);
      }
    }
  }

  // Makes again the names of the features whose sources changed
  // (`changed_sources_`) and of every feature named after one of them, at
  // directly or along a chain: the others follow sources that did not change,
  // so their names stand. What a computation of every name gives: a
  // feature named after another takes the names at the end of its chain (a
  // library feature's, those of a feature named otherwise, or what a source
  // that names no feature leaves), and the features on a chain that closes
  // on itself, or waiting for one, do not converge.
  void update_effective_names() {
    const std::span<const EffectiveName> library =
        base_ != nullptr ? std::span<const EffectiveName>(base_->results->effective_names)
                         : std::span<const EffectiveName>();
    const std::size_t lead = library.size();
    std::vector<EffectiveName>& names = out_.effective_names;
    const auto feature_of = [&](std::uint32_t i) { return references_[name_sources_[i]].element; };
    // The feature source i's outcome names, if any.
    const auto named_feature = [&](std::uint32_t i) -> ElementIdx {
      const ReferenceOutcome& outcome = out_.outcomes[name_sources_[i]];
      if (!outcome.is_resolved() || outcome.target >= n_ || !lower::is_feature_kind(elements_[outcome.target].kind)) {
        return kNoTarget;
      }
      return outcome.target;
    };
    // Per later feature a source names, the sources naming it, in their
    // order: counted by feature (features below `lead` name none).
    const std::size_t later = n_ > lead ? n_ - lead : 0;
    std::vector<std::uint32_t> follower_start(later + 1, 0);
    for (std::uint32_t i = 0; i < name_sources_.size(); ++i) {
      const ElementIdx target = named_feature(i);
      if (target != kNoTarget && target >= lead) ++follower_start[target - lead + 1];
    }
    for (std::size_t f = 1; f <= later; ++f) follower_start[f] += follower_start[f - 1];
    std::vector<std::uint32_t> followers(follower_start[later]);
    {
      std::vector<std::uint32_t> next(follower_start.begin(), follower_start.end() - 1);
      for (std::uint32_t i = 0; i < name_sources_.size(); ++i) {
        const ElementIdx target = named_feature(i);
        if (target != kNoTarget && target >= lead) followers[next[target - lead]++] = i;
      }
    }
    const auto followers_of = [&](ElementIdx feature) {
      if (feature < lead || feature >= n_) return std::span<const std::uint32_t>();
      const std::uint32_t begin = follower_start[feature - lead];
      return std::span<const std::uint32_t>(followers).subspan(begin, follower_start[feature - lead + 1] - begin);
    };
    // The sources whose features are named again, each feature once (a
    // feature has one source), and the slot of each such feature.
    // (Every feature and every named target is an element of the run.)
    constexpr std::uint32_t kNoSlot = UINT32_MAX;
    std::vector<std::uint32_t> affected = changed_sources_;
    std::vector<std::uint32_t> slot_of(n_, kNoSlot);
    for (std::uint32_t k = 0; k < affected.size(); ++k) {
      std::uint32_t& slot = slot_of[feature_of(affected[k])];
      if (slot == kNoSlot) slot = k;
    }
    for (std::size_t at = 0; at < affected.size(); ++at) {
      for (const std::uint32_t follower : followers_of(feature_of(affected[at]))) {
        std::uint32_t& slot = slot_of[feature_of(follower)];
        if (slot != kNoSlot) continue;
        slot = static_cast<std::uint32_t>(affected.size());
        affected.push_back(follower);
      }
    }
    // Each affected feature's names: final where its source names no later
    // feature, else those at the end of its chain.
    constexpr std::uint8_t kOpen = 0;
    constexpr std::uint8_t kWalking = 1;
    constexpr std::uint8_t kNamed = 2;
    std::vector<EffectiveName> made(affected.size());
    std::vector<ElementIdx> awaited(affected.size(), kNoTarget);
    std::vector<std::uint8_t> state(affected.size(), kOpen);
    for (std::size_t k = 0; k < affected.size(); ++k) {
      const std::uint32_t source = name_sources_[affected[k]];
      const NameOrigin origin = references_[source].kind == ReferenceKind::Redefinition ? NameOrigin::Redefinition
                                                                                       : NameOrigin::Performed;
      made[k].origin = origin;
      const ElementIdx target = named_feature(affected[k]);
      if (target == kNoTarget) {
        const NameSlot slot = out_.outcomes[source].tag == ReferenceOutcomeTag::NotConverged ? NameSlot::NotConverged
                                                                                            : NameSlot::Unresolved;
        made[k].name_state = slot;
        made[k].short_state = slot;
        state[k] = kNamed;
      } else if (target < lead) {
        made[k] = library[target];
        made[k].origin = origin;
        state[k] = kNamed;
      } else {
        awaited[k] = target;
      }
    }
    std::vector<std::uint32_t> path;
    for (std::uint32_t k = 0; k < affected.size(); ++k) {
      if (state[k] != kOpen) continue;
      path.clear();
      const EffectiveName* end = nullptr;
      for (std::uint32_t at = k;;) {
        state[at] = kWalking;
        path.push_back(at);
        const std::uint32_t next = slot_of[awaited[at]];
        if (next == kNoSlot) {
          end = &names[awaited[at]];
          break;
        }
        if (state[next] == kNamed) {
          end = &made[next];
          break;
        }
        // Met on this walk: a cycle.
        if (state[next] == kWalking) break;
        at = next;
      }
      for (const std::uint32_t p : path) {
        const NameOrigin origin = made[p].origin;
        if (end != nullptr) {
          made[p] = *end;
        } else {
          made[p] = EffectiveName{};
          made[p].name_state = NameSlot::NotConverged;
          made[p].short_state = NameSlot::NotConverged;
        }
        made[p].origin = origin;
        state[p] = kNamed;
      }
    }
    bool changed = false;
    for (std::size_t k = 0; k < affected.size(); ++k) {
      EffectiveName& row = names[feature_of(affected[k])];
      if (row == made[k]) continue;
      row = made[k];
      changed = true;
    }
    if (changed) ++names_generation_;
    for (const std::uint32_t i : changed_sources_) {
      const ReferenceOutcome& outcome = out_.outcomes[name_sources_[i]];
      name_source_outcomes_[i] = NameSourceOutcome{outcome.tag, outcome.is_resolved() ? outcome.target : 0};
    }
  }

  // What the by-name step reads over a frozen library; null without one.
  const LaterReferences* later_references() {
    if (base_ == nullptr) return nullptr;
    later_references_ = LaterReferences{seeded_, out_.membership};
    return &later_references_;
  }

  // `owners_first_order` of the later elements alone: over a frozen
  // library, no later element is owned by a library element.
  Indexed<std::vector<ElementIdx>> later_owners_first_order() const {
    std::vector<std::uint32_t> depth(n_ - first_, UINT32_MAX);
    std::vector<ElementIdx> path;
    std::uint32_t deepest = 0;
    for (ElementIdx e = first_; e < n_; ++e) {
      if (depth[e - first_] != UINT32_MAX) continue;
      path.clear();
      ElementIdx at = e;
      std::uint32_t next = 0;
      while (true) {
        if (depth[at - first_] == UINT32_MAX - 1) return StorageError::invalid();
        if (depth[at - first_] != UINT32_MAX) {
          next = depth[at - first_] + 1;
          break;
        }
        depth[at - first_] = UINT32_MAX - 1;
        path.push_back(at);
        const auto& owner = elements_[at].owner;
        if (!owner) break;
        if (*owner >= n_) return StorageError::invalid();
        if (*owner < first_) throw index::InternalError("a workspace element is owned by a library element");
        at = *owner;
      }
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        depth[*it - first_] = next++;
        deepest = std::max(deepest, depth[*it - first_]);
      }
    }
    std::vector<std::uint32_t> starts(std::size_t{deepest} + 2, 0);
    for (ElementIdx e = first_; e < n_; ++e) ++starts[depth[e - first_] + 1];
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    std::vector<ElementIdx> order(n_ - first_);
    for (ElementIdx e = first_; e < n_; ++e) order[starts[depth[e - first_]]++] = e;
    return order;
  }

  // The redefinitions by a feature of another name, over the current
  // outcomes (and, over a frozen library, the library's): what they
  // redefine is left out of what their owners inherit.
  void note_renamed(InheritanceTable& table) const {
    // The redefinitions whose outcomes the seed gave (over a frozen
    // library, the library's, which its record holds) are gathered once.
    if (!seeded_redefinitions_) {
      seeded_redefinitions_.emplace();
      for (std::uint32_t r = 0; base_ == nullptr && r < seeded_ && r < out_.outcomes.size(); ++r) {
        if (references_[r].kind == ReferenceKind::Redefinition && out_.outcomes[r].is_resolved()) {
          seeded_redefinitions_->emplace_back(references_[r].element, out_.outcomes[r].target);
        }
      }
    }
    std::vector<std::pair<ElementIdx, ElementIdx>> pairs = *seeded_redefinitions_;
    for (const std::uint32_t p : groups_.redefinitions) {
      if (out_.outcomes[p].is_resolved()) pairs.emplace_back(references_[p].element, out_.outcomes[p].target);
    }
    // The renamed redefinitions read the pairs and the effective names
    // alone: while neither changed, the last ones stand.
    RenamedMemo& memo = renamed_memo_;
    if (memo.made && memo.generation == names_generation_ && memo.pairs == pairs) {
      table.assign_renamed(memo.renamed);
      return;
    }
    std::vector<RenamedRedefinition> renamed = renamed_redefinitions(elements_, out_.effective_names, pairs);
    if (base_ != nullptr && base_->results != nullptr && !base_->results->inheritance.renamed.empty()) {
      const auto& library = base_->results->inheritance.renamed;
      const auto middle = static_cast<std::ptrdiff_t>(renamed.size());
      renamed.insert(renamed.end(), library.begin(), library.end());
      std::inplace_merge(renamed.begin(), renamed.begin() + middle, renamed.end());
      renamed.erase(std::unique(renamed.begin(), renamed.end()), renamed.end());
    }
    memo.made = true;
    memo.generation = names_generation_;
    memo.pairs = std::move(pairs);
    memo.renamed = renamed;
    table.assign_renamed(std::move(renamed));
  }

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

  // The scopes where what `before` and `after` leave out by renamed
  // redefinitions may differ: the owners of the redefinitions that came or
  // went, and the scopes inheriting their features (of many changes, every
  // later element reaching such an owner in `closure`).
  void mark_changed_renamed(const InheritanceTable& before, const InheritanceTable& after,
                            const SupertypeClosure& closure, std::vector<std::uint8_t>& marks) const {
    if (before.renamed == after.renamed) return;
    std::vector<RenamedRedefinition> changed;
    std::set_symmetric_difference(before.renamed.begin(), before.renamed.end(), after.renamed.begin(),
                                  after.renamed.end(), std::back_inserter(changed));
    marks.resize(n_, 0);
    std::vector<ElementIdx> queue;
    for (const RenamedRedefinition& r : changed) {
      if (r.owner < first_ || r.owner >= n_) continue;
      marks[r.owner] = 1;
      queue.push_back(r.owner);
    }
    // A library's renamed redefinitions are those of every build on it.
    if (queue.empty()) return;
    if (changed.size() <= kFewRenamedChanges) {
      // A few: the scopes whose rows, in either table, hold one of their
      // features (each representative's rows read once).
      // Per later representative (a later element never shares a library
      // element's) and table: 0 not known, 1 no, 2 yes.
      std::vector<std::array<std::uint8_t, 2>> holds(n_ - first_, {0, 0});
      // Read for every later element, twice: the rows are searched only for
      // a representative not seen yet, apart from the check of its mark.
      const auto find_holds = [&](const InheritanceTable& table, ElementIdx representative) -> std::uint8_t {
        const bool found = std::any_of(changed.begin(), changed.end(), [&](const RenamedRedefinition& r) {
          const auto members = table.members.lookup(representative, r.name);
          return std::find(members.begin(), members.end(), r.feature) != members.end();
        });
        return found ? 2 : 1;
      };
      const auto holds_one = [&](const InheritanceTable& table, std::size_t side,
                                 const std::optional<ElementIdx>& representative) {
        if (!representative || *representative < first_ || *representative >= n_) return false;
        std::uint8_t& known = holds[*representative - first_][side];
        if (known == 0) known = find_holds(table, *representative);
        return known == 2;
      };
      // The representatives are read from the rows as they stand where both
      // tables have them.
      const std::optional<ElementIdx>* was = before.representatives.held().data();
      const std::optional<ElementIdx>* now = after.representatives.held().data();
      const std::size_t common =
          std::min({std::size_t{n_}, before.representatives.held().size(), after.representatives.held().size()});
      ElementIdx e = first_;
      for (; e < common; ++e) {
        if (marks[e] == 0 && (holds_one(before, 0, was[e]) || holds_one(after, 1, now[e]))) marks[e] = 1;
      }
      for (; e < n_; ++e) {
        if (marks[e] == 0 &&
            (holds_one(before, 0, before.representative(e)) || holds_one(after, 1, after.representative(e)))) {
          marks[e] = 1;
        }
      }
      return;
    }
    mark_reaching(closure, first_, queue, marks);
  }

  // Every set of tables is new to the lookups' memo: the tables it points
  // to may have been rebuilt in place since the last one.
  ScopeTables tables(const InheritanceTable* linked) const {
    ScopeTables tables = scope_tables_of(out_);
    tables.inheritance = linked;
    tables.import_origins = &origins_;
    tables.epoch = ++epoch_;
    return tables;
  }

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

  Error resolve_in(SlotContext& context, std::uint32_t position, MemberKindFilter mode, const ScopeTables& tables) {
    if (!count_step(context.resolutions)) return StorageError::capacity();
    context.scratch.reads = context.reads;
    auto outcome = resolve_reference(model_, references_[position], mode, tables, context.scratch);
    context.scratch.reads = nullptr;
    if (!outcome.ok()) return outcome.error();
    out_.outcomes[position] = outcome.value();
    return std::nullopt;
  }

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

  // Builds with checks compare the run of every kept slot with the one it
  // was kept from.
  void check_kept_runs([[maybe_unused]] std::size_t slots, [[maybe_unused]] const FixedPointReads* reads,
                       [[maybe_unused]] const KeptSlots* kept) const {
#ifndef NDEBUG
    if (kept == nullptr || reads == nullptr) return;
    if (reads->ends.size() != slots) throw index::InternalError("run_slots: a slot without its run of scopes");
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (kept->keep[slot] == 0) continue;
      const auto made = reads->run(slot);
      const auto from = kept->reads.run(slot);
      if (!std::equal(made.begin(), made.end(), from.begin(), from.end())) {
        throw index::InternalError("run_slots: a kept slot's run of scopes differs from the one it was kept from");
      }
    }
#endif
  }

  // Whether no position repeats across the lists.
  static bool distinct_positions(std::span<const std::uint32_t> positions) { return !any_repeats(positions); }

  // Resolves each reference of `positions` with `mode` in `tables` (those
  // under a specialization cycle, with `cycles`, do not converge): each
  // looks up its own name only, so they may run in chunks.
  Error resolve_each(std::span<const std::uint32_t> positions, MemberKindFilter mode, const ScopeTables& tables,
                     bool cycles) {
    const bool distinct = positions.size() >= kChunkedSlots &&
                          distinct_positions(positions);
    return resolve_slots(positions, distinct, mode, tables, cycles);
  }

  // The same, with `distinct` known: whether no position repeats.
  Error resolve_slots(std::span<const std::uint32_t> positions, bool distinct, MemberKindFilter mode,
                      const ScopeTables& tables, bool cycles) {
    return run_slots(positions, distinct, nullptr, [&](std::size_t at, SlotContext& context) -> Error {
      const std::uint32_t p = positions[at];
      if (!cycles || !under_cycle(p)) return resolve_in(context, p, mode, tables);
      out_.outcomes[p] = ReferenceOutcome::not_converged();
      return std::nullopt;
    });
  }

  Error resolve_path(std::uint32_t position, const ScopeTables& tables) {
    if (!count_step(out_.counts.resolutions)) return StorageError::capacity();
    std::vector<ReferenceOutcome> segments;
    auto outcome = resolve_reference_path(model_, references_[position], out_.outcomes, tables, scratch_, &segments);
    if (!outcome.ok()) return outcome.error();
    out_.outcomes[position] = outcome.value();
    out_.segment_outcomes[position] = std::move(segments);
    return std::nullopt;
  }

  // Whether some owner of the reference's element lies on a
  // specialization cycle.
  bool under_cycle(std::uint32_t position) const {
    return under_cycle_[references_[position].element] != 0;
  }

  // Per element, 1 when one of its owners (not itself) is marked.
  std::vector<std::uint8_t> owner_marks(const std::vector<std::uint8_t>& marks) const {
    std::vector<std::uint8_t> below(n_, 0);
    for (const ElementIdx e : *model_tables_->owners_first) {
      const auto& owner = elements_[e].owner;
      if (owner) below[e] = (marks[*owner] != 0 || below[*owner] != 0) ? 1 : 0;
    }
    return below;
  }

  void mark_not_converged(const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t p : positions) out_.outcomes[p] = ReferenceOutcome::not_converged();
  }

  ClosureInputs closure_inputs(std::span<const ImpliedRelationship> derived, const GeneralPairs* pairs,
                               std::shared_ptr<const SupertypeClosure> base = nullptr) const {
    ClosureInputs inputs{elements_, references_, out_.outcomes, derived, pairs, seed_.library_memo,
                         seed_.library_elements};
    inputs.alias_rows = &alias_rows_;
    if (base_ != nullptr) {
      inputs.memo = nullptr;
      inputs.library = 0;
      inputs.base = std::move(base);
      inputs.first_reference = seeded_;
    }
    return inputs;
  }

  // The frozen library's closure of the kind; null without a frozen library.
  Indexed<std::shared_ptr<const SupertypeClosure>> frozen_closure(FrozenClosure kind) {
    if (base_ == nullptr) return std::shared_ptr<const SupertypeClosure>();
    return base_->closure(kind);
  }

  // The targets the alias bindings hold now (none while unresolved).
  std::vector<ElementIdx> alias_targets() const {
    std::vector<ElementIdx> targets;
    targets.reserve(alias_rows_.size());
    for (const std::uint32_t r : alias_rows_) {
      const ReferenceOutcome& outcome = out_.outcomes[r];
      targets.push_back(outcome.is_resolved() ? outcome.target : kNoTarget);
    }
    return targets;
  }

  Error check_alias_cycles() {
    if (groups_.alias_bindings.empty()) return std::nullopt;
    // A check over the bindings the last one left finds nothing to mark:
    // every chain it marked no longer resolves, and no other chain meets a
    // cycle.
    std::vector<ElementIdx> targets = alias_targets();
    if (!request_.resolve_all_names && checked_alias_targets_ && *checked_alias_targets_ == targets) {
      return std::nullopt;
    }
    auto cycle = find_alias_cycle_members(n_, references_, out_.outcomes, &alias_rows_);
    if (!cycle.ok()) return cycle.error();
    const auto& members = cycle.value();
    bool marked = false;
    for (const std::uint32_t p : groups_.alias_bindings) {
      if (std::binary_search(members.begin(), members.end(), references_[p].element)) {
        marked = marked || out_.outcomes[p].tag != ReferenceOutcomeTag::NotConverged;
        out_.outcomes[p] = ReferenceOutcome::not_converged();
      }
    }
    checked_alias_targets_ = marked ? alias_targets() : std::move(targets);
    return std::nullopt;
  }

  // -------------------------------------------------------------------------
  // Stage 2: imports

  Indexed<bool> import_fixed_point() {
    const std::uint64_t cap = request_.iteration_cap ? *request_.iteration_cap : 0;
    std::uint64_t bound = cap;
    if (!request_.iteration_cap) {
      auto computed = name_resolution_iteration_cap(t_);
      if (!computed.ok()) return computed.error();
      bound = computed.value();
    }
    const InheritanceTable* linked = seed_.linked;
    index::StateRepeatDetector<ImportState> repeats;
    // What an import of a namespace brought holds while what it read
    // stands; the caller's cache carries it over from the previous run.
    ImportContributionCache local;
    ImportContributionCache& contributions = seed_.import_cache != nullptr ? *seed_.import_cache : local;
    bool same_inheritance = false;
    for (std::uint64_t k = 0; k < bound; ++k) {
      if (cancel_requested()) return false;
      if (!count_step(out_.counts.import_iterations)) return StorageError::capacity();
      scratch_.pool = seed_.candidates;
      const ScopeTables current = tables(linked);
      contributions.prepare(current, same_inheritance);
      same_inheritance = true;
      // The import targets are looked up in this iteration's tables, each
      // on its own (the counter takes one step per target besides).
      const std::span<const std::uint32_t> targets = groups_.imports;
      if (auto error = run_slots(targets, true, nullptr, [&](std::size_t at, SlotContext& context) -> Error {
            if (!count_step(context.scratch.lookups)) return StorageError::capacity();
            const std::uint32_t p = targets[at];
            const std::uint8_t cls = reference_classification(references_[p]);
            if (cls == 255) return StorageError::invalid();
            const MemberKindFilter mode = cls == 1 ? MemberKindFilter::Namespaces : MemberKindFilter::Any;
            auto outcome = resolve_reference(model_, references_[p], mode, current, context.scratch);
            if (!outcome.ok()) return outcome.error();
            out_.outcomes[p] = outcome.value();
            return std::nullopt;
          })) {
        return *error;
      }
      // The tables held were made from `origins_` (by the last pass, or by
      // the previous run's): when the imports bring just what they brought
      // then, the pass would make them again.
      const ImportOrigins* made_from = k > 0 || started_ ? &origins_ : nullptr;
      ImportPassOptions options;
      options.base = base_ != nullptr ? &import_base_ : nullptr;
      options.cache = &contributions;
      options.previous = made_from;
      options.extra = extra_;
      options.kept_lists = &run_cache().child_namespace_lists(t_, base_);
      options.tables_from_previous = made_from != nullptr;
      auto pass = resolve_names_pass(t_, out_.membership, groups_.classified, out_.outcomes, current, options);
      if (!pass.ok()) return pass.error();
      if (pass.value().unchanged) return true;
      auto merged = extend_scope_member_table(std::move(pass.value().all), extra_);
      if (!merged.ok()) return merged.error();
      ImportState next{std::move(merged).value(), std::move(pass.value().public_members)};
      if (next.all == out_.imported_members && next.public_members == out_.imported_public_members) return true;
      const bool repeated = repeats.observe(next);
      out_.imported_members = std::move(next.all);
      out_.imported_public_members = std::move(next.public_members);
      origins_.contributions = std::move(pass.value().origins.contributions);
      origins_.importers = std::move(pass.value().origins.importers);
      if (repeated) return false;
    }
    return false;
  }

  void give_up_imports() {
    for (const auto* list :
         {&groups_.imports, &groups_.specializations, &groups_.conjugations, &groups_.type_operators, &groups_.typings,
          &groups_.type_references, &groups_.subsettings, &groups_.redefinitions, &groups_.alias_bindings,
          &groups_.connector_ends, &groups_.successions, &groups_.feature_targets, &groups_.deferred}) {
      mark_not_converged(*list);
    }
    out_.non_converged = true;
    out_.inheritance = InheritanceTable();
    out_.inheritance.representatives.assign(n_, std::nullopt);
  }

  // -------------------------------------------------------------------------
  // Stage 3: type relationships

  Error type_relationships() {
    // None of these lookups reads an outcome: each list is resolved in
    // tables fixed for it.
    const ScopeTables plain = tables(nullptr);
    if (auto error = resolve_each(groups_.specializations, MemberKindFilter::Definitions, plain, false)) return error;
    if (auto error = resolve_each(groups_.conjugations, MemberKindFilter::Types, plain, false)) return error;
    // Over a frozen library only the later elements can lie on a cycle
    // that a later reference's owners meet: no library element reaches a
    // later one. Their cycles are those of their own edges.
    if (base_ != nullptr) {
      ClosureInputs cycle_inputs = closure_inputs(seed_derived(), nullptr);
      cycle_inputs.first_element = first_;
      auto cycles = later_cycle_elements(ClosureKind::Specialization, cycle_inputs, true);
      if (!cycles.ok()) return cycles.error();
      out_.specialization_cycles = std::move(cycles).value();
    } else if (seed_.library_memo == nullptr) {
      // Only the cycles are read: the components without their rows.
      auto cycles = later_cycle_elements(ClosureKind::Specialization, closure_inputs(seed_.derived, nullptr), true);
      if (!cycles.ok()) return cycles.error();
      out_.specialization_cycles = std::move(cycles).value();
    } else {
      auto specialization = specialization_closure(closure_inputs(seed_.derived, nullptr), true);
      if (!specialization.ok()) return specialization.error();
      out_.specialization_cycles = specialization.value().cyclic();
    }
    std::vector<std::uint8_t> cyclic(n_, 0);
    for (const ElementIdx e : out_.specialization_cycles) cyclic[e] = 1;
    under_cycle_ = owner_marks(cyclic);

    auto frozen = frozen_closure(FrozenClosure::Conjugation);
    if (!frozen.ok()) return frozen.error();
    ClosureInputs conjugation_inputs = closure_inputs(seed_derived(), nullptr, frozen.value());
    if (base_ == nullptr && seed_.conjugation_closure != nullptr && seed_.conjugation_closure->element_count() == n_) {
      conjugation_inputs.previous = seed_.conjugation_closure;
    }
    auto conjugation = conjugation_closure(conjugation_inputs);
    if (!conjugation.ok()) return conjugation.error();
    auto linked = conjugation_inheritance(conjugation.value());
    if (!linked.ok()) return linked.error();
    out_.inheritance = std::move(linked).value();
    if (seed_.linked != nullptr) {
      out_.inheritance.assign_renamed(seed_.linked->renamed);
    } else {
      note_renamed(out_.inheritance);
    }
    if (seeded_ == 0) {
      out_.conjugation_closure = conjugation.value();
      out_.conjugation_inheritance = out_.inheritance;
      out_.conjugation_own_members = inheritable();
    }

    const ScopeTables with_linked = tables(&out_.inheritance);
    // A name that only a typed owner inherits (`part cart : Cart { in x :
    // CartInput; }` with CartInput a member of Cart) is found with the
    // inherited members of the previous iteration, whose closure includes
    // the typings.
    const std::optional<ScopeTables> with_previous =
        seed_.linked != nullptr ? std::optional(tables(seed_.linked)) : std::nullopt;
    for (const auto* list : {&groups_.typings, &groups_.type_references}) {
      const std::span<const std::uint32_t> positions = *list;
      const bool distinct = positions.size() >= kChunkedSlots && distinct_positions(*list);
      if (auto error = run_slots(positions, distinct, nullptr, [&](std::size_t at, SlotContext& context) -> Error {
            const std::uint32_t p = positions[at];
            if (under_cycle(p)) {
              out_.outcomes[p] = ReferenceOutcome::not_converged();
              return std::nullopt;
            }
            const MemberKindFilter mode = references_[p].kind == ReferenceKind::TypeFeaturing
                                              ? MemberKindFilter::Types
                                              : MemberKindFilter::Definitions;
            if (auto error = resolve_in(context, p, mode, with_linked)) return error;
            if (!with_previous || out_.outcomes[p].tag != ReferenceOutcomeTag::Unresolved) return std::nullopt;
            return resolve_in(context, p, mode, *with_previous);
          })) {
        return error;
      }
    }
    // A satisfy usage references the requirement it satisfies: the
    // features its body redefines are that requirement's, so the
    // requirement is known before the redefinitions are looked up. A
    // state's `entry a;`, `do a;` or `exit a;` is named after `a` (a
    // `verify r;` after `r`), so `a` is known before the names are.
    std::vector<std::uint32_t> early;
    for (const std::uint32_t p : groups_.feature_targets) {
      if (references_[p].kind == ReferenceKind::SatisfySource || names_its_element(p)) early.push_back(p);
    }
    if (auto error = resolve_each(early, MemberKindFilter::Any, with_linked, true)) return error;
    if (auto error = resolve_each(groups_.alias_bindings, MemberKindFilter::Any, with_linked, false)) return error;
    return check_alias_cycles();
  }

  // Whether row p, resolved late as a feature target, names its element:
  // the action that a state's entry, do or exit subaction performs, the
  // requirement a `verify` names (the element is named after it).
  bool names_its_element(std::uint32_t p) const {
    const lower::ReferenceRow& row = references_[p];
    if (row.kind == ReferenceKind::ReferenceSubsetting || row.element >= n_) return false;
    const std::uint8_t role =
        row.element < out_.membership.size() ? out_.membership[row.element].role : lower::membership_role::kNone;
    return lower::names_by_reference(row.kind, elements_[row.element].kind, role);
  }

  // -------------------------------------------------------------------------
  // Stage 4: the elements whose inherited members the subsettings,
  // redefinitions and alias bindings can reach

  Error qualifier_sets() {
    if (!model_tables_->qualifiers_made) {
      if (auto error = model_qualifiers()) return error;
      model_tables_->qualifiers_made = true;
    }
    qualifiers_ = model_tables_->qualifiers;
    qualifier_names_ = model_tables_->qualifier_names;
    renamed_ = model_tables_->renamed;
    if (!qualifier_names_.empty()) {
      collect_elements_by_effective_name(renamed_, qualifier_names_, out_.effective_names, qualifiers_);
    }
    return std::nullopt;
  }

  // What `qualifier_sets` finds without the effective names, into the
  // model tables.
  Error model_qualifiers() {
    std::vector<std::uint8_t>& marks = model_tables_->qualifiers;
    std::vector<NameId>& names = model_tables_->qualifier_names;
    std::vector<ElementIdx>& renamed = model_tables_->renamed;
    marks.assign(n_, 0);
    names.clear();
    renamed.clear();
    // Owner chains of the subsettings and redefinitions: a walk stops at an
    // owner already marked.
    for (const auto* list : {&groups_.subsettings, &groups_.redefinitions}) {
      for (const std::uint32_t p : *list) {
        for (auto owner = elements_[references_[p].element].owner; owner && marks[*owner] == 0;
             owner = elements_[*owner].owner) {
          marks[*owner] = 1;
        }
      }
    }
    // The definition and classifier owners of the alias bindings.
    std::vector<std::uint8_t> walked(n_, 0);
    for (const std::uint32_t p : groups_.alias_bindings) {
      for (auto owner = elements_[references_[p].element].owner; owner && walked[*owner] == 0;
           owner = elements_[*owner].owner) {
        walked[*owner] = 1;
        if (lower::element_kind_matches(MemberKindFilter::Definitions, elements_[*owner].kind)) {
          marks[*owner] = 1;
        }
      }
    }
    // The names of the qualifying segments. (Over a frozen library, its
    // elements inherit everything they inherit: none needs marking.)
    for (const auto* list : {&groups_.subsettings, &groups_.redefinitions}) {
      for (const std::uint32_t p : *list) {
        const auto path = model_.paths->path(references_[p].path);
        if (!path || path->segments.empty()) return StorageError::invalid();
        names.insert(names.end(), path->segments.begin(), path->segments.end() - 1);
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The elements that may take a qualifying name from what they redefine,
    // perform or name as a variant.
    for (const lower::ReferenceRow& row : references_.subspan(base_ != nullptr ? seeded_ : 0)) {
      const std::uint8_t role = row.element < out_.membership.size() ? out_.membership[row.element].role
                                                                     : lower::membership_role::kNone;
      const bool named = lower::names_by_reference(row.kind, elements_[row.element].kind, role);
      if (named || row.kind == ReferenceKind::Redefinition) renamed.push_back(row.element);
    }
    std::sort(renamed.begin(), renamed.end());
    renamed.erase(std::unique(renamed.begin(), renamed.end()), renamed.end());
    if (!names.empty()) {
      const auto named = [&](NameId id) {
        return std::binary_search(names.begin(), names.end(), id);
      };
      for (ElementIdx e = first_; e < n_; ++e) {
        const lower::ElementRow& row = elements_[e];
        const auto& short_name = e < t_.details.size() ? t_.details[e].short_name : std::nullopt;
        if ((row.name_state == lower::NameState::Interned && named(row.name)) || (short_name && named(*short_name))) {
          marks[e] = 1;
        }
      }
    }
    return std::nullopt;
  }

  // -------------------------------------------------------------------------
  // Stage 5: the effective-name fixed point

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

  // The references whose outcomes the derived relationships read: the rows
  // the by-name step and the end features read (over a frozen library, the
  // later ones). Their kinds and elements stay as they are for the build's
  // runs, which make the rows once. Of
  // the subsettings and requirement targets the by-name step reads only an
  // element's first that names it, with the role its last membership
  // record gives (over a frozen library, the run's records).
  void collect_derive_rows() {
    NameRunModelTables& model = *model_tables_;
    if (model.derive_rows_made) {
      derive_reads_.assign(model.derive_rows.size(), kNoTarget);
      derive_rows_made_ = true;
      return;
    }
    model.derive_rows.clear();
    model.by_name_rows.clear();
    std::vector<std::uint8_t> role;
    if (base_ == nullptr) {
      role.assign(n_, lower::membership_role::kNone);
      for (const lower::MembershipEntry& record : t_.memberships) {
        if (record.member < n_) role[record.member] = record.role;
      }
    }
    const auto role_of = [&](ElementIdx e) { return base_ != nullptr ? out_.membership[e].role : role[e]; };
    // Records that do not cover the elements fail the by-name step; until
    // then every such row counts.
    const bool roles_known = base_ == nullptr || out_.membership.size() == n_;
    std::vector<std::uint8_t> named_seen(n_, 0);
    for (std::uint32_t r = base_ != nullptr ? seeded_ : 0; r < references_.size(); ++r) {
      const lower::ReferenceRow& row = references_[r];
      bool by_name = row.kind == ReferenceKind::Specialization;
      if (row.kind != ReferenceKind::Specialization && read_by_name(row.kind) && !roles_known) {
        by_name = true;
      } else if (row.kind != ReferenceKind::Specialization && read_by_name(row.kind) && row.element < n_ &&
                 lower::names_by_reference(row.kind, elements_[row.element].kind, role_of(row.element)) &&
                 named_seen[row.element] == 0) {
        named_seen[row.element] = 1;
        by_name = true;
      }
      if (!by_name && !end_features_follow(row.kind)) continue;
      model.derive_rows.push_back(r);
      model.by_name_rows.push_back(by_name ? 1 : 0);
    }
    model.derive_row_of.assign(references_.size(), UINT32_MAX);
    for (std::uint32_t i = 0; i < model.derive_rows.size(); ++i) model.derive_row_of[model.derive_rows[i]] = i;
    model.derive_rows_made = true;
    derive_reads_.assign(model.derive_rows.size(), kNoTarget);
    derive_rows_made_ = true;
  }

  // Takes what the rows of `collect_derive_rows` read now (their targets,
  // none while unresolved) and marks the derived relationships, and the
  // by-name ones when one of their rows changed, as stale.
  void refresh_derive_reads() {
    if (!derive_rows_made_) collect_derive_rows();
    if (resolved_since_reads_) {
      // Only the references resolved since the last reads can read otherwise.
      std::vector<std::uint32_t>& positions = *resolved_since_reads_;
      order_distinct(positions, order_marks_);
      for (const std::uint32_t p : positions) {
        const std::uint32_t i = model_tables_->derive_row_of[p];
        if (i != UINT32_MAX) take_derive_read(i);
      }
      positions.clear();
#ifndef NDEBUG
      // Builds with checks read every row too and compare.
      for (std::size_t i = 0; i < model_tables_->derive_rows.size(); ++i) {
        const ReferenceOutcome& outcome = out_.outcomes[model_tables_->derive_rows[i]];
        if ((outcome.is_resolved() ? outcome.target : kNoTarget) != derive_reads_[i]) {
          throw index::InternalError("refresh_derive_reads: a row changed outside the references resolved since");
        }
      }
#endif
      return;
    }
    for (std::size_t i = 0; i < model_tables_->derive_rows.size(); ++i) take_derive_read(i);
    // Within the effective-name fixed point the settling pass says which
    // references it resolved again: the next reads follow those alone.
    if (in_name_fixed_point_) resolved_since_reads_.emplace();
  }

  // Takes what row i of `collect_derive_rows` reads now. Most rows read
  // what they read last: that is answered here, the change taken apart.
  void take_derive_read(std::size_t i) {
    const ReferenceOutcome& outcome = out_.outcomes[model_tables_->derive_rows[i]];
    const ElementIdx now = outcome.is_resolved() ? outcome.target : kNoTarget;
    if (now != derive_reads_[i]) [[unlikely]] take_changed_read(i, now);
  }

  // Row i reads `now` instead of what it read last.
  [[gnu::noinline]] void take_changed_read(std::size_t i, ElementIdx now) {
    const ElementIdx before = derive_reads_[i];
    derive_reads_[i] = now;
    derived_stale_ = true;
    if (model_tables_->by_name_rows[i] != 0) {
      by_name_stale_ = true;
      by_name_changes_.push_back(model_tables_->derive_rows[i]);
    }
    const lower::ReferenceRow& row = references_[model_tables_->derive_rows[i]];
    if (!end_features_follow(row.kind)) return;
    end_changes_.push_back(row.element);
    if (row.kind == ReferenceKind::Redefinition) {
      redefinition_changes_.emplace_back(static_cast<std::uint32_t>(i), before);
    }
  }

  // The by-name redefinitions over the current outcomes, own members and
  // effective names, made again only when one of them changed since, and
  // while the own members and names stand, only for the specializations
  // whose rows (or whose features' performed targets) changed.
  Error refresh_by_name(bool reads_taken = false) {
    if (!reads_taken) refresh_derive_reads();
    if (!request_.resolve_all_names && !by_name_stale_ && by_name_generation_ == names_generation_) {
      return std::nullopt;
    }
    NameRunModelTables& model = *model_tables_;
    if (!model.by_name) {
      auto made = by_name_model(t_, later_references());
      if (!made.ok()) return made.error();
      model.by_name = std::move(made).value();
    }
    // Over the own members and names of the last computation only the
    // specializations that read a changed outcome are walked again.
    const bool same_names = !request_.resolve_all_names && by_name_generation_ == names_generation_;
    Error error = same_names ? by_name_state_.update(*model.by_name, out_.outcomes, out_.own_members,
                                                     out_.effective_names, by_name_changes_)
                             : by_name_state_.compute(*model.by_name, out_.outcomes, out_.own_members,
                                                      out_.effective_names);
    by_name_changes_.clear();
    if (error) return error;
#ifndef NDEBUG
    // Builds with checks walk every specialization too and compare.
    auto whole =
        implied_redefinitions_by_name(t_, out_.outcomes, out_.own_members, out_.effective_names, later_references());
    if (!whole.ok()) return whole.error();
    by_name_state_.check_against(whole.value());
#endif
    by_name_ = by_name_state_.triples();
    by_name_stale_ = false;
    by_name_generation_ = names_generation_;
    return std::nullopt;
  }

  // The derived relationships of an iteration: the seeded ones, the
  // by-name redefinitions and those of the end features. They read the
  // outcomes of the rows of `collect_derive_rows`, the own members and the
  // effective names: while none of them changes, the last list stands.
  Error derive_relationships() {
    refresh_derive_reads();
    if (!request_.resolve_all_names && !derived_stale_ && derived_generation_ == names_generation_) {
      return std::nullopt;
    }
    if (auto error = refresh_by_name(true)) return error;
    derived_stale_ = false;
    derived_generation_ = names_generation_;
    derived_made_ = true;
    start_end_walk_from_last();
    if (walk_ready_ && !request_.resolve_all_names) {
      if (auto error = update_end_walk()) return error;
      keep_end_walk();
      // The seed stands through the run: the list it gave last stands
      // while the by-name and end-feature relationships do.
      if (!merged_current_ || merged_by_name_ != by_name_ || merged_ends_ != end_relationships_) {
        ++derived_version_;
        if (!merged_current_ || !edit_merged_derived()) out_.derived_relationships = merged_derived();
        merged_by_name_ = by_name_;
        merged_ends_ = end_relationships_;
        merged_current_ = true;
      }
      return std::nullopt;
    }
    merged_current_ = false;
    // The seeded and by-name relationships are read where they are; the
    // list is put together once the end features' are known, in room for
    // exactly all three (the seed is one row per implied relationship of
    // the model: a list grown past it would keep up to twice its room).
    const std::vector<ImpliedRelationship>& seed = seed_derived();
    const std::span<const ImpliedRelationship> stated[2] = {seed, by_name_};
    if (!t_.ownership_links.empty() && base_ != nullptr) {
      // Over a frozen library its end features are walked once per stratum;
      // only the later elements' edges are gathered.
      auto frozen = base_->end_features();
      if (!frozen.ok()) return frozen.error();
      index::EdgePairs later;
      std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
      for (const std::uint32_t r : model_tables_->derive_rows) {
        const lower::ReferenceRow& row = references_[r];
        if (!end_features_follow(row.kind) || !out_.outcomes[r].is_resolved()) continue;
        later.emplace_back(row.element, out_.outcomes[r].target);
        if (row.kind == ReferenceKind::Redefinition) redefinitions.emplace_back(row.element, out_.outcomes[r].target);
      }
      for (const std::span<const ImpliedRelationship> list : stated) {
        for (const ImpliedRelationship& relation : list) {
          if (relation.source >= first_ && end_features_follow(relation.kind)) {
            later.emplace_back(relation.source, relation.target);
          }
        }
      }
      if (!later_end_edges_ || *later_end_edges_ != later || later_end_redefinitions_ != redefinitions) {
        end_redefinitions_ = index::PairSet(redefinitions.begin(), redefinitions.end());
        ++end_redefinitions_version_;
        auto found = end_walk_.update(n_, t_.ownership_links, later, end_redefinitions_, frozen.value().get(),
                                      end_redefinitions_version_);
        if (!found.ok()) return found.error();
        set_end_relationships(found.value());
        // Kept only to be compared with the next iteration's.
        later.shrink_to_fit();
        later_end_edges_ = std::move(later);
        later_end_redefinitions_ = std::move(redefinitions);
      }
      walk_ready();
    } else if (!t_.ownership_links.empty()) {
      // The end features are inherited anew only when their edges change.
      auto edges = end_feature_edges(by_name_);
      if (!edges.ok()) return edges.error();
      if (!end_edges_ || !(*end_edges_ == edges.value())) {
        if (seed_.library_memo == nullptr || seed_.library_elements == 0) {
          // Without a library memo the whole model is walked, again only
          // where its edges changed.
          end_redefinitions_ =
              index::PairSet(edges.value().redefinitions.begin(), edges.value().redefinitions.end());
          ++end_redefinitions_version_;
          auto found = end_walk_.update(n_, t_.ownership_links, edges.value().generals, end_redefinitions_, nullptr,
                                        end_redefinitions_version_);
          if (!found.ok()) return found.error();
          set_end_relationships(found.value());
          walk_ready();
          keep_end_walk();
        } else {
          auto ends = end_feature_relationships(t_, edges.value(), seed_.library_memo, seed_.library_elements);
          if (!ends.ok()) return ends.error();
          end_relationships_ = std::move(ends).value();
        }
        end_edges_ = std::move(edges).value();
      } else if (seed_.library_memo == nullptr || seed_.library_elements == 0) {
        walk_ready();
      }
    }
    std::vector<ImpliedRelationship> derived;
    const bool ends = !t_.ownership_links.empty();
    derived.reserve(seed.size() + by_name_.size() + (ends ? end_relationships_.size() : 0));
    derived.insert(derived.end(), seed.begin(), seed.end());
    derived.insert(derived.end(), by_name_.begin(), by_name_.end());
    if (ends) derived.insert(derived.end(), end_relationships_.begin(), end_relationships_.end());
    normalize_implied_relationships(derived);
    out_.derived_relationships = std::move(derived);
    ++derived_version_;
    return std::nullopt;
  }

  // Up to this many by-name and end-feature relationships changed, the
  // derived list is edited in place.
  static constexpr std::size_t kFewDerivedEdits = 32;

  // Edits out_.derived_relationships, which `merged_derived` made of the
  // by-name and end-feature relationships `merged_by_name_` and
  // `merged_ends_`, into what it makes of the current ones: between two
  // iterations a few of those change, and the seed, most of the list,
  // stands. False, with the list as it was, when the seed is out of order
  // or many changed.
  bool edit_merged_derived() {
    if (!seed_sorted_ || !*seed_sorted_) return false;
    const auto additions = [](const std::vector<ImpliedRelationship>& by_name,
                              const std::vector<ImpliedRelationship>& ends) {
      std::vector<ImpliedRelationship> list = by_name;
      list.insert(list.end(), ends.begin(), ends.end());
      normalize_implied_relationships(list);
      return list;
    };
    const std::vector<ImpliedRelationship> was = additions(merged_by_name_, merged_ends_);
    const std::vector<ImpliedRelationship> now = additions(by_name_, end_relationships_);
    std::vector<ImpliedRelationship> gone;
    std::vector<ImpliedRelationship> come;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(come));
    if (gone.size() + come.size() > kFewDerivedEdits) return false;
    const std::vector<ImpliedRelationship>& seed = seed_derived();
    std::vector<ImpliedRelationship>& list = out_.derived_relationships;
    // A relationship the seed holds stays; one it does not was added, so the
    // list holds it.
    for (const ImpliedRelationship& relation : gone) {
      if (std::binary_search(seed.begin(), seed.end(), relation)) continue;
      const auto at = std::lower_bound(list.begin(), list.end(), relation);
      if (at == list.end() || *at != relation) {
        throw index::InternalError("edit_merged_derived: a relationship to take out is not in the list");
      }
      list.erase(at);
    }
    // Grown by exactly what comes, not to twice its room.
    if (list.size() + come.size() > list.capacity()) list.reserve(list.size() + come.size());
    for (const ImpliedRelationship& relation : come) {
      const auto at = std::lower_bound(list.begin(), list.end(), relation);
      if (at != list.end() && *at == relation) continue;
      list.insert(at, relation);
    }
#ifndef NDEBUG
    // Builds with checks merge the whole list too and compare.
    if (list != merged_derived()) {
      throw index::InternalError("edit_merged_derived: the edited list differs from the merged one");
    }
#endif
    return true;
  }

  // The seeded relationships with the by-name and end-feature ones, in
  // order without repeats: the seed comes sorted, so the few others are
  // merged into it instead of the whole list being put in order again.
  std::vector<ImpliedRelationship> merged_derived() {
    std::vector<ImpliedRelationship> additions = by_name_;
    additions.insert(additions.end(), end_relationships_.begin(), end_relationships_.end());
    normalize_implied_relationships(additions);
    const std::vector<ImpliedRelationship>& seed = seed_derived();
    if (!seed_sorted_) {
      seed_sorted_ = std::adjacent_find(seed.begin(), seed.end(), [](const auto& a, const auto& b) {
                       return !(a < b);
                     }) == seed.end();
    }
    std::vector<ImpliedRelationship> merged;
    if (!*seed_sorted_) {
      merged = seed;
      merged.insert(merged.end(), additions.begin(), additions.end());
      normalize_implied_relationships(merged);
      return merged;
    }
    merged.reserve(seed.size() + additions.size());
    std::set_union(seed.begin(), seed.end(), additions.begin(), additions.end(), std::back_inserter(merged));
    return merged;
  }

  // The implied end redefinitions of an update of the walk.
  void set_end_relationships(std::span<const RelationEdge> edges) {
    end_relationships_.clear();
    for (const RelationEdge& edge : edges) {
      end_relationships_.push_back(ImpliedRelationship{ReferenceKind::Redefinition, edge.source, edge.target});
    }
    normalize_implied_relationships(end_relationships_);
  }

  // After a walk over every pair: from now on the walk is told only the
  // generals that changed (unless every iteration derives anew, which
  // checks this shortcut).
  void walk_ready() {
    if (t_.ownership_links.empty()) return;
    walk_ready_ = true;
    end_changes_.clear();
    redefinition_changes_.clear();
    walk_by_name_ = by_name_;
  }

  // The end-feature pairs of the seeded relationships by source (in their
  // order for each source), made once per run: the seed does not change.
  // Those of the previous run stand when its seed gave the same pairs.
  void collect_seed_end_pairs() {
    if (seed_end_) return;
    const std::vector<std::pair<ElementIdx, ElementIdx>>& edges = seed_end_edges();
    if (last_run_ != nullptr && last_run_->seed_end && last_run_->seed_end->edges == edges) {
      seed_end_ = last_run_->seed_end;
    } else {
      auto made = std::make_shared<SeedEndPairs>();
      made->edges = edges;
      // (`order_by_element` leaves out the sources before the run's first.)
      made->pairs = edges;
      order_by_element(made->pairs, &made->start);
      seed_end_ = std::move(made);
    }
    if (const std::shared_ptr<NameRunIterations>& kept = run_cache().iterations;
        kept && kept->model == model_tables_ && base_ == nullptr) {
      kept->seed_end = seed_end_;
    }
    // The end-feature rows of each element, in their order among the rows.
    NameRunModelTables& model = *model_tables_;
    if (model.end_rows_made) return;
    model.end_rows_of.clear();
    for (std::uint32_t i = 0; i < model.derive_rows.size(); ++i) {
      const lower::ReferenceRow& row = references_[model.derive_rows[i]];
      if (end_features_follow(row.kind)) model.end_rows_of.emplace_back(row.element, i);
    }
    order_by_element(model.end_rows_of, &model.end_rows_start);
    model.end_rows_made = true;
  }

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

  // The generals of x in the walk's pairs: the targets of its resolved
  // end-feature rows, then those of its seeded and by-name relationships
  // (`by_name` its pairs by source), each kept where it first occurs.
  void end_generals_of(ElementIdx x, std::span<const std::pair<ElementIdx, ElementIdx>> by_name,
                       std::vector<ElementIdx>& generals) const {
    generals.clear();
    for (const auto& [e, i] : end_rows_of(x)) {
      const ReferenceOutcome& outcome = out_.outcomes[model_tables_->derive_rows[i]];
      if (outcome.is_resolved()) generals.push_back(outcome.target);
    }
    for (const auto& pair : pairs_of(seed_end_->pairs, seed_end_->start, first_, x)) generals.push_back(pair.second);
    const auto by_first = [](const auto& pair, ElementIdx e) { return pair.first < e; };
    for (auto it = std::lower_bound(by_name.begin(), by_name.end(), x, by_first); it != by_name.end() && it->first == x;
         ++it) {
      generals.push_back(it->second);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < generals.size(); ++i) {
      const auto end = generals.begin() + static_cast<std::ptrdiff_t>(kept);
      if (std::find(generals.begin(), end, generals[i]) == end) generals[kept++] = generals[i];
    }
    generals.resize(kept);
  }

  // The walk updated with the generals of the elements whose end-feature
  // rows changed targets, and of the sources of the by-name relationships
  // when those changed, since its last update: what an update over every
  // pair would give, at the cost of what changed.
  Error update_end_walk() {
    collect_seed_end_pairs();
    std::vector<ElementIdx> specifics = std::move(end_changes_);
    end_changes_.clear();
    std::vector<std::pair<ElementIdx, ElementIdx>> by_name;
    for (const ImpliedRelationship& relation : by_name_) {
      if (relation.source >= first_ && end_features_follow(relation.kind)) {
        by_name.emplace_back(relation.source, relation.target);
      }
    }
    if (walk_by_name_ != by_name_) {
      // Both lists are in order: only the sources of the relationships one
      // of them lacks have other by-name generals (a source whose
      // relationships all stand lists them in the same order).
      const auto note_source = [&](const ImpliedRelationship& relation) {
        if (relation.source >= first_ && end_features_follow(relation.kind)) specifics.push_back(relation.source);
      };
      auto was = walk_by_name_.begin();
      auto now = by_name_.begin();
      while (was != walk_by_name_.end() || now != by_name_.end()) {
        if (now == by_name_.end() || (was != walk_by_name_.end() && *was < *now)) {
          note_source(*was++);
        } else if (was == walk_by_name_.end() || *now < *was) {
          note_source(*now++);
        } else {
          ++was;
          ++now;
        }
      }
      walk_by_name_ = by_name_;
    }
    std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    order_distinct(specifics, order_marks_);
    if (specifics.empty() && redefinition_changes_.empty()) {
#ifndef NDEBUG
      // (A walk taken from the previous run may stand as it was kept.)
      if (base_ == nullptr) check_end_walk(nullptr);
#endif
      return std::nullopt;
    }
    // The edits' generals one after another in one list.
    std::vector<ElementIdx> generals;
    std::vector<ElementIdx> row;
    std::vector<std::size_t> ends;
    ends.reserve(specifics.size());
    for (const ElementIdx x : specifics) {
      end_generals_of(x, by_name, row);
      generals.insert(generals.end(), row.begin(), row.end());
      ends.push_back(generals.size());
    }
    std::vector<index::GeneralsEdit> edits(specifics.size());
    for (std::size_t i = 0; i < specifics.size(); ++i) {
      const std::size_t begin = i == 0 ? 0 : ends[i - 1];
      const auto span = std::span<const ElementIdx>(generals).subspan(begin, ends[i] - begin);
      edits[i] = index::GeneralsEdit{specifics[i], span};
    }
    // A stated redefinition goes when no redefinition row of its element
    // reads its target any more; the new targets come in.
    const auto still_stated = [&](ElementIdx e, ElementIdx target) {
      for (const auto& [x, i] : end_rows_of(e)) {
        if (references_[model_tables_->derive_rows[i]].kind == ReferenceKind::Redefinition &&
            derive_reads_[i] == target) {
          return true;
        }
      }
      return false;
    };
    if (!redefinition_changes_.empty()) ++end_redefinitions_version_;
    for (const auto& [i, before] : redefinition_changes_) {
      const ElementIdx e = references_[model_tables_->derive_rows[i]].element;
      if (before != kNoTarget && !still_stated(e, before)) end_redefinitions_.erase({e, before});
      // The rows come by element: most pairs go past the last one.
      if (derive_reads_[i] != kNoTarget) end_redefinitions_.emplace_hint(end_redefinitions_.end(), e, derive_reads_[i]);
    }
    redefinition_changes_.clear();
    const index::EndFeatureBase* frozen = nullptr;
    if (base_ != nullptr) {
      auto ends = base_->end_features();
      if (!ends.ok()) return ends.error();
      frozen = ends.value().get();
    }
    auto found = end_walk_.update_generals(n_, t_.ownership_links, edits, end_redefinitions_, frozen,
                                           end_redefinitions_version_);
    if (!found.ok()) return found.error();
    set_end_relationships(found.value());
#ifndef NDEBUG
    check_end_walk(frozen);
#endif
    return std::nullopt;
  }

#ifndef NDEBUG
  // Builds with checks walk every pair of the current outcomes and
  // relationships anew and compare: the edits must have named every
  // element whose generals changed.
  void check_end_walk(const index::EndFeatureBase* frozen) {
    auto edges = end_feature_edges(by_name_);
    if (!edges.ok()) throw index::InternalError("update_end_walk: the edges could not be gathered");
    index::EdgePairs pairs;
    for (const auto& pair : edges.value().generals) {
      if (frozen == nullptr || pair.first >= first_) pairs.push_back(pair);
    }
    index::EndFeatureWalk anew;
    auto whole = anew.update(n_, t_.ownership_links, pairs, end_redefinitions_, frozen);
    if (!whole.ok()) throw index::InternalError("update_end_walk: a walk of every pair failed");
    std::vector<ImpliedRelationship> expected;
    for (const RelationEdge& edge : whole.value()) {
      expected.push_back(ImpliedRelationship{ReferenceKind::Redefinition, edge.source, edge.target});
    }
    normalize_implied_relationships(expected);
    if (expected != end_relationships_) {
      throw index::InternalError("update_end_walk: the edited walk differs from a walk of every pair");
    }
  }
#endif

  // `gather_end_feature_edges` over the rows of `collect_derive_rows`
  // (every end-feature row among them, in order) instead of every row.
  // (The seeded relationships, then `by_name`: those of the seed are read
  // off `seed_end_edges`.)
  Indexed<EndFeatureEdges> end_feature_edges(std::span<const ImpliedRelationship> by_name) {
    if (out_.outcomes.size() != references_.size()) return StorageError::invalid();
    EndFeatureEdges edges;
    for (const std::uint32_t r : model_tables_->derive_rows) {
      const lower::ReferenceRow& row = references_[r];
      if (!end_features_follow(row.kind) || !out_.outcomes[r].is_resolved()) continue;
      edges.generals.emplace_back(row.element, out_.outcomes[r].target);
      if (row.kind == ReferenceKind::Redefinition) {
        edges.redefinitions.emplace_back(row.element, out_.outcomes[r].target);
      }
    }
    const std::vector<std::pair<ElementIdx, ElementIdx>>& seeded = seed_end_edges();
    edges.generals.reserve(edges.generals.size() + seeded.size() + by_name.size());
    edges.generals.insert(edges.generals.end(), seeded.begin(), seeded.end());
    for (const ImpliedRelationship& relation : by_name) {
      if (end_features_follow(relation.kind)) edges.generals.emplace_back(relation.source, relation.target);
    }
    return edges;
  }

  // The (source, target) pairs of the seeded relationships the end-feature
  // walk follows, in the seed's order: made once per run (the seed stands),
  // for every update over all pairs and for the seeded pairs by element.
  const std::vector<std::pair<ElementIdx, ElementIdx>>& seed_end_edges() {
    if (!seed_end_edges_) {
      std::vector<std::pair<ElementIdx, ElementIdx>>& pairs = seed_end_edges_.emplace();
      for (const ImpliedRelationship& relation : seed_derived()) {
        if (end_features_follow(relation.kind)) pairs.emplace_back(relation.source, relation.target);
      }
    }
    return *seed_end_edges_;
  }

  // Marks in `marks` the scopes whose inherited members differ between the
  // tables of two iterations over the same own members: only an element
  // whose supertypes may have changed can inherit otherwise.
  // Over many elements the ranges of `kMarkRange` are marked side by side:
  // each element's mark depends on the two tables alone.
  static constexpr std::uint32_t kMarkRange = 8192;

  void mark_changed_inheritance(const InheritanceTable& before, const InheritanceTable& after,
                                const std::vector<std::uint8_t>& supertypes_changed,
                                std::vector<std::uint8_t>& marks) const {
    marks.assign(n_, 0);
    const auto mark_range = [&](ElementIdx from, ElementIdx to) {
      // Elements share representatives: each pair of rows is compared once
      // in a range.
      std::unordered_map<std::uint64_t, bool> same_rows;
      const auto mark = [&](ElementIdx e) {
        const auto a = before.representative(e);
        const auto b = after.representative(e);
        if (a == b && (e >= supertypes_changed.size() || supertypes_changed[e] == 0)) return;
        bool same = false;
        if (a && b) {
          const auto [slot, fresh] = same_rows.try_emplace((std::uint64_t{*a} << 32) | *b, true);
          if (fresh) slot->second = same_inherited_entries(before, a, after, b);
          same = slot->second;
        } else {
          same = same_inherited_entries(before, a, after, b);
        }
        if (!same) marks[e] = 1;
      };
      // Most elements keep their representative and their supertypes: where
      // all three rows reach, they are passed over the rows as they stand.
      const std::optional<ElementIdx>* was = before.representatives.held().data();
      const std::optional<ElementIdx>* now = after.representatives.held().data();
      const std::uint8_t* moved = supertypes_changed.data();
      const std::size_t common = std::min({std::size_t{to}, before.representatives.held().size(),
                                           after.representatives.held().size(), supertypes_changed.size()});
      // Eight at a time: a block whose rows are the same bytes in both
      // tables, of elements none of whose supertypes moved, is passed over
      // whole (rows that differ only in unused bytes are compared one by
      // one below, and found the same there).
      constexpr std::size_t kBlock = 8;
      ElementIdx e = from;
      for (; e + kBlock <= common; e += kBlock) {
        std::uint64_t any_moved = 0;
        static_assert(sizeof(any_moved) == kBlock * sizeof(*moved));
        std::memcpy(&any_moved, moved + e, sizeof(any_moved));
        if (any_moved == 0 && std::memcmp(was + e, now + e, kBlock * sizeof(*was)) == 0) continue;
        for (std::size_t k = 0; k < kBlock; ++k) {
          if (moved[e + k] == 0 && was[e + k] == now[e + k]) continue;
          mark(static_cast<ElementIdx>(e + k));
        }
      }
      for (; e < common; ++e) {
        if (moved[e] == 0 && was[e] == now[e]) continue;
        mark(e);
      }
      for (; e < to; ++e) mark(e);
    };
    const std::size_t ranges = (std::size_t{n_ - first_} + kMarkRange - 1) / kMarkRange;
    if (ranges < 2 || tbb::this_task_arena::max_concurrency() < 2) {
      mark_range(first_, n_);
      return;
    }
    (void)index::run_pass_jobs(ranges, true, [&](std::size_t r) {
      const auto from = static_cast<ElementIdx>(first_ + r * kMarkRange);
      mark_range(from, static_cast<ElementIdx>(std::min<std::size_t>(n_, std::size_t{from} + kMarkRange)));
      return true;
    });
  }

  // Whether `scope`, a scope above it or (with `root`) the root is marked.
  // `above` remembers the answer for every scope walked (0: not known, 1:
  // no, 2: yes), so the scopes of one iteration are walked once in all.
  bool marked_at_or_above(ElementIdx scope, const std::vector<std::uint8_t>& marks, bool root,
                          std::vector<std::uint8_t>& above) const {
    if (above.size() != n_) above.assign(n_, 0);
    std::vector<ElementIdx>& chain = above_chain_;
    chain.clear();
    std::uint8_t answer = root ? 2 : 1;
    for (std::optional<ElementIdx> at = scope; at && *at < n_ && chain.size() <= n_; at = elements_[*at].owner) {
      if (above[*at] != 0) {
        answer = above[*at];
        break;
      }
      chain.push_back(*at);
      if (*at < marks.size() && marks[*at] != 0) break;
    }
    if (!chain.empty() && chain.back() < marks.size() && marks[chain.back()] != 0) answer = 2;
    for (const ElementIdx e : chain) above[e] = answer;
    return answer == 2;
  }

  // Sets keep_[at] for every settled reference (slot `at`, under no cycle:
  // `cycles`) none of whose scopes in `read` is marked in `marks` (the
  // root: `root`; a scope and those above it: `marked_at_or_above`).
  void mark_kept(const FixedPointReads& read, const std::vector<std::uint8_t>& cycles,
                 const std::vector<std::uint8_t>& marks, bool root, std::vector<std::uint8_t>& above) {
    const std::size_t slots = std::min(keep_.size(), read.ends.size());
    const std::uint32_t* const ends = read.ends.data();
    const ElementIdx* const scopes = read.scopes.data();
    const std::uint8_t* const marked = marks.data();
    const std::size_t known = marks.size();
    std::uint8_t* const keep = keep_.data();
    std::uint32_t begin = 0;
    for (std::size_t at = 0; at < slots; begin = ends[at], ++at) {
      if (cycles[at] != 0) continue;
      const std::uint32_t end = ends[at];
      bool changed = false;
      for (std::uint32_t i = begin; i < end && !changed; ++i) {
        const ElementIdx scope = scopes[i];
        if (scope == kScopesAboveMark && i + 1 < end) {
          changed = marked_at_or_above(scopes[++i], marks, root, above);
        } else {
          changed = scope == kRootScope ? root : scope < known && marked[scope] != 0;
        }
      }
      keep[at] = changed ? 0 : 1;
    }
  }

  // Marks the scopes whose own members (all or public) differ from those
  // before the rebuild, and sets `root` when the root's do. False when a
  // table does not share its base with the one before.
  bool mark_changed_own_scopes(const OwnTables& before, std::vector<std::uint8_t>& marks, bool& root) const {
    for (const auto& [was, now] : {std::pair(&before.all, &out_.own_members),
                                   std::pair(&before.visible, &out_.own_public_members)}) {
      const auto scopes = scopes_with_changed_entries(*was, *now);
      if (!scopes) return false;
      for (const ElementIdx scope : *scopes) {
        if (scope < marks.size()) marks[scope] = 1;
      }
      if (!same_scope_entries(*was, std::nullopt, *now, std::nullopt)) root = true;
    }
    return true;
  }

  // Row p keeps its outcome as though it were resolved again: an ambiguous
  // outcome's candidates are appended to the pool once more, where a new
  // resolution would put them.
  // The candidates are read from the run's pool and appended to `pool`
  // (the run's, or a chunk's).
  Error keep_outcome(std::uint32_t p, std::vector<ElementIdx>& pool) {
    ReferenceOutcome& outcome = out_.outcomes[p];
    if (outcome.tag != ReferenceOutcomeTag::Ambiguous) return std::nullopt;
    const std::vector<ElementIdx>& from = scratch_.pool;
    const std::size_t first = outcome.first_candidate;
    const std::size_t count = outcome.candidate_count;
    if (first + count > from.size()) return StorageError::invalid();
    const std::size_t start = pool.size();
    if (start > UINT32_MAX || start + count > UINT32_MAX) return StorageError::capacity();
    pool.reserve(start + count);
    for (std::size_t i = 0; i < count; ++i) pool.push_back(from[first + i]);
    outcome.first_candidate = static_cast<std::uint32_t>(start);
    return std::nullopt;
  }

  // Takes into `targets` what each reference (over a frozen library, each
  // later one) resolves to now (`kNoTarget`: nothing); whether that is what
  // `targets` held.
  bool take_closure_targets(std::vector<ElementIdx>& targets) const {
    bool same = targets.size() == references_.size();
    targets.resize(references_.size(), kNoTarget);
    for (std::uint32_t r = base_ != nullptr ? seeded_ : 0; r < references_.size(); ++r) {
      const ReferenceOutcome& outcome = out_.outcomes[r];
      const ElementIdx target = outcome.is_resolved() ? outcome.target : kNoTarget;
      if (targets[r] == target) continue;
      targets[r] = target;
      same = false;
    }
    return same;
  }

  // Over the walk the previous run kept for this iteration (`last_run_`
  // its iterations), when this run walks every element itself (no library
  // memo lends the library's ends): the walk is taken over with what it
  // was given, and the elements whose generals may differ from those are
  // noted as changed, so that `update_end_walk` edits their rows alone.
  // Those are the elements of the end-feature rows that read another
  // target, the elements whose seeded pairs differ, and the sources of the
  // by-name relationships that differ (found by `update_end_walk`). The
  // count of the stated redefinitions' changes goes on from the walk's, so
  // that no count of this run's stands for a set of that one's.
  void start_end_walk_from_last() {
    if (last_run_ == nullptr || !in_name_fixed_point_ || base_ != nullptr || request_.resolve_all_names ||
        t_.ownership_links.empty() || (seed_.library_memo != nullptr && seed_.library_elements != 0)) {
      return;
    }
    NameRunIterations::EndWalk* from = nullptr;
    for (const std::shared_ptr<NameRunIterations::EndWalk>& walk : last_run_->end_walks) {
      if (walk && walk->walk && walk->iteration == iteration_) from = walk.get();
    }
    const std::vector<std::uint32_t>& rows = model_tables_->derive_rows;
    if (from == nullptr || from->reads.size() != rows.size() || derive_reads_.size() != rows.size()) return;
    collect_seed_end_pairs();
    std::vector<ElementIdx> changed;
    std::vector<std::pair<std::uint32_t, ElementIdx>> redefinitions;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      if (derive_reads_[i] == from->reads[i]) continue;
      const lower::ReferenceRow& row = references_[rows[i]];
      if (!end_features_follow(row.kind)) continue;
      changed.push_back(row.element);
      if (row.kind == ReferenceKind::Redefinition) redefinitions.emplace_back(i, from->reads[i]);
    }
    if (!from->seed) return;
    const SeedEndPairs& was = *from->seed;
    const SeedEndPairs& now = *seed_end_;
    if (&was != &now && (was.pairs != now.pairs || was.start != now.start)) {
      // Both by element over the same elements: each element's runs are
      // compared in place.
      if (was.start.size() != now.start.size()) return;
      for (std::size_t r = 0; r + 1 < now.start.size(); ++r) {
        const std::uint32_t a = was.start[r];
        const std::uint32_t b = now.start[r];
        const std::uint32_t length = now.start[r + 1] - b;
        if (was.start[r + 1] - a != length ||
            !std::equal(now.pairs.begin() + std::ptrdiff_t{b}, now.pairs.begin() + std::ptrdiff_t{b} + length,
                        was.pairs.begin() + std::ptrdiff_t{a})) {
          changed.push_back(static_cast<ElementIdx>(first_ + r));
        }
      }
    }
    end_walk_ = std::move(*from->walk);
    from->walk.reset();
    end_redefinitions_version_ = from->version;
    end_redefinitions_ = std::move(from->redefinitions);
    walk_by_name_ = std::move(from->by_name);
    end_relationships_ = std::move(from->relationships);
    end_changes_ = std::move(changed);
    redefinition_changes_ = std::move(redefinitions);
    walk_ready_ = true;
  }

  // Leaves a copy of the walk of the first iteration, with what it was
  // given, to the first iteration of the next run. The first run of a
  // build keeps none: the relationships its passes imply move the next
  // run's seed far from its own.
  void keep_end_walk() {
    if (base_ != nullptr || !after_run_ || !in_name_fixed_point_ || iteration_ != 0) return;
    keep_end_walk_for(0, std::make_unique<index::EndFeatureWalk>(end_walk_.copy()), false);
  }

  // Leaves the walk the fixed point ended with (no later update follows),
  // with what it was given, to the second iteration of the next run, whose
  // rows read the references the first settled: the last iterations of a
  // run settle few, so those rows are near where this walk ended.
  void keep_last_end_walk() {
    if (base_ != nullptr || !walk_ready_ || !end_changes_.empty() || !redefinition_changes_.empty()) return;
    keep_end_walk_for(1, std::make_unique<index::EndFeatureWalk>(std::move(end_walk_)), true);
    // Should the walk be needed again, it starts over.
    walk_ready_ = false;
    end_walk_ = index::EndFeatureWalk();
  }

  // Keeps `taken`, this run's walk, for iteration `iteration` of the next
  // run (once). With `last`, no later update follows: what only the
  // updates read (the stated redefinitions and by-name relationships they
  // were given) is moved along instead of copied.
  void keep_end_walk_for(std::uint64_t iteration, std::unique_ptr<index::EndFeatureWalk> taken, bool last) {
    if (base_ != nullptr) return;
    const std::shared_ptr<NameRunIterations>& kept = run_cache().iterations;
    if (!kept || kept->model != model_tables_) return;
    for (const std::shared_ptr<NameRunIterations::EndWalk>& walk : kept->end_walks) {
      if (walk->iteration == iteration) return;
    }
    collect_seed_end_pairs();
    if (!kept->seed_end) kept->seed_end = seed_end_;
    auto walk = std::make_shared<NameRunIterations::EndWalk>();
    walk->iteration = iteration;
    walk->walk = std::move(taken);
    walk->version = end_redefinitions_version_;
    walk->reads = derive_reads_;
    if (last) {
      walk->by_name = std::move(walk_by_name_);
      walk->redefinitions = std::move(end_redefinitions_);
      walk_by_name_.clear();
      end_redefinitions_.clear();
    } else {
      walk->by_name = walk_by_name_;
      walk->redefinitions = end_redefinitions_;
    }
    walk->seed = seed_end_;
    walk->relationships = end_relationships_;
    kept->end_walks.push_back(std::move(walk));
  }

  // The previous run's iterations (taken from the run cache), when they
  // were made over the same model tables (the references each iteration
  // settles) and these import tables and origins; else null. Without a
  // frozen library only: over one, the fixed point's tables are layered
  // over the library's.
  std::shared_ptr<const NameRunIterations> take_last_iterations() {
    std::shared_ptr<NameRunIterations> last = std::move(run_cache().iterations);
    run_cache().iterations.reset();
    after_run_ = last != nullptr;
    if (!last || base_ != nullptr || request_.resolve_all_names || last->model != model_tables_) return nullptr;
    if (!(last->imported_all == out_.imported_members) || !(last->imported_public == out_.imported_public_members)) {
      return nullptr;
    }
    const ImportOrigins& origins = last->origins;
    const auto same_contribution = [](const auto& a, const auto& b) {
      return a.first == b.first && (a.second == b.second || (a.second && b.second && *a.second == *b.second));
    };
    if (origins.contributions.size() != origins_.contributions.size() ||
        !std::equal(origins.contributions.begin(), origins.contributions.end(), origins_.contributions.begin(),
                    same_contribution) ||
        origins.importers != origins_.importers || !(origins.others == origins_.others)) {
      return nullptr;
    }
    // Only a run that starts near where that one did follows its course.
    const std::size_t derived = seed_derived().size();
    const std::size_t few = std::max<std::size_t>(kFewStartChanges, n_ / 256);
    if (last->names.size() != out_.effective_names.size() ||
        (derived > last->derived ? derived - last->derived : last->derived - derived) > few) {
      return nullptr;
    }
    std::size_t renamed = 0;
    for (std::size_t e = 0; e < last->names.size() && renamed <= few; ++e) {
      if (!(last->names[e] == out_.effective_names[e])) ++renamed;
    }
    if (renamed > few) return nullptr;
    return last;
  }

  // Up to this many (or a 256th of the elements) more or fewer seeded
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

  const OwnChanges* own_changes_since(const OwnTables& from) {
    if (own_changes_ && own_changes_->from == &from && own_changes_->generation == names_generation_) {
      return &*own_changes_;
    }
    own_changes_.reset();
    OwnChanges changes{&from, names_generation_, {}, false, {}};
    for (const auto& [was, now] : {std::pair(&from.all, &out_.own_members),
                                   std::pair(&from.visible, &out_.own_public_members)}) {
      if (*was == *now) continue;
      const auto scopes = scopes_with_changed_entries(*was, *now);
      if (!scopes) return nullptr;
      changes.own.insert(changes.own.end(), scopes->begin(), scopes->end());
      if (!same_scope_entries(*was, std::nullopt, *now, std::nullopt)) changes.root = true;
    }
    if (!(from.inheritable == inheritable())) {
      auto scopes = scopes_with_changed_entries(from.inheritable, inheritable());
      if (!scopes) return nullptr;
      changes.inheritable = std::move(*scopes);
    }
    own_changes_ = std::move(changes);
    return &*own_changes_;
  }

  // Iteration j of the previous run when this one's iteration j can start
  // from it: it holds its table, the reads and outcomes of every reference
  // the iteration settles, and the closure its table was made over
  // (`earlier[j]`).
  const NameRunIterations::Iteration* replayable(const NameRunIterations* last, std::uint64_t j,
                                                 const std::vector<SupertypeClosure>& earlier) const {
    if (last == nullptr || j >= last->iterations.size() || j >= earlier.size()) return nullptr;
    const NameRunIterations::Iteration& iteration = last->iterations[j];
    const std::size_t settled = model_tables_->settle_positions.size();
    if (!iteration.inheritance || !iteration.own || !iteration.reads.complete || iteration.qualifiers.size() != n_ ||
        earlier[j].element_count() != n_ || iteration.reads.ends.size() != settled ||
        iteration.outcomes.size() != settled || !empty_base_ ||
        iteration.inheritance->members.base().get() != &empty_base_->members) {
      return nullptr;
    }
    return &iteration;
  }

  // Row p (slot `at` of the settling pass) takes the outcome it had in the
  // iteration started from; an ambiguous one's candidates are appended to
  // `pool` (the run's, or a chunk's), where a new resolution would put them.
  Error take_replayed_outcome(const NameRunIterations::Iteration& from, std::size_t at, std::uint32_t p,
                              std::vector<ElementIdx>& pool) {
    ReferenceOutcome outcome = from.outcomes[at];
    if (outcome.tag == ReferenceOutcomeTag::Ambiguous) {
      const std::size_t first = outcome.first_candidate;
      const std::size_t count = outcome.candidate_count;
      if (first + count > from.pool.size()) return StorageError::invalid();
      const std::size_t start = pool.size();
      if (start > UINT32_MAX || start + count > UINT32_MAX) return StorageError::capacity();
      pool.insert(pool.end(), from.pool.begin() + static_cast<std::ptrdiff_t>(first),
                  from.pool.begin() + static_cast<std::ptrdiff_t>(first + count));
      outcome.first_candidate = static_cast<std::uint32_t>(start);
    }
    out_.outcomes[p] = outcome;
    return std::nullopt;
  }

  // Keeps what this iteration read and found for the next run: the
  // elements its table was made for, its own members, the reads and the
  // outcomes of the references it settled (the table itself once the next
  // iteration replaces it).
  void keep_iteration(NameRunIterations& kept, const FixedPointReads& made) {
    NameRunIterations::Iteration& iteration = kept.iterations.emplace_back();
    iteration.qualifiers = walked_qualifiers_;
    if (!own_snapshot_ || own_snapshot_generation_ != names_generation_) {
      own_snapshot_ =
          std::make_shared<const OwnTables>(OwnTables{out_.own_members, out_.own_public_members, inheritable()});
      own_snapshot_generation_ = names_generation_;
    }
    iteration.own = own_snapshot_;
    iteration.reads = made;
    const std::vector<std::uint32_t>& positions = model_tables_->settle_positions;
    iteration.outcomes.resize(positions.size());
    ReferenceOutcome* const kept_outcomes = iteration.outcomes.data();
    for (std::size_t at = 0; at < positions.size(); ++at) {
      ReferenceOutcome outcome = out_.outcomes[positions[at]];
      if (outcome.tag == ReferenceOutcomeTag::Ambiguous) [[unlikely]] {
        const auto from = scratch_.pool.begin() + outcome.first_candidate;
        outcome.first_candidate = static_cast<std::uint32_t>(iteration.pool.size());
        iteration.pool.insert(iteration.pool.end(), from, from + outcome.candidate_count);
      }
      kept_outcomes[at] = outcome;
    }
  }

#ifndef NDEBUG
  // Builds with checks make the table of an iteration started from the
  // previous run's whole and compare what every element inherits.
  void check_replayed_inheritance(const SupertypeClosure& closure, const InheritanceTable& updated) const {
    auto whole = layer_inherited_member_table(elements_, inheritable(), empty_base_, closure, &qualifiers_);
    if (!whole.ok()) throw index::InternalError("name_fixed_point: the table started from could not be made whole");
    for (ElementIdx e = first_; e < n_; ++e) {
      if (!same_inherited_entries(whole.value(), whole.value().representative(e), updated, updated.representative(e))) {
        throw index::InternalError(
            "name_fixed_point: the table updated from the previous run's iteration differs from a full build");
      }
    }
  }

  // ... and resolve every reference that took its outcome from there (or,
  // in an iteration that follows the last one, kept its own, none of the
  // scopes it read having changed) again, comparing the outcomes
  // (candidates included).
  void check_kept_outcomes(const ScopeTables& current) const {
    LookupScratch scratch;
    const std::vector<std::uint32_t>& positions = model_tables_->settle_positions;
    for (std::size_t at = 0; at < positions.size(); ++at) {
      if (keep_[at] == 0) continue;
      const std::uint32_t p = positions[at];
      scratch.pool.clear();
      auto outcome = resolve_reference(model_, references_[p], MemberKindFilter::Any, current, scratch);
      if (!outcome.ok()) throw index::InternalError("name_fixed_point: a kept reference fails to resolve");
      const ReferenceOutcome& taken = out_.outcomes[p];
      const ReferenceOutcome& made = outcome.value();
      bool same = taken.tag == made.tag && (!taken.is_resolved() || taken.target == made.target);
      if (same && taken.tag == ReferenceOutcomeTag::Ambiguous) {
        same = taken.candidate_count == made.candidate_count &&
               std::equal(scratch.pool.begin() + made.first_candidate,
                          scratch.pool.begin() + made.first_candidate + made.candidate_count,
                          scratch_.pool.begin() + taken.first_candidate);
      }
      if (!same) {
        throw index::InternalError("name_fixed_point: a reference that kept its outcome resolves otherwise");
      }
    }
  }
#endif

  Indexed<bool> name_fixed_point() {
    // Outside the fixed point every row of the derived relationships is
    // read again.
    in_name_fixed_point_ = true;
    struct Leave {
      NameResolutionRun& run;
      ~Leave() {
        run.in_name_fixed_point_ = false;
        run.resolved_since_reads_.reset();
        run.last_run_ = nullptr;
      }
    } leave{*this};
    // The references every iteration settles, in the order it visits them.
    NameRunModelTables& model = *model_tables_;
    if (!model.settle_made) {
      std::vector<std::uint32_t>& positions = model.settle_positions;
      positions.clear();
      positions.insert(positions.end(), groups_.subsettings.begin(), groups_.subsettings.end());
      positions.insert(positions.end(), groups_.redefinitions.begin(), groups_.redefinitions.end());
      for (const std::uint32_t p : groups_.feature_targets) {
        if (names_its_element(p)) positions.push_back(p);
      }
      model.settle_distinct = distinct_positions(positions);
      model.settle_made = true;
    }
    // Per settled reference, whether it lies under a specialization cycle
    // (those do not change within the fixed point).
    std::vector<std::uint8_t> settle_cycles(model.settle_positions.size(), 0);
    for (std::size_t at = 0; at < settle_cycles.size(); ++at) {
      settle_cycles[at] = under_cycle(model.settle_positions[at]) ? 1 : 0;
    }
    bool rebuilt = false;
    std::optional<SupertypeClosure> previous;
    // Over a frozen library, the table an iteration replaced: the next
    // update writes into its room.
    InheritanceTable spent;
    FixedPointReads reads;
    FixedPointReads next_reads;
    std::vector<std::uint8_t> changed_scopes;
    std::vector<std::uint8_t> changed_above;
    std::optional<OwnTables> before_rebuild;
    index::StateRepeatDetector<EffectiveNameState> repeats;
    // The names of the last state, with the generation they were taken at.
    std::shared_ptr<const std::vector<EffectiveName>> names_state;
    std::uint64_t names_state_generation = 0;
    // The closures of the build's previous run, one per iteration: this
    // run's take their place as they are replaced.
    NameRunCache& cache = run_cache();
    std::vector<SupertypeClosure> earlier;
    if (base_ == nullptr && cache.closure_tables == &t_) earlier = std::move(cache.iteration_closures);
    cache.iteration_closures.clear();
    cache.closure_tables = base_ == nullptr ? &t_ : nullptr;
    // What the previous run's iterations read and found, when they read
    // this model and these imports; this run's take their place.
    const std::shared_ptr<const NameRunIterations> last = take_last_iterations();
    last_run_ = last.get();
    std::shared_ptr<NameRunIterations> kept;
    if (base_ == nullptr) {
      kept = std::make_shared<NameRunIterations>();
      kept->model = model_tables_;
      kept->imported_all = out_.imported_members;
      kept->imported_public = out_.imported_public_members;
      kept->origins = origins_;
      if (last) empty_base_ = last->empty_base;
      if (!empty_base_) empty_base_ = std::make_shared<const InheritanceTable>();
      kept->empty_base = empty_base_;
      kept->derived = seed_derived().size();
      kept->names = out_.effective_names;
      cache.iterations = kept;
    }
    // What the last closure followed: per reference the target it resolved
    // to, and the version of the derived relationships.
    std::vector<ElementIdx> closure_targets;
    std::uint64_t closure_version = 0;
    // Only the alias bindings and the settling pass change the outcomes the
    // triples hold: an iteration starts with those the last one ended with.
    std::vector<ImpliedRelationship> before = settled_triples();
    for (std::uint64_t j = 0;; ++j) {
      iteration_ = j;
      if (cancel_requested()) return false;
      if (!count_step(out_.counts.name_iterations)) return StorageError::capacity();
      if (j > 0 && kCheckCarriedTriples && before != settled_triples()) {
        throw index::InternalError("name_fixed_point: the outcomes changed between two iterations");
      }
      if (auto error = derive_relationships()) return *error;
      auto frozen = frozen_closure(FrozenClosure::TypeRelationship);
      if (!frozen.ok()) return frozen.error();
      ClosureInputs inputs = closure_inputs(out_.derived_relationships, &seed_.general_pairs, frozen.value());
      inputs.previous = previous ? &*previous : seed_.linked_closure;
      inputs.alternate = j < earlier.size() ? &earlier[j] : nullptr;
      // The closure follows the derived relationships and the targets the
      // references resolved to: where neither changed since the last
      // iteration (after a rebuild of the own members that renamed nothing
      // it follows), it is the last one.
      // (The targets are taken only while the derived relationships stand:
      // after a change of those the next iteration takes them afresh.)
      const bool same_derived = previous && closure_version == derived_version_;
      const bool same_closure = same_derived && take_closure_targets(closure_targets);
      if (!same_derived) closure_targets.clear();
      closure_version = derived_version_;
      auto closure = same_closure ? Indexed<SupertypeClosure>(*previous) : type_relationship_closure(inputs);
      if (!closure.ok()) return closure.error();
#ifndef NDEBUG
      // Builds with checks make the closure anyway and compare.
      if (same_closure) {
        auto made = type_relationship_closure(inputs);
        if (!made.ok()) return made.error();
        if (!(made.value() == closure.value())) {
          throw index::InternalError("name_fixed_point: the closure of unchanged inputs differs from the last one");
        }
      }
#endif

      // The previous run's iteration j, when there is one to start from:
      // its table, made over its closure (`earlier[j]`), is updated where
      // this closure or these own members differ, and what its references
      // read decides which of them keep the outcome they found there.
      const NameRunIterations::Iteration* replay = replayable(last.get(), j, earlier);
      // The alias bindings to resolve again: all after a rebuild of the
      // member tables, else the unsettled ones in a scope whose supertypes
      // may have changed.
      std::vector<std::uint32_t> chosen;
      std::vector<std::uint8_t> supertypes_changed;
      // After a rebuild of the own members, what may inherit otherwise also
      // takes in what reaches a scope whose inheritable members changed.
      bool owners_marked = false;
      if (rebuilt) {
        chosen = groups_.alias_bindings;
        if (!replay && before_rebuild && previous) {
          supertypes_changed = closure_changes(&*previous, closure.value(), first_);
          owners_marked = mark_changed_scopes(before_rebuild->inheritable, inheritable(), closure.value(), first_,
                                              supertypes_changed);
        }
      } else {
        // With an iteration to start from, the changes since the last
        // closure are read only for an unsettled binding.
        if (!replay) supertypes_changed = closure_changes(previous ? &*previous : nullptr, closure.value(), first_);
        std::vector<std::uint8_t> since_last;
        // The owners are marked (a walk over every element) only when some
        // binding is unsettled.
        std::vector<std::uint8_t> changed;
        for (const std::uint32_t p : groups_.alias_bindings) {
          const ReferenceOutcomeTag tag = out_.outcomes[p].tag;
          const bool unsettled = tag == ReferenceOutcomeTag::Unresolved || tag == ReferenceOutcomeTag::Ambiguous ||
                                 tag == ReferenceOutcomeTag::Pending;
          if (!unsettled) continue;
          if (changed.empty()) {
            if (replay) since_last = closure_changes(previous ? &*previous : nullptr, closure.value(), first_);
            changed = owner_marks(replay ? since_last : supertypes_changed);
          }
          if (changed[references_[p].element] != 0) chosen.push_back(p);
        }
      }
      // What may inherit otherwise than in the iteration started from: what
      // reaches an element whose supertypes differ from those of its
      // closure, or a scope whose inheritable members differ from its own.
      const OwnChanges* own_changes = replay ? own_changes_since(*replay->own) : nullptr;
      if (replay) {
        supertypes_changed = closure_changes(&earlier[j], closure.value(), first_);
        if (own_changes != nullptr) {
          mark_scopes_reaching(own_changes->inheritable, closure.value(), first_, supertypes_changed);
        } else {
          replay = nullptr;
          supertypes_changed = closure_changes(previous ? &*previous : nullptr, closure.value(), first_);
          if (rebuilt && before_rebuild && previous) {
            owners_marked = mark_changed_scopes(before_rebuild->inheritable, inheritable(), closure.value(), first_,
                                                supertypes_changed);
          }
        }
      }
      Indexed<InheritanceTable> linked = StorageError::invalid();
      if (base_ == nullptr) {
        // Layered over an empty base, so that the next iteration walks only
        // the elements whose supertypes changed.
        if (!empty_base_) empty_base_ = std::make_shared<const InheritanceTable>();
        if (replay) {
          linked = update_layered_inherited_member_table(elements_, inheritable(), empty_base_, closure.value(),
                                                         &qualifiers_, nullptr, *replay->inheritance,
                                                         &replay->qualifiers, supertypes_changed);
        } else if ((!rebuilt || owners_marked) && previous && walked_qualifiers_.size() == n_) {
          linked = update_layered_inherited_member_table(elements_, inheritable(), empty_base_, closure.value(),
                                                         &qualifiers_, nullptr, out_.inheritance,
                                                         &walked_qualifiers_, supertypes_changed);
        } else {
          linked = layer_inherited_member_table(elements_, inheritable(), empty_base_, closure.value(), &qualifiers_);
        }
        walked_qualifiers_ = qualifiers_;
      } else if ((!rebuilt || owners_marked) && previous && linked_qualifiers_.size() == n_) {
        // What an element whose supertypes did not change, and which
        // reaches no scope whose own members changed, inherited stands.
        linked = updated_inheritance(closure.value(), &qualifiers_, out_.inheritance, &linked_qualifiers_,
                                     supertypes_changed, std::move(spent));
      } else if (auto since = !rebuilt && !previous ? changes_since_linked(closure.value()) : std::nullopt) {
        // The first iteration starts from the previous run's complete table.
        linked = updated_inheritance(closure.value(), &qualifiers_, *seed_.linked, nullptr, *since);
      } else {
        linked = layered_inheritance(closure.value(), FrozenClosure::TypeRelationship, &qualifiers_);
      }
      if (!linked.ok()) return linked.error();
      // The first iteration has settled no redefinition yet: it takes the
      // previous run's.
      if (j == 0 && seed_.linked != nullptr) {
        linked.value().assign_renamed(seed_.linked->renamed);
      } else {
        note_renamed(linked.value());
      }
      // Since the last iteration only what some scopes inherit and, after a
      // rebuild, the own members of some scopes have changed: a reference
      // whose lookups read none of those scopes finds again what it found,
      // so it keeps its outcome.
      // (Started from the previous run's iteration, the same holds of the
      // scopes that inherit, or own, otherwise than there.)
      bool incremental = !request_.resolve_all_names && (!rebuilt || owners_marked) && previous && reads.complete;
      bool root_changed = false;
      changed_above.clear();
      if (replay) {
        incremental = true;
        mark_changed_inheritance(*replay->inheritance, linked.value(), supertypes_changed, changed_scopes);
        mark_changed_renamed(*replay->inheritance, linked.value(), closure.value(), changed_scopes);
        for (const ElementIdx scope : own_changes->own) {
          if (scope < changed_scopes.size()) changed_scopes[scope] = 1;
        }
        root_changed = own_changes->root;
#ifndef NDEBUG
        check_replayed_inheritance(closure.value(), linked.value());
#endif
      } else if (incremental) {
        mark_changed_inheritance(out_.inheritance, linked.value(), supertypes_changed, changed_scopes);
        mark_changed_renamed(out_.inheritance, linked.value(), closure.value(), changed_scopes);
        if (rebuilt) incremental = mark_changed_own_scopes(*before_rebuild, changed_scopes, root_changed);
      }
      const FixedPointReads& read = replay ? replay->reads : reads;
      if (base_ != nullptr) spent = std::move(out_.inheritance);
      // The table replaced is the one the last iteration read: it is kept
      // with what that iteration found, for the next run.
      if (kept && previous && kept->iterations.size() == j && cache.iteration_closures.size() + 1 == j) {
        kept->iterations.back().inheritance = std::move(out_.inheritance);
      }
      out_.inheritance = std::move(linked).value();
      if (base_ != nullptr) linked_qualifiers_ = qualifiers_;
      if (previous && base_ == nullptr) cache.iteration_closures.push_back(std::move(*previous));
      previous = std::move(closure).value();
      if (j < earlier.size()) earlier[j] = SupertypeClosure();
      const ScopeTables current = tables(&out_.inheritance);
      if (auto error = resolve_each(chosen, MemberKindFilter::Any, current, false)) return *error;
      if (auto error = check_alias_cycles()) return *error;
      next_reads.clear();
      // Which references keep their outcome, from what each read when it
      // was last resolved: decided before the pass, which then resolves the
      // others independently of one another.
      keep_.assign(model_tables_->settle_positions.size(), 0);
      if (incremental) mark_kept(read, settle_cycles, changed_scopes, root_changed, changed_above);
      const auto settle = [&](std::size_t at, SlotContext& context) -> Error {
        const std::uint32_t p = model_tables_->settle_positions[at];
        if (settle_cycles[at] != 0) {
          out_.outcomes[p] = ReferenceOutcome::not_converged();
          return std::nullopt;
        }
        if (keep_[at] != 0) {
          // A run holds a scope or two: appended one by one, without a
          // range insert's call per kept reference.
          for (const ElementIdx scope : read.run(at)) context.reads->push_back(scope);
          if (replay) return take_replayed_outcome(*replay, at, p, context.scratch.pool);
          return keep_outcome(p, context.scratch.pool);
        }
        return resolve_in(context, p, MemberKindFilter::Any, current);
      };
      const KeptSlots kept_slots{keep_, read, replay != nullptr ? &replay->outcomes : nullptr};
      if (auto error = run_slots(model_tables_->settle_positions, model_tables_->settle_distinct, &next_reads, settle,
                                 &kept_slots)) {
        return *error;
      }
#ifndef NDEBUG
      if (incremental) check_kept_outcomes(current);
#endif
      // Only the references resolved again may read otherwise (the alias
      // bindings above are no rows of the derived relationships); those
      // that took the outcome of the previous run's iteration may too.
      if (resolved_since_reads_) {
        for (std::size_t at = 0; at < keep_.size(); ++at) {
          if (keep_[at] == 0 || replay) resolved_since_reads_->push_back(model_tables_->settle_positions[at]);
        }
      }
      std::swap(reads, next_reads);
      reads.complete = true;
      if (kept) keep_iteration(*kept, reads);
      std::vector<ImpliedRelationship> after = settled_triples();
      rebuilt = false;
      if (after == before) {
        const std::uint64_t generation = names_generation_;
        if (auto error = recompute_effective_names()) return *error;
        if (generation == names_generation_) {
          out_.type_closure = std::move(*previous);
          keep_last_end_walk();
          return true;
        }
        collect_elements_by_effective_name(renamed_, qualifier_names_, out_.effective_names, qualifiers_);
        before_rebuild = OwnTables{out_.own_members, out_.own_public_members, inheritable()};
        if (auto error = build_own_tables()) return *error;
        rebuilt = true;
      }
      if (!names_state || names_state_generation != names_generation_) {
        names_state = std::make_shared<const std::vector<EffectiveName>>(out_.effective_names);
        names_state_generation = names_generation_;
      }
      EffectiveNameState state{std::move(after), names_state};
      if (repeats.observe(state)) break;
      before = std::move(state.triples);
      if (j + 1 > n_) break;
    }
    if (previous) out_.type_closure = std::move(*previous);
    keep_last_end_walk();
    return false;
  }

  void give_up_names() {
    for (const auto* list : {&groups_.subsettings, &groups_.redefinitions, &groups_.type_operators, &groups_.deferred}) {
      mark_not_converged(*list);
    }
    out_.non_converged = true;
  }

  // -------------------------------------------------------------------------
  // Stage 6: the remaining references

  // The targets of `late_passes` in turn, with `ahead` (those without
  // pins, each once, in their order among the targets) resolved first in
  // chunks.
  Error resolve_targets_ahead(std::span<const std::uint32_t> targets, std::span<const std::uint32_t> ahead,
                              const ScopeTables& current) {
    std::vector<ReferenceOutcome> found(ahead.size());
    for (std::size_t i = 0; i < ahead.size(); ++i) found[i] = out_.outcomes[ahead[i]];
    std::vector<ElementIdx>& pool = scratch_.pool;
    const std::size_t start = pool.size();
    if (auto error = resolve_slots(ahead, true, MemberKindFilter::Any, current, true)) return error;
    // Until its turn a reference holds the outcome it had before.
    const std::vector<ElementIdx> candidates(pool.begin() + static_cast<std::ptrdiff_t>(start), pool.end());
    pool.resize(start);
    for (std::size_t i = 0; i < ahead.size(); ++i) std::swap(found[i], out_.outcomes[ahead[i]]);
    std::size_t next = 0;
    for (const std::uint32_t p : targets) {
      if (next == ahead.size() || ahead[next] != p) {
        if (auto error = resolve_path(p, current)) return error;
        continue;
      }
      ReferenceOutcome outcome = found[next++];
      if (outcome.tag == ReferenceOutcomeTag::Ambiguous) {
        const std::size_t first = outcome.first_candidate - start;
        if (outcome.first_candidate < start || first + outcome.candidate_count > candidates.size()) {
          return StorageError::invalid();
        }
        if (pool.size() + outcome.candidate_count > UINT32_MAX) return StorageError::capacity();
        outcome.first_candidate = static_cast<std::uint32_t>(pool.size());
        pool.insert(pool.end(), candidates.begin() + static_cast<std::ptrdiff_t>(first),
                    candidates.begin() + static_cast<std::ptrdiff_t>(first + outcome.candidate_count));
      }
      out_.outcomes[p] = outcome;
    }
    return std::nullopt;
  }

  Error late_passes() {
    auto linked = complete_inheritance();
    if (!linked.ok()) return linked.error();
    out_.inheritance = std::move(linked).value();
    note_renamed(out_.inheritance);
    if (auto error = chained_supertypes()) return error;
    const ScopeTables current = tables(&out_.inheritance);
    // A chain settled above lends the members of its last feature (`end a
    // crosses a::g.h` inherits h's members): what names one of them from a
    // subsetting or redefinition is looked up once more.
    // (A list holds a reference once; one reference may be in both.)
    if (chains_settled_) {
      for (const auto* list : {&groups_.subsettings, &groups_.redefinitions}) {
        std::vector<std::uint32_t> unresolved;
        for (const std::uint32_t p : *list) {
          if (out_.outcomes[p].tag == ReferenceOutcomeTag::Unresolved && !under_cycle(p)) unresolved.push_back(p);
        }
        if (auto error = resolve_each(unresolved, MemberKindFilter::Any, current, false)) return error;
      }
    }
    // An alias for a member that a qualifying feature only inherits through
    // a subsetting or redefinition (`alias a for w::g;` with `feature w
    // subsets y;` and g a member of y) finds it once every element inherits.
    std::vector<std::uint32_t> unsettled;
    std::vector<ReferenceOutcomeTag> tags;
    for (const std::uint32_t p : groups_.alias_bindings) {
      const ReferenceOutcomeTag tag = out_.outcomes[p].tag;
      if (tag != ReferenceOutcomeTag::Unresolved && tag != ReferenceOutcomeTag::Ambiguous) continue;
      unsettled.push_back(p);
      tags.push_back(tag);
    }
    if (auto error = resolve_each(unsettled, MemberKindFilter::Any, current, false)) return error;
    bool aliases_changed = false;
    for (std::size_t i = 0; i < unsettled.size(); ++i) {
      aliases_changed = aliases_changed || out_.outcomes[unsettled[i]].tag != tags[i];
    }
    if (aliases_changed) {
      if (auto error = check_alias_cycles()) return error;
    }
    const std::span<const std::uint32_t> operators = groups_.type_operators;
    if (auto error = run_slots(operators, true, nullptr, [&](std::size_t at, SlotContext& context) -> Error {
          const std::uint32_t p = operators[at];
          const MemberKindFilter mode = references_[p].kind == ReferenceKind::Conjugation
                                            ? MemberKindFilter::Types
                                            : MemberKindFilter::Definitions;
          if (!under_cycle(p)) return resolve_in(context, p, mode, current);
          out_.outcomes[p] = ReferenceOutcome::not_converged();
          return std::nullopt;
        })) {
      return error;
    }
    // A path with pins reads the outcomes of the references it passes
    // through, those before it in the list included, so it is resolved in
    // turn; the others read none. Many of them are resolved ahead, in
    // chunks, and each takes its outcome (and its candidates' place in the
    // pool) when its turn comes: every path reads what it would read were
    // the list resolved one reference after another. Else the runs between
    // the paths run in chunks.
    std::vector<std::uint32_t> targets;
    for (const auto* list : {&groups_.feature_targets, &groups_.connector_ends, &groups_.successions}) {
      targets.insert(targets.end(), list->begin(), list->end());
    }
    const bool distinct = distinct_positions(targets);
    const auto pinned = [&](std::uint32_t p) { return !under_cycle(p) && reference_has_pins(references_[p]); };
    std::vector<std::uint32_t> ahead;
    if (distinct) {
      for (const std::uint32_t p : targets) {
        if (!pinned(p)) ahead.push_back(p);
      }
    }
    if (ahead.size() >= kChunkedSlots) {
      if (auto error = resolve_targets_ahead(targets, ahead, current)) return error;
    } else {
      for (std::size_t at = 0; at < targets.size();) {
        if (pinned(targets[at])) {
          if (auto error = resolve_path(targets[at], current)) return error;
          ++at;
          continue;
        }
        std::size_t end = at;
        while (end < targets.size() && !pinned(targets[end])) ++end;
        const std::span<const std::uint32_t> run = std::span<const std::uint32_t>(targets).subspan(at, end - at);
        if (auto error = resolve_slots(run, distinct, MemberKindFilter::Any, current, true)) return error;
        at = end;
      }
    }
    for (const std::uint32_t p : groups_.deferred) {
      if (auto error = resolve_path(p, current)) return error;
    }
    // What the final outcomes imply by name and through aliases.
    if (auto error = refresh_by_name()) return error;
    auto cycle = find_alias_cycle_members(n_, references_, out_.outcomes, &alias_rows_);
    if (!cycle.ok()) return cycle.error();
    out_.implied_relationships = merge_implied_relationships(by_name_, alias_target_relationships(cycle.value()));
    return std::nullopt;
  }

  // What references to aliases imply for the aliases' targets. Over a
  // frozen library, its references' relationships are the same in every
  // build (their outcomes and the library's bindings are fixed): they are
  // made once per stratum, and only the later references are walked.
  std::vector<ImpliedRelationship> alias_target_relationships(std::span<const ElementIdx> cycle) {
    if (base_ == nullptr || base_->memo == nullptr) {
      return imply_alias_target_relationships(elements_, references_, out_.outcomes, cycle, &alias_rows_);
    }
    const auto library = base_->memo->frozen_relationships(0, [&] {
      return imply_alias_target_relationships(elements_, references_.first(seeded_),
                                              std::span<const ReferenceOutcome>(out_.outcomes).first(seeded_), cycle,
                                              &alias_rows_);
    });
    std::vector<ImpliedRelationship> later =
        imply_alias_target_relationships(elements_, references_, out_.outcomes, cycle, &alias_rows_, seeded_);
    if (library->empty()) return later;
    std::vector<ImpliedRelationship> all;
    all.reserve(library->size() + later.size());
    all.insert(all.end(), library->begin(), library->end());
    all.insert(all.end(), later.begin(), later.end());
    // The library's references are of library elements and the later ones
    // of later elements, so the two sorted runs follow each other.
    const auto by_source = [](const ImpliedRelationship& a, const ImpliedRelationship& b) {
      return std::tie(a.source, a.target) < std::tie(b.source, b.target);
    };
    if (!later.empty() && by_source(later.front(), library->back())) {
      throw index::InternalError("a later reference implies a relationship of a library element");
    }
    return all;
  }

  // The inherited members of every element over the type closure: updated
  // from the complete table the caller carries over when it was built from
  // the same own members, else built anew.
  // Over a frozen library, with the previous run's complete table: the
  // elements that may inherit otherwise over `closure` (`closure_changes`,
  // and what reaches a scope handing down otherwise); none without such a
  // table.
  std::optional<std::vector<std::uint8_t>> changes_since_linked(const SupertypeClosure& closure) const {
    if (base_ == nullptr || !seed_.linked || seed_.linked_closure == nullptr || seed_.linked_own_members == nullptr ||
        seed_.linked->representatives.size() != n_ || seed_.linked_closure->element_count() != n_ ||
        closure.element_count() != n_) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> changed = closure_changes(seed_.linked_closure, closure, first_);
    if (!(*seed_.linked_own_members == inheritable()) &&
        !mark_changed_scopes(*seed_.linked_own_members, inheritable(), closure, first_, changed)) {
      return std::nullopt;
    }
    return changed;
  }


  Indexed<InheritanceTable> complete_inheritance() {
    if (base_ != nullptr) {
      // The complete table of the previous run, over its closure and what
      // its types handed down, stands for every element that inherits the
      // same way now.
      if (const auto changed = changes_since_linked(out_.type_closure)) {
        return updated_inheritance(out_.type_closure, nullptr, *seed_.linked, nullptr, *changed,
                                   std::move(out_.inheritance));
      }
      // The last table of the fixed point holds the rows of the qualifying
      // elements over this closure and these own members: the others
      // inheriting the same way read them.
      if (linked_qualifiers_.size() != n_) {
        return layered_inheritance(out_.type_closure, FrozenClosure::TypeRelationship, nullptr);
      }
      return updated_inheritance(out_.type_closure, nullptr, out_.inheritance, &linked_qualifiers_,
                                 std::vector<std::uint8_t>(n_, 0), std::move(out_.inheritance));
    }
    const bool linked = seed_.linked && seed_.linked_closure != nullptr && seed_.linked_own_members != nullptr &&
                        seed_.linked->representatives.size() == n_ &&
                        seed_.linked_closure->element_count() == n_;
    if (linked && *seed_.linked_own_members == inheritable()) {
      return update_inherited_member_table(elements_, inheritable(), *seed_.linked, *seed_.linked_closure,
                                           out_.type_closure);
    }
    // Over other own members, the previous run's table still holds the rows
    // of every element that reaches no scope whose own members changed.
    if (linked && seed_.linked->members.base() == nullptr) {
      std::vector<std::uint8_t> changed = closure_changes(seed_.linked_closure, out_.type_closure, first_);
      if (mark_changed_scopes(*seed_.linked_own_members, inheritable(), out_.type_closure, first_, changed)) {
        return checked_flat_update(update_flat_inherited_member_table(elements_, inheritable(), out_.type_closure,
                                                                      *seed_.linked, changed),
                                   out_.type_closure);
      }
    }
    // The fixed point's last table, over this closure and these own members,
    // holds the rows of the qualifying elements: the others inheriting the
    // same way read them.
    const bool library_rows = seed_.library_memo != nullptr && seed_.library_elements != 0;
    if (!library_rows && empty_base_ && out_.inheritance.members.base().get() == &empty_base_->members &&
        walked_qualifiers_.size() == n_) {
      return complete_inherited_member_table(elements_, inheritable(), empty_base_, out_.type_closure,
                                             out_.inheritance, &walked_qualifiers_);
    }
    return full_inheritance(out_.type_closure, FrozenClosure::TypeRelationship);
  }

  // A flat table made by an update; builds with checks make it whole too
  // and compare.
  Indexed<InheritanceTable> checked_flat_update(Indexed<InheritanceTable> updated,
                                                [[maybe_unused]] const SupertypeClosure& closure) const {
#ifndef NDEBUG
    if (updated.ok()) {
      auto whole = build_inherited_member_table(elements_, inheritable(), closure, nullptr);
      if (!whole.ok()) return whole.error();
      if (!(whole.value() == updated.value())) {
        throw index::InternalError("update_flat_inherited_member_table: the updated table differs from a full build");
      }
    }
#endif
    return updated;
  }

  // `layered_inheritance` of the type closure (for the later elements
  // `element_set` marks; null: all) from the run's last table, made for
  // those `previous_set` marks over the same own members: the elements
  // `changed` does not mark keep their rows.
  // The table over `closure` (of the elements `element_set` marks; null:
  // every one) from `previous`, made for the elements `previous_set` marks
  // (null: every one): the fixed point's last table, or the previous run's
  // complete one.
  // A `spent` table, no longer read, lends its room.
  Indexed<InheritanceTable> updated_inheritance(const SupertypeClosure& closure,
                                                const std::vector<std::uint8_t>* element_set,
                                                const InheritanceTable& previous,
                                                const std::vector<std::uint8_t>* previous_set,
                                                const std::vector<std::uint8_t>& changed,
                                                InheritanceTable&& spent = InheritanceTable()) {
    auto frozen = base_->inheritance(FrozenClosure::TypeRelationship);
    if (!frozen.ok()) return frozen.error();
    auto frontiers = base_->frontiers(FrozenClosure::TypeRelationship);
    if (!frontiers.ok()) return frontiers.error();
    auto updated = update_layered_inherited_member_table(elements_, inheritable(), frozen.value(), closure, element_set,
                                                 frontiers.value().get(), previous, previous_set, changed,
                                                 std::move(spent));
    return updated;
  }

  // Over a frozen library: its rows along the closure of the kind, shared,
  // and the later elements' rows (of those `element_set` marks) layered
  // over them.
  Indexed<InheritanceTable> layered_inheritance(const SupertypeClosure& closure, FrozenClosure kind,
                                                const std::vector<std::uint8_t>* element_set) {
    auto frozen = base_->inheritance(kind);
    if (!frozen.ok()) return frozen.error();
    auto frontiers = base_->frontiers(kind);
    if (!frontiers.ok()) return frontiers.error();
    return layer_inherited_member_table(elements_, inheritable(), frozen.value(), closure, element_set,
                                        frontiers.value().get());
  }

  // The inherited members along the conjugation closure: the previous
  // run's table when it was made over the same closure and own members
  // (the last runs of a build follow the same edges), else built. Builds
  // with checks build it too and compare.
  Indexed<InheritanceTable> conjugation_inheritance(const SupertypeClosure& closure) {
    const InheritanceTable* previous = seed_.conjugation_inheritance;
    if (base_ != nullptr || previous == nullptr || seed_.conjugation_closure == nullptr ||
        seed_.conjugation_own_members == nullptr || previous->representatives.size() != n_ ||
        previous->members.base() != nullptr || !seed_.conjugation_closure->same_search(closure)) {
      return full_inheritance(closure, FrozenClosure::Conjugation);
    }
    // Over other own members only what reaches a scope whose own members
    // changed inherits otherwise.
    if (!(*seed_.conjugation_own_members == inheritable())) {
      std::vector<std::uint8_t> changed(n_, 0);
      if (!mark_changed_scopes(*seed_.conjugation_own_members, inheritable(), closure, first_, changed)) {
        return full_inheritance(closure, FrozenClosure::Conjugation);
      }
      return checked_flat_update(update_flat_inherited_member_table(elements_, inheritable(), closure, *previous, changed),
                                 closure);
    }
#ifndef NDEBUG
    auto whole = full_inheritance(closure, FrozenClosure::Conjugation);
    if (!whole.ok()) return whole.error();
    InheritanceTable kept = *previous;
    kept.assign_renamed({});
    if (!(whole.value() == kept) || !(whole.value().representatives == kept.representatives)) {
      throw index::InternalError("the previous run's conjugation table differs from a full build");
    }
#endif
    return *previous;
  }

  // The inherited members of every element over `closure`: on a library's
  // seed the library's rows come from its memo.
  Indexed<InheritanceTable> full_inheritance(const SupertypeClosure& closure, FrozenClosure kind) {
    if (base_ != nullptr) return layered_inheritance(closure, kind, nullptr);
    if (seed_.library_memo != nullptr && seed_.library_elements != 0 && seed_.library_elements <= n_) {
      auto base = seed_.library_memo->library_inheritance(elements_, seed_.library_elements, inheritable(), closure);
      if (!base.ok()) return base.error();
      if (base.value()) return extend_inherited_member_table(elements_, inheritable(), *base.value(), closure);
    }
    return build_inherited_member_table(elements_, inheritable(), closure, nullptr);
  }

  // Whether row p names the target of a named connector end (`connect a
  // ::> x.y to ...`): the end feature subsets that target, so what the
  // connector's body names through the end (`a.port`) is inherited from it.
  bool end_chain(std::uint32_t p) const {
    const ReferenceKind kind = references_[p].kind;
    return (kind == ReferenceKind::MemberAccessOperand || kind == ReferenceKind::ConnectorEnd) &&
           connector_end_feature(model_, references_[p].element);
  }

  // Feature chains that specialise a feature (`perform a.b;`, `end e ::>
  // a.b.c`, `:> a.b`) and the chains of connector ends are resolved segment
  // by segment, after the fixed point. The members of their targets are
  // inherited by the chained feature: what names those members (a
  // perform's parameters, a connector end's ports) is looked up only once
  // they are in the closure. A chain may pass through another end
  // (`lugNut ::> outer.lugNut1` inside a connector whose end `outer` is a
  // chain too), so the chains are resolved again, with the closure rebuilt,
  // while each round settles more of them.
  Error chained_supertypes() {
    std::vector<std::uint32_t> pending;
    for (const std::uint32_t p : groups_.deferred) {
      if (closure_takes(ClosureKind::TypeRelationship, references_[p].kind) || end_chain(p)) pending.push_back(p);
    }
    for (const std::uint32_t p : groups_.connector_ends) {
      if (end_chain(p) && !under_cycle(p)) pending.push_back(p);
    }
    while (!pending.empty()) {
      const ScopeTables current = tables(&out_.inheritance);
      std::vector<std::uint32_t> unsettled;
      bool any = false;
      for (const std::uint32_t p : pending) {
        if (!reference_has_pins(references_[p])) {
          if (auto error = resolve(p, MemberKindFilter::Any, current)) return error;
        } else if (auto error = resolve_path(p, current)) {
          return error;
        }
        if (!out_.outcomes[p].is_resolved()) {
          unsettled.push_back(p);
          continue;
        }
        any = true;
        if (end_chain(p)) {
          merged_current_ = false;
          ++derived_version_;
          out_.derived_relationships.push_back(
              ImpliedRelationship{ReferenceKind::ReferenceSubsetting, references_[p].element, out_.outcomes[p].target});
        }
      }
      if (!any) break;
      chains_settled_ = true;
      // An unnamed perform of a chain is named after the chain's last
      // feature (`perform a.b;` is `b` to its owner's paths).
      const std::uint64_t generation = names_generation_;
      if (auto error = recompute_effective_names()) return error;
      bool own_changed = false;
      std::optional<ScopeMemberTable> inheritable_before;
      if (generation != names_generation_) {
        if (base_ != nullptr) inheritable_before = inheritable();
        if (auto error = build_own_tables()) return error;
        own_changed = true;
      }
      normalize_implied_relationships(out_.derived_relationships);
      auto frozen = frozen_closure(FrozenClosure::TypeRelationship);
      if (!frozen.ok()) return frozen.error();
      ClosureInputs inputs = closure_inputs(out_.derived_relationships, &seed_.general_pairs, frozen.value());
      inputs.previous = &out_.type_closure;
      // The previous run's chains ended with its closure.
      if (base_ == nullptr) inputs.alternate = seed_.linked_closure;
      auto closure = type_relationship_closure(inputs);
      if (!closure.ok()) return closure.error();
      // While the own members stay as they were, only the chained features
      // and what specialises them inherit anew (over a frozen library only
      // later elements inherit anew anyway).
      Indexed<InheritanceTable> linked = StorageError::invalid();
      if (base_ != nullptr) {
        // What inherits from a scope whose own members changed inherits
        // anew too.
        std::vector<std::uint8_t> changed = closure_changes(&out_.type_closure, closure.value(), first_);
        if (!inheritable_before || mark_changed_scopes(*inheritable_before, inheritable(), closure.value(), first_, changed)) {
          linked = updated_inheritance(closure.value(), nullptr, out_.inheritance, nullptr, changed,
                                       std::move(out_.inheritance));
        } else {
          linked = full_inheritance(closure.value(), FrozenClosure::TypeRelationship);
        }
      } else if (own_changed) {
        linked = full_inheritance(closure.value(), FrozenClosure::TypeRelationship);
      } else {
        linked = update_inherited_member_table(elements_, inheritable(), out_.inheritance, out_.type_closure,
                                               closure.value());
      }
      if (!linked.ok()) return linked.error();
      out_.type_closure = std::move(closure).value();
      out_.inheritance = std::move(linked).value();
      note_renamed(out_.inheritance);
      pending = std::move(unsettled);
    }
    return std::nullopt;
  }

  // Every member access and every reference with pins ends with one
  // outcome per segment of its path.
  Error segment_outcomes() {
    const ScopeTables current = tables(&out_.inheritance);
    // A frozen library's references keep the segments they were settled
    // with.
    if (base_ != nullptr) {
      for (const auto& [p, list] : base_->results->extra_outcomes) {
        if (p >= seeded_) throw index::InternalError("the frozen library has outcomes past its references");
        out_.segment_outcomes.emplace_hint(out_.segment_outcomes.end(), p, list);
      }
    }
    for (std::uint32_t p = base_ != nullptr ? seeded_ : 0; p < references_.size(); ++p) {
      const lower::ReferenceRow& row = references_[p];
      if (row.kind != ReferenceKind::MemberAccessOperand && !reference_has_pins(row)) continue;
      const bool not_converged = out_.outcomes[p].tag == ReferenceOutcomeTag::NotConverged;
      if (p < seeded_ && !not_converged && !out_.segment_outcomes.contains(p)) {
        std::vector<ReferenceOutcome> segments;
        auto outcome = resolve_reference_path(model_, row, out_.outcomes, current, scratch_, &segments);
        if (!outcome.ok()) return outcome.error();
        out_.segment_outcomes[p] = std::move(segments);
      }
      std::vector<ReferenceOutcome>& list = out_.segment_outcomes[p];
      if (list.empty() && not_converged) list.push_back(ReferenceOutcome::not_converged());
      const auto path = model_.paths->path(row.path);
      if (!path) return StorageError::invalid();
      list.resize(path->segments.size(), ReferenceOutcome::unresolved());
    }
    return std::nullopt;
  }

  NameResolutionOutput finish() {
    keep_last_names();
    if (base_ != nullptr && derived_made_) {
      out_.derived_relationships =
          merge_implied_relationships(std::move(library_derived_), std::move(out_.derived_relationships));
    }
    out_.candidates = std::move(scratch_.pool);
    out_.counts.lookups = scratch_.lookups;
    if (out_.inheritance.representatives.size() != n_) out_.inheritance.representatives.resize(n_);
    if (inheritable_merged_) out_.inheritable_members = std::move(inheritable_);
    out_.import_origins = std::move(origins_);
    return std::move(out_);
  }

  NameResolutionOutput cancelled_output() {
    NameResolutionOutput output;
    output.cancelled = true;
    output.counts = out_.counts;
    return output;
  }

  const lower::LoweredTables& t_;
  ModelView model_;
  const NameResolutionSeed& seed_;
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
  /// What the build's runs derive from the model alone (see
  /// `NameRunModelTables`), shared with the run cache.
  std::shared_ptr<NameRunModelTables> model_tables_;
  ReferenceGroups groups_;
  NameRunCache local_cache_;
  /// The positions of the alias bindings among all references.
  std::vector<std::uint32_t> alias_rows_;
  /// The scopes `marked_at_or_above` walks, kept for the next call.
  mutable std::vector<ElementIdx> above_chain_;
  std::vector<ScopeMemberPair> extra_;
  /// Which import brought each member of the imported table.
  ImportOrigins origins_;
  std::vector<ImpliedRelationship> library_derived_;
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
  std::vector<std::uint8_t> under_cycle_;
  std::vector<std::uint8_t> qualifiers_;
  /// The qualifier marks the last inherited-member table was made for.
  std::vector<std::uint8_t> linked_qualifiers_;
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
  NameResolutionOutput out_;
};

}  // namespace

Indexed<NameResolutionOutput> resolve_names(const NameResolutionRequest& request) {
  if (request.tables == nullptr || request.paths == nullptr) return StorageError::invalid();
  static const NameResolutionSeed kNoSeed;
  NameResolutionRun run(request, request.seed != nullptr ? *request.seed : kNoSeed);
  return run.run();
}

}  // namespace velmar::sysml_resolution::resolve
