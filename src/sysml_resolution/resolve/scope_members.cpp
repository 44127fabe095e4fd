#include "velmar/sysml_resolution/resolve/scope_members.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace velmar::sysml_resolution::resolve {

namespace {

// Whether the range fits inside `count` members.
bool scope_range_fits(const MemberRange& range, std::size_t count) noexcept {
  const std::uint64_t end = std::uint64_t{range.start} + range.count;
  return end <= UINT32_MAX && end <= count;
}

// The position of the first key whose scope part is not below the given one,
// and of the first whose scope part is above it.
std::pair<std::uint32_t, std::uint32_t> scope_key_bounds(const std::vector<ScopeMemberKey>& keys,
                                                         std::optional<ElementIdx> scope) noexcept {
  const auto scope_part = [](const ScopeMemberKey& key) {
    return std::pair<std::uint32_t, ElementIdx>(key.has_scope != 0 ? 1 : 0, key.has_scope != 0 ? key.scope : 0);
  };
  const std::pair<std::uint32_t, ElementIdx> wanted(scope ? 1 : 0, scope.value_or(0));
  // A layer's keys often lie wholly on one side of the scope (a workspace
  // scope asked of the library's layer, a library scope of the workspace's
  // layer): its run is then empty without a search.
  const auto size = static_cast<std::uint32_t>(keys.size());
  if (keys.empty() || scope_part(keys.back()) < wanted) return {size, size};
  if (wanted < scope_part(keys.front())) return {0, 0};
  const auto first = std::lower_bound(keys.begin(), keys.end(), wanted,
                                      [&](const ScopeMemberKey& k, const auto& w) { return scope_part(k) < w; });
  const auto last = std::upper_bound(first, keys.end(), wanted,
                                     [&](const auto& w, const ScopeMemberKey& k) { return w < scope_part(k); });
  return {static_cast<std::uint32_t>(first - keys.begin()), static_cast<std::uint32_t>(last - keys.begin())};
}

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

ScopeEntries::iterator::iterator(const ScopeMemberTable* table, std::uint32_t at, std::uint32_t end,
                                 const ScopeMemberTable* base, std::uint32_t base_at, std::uint32_t base_end) noexcept
    : table_(table), at_(at), end_(end), base_(base), base_at_(base_at), base_end_(base_end) {
  skip_broken();
}

bool ScopeEntries::iterator::from_base() const noexcept {
  if (base_at_ >= base_end_) return false;
  if (at_ >= end_) return true;
  return base_->keys()[base_at_].name < table_->keys()[at_].name;
}

ScopeEntry ScopeEntries::iterator::operator*() const noexcept {
  if (from_base()) return ScopeEntry{base_->keys()[base_at_].name, base_->members_at(base_at_)};
  return ScopeEntry{table_->keys()[at_].name, table_->members_at(at_)};
}

ScopeEntries::iterator& ScopeEntries::iterator::operator++() noexcept {
  if (from_base()) {
    ++base_at_;
  } else {
    // The table's entry hides the base's entry of the same name.
    if (base_at_ < base_end_ && base_->keys()[base_at_].name == table_->keys()[at_].name) ++base_at_;
    ++at_;
  }
  skip_broken();
  return *this;
}

void ScopeEntries::iterator::skip_broken() noexcept {
  while (at_ < end_ && (at_ >= table_->ranges().size() ||
                        !scope_range_fits(table_->ranges()[at_], table_->members().size()))) {
    ++at_;
  }
  while (base_at_ < base_end_ && (base_at_ >= base_->ranges().size() ||
                                  !scope_range_fits(base_->ranges()[base_at_], base_->members().size()))) {
    ++base_at_;
  }
}

void ScopeMemberTable::restamp() noexcept {
  static std::atomic<std::uint64_t> next{0};
  stamp_ = next.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::span<const ElementIdx> ScopeMemberTable::members_at(std::size_t i) const noexcept {
  if (i >= ranges_.size() || !scope_range_fits(ranges_[i], members_.size())) return {};
  return std::span<const ElementIdx>(members_.data() + ranges_[i].start, ranges_[i].count);
}

std::span<const ElementIdx> ScopeMemberTable::own_lookup(const ScopeMemberKey& key) const noexcept {
  // A layer keyed by later scopes than `key` (a workspace's over its
  // library's, or the library's when the key is a workspace scope) holds
  // nothing for it: answered without the search.
  if (keys_.empty() || keys_.back() < key || key < keys_.front()) return {};
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || !(*it == key)) return {};
  return members_at(static_cast<std::size_t>(it - keys_.begin()));
}

std::span<const ElementIdx> ScopeMemberTable::lookup(std::optional<ElementIdx> scope, NameId name) const noexcept {
  const ScopeMemberKey key = ScopeMemberKey::of(scope, name);
  const auto own = own_lookup(key);
  if (!own.empty() || base_ == nullptr) return own;
  return base_->own_lookup(key);
}

ScopeEntries ScopeMemberTable::entries(std::optional<ElementIdx> scope) const noexcept {
  const auto [first, last] = scope_key_bounds(keys_, scope);
  if (base_ == nullptr) return ScopeEntries(this, first, last);
  const auto [base_first, base_last] = scope_key_bounds(base_->keys_, scope);
  return ScopeEntries(this, first, last, base_.get(), base_first, base_last);
}

ScopeMemberTable ScopeMemberTable::flattened() const {
  if (base_ == nullptr) return *this;
  std::vector<ScopeMemberPair> pairs;
  pairs.reserve(members_.size() + base_->members_.size());
  for (const ScopeMemberTable* layer : {base_.get(), this}) {
    for (std::size_t k = 0; k < layer->keys_.size(); ++k) {
      for (const ElementIdx m : layer->members_at(k)) pairs.push_back(ScopeMemberPair{layer->keys_[k], m});
    }
  }
  auto built = build_scope_member_table(std::move(pairs));
  return built.ok() ? std::move(built).value() : ScopeMemberTable();
}

Indexed<ScopeMemberTable> build_scope_member_table(std::vector<ScopeMemberPair> pairs) {
  for (ScopeMemberPair& pair : pairs) {
    if (pair.key.has_scope == 0) pair.key.scope = 0;
    else pair.key.has_scope = 1;
  }
  // Key order, then member: (presence, scope) and (name, member) packed in
  // two words (the scope of a root key is 0 by now). Pairs often come in
  // order already.
  const auto before = [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
    const std::uint64_t ha = (std::uint64_t{a.key.has_scope} << 32) | a.key.scope;
    const std::uint64_t hb = (std::uint64_t{b.key.has_scope} << 32) | b.key.scope;
    if (ha != hb) return ha < hb;
    return ((std::uint64_t{a.key.name} << 32) | a.member) < ((std::uint64_t{b.key.name} << 32) | b.member);
  };
  sort_by_runs(pairs, before);
  // One pass over the ordered pairs: a key's run ends where the key
  // changes, and a member equal to the one before it repeats a pair. Keys
  // are normalised, so their fields compare directly.
  const auto same_key = [](const ScopeMemberKey& a, const ScopeMemberKey& b) {
    return a.has_scope == b.has_scope && a.scope == b.scope && a.name == b.name;
  };
  // Room for exactly the keys: tables this large are kept through the
  // iterations, where a doubled buffer would stay half empty.
  std::size_t keys = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) keys += i == 0 || !same_key(pairs[i].key, pairs[i - 1].key) ? 1 : 0;
  ScopeMemberTable table;
  table.keys_.reserve(keys);
  table.ranges_.reserve(keys);
  table.members_.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size();) {
    const ScopeMemberKey& key = pairs[i].key;
    const std::size_t start = table.members_.size();
    table.members_.push_back(pairs[i].member);
    std::size_t j = i + 1;
    for (; j < pairs.size() && same_key(pairs[j].key, key); ++j) {
      if (pairs[j].member != pairs[j - 1].member) table.members_.push_back(pairs[j].member);
    }
    if (table.members_.size() > UINT32_MAX) return StorageError::capacity();
    table.keys_.push_back(key);
    table.ranges_.push_back(MemberRange{static_cast<std::uint32_t>(start),
                                        static_cast<std::uint32_t>(table.members_.size() - start)});
    i = j;
  }
  table.restamp();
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
    merged.keys_.reserve(own.keys_.size());
    merged.ranges_.reserve(own.ranges_.size());
    merged.members_.reserve(own.members_.size());
    std::vector<ElementIdx> run;
    for (std::size_t k = 0; k < own.keys_.size(); ++k) {
      const auto mine = own.members_at(k);
      const auto theirs =
          base->keys_.back() < own.keys_[k] ? std::span<const ElementIdx>() : base->own_lookup(own.keys_[k]);
      run.clear();
      std::set_union(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(run));
      if (merged.members_.size() + run.size() > UINT32_MAX) return StorageError::capacity();
      merged.keys_.push_back(own.keys_[k]);
      merged.ranges_.push_back(MemberRange{static_cast<std::uint32_t>(merged.members_.size()),
                                           static_cast<std::uint32_t>(run.size())});
      merged.members_.insert(merged.members_.end(), run.begin(), run.end());
    }
    merged.members_.trim();
    own = std::move(merged);
  }
  own.base_ = std::move(base);
  own.restamp();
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

void ScopeMemberTableBuilder::reserve(std::size_t keys, std::size_t members) {
  table_.keys_.reserve(keys);
  table_.ranges_.reserve(keys);
  table_.members_.reserve(members);
}

Indexed<bool> ScopeMemberTableBuilder::append(const ScopeMemberKey& key, std::span<const ElementIdx> members) {
  if (members.empty()) return false;
  ScopeMemberKey normal = key;
  if (normal.has_scope == 0) normal.scope = 0;
  else normal.has_scope = 1;
  if (!table_.keys_.empty() && !(table_.keys_.back() < normal)) return StorageError::invalid();
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!(members[i - 1] < members[i])) return StorageError::invalid();
  }
  if (table_.members_.size() + members.size() > UINT32_MAX) return StorageError::capacity();
  table_.keys_.push_back(normal);
  table_.ranges_.push_back(MemberRange{static_cast<std::uint32_t>(table_.members_.size()),
                                       static_cast<std::uint32_t>(members.size())});
  table_.members_.insert(table_.members_.end(), members.begin(), members.end());
  return true;
}

Indexed<bool> ScopeMemberTableBuilder::append_scope(const ScopeMemberTable& from, ElementIdx from_scope,
                                                    ElementIdx to_scope) {
  const auto [first, last] = scope_key_bounds(from.keys_, from_scope);
  if (first == last || last > from.ranges_.size()) return false;
  // The ranges of a table tile its members in key order: the scope's
  // members are one block. A run that does not (a broken range) is copied
  // entry by entry, which skips what does not fit.
  bool block = true;
  for (std::uint32_t k = first; k < last && block; ++k) {
    block = from.ranges_[k].count > 0 && scope_range_fits(from.ranges_[k], from.members_.size()) &&
            (k == first || from.ranges_[k].start == from.ranges_[k - 1].start + from.ranges_[k - 1].count);
  }
  if (!block) {
    bool any = false;
    for (std::uint32_t k = first; k < last; ++k) {
      auto appended = append(ScopeMemberKey::of(to_scope, from.keys_[k].name), from.members_at(k));
      if (!appended.ok()) return appended.error();
      any = any || appended.value();
    }
    return any;
  }
  if (!table_.keys_.empty() && !(table_.keys_.back() < ScopeMemberKey::of(to_scope, from.keys_[first].name))) {
    return StorageError::invalid();
  }
  const std::uint32_t begin = from.ranges_[first].start;
  const std::uint32_t end = from.ranges_[last - 1].start + from.ranges_[last - 1].count;
  if (table_.members_.size() + (end - begin) > UINT32_MAX) return StorageError::capacity();
  const auto at = static_cast<std::uint32_t>(table_.members_.size());
  for (std::uint32_t k = first; k < last; ++k) {
    table_.keys_.push_back(ScopeMemberKey{1, to_scope, from.keys_[k].name});
    table_.ranges_.push_back(MemberRange{from.ranges_[k].start - begin + at, from.ranges_[k].count});
  }
  table_.members_.insert(table_.members_.end(), from.members_.begin() + begin, from.members_.begin() + end);
  return true;
}

Indexed<bool> ScopeMemberTableBuilder::append_keys(const ScopeMemberTable& from, std::uint32_t first,
                                                   std::uint32_t last) {
  if (first > last || last > from.keys_.size() || last > from.ranges_.size()) return StorageError::invalid();
  if (first == last) return false;
  if (!table_.keys_.empty() && !(table_.keys_.back() < from.keys_[first])) return StorageError::invalid();
  // As in `append_scope`: members tiled in key order are one block, and a
  // run that is not is copied entry by entry. A run is thousands of keys:
  // the rows are read as the vectors they are.
  const std::vector<MemberRange>& from_ranges = from.ranges_.get();
  const std::size_t member_count = from.members_.size();
  bool block = true;
  for (std::uint32_t k = first; k < last && block; ++k) {
    block = from_ranges[k].count > 0 && scope_range_fits(from_ranges[k], member_count) &&
            (k == first || from_ranges[k].start == from_ranges[k - 1].start + from_ranges[k - 1].count);
  }
  if (!block) {
    bool any = false;
    for (std::uint32_t k = first; k < last; ++k) {
      auto appended = append(from.keys_[k], from.members_at(k));
      if (!appended.ok()) return appended.error();
      any = any || appended.value();
    }
    return any;
  }
  const std::uint32_t begin = from_ranges[first].start;
  const std::uint32_t end = from_ranges[last - 1].start + from_ranges[last - 1].count;
  if (table_.members_.size() + (end - begin) > UINT32_MAX) return StorageError::capacity();
  const auto at = static_cast<std::uint32_t>(table_.members_.size());
  table_.keys_.insert(table_.keys_.end(), from.keys_.begin() + first, from.keys_.begin() + last);
  // The ranges move with their members: shifted here, written in one go.
  std::vector<MemberRange> ranges(from_ranges.begin() + first, from_ranges.begin() + last);
  for (MemberRange& range : ranges) range.start = range.start - begin + at;
  table_.ranges_.insert(table_.ranges_.end(), ranges.begin(), ranges.end());
  table_.members_.insert(table_.members_.end(), from.members_.begin() + begin, from.members_.begin() + end);
  return true;
}

Indexed<ScopeMemberTable> ScopeMemberTableBuilder::finish(std::shared_ptr<const ScopeMemberTable> base) && {
  ScopeMemberTable own = std::move(table_);
  // The room was reserved for the most the entries could take.
  own.keys_.trim();
  own.ranges_.trim();
  own.members_.trim();
  own.restamp();
  if (base == nullptr) return own;
  auto layered = ScopeMemberTable::layer_onto(std::move(base), own);
  if (!layered.ok()) return layered.error();
  return own;
}

Indexed<ScopeMemberTable> concatenate_scope_member_tables(const ScopeMemberTable& front,
                                                         const ScopeMemberTable& back) {
  if (!front.keys_.empty() && !back.keys_.empty() && !(front.keys_.back() < back.keys_.front())) {
    return StorageError::invalid();
  }
  if (front.keys_.size() != front.ranges_.size() || back.keys_.size() != back.ranges_.size()) {
    return StorageError::invalid();
  }
  if (front.members_.size() + back.members_.size() > UINT32_MAX) return StorageError::capacity();
  for (const MemberRange& range : front.ranges_) {
    if (!scope_range_fits(range, front.members_.size())) return StorageError::invalid();
  }
  ScopeMemberTable table = front;
  const auto shift = static_cast<std::uint32_t>(front.members_.size());
  table.keys_.insert(table.keys_.end(), back.keys_.begin(), back.keys_.end());
  table.ranges_.reserve(table.ranges_.size() + back.ranges_.size());
  for (const MemberRange& range : back.ranges_) {
    if (!scope_range_fits(range, back.members_.size())) return StorageError::invalid();
    table.ranges_.push_back(MemberRange{range.start + shift, range.count});
  }
  table.members_.insert(table.members_.end(), back.members_.begin(), back.members_.end());
  table.restamp();
  return table;
}

Indexed<ScopeMemberTable> extend_scope_member_table(ScopeMemberTable table, std::span<const ScopeMemberPair> extra) {
  if (extra.empty()) {
    for (const MemberRange& range : table.ranges()) {
      if (!scope_range_fits(range, table.members().size())) return StorageError::invalid();
    }
    return table;
  }
  std::vector<ScopeMemberPair> pairs(extra.begin(), extra.end());
  const std::size_t keys = std::min(table.keys().size(), table.ranges().size());
  pairs.reserve(pairs.size() + table.members().size());
  for (std::size_t i = 0; i < keys; ++i) {
    const MemberRange& range = table.ranges()[i];
    if (!scope_range_fits(range, table.members().size())) return StorageError::invalid();
    for (std::uint32_t k = 0; k < range.count; ++k) {
      pairs.push_back(ScopeMemberPair{table.keys()[i], table.members()[range.start + k]});
    }
  }
  std::shared_ptr<const ScopeMemberTable> base = table.base();
  table = ScopeMemberTable();
  return build_layered_scope_member_table(std::move(base), std::move(pairs));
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
    if (key.has_scope != 0 && (changed.empty() || changed.back() != key.scope)) changed.push_back(key.scope);
  };
  const auto& a = before.keys();
  const auto& b = after.keys();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      mark(a[i++]);
    } else if (i == a.size() || b[j] < a[i]) {
      mark(b[j++]);
    } else {
      const auto x = before.members_at(i);
      const auto y = after.members_at(j);
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) mark(a[i]);
      ++i;
      ++j;
    }
  }
  // Keys run in scope order: the marks ascend, a scope seen from both
  // sides may repeat.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

}  // namespace velmar::sysml_resolution::resolve
