#include "velmar/sysml_resolution/resolve/imports.hpp"

#include "velmar/sysml_resolution/resolve/work_lists.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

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

std::vector<std::vector<ElementIdx>> child_namespace_lists(std::span<const lower::ElementRow> elements,
                                                           const std::vector<MembershipInfo>& membership, bool all) {
  std::vector<std::vector<ElementIdx>> lists(elements.size());
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    const lower::ElementRow& row = elements[e];
    if (!row.owner || *row.owner >= elements.size()) continue;
    if (!lower::element_kind_matches(MemberKindFilter::Namespaces, row.kind)) continue;
    if (!all && (e >= membership.size() || !membership[e].is_public())) continue;
    lists[*row.owner].push_back(e);
  }
  for (auto& list : lists) {
    std::sort(list.begin(), list.end(), [&](ElementIdx a, ElementIdx b) {
      const lower::ElementRow& x = elements[a];
      const lower::ElementRow& y = elements[b];
      if (x.document != y.document) return x.document < y.document;
      if (x.span.offset != y.span.offset) return x.span.offset < y.span.offset;
      return a < b;
    });
  }
  return lists;
}

namespace {

// Child namespace lists, those of a frozen library's elements (which lead)
// kept apart from the later ones.
struct NamespaceChildren {
  const std::vector<std::vector<ElementIdx>>* leading = nullptr;
  const std::vector<std::vector<ElementIdx>>* later = nullptr;
  std::uint32_t first = 0;

  [[nodiscard]] std::size_t size() const noexcept {
    return (leading != nullptr ? first : 0) + (later != nullptr ? later->size() : 0);
  }
  [[nodiscard]] const std::vector<ElementIdx>& of(ElementIdx e) const noexcept {
    if (leading != nullptr && e < first) return (*leading)[e];
    return (*later)[e - (leading != nullptr ? first : 0)];
  }
};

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
    const auto& children = lists.of(at);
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

// Collects the pairs of one resolution pass.
class ImportPairs {
 public:
  ImportPairs(const std::vector<MembershipInfo>& membership, const ScopeTables& tables)
      : membership_(membership), tables_(tables) {}

  void add(std::optional<ElementIdx> scope, NameId name, ElementIdx member, bool is_public, ElementIdx origin) {
    const ScopeMemberPair pair{ScopeMemberKey::of(scope, name), member};
    all_.push_back(pair);
    if (is_public) public_.push_back(pair);
    origins_.push_back(ScopeMemberPair{ScopeMemberKey::of(origin, name), member});
  }

  // The entries namespace `ns` contributes: its own, its inherited ones it
  // does not declare itself (public ones unless "all"), its imported ones.
  template <class Visit>
  void entries_of(ElementIdx ns, const ImportTableSet& set, Visit&& visit) {
    for (const ScopeEntry entry : set.own->entries(ns)) visit(entry.name, entry.members);
    if (tables_.inheritance != nullptr) {
      if (const auto representative = tables_.inheritance->representative(ns)) {
        const std::optional<ElementIdx> source[] = {*representative};
        for (const MemberGroup& group :
             collect_unshadowed_member_groups(tables_.inheritance->members, source, *tables_.own_all, ns,
                                              MemberVisibilityFilter{set.all, &membership_})) {
          visit(group.name, std::span<const ElementIdx>(group.members));
        }
      }
    }
    if (set.imported != nullptr) {
      for (const ScopeEntry entry : set.imported->entries(ns)) visit(entry.name, entry.members);
    }
  }

  std::vector<ScopeMemberPair> take_all() { return std::move(all_); }
  std::vector<ScopeMemberPair> take_origins() { return std::move(origins_); }
  std::vector<ScopeMemberPair> take_public() { return std::move(public_); }

 private:
  const std::vector<MembershipInfo>& membership_;
  const ScopeTables& tables_;
  std::vector<ScopeMemberPair> all_;
  std::vector<ScopeMemberPair> public_;
  std::vector<ScopeMemberPair> origins_;
};

}  // namespace

Indexed<ImportTables> resolve_names_pass(const lower::LoweredTables& model,
                                         const std::vector<MembershipInfo>& membership,
                                         std::span<const std::uint32_t> listed,
                                         std::span<const ReferenceOutcome> outcomes, const ScopeTables& tables,
                                         const ImportPassBase* base) {
  const auto& elements = model.elements;
  const auto& references = model.references;
  if (tables.own_all == nullptr) return StorageError::invalid();
  const ScopeMemberTable& own_public = tables.own_public != nullptr ? *tables.own_public : *tables.own_all;
  const ScopeMemberTable empty;
  const ImportTableSet with_all{tables.own_all, tables.imported_all != nullptr ? tables.imported_all : &empty, true};
  const ImportTableSet public_only{&own_public, tables.imported_public != nullptr ? tables.imported_public : &empty,
                                   false};

  // The child-namespace lists, only for the flags a recursive import uses.
  std::optional<std::vector<std::vector<ElementIdx>>> lists_all;
  std::optional<std::vector<std::vector<ElementIdx>>> lists_public;
  for (const std::uint32_t r : listed) {
    if (r >= references.size()) return StorageError::invalid();
    const lower::ReferenceRow& row = references[r];
    if (!import_is_recursive(row) || r >= outcomes.size() || !outcomes[r].is_resolved()) continue;
    if (!import_shape_of(row).expands) continue;
    auto& lists = import_is_all(row) ? lists_all : lists_public;
    if (lists) continue;
    if (base == nullptr) {
      lists = child_namespace_lists(elements, membership, import_is_all(row));
      continue;
    }
    // Over a frozen library only the later elements' lists are made: no
    // library element owns one of them.
    const std::uint32_t first = base->elements;
    std::vector<std::vector<ElementIdx>> later(elements.size() - first);
    for (ElementIdx e = first; e < elements.size(); ++e) {
      const lower::ElementRow& element = elements[e];
      if (!element.owner || *element.owner >= elements.size()) continue;
      if (*element.owner < first) throw index::InternalError("a workspace element is owned by a library element");
      if (!lower::element_kind_matches(MemberKindFilter::Namespaces, element.kind)) continue;
      if (!import_is_all(row) && (e >= membership.size() || !membership[e].is_public())) continue;
      later[*element.owner - first].push_back(e);
    }
    for (auto& list : later) {
      std::sort(list.begin(), list.end(), [&](ElementIdx a, ElementIdx b) {
        const lower::ElementRow& x = elements[a];
        const lower::ElementRow& y = elements[b];
        if (x.document != y.document) return x.document < y.document;
        if (x.span.offset != y.span.offset) return x.span.offset < y.span.offset;
        return a < b;
      });
    }
    lists = std::move(later);
  }
  const auto children_of = [&](bool all) {
    const auto& lists = all ? lists_all : lists_public;
    if (base == nullptr) return NamespaceChildren{nullptr, &*lists, 0};
    return NamespaceChildren{(all ? base->children_all : base->children_public).get(), &*lists, base->elements};
  };

  ImportPairs pairs(membership, tables);
  std::vector<std::pair<ScopeMemberKey, ElementIdx>> importers;
  std::unordered_set<NameId> seen;
  std::vector<NameId> noted;
  for (const std::uint32_t r : listed) {
    if (r >= references.size()) return StorageError::invalid();
    if (r >= outcomes.size() || !outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = references[r];
    if (row.element >= elements.size()) return StorageError::invalid();
    const ImportShape shape = import_shape_of(row);
    if (!shape.expands) continue;
    const std::optional<ElementIdx> scope = elements[row.element].owner;
    // What a view exposes is known inside the view only: an expose's
    // membership is protected, so nothing is re-exported through it.
    const bool is_public = row.kind != ReferenceKind::ViewExpose && row.element < membership.size() &&
                           membership[row.element].is_public();
    const bool all = import_is_all(row);
    const ImportTableSet& set = all ? with_all : public_only;
    const ElementIdx target = outcomes[r].target;
    const ElementIdx origin = row.element;
    importers.emplace_back(ScopeMemberKey::of(scope, 0), origin);
    const auto add_entry = [&](NameId name, std::span<const ElementIdx> members) {
      for (const ElementIdx m : members) pairs.add(scope, name, m, is_public, origin);
    };
    const auto recursive_import = [&] {
      seen.clear();
      for (const ElementIdx ns : nested_namespaces_of(children_of(all), target)) {
        noted.clear();
        pairs.entries_of(ns, set, [&](NameId name, std::span<const ElementIdx> members) {
          if (seen.contains(name)) return;
          add_entry(name, members);
          noted.push_back(name);
        });
        seen.insert(noted.begin(), noted.end());
      }
    };
    if (shape.namespace_form) {
      if (import_is_recursive(row)) recursive_import();
      else if (target < elements.size()) pairs.entries_of(target, set, add_entry);
      continue;
    }
    if (target >= elements.size()) return StorageError::invalid();
    if (all || (target < membership.size() && membership[target].is_public())) {
      if (elements[target].name_state == lower::NameState::Interned) {
        pairs.add(scope, elements[target].name, target, is_public, origin);
      }
      if (target < model.details.size() && model.details[target].short_name) {
        pairs.add(scope, *model.details[target].short_name, target, is_public, origin);
      }
    }
    if (import_is_recursive(row)) recursive_import();
  }

  ImportTables result;
  auto all = build_layered_scope_member_table(base != nullptr ? base->all : nullptr, pairs.take_all());
  if (!all.ok()) return all.error();
  auto public_members =
      build_layered_scope_member_table(base != nullptr ? base->public_members : nullptr, pairs.take_public());
  if (!public_members.ok()) return public_members.error();
  auto contributions = build_scope_member_table(pairs.take_origins());
  if (!contributions.ok()) return contributions.error();
  result.all = std::move(all).value();
  result.public_members = std::move(public_members).value();
  result.origins.contributions = std::move(contributions).value();
  std::sort(importers.begin(), importers.end());
  importers.erase(std::unique(importers.begin(), importers.end()), importers.end());
  result.origins.importers = std::move(importers);
  return result;
}

}  // namespace velmar::sysml_resolution::resolve
