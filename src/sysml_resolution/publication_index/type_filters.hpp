#pragma once

// Type questions and filter steps over the type index: whether one type
// specializes another (union, intersection and difference types taken into
// account), the small per-item steps that keep or map elements by their
// supertype rows, kinds and metaclasses, the library functions of the
// operators, and the resumable supertype-chain steps of the checks.
//
// Every supertype-row test is a binary search of the sorted closure row
// followed by a flag-bit test ("x holds a with bit k").

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "resolve/conformance.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/own_members.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {
class QualifiedNameIndex;
}

namespace velmar::sysml_resolution::index {

/// The (current, target) pairs a walk is inside of, innermost last.
using SpecializationWalkStack = std::vector<std::pair<ElementIdx, ElementIdx>>;

/// Whether `sub` specializes `sup` with the flag bit `selector` (0 any, 1
/// specialization only, 2 the subsetting family; 3 matches no closure
/// entry). Identity is always yes; a subtype on a closed cycle is unknown;
/// otherwise the closure row answers, and the operand walk when it does not.
[[nodiscard]] Conformance type_specializes(const TypeIndex& types, ElementIdx sub, ElementIdx sup,
                                           std::uint8_t selector);
/// The operand walk: a union specializes `sup` when all its union operands
/// do, an intersection when one of its operands does, a difference when its
/// first operand does, and a type specializes a union when it specializes
/// one of its operands. `visited` holds the pairs being walked (a pair met
/// again answers false); it is left as it was given. No recursion: the walk
/// keeps its own stack.
[[nodiscard]] bool type_specializes_walk(const TypeIndex& types, ElementIdx current, ElementIdx sup,
                                         std::uint8_t selector, SpecializationWalkStack& visited);

/// Whether `x`'s closure row holds `a` with bit `bit`.
[[nodiscard]] bool holds_with_bit(const TypeIndex& types, ElementIdx x, ElementIdx a, std::uint8_t bit) noexcept;

// ---------------------------------------------------------------------------
// Filter steps. The element-to-ordinal table stores per element its ordinal
// minus one, or 4,294,967,295 for none.

using OrdinalTable = std::span<const std::uint32_t>;
inline constexpr std::uint32_t kNoOrdinal = UINT32_MAX;
[[nodiscard]] std::optional<std::uint32_t> ordinal_of(OrdinalTable ordinals, std::uint64_t e) noexcept;

/// Each element equal to `anchor` or holding it with bit 0, in order;
/// nothing when the anchor is absent.
[[nodiscard]] std::vector<ElementIdx> is_or_specializes_anchor(const TypeIndex& types,
                                                               std::span<const ElementIdx> elements,
                                                               std::optional<ElementIdx> anchor);
/// Each element a unless some b of `others`, b != a, holds a with bit 3.
[[nodiscard]] std::vector<ElementIdx> not_redefined_by_other(const TypeIndex& types,
                                                             std::span<const ElementIdx> elements,
                                                             std::span<const ElementIdx> others);
/// Each supertype a of the entries, in row order, that `e` holds with bit 3
/// and that the map holds with flag byte 0.
[[nodiscard]] std::vector<ElementIdx> redefined_supertype_entries(const TypeIndex& types,
                                                                  const ClosureRow& entries, ElementIdx e,
                                                                  const std::map<ElementIdx, std::uint8_t>& flags);
/// The first element's ordinal, then the ordinals of the entries whose
/// flags have bit `mode` (255: none), entries without an ordinal skipped.
[[nodiscard]] std::vector<std::uint32_t> self_and_supertype_ordinals(std::optional<ElementIdx> first,
                                                                     const ClosureRow& entries,
                                                                     std::uint8_t mode, OrdinalTable ordinals);
/// The not yet seen ordinals of the first `remaining` elements of kind
/// `kind` (each of them counts, with an ordinal or not).
[[nodiscard]] std::vector<std::uint32_t> new_kind_ordinals(const lower::LoweredTables& tables,
                                                           std::span<const ElementIdx> elements,
                                                           lower::ElementKind kind, std::uint32_t remaining,
                                                           OrdinalTable ordinals, std::set<std::uint32_t>& seen);
/// One direct relation entry of an element: its kind byte and target.
struct RelationEntry {
  std::uint8_t kind = 0;
  ElementIdx target = 0;
};

/// The operators with library functions, by code.
inline constexpr std::uint8_t kOperatorCount = 20;
[[nodiscard]] std::string_view operator_text(std::uint8_t code) noexcept;
/// The codes the element index asks for, in its order.
inline constexpr std::uint8_t kIndexedOperatorCodes[] = {8, 9, 10, 11, 12, 13, 18, 0, 1, 2, 3, 4, 5, 6, 7};

struct OperatorFunctionEntry {
  std::uint8_t code = 0;
  std::optional<ElementIdx> function;
  /// The candidates that are the function or specialize it.
  std::vector<ElementIdx> candidates;
  friend bool operator==(const OperatorFunctionEntry&, const OperatorFunctionEntry&) = default;
};
/// One entry per code, in order: the function "DataFunctions::<op>" when
/// that path names exactly one library element, else "BaseFunctions::<op>"
/// (which alone declares '!=' and '!=='); the candidates filtered by it.
[[nodiscard]] std::vector<OperatorFunctionEntry> operator_function_entries(
    std::span<const std::uint8_t> codes, const resolve::QualifiedNameIndex& names,
    const lower::FrozenLoweredModel& model, const TypeIndex& types, std::span<const ElementIdx> candidates);

/// The memoised supertype-set function of one diagram query run: the
/// ordinals among `shown` of e and of e's related elements.
class ReachSet {
 public:
  /// Related indices of an ordinal in mode 1; none when the query fails.
  using RelatedQuery = std::function<std::optional<std::vector<std::uint32_t>>(std::uint32_t)>;
  ReachSet(std::set<std::uint32_t> shown, RelatedQuery related)
      : shown_(std::move(shown)), related_(std::move(related)) {}
  [[nodiscard]] std::set<std::uint32_t> operator()(std::uint32_t e);
  [[nodiscard]] std::size_t computed() const noexcept { return memo_.size(); }

 private:
  std::set<std::uint32_t> shown_;
  RelatedQuery related_;
  std::map<std::uint32_t, std::set<std::uint32_t>> memo_;
};

// ---------------------------------------------------------------------------
// Supertype-chain steps of the checks: a front element, then the supertype
// rows; each call continues after the element that stopped the last one.

struct ChainState {
  enum class Front : std::uint8_t { Taken = 0, Present = 1, Exhausted = 2 };
  Front front = Front::Exhausted;
  ElementIdx element = 0;
  std::span<const TypeEdge> rows;
  [[nodiscard]] static ChainState of(std::optional<ElementIdx> first, std::span<const TypeEdge> rows) noexcept {
    return ChainState{first ? Front::Present : Front::Exhausted, first.value_or(0), rows};
  }
};

/// What the chain steps read of the publication.
struct ChainTables {
  /// Per element, the relationship rows it owns (as reference positions).
  const RangeTable<std::uint32_t>* owned_references = nullptr;
  lower::LayeredView<lower::ReferenceRow> references;
  std::span<const resolve::ReferenceOutcome> outcomes;
  /// Per element its relation rows (a word, a code byte, a target).
  struct RelationRow {
    std::uint32_t word = 0;
    std::uint8_t code = 0;
    ElementIdx target = 0;
    friend constexpr auto operator<=>(const RelationRow&, const RelationRow&) = default;
  };
  const RangeTable<RelationRow>* relations = nullptr;
  const TypeIndex* types = nullptr;
};

/// Stops at the first element with a typing, specialization, subsetting,
/// redefinition, reference or cross subsetting row that did not resolve.
[[nodiscard]] bool chain_has_unresolved_type_reference(ChainState& state, const ChainTables& tables);
/// Stops at the first element with a relation row of code 3 whose target the
/// checked type does not specialize (an unknown answer does not count).
[[nodiscard]] bool chain_has_unspecialized_relation_target(ChainState& state, const ChainTables& tables,
                                                           ElementIdx checked);
/// The per-element check of a host pass: a final result, or a new carry.
using ChainCheck = std::function<std::variant<std::uint32_t, bool>(ElementIdx)>;
struct ChainCheckResult {
  std::optional<std::uint32_t> result;  ///< set: stop with it
  bool carry = false;
};
/// Visits the front element, then the rows with bit `bit` set, calling the
/// check while the carry is clear.
[[nodiscard]] ChainCheckResult chain_try_check(ChainState& state, std::uint8_t bit, bool carry,
                                               const ChainCheck& check);

}  // namespace velmar::sysml_resolution::index
