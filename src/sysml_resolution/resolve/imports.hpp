#pragma once

// Import expansion: the resolved imports of a model become the two
// imported-member tables. An import makes names known in its own scope (the
// owner of the import element); a public import also re-exports them. The
// pass reads the imported tables of the previous pass, so imports of
// namespaces that import themselves bring those names too; the resolution
// driver repeats it until the tables stop changing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "lower/model.hpp"
#include "resolve/child_namespaces.hpp"
#include "resolve/lookup.hpp"

namespace velmar::sysml_resolution::resolve {

class LibraryMemo;

struct ImportTables {
  ScopeMemberTable all;
  ScopeMemberTable public_members;
  /// Which import brought each member of `all` (its `others` left empty).
  ImportOrigins origins;
  /// Set, with no tables and no origins, when every import brought exactly
  /// what it brought in the pass whose origins the caller passed: the
  /// tables would be that pass's.
  bool unchanged = false;
  /// The tables alone: the origins follow from them and the outcomes.
  friend bool operator==(const ImportTables& a, const ImportTables& b) {
    return a.all == b.all && a.public_members == b.public_members;
  }
};

/// The import flags of a reference: the target is followed by "::**", and
/// "all" follows "import" (declared visibility is ignored).
[[nodiscard]] bool import_is_recursive(const lower::ReferenceRow& row) noexcept;
[[nodiscard]] bool import_is_all(const lower::ReferenceRow& row) noexcept;
/// 1 for an import whose target's members are imported (a namespace import,
/// a recursive membership import), 0 for one whose target itself is (a
/// membership import, an expose), 255 for every other reference.
[[nodiscard]] std::uint8_t reference_classification(const lower::ReferenceRow& row) noexcept;

/// Per element its owned namespaces (with `all`, only public ones
/// otherwise), ordered by document, declaration offset and index.
[[nodiscard]] std::vector<std::vector<ElementIdx>> child_namespace_lists(
    lower::LayeredView<lower::ElementRow> elements, lower::LayeredView<MembershipInfo> membership, bool all);
/// The same as one flat table over the elements from `first` on: an
/// element owned by one before `first` is left out (the lists of the rows
/// before `first` are a frozen base's; `frozen_owner_lists` gives those
/// that own later elements).
[[nodiscard]] ChildNamespaceRuns child_namespace_runs(lower::LayeredView<lower::ElementRow> elements,
                                                      lower::LayeredView<MembershipInfo> membership, bool all,
                                                      ElementIdx first);
/// The lists of the namespaces before `first` that own a namespace from
/// `first` on (with `all`, only public ones otherwise), each its frozen
/// children (`leading`) and those later ones in `child_namespace_lists`
/// order.
[[nodiscard]] std::unordered_map<ElementIdx, std::vector<ElementIdx>> frozen_owner_lists(
    lower::LayeredView<lower::ElementRow> elements, lower::LayeredView<MembershipInfo> membership, bool all,
    ElementIdx first, const ChildNamespaceRuns& leading);
/// `start` and every namespace nested in it, depth first, each once.
[[nodiscard]] std::vector<ElementIdx> collect_nested_namespaces(const std::vector<std::vector<ElementIdx>>& lists,
                                                                ElementIdx start);

/// Child namespace lists, those of a frozen library's elements (which lead)
/// kept apart from the later ones, as lists or as runs.
struct NamespaceChildren {
  const ChildNamespaceRuns* leading = nullptr;
  const std::vector<std::vector<ElementIdx>>* later = nullptr;
  std::uint32_t first = 0;
  const ChildNamespaceRuns* later_runs = nullptr;
  /// The lists of the frozen namespaces that own later ones (a member
  /// layer's packages owning live members): their frozen children and the
  /// later ones, in list order. Read in place of the leading lists.
  const std::unordered_map<ElementIdx, std::vector<ElementIdx>>* frozen_owners = nullptr;

  [[nodiscard]] std::size_t size() const noexcept {
    const std::size_t rest = later_runs != nullptr ? later_runs->size() : later != nullptr ? later->size() : 0;
    return (leading != nullptr ? first : 0) + rest;
  }
  [[nodiscard]] std::span<const ElementIdx> of(ElementIdx e) const noexcept {
    if (leading != nullptr && e < first) {
      if (frozen_owners != nullptr) {
        if (const auto it = frozen_owners->find(e); it != frozen_owners->end()) return it->second;
      }
      return leading->of(e);
    }
    const std::size_t i = e - (leading != nullptr ? first : 0);
    if (later_runs != nullptr) return later_runs->of(i);
    return (*later)[i];
  }
};

/// `collect_nested_namespaces` over such lists.
[[nodiscard]] std::vector<ElementIdx> nested_namespaces_of(const NamespaceChildren& lists, ElementIdx start);

/// What the imports of a frozen library bring, under a build on it: its
/// imported tables (the tables of the pass are layered over them) and the
/// child namespaces of its elements, which lead the model's.
struct ImportPassBase {
  std::shared_ptr<const ScopeMemberTable> all;
  std::shared_ptr<const ScopeMemberTable> public_members;
  /// Per library element its owned namespaces: every one, and the public
  /// ones (`child_namespace_runs` of the library).
  std::shared_ptr<const ChildNamespaceRuns> children_all;
  std::shared_ptr<const ChildNamespaceRuns> children_public;
  std::uint32_t elements = 0;
  /// Where what an import of a library namespace brings is kept.
  LibraryMemo* memo = nullptr;
  /// The frozen namespaces whose tables the build changes, ascending (see
  /// `ResolutionSeed::open_namespaces`): an import of one, or a walk that
  /// meets one, is gathered by the build, not kept in the memo.
  const std::vector<ElementIdx>* open = nullptr;
};

/// What the imports of the model's own namespaces brought in earlier
/// passes, kept while what they read stands: the entries of the namespaces
/// they walked (own and imported) and, for one that walked a namespace with
/// inherited members, the inherited table. Before each pass, `prepare`
/// compares the tables the pass reads with those of the last pass.
/// (Imports of a frozen library namespace are kept by the library's memo
/// instead.)
class ImportContributionCache {
 public:
  /// A walked namespace whose imported entries a gather read from what its
  /// own pass brought there (made before it in that pass) rather than from
  /// the tables the pass was given: the imports of the namespace that
  /// brought them, by import element, ascending, each with what it brought.
  /// Tables whose rows of the namespace those imports made (with no extra
  /// members there) hold what the gather read.
  struct LentRead {
    ElementIdx scope = 0;
    std::vector<std::pair<ElementIdx, std::shared_ptr<const ImportContribution>>> imports;
  };
  struct Entry {
    std::shared_ptr<const ImportContribution> brings;
    /// The namespaces whose entries made it, ascending.
    std::vector<ElementIdx> walked;
    /// Whether one of them had inherited members.
    bool inherits = false;
    /// Whether it is what the tables of its pass give: no namespace it
    /// walked lent entries of that pass that differ from those tables.
    bool pure = true;
    /// The walked namespaces read from what the pass brought, by scope,
    /// ascending (see `LentRead`): when the next tables' rows of such a
    /// namespace are what those imports brought, the entry stands there
    /// though the namespace's imported entries changed.
    std::vector<LentRead> lent;
    /// Set when `prepare` kept the entry so (builds with checks gather it
    /// again over the tables and compare).
    bool kept_as_lent = false;
  };
  /// The contribution kept under `key` (the target and the import's
  /// flags), or null.
  [[nodiscard]] std::shared_ptr<const ImportContribution> find(std::uint64_t key) const;
  /// The entry kept under `key`, or null.
  [[nodiscard]] const Entry* entry(std::uint64_t key) const;
  void keep(std::uint64_t key, Entry entry);
  /// What a pure contribution under `key` held when `prepare` had to forget
  /// every contribution (other own tables) while what it walked kept its
  /// entries: a pass that gathers the import again with no namespace lending
  /// it other entries than the tables' gathers just that. Null when none.
  [[nodiscard]] const Entry* hint(std::uint64_t key) const;
  /// Brings the cache to the tables of the next pass: forgets every
  /// contribution when the own members differ from the last pass's (keeping
  /// the pure ones as hints), what walked a scope whose own or imported
  /// entries differ, and, when the inherited table may differ
  /// (`same_inheritance` false), what walked a namespace whose inherited
  /// members differ from those of the last such table. Hints follow the
  /// same rules; all goes when a pair of tables does not share its base.
  void prepare(const ScopeTables& tables, bool same_inheritance);
  /// Forgets what walked a scope whose entries differ between the imported
  /// tables a pass read and those the next pass reads (all and public);
  /// every contribution when a pair does not share its base.
  void forget_changed(const ScopeMemberTable& before_all, const ScopeMemberTable& after_all,
                      const ScopeMemberTable& before_public, const ScopeMemberTable& after_public,
                      const ImportOrigins* now = nullptr);
  void clear() noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] std::size_t hint_count() const noexcept { return hints_.size(); }

 private:
  // The scopes whose imported entries may differ between the tables of the
  // last `prepare` and `tables`, from the imports that made both (a scope
  // none of whose imports brings otherwise keeps its entries); none when
  // either set of tables came without its origins.
  [[nodiscard]] std::optional<std::vector<ElementIdx>> scopes_with_changed_origins(const ScopeTables& tables) const;
  // The scopes whose own entries (all or public) differ between the tables
  // of the last `prepare` and these, ascending; none when a pair does not
  // share its base.
  [[nodiscard]] std::optional<std::vector<ElementIdx>> scopes_with_changed_own_entries(
      const ScopeMemberTable& own_all, const ScopeMemberTable& own_public) const;
  // Forgets what walked one of the scopes (ascending), but, with `now`
  // (the origins of the tables the next pass reads), not an entry that read
  // each such scope from what its pass brought there, where `now` makes the
  // scope's rows of the same imports bringing the same.
  void forget_walked(const std::vector<ElementIdx>& changed, const ImportOrigins* now = nullptr);

  std::unordered_map<std::uint64_t, Entry> entries_;
  /// Contributions whose walked namespaces kept their entries since they
  /// were gathered, for the passes that gather again (see `hint`).
  std::unordered_map<std::uint64_t, Entry> hints_;
  /// The tables of the last `prepare`.
  bool synced_ = false;
  ScopeMemberTable own_all_;
  ScopeMemberTable own_public_;
  ScopeMemberTable imported_all_;
  ScopeMemberTable imported_public_;
  std::optional<InheritanceTable> inheritance_;
  /// The import origins the imported tables of the last `prepare` were
  /// made from, when it had them.
  std::optional<ImportOrigins> origins_;
};

/// The child-namespace lists the recursive imports of a run's passes walk,
/// per flag (over a frozen library, those of the later elements), and the
/// walks made over them, by target: made by the first pass that needs them
/// and read by the later ones, since they depend only on the elements and
/// their memberships.
struct ChildNamespaceLists {
  std::optional<ChildNamespaceRuns> all;
  std::optional<ChildNamespaceRuns> public_only;
  /// Over a frozen base, the whole lists of its namespaces that own later
  /// ones (`NamespaceChildren::frozen_owners`), per flag.
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> frozen_all;
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> frozen_public;
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> walks_all;
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> walks_public;
};

}  // namespace velmar::sysml_resolution::resolve
