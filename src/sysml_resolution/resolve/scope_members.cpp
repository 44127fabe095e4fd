#include "velmar/sysml_resolution/resolve/scope_members.hpp"

#include <algorithm>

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
  const auto first = std::lower_bound(keys.begin(), keys.end(), wanted,
                                      [&](const ScopeMemberKey& k, const auto& w) { return scope_part(k) < w; });
  const auto last = std::upper_bound(first, keys.end(), wanted,
                                     [&](const auto& w, const ScopeMemberKey& k) { return w < scope_part(k); });
  return {static_cast<std::uint32_t>(first - keys.begin()), static_cast<std::uint32_t>(last - keys.begin())};
}

}  // namespace

ScopeEntries::iterator::iterator(const ScopeMemberTable* table, std::uint32_t at, std::uint32_t end) noexcept
    : table_(table), at_(at), end_(end) {
  skip_broken();
}

ScopeEntry ScopeEntries::iterator::operator*() const noexcept {
  return ScopeEntry{table_->keys()[at_].name, table_->members_at(at_)};
}

ScopeEntries::iterator& ScopeEntries::iterator::operator++() noexcept {
  ++at_;
  skip_broken();
  return *this;
}

void ScopeEntries::iterator::skip_broken() noexcept {
  while (at_ < end_ && (at_ >= table_->ranges().size() ||
                        !scope_range_fits(table_->ranges()[at_], table_->members().size()))) {
    ++at_;
  }
}

std::span<const ElementIdx> ScopeMemberTable::members_at(std::size_t i) const noexcept {
  if (i >= ranges_.size() || !scope_range_fits(ranges_[i], members_.size())) return {};
  return std::span<const ElementIdx>(members_.data() + ranges_[i].start, ranges_[i].count);
}

std::span<const ElementIdx> ScopeMemberTable::lookup(std::optional<ElementIdx> scope, NameId name) const noexcept {
  if (keys_.empty()) return {};
  const ScopeMemberKey key = ScopeMemberKey::of(scope, name);
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || !(*it == key)) return {};
  return members_at(static_cast<std::size_t>(it - keys_.begin()));
}

ScopeEntries ScopeMemberTable::entries(std::optional<ElementIdx> scope) const noexcept {
  const auto [first, last] = scope_key_bounds(keys_, scope);
  return ScopeEntries(this, first, last);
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
  if (!std::is_sorted(pairs.begin(), pairs.end(), before)) std::sort(pairs.begin(), pairs.end(), before);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  if (pairs.size() > UINT32_MAX) return StorageError::capacity();
  ScopeMemberTable table;
  table.members_.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size();) {
    std::size_t j = i;
    while (j < pairs.size() && pairs[j].key == pairs[i].key) ++j;
    table.keys_.push_back(pairs[i].key);
    table.ranges_.push_back(
        MemberRange{static_cast<std::uint32_t>(table.members_.size()), static_cast<std::uint32_t>(j - i)});
    for (std::size_t k = i; k < j; ++k) table.members_.push_back(pairs[k].member);
    i = j;
  }
  return table;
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
  return table;
}

Indexed<ScopeMemberTable> extend_scope_member_table(ScopeMemberTable table, std::span<const ScopeMemberPair> extra) {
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
  table = ScopeMemberTable();
  return build_scope_member_table(std::move(pairs));
}

bool reference_keys_equal(std::span<const ScopeMemberKey> a, std::span<const ScopeMemberKey> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace velmar::sysml_resolution::resolve
