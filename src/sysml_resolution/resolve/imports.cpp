#include "resolve/imports.hpp"

#include "core/pass_collection.hpp"
#include "resolve/library_memo.hpp"

#include "resolve/work_lists.hpp"
#include "resolve/epoch_marks.hpp"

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
                                                           const std::vector<MembershipInfo>& membership, bool all) {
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

namespace {

// Child namespace lists, those of a frozen library's elements (which lead)
// kept apart from the later ones, as lists or as runs.
struct NamespaceChildren {
  const ChildNamespaceRuns* leading = nullptr;
  const std::vector<std::vector<ElementIdx>>* later = nullptr;
  std::uint32_t first = 0;
  const ChildNamespaceRuns* later_runs = nullptr;

  [[nodiscard]] std::size_t size() const noexcept {
    const std::size_t rest = later_runs != nullptr ? later_runs->size() : later != nullptr ? later->size() : 0;
    return (leading != nullptr ? first : 0) + rest;
  }
  [[nodiscard]] std::span<const ElementIdx> of(ElementIdx e) const noexcept {
    if (leading != nullptr && e < first) return leading->of(e);
    const std::size_t i = e - (leading != nullptr ? first : 0);
    if (later_runs != nullptr) return later_runs->of(i);
    return (*later)[i];
  }
};

// The owned namespaces of the elements from `first` on (public ones unless
// `all`), as runs in `child_namespace_lists` order: counted per owner, then
// placed, then each run sorted, instead of a list per element. An owner
// before `first` (a frozen library's element) is an internal error.
}  // namespace

ChildNamespaceRuns child_namespace_runs(lower::LayeredView<lower::ElementRow> elements,
                                        const std::vector<MembershipInfo>& membership, bool all, ElementIdx first) {
  const auto counted = [&](ElementIdx e) -> std::optional<ElementIdx> {
    const lower::ElementRow& row = elements[e];
    if (!row.owner || *row.owner >= elements.size()) return std::nullopt;
    if (*row.owner < first) throw index::InternalError("a workspace element is owned by a library element");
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

namespace {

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

}  // namespace

std::vector<ElementIdx> collect_nested_namespaces(const std::vector<std::vector<ElementIdx>>& lists,
                                                  ElementIdx start) {
  return nested_namespaces_of(NamespaceChildren{nullptr, &lists, 0}, start);
}

namespace {

// How an import or expose brings names in: false for one that imports
// nothing here (a filtered expose, any other reference).
struct ImportShape {
  bool expands = false;
  bool namespace_form = false;
};

ImportShape import_shape_of(const lower::ReferenceRow& row) noexcept {
  switch (row.kind) {
    case ReferenceKind::NamespaceImport:
      return {true, true};
    case ReferenceKind::MembershipImport:
      return {true, false};
    case ReferenceKind::ViewExpose:
      // Byte 0 is the form: 0 a membership, 1 a namespace, 2 filtered.
      return {row.import_detail[0] != 2, row.import_detail[0] == 1};
    default:
      return {};
  }
}

// The tables an import reads: with "all" every member, else public ones.
struct ImportTableSet {
  const ScopeMemberTable* own = nullptr;
  const ScopeMemberTable* imported = nullptr;
  bool all = false;
};

// The imported entries of the scopes whose imports a pass has expanded
// already, one small table each (all members, and the public ones).
struct FreshImports {
  std::unordered_map<ElementIdx, std::uint32_t> slots;
  std::vector<ScopeMemberTable> all;
  std::vector<ScopeMemberTable> visible;
  std::vector<std::uint8_t> made;
  /// Whether an import walks a scope with imports of its own: when none
  /// does (the usual pass), no walk asks the slots.
  bool lends = false;

  [[nodiscard]] const ScopeMemberTable* find(ElementIdx ns, bool with_all) const noexcept {
    if (!lends) return nullptr;
    const auto it = slots.find(ns);
    if (it == slots.end() || made[it->second] == 0) return nullptr;
    return with_all ? &all[it->second] : &visible[it->second];
  }
};

// What one walk has read of the inherited rows of its namespaces, per
// representative: the entries a namespace's own declarations hid there.
// Every other entry of the row was brought or left out for good (a name
// met then is met from then on; the visibility filter depends on the
// members alone), so a later namespace with the same representative reads
// only those.
using InheritedReads = std::unordered_map<ElementIdx, std::vector<ScopeEntry>>;

// Puts what an import brings in order, without repeats. A namespace's
// entries come as a few runs already in order (its own, its inherited and
// its imported ones, each by name): those are merged; a list of more runs
// is sorted.
void order_contribution(ImportContribution& list) {
  constexpr std::size_t kMergedRuns = 8;
  std::size_t starts[kMergedRuns + 1] = {0};
  std::size_t runs = 1;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (!(list[i] < list[i - 1])) continue;
    if (runs == kMergedRuns) {
      runs = 0;
      break;
    }
    starts[runs++] = i;
  }
  if (runs == 0) {
    std::sort(list.begin(), list.end());
  } else {
    starts[runs] = list.size();
    const auto at = [&](std::size_t k) { return list.begin() + static_cast<std::ptrdiff_t>(starts[k]); };
    // Each round merges neighbouring runs, halving their number.
    for (std::size_t width = 1; width < runs; width *= 2) {
      for (std::size_t k = 0; k + width < runs; k += 2 * width) {
        std::inplace_merge(at(k), at(k + width), at(std::min(k + 2 * width, runs)));
      }
    }
  }
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The entries of `scope` in `table`, in name order: read off the table's
// own rows where its base holds none of the scope (a workspace scope over
// a library's layer) and it borrows none, else through the layered entries.
template <class Visit>
void for_each_entry(const ScopeMemberTable& table, std::optional<ElementIdx> scope, Visit&& visit) {
  if (table.borrows(scope)) {
    for (const ScopeEntry entry : table.entries(scope)) visit(entry);
    return;
  }
  const std::uint32_t code = ScopeMemberKey::of(scope, 0).scope_code;
  const auto bounds = [code](const std::vector<ScopeMemberKey>& keys) {
    const auto first = std::partition_point(keys.begin(), keys.end(),
                                            [code](const ScopeMemberKey& key) { return key.scope_code < code; });
    const auto last =
        std::partition_point(first, keys.end(), [code](const ScopeMemberKey& key) { return key.scope_code == code; });
    return std::pair{static_cast<std::size_t>(first - keys.begin()), static_cast<std::size_t>(last - keys.begin())};
  };
  if (const auto& base = table.base(); base != nullptr) {
    const auto [first, last] = bounds(base->keys());
    if (first != last) {
      for (const ScopeEntry entry : table.entries(scope)) visit(entry);
      return;
    }
  }
  const auto& keys = table.keys();
  const auto [first, last] = bounds(keys);
  for (std::size_t k = first; k < last; ++k) {
    const std::span<const ElementIdx> members = table.members_at(k);
    if (!members.empty()) visit(ScopeEntry{keys[k].name, members});
  }
}

// Reads the entries a namespace contributes to an import.
class ImportPairs {
 public:
  // With `fresh`, a namespace whose imports this pass has expanded already
  // lends the entries they brought instead of the previous pass's.
  ImportPairs(const std::vector<MembershipInfo>& membership, const ScopeTables& tables, const FreshImports* fresh)
      : membership_(membership), tables_(tables), fresh_(fresh) {}

  // The entries namespace `ns` contributes: its own, its inherited ones it
  // does not declare itself (public ones unless "all"), its imported ones.
  template <class Visit>
  void entries_of(ElementIdx ns, const ImportTableSet& set, Visit&& visit) {
    entries_of(ns, set, [](NameId) { return false; }, nullptr, std::forward<Visit>(visit));
  }

  // The same, leaving out the names `skip` accepts before their members are
  // filtered: a recursive import walks many namespaces that inherit the
  // same library members, and keeps only the first namespace's entry of a
  // name. `skip` must accept every name an earlier call of the walk
  // visited; with `reads` (one per walk), a representative's inherited row
  // is read whole once per walk.
  template <class Skip, class Visit>
  void entries_of(ElementIdx ns, const ImportTableSet& set, Skip&& skip, InheritedReads* reads, Visit&& visit) {
    for_each_entry(*set.own, ns, [&](const ScopeEntry& entry) {
      if (!skip(entry.name)) visit(entry.name, entry.members);
    });
    if (tables_.inheritance != nullptr) {
      if (const auto representative = tables_.inheritance->representative(ns)) {
        std::vector<ScopeEntry>* hidden = nullptr;
        const MemberVisibilityFilter filter{set.all, &membership_};
        // A name `ns` declares itself (with any visibility) hides the
        // inherited entry. The inherited entries come in name order, as do
        // the declared names, read when first asked.
        bool declared_read = false;
        std::size_t at = 0;
        const auto declares = [&](NameId name) {
          if (!declared_read) {
            declared_read = true;
            declared_.clear();
            for_each_entry(*tables_.own_all, ns, [&](const ScopeEntry& entry) { declared_.push_back(entry.name); });
          }
          while (at < declared_.size() && declared_[at] < name) ++at;
          return at < declared_.size() && declared_[at] == name;
        };
        const InheritanceTable& inheritance = *tables_.inheritance;
        const auto take = [&](const ScopeEntry& entry) {
          visible_.clear();
          visible_member_filter(inheritance.unredefined(ns, entry.members, unredefined_), filter, visible_);
          if (!visible_.empty()) visit(entry.name, std::span<const ElementIdx>(visible_));
        };
        // A member a renamed redefinition takes out depends on the
        // namespace, as a declared name does.
        const auto redefined_here = [&](const ScopeEntry& entry) {
          if (inheritance.renamed.empty()) return false;
          return std::any_of(entry.members.begin(), entry.members.end(),
                             [&](ElementIdx m) { return inheritance.redefined_in(ns, m); });
        };
        if (reads != nullptr) {
          auto [it, first] = reads->try_emplace(*representative);
          if (!first) {
            for (const ScopeEntry& entry : it->second) {
              if (!skip(entry.name) && !declares(entry.name)) take(entry);
            }
          } else {
            hidden = &it->second;
          }
        }
        if (reads == nullptr || hidden != nullptr) {
          for_each_entry(inheritance.members, *representative, [&](const ScopeEntry& entry) {
            if (skip(entry.name)) return;
            if (declares(entry.name)) {
              if (hidden != nullptr) hidden->push_back(entry);
              return;
            }
            if (hidden != nullptr && redefined_here(entry)) hidden->push_back(entry);
            take(entry);
          });
        }
      }
    }
    const ScopeMemberTable* imported = set.imported;
    if (fresh_ != nullptr) {
      if (const ScopeMemberTable* made = fresh_->find(ns, set.all)) imported = made;
    }
    if (imported != nullptr) {
      for_each_entry(*imported, ns, [&](const ScopeEntry& entry) {
        if (!skip(entry.name)) visit(entry.name, entry.members);
      });
    }
  }

 private:
  const std::vector<MembershipInfo>& membership_;
  const ScopeTables& tables_;
  const FreshImports* fresh_ = nullptr;
  std::vector<ElementIdx> visible_;
  std::vector<ElementIdx> unredefined_;
  std::vector<NameId> declared_;
};

}  // namespace

Indexed<ImportTables> resolve_names_pass(const lower::LoweredTables& model,
                                         const std::vector<MembershipInfo>& membership,
                                         std::span<const std::uint32_t> listed,
                                         std::span<const ReferenceOutcome> outcomes, const ScopeTables& tables,
                                         const ImportPassBase* base, ImportContributionCache* cache,
                                         const ImportOrigins* previous, std::span<const ScopeMemberPair> extra,
                                         ChildNamespaceLists* kept_lists, bool tables_from_previous) {
  const auto& elements = model.elements;
  const auto& references = model.references;
  if (tables.own_all == nullptr) return StorageError::invalid();
  const ScopeMemberTable& own_public = tables.own_public != nullptr ? *tables.own_public : *tables.own_all;
  const ScopeMemberTable empty;
  const ImportTableSet with_all{tables.own_all, tables.imported_all != nullptr ? tables.imported_all : &empty, true};
  const ImportTableSet public_only{&own_public, tables.imported_public != nullptr ? tables.imported_public : &empty,
                                   false};

  // The child-namespace lists, only for the flags a recursive import uses.
  ChildNamespaceLists local_lists;
  ChildNamespaceLists& made = kept_lists != nullptr ? *kept_lists : local_lists;
  std::optional<ChildNamespaceRuns>& lists_all = made.all;
  std::optional<ChildNamespaceRuns>& lists_public = made.public_only;
  for (const std::uint32_t r : listed) {
    if (r >= references.size()) return StorageError::invalid();
    const lower::ReferenceRow& row = references[r];
    if (!import_is_recursive(row) || r >= outcomes.size() || !outcomes[r].is_resolved()) continue;
    if (!import_shape_of(row).expands) continue;
    auto& lists = import_is_all(row) ? lists_all : lists_public;
    if (lists) continue;
    // Over a frozen library only the later elements' lists are made: no
    // library element owns one of them.
    lists = child_namespace_runs(elements, membership, import_is_all(row), base != nullptr ? base->elements : 0);
  }
  const auto children_of = [&](bool all) {
    const ChildNamespaceRuns* runs = all ? &*lists_all : &*lists_public;
    if (base == nullptr) return NamespaceChildren{nullptr, nullptr, 0, runs};
    return NamespaceChildren{(all ? base->children_all : base->children_public).get(), nullptr, base->elements, runs};
  };

  // Per import: its scope, whether it re-exports, what it brings.
  struct Imported {
    ScopeMemberKey scope;
    bool is_public = false;
    ElementIdx origin = 0;
    std::shared_ptr<const ImportContribution> brings;
  };
  // What each resolved import that brings names in reads: its scope, its
  // flags, its target.
  struct Planned {
    std::optional<ElementIdx> scope;
    ElementIdx origin = 0;
    ElementIdx target = 0;
    ImportShape shape;
    bool is_public = false;
    bool all = false;
    bool recursive = false;
  };
  std::vector<Planned> planned;
  for (const std::uint32_t r : listed) {
    if (r >= references.size()) return StorageError::invalid();
    if (r >= outcomes.size() || !outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = references[r];
    if (row.element >= elements.size()) return StorageError::invalid();
    const ImportShape shape = import_shape_of(row);
    if (!shape.expands) continue;
    Planned plan;
    plan.scope = elements[row.element].owner;
    plan.origin = row.element;
    plan.target = outcomes[r].target;
    plan.shape = shape;
    // What a view exposes is known inside the view only: an expose's
    // membership is protected, so nothing is re-exported through it.
    plan.is_public = row.kind != ReferenceKind::ViewExpose && row.element < membership.size() &&
                     membership[row.element].is_public();
    plan.all = import_is_all(row);
    plan.recursive = import_is_recursive(row);
    if (!shape.namespace_form && plan.target >= elements.size()) return StorageError::invalid();
    planned.push_back(plan);
  }

  // An import reads what the imports of the namespaces it walks brought.
  // Expanded in that order (the imports of a namespace before those that
  // read it), a chain of re-exports settles in one pass instead of one pass
  // per link; an import on a cycle reads the previous pass's entries of the
  // namespaces it meets again, as every import used to.
  FreshImports fresh;
  std::vector<ElementIdx> slot_scope;
  std::vector<std::vector<std::uint32_t>> slot_imports;
  for (std::uint32_t i = 0; i < planned.size(); ++i) {
    if (!planned[i].scope) continue;
    const auto [it, inserted] = fresh.slots.try_emplace(*planned[i].scope, static_cast<std::uint32_t>(slot_scope.size()));
    if (inserted) {
      slot_scope.push_back(*planned[i].scope);
      slot_imports.emplace_back();
    }
    slot_imports[it->second].push_back(i);
  }
  fresh.all.resize(slot_scope.size());
  fresh.visible.resize(slot_scope.size());
  fresh.made.assign(slot_scope.size(), 0);

  std::vector<Imported> imported(planned.size());
  // What a gather reads through. Gathers that run at once on the pool take
  // one each from `spare`, and give it back for the next.
  struct GatherScratch {
    GatherScratch(const std::vector<MembershipInfo>& membership, const ScopeTables& tables,
                  const FreshImports* fresh)
        : pairs(membership, tables, fresh) {}
    ImportPairs pairs;
    // The names the walk has met: asked for every entry of every namespace
    // walked, a mark is one load instead of a hash probe.
    EpochMarks seen;
    InheritedReads inherited_reads;
    std::vector<NameId> noted;
  };
  GatherScratch scratch(membership, tables, &fresh);
  const bool inherits = tables.inheritance != nullptr;
  const auto key_of = [](const Planned& plan) {
    // The target and the import's flags key what it brings.
    return (std::uint64_t{plan.target} << 8) | (plan.shape.namespace_form ? 1u : 0u) | (plan.recursive ? 2u : 0u) |
           (plan.all ? 4u : 0u);
  };
  const auto from_library = [&](const Planned& plan) {
    return base != nullptr && base->memo != nullptr && plan.target < base->elements;
  };
  // The namespaces a gathering import walks, in walk order.
  // A recursive import's walk is made once over the lists it follows.
  const auto walk_of = [&](const Planned& plan) -> std::span<const ElementIdx> {
    if (plan.recursive) {
      auto& walks = plan.all ? made.walks_all : made.walks_public;
      const auto [it, fresh_walk] = walks.try_emplace(plan.target);
      if (fresh_walk) it->second = nested_namespaces_of(children_of(plan.all), plan.target);
      return it->second;
    }
    if (plan.shape.namespace_form && plan.target < elements.size()) return {&plan.target, 1};
    return {};
  };
  // What an import brings: the members of a namespace (and of every
  // namespace nested in it), or an element itself (and, recursively, what
  // it holds). `walked` receives the namespaces read.
  const auto gather = [&](const Planned& plan, std::span<const ElementIdx> walk, std::vector<ElementIdx>& walked,
                          GatherScratch& use) {
    auto& [pairs, seen, inherited_reads, noted] = use;
    const ImportTableSet& set = plan.all ? with_all : public_only;
    const ElementIdx target = plan.target;
    ImportContribution list;
    walked.clear();
    const auto add_entry = [&](NameId name, std::span<const ElementIdx> members) {
      for (const ElementIdx m : members) list.emplace_back(name, m);
    };
    const auto recursive_import = [&] {
      seen.clear();
      inherited_reads.clear();
      for (const ElementIdx ns : walk) {
        walked.push_back(ns);
        noted.clear();
        // The names earlier namespaces of the walk brought are skipped before
        // their members are read.
        const auto earlier = [&](NameId name) { return seen.contains(name); };
        pairs.entries_of(ns, set, earlier, &inherited_reads, [&](NameId name, std::span<const ElementIdx> members) {
          add_entry(name, members);
          noted.push_back(name);
        });
        for (const NameId name : noted) seen.insert(name);
      }
    };
    if (plan.shape.namespace_form) {
      if (plan.recursive) {
        recursive_import();
      } else if (target < elements.size()) {
        walked.push_back(target);
        pairs.entries_of(target, set, add_entry);
      }
    } else {
      if (plan.all || (target < membership.size() && membership[target].is_public())) {
        if (elements[target].name_state == lower::NameState::Interned) list.emplace_back(elements[target].name, target);
        if (target < model.details.size() && model.details[target].short_name) {
          list.emplace_back(*model.details[target].short_name, target);
        }
      }
      if (plan.recursive) recursive_import();
    }
    order_contribution(list);
    return list;
  };

  // What each import brings from the cache now; the others are gathered
  // below, with the namespaces they walk.
  std::vector<std::span<const ElementIdx>> walks(planned.size());
  for (std::uint32_t i = 0; i < planned.size(); ++i) {
    const Planned& plan = planned[i];
    imported[i] = Imported{ScopeMemberKey::of(plan.scope, 0), plan.is_public, plan.origin, nullptr};
    if (from_library(plan)) continue;
    if (cache != nullptr) imported[i].brings = cache->find(key_of(plan));
    if (imported[i].brings) continue;
    walks[i] = walk_of(plan);
  }
  // The scopes each scope's gathering imports read, then the scopes in an
  // order that puts those first (depth first, on an explicit stack).
  std::vector<std::vector<std::uint32_t>> reads(slot_scope.size());
  std::vector<std::uint8_t> read_by_others(slot_scope.size(), 0);
  for (std::uint32_t s = 0; s < slot_scope.size(); ++s) {
    for (const std::uint32_t i : slot_imports[s]) {
      for (const ElementIdx ns : walks[i]) {
        const auto it = fresh.slots.find(ns);
        if (it == fresh.slots.end() || it->second == s) continue;
        reads[s].push_back(it->second);
        read_by_others[it->second] = 1;
        fresh.lends = true;
      }
    }
  }
  std::vector<std::uint32_t> order;
  order.reserve(slot_scope.size());
  {
    std::vector<std::uint8_t> state(slot_scope.size(), 0);
    std::vector<std::pair<std::uint32_t, std::size_t>> stack;
    for (std::uint32_t root = 0; root < slot_scope.size(); ++root) {
      if (state[root] != 0) continue;
      state[root] = 1;
      stack.emplace_back(root, 0);
      while (!stack.empty()) {
        auto& [s, next] = stack.back();
        if (next < reads[s].size()) {
          const std::uint32_t d = reads[s][next++];
          if (state[d] == 0) {
            state[d] = 1;
            stack.emplace_back(d, 0);
          }
          continue;
        }
        state[s] = 2;
        order.push_back(s);
        stack.pop_back();
      }
    }
  }
  // The extra members of the scopes read by others, for their tables of
  // all members.
  std::unordered_map<ElementIdx, std::vector<ScopeMemberPair>> extra_of;
  for (const ScopeMemberPair& pair : extra) {
    if (!pair.key.has_scope()) continue;
    const auto it = fresh.slots.find(pair.key.scope());
    if (it != fresh.slots.end() && read_by_others[it->second] != 0) extra_of[pair.key.scope()].push_back(pair);
  }

  // Whether the entries slot `s` lends (its imports' contributions of this
  // pass, with its extra members) are those the tables hold for its scope:
  // the tables were made from `previous`, and its imports are the ones
  // there and bring what they brought there. Asked once per slot, after its
  // imports are brought.
  std::vector<std::uint8_t> slot_state(slot_scope.size(), 0);
  const auto previous_contribution = [&](ElementIdx origin) -> const ImportContribution* {
    const auto& list = previous->contributions;
    const auto it = std::lower_bound(list.begin(), list.end(), origin,
                                     [](const auto& entry, ElementIdx e) { return entry.first < e; });
    return it != list.end() && it->first == origin ? it->second.get() : nullptr;
  };
  std::vector<ElementIdx> slot_origins;
  const auto slot_unchanged = [&](std::uint32_t s) {
    if (slot_state[s] != 0) return slot_state[s] == 1;
    bool same = tables_from_previous && previous != nullptr;
    if (same) {
      slot_origins.clear();
      for (const std::uint32_t i : slot_imports[s]) slot_origins.push_back(planned[i].origin);
      std::sort(slot_origins.begin(), slot_origins.end());
      // Two rows of one import element were merged there: not compared.
      same = std::adjacent_find(slot_origins.begin(), slot_origins.end()) == slot_origins.end();
      const ScopeMemberKey scope = ScopeMemberKey::of(slot_scope[s], 0);
      const auto& importers = previous->importers;
      auto at = std::lower_bound(importers.begin(), importers.end(), std::pair<ScopeMemberKey, ElementIdx>(scope, 0));
      for (std::size_t k = 0; same && k < slot_origins.size(); ++k, ++at) {
        same = at != importers.end() && at->first == scope && at->second == slot_origins[k];
      }
      same = same && (at == importers.end() || !(at->first == scope));
      for (const std::uint32_t i : slot_imports[s]) {
        if (!same) break;
        const ImportContribution* was = previous_contribution(planned[i].origin);
        const ImportContribution* now = imported[i].brings.get();
        same = was != nullptr && now != nullptr && (was == now || *was == *now);
      }
    }
    slot_state[s] = same ? 1 : 2;
    return same;
  };
  // Whether every namespace among `walked_scopes` whose entries this pass
  // lends lends those of the tables.
  const auto lent_as_tables = [&](const std::vector<ElementIdx>& walked_scopes) {
    if (!fresh.lends) return true;
    for (const ElementIdx ns : walked_scopes) {
      const auto it = fresh.slots.find(ns);
      if (it == fresh.slots.end() || fresh.made[it->second] == 0) continue;
      if (!slot_unchanged(it->second)) return false;
    }
    return true;
  };
  const auto reads_inherited_of = [&](const std::vector<ElementIdx>& walked_scopes) {
    return inherits && std::any_of(walked_scopes.begin(), walked_scopes.end(), [&](ElementIdx ns) {
             return tables.inheritance->representative(ns).has_value();
           });
  };

  // An import that brings what it brought in `previous` brings that very
  // contribution: the pass is then `unchanged`, and a scope whose imports
  // all do keeps its rows, without a look at the pairs.
  const auto keep_previous_identity = [&](std::uint32_t i) {
    if (previous == nullptr) return;
    const auto& contributions = previous->contributions;
    const auto it = std::lower_bound(contributions.begin(), contributions.end(), planned[i].origin,
                                     [](const auto& entry, ElementIdx e) { return entry.first < e; });
    if (it == contributions.end() || it->first != planned[i].origin || it->second == imported[i].brings) return;
    if (*it->second == *imported[i].brings) imported[i].brings = it->second;
  };

  // What a gather on the pool found for an import, taken by `bring`.
  struct Gathered {
    ImportContribution list;
    std::vector<ElementIdx> walked;
  };
  std::vector<std::optional<Gathered>> gathered(planned.size());
  std::vector<ElementIdx> walked;
  const auto bring = [&](std::uint32_t i) {
    const Planned& plan = planned[i];
    if (imported[i].brings) return;
    // A frozen library namespace brings the same every time: its tables are
    // the library's (with the library's inherited members, once a run has
    // them).
    if (from_library(plan)) {
      imported[i].brings = base->memo->frozen_import(key_of(plan) | (inherits ? 8u : 0u), [&] {
        std::vector<ElementIdx> library_walked;
        return gather(plan, walk_of(plan), library_walked, scratch);
      });
      keep_previous_identity(i);
      return;
    }
    // Another import of the same target with the same flags may have
    // gathered it in this pass.
    if (cache != nullptr) {
      imported[i].brings = cache->find(key_of(plan));
      if (imported[i].brings) return;
    }
    // A hint is what the walk would gather when no namespace it walks lends
    // other entries than the tables'.
    if (cache != nullptr) {
      if (const ImportContributionCache::Entry* hint = cache->hint(key_of(plan));
          hint != nullptr && lent_as_tables(hint->walked)) {
        imported[i].brings = hint->brings;
        cache->keep(key_of(plan),
                    ImportContributionCache::Entry{hint->brings, hint->walked, reads_inherited_of(hint->walked), true});
        return;
      }
    }
    if (gathered[i]) {
      imported[i].brings = std::make_shared<const ImportContribution>(std::move(gathered[i]->list));
      walked = std::move(gathered[i]->walked);
      gathered[i].reset();
    } else {
      imported[i].brings = std::make_shared<const ImportContribution>(gather(plan, walks[i], walked, scratch));
    }
    keep_previous_identity(i);
    if (cache != nullptr) {
      std::sort(walked.begin(), walked.end());
      walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
      cache->keep(key_of(plan), ImportContributionCache::Entry{imported[i].brings, walked, reads_inherited_of(walked),
                                                               lent_as_tables(walked)});
    }
  };

  // The scopes go in levels. A gather reads the tables of the scopes it
  // walks that come before its own in `order` (and were made), never those
  // of its own scope or later ones. So a scope's level is above those of
  // the earlier scopes its imports walk (or their hints walked), and not
  // below those of the earlier scopes that walk it; an import that takes
  // what an earlier import of the same key gathered is not below that one.
  // The gathers of a level then read only tables made on lower levels:
  // they run on the pool, and `bring` takes their lists level by level, in
  // `order` within each, finding what one import after the other would
  // have found.
  const bool library_slots = base != nullptr && std::any_of(slot_scope.begin(), slot_scope.end(),
                                                            [&](ElementIdx scope) { return scope < base->elements; });
  std::vector<std::uint32_t> level_of(slot_scope.size(), 0);
  std::uint32_t levels = 1;
  if (fresh.lends && library_slots) {
    // A library walk may read a scope's tables too, and a library
    // contribution is kept the first time it is gathered: one scope a level.
    for (std::size_t k = 0; k < order.size(); ++k) level_of[order[k]] = static_cast<std::uint32_t>(k);
    levels = static_cast<std::uint32_t>(std::max<std::size_t>(order.size(), 1));
  } else if (fresh.lends) {
    std::vector<std::uint32_t> position(slot_scope.size(), 0);
    for (std::size_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<std::uint32_t>(k);
    std::vector<std::uint32_t> floor(slot_scope.size(), 0);
    std::unordered_map<std::uint64_t, std::uint32_t> first_of_key;
    std::vector<std::uint32_t> later;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::uint32_t s = order[k];
      std::uint32_t level = floor[s];
      later.clear();
      const auto reads_slot = [&](std::uint32_t d) {
        if (d == s || read_by_others[d] == 0) return;
        if (position[d] < k) level = std::max(level, level_of[d] + 1);
        else later.push_back(d);
      };
      // The scopes the gathering imports walk.
      for (const std::uint32_t d : reads[s]) reads_slot(d);
      for (const std::uint32_t i : slot_imports[s]) {
        const Planned& plan = planned[i];
        if (cache == nullptr || imported[i].brings || from_library(plan)) continue;
        if (const ImportContributionCache::Entry* hint = cache->hint(key_of(plan))) {
          for (const ElementIdx ns : hint->walked) {
            if (const auto it = fresh.slots.find(ns); it != fresh.slots.end()) reads_slot(it->second);
          }
        }
        if (const auto it = first_of_key.find(key_of(plan)); it != first_of_key.end()) {
          level = std::max(level, it->second);
        }
      }
      level_of[s] = level;
      levels = std::max(levels, level + 1);
      for (const std::uint32_t d : later) floor[d] = std::max(floor[d], level);
      if (cache == nullptr) continue;
      for (const std::uint32_t i : slot_imports[s]) {
        if (!imported[i].brings && !from_library(planned[i])) first_of_key.try_emplace(key_of(planned[i]), level);
      }
    }
  }
  // The scopes of each level, in `order`.
  std::vector<std::uint32_t> level_starts(std::size_t{levels} + 1, 0);
  for (const std::uint32_t s : order) ++level_starts[level_of[s] + 1];
  for (std::size_t l = 1; l < level_starts.size(); ++l) level_starts[l] += level_starts[l - 1];
  std::vector<std::uint32_t> by_level(order.size());
  {
    std::vector<std::uint32_t> next(level_starts.begin(), level_starts.end() - 1);
    for (const std::uint32_t s : order) by_level[next[level_of[s]]++] = s;
  }

  // Gathers found at once run on the pool when there are this many.
  constexpr std::size_t kParallelGathers = 16;
  constexpr std::size_t kGathersPerJob = 4;
  std::vector<std::unique_ptr<GatherScratch>> spare;
  std::mutex spare_mutex;
  std::vector<std::uint32_t> jobs;
  std::unordered_set<std::uint64_t> claimed;
  // Gathers ahead, on the pool, the imports `each_import` visits (in
  // `bring` order) that `bring` would gather: the first of each key not
  // kept yet, with no hint it may take.
  const auto gather_ahead = [&](std::size_t imports, const auto& each_import) {
    // Too few imports to fill the pool are left to `bring`.
    if (imports < kParallelGathers) return;
    jobs.clear();
    claimed.clear();
    each_import([&](std::uint32_t i) {
      const Planned& plan = planned[i];
      if (imported[i].brings || from_library(plan)) return;
      if (cache != nullptr) {
        if (cache->find(key_of(plan)) != nullptr || !claimed.insert(key_of(plan)).second) return;
        if (const ImportContributionCache::Entry* hint = cache->hint(key_of(plan));
            hint != nullptr && lent_as_tables(hint->walked)) {
          return;
        }
      }
      jobs.push_back(i);
    });
    if (jobs.size() < kParallelGathers) return;
    const std::size_t count = (jobs.size() + kGathersPerJob - 1) / kGathersPerJob;
    (void)index::run_pass_jobs(count, true, [&](std::size_t job) {
      std::unique_ptr<GatherScratch> use;
      {
        const std::lock_guard lock(spare_mutex);
        if (!spare.empty()) {
          use = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (use == nullptr) use = std::make_unique<GatherScratch>(membership, tables, &fresh);
      const std::size_t last = std::min(jobs.size(), (job + 1) * kGathersPerJob);
      for (std::size_t k = job * kGathersPerJob; k < last; ++k) {
        const std::uint32_t i = jobs[k];
        Gathered found;
        found.list = gather(planned[i], walks[i], found.walked, *use);
        gathered[i] = std::move(found);
      }
      const std::lock_guard lock(spare_mutex);
      spare.push_back(std::move(use));
      return true;
    });
  };

  std::vector<std::uint32_t> making;
  std::vector<std::optional<StorageError>> made_errors;
  for (std::size_t l = 0; l + 1 < level_starts.size(); ++l) {
    const std::span<const std::uint32_t> run(by_level.data() + level_starts[l], level_starts[l + 1] - level_starts[l]);
    std::size_t imports = 0;
    for (const std::uint32_t s : run) imports += slot_imports[s].size();
    gather_ahead(imports, [&](const auto& visit) {
      for (const std::uint32_t s : run) {
        for (const std::uint32_t i : slot_imports[s]) visit(i);
      }
    });
    making.clear();
    for (const std::uint32_t s : run) {
      for (const std::uint32_t i : slot_imports[s]) bring(i);
      // A scope whose imports bring what made its entries of the tables
      // lends those: its readers read the tables, and its own tables are
      // not made.
      if (read_by_others[s] != 0 && !slot_unchanged(s)) making.push_back(s);
    }
    // The level's own tables, each from its scope's contributions alone.
    made_errors.assign(making.size(), std::nullopt);
    (void)index::run_pass_jobs(making.size(), making.size() >= kParallelGathers, [&](std::size_t k) {
      const std::uint32_t s = making[k];
      std::vector<ScopeMemberPair> all_members;
      std::vector<ScopeMemberPair> public_members;
      for (const std::uint32_t i : slot_imports[s]) {
        for (const auto& [name, member] : *imported[i].brings) {
          const ScopeMemberPair pair{ScopeMemberKey::of(slot_scope[s], name), member};
          all_members.push_back(pair);
          if (planned[i].is_public) public_members.push_back(pair);
        }
      }
      if (const auto it = extra_of.find(slot_scope[s]); it != extra_of.end()) {
        all_members.insert(all_members.end(), it->second.begin(), it->second.end());
      }
      auto made_all = build_scope_member_table(std::move(all_members));
      auto made_public = build_scope_member_table(std::move(public_members));
      if (!made_all.ok()) made_errors[k] = made_all.error();
      else if (!made_public.ok()) made_errors[k] = made_public.error();
      else {
        fresh.all[s] = std::move(made_all).value();
        fresh.visible[s] = std::move(made_public).value();
      }
      return true;
    });
    for (std::size_t k = 0; k < making.size(); ++k) {
      if (made_errors[k]) return *made_errors[k];
      fresh.made[making[k]] = 1;
    }
  }
  // The imports of no scope's slot read every table made.
  const auto scopeless = static_cast<std::size_t>(
      std::count_if(planned.begin(), planned.end(), [](const Planned& plan) { return !plan.scope; }));
  gather_ahead(scopeless, [&](const auto& visit) {
    for (std::uint32_t i = 0; i < planned.size(); ++i) {
      if (!planned[i].scope) visit(i);
    }
  });
  for (std::uint32_t i = 0; i < planned.size(); ++i) bring(i);
  // The same contributions of the same imports (one row per import
  // element) make the same tables: they need not be made again.
  if (previous != nullptr && imported.size() == previous->contributions.size()) {
    std::vector<std::pair<ElementIdx, const ImportContribution*>> now;
    std::vector<std::pair<ScopeMemberKey, ElementIdx>> importers;
    now.reserve(imported.size());
    importers.reserve(imported.size());
    for (const Imported& i : imported) {
      now.emplace_back(i.origin, i.brings.get());
      importers.emplace_back(i.scope, i.origin);
    }
    std::sort(now.begin(), now.end());
    std::sort(importers.begin(), importers.end());
    const auto same_origin = [](const auto& a, const auto& b) { return a.first == b.first; };
    const auto same_contribution = [](const auto& a, const auto& b) {
      return a.first == b.first && a.second == b.second.get();
    };
    const bool same = std::adjacent_find(now.begin(), now.end(), same_origin) == now.end() &&
                      std::equal(now.begin(), now.end(), previous->contributions.begin(), same_contribution) &&
                      importers == previous->importers;
    if (same) {
      ImportTables result;
      result.unchanged = true;
      return result;
    }
  }

  // The pairs in key order without a sort of all of them: the imports by
  // scope, and within a scope the runs of its imports merged.
  std::stable_sort(imported.begin(), imported.end(),
                   [](const Imported& a, const Imported& b) { return a.scope < b.scope; });
  // A scope whose imports bring just what they brought in the pass that
  // made the held tables keeps its rows of those tables: they are copied
  // as one block, and only the other scopes' pairs are merged. (The rows
  // of a library scope, of the root and of a table with extra members may
  // mix with others: those scopes are made anew.)
  const ScopeMemberTable* held_all = nullptr;
  const ScopeMemberTable* held_public = nullptr;
  if (tables_from_previous && previous != nullptr && extra.empty() && tables.imported_all != nullptr &&
      tables.imported_public != nullptr &&
      tables.imported_all->base() == (base != nullptr ? base->all : nullptr) &&
      tables.imported_public->base() == (base != nullptr ? base->public_members : nullptr)) {
    held_all = tables.imported_all;
    held_public = tables.imported_public;
  }
  const ElementIdx first_own = base != nullptr ? base->elements : 0;
  const auto scope_stands = [&](std::size_t i, std::size_t j) {
    const ScopeMemberKey& scope = imported[i].scope;
    if (held_all == nullptr || !scope.has_scope() || scope.scope() < first_own) return false;
    std::vector<ElementIdx> group_origins;
    const auto& importers = previous->importers;
    auto at = std::lower_bound(importers.begin(), importers.end(), std::pair<ScopeMemberKey, ElementIdx>(scope, 0));
    group_origins.clear();
    for (std::size_t k = i; k < j; ++k) group_origins.push_back(imported[k].origin);
    std::sort(group_origins.begin(), group_origins.end());
    for (const ElementIdx origin : group_origins) {
      if (at == importers.end() || !(at->first == scope) || at->second != origin) return false;
      ++at;
    }
    if (at != importers.end() && at->first == scope) return false;
    const auto& contributions = previous->contributions;
    for (std::size_t k = i; k < j; ++k) {
      const auto it = std::lower_bound(contributions.begin(), contributions.end(), imported[k].origin,
                                       [](const auto& entry, ElementIdx e) { return entry.first < e; });
      if (it == contributions.end() || it->first != imported[k].origin || it->second != imported[k].brings) {
        return false;
      }
    }
    return true;
  };
  // Room for what the imports bring, which bounds the entries of both
  // tables (a scope that stands holds what its imports brought before, the
  // same lists): grown by doubling, these tables would keep up to half
  // their room empty until they are trimmed, and copy their rows on the way.
  // The scopes' groups of imports, and their pairs' bounds.
  struct Group {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  std::vector<Group> groups;
  std::size_t all_bound = 0;
  std::size_t public_bound = 0;
  for (std::size_t i = 0; i < imported.size();) {
    std::size_t j = i;
    while (j < imported.size() && imported[j].scope == imported[i].scope) ++j;
    groups.push_back(Group{i, j});
    i = j;
  }
  for (const auto& import : imported) {
    const std::size_t brought = import.brings ? import.brings->size() : 0;
    all_bound += brought;
    if (import.is_public) public_bound += brought;
  }
  const auto emit = [](std::vector<ScopeMemberPair>& out, const ScopeMemberKey& scope, std::size_t& run_start,
                       const ImportContribution& list) {
    const std::size_t start = out.size();
    for (const auto& [name, member] : list) {
      out.push_back(ScopeMemberPair{ScopeMemberKey{scope.scope_code, name}, member});
    }
    const auto key_order = [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
      return a.key.name != b.key.name ? a.key.name < b.key.name : a.member < b.member;
    };
    if (start != run_start) {
      std::inplace_merge(out.begin() + static_cast<std::ptrdiff_t>(run_start),
                         out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), key_order);
    }
  };
  // Writes the rows of groups [from, to) into two builders.
  const auto write_groups = [&](std::size_t from, std::size_t to, ScopeMemberTableBuilder& all_rows,
                                ScopeMemberTableBuilder& public_rows) -> std::optional<StorageError> {
    std::vector<ScopeMemberPair> all_pairs;
    std::vector<ScopeMemberPair> public_pairs;
    for (std::size_t g = from; g < to; ++g) {
      const std::size_t i = groups[g].first;
      const std::size_t j = groups[g].last;
      const bool stands = scope_stands(i, j);
      if (stands) {
        // The scope's rows of the held tables, copied as they stand.
        const std::uint32_t code = imported[i].scope.scope_code;
        for (const auto& [rows, held] : {std::pair{&all_rows, held_all}, std::pair{&public_rows, held_public}}) {
          const auto& keys = held->keys();
          const auto first = std::partition_point(keys.begin(), keys.end(),
                                                  [&](const ScopeMemberKey& key) { return key.scope_code < code; });
          const auto last = std::partition_point(first, keys.end(),
                                                 [&](const ScopeMemberKey& key) { return key.scope_code == code; });
          auto kept = rows->append_keys(*held, static_cast<std::uint32_t>(first - keys.begin()),
                                        static_cast<std::uint32_t>(last - keys.begin()));
          if (!kept.ok()) return kept.error();
        }
        continue;
      }
      all_pairs.clear();
      public_pairs.clear();
      std::size_t all_start = 0;
      std::size_t public_start = 0;
      // Where every import of the scope re-exports, its public pairs are
      // all of its pairs.
      const bool every_public = std::all_of(imported.begin() + static_cast<std::ptrdiff_t>(i),
                                            imported.begin() + static_cast<std::ptrdiff_t>(j),
                                            [](const Imported& import) { return import.is_public; });
      for (std::size_t k = i; k < j; ++k) {
        emit(all_pairs, imported[k].scope, all_start, *imported[k].brings);
        if (imported[k].is_public && !every_public) {
          emit(public_pairs, imported[k].scope, public_start, *imported[k].brings);
        }
      }
      // The pairs of one scope, in (name, member) order, as its entries.
      if (auto appended = all_rows.append_pairs(all_pairs); !appended.ok()) return appended.error();
      if (auto appended = public_rows.append_pairs(every_public ? all_pairs : public_pairs); !appended.ok()) {
        return appended.error();
      }
    }
    return std::nullopt;
  };

  ImportTables result;
  for (const Imported& import : imported) {
    result.origins.importers.emplace_back(import.scope, import.origin);
    result.origins.contributions.emplace_back(import.origin, import.brings);
  }
  // Room for what the imports bring, which bounds the entries of both
  // tables (a scope that stands holds what its imports brought before, the
  // same lists): grown by doubling, these tables would keep up to half
  // their room empty until they are trimmed, and copy their rows on the way.
  ScopeMemberTableBuilder all_rows;
  ScopeMemberTableBuilder public_rows;
  // Large tables are written in parts on the pool, each part's groups into
  // tables of its own, which are then copied in order into the whole.
  constexpr std::size_t kPartPairs = std::size_t{1} << 15;
  constexpr std::size_t kMaxParts = 64;
  std::vector<std::size_t> part_starts{0};
  if (all_bound >= 2 * kPartPairs) {
    const std::size_t per_part = std::max(kPartPairs, all_bound / kMaxParts + 1);
    std::size_t filled = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::size_t k = groups[g].first; k < groups[g].last; ++k) {
        filled += imported[k].brings ? imported[k].brings->size() : 0;
      }
      if (filled >= per_part && g + 1 < groups.size()) {
        part_starts.push_back(g + 1);
        filled = 0;
      }
    }
  }
  part_starts.push_back(groups.size());
  const std::size_t parts = part_starts.size() - 1;
  if (parts == 1) {
    all_rows.reserve(all_bound, all_bound);
    public_rows.reserve(public_bound, public_bound);
    if (auto error = write_groups(0, groups.size(), all_rows, public_rows)) return *error;
  } else {
    struct Part {
      ScopeMemberTable all;
      ScopeMemberTable visible;
      std::optional<StorageError> error;
    };
    std::vector<Part> made_parts(parts);
    (void)index::run_pass_jobs(parts, true, [&](std::size_t p) {
      Part& part = made_parts[p];
      std::size_t part_all = 0;
      std::size_t part_public = 0;
      for (std::size_t g = part_starts[p]; g < part_starts[p + 1]; ++g) {
        for (std::size_t k = groups[g].first; k < groups[g].last; ++k) {
          const std::size_t brought = imported[k].brings ? imported[k].brings->size() : 0;
          part_all += brought;
          if (imported[k].is_public) part_public += brought;
        }
      }
      ScopeMemberTableBuilder part_rows;
      ScopeMemberTableBuilder part_public_rows;
      part_rows.reserve(part_all, part_all);
      part_public_rows.reserve(part_public, part_public);
      part.error = write_groups(part_starts[p], part_starts[p + 1], part_rows, part_public_rows);
      if (part.error) return true;
      auto all = std::move(part_rows).finish(nullptr);
      auto visible = std::move(part_public_rows).finish(nullptr);
      if (!all.ok()) part.error = all.error();
      else if (!visible.ok()) part.error = visible.error();
      else {
        part.all = std::move(all).value();
        part.visible = std::move(visible).value();
      }
      return true;
    });
    std::size_t all_keys = 0;
    std::size_t all_pairs = 0;
    std::size_t public_keys = 0;
    std::size_t public_pairs = 0;
    for (const Part& part : made_parts) {
      if (part.error) return *part.error;
      all_keys += part.all.keys().size();
      all_pairs += part.all.pair_count();
      public_keys += part.visible.keys().size();
      public_pairs += part.visible.pair_count();
    }
    all_rows.reserve(all_keys, all_pairs);
    public_rows.reserve(public_keys, public_pairs);
    for (Part& part : made_parts) {
      for (const auto& [rows, table] : {std::pair{&all_rows, &part.all}, std::pair{&public_rows, &part.visible}}) {
        auto kept = rows->append_keys(*table, 0, static_cast<std::uint32_t>(table->keys().size()));
        if (!kept.ok()) return kept.error();
      }
      part = Part();
    }
  }

  auto all = std::move(all_rows).finish(base != nullptr ? base->all : nullptr);
  if (!all.ok()) return all.error();
  auto public_members = std::move(public_rows).finish(base != nullptr ? base->public_members : nullptr);
  if (!public_members.ok()) return public_members.error();
  result.all = std::move(all).value();
  result.public_members = std::move(public_members).value();
  std::sort(result.origins.importers.begin(), result.origins.importers.end());
  result.origins.importers.erase(std::unique(result.origins.importers.begin(), result.origins.importers.end()),
                                 result.origins.importers.end());
  // One import element has one contribution (several rows of one element
  // bring their union).
  auto& contributions = result.origins.contributions;
  std::stable_sort(contributions.begin(), contributions.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i + 1 < contributions.size();) {
    if (contributions[i].first != contributions[i + 1].first) {
      ++i;
      continue;
    }
    ImportContribution merged;
    std::set_union(contributions[i].second->begin(), contributions[i].second->end(),
                   contributions[i + 1].second->begin(), contributions[i + 1].second->end(),
                   std::back_inserter(merged));
    contributions[i].second = std::make_shared<const ImportContribution>(std::move(merged));
    contributions.erase(contributions.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return result;
}

std::shared_ptr<const ImportContribution> ImportContributionCache::find(std::uint64_t key) const {
  const auto it = entries_.find(key);
  return it != entries_.end() ? it->second.brings : nullptr;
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
      forget_walked(*changed);
    } else {
      forget_changed(imported_all_, imported_all, imported_public_, imported_public);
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
      // the rows they meet.
      constexpr std::size_t kAskedPerPart = 1024;
      (void)index::run_pass_parts(asked.size(), kAskedPerPart, [&](std::size_t from, std::size_t end) {
        SameInheritedMembers same_rows(before, after);
        for (std::size_t k = from; k < end; ++k) same_row[asked[k]] = same_rows(asked[k]) ? 1 : 2;
        return true;
      });
      const auto stale = [&](const auto& item) {
        const Entry& entry = item.second;
        if (stale_as_a_whole(entry)) return true;
        return !std::all_of(entry.walked.begin(), entry.walked.end(),
                            [&](ElementIdx ns) { return same_row[ns] == 1; });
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
                                             const ScopeMemberTable& after_public) {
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
  forget_walked(changed);
}

void ImportContributionCache::forget_walked(const std::vector<ElementIdx>& changed) {
  if (changed.empty()) return;
  // A mark per scope up to the last changed one: each entry then costs the
  // scopes it walked, where a merge with the changed list would cost that
  // whole list for every entry.
  std::vector<std::uint8_t> marks(std::size_t{*std::max_element(changed.begin(), changed.end())} + 1, 0);
  for (const ElementIdx scope : changed) marks[scope] = 1;
  const auto walked_changed = [&](const auto& item) {
    const std::vector<ElementIdx>& walked = item.second.walked;
    return std::any_of(walked.begin(), walked.end(),
                       [&](ElementIdx scope) { return scope < marks.size() && marks[scope] != 0; });
  };
  std::erase_if(entries_, walked_changed);
  std::erase_if(hints_, walked_changed);
}

}  // namespace velmar::sysml_resolution::resolve
