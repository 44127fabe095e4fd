#include "resolve/imports.hpp"

#include "core/pass_collection.hpp"
#include "resolve/work_lists.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velmar::sysml_resolution::resolve {

using lower::ReferenceKind;

bool import_is_recursive(const lower::ReferenceRow& row) noexcept {
  if (row.kind == ReferenceKind::ViewExpose) return row.import_detail[1] != 0;
  return row.import_detail[0] != 0;
}

bool import_is_all(const lower::ReferenceRow& row) noexcept {
  // An expose makes every exposed member visible in its view, whatever the
  // member's declared visibility.
  return row.kind == ReferenceKind::ViewExpose || row.import_detail[2] != 0;
}

std::uint8_t reference_classification(const lower::ReferenceRow& row) noexcept {
  switch (row.kind) {
    case ReferenceKind::NamespaceImport:
      return row.import_detail[1] != 0 ? 1 : 255;
    case ReferenceKind::MembershipImport:
      if (row.import_detail[0] != 0) return 1;
      return row.import_detail[1] != 0 ? 255 : 0;
    case ReferenceKind::ViewExpose:
      return 0;
    default:
      return 255;
  }
}

namespace {

// A namespace's children in document, declaration and index order.
void sort_child_namespaces(lower::LayeredView<lower::ElementRow> elements, std::vector<ElementIdx>& list) {
  std::sort(list.begin(), list.end(), [&](ElementIdx a, ElementIdx b) {
    const lower::ElementRow& x = elements[a];
    const lower::ElementRow& y = elements[b];
    if (x.document != y.document) return x.document < y.document;
    if (x.span.offset != y.span.offset) return x.span.offset < y.span.offset;
    return a < b;
  });
}

}  // namespace

std::vector<std::vector<ElementIdx>> child_namespace_lists(lower::LayeredView<lower::ElementRow> elements,
                                                           lower::LayeredView<MembershipInfo> membership, bool all) {
  // Each counted element's owner is found first and the owners' children
  // counted, so that every list is made once at its size.
  constexpr ElementIdx kUncounted = ~ElementIdx{0};
  const std::size_t n = elements.size();
  std::vector<ElementIdx> owners(n, kUncounted);
  std::vector<std::uint32_t> counts(n, 0);
  for (ElementIdx e = 0; e < n; ++e) {
    const lower::ElementRow& row = elements[e];
    if (!row.owner || *row.owner >= n) continue;
    if (!lower::element_kind_matches(MemberKindFilter::Namespaces, row.kind)) continue;
    if (!all && (e >= membership.size() || !membership[e].is_public())) continue;
    owners[e] = *row.owner;
    ++counts[*row.owner];
  }
  std::vector<std::vector<ElementIdx>> lists(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (counts[i] != 0) lists[i].reserve(counts[i]);
  }
  for (ElementIdx e = 0; e < n; ++e) {
    if (owners[e] != kUncounted) lists[owners[e]].push_back(e);
  }
  for (auto& list : lists) {
    if (list.size() > 1) sort_child_namespaces(elements, list);
  }
  return lists;
}

// The owned namespaces of the elements from `first` on (public ones unless
// `all`), as runs in `child_namespace_lists` order: counted per owner, then
// placed, then each run sorted, instead of a list per element. An element
// owned by one before `first` (a member of a layer's frozen package) is in
// no run: the frozen owner's list is the layer's.
ChildNamespaceRuns child_namespace_runs(lower::LayeredView<lower::ElementRow> elements,
                                        lower::LayeredView<MembershipInfo> membership, bool all, ElementIdx first) {
  const auto counted = [&](ElementIdx e) -> std::optional<ElementIdx> {
    const lower::ElementRow& row = elements[e];
    if (!row.owner || *row.owner >= elements.size() || *row.owner < first) return std::nullopt;
    if (!lower::element_kind_matches(MemberKindFilter::Namespaces, row.kind)) return std::nullopt;
    if (!all && (e >= membership.size() || !membership[e].is_public())) return std::nullopt;
    return *row.owner - first;
  };
  // Each element's counted owner is found on the pool, in parts of this
  // many elements; the runs are then counted and placed in element order.
  constexpr std::size_t kPartElements = std::size_t{1} << 14;
  constexpr ElementIdx kUncounted = ~ElementIdx{0};
  const std::size_t count = elements.size() - first;
  std::vector<ElementIdx> owners(count, kUncounted);
  (void)index::run_pass_parts(count, kPartElements, [&](std::size_t from, std::size_t end) {
    for (std::size_t k = from; k < end; ++k) {
      if (const auto owner = counted(first + static_cast<ElementIdx>(k))) owners[k] = *owner;
    }
    return true;
  });
  ChildNamespaceRuns runs;
  runs.starts.assign(count + 1, 0);
  for (const ElementIdx owner : owners) {
    if (owner != kUncounted) ++runs.starts[owner + 1];
  }
  for (std::size_t i = 1; i < runs.starts.size(); ++i) runs.starts[i] += runs.starts[i - 1];
  runs.children.resize(runs.starts.back());
  std::vector<std::uint32_t> next(runs.starts.begin(), runs.starts.end() - 1);
  for (std::size_t k = 0; k < count; ++k) {
    if (owners[k] != kUncounted) runs.children[next[owners[k]]++] = first + static_cast<ElementIdx>(k);
  }
  (void)index::run_pass_parts(count, kPartElements, [&](std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i) {
      const auto begin = runs.children.begin() + runs.starts[i];
      const auto last = runs.children.begin() + runs.starts[i + 1];
      if (last - begin < 2) continue;
      std::sort(begin, last, [&](ElementIdx a, ElementIdx b) {
        const lower::ElementRow& x = elements[a];
        const lower::ElementRow& y = elements[b];
        if (x.document != y.document) return x.document < y.document;
        if (x.span.offset != y.span.offset) return x.span.offset < y.span.offset;
        return a < b;
      });
    }
    return true;
  });
  return runs;
}

std::unordered_map<ElementIdx, std::vector<ElementIdx>> frozen_owner_lists(
    lower::LayeredView<lower::ElementRow> elements, lower::LayeredView<MembershipInfo> membership, bool all,
    ElementIdx first, const ChildNamespaceRuns& leading) {
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> lists;
  for (ElementIdx e = first; e < elements.size(); ++e) {
    const lower::ElementRow& row = elements[e];
    if (!row.owner || *row.owner >= first) continue;
    if (!lower::element_kind_matches(MemberKindFilter::Namespaces, row.kind)) continue;
    if (!all && (e >= membership.size() || !membership[e].is_public())) continue;
    lists[*row.owner].push_back(e);
  }
  for (auto& [owner, list] : lists) {
    const std::span<const ElementIdx> frozen = owner < leading.size() ? leading.of(owner) : std::span<const ElementIdx>();
    list.insert(list.begin(), frozen.begin(), frozen.end());
    sort_child_namespaces(elements, list);
  }
  return lists;
}

// Depth first from `start`, each namespace once; the visited marks are a
// hash set, so a walk costs what it visits.
std::vector<ElementIdx> nested_namespaces_of(const NamespaceChildren& lists, ElementIdx start) {
  std::vector<ElementIdx> result;
  if (lists.size() == 0) return {start};
  std::unordered_set<ElementIdx> visited;
  std::vector<ElementIdx> stack{start};
  while (!stack.empty()) {
    const ElementIdx at = stack.back();
    stack.pop_back();
    if (at >= lists.size() || !visited.insert(at).second) continue;
    result.push_back(at);
    const std::span<const ElementIdx> children = lists.of(at);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return result;
}

std::vector<ElementIdx> collect_nested_namespaces(const std::vector<std::vector<ElementIdx>>& lists,
                                                  ElementIdx start) {
  return nested_namespaces_of(NamespaceChildren{nullptr, &lists, 0}, start);
}


std::shared_ptr<const ImportContribution> ImportContributionCache::find(std::uint64_t key) const {
  const auto it = entries_.find(key);
  return it != entries_.end() ? it->second.brings : nullptr;
}

const ImportContributionCache::Entry* ImportContributionCache::entry(std::uint64_t key) const {
  const auto it = entries_.find(key);
  return it != entries_.end() ? &it->second : nullptr;
}

void ImportContributionCache::keep(std::uint64_t key, Entry entry) { entries_.insert_or_assign(key, std::move(entry)); }

const ImportContributionCache::Entry* ImportContributionCache::hint(std::uint64_t key) const {
  const auto it = hints_.find(key);
  return it != hints_.end() ? &it->second : nullptr;
}

void ImportContributionCache::clear() noexcept {
  entries_.clear();
  hints_.clear();
  synced_ = false;
  inheritance_.reset();
  origins_.reset();
}


namespace {

// Whether namespaces inherit the same entries in both tables (none in an
// absent one). The namespaces a walk meets share few representatives: each
// pair of rows is compared once.
class SameInheritedMembers {
 public:
  SameInheritedMembers(const InheritanceTable* before, const InheritanceTable* after) noexcept
      : before_(before), after_(after) {}

  [[nodiscard]] bool operator()(ElementIdx ns) {
    const auto a = before_ != nullptr ? before_->representative(ns) : std::nullopt;
    const auto b = after_ != nullptr ? after_->representative(ns) : std::nullopt;
    if (!a || !b) return !a && !b;
    const auto [slot, fresh] = rows_.try_emplace((std::uint64_t{*a} << 32) | *b, true);
    if (fresh) slot->second = same_scope_entries(before_->members, *a, after_->members, *b);
    return slot->second;
  }

 private:
  const InheritanceTable* before_;
  const InheritanceTable* after_;
  std::unordered_map<std::uint64_t, bool> rows_;
};

}  // namespace

void ImportContributionCache::prepare(const ScopeTables& tables, bool same_inheritance) {
  static const ScopeMemberTable empty;
  const ScopeMemberTable& own_all = tables.own_all != nullptr ? *tables.own_all : empty;
  const ScopeMemberTable& own_public = tables.own_public != nullptr ? *tables.own_public : own_all;
  const ScopeMemberTable& imported_all = tables.imported_all != nullptr ? *tables.imported_all : empty;
  const ScopeMemberTable& imported_public = tables.imported_public != nullptr ? *tables.imported_public : empty;
  // A contribution read the own entries of the namespaces it walked and of
  // no other, so only what walked a scope whose own entries differ is out
  // of date. Other own tables (a run names some features after what they
  // redefine, which changes between iterations) still make the next pass
  // gather every import again, in the order that pass chooses; what was
  // gathered before is kept as a hint, which an import that reads only
  // what it read then takes instead of the walk.
  const bool same_own = synced_ && own_all == own_all_ && own_public == own_public_;
  std::optional<std::vector<ElementIdx>> own_changed;
  if (same_own) own_changed.emplace();
  else if (synced_) own_changed = scopes_with_changed_own_entries(own_all, own_public);
  if (!own_changed || imported_all_.base() != imported_all.base() ||
      imported_public_.base() != imported_public.base()) {
    entries_.clear();
    hints_.clear();
  } else {
    if (!same_own) {
      // The entries' nodes move over as they are, without a copy.
      while (!entries_.empty()) {
        auto node = entries_.extract(entries_.begin());
        if (!node.mapped().pure) continue;
        if (const auto it = hints_.find(node.key()); it != hints_.end()) {
          it->second = std::move(node.mapped());
        } else {
          hints_.insert(std::move(node));
        }
      }
      forget_walked(*own_changed);
    }
    // The imports that made the tables tell which scopes can differ without
    // a walk over every entry of both tables.
    if (const auto changed = scopes_with_changed_origins(tables)) {
      forget_walked(*changed, tables.import_origins);
    } else {
      forget_changed(imported_all_, imported_all, imported_public_, imported_public, tables.import_origins);
    }
    if (!same_inheritance) {
      // What a walked namespace inherits, then and now.
      const InheritanceTable* before = inheritance_ ? &*inheritance_ : nullptr;
      const InheritanceTable* after = tables.inheritance;
      // A walk that read inherited rows read them less what the renamed
      // redefinitions took out.
      static const std::vector<RenamedRedefinition> none;
      const bool same_renamed =
          (before != nullptr ? before->renamed : none) == (after != nullptr ? after->renamed : none);
      const auto stale_as_a_whole = [&](const Entry& entry) {
        return entry.inherits && (before == nullptr || !same_renamed);
      };
      // Per namespace: 0 not walked, 1 inherits the same, 2 otherwise, 3
      // not asked yet. The walks of many entries cross the same
      // namespaces: each is asked once, and a mark is one load.
      std::vector<std::uint8_t> same_row;
      std::vector<ElementIdx> asked;
      const auto note = [&](const std::unordered_map<std::uint64_t, Entry>& map) {
        for (const auto& [key, entry] : map) {
          if (stale_as_a_whole(entry)) continue;
          for (const ElementIdx ns : entry.walked) {
            if (ns >= same_row.size()) {
              same_row.resize(std::max<std::size_t>(std::size_t{ns} + 1, 2 * same_row.size()), 0);
            }
            if (same_row[ns] != 0) continue;
            same_row[ns] = 3;
            asked.push_back(ns);
          }
        }
      };
      note(entries_);
      note(hints_);
      // Many namespaces are asked on the pool, in parts that each compare
      // the rows they meet. Fewer are asked as the entries meet them, an
      // entry's walk up to its first namespace that inherits otherwise:
      // the rest of a stale walk is not compared.
      constexpr std::size_t kAskedPerPart = 1024;
      if (asked.size() > kAskedPerPart) {
        (void)index::run_pass_parts(asked.size(), kAskedPerPart, [&](std::size_t from, std::size_t end) {
          SameInheritedMembers same_rows(before, after);
          for (std::size_t k = from; k < end; ++k) same_row[asked[k]] = same_rows(asked[k]) ? 1 : 2;
          return true;
        });
      }
      SameInheritedMembers same_rows(before, after);
      const auto inherits_the_same = [&](ElementIdx ns) {
        if (same_row[ns] == 3) same_row[ns] = same_rows(ns) ? 1 : 2;
        return same_row[ns] == 1;
      };
      const auto stale = [&](const auto& item) {
        const Entry& entry = item.second;
        if (stale_as_a_whole(entry)) return true;
        return !std::all_of(entry.walked.begin(), entry.walked.end(), inherits_the_same);
      };
      std::erase_if(entries_, stale);
      std::erase_if(hints_, stale);
    }
  }
  if (!same_inheritance) {
    if (tables.inheritance != nullptr) inheritance_ = *tables.inheritance;
    else inheritance_.reset();
  }
  synced_ = true;
  own_all_ = own_all;
  own_public_ = own_public;
  imported_all_ = imported_all;
  imported_public_ = imported_public;
  if (tables.import_origins != nullptr) origins_ = *tables.import_origins;
  else origins_.reset();
}

std::optional<std::vector<ElementIdx>> ImportContributionCache::scopes_with_changed_own_entries(
    const ScopeMemberTable& own_all, const ScopeMemberTable& own_public) const {
  auto all = scopes_with_changed_entries(own_all_, own_all);
  auto visible = scopes_with_changed_entries(own_public_, own_public);
  if (!all || !visible) return std::nullopt;
  if (visible->empty()) return all;
  std::vector<ElementIdx> changed;
  std::set_union(all->begin(), all->end(), visible->begin(), visible->end(), std::back_inserter(changed));
  return changed;
}

std::optional<std::vector<ElementIdx>> ImportContributionCache::scopes_with_changed_origins(
    const ScopeTables& tables) const {
  if (!origins_ || tables.import_origins == nullptr) return std::nullopt;
  const ImportOrigins& before = *origins_;
  const ImportOrigins& after = *tables.import_origins;
  // The tables are the imports' contributions and the other members: those
  // must be the same.
  if (!(before.others == after.others)) return std::nullopt;
  const auto contribution = [](const ImportOrigins& origins, ElementIdx e) -> const ImportContribution* {
    const auto it = std::lower_bound(origins.contributions.begin(), origins.contributions.end(), e,
                                     [](const auto& entry, ElementIdx x) { return entry.first < x; });
    return it != origins.contributions.end() && it->first == e ? it->second.get() : nullptr;
  };
  std::vector<ElementIdx> changed;
  const auto mark = [&](const ScopeMemberKey& key) {
    if (key.has_scope()) changed.push_back(key.scope());
  };
  const auto& a = before.importers;
  const auto& b = after.importers;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      mark(a[i++].first);
    } else if (i == a.size() || b[j] < a[i]) {
      mark(b[j++].first);
    } else {
      // The same import of the same scope: its scope keeps its entries while
      // the import brings the same contribution (gathered again, it may
      // hold just what it held; marking it anyway would make what walked
      // the scope be gathered again too, pass after pass).
      const ImportContribution* was = contribution(before, a[i].second);
      const ImportContribution* now = contribution(after, b[j].second);
      if (was != now && (was == nullptr || now == nullptr || !(*was == *now))) mark(a[i].first);
      ++i;
      ++j;
    }
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

void ImportContributionCache::forget_changed(const ScopeMemberTable& before_all, const ScopeMemberTable& after_all,
                                             const ScopeMemberTable& before_public,
                                             const ScopeMemberTable& after_public, const ImportOrigins* now) {
  if (entries_.empty() && hints_.empty()) return;
  auto all = scopes_with_changed_entries(before_all, after_all);
  auto visible = scopes_with_changed_entries(before_public, after_public);
  if (!all || !visible) {
    entries_.clear();
    hints_.clear();
    return;
  }
  std::vector<ElementIdx> changed;
  std::set_union(all->begin(), all->end(), visible->begin(), visible->end(), std::back_inserter(changed));
  forget_walked(changed, now);
}

namespace {

// Whether `now` makes the rows of `read.scope` of just the imports that
// brought what the gather read there, each bringing the same, and of no
// extra member.
bool lent_as_now(const ImportContributionCache::LentRead& read, const ImportOrigins& now) {
  const ScopeMemberKey scope = ScopeMemberKey::of(read.scope, 0);
  const auto& importers = now.importers;
  auto at = std::lower_bound(importers.begin(), importers.end(), std::pair<ScopeMemberKey, ElementIdx>(scope, 0));
  const auto& contributions = now.contributions;
  for (const auto& [origin, brought] : read.imports) {
    if (at == importers.end() || !(at->first == scope) || at->second != origin) return false;
    ++at;
    const auto it = std::lower_bound(contributions.begin(), contributions.end(), origin,
                                     [](const auto& entry, ElementIdx e) { return entry.first < e; });
    if (it == contributions.end() || it->first != origin || it->second == nullptr) return false;
    if (it->second != brought && !(*it->second == *brought)) return false;
  }
  if (at != importers.end() && at->first == scope) return false;
  return now.others.entries(read.scope).empty();
}

}  // namespace

void ImportContributionCache::forget_walked(const std::vector<ElementIdx>& changed, const ImportOrigins* now) {
  if (changed.empty()) return;
  // A mark per scope from the first changed one to the last: each entry
  // then costs the scopes it walked, where a merge with the changed list
  // would cost that whole list for every entry. (The changed scopes of a
  // keystroke lie in its document, past the library and the layer: marks
  // from the first element on would cost what those hold.)
  const auto [lowest, highest] = std::minmax_element(changed.begin(), changed.end());
  const ElementIdx low = *lowest;
  std::vector<std::uint8_t> marks(std::size_t{*highest} - low + 1, 0);
  for (const ElementIdx scope : changed) marks[scope - low] = 1;
  // Per changed scope met in an entry's reads from its pass: whether `now`
  // makes that scope's rows as they were read (asked once per read).
  const auto read_as_now = [&](const Entry& entry, ElementIdx scope) {
    if (now == nullptr) return false;
    const auto it = std::lower_bound(entry.lent.begin(), entry.lent.end(), scope,
                                     [](const LentRead& read, ElementIdx s) { return read.scope < s; });
    return it != entry.lent.end() && it->scope == scope && lent_as_now(*it, *now);
  };
  const auto walked_changed = [&](Entry& entry) {
    bool relent = false;
    for (const ElementIdx scope : entry.walked) {
      if (scope < low || scope - low >= marks.size() || marks[scope - low] == 0) continue;
      if (!read_as_now(entry, scope)) return true;
      relent = true;
    }
    if (relent) {
      // It is what these tables give now.
      entry.kept_as_lent = true;
      entry.pure = true;
    }
    return false;
  };
  for (auto* map : {&entries_, &hints_}) {
    for (auto it = map->begin(); it != map->end();) {
      if (walked_changed(it->second)) it = map->erase(it);
      else ++it;
    }
  }
}

}  // namespace velmar::sysml_resolution::resolve
