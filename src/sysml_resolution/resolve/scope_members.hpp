#pragma once

// Scope member tables: which elements are known under a name in a scope.
// A table is built once from (scope, name, member) pairs and never changed
// in place; a changed table is rebuilt from pairs. Lookups are a binary
// search over the packed keys and hand out a borrowed run of members, so
// they never allocate. Every member table of name resolution has this
// shape: the own members (all and public), the imported members (all and
// public) and the inherited members.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/intern.hpp"

namespace velmar::sysml_resolution::resolve {

using ElementIdx = std::uint32_t;
/// An interned name of the lowered model (its text pool id).
using NameId = lower::TextId;
using index::Indexed;
using index::StorageError;

/// The key of one table entry: a scope (absent for the root, where the
/// elements without an owner live) and a name, in two words. The scope is
/// held as its index plus one and the root as 0 (an element index is below
/// UINT32_MAX), so keys without a scope sort before all keys with one and
/// keys compare word by word.
struct ScopeMemberKey {
  std::uint32_t scope_code = 0;
  NameId name = 0;

  [[nodiscard]] static constexpr ScopeMemberKey of(std::optional<ElementIdx> scope, NameId name) noexcept {
    return ScopeMemberKey{scope ? *scope + 1 : 0, name};
  }
  [[nodiscard]] constexpr bool has_scope() const noexcept { return scope_code != 0; }
  /// The scope's index; 0 for the root.
  [[nodiscard]] constexpr ElementIdx scope() const noexcept { return scope_code != 0 ? scope_code - 1 : 0; }
  [[nodiscard]] constexpr std::optional<ElementIdx> scope_element() const noexcept {
    return scope_code != 0 ? std::optional<ElementIdx>(scope_code - 1) : std::nullopt;
  }
  friend constexpr bool operator==(const ScopeMemberKey&, const ScopeMemberKey&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const ScopeMemberKey&, const ScopeMemberKey&) noexcept = default;
};

/// One input pair of a table: a key and one member under it.
struct ScopeMemberPair {
  ScopeMemberKey key;
  ElementIdx member = 0;
  friend constexpr bool operator==(const ScopeMemberPair&, const ScopeMemberPair&) = default;
};

/// The run of one key's members.
struct MemberRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  friend constexpr bool operator==(const MemberRange&, const MemberRange&) = default;
};

/// One entry of a scope: a name and its members.
struct ScopeEntry {
  NameId name = 0;
  std::span<const ElementIdx> members;
};

class ScopeMemberTable;
class LoanJoins;

/// The entries of one scope in name order. Entries whose range does not fit
/// the members are skipped. On a layered table they merge the scope's runs
/// of entries in several tables (the table's own, then those it reads
/// further down: its base's, or those of the scopes it borrows from), an
/// entry of an earlier run hiding the later runs' entries of the same name
/// (it holds their members too, or replaces them).
class ScopeEntries {
 public:
  /// One layer's run of entries: key positions [at, end) of `table`.
  struct Run {
    const ScopeMemberTable* table = nullptr;
    std::uint32_t at = 0;
    std::uint32_t end = 0;
  };
  // The most a scope reads: its own layer's runs (own keys, a prefix's
  // head and its run: three), then for each of a loan's two lenders its
  // own entries and the three runs of what it inherits.
  static constexpr std::size_t kMaxRuns = 3 + 2 * (1 + 3);
  class iterator {
   public:
    using value_type = ScopeEntry;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Run* runs, std::size_t count, bool at_end) noexcept;
    ScopeEntry operator*() const noexcept;
    iterator& operator++() noexcept;
    iterator operator++(int) noexcept {
      iterator copy = *this;
      ++*this;
      return copy;
    }
    // Both iterators of one set of entries: the same runs.
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      for (std::size_t i = 0; i < a.count_; ++i) {
        if (a.runs_[i].at != b.runs_[i].at) return false;
      }
      return true;
    }

   private:
    // Skips the entries without members and finds the run whose entry
    // comes next (the earliest of those at the lowest name).
    void settle() noexcept;
    Run runs_[kMaxRuns] = {};
    std::uint32_t count_ = 0;
    // The run of the next entry; `count_` when every run is done.
    std::uint32_t front_ = 0;
  };
  ScopeEntries(const ScopeMemberTable* table, std::uint32_t first, std::uint32_t end,
               const ScopeMemberTable* base = nullptr, std::uint32_t base_first = 0,
               std::uint32_t base_end = 0) noexcept
      : runs_{Run{table, first, end}, Run{base, base_first, base_end}, Run{}}, count_(base != nullptr ? 2 : 1) {}
  /// The runs in the order they hide one another (at most `kMaxRuns`).
  explicit ScopeEntries(std::span<const Run> runs) noexcept;
  [[nodiscard]] iterator begin() const noexcept { return iterator(runs_, count_, false); }
  [[nodiscard]] iterator end() const noexcept { return iterator(runs_, count_, true); }
  [[nodiscard]] bool empty() const noexcept { return begin() == end(); }
  /// The one run that has keys when no other has any (the entries are then
  /// that run's keys with members, in order: nothing hides them); a run of
  /// no keys when none has any; none when several have keys.
  [[nodiscard]] std::optional<Run> sole_run() const noexcept;
  /// Whether both read, run for run (passing over runs without keys), the
  /// same keys with the same members: then they hold the same entries, as
  /// the runs hide one another alike. A run read where it lies on both
  /// sides (the same key positions of one built table: the same table or
  /// copies of one build) is not looked at. False says nothing.
  [[nodiscard]] bool same_runs(const ScopeEntries& other) const noexcept;
  /// The runs, in the order they hide one another.
  [[nodiscard]] std::span<const Run> runs() const noexcept { return {runs_, count_}; }

 private:
  Run runs_[kMaxRuns];
  std::size_t count_;
};

/// One row vector of a scope member table, shared by the table's copies
/// until one of them is written: tables are built once and then copied into
/// the records, snapshots and caches of name resolution, which keep them side
/// by side, so a copy costs a pointer instead of the rows. Reads go to the
/// shared rows (iterators are for reading only); a write gives the writer
/// its own rows first when others still share them.
template <class T>
class SharedRows {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  [[nodiscard]] const std::vector<T>& get() const noexcept { return rows_ ? *rows_ : none(); }
  // NOLINTNEXTLINE(google-explicit-constructor): reads take the rows as the vector they are.
  operator const std::vector<T>&() const noexcept { return get(); }
  [[nodiscard]] std::size_t size() const noexcept { return get().size(); }
  [[nodiscard]] bool empty() const noexcept { return get().empty(); }
  [[nodiscard]] const T* data() const noexcept { return get().data(); }
  const T& operator[](std::size_t i) const noexcept { return get()[i]; }
  [[nodiscard]] const T& front() const noexcept { return get().front(); }
  [[nodiscard]] const T& back() const noexcept { return get().back(); }
  [[nodiscard]] const_iterator begin() const noexcept { return get().begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return get().end(); }
  void reserve(std::size_t n) { edit().reserve(n); }
  /// The rows to write many at once: this copy's own (copied first when
  /// others share them).
  [[nodiscard]] std::vector<T>& writable() { return edit(); }
  void push_back(const T& value) { edit().push_back(value); }
  /// Inserts at a position of the rows as read: the position is kept as an
  /// offset, so it stays valid when the write gives these rows a copy.
  template <class It>
  void insert(const_iterator at, It first, It last) {
    const auto offset = at - get().begin();
    std::vector<T>& rows = edit();
    rows.insert(rows.begin() + offset, first, last);
  }
  void clear() noexcept { rows_.reset(); }
  /// The rows, this copy left without any: moved out when no other copy
  /// shares them, else copied.
  [[nodiscard]] std::vector<T> take() {
    std::vector<T> out = !rows_ ? std::vector<T>() : rows_.use_count() > 1 ? *rows_ : std::move(*rows_);
    rows_.reset();
    return out;
  }
  /// Whether the two hold one list (shared), not only equal ones.
  [[nodiscard]] bool shares(const SharedRows& other) const noexcept { return rows_ != nullptr && rows_ == other.rows_; }
  /// Drops room reserved beyond the rows when it is more than an eighth of
  /// them: a table is written once against an upper bound and then kept.
  void trim() {
    if (rows_ && rows_->capacity() - rows_->size() > rows_->size() / 8) edit().shrink_to_fit();
  }
  friend bool operator==(const SharedRows& a, const SharedRows& b) noexcept {
    return a.rows_ == b.rows_ || a.get() == b.get();
  }

 private:
  static const std::vector<T>& none() noexcept {
    static const std::vector<T> empty;
    return empty;
  }
  std::vector<T>& edit() {
    if (!rows_) rows_ = std::make_shared<std::vector<T>>();
    else if (rows_.use_count() > 1) rows_ = std::make_shared<std::vector<T>>(*rows_);
    return *rows_;
  }
  std::shared_ptr<std::vector<T>> rows_;
};

/// Keys strictly ascending, members ascending and distinct within a key.
/// Most keys have one member: each key has one slot, which holds that
/// member itself, or (marked by the top bit) the index of a run of the
/// members of a key with more (or with one that needs the top bit), so a
/// one-member key costs its key and one word instead of a key, a range and
/// a member.
///
/// A table may be layered over a shared, immutable base (the frozen
/// library's table): it then holds only its own keys, and a key it shares
/// with the base holds the base's members as well, so a lookup asks the
/// table first and the base only when the table does not know the key.
/// `keys()`, `ranges()` and `members()` are the table's own layer; a base
/// is never layered itself.
///
/// A layered table may also let a scope borrow what one or two scopes of
/// the shared tables hand down (a workspace type inheriting what library
/// types give their subtypes): the scope's own entries come first, then per
/// lender its entries in `lent()` (the library's own members) and those of
/// its representative in the base, each run hiding the later runs' entries
/// of the same name. The own layer then holds only the names the borrowed
/// rows do not answer as the scope would.
///
/// A scope may also read, in place of keys of its own, a run of the keys of
/// another scope of the own layer (its leader): along a chain of types each
/// one inherits what the type above it inherits and the names that type
/// declares, so the chain's rows are held once, by the type that inherits
/// the most, and each other type reads a run of them: a prefix where each
/// type's names come after those it inherits (a chain declared in order), a
/// run that ends with the leader's keys where they come before (a chain
/// declared against its order), after the leader's first keys where the
/// chain's top inherits names of its own below the chain's (a workspace
/// type above the chain with members of its own: its names come first).
/// Such a scope may hold keys of its own as well, of names its run does not
/// hold (the members of a cycle of types each inherit what the others
/// declare: one member's rows, less a gap of the reader's own names, and
/// that member's names as the reader's own keys); its own keys come first.
class ScopeMemberTable {
 public:
  ScopeMemberTable() = default;
  ScopeMemberTable(const ScopeMemberTable&) = default;
  ScopeMemberTable& operator=(const ScopeMemberTable&) = default;
  // A moved-from table is empty and no longer shares the stamp of what it
  // held.
  ScopeMemberTable(ScopeMemberTable&& other) noexcept
      : keys_(std::move(other.keys_)),
        slots_(std::move(other.slots_)),
        runs_(std::move(other.runs_)),
        members_(std::move(other.members_)),
        loans_(std::move(other.loans_)),
        prefixes_(std::move(other.prefixes_)),
        base_(std::move(other.base_)),
        lent_(std::move(other.lent_)),
        joins_(std::move(other.joins_)),
        directory_(std::move(other.directory_)),
        stamp_(std::exchange(other.stamp_, 0)) {}
  ScopeMemberTable& operator=(ScopeMemberTable&& other) noexcept {
    if (this == &other) return *this;
    keys_ = std::move(other.keys_);
    slots_ = std::move(other.slots_);
    runs_ = std::move(other.runs_);
    members_ = std::move(other.members_);
    loans_ = std::move(other.loans_);
    prefixes_ = std::move(other.prefixes_);
    base_ = std::move(other.base_);
    lent_ = std::move(other.lent_);
    joins_ = std::move(other.joins_);
    directory_ = std::move(other.directory_);
    stamp_ = std::exchange(other.stamp_, 0);
    other.keys_.clear();
    other.slots_.clear();
    other.runs_.clear();
    other.members_.clear();
    other.loans_.clear();
    other.prefixes_.clear();
    return *this;
  }

  /// The members known under `name` in `scope` (none: the root); empty when
  /// the name is not known there.
  [[nodiscard]] std::span<const ElementIdx> lookup(std::optional<ElementIdx> scope, NameId name) const noexcept;
  /// The entries of one scope (none: the root), in name order.
  [[nodiscard]] ScopeEntries entries(std::optional<ElementIdx> scope) const noexcept;

  [[nodiscard]] const std::vector<ScopeMemberKey>& keys() const noexcept { return keys_.get(); }
  /// The number of (key, member) pairs of the own layer.
  [[nodiscard]] std::size_t pair_count() const noexcept { return keys_.size() - runs_.size() + members_.size(); }
  /// The bytes the own layer's rows take (their reserved room included).
  [[nodiscard]] std::size_t row_bytes() const noexcept;
  /// Empty: neither the table nor its base has a key.
  [[nodiscard]] bool empty() const noexcept { return keys_.empty() && (base_ == nullptr || base_->empty()); }
  /// The members of the entry at key position i of the own layer; empty
  /// when its range does not fit.
  [[nodiscard]] std::span<const ElementIdx> members_at(std::size_t i) const noexcept {
    // Defined here: the walks over whole tables read it once per key, and
    // most keys hold one member, their slot itself.
    const std::vector<ElementIdx>& slots = slots_.get();
    if (i >= slots.size()) return {};
    if (slots[i] < kRunSlot) return std::span<const ElementIdx>(slots.data() + i, 1);
    return run_members(slots[i] & ~kRunSlot);
  }
  /// The shared table under this one; null for a flat table.
  [[nodiscard]] const std::shared_ptr<const ScopeMemberTable>& base() const noexcept { return base_; }
  /// The shared table the lenders' own entries are read from; null when no
  /// scope borrows.
  [[nodiscard]] const std::shared_ptr<const ScopeMemberTable>& lent() const noexcept { return lent_; }
  /// Whether `scope` borrows rows: its entries are then more than its own
  /// layer's keys and the base's keys of the scope (it borrows from library
  /// types, or reads a prefix of another scope's keys here or in the base).
  [[nodiscard]] bool borrows(std::optional<ElementIdx> scope) const noexcept {
    // Most tables lend nothing: no search then.
    if (!scope) return false;
    const std::uint32_t code = ScopeMemberKey::of(scope, 0).scope_code;
    return (loans_.size() != 0 && loan_of(code) != nullptr) || (prefixes_.size() != 0 && prefix_of(code) != nullptr) ||
           (base_ != nullptr && base_->prefixes_.size() != 0 && base_->prefix_of(code) != nullptr);
  }
  /// Whether `scope` has keys of its own in the own layer (a scope reading
  /// a run of a leader's keys may hold a few names the run lacks).
  [[nodiscard]] bool has_own_keys(ElementIdx scope) const noexcept {
    const auto [first, last] = scope_bounds(scope);
    return first != last;
  }
  /// The number of borrowing scopes.
  [[nodiscard]] std::size_t loan_count() const noexcept { return loans_.size(); }
  /// The number of scopes of the own layer that read a prefix of another
  /// scope's keys.
  [[nodiscard]] std::size_t prefix_count() const noexcept { return prefixes_.size(); }
  /// The scope whose keys `scope` reads a run of in the own layer, and the
  /// length of that run; none for a scope that reads none.
  [[nodiscard]] std::optional<std::pair<ElementIdx, std::uint32_t>> prefix_leader(ElementIdx scope) const noexcept;
  /// The run of a leader's keys a scope reads: its leader, how many of the
  /// leader's first keys it passes over (0: a prefix) and how many it reads,
  /// and how many of the leader's first keys it reads before them (its
  /// head: at most `skip`).
  struct LeaderRun {
    ElementIdx leader = 0;
    std::uint32_t skip = 0;
    std::uint32_t count = 0;
    std::uint32_t head = 0;
  };
  /// The run `scope` reads in the own layer; none for a scope that reads
  /// none.
  [[nodiscard]] std::optional<LeaderRun> prefix_run(ElementIdx scope) const noexcept;
  /// The scopes that read a prefix, ascending.
  [[nodiscard]] std::vector<ElementIdx> prefix_scopes() const;
  /// Whether scopes `a` and `b` read the same rows besides those of the own
  /// layer: they borrow from the same lenders, or neither borrows and the
  /// base holds no key of either.
  [[nodiscard]] bool same_lenders(ElementIdx a, ElementIdx b) const noexcept;
  /// The entries `scope` reads besides the own layer's (its lenders', or
  /// the base's of the scope), in name order, hiding one another as in
  /// `entries`; none for a flat table.
  [[nodiscard]] ScopeEntries borrowed_entries(ElementIdx scope) const noexcept;
  /// Whether `scope` here and `other_scope` in `other` read the same rows
  /// besides their own layers': both over the same base and lent tables,
  /// and borrowing from the same lenders' scopes, or neither borrowing and
  /// being one scope (the base's rows of it). No scope reading a prefix is
  /// compared so. False says nothing.
  [[nodiscard]] bool same_borrowed(ElementIdx scope, const ScopeMemberTable& other,
                                   ElementIdx other_scope) const noexcept;
  /// The positions [first, last) of the own layer's keys of `scope` (its
  /// own keys alone: no prefix it reads, nothing of the base or a loan).
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> own_key_bounds(ElementIdx scope) const noexcept {
    return scope_bounds(scope);
  }
  /// The same pairs in one flat table (a copy for a flat table).
  [[nodiscard]] ScopeMemberTable flattened() const;
  /// What `flattened` gives, made by merging in key order the base's rows
  /// as they are with the own layer's entries and the whole entries of the
  /// scopes that borrow or read a prefix (small beside a library's base),
  /// instead of sorting every pair: where the base is flat and borrows
  /// nothing, no key is met twice with other members, and every entry's
  /// members ascend. None otherwise (and for a flat table).
  [[nodiscard]] std::optional<ScopeMemberTable> flattened_apart() const;

  /// Same base (the same shared table) and the same own layer. Copies of
  /// one built table are known equal without a look at their rows.
  /// Tables whose scopes read prefixes of other scopes' keys are equal
  /// when every scope has the same entries in both, whichever scopes hold
  /// them.
  friend bool operator==(const ScopeMemberTable& a, const ScopeMemberTable& b) noexcept {
    if (a.same_build(b)) return true;
    if (a.base_ != b.base_ || a.lent_ != b.lent_) return false;
    if (a.keys_ == b.keys_ && a.slots_ == b.slots_ && a.runs_ == b.runs_ && a.members_ == b.members_ &&
        a.loans_ == b.loans_ && a.prefixes_ == b.prefixes_) {
      return true;
    }
    return (!a.prefixes_.empty() || !b.prefixes_.empty()) && same_entries_everywhere(a, b);
  }
  /// Whether both are copies of one built table (then their rows and base
  /// are the same); false says nothing.
  [[nodiscard]] bool same_build(const ScopeMemberTable& other) const noexcept {
    return stamp_ != 0 && stamp_ == other.stamp_;
  }

 private:
  friend Indexed<ScopeMemberTable> build_scope_member_table(std::vector<ScopeMemberPair> pairs);
  friend Indexed<ScopeMemberTable> build_layered_scope_member_table(std::shared_ptr<const ScopeMemberTable> base,
                                                                    std::vector<ScopeMemberPair> pairs);
  friend Indexed<ScopeMemberTable> build_sorted_scope_member_table(std::shared_ptr<const ScopeMemberTable> base,
                                                                   std::span<const ScopeMemberPair> pairs);
  friend Indexed<ScopeMemberTable> extend_scope_member_table(ScopeMemberTable table,
                                                             std::span<const ScopeMemberPair> extra);
  friend Indexed<ScopeMemberTable> concatenate_scope_member_tables(const ScopeMemberTable& front,
                                                                   const ScopeMemberTable& back);
  friend class ScopeMemberTableBuilder;
  friend class LoanJoins;
  friend std::optional<std::vector<ElementIdx>> scopes_with_changed_entries(const ScopeMemberTable& before,
                                                                           const ScopeMemberTable& after);
  /// A borrowing scope (its index plus one) and per lender the scope whose
  /// own entries it reads in `lent_` and the scope whose entries it reads
  /// in the base (`kNoScope`: none; an absent lender has neither).
  struct Loan {
    std::uint32_t scope_code = 0;
    ElementIdx own_scope[2] = {UINT32_MAX, UINT32_MAX};
    ElementIdx inherited_scope[2] = {UINT32_MAX, UINT32_MAX};
    friend constexpr bool operator==(const Loan&, const Loan&) = default;
  };
  static constexpr ElementIdx kNoScope = UINT32_MAX;
  /// A scope whose entries are keys [first, first + count) of the own
  /// layer, its leader's keys after the first `skip` of them, and before
  /// those the leader's first `head` keys (at most `skip`; from
  /// first - skip on).
  struct Prefix {
    std::uint32_t scope_code = 0;
    ElementIdx leader = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t skip = 0;
    std::uint32_t head = 0;
    friend constexpr bool operator==(const Prefix&, const Prefix&) = default;
  };
  [[nodiscard]] const Prefix* prefix_of(std::uint32_t scope_code) const noexcept;
  // The positions of the own layer's keys that are `scope`'s entries: its
  // own keys, or the prefix it reads.
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> layer_bounds(std::optional<ElementIdx> scope) const noexcept;
  // The same as runs of entries (the head a prefix reads before its run,
  // then that run), into `out`; how many.
  std::size_t layer_runs(std::optional<ElementIdx> scope, ScopeEntries::Run* out) const noexcept;
  // The members the own layer holds under `key`: its own entry, or the
  // entry of that name in the prefix its scope reads.
  [[nodiscard]] std::span<const ElementIdx> layer_lookup(const ScopeMemberKey& key) const noexcept;
  // Whether every scope has the same entries in both (same base and lent
  // tables): a scope that reads the same prefix of the same leader in
  // both is compared through the leader's keys alone.
  [[nodiscard]] static bool same_entries_everywhere(const ScopeMemberTable& a, const ScopeMemberTable& b) noexcept;
  [[nodiscard]] const Loan* loan_of(std::uint32_t scope_code) const noexcept;
  // What the lenders of `loan` hand down, as the only scope of a flat
  // table (the root's); null when it cannot be gathered.
  [[nodiscard]] const ScopeMemberTable* joined(const Loan& loan) const noexcept;
  // Puts `own` over `base` (a flat table): a key both know takes the
  // base's members as well.
  [[nodiscard]] static Indexed<bool> layer_onto(std::shared_ptr<const ScopeMemberTable> base, ScopeMemberTable& own);
  [[nodiscard]] std::span<const ElementIdx> own_lookup(const ScopeMemberKey& key) const noexcept;
  // Appends one entry past the last key: its slot holds a lone member
  // below the run mark, else a new run. `Capacity` past 32 bits.
  [[nodiscard]] Indexed<bool> push_entry(const ScopeMemberKey& key, std::span<const ElementIdx> members);
  // Appends the entries of pairs in key order, repeats next to each other,
  // as `push_entry` would one key at a time.
  [[nodiscard]] Indexed<bool> push_pairs(std::span<const ScopeMemberPair> pairs);
  // Reserves room for `keys` entries holding `pairs` pairs in all.
  void reserve_rows(std::size_t keys, std::size_t pairs);
  void trim_rows();
  /// A slot with this bit holds a run index; without it, the key's member.
  static constexpr ElementIdx kRunSlot = ElementIdx{1} << 31;
  // Gives the table a stamp no other build has: called wherever its rows
  // or base are set, so that equal stamps mean copies of one build. The
  // rows are then final: the key directory is made here, unless the keys
  // are those it was made for.
  void restamp(bool keys_changed = true) noexcept;
  /// Where the keys of a run of scopes start: the own layer's keys cut into
  /// buckets of 2^shift scope codes from the first key's, `starts[b]` the
  /// position of bucket b's first key (`starts.back()` the key count). A
  /// lookup searches one bucket, a few keys, instead of every key.
  struct KeyDirectory {
    std::uint32_t first_scope = 0;
    std::uint32_t shift = 0;
    /// The number of keys it was made for: a directory of other keys is
    /// not read.
    std::uint32_t key_count = 0;
    std::vector<std::uint32_t> starts;
  };
  // The members of run `run`; empty when its range does not fit.
  [[nodiscard]] std::span<const ElementIdx> run_members(std::size_t run) const noexcept;
  // The positions [first, last) of the own layer's keys of the scope.
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> scope_bounds(std::optional<ElementIdx> scope) const noexcept;
  void index_keys();
  SharedRows<ScopeMemberKey> keys_;
  /// One per key: its member, or `kRunSlot` and the index of its run.
  SharedRows<ElementIdx> slots_;
  /// The runs of the keys with more than one member, in key order, tiling
  /// `members_`.
  SharedRows<MemberRange> runs_;
  SharedRows<ElementIdx> members_;
  /// The borrowing scopes, ascending.
  SharedRows<Loan> loans_;
  /// The scopes that read a prefix of a leader's keys, ascending.
  SharedRows<Prefix> prefixes_;
  std::shared_ptr<const ScopeMemberTable> base_;
  std::shared_ptr<const ScopeMemberTable> lent_;
  /// What each set of lenders hands down, gathered once when first read and
  /// shared by every table over the same lent and base tables: a borrowing
  /// scope reads its own layer over one run instead of merging every
  /// lender's runs on each read.
  std::shared_ptr<LoanJoins> joins_;
  /// The key directory of the own layer (shared by the table's copies);
  /// null for a small layer, searched whole.
  std::shared_ptr<const KeyDirectory> directory_;
  /// Which build the rows come from; 0: unknown (compared row by row).
  std::uint64_t stamp_ = 0;
};

/// A table written entry by entry, in key order: what a table's entries
/// copied or merged in that order make without a sort of all their pairs.
class ScopeMemberTableBuilder {
 public:
  /// Room for at most `keys` entries of at most `pairs` pairs in all.
  void reserve(std::size_t keys, std::size_t pairs);
  /// Appends one entry: its key past the last one, its members ascending
  /// and distinct. `InvalidStorage` when they are not, `Capacity` when the
  /// members pass 32 bits. An empty run adds nothing.
  [[nodiscard]] Indexed<bool> append(const ScopeMemberKey& key, std::span<const ElementIdx> members);
  /// Appends the entries of pairs grouped by key in key order, their keys
  /// past the last one, each key's members ascending (a member may repeat;
  /// it is kept once): what `append` makes key by key, written in one pass.
  /// `InvalidStorage` when they are out of order, `Capacity` past 32 bits.
  [[nodiscard]] Indexed<bool> append_pairs(std::span<const ScopeMemberPair> pairs);
  /// Appends the entries `from_scope` has in the own layer of `from` (its
  /// keys, or the prefix of another scope's it reads there), as entries of
  /// `to_scope`, in one block: a table's rows handed on to the next table
  /// without an entry-by-entry copy. False when there are none;
  /// `InvalidStorage` when they would not come after the last key.
  [[nodiscard]] Indexed<bool> append_scope(const ScopeMemberTable& from, ElementIdx from_scope, ElementIdx to_scope);
  /// Appends the keys `from_scope` holds of its own in the own layer of
  /// `from` (not the run of a leader's keys it may read) as keys of
  /// `to_scope`. False when there are none.
  [[nodiscard]] Indexed<bool> append_own_keys(const ScopeMemberTable& from, ElementIdx from_scope,
                                              ElementIdx to_scope);
  /// Appends the entries at key positions [first, last) of the own layer of
  /// `from` as they stand: a run of scopes handed on unchanged in one copy.
  /// False when there are none; `InvalidStorage` when they would not come
  /// after the last key or the positions leave the keys.
  [[nodiscard]] Indexed<bool> append_keys(const ScopeMemberTable& from, std::uint32_t first, std::uint32_t last);
  /// One scope a loan reads: a lender's own entries in `lent`, then its
  /// representative's entries in the base (none: nothing).
  struct Lender {
    ElementIdx own_scope = 0;
    std::optional<ElementIdx> inherited_scope;
  };
  /// Lets `scope` (past the last scope given one) borrow what one or two
  /// lenders hand down, the first hiding the second: their own entries in
  /// `lent` (one shared flat table for every loan of the table), their
  /// representatives' entries in the base the table is finished over.
  /// `InvalidStorage` out of order, for none or more than two lenders or for
  /// another `lent`.
  [[nodiscard]] Indexed<bool> lend(ElementIdx scope, std::span<const Lender> lenders,
                                   const std::shared_ptr<const ScopeMemberTable>& lent);
  /// Gives `to_scope` the loan `from_scope` has in `from`, if any (false
  /// when none), as `lend` does.
  [[nodiscard]] Indexed<bool> lend_as(const ScopeMemberTable& from, ElementIdx from_scope, ElementIdx to_scope);
  /// Lets `scope` (past the last scope given a prefix) read the first
  /// `count` keys of `leader`'s as its entries, beside any keys of its own
  /// (of other names): the leader's keys are in the table by the time it is
  /// finished, and at least `count` of them (else `finish` fails with
  /// `InvalidStorage`). `InvalidStorage` out of order or for a count of 0.
  /// With `skip`, the `count` keys of the leader's after its first `skip`.
  /// With `head`, the leader's first `head` keys before those (at most
  /// `skip`).
  [[nodiscard]] Indexed<bool> share_prefix(ElementIdx scope, ElementIdx leader, std::uint32_t count,
                                           std::uint32_t skip = 0, std::uint32_t head = 0);
  /// The same for the leader's keys of names below `bound`: the count is
  /// found when the table is finished (none: the scope reads nothing).
  [[nodiscard]] Indexed<bool> share_prefix_below(ElementIdx scope, ElementIdx leader, NameId bound);
  /// The same for the leader's keys of names at or above `bound`, the run
  /// that ends with the leader's keys (none: the scope reads nothing), and
  /// before it, as its head, the leader's keys of names below `head_bound`
  /// (at most `bound`; 0: none).
  [[nodiscard]] Indexed<bool> share_keys_from(ElementIdx scope, ElementIdx leader, NameId bound,
                                              NameId head_bound = 0);
  /// Gives `to_scope` the run `from_scope` reads in `from` (the same
  /// leader, start and length), if any (false when none).
  [[nodiscard]] Indexed<bool> share_prefix_as(const ScopeMemberTable& from, ElementIdx from_scope, ElementIdx to_scope);
  /// Gives every scope that reads a prefix in `from` the same prefix: for a
  /// table that `append_keys` gave every key of `from`.
  [[nodiscard]] Indexed<bool> share_prefixes_of(const ScopeMemberTable& from);
  /// The table, layered over `base` as `build_layered_scope_member_table`
  /// layers it (null: flat; `InvalidStorage` when a scope borrows).
  [[nodiscard]] Indexed<ScopeMemberTable> finish(std::shared_ptr<const ScopeMemberTable> base) &&;

 private:
  // The gathered loans of a table `lend_as` read, kept when the table is
  // finished over the same base.
  std::shared_ptr<LoanJoins> joins_;
  // Per prefix given, the name its leader's keys are read below (or, with
  // `from`, at or above), when its run is found at the finish.
  struct PrefixBound {
    NameId name = 0;
    bool from = false;
    NameId head = 0;
  };
  std::vector<std::optional<PrefixBound>> prefix_bounds_;
  // Appends the entries at key positions [first, last) of `from`'s own
  // layer under `to_scope`, as `append_scope` does.
  Indexed<bool> append_run(const ScopeMemberTable& from, std::uint32_t first, std::uint32_t last, ElementIdx to_scope);
  ScopeMemberTable table_;
};

/// The table of the given pairs in whatever order: pairs sorted, repeats
/// dropped, grouped by key. `Capacity` when a range passes 32 bits.
[[nodiscard]] Indexed<ScopeMemberTable> build_scope_member_table(std::vector<ScopeMemberPair> pairs);
/// The table of `base` and the given pairs, layered over `base` (a flat
/// table; null gives a flat table): a key of the pairs that `base` knows
/// takes the base's members as well. `InvalidStorage` for a layered base.
[[nodiscard]] Indexed<ScopeMemberTable> build_layered_scope_member_table(std::shared_ptr<const ScopeMemberTable> base,
                                                                         std::vector<ScopeMemberPair> pairs);
/// The same of pairs in order already (by key, then member; a pair may
/// repeat), read in place: `InvalidStorage` when they are out of order.
[[nodiscard]] Indexed<ScopeMemberTable> build_sorted_scope_member_table(std::shared_ptr<const ScopeMemberTable> base,
                                                                        std::span<const ScopeMemberPair> pairs);
/// The table of the pairs of both, when every key of `back` comes after
/// every key of `front`; `InvalidStorage` otherwise or when a range of
/// either leaves its members, `Capacity` past 32 bits.
[[nodiscard]] Indexed<ScopeMemberTable> concatenate_scope_member_tables(const ScopeMemberTable& front,
                                                                        const ScopeMemberTable& back);
/// A table with every pair of `table` and the extra pairs, over the same
/// base. `InvalidStorage` when a range of `table` leaves its members.
[[nodiscard]] Indexed<ScopeMemberTable> extend_scope_member_table(ScopeMemberTable table,
                                                                  std::span<const ScopeMemberPair> extra);
/// Whether `scope_a` holds in `a` the entries (names and members) that
/// `scope_b` holds in `b`.
[[nodiscard]] bool same_scope_entries(const ScopeMemberTable& a, std::optional<ElementIdx> scope_a,
                                      const ScopeMemberTable& b, std::optional<ElementIdx> scope_b);
/// The scopes whose entries differ between two tables over the same base
/// (their own layers compared key by key), ascending; none when the bases
/// differ. Root keys name no scope.
[[nodiscard]] std::optional<std::vector<ElementIdx>> scopes_with_changed_entries(const ScopeMemberTable& before,
                                                                               const ScopeMemberTable& after);
/// Key by key equality of two key runs of the same length.
[[nodiscard]] bool reference_keys_equal(std::span<const ScopeMemberKey> a, std::span<const ScopeMemberKey> b) noexcept;

}  // namespace velmar::sysml_resolution::resolve
