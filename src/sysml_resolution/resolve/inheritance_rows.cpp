// The walk of the inherited-member rows: the frontiers of the components
// (per component the most specific declaring components below it, by name)
// from the most general down, then each giver's rows read off its
// frontier. Every table of `resolve/inheritance*.cpp` is made by it.

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include <tbb/task_arena.h>

#include "resolve/inheritance_walk.hpp"
#include "core/pass_collection.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

// Tables with at least this many giving elements make their rows on the
// pool, in chunks of `kRowChunkGivers`: a held build's few stay serial.
constexpr std::size_t kParallelRowGivers = 4096;
constexpr std::size_t kRowChunkGivers = 512;
// How many needed components make their frontiers worth making on the
// pool, a level at a time, and the components of a job.
constexpr std::size_t kParallelFrontiers = 8192;
constexpr std::size_t kFrontierChunk = 256;
// Levels of fewer components than this on average are made one by one.
constexpr std::size_t kMinLevelWidth = 64;
constexpr std::size_t kHashChunk = 8192;

// How many needed components make the key runs of every scope worth
// finding in one pass: this many, or one per this many elements (the pass
// reads every element and key once, a search of a scope's entries costs
// about as much as reading a few dozen).
constexpr std::size_t kSweptScopes = 2048;
constexpr std::size_t kSweptShare = 32;

// The per-component tables of a walk over a closure's later components
// (at c - known): whether a component is needed, the run of its declared
// names and its frontier's number (`UINT32_MAX` until made). A walk of a
// few classes needs a few hundred of the library's tens of thousands of
// components, and setting up tables of every component would cost it more
// than its own work: each thread keeps one set, lent to one walk at a time
// and given back with the entries of that walk's needed components reset.
// A walk that hands its tables out (or finds the thread's set lent, as a
// walk run while another waits on the pool may) makes its own.
class WalkTables {
 public:
  WalkTables(std::size_t components, bool may_borrow, const std::vector<std::uint32_t>& needed_list,
             std::uint32_t known)
      : needed_list_(needed_list), known_(known) {
    static thread_local Tables spare;
    if (may_borrow && !spare.lent) {
      lent_ = &spare;
      spare.lent = true;
      if (spare.needed.size() < components) {
        spare.needed.resize(components, 0);
        spare.declared_runs.resize(components, InheritanceRun{});
        spare.frontier_of.resize(components, UINT32_MAX);
      }
      return;
    }
    own_.needed.assign(components, 0);
    own_.declared_runs.assign(components, InheritanceRun{});
    own_.frontier_of.assign(components, UINT32_MAX);
  }
  WalkTables(const WalkTables&) = delete;
  WalkTables& operator=(const WalkTables&) = delete;
  ~WalkTables() {
    if (lent_ == nullptr) return;
    for (const std::uint32_t c : needed_list_) {
      lent_->needed[c - known_] = 0;
      lent_->declared_runs[c - known_] = InheritanceRun{};
      lent_->frontier_of[c - known_] = UINT32_MAX;
    }
    lent_->lent = false;
  }
  std::vector<std::uint8_t>& needed() noexcept { return tables().needed; }
  std::vector<InheritanceRun>& declared_runs() noexcept { return tables().declared_runs; }
  std::vector<std::uint32_t>& frontier_of() noexcept { return tables().frontier_of; }
  const std::vector<InheritanceRun>& declared_runs() const noexcept { return tables().declared_runs; }
  const std::vector<std::uint32_t>& frontier_of() const noexcept { return tables().frontier_of; }

 private:
  struct Tables {
    bool lent = false;
    std::vector<std::uint8_t> needed;
    std::vector<InheritanceRun> declared_runs;
    std::vector<std::uint32_t> frontier_of;
  };
  Tables& tables() noexcept { return lent_ != nullptr ? *lent_ : own_; }
  const Tables& tables() const noexcept { return lent_ != nullptr ? *lent_ : own_; }
  // Every component a walk marks needed is on the list by the time it ends.
  const std::vector<std::uint32_t>& needed_list_;
  std::uint32_t known_ = 0;
  Tables* lent_ = nullptr;
  Tables own_;
};

// Frontiers at or above `kFrozenRun` are the frozen ones.
constexpr std::uint32_t kFrozenRun = 0x80000000u;
// `kNoShare`: a component whose frontier is not another one's as it stands.
constexpr std::uint32_t kNoShare = UINT32_MAX;
constexpr std::uint32_t kNoLender = UINT32_MAX;
using LenderTops = std::array<std::uint32_t, 2>;

// Room a frontier is made in, kept across the components of one job.
struct FrontierRoom {
  std::vector<NamedIndex> candidates;
  std::vector<NamedIndex> merged;
  std::vector<NamedIndex> next;
  std::vector<std::uint32_t> ways;
  std::vector<std::uint8_t> hidden;
};

// One chunk of givers' rows.
struct RowChunk {
  std::vector<ScopeMemberPair> pairs;
  // Per giver of the chunk the end of its pairs.
  std::vector<std::size_t> ends;
  std::vector<GiverLoan> loans;
  // The givers of the chunk that read a prefix of a leader's rows.
  std::vector<GiverPrefix> prefixes;
  bool failed = false;
};

// Frontiers of fewer entries are made into rows of their own even when
// they are prefixes of another giver's: their copy costs less than the
// search of a prefix on each lookup. A walk whose prefixes would save fewer
// entries than `kPrefixSavings` in all makes every giver's rows (a library's
// few short runs grown in place).
constexpr std::uint32_t kPrefixEntries = 16;
constexpr std::uint64_t kPrefixSavings = 4096;

// What a leader's rows let the givers reading a prefix of them take, set
// by the chunk that makes them: whether they borrow from library types
// (then from which, and the last name those hand down), and whether the
// frontier names a name twice (its rows are then sorted, not in frontier
// order).
struct LeaderRows {
  bool lent = false;
  bool repeated = false;
  LenderTops tops{kNoLender, kNoLender};
  NameId last_lent = 0;
  GiverLoan loan;
  // The first name of the leader's own run (past its head), and of its
  // rows (none: `kNoName`): the givers reading an end of its rows read no
  // row of its head.
  NameId run_first = 0;
  NameId rows_first = 0;
  // The first name past its head (of its middle, else of its run).
  NameId head_past = 0;
};
constexpr NameId kNoName = UINT32_MAX;

// Each list of a-then-b entries merged in key order, a repeat (the same
// name from the same component, met along two successors) taken once.
template <class Emit>
void merge_named_lists(std::span<const NamedIndex> a, std::span<const NamedIndex> b, const Emit& emit) {
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < a.size() && k < b.size()) {
    const std::uint64_t ka = a[i].key();
    const std::uint64_t kb = b[k].key();
    emit(ka <= kb ? a[i] : b[k]);
    i += ka <= kb ? 1 : 0;
    k += kb <= ka ? 1 : 0;
  }
  for (; i < a.size(); ++i) emit(a[i]);
  for (; k < b.size(); ++k) emit(b[k]);
}

// The entries of one frontier: its head, its middle, then its own run
// (see `FrontierRun`), read as one list in name order.
struct FrontierEntries {
  std::span<const NamedIndex> head;
  std::span<const NamedIndex> mid;
  std::span<const NamedIndex> tail;

  FrontierEntries() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a run alone is a frontier without a head.
  FrontierEntries(std::span<const NamedIndex> run) : tail(run) {}
  FrontierEntries(std::span<const NamedIndex> head_run, std::span<const NamedIndex> run)
      : head(head_run), tail(run) {}
  FrontierEntries(std::span<const NamedIndex> head_run, std::span<const NamedIndex> middle,
                  std::span<const NamedIndex> run)
      : head(head_run), mid(middle), tail(run) {}
  [[nodiscard]] std::size_t size() const noexcept { return head.size() + mid.size() + tail.size(); }
  [[nodiscard]] bool empty() const noexcept { return head.empty() && mid.empty() && tail.empty(); }
  const NamedIndex& operator[](std::size_t i) const noexcept {
    if (i < head.size()) return head[i];
    i -= head.size();
    return i < mid.size() ? mid[i] : tail[i - mid.size()];
  }
  [[nodiscard]] const NamedIndex& back() const noexcept {
    return !tail.empty() ? tail.back() : !mid.empty() ? mid.back() : head.back();
  }
  // The entries [from, from + count).
  [[nodiscard]] FrontierEntries part(std::size_t from, std::size_t count) const noexcept {
    const auto piece = [&](std::span<const NamedIndex> run, std::size_t offset) {
      const std::size_t lo = std::clamp(from, offset, offset + run.size());
      const std::size_t hi = std::clamp(from + count, offset, offset + run.size());
      return run.subspan(lo - offset, hi - lo);
    };
    return FrontierEntries(piece(head, 0), piece(mid, head.size()), piece(tail, head.size() + mid.size()));
  }
  // Appends the entries [from, to) to `out`, a block per piece.
  void copy_to(std::vector<NamedIndex>& out, std::size_t from, std::size_t to) const {
    std::size_t offset = 0;
    for (const std::span<const NamedIndex> run : {head, mid, tail}) {
      const std::size_t lo = std::clamp(from, offset, offset + run.size());
      const std::size_t hi = std::clamp(to, offset, offset + run.size());
      out.insert(out.end(), run.begin() + static_cast<std::ptrdiff_t>(lo - offset),
                 run.begin() + static_cast<std::ptrdiff_t>(hi - offset));
      offset += run.size();
    }
  }
  // The entries from `i` to the end of the piece that holds entry `i`.
  [[nodiscard]] std::span<const NamedIndex> piece_from(std::size_t i) const noexcept {
    if (i < head.size()) return head.subspan(i);
    i -= head.size();
    return i < mid.size() ? mid.subspan(i) : tail.subspan(i - mid.size());
  }
  // The first entry from `from` on whose name is not below `name`.
  [[nodiscard]] std::size_t gallop(std::size_t from, NameId name) const noexcept {
    std::size_t offset = 0;
    for (const std::span<const NamedIndex> run : {head, mid}) {
      if (from < offset + run.size()) {
        const std::size_t at = gallop_names(run, from - offset, name);
        if (at < run.size()) return offset + at;
        from = offset + run.size();
      }
      offset += run.size();
    }
    return offset + gallop_names(tail, from - offset, name);
  }
};

// One walk, its phases in the order `run` takes them: the requested
// elements and the components they need, the names those declare, the
// frontiers (one by one, or a level at a time on the pool), the library
// lenders, the givers, their rows, and the table (or the pairs handed out).
// Along a chain of types that each declare names after all they inherit,
// the frontiers are one run grown in place; the givers over one run read
// the first rows of the giver with the longest frontier over it (their
// leader) instead of making rows of their own: the leaders' rows are made
// first, then the other givers'.
class InheritanceWalk {
 public:
  InheritanceWalk(const InheritedRowsOptions& options, std::uint32_t n)
      : options_(options),
        own_members_(options.own_members),
        closure_(options.closure),
        frozen_(options.frozen),
        keep_(options.keep),
        lender_(options.lender),
        n_(n),
        count_(options.closure.component_count()),
        known_(options.frozen != nullptr ? std::min(options.frozen->components, count_) : 0),
        from_(options.from),
        tables_(count_ - known_, options.keep == nullptr, needed_list_, known_),
        same_lists_(options.closure, known_),
        reach_(options.closure) {}

  Indexed<InheritanceTable> run() {
    // Pairs handed out go with their givers alone: the caller chose the
    // representatives, so none are kept here.
    table_.representatives.resize(n_ - from_);
    if (auto requested = request_elements(); !requested.ok()) return requested.error();
    if (requested_.empty() && keep_ == nullptr) return std::move(table_);
    order_needed();
    collect_declared();
    const bool one_by_one = needed_list_.size() < kParallelFrontiers || tbb::this_task_arena::max_concurrency() < 2;
    if (auto made = one_by_one ? frontiers_one_by_one() : frontiers_by_level(); !made.ok()) return made.error();
    if (lender_ != nullptr) {
      find_lender_tops();
      gather_lenders();
    }
    if (auto chosen = choose_givers(); !chosen.ok()) return chosen.error();
    if (auto made = make_rows(); !made.ok()) return made.error();
    if (options_.walked_out != nullptr) return hand_out_pairs();
    return finish_table();
  }

  // What the rows of a giver read.
  [[nodiscard]] const SupertypeClosure& closure() const noexcept { return closure_; }
  [[nodiscard]] const LibraryLender* lender() const noexcept { return lender_; }
  [[nodiscard]] bool hands_out() const noexcept { return options_.walked_out != nullptr; }
  [[nodiscard]] std::uint32_t element_count() const noexcept { return n_; }
  [[nodiscard]] std::uint32_t known() const noexcept { return known_; }
  [[nodiscard]] const LenderTops& lender_tops(std::uint32_t c) const { return lender_top_[c - known_]; }

  // The names component `c` declares, as (name, declaring element).
  [[nodiscard]] std::span<const NamedIndex> declared_of(std::uint32_t c) const {
    if (c < known_) {
      const InheritanceRun run = frozen_->declared_runs[c];
      return std::span<const NamedIndex>(frozen_->declared.data() + run.start, run.end - run.start);
    }
    const InheritanceRun run = tables_.declared_runs()[c - known_];
    return std::span<const NamedIndex>(declared_.data() + run.start, run.end - run.start);
  }
  // The elements of component `c` that declare `name`.
  [[nodiscard]] std::span<const NamedIndex> declarers(std::uint32_t c, NameId name) const {
    const auto run = declared_of(c);
    const auto first = std::lower_bound(run.begin(), run.end(), NamedIndex{name, 0});
    auto last = first;
    while (last != run.end() && last->name == name) ++last;
    return std::span<const NamedIndex>(first, last);
  }
  [[nodiscard]] FrontierEntries frontier_span(std::uint32_t f) const {
    if (f >= kFrozenRun) return entries_of(frozen_->frontier_values, frozen_->frontiers[f - kFrozenRun]);
    return entries_of(frontier_values_, frontiers_[f]);
  }
  [[nodiscard]] static FrontierEntries entries_of(const std::vector<NamedIndex>& values, const FrontierRun& run) {
    return FrontierEntries(std::span<const NamedIndex>(values.data() + run.head_start, run.head_end - run.head_start),
                           std::span<const NamedIndex>(values.data() + run.mid_start, run.mid_end - run.mid_start),
                           std::span<const NamedIndex>(values.data() + run.start, run.end - run.start));
  }
  // The frontier of a component: a frozen one's is the frozen run.
  [[nodiscard]] std::uint32_t frontier_of(std::uint32_t c) const {
    return c < known_ ? kFrozenRun + frozen_->frontier_of[c] : tables_.frontier_of()[c - known_];
  }
  // The members `scope` declares under `name`: searched in the scope's run
  // of keys alone when the runs are known.
  [[nodiscard]] std::span<const ElementIdx> own_lookup(ElementIdx scope, NameId name) const {
    if (key_starts_.empty() || scope >= n_) return own_members_.lookup(scope, name);
    const std::vector<ScopeMemberKey>& keys = own_members_.keys();
    const auto first = keys.begin() + key_starts_[scope];
    const auto last = keys.begin() + key_starts_[scope + 1];
    const auto at = std::lower_bound(first, last, name, [](const ScopeMemberKey& key, NameId wanted) {
      return key.name < wanted;
    });
    if (at == last || at->name != name) return {};
    return own_members_.members_at(static_cast<std::size_t>(at - keys.begin()));
  }
  [[nodiscard]] const InheritanceLender* lender_of(std::uint32_t l) const {
    const auto it = lenders_.find(l);
    return it != lenders_.end() ? it->second.get() : nullptr;
  }

 private:
  // Requests `e` when it has supertypes, with every component it reaches
  // (a frozen component's own frontier stands: the search stops there).
  void request(ElementIdx e) {
    if (e >= closure_.element_count()) return;
    const std::uint32_t c = closure_.component_of(e);
    if (closure_.component_members(c).size() <= 1 && closure_.component_successors(c).empty()) return;
    requested_.push_back(e);
    std::vector<std::uint8_t>& needed = tables_.needed();
    if (c < known_ || needed[c - known_] != 0) return;
    // Listed first: a walk that ends on a failed allocation resets every
    // mark it made in a lent table.
    needed_list_.push_back(c);
    needed[c - known_] = 1;
    stack_.push_back(c);
    while (!stack_.empty()) {
      const std::uint32_t at = stack_.back();
      stack_.pop_back();
      for (const std::uint32_t d : closure_.component_successors(at)) {
        if (d < known_ || needed[d - known_] != 0) continue;
        needed_list_.push_back(d);
        needed[d - known_] = 1;
        stack_.push_back(d);
      }
    }
  }

  // The requested elements and every component they reach; a walk of a
  // few classes needs few of the later components, so only these are
  // visited below.
  Indexed<bool> request_elements() {
    if (options_.element_list != nullptr) {
      // A list names the elements themselves, ascending.
      const std::vector<ElementIdx>& list = *options_.element_list;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const ElementIdx e = list[i];
        if (e < from_ || e >= n_ || (i > 0 && e <= list[i - 1])) return StorageError::invalid();
        request(e);
      }
      return true;
    }
    // A set marks few elements of a large model (the later ones whose rows
    // are walked again): its unmarked stretches are skipped a word at a
    // time.
    const std::vector<std::uint8_t>* set = options_.element_set;
    const std::uint32_t marked_end =
        set != nullptr ? static_cast<std::uint32_t>(std::min<std::size_t>(set->size(), n_)) : n_;
    for (ElementIdx e = from_; e < marked_end; ++e) {
      if (set != nullptr) {
        e = next_marked(*set, e, marked_end);
        if (e == marked_end) break;
      }
      request(e);
    }
    return true;
  }

  // The needed components ascending (a component's successors come before
  // it); kept for the builds on it, every one. When most components are
  // needed, the marks are read in order instead of the list being sorted.
  void order_needed() {
    if (keep_ != nullptr || needed_list_.size() * 8 > count_ - known_) {
      const std::vector<std::uint8_t>& needed = tables_.needed();
      needed_list_.clear();
      if (keep_ != nullptr) needed_list_.reserve(count_ - known_);
      for (std::uint32_t c = known_; c < count_; ++c) {
        if (keep_ != nullptr || needed[c - known_] != 0) needed_list_.push_back(c);
      }
    } else {
      std::sort(needed_list_.begin(), needed_list_.end());
    }
  }

  // The names `member` declares, appended to the declared names in name
  // order: read straight off its run of keys when the runs are known (an
  // entry without members is no name, as for the scope's entries).
  void add_declared(ElementIdx member) {
    if (key_starts_.empty() || member >= n_) {
      for (const ScopeEntry entry : own_members_.entries(member)) declared_.push_back(NamedIndex{entry.name, member});
      return;
    }
    const std::vector<ScopeMemberKey>& keys = own_members_.keys();
    for (std::uint32_t i = key_starts_[member]; i < key_starts_[member + 1]; ++i) {
      if (!own_members_.members_at(i).empty()) declared_.push_back(NamedIndex{keys[i].name, member});
    }
  }

  // Per needed component the names its elements declare, as (name,
  // element), sorted. A table of its own rows alone keeps each scope's
  // entries at one run of its keys: when many elements are read, the runs
  // are found in one pass over the keys instead of a search per element.
  void collect_declared() {
    if (own_members_.base() == nullptr &&
        (needed_list_.size() >= kSweptScopes || needed_list_.size() * kSweptShare >= n_)) {
      const std::vector<ScopeMemberKey>& keys = own_members_.keys();
      key_starts_.resize(std::size_t{n_} + 1);
      std::size_t at = 0;
      for (ElementIdx e = 0; e <= n_; ++e) {
        const std::uint32_t code = ScopeMemberKey::of(e, 0).scope_code;
        while (at < keys.size() && keys[at].scope_code < code) ++at;
        key_starts_[e] = static_cast<std::uint32_t>(at);
      }
    }
    std::vector<InheritanceRun>& declared_runs = tables_.declared_runs();
    for (const std::uint32_t c : needed_list_) {
      const auto start = static_cast<std::uint32_t>(declared_.size());
      const auto members = closure_.component_members(c);
      for (const ElementIdx member : members) add_declared(member);
      // One element's entries come in name order already: only the names of
      // a cycle's several members need sorting.
      if (members.size() > 1) std::sort(declared_.begin() + start, declared_.end());
      declared_runs[c - known_] = InheritanceRun{start, static_cast<std::uint32_t>(declared_.size())};
    }
  }

 public:
  // What `d` hands down, appended to `out` in key order: each name `d`
  // declares (from `d`), and the entries of `below`, its frontier, under
  // the names it does not declare. Both lists are in name order; a
  // component declares a few names next to the many it hands on, so the
  // entries of `below` between two of its names are found by steps that
  // double and copied in one block.
  void hand_down(std::uint32_t d, const FrontierEntries& below, std::vector<NamedIndex>& out) const {
    const auto names = declared_of(d);
    std::size_t k = 0;
    for (std::size_t i = 0; i < names.size();) {
      const NameId name = names[i].name;
      const std::size_t stop = below.gallop(k, name);
      below.copy_to(out, k, stop);
      out.push_back(NamedIndex{name, d});
      while (i < names.size() && names[i].name == name) ++i;
      k = stop;
      while (k < below.size() && below[k].name == name) ++k;
    }
    below.copy_to(out, k, below.size());
  }

 private:
  // The frontier of a component appended to `out`, `successors` its ways
  // up (`upward_ways`), the successors' frontiers read through `below_of`.
  // With one way up that frontier may lie in `out` itself: room for what is
  // appended is made first, so its entries stay where they are while read.
  template <class BelowOf>
  void make_frontier(std::span<const std::uint32_t> successors, const BelowOf& below_of, InheritanceReach& reaches,
                     FrontierRoom& room, std::vector<NamedIndex>& out) const {
    std::vector<NamedIndex>& candidates = room.candidates;
    std::vector<NamedIndex>& merged = room.merged;
    candidates.clear();
    // No way up: nothing below.
    if (successors.empty()) return;
    if (successors.size() == 1) {
      // One way up: the successor's own names, and the names below it that
      // it does not declare; nothing to hide.
      const std::uint32_t d = successors.front();
      make_room(out, below_of(d).size() + declared_of(d).size());
      hand_down(d, below_of(d), out);
      return;
    }
    // Each successor's list is in key order: they are merged one by one (a
    // type has few direct supertypes).
    std::vector<NamedIndex>& next = room.next;
    const std::size_t last = successors.size() - 1;
    for (std::size_t s = 0; s < last; ++s) {
      const std::uint32_t d = successors[s];
      if (candidates.empty()) {
        hand_down(d, below_of(d), candidates);
        continue;
      }
      next.clear();
      hand_down(d, below_of(d), next);
      merged.clear();
      merged.reserve(candidates.size() + next.size());
      merge_named_lists(candidates, next, [&](const NamedIndex& v) { merged.push_back(v); });
      candidates.swap(merged);
    }
    // The last merge writes the frontier itself, a name at a time. Most
    // names have one declaring component, which nothing can hide; of
    // several, those another of them reaches are hidden.
    next.clear();
    hand_down(successors[last], below_of(successors[last]), next);
    make_room(out, candidates.size() + next.size());
    std::size_t group = out.size();
    const auto close_group = [&] {
      if (out.size() - group >= 2) hide_reached_entries(out, group, reaches, room.hidden);
    };
    merge_named_lists(candidates, next, [&](const NamedIndex& v) {
      if (out.size() > group && out[group].name != v.name) {
        close_group();
        group = out.size();
      }
      out.push_back(v);
    });
    close_group();
  }
  // Room for `more` entries past the end of `list`, grown by at least
  // doubling (a list that many frontiers are appended to).
  static void make_room(std::vector<NamedIndex>& list, std::size_t more) {
    if (list.capacity() - list.size() >= more) return;
    list.reserve(std::max(list.size() + more, 2 * list.capacity()));
  }
  // Each frontier is written as one run, numbered in the order of the
  // needed components.
  bool add_frontier(std::uint32_t c, std::span<const NamedIndex> kept) {
    if (frontier_values_.size() + kept.size() >= kFrozenRun) return false;
    const auto start = static_cast<std::uint32_t>(frontier_values_.size());
    frontier_values_.insert(frontier_values_.end(), kept.begin(), kept.end());
    tables_.frontier_of()[c - known_] = static_cast<std::uint32_t>(frontiers_.size());
    frontiers_.push_back(FrontierRun{start, static_cast<std::uint32_t>(frontier_values_.size())});
    return true;
  }
  // A component whose one way up leads to a later component that declares
  // no name (a feature without a body of its own, say) has that
  // component's frontier as it stands: it takes a number of its own (the
  // number tells its class) over the same run instead of a copy.
  [[nodiscard]] std::uint32_t same_frontier_as(std::span<const std::uint32_t> up) const {
    if (up.size() != 1 || up.front() < known_ || !declared_of(up.front()).empty()) return kNoShare;
    return up.front();
  }
  void share_frontier(std::uint32_t c, std::uint32_t d) {
    std::vector<std::uint32_t>& later_frontier_of = tables_.frontier_of();
    const FrontierRun run = frontiers_[later_frontier_of[d - known_]];
    later_frontier_of[c - known_] = static_cast<std::uint32_t>(frontiers_.size());
    frontiers_.push_back(run);
  }

  // The frontiers in the order of the needed components, one at a time.
  // Components with the same successors share one run.
  Indexed<bool> frontiers_one_by_one() {
    FrontierRoom room;
    const auto below_of = [&](std::uint32_t d) { return frontier_span(frontier_of(d)); };
    std::vector<std::uint32_t>& later_frontier_of = tables_.frontier_of();
    for (const std::uint32_t c : needed_list_) {
      const auto successors = closure_.component_successors(c);
      if (const std::uint32_t other = same_lists_.first_like_list(c, successors); other != c) {
        later_frontier_of[c - known_] = frontier_of(other);
        continue;
      }
      const auto up = upward_ways(successors, closure_, room.ways);
      if (const std::uint32_t d = same_frontier_as(up); d != kNoShare) {
        share_frontier(c, d);
        continue;
      }
      if (up.size() == 1 && (extend_frontier_in_place(c, up.front()) || insert_into_frontier(c, up.front()) ||
                             replace_into_frontier(c, up.front()))) {
        continue;
      }
      // Written in place: the list holds it as the run it makes.
      const auto start = static_cast<std::uint32_t>(frontier_values_.size());
      make_frontier(up, below_of, reach_, room, frontier_values_);
      if (frontier_values_.size() >= kFrozenRun) return StorageError::capacity();
      later_frontier_of[c - known_] = static_cast<std::uint32_t>(frontiers_.size());
      frontiers_.push_back(FrontierRun{start, static_cast<std::uint32_t>(frontier_values_.size())});
    }
    return true;
  }

  // A component whose one way up leads to the later component `d` whose
  // frontier is the last run written, when every name `d` declares comes
  // after that frontier's names: what `d` hands down is its frontier with
  // its own names after it, so the component's run is `d`'s run grown in
  // place by those names instead of a copy. A chain of types, each
  // declaring a member and specializing the one before, then keeps one
  // entry per link instead of one per pair.
  bool extend_frontier_in_place(std::uint32_t c, std::uint32_t d) {
    if (d < known_) return false;
    std::vector<std::uint32_t>& later_frontier_of = tables_.frontier_of();
    const std::uint32_t f = later_frontier_of[d - known_];
    if (f >= frontiers_.size()) return false;
    const FrontierRun run = frontiers_[f];
    if (run.end != frontier_values_.size()) return false;
    const auto names = declared_of(d);
    const FrontierEntries below = entries_of(frontier_values_, run);
    if (names.empty() || (!below.empty() && !(below.back().name < names.front().name))) return false;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < names.size(); ++i) distinct += i == 0 || names[i].name != names[i - 1].name ? 1 : 0;
    if (frontier_values_.size() + distinct >= kFrozenRun) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i == 0 || names[i].name != names[i - 1].name) frontier_values_.push_back(NamedIndex{names[i].name, d});
    }
    later_frontier_of[c - known_] = static_cast<std::uint32_t>(frontiers_.size());
    frontiers_.push_back(FrontierRun{run.start, static_cast<std::uint32_t>(frontier_values_.size()), run.head_start,
                                     run.head_end, run.mid_start, run.mid_end});
    ++runs_grown_;
    return true;
  }

  // Lays `front` (entries not read from the list) out before the run
  // [rest_start, rest_end) as `grown`'s run: in the room left before that
  // run when there is enough (and `room_allowed`), else in a new block with
  // room before it as large as what it holds, then a copy of the run.
  // False past the list's capacity.
  bool place_before_run(std::span<const NamedIndex> front, std::uint32_t rest_start, std::uint32_t rest_end,
                        bool room_allowed, FrontierRun& grown) {
    const auto count = static_cast<std::uint32_t>(front.size());
    const auto room = room_allowed ? front_room_.find(rest_start) : front_room_.end();
    if (room != front_room_.end() && room->second >= count) {
      const std::uint32_t free = room->second;
      front_room_.erase(room);
      grown.start = rest_start - count;
      grown.end = rest_end;
      std::copy(front.begin(), front.end(), frontier_values_.begin() + grown.start);
      if (free > count) front_room_.emplace(grown.start, free - count);
      return true;
    }
    const std::size_t held = count + (rest_end - rest_start);
    if (frontier_values_.size() + 2 * held >= kFrozenRun) return false;
    const auto block = static_cast<std::uint32_t>(frontier_values_.size());
    frontier_values_.resize(frontier_values_.size() + held, NamedIndex{0, 0});
    grown.start = static_cast<std::uint32_t>(frontier_values_.size());
    frontier_values_.reserve(frontier_values_.size() + held);
    frontier_values_.insert(frontier_values_.end(), front.begin(), front.end());
    // Read by position: the entries lie in the same list.
    for (std::uint32_t x = rest_start; x < rest_end; ++x) frontier_values_.push_back(frontier_values_[x]);
    grown.end = static_cast<std::uint32_t>(frontier_values_.size());
    front_room_.emplace(grown.start, grown.start - block);
    return true;
  }
  // The frontier run of the later component `d`, once made.
  [[nodiscard]] std::optional<FrontierRun> later_run(std::uint32_t d) const {
    if (d < known_) return std::nullopt;
    const std::uint32_t f = tables_.frontier_of()[d - known_];
    if (f >= frontiers_.size()) return std::nullopt;
    return frontiers_[f];
  }

  // A component whose one way up leads to the later component `d`, when the
  // names `d` declares all fall between two neighbouring entries of `d`'s
  // frontier (a chain of types each declaring a member and specializing the
  // one declared after it: each one's names come before what it inherits
  // but after what the top of the chain inherits): its frontier is `d`'s
  // first entries (its head, read in place), those names, then `d`'s other
  // entries. Those names and entries are a run that grows at the front: a
  // block is laid out with room before it, as much as it holds, so each
  // link along the chain starts its run one name earlier in that room,
  // and a full block is moved to a larger one. A chain then keeps about
  // three entries per link instead of one per pair.
  bool insert_into_frontier(std::uint32_t c, std::uint32_t d) {
    const auto made = later_run(d);
    if (!made) return false;
    const FrontierRun run = *made;
    std::vector<std::uint32_t>& later_frontier_of = tables_.frontier_of();
    const auto names = declared_of(d);
    if (names.empty() || run.mid_end != run.mid_start) return false;
    const FrontierEntries below = entries_of(frontier_values_, run);
    const std::size_t at = below.gallop(0, names.front().name);
    if (at < below.size() && !(names.back().name < below[at].name)) return false;
    const auto head_size = static_cast<std::uint32_t>(run.head_end - run.head_start);
    // The head stays one run: the names go right after it, or, without a
    // head, anywhere (the entries before them become the head).
    if (head_size != 0 && at != head_size) return false;
    FrontierRun grown;
    if (head_size != 0) {
      grown.head_start = run.head_start;
      grown.head_end = run.head_end;
    } else {
      grown.head_start = run.start;
      grown.head_end = run.start + static_cast<std::uint32_t>(at);
    }
    // The entries after the names: the tail of `d`'s run from `at` on.
    const std::uint32_t rest_start = head_size != 0 ? run.start : run.start + static_cast<std::uint32_t>(at);
    std::vector<NamedIndex>& front = moved_room_;
    front.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i == 0 || names[i].name != names[i - 1].name) front.push_back(NamedIndex{names[i].name, d});
    }
    if (!place_before_run(front, rest_start, run.end, head_size != 0 || at == 0, grown)) return false;
    if (grown.head_start == grown.head_end) grown.head_start = grown.head_end = 0;
    later_frontier_of[c - known_] = static_cast<std::uint32_t>(frontiers_.size());
    frontiers_.push_back(grown);
    ++runs_grown_;
    return true;
  }

  // A component whose one way up leads to the later component `d`, when
  // the names `d` declares come after `d`'s head but meet entries of `d`'s
  // frontier (a chain of types each redefining a member of the one after
  // it): its frontier is `d`'s head (read in place), a middle made anew
  // (`d`'s entries past its head up to its last name, with its names),
  // then `d`'s other entries. Those of `d`'s middle that stay are
  // moved to the front of its run, in the room before it (or a new block
  // with room, as `insert_into_frontier` lays out), so the middle holds
  // only what changes at each link and a chain keeps a few entries per
  // link instead of one per pair.
  bool replace_into_frontier(std::uint32_t c, std::uint32_t d) {
    const auto made = later_run(d);
    if (!made) return false;
    const FrontierRun run = *made;
    std::vector<std::uint32_t>& later_frontier_of = tables_.frontier_of();
    const auto names = declared_of(d);
    if (names.empty()) return false;
    const FrontierEntries below = entries_of(frontier_values_, run);
    const std::size_t head_size = below.head.size();
    const std::size_t lo = below.gallop(0, names.front().name);
    std::size_t hi = below.gallop(lo, names.back().name);
    while (hi < below.size() && below[hi].name == names.back().name) ++hi;
    // Only where `d` redefines what it inherits: names that fall between
    // entries are `insert_into_frontier`'s, or a frontier made whole.
    bool meets = false;
    for (std::size_t i = 0, at = lo; i < names.size() && !meets; ++i) {
      at = below.gallop(at, names[i].name);
      meets = at < hi && below[at].name == names[i].name;
    }
    if (!meets) return false;
    // Without a head the entries before the names become one, read in
    // place: they must lie in the run alone.
    FrontierRun grown;
    if (head_size != 0) {
      if (lo < head_size) return false;
      grown.head_start = run.head_start;
      grown.head_end = run.head_end;
    } else {
      if (!below.mid.empty() && lo != 0) return false;
      grown.head_start = run.start;
      grown.head_end = run.start + static_cast<std::uint32_t>(lo);
    }
    // What stays after the middle: `d`'s entries from `hi` on, the part of
    // them in `d`'s middle moved to the front of its run.
    const std::size_t before_run = head_size + below.mid.size();
    const std::size_t run_from = std::max(hi, before_run) - before_run;
    const auto rest_start = run.start + static_cast<std::uint32_t>(run_from);
    // The middle: `d`'s names over its entries past the head, to `hi`.
    const std::size_t mid_from = head_size != 0 ? head_size : lo;
    if (frontier_values_.size() + names.size() + (hi - mid_from) >= kFrozenRun) return false;
    std::vector<NamedIndex>& mid = replace_room_;
    mid.clear();
    hand_down(d, below.part(mid_from, hi - mid_from), mid);
    // The entries that stay go first (copied: `below` lies in the list),
    // the middle after them.
    std::vector<NamedIndex>& stay = moved_room_;
    stay.assign(below.mid.begin() + static_cast<std::ptrdiff_t>(std::min(below.mid.size(), hi - head_size)),
                below.mid.end());
    if (stay.empty()) {
      grown.start = rest_start;
      grown.end = run.end;
    } else if (!place_before_run(stay, rest_start, run.end, run.end != run.start && run_from == 0, grown)) {
      return false;
    }
    grown.mid_start = static_cast<std::uint32_t>(frontier_values_.size());
    frontier_values_.insert(frontier_values_.end(), mid.begin(), mid.end());
    grown.mid_end = static_cast<std::uint32_t>(frontier_values_.size());
    if (grown.head_start == grown.head_end) grown.head_start = grown.head_end = 0;
    if (grown.mid_start == grown.mid_end) grown.mid_start = grown.mid_end = 0;
    later_frontier_of[c - known_] = static_cast<std::uint32_t>(frontiers_.size());
    frontiers_.push_back(grown);
    ++runs_grown_;
    return true;
  }

  // Many components: those whose successors' frontiers are all made are
  // made side by side, a level at a time (a component's level is one past
  // its successors'), each into a list of its own; the lists are then
  // written in the order of the needed components, as made one by one.
  struct LevelPlan {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    explicit LevelPlan(std::size_t components)
        : like(components, kNone), slot(components, kNone), level(components, 0), shared_from(components, kNone) {}
    std::vector<std::uint32_t> like;
    std::vector<std::uint32_t> slot;
    std::vector<std::uint32_t> level;
    std::vector<std::vector<std::uint32_t>> by_level;
    std::vector<std::uint32_t> shared_from;
    std::uint32_t made = 0;
    std::vector<std::vector<NamedIndex>> lists;
    std::vector<std::uint32_t> list_of;
    std::vector<InheritanceRun> runs;
    [[nodiscard]] std::span<const NamedIndex> made_span(std::uint32_t s) const {
      const std::vector<NamedIndex>& list = lists[list_of[s]];
      return std::span<const NamedIndex>(list.data() + runs[s].start, runs[s].end - runs[s].start);
    }
  };

  Indexed<bool> frontiers_by_level() {
    LevelPlan plan(count_ - known_);
    plan_levels(plan);
    // Levels of a few components each (a long chain of types) give the
    // pool nothing to share out, and each level's list would hold its
    // frontiers whole where one by one a chain grows one run in place.
    if (plan.by_level.size() * kMinLevelWidth > plan.made) return frontiers_one_by_one();
    if (auto made = make_levels(plan); !made.ok()) return made.error();
    return write_level_frontiers(plan);
  }

  // The components grouped by their lists (in the order of the needed
  // components) and their levels; the frontiers shared as they stand.
  void plan_levels(LevelPlan& plan) {
    // The lists' hashes, which read every list, are found side by side.
    std::vector<std::uint64_t> hashes(needed_list_.size());
    (void)index::run_pass_jobs((needed_list_.size() + kHashChunk - 1) / kHashChunk, true, [&](std::size_t k) {
      const std::size_t end = std::min(needed_list_.size(), (k + 1) * kHashChunk);
      for (std::size_t i = k * kHashChunk; i < end; ++i) {
        hashes[i] = inheritance_list_hash(closure_.component_successors(needed_list_[i]));
      }
      return true;
    });
    std::vector<std::uint32_t> ways;
    for (std::size_t x = 0; x < needed_list_.size(); ++x) {
      const std::uint32_t c = needed_list_[x];
      const std::uint32_t other = same_lists_.first_like(c, hashes[x]);
      plan.like[c - known_] = other;
      if (other != c) {
        plan.level[c - known_] = plan.level[other - known_];
        continue;
      }
      // A frontier shared as it stands reads the made one of its class.
      const auto up = upward_ways(closure_.component_successors(c), closure_, ways);
      if (const std::uint32_t d = same_frontier_as(up); d != kNoShare) {
        plan.shared_from[c - known_] = d;
        plan.slot[c - known_] = plan.slot[plan.like[d - known_] - known_];
        plan.level[c - known_] = plan.level[d - known_];
        continue;
      }
      std::uint32_t at = 0;
      for (const std::uint32_t d : closure_.component_successors(c)) {
        if (d >= known_) at = std::max(at, plan.level[d - known_] + 1);
      }
      plan.level[c - known_] = at;
      if (plan.by_level.size() <= at) plan.by_level.resize(std::size_t{at} + 1);
      plan.by_level[at].push_back(c);
      plan.slot[c - known_] = plan.made++;
    }
  }

  // Each job (and each small level) writes its frontiers one after another
  // into a list of its own; a made frontier is a run of one list.
  Indexed<bool> make_levels(LevelPlan& plan) {
    std::size_t jobs = 0;
    for (const std::vector<std::uint32_t>& components : plan.by_level) {
      jobs += components.size() < 2 * kFrontierChunk ? 1 : (components.size() + kFrontierChunk - 1) / kFrontierChunk;
    }
    plan.lists.resize(jobs);
    plan.list_of.assign(plan.made, 0);
    plan.runs.resize(plan.made);
    const auto below_of = [&](std::uint32_t d) -> FrontierEntries {
      if (d < known_) return frontier_span(frontier_of(d));
      return plan.made_span(plan.slot[plan.like[d - known_] - known_]);
    };
    // Components [first, to) of a level into list `l`.
    const auto make_run = [&](const std::vector<std::uint32_t>& components, std::size_t first, std::size_t to,
                              std::size_t l, InheritanceReach& reaches, FrontierRoom& room) {
      std::vector<NamedIndex>& list = plan.lists[l];
      for (std::size_t i = first; i < to; ++i) {
        const std::uint32_t s = plan.slot[components[i] - known_];
        const auto up = upward_ways(closure_.component_successors(components[i]), closure_, room.ways);
        plan.list_of[s] = static_cast<std::uint32_t>(l);
        plan.runs[s].start = static_cast<std::uint32_t>(list.size());
        make_frontier(up, below_of, reaches, room, list);
        plan.runs[s].end = static_cast<std::uint32_t>(list.size());
      }
      return list.size() < kFrozenRun;
    };
    FrontierRoom room;
    std::size_t next_list = 0;
    for (const std::vector<std::uint32_t>& components : plan.by_level) {
      if (components.size() < 2 * kFrontierChunk) {
        if (!make_run(components, 0, components.size(), next_list++, reach_, room)) {
          return StorageError::capacity();
        }
        continue;
      }
      const std::size_t chunks = (components.size() + kFrontierChunk - 1) / kFrontierChunk;
      const std::size_t first_list = next_list;
      next_list += chunks;
      const auto failed = index::run_pass_jobs(chunks, true, [&](std::size_t k) {
        InheritanceReach own_reach(closure_);
        FrontierRoom own_room;
        const std::size_t end = std::min(components.size(), (k + 1) * kFrontierChunk);
        return make_run(components, k * kFrontierChunk, end, first_list + k, own_reach, own_room);
      });
      if (failed) return StorageError::capacity();
    }
    return true;
  }

  // The made lists written as the frontiers, in the order of the needed
  // components.
  Indexed<bool> write_level_frontiers(const LevelPlan& plan) {
    std::size_t total = frontier_values_.size();
    for (const std::vector<NamedIndex>& list : plan.lists) total += list.size();
    if (total >= kFrozenRun) return StorageError::capacity();
    frontier_values_.reserve(total);
    std::vector<std::uint32_t> ways;
    std::vector<std::uint32_t>& later_frontier_of = tables_.frontier_of();
    for (const std::uint32_t c : needed_list_) {
      const std::uint32_t other = plan.like[c - known_];
      if (other != c) {
        later_frontier_of[c - known_] = later_frontier_of[other - known_];
        continue;
      }
      if (plan.shared_from[c - known_] != LevelPlan::kNone) {
        share_frontier(c, plan.shared_from[c - known_]);
        continue;
      }
      // As one by one: a frontier that is its one way up's with names after
      // them grows that run in place.
      const auto up = upward_ways(closure_.component_successors(c), closure_, ways);
      if (up.size() == 1 && (extend_frontier_in_place(c, up.front()) || insert_into_frontier(c, up.front()) ||
                             replace_into_frontier(c, up.front()))) {
        continue;
      }
      if (!add_frontier(c, plan.made_span(plan.slot[c - known_]))) return StorageError::capacity();
    }
    return true;
  }

  // With a lender, per needed later component the library components it
  // reaches through later ones alone that no other of them reaches (the
  // library types it may borrow from), the two latest when there are more;
  // `kNoLender` fills the rest. Successors come first in the ascending list.
  void find_lender_tops() {
    lender_top_.assign(count_ - known_, LenderTops{kNoLender, kNoLender});
    std::vector<std::uint32_t> tops;
    for (const std::uint32_t c : needed_list_) {
      tops.clear();
      for (const std::uint32_t d : closure_.component_successors(c)) {
        if (d < known_) {
          tops.push_back(d);
          continue;
        }
        for (const std::uint32_t t : lender_top_[d - known_]) {
          if (t != kNoLender) tops.push_back(t);
        }
      }
      std::sort(tops.begin(), tops.end(), std::greater<>());
      tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
      LenderTops& kept = lender_top_[c - known_];
      std::size_t found = 0;
      for (std::size_t x = 0; x < tops.size() && found < kept.size(); ++x) {
        // A later component reaches no earlier one: only those before x
        // can reach it.
        bool reached = false;
        for (std::size_t y = 0; y < x && !reached; ++y) reached = reach_.reaches(tops[y], tops[x]);
        if (!reached) kept[found++] = tops[x];
      }
    }
  }

  // A lender for library component `l`: what it hands down and whether a
  // loan of it reads the rows a copy would hold (`probe` is room).
  std::shared_ptr<const InheritanceLender> make_lender(std::uint32_t l, std::vector<ScopeMemberPair>& probe) {
    auto found = std::make_shared<InheritanceLender>();
    const auto members = closure_.component_members(l);
    if (members.size() != 1) return found;
    found->element = members.front();
    found->inherited = lender_->inherited->representative(found->element);
    hand_down(l, frontier_span(frontier_of(l)), found->handed_down);
    // The rows a copy would hold, made as for a giver...
    probe.clear();
    for (const NamedIndex& entry : found->handed_down) {
      const auto declaring = closure_.component_members(entry.index);
      std::span<const ElementIdx> rows;
      if (declaring.size() == 1) {
        rows = own_members_.lookup(declaring.front(), entry.name);
      } else if (const auto who = declarers(entry.index, entry.name); who.size() == 1) {
        rows = own_members_.lookup(who.front().index, entry.name);
      }
      for (const ElementIdx m : rows) {
        if (m >= n_) return found;
        probe.push_back(ScopeMemberPair{ScopeMemberKey::of(0, entry.name), m});
      }
    }
    std::sort(probe.begin(), probe.end(), [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
      return a.key.name != b.key.name ? a.key.name < b.key.name : a.member < b.member;
    });
    probe.erase(std::unique(probe.begin(), probe.end()), probe.end());
    found->usable = loan_reads_probe(*found, probe);
    return found;
  }
  // Whether the entries a loan of `found` reads (the element's own entries,
  // then its representative's rows under the names it does not declare)
  // are exactly `probe`, and every name handed down gives rows: a loan
  // answers a name from the first lender whose rows hold it.
  [[nodiscard]] bool loan_reads_probe(const InheritanceLender& found, std::span<const ScopeMemberPair> probe) const {
    const ScopeEntries own = lender_->own->entries(found.element);
    const ScopeEntries inherited =
        found.inherited ? lender_->inherited->members.entries(*found.inherited) : ScopeEntries(nullptr, 0, 0);
    auto a = own.begin();
    auto b = inherited.begin();
    std::size_t at = 0;
    const auto take = [&](const ScopeEntry& entry) {
      for (const ElementIdx m : entry.members) {
        if (at == probe.size() || probe[at].key.name != entry.name || probe[at].member != m) return false;
        ++at;
      }
      return true;
    };
    while (a != own.end() || b != inherited.end()) {
      bool same = true;
      if (b == inherited.end() || (a != own.end() && (*a).name <= (*b).name)) {
        const ScopeEntry entry = *a;
        same = take(entry);
        ++a;
        if (b != inherited.end() && (*b).name == entry.name) ++b;
      } else {
        same = take(*b);
        ++b;
      }
      if (!same) return false;
    }
    std::size_t names = 0;
    for (std::size_t x = 0; x < found.handed_down.size(); ++x) {
      names += x == 0 || found.handed_down[x].name != found.handed_down[x - 1].name ? 1 : 0;
    }
    std::size_t named = 0;
    for (std::size_t x = 0; x < probe.size(); ++x) named += x == 0 || probe[x].key.name != probe[x - 1].key.name ? 1 : 0;
    return at == probe.size() && names == named;
  }

  // The lenders the tops name, each checked once for the library: kept on
  // its frontiers, made here for the ones not met before.
  void gather_lenders() {
    // Only the needed components have tops: a walk of a few givers reads
    // theirs, not every later component's.
    std::vector<std::uint32_t> wanted;
    for (const std::uint32_t c : needed_list_) {
      for (const std::uint32_t t : lender_top_[c - known_]) {
        if (t != kNoLender) wanted.push_back(t);
      }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::unique_lock<std::mutex> lock(frozen_->lenders_mutex);
    if (frozen_->lenders_own != lender_->own.get() || frozen_->lenders_inherited != lender_->inherited.get()) {
      frozen_->lenders.clear();
      frozen_->lenders_own = lender_->own.get();
      frozen_->lenders_inherited = lender_->inherited.get();
    }
    std::vector<ScopeMemberPair> probe;
    for (const std::uint32_t l : wanted) {
      auto& slot = frozen_->lenders[l];
      if (slot == nullptr) slot = make_lender(l, probe);
      lenders_.emplace(l, slot);
    }
  }

  // Who gives rows: a member of a cycle its own, any other element those of
  // the first element with its frontier (frozen ones keyed past the local
  // ones). Chosen in element order, before any row is made.
  Indexed<bool> choose_givers() {
    const bool keeps_representatives = options_.walked_out == nullptr;
    // The local frontiers are numbered densely: their givers are kept by
    // number; the frozen ones, which few tables meet, in a map.
    constexpr ElementIdx kNoGiver = UINT32_MAX;
    std::vector<ElementIdx> giver_of_local(frontiers_.size(), kNoGiver);
    // Requested elements come ascending: the entries grow to the last one.
    std::vector<std::optional<ElementIdx>> representatives;
    std::unordered_map<std::uint32_t, ElementIdx> giver_of_frozen;
    for (const ElementIdx e : requested_) {
      const std::uint32_t c = closure_.component_of(e);
      if (closure_.component_members(c).size() > 1) {
        if (keeps_representatives) put_representative(representatives, e - from_, e, n_ - from_);
        givers_.push_back(e);
        continue;
      }
      const std::uint32_t f = frontier_of(c);
      ElementIdx giver = kNoGiver;
      if (f < kFrozenRun) {
        if (f >= giver_of_local.size()) return StorageError::invalid();
        if (giver_of_local[f] == kNoGiver) giver_of_local[f] = e;
        giver = giver_of_local[f];
      } else {
        giver = giver_of_frozen.try_emplace(f, e).first->second;
      }
      if (keeps_representatives) put_representative(representatives, e - from_, giver, n_ - from_);
      if (giver == e) givers_.push_back(e);
    }
    table_.representatives = representative_list(std::move(representatives), n_ - from_);
    return true;
  }

  // The givers whose frontier is a shorter prefix of another giver's over
  // the same run, of at least `kPrefixEntries` entries, each with the
  // giver whose frontier over that run is the longest (its leader) and the
  // first name the leader's frontier holds past its own; then, of the
  // other givers, those whose frontier is the head and a shorter end of the
  // run of another's (a run grown at the front), each with the giver whose
  // frontier over that end is the longest and its own run's first name; the
  // other givers (leaders among them) in `first_givers_`.
  void plan_prefixes() {
    plan_chain_prefixes();
    plan_cycle_prefixes();
    if (candidates_.empty()) return;
    std::sort(candidates_.begin(), candidates_.end(),
              [](const GiverPrefix& a, const GiverPrefix& b) { return a.giver < b.giver; });
    for (const GiverPrefix& candidate : candidates_) {
      const auto [it, fresh] = leader_slot_.try_emplace(candidate.leader, static_cast<std::uint32_t>(leaders_.size()));
      if (fresh) leaders_.emplace_back();
    }
    first_givers_.reserve(givers_.size() - candidates_.size());
    std::size_t at = 0;
    for (const ElementIdx e : givers_) {
      if (at < candidates_.size() && candidates_[at].giver == e) {
        ++at;
        continue;
      }
      first_givers_.push_back(e);
    }
    for (const GiverPrefix& candidate : candidates_) second_givers_.push_back(candidate.giver);
  }

  void plan_chain_prefixes() {
    if (runs_grown_ == 0) return;
    struct Longest {
      ElementIdx giver = 0;
      std::uint32_t length = 0;
      FrontierRun run;
    };
    const auto length_of = [](const FrontierRun& run) {
      return (run.end - run.start) + (run.head_end - run.head_start) + (run.mid_end - run.mid_start);
    };
    const auto run_of = [&](ElementIdx e) -> std::optional<FrontierRun> {
      const std::uint32_t c = closure_.component_of(e);
      if (closure_.component_members(c).size() != 1) return std::nullopt;
      const std::uint32_t f = frontier_of(c);
      if (f >= kFrozenRun || f >= frontiers_.size()) return std::nullopt;
      const FrontierRun run = frontiers_[f];
      if (length_of(run) < kPrefixEntries) return std::nullopt;
      return run;
    };
    const auto same_head = [](const FrontierRun& a, const FrontierRun& b) {
      return a.head_start == b.head_start && a.head_end == b.head_end;
    };
    // A giver reading an end of its leader's run holds its own middle as
    // keys of its own; one reading a prefix holds nothing.
    const auto same_middle = [](const FrontierRun& a, const FrontierRun& b) {
      return a.mid_start == b.mid_start && a.mid_end == b.mid_end;
    };
    std::unordered_map<std::uint32_t, Longest> longest;
    std::unordered_map<std::uint32_t, Longest> longest_end;
    for (const ElementIdx e : givers_) {
      const auto run = run_of(e);
      if (!run) continue;
      const std::uint32_t length = length_of(*run);
      const auto [it, fresh] = longest.try_emplace(run->start, Longest{e, length, *run});
      if (!fresh && length > it->second.length) it->second = Longest{e, length, *run};
      if (run->end == run->start) continue;
      const auto [at, first] = longest_end.try_emplace(run->end, Longest{e, length, *run});
      if (!first && length > at->second.length) at->second = Longest{e, length, *run};
    }
    if (longest.size() == givers_.size() && longest_end.size() == givers_.size()) return;
    std::uint64_t saved = 0;
    std::vector<ElementIdx> prefix_leaders;
    for (const ElementIdx e : givers_) {
      const auto run = run_of(e);
      if (!run) continue;
      const Longest& top = longest.at(run->start);
      const std::uint32_t length = length_of(*run);
      if (top.giver == e || length >= top.length || !same_head(*run, top.run) || !same_middle(*run, top.run)) continue;
      candidates_.push_back(GiverPrefix{e, top.giver, entries_of(frontier_values_, top.run)[length].name});
      prefix_leaders.push_back(top.giver);
      saved += length;
    }
    std::sort(prefix_leaders.begin(), prefix_leaders.end());
    const std::size_t prefixes = candidates_.size();
    const auto reads_prefix = [&](ElementIdx e) {
      const auto first = candidates_.begin();
      const auto last = first + static_cast<std::ptrdiff_t>(prefixes);
      const auto it = std::lower_bound(first, last, e, [](const GiverPrefix& c, ElementIdx g) { return c.giver < g; });
      return it != last && it->giver == e;
    };
    for (const ElementIdx e : givers_) {
      const auto run = run_of(e);
      if (!run || run->end == run->start) continue;
      const Longest& top = longest_end.at(run->end);
      const std::uint32_t length = length_of(*run);
      if (top.giver == e || length >= top.length || !same_head(*run, top.run)) continue;
      if (reads_prefix(e) || reads_prefix(top.giver) ||
          std::binary_search(prefix_leaders.begin(), prefix_leaders.end(), e)) {
        continue;
      }
      candidates_.push_back(GiverPrefix{e, top.giver, frontier_values_[run->start].name, true});
      saved += length;
    }
    if (saved < kPrefixSavings) candidates_.clear();
  }

  // The members of a cycle each inherit what the others declare and what
  // the types above the cycle hand down: one member's rows (its leader's,
  // the first given) less the reader's own names are the reader's rows
  // but for the leader's names, which the reader holds as keys of its own.
  // That holds when no name has two declarers in the cycle (one of them
  // would inherit the other's, the leader's rows would hold neither) and no
  // name one member declares alone comes from above too (the declarer
  // would inherit that one); a reader whose names are not side by side
  // among the leader's (a gap of other names between them) makes rows of
  // its own.
  void plan_cycle_prefixes() {
    std::vector<std::pair<std::uint32_t, ElementIdx>> members;
    for (const ElementIdx e : givers_) {
      const std::uint32_t c = closure_.component_of(e);
      if (closure_.component_members(c).size() >= kPrefixEntries) members.emplace_back(c, e);
    }
    if (members.empty()) return;
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t chains = candidates_.size();
    std::vector<NameId> keys;
    std::vector<NameId> above;
    for (std::size_t i = 0; i < members.size();) {
      std::size_t j = i;
      while (j < members.size() && members[j].first == members[i].first) ++j;
      if (j - i >= kPrefixEntries) plan_cycle(std::span(members).subspan(i, j - i), keys, above);
      i = j;
    }
    if (candidates_.size() == chains) return;
    std::sort(candidates_.begin() + static_cast<std::ptrdiff_t>(chains), candidates_.end(),
              [](const GiverPrefix& a, const GiverPrefix& b) { return a.giver < b.giver; });
    std::inplace_merge(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(chains),
                       candidates_.end(), [](const GiverPrefix& a, const GiverPrefix& b) { return a.giver < b.giver; });
  }

  // One cycle's readers (`members`: its givers, ascending, the first its
  // leader). `keys` and `above` are room.
  void plan_cycle(std::span<const std::pair<std::uint32_t, ElementIdx>> members, std::vector<NameId>& keys,
                  std::vector<NameId>& above) {
    const std::uint32_t c = members.front().first;
    const ElementIdx leader = members.front().second;
    const auto names = declared_of(c);
    above.clear();
    const FrontierEntries frontier = frontier_span(frontier_of(c));
    for (std::size_t x = 0; x < frontier.size(); ++x) above.push_back(frontier[x].name);
    std::sort(above.begin(), above.end());
    above.erase(std::unique(above.begin(), above.end()), above.end());
    // The names the leader's rows may hold: those one member declares
    // alone but the leader, and those handed down from above.
    keys.clear();
    for (std::size_t x = 0; x < names.size();) {
      std::size_t y = x;
      while (y < names.size() && names[y].name == names[x].name) ++y;
      if (y - x == 2) return;
      if (y - x == 1) {
        if (std::binary_search(above.begin(), above.end(), names[x].name)) return;
        if (names[x].index != leader) keys.push_back(names[x].name);
      }
      x = y;
    }
    for (const NameId name : above) {
      const auto first = std::lower_bound(names.begin(), names.end(), NamedIndex{name, 0});
      if (first == names.end() || first->name != name) keys.push_back(name);
    }
    std::sort(keys.begin(), keys.end());
    // The names each member declares alone, by member.
    std::vector<std::pair<ElementIdx, NameId>> alone;
    std::vector<NameId>& leader_names = cycle_leader_names_[leader];
    for (std::size_t x = 0; x < names.size();) {
      std::size_t y = x;
      while (y < names.size() && names[y].name == names[x].name) ++y;
      if (y - x == 1) {
        if (names[x].index == leader) leader_names.push_back(names[x].name);
        else alone.emplace_back(names[x].index, names[x].name);
      }
      x = y;
    }
    std::sort(alone.begin(), alone.end());
    for (std::size_t k = 1; k < members.size(); ++k) {
      const ElementIdx e = members[k].second;
      // The names `e` declares alone, side by side among the leader's.
      const auto first = std::lower_bound(alone.begin(), alone.end(), std::pair<ElementIdx, NameId>{e, 0});
      auto last = first;
      while (last != alone.end() && last->first == e) ++last;
      const auto own = static_cast<std::size_t>(last - first);
      const NameId low = own != 0 ? first->second : kNoName;
      const NameId high = own != 0 ? (last - 1)->second : 0;
      if (own == 0) {
        candidates_.push_back(GiverPrefix{e, leader, kNoName});
        continue;
      }
      const auto from = std::lower_bound(keys.begin(), keys.end(), low);
      const auto to = std::upper_bound(from, keys.end(), high);
      if (static_cast<std::size_t>(to - from) != own) continue;
      // The leader's names above the gap and below it, or below it alone.
      if (to != keys.end()) candidates_.push_back(GiverPrefix{e, leader, high + 1, true, low});
      else candidates_.push_back(GiverPrefix{e, leader, low});
    }
  }

 public:
  // The plan of a giver that may read a prefix of its leader's rows; null
  // for any other.
  [[nodiscard]] const GiverPrefix* candidate_of(ElementIdx e) const noexcept {
    const auto it = std::lower_bound(candidates_.begin(), candidates_.end(), e,
                                     [](const GiverPrefix& c, ElementIdx giver) { return c.giver < giver; });
    return it != candidates_.end() && it->giver == e ? &*it : nullptr;
  }
  // The names the leader of a cycle's readers declares alone, ascending.
  [[nodiscard]] std::span<const NameId> cycle_leader_names(ElementIdx leader) const {
    const auto it = cycle_leader_names_.find(leader);
    return it != cycle_leader_names_.end() ? std::span<const NameId>(it->second) : std::span<const NameId>();
  }
  // What a leader's rows allow, set while they are made; null for a giver
  // that leads none.
  [[nodiscard]] LeaderRows* leader_rows(ElementIdx e) noexcept {
    if (leader_slot_.empty()) return nullptr;
    const auto it = leader_slot_.find(e);
    return it != leader_slot_.end() ? &leaders_[it->second] : nullptr;
  }

 private:
  // The rows of every giver (defined below, after the rows of one chunk).
  Indexed<bool> make_rows();
  // The rows of the givers of `list` (ascending) into `chunks`, which are
  // made for them.
  Indexed<bool> make_chunks(std::span<const ElementIdx> list, std::vector<RowChunk>& chunks);

  // Each giver's pairs in giver order, across the chunks of both rounds
  // (the leaders' and the others', each over its own list).
  template <class Visit>
  void for_each_giver_rows(Visit visit) const {
    struct Cursor {
      std::span<const ElementIdx> list;
      const std::vector<RowChunk>* chunks;
      std::size_t per_chunk = 1;
      std::size_t at = 0;
      [[nodiscard]] bool done() const noexcept { return at == list.size(); }
      [[nodiscard]] std::span<const ScopeMemberPair> rows() const noexcept {
        const RowChunk& chunk = (*chunks)[at / per_chunk];
        const std::size_t k = at % per_chunk;
        const std::size_t start = k == 0 ? 0 : chunk.ends[k - 1];
        return std::span<const ScopeMemberPair>(chunk.pairs).subspan(start, chunk.ends[k] - start);
      }
    };
    const std::span<const ElementIdx> first = candidates_.empty() ? std::span<const ElementIdx>(givers_)
                                                                  : std::span<const ElementIdx>(first_givers_);
    Cursor a{first, &chunks_, chunk_size(first.size())};
    Cursor b{second_givers_, &later_chunks_, chunk_size(second_givers_.size())};
    while (!a.done() || !b.done()) {
      Cursor& next = b.done() || (!a.done() && a.list[a.at] < b.list[b.at]) ? a : b;
      visit(next.list[next.at], next.rows());
      ++next.at;
    }
  }
  [[nodiscard]] static std::size_t chunk_size(std::size_t givers) noexcept {
    return givers >= kParallelRowGivers ? kRowChunkGivers : std::max<std::size_t>(givers, 1);
  }
  // The loans and prefixes of both rounds, in giver order.
  [[nodiscard]] std::vector<GiverLoan> merged_loans() const {
    std::vector<GiverLoan> loans;
    for (const std::vector<RowChunk>* round : {&chunks_, &later_chunks_}) {
      for (const RowChunk& chunk : *round) loans.insert(loans.end(), chunk.loans.begin(), chunk.loans.end());
    }
    if (!later_chunks_.empty()) {
      std::stable_sort(loans.begin(), loans.end(),
                       [](const GiverLoan& x, const GiverLoan& y) { return x.giver < y.giver; });
    }
    return loans;
  }
  [[nodiscard]] std::vector<GiverPrefix> merged_prefixes() const {
    std::vector<GiverPrefix> prefixes;
    for (const RowChunk& chunk : later_chunks_) {
      prefixes.insert(prefixes.end(), chunk.prefixes.begin(), chunk.prefixes.end());
    }
    return prefixes;
  }

  // The pairs handed out as they are: one chunk is moved, several joined.
  Indexed<InheritanceTable> hand_out_pairs() {
    WalkedPairs& out = *options_.walked_out;
    out.ends.clear();
    out.pairs.clear();
    out.loans.clear();
    out.prefixes.clear();
    if (!candidates_.empty()) {
      // Both rounds' rows, joined in giver order.
      std::size_t total = 0;
      for (const std::vector<RowChunk>* round : {&chunks_, &later_chunks_}) {
        for (const RowChunk& chunk : *round) total += chunk.pairs.size();
      }
      out.pairs.reserve(total);
      for_each_giver_rows([&](ElementIdx, std::span<const ScopeMemberPair> rows) {
        out.pairs.insert(out.pairs.end(), rows.begin(), rows.end());
        out.ends.push_back(out.pairs.size());
      });
      out.loans = merged_loans();
      out.prefixes = merged_prefixes();
      out.givers = std::move(givers_);
      chunks_.clear();
      later_chunks_.clear();
      if (out.ends.size() != out.givers.size()) return StorageError::invalid();
      return std::move(table_);
    }
    out.givers = std::move(givers_);
    for (RowChunk& chunk : chunks_) out.loans.insert(out.loans.end(), chunk.loans.begin(), chunk.loans.end());
    if (chunks_.size() == 1) {
      out.ends = std::move(chunks_.front().ends);
      out.pairs = std::move(chunks_.front().pairs);
    } else {
      for (RowChunk& chunk : chunks_) {
        const std::size_t offset = out.pairs.size();
        for (const std::size_t end : chunk.ends) out.ends.push_back(offset + end);
        out.pairs.insert(out.pairs.end(), chunk.pairs.begin(), chunk.pairs.end());
        std::vector<ScopeMemberPair>().swap(chunk.pairs);
      }
    }
    if (out.ends.size() != out.givers.size()) return StorageError::invalid();
    return std::move(table_);
  }

  // The chunks' pairs are in key order (givers ascending, each one's in
  // name order) and are written as entries chunk by chunk, each chunk let
  // go once written, so the pairs are never held twice. Borrowing givers
  // make a table layered over the library's.
  Indexed<InheritanceTable> finish_table() {
    std::size_t total = 0;
    for (const std::vector<RowChunk>* round : {&chunks_, &later_chunks_}) {
      for (const RowChunk& chunk : *round) total += chunk.pairs.size();
    }
    ScopeMemberTableBuilder rows_out;
    rows_out.reserve(total, total);
    bool lent = false;
    if (candidates_.empty()) {
      for (RowChunk& chunk : chunks_) {
        auto appended = rows_out.append_pairs(chunk.pairs);
        if (!appended.ok()) return appended.error();
        std::vector<ScopeMemberPair>().swap(chunk.pairs);
      }
      for (const RowChunk& chunk : chunks_) {
        for (const GiverLoan& loan : chunk.loans) {
          auto given = rows_out.lend(loan.giver, loan.given(), lender_->own);
          if (!given.ok()) return given.error();
          lent = true;
        }
      }
    } else {
      // Both rounds' rows in giver order, then the loans and the prefixes.
      Indexed<bool> appended = true;
      for_each_giver_rows([&](ElementIdx, std::span<const ScopeMemberPair> rows) {
        if (appended.ok() && !rows.empty()) appended = rows_out.append_pairs(rows);
      });
      if (!appended.ok()) return appended.error();
      const std::vector<GiverLoan> loans = merged_loans();
      const std::vector<GiverPrefix> prefixes = merged_prefixes();
      chunks_.clear();
      later_chunks_.clear();
      for (const GiverLoan& loan : loans) {
        auto given = rows_out.lend(loan.giver, loan.given(), lender_->own);
        if (!given.ok()) return given.error();
        lent = true;
      }
      for (const GiverPrefix& prefix : prefixes) {
        auto shared = prefix.from ? rows_out.share_keys_from(prefix.giver, prefix.leader, prefix.bound, prefix.head_bound)
                                  : rows_out.share_prefix_below(prefix.giver, prefix.leader, prefix.bound);
        if (!shared.ok()) return shared.error();
      }
    }
    auto built = std::move(rows_out).finish(lent ? lender_->inherited_rows() : nullptr);
    if (!built.ok()) return built.error();
    table_.members = std::move(built).value();
    if (keep_ != nullptr) {
      // Every component's frontier: the run of the one it shares.
      keep_->components = count_;
      keep_->declared = std::move(declared_);
      keep_->declared_runs = std::move(tables_.declared_runs());
      keep_->frontier_values = std::move(frontier_values_);
      keep_->frontiers = std::move(frontiers_);
      keep_->frontier_of = std::move(tables_.frontier_of());
    }
    return std::move(table_);
  }

  const InheritedRowsOptions& options_;
  const ScopeMemberTable& own_members_;
  const SupertypeClosure& closure_;
  const InheritanceFrontiers* frozen_;
  InheritanceFrontiers* keep_;
  const LibraryLender* lender_;
  std::uint32_t n_;
  std::uint32_t count_;
  // The frozen components keep their own rows: the tables below are kept
  // for the later components only, at c - known.
  std::uint32_t known_;
  ElementIdx from_;
  InheritanceTable table_;
  std::vector<ElementIdx> requested_;
  // The needed components as they are met (then ascending).
  std::vector<std::uint32_t> needed_list_;
  // The kept tables are handed out: those are the walk's own.
  WalkTables tables_;
  std::vector<std::uint32_t> stack_;
  std::vector<NamedIndex> declared_;
  std::vector<std::uint32_t> key_starts_;
  // Per needed component, the most specific declaring components below it
  // per name, as runs of one flat list.
  std::vector<NamedIndex> frontier_values_;
  std::vector<FrontierRun> frontiers_;
  // Per run that grows at the front (by its first entry) the room free
  // before it.
  std::unordered_map<std::uint32_t, std::uint32_t> front_room_;
  std::vector<NamedIndex> replace_room_;
  std::vector<NamedIndex> moved_room_;
  SameSuccessorLists same_lists_;
  InheritanceReach reach_;
  std::vector<LenderTops> lender_top_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const InheritanceLender>> lenders_;
  std::vector<ElementIdx> givers_;
  std::vector<RowChunk> chunks_;
  // The givers that may read a prefix of a leader's rows (ascending), the
  // leaders' slots among `leaders_`, the givers made in the first round
  // and those of the second, and the second round's chunks.
  std::vector<GiverPrefix> candidates_;
  // How many frontiers grew another's run in place: without any, no
  // giver's frontier is a prefix of another's.
  std::size_t runs_grown_ = 0;
  std::unordered_map<ElementIdx, std::uint32_t> leader_slot_;
  std::unordered_map<ElementIdx, std::vector<NameId>> cycle_leader_names_;
  std::vector<LeaderRows> leaders_;
  std::vector<ElementIdx> first_givers_;
  std::vector<ElementIdx> second_givers_;
  std::vector<RowChunk> later_chunks_;
};

// The rows of one chunk of givers: per name the members of the one
// declarer of each most specific component; a component with several
// declarers shows none. Each giver's pairs are put in key order as they
// are made, so the table is built without sorting them all.
class GiverRows {
 public:
  GiverRows(InheritanceWalk& walk, RowChunk& out) : walk_(walk), closure_(walk.closure()), out_(out), pairs_(out.pairs) {}

  void make(std::span<const ElementIdx> givers) {
    RunRows<RowRun> rows_of_run(walk_.lender() == nullptr ? givers.size() : 0);
    // About one pair per frontier entry: room for them all at once instead
    // of growing the pairs by copies. A giver that may read its leader's
    // rows makes none (the frontiers of a chain's links hold what each
    // inherits, so their room would grow with the square of its length).
    std::size_t expected = pairs_.size();
    for (const ElementIdx e : givers) {
      if (walk_.candidate_of(e) == nullptr) expected += frontier_of_giver(e).size();
    }
    pairs_.reserve(expected);
    // At most a slot per two entries, at least 64 and at most 4096: the
    // cache starts at 64 and grows with the entries met. Givers that borrow
    // their library types' rows look up few of their frontiers' entries,
    // and a walk of a few such givers (each name iteration of a keystroke's
    // build makes one) would spend more on clearing a cache sized to their
    // frontiers than on their rows.
    entry_cap_bits_ = kFirstSlotBits;
    while (entry_cap_bits_ < kLastSlotBits && (std::size_t{1} << entry_cap_bits_) < 2 * (expected - pairs_.size())) {
      ++entry_cap_bits_;
    }
    entry_bits_ = kFirstSlotBits;
    entry_filled_ = 0;
    entry_cache_.assign(std::size_t{1} << entry_bits_, EntrySlot{});
    for (const ElementIdx e : givers) {
      const bool single = closure_.component_members(closure_.component_of(e)).size() == 1;
      bool made = false;
      if (const GiverPrefix* candidate = single ? walk_.candidate_of(e) : nullptr;
          candidate != nullptr && read_middle_and_prefix(*candidate)) {
        made = true;
      } else if (const GiverPrefix* reader = single ? nullptr : walk_.candidate_of(e); reader != nullptr) {
        made = read_cycle_leader(*reader);
      } else {
        const std::size_t loans = out_.loans.size();
        const std::size_t start = pairs_.size();
        made = single ? make_single(e, rows_of_run) : make_cycle_member(e);
        if (LeaderRows* leader = made && single ? walk_.leader_rows(e) : nullptr) {
          leader->rows_first = pairs_.size() > start ? pairs_[start].key.name : kNoName;
          note_leader(e, *leader, out_.loans.size() > loans);
        }
      }
      if (!made) {
        out_.failed = true;
        return;
      }
      out_.ends.push_back(pairs_.size());
    }
  }

 private:
  // Per frontier run met (by its first entry) the pairs its first giver
  // made.
  // A run grown in place starts where the run it grew from starts: the
  // rows are taken only for a frontier of the same length.
  struct RowRun {
    bool made = false;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t entries = 0;
    const NamedIndex* head = nullptr;
    const NamedIndex* mid = nullptr;
  };
  // The members of one (declarer, name), kept in a small direct-mapped
  // cache made when first asked (only the members of cycles and the lent
  // rows ask), grown with the keys met as the entry cache below is.
  struct LookupSlot {
    std::uint64_t key = UINT64_MAX;
    std::span<const ElementIdx> members;
  };
  // The direct-mapped caches' first and largest sizes, as powers of two.
  static constexpr unsigned kFirstSlotBits = 6;
  static constexpr unsigned kLastSlotBits = 12;
  // The members of one frontier entry by its (component, name), and whether
  // one lies outside the elements.
  struct EntrySlot {
    std::uint64_t key = UINT64_MAX;
    const ElementIdx* members = nullptr;
    std::uint32_t count = 0;
    bool outside = false;
  };

  [[nodiscard]] FrontierEntries frontier_of_giver(ElementIdx e) {
    return walk_.frontier_span(walk_.frontier_of(closure_.component_of(e)));
  }

  // What the rows just made for leader `e` let the givers reading a prefix
  // of them take (`lent`: they borrow).
  void note_leader(ElementIdx e, LeaderRows& leader, bool lent) {
    const auto frontier = frontier_of_giver(e);
    for (std::size_t i = 1; i < frontier.size() && !leader.repeated; ++i) {
      leader.repeated = frontier[i].name == frontier[i - 1].name;
    }
    leader.run_first = frontier.tail.empty() ? kNoName : frontier.tail.front().name;
    leader.head_past = frontier.mid.empty() ? leader.run_first : frontier.mid.front().name;
    leader.lent = lent;
    if (!lent) return;
    leader.loan = out_.loans.back();
    leader.tops = walk_.lender_tops(closure_.component_of(e));
    for (const std::uint32_t t : leader.tops) {
      if (t == kNoLender) break;
      const InheritanceLender* found = walk_.lender_of(t);
      if (found != nullptr && !found->handed_down.empty()) {
        leader.last_lent = std::max(leader.last_lent, found->handed_down.back().name);
      }
    }
  }
  // A giver whose frontier is a prefix of its leader's reads the leader's
  // rows of the names below the prefix's end, when those are its rows: the
  // leader's frontier names each name once (its rows are in frontier
  // order), and when the leader borrows, the giver borrows from the same
  // library types and holds every name they hand down. Else (false) it
  // makes rows of its own.
  // A giver whose frontier is its leader's head and an end of its run
  // reads the leader's rows of the names from its own run's first on, and
  // the leader's rows of its head when it holds some (a type above the
  // chain with members of its own: its names make the head, and the giver's
  // rows of them are the leader's, made from the same entries), when its
  // lenders hand down no name of its run.
  bool read_prefix(GiverPrefix candidate) {
    const LeaderRows* leader = walk_.leader_rows(candidate.leader);
    if (leader == nullptr || leader->repeated) return false;
    if (candidate.from && (leader->run_first == kNoName || candidate.bound < leader->run_first)) return false;
    if (candidate.from && leader->rows_first != kNoName && leader->rows_first < leader->head_past) {
      candidate.head_bound = leader->head_past;
    }
    if (leader->lent) {
      if (walk_.lender_tops(closure_.component_of(candidate.giver)) != leader->tops) return false;
      // The library's names lie below what either holds past the head.
      NameId lent_below = candidate.from ? leader->head_past : candidate.bound;
      if (const auto mid = frontier_of_giver(candidate.giver).mid; candidate.from && !mid.empty()) {
        lent_below = std::min(lent_below, mid.front().name);
      }
      if (!(leader->last_lent < lent_below)) return false;
      GiverLoan loan = leader->loan;
      loan.giver = candidate.giver;
      out_.loans.push_back(loan);
    }
    out_.prefixes.push_back(candidate);
    return true;
  }

  // A giver whose frontier has a middle of its own (what it changes of the
  // frontier above it) holds the middle's rows as keys of its own, found
  // before what it reads of its leader's rows (its head and an end of its
  // run); else, or when the leader's rows cannot be read, nothing is kept.
  bool read_middle_and_prefix(const GiverPrefix& candidate) {
    const FrontierEntries frontier = frontier_of_giver(candidate.giver);
    if (frontier.mid.empty() || !candidate.from) return read_prefix(candidate);
    const std::size_t start = pairs_.size();
    bool repeated = false;
    if (add_frontier_pairs(candidate.giver, FrontierEntries({}, frontier.mid, {}), {}, repeated) &&
        read_prefix(candidate)) {
      if (repeated) order_run(start);
      return true;
    }
    pairs_.resize(start);
    return false;
  }

  // A giver of one element: borrowed, copied from the first giver of the
  // same frontier run, or made from its frontier.
  bool make_single(ElementIdx e, RunRows<RowRun>& rows_of_run) {
    const auto frontier = frontier_of_giver(e);
    const std::size_t run_start = pairs_.size();
    if (walk_.lender() != nullptr && try_lend(e, frontier)) {
      order_run(run_start);
      return true;
    }
    // A giver whose frontier is the run of an earlier one's (a component
    // whose one way up declares no name shares its frontier) makes the same
    // rows under its own scope: they are copied, not looked up again.
    // Without a lender: a loan depends on more than the frontier.
    RowRun* same_run =
        walk_.lender() == nullptr && !frontier.tail.empty() ? &rows_of_run.at(frontier.tail.data()) : nullptr;
    if (same_run != nullptr && same_run->made &&
        (same_run->entries != frontier.size() || same_run->head != frontier.head.data() ||
         same_run->mid != frontier.mid.data())) {
      same_run = nullptr;
    }
    if (same_run != nullptr && same_run->made) {
      const std::size_t first = same_run->start;
      const std::size_t count = same_run->end - first;
      pairs_.resize(run_start + count);
      ScopeMemberPair* to = pairs_.data() + run_start;
      const ScopeMemberPair* read = pairs_.data() + first;
      for (std::size_t i = 0; i < count; ++i) {
        to[i] = ScopeMemberPair{ScopeMemberKey::of(e, read[i].key.name), read[i].member};
      }
      return true;
    }
    bool repeated = false;
    if (!add_frontier_pairs(e, frontier, {}, repeated)) return false;
    // A frontier names each name once, but for the names with several
    // declaring components: only then can its pairs be out of order.
    if (repeated) order_run(run_start);
    if (same_run != nullptr) {
      *same_run = RowRun{true, run_start, pairs_.size(), frontier.size(), frontier.head.data(), frontier.mid.data()};
    }
    return true;
  }

  // A member of a cycle reading its leader's rows less its own names: the
  // names the leader declares alone are its own keys.
  bool read_cycle_leader(const GiverPrefix& reader) {
    for (const NameId name : walk_.cycle_leader_names(reader.leader)) {
      if (!add_members(reader.giver, reader.leader, name)) return false;
    }
    out_.prefixes.push_back(reader);
    return true;
  }

  // A member of a cycle: the other members of the cycle come first.
  bool make_cycle_member(ElementIdx e) {
    const std::uint32_t c = closure_.component_of(e);
    const std::size_t run_start = pairs_.size();
    covered_.clear();
    const auto names = walk_.declared_of(c);
    for (std::size_t i = 0; i < names.size();) {
      std::size_t j = i;
      std::uint32_t others = 0;
      ElementIdx other = 0;
      for (; j < names.size() && names[j].name == names[i].name; ++j) {
        if (names[j].index != e) {
          ++others;
          other = names[j].index;
        }
      }
      if (others > 0) {
        covered_.push_back(names[i].name);
        if (others == 1 && !add_members(e, other, names[i].name)) return false;
      }
      i = j;
    }
    bool repeated = false;
    if (!add_frontier_pairs(e, frontier_of_giver(e), covered_, repeated)) return false;
    order_run(run_start);
    return true;
  }

  std::span<const ElementIdx> declared_members(ElementIdx declarer, NameId name) {
    if (lookup_cache_.empty()) lookup_cache_.resize(std::size_t{1} << lookup_bits_);
    const std::uint64_t key = (std::uint64_t{declarer} << 32) | name;
    LookupSlot* slot = &lookup_cache_[slot_of(key, lookup_bits_)];
    if (slot->key != key) {
      if (grow_when_half_full(lookup_cache_, lookup_bits_, lookup_filled_, kLastSlotBits)) {
        slot = &lookup_cache_[slot_of(key, lookup_bits_)];
      }
      slot->key = key;
      slot->members = walk_.own_lookup(declarer, name);
    }
    return slot->members;
  }
  [[nodiscard]] static std::size_t slot_of(std::uint64_t key, unsigned bits) noexcept {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - bits));
  }
  // A slot taken in a direct-mapped cache of `1 << bits` slots: once half
  // of them are, twice the slots, all empty, up to `1 << cap` (a cache loses
  // nothing but the look-ups it would have spared). Whether it grew.
  template <class Slot>
  static bool grow_when_half_full(std::vector<Slot>& cache, unsigned& bits, std::size_t& filled, unsigned cap) {
    if (2 * ++filled <= cache.size() || bits >= cap) return false;
    ++bits;
    filled = 1;
    cache.assign(std::size_t{1} << bits, Slot{});
    return true;
  }
  bool add_members(ElementIdx representative, ElementIdx declarer, NameId name) {
    for (const ElementIdx m : declared_members(declarer, name)) {
      if (m >= walk_.element_count()) return false;
      pairs_.push_back(ScopeMemberPair{ScopeMemberKey::of(representative, name), m});
    }
    return true;
  }
  // The members of one frontier entry. A frontier names a component only
  // under a name it declares: a component of one element has that element
  // as its one declarer, found without a search of its names.
  bool add_entry(ElementIdx representative, const NamedIndex& entry) {
    const auto declaring = closure_.component_members(entry.index);
    if (declaring.size() == 1) return add_members(representative, declaring.front(), entry.name);
    const auto who = walk_.declarers(entry.index, entry.name);
    return who.size() != 1 || add_members(representative, who.front().index, entry.name);
  }
  void fill_entry(EntrySlot& slot, std::uint64_t key, const NamedIndex& entry) {
    slot.key = key;
    std::span<const ElementIdx> members;
    const auto declaring = closure_.component_members(entry.index);
    if (declaring.size() == 1) {
      members = walk_.own_lookup(declaring.front(), entry.name);
    } else if (const auto who = walk_.declarers(entry.index, entry.name); who.size() == 1) {
      members = walk_.own_lookup(who.front().index, entry.name);
    }
    slot.members = members.data();
    slot.count = static_cast<std::uint32_t>(members.size());
    const std::uint32_t n = walk_.element_count();
    slot.outside = std::any_of(members.begin(), members.end(), [&](ElementIdx m) { return m >= n; });
  }
  // Every entry of a frontier, less the names `covered` holds: the loop
  // each row of a table passes through. The members of an entry depend on
  // its (component, name) alone, and the givers' frontiers share most of
  // their entries, so they are kept by that key in a cache sized to the
  // chunk: an entry met again costs a probe, without its declarer being
  // found again. `repeated` tells whether the frontier names a name twice
  // (only then can its pairs be out of order).
  bool add_frontier_pairs(ElementIdx representative, const FrontierEntries& frontier,
                          std::span<const NameId> covered, bool& repeated) {
    NameId previous = frontier.empty() ? 0 : frontier[0].name + 1;
    return add_run_pairs(representative, frontier.head, covered, previous, repeated) &&
           add_run_pairs(representative, frontier.mid, covered, previous, repeated) &&
           add_run_pairs(representative, frontier.tail, covered, previous, repeated);
  }
  // One piece of a frontier, `previous` the name of the entry before it.
  bool add_run_pairs(ElementIdx representative, std::span<const NamedIndex> frontier, std::span<const NameId> covered,
                     NameId& previous, bool& repeated) {
    // The cache and its size are read once (and again when it grows): the
    // writes of the pairs below would otherwise have them read again for
    // every entry.
    EntrySlot* cache = entry_cache_.data();
    unsigned bits = entry_bits_;
    const std::uint32_t scope_code = ScopeMemberKey::of(representative, 0).scope_code;
    bool twice = false;
    for (const NamedIndex& entry : frontier) {
      twice = twice || entry.name == previous;
      previous = entry.name;
      if (!covered.empty() && std::binary_search(covered.begin(), covered.end(), entry.name)) continue;
      const std::uint64_t entry_key = (std::uint64_t{entry.index} << 32) | entry.name;
      EntrySlot* slot = &cache[slot_of(entry_key, bits)];
      if (slot->key != entry_key) [[unlikely]] {
        if (grow_when_half_full(entry_cache_, entry_bits_, entry_filled_, entry_cap_bits_)) {
          bits = entry_bits_;
          cache = entry_cache_.data();
          slot = &cache[slot_of(entry_key, bits)];
        }
        fill_entry(*slot, entry_key, entry);
      }
      if (slot->outside) {
        repeated = repeated || twice;
        return false;
      }
      const ScopeMemberKey key{scope_code, entry.name};
      const ElementIdx* const members = slot->members;
      const std::uint32_t count = slot->count;
      for (std::uint32_t x = 0; x < count; ++x) pairs_.push_back(ScopeMemberPair{key, members[x]});
    }
    repeated = repeated || twice;
    return true;
  }
  // Passes over the entries of `frontier` from `i` on that are the first
  // lender's from `k` on, entry for entry, a whole name at a time: a name
  // whose entries are the first lender's is answered by its loan, so its
  // rows are none of the giver's own. A second lender's entries under such
  // a name are passed over too (from `second_at`: the first lender
  // answers); a name only the second hands down ends the run, to be
  // compared where it comes. The cursors stay at the first entry of a name.
  static void skip_lent_run(const FrontierEntries& frontier, const std::vector<NamedIndex>& down,
                            const InheritanceLender* second, std::size_t& i, std::size_t& k, std::size_t& second_at) {
    const std::vector<NamedIndex>* const other = second != nullptr ? &second->handed_down : nullptr;
    while (i < frontier.size() && k < down.size()) {
      const std::span<const NamedIndex> piece = frontier.piece_from(i);
      const std::size_t room = std::min(piece.size(), down.size() - k);
      const NamedIndex* const mine = piece.data();
      const NamedIndex* const theirs = down.data() + k;
      std::size_t m = 0;
      // Where the second lender's cursor stood when the last name passed began.
      std::size_t other_at_name = second_at;
      while (m < room && mine[m].key() == theirs[m].key()) {
        const NameId name = mine[m].name;
        if (other != nullptr && (m == 0 || mine[m - 1].name != name)) {
          if (second_at < other->size() && (*other)[second_at].name < name) break;
          other_at_name = second_at;
          while (second_at < other->size() && (*other)[second_at].name == name) ++second_at;
        }
        ++m;
      }
      if (m == 0) return;
      // A name whose entries go on past the run (in either list) is left
      // to the comparison of its whole entries.
      const NameId last = mine[m - 1].name;
      const bool cut = (i + m < frontier.size() && frontier[i + m].name == last) ||
                       (k + m < down.size() && down[k + m].name == last);
      if (cut) {
        while (m > 0 && mine[m - 1].name == last) --m;
        second_at = other_at_name;
      }
      i += m;
      k += m;
      if (cut || m < piece.size()) return;
    }
  }

  // Lets giver `e` borrow (see `lend_rows`). Builds with checks make its
  // rows without passing over the runs shared with the lender too and
  // compare.
  bool try_lend(ElementIdx e, const FrontierEntries& frontier) {
#ifndef NDEBUG
    const std::size_t start = pairs_.size();
    const std::size_t loans = out_.loans.size();
    const bool whole = lend_rows(e, frontier, false);
    const std::vector<ScopeMemberPair> whole_pairs(pairs_.begin() + static_cast<std::ptrdiff_t>(start), pairs_.end());
    pairs_.resize(start);
    out_.loans.resize(loans);
    const bool skipped = lend_rows(e, frontier, true);
    if (skipped != whole ||
        (skipped && !std::equal(whole_pairs.begin(), whole_pairs.end(),
                                pairs_.begin() + static_cast<std::ptrdiff_t>(start), pairs_.end()))) {
      throw index::InternalError("inherited_member_rows: a loan passing over the lender's runs differs");
    }
    return skipped;
#else
    return lend_rows(e, frontier, true);
#endif
  }
  // Lets giver `e` borrow from its library types: a name keeps rows of its
  // own where the entries of its frontier differ from those of the first
  // lender that hands the name down (any name a later component declares
  // among them), and those rows must not be empty where a lender would
  // answer. Then only those names' rows are made.
  // With `skip_runs` the runs the frontier shares with the first lender
  // are passed over in blocks (`skip_lent_run`).
  bool lend_rows(ElementIdx e, const FrontierEntries& frontier, bool skip_runs) {
    const LenderTops& tops = walk_.lender_tops(closure_.component_of(e));
    const InheritanceLender* from[2] = {nullptr, nullptr};
    std::size_t lenders_count = 0;
    for (const std::uint32_t t : tops) {
      if (t == kNoLender) break;
      const InheritanceLender* found = walk_.lender_of(t);
      if (found == nullptr || !found->usable) return false;
      from[lenders_count++] = found;
    }
    if (lenders_count == 0) return false;
    const std::size_t run_start = pairs_.size();
    std::size_t i = 0;
    std::size_t k[2] = {0, 0};
    const auto at_end = [&](std::size_t j) { return k[j] == from[j]->handed_down.size(); };
    for (;;) {
      // A giver's frontier holds what its library types hand down but for
      // the few names later types declare: the runs of entries it shares
      // with the first lender are passed over in blocks.
      if (skip_runs) {
        skip_lent_run(frontier, from[0]->handed_down, lenders_count > 1 ? from[1] : nullptr, i, k[0], k[1]);
      }
      bool any = i < frontier.size();
      NameId name = any ? frontier[i].name : 0;
      for (std::size_t j = 0; j < lenders_count; ++j) {
        if (at_end(j)) continue;
        const NameId theirs = from[j]->handed_down[k[j]].name;
        if (!any || theirs < name) name = theirs;
        any = true;
      }
      if (!any) break;
      const std::size_t i_from = i;
      while (i < frontier.size() && frontier[i].name == name) ++i;
      // What the loan answers: the first lender handing the name down.
      std::span<const NamedIndex> answer;
      bool answered = false;
      for (std::size_t j = 0; j < lenders_count; ++j) {
        const std::size_t k_from = k[j];
        while (!at_end(j) && from[j]->handed_down[k[j]].name == name) ++k[j];
        if (!answered && k[j] != k_from) {
          answered = true;
          answer = std::span<const NamedIndex>(from[j]->handed_down).subspan(k_from, k[j] - k_from);
        }
      }
      const FrontierEntries mine = frontier.part(i_from, i - i_from);
      if (answered && mine.size() == answer.size()) {
        bool same = true;
        for (std::size_t x = 0; x < mine.size() && same; ++x) same = mine[x] == answer[x];
        if (same) continue;
      }
      const std::size_t before = pairs_.size();
      bool ok = true;
      for (std::size_t x = 0; x < mine.size() && ok; ++x) ok = add_entry(e, mine[x]);
      if (!ok || (answered && pairs_.size() == before)) {
        pairs_.resize(run_start);
        return false;
      }
    }
    GiverLoan loan;
    loan.giver = e;
    for (std::size_t j = 0; j < lenders_count; ++j) {
      loan.lenders[loan.count++] = ScopeMemberTableBuilder::Lender{from[j]->element, from[j]->inherited};
    }
    out_.loans.push_back(loan);
    return true;
  }
  void order_run(std::size_t start) {
    const auto first = pairs_.begin() + static_cast<std::ptrdiff_t>(start);
    const auto before = [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
      return a.key.name != b.key.name ? a.key.name < b.key.name : a.member < b.member;
    };
    if (!std::is_sorted(first, pairs_.end(), before)) std::sort(first, pairs_.end(), before);
  }

  InheritanceWalk& walk_;
  const SupertypeClosure& closure_;
  RowChunk& out_;
  std::vector<ScopeMemberPair>& pairs_;
  std::vector<LookupSlot> lookup_cache_;
  unsigned lookup_bits_ = kFirstSlotBits;
  std::size_t lookup_filled_ = 0;
  unsigned entry_bits_ = 0;
  unsigned entry_cap_bits_ = 0;
  std::size_t entry_filled_ = 0;
  std::vector<EntrySlot> entry_cache_;
  std::vector<NameId> covered_;
};

// Each giver's rows depend on the frontiers alone, so a large table is made
// in chunks of givers on the pool, joined in giver order: the same pairs as
// one walk in order. A small table is one chunk, made here.
Indexed<bool> InheritanceWalk::make_chunks(std::span<const ElementIdx> list, std::vector<RowChunk>& chunks) {
  const bool parallel = list.size() >= kParallelRowGivers;
  const std::size_t per_chunk = chunk_size(list.size());
  chunks.resize((list.size() + per_chunk - 1) / per_chunk);
  const auto failed = index::run_pass_jobs(chunks.size(), parallel, [&](std::size_t k) {
    const std::size_t first = k * per_chunk;
    GiverRows rows(*this, chunks[k]);
    rows.make(list.subspan(first, std::min(per_chunk, list.size() - first)));
    return !chunks[k].failed;
  });
  if (failed) return StorageError::invalid();
  return true;
}

// The leaders' rows (with the givers that read no prefix) first, then the
// givers that may read a prefix of a leader's, which look at what the
// leader's rows allow.
Indexed<bool> InheritanceWalk::make_rows() {
  plan_prefixes();
  if (candidates_.empty()) return make_chunks(givers_, chunks_);
  if (auto made = make_chunks(first_givers_, chunks_); !made.ok()) return made.error();
  return make_chunks(second_givers_, later_chunks_);
}

}  // namespace

Indexed<InheritanceTable> inherited_member_rows(const InheritedRowsOptions& options) {
  const std::size_t size = options.elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (options.closure.element_count() != size) return StorageError::invalid();
  const auto n = static_cast<std::uint32_t>(size);
  if (options.from > n) return StorageError::invalid();
  InheritanceWalk walk(options, n);
  return walk.run();
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> extend_inheritance_frontiers(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure, const InheritanceFrontiers& frozen) {
  const std::uint32_t known = frozen.components;
  const std::uint32_t count = closure.component_count();
  if (known > count || frozen.declared_runs.size() != known || frozen.frontier_of.size() != known) {
    return StorageError::invalid();
  }
  // The walk of the later components alone, the frozen ones read where
  // they lie; no element's rows are asked for.
  InheritanceFrontiers later;
  const std::vector<std::uint8_t> no_rows;
  InheritedRowsOptions options{elements, own_members, closure};
  options.element_set = &no_rows;
  options.frozen = &frozen;
  options.keep = &later;
  auto rows = inherited_member_rows(options);
  if (!rows.ok()) return rows.error();
  if (later.declared_runs.size() != count - known || later.frontier_of.size() != count - known) {
    return StorageError::invalid();
  }
  const std::size_t declared_at = frozen.declared.size();
  const std::size_t values_at = frozen.frontier_values.size();
  const std::size_t runs_at = frozen.frontiers.size();
  if (declared_at + later.declared.size() >= kFrozenRun || values_at + later.frontier_values.size() >= kFrozenRun ||
      runs_at + later.frontiers.size() + later.frontier_of.size() >= kFrozenRun) {
    return StorageError::capacity();
  }
  const auto shifted = [](std::uint32_t at, std::size_t by) { return static_cast<std::uint32_t>(at + by); };
  auto frontiers = std::make_shared<InheritanceFrontiers>();
  InheritanceFrontiers& out = *frontiers;
  out.components = count;
  out.declared.reserve(declared_at + later.declared.size());
  out.declared = frozen.declared;
  out.declared.insert(out.declared.end(), later.declared.begin(), later.declared.end());
  out.declared_runs.reserve(count);
  out.declared_runs = frozen.declared_runs;
  for (const InheritanceRun run : later.declared_runs) {
    out.declared_runs.push_back(InheritanceRun{shifted(run.start, declared_at), shifted(run.end, declared_at)});
  }
  out.frontier_values.reserve(values_at + later.frontier_values.size());
  out.frontier_values = frozen.frontier_values;
  out.frontier_values.insert(out.frontier_values.end(), later.frontier_values.begin(), later.frontier_values.end());
  out.frontiers.reserve(runs_at + later.frontiers.size());
  out.frontiers = frozen.frontiers;
  for (const FrontierRun& run : later.frontiers) {
    out.frontiers.push_back(FrontierRun{shifted(run.start, values_at), shifted(run.end, values_at),
                                        shifted(run.head_start, values_at), shifted(run.head_end, values_at),
                                        shifted(run.mid_start, values_at), shifted(run.mid_end, values_at)});
  }
  // A later component's frontier is one of its own runs, a frozen one's
  // run it shares, or none (no element reaches it: an empty run).
  out.frontier_of.reserve(count);
  out.frontier_of = frozen.frontier_of;
  for (const std::uint32_t f : later.frontier_of) {
    if (f == UINT32_MAX) {
      out.frontier_of.push_back(static_cast<std::uint32_t>(out.frontiers.size()));
      out.frontiers.push_back(FrontierRun{});
    } else if (f >= kFrozenRun) {
      if (f - kFrozenRun >= runs_at) return StorageError::invalid();
      out.frontier_of.push_back(f - kFrozenRun);
    } else {
      if (f >= later.frontiers.size()) return StorageError::invalid();
      out.frontier_of.push_back(shifted(f, runs_at));
    }
  }
  return std::shared_ptr<const InheritanceFrontiers>(std::move(frontiers));
}

}  // namespace velmar::sysml_resolution::resolve
