#include "resolve/names_pass.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/pass_collection.hpp"
#include "resolve/epoch_marks.hpp"
#include "resolve/library_memo.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ReferenceKind;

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

// What one walk has read of the inherited rows of its namespaces. Per
// representative: the entries a namespace's own declarations hid there.
// Every other entry of the row was brought or left out for good (a name
// met then is met from then on; the visibility filter depends on the
// members alone), so a later namespace with the same representative reads
// only those. Per block of entries that representatives borrow (from the
// library types they specialise), once met twice: its entries whose names
// the walk has not met, fewer at each later reading (the names a walk has
// met it skips for good).
struct InheritedReads {
  std::unordered_map<ElementIdx, std::vector<ScopeEntry>> hidden;
  /// Per block (its number in the pass): 0 not met, 1 met once, 2 `left` holds its unmet entries.
  std::vector<std::uint8_t> block_state;
  std::vector<std::vector<ScopeEntry>> left;

  void clear() {
    hidden.clear();
    block_state.clear();
  }
};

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
  ImportPairs(const MembershipRecords& membership, const ScopeTables& tables, const FreshImports* fresh)
      : membership_(membership), tables_(tables), fresh_(fresh) {}

  // The entries namespace `ns` contributes: its own, its inherited ones it
  // does not declare itself (public ones unless "all"), its imported ones.
  template <class Visit>
  void entries_of(ElementIdx ns, const ImportTableSet& set, Visit&& visit) {
    entries_of(
        ns, set, [](NameId) { return false; },
        [](NameId, std::span<const ElementIdx> members) { return members; }, nullptr, std::forward<Visit>(visit));
  }

  // The same, leaving out the inherited and imported names `skip` accepts
  // before their members are filtered: a recursive import walks many
  // namespaces that inherit the same library members, and keeps only the
  // first namespace's entry of such a name. What a namespace declares
  // itself passes through `own` instead, which keeps the members it brings.
  // `skip` must accept every name an earlier call of the walk visited; with
  // `reads` (one per walk), a representative's inherited row is read whole
  // once per walk.
  template <class Skip, class Own, class Visit>
  void entries_of(ElementIdx ns, const ImportTableSet& set, Skip&& skip, Own&& own, InheritedReads* reads,
                  Visit&& visit) {
    for_each_entry(*set.own, ns, [&](const ScopeEntry& entry) {
      const std::span<const ElementIdx> kept = own(entry.name, entry.members);
      if (!kept.empty()) visit(entry.name, kept);
    });
    if (tables_.inheritance != nullptr) {
      if (const auto representative = tables_.inheritance->representative(ns)) {
        std::vector<ScopeEntry>* hidden = nullptr;
        const MemberVisibilityFilter filter{set.all, &membership_};
        // A name `ns` declares itself (with any visibility) hides the
        // inherited entry. The declared names come in name order, read when
        // first asked.
        bool declared_read = false;
        const auto declares = [&](NameId name) {
          if (!declared_read) {
            declared_read = true;
            declared_.clear();
            for_each_entry(*tables_.own_all, ns, [&](const ScopeEntry& entry) { declared_.push_back(entry.name); });
          }
          return std::binary_search(declared_.begin(), declared_.end(), name);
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
          auto [it, first] = reads->hidden.try_emplace(*representative);
          if (!first) {
            for (const ScopeEntry& entry : it->second) {
              if (!skip(entry.name) && !declares(entry.name)) take(entry);
            }
          } else {
            hidden = &it->second;
          }
        }
        if (reads == nullptr || hidden != nullptr) {
          const auto read = [&](const ScopeEntry& entry) {
            if (skip(entry.name)) return;
            if (declares(entry.name)) {
              if (hidden != nullptr) hidden->push_back(entry);
              return;
            }
            if (hidden != nullptr && redefined_here(entry)) hidden->push_back(entry);
            take(entry);
          };
          const InheritedRow& row = inherited_row(*representative);
          for (const ScopeEntry& entry : row.own) read(entry);
          if (row.block != kNoBlock) {
            // The block's entries the row's own entries do not hide, those
            // the walk has met passed over.
            std::size_t hiding = 0;
            const auto hidden_by_own = [&](NameId name) {
              while (hiding < row.own.size() && row.own[hiding].name < name) ++hiding;
              return hiding < row.own.size() && row.own[hiding].name == name;
            };
            std::uint8_t state = 0;
            if (reads != nullptr) {
              if (reads->block_state.size() <= row.block) reads->block_state.resize(std::size_t{row.block} + 1, 0);
              if (reads->left.size() <= row.block) reads->left.resize(std::size_t{row.block} + 1);
              state = reads->block_state[row.block];
            }
            if (state == 0) {
              if (reads != nullptr) reads->block_state[row.block] = 1;
              for (const ScopeEntry& entry : blocks_[row.block]) {
                if (!hidden_by_own(entry.name)) read(entry);
              }
            } else {
              std::vector<ScopeEntry>& left = reads->left[row.block];
              if (state == 1) {
                left.assign(blocks_[row.block].begin(), blocks_[row.block].end());
                reads->block_state[row.block] = 2;
              }
              std::size_t kept = 0;
              for (std::size_t k = 0; k < left.size(); ++k) {
                const ScopeEntry entry = left[k];
                if (skip(entry.name)) continue;
                left[kept++] = entry;
                if (!hidden_by_own(entry.name)) read(entry);
              }
              left.resize(kept);
            }
          }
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
  static constexpr std::uint32_t kNoBlock = UINT32_MAX;
  // A representative's inherited row, flat: the entries of its own layer,
  // and the number of the block of entries it borrows (its lenders', or the
  // table's base's), which the own entries hide where they share a name.
  struct InheritedRow {
    std::vector<ScopeEntry> own;
    std::uint32_t block = kNoBlock;
  };

  // Each representative's inherited row is read off the inherited table
  // once per pass: the walks of one pass cross the same representatives (a
  // recursive import of a nested namespace walks a part of the walk of one
  // of its owner's), and the row of a type that borrows from library types
  // is a merge of several runs. What many representatives borrow alike (the
  // library types' members) is read once, as one block. The entries'
  // members lie in the table, which stands for the pass.
  const InheritedRow& inherited_row(ElementIdx representative) {
    const auto [it, fresh] = inherited_rows_.try_emplace(representative);
    if (!fresh) return it->second;
    InheritedRow& row = it->second;
    const ScopeMemberTable& table = tables_.inheritance->members;
    const auto whole = [&] {
      for_each_entry(table, representative, [&](const ScopeEntry& entry) { row.own.push_back(entry); });
    };
    // A scope that reads a run of another's keys is read whole.
    if (table.base() == nullptr || table.prefix_run(representative)) {
      whole();
      return row;
    }
    const auto [first, last] = table.own_key_bounds(representative);
    for (std::uint32_t k = first; k < last; ++k) {
      const std::span<const ElementIdx> members = table.members_at(k);
      if (!members.empty()) row.own.push_back(ScopeEntry{table.keys()[k].name, members});
    }
    const ScopeEntries borrowed = table.borrowed_entries(representative);
    block_key_.clear();
    for (const ScopeEntries::Run& run : borrowed.runs()) {
      if (run.at < run.end) block_key_.push_back(run);
    }
    if (!block_key_.empty()) {
      const auto [at, made] = block_of_.try_emplace(block_key_, static_cast<std::uint32_t>(blocks_.size()));
      if (made) {
        blocks_.emplace_back();
        for (const ScopeEntry entry : borrowed) blocks_.back().push_back(entry);
      }
      row.block = at->second;
    }
#ifndef NDEBUG
    // In builds with checks, the parts are the row read whole.
    std::vector<ScopeEntry> read;
    for_each_entry(table, representative, [&](const ScopeEntry& entry) { read.push_back(entry); });
    std::vector<ScopeEntry> parts = row.own;
    if (row.block != kNoBlock) {
      for (const ScopeEntry& entry : blocks_[row.block]) {
        if (!std::any_of(row.own.begin(), row.own.end(), [&](const ScopeEntry& o) { return o.name == entry.name; })) {
          parts.push_back(entry);
        }
      }
    }
    std::sort(parts.begin(), parts.end(), [](const ScopeEntry& a, const ScopeEntry& b) { return a.name < b.name; });
    const auto same = [](const ScopeEntry& a, const ScopeEntry& b) {
      return a.name == b.name && std::ranges::equal(a.members, b.members);
    };
    if (!std::equal(read.begin(), read.end(), parts.begin(), parts.end(), same)) {
      throw index::InternalError("import pass: an inherited row read in parts differs from the row");
    }
#endif
    return row;
  }

  struct RunsOrder {
    bool operator()(const std::vector<ScopeEntries::Run>& a, const std::vector<ScopeEntries::Run>& b) const noexcept {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return std::tie(x.table, x.at, x.end) < std::tie(y.table, y.at, y.end);
      });
    }
  };

  const MembershipRecords& membership_;
  const ScopeTables& tables_;
  const FreshImports* fresh_ = nullptr;
  std::unordered_map<ElementIdx, InheritedRow> inherited_rows_;
  // The blocks, and each by the runs it reads.
  std::vector<std::vector<ScopeEntry>> blocks_;
  std::map<std::vector<ScopeEntries::Run>, std::uint32_t, RunsOrder> block_of_;
  std::vector<ScopeEntries::Run> block_key_;
  std::vector<ElementIdx> visible_;
  std::vector<ElementIdx> unredefined_;
  std::vector<NameId> declared_;
};

// One pass: the imports planned and given their scopes' slots, what each
// brings taken from the cache or gathered (scope by scope, in levels whose
// gathers run on the pool), then the two tables written from what they
// brought.
class ImportPass {
 public:
  ImportPass(const lower::LoweredTables& model, const MembershipRecords& membership,
             std::span<const std::uint32_t> listed, std::span<const ReferenceOutcome> outcomes,
             const ScopeTables& tables, const ImportPassOptions& options)
      : model_(model),
        elements_(model.elements),
        references_(model.references),
        membership_(membership),
        listed_(listed),
        outcomes_(outcomes),
        tables_(tables),
        base_(options.base),
        cache_(options.cache),
        previous_(options.previous),
        extra_(options.extra),
        tables_from_previous_(options.tables_from_previous),
        own_public_(tables.own_public != nullptr ? *tables.own_public : *tables.own_all),
        with_all_{tables.own_all, tables.imported_all != nullptr ? tables.imported_all : &empty_, true},
        public_only_{&own_public_, tables.imported_public != nullptr ? tables.imported_public : &empty_, false},
        made_(options.kept_lists != nullptr ? *options.kept_lists : local_lists_),
        scratch_(membership, tables, &fresh_),
        inherits_(tables.inheritance != nullptr) {}

  Indexed<ImportTables> run() {
    if (auto error = make_child_lists()) return *error;
    if (auto error = plan_imports()) return *error;
    assign_slots();
    take_cached();
    find_tails();
    order_slots();
    assign_levels();
    if (auto error = bring_by_levels()) return *error;
    bring_scopeless();
    // The same contributions of the same imports (one row per import
    // element) make the same tables: they need not be made again.
    if (brings_as_before()) {
      ImportTables result;
      result.unchanged = true;
      return result;
    }
    group_by_scope();
    ImportTables result;
    for (const Imported& import : imported_) {
      result.origins.importers.emplace_back(import.scope, import.origin);
      result.origins.contributions.emplace_back(import.origin, import.brings);
    }
    if (auto error = write_tables(result)) return *error;
    finish_origins(result.origins);
    return result;
  }

 private:
  using Error = std::optional<StorageError>;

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
  // What a gather reads through. Gathers that run at once on the pool take
  // one each from `spare_`, and give it back for the next.
  struct GatherScratch {
    GatherScratch(const MembershipRecords& membership, const ScopeTables& tables,
                  const FreshImports* fresh)
        : pairs(membership, tables, fresh) {}
    ImportPairs pairs;
    // The names the walk has met: asked for every entry of every namespace
    // walked, a mark is one load instead of a hash probe.
    EpochMarks seen;
    // The names met among declared members, by sort (packages, the rest).
    EpochMarks packages_seen;
    EpochMarks others_seen;
    // The names the first namespaces of a split walk brought.
    EpochMarks head_seen;
    InheritedReads inherited_reads;
    std::vector<NameId> noted;
    std::vector<NameId> noted_packages;
    std::vector<NameId> noted_others;
    std::vector<ElementIdx> own_kept;
  };
  // A walk whose namespaces from `head` on are another import's walk (a
  // recursive import of a namespace nested in its target, with the same
  // flags): what those namespaces brought, unless one of them read a name
  // the first `head` brought (the other walk would then bring otherwise).
  struct TailSplit {
    std::size_t head = 0;
    bool conflict = false;
    ImportContribution tail;
  };
  // What such a walk found for the other import, taken by `bring` while no
  // table this pass lends has been made since.
  struct Derived {
    std::shared_ptr<const ImportContribution> brings;
    std::vector<ElementIdx> walked;
    std::uint64_t generation = 0;
  };
  // What a gather on the pool found for an import, taken by `bring`.
  struct Gathered {
    ImportContribution list;
    std::vector<ElementIdx> walked;
  };
  // The imports of one scope, after `group_by_scope`.
  struct Group {
    std::size_t first = 0;
    std::size_t last = 0;
  };

  // Gathers found at once run on the pool when there are this many.
  static constexpr std::size_t kParallelGathers = 16;
  static constexpr std::size_t kGathersPerJob = 4;

  // ---------------------------------------------------------------------
  // The plan

  // The child-namespace lists, only for the flags a recursive import uses.
  Error make_child_lists() {
    std::optional<ChildNamespaceRuns>& lists_all = made_.all;
    std::optional<ChildNamespaceRuns>& lists_public = made_.public_only;
    for (const std::uint32_t r : listed_) {
      if (r >= references_.size()) return StorageError::invalid();
      const lower::ReferenceRow& row = references_[r];
      if (!import_is_recursive(row) || r >= outcomes_.size() || !outcomes_[r].is_resolved()) continue;
      if (!import_shape_of(row).expands) continue;
      auto& lists = import_is_all(row) ? lists_all : lists_public;
      if (lists) continue;
      // Over a frozen base only the later elements' lists are made, and
      // those of the base's namespaces that own later ones (a member
      // layer's packages owning live members) again whole.
      const bool all = import_is_all(row);
      lists = child_namespace_runs(elements_, membership_, all, base_ != nullptr ? base_->elements : 0);
      if (base_ == nullptr) continue;
      if (const ChildNamespaceRuns* leading = (all ? base_->children_all : base_->children_public).get()) {
        (all ? made_.frozen_all : made_.frozen_public) =
            frozen_owner_lists(elements_, membership_, all, base_->elements, *leading);
      }
    }
    return std::nullopt;
  }

  NamespaceChildren children_of(bool all) const {
    const ChildNamespaceRuns* runs = all ? &*made_.all : &*made_.public_only;
    if (base_ == nullptr) return NamespaceChildren{nullptr, nullptr, 0, runs};
    const auto& frozen = all ? made_.frozen_all : made_.frozen_public;
    return NamespaceChildren{(all ? base_->children_all : base_->children_public).get(), nullptr, base_->elements,
                             runs, frozen.empty() ? nullptr : &frozen};
  }

  Error plan_imports() {
    for (const std::uint32_t r : listed_) {
      if (r >= references_.size()) return StorageError::invalid();
      if (r >= outcomes_.size() || !outcomes_[r].is_resolved()) continue;
      const lower::ReferenceRow& row = references_[r];
      if (row.element >= elements_.size()) return StorageError::invalid();
      const ImportShape shape = import_shape_of(row);
      if (!shape.expands) continue;
      Planned plan;
      plan.scope = elements_[row.element].owner;
      plan.origin = row.element;
      plan.target = outcomes_[r].target;
      plan.shape = shape;
      // What a view exposes is known inside the view only: an expose's
      // membership is protected, so nothing is re-exported through it.
      plan.is_public = row.kind != ReferenceKind::ViewExpose && row.element < membership_.size() &&
                       membership_[row.element].is_public();
      plan.all = import_is_all(row);
      plan.recursive = import_is_recursive(row);
      if (!shape.namespace_form && plan.target >= elements_.size()) return StorageError::invalid();
      planned_.push_back(plan);
    }
    return std::nullopt;
  }

  // An import reads what the imports of the namespaces it walks brought.
  // Expanded in that order (the imports of a namespace before those that
  // read it), a chain of re-exports settles in one pass instead of one pass
  // per link; an import on a cycle reads the previous pass's entries of the
  // namespaces it meets again, as every import used to. Each scope with
  // imports has a slot for its entries of this pass.
  void assign_slots() {
    for (std::uint32_t i = 0; i < planned_.size(); ++i) {
      if (!planned_[i].scope) continue;
      const auto [it, inserted] =
          fresh_.slots.try_emplace(*planned_[i].scope, static_cast<std::uint32_t>(slot_scope_.size()));
      if (inserted) {
        slot_scope_.push_back(*planned_[i].scope);
        slot_imports_.emplace_back();
      }
      slot_imports_[it->second].push_back(i);
    }
    fresh_.all.resize(slot_scope_.size());
    fresh_.visible.resize(slot_scope_.size());
    fresh_.made.assign(slot_scope_.size(), 0);
    imported_.resize(planned_.size());
  }

  static std::uint64_t key_of(const Planned& plan) {
    // The target and the import's flags key what it brings.
    return (std::uint64_t{plan.target} << 8) | (plan.shape.namespace_form ? 1u : 0u) | (plan.recursive ? 2u : 0u) |
           (plan.all ? 4u : 0u);
  }

  // A frozen namespace whose tables the build changes (a layer's package
  // owning live members, or importing one) brings what this build's tables
  // give: never the memo's, which every build on the layer shares. So does
  // a walk that meets one.
  bool from_library(const Planned& plan) const {
    if (base_ == nullptr || base_->memo == nullptr || plan.target >= base_->elements) return false;
    if (base_->open == nullptr || base_->open->empty()) return true;
    const auto open = [&](ElementIdx ns) { return std::binary_search(base_->open->begin(), base_->open->end(), ns); };
    if (open(plan.target)) return false;
    if (!plan.recursive) return true;
    const std::vector<ElementIdx> walk = nested_namespaces_of(children_of(plan.all), plan.target);
    return std::none_of(walk.begin(), walk.end(), open);
  }

  // The namespaces a gathering import walks, in walk order.
  // A recursive import's walk is made once over the lists it follows.
  std::span<const ElementIdx> walk_of(const Planned& plan) {
    if (plan.recursive) {
      auto& walks = plan.all ? made_.walks_all : made_.walks_public;
      const auto [it, fresh_walk] = walks.try_emplace(plan.target);
      if (fresh_walk) it->second = nested_namespaces_of(children_of(plan.all), plan.target);
      return it->second;
    }
    if (plan.shape.namespace_form && plan.target < elements_.size()) return {&plan.target, 1};
    return {};
  }

  // What each import brings from the cache now; the others are gathered
  // below, with the namespaces they walk.
  void take_cached() {
    walks_.resize(planned_.size());
    for (std::uint32_t i = 0; i < planned_.size(); ++i) {
      const Planned& plan = planned_[i];
      imported_[i] = Imported{ScopeMemberKey::of(plan.scope, 0), plan.is_public, plan.origin, nullptr};
      if (from_library(plan)) continue;
      if (cache_ != nullptr) imported_[i].brings = cache_->find(key_of(plan));
      if (imported_[i].brings) {
        check_kept_as_lent(plan, *imported_[i].brings);
        continue;
      }
      walks_[i] = walk_of(plan);
    }
  }

  // In builds with checks, a contribution kept over a change of what it
  // walked (it read there what this pass's tables hold) is what a gather
  // over the tables brings.
  void check_kept_as_lent([[maybe_unused]] const Planned& plan,
                          [[maybe_unused]] const ImportContribution& kept) {
#ifndef NDEBUG
    const ImportContributionCache::Entry* entry = cache_->entry(key_of(plan));
    if (entry == nullptr || !entry->kept_as_lent) return;
    GatherScratch over_tables(membership_, tables_, nullptr);
    std::vector<ElementIdx> walked;
    if (!(gather(plan, walk_of(plan), walked, over_tables) == kept)) {
      throw index::InternalError("import pass: a contribution kept over its walk's change brings otherwise");
    }
#endif
  }

  // The scopes each scope's gathering imports read, then the scopes in an
  // order that puts those first (depth first, on an explicit stack).
  void order_slots() {
    reads_.resize(slot_scope_.size());
    read_by_others_.assign(slot_scope_.size(), 0);
    for (std::uint32_t s = 0; s < slot_scope_.size(); ++s) {
      for (const std::uint32_t i : slot_imports_[s]) {
        for (const ElementIdx ns : walks_[i]) {
          const auto it = fresh_.slots.find(ns);
          if (it == fresh_.slots.end() || it->second == s) continue;
          reads_[s].push_back(it->second);
          read_by_others_[it->second] = 1;
          fresh_.lends = true;
        }
      }
    }
    order_.reserve(slot_scope_.size());
    {
      std::vector<std::uint8_t> state(slot_scope_.size(), 0);
      std::vector<std::pair<std::uint32_t, std::size_t>> stack;
      for (std::uint32_t root = 0; root < slot_scope_.size(); ++root) {
        if (state[root] != 0) continue;
        state[root] = 1;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
          auto& [s, next] = stack.back();
          if (next < reads_[s].size()) {
            const std::uint32_t d = reads_[s][next++];
            if (state[d] == 0) {
              state[d] = 1;
              stack.emplace_back(d, 0);
            }
            continue;
          }
          state[s] = 2;
          order_.push_back(s);
          stack.pop_back();
        }
      }
    }
    // The extra members of the scopes read by others, for their tables of
    // all members.
    for (const ScopeMemberPair& pair : extra_) {
      if (!pair.key.has_scope()) continue;
      const auto it = fresh_.slots.find(pair.key.scope());
      if (it != fresh_.slots.end() && read_by_others_[it->second] != 0) extra_of_[pair.key.scope()].push_back(pair);
    }
    slot_state_.assign(slot_scope_.size(), 0);
    gathered_.resize(planned_.size());
  }

  // The scopes go in levels. A gather reads the tables of the scopes it
  // walks that come before its own in `order_` (and were made), never those
  // of its own scope or later ones. So a scope's level is above those of
  // the earlier scopes its imports walk (or their hints walked), and not
  // below those of the earlier scopes that walk it; an import that takes
  // what an earlier import of the same key gathered is not below that one.
  // The gathers of a level then read only tables made on lower levels:
  // they run on the pool, and `bring` takes their lists level by level, in
  // `order_` within each, finding what one import after the other would
  // have found.
  void assign_levels() {
    const bool library_slots =
        base_ != nullptr &&
        std::any_of(slot_scope_.begin(), slot_scope_.end(), [&](ElementIdx scope) { return scope < base_->elements; });
    std::vector<std::uint32_t> level_of(slot_scope_.size(), 0);
    std::uint32_t levels = 1;
    if (fresh_.lends && library_slots) {
      // A library walk may read a scope's tables too, and a library
      // contribution is kept the first time it is gathered: one scope a level.
      for (std::size_t k = 0; k < order_.size(); ++k) level_of[order_[k]] = static_cast<std::uint32_t>(k);
      levels = static_cast<std::uint32_t>(std::max<std::size_t>(order_.size(), 1));
    } else if (fresh_.lends) {
      std::vector<std::uint32_t> position(slot_scope_.size(), 0);
      for (std::size_t k = 0; k < order_.size(); ++k) position[order_[k]] = static_cast<std::uint32_t>(k);
      std::vector<std::uint32_t> floor(slot_scope_.size(), 0);
      std::unordered_map<std::uint64_t, std::uint32_t> first_of_key;
      std::vector<std::uint32_t> later;
      for (std::size_t k = 0; k < order_.size(); ++k) {
        const std::uint32_t s = order_[k];
        std::uint32_t level = floor[s];
        later.clear();
        const auto reads_slot = [&](std::uint32_t d) {
          if (d == s || read_by_others_[d] == 0) return;
          if (position[d] < k) level = std::max(level, level_of[d] + 1);
          else later.push_back(d);
        };
        // The scopes the gathering imports walk.
        for (const std::uint32_t d : reads_[s]) reads_slot(d);
        for (const std::uint32_t i : slot_imports_[s]) {
          const Planned& plan = planned_[i];
          if (cache_ == nullptr || imported_[i].brings || from_library(plan)) continue;
          if (const ImportContributionCache::Entry* hint = cache_->hint(key_of(plan))) {
            for (const ElementIdx ns : hint->walked) {
              if (const auto it = fresh_.slots.find(ns); it != fresh_.slots.end()) reads_slot(it->second);
            }
          }
          if (const auto it = first_of_key.find(key_of(plan)); it != first_of_key.end()) {
            level = std::max(level, it->second);
          }
        }
        level_of[s] = level;
        levels = std::max(levels, level + 1);
        for (const std::uint32_t d : later) floor[d] = std::max(floor[d], level);
        if (cache_ == nullptr) continue;
        for (const std::uint32_t i : slot_imports_[s]) {
          if (!imported_[i].brings && !from_library(planned_[i])) first_of_key.try_emplace(key_of(planned_[i]), level);
        }
      }
    }
    // The scopes of each level, in `order_`.
    level_starts_.assign(std::size_t{levels} + 1, 0);
    for (const std::uint32_t s : order_) ++level_starts_[level_of[s] + 1];
    for (std::size_t l = 1; l < level_starts_.size(); ++l) level_starts_[l] += level_starts_[l - 1];
    by_level_.resize(order_.size());
    {
      std::vector<std::uint32_t> next(level_starts_.begin(), level_starts_.end() - 1);
      for (const std::uint32_t s : order_) by_level_[next[level_of[s]]++] = s;
    }
  }

  // ---------------------------------------------------------------------
  // What the imports bring

  // What an import brings: the members of a namespace (and of every
  // namespace nested in it), or an element itself (and, recursively, what
  // it holds). `walked` receives the namespaces read.
  ImportContribution gather(const Planned& plan, std::span<const ElementIdx> walk, std::vector<ElementIdx>& walked,
                            GatherScratch& use, TailSplit* split = nullptr) const {
    auto& [pairs, seen, packages_seen, others_seen, head_seen, inherited_reads, noted, noted_packages, noted_others,
           own_kept] = use;
    const auto is_plain_namespace = [&](ElementIdx m) {
      if (m >= elements_.size()) return false;
      const lower::ElementKind kind = elements_[m].kind;
      return kind == lower::ElementKind::Package || kind == lower::ElementKind::LibraryPackage ||
             kind == lower::ElementKind::Namespace;
    };
    const ImportTableSet& set = plan.all ? with_all_ : public_only_;
    const ElementIdx target = plan.target;
    ImportContribution list;
    walked.clear();
    const auto add_entry = [&](NameId name, std::span<const ElementIdx> members) {
      for (const ElementIdx m : members) list.emplace_back(name, m);
    };
    std::size_t tail_start = 0;
    const auto recursive_import = [&] {
      seen.clear();
      packages_seen.clear();
      others_seen.clear();
      head_seen.clear();
      inherited_reads.clear();
      for (std::size_t p = 0; p < walk.size(); ++p) {
        const ElementIdx ns = walk[p];
        const bool in_tail = split != nullptr && p >= split->head;
        if (split != nullptr && p == split->head) {
          tail_start = list.size();
          // The tail reads the inherited rows as a walk of its own would.
          inherited_reads.clear();
        }
        walked.push_back(ns);
        noted.clear();
        // A name of the head met in the tail: the tail's own walk would
        // not skip or hide it as this one does.
        const auto read_in_tail = [&](NameId name) {
          if (in_tail && head_seen.contains(name)) split->conflict = true;
        };
        // The names earlier namespaces of the walk brought are skipped before
        // their members are read. A declared member is hidden only by an
        // earlier one of its sort: a package hides packages, anything else
        // what is no package. So `Assets::**` over `package Drone { part def
        // Drone; }` brings both, and a typing takes the definition.
        const auto earlier = [&](NameId name) {
          if (!seen.contains(name)) return false;
          read_in_tail(name);
          return true;
        };
        const auto own = [&](NameId name, std::span<const ElementIdx> members) -> std::span<const ElementIdx> {
          read_in_tail(name);
          const bool package_hidden = packages_seen.contains(name);
          const bool other_hidden = others_seen.contains(name);
          if (!package_hidden && !other_hidden) return members;
          own_kept.clear();
          for (const ElementIdx m : members) {
            if (!(is_plain_namespace(m) ? package_hidden : other_hidden)) own_kept.push_back(m);
          }
          return own_kept;
        };
        pairs.entries_of(ns, set, earlier, own, &inherited_reads,
                         [&](NameId name, std::span<const ElementIdx> members) {
                           add_entry(name, members);
                           noted.push_back(name);
                           const auto packages = std::count_if(members.begin(), members.end(), is_plain_namespace);
                           if (packages != 0) noted_packages.push_back(name);
                           if (static_cast<std::size_t>(packages) != members.size()) noted_others.push_back(name);
                         });
        for (const NameId name : noted) seen.insert(name);
        if (split != nullptr && p < split->head) {
          for (const NameId name : noted) head_seen.insert(name);
        }
        for (const NameId name : noted_packages) packages_seen.insert(name);
        for (const NameId name : noted_others) others_seen.insert(name);
        noted_packages.clear();
        noted_others.clear();
      }
    };
    if (plan.shape.namespace_form) {
      if (plan.recursive) {
        recursive_import();
      } else if (target < elements_.size()) {
        walked.push_back(target);
        pairs.entries_of(target, set, add_entry);
      }
    } else {
      target_entries(plan, list);
      if (plan.recursive) recursive_import();
    }
    if (split != nullptr && !split->conflict && split->head < walk.size()) {
      split->tail.assign(list.begin() + static_cast<std::ptrdiff_t>(tail_start), list.end());
    }
    order_contribution(list);
    return list;
  }

  void take_derived(std::uint32_t i) {
    imported_[i].brings = std::move(derived_[i]->brings);
    walked_ = std::move(derived_[i]->walked);
    derived_[i].reset();
#ifndef NDEBUG
    // In builds with checks, the walk of its own brings the same.
    std::vector<ElementIdx> walked;
    if (!(gather(planned_[i], walks_[i], walked, scratch_) == *imported_[i].brings) || walked != walked_) {
      throw index::InternalError("import pass: a walk taken from another one brings otherwise");
    }
#endif
  }

  // Gathers import `i`, whose walk ends with another import's
  // (`tail_of_`), and keeps what the tail brought for that one unless it
  // read a name the head brought.
  std::shared_ptr<const ImportContribution> gather_split(std::uint32_t i, std::vector<ElementIdx>& walked) {
    const auto [j, head] = *tail_of_[i];
    TailSplit split;
    split.head = head;
    auto brings = std::make_shared<const ImportContribution>(gather(planned_[i], walks_[i], walked, scratch_, &split));
    if (!split.conflict && !imported_[j].brings) {
      ImportContribution tail;
      target_entries(planned_[j], tail);
      tail.insert(tail.end(), split.tail.begin(), split.tail.end());
      order_contribution(tail);
      derived_[j] = Derived{std::make_shared<const ImportContribution>(std::move(tail)),
                            std::vector<ElementIdx>(walked.begin() + static_cast<std::ptrdiff_t>(head), walked.end()),
                            fresh_generation_};
    }
    return brings;
  }

  // What a membership import brings of its target itself.
  void target_entries(const Planned& plan, ImportContribution& list) const {
    const ElementIdx target = plan.target;
    if (plan.shape.namespace_form) return;
    if (plan.all || (target < membership_.size() && membership_[target].is_public())) {
      if (elements_[target].name_state == lower::NameState::Interned) {
        list.emplace_back(elements_[target].name, target);
      }
      if (target < model_.details.size() && model_.details[target].short_name) {
        list.emplace_back(*model_.details[target].short_name, target);
      }
    }
  }

  // For each recursive import still to gather, another one of the same
  // flags whose walk ends its own, namespace for namespace (the walk of a
  // namespace nested in its target): its walk then brings the other's too.
  void find_tails() {
    tail_of_.assign(planned_.size(), std::nullopt);
    head_of_.assign(planned_.size(), std::nullopt);
    derived_.resize(planned_.size());
    const auto open = [&](std::uint32_t i) {
      return planned_[i].recursive && !imported_[i].brings && !from_library(planned_[i]) && !walks_[i].empty();
    };
    // Walks that end alike end at the same namespace.
    std::unordered_map<ElementIdx, std::vector<std::uint32_t>> by_last;
    for (std::uint32_t i = 0; i < planned_.size(); ++i) {
      if (open(i)) by_last[walks_[i].back()].push_back(i);
    }
    for (const auto& [last, imports] : by_last) {
      for (const std::uint32_t i : imports) {
        for (const std::uint32_t j : imports) {
          const Planned& a = planned_[i];
          const Planned& b = planned_[j];
          if (walks_[j].size() >= walks_[i].size() || a.all != b.all ||
              a.shape.namespace_form != b.shape.namespace_form || key_of(a) == key_of(b)) {
            continue;
          }
          const std::size_t head = walks_[i].size() - walks_[j].size();
          if (!std::equal(walks_[j].begin(), walks_[j].end(), walks_[i].begin() + static_cast<std::ptrdiff_t>(head))) {
            continue;
          }
          tail_of_[i] = std::pair<std::uint32_t, std::size_t>{j, head};
          if (!head_of_[j]) head_of_[j] = i;
          break;
        }
      }
    }
  }

  const ImportContribution* previous_contribution(ElementIdx origin) const {
    const auto& list = previous_->contributions;
    const auto it = std::lower_bound(list.begin(), list.end(), origin,
                                     [](const auto& entry, ElementIdx e) { return entry.first < e; });
    return it != list.end() && it->first == origin ? it->second.get() : nullptr;
  }

  // Whether the entries slot `s` lends (its imports' contributions of this
  // pass, with its extra members) are those the tables hold for its scope:
  // the tables were made from `previous_`, and its imports are the ones
  // there and bring what they brought there. Asked once per slot, after its
  // imports are brought.
  bool slot_unchanged(std::uint32_t s) {
    if (slot_state_[s] != 0) return slot_state_[s] == 1;
    bool same = tables_from_previous_ && previous_ != nullptr;
    if (same) {
      slot_origins_.clear();
      for (const std::uint32_t i : slot_imports_[s]) slot_origins_.push_back(planned_[i].origin);
      std::sort(slot_origins_.begin(), slot_origins_.end());
      // Two rows of one import element were merged there: not compared.
      same = std::adjacent_find(slot_origins_.begin(), slot_origins_.end()) == slot_origins_.end();
      const ScopeMemberKey scope = ScopeMemberKey::of(slot_scope_[s], 0);
      const auto& importers = previous_->importers;
      auto at = std::lower_bound(importers.begin(), importers.end(), std::pair<ScopeMemberKey, ElementIdx>(scope, 0));
      for (std::size_t k = 0; same && k < slot_origins_.size(); ++k, ++at) {
        same = at != importers.end() && at->first == scope && at->second == slot_origins_[k];
      }
      same = same && (at == importers.end() || !(at->first == scope));
      for (const std::uint32_t i : slot_imports_[s]) {
        if (!same) break;
        const ImportContribution* was = previous_contribution(planned_[i].origin);
        const ImportContribution* now = imported_[i].brings.get();
        same = was != nullptr && now != nullptr && (was == now || *was == *now);
      }
    }
    slot_state_[s] = same ? 1 : 2;
    return same;
  }

  // Whether every namespace among `walked_scopes` whose entries this pass
  // lends lends those of the tables.
  bool lent_as_tables(const std::vector<ElementIdx>& walked_scopes) {
    if (!fresh_.lends) return true;
    for (const ElementIdx ns : walked_scopes) {
      const auto it = fresh_.slots.find(ns);
      if (it == fresh_.slots.end() || fresh_.made[it->second] == 0) continue;
      if (!slot_unchanged(it->second)) return false;
    }
    return true;
  }

  bool reads_inherited_of(const std::vector<ElementIdx>& walked_scopes) const {
    return inherits_ && std::any_of(walked_scopes.begin(), walked_scopes.end(), [&](ElementIdx ns) {
             return tables_.inheritance->representative(ns).has_value();
           });
  }

  // An import that brings what it brought in `previous_` brings that very
  // contribution: the pass is then `unchanged`, and a scope whose imports
  // all do keeps its rows, without a look at the pairs.
  void keep_previous_identity(std::uint32_t i) {
    if (previous_ == nullptr) return;
    const auto& contributions = previous_->contributions;
    const auto it = std::lower_bound(contributions.begin(), contributions.end(), planned_[i].origin,
                                     [](const auto& entry, ElementIdx e) { return entry.first < e; });
    if (it == contributions.end() || it->first != planned_[i].origin || it->second == imported_[i].brings) return;
    if (*it->second == *imported_[i].brings) imported_[i].brings = it->second;
  }

  void bring(std::uint32_t i) {
    const Planned& plan = planned_[i];
    if (imported_[i].brings) return;
    // A frozen library namespace brings the same every time: its tables are
    // the library's (with the library's inherited members, once a run has
    // them).
    if (from_library(plan)) {
      imported_[i].brings = base_->memo->frozen_import(key_of(plan) | (inherits_ ? 8u : 0u), [&] {
        std::vector<ElementIdx> library_walked;
        return gather(plan, walk_of(plan), library_walked, scratch_);
      });
      keep_previous_identity(i);
      return;
    }
    // Another import of the same target with the same flags may have
    // gathered it in this pass.
    if (cache_ != nullptr) {
      imported_[i].brings = cache_->find(key_of(plan));
      if (imported_[i].brings) return;
    }
    // A hint is what the walk would gather when no namespace it walks lends
    // other entries than the tables'.
    if (cache_ != nullptr) {
      if (const ImportContributionCache::Entry* hint = cache_->hint(key_of(plan));
          hint != nullptr && lent_as_tables(hint->walked)) {
        imported_[i].brings = hint->brings;
        cache_->keep(key_of(plan), ImportContributionCache::Entry{hint->brings, hint->walked,
                                                                  reads_inherited_of(hint->walked), true});
        return;
      }
    }
    if (gathered_[i]) {
      imported_[i].brings = std::make_shared<const ImportContribution>(std::move(gathered_[i]->list));
      walked_ = std::move(gathered_[i]->walked);
      gathered_[i].reset();
    } else if (derived_[i] && derived_[i]->generation == fresh_generation_) {
      // Another import's walk ended with this one's, or this one's was
      // gathered with a shorter one, and no table it lends was made since.
      take_derived(i);
    } else if (tail_of_[i]) {
      imported_[i].brings = gather_split(i, walked_);
    } else if (const auto outer = head_of_[i]; outer && !imported_[*outer].brings &&
                                                (cache_ == nullptr || cache_->find(key_of(planned_[*outer])) == nullptr)) {
      // The longer walk is gathered now, for both: what it brings is kept
      // for its own import, which takes it while no table this pass lends
      // is made before it is brought.
      std::vector<ElementIdx> walked;
      auto whole = gather_split(*outer, walked);
      derived_[*outer] = Derived{std::move(whole), std::move(walked), fresh_generation_};
      if (derived_[i]) {
        take_derived(i);
      } else {
        imported_[i].brings = std::make_shared<const ImportContribution>(gather(plan, walks_[i], walked_, scratch_));
      }
    } else {
      imported_[i].brings = std::make_shared<const ImportContribution>(gather(plan, walks_[i], walked_, scratch_));
    }
    keep_previous_identity(i);
    if (cache_ != nullptr) {
      std::sort(walked_.begin(), walked_.end());
      walked_.erase(std::unique(walked_.begin(), walked_.end()), walked_.end());
      cache_->keep(key_of(plan),
                   ImportContributionCache::Entry{imported_[i].brings, walked_, reads_inherited_of(walked_),
                                                  lent_as_tables(walked_), lent_reads(plan, walked_)});
    }
  }

  // The namespaces among `walked_scopes` (ascending) whose imported entries
  // a gather for `plan` read from this pass's tables, each with the imports
  // that made them: taken now, after every import of theirs was brought
  // and before any table made since. A namespace of the frozen base, one
  // with extra members, or one two rows of an import element brought into
  // is left out (the entry is then forgotten when its entries change).
  std::vector<ImportContributionCache::LentRead> lent_reads(const Planned& plan,
                                                            const std::vector<ElementIdx>& walked_scopes) const {
    std::vector<ImportContributionCache::LentRead> reads;
    if (!fresh_.lends) return reads;
    const ElementIdx first_own = base_ != nullptr ? base_->elements : 0;
    for (const ElementIdx ns : walked_scopes) {
      if (ns < first_own || fresh_.find(ns, plan.all) == nullptr || extra_of_.contains(ns)) continue;
      const std::uint32_t s = fresh_.slots.at(ns);
      ImportContributionCache::LentRead read{ns, {}};
      for (const std::uint32_t k : slot_imports_[s]) read.imports.emplace_back(planned_[k].origin, imported_[k].brings);
      std::sort(read.imports.begin(), read.imports.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      const auto same_origin = [](const auto& a, const auto& b) { return a.first == b.first; };
      const bool repeated = std::adjacent_find(read.imports.begin(), read.imports.end(), same_origin) !=
                            read.imports.end();
      if (!repeated) reads.push_back(std::move(read));
    }
    return reads;
  }

  // Gathers ahead, on the pool, the imports `each_import` visits (in
  // `bring` order) that `bring` would gather: the first of each key not
  // kept yet, with no hint it may take.
  template <class EachImport>
  void gather_ahead(std::size_t imports, const EachImport& each_import) {
    // Too few imports to fill the pool are left to `bring`.
    if (imports < kParallelGathers) return;
    jobs_.clear();
    claimed_.clear();
    each_import([&](std::uint32_t i) {
      const Planned& plan = planned_[i];
      if (imported_[i].brings || from_library(plan)) return;
      if (cache_ != nullptr) {
        if (cache_->find(key_of(plan)) != nullptr || !claimed_.insert(key_of(plan)).second) return;
        if (const ImportContributionCache::Entry* hint = cache_->hint(key_of(plan));
            hint != nullptr && lent_as_tables(hint->walked)) {
          return;
        }
      }
      jobs_.push_back(i);
    });
    if (jobs_.size() < kParallelGathers) return;
    const std::size_t count = (jobs_.size() + kGathersPerJob - 1) / kGathersPerJob;
    (void)index::run_pass_jobs(count, true, [&](std::size_t job) {
      std::unique_ptr<GatherScratch> use;
      {
        const std::lock_guard lock(spare_mutex_);
        if (!spare_.empty()) {
          use = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      if (use == nullptr) use = std::make_unique<GatherScratch>(membership_, tables_, &fresh_);
      const std::size_t last = std::min(jobs_.size(), (job + 1) * kGathersPerJob);
      for (std::size_t k = job * kGathersPerJob; k < last; ++k) {
        const std::uint32_t i = jobs_[k];
        Gathered found;
        found.list = gather(planned_[i], walks_[i], found.walked, *use);
        gathered_[i] = std::move(found);
      }
      const std::lock_guard lock(spare_mutex_);
      spare_.push_back(std::move(use));
      return true;
    });
  }

  // Level by level: the gathers ahead, then what each import of the
  // level's scopes brings, then the tables the scopes read by others lend.
  Error bring_by_levels() {
    std::vector<std::uint32_t> making;
    std::vector<std::optional<StorageError>> made_errors;
    for (std::size_t l = 0; l + 1 < level_starts_.size(); ++l) {
      const std::span<const std::uint32_t> run(by_level_.data() + level_starts_[l],
                                               level_starts_[l + 1] - level_starts_[l]);
      std::size_t imports = 0;
      for (const std::uint32_t s : run) imports += slot_imports_[s].size();
      gather_ahead(imports, [&](const auto& visit) {
        for (const std::uint32_t s : run) {
          for (const std::uint32_t i : slot_imports_[s]) visit(i);
        }
      });
      making.clear();
      for (const std::uint32_t s : run) {
        for (const std::uint32_t i : slot_imports_[s]) bring(i);
        // A scope whose imports bring what made its entries of the tables
        // lends those: its readers read the tables, and its own tables are
        // not made.
        if (read_by_others_[s] != 0 && !slot_unchanged(s)) making.push_back(s);
      }
      // The level's own tables, each from its scope's contributions alone.
      made_errors.assign(making.size(), std::nullopt);
      (void)index::run_pass_jobs(making.size(), making.size() >= kParallelGathers, [&](std::size_t k) {
        const std::uint32_t s = making[k];
        std::vector<ScopeMemberPair> all_members;
        std::vector<ScopeMemberPair> public_members;
        for (const std::uint32_t i : slot_imports_[s]) {
          for (const auto& [name, member] : *imported_[i].brings) {
            const ScopeMemberPair pair{ScopeMemberKey::of(slot_scope_[s], name), member};
            all_members.push_back(pair);
            if (planned_[i].is_public) public_members.push_back(pair);
          }
        }
        if (const auto it = extra_of_.find(slot_scope_[s]); it != extra_of_.end()) {
          all_members.insert(all_members.end(), it->second.begin(), it->second.end());
        }
        auto made_all = build_scope_member_table(std::move(all_members));
        auto made_public = build_scope_member_table(std::move(public_members));
        if (!made_all.ok()) made_errors[k] = made_all.error();
        else if (!made_public.ok()) made_errors[k] = made_public.error();
        else {
          fresh_.all[s] = std::move(made_all).value();
          fresh_.visible[s] = std::move(made_public).value();
        }
        return true;
      });
      for (std::size_t k = 0; k < making.size(); ++k) {
        if (made_errors[k]) return *made_errors[k];
        fresh_.made[making[k]] = 1;
      }
      if (!making.empty()) ++fresh_generation_;
    }
    return std::nullopt;
  }

  // The imports of no scope's slot read every table made.
  void bring_scopeless() {
    const auto scopeless = static_cast<std::size_t>(
        std::count_if(planned_.begin(), planned_.end(), [](const Planned& plan) { return !plan.scope; }));
    gather_ahead(scopeless, [&](const auto& visit) {
      for (std::uint32_t i = 0; i < planned_.size(); ++i) {
        if (!planned_[i].scope) visit(i);
      }
    });
    for (std::uint32_t i = 0; i < planned_.size(); ++i) bring(i);
  }

  // Whether the imports are those of `previous_`, one row per import
  // element, each bringing the very contribution it brought there.
  bool brings_as_before() const {
    if (previous_ == nullptr || imported_.size() != previous_->contributions.size()) return false;
    std::vector<std::pair<ElementIdx, const ImportContribution*>> now;
    std::vector<std::pair<ScopeMemberKey, ElementIdx>> importers;
    now.reserve(imported_.size());
    importers.reserve(imported_.size());
    for (const Imported& i : imported_) {
      now.emplace_back(i.origin, i.brings.get());
      importers.emplace_back(i.scope, i.origin);
    }
    std::sort(now.begin(), now.end());
    std::sort(importers.begin(), importers.end());
    const auto same_origin = [](const auto& a, const auto& b) { return a.first == b.first; };
    const auto same_contribution = [](const auto& a, const auto& b) {
      return a.first == b.first && a.second == b.second.get();
    };
    return std::adjacent_find(now.begin(), now.end(), same_origin) == now.end() &&
           std::equal(now.begin(), now.end(), previous_->contributions.begin(), same_contribution) &&
           importers == previous_->importers;
  }

  // ---------------------------------------------------------------------
  // The tables

  // The pairs in key order without a sort of all of them: the imports by
  // scope, and within a scope the runs of its imports merged. A scope whose
  // imports bring just what they brought in the pass that made the held
  // tables keeps its rows of those tables: they are copied as one block,
  // and only the other scopes' pairs are merged. (The rows of a library
  // scope, of the root and of a table with extra members may mix with
  // others: those scopes are made anew.)
  void group_by_scope() {
    std::stable_sort(imported_.begin(), imported_.end(),
                     [](const Imported& a, const Imported& b) { return a.scope < b.scope; });
    if (tables_from_previous_ && previous_ != nullptr && extra_.empty() && tables_.imported_all != nullptr &&
        tables_.imported_public != nullptr &&
        tables_.imported_all->base() == (base_ != nullptr ? base_->all : nullptr) &&
        tables_.imported_public->base() == (base_ != nullptr ? base_->public_members : nullptr)) {
      held_all_ = tables_.imported_all;
      held_public_ = tables_.imported_public;
    }
    // The scopes' groups of imports, and their pairs' bounds.
    for (std::size_t i = 0; i < imported_.size();) {
      std::size_t j = i;
      while (j < imported_.size() && imported_[j].scope == imported_[i].scope) ++j;
      groups_.push_back(Group{i, j});
      i = j;
    }
    for (const auto& import : imported_) {
      const std::size_t brought = import.brings ? import.brings->size() : 0;
      all_bound_ += brought;
      if (import.is_public) public_bound_ += brought;
    }
  }

  // Whether the scope of imports [i, j) keeps its rows of the held tables.
  bool scope_stands(std::size_t i, std::size_t j) const {
    const ElementIdx first_own = base_ != nullptr ? base_->elements : 0;
    const ScopeMemberKey& scope = imported_[i].scope;
    if (held_all_ == nullptr || !scope.has_scope() || scope.scope() < first_own) return false;
    std::vector<ElementIdx> group_origins;
    const auto& importers = previous_->importers;
    auto at = std::lower_bound(importers.begin(), importers.end(), std::pair<ScopeMemberKey, ElementIdx>(scope, 0));
    group_origins.clear();
    for (std::size_t k = i; k < j; ++k) group_origins.push_back(imported_[k].origin);
    std::sort(group_origins.begin(), group_origins.end());
    for (const ElementIdx origin : group_origins) {
      if (at == importers.end() || !(at->first == scope) || at->second != origin) return false;
      ++at;
    }
    if (at != importers.end() && at->first == scope) return false;
    const auto& contributions = previous_->contributions;
    for (std::size_t k = i; k < j; ++k) {
      const auto it = std::lower_bound(contributions.begin(), contributions.end(), imported_[k].origin,
                                       [](const auto& entry, ElementIdx e) { return entry.first < e; });
      if (it == contributions.end() || it->first != imported_[k].origin || it->second != imported_[k].brings) {
        return false;
      }
    }
    return true;
  }

  static void emit(std::vector<ScopeMemberPair>& out, const ScopeMemberKey& scope, std::size_t& run_start,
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
  }

  // The slot whose tables this pass made of `scope` (its imports' rows,
  // lent to the imports that walk it), unless extra members joined them or
  // the scope is the frozen base's: those tables are its rows.
  std::optional<std::uint32_t> lent_slot(const ScopeMemberKey& scope) const {
    if (!scope.has_scope()) return std::nullopt;
    const ElementIdx ns = scope.scope();
    if (ns < (base_ != nullptr ? base_->elements : 0) || extra_of_.contains(ns)) return std::nullopt;
    const auto it = fresh_.slots.find(ns);
    if (it == fresh_.slots.end() || fresh_.made[it->second] == 0) return std::nullopt;
    return it->second;
  }

  // Copies the tables of slot `s` as its scope's rows.
  Error append_lent(std::uint32_t s, ScopeMemberTableBuilder& all_rows, ScopeMemberTableBuilder& public_rows) const {
    for (const auto& [rows, made] :
         {std::pair{&all_rows, &fresh_.all[s]}, std::pair{&public_rows, &fresh_.visible[s]}}) {
      auto kept = rows->append_keys(*made, 0, static_cast<std::uint32_t>(made->keys().size()));
      if (!kept.ok()) return kept.error();
    }
    return std::nullopt;
  }

  // Writes the rows of groups [from, to) into two builders.
  Error write_groups(std::size_t from, std::size_t to, ScopeMemberTableBuilder& all_rows,
                     ScopeMemberTableBuilder& public_rows) const {
    std::vector<ScopeMemberPair> all_pairs;
    std::vector<ScopeMemberPair> public_pairs;
    for (std::size_t g = from; g < to; ++g) {
      const std::size_t i = groups_[g].first;
      const std::size_t j = groups_[g].last;
      const bool stands = scope_stands(i, j);
      if (stands) {
        // The scope's rows of the held tables, copied as they stand.
        const std::uint32_t code = imported_[i].scope.scope_code;
        for (const auto& [rows, held] : {std::pair{&all_rows, held_all_}, std::pair{&public_rows, held_public_}}) {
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
      const bool every_public = std::all_of(imported_.begin() + static_cast<std::ptrdiff_t>(i),
                                            imported_.begin() + static_cast<std::ptrdiff_t>(j),
                                            [](const Imported& import) { return import.is_public; });
      const std::optional<std::uint32_t> lent = lent_slot(imported_[i].scope);
#ifdef NDEBUG
      if (lent) {
        if (auto error = append_lent(*lent, all_rows, public_rows)) return error;
        continue;
      }
#endif
      for (std::size_t k = i; k < j; ++k) {
        emit(all_pairs, imported_[k].scope, all_start, *imported_[k].brings);
        if (imported_[k].is_public && !every_public) {
          emit(public_pairs, imported_[k].scope, public_start, *imported_[k].brings);
        }
      }
#ifndef NDEBUG
      // In builds with checks, the rows a scope lent this pass are those
      // its pairs make.
      if (lent) {
        auto made_all = build_sorted_scope_member_table(nullptr, all_pairs);
        auto made_public = build_sorted_scope_member_table(nullptr, every_public ? all_pairs : public_pairs);
        if (!made_all.ok() || !made_public.ok() || !(made_all.value() == fresh_.all[*lent]) ||
            !(made_public.value() == fresh_.visible[*lent])) {
          throw index::InternalError("import pass: the rows a scope lent are not those its imports make");
        }
        if (auto error = append_lent(*lent, all_rows, public_rows)) return error;
        continue;
      }
#endif
      // The pairs of one scope, in (name, member) order, as its entries.
      if (auto appended = all_rows.append_pairs(all_pairs); !appended.ok()) return appended.error();
      if (auto appended = public_rows.append_pairs(every_public ? all_pairs : public_pairs); !appended.ok()) {
        return appended.error();
      }
    }
    return std::nullopt;
  }

  // The two tables, with room for what the imports bring, which bounds the
  // entries of both (a scope that stands holds what its imports brought
  // before, the same lists): grown by doubling, these tables would keep up
  // to half their room empty until they are trimmed, and copy their rows
  // on the way. Large tables are written in parts on the pool, each part's
  // groups into tables of its own, which are then copied in order into the
  // whole.
  Error write_tables(ImportTables& result) const {
    ScopeMemberTableBuilder all_rows;
    ScopeMemberTableBuilder public_rows;
    constexpr std::size_t kPartPairs = std::size_t{1} << 15;
    constexpr std::size_t kMaxParts = 64;
    std::vector<std::size_t> part_starts{0};
    if (all_bound_ >= 2 * kPartPairs) {
      const std::size_t per_part = std::max(kPartPairs, all_bound_ / kMaxParts + 1);
      std::size_t filled = 0;
      for (std::size_t g = 0; g < groups_.size(); ++g) {
        for (std::size_t k = groups_[g].first; k < groups_[g].last; ++k) {
          filled += imported_[k].brings ? imported_[k].brings->size() : 0;
        }
        if (filled >= per_part && g + 1 < groups_.size()) {
          part_starts.push_back(g + 1);
          filled = 0;
        }
      }
    }
    part_starts.push_back(groups_.size());
    if (part_starts.size() == 2) {
      all_rows.reserve(all_bound_, all_bound_);
      public_rows.reserve(public_bound_, public_bound_);
      if (auto error = write_groups(0, groups_.size(), all_rows, public_rows)) return error;
    } else if (auto error = write_parts(part_starts, all_rows, public_rows)) {
      return error;
    }
    auto all = std::move(all_rows).finish(base_ != nullptr ? base_->all : nullptr);
    if (!all.ok()) return all.error();
    auto public_members = std::move(public_rows).finish(base_ != nullptr ? base_->public_members : nullptr);
    if (!public_members.ok()) return public_members.error();
    result.all = std::move(all).value();
    result.public_members = std::move(public_members).value();
    return std::nullopt;
  }

  // The parts between `part_starts` written on the pool, then copied in
  // order into the two builders.
  Error write_parts(const std::vector<std::size_t>& part_starts, ScopeMemberTableBuilder& all_rows,
                    ScopeMemberTableBuilder& public_rows) const {
    const std::size_t parts = part_starts.size() - 1;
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
        for (std::size_t k = groups_[g].first; k < groups_[g].last; ++k) {
          const std::size_t brought = imported_[k].brings ? imported_[k].brings->size() : 0;
          part_all += brought;
          if (imported_[k].is_public) part_public += brought;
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
    return std::nullopt;
  }

  // The importers in order without repeats, and one contribution per
  // import element (several rows of one element bring their union).
  static void finish_origins(ImportOrigins& origins) {
    std::sort(origins.importers.begin(), origins.importers.end());
    origins.importers.erase(std::unique(origins.importers.begin(), origins.importers.end()), origins.importers.end());
    auto& contributions = origins.contributions;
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
  }

  // What the pass reads.
  const lower::LoweredTables& model_;
  const lower::LayeredRows<lower::ElementRow>& elements_;
  const lower::LayeredRows<lower::ReferenceRow>& references_;
  const MembershipRecords& membership_;
  std::span<const std::uint32_t> listed_;
  std::span<const ReferenceOutcome> outcomes_;
  const ScopeTables& tables_;
  const ImportPassBase* base_;
  ImportContributionCache* cache_;
  const ImportOrigins* previous_;
  std::span<const ScopeMemberPair> extra_;
  bool tables_from_previous_;
  const ScopeMemberTable empty_;
  const ScopeMemberTable& own_public_;
  const ImportTableSet with_all_;
  const ImportTableSet public_only_;
  ChildNamespaceLists local_lists_;
  ChildNamespaceLists& made_;

  // The plan: the imports, the scopes' slots and the order they are brought in.
  std::vector<Planned> planned_;
  FreshImports fresh_;
  std::vector<ElementIdx> slot_scope_;
  std::vector<std::vector<std::uint32_t>> slot_imports_;
  std::vector<Imported> imported_;
  std::vector<std::span<const ElementIdx>> walks_;
  std::vector<std::vector<std::uint32_t>> reads_;
  std::vector<std::uint8_t> read_by_others_;
  std::vector<std::uint32_t> order_;
  std::unordered_map<ElementIdx, std::vector<ScopeMemberPair>> extra_of_;
  std::vector<std::uint32_t> level_starts_;
  std::vector<std::uint32_t> by_level_;

  // What the imports bring.
  GatherScratch scratch_;
  const bool inherits_;
  std::vector<std::uint8_t> slot_state_;
  std::vector<ElementIdx> slot_origins_;
  std::vector<std::optional<Gathered>> gathered_;
  // Per import, the one whose walk ends its walk and where (`find_tails`),
  // and what such a walk found for it.
  std::vector<std::optional<std::pair<std::uint32_t, std::size_t>>> tail_of_;
  std::vector<std::optional<std::uint32_t>> head_of_;
  std::vector<std::optional<Derived>> derived_;
  // Counts the rounds of tables this pass made to lend.
  std::uint64_t fresh_generation_ = 0;
  std::vector<ElementIdx> walked_;
  std::vector<std::unique_ptr<GatherScratch>> spare_;
  std::mutex spare_mutex_;
  std::vector<std::uint32_t> jobs_;
  std::unordered_set<std::uint64_t> claimed_;

  // The tables.
  const ScopeMemberTable* held_all_ = nullptr;
  const ScopeMemberTable* held_public_ = nullptr;
  std::vector<Group> groups_;
  std::size_t all_bound_ = 0;
  std::size_t public_bound_ = 0;
};

}  // namespace

Indexed<ImportTables> resolve_names_pass(const lower::LoweredTables& model,
                                         const MembershipRecords& membership,
                                         std::span<const std::uint32_t> listed,
                                         std::span<const ReferenceOutcome> outcomes, const ScopeTables& tables,
                                         const ImportPassOptions& options) {
  if (tables.own_all == nullptr) return StorageError::invalid();
  return ImportPass(model, membership, listed, outcomes, tables, options).run();
}

}  // namespace velmar::sysml_resolution::resolve
