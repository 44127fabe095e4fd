#pragma once

// The type index of a build: which types every element specializes and how
// (edges with a flag byte, their closure with cycle marks), its typings,
// featuring types, type operands and end features, and the elements of six
// library anchors. Every table has one row per element.
//
// The tables are layered: an index built on a library (a build on a
// library stratum) reads the library's tables in place as their shared,
// immutable base and holds only the rows of the workspace's elements after
// them (the subtype rows of library types that gain workspace subtypes are
// replaced in this index's table only). An index built alone makes its
// tables shared bases when it is finished, so a later build can stand on it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/layered_range_table.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/layered_rows.hpp"

namespace velmar::sysml_resolution::index {

using ElementIdx = std::uint32_t;

/// The bits of an edge or closure entry.
namespace specialization_flags {
inline constexpr std::uint8_t kAny = 1;           ///< every specialization edge
inline constexpr std::uint8_t kSpecialization = 2;  ///< `specialization` edges
inline constexpr std::uint8_t kSubsetting = 4;    ///< subsetting, redefinition, reference and cross subsetting
inline constexpr std::uint8_t kRedefinition = 8;  ///< `redefinition` edges (an overriding edge)
}  // namespace specialization_flags

/// A reached or direct general type (or, in `subtype_edges`, a specific one)
/// with its flags.
struct TypeEdge {
  ElementIdx target = 0;
  std::uint8_t flags = 0;
  friend constexpr auto operator<=>(const TypeEdge&, const TypeEdge&) = default;
};

/// A typing or featuring type, with whether an implied relation gave it.
struct TypeEntry {
  ElementIdx type = 0;
  bool implied = false;
  friend constexpr auto operator<=>(const TypeEntry&, const TypeEntry&) = default;
};

/// An effective typing: the type and a value of its producer.
struct EffectiveTyping {
  ElementIdx type = 0;
  std::optional<std::uint32_t> extra;
  friend constexpr auto operator<=>(const EffectiveTyping&, const EffectiveTyping&) = default;
};

/// The operator of a type operand: its reference kind minus 15.
enum class TypeOperator : std::uint8_t { Unioning = 0, Intersecting = 1, Differencing = 2, Disjoining = 3 };

struct TypeOperand {
  std::uint32_t order_key = 0;
  TypeOperator op = TypeOperator::Unioning;
  ElementIdx operand = 0;
  friend constexpr auto operator<=>(const TypeOperand&, const TypeOperand&) = default;
};

/// One end-feature entry of a type: its position and three values.
struct EndFeatureEntry {
  std::uint32_t index = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  friend constexpr auto operator<=>(const EndFeatureEntry&, const EndFeatureEntry&) = default;
};

/// The answer of a qualified-name lookup of a library anchor: one element,
/// none, or several (ascending, distinct).
struct QualifiedNameLookup {
  enum class Tag : std::uint32_t { Found = 0, NotFound = 1, Ambiguous = 2 };
  Tag tag = Tag::NotFound;
  ElementIdx element = 0;
  std::vector<ElementIdx> candidates;

  [[nodiscard]] std::optional<ElementIdx> unique() const noexcept {
    return tag == Tag::Found ? std::optional<ElementIdx>(element) : std::nullopt;
  }
  friend bool operator==(const QualifiedNameLookup&, const QualifiedNameLookup&) = default;
};
using AnchorLookup = QualifiedNameLookup;

struct TypeIndex {
  std::optional<ElementIdx> anything;  ///< "Base::Anything"
  QualifiedNameLookup binary_link;     ///< "Links::BinaryLink"
  QualifiedNameLookup occurrence;      ///< "Occurrences::Occurrence"
  QualifiedNameLookup self_link;       ///< "Links::SelfLink"
  QualifiedNameLookup happens_link;    ///< "Occurrences::HappensLink"
  QualifiedNameLookup action;          ///< "Actions::Action"
  /// Per element every element it reaches through specialization edges
  /// (itself left out), ascending by target.
  LayeredRangeTable<TypeEdge> supertype_closure;
  lower::LayeredRows<std::uint8_t> on_cycle;
  lower::LayeredRows<std::uint8_t> closed_cycle;
  LayeredRangeTable<TypeEntry> typings;
  LayeredRangeTable<TypeEdge> direct_supertype_edges;
  /// Per element its direct supertypes in the order their relations come
  /// (references, then implied relations), each once.
  LayeredRangeTable<ElementIdx> direct_supertypes;
  LayeredRangeTable<TypeEdge> subtype_edges;
  LayeredRangeTable<EffectiveTyping> effective_typings;
  LayeredRangeTable<TypeEntry> featuring_types;
  lower::LayeredRows<std::uint8_t> var_feature_members;
  LayeredRangeTable<TypeOperand> type_operands;
  lower::LayeredRows<std::uint32_t> owned_end_counts;
  lower::LayeredRows<std::uint32_t> end_counts;
  LayeredRangeTable<EndFeatureEntry> end_features;
  lower::LayeredRows<std::uint8_t> variant_members;

  /// The flags of `target` in `element`'s closure row; none when absent.
  [[nodiscard]] std::optional<std::uint8_t> closure_flags(ElementIdx element, ElementIdx target) const noexcept;
  /// Whether `element`'s closure holds `target` with one of the bits of `mask`.
  [[nodiscard]] bool closure_has(ElementIdx element, ElementIdx target, std::uint8_t mask) const noexcept {
    const auto flags = closure_flags(element, target);
    return flags && (*flags & mask) != 0;
  }
  /// `sub` equals `sup`, or reaches it through any specialization edge.
  [[nodiscard]] bool conforms(ElementIdx sub, ElementIdx sup) const noexcept {
    return sub == sup || closure_has(sub, sup, specialization_flags::kAny);
  }
};

/// Whether the row holds `target` with bit `selector` (0 to 3) of its flags;
/// false for a row out of range or malformed, or an absent target.
[[nodiscard]] bool range_row_contains(const LayeredRangeTable<TypeEdge>& table, std::uint64_t row, ElementIdx target,
                                      std::uint8_t selector) noexcept;
[[nodiscard]] bool range_row_contains(const RangeTable<TypeEdge>& table, std::uint64_t row, ElementIdx target,
                                      std::uint8_t selector) noexcept;

}  // namespace velmar::sysml_resolution::index
