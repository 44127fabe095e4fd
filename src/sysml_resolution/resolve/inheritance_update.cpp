// The inherited-member tables made from others: an update of a table after
// its closure changed, the extension of a library's table over later
// elements, the layering of a workspace's rows over a frozen library's, and
// the updates of layered and flat tables that walk only the classes whose
// rows may differ.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "resolve/inheritance_walk.hpp"
#include "resolve/inheritance.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

// The table of every element: the rows of the elements marked in `again`
// from `delta`, the others from `previous` (which may cover only a leading
// part of the elements, none of them marked), with the representatives a
// full build chooses: an element on a cycle represents itself; the others
// share the first element whose component has the same direct supertype
// components. `again` marks every element that reaches, in `after`, one
// whose direct supertypes differ from those `previous` was made for.
Indexed<InheritanceTable> merge_inherited_rows(std::uint32_t n, const InheritanceTable& previous,
                                               const InheritanceTable& delta, const std::vector<std::uint8_t>& again,
                                               const SupertypeClosure& after) {
  InheritanceTable table;
  std::vector<std::optional<ElementIdx>> representatives(n);
  SameSuccessorLists same_lists(after);
  // (representative, the table and representative its entries come from)
  struct EntrySource {
    ElementIdx representative;
    const InheritanceTable* table;
    ElementIdx source;
  };
  std::vector<EntrySource> sources;
  for (ElementIdx e = 0; e < n; ++e) {
    const InheritanceTable& from = again[e] != 0 ? delta : previous;
    const auto own = from.representative(e);
    if (!own) continue;
    const std::uint32_t c = after.component_of(e);
    if (after.component_members(c).size() > 1) {
      representatives[e] = e;
      sources.push_back(EntrySource{e, &from, *own});
      continue;
    }
    // An element that kept its rows and shared an earlier one's, which kept
    // its rows too, shares its representative still: neither reaches an
    // element whose direct supertypes differ, so both lists stand as they
    // were in the table they shared in, equal.
    if (again[e] == 0 && *own != e && again[*own] == 0 && representatives[*own]) {
#ifndef NDEBUG
      if (!shares_with(after, e, *own)) {
        throw index::InternalError("merge_inherited_rows: an element that kept its rows no longer shares their list");
      }
#endif
      representatives[e] = representatives[*own];
      continue;
    }
    // Elements come in index order: the first of a list is the smallest.
    const std::uint32_t first = same_lists.first_like(c);
    if (first == c) sources.push_back(EntrySource{e, &from, *own});
    representatives[e] = after.component_members(first).front();
  }
  table.representatives = representative_list(std::move(representatives), n);

  // The entries of every representative, in key order.
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(previous.members.keys().size() + delta.members.keys().size(),
                   previous.members.pair_count() + delta.members.pair_count());
  std::sort(sources.begin(), sources.end(),
            [](const EntrySource& a, const EntrySource& b) { return a.representative < b.representative; });
  // Representatives that keep their own rows of a flat previous table are
  // most of an update: their rows are handed on in runs.
  StandingRows standing(rows_out, previous.members);
  const bool runs = previous.members.base() == nullptr;
  for (const EntrySource& source : sources) {
    if (runs && source.table == &previous && source.source == source.representative) {
      auto kept = standing.keep(source.representative);
      if (!kept.ok()) return kept.error();
      continue;
    }
    auto flushed = standing.flush();
    if (!flushed.ok()) return flushed.error();
    // A flat table's rows of one scope are one block, copied as it stands.
    if (source.table->members.base() == nullptr) {
      auto lent = rows_out.lend_as(source.table->members, source.source, source.representative);
      if (!lent.ok()) return lent.error();
      auto appended = rows_out.append_scope(source.table->members, source.source, source.representative);
      if (!appended.ok()) return appended.error();
      continue;
    }
    for (const ScopeEntry entry : source.table->members.entries(source.source)) {
      auto appended = rows_out.append(ScopeMemberKey::of(source.representative, entry.name), entry.members);
      if (!appended.ok()) return appended.error();
    }
  }
  auto flushed = standing.flush();
  if (!flushed.ok()) return flushed.error();
  auto built = std::move(rows_out).finish(nullptr);
  if (!built.ok()) return built.error();
  table.members = std::move(built).value();
  return table;
}

// `merge_inherited_rows` over flat tables without loans that follows the
// elements `again` marks (`walked`, ascending) alone: every other element
// keeps its representative and its rows, except that a class whose list a
// walked element now has takes that element as its representative when it
// comes first. The rows of the classes that stand are handed on in the runs
// between the scopes that change, so the work follows the changed elements
// and those runs, not every class. None when a table is layered or lends.
std::optional<Indexed<InheritanceTable>> follow_inherited_changes(std::uint32_t n, const InheritanceTable& previous,
                                                                  const InheritanceTable& delta,
                                                                  const std::vector<std::uint8_t>& again,
                                                                  const std::vector<ElementIdx>& walked,
                                                                  const SupertypeClosure& after) {
  const ScopeMemberTable& rows = previous.members;
  if (rows.base() != nullptr || rows.loan_count() != 0 || delta.members.base() != nullptr ||
      delta.members.loan_count() != 0 || previous.representatives.layered()) {
    return std::nullopt;
  }
  // The walked elements' representatives, set below; every other element's
  // is the previous one (or the one that took its class over).
  std::vector<std::optional<ElementIdx>> walked_representatives(walked.size());
  // A scope whose rows are written anew: its entries in one of the tables.
  struct Written {
    ElementIdx scope;
    const ScopeMemberTable* table;
    ElementIdx source;
  };
  std::vector<Written> written;
  // The walked elements of one list: the first of them (the smallest, as
  // they come ascending), its row in `delta`, and the representative of
  // the class that stands with that list, if any.
  struct Group {
    ElementIdx first;
    ElementIdx delta_row;
    std::optional<ElementIdx> standing;
    ElementIdx representative = 0;
  };
  std::vector<Group> groups;
  constexpr std::uint32_t kNoGroup = UINT32_MAX;
  std::vector<std::uint32_t> group_of(walked.size(), kNoGroup);
  // The scopes of `previous` whose rows are not handed on as they stand.
  std::vector<ElementIdx> dropped;
  SameSuccessorLists same_lists(after);
  // The first successor of every group's list: a standing class with
  // another one has another list, and is not compared.
  std::vector<std::uint8_t> wanted(after.component_count(), 0);
  for (std::size_t i = 0; i < walked.size(); ++i) {
    const ElementIdx e = walked[i];
    if (previous.representatives[e] == e) dropped.push_back(e);
    const auto own = delta.representative(e);
    if (!own) continue;
    const std::uint32_t c = after.component_of(e);
    if (after.component_members(c).size() > 1) {
      walked_representatives[i] = e;
      written.push_back(Written{e, &delta.members, *own});
      continue;
    }
    const auto successors = after.component_successors(c);
    if (successors.empty()) return std::nullopt;
    std::uint32_t& slot = same_lists.value_of_list(c);
    if (slot == SameSuccessorLists::kUnset) {
      slot = static_cast<std::uint32_t>(groups.size());
      groups.push_back(Group{e, *own, std::nullopt});
      wanted[successors.front()] = 1;
    }
    group_of[i] = slot;
  }
  if (!groups.empty()) {
    // The groups' lists by their first successor and length: a standing
    // class whose first successor is wanted is compared with the groups'
    // lists of its successor and length alone (by hash, then list by list)
    // instead of being given to the lists.
    struct GroupList {
      std::uint32_t front;
      std::uint32_t size;
      std::uint64_t hash;
      std::span<const std::uint32_t> successors;
      std::uint32_t group;
    };
    const auto before = [](const GroupList& a, const GroupList& b) {
      return a.front != b.front ? a.front < b.front : a.size < b.size;
    };
    std::vector<GroupList> lists;
    lists.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const auto successors = after.component_successors(after.component_of(groups[g].first));
      lists.push_back(GroupList{successors.front(), static_cast<std::uint32_t>(successors.size()),
                                inheritance_list_hash(successors), successors, static_cast<std::uint32_t>(g)});
    }
    std::sort(lists.begin(), lists.end(), before);
    const auto held = previous.representatives.held();
    for (std::size_t r = 0; r < held.size(); ++r) {
      if (held[r] != r || again[r] != 0) continue;
      const auto e = static_cast<ElementIdx>(r);
      const std::uint32_t c = after.component_of(e);
      if (after.component_members(c).size() > 1) continue;
      const auto successors = after.component_successors(c);
      if (successors.empty() || wanted[successors.front()] == 0) continue;
      const GroupList probe{successors.front(), static_cast<std::uint32_t>(successors.size()), 0, {}, 0};
      const auto [first, last] = std::equal_range(lists.begin(), lists.end(), probe, before);
      if (first == last) continue;
      const std::uint64_t hash = inheritance_list_hash(successors);
      for (auto it = first; it != last; ++it) {
        if (it->hash != hash || !same_component_list(successors, it->successors)) continue;
        Group& group = groups[it->group];
        // Two standing classes never share a list.
        if (group.standing) return std::nullopt;
        group.standing = e;
        break;
      }
    }
  }
  // Each group's representative: the first element with its list.
  std::vector<std::pair<ElementIdx, ElementIdx>> moved;  // (standing, taken over by)
  for (Group& group : groups) {
    group.representative = group.standing ? std::min(group.first, *group.standing) : group.first;
    if (!group.standing) {
      written.push_back(Written{group.representative, &delta.members, group.delta_row});
    } else if (group.representative != *group.standing) {
      moved.emplace_back(*group.standing, group.representative);
      dropped.push_back(*group.standing);
      written.push_back(Written{group.representative, &rows, *group.standing});
    }
  }
  for (std::size_t i = 0; i < walked.size(); ++i) {
    if (group_of[i] != kNoGroup) walked_representatives[i] = groups[group_of[i]].representative;
  }
  // The previous representatives, a class taken over following its new
  // representative, then the walked elements' own.
  std::vector<std::optional<ElementIdx>> representatives = previous.representatives.to_vector();
  if (!moved.empty()) {
    std::sort(moved.begin(), moved.end());
    std::vector<std::uint8_t> was_moved(n, 0);
    for (const auto& [standing, to] : moved) was_moved[standing] = 1;
    for (ElementIdx x = 0; x < n; ++x) {
      auto& representative = representatives[x];
      if (again[x] != 0 || !representative || was_moved[*representative] == 0) continue;
      representative = std::lower_bound(moved.begin(), moved.end(), std::make_pair(*representative, ElementIdx{0}))->second;
    }
  }
  for (std::size_t i = 0; i < walked.size(); ++i) representatives[walked[i]] = walked_representatives[i];
  InheritanceTable table;
  table.representatives = representative_list(std::move(representatives), n);

  // The scopes where the runs of standing rows break, ascending.
  std::vector<ElementIdx> breaks = dropped;
  for (const Written& w : written) breaks.push_back(w.scope);
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  const auto is_break = [&](ElementIdx scope) { return std::binary_search(breaks.begin(), breaks.end(), scope); };
  // A standing scope that reads a prefix of a leader's rows reads it again
  // of the leader when the leader's rows stand too, else of the standing
  // scope reading the longest prefix of it, whose entries are written out.
  std::vector<Written> copied_prefixes;
  struct KeptPrefix {
    ElementIdx scope;
    ElementIdx leader;
    std::uint32_t count;
    std::uint32_t skip;
    std::uint32_t head;
  };
  std::vector<KeptPrefix> kept_prefixes;
  if (rows.prefix_count() != 0) {
    const PrefixLeaders leaders(rows, [&](ElementIdx scope) { return !is_break(scope); });
    for (const ElementIdx scope : previous.members.prefix_scopes()) {
      if (is_break(scope)) continue;
      const auto run = rows.prefix_run(scope);
      if (const auto reads = leaders(scope, *run)) {
        kept_prefixes.push_back(KeptPrefix{scope, reads->leader, reads->count, reads->skip, reads->head});
      } else {
        copied_prefixes.push_back(Written{scope, &rows, scope});
      }
    }
    if (!copied_prefixes.empty()) {
      written.insert(written.end(), copied_prefixes.begin(), copied_prefixes.end());
      for (const Written& w : copied_prefixes) breaks.push_back(w.scope);
      std::sort(breaks.begin(), breaks.end());
    }
  }
  std::sort(written.begin(), written.end(), [](const Written& a, const Written& b) { return a.scope < b.scope; });
  // Whether the rows `leader` has in `table` are its rows here: standing
  // rows of `previous`, or written from `table` as they are.
  const auto leader_rows_here = [&](const ScopeMemberTable* table, ElementIdx leader) {
    if (table == &rows) return !is_break(leader);
    const auto it = std::lower_bound(written.begin(), written.end(), leader,
                                     [](const Written& w, ElementIdx scope) { return w.scope < scope; });
    return it != written.end() && it->scope == leader && it->table == table && it->source == leader;
  };
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(rows.keys().size() + delta.members.keys().size(), rows.pair_count() + delta.members.pair_count());
  const std::vector<ScopeMemberKey>& keys = rows.keys();
  std::uint32_t at = 0;
  std::size_t next = 0;
  for (const ElementIdx scope : breaks) {
    const std::uint32_t start =
        gallop_keys(keys, at, [scope](const ScopeMemberKey& key) { return !key.has_scope() || key.scope() < scope; });
    const std::uint32_t stop =
        gallop_keys(keys, start, [scope](const ScopeMemberKey& key) { return !key.has_scope() || key.scope() <= scope; });
    if (start > at) {
      auto appended = rows_out.append_keys(rows, at, start);
      if (!appended.ok()) return Indexed<InheritanceTable>(appended.error());
    }
    // A scope's own rows in `previous` are left out: they stand only when
    // the scope is no break.
    at = stop;
    if (next < written.size() && written[next].scope == scope) {
      const Written& w = written[next++];
      // A scope reading a prefix of rows that are here as they were reads
      // it again.
      if (const auto run = w.table->prefix_run(w.source); run && leader_rows_here(w.table, run->leader)) {
        kept_prefixes.push_back(KeptPrefix{scope, run->leader, run->count, run->skip, run->head});
        auto own = rows_out.append_own_keys(*w.table, w.source, scope);
        if (!own.ok()) return Indexed<InheritanceTable>(own.error());
        continue;
      }
      auto appended = rows_out.append_scope(*w.table, w.source, scope);
      if (!appended.ok()) return Indexed<InheritanceTable>(appended.error());
    }
  }
  if (next != written.size()) throw index::InternalError("follow_inherited_changes: a scope was written twice");
  if (at < keys.size()) {
    auto appended = rows_out.append_keys(rows, at, static_cast<std::uint32_t>(keys.size()));
    if (!appended.ok()) return Indexed<InheritanceTable>(appended.error());
  }
  std::sort(kept_prefixes.begin(), kept_prefixes.end(),
            [](const KeptPrefix& a, const KeptPrefix& b) { return a.scope < b.scope; });
  for (const KeptPrefix& kept : kept_prefixes) {
    auto shared = rows_out.share_prefix(kept.scope, kept.leader, kept.count, kept.skip, kept.head);
    if (!shared.ok()) return Indexed<InheritanceTable>(shared.error());
  }
  auto built = std::move(rows_out).finish(nullptr);
  if (!built.ok()) return Indexed<InheritanceTable>(built.error());
  table.members = std::move(built).value();
  return Indexed<InheritanceTable>(std::move(table));
}

}  // namespace

Indexed<InheritanceTable> update_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                        const ScopeMemberTable& own_members,
                                                        const InheritanceTable& previous,
                                                        const SupertypeClosure& before,
                                                        const SupertypeClosure& after) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (after.element_count() != size || before.element_count() != size || previous.representatives.size() != size) {
    return StorageError::invalid();
  }
  const auto n = static_cast<std::uint32_t>(size);
  // The elements to compute again: those whose supertypes changed, and
  // those whose entries were kept under one of them.
  std::vector<std::uint8_t> again = closure_changes(&before, after);
  std::vector<ElementIdx> walked;
  // Past the held entries no element has a representative: only the marks
  // are read there, a word at a time. (The entries are read from the first
  // element on: a list over a base is read as one without.)
  const RepresentativeList whole_list =
      previous.representatives.layered() ? RepresentativeList(previous.representatives.to_vector()) : RepresentativeList();
  const auto held = (previous.representatives.layered() ? whole_list : previous.representatives).held();
  const auto held_end = static_cast<ElementIdx>(std::min<std::size_t>(held.size(), n));
  std::uint8_t* marks = again.data();
  for (ElementIdx e = 0; e < held_end; ++e) {
    const auto& representative = held[e];
    if (representative && (*representative >= n)) return StorageError::invalid();
    if (marks[e] == 0 && representative && marks[*representative] != 0) marks[e] = 1;
    if (marks[e] != 0) walked.push_back(e);
  }
  for (ElementIdx e = next_marked(again, held_end, n); e < n; e = next_marked(again, e + 1, n)) walked.push_back(e);
  if (walked.empty()) return previous;
  auto fresh = build_inherited_member_table(elements, own_members, after, &again);
  if (!fresh.ok()) return fresh.error();
  auto followed = follow_inherited_changes(n, previous, fresh.value(), again, walked, after);
  if (!followed) return merge_inherited_rows(n, previous, fresh.value(), again, after);
#ifndef NDEBUG
  if (followed->ok()) {
    auto whole = build_inherited_member_table(elements, own_members, after, nullptr);
    if (!whole.ok()) return whole.error();
    if (!(whole.value() == followed->value()) ||
        !(whole.value().representatives == followed->value().representatives)) {
      throw index::InternalError("update_inherited_member_table: the updated table differs from a full build");
    }
  }
#endif
  return std::move(*followed);
}

Indexed<InheritanceTable> extend_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                        const ScopeMemberTable& own_members,
                                                        const InheritanceTable& base,
                                                        const SupertypeClosure& closure) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  const std::size_t known = base.representatives.size();
  if (closure.element_count() != size || known > size) return StorageError::invalid();
  const auto n = static_cast<std::uint32_t>(size);
  const auto first_new = static_cast<std::uint32_t>(known);
  // The known elements reach none of the others: their rows stand.
  for (ElementIdx e = 0; e < first_new; ++e) {
    for (const ElementIdx s : closure.direct_supertypes(e)) {
      if (s >= first_new) return StorageError::invalid();
    }
    const auto& representative = base.representatives[e];
    if (representative && *representative >= first_new) return StorageError::invalid();
  }
  if (first_new == n) return base;
  std::vector<std::uint8_t> again(n, 0);
  std::fill(again.begin() + first_new, again.end(), std::uint8_t{1});
  auto fresh = build_inherited_member_table(elements, own_members, closure, &again);
  if (!fresh.ok()) return fresh.error();
  const InheritanceTable& delta = fresh.value();

  // The representatives as a full build chooses them (see
  // `merge_inherited_rows`): the leading elements keep theirs, and the
  // lists of their components are met first, so a later element whose
  // component has the same list shares a leading representative.
  InheritanceTable table;
  std::vector<std::optional<ElementIdx>> representatives = base.representatives.to_vector();
  representatives.resize(n);
  SameSuccessorLists same_lists(closure);
  std::vector<std::pair<ElementIdx, ElementIdx>> sources;  // (representative, row of `delta`)
  for (ElementIdx e = 0; e < n; ++e) {
    const auto own = e < first_new ? base.representatives[e] : delta.representative(e);
    if (!own) continue;
    const std::uint32_t c = closure.component_of(e);
    if (closure.component_members(c).size() > 1) {
      if (e >= first_new) {
        representatives[e] = e;
        sources.emplace_back(e, *own);
      }
      continue;
    }
    const std::uint32_t first = same_lists.first_like(c);
    if (e < first_new) continue;
    if (first == c) sources.emplace_back(e, *own);
    representatives[e] = closure.component_members(first).front();
  }
  table.representatives = representative_list(std::move(representatives), n);
  // The later representatives' entries follow every leading one.
  std::sort(sources.begin(), sources.end());
  std::vector<ScopeMemberPair> pairs;
  for (const auto& [representative, row] : sources) {
    for (const ScopeEntry entry : delta.members.entries(row)) {
      for (const ElementIdx m : entry.members) {
        pairs.push_back(ScopeMemberPair{ScopeMemberKey::of(representative, entry.name), m});
      }
    }
  }
  auto later = build_scope_member_table(std::move(pairs));
  if (!later.ok()) return later.error();
  auto members = concatenate_scope_member_tables(base.members, later.value());
  if (!members.ok()) return members.error();
  table.members = std::move(members).value();
  return table;
}


Indexed<InheritanceTable> layer_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                       const ScopeMemberTable& own_members,
                                                       const std::shared_ptr<const InheritanceTable>& base,
                                                       const SupertypeClosure& closure,
                                                       const std::vector<std::uint8_t>* element_set,
                                                       const InheritanceFrontiers* frontiers) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (base == nullptr || base->members.base() != nullptr) return StorageError::invalid();
  const std::size_t first = base->representatives.size();
  if (closure.element_count() != size || first > size) return StorageError::invalid();
  const auto n = static_cast<std::uint32_t>(size);
  const auto later_first = static_cast<ElementIdx>(first);
  // Only the later elements the set marks are walked: the set is read from
  // the first later element on, never copied.
  bool any = false;
  if (element_set == nullptr) {
    any = later_first < n;
  } else {
    const auto marked_end = static_cast<ElementIdx>(std::min<std::size_t>(element_set->size(), n));
    any = later_first < marked_end && next_marked(*element_set, later_first, marked_end) < marked_end;
  }
  // Until a later element has one, the table shares the base's entries.
  InheritanceTable table;
  table.representatives = base->representatives;
  table.representatives.resize(n);
  ScopeMemberTableBuilder rows_out;
  if (any) {
    // Over the library's frontiers a later type may borrow what a library
    // type hands down instead of copying it.
    const std::optional<LibraryLender> lender =
        frontiers != nullptr ? library_lender(own_members, base) : std::nullopt;
    InheritedRowsOptions options{elements, own_members, closure};
    options.element_set = element_set;
    options.frozen = frontiers;
    options.from = later_first;
    options.lender = lender ? &*lender : nullptr;
    auto fresh = inherited_member_rows(options);
    if (!fresh.ok()) return fresh.error();
    InheritanceTable& later = fresh.value();
    // Every later representative's rows are new: fresh origins (the walk
    // holds the later elements' representatives from the first on).
    {
      const auto held = later.representatives.held();
      for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] && *held[i] == later_first + i) table.origins.push_back(RowOrigin{*held[i], 0});
      }
      std::uint64_t next = fresh_row_origins(table.origins.size());
      for (RowOrigin& o : table.origins) o.origin = next++;
    }
    // The later elements' entries beside the base's, which stay where
    // they are.
    if (!later.representatives.held().empty()) {
      table.representatives = RepresentativeList::over_base(base->representatives, first,
                                                            later.representatives.release(), n);
    }
    // The rows come in key order, each keyed by a later representative (a
    // library element never inherits anew): the first key tells.
    const std::vector<ScopeMemberKey>& keys = later.members.keys();
    if (!keys.empty() && keys.front().scope() < first) {
      throw index::InternalError("a library element inherits anew in a workspace build");
    }
    // Rows with loans come layered over the library's already.
    if (later.members.base() != nullptr) {
      table.members = std::move(later.members);
      return table;
    }
    rows_out.reserve(keys.size(), later.members.pair_count());
    auto appended = rows_out.append_keys(later.members, 0, static_cast<std::uint32_t>(keys.size()));
    if (!appended.ok()) return appended.error();
    // Every key came across as it stands: the prefixes read the same keys.
    auto shared = rows_out.share_prefixes_of(later.members);
    if (!shared.ok()) return shared.error();
  }
  // The base's rows are shared: the later rows are keyed by later
  // representatives, so no key is in both.
  auto members = std::move(rows_out).finish(std::shared_ptr<const ScopeMemberTable>(base, &base->members));
  if (!members.ok()) return members.error();
  table.members = std::move(members).value();
  return table;
}


std::shared_ptr<const WalkedGiverRows::Rows> WalkedGiverRows::find(ElementIdx giver,
                                                                  std::span<const std::uint32_t> inputs,
                                                                  const ScopeMemberTable* own,
                                                                  const InheritanceTable* inherited,
                                                                  bool lends) const {
  std::array<std::shared_ptr<const Rows>, kPerGiver> held;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = by_giver_.find(giver);
    if (it == by_giver_.end()) return nullptr;
    for (std::size_t i = 0; i < kPerGiver; ++i) held[i] = it->second[i].rows;
  }
  // Compared outside the lock: the rows are never changed once kept.
  for (const std::shared_ptr<const Rows>& rows : held) {
    if (rows != nullptr && rows->own.get() == own && rows->inherited.get() == inherited && rows->lends == lends &&
        std::equal(rows->inputs.begin(), rows->inputs.end(), inputs.begin(), inputs.end())) {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++handed_out_;
      return rows;
    }
  }
  return nullptr;
}

std::uint64_t WalkedGiverRows::handed_out() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return handed_out_;
}

void WalkedGiverRows::keep(ElementIdx giver, std::shared_ptr<const Rows> rows) {
  if (rows == nullptr) return;
  const auto numbers_of = [](const Rows& kept) { return kept.inputs.size() + 3 * kept.pairs.size(); };
  const std::size_t numbers = numbers_of(*rows);
  if (numbers > kHeldNumbers / 16) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Rows over other tables than those held: the held ones are let go (no
  // walk over the tables they name comes again once these are replaced),
  // so that no older table is kept alive by them.
  if (!by_giver_.empty() && (held_own_ != rows->own.get() || held_inherited_ != rows->inherited.get())) {
    by_giver_.clear();
    numbers_ = 0;
  }
  held_own_ = rows->own.get();
  held_inherited_ = rows->inherited.get();
  if (numbers_ + numbers > kHeldNumbers) {
    // The older half of the sets let go: what the build before and this
    // one made stays.
    std::vector<std::uint64_t> stamps;
    for (const auto& [held_giver, sets] : by_giver_) {
      for (const Kept& kept : sets) {
        if (kept.rows != nullptr) stamps.push_back(kept.stamp);
      }
    }
    const auto middle = stamps.begin() + static_cast<std::ptrdiff_t>(stamps.size() / 2);
    std::nth_element(stamps.begin(), middle, stamps.end());
    const std::uint64_t since = stamps.empty() ? stamp_ : *middle;
    for (auto it = by_giver_.begin(); it != by_giver_.end();) {
      bool any = false;
      for (Kept& kept : it->second) {
        if (kept.rows != nullptr && kept.stamp <= since) {
          numbers_ -= numbers_of(*kept.rows);
          kept = Kept{};
        }
        any = any || kept.rows != nullptr;
      }
      it = any ? std::next(it) : by_giver_.erase(it);
    }
    if (numbers_ + numbers > kHeldNumbers) return;
  }
  std::array<Kept, kPerGiver>& sets = by_giver_[giver];
  Kept* slot = &sets.front();
  for (Kept& kept : sets) {
    if (kept.rows == nullptr) {
      slot = &kept;
      break;
    }
    if (kept.stamp < slot->stamp) slot = &kept;
  }
  if (slot->rows != nullptr) numbers_ -= numbers_of(*slot->rows);
  slot->rows = std::move(rows);
  slot->stamp = ++stamp_;
  numbers_ += numbers;
}

std::size_t WalkedGiverRows::held_sets() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t sets = 0;
  for (const auto& [giver, kept] : by_giver_) {
    for (const Kept& k : kept) sets += k.rows != nullptr ? 1 : 0;
  }
  return sets;
}

std::size_t WalkedGiverRows::held_numbers() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return numbers_;
}

namespace {

// A class's source in a layered update when it has no standing row.
constexpr ElementIdx kNoStandingRow = UINT32_MAX;
// The most numbers the inputs of a walked class are written out in before
// it is walked instead of compared with a kept walk's.
constexpr std::size_t kGiverInputsLimit = 4096;

// The inputs of the walks of single givers over a closure whose
// components below `known` are a frozen library's, written out as numbers
// for `WalkedGiverRows`: per later component the giver reaches (depth
// first from its own), its elements, each one's own entries (name,
// members) and its ways up (a later component by its first element, a
// frozen one by number); then the own entries of each library scope that
// the own members hold anew (not read through their base) and whose
// component the walk may meet: a frozen way up, or a component in the
// frozen frontier of one.
class GiverInputs {
 public:
  GiverInputs(const SupertypeClosure& closure, const ScopeMemberTable& own_members,
              const InheritanceFrontiers& frontiers, ElementIdx first)
      : closure_(closure),
        own_members_(own_members),
        frontiers_(frontiers),
        known_(std::min(frontiers.components, closure.component_count())),
        first_(first) {
    // A later scope's entries are read off its run of the own layer's keys
    // when the layer holds them all: it neither borrows nor reads prefixes,
    // and its base holds no later scope.
    const std::shared_ptr<const ScopeMemberTable>& below = own_members.base();
    own_runs_ = own_members.loan_count() == 0 && own_members.prefix_count() == 0 &&
                (below == nullptr || below->keys().empty() || below->keys().back().scope() < first);
    // The library's scopes held anew: their keys come first among the own
    // layer's scoped keys, below the first later element.
    const std::vector<ScopeMemberKey>& keys = own_members.keys();
    auto at = std::partition_point(keys.begin(), keys.end(), [](const ScopeMemberKey& key) { return !key.has_scope(); });
    for (; at != keys.end() && at->scope() < first; ++at) {
      const ElementIdx scope = at->scope();
      if (!renewed_.empty() && renewed_.back().scope == scope) continue;
      if (renewed_.size() == kMaxRenewed || scope >= closure.element_count()) {
        usable_ = false;
        return;
      }
      renewed_.push_back(Renewed{scope, closure.component_of(scope)});
    }
  }

  // Whether walks' rows may be compared at all: the own members are layered
  // over a base, and few library scopes are held anew.
  [[nodiscard]] bool usable() const noexcept { return usable_ && own_members_.base() != nullptr; }

  // The inputs of `giver`'s walk into `out`; false when they pass
  // `kGiverInputsLimit` numbers or more than `kMaxComponents` later
  // components: a giver atop a long chain of later types is walked, not
  // compared.
  bool write(ElementIdx giver, std::vector<std::uint32_t>& out) {
    out.clear();
    met_.clear();
    ways_up_.clear();
    if (giver >= closure_.element_count()) return false;
    const std::uint32_t start = closure_.component_of(giver);
    if (start < known_) return false;
    met_.push_back(start);
    for (std::size_t next = 0; next < met_.size(); ++next) {
      const std::uint32_t c = met_[next];
      const auto members = closure_.component_members(c);
      out.push_back(static_cast<std::uint32_t>(members.size()));
      for (const ElementIdx member : members) {
        out.push_back(member);
        if (!write_entries(member, out)) return false;
      }
      const auto successors = closure_.component_successors(c);
      out.push_back(static_cast<std::uint32_t>(successors.size()));
      for (const std::uint32_t d : successors) {
        if (d < known_) {
          out.push_back(0);
          out.push_back(d);
          ways_up_.push_back(d);
          continue;
        }
        out.push_back(1);
        out.push_back(closure_.component_members(d).front());
        if (std::find(met_.begin(), met_.end(), d) != met_.end()) continue;
        if (met_.size() == kMaxComponents) return false;
        met_.push_back(d);
      }
      if (out.size() > kGiverInputsLimit) return false;
    }
    for (const Renewed& renewed : renewed_) {
      if (!met_by_walk(renewed.component)) continue;
      out.push_back(renewed.scope);
      if (!write_entries(renewed.scope, out)) return false;
    }
    return true;
  }

 private:
  struct Renewed {
    ElementIdx scope;
    std::uint32_t component;
  };
  // The library scopes held anew past which walks are not compared.
  static constexpr std::size_t kMaxRenewed = 64;
  static constexpr std::size_t kMaxComponents = 32;

  bool write_entries(ElementIdx scope, std::vector<std::uint32_t>& out) const {
    const std::size_t count_at = out.size();
    out.push_back(0);
    std::uint32_t entries = 0;
    if (own_runs_ && scope >= first_) {
      const std::vector<ScopeMemberKey>& keys = own_members_.keys();
      const std::uint32_t code = ScopeMemberKey::of(scope, 0).scope_code;
      auto at = std::lower_bound(keys.begin(), keys.end(), code,
                                 [](const ScopeMemberKey& key, std::uint32_t wanted) { return key.scope_code < wanted; });
      for (; at != keys.end() && at->scope_code == code; ++at) {
        const auto members = own_members_.members_at(static_cast<std::size_t>(at - keys.begin()));
        if (members.empty()) continue;
        out.push_back(at->name);
        out.push_back(static_cast<std::uint32_t>(members.size()));
        out.insert(out.end(), members.begin(), members.end());
        ++entries;
        if (out.size() > kGiverInputsLimit) return false;
      }
      out[count_at] = entries;
      return true;
    }
    for (const ScopeEntry entry : own_members_.entries(scope)) {
      out.push_back(entry.name);
      out.push_back(static_cast<std::uint32_t>(entry.members.size()));
      out.insert(out.end(), entry.members.begin(), entry.members.end());
      ++entries;
      if (out.size() > kGiverInputsLimit) return false;
    }
    out[count_at] = entries;
    return true;
  }

  // Whether the last giver's walk may meet the frozen component `c`: one
  // of its frozen ways up, or a declaring component in the frontier of one
  // (the frontiers' answers kept per way up).
  bool met_by_walk(std::uint32_t c) {
    for (const std::uint32_t d : ways_up_) {
      if (d == c) return true;
      const auto [it, fresh] = holds_.try_emplace((std::uint64_t{d} << 32) | c, false);
      if (fresh) it->second = frontier_holds(d, c);
      if (it->second) return true;
    }
    return false;
  }
  [[nodiscard]] bool frontier_holds(std::uint32_t d, std::uint32_t c) const {
    if (d >= frontiers_.frontier_of.size()) return true;
    const std::uint32_t f = frontiers_.frontier_of[d];
    if (f >= frontiers_.frontiers.size()) return true;
    const FrontierRun& run = frontiers_.frontiers[f];
    const std::vector<NamedIndex>& values = frontiers_.frontier_values;
    const auto holds = [&](std::uint32_t from, std::uint32_t to) {
      for (std::uint32_t i = from; i < to && i < values.size(); ++i) {
        if (values[i].index == c) return true;
      }
      return false;
    };
    return holds(run.head_start, run.head_end) || holds(run.mid_start, run.mid_end) || holds(run.start, run.end);
  }

  const SupertypeClosure& closure_;
  const ScopeMemberTable& own_members_;
  const InheritanceFrontiers& frontiers_;
  std::uint32_t known_;
  ElementIdx first_;
  bool own_runs_ = false;
  bool usable_ = true;
  std::vector<Renewed> renewed_;
  std::vector<std::uint32_t> met_;
  std::vector<std::uint32_t> ways_up_;
  std::unordered_map<std::uint64_t, bool> holds_;
};

// Per element (from a table's first later one on) a number, zero until
// set: the positions of an update's representatives among them. Each
// thread keeps one list, lent to one update at a time and given back with
// the entries it set cleared: the name fixed point updates a table of a few
// hundred classes per iteration, and a list of every element zeroed anew
// each time would cost more than the update. An update that finds the
// thread's list lent (one run while another waits on the pool) makes its
// own.
class RepresentativePositions {
 public:
  explicit RepresentativePositions(std::size_t size) {
    static thread_local Room spare;
    Room* room = spare.lent ? &own_ : &spare;
    if (room->positions.size() < size) room->positions.resize(size, 0);
    room->lent = true;
    room_ = room;
  }
  RepresentativePositions(const RepresentativePositions&) = delete;
  RepresentativePositions& operator=(const RepresentativePositions&) = delete;
  ~RepresentativePositions() {
    for (const std::size_t i : set_) room_->positions[i] = 0;
    room_->lent = false;
  }
  // `i` is below the size given.
  void set(std::size_t i, std::uint32_t position) {
    set_.push_back(i);
    room_->positions[i] = position;
  }
  [[nodiscard]] std::uint32_t at(std::size_t i) const noexcept { return room_->positions[i]; }

 private:
  struct Room {
    bool lent = false;
    std::vector<std::uint32_t> positions;
  };
  Room* room_ = nullptr;
  Room own_;
  std::vector<std::size_t> set_;
};

// The rows of a layered update once its classes are chosen: the classes
// without a standing row (`kNoStandingRow` in `sources`) are walked, the
// others keep their previous rows, handed on in runs where they stand.
Indexed<InheritanceTable> write_layered_rows(lower::LayeredView<lower::ElementRow> elements,
                                             const ScopeMemberTable& own_members,
                                             const std::shared_ptr<const InheritanceTable>& base,
                                             const SupertypeClosure& after, const InheritanceFrontiers* frontiers,
                                             const ScopeMemberTable& previous_rows, std::size_t first, bool flat,
                                             bool flat_previous, std::span<const ElementIdx> representatives,
                                             std::span<const ElementIdx> sources,
                                             std::span<const RowOrigin> previous_origins, InheritanceTable table) {
  constexpr ElementIdx kNone = kNoStandingRow;
  // The classes without a standing row are walked, one element each, named
  // by a list: a set of every element would cost the library's size. Over
  // a frozen library a class whose walk reads what a walk of its
  // representative read before (in this build or one before it on the
  // library) takes the rows that walk made instead.
  const std::optional<LibraryLender> lender =
      !flat && frontiers != nullptr ? library_lender(own_members, base) : std::nullopt;
  std::optional<GiverInputs> giver_inputs;
  if (!flat && frontiers != nullptr) giver_inputs.emplace(after, own_members, *frontiers, static_cast<ElementIdx>(first));
  WalkedGiverRows* const memo = giver_inputs && giver_inputs->usable() ? &frontiers->walked_givers : nullptr;
  const ScopeMemberTable* const memo_own = own_members.base().get();
  const InheritanceTable* const memo_inherited = base.get();
  const bool lends = lender.has_value();
  std::vector<std::shared_ptr<const WalkedGiverRows::Rows>> kept_rows(memo != nullptr ? representatives.size() : 0);
  // The walked classes whose inputs were written out, with them.
  std::vector<std::pair<ElementIdx, std::vector<std::uint32_t>>> asked;
  std::vector<ElementIdx> walk;
  {
    std::vector<std::uint32_t> inputs;
    for (std::size_t at = 0; at < representatives.size(); ++at) {
      if (sources[at] != kNone) continue;
      const ElementIdx r = representatives[at];
      if (memo != nullptr && giver_inputs->write(r, inputs)) {
        if (auto rows = memo->find(r, inputs, memo_own, memo_inherited, lends)) {
          kept_rows[at] = std::move(rows);
          continue;
        }
        asked.emplace_back(r, inputs);
      }
      walk.push_back(r);
    }
  }
  // The walk hands out its pairs, written below straight into the table
  // instead of being made a table of their own first; its givers are the
  // classes' representatives.
  WalkedPairs walked_pairs;
  if (!walk.empty()) {
    InheritedRowsOptions options{elements, own_members, after};
    options.frozen = frontiers;
    options.from = static_cast<ElementIdx>(first);
    options.element_list = &walk;
    options.walked_out = &walked_pairs;
    options.lender = lender ? &*lender : nullptr;
    auto walked = inherited_member_rows(options);
    if (!walked.ok()) return walked.error();
  }
  // What the walk made of a giver that reads no other giver's rows, and
  // whose rows no other giver reads, is kept with its inputs (givers, loans
  // and prefixes come ascending): a leader's rows handed out later would
  // leave the givers reading them (a chain's links, a cycle's members)
  // rows of their own.
  // The origins of the rows kept here, by giver (ascending).
  std::vector<RowOrigin> kept_origins;
  if (memo != nullptr && !asked.empty()) {
    std::vector<ElementIdx> leaders;
    for (const GiverPrefix& read : walked_pairs.prefixes) leaders.push_back(read.leader);
    std::sort(leaders.begin(), leaders.end());
    std::size_t giver = 0;
    std::size_t loan = 0;
    std::size_t prefix = 0;
    for (auto& [r, inputs] : asked) {
      while (giver < walked_pairs.givers.size() && walked_pairs.givers[giver] < r) ++giver;
      while (loan < walked_pairs.loans.size() && walked_pairs.loans[loan].giver < r) ++loan;
      while (prefix < walked_pairs.prefixes.size() && walked_pairs.prefixes[prefix].giver < r) ++prefix;
      if (giver == walked_pairs.givers.size() || walked_pairs.givers[giver] != r) continue;
      if (prefix < walked_pairs.prefixes.size() && walked_pairs.prefixes[prefix].giver == r) continue;
      if (std::binary_search(leaders.begin(), leaders.end(), r)) continue;
      auto rows = std::make_shared<WalkedGiverRows::Rows>();
      rows->inputs = std::move(inputs);
      rows->own = own_members.base();
      rows->inherited = base;
      rows->lends = lends;
      if (loan < walked_pairs.loans.size() && walked_pairs.loans[loan].giver == r) rows->loan = walked_pairs.loans[loan];
      const auto pairs = walked_pairs.of(giver);
      rows->pairs.assign(pairs.begin(), pairs.end());
      rows->origin = fresh_row_origins(1);
      kept_origins.push_back(RowOrigin{r, rows->origin});
      memo->keep(r, std::move(rows));
    }
  }
  // Representatives ascending, each one's entries in name order: the
  // entries come in key order and are copied as they stand, one block per
  // representative. The rows of later elements live in the own layers
  // alone (the base holds only library elements' rows).
  std::size_t written_pairs = walked_pairs.pairs.size();
  for (const auto& rows : kept_rows) written_pairs += rows != nullptr ? rows->pairs.size() : 0;
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(previous_rows.keys().size() + written_pairs, previous_rows.pair_count() + written_pairs);
  // Whether a representative keeps its own rows as they stand: a class
  // reading a prefix of those reads it again.
  const auto keeps_own_rows = [&](ElementIdx leader) {
    const auto it = std::lower_bound(representatives.begin(), representatives.end(), leader);
    return it != representatives.end() && *it == leader &&
           sources[static_cast<std::size_t>(it - representatives.begin())] == leader;
  };
  // A class that keeps its representative's own rows is handed on in a run
  // with its neighbours; one reading a prefix reads it of the leader that
  // stands (see `PrefixLeaders`).
  const PrefixLeaders leaders(previous_rows, keeps_own_rows);
  StandingRows standing(rows_out, previous_rows,
                        [&](ElementIdx scope, const ScopeMemberTable::LeaderRun& run) { return leaders(scope, run); });
  bool copied = false;
  // Per representative the origin of its rows: a kept walk's, the standing
  // row's in the previous table, or (rows walked here and not kept, or of
  // no known origin) fresh ones, given below where zero.
  std::vector<RowOrigin> origins(representatives.size());
  std::size_t unknown_origins = 0;
  std::size_t kept_origin = 0;
  // Most classes keep their own representative's rows, asked ascending:
  // the previous origins are read from where the last one was found.
  std::size_t previous_at = 0;
  const auto previous_origin = [&](ElementIdx scope) -> std::uint64_t {
    if (previous_at < previous_origins.size() && previous_origins[previous_at].representative > scope) previous_at = 0;
    while (previous_at < previous_origins.size() && previous_origins[previous_at].representative < scope) {
      ++previous_at;
    }
    return previous_at < previous_origins.size() && previous_origins[previous_at].representative == scope
               ? previous_origins[previous_at].origin
               : 0;
  };
  const auto note_origin = [&](std::size_t at, std::uint64_t origin) {
    origins[at] = RowOrigin{representatives[at], origin};
    if (origin == 0) ++unknown_origins;
  };
  // The walked classes come in the order of their givers, as do their loans
  // and prefixes.
  std::size_t giver = 0;
  std::size_t loan = 0;
  std::size_t prefix = 0;
  for (std::size_t at = 0; at < representatives.size(); ++at) {
    const ElementIdx r = representatives[at];
    const ElementIdx source = sources[at];
    const bool walked = source == kNone;
    if (walked) {
      if (!kept_rows.empty() && kept_rows[at] != nullptr) {
        note_origin(at, kept_rows[at]->origin);
      } else {
        while (kept_origin < kept_origins.size() && kept_origins[kept_origin].representative < r) ++kept_origin;
        note_origin(at, kept_origin < kept_origins.size() && kept_origins[kept_origin].representative == r
                            ? kept_origins[kept_origin].origin
                            : 0);
      }
    } else {
      note_origin(at, previous_origin(source));
    }
    if (walked && !kept_rows.empty() && kept_rows[at] != nullptr) {
      // Rows a walk of the same inputs made.
      auto flushed = standing.flush();
      if (!flushed.ok()) return flushed.error();
      copied = true;
      const WalkedGiverRows::Rows& rows = *kept_rows[at];
      if (rows.loan) {
        auto lent = rows_out.lend(r, rows.loan->given(), lender->own);
        if (!lent.ok()) return lent.error();
      }
      if (rows.pairs.empty()) continue;
      auto appended = rows_out.append_pairs(rows.pairs);
      if (!appended.ok()) return appended.error();
      continue;
    }
    if (walked && (giver >= walked_pairs.givers.size() || walked_pairs.givers[giver] != r)) {
      throw index::InternalError("update_layered_inherited_member_table: a walked class chose another representative");
    }
    if (!walked && source == r) {
      auto kept = standing.keep(r);
      if (!kept.ok()) return kept.error();
      continue;
    }
    auto flushed = standing.flush();
    if (!flushed.ok()) return flushed.error();
    copied = true;
    if (walked) {
      const auto pairs = walked_pairs.of(giver++);
      if (loan < walked_pairs.loans.size() && walked_pairs.loans[loan].giver == r) {
        const GiverLoan& given = walked_pairs.loans[loan++];
        auto lent = rows_out.lend(r, given.given(), lender->own);
        if (!lent.ok()) return lent.error();
      }
      // A walked class reading a prefix of its leader's rows: the leader is
      // walked too, its rows written here.
      if (prefix < walked_pairs.prefixes.size() && walked_pairs.prefixes[prefix].giver == r) {
        const GiverPrefix& given = walked_pairs.prefixes[prefix++];
        auto shared = given.from ? rows_out.share_keys_from(r, given.leader, given.bound, given.head_bound)
                                 : rows_out.share_prefix_below(r, given.leader, given.bound);
        if (!shared.ok()) return shared.error();
      }
      if (pairs.empty()) continue;
      auto appended = rows_out.append_pairs(pairs);
      if (!appended.ok()) return appended.error();
      continue;
    }
    auto lent = rows_out.lend_as(previous_rows, source, r);
    if (!lent.ok()) return lent.error();
    if (const auto run = previous_rows.prefix_run(source); run && keeps_own_rows(run->leader)) {
      auto shared = rows_out.share_prefix(r, run->leader, run->count, run->skip, run->head);
      if (!shared.ok()) return shared.error();
      auto own = rows_out.append_own_keys(previous_rows, source, r);
      if (!own.ok()) return own.error();
      continue;
    }
    auto appended = rows_out.append_scope(previous_rows, source, r);
    if (!appended.ok()) return appended.error();
  }
  if (loan != walked_pairs.loans.size() || prefix != walked_pairs.prefixes.size()) return StorageError::invalid();
  if (unknown_origins != 0) {
    std::uint64_t next = fresh_row_origins(unknown_origins);
    for (RowOrigin& o : origins) {
      if (o.origin == 0) o.origin = next++;
    }
  }
  table.origins = std::move(origins);
  // Every row of the previous table kept as it stands, in one run and
  // nothing else: the rows are the previous table's own, shared as they
  // are instead of copied.
  if ((!flat || flat_previous) && !copied && standing.holds_all()) {
    table.members = previous_rows;
    return table;
  }
  auto flushed = standing.flush();
  if (!flushed.ok()) return flushed.error();
  auto members = std::move(rows_out).finish(flat ? nullptr
                                                 : std::shared_ptr<const ScopeMemberTable>(base, &base->members));
  if (!members.ok()) return members.error();
  table.members = std::move(members).value();
  return table;
}

// `update_layered_inherited_member_table`, or with `flat` (over an empty
// base, for every element) the flat table a full build makes. Where the
// previous table cannot lend its rows, the table is made anew. A `spent`
// table (which may be `previous` itself) gives its representatives' room.
Indexed<InheritanceTable> update_layered_rows(lower::LayeredView<lower::ElementRow> elements,
                                              const ScopeMemberTable& own_members,
                                              const std::shared_ptr<const InheritanceTable>& base,
                                              const SupertypeClosure& after,
                                              const std::vector<std::uint8_t>* element_set,
                                              const InheritanceFrontiers* frontiers, const InheritanceTable& previous,
                                              const std::vector<std::uint8_t>* previous_set,
                                              const std::vector<std::uint8_t>& changed, bool flat,
                                              InheritanceTable* spent) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (base == nullptr || base->members.base() != nullptr) return StorageError::invalid();
  const std::size_t first = base->representatives.size();
  if (after.element_count() != size || first > size) return StorageError::invalid();
  const auto anew = [&] {
    return flat ? build_inherited_member_table(elements, own_members, after, nullptr)
                : layer_inherited_member_table(elements, own_members, base, after, element_set, frontiers);
  };
  // A flat table may start from a flat one too (the previous run's): its
  // rows are all its own, as those of a table over the empty base are.
  const bool flat_previous = flat && previous.members.base() == nullptr;
  if (previous.representatives.size() != size || changed.size() != size ||
      (!flat_previous && previous.members.base().get() != &base->members)) {
    return anew();
  }
  const auto n = static_cast<std::uint32_t>(size);
  const auto marked = [](const std::vector<std::uint8_t>* set, ElementIdx e) {
    return set == nullptr || (e < set->size() && (*set)[e] != 0);
  };
  const std::uint32_t known = frontiers != nullptr ? frontiers->components : 0;
  constexpr ElementIdx kNone = kNoStandingRow;

  // The representatives a walk of the set chooses: a member of a cycle
  // represents itself; the others share the first element of the set whose
  // component has the same direct supertype components. A class takes the
  // previous rows of an element whose supertypes did not change, when it
  // has one.
  InheritanceTable table;
  // The later elements' entries as they are chosen (the entry of element
  // `first + i` at `i`); a layered table reads the base's where they are.
  // A flat one starts from the base's. A spent table over the same base
  // lends the room of its later entries; when it is `previous`, the later
  // ones it still tells are set aside first.
  std::vector<std::optional<ElementIdx>> previous_later;
  const bool reuse = !flat && spent != nullptr && spent->representatives.size() == size &&
                     spent->members.base().get() == &base->members;
  const bool aliased = reuse && spent == &previous;
  std::vector<std::optional<ElementIdx>> reps;
  if (reuse && spent->representatives.base_count() == first) {
    reps = spent->representatives.release();
    if (aliased) previous_later = reps;
    reps.clear();
  } else if (reuse) {
    // A list that holds the base's entries itself (one that shares them,
    // no later element having one) lends no room worth taking: the later
    // entries it tells are set aside, and it is let go of.
    const auto held = spent->representatives.held();
    if (aliased && held.size() > first) previous_later.assign(held.begin() + static_cast<std::ptrdiff_t>(first), held.end());
    spent->representatives = RepresentativeList();
  } else if (flat) {
    reps = leading_representatives(base->representatives, n);
    reps.erase(reps.begin() + static_cast<std::ptrdiff_t>(std::min(first, reps.size())), reps.end());
  }
  // (A flat table's entries start with the base's, the later ones after
  // them; a layered one's at the first later element.)
  const std::size_t reps_from = flat ? 0 : first;
  const auto previous_representative = [&](ElementIdx e) -> std::optional<ElementIdx> {
    if (!aliased) return previous.representatives[e];
    return e - first < previous_later.size() ? previous_later[e - first] : std::nullopt;
  };
  const ScopeMemberTable& previous_rows = previous.members;
  // Each list's class keeps the position of its representative below, in
  // the lists themselves: vectors of every component or element would be
  // filled anew on each iteration of the name fixed point, which walks a
  // few of them.
  SameSuccessorLists same_lists(after, known);
  // The representatives ascending, and beside each the previous table's
  // row its class keeps (`kNone`: walked).
  std::vector<ElementIdx> representatives;
  std::vector<ElementIdx> sources;
  // The position of each representative among them, per element from the
  // first later one on (zeros: a position read for another element names
  // another representative).
  RepresentativePositions positions(n - first);
  const auto add_representative = [&](ElementIdx representative, ElementIdx source) {
    positions.set(representative - first, static_cast<std::uint32_t>(representatives.size()));
    representatives.push_back(representative);
    sources.push_back(source);
  };
  const auto position_of = [&](ElementIdx representative) -> std::size_t {
    return representative - first < n - first ? positions.at(representative - first) : representatives.size();
  };
  const auto standing_row = [&](ElementIdx e) -> ElementIdx {
    if (changed[e] != 0 || !marked(previous_set, e)) return kNone;
    const auto& row = previous_representative(e);
    return row && *row >= first && *row < n ? *row : kNone;
  };
  // The set marks few elements of the library (those the fixed point
  // qualifies): its unmarked stretches are skipped a word at a time.
  const auto marked_end =
      element_set != nullptr ? static_cast<ElementIdx>(std::min<std::size_t>(element_set->size(), n)) : n;
  for (auto e = static_cast<ElementIdx>(first); e < marked_end; ++e) {
    if (element_set != nullptr) {
      e = next_marked(*element_set, e, marked_end);
      if (e == marked_end) break;
    }
    // Whether `e` has supertypes, its component and the size of that read
    // once: the loop passes every element of a flat table. An element that
    // stands (its supertypes as they were, and walked for the previous
    // table) has supertypes exactly when it had a representative there:
    // one without is passed without a look at the closure, and the list of
    // one with is read only when it is looked up below.
    if (e >= after.element_count()) continue;
    const bool stands = changed[e] == 0 && marked(previous_set, e);
    const std::optional<ElementIdx> earlier = stands ? previous_representative(e) : std::nullopt;
    if (stands && !earlier) {
#ifndef NDEBUG
      const std::uint32_t own = after.component_of(e);
      if (after.component_members(own).size() > 1 || !after.component_successors(own).empty()) {
        throw index::InternalError("update_layered_inherited_member_table: a standing element gained supertypes");
      }
#endif
      continue;
    }
    const std::uint32_t c = after.component_of(e);
    const bool cycle = after.component_members(c).size() > 1;
    std::span<const std::uint32_t> successors;
    if (!stands) {
      successors = after.component_successors(c);
      if (!cycle && successors.empty()) continue;
    }
#ifndef NDEBUG
    if (stands && !cycle && after.component_successors(c).empty()) {
      throw index::InternalError("update_layered_inherited_member_table: a standing element lost its supertypes");
    }
#endif
    // A later element in a library component: the walk's own choice.
    if (c < known) return anew();
    if (cycle) {
      put_representative(reps, e - reps_from, e, n - reps_from);
      add_representative(e, standing_row(e));
      continue;
    }
    // An element whose supertypes stand and which shared an earlier one's
    // rows in the previous table shares its representative again when that
    // one is walked here too and their lists are the same.
    if (stands) {
      const auto shared = *earlier >= first && *earlier < e ? held_representative(reps, *earlier - reps_from)
                                                                       : std::nullopt;
      // When `earlier` stands too, the two lists stand as they were when
      // the previous table found them the same: neither element reaches
      // one whose supertypes differ. Only a changed `earlier` is compared.
      const bool both_stand = shared && changed[*earlier] == 0 && marked(previous_set, *earlier);
#ifndef NDEBUG
      if (both_stand && !shares_with(after, e, *earlier)) {
        throw index::InternalError("update_layered_inherited_member_table: an element that stands no longer shares");
      }
#endif
      if (shared && (both_stand || shares_with(after, e, *earlier))) {
        const ElementIdx representative = *shared;
        put_representative(reps, e - reps_from, representative, n - reps_from);
        const std::size_t at = position_of(representative);
        if (at == representatives.size() || representatives[at] != representative) {
          throw index::InternalError("update_layered_inherited_member_table: a shared representative was not chosen");
        }
        if (sources[at] == kNone) sources[at] = standing_row(e);
        continue;
      }
      successors = after.component_successors(c);
    }
    std::uint32_t& position = same_lists.value_of_list(c, successors);
    if (position == SameSuccessorLists::kUnset) {
      position = static_cast<std::uint32_t>(representatives.size());
      add_representative(e, kNone);
    }
    const std::size_t at = position;
    put_representative(reps, e - reps_from, representatives[at], n - reps_from);
    if (sources[at] == kNone) sources[at] = standing_row(e);
  }
  // No later element has one: the table shares the base's entries.
  if (flat ? reps.size() <= first : reps.empty()) {
    table.representatives = base->representatives;
    table.representatives.resize(n);
  } else if (flat) {
    table.representatives = representative_list(std::move(reps), n);
  } else {
    table.representatives = RepresentativeList::over_base(base->representatives, first, std::move(reps), n);
  }

  return write_layered_rows(elements, own_members, base, after, frontiers, previous_rows, first, flat, flat_previous,
                            representatives, sources, previous.origins, std::move(table));
}

}  // namespace

Indexed<InheritanceTable> update_layered_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& base, const SupertypeClosure& after,
    const std::vector<std::uint8_t>* element_set, const InheritanceFrontiers* frontiers,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set,
    const std::vector<std::uint8_t>& changed) {
  return update_layered_rows(elements, own_members, base, after, element_set, frontiers, previous, previous_set,
                             changed, false, nullptr);
}

Indexed<InheritanceTable> update_layered_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& base, const SupertypeClosure& after,
    const std::vector<std::uint8_t>* element_set, const InheritanceFrontiers* frontiers,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set,
    const std::vector<std::uint8_t>& changed, InheritanceTable&& spent) {
  return update_layered_rows(elements, own_members, base, after, element_set, frontiers, previous, previous_set,
                             changed, false, &spent);
}

Indexed<InheritanceTable> complete_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                          const ScopeMemberTable& own_members,
                                                          const std::shared_ptr<const InheritanceTable>& empty_base,
                                                          const SupertypeClosure& closure,
                                                          const InheritanceTable& previous,
                                                          const std::vector<std::uint8_t>* previous_set) {
  if (empty_base == nullptr || !empty_base->representatives.empty() || !empty_base->members.empty()) {
    return StorageError::invalid();
  }
  // Nothing changed since the previous table: its classes keep their rows.
  const std::vector<std::uint8_t> unchanged(elements.size(), 0);
  return update_layered_rows(elements, own_members, empty_base, closure, nullptr, nullptr, previous, previous_set,
                             unchanged, true, nullptr);
}

Indexed<InheritanceTable> update_flat_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                             const ScopeMemberTable& own_members,
                                                             const SupertypeClosure& closure,
                                                             const InheritanceTable& previous,
                                                             const std::vector<std::uint8_t>& changed) {
  if (previous.members.base() != nullptr) return StorageError::invalid();
  // The walk below reads the elements from the first one the base does not
  // cover: over an empty base, every one.
  static const auto empty_base = std::make_shared<const InheritanceTable>();
  return update_layered_rows(elements, own_members, empty_base, closure, nullptr, nullptr, previous, nullptr, changed,
                             true, nullptr);
}

}  // namespace velmar::sysml_resolution::resolve
