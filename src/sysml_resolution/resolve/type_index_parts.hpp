#pragma once

// What the two builds of the type index share: the whole model's
// (type_index.cpp) and the one on a library base (type_index_layered.cpp).

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "lower/kinds.hpp"
#include "resolve/type_index.hpp"

namespace velmar::sysml_resolution::index {

constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();

// Appends the closure row of element `e`: every supertype of `any` (its
// closure over all specialising relationships) with the flags of the
// narrower closures `narrow` that hold it too; `e` itself marks it on a
// cycle.
void append_closure_row(std::vector<TypeEdge>& values, std::uint8_t& on_cycle, std::uint32_t e,
                        std::span<const std::uint32_t> any, const std::array<std::span<const std::uint32_t>, 3>& narrow,
                        const std::uint8_t (&narrower)[3]);

// Per element its direct edges, one per target with the flags of all,
// ascending by target: flat rows.
struct DirectEdges {
  std::vector<std::uint32_t> offsets{0};
  std::vector<TypeEdge> edges;
  [[nodiscard]] std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(offsets.size() - 1); }
  [[nodiscard]] std::span<const TypeEdge> of(std::uint32_t r) const noexcept {
    return std::span<const TypeEdge>(edges.data() + offsets[r], offsets[r + 1] - offsets[r]);
  }
};

// The direct edges of `rows` elements from (source, edge) records whose
// sources lie in [first, first + rows): row source - first. With `table`,
// also each row's edges sorted without repeats, the flags of an edge to the
// same target kept apart (what a range table of the records holds), taken
// from the sorted row before its edges to one target are merged. With
// `supertypes`, also each row's targets in record order, a repeated one
// kept at its first occurrence (what `local_supertype_rows` makes of the
// records' pairs), taken from the row as placed, before it is sorted.
DirectEdges direct_edges(std::uint32_t rows, std::uint32_t first, std::span<const RangeRecord<TypeEdge>> records,
                         RangeTable<TypeEdge>* table = nullptr, RangeTable<ElementIdx>* supertypes = nullptr);

// `collect_specialization_edges`, inlined into the builds' loops over every
// reference and implied relation.
inline void file_relation(SpecializationLists& lists, ElementIdx source, ElementIdx target, lower::ReferenceKind kind,
                          bool implied) {
  if (const std::uint8_t flags = specialization_edge_flags(kind); flags != 0) {
    lists.edges.push_back({source, TypeEdge{target, flags}});
    if (lists.with_pairs) lists.pairs.emplace_back(source, target);
    if (lists.with_reverse) lists.reverse.push_back({target, TypeEdge{source, flags}});
    if (kind == lower::ReferenceKind::FeatureTyping) lists.typings.push_back({source, TypeEntry{target, implied}});
  } else if (kind == lower::ReferenceKind::TypeFeaturing) {
    lists.featurings.push_back({source, TypeEntry{target, implied}});
  } else if (kind == lower::ReferenceKind::FeatureChaining) {
    lists.chainings.push_back({source, TypeEntry{target, implied}});
  }
}

// Per element kind, whether its default membership role may be the variant
// role (few kinds can take it).
const std::array<bool, lower::kElementKindCount>& kinds_taking_variant_role();

// Whether a membership gives its member the variant role: its recorded
// role, else its member's default, which few kinds can take (read from
// `may_take`, the table of the kinds, before the default is worked out: a
// membership of every element).
inline bool variant_membership(lower::LayeredView<lower::ElementRow> elements, const lower::MembershipEntry& membership,
                               const std::array<bool, lower::kElementKindCount>& may_take) {
  if (membership.role != lower::membership_role::kNone) return membership.role == lower::membership_role::kVariant;
  if (membership.member < elements.size()) {
    const auto code = static_cast<std::uint8_t>(elements[membership.member].kind);
    if (code < lower::kElementKindCount && !may_take[code]) return false;
  }
  return effective_membership_role(elements, membership) == lower::membership_role::kVariant;
}

}  // namespace velmar::sysml_resolution::index
