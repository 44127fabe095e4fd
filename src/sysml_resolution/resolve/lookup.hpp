#pragma once

// Name lookup over the member tables of a resolution run.
//
// `resolve_name_in_scope_chain` finds what a simple name denotes where it is
// written: from the start scope outwards through the owners, asking at each
// scope its own members, then the members it inherits, then the members it
// imports; the first of these that yields a candidate not excluded decides
// alone. `resolve_reference` resolves a whole reference path that way and
// follows every candidate through the later segments; `resolve_reference_path`
// follows pinned paths segment by segment and can record each segment's
// outcome.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lower/model.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/own_members.hpp"
#include "resolve/results.hpp"
#include "resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::MemberKindFilter;

/// What one import brings into its namespace: (name, member), sorted.
using ImportContribution = std::vector<std::pair<NameId, ElementIdx>>;

/// Which import brought each imported member: the target of an import is
/// never looked up among the members that import itself brings (`package D
/// { public import E::*; } package E { part def E; }` imports the package
/// E, not the part definition E it brings into D), while what the other
/// imports of the same namespace bring counts as usual (`import A::*;
/// import B::*;` with B a member of A).
struct ImportOrigins {
  /// Per import element, ascending, what it brings (shared: the
  /// contribution of an import of a frozen library namespace is made once).
  std::vector<std::pair<ElementIdx, std::shared_ptr<const ImportContribution>>> contributions;
  /// (importing scope, import element), sorted: the scope's key has name 0.
  std::vector<std::pair<ScopeMemberKey, ElementIdx>> importers;
  /// The members of the imported table that no import of the model brings
  /// (the caller's extra pairs), keyed by (scope, name).
  ScopeMemberTable others;

  /// Whether the import brings `member` under `name`.
  [[nodiscard]] bool brings(ElementIdx import_element, NameId name, ElementIdx member) const;
  /// Whether the import brings anything under `name`.
  [[nodiscard]] bool brings_name(ElementIdx import_element, NameId name) const;
  /// Whether `member` stands under (scope, name) through an import other
  /// than `import_element`, or through no import of the model.
  [[nodiscard]] bool brought_by_other(std::optional<ElementIdx> scope, NameId name, ElementIdx member,
                                      ElementIdx import_element) const;
};

/// The member tables one lookup consults; only `own_all` is required.
struct ScopeTables {
  const ScopeMemberTable* own_all = nullptr;
  /// Own members that are public: the top level of rooted paths.
  const ScopeMemberTable* own_public = nullptr;
  /// Imported members, all (what a scope imports, whatever the import's
  /// visibility).
  const ScopeMemberTable* imported_all = nullptr;
  /// Imported members re-exported by public imports: the last table asked
  /// for a member of a namespace.
  const ScopeMemberTable* imported_public = nullptr;
  const InheritanceTable* inheritance = nullptr;
  /// Per element its membership; absent: every member counts as public.
  const MembershipRecords* membership = nullptr;
  /// Which import brought each member of `imported_all`; absent: an
  /// import's target may be any imported member.
  const ImportOrigins* import_origins = nullptr;
  /// Names this set of tables for the lookups that remember what they found
  /// (`ScopeChainMemo`): a driver gives every set it makes a new number; 0
  /// remembers nothing.
  std::uint64_t epoch = 0;
};

/// The member tables of a build's results (no import origins, no memo
/// number).
[[nodiscard]] inline ScopeTables scope_tables_of(const ResolutionResults& results) noexcept {
  ScopeTables tables;
  tables.own_all = &results.own_members;
  tables.own_public = &results.own_public_members;
  tables.imported_all = &results.imported_members;
  tables.imported_public = &results.imported_public_members;
  tables.inheritance = &results.inheritance;
  tables.membership = &results.membership;
  return tables;
}

/// The answers a `ScopeChainMemo` holds: (scope, name) key -> (start,
/// count) of its candidates, in one open-addressed array (a deep chain
/// remembers an answer per scope it walks: hundreds of thousands of them,
/// which as separate nodes cost an allocation each). The first answer of a
/// key stays. The key `kUnused` marks an empty slot and is never kept.
class ChainAnswers {
 public:
  using Answer = std::pair<std::uint32_t, std::uint32_t>;
  static constexpr std::uint64_t kUnused = UINT64_MAX;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept {
    slots_.clear();
    size_ = 0;
  }

  [[nodiscard]] const Answer* find(std::uint64_t key) const noexcept {
    if (slots_.empty() || key == kUnused) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key, mask);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.key == key) return &slot.answer;
      if (slot.key == kUnused) return nullptr;
    }
  }

  /// Keeps `answer` for `key` unless the key has one already.
  void emplace(std::uint64_t key, Answer answer) {
    if (key == kUnused) return;
    // At most seven slots in eight are used: probes stay short.
    if ((size_ + 1) * 8 > slots_.size() * 7) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key, mask);; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == key) return;
      if (slot.key == kUnused) {
        slot = Slot{key, answer};
        ++size_;
        return;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t key = kUnused;
    Answer answer{0, 0};
  };

  // Keys differ mostly in their scope half: a multiplicative hash spreads
  // neighbouring scopes over the table.
  static std::size_t home(std::uint64_t key, std::size_t mask) noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == kUnused) continue;
      std::size_t i = home(slot.key, mask);
      while (slots_[i].key != kUnused) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

/// What lookups that climbed far found above a scope, for one set of tables
/// (`ScopeTables::epoch`): a name looked up from thousands of nested scopes
/// (an invocation nested thousands deep) walks each ancestor once, not once
/// per nested scope.
struct ScopeChainMemo {
  std::uint64_t epoch = 0;
  /// (scope, name) -> (start, count) of its candidates in `candidates`.
  ChainAnswers found;
  std::vector<ElementIdx> candidates;
  std::vector<std::uint64_t> walked;
  /// What earlier lookups over the same tables remembered, read (never
  /// written) after this memo's own answers: lookups run side by side share
  /// the walks one run of them made first.
  const ScopeChainMemo* shared = nullptr;

  /// The candidates remembered for `key`, here or in `shared`; none when
  /// neither holds it.
  [[nodiscard]] std::optional<std::span<const ElementIdx>> remembered(std::uint64_t key) const {
    for (const ScopeChainMemo* memo = this; memo != nullptr; memo = memo->shared) {
      if (memo->epoch != epoch) break;
      if (memo->found.empty()) continue;
      const ChainAnswers::Answer* answer = memo->found.find(key);
      if (answer == nullptr) continue;
      const auto [at, count] = *answer;
      return std::span<const ElementIdx>(memo->candidates).subspan(at, count);
    }
    return std::nullopt;
  }
};

/// The caller's settings of one scope-chain lookup.
struct LookupFilter {
  /// Never reported from the own members (nor, with
  /// `skip_unnamed_by_reference`, from the other tables).
  std::optional<ElementIdx> excluded;
  /// Never report an element without a declared name whose kind goes by the
  /// name of the usage it references (`lower::named_by_reference_kind`: a
  /// perform action, an exhibited state, a framed concern, ...).
  bool skip_unnamed_by_reference = false;
  /// Skip the own members of the start scope.
  bool skip_start_scope_members = false;
  /// Skip the own members of the start scope that have no name of their own
  /// (no declared, short or implied name, per `details`; none without
  /// them): a redefining
  /// feature's target is never a sibling that goes by the name of what it
  /// redefines in turn, or two unnamed `:>> a` of one package would name
  /// each other and then nothing, round after round.
  bool skip_borrowed_start_names = false;
  const lower::LayeredRows<lower::ElementDetail>* details = nullptr;
  /// The import (or expose) element whose target is looked up: the start
  /// scope's imported members that only this import brings are skipped.
  std::optional<ElementIdx> import_element;
  /// Report only the candidates of this kind when there are any.
  MemberKindFilter preference = MemberKindFilter::Any;
};

/// Appends to `out` the candidates inside the table that satisfy the
/// preference, in order; all candidates when none does.
void report_candidates(lower::LayeredView<lower::ElementRow> elements, MemberKindFilter preference,
                       std::span<const ElementIdx> candidates, std::vector<ElementIdx>& out);

/// The scope a lookup records for the root in `ScopeReads`.
inline constexpr ElementIdx kRootScope = UINT32_MAX;

/// In `ScopeReads`, followed by a scope: that scope, every scope above it
/// and the root.
inline constexpr ElementIdx kScopesAboveMark = UINT32_MAX - 1;

/// Where lookups append the scopes whose member tables they ask (own,
/// inherited or imported members; `kRootScope` for the root), when a caller
/// wants to know which outcomes a change of some scopes' tables can touch.
/// A scope may be appended more than once; a lookup that reads back a
/// remembered answer appends `kScopesAboveMark` and the scope, in two
/// entries however deep the scope is (listing the scopes above it would
/// make the reads of nested lookups grow with the square of their depth).
using ScopeReads = std::vector<ElementIdx>;

/// Appends to `out` what `name` denotes from `start` (none: the root)
/// outwards. `steps` counts the table lookups (`Capacity` when it would
/// pass 64 bits); a scope outside the element table, or an owner chain
/// longer than the element count, is `InvalidStorage`. With `memo` (and
/// tables of a nonzero epoch), what a lookup finds past its first scopes
/// is remembered per (scope, name) and read back by later lookups; a
/// filtered lookup reads back only answers its filter would keep whole.
/// With `reads`, the scopes the answer depends on are appended to it.
[[nodiscard]] std::optional<StorageError> resolve_name_in_scope_chain(lower::LayeredView<lower::ElementRow> elements,
                                                                      const ScopeTables& tables,
                                                                      std::optional<ElementIdx> start, NameId name,
                                                                      const LookupFilter& filter,
                                                                      std::vector<ElementIdx>& out,
                                                                      std::uint64_t& steps,
                                                                      ScopeChainMemo* memo = nullptr,
                                                                      ScopeReads* reads = nullptr);

/// The working state that the lookups of one run share: two candidate
/// vectors, the pool that ambiguous outcomes point into, and the lookup
/// counter.
struct LookupScratch {
  std::vector<ElementIdx> first;
  std::vector<ElementIdx> second;
  std::vector<ElementIdx> pool;
  std::uint64_t lookups = 0;
  ScopeChainMemo chain_memo;
  /// When set, every scope the resolutions read is appended here.
  ScopeReads* reads = nullptr;
};

/// None: unresolved; one: resolved; more: ambiguous with the candidates
/// appended to the pool. `Capacity` when the pool passes 32 bits.
[[nodiscard]] Indexed<ReferenceOutcome> resolution_from_candidates(std::span<const ElementIdx> candidates,
                                                                   std::vector<ElementIdx>& pool);

/// What a lookup reads of the lowered model.
struct ModelView {
  const lower::LoweredTables* tables = nullptr;
  const lower::PathPool* paths = nullptr;
};

/// Appends the members of `scope` named `name`: its own members (with a
/// membership table and without `all`, only public ones), else its
/// inherited members (same rule), else what it re-exports. `Capacity` from
/// the counter. With `reads`, `scope` is appended to it.
[[nodiscard]] std::optional<StorageError> lookup_namespace_member(const ScopeTables& tables, ElementIdx scope,
                                                                  NameId name, bool all, std::vector<ElementIdx>& out,
                                                                  std::uint64_t& lookups,
                                                                  ScopeReads* reads = nullptr);

/// Resolves a reference without pins. `mode` filters the candidates of a
/// path of two or more segments and of a rooted path, and is the kind
/// preference of a one-segment path. `InvalidStorage` for a path or element
/// outside its table. With `segment_candidates`, the candidates each
/// segment was looked up to are appended, one list per segment (the last
/// before the kind filter).
[[nodiscard]] Indexed<ReferenceOutcome> resolve_reference(
    const ModelView& model, const lower::ReferenceRow& row, MemberKindFilter mode, const ScopeTables& tables,
    LookupScratch& scratch, std::vector<std::vector<ElementIdx>>* segment_candidates = nullptr);

/// Resolves a reference segment by segment, honouring its pins (the
/// element or the resolved reference that fixes the namespace of a
/// segment); a later segment is looked up only in a single candidate. With
/// `segments`, one outcome per segment looked up is appended. A rooted path
/// is `Pending`.
[[nodiscard]] Indexed<ReferenceOutcome> resolve_reference_path(const ModelView& model, const lower::ReferenceRow& row,
                                                               std::span<const ReferenceOutcome> outcomes,
                                                               const ScopeTables& tables, LookupScratch& scratch,
                                                               std::vector<ReferenceOutcome>* segments);

/// Whether references of the kind name the target of an import or an expose.
[[nodiscard]] bool names_import_target(lower::ReferenceKind kind) noexcept;

/// Whether the reference carries pins: it is written as a feature chain or
/// its path starts from or passes through an element or another reference.
[[nodiscard]] bool reference_has_pins(const lower::ReferenceRow& row) noexcept;

/// Whether `e` is the feature of a named connector end (`connect a ::> x.y
/// to ...`): it has an end position and a connection, interface or
/// connector owns it.
[[nodiscard]] bool connector_end_feature(const ModelView& model, ElementIdx e) noexcept;

/// Whether an element of the kind is a type (its metaclass conforms to
/// `Type`).
[[nodiscard]] bool kind_is_type(lower::ElementKind kind) noexcept;

}  // namespace velmar::sysml_resolution::resolve
