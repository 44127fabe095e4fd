#include "resolve/scope_members.hpp"

#include "core/pass_collection.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

namespace velmar::sysml_resolution::resolve {

namespace {

// A key as one number: scope above name, so numbers order as keys do.
constexpr std::uint64_t packed_key(const ScopeMemberKey& key) noexcept {
  return (std::uint64_t{key.scope_code} << 32) | key.name;
}

// The same read in one load: a key's two words, scope first, are the
// number with its halves swapped on a little-endian machine.
inline std::uint64_t packed_key_at(const ScopeMemberKey* key) noexcept {
  static_assert(sizeof(ScopeMemberKey) == sizeof(std::uint64_t));
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    std::memcpy(&word, key, sizeof(word));
    return std::rotl(word, 32);
  } else {
    return packed_key(*key);
  }
}

// Whether the range fits inside `count` members.
bool scope_range_fits(const MemberRange& range, std::size_t count) noexcept {
  const std::uint64_t end = std::uint64_t{range.start} + range.count;
  return end <= UINT32_MAX && end <= count;
}

// The position of the first key whose scope part is not below the given one,
// and of the first whose scope part is above it.
std::pair<std::uint32_t, std::uint32_t> scope_key_bounds(std::span<const ScopeMemberKey> keys,
                                                         std::optional<ElementIdx> scope) noexcept {
  const auto scope_part = [](const ScopeMemberKey& key) { return key.scope_code; };
  const std::uint32_t wanted = ScopeMemberKey::of(scope, 0).scope_code;
  // A layer's keys often lie wholly on one side of the scope (a workspace
  // scope asked of the library's layer, a library scope of the workspace's
  // layer): its run is then empty without a search.
  const auto size = static_cast<std::uint32_t>(keys.size());
  if (keys.empty() || scope_part(keys.back()) < wanted) return {size, size};
  if (wanted < scope_part(keys.front())) return {0, 0};
  const auto first = std::lower_bound(keys.begin(), keys.end(), wanted,
                                      [&](const ScopeMemberKey& k, const auto& w) { return scope_part(k) < w; });
  // A scope holds few keys next to the table's many: its end is found by
  // steps doubling from its first key, then a search within the last step.
  const auto end = keys.end();
  auto below = first;
  std::ptrdiff_t step = 1;
  while (end - below > step && scope_part(below[step]) <= wanted) {
    below += step;
    step *= 2;
  }
  const auto bound = end - below > step ? below + step : end;
  const auto last = std::upper_bound(below, bound, wanted,
                                     [&](const auto& w, const ScopeMemberKey& k) { return w < scope_part(k); });
  return {static_cast<std::uint32_t>(first - keys.begin()), static_cast<std::uint32_t>(last - keys.begin())};
}

// The first slot from `at` on (before `last`) that holds a run, `last` when
// none does: read four slots at a time, since a table copied in stretches
// has thousands of lone members between its runs.
std::uint32_t lone_slots_end(const ElementIdx* slots, std::uint32_t at, std::uint32_t last) noexcept {
  constexpr std::uint64_t kRunBits = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 63);
  while (last - at >= 4) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, slots + at, sizeof(low));
    std::memcpy(&high, slots + at + 2, sizeof(high));
    if (((low | high) & kRunBits) != 0) break;
    at += 4;
  }
  while (at < last && (slots[at] >> 31) == 0) ++at;
  return at;
}

// Layers of fewer keys are searched whole; a larger one gets a directory
// bucket per about this many keys (a word per bucket: a sixteenth of what
// the keys and slots take).
constexpr std::size_t kDirectoryKeys = 64;
constexpr std::size_t kKeysPerBucket = 16;

// Sorts `pairs`. Pairs mostly come as a few ascending runs (the members
// of one scope from several sources, each in order), which are merged
// pairwise; many runs are sorted as a whole. The order is total, so both
// give the same sequence.
template <class Before>
void sort_by_runs(std::vector<ScopeMemberPair>& pairs, Before before) {
  constexpr std::size_t kMergedRuns = 32;
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    if (!before(pairs[i], pairs[i - 1])) continue;
    if (starts.size() == kMergedRuns) {
      std::sort(pairs.begin(), pairs.end(), before);
      return;
    }
    starts.push_back(i);
  }
  if (starts.size() == 1) return;
  std::vector<ScopeMemberPair> merged(pairs.size());
  while (starts.size() > 1) {
    std::vector<std::size_t> next;
    next.reserve(starts.size() / 2 + 1);
    for (std::size_t r = 0; r < starts.size(); r += 2) {
      const auto at = [&](std::size_t i) { return pairs.begin() + static_cast<std::ptrdiff_t>(i); };
      const std::size_t begin = starts[r];
      const std::size_t middle = r + 1 < starts.size() ? starts[r + 1] : pairs.size();
      const std::size_t end = r + 2 < starts.size() ? starts[r + 2] : pairs.size();
      const auto into = merged.begin() + static_cast<std::ptrdiff_t>(begin);
      std::merge(at(begin), at(middle), at(middle), at(end), into, before);
      next.push_back(begin);
    }
    pairs.swap(merged);
    starts = std::move(next);
  }
}

}  // namespace

// The entries each set of lenders hands down over one lent and one base
// table, gathered when first asked (from any thread) and kept. The joins
// over a pair of tables are kept beyond the tables that read them, for the
// next tables made over the same pair (`over_tables`): each making of a
// layer on the library lends from the library's two tables, and each build
// on a layer from the layer's, and the sets of lenders are mostly the same
// from one to the next. The joins do not keep the two tables alive.
class LoanJoins {
 public:
  LoanJoins(const std::shared_ptr<const ScopeMemberTable>& lent, const std::shared_ptr<const ScopeMemberTable>& base)
      : lent_(lent), base_(base), lent_at_(lent.get()), base_at_(base.get()),
        lent_stamp_(lent != nullptr ? lent->stamp_ : 0), base_stamp_(base != nullptr ? base->stamp_ : 0) {}
  [[nodiscard]] bool over(const ScopeMemberTable& table) const noexcept {
    return table.lent_.get() == lent_at_ && table.base_.get() == base_at_ && table.lent_ != nullptr &&
           table.base_ != nullptr && table.lent_->stamp_ == lent_stamp_ && table.base_->stamp_ == base_stamp_;
  }
  /// The joins for tables over `lent` and `base`: those kept for the two
  /// (the same tables, alive, holding the rows of the same builds) when
  /// some are, else new ones, kept in their place. Tables of no known
  /// build are given joins of their own.
  static std::shared_ptr<LoanJoins> over_tables(const std::shared_ptr<const ScopeMemberTable>& lent,
                                                const std::shared_ptr<const ScopeMemberTable>& base) {
    if (lent == nullptr || base == nullptr || lent->stamp_ == 0 || base->stamp_ == 0) {
      return std::make_shared<LoanJoins>(lent, base);
    }
    KeptJoins& kept = kept_joins();
    const std::lock_guard lock(kept.mutex);
    std::vector<std::shared_ptr<LoanJoins>>& held = kept.held;
    for (auto it = held.begin(); it != held.end(); ++it) {
      LoanJoins& joins = **it;
      if (joins.lent_at_ != lent.get() || joins.base_at_ != base.get() || joins.lent_stamp_ != lent->stamp_ ||
          joins.base_stamp_ != base->stamp_ || joins.lent_.expired() || joins.base_.expired()) {
        continue;
      }
      // The latest asked for last: the first is let go first.
      std::shared_ptr<LoanJoins> found = *it;
      held.erase(it);
      held.push_back(found);
      return found;
    }
    // Joins over tables gone are let go first, then the oldest.
    std::erase_if(held, [](const std::shared_ptr<LoanJoins>& joins) {
      return joins->lent_.expired() || joins->base_.expired();
    });
    if (held.size() >= kKeptJoins) held.erase(held.begin());
    held.push_back(std::make_shared<LoanJoins>(lent, base));
    return held.back();
  }
  const ScopeMemberTable* of(const ScopeMemberTable::Loan& loan) {
    const Lenders lenders{loan.own_scope[0], loan.inherited_scope[0], loan.own_scope[1], loan.inherited_scope[1]};
    // Each thread keeps the joins it was handed: the lookups of a pass read
    // the same loans from every thread at once, and a lock taken on each
    // read, even a shared one, makes them queue on its counter.
    ThreadJoins& local = thread_joins();
    const LocalKey key{id_, lenders};
    if (const auto it = local.found.find(key); it != local.found.end()) return it->second;
    const ScopeMemberTable* found = shared_of(lenders, loan);
    if (found != nullptr) {
      if (local.found.size() >= kThreadJoins) local.found.clear();
      local.found.emplace(key, found);
    }
    return found;
  }

 private:
  using Lenders = std::tuple<ElementIdx, ElementIdx, ElementIdx, ElementIdx>;
  // A join as a thread keeps it: the joins' number (never reused, so a
  // kept entry of joins gone is never read) and the lenders.
  using LocalKey = std::pair<std::uint64_t, Lenders>;
  struct LocalKeyHash {
    std::size_t operator()(const LocalKey& key) const noexcept {
      const auto& [a, b, c, d] = key.second;
      std::uint64_t h = key.first * 0x9E3779B97F4A7C15ULL;
      for (const std::uint64_t part : {std::uint64_t{a} << 32 | b, std::uint64_t{c} << 32 | d}) {
        h = (h ^ part) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
      }
      return static_cast<std::size_t>(h);
    }
  };
  struct ThreadJoins {
    std::unordered_map<LocalKey, const ScopeMemberTable*, LocalKeyHash> found;
  };
  // Past this many a thread forgets what it kept and starts again.
  static constexpr std::size_t kThreadJoins = std::size_t{1} << 14;
  static ThreadJoins& thread_joins() {
    thread_local ThreadJoins joins;
    return joins;
  }
  static std::uint64_t next_id() noexcept {
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  const ScopeMemberTable* shared_of(const Lenders& lenders, const ScopeMemberTable::Loan& loan) {
    {
      std::shared_lock lock(mutex_);
      const auto it = joined_.find(lenders);
      if (it != joined_.end()) return it->second.get();
    }
    std::unique_lock lock(mutex_);
    auto& slot = joined_[lenders];
    if (slot == nullptr) {
      // (A table that reads these joins holds both tables.)
      const std::shared_ptr<const ScopeMemberTable> lent = lent_.lock();
      const std::shared_ptr<const ScopeMemberTable> base = base_.lock();
      if (lent == nullptr || base == nullptr) {
        joined_.erase(lenders);
        return nullptr;
      }
      auto made = std::make_unique<ScopeMemberTable>();
      // `lent_` is flat: a lender's own entries are one run of its keys.
      ScopeEntries::Run runs[ScopeEntries::kMaxRuns] = {};
      std::size_t count = 0;
      for (std::size_t j = 0; j < 2 && loan.own_scope[j] != ScopeMemberTable::kNoScope; ++j) {
        const auto [lent_first, lent_last] = lent->layer_bounds(loan.own_scope[j]);
        runs[count++] = ScopeEntries::Run{lent.get(), lent_first, lent_last};
        if (loan.inherited_scope[j] == ScopeMemberTable::kNoScope) continue;
        count += base->layer_runs(loan.inherited_scope[j], runs + count);
      }
      for (const ScopeEntry entry : ScopeEntries(std::span<const ScopeEntries::Run>(runs, count))) {
        if (!made->push_entry(ScopeMemberKey::of(std::nullopt, entry.name), entry.members).ok()) return nullptr;
      }
      made->trim_rows();
      made->restamp();
      slot = std::move(made);
    }
    return slot.get();
  }

  // The joins kept for later tables, the latest asked for last.
  struct KeptJoins {
    std::mutex mutex;
    std::vector<std::shared_ptr<LoanJoins>> held;
  };
  // The library's two tables and a layer's or two (a session holds a few
  // layers over one library).
  static constexpr std::size_t kKeptJoins = 4;
  static KeptJoins& kept_joins() {
    static KeptJoins kept;
    return kept;
  }

  std::uint64_t id_ = next_id();
  std::weak_ptr<const ScopeMemberTable> lent_;
  std::weak_ptr<const ScopeMemberTable> base_;
  // Which tables they are: where they lie and which builds their rows
  // come from.
  const ScopeMemberTable* lent_at_ = nullptr;
  const ScopeMemberTable* base_at_ = nullptr;
  std::uint64_t lent_stamp_ = 0;
  std::uint64_t base_stamp_ = 0;
  std::shared_mutex mutex_;
  std::map<Lenders, std::unique_ptr<ScopeMemberTable>> joined_;
};

ScopeEntries::ScopeEntries(std::span<const Run> runs) noexcept : runs_{}, count_(std::min(runs.size(), kMaxRuns)) {
  for (std::size_t i = 0; i < count_; ++i) runs_[i] = runs[i];
}

std::optional<ScopeEntries::Run> ScopeEntries::sole_run() const noexcept {
  std::optional<Run> sole;
  for (std::size_t i = 0; i < count_; ++i) {
    if (runs_[i].at >= runs_[i].end) continue;
    if (sole) return std::nullopt;
    sole = runs_[i];
  }
  return sole ? sole : Run{};
}

bool ScopeEntries::same_runs(const ScopeEntries& other) const noexcept {
  // Runs without keys read nothing and are passed over on both sides.
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    while (i < count_ && runs_[i].at >= runs_[i].end) ++i;
    while (j < other.count_ && other.runs_[j].at >= other.runs_[j].end) ++j;
    if (i == count_ || j == other.count_) return i == count_ && j == other.count_;
    const Run& p = runs_[i];
    const Run& q = other.runs_[j];
    if (p.end - p.at != q.end - q.at || p.table == nullptr || q.table == nullptr) return false;
    const bool in_place = p.at == q.at && (p.table == q.table || p.table->same_build(*q.table));
    for (std::uint32_t k = p.at, l = q.at; !in_place && k < p.end; ++k, ++l) {
      const auto left = p.table->members_at(k);
      const auto right = q.table->members_at(l);
      if (p.table->keys()[k].name != q.table->keys()[l].name ||
          !std::equal(left.begin(), left.end(), right.begin(), right.end())) {
        return false;
      }
    }
    ++i;
    ++j;
  }
}

ScopeEntries::iterator::iterator(const Run* runs, std::size_t count, bool at_end) noexcept
    : count_(static_cast<std::uint32_t>(count)) {
  for (std::size_t i = 0; i < count; ++i) {
    runs_[i] = runs[i];
    if (at_end) runs_[i].at = runs_[i].end;
  }
  // At the end every run is done: there is nothing to settle.
  if (at_end) {
    front_ = count_;
    return;
  }
  settle();
}

void ScopeEntries::iterator::settle() noexcept {
  front_ = count_;
  NameId name = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    Run& run = runs_[i];
    while (run.at < run.end && run.table->members_at(run.at).empty()) ++run.at;
    if (run.at >= run.end) continue;
    const NameId here = run.table->keys()[run.at].name;
    if (front_ == count_ || here < name) {
      front_ = i;
      name = here;
    }
  }
}

ScopeEntry ScopeEntries::iterator::operator*() const noexcept {
  if (front_ == count_) return ScopeEntry{};
  const Run& run = runs_[front_];
  return ScopeEntry{run.table->keys()[run.at].name, run.table->members_at(run.at)};
}

ScopeEntries::iterator& ScopeEntries::iterator::operator++() noexcept {
  if (front_ == count_) return *this;
  // The entry hides the later runs' entries of the same name.
  const NameId name = runs_[front_].table->keys()[runs_[front_].at].name;
  ++runs_[front_].at;
  for (std::uint32_t j = front_ + 1; j < count_; ++j) {
    Run& run = runs_[j];
    if (run.at < run.end && run.table->keys()[run.at].name == name) ++run.at;
  }
  settle();
  return *this;
}

const ScopeMemberTable* ScopeMemberTable::joined(const Loan& loan) const noexcept {
  if (joins_ == nullptr) return nullptr;
  try {
    return joins_->of(loan);
  } catch (...) {
    return nullptr;
  }
}

const ScopeMemberTable::Loan* ScopeMemberTable::loan_of(std::uint32_t scope_code) const noexcept {
  const std::vector<Loan>& loans = loans_.get();
  if (loans.empty() || scope_code < loans.front().scope_code || loans.back().scope_code < scope_code) return nullptr;
  const auto it = std::lower_bound(loans.begin(), loans.end(), scope_code,
                                   [](const Loan& loan, std::uint32_t code) { return loan.scope_code < code; });
  return it != loans.end() && it->scope_code == scope_code ? &*it : nullptr;
}

const ScopeMemberTable::Prefix* ScopeMemberTable::prefix_of(std::uint32_t scope_code) const noexcept {
  const std::vector<Prefix>& prefixes = prefixes_.get();
  if (prefixes.empty() || scope_code < prefixes.front().scope_code || prefixes.back().scope_code < scope_code) {
    return nullptr;
  }
  const auto it = std::lower_bound(prefixes.begin(), prefixes.end(), scope_code,
                                   [](const Prefix& prefix, std::uint32_t code) { return prefix.scope_code < code; });
  return it != prefixes.end() && it->scope_code == scope_code ? &*it : nullptr;
}

std::optional<std::pair<ElementIdx, std::uint32_t>> ScopeMemberTable::prefix_leader(ElementIdx scope) const noexcept {
  const Prefix* prefix = prefix_of(ScopeMemberKey::of(scope, 0).scope_code);
  if (prefix == nullptr) return std::nullopt;
  return std::pair<ElementIdx, std::uint32_t>{prefix->leader, prefix->count};
}

std::optional<ScopeMemberTable::LeaderRun> ScopeMemberTable::prefix_run(ElementIdx scope) const noexcept {
  const Prefix* prefix = prefix_of(ScopeMemberKey::of(scope, 0).scope_code);
  if (prefix == nullptr) return std::nullopt;
  return LeaderRun{prefix->leader, prefix->skip, prefix->count, prefix->head};
}

bool ScopeMemberTable::same_lenders(ElementIdx a, ElementIdx b) const noexcept {
  const Loan* x = loans_.size() != 0 ? loan_of(ScopeMemberKey::of(a, 0).scope_code) : nullptr;
  const Loan* y = loans_.size() != 0 ? loan_of(ScopeMemberKey::of(b, 0).scope_code) : nullptr;
  if ((x == nullptr) != (y == nullptr)) return false;
  if (x != nullptr) {
    return std::equal(std::begin(x->own_scope), std::end(x->own_scope), std::begin(y->own_scope)) &&
           std::equal(std::begin(x->inherited_scope), std::end(x->inherited_scope), std::begin(y->inherited_scope));
  }
  if (base_ == nullptr) return true;
  const auto [a_first, a_last] = base_->layer_bounds(a);
  const auto [b_first, b_last] = base_->layer_bounds(b);
  return a_first == a_last && b_first == b_last;
}

bool ScopeMemberTable::same_borrowed(ElementIdx scope, const ScopeMemberTable& other,
                                     ElementIdx other_scope) const noexcept {
  if (base_ != other.base_ || lent_ != other.lent_) return false;
  const std::uint32_t a = ScopeMemberKey::of(scope, 0).scope_code;
  const std::uint32_t b = ScopeMemberKey::of(other_scope, 0).scope_code;
  if (prefix_of(a) != nullptr || other.prefix_of(b) != nullptr) return false;
  if (base_ != nullptr && (base_->prefix_of(a) != nullptr || base_->prefix_of(b) != nullptr)) return false;
  const Loan* x = loans_.size() != 0 ? loan_of(a) : nullptr;
  const Loan* y = other.loans_.size() != 0 ? other.loan_of(b) : nullptr;
  if ((x == nullptr) != (y == nullptr)) return false;
  if (x == nullptr) return scope == other_scope;
  return std::equal(std::begin(x->own_scope), std::end(x->own_scope), std::begin(y->own_scope)) &&
         std::equal(std::begin(x->inherited_scope), std::end(x->inherited_scope), std::begin(y->inherited_scope));
}

std::vector<ElementIdx> ScopeMemberTable::prefix_scopes() const {
  std::vector<ElementIdx> scopes;
  scopes.reserve(prefixes_.size());
  for (const Prefix& prefix : prefixes_) scopes.push_back(prefix.scope_code - 1);
  return scopes;
}

std::pair<std::uint32_t, std::uint32_t> ScopeMemberTable::layer_bounds(std::optional<ElementIdx> scope) const noexcept {
  const auto bounds = scope_bounds(scope);
  if (bounds.first != bounds.second || prefixes_.empty() || !scope) return bounds;
  const Prefix* prefix = prefix_of(ScopeMemberKey::of(scope, 0).scope_code);
  if (prefix == nullptr) return bounds;
  return {prefix->first, prefix->first + prefix->count};
}

std::size_t ScopeMemberTable::layer_runs(std::optional<ElementIdx> scope, ScopeEntries::Run* out) const noexcept {
  const auto bounds = scope_bounds(scope);
  const Prefix* prefix = prefixes_.empty() || !scope ? nullptr : prefix_of(ScopeMemberKey::of(scope, 0).scope_code);
  if (prefix == nullptr) {
    out[0] = ScopeEntries::Run{this, bounds.first, bounds.second};
    return 1;
  }
  std::size_t count = 0;
  // Keys of its own come first: they hide the run's entries of their names.
  if (bounds.first != bounds.second) out[count++] = ScopeEntries::Run{this, bounds.first, bounds.second};
  if (prefix->head != 0) {
    const std::uint32_t head_first = prefix->first - prefix->skip;
    out[count++] = ScopeEntries::Run{this, head_first, head_first + prefix->head};
  }
  out[count++] = ScopeEntries::Run{this, prefix->first, prefix->first + prefix->count};
  return count;
}

std::span<const ElementIdx> ScopeMemberTable::layer_lookup(const ScopeMemberKey& key) const noexcept {
  const auto own = own_lookup(key);
  if (!own.empty() || prefixes_.empty()) return own;
  const Prefix* prefix = prefix_of(key.scope_code);
  if (prefix == nullptr) return own;
  // The prefix is a run of the leader's keys: ascending by name; its head
  // holds the names below the run's.
  const std::vector<ScopeMemberKey>& keys = keys_.get();
  auto first = keys.begin() + prefix->first;
  auto last = first + prefix->count;
  if (prefix->head != 0 && key.name < first->name) {
    first = keys.begin() + (prefix->first - prefix->skip);
    last = first + prefix->head;
  }
  const auto at = std::lower_bound(first, last, key.name,
                                   [](const ScopeMemberKey& k, NameId name) { return k.name < name; });
  if (at == last || at->name != key.name) return {};
  return members_at(static_cast<std::size_t>(at - keys.begin()));
}

void ScopeMemberTable::restamp(bool keys_changed) noexcept {
  static std::atomic<std::uint64_t> next{0};
  stamp_ = next.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!keys_changed) return;
  try {
    index_keys();
  } catch (...) {
    // Without a directory every lookup searches all the keys.
    directory_.reset();
  }
}

void ScopeMemberTable::index_keys() {
  directory_.reset();
  const std::vector<ScopeMemberKey>& keys = keys_.get();
  if (keys.size() < kDirectoryKeys || keys.size() > UINT32_MAX) return;
  const std::uint32_t first = keys.front().scope_code;
  const std::uint64_t codes = std::uint64_t{keys.back().scope_code} - first;
  const std::size_t wanted = keys.size() / kKeysPerBucket;
  std::uint32_t shift = 0;
  while ((codes >> shift) + 1 > wanted) ++shift;
  const std::size_t buckets = static_cast<std::size_t>(codes >> shift) + 1;
  auto directory = std::make_shared<KeyDirectory>();
  directory->first_scope = first;
  directory->shift = shift;
  directory->key_count = static_cast<std::uint32_t>(keys.size());
  directory->starts.resize(buckets + 1);
  std::uint32_t* starts = directory->starts.data();
  // Keys ascend by scope, so by bucket: each bucket's start is found by
  // steps doubling from the last one's, then a search within the last
  // step (a bucket holds a few keys; reading each key would cost more).
  const ScopeMemberKey* const begin = keys.data();
  const ScopeMemberKey* const end = begin + keys.size();
  const auto bucket_of = [&](const ScopeMemberKey& key) -> std::size_t { return (key.scope_code - first) >> shift; };
  const ScopeMemberKey* at = begin;
  starts[0] = 0;
  for (std::size_t b = 1; b <= buckets; ++b) {
    if (at != end && bucket_of(*at) < b) {
      // `at` is below the bucket: find the first key past it.
      std::ptrdiff_t step = 1;
      while (end - at > step && bucket_of(at[step]) < b) {
        at += step;
        step *= 2;
      }
      const ScopeMemberKey* bound = end - at > step ? at + step : end;
      at = std::partition_point(at + 1, bound, [&](const ScopeMemberKey& key) { return bucket_of(key) < b; });
    }
    starts[b] = static_cast<std::uint32_t>(at - begin);
  }
  directory_ = std::move(directory);
}

std::pair<std::uint32_t, std::uint32_t> ScopeMemberTable::scope_bounds(std::optional<ElementIdx> scope) const noexcept {
  const auto size = static_cast<std::uint32_t>(keys_.size());
  std::uint32_t first = 0;
  std::uint32_t last = size;
  const std::uint32_t code = ScopeMemberKey::of(scope, 0).scope_code;
  if (const KeyDirectory* directory = directory_.get(); directory != nullptr && directory->key_count == size) {
    if (code < directory->first_scope) return {0, 0};
    const std::uint64_t bucket = (code - directory->first_scope) >> directory->shift;
    if (bucket + 1 >= directory->starts.size()) return {size, size};
    first = directory->starts[bucket];
    last = directory->starts[bucket + 1];
  }
  const std::span<const ScopeMemberKey> keys(keys_.get().data() + first, last - first);
  const auto [from, to] = scope_key_bounds(keys, scope);
  return {first + from, first + to};
}

std::span<const ElementIdx> ScopeMemberTable::run_members(std::size_t run) const noexcept {
  // Each row vector is fetched once: every read of a shared row checks
  // whether it has rows at all.
  const std::vector<MemberRange>& runs = runs_.get();
  const std::vector<ElementIdx>& members = members_.get();
  if (run >= runs.size() || !scope_range_fits(runs[run], members.size())) return {};
  return std::span<const ElementIdx>(members.data() + runs[run].start, runs[run].count);
}

std::size_t ScopeMemberTable::row_bytes() const noexcept {
  return keys_.get().capacity() * sizeof(ScopeMemberKey) + slots_.get().capacity() * sizeof(ElementIdx) +
         runs_.get().capacity() * sizeof(MemberRange) + members_.get().capacity() * sizeof(ElementIdx) +
         loans_.get().capacity() * sizeof(Loan) + prefixes_.get().capacity() * sizeof(Prefix) +
         (directory_ != nullptr ? directory_->starts.capacity() * sizeof(std::uint32_t) : 0);
}

Indexed<bool> ScopeMemberTable::push_entry(const ScopeMemberKey& key, std::span<const ElementIdx> members) {
  if (members.empty()) return false;
  if (members.size() == 1 && members.front() < kRunSlot) {
    keys_.push_back(key);
    slots_.push_back(members.front());
    return true;
  }
  if (runs_.size() >= kRunSlot || members_.size() + members.size() > UINT32_MAX) return StorageError::capacity();
  keys_.push_back(key);
  slots_.push_back(kRunSlot | static_cast<ElementIdx>(runs_.size()));
  runs_.push_back(MemberRange{static_cast<std::uint32_t>(members_.size()), static_cast<std::uint32_t>(members.size())});
  members_.insert(members_.end(), members.begin(), members.end());
  return true;
}

Indexed<bool> ScopeMemberTable::push_pairs(std::span<const ScopeMemberPair> pairs) {
  if (pairs.empty()) return false;
  // Written straight into the rows: a table of many one-member keys would
  // spend most of its time in the per-entry checks of each row vector. The
  // keys and slots get room for one entry per pair first (growing as a
  // vector grows, so that many small appends stay linear) and are cut to
  // the entries written at the end.
  std::vector<ScopeMemberKey>& keys = keys_.writable();
  std::vector<ElementIdx>& slots = slots_.writable();
  const std::size_t size = pairs.size();
  const std::size_t held = keys.size();
  if (slots.size() != held) return StorageError::invalid();
  const auto make_room = [size, held](auto& rows) {
    if (rows.capacity() < held + size) rows.reserve(std::max(held + size, 2 * rows.capacity()));
    rows.resize(held + size);
  };
  make_room(keys);
  make_room(slots);
  ScopeMemberKey* const key_out = keys.data() + held;
  ElementIdx* const slot_out = slots.data() + held;
  std::size_t written = 0;
  const auto cut = [&] {
    keys.resize(held + written);
    slots.resize(held + written);
  };
  // Keys compared as (scope, name) in one 64-bit number, the last one
  // written kept at hand. Most keys have one pair: each pair is written as
  // a key with its lone member, and a pair of the key just written (pairs
  // of one key come side by side) turns its slot into a run, or adds to
  // the run it has, the last one.
  const auto packed = [](const ScopeMemberKey& k) noexcept {
    return (std::uint64_t{k.scope_code} << 32) | k.name;
  };
  bool any_before = held != 0;
  std::uint64_t before = any_before ? packed(keys[held - 1]) : 0;
  for (std::size_t i = 0; i < size; ++i) {
    const ScopeMemberKey key = pairs[i].key;
    const ElementIdx member = pairs[i].member;
    const std::uint64_t at = packed(key);
    if (any_before && at <= before) [[unlikely]] {
      if (at != before || written == 0) {
        cut();
        return StorageError::invalid();
      }
      ElementIdx& slot = slot_out[written - 1];
      std::vector<ElementIdx>& members = members_.writable();
      const ElementIdx last = slot < kRunSlot ? slot : members.back();
      if (member == last) continue;
      if (member < last) {
        cut();
        return StorageError::invalid();
      }
      if (members.size() + 2 > UINT32_MAX || (slot < kRunSlot && runs_.size() >= kRunSlot)) {
        cut();
        return StorageError::capacity();
      }
      if (slot < kRunSlot) {
        runs_.push_back(MemberRange{static_cast<std::uint32_t>(members.size()), 1});
        members.push_back(slot);
        slot = kRunSlot | static_cast<ElementIdx>(runs_.size() - 1);
      }
      members.push_back(member);
      ++runs_.writable().back().count;
      continue;
    }
    any_before = true;
    before = at;
    key_out[written] = key;
    if (member < kRunSlot) {
      slot_out[written++] = member;
      continue;
    }
    // A member with the top bit set is a run of its own.
    if (runs_.size() >= kRunSlot || members_.size() + 1 > UINT32_MAX) {
      cut();
      return StorageError::capacity();
    }
    slot_out[written++] = kRunSlot | static_cast<ElementIdx>(runs_.size());
    runs_.push_back(MemberRange{static_cast<std::uint32_t>(members_.size()), 1});
    members_.push_back(member);
  }
  cut();
  return true;
}

void ScopeMemberTable::reserve_rows(std::size_t keys, std::size_t pairs) {
  keys_.reserve(keys);
  slots_.reserve(keys);
  // Every pair past one per key lies in a run of two or more, and such a
  // run holds at most twice the pairs it adds past its first.
  const std::size_t extra = pairs > keys ? pairs - keys : 0;
  runs_.reserve(std::min(keys, extra));
  members_.reserve(std::min(pairs, 2 * extra));
}

void ScopeMemberTable::trim_rows() {
  loans_.trim();
  prefixes_.trim();
  keys_.trim();
  slots_.trim();
  runs_.trim();
  members_.trim();
}

std::span<const ElementIdx> ScopeMemberTable::own_lookup(const ScopeMemberKey& key) const noexcept {
  // A layer keyed by later scopes than `key` (a workspace's over its
  // library's, or the library's when the key is a workspace scope) holds
  // nothing for it: answered without the search.
  const std::vector<ScopeMemberKey>& keys = keys_.get();
  if (keys.empty()) return {};
  const std::uint64_t wanted = packed_key(key);
  if (packed_key_at(&keys.back()) < wanted || wanted < packed_key_at(keys.data())) return {};
  // Only the keys of the scope's bucket are searched. The key lies between
  // the first and the last: its scope code is within the directory's.
  const ScopeMemberKey* first = keys.data();
  const ScopeMemberKey* last = first + keys.size();
  if (const KeyDirectory* directory = directory_.get(); directory != nullptr && directory->key_count == keys.size()) {
    const std::size_t bucket = (key.scope_code - directory->first_scope) >> directory->shift;
    last = first + directory->starts[bucket + 1];
    first += directory->starts[bucket];
  }
  // The key, when the table holds it, is the last key of the bucket not
  // above it: found by halving the bucket without a branch per step (the
  // bucket of a large scope holds a hundred keys or more, and the name
  // driver looks one up per name it meets).
  std::size_t count = static_cast<std::size_t>(last - first);
  if (count == 0) return {};
  while (count > 1) {
    const std::size_t half = count / 2;
    first = packed_key_at(first + half) <= wanted ? first + half : first;
    count -= half;
  }
  if (packed_key_at(first) != wanted) return {};
  return members_at(static_cast<std::size_t>(first - keys.data()));
}

std::span<const ElementIdx> ScopeMemberTable::lookup(std::optional<ElementIdx> scope, NameId name) const noexcept {
  const ScopeMemberKey key = ScopeMemberKey::of(scope, name);
  const auto own = layer_lookup(key);
  if (!own.empty() || base_ == nullptr) return own;
  if (const Loan* loan = loan_of(key.scope_code)) {
    if (const ScopeMemberTable* joined_rows = joined(*loan)) {
      return joined_rows->own_lookup(ScopeMemberKey::of(std::nullopt, name));
    }
    for (std::size_t j = 0; j < 2 && loan->own_scope[j] != kNoScope; ++j) {
      const auto lent = lent_->layer_lookup(ScopeMemberKey::of(loan->own_scope[j], name));
      if (!lent.empty()) return lent;
      if (loan->inherited_scope[j] == kNoScope) continue;
      const auto inherited = base_->layer_lookup(ScopeMemberKey::of(loan->inherited_scope[j], name));
      if (!inherited.empty()) return inherited;
    }
    return {};
  }
  return base_->layer_lookup(key);
}

ScopeEntries ScopeMemberTable::entries(std::optional<ElementIdx> scope) const noexcept {
  // The own layer's runs (two for a prefix with a head, whose names lie
  // below its run's), then those the scope reads further down.
  ScopeEntries::Run runs[ScopeEntries::kMaxRuns] = {};
  std::size_t count = layer_runs(scope, runs);
  if (base_ == nullptr) {
    if (count == 1) return ScopeEntries(this, runs[0].at, runs[0].end);
    return ScopeEntries(std::span<const ScopeEntries::Run>(runs, count));
  }
  if (const Loan* loan = scope ? loan_of(ScopeMemberKey::of(scope, 0).scope_code) : nullptr) {
    if (const ScopeMemberTable* joined_rows = joined(*loan)) {
      const auto joined_end = static_cast<std::uint32_t>(joined_rows->keys_.size());
      if (count == 1) return ScopeEntries(this, runs[0].at, runs[0].end, joined_rows, 0, joined_end);
      runs[count++] = ScopeEntries::Run{joined_rows, 0, joined_end};
      return ScopeEntries(std::span<const ScopeEntries::Run>(runs, count));
    }
    // `lent_` is flat: a lender's own entries are one run of its keys.
    for (std::size_t j = 0; j < 2 && loan->own_scope[j] != kNoScope; ++j) {
      const auto [lent_first, lent_last] = lent_->layer_bounds(loan->own_scope[j]);
      runs[count++] = ScopeEntries::Run{lent_.get(), lent_first, lent_last};
      if (loan->inherited_scope[j] == kNoScope) continue;
      count += base_->layer_runs(loan->inherited_scope[j], runs + count);
    }
    return ScopeEntries(std::span<const ScopeEntries::Run>(runs, count));
  }
  count += base_->layer_runs(scope, runs + count);
  if (count == 2) return ScopeEntries(this, runs[0].at, runs[0].end, base_.get(), runs[1].at, runs[1].end);
  return ScopeEntries(std::span<const ScopeEntries::Run>(runs, count));
}

ScopeEntries ScopeMemberTable::borrowed_entries(ElementIdx scope) const noexcept {
  if (base_ == nullptr) return ScopeEntries(this, 0, 0);
  if (const Loan* loan = loan_of(ScopeMemberKey::of(scope, 0).scope_code)) {
    if (const ScopeMemberTable* joined_rows = joined(*loan)) {
      return ScopeEntries(joined_rows, 0, static_cast<std::uint32_t>(joined_rows->keys_.size()));
    }
    ScopeEntries::Run runs[ScopeEntries::kMaxRuns] = {};
    std::size_t count = 0;
    for (std::size_t j = 0; j < 2 && loan->own_scope[j] != kNoScope; ++j) {
      const auto [lent_first, lent_last] = lent_->layer_bounds(loan->own_scope[j]);
      runs[count++] = ScopeEntries::Run{lent_.get(), lent_first, lent_last};
      if (loan->inherited_scope[j] == kNoScope) continue;
      count += base_->layer_runs(loan->inherited_scope[j], runs + count);
    }
    if (count == 0) return ScopeEntries(this, 0, 0);
    return ScopeEntries(std::span<const ScopeEntries::Run>(runs, count));
  }
  ScopeEntries::Run runs[ScopeEntries::kMaxRuns] = {};
  const std::size_t count = base_->layer_runs(scope, runs);
  return ScopeEntries(std::span<const ScopeEntries::Run>(runs, count));
}

std::optional<ScopeMemberTable> ScopeMemberTable::flattened_apart() const {
  const ScopeMemberTable* base = base_.get();
  if (base == nullptr || base->base_ != nullptr || !base->loans_.empty()) return std::nullopt;
  const std::vector<ScopeMemberKey>& a = base->keys_.get();
  if (a.size() != base->slots_.size() || keys_.size() != slots_.size()) return std::nullopt;
  const auto packed = [](const ScopeMemberKey& k) noexcept { return (std::uint64_t{k.scope_code} << 32) | k.name; };
  // Beside the base's keys and the own layer's (a borrowing scope's left
  // out), the entries `flattened` gathers: the whole entries of each scope
  // that borrows or reads a prefix (of the base's or the own layer's), in
  // key order.
  //
  // A borrowing scope whose lenders' rows are gathered (`joined`), which
  // reads no prefix and of which the base holds nothing, stands in the
  // list as one mark at its first key: its entries are its own keys over
  // the gathered rows, written at the mark straight from both, the
  // gathered rows' keys between its own copied as stretches.
  struct Entry {
    ScopeMemberKey key;
    std::span<const ElementIdx> members;
    // The gathered rows of a marked borrowing scope; null for an entry.
    const ScopeMemberTable* joined = nullptr;
  };
  std::vector<Entry> extra;
  extra.reserve(keys_.size());
  const auto add_scope = [&](const ScopeMemberTable& from, std::uint32_t scope_code) {
    const auto scope = ScopeMemberKey{scope_code, 0}.scope_element();
    for (const ScopeEntry entry : from.entries(scope)) {
      extra.push_back(Entry{ScopeMemberKey::of(scope, entry.name), entry.members});
    }
  };
  // Three runs, each in key order (scopes ascending, a scope's entries in
  // name order), merged in place.
  const auto before = [&](const Entry& x, const Entry& y) { return packed(x.key) < packed(y.key); };
  std::vector<std::size_t> run_ends;
  for (const Prefix& prefix : base->prefixes_) add_scope(*base, prefix.scope_code);
  run_ends.push_back(extra.size());
  for (const Prefix& prefix : prefixes_) {
    if (loan_of(prefix.scope_code) == nullptr) add_scope(*this, prefix.scope_code);
  }
  run_ends.push_back(extra.size());
  for (const Loan& loan : loans_) {
    const auto scope = ScopeMemberKey{loan.scope_code, 0}.scope_element();
    const ScopeMemberTable* joined_rows =
        prefixes_.size() == 0 || prefix_of(loan.scope_code) == nullptr ? joined(loan) : nullptr;
    if (joined_rows != nullptr && joined_rows->base_ == nullptr && joined_rows->prefixes_.empty() &&
        joined_rows->loans_.empty() && joined_rows->keys_.size() == joined_rows->slots_.size() &&
        (base->prefixes_.size() == 0 || base->prefix_of(loan.scope_code) == nullptr)) {
      const auto [base_first, base_last] = base->scope_bounds(scope);
      if (base_first == base_last) {
        extra.push_back(Entry{ScopeMemberKey{loan.scope_code, 0}, {}, joined_rows});
        continue;
      }
    }
    add_scope(*this, loan.scope_code);
  }
  run_ends.push_back(extra.size());
  // The own layer's keys outside the borrowing scopes (whose entries are
  // written whole above) are read where they lie, as stretches of key
  // positions between the borrowing scopes' keys.
  const std::vector<ScopeMemberKey>& own_keys = keys_.get();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own_stretches;
  {
    std::uint32_t from = 0;
    for (const Loan& loan : loans_) {
      const auto [first, last] = scope_bounds(ScopeMemberKey{loan.scope_code, 0}.scope_element());
      if (first == last) continue;
      if (first < from) return std::nullopt;
      if (from < first) own_stretches.emplace_back(from, first);
      from = last;
    }
    const auto size = static_cast<std::uint32_t>(own_keys.size());
    if (from < size) own_stretches.emplace_back(from, size);
  }
  const auto at = [&](std::size_t i) { return extra.begin() + static_cast<std::ptrdiff_t>(i); };
  for (std::size_t r = 0; r < run_ends.size(); ++r) {
    if (!std::is_sorted(at(r == 0 ? 0 : run_ends[r - 1]), at(run_ends[r]), before)) return std::nullopt;
    if (r > 0) std::inplace_merge(extra.begin(), at(run_ends[r - 1]), at(run_ends[r]), before);
  }
  // At most: the base's rows, the own layer's, the gathered rows of each
  // marked borrowing scope and the other entries.
  std::size_t member_count = base->members_.size() + members_.size();
  std::size_t run_count = base->runs_.size() + runs_.size();
  std::size_t key_count = a.size() + own_keys.size() + extra.size();
  for (const Entry& entry : extra) {
    if (entry.joined != nullptr) {
      key_count += entry.joined->keys_.size() - 1;
      run_count += entry.joined->runs_.size();
      member_count += entry.joined->members_.size();
      continue;
    }
    if (entry.members.size() > 1 || (entry.members.size() == 1 && entry.members.front() >= kRunSlot)) {
      member_count += entry.members.size();
      ++run_count;
    }
  }
  if (run_count >= kRunSlot || member_count > UINT32_MAX) return std::nullopt;
  ScopeMemberTable table;
  std::vector<ScopeMemberKey>& keys = table.keys_.writable();
  std::vector<ElementIdx>& slots = table.slots_.writable();
  std::vector<MemberRange>& runs = table.runs_.writable();
  std::vector<ElementIdx>& members = table.members_.writable();
  // The keys and slots are written in place (one per entry at most) and cut
  // to those written at the end.
  keys.resize(key_count);
  slots.resize(key_count);
  ScopeMemberKey* const key_out = keys.data();
  ElementIdx* const slot_out = slots.data();
  std::size_t written = 0;
  runs.reserve(run_count);
  members.reserve(member_count);
  // One entry as `push_pairs` writes its pairs: a lone member below the run
  // mark in its slot, else a run of its members, which must ascend (the
  // pairs are sorted by member); the keys ascend. A key met again with the
  // same members adds no pair (a scope reading a prefix lists its own keys
  // among its entries); with others, their union is not made here.
  bool any_last = false;
  std::uint64_t last = 0;
  std::span<const ElementIdx> last_members;
  const auto copy = [&](const ScopeMemberKey& key, std::span<const ElementIdx> held) {
    const std::uint64_t packed_key = packed(key);
    if (held.empty()) return false;
    if (any_last && packed_key <= last) return packed_key == last && std::ranges::equal(held, last_members);
    any_last = true;
    last = packed_key;
    last_members = held;
    key_out[written] = key;
    if (held.size() == 1 && held.front() < kRunSlot) {
      slot_out[written++] = held.front();
      return true;
    }
    for (std::size_t m = 1; m < held.size(); ++m) {
      if (!(held[m - 1] < held[m])) return false;
    }
    slot_out[written++] = kRunSlot | static_cast<ElementIdx>(runs.size());
    runs.push_back(MemberRange{static_cast<std::uint32_t>(members.size()), static_cast<std::uint32_t>(held.size())});
    members.insert(members.end(), held.begin(), held.end());
    return true;
  };
  // The base's keys between two of the other entries are copied as one
  // stretch after the first of them. The base is a built table: its keys
  // ascend, each key's members ascend, and its runs tile its members in
  // key order, so the stretch's runs are one stretch of its runs and their
  // members one stretch of its members. Its keys and slots are copied as
  // they lie, the slots of runs renumbered (they must be the stretch's runs
  // in order), the runs moved to the members' new place, the members
  // copied in one piece. (Checked builds compare the whole table with the
  // one the sorted pairs give.)
  // The gathered rows of a borrowing scope are copied so too, their keys
  // given the scope (`scope_code`; none: the keys as they lie).
  const auto copy_stretch = [&](const ScopeMemberTable& source, std::size_t from, std::size_t to,
                                std::optional<std::uint32_t> scope_code) {
    const std::vector<ScopeMemberKey>& source_keys = source.keys_.get();
    const std::vector<ElementIdx>& base_slots = source.slots_.get();
    const std::vector<MemberRange>& base_runs = source.runs_.get();
    const std::vector<ElementIdx>& base_members = source.members_.get();
    const ScopeMemberKey first_key =
        scope_code ? ScopeMemberKey{*scope_code, source_keys[from].name} : source_keys[from];
    if (any_last && !(last < packed(first_key))) return false;
    const std::size_t count = to - from;
    ElementIdx* const out = slot_out + written;
    std::copy(base_slots.begin() + static_cast<std::ptrdiff_t>(from),
              base_slots.begin() + static_cast<std::ptrdiff_t>(to), out);
    std::size_t k = 0;
    while (k < count && out[k] < kRunSlot) ++k;
    if (k < count) {
      // The stretch's runs must be one stretch of the source's, tiling one
      // stretch of its members: checked before anything is written past the
      // slots (which count only once the stretch is taken).
      const ElementIdx first_run = out[k] & ~kRunSlot;
      ElementIdx next_run = first_run;
      for (std::size_t r = k; r < count; ++r) {
        if (out[r] < kRunSlot) continue;
        if ((out[r] & ~kRunSlot) != next_run) return false;
        ++next_run;
      }
      if (next_run > base_runs.size()) return false;
      const std::uint32_t member_from = base_runs[first_run].start;
      if (member_from > base_members.size()) return false;
      std::uint32_t member_to = member_from;
      for (ElementIdx r = first_run; r < next_run; ++r) {
        const MemberRange range = base_runs[r];
        if (range.start != member_to || range.count == 0 || range.count > base_members.size() - member_to) {
          return false;
        }
        member_to += range.count;
      }
      // Slots and run indices are 32-bit: the move wraps as the index does.
      const ElementIdx run_shift = static_cast<ElementIdx>(runs.size()) - first_run;
      for (; k < count; ++k) {
        if (out[k] >= kRunSlot) out[k] += run_shift;
      }
      const std::uint32_t member_shift = static_cast<std::uint32_t>(members.size()) - member_from;
      for (ElementIdx r = first_run; r < next_run; ++r) {
        runs.push_back(MemberRange{base_runs[r].start + member_shift, base_runs[r].count});
      }
      members.insert(members.end(), base_members.begin() + member_from, base_members.begin() + member_to);
    }
    if (scope_code) {
      // A built table's keys ascend: under one scope, their names do.
      ScopeMemberKey* const key_at = key_out + written;
      for (std::size_t k = 0; k < count; ++k) key_at[k] = ScopeMemberKey{*scope_code, source_keys[from + k].name};
    } else {
      std::copy(source_keys.begin() + static_cast<std::ptrdiff_t>(from),
                source_keys.begin() + static_cast<std::ptrdiff_t>(to), key_out + written);
    }
    any_last = true;
    last = packed(key_out[written + count - 1]);
    written += count;
    last_members = source.members_at(to - 1);
    return !last_members.empty();
  };
  // A marked borrowing scope's entries: its own keys, each hiding the
  // gathered entry of its name, and the gathered rows between them.
  const auto copy_borrowing = [&](const Entry& mark) {
    const std::uint32_t code = mark.key.scope_code;
    const ScopeMemberTable& joined_rows = *mark.joined;
    const std::vector<ScopeMemberKey>& joined_keys = joined_rows.keys_.get();
    const std::vector<ScopeMemberKey>& own_keys = keys_.get();
    const auto [own_first, own_last] = scope_bounds(mark.key.scope_element());
    std::size_t g = 0;
    for (std::uint32_t k = own_first; k <= own_last; ++k) {
      // The gathered entries below the next own key's name (all that are
      // left after the last), then that key.
      std::size_t to = joined_keys.size();
      if (k < own_last) {
        const NameId name = own_keys[k].name;
        to = static_cast<std::size_t>(
            std::partition_point(joined_keys.begin() + static_cast<std::ptrdiff_t>(g), joined_keys.end(),
                                 [&](const ScopeMemberKey& key) { return key.name < name; }) -
            joined_keys.begin());
      }
      if (to > g && !copy_stretch(joined_rows, g, to, code)) return false;
      g = to;
      if (k == own_last) break;
      // An own entry without members is no entry: it hides nothing.
      const auto held = members_at(k);
      if (held.empty()) continue;
      if (g < joined_keys.size() && joined_keys[g].name == own_keys[k].name) ++g;
      if (!copy(own_keys[k], held)) return false;
    }
    return true;
  };
  // Three streams merged in key order: the base's keys, the other entries
  // and the own layer's stretches. The stream whose key comes first gives
  // that entry, then its keys below the other streams' next ones as one
  // stretch (a key met on two streams is copied one by one, and must hold
  // the same members on both).
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t s = 0;
  std::uint32_t o = own_stretches.empty() ? 0 : own_stretches.front().first;
  // The keys below the bound, from position `from` of `keys` up to `to`.
  const auto below = [&](const std::vector<ScopeMemberKey>& keys, std::size_t from, std::size_t to,
                         std::optional<std::uint64_t> bound) {
    if (!bound) return to;
    return static_cast<std::size_t>(
        std::partition_point(keys.begin() + static_cast<std::ptrdiff_t>(from),
                             keys.begin() + static_cast<std::ptrdiff_t>(to),
                             [&](const ScopeMemberKey& key) { return packed(key) < *bound; }) -
        keys.begin());
  };
  const auto lower = [](std::optional<std::uint64_t> x, std::optional<std::uint64_t> y) {
    return !x ? y : !y ? x : std::optional<std::uint64_t>(std::min(*x, *y));
  };
  while (true) {
    const std::optional<std::uint64_t> base_next = i < a.size() ? std::optional(packed(a[i])) : std::nullopt;
    const std::optional<std::uint64_t> extra_next =
        j < extra.size() ? std::optional(packed(extra[j].key)) : std::nullopt;
    const std::optional<std::uint64_t> own_next =
        s < own_stretches.size() ? std::optional(packed(own_keys[o])) : std::nullopt;
    if (!base_next && !extra_next && !own_next) break;
    bool copied = false;
    if (base_next && (!extra_next || *base_next <= *extra_next) && (!own_next || *base_next <= *own_next)) {
      copied = copy(a[i], base->members_at(i));
      ++i;
      const std::size_t to = below(a, i, a.size(), lower(extra_next, own_next));
      if (copied && to > i) {
        copied = copy_stretch(*base, i, to, std::nullopt);
        i = to;
      }
    } else if (own_next && (!extra_next || *own_next < *extra_next)) {
      copied = copy(own_keys[o], members_at(o));
      ++o;
      const std::uint32_t end = own_stretches[s].second;
      const auto to = static_cast<std::uint32_t>(below(own_keys, o, end, lower(base_next, extra_next)));
      if (copied && to > o) {
        copied = copy_stretch(*this, o, to, std::nullopt);
        // A stretch whose runs are not in key order is copied key by key.
        if (!copied) {
          std::uint32_t k = o;
          while (k < to && copy(own_keys[k], members_at(k))) ++k;
          copied = k == to;
        }
        o = to;
      }
      if (o >= end && ++s < own_stretches.size()) o = own_stretches[s].first;
    } else if (extra[j].joined != nullptr) {
      copied = copy_borrowing(extra[j]);
      ++j;
    } else {
      copied = copy(extra[j].key, extra[j].members);
      ++j;
    }
    // (A key of both layers with other members, an entry with no members,
    // or members out of order.)
    if (!copied) return std::nullopt;
  }
  keys.resize(written);
  slots.resize(written);
  table.restamp();
#ifndef NDEBUG
  // In builds with checks, the rows are those the pairs give.
  const ScopeMemberTable by_pairs = flattened();
  if (!(by_pairs.keys_.get() == keys && by_pairs.slots_.get() == slots && by_pairs.runs_.get() == runs &&
        by_pairs.members_.get() == members && by_pairs.loans_.empty() && by_pairs.prefixes_.empty() &&
        by_pairs.base_ == nullptr)) {
    throw index::InternalError("flattened_apart: the merged rows differ from those of the pairs");
  }
#endif
  return table;
}

ScopeMemberTable ScopeMemberTable::flattened() const {
  if (base_ == nullptr && prefixes_.empty()) return *this;
  std::vector<ScopeMemberPair> pairs;
  pairs.reserve(pair_count() + (base_ != nullptr ? base_->pair_count() : 0));
  const auto add_entries = [&](const ScopeMemberTable& layer, std::optional<ElementIdx> scope) {
    for (const ScopeEntry entry : layer.entries(scope)) {
      for (const ElementIdx m : entry.members) pairs.push_back(ScopeMemberPair{ScopeMemberKey::of(scope, entry.name), m});
    }
  };
  for (const ScopeMemberTable* layer : {base_.get(), static_cast<const ScopeMemberTable*>(this)}) {
    if (layer == nullptr) continue;
    for (std::size_t k = 0; k < layer->keys_.size(); ++k) {
      // A borrowing scope's entries are taken whole below.
      if (layer == this && loan_of(keys_[k].scope_code) != nullptr) continue;
      for (const ElementIdx m : layer->members_at(k)) pairs.push_back(ScopeMemberPair{layer->keys_[k], m});
    }
    // A scope reading a prefix of its layer: its entries there are that
    // prefix under the keys of its own (with the base's under it, if any).
    for (const Prefix& prefix : layer->prefixes_) {
      const auto scope = ScopeMemberKey{prefix.scope_code, 0}.scope_element();
      if (layer == this && loan_of(prefix.scope_code) != nullptr) continue;
      add_entries(*layer, scope);
    }
  }
  for (const Loan& loan : loans_) add_entries(*this, ScopeMemberKey{loan.scope_code, 0}.scope_element());
  auto built = build_scope_member_table(std::move(pairs));
  return built.ok() ? std::move(built).value() : ScopeMemberTable();
}

Indexed<ScopeMemberTable> build_scope_member_table(std::vector<ScopeMemberPair> pairs) {
  // Key order, then member: the key in one word and the member. Pairs
  // often come in order already.
  const auto before = [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
    const std::uint64_t ka = (std::uint64_t{a.key.scope_code} << 32) | a.key.name;
    const std::uint64_t kb = (std::uint64_t{b.key.scope_code} << 32) | b.key.name;
    return ka != kb ? ka < kb : a.member < b.member;
  };
  sort_by_runs(pairs, before);
  return build_sorted_scope_member_table(nullptr, pairs);
}

Indexed<ScopeMemberTable> build_sorted_scope_member_table(std::shared_ptr<const ScopeMemberTable> base,
                                                          std::span<const ScopeMemberPair> pairs) {
  // One pass over the ordered pairs counts the rows: a key's run ends where
  // the key changes, and a member equal to the one before it repeats a
  // pair. Room for exactly the rows: tables this large are kept through
  // the iterations, where a doubled buffer would stay half empty.
  const auto packed = [](const ScopeMemberKey& k) noexcept { return (std::uint64_t{k.scope_code} << 32) | k.name; };
  std::size_t keys = 0;
  std::size_t runs = 0;
  std::size_t run_members = 0;
  for (std::size_t i = 0; i < pairs.size();) {
    const std::uint64_t key = packed(pairs[i].key);
    std::size_t distinct = 1;
    std::size_t j = i + 1;
    for (; j < pairs.size() && packed(pairs[j].key) == key; ++j) {
      distinct += pairs[j].member != pairs[j - 1].member ? 1 : 0;
    }
    ++keys;
    if (distinct > 1 || pairs[i].member >= ScopeMemberTable::kRunSlot) {
      ++runs;
      run_members += distinct;
    }
    i = j;
  }
  ScopeMemberTable table;
  table.keys_.reserve(keys);
  table.slots_.reserve(keys);
  table.runs_.reserve(runs);
  table.members_.reserve(run_members);
  // The rows are written in one pass, which checks the order.
  if (!pairs.empty()) {
    auto pushed = table.push_pairs(pairs);
    if (!pushed.ok()) return pushed.error();
  }
  table.restamp();
  if (base == nullptr) return table;
  auto layered = ScopeMemberTable::layer_onto(std::move(base), table);
  if (!layered.ok()) return layered.error();
  return table;
}

// Keys the base knows take its members too; only those are rebuilt. Both
// runs are sorted: past the base's last key no key is shared.
Indexed<bool> ScopeMemberTable::layer_onto(std::shared_ptr<const ScopeMemberTable> base, ScopeMemberTable& own) {
  if (base->base_ != nullptr) return StorageError::invalid();
  bool shared = false;
  for (const ScopeMemberKey& key : own.keys_) {
    if (base->keys_.empty() || base->keys_.back() < key) break;
    if (!base->own_lookup(key).empty()) {
      shared = true;
      break;
    }
  }
  if (shared) {
    ScopeMemberTable merged;
    merged.reserve_rows(own.keys_.size(), own.pair_count());
    std::vector<ElementIdx> run;
    for (std::size_t k = 0; k < own.keys_.size(); ++k) {
      const auto mine = own.members_at(k);
      const auto theirs =
          base->keys_.back() < own.keys_[k] ? std::span<const ElementIdx>() : base->own_lookup(own.keys_[k]);
      run.clear();
      std::set_union(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(run));
      auto pushed = merged.push_entry(own.keys_[k], run);
      if (!pushed.ok()) return pushed.error();
    }
    merged.loans_ = own.loans_;
    merged.prefixes_ = own.prefixes_;
    merged.lent_ = own.lent_;
    merged.joins_ = own.joins_;
    merged.trim_rows();
    // The same keys: their directory stands.
    merged.directory_ = own.directory_;
    own = std::move(merged);
  }
  own.base_ = std::move(base);
  // The own layer comes restamped from its build, with its keys as they
  // stay here: only the stamp is new.
  own.restamp(own.directory_ == nullptr || own.directory_->key_count != own.keys_.size());
  return true;
}

Indexed<ScopeMemberTable> build_layered_scope_member_table(std::shared_ptr<const ScopeMemberTable> base,
                                                          std::vector<ScopeMemberPair> pairs) {
  auto built = build_scope_member_table(std::move(pairs));
  if (!built.ok() || base == nullptr) return built;
  auto layered = ScopeMemberTable::layer_onto(std::move(base), built.value());
  if (!layered.ok()) return layered.error();
  return built;
}

void ScopeMemberTableBuilder::reserve(std::size_t keys, std::size_t pairs) { table_.reserve_rows(keys, pairs); }

Indexed<bool> ScopeMemberTableBuilder::append_pairs(std::span<const ScopeMemberPair> pairs) {
  return table_.push_pairs(pairs);
}

Indexed<bool> ScopeMemberTableBuilder::append(const ScopeMemberKey& key, std::span<const ElementIdx> members) {
  if (members.empty()) return false;
  if (!table_.keys_.empty() && !(table_.keys_.back() < key)) return StorageError::invalid();
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!(members[i - 1] < members[i])) return StorageError::invalid();
  }
  return table_.push_entry(key, members);
}

Indexed<bool> ScopeMemberTableBuilder::append_own_keys(const ScopeMemberTable& from, ElementIdx from_scope,
                                                       ElementIdx to_scope) {
  const auto [first, last] = from.scope_bounds(from_scope);
  return append_run(from, first, last, to_scope);
}

Indexed<bool> ScopeMemberTableBuilder::append_scope(const ScopeMemberTable& from, ElementIdx from_scope,
                                                    ElementIdx to_scope) {
  ScopeEntries::Run runs[ScopeEntries::kMaxRuns] = {};
  const std::size_t count = from.layer_runs(from_scope, runs);
  if (count > 1 && from.has_own_keys(from_scope)) {
    // Keys of its own beside a leader's run: the entries merged in name
    // order, the own keys hiding the run's.
    bool any = false;
    for (const ScopeEntry entry : ScopeEntries(std::span<const ScopeEntries::Run>(runs, count))) {
      const ScopeMemberKey key = ScopeMemberKey::of(to_scope, entry.name);
      if (!table_.keys_.empty() && !(table_.keys_.back() < key)) return StorageError::invalid();
      auto pushed = table_.push_entry(key, entry.members);
      if (!pushed.ok()) return pushed.error();
      any = any || pushed.value();
    }
    return any;
  }
  bool any = false;
  for (std::size_t r = 0; r < count; ++r) {
    auto appended = append_run(from, runs[r].at, runs[r].end, to_scope);
    if (!appended.ok()) return appended.error();
    any = any || appended.value();
  }
  return any;
}

Indexed<bool> ScopeMemberTableBuilder::append_run(const ScopeMemberTable& from, std::uint32_t first,
                                                  std::uint32_t last, ElementIdx to_scope) {
  if (first == last) return false;
  if (!table_.keys_.empty() && !(table_.keys_.back() < ScopeMemberKey::of(to_scope, from.keys_[first].name))) {
    return StorageError::invalid();
  }
  // The scope's keys ascend by name: each entry comes after the one
  // before. A lone member's slot is copied as it stands; a run is copied
  // as a new run of this table. An entry whose run does not fit is left
  // out.
  bool any = false;
  for (std::uint32_t k = first; k < last; ++k) {
    const ScopeMemberKey key = ScopeMemberKey::of(to_scope, from.keys_[k].name);
    const ElementIdx slot = from.slots_[k];
    if (slot < ScopeMemberTable::kRunSlot) {
      table_.keys_.push_back(key);
      table_.slots_.push_back(slot);
      any = true;
      continue;
    }
    auto pushed = table_.push_entry(key, from.members_at(k));
    if (!pushed.ok()) return pushed.error();
    any = any || pushed.value();
  }
  return any;
}

Indexed<bool> ScopeMemberTableBuilder::append_keys(const ScopeMemberTable& from, std::uint32_t first,
                                                   std::uint32_t last) {
  const std::vector<ScopeMemberKey>& from_keys = from.keys_.get();
  const std::vector<ElementIdx>& from_slots = from.slots_.get();
  if (first > last || last > from_keys.size() || last > from_slots.size()) return StorageError::invalid();
  if (first == last) return false;
  if (!table_.keys_.empty() && !(table_.keys_.back() < from_keys[first])) return StorageError::invalid();
  // As in `append_scope`, with the keys as they stand: each stretch of lone
  // members' slots is copied in one block, and a key with a run gets a new
  // run of this table. A stretch is thousands of keys.
  std::vector<ScopeMemberKey>& keys = table_.keys_.writable();
  std::vector<ElementIdx>& slots = table_.slots_.writable();
  const ElementIdx* slot_rows = from_slots.data();
  bool any = false;
  for (std::uint32_t k = first; k < last;) {
    const std::uint32_t end = lone_slots_end(slot_rows, k, last);
    if (end > k) {
      keys.insert(keys.end(), from_keys.begin() + k, from_keys.begin() + end);
      slots.insert(slots.end(), from_slots.begin() + k, from_slots.begin() + end);
      any = true;
      k = end;
      continue;
    }
    auto pushed = table_.push_entry(from_keys[k], from.members_at(k));
    if (!pushed.ok()) return pushed.error();
    any = any || pushed.value();
    ++k;
  }
  return any;
}

Indexed<bool> ScopeMemberTableBuilder::lend(ElementIdx scope, std::span<const Lender> lenders,
                                            const std::shared_ptr<const ScopeMemberTable>& lent) {
  if (lent == nullptr || lent->base_ != nullptr || lenders.empty() || lenders.size() > 2) {
    return StorageError::invalid();
  }
  if (table_.lent_ == nullptr) {
    table_.lent_ = lent;
  } else if (table_.lent_ != lent) {
    return StorageError::invalid();
  }
  ScopeMemberTable::Loan loan;
  loan.scope_code = ScopeMemberKey::of(scope, 0).scope_code;
  if (!table_.loans_.empty() && !(table_.loans_.back().scope_code < loan.scope_code)) return StorageError::invalid();
  for (std::size_t j = 0; j < lenders.size(); ++j) {
    const Lender& lender = lenders[j];
    if (lender.own_scope == ScopeMemberTable::kNoScope || lender.inherited_scope == ScopeMemberTable::kNoScope) {
      return StorageError::invalid();
    }
    loan.own_scope[j] = lender.own_scope;
    loan.inherited_scope[j] = lender.inherited_scope ? *lender.inherited_scope : ScopeMemberTable::kNoScope;
  }
  table_.loans_.push_back(loan);
  return true;
}

Indexed<bool> ScopeMemberTableBuilder::lend_as(const ScopeMemberTable& from, ElementIdx from_scope,
                                               ElementIdx to_scope) {
  const ScopeMemberTable::Loan* loan = from.loan_of(ScopeMemberKey::of(from_scope, 0).scope_code);
  if (loan == nullptr) return false;
  Lender lenders[2];
  std::size_t count = 0;
  for (std::size_t j = 0; j < 2 && loan->own_scope[j] != ScopeMemberTable::kNoScope; ++j) {
    lenders[count++] = Lender{loan->own_scope[j], loan->inherited_scope[j] == ScopeMemberTable::kNoScope
                                                      ? std::nullopt
                                                      : std::optional<ElementIdx>(loan->inherited_scope[j])};
  }
  auto lent = lend(to_scope, std::span<const Lender>(lenders, count), from.lent_);
  if (lent.ok() && joins_ == nullptr) joins_ = from.joins_;
  return lent;
}

Indexed<bool> ScopeMemberTableBuilder::share_prefix(ElementIdx scope, ElementIdx leader, std::uint32_t count,
                                                    std::uint32_t skip, std::uint32_t head) {
  ScopeMemberTable::Prefix prefix;
  prefix.scope_code = ScopeMemberKey::of(scope, 0).scope_code;
  prefix.leader = leader;
  prefix.count = count;
  prefix.skip = skip;
  prefix.head = head;
  if (count == 0 || scope == leader || head > skip) return StorageError::invalid();
  if (!table_.prefixes_.empty() && !(table_.prefixes_.back().scope_code < prefix.scope_code)) {
    return StorageError::invalid();
  }
  table_.prefixes_.push_back(prefix);
  prefix_bounds_.emplace_back();
  return true;
}

Indexed<bool> ScopeMemberTableBuilder::share_prefix_below(ElementIdx scope, ElementIdx leader, NameId bound) {
  auto shared = share_prefix(scope, leader, 1);
  if (!shared.ok()) return shared.error();
  prefix_bounds_.back() = PrefixBound{bound, false};
  return true;
}

Indexed<bool> ScopeMemberTableBuilder::share_keys_from(ElementIdx scope, ElementIdx leader, NameId bound,
                                                       NameId head_bound) {
  if (bound < head_bound) return StorageError::invalid();
  auto shared = share_prefix(scope, leader, 1);
  if (!shared.ok()) return shared.error();
  prefix_bounds_.back() = PrefixBound{bound, true, head_bound};
  return true;
}

Indexed<bool> ScopeMemberTableBuilder::share_prefix_as(const ScopeMemberTable& from, ElementIdx from_scope,
                                                       ElementIdx to_scope) {
  const auto run = from.prefix_run(from_scope);
  if (!run) return false;
  return share_prefix(to_scope, run->leader, run->count, run->skip, run->head);
}

Indexed<bool> ScopeMemberTableBuilder::share_prefixes_of(const ScopeMemberTable& from) {
  for (const ScopeMemberTable::Prefix& prefix : from.prefixes_) {
    auto shared =
        share_prefix(ScopeMemberKey{prefix.scope_code, 0}.scope(), prefix.leader, prefix.count, prefix.skip, prefix.head);
    if (!shared.ok()) return shared.error();
  }
  return !from.prefixes_.empty();
}

Indexed<ScopeMemberTable> ScopeMemberTableBuilder::finish(std::shared_ptr<const ScopeMemberTable> base) && {
  if (base == nullptr && !table_.loans_.empty()) return StorageError::invalid();
  // Each prefix reads a run of its leader's keys, now in place: where it
  // starts is found once.
  if (!table_.prefixes_.empty()) {
    std::vector<ScopeMemberTable::Prefix>& prefixes = table_.prefixes_.writable();
    const std::vector<ScopeMemberKey>& keys = table_.keys_.get();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
      ScopeMemberTable::Prefix prefix = prefixes[i];
      const auto [first, last] = table_.scope_bounds(prefix.leader);
      if (const std::optional<PrefixBound> bound = prefix_bounds_[i]) {
        const auto below = std::partition_point(keys.begin() + first, keys.begin() + last,
                                                [&](const ScopeMemberKey& key) { return key.name < bound->name; });
        const auto at = static_cast<std::uint32_t>(below - (keys.begin() + first));
        prefix.skip = bound->from ? at : 0;
        prefix.count = bound->from ? last - first - at : at;
        if (bound->from && bound->head != 0) {
          const auto head_end = std::partition_point(keys.begin() + first, below,
                                                     [&](const ScopeMemberKey& key) { return key.name < bound->head; });
          prefix.head = static_cast<std::uint32_t>(head_end - (keys.begin() + first));
        }
        // No key past the bound: the head alone is a prefix.
        if (prefix.count == 0 && prefix.head != 0) {
          prefix.count = prefix.head;
          prefix.skip = 0;
          prefix.head = 0;
        }
        // No key on the bound's side: the scope reads nothing of the leader.
        if (prefix.count == 0) continue;
      }
      if (last - first < prefix.count || last - first - prefix.count < prefix.skip || prefix.skip < prefix.head) {
        return StorageError::invalid();
      }
      prefix.first = first + prefix.skip;
      prefixes[kept++] = prefix;
    }
    prefixes.resize(kept);
    prefix_bounds_.clear();
  }
  ScopeMemberTable own = std::move(table_);
  // The room was reserved for the most the entries could take.
  own.trim_rows();
  own.restamp();
  if (base == nullptr) return own;
  auto layered = ScopeMemberTable::layer_onto(std::move(base), own);
  if (!layered.ok()) return layered.error();
  if (!own.loans_.empty()) {
    // Loans copied from a table over the same tables read what it gathered.
    if (joins_ != nullptr && joins_->over(own)) {
      own.joins_ = std::move(joins_);
    } else {
      own.joins_ = LoanJoins::over_tables(own.lent_, own.base_);
    }
  }
  return own;
}

Indexed<ScopeMemberTable> concatenate_scope_member_tables(const ScopeMemberTable& front,
                                                         const ScopeMemberTable& back) {
  if (!front.keys_.empty() && !back.keys_.empty() && !(front.keys_.back() < back.keys_.front())) {
    return StorageError::invalid();
  }
  if (front.keys_.size() != front.slots_.size() || back.keys_.size() != back.slots_.size()) {
    return StorageError::invalid();
  }
  if (front.pair_count() + back.pair_count() > UINT32_MAX) return StorageError::capacity();
  for (std::size_t k = 0; k < front.keys_.size(); ++k) {
    if (front.members_at(k).empty()) return StorageError::invalid();
  }
  // The back's prefixes read its keys where they land, after the front's;
  // each scope keeps one.
  const std::vector<ScopeMemberTable::Prefix>& front_prefixes = front.prefixes_.get();
  const std::vector<ScopeMemberTable::Prefix>& back_prefixes = back.prefixes_.get();
  if (!front_prefixes.empty() && !back_prefixes.empty() &&
      !(front_prefixes.back().scope_code < back_prefixes.front().scope_code)) {
    return StorageError::invalid();
  }
  ScopeMemberTable table = front;
  const auto offset = static_cast<std::uint32_t>(front.keys_.size());
  table.keys_.reserve(front.keys_.size() + back.keys_.size());
  table.slots_.reserve(front.slots_.size() + back.slots_.size());
  for (std::size_t k = 0; k < back.keys_.size(); ++k) {
    const auto members = back.members_at(k);
    if (members.empty()) return StorageError::invalid();
    auto pushed = table.push_entry(back.keys_[k], members);
    if (!pushed.ok()) return pushed.error();
  }
  for (ScopeMemberTable::Prefix prefix : back_prefixes) {
    prefix.first += offset;
    table.prefixes_.push_back(prefix);
  }
  table.restamp();
  return table;
}

Indexed<ScopeMemberTable> extend_scope_member_table(ScopeMemberTable table, std::span<const ScopeMemberPair> extra) {
  // Loans are not carried over a rebuild from pairs.
  if (table.loan_count() != 0) return StorageError::invalid();
  const std::size_t keys = table.keys().size();
  // Every key keeps members: a large table is read in parts on the pool.
  constexpr std::size_t kPartKeys = std::size_t{1} << 16;
  const auto failed = index::run_pass_parts(keys, kPartKeys, [&](std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i) {
      if (table.members_at(i).empty()) return false;
    }
    return true;
  });
  if (failed) return StorageError::invalid();
  if (extra.empty()) return table;
  std::vector<ScopeMemberPair> pairs(extra.begin(), extra.end());
  pairs.reserve(pairs.size() + table.pair_count());
  for (std::size_t i = 0; i < keys; ++i) {
    for (const ElementIdx m : table.members_at(i)) pairs.push_back(ScopeMemberPair{table.keys()[i], m});
  }
  // A rebuild from pairs holds every scope's entries as its own: those of a
  // scope reading a leader's run (its head too) merged with its own keys.
  for (const ScopeMemberTable::Prefix& prefix : table.prefixes_) {
    const auto scope = ScopeMemberKey{prefix.scope_code, 0}.scope_element();
    ScopeEntries::Run runs[ScopeEntries::kMaxRuns] = {};
    const std::size_t count = table.layer_runs(scope, runs);
    for (const ScopeEntry entry : ScopeEntries(std::span<const ScopeEntries::Run>(runs, count))) {
      const ScopeMemberKey key{prefix.scope_code, entry.name};
      for (const ElementIdx m : entry.members) pairs.push_back(ScopeMemberPair{key, m});
    }
  }
  std::shared_ptr<const ScopeMemberTable> base = table.base();
  table = ScopeMemberTable();
  return build_layered_scope_member_table(std::move(base), std::move(pairs));
}

bool ScopeMemberTable::same_entries_everywhere(const ScopeMemberTable& a, const ScopeMemberTable& b) noexcept {
  if (a.base_ != b.base_ || a.lent_ != b.lent_) return false;
  // Every scope either layer names: by its keys, its loan or its prefix.
  std::vector<std::uint32_t> codes;
  for (const ScopeMemberTable* table : {&a, &b}) {
    for (const ScopeMemberKey& key : table->keys_) {
      if (codes.empty() || codes.back() != key.scope_code) codes.push_back(key.scope_code);
    }
    for (const Loan& loan : table->loans_) codes.push_back(loan.scope_code);
    for (const Prefix& prefix : table->prefixes_) codes.push_back(prefix.scope_code);
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  // A leader's keys compared once: its prefixes read the same keys in both
  // when its keys are the same.
  // The keys a scope holds in the own layer of both (a leader's, or those
  // a scope holds of its own beside the run it reads).
  const auto same_own_keys = [&](std::optional<ElementIdx> scope) {
    const auto [af, al] = a.scope_bounds(scope);
    const auto [bf, bl] = b.scope_bounds(scope);
    bool same = al - af == bl - bf;
    for (std::uint32_t i = af, j = bf; same && i < al; ++i, ++j) {
      const auto x = a.members_at(i);
      const auto y = b.members_at(j);
      same = a.keys_[i].name == b.keys_[j].name && std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    return same;
  };
  std::unordered_map<ElementIdx, bool> leaders;
  const auto same_keys_of = [&](ElementIdx leader) {
    const auto [it, fresh] = leaders.try_emplace(leader, false);
    if (fresh) it->second = same_own_keys(leader);
    return it->second;
  };
  try {
    for (const std::uint32_t code : codes) {
      const auto scope = ScopeMemberKey{code, 0}.scope_element();
      const Prefix* p = a.prefix_of(code);
      const Prefix* q = b.prefix_of(code);
      const Loan* l = a.loan_of(code);
      const Loan* m = b.loan_of(code);
      const bool same_loan = (l == nullptr && m == nullptr) || (l != nullptr && m != nullptr && *l == *m);
      if (p != nullptr && q != nullptr && p->leader == q->leader && p->count == q->count && p->skip == q->skip && p->head == q->head &&
          same_loan && same_keys_of(p->leader) && same_own_keys(scope)) {
        continue;
      }
      if (!same_scope_entries(a, scope, b, scope)) return false;
    }
  } catch (...) {
    return false;
  }
  return true;
}

bool reference_keys_equal(std::span<const ScopeMemberKey> a, std::span<const ScopeMemberKey> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool same_scope_entries(const ScopeMemberTable& a, std::optional<ElementIdx> scope_a, const ScopeMemberTable& b,
                        std::optional<ElementIdx> scope_b) {
  if (scope_a == scope_b && a.same_build(b)) return true;
  const ScopeEntries x = a.entries(scope_a);
  const ScopeEntries y = b.entries(scope_b);
  // Rows handed on from one table to the next are read where they lie.
  if (x.same_runs(y)) return true;
  if (const auto p = x.sole_run(), q = y.sole_run(); p && q) {
    // Each side one run of keys (most scopes of a layered table have their
    // keys in one layer): their keys are compared in place, past the keys
    // without members, as the entries would skip them.
    std::uint32_t i = p->at;
    std::uint32_t j = q->at;
    while (true) {
      std::span<const ElementIdx> left;
      std::span<const ElementIdx> right;
      for (; i < p->end && (left = p->table->members_at(i)).empty(); ++i) {
      }
      for (; j < q->end && (right = q->table->members_at(j)).empty(); ++j) {
      }
      if (i == p->end || j == q->end) return i == p->end && j == q->end;
      if (p->table->keys()[i].name != q->table->keys()[j].name ||
          !std::equal(left.begin(), left.end(), right.begin(), right.end())) {
        return false;
      }
      ++i;
      ++j;
    }
  }
  auto i = x.begin();
  auto j = y.begin();
  for (; i != x.end() && j != y.end(); ++i, ++j) {
    const ScopeEntry p = *i;
    const ScopeEntry q = *j;
    if (p.name != q.name || !std::equal(p.members.begin(), p.members.end(), q.members.begin(), q.members.end())) {
      return false;
    }
  }
  return i == x.end() && j == y.end();
}

std::optional<std::vector<ElementIdx>> scopes_with_changed_entries(const ScopeMemberTable& before,
                                                                   const ScopeMemberTable& after) {
  if (before.base() != after.base()) return std::nullopt;
  std::vector<ElementIdx> changed;
  if (before.same_build(after)) return changed;
  const auto mark = [&](const ScopeMemberKey& key) {
    if (key.has_scope() && (changed.empty() || changed.back() != key.scope())) changed.push_back(key.scope());
  };
  const auto& a = before.keys();
  const auto& b = after.keys();
  const std::vector<ElementIdx>& a_slots = before.slots_.get();
  const std::vector<ElementIdx>& b_slots = after.slots_.get();
  // Tables made one from the other hold long stretches of the same keys
  // with the same lone members: such a stretch is passed a block at a
  // time, its keys and slots compared as bytes. Keys with runs are
  // compared by their members.
  constexpr std::size_t kBlock = 16;
  const bool blocks = a_slots.size() == a.size() && b_slots.size() == b.size();
  const auto lone_block = [](const ElementIdx* slots) noexcept {
    ElementIdx any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= slots[k];
    return any < ScopeMemberTable::kRunSlot;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (blocks && a.size() - i >= kBlock && b.size() - j >= kBlock &&
        std::memcmp(a.data() + i, b.data() + j, kBlock * sizeof(ScopeMemberKey)) == 0 &&
        std::memcmp(a_slots.data() + i, b_slots.data() + j, kBlock * sizeof(ElementIdx)) == 0 &&
        lone_block(a_slots.data() + i)) {
      i += kBlock;
      j += kBlock;
      continue;
    }
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      mark(a[i++]);
    } else if (i == a.size() || b[j] < a[i]) {
      mark(b[j++]);
    } else {
      // A lone member is its slot.
      const bool lone = i < a_slots.size() && j < b_slots.size() && a_slots[i] < ScopeMemberTable::kRunSlot &&
                        b_slots[j] < ScopeMemberTable::kRunSlot;
      if (lone) {
        if (a_slots[i] != b_slots[j]) mark(a[i]);
      } else {
        const auto x = before.members_at(i);
        const auto y = after.members_at(j);
        if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) mark(a[i]);
      }
      ++i;
      ++j;
    }
  }
  // A loan given, taken back or changed changes the scope's entries; the
  // marks are then merged into order.
  if (!(before.loans_ == after.loans_) || before.lent_ != after.lent_) {
    const auto mark_loan = [&](const ScopeMemberTable::Loan& loan) { changed.push_back(loan.scope_code - 1); };
    const auto& x = before.loans_.get();
    const auto& y = after.loans_.get();
    std::size_t p = 0;
    std::size_t q = 0;
    const bool same_lender = before.lent_ == after.lent_;
    while (p < x.size() || q < y.size()) {
      if (q == y.size() || (p < x.size() && x[p].scope_code < y[q].scope_code)) {
        mark_loan(x[p++]);
      } else if (p == x.size() || y[q].scope_code < x[p].scope_code) {
        mark_loan(y[q++]);
      } else {
        if (!same_lender || !(x[p] == y[q])) mark_loan(x[p]);
        ++p;
        ++q;
      }
    }
    std::sort(changed.begin(), changed.end());
  }
  // A scope reading a prefix changes with the prefix it reads: when it
  // reads another, or its leader's keys changed (they may have past the
  // prefix alone: such a scope is marked too).
  if (!(before.prefixes_ == after.prefixes_) || !before.prefixes_.empty()) {
    std::sort(changed.begin(), changed.end());
    const std::vector<ElementIdx> leaders_changed = changed;
    const auto mark_prefix = [&](const ScopeMemberTable::Prefix& prefix) { changed.push_back(prefix.scope_code - 1); };
    const auto leader_changed = [&](const ScopeMemberTable::Prefix& prefix) {
      return std::binary_search(leaders_changed.begin(), leaders_changed.end(), prefix.leader);
    };
    const auto& x = before.prefixes_.get();
    const auto& y = after.prefixes_.get();
    std::size_t p = 0;
    std::size_t q = 0;
    while (p < x.size() || q < y.size()) {
      if (q == y.size() || (p < x.size() && x[p].scope_code < y[q].scope_code)) {
        mark_prefix(x[p++]);
      } else if (p == x.size() || y[q].scope_code < x[p].scope_code) {
        mark_prefix(y[q++]);
      } else {
        if (x[p].leader != y[q].leader || x[p].count != y[q].count || x[p].skip != y[q].skip ||
            x[p].head != y[q].head || leader_changed(x[p])) {
          mark_prefix(x[p]);
        }
        ++p;
        ++q;
      }
    }
    std::sort(changed.begin(), changed.end());
  }
  // Keys run in scope order: the marks ascend, a scope seen from both
  // sides may repeat.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

}  // namespace velmar::sysml_resolution::resolve
