#include "resolve/names.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include "core/graph.hpp"
#include "core/pass_collection.hpp"
#include "core/repeat_detector.hpp"
#include "resolve/implied.hpp"
#include "resolve/imports.hpp"
#include "resolve/names_pass.hpp"
#include "resolve/names_run.hpp"
#include "resolve/seed.hpp"
#include "resolve/sorted_merge.hpp"
#include "resolve/work_lists.hpp"
#include "resolve/library_base.hpp"

namespace velmar::sysml_resolution::resolve {

Indexed<std::uint64_t> name_resolution_iteration_cap(const lower::LoweredTables& tables) {
  std::uint64_t imports = 0;
  for (const lower::ReferenceRow& row : tables.references) {
    if (reference_classification(row) != 255) ++imports;
  }
  return name_resolution_iteration_cap_of(tables.elements.size(), imports);
}

Indexed<std::uint64_t> name_resolution_iteration_cap_of(std::uint64_t elements, std::uint64_t imports) {
  const std::uint64_t n = elements;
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

namespace {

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

// A list at least this many times shorter than the range of its values is
// sorted; a longer one is marked over the range and read back in one pass,
// which costs less than the sort.
constexpr std::size_t kSparseValues = 16;

}  // namespace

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

bool same_later_inherited_entries(const InheritanceTable& whole, const InheritanceTable& kept, ElementIdx first,
                                  ElementIdx n) {
  for (ElementIdx e = first; e < n; ++e) {
    if (!same_inherited_entries(whole, whole.representative(e), kept, kept.representative(e))) return false;
  }
  return true;
}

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

namespace {

struct ImportState {
  ScopeMemberTable all;
  ScopeMemberTable public_members;
  friend bool operator==(const ImportState&, const ImportState&) = default;
};

}  // namespace

Indexed<NameResolutionOutput> NameResolutionRun::run() {
  if (elements_.size() > UINT32_MAX - 3 || references_.size() > UINT32_MAX - 3) return StorageError::capacity();
  n_ = static_cast<std::uint32_t>(elements_.size());
  if (base_ != nullptr && (base_->elements > n_ || base_->references > references_.size())) {
    return StorageError::invalid();
  }
  // A frozen layer's references name its own elements (its build read
  // them so), which lead this model's: only the later ones are read.
  for (std::uint32_t r = base_ != nullptr ? base_->references : 0; r < references_.size(); ++r) {
    if (references_[r].element >= n_) return StorageError::invalid();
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
    using Clock = std::chrono::steady_clock;
    const auto nanoseconds = [](Clock::time_point from, Clock::time_point to) {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
    };
    const Clock::time_point start = Clock::now();
    auto names = name_fixed_point();
    if (!names.ok()) return names.error();
    if (cancelled_) return cancelled_output();
    const Clock::time_point named = Clock::now();
    out_.counts.names_ns = nanoseconds(start, named);
    if (!names.value()) {
      give_up_names();
    } else if (auto error = late_passes()) {
      return *error;
    }
    out_.counts.late_passes_ns = nanoseconds(named, Clock::now());
  }
  if (auto error = segment_outcomes()) return *error;
  return finish();
}

// The membership records: over a frozen layer, the previous run's (handed
// as the room), else made into the output once a build over the layer's
// records, which are read in place (only the later elements' are made);
// without a layer, the build's table, copied (or the room that holds it).
NameResolutionRun::Error NameResolutionRun::take_membership() {
  if (base_ != nullptr && !model_tables_->membership) {
    MembershipRecords* room = seed_.membership_room;
    if (room != nullptr && model_tables_->membership_count && room->size() == *model_tables_->membership_count) {
      out_.membership = std::move(*room);
      room->clear();
#ifndef NDEBUG
      auto made = build_membership_info(elements_, t_.memberships, base_->membership(), base_->memberships);
      if (!made.ok() || out_.membership != made.value()) {
        throw index::InternalError("resolve_names: the membership records handed are not the model's");
      }
#endif
      return std::nullopt;
    }
    auto membership = build_membership_info(elements_, t_.memberships, base_->membership(), base_->memberships);
    if (!membership.ok()) return membership.error();
    out_.membership = std::move(membership).value();
    model_tables_->membership_count = out_.membership.size();
    return std::nullopt;
  }
  if (!model_tables_->membership) {
    if (base_ != nullptr) {
      auto membership = build_membership_info(elements_, t_.memberships, base_->membership(), base_->memberships);
      if (!membership.ok()) return membership.error();
      model_tables_->membership = std::move(membership).value();
    } else {
      auto membership = build_membership_info(elements_, t_.memberships);
      if (!membership.ok()) return membership.error();
      model_tables_->membership = MembershipRecords(std::move(membership).value());
    }
  }
  if (MembershipRecords* room = seed_.membership_room;
      room != nullptr && room->size() == model_tables_->membership->size()) {
    out_.membership = std::move(*room);
    room->clear();
#ifndef NDEBUG
    if (out_.membership != *model_tables_->membership) {
      throw index::InternalError("resolve_names: the membership records handed are not the model's");
    }
#endif
  } else {
    out_.membership = *model_tables_->membership;
  }
  return std::nullopt;
}

NameResolutionRun::Error NameResolutionRun::set_up() {
  if (auto error = take_membership()) return error;
  if (seeded_outcomes().size() > references_.size()) {
    throw index::InternalError("resolve_names: more seeded outcomes than references");
  }
  seeded_ = static_cast<std::uint32_t>(seeded_outcomes().size());
  if (base_ != nullptr && seeded_ != base_->references) {
    throw index::InternalError("resolve_names: the seed does not cover the frozen library's references");
  }
  // The seeded outcomes, then the rest pending: each row written once. A
  // room that holds the seeded ones already is taken as it stands.
  if (std::vector<ReferenceOutcome>* room = seed_.outcome_room;
      room != nullptr && base_ != nullptr && room->size() == references_.size()) {
    out_.outcomes = std::move(*room);
    room->clear();
    // (The base's imports a run resolves again hold the last run's.)
    if (base_->retargeted_imports) {
      for (const std::uint32_t r : *base_->retargeted_imports) {
        if (r < seeded_) out_.outcomes[r] = seeded_outcomes()[r];
      }
    }
#ifndef NDEBUG
    if (!reference_outcomes_equal(std::span<const ReferenceOutcome>(out_.outcomes).first(seeded_), seeded_outcomes())) {
      throw index::InternalError("resolve_names: the room handed does not hold the seeded outcomes");
    }
#endif
    std::fill(out_.outcomes.begin() + seeded_, out_.outcomes.end(), ReferenceOutcome::pending());
  } else {
    out_.outcomes.reserve(references_.size());
    out_.outcomes.assign(seeded_outcomes().begin(), seeded_outcomes().end());
    out_.outcomes.resize(references_.size(), ReferenceOutcome::pending());
  }
  given_bound_ = seeded_;
  if (const GivenLaterRows* later = seed_.given_later;
      later != nullptr && base_ != nullptr && later->first_reference == seeded_ &&
      later->first_candidate == seeded_candidates().size() &&
      later->outcomes.size() == references_.size() - seeded_) {
    std::copy(later->outcomes.begin(), later->outcomes.end(), out_.outcomes.begin() + seeded_);
    given_pool_.reserve(seeded_candidates().size() + later->candidates.size());
    given_pool_.assign(seeded_candidates().begin(), seeded_candidates().end());
    given_pool_.insert(given_pool_.end(), later->candidates.begin(), later->candidates.end());
    given_bound_ = static_cast<std::uint32_t>(references_.size());
  }
  // The base's imports whose targets are later rows (a member layer's
  // imports of a live package) are resolved again, with the later ones.
  if (base_ != nullptr && base_->retargeted_imports) {
    for (const std::uint32_t r : *base_->retargeted_imports) {
      if (r >= seeded_) return StorageError::invalid();
      out_.outcomes[r] = ReferenceOutcome::pending();
    }
  }
  if (seed_.effective_names || seed_.taken_names != nullptr) {
    const std::size_t handed = seed_.effective_names ? seed_.effective_names->size() : seed_.taken_names->size();
    if (handed != n_) return StorageError::invalid();
    if (seed_.effective_names) {
      out_.effective_names = *seed_.effective_names;
    } else {
      out_.effective_names = std::move(*seed_.taken_names);
    }
    take_last_names();
  } else if (auto error = recompute_effective_names()) {
    return error;
  } else {
    const std::size_t from = std::min<std::size_t>(first_, out_.effective_names.size());
    out_.start_names.emplace();
    out_.start_names->reserve(out_.effective_names.size() - from);
    for (std::size_t e = from; e < out_.effective_names.size(); ++e) out_.start_names->push_back(out_.effective_names[e]);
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
    checked_ = std::move(start->checked);
    start->checked.reset();
  }
  if (base_ != nullptr) {
    import_base_.all = base_->imported_all;
    import_base_.public_members = base_->imported_public;
    import_base_.elements = first_;
    import_base_.memo = base_->memo;
    import_base_.children_all = base_->child_namespaces(true);
    import_base_.children_public = base_->child_namespaces(false);
    import_base_.open = base_->open_namespaces.get();
  }
  scratch_.pool = settled_candidates();
  // Over a frozen library the closures take only the later elements'
  // relationships: the library's seeded ones stay in the seed, which the
  // output joins again (`finish`), and are not copied here: they are most
  // of the list, the later ones a few. The seed's list is in order, so each
  // kind's later rows are found by search, not by a walk of the library's.
  if (base_ != nullptr) {
    visit_rows_by_source(seed_.derived, first_,
                         [&](std::span<const ImpliedRelationship>, std::span<const ImpliedRelationship> later) {
                           later_derived_.insert(later_derived_.end(), later.begin(), later.end());
                         });
#ifndef NDEBUG
    std::vector<ImpliedRelationship> walked;
    for (const ImpliedRelationship& relation : seed_.derived) {
      if (relation.source >= first_) walked.push_back(relation);
    }
    if (walked != later_derived_) {
      throw index::InternalError("resolve_names: the later rows found by kind are not those of the seed's list");
    }
#endif
  }
  return std::nullopt;
}

// The model tables of the build's previous run when they were made over
// this model, seed and library; else new ones.
void NameResolutionRun::take_model_tables() {
  std::shared_ptr<NameRunModelTables>& kept = run_cache().model_tables;
  const auto seeded = static_cast<std::uint32_t>(std::min<std::size_t>(seeded_outcomes().size(), UINT32_MAX));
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
NameResolutionRun::Error NameResolutionRun::collect_groups() {
  NameRunCache& cache = run_cache();
  if (!cache.groups || cache.group_tables != &t_ || cache.group_references != references_.size() ||
      cache.group_seeded != seeded_ || cache.group_bound != given_bound_ || cache.group_base != base_) {
    cache.groups.reset();
    // (References given past the library's are in no work list: only the
    // imports among them are classified, for the import expansion.)
    ReferenceGroups groups = collect_reference_groups(references_, given_bound_, base_ != nullptr ? seeded_ : 0);
    if (base_ != nullptr) {
      with_reexpanded_imports(*base_, groups.classified);
      if (base_->retargeted_imports) {
        groups.imports.insert(groups.imports.begin(), base_->retargeted_imports->begin(),
                              base_->retargeted_imports->end());
      }
    }
    cache.groups = std::move(groups);
    cache.group_tables = &t_;
    cache.group_references = references_.size();
    cache.group_seeded = seeded_;
    cache.group_bound = given_bound_;
    cache.group_base = base_;
  }
  groups_ = *cache.groups;
  return std::nullopt;
}

// The own-member tables over the current effective names: those of the
// build's last run or iteration when the names are the same, else updated
// where names changed.
NameResolutionRun::Error NameResolutionRun::build_own_tables() {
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
NameResolutionRun::Error NameResolutionRun::rebuild_inheritable() {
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

// The effective names over the current outcomes: over a frozen library,
// its elements keep theirs. `names_generation_` counts the changes.
NameResolutionRun::Error NameResolutionRun::recompute_effective_names() {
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
    if (out_.effective_names.size() == names.value().size() &&
        std::equal(names.value().begin(), names.value().end(), out_.effective_names.begin())) {
      return std::nullopt;
    }
    out_.effective_names = std::move(names).value();
    ++names_generation_;
    return std::nullopt;
  }
  // The library's rows are final: once they lead the table, only the
  // later rows are made and compared.
  const EffectiveNameView library = base_->results->effective_names;
  auto later = compute_later_effective_names(t_, out_.outcomes, request_.result_name,
                                             LeadingEffectiveNames{library, base_->references, base_->memberships},
                                             &name_sources_);
  if (!later.ok()) return later.error();
  take_name_sources();
  EffectiveNames& names = out_.effective_names;
  if (!library_names_lead_) library_names_lead_ = library_leads(names);
  const std::vector<EffectiveName>& rows = later.value();
  if (library_names_lead_ && names.size() == library.size() + rows.size() &&
      std::equal(rows.begin(), rows.end(), names.begin() + static_cast<std::ptrdiff_t>(library.size()))) {
    return std::nullopt;
  }
  // The library's rows are read where they are: the table holds the
  // later elements' alone.
  if (!library_names_lead_) {
    names = EffectiveNames::over_base(base_->effective_names());
    library_names_lead_ = true;
  }
  names.resize(library.size());
  names.append(later.value());
  ++names_generation_;
  return std::nullopt;
}

// The names' sources as the previous run of the build left them, when the
// seed's names are the names that run ended with: the names are then
// made again only where those sources' outcomes differ, instead of all
// of them at the first change. Taken once: a run that does not finish
// leaves none behind.
void NameResolutionRun::take_last_names() {
  NameRunModelTables& model = *model_tables_;
  if (!model.names_known) return;
  model.names_known = false;
  const EffectiveNames& names = out_.effective_names;
  if (names.size() != n_ || model.later_names.size() != n_ - first_ ||
      !std::equal(model.later_names.begin(), model.later_names.end(), names.begin() + first_)) {
    return;
  }
  if (base_ != nullptr) {
    // The names the last run ended with: their library part was the
    // library's then, and is still (it is compared again only when that
    // run did not know).
    if (base_->results->effective_names.size() != first_) return;
#ifndef NDEBUG
    if (model.library_names_lead && !library_leads(names, true)) {
      throw index::InternalError("take_last_names: the library's names changed between two runs");
    }
#endif
    if (!model.library_names_lead && !library_leads(names)) return;
    library_names_lead_ = true;
  }
  name_sources_ = std::move(model.name_sources);
  name_source_outcomes_ = std::move(model.name_source_outcomes);
  name_sources_known_ = name_sources_.size() == name_source_outcomes_.size();
}

// Whether `names` start with the frozen library's: at once when they read
// the library's shared list as their base, else (or `by_rows`) row by row.
bool NameResolutionRun::library_leads(const EffectiveNames& names, bool by_rows) const {
  const EffectiveNameView library = base_->results->effective_names;
  if (names.size() < library.size()) return false;
  if (!by_rows && names.base() && names.base_size() == library.size() && names.replaced().empty() &&
      !names.replaced_run() && names.base() == base_->effective_names()) {
    return true;
  }
  return std::equal(library.begin(), library.end(), names.begin());
}

// Hands the names' sources to the next run of the build.
void NameResolutionRun::keep_last_names() {
  NameRunModelTables& model = *model_tables_;
  model.names_known = false;
  if (!name_sources_known_ || out_.effective_names.size() != n_) return;
  model.name_sources = std::move(name_sources_);
  model.name_source_outcomes = std::move(name_source_outcomes_);
  model.later_names.assign(out_.effective_names.begin() + first_, out_.effective_names.end());
  model.library_names_lead = base_ != nullptr && library_names_lead_;
  model.names_known = true;
}

// Keeps what the outcomes of the names' sources say now.
void NameResolutionRun::take_name_sources() {
  name_source_outcomes_.resize(name_sources_.size());
  for (std::size_t i = 0; i < name_sources_.size(); ++i) {
    const ReferenceOutcome& outcome = out_.outcomes[name_sources_[i]];
    name_source_outcomes_[i] = NameSourceOutcome{outcome.tag, outcome.is_resolved() ? outcome.target : 0};
  }
  name_sources_known_ = true;
}

#ifndef NDEBUG
// What a computation of every name gives, against the updated table.
NameResolutionRun::Error NameResolutionRun::check_updated_effective_names() const {
  std::vector<EffectiveName> whole;
  if (base_ == nullptr) {
    auto names = compute_later_effective_names(t_, out_.outcomes, request_.result_name, LeadingEffectiveNames{});
    if (!names.ok()) return names.error();
    whole = std::move(names).value();
  } else {
    const EffectiveNameView library = base_->results->effective_names;
    auto later = compute_later_effective_names(t_, out_.outcomes, request_.result_name,
                                               LeadingEffectiveNames{library, base_->references, base_->memberships});
    if (!later.ok()) return later.error();
    whole.assign(library.begin(), library.end());
    whole.insert(whole.end(), later.value().begin(), later.value().end());
  }
  if (whole.size() != out_.effective_names.size() ||
      !std::equal(whole.begin(), whole.end(), out_.effective_names.begin())) {
    throw index::InternalError("recompute_effective_names: the updated names differ from the names made whole");
  }
  return std::nullopt;
}
#endif

// The sources (positions in `name_sources_`) whose outcomes differ from
// what they were when the names were last made, into `changed_sources_`.
void NameResolutionRun::changed_name_sources() {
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
void NameResolutionRun::update_effective_names() {
  const EffectiveNameView library =
      base_ != nullptr ? EffectiveNameView(base_->results->effective_names)
                       : EffectiveNameView();
  const std::size_t lead = library.size();
  EffectiveNames& names = out_.effective_names;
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
  // (The slots are a table of the run's kept between calls: one per
  // later element (over a frozen layer, the features the sources name and
  // most features of the sources are), grown down to an earlier element
  // when a feature is one; it is written only at the affected features
  // and cleared there on the way out, not made and filled again for the
  // few sources each call reads.)
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;
  std::vector<std::uint32_t> affected = changed_sources_;
  if (name_slots_.size() + name_slot_first_ != n_ || name_slot_first_ > lead) {
    name_slot_first_ = static_cast<ElementIdx>(std::min<std::size_t>(lead, n_));
    name_slots_.assign(n_ - name_slot_first_, kNoSlot);
  }
  // The slot of element `e` (below n_); a reference stays good until the
  // next call (which may grow the table).
  const auto slot_of = [this](ElementIdx e) -> std::uint32_t& {
    if (e < name_slot_first_) {
      std::vector<std::uint32_t> grown(n_ - e, kNoSlot);
      std::copy(name_slots_.begin(), name_slots_.end(), grown.begin() + (name_slot_first_ - e));
      name_slots_.swap(grown);
      name_slot_first_ = e;
    }
    return name_slots_[e - name_slot_first_];
  };
  struct ClearSlots {
    const decltype(slot_of)& slot;
    const std::vector<std::uint32_t>& affected;
    const decltype(feature_of)& feature;
    ~ClearSlots() {
      for (const std::uint32_t source : affected) slot(feature(source)) = kNoSlot;
    }
  } clear_slots{slot_of, affected, feature_of};
  for (std::uint32_t k = 0; k < affected.size(); ++k) {
    std::uint32_t& slot = slot_of(feature_of(affected[k]));
    if (slot == kNoSlot) slot = k;
  }
  for (std::size_t at = 0; at < affected.size(); ++at) {
    for (const std::uint32_t follower : followers_of(feature_of(affected[at]))) {
      std::uint32_t& slot = slot_of(feature_of(follower));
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
      const std::uint32_t next = slot_of(awaited[at]);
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
    const ElementIdx feature = feature_of(affected[k]);
    if (names[feature] == made[k]) continue;
    names.edit(feature) = made[k];
    changed = true;
  }
  if (changed) ++names_generation_;
  for (const std::uint32_t i : changed_sources_) {
    const ReferenceOutcome& outcome = out_.outcomes[name_sources_[i]];
    name_source_outcomes_[i] = NameSourceOutcome{outcome.tag, outcome.is_resolved() ? outcome.target : 0};
  }
}

// `owners_first_order` of the later elements alone. A later element owned
// by a frozen one (a live member of a layer's frozen package) starts a
// chain as a root element does: its owner's rows are final.
Indexed<std::vector<ElementIdx>> NameResolutionRun::later_owners_first_order() const {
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
      if (!owner || *owner < first_) break;
      if (*owner >= n_) return StorageError::invalid();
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
void NameResolutionRun::note_renamed(InheritanceTable& table) const {
  // The redefinitions whose outcomes the seed gave (over a frozen
  // library, the library's, which its record holds) are gathered once.
  if (!seeded_redefinitions_) {
    seeded_redefinitions_.emplace();
    // (Over a frozen library, the later references given too.)
    for (std::uint32_t r = base_ == nullptr ? 0 : seeded_; r < given_bound_ && r < out_.outcomes.size(); ++r) {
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

// The scopes where what `before` and `after` leave out by renamed
// redefinitions may differ: the owners of the redefinitions that came or
// went, and the scopes inheriting their features (of many changes, every
// later element reaching such an owner in `closure`).
void NameResolutionRun::mark_changed_renamed(const InheritanceTable& before, const InheritanceTable& after,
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
    // (Those from the first later element on, held in one run.)
    const auto was = before.representatives.held_from(first_);
    const auto now = after.representatives.held_from(first_);
    const std::size_t common = std::min(std::size_t{n_}, first_ + std::min(was.size(), now.size()));
    ElementIdx e = first_;
    for (; e < common; ++e) {
      if (marks[e] == 0 && (holds_one(before, 0, was[e - first_]) || holds_one(after, 1, now[e - first_]))) {
        marks[e] = 1;
      }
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
ScopeTables NameResolutionRun::tables(const InheritanceTable* linked) const {
  ScopeTables tables = scope_tables_of(out_);
  tables.inheritance = linked;
  tables.import_origins = &origins_;
  tables.epoch = ++epoch_;
  return tables;
}

NameResolutionRun::Error NameResolutionRun::resolve_in(SlotContext& context, std::uint32_t position,
                                                       MemberKindFilter mode, const ScopeTables& tables) {
  if (!count_step(context.resolutions)) return StorageError::capacity();
  context.scratch.reads = context.reads;
  auto outcome = resolve_reference(model_, references_[position], mode, tables, context.scratch);
  context.scratch.reads = nullptr;
  if (!outcome.ok()) return outcome.error();
  out_.outcomes[position] = outcome.value();
  return std::nullopt;
}

// Builds with checks compare the run of every kept slot with the one it
// was kept from.
void NameResolutionRun::check_kept_runs([[maybe_unused]] std::size_t slots,
                                        [[maybe_unused]] const FixedPointReads* reads,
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

// Resolves each reference of `positions` with `mode` in `tables` (those
// under a specialization cycle, with `cycles`, do not converge): each
// looks up its own name only, so they may run in chunks.
NameResolutionRun::Error NameResolutionRun::resolve_each(std::span<const std::uint32_t> positions,
                                                         MemberKindFilter mode, const ScopeTables& tables,
                                                         bool cycles) {
  const bool distinct = positions.size() >= kChunkedSlots &&
                        distinct_positions(positions);
  return resolve_slots(positions, distinct, mode, tables, cycles);
}

// The same, with `distinct` known: whether no position repeats.
NameResolutionRun::Error NameResolutionRun::resolve_slots(std::span<const std::uint32_t> positions, bool distinct,
                                                          MemberKindFilter mode, const ScopeTables& tables,
                                                          bool cycles) {
  return run_slots(positions, distinct, nullptr, [&](std::size_t at, SlotContext& context) -> Error {
    const std::uint32_t p = positions[at];
    if (!cycles || !under_cycle(p)) return resolve_in(context, p, mode, tables);
    out_.outcomes[p] = ReferenceOutcome::not_converged();
    return std::nullopt;
  });
}

NameResolutionRun::Error NameResolutionRun::resolve_path(std::uint32_t position, const ScopeTables& tables) {
  if (!count_step(out_.counts.resolutions)) return StorageError::capacity();
  std::vector<ReferenceOutcome> segments;
  auto outcome = resolve_reference_path(model_, references_[position], out_.outcomes, tables, scratch_, &segments);
  if (!outcome.ok()) return outcome.error();
  out_.outcomes[position] = outcome.value();
  out_.segment_outcomes[position] = std::move(segments);
  return std::nullopt;
}

// Over a frozen layer the run orders the later elements alone: the marks
// cover them, not every element of the model.
NameResolutionRun::OwnerMarks NameResolutionRun::owner_marks(const std::function<bool(ElementIdx)>& marked) const {
  OwnerMarks out;
  out.first = base_ != nullptr ? std::min<ElementIdx>(first_, static_cast<ElementIdx>(n_)) : 0;
  out.below.assign(n_ - out.first, 0);
  for (const ElementIdx e : *model_tables_->owners_first) {
    const auto& owner = elements_[e].owner;
    if (owner && e >= out.first) out.below[e - out.first] = (marked(*owner) || out.marked(*owner)) ? 1 : 0;
  }
  return out;
}

ClosureInputs NameResolutionRun::closure_inputs(std::span<const ImpliedRelationship> derived, const GeneralPairs* pairs,
                                                std::shared_ptr<const SupertypeClosure> base) const {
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

// The targets the alias bindings hold now (none while unresolved).
std::vector<ElementIdx> NameResolutionRun::alias_targets() const {
  std::vector<ElementIdx> targets;
  targets.reserve(alias_rows_.size());
  for (const std::uint32_t r : alias_rows_) {
    const ReferenceOutcome& outcome = out_.outcomes[r];
    targets.push_back(outcome.is_resolved() ? outcome.target : kNoTarget);
  }
  return targets;
}

NameResolutionRun::Error NameResolutionRun::check_alias_cycles() {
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

Indexed<bool> NameResolutionRun::import_fixed_point() {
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
    scratch_.pool = settled_candidates();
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
    // The first pass of a run started where the check after the previous
    // run expanded: over the inputs that check read, it makes what the
    // check made (the pass reads nothing else), and takes that.
    std::optional<CheckedImportPass> checked;
    if (k == 0 && checked_) {
      if (checked_reads_the_same(*checked_, current)) checked = std::move(checked_);
      checked_.reset();
    }
    Indexed<ImportTables> pass = ImportTables();
    if (checked) {
      ++out_.counts.checked_import_passes;
      pass.value().all = std::move(checked->imported_all);
      pass.value().public_members = std::move(checked->imported_public);
      pass.value().origins.contributions = std::move(checked->contributions);
      pass.value().origins.importers = std::move(checked->importers);
#ifndef NDEBUG
      // In builds with checks, the pass gives the tables the check made.
      auto made = resolve_names_pass(t_, out_.membership, groups_.classified, out_.outcomes, current, options);
      if (!made.ok()) return made.error();
      auto made_all = made.value().unchanged ? Indexed<ScopeMemberTable>(ScopeMemberTable())
                                             : extend_scope_member_table(std::move(made.value().all), extra_);
      if (!made_all.ok()) return made_all.error();
      if (made.value().unchanged || !(made_all.value() == pass.value().all) ||
          !(made.value().public_members == pass.value().public_members) ||
          made.value().origins.contributions.size() != pass.value().origins.contributions.size() ||
          made.value().origins.importers != pass.value().origins.importers) {
        throw index::InternalError("import_fixed_point: the check's pass is not the pass over the same tables");
      }
      for (std::size_t i = 0; i < made.value().origins.contributions.size(); ++i) {
        const auto& a = made.value().origins.contributions[i];
        const auto& b = pass.value().origins.contributions[i];
        if (a.first != b.first || !(*a.second == *b.second)) {
          throw index::InternalError("import_fixed_point: the check's imports brought other members");
        }
      }
#endif
    } else {
      pass = resolve_names_pass(t_, out_.membership, groups_.classified, out_.outcomes, current, options);
      if (!pass.ok()) return pass.error();
      if (pass.value().unchanged) return true;
      auto extended = extend_scope_member_table(std::move(pass.value().all), extra_);
      if (!extended.ok()) return extended.error();
      pass.value().all = std::move(extended).value();
    }
    ImportState next{std::move(pass.value().all), std::move(pass.value().public_members)};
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

// Whether the first import pass of this run, over `current`, reads what
// the check's pass read: the same imports with the same outcomes, own
// members, extra members and inherited members. (The membership records
// are the model's, the frozen layer and the previous pass's origins the
// start's, in both.)
bool NameResolutionRun::checked_reads_the_same(const CheckedImportPass& checked, const ScopeTables& current) const {
  const std::span<const std::uint32_t> listed = groups_.classified;
  if (current.inheritance == nullptr || current.inheritance != checked.inheritance ||
      current.own_all == nullptr || current.own_public == nullptr || !std::ranges::equal(listed, checked.listed) ||
      checked.listed_outcomes.size() != listed.size() || !std::ranges::equal(extra_, checked.extra)) {
    return false;
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] >= out_.outcomes.size() || !(out_.outcomes[listed[i]] == checked.listed_outcomes[i])) return false;
  }
  return *current.own_all == checked.own_all && *current.own_public == checked.own_public;
}

void NameResolutionRun::give_up_imports() {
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

NameResolutionRun::Error NameResolutionRun::type_relationships() {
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
  std::vector<ElementIdx> cyclic = out_.specialization_cycles;
  std::sort(cyclic.begin(), cyclic.end());
  under_cycle_ = owner_marks([&](ElementIdx e) { return std::binary_search(cyclic.begin(), cyclic.end(), e); });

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
  // (Over a frozen library the next run of the build takes them too.)
  if (seeded_ == 0 || seed_.given || base_ != nullptr) {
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
  out_.typings_looked_up_again.clear();
  for (const auto* list : {&groups_.typings, &groups_.type_references}) {
    const std::span<const std::uint32_t> positions = *list;
    const bool distinct = positions.size() >= kChunkedSlots && distinct_positions(*list);
    // (Each slot writes its own mark: the chunks run side by side.)
    std::vector<std::uint8_t> again(positions.size(), 0);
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
          if (out_.outcomes[p].tag != ReferenceOutcomeTag::Unresolved) return std::nullopt;
          again[at] = 1;
          if (!with_previous) return std::nullopt;
          return resolve_in(context, p, mode, *with_previous);
        })) {
      return error;
    }
    for (std::size_t at = 0; at < positions.size(); ++at) {
      if (again[at] != 0) out_.typings_looked_up_again.push_back(positions[at]);
    }
  }
  std::sort(out_.typings_looked_up_again.begin(), out_.typings_looked_up_again.end());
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
bool NameResolutionRun::names_its_element(std::uint32_t p) const {
  const lower::ReferenceRow& row = references_[p];
  if (row.kind == ReferenceKind::ReferenceSubsetting || row.element >= n_) return false;
  const std::uint8_t role =
      row.element < out_.membership.size() ? out_.membership[row.element].role : lower::membership_role::kNone;
  return lower::names_by_reference(row.kind, elements_[row.element].kind, role);
}

NameResolutionRun::Error NameResolutionRun::qualifier_sets() {
  if (!model_tables_->qualifiers_made) {
    if (auto error = model_qualifiers()) return error;
    model_tables_->qualifiers_made = true;
  }
  qualifiers_ = model_tables_->qualifiers;
  qualifier_names_ = model_tables_->qualifier_names;
  renamed_ = model_tables_->renamed;
  mark_renamed_qualifiers();
  return std::nullopt;
}

void NameResolutionRun::mark_renamed_qualifiers() {
  if (qualifier_names_.empty() ||
      !any_element_by_effective_name(renamed_, qualifier_names_, out_.effective_names, qualifiers())) {
    return;
  }
  collect_elements_by_effective_name(renamed_, qualifier_names_, out_.effective_names, edit_qualifiers());
}

// What `qualifier_sets` finds without the effective names, into the
// model tables.
NameResolutionRun::Error NameResolutionRun::model_qualifiers() {
  std::vector<std::uint8_t>& marks = *model_tables_->qualifiers;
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
  // The definition and classifier owners of the alias bindings (a model
  // has few: the owners walked are kept in a set, not a table of every
  // element).
  std::unordered_set<ElementIdx> walked;
  for (const std::uint32_t p : groups_.alias_bindings) {
    for (auto owner = elements_[references_[p].element].owner; owner && walked.insert(*owner).second;
         owner = elements_[*owner].owner) {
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

namespace {

struct ClearedTables {
  std::vector<std::uint8_t> marks;
  std::vector<std::uint8_t> scope_marks;
  std::vector<std::uint8_t> above_marks;
};

// A keystroke's build and a layer's made beside it.
constexpr std::size_t kClearedSetsKept = 2;
// Tables of larger models are let go of with their build.
constexpr std::size_t kClearedTableElements = std::size_t{1} << 20;

std::mutex cleared_tables_lock;
std::vector<ClearedTables>& cleared_tables() {
  static std::vector<ClearedTables> kept;
  return kept;
}

}  // namespace

void take_cleared_tables(NameRunCache& cache, std::size_t elements) {
  if (elements > kClearedTableElements) return;
  ClearedTables taken;
  {
    const std::lock_guard<std::mutex> lock(cleared_tables_lock);
    std::vector<ClearedTables>& kept = cleared_tables();
    if (kept.empty()) return;
    taken = std::move(kept.back());
    kept.pop_back();
  }
  // (Zero past the size it was given back at, as every byte before.)
  const auto place = [&](std::vector<std::uint8_t>& table, std::vector<std::uint8_t>& into) {
    if (table.empty() || !into.empty()) return;
    table.resize(elements, 0);
    into = std::move(table);
  };
  place(taken.marks, cache.clear_marks);
  place(taken.scope_marks, cache.clear_scope_marks);
  place(taken.above_marks, cache.clear_above_marks);
}

void give_back_cleared_tables(NameRunCache& cache) {
  ClearedTables given{std::move(cache.clear_marks), std::move(cache.clear_scope_marks),
                      std::move(cache.clear_above_marks)};
  cache.clear_marks.clear();
  cache.clear_scope_marks.clear();
  cache.clear_above_marks.clear();
  for (std::vector<std::uint8_t>* table : {&given.marks, &given.scope_marks, &given.above_marks}) {
    if (table->size() > kClearedTableElements) std::vector<std::uint8_t>().swap(*table);
#ifndef NDEBUG
    if (std::any_of(table->begin(), table->end(), [](std::uint8_t mark) { return mark != 0; })) {
      throw index::InternalError("give_back_cleared_tables: a table given back holds a mark");
    }
#endif
  }
  if (given.marks.empty() && given.scope_marks.empty() && given.above_marks.empty()) return;
  const std::lock_guard<std::mutex> lock(cleared_tables_lock);
  std::vector<ClearedTables>& kept = cleared_tables();
  if (kept.size() < kClearedSetsKept) kept.push_back(std::move(given));
}

Indexed<NameResolutionOutput> resolve_names(const NameResolutionRequest& request) {
  if (request.tables == nullptr || request.paths == nullptr) return StorageError::invalid();
  static const NameResolutionSeed kNoSeed;
  NameResolutionRun run(request, request.seed != nullptr ? *request.seed : kNoSeed);
  return run.run();
}

}  // namespace velmar::sysml_resolution::resolve
