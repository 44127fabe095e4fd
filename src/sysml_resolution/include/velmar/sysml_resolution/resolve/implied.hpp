#pragma once

// Relationships that resolution derives from resolved references: through
// aliases (a relationship to an alias also relates its source to the
// element at the end of the alias chain), by name (a feature named like a
// feature of the general type redefines it), and the triples of resolved
// relationship rows themselves.

#include <cstdint>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/resolve/own_members.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"
#include "velmar/sysml_resolution/resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

/// The aliases whose chain of bindings never reaches an element without a
/// binding: those on a cycle and those leading into one. Each alias is
/// decided once. Ascending. `Capacity` past 32 bits. With `alias_rows`
/// (the positions of every alias binding among the references, ascending)
/// only those rows are read.
[[nodiscard]] Indexed<std::vector<ElementIdx>> find_alias_cycle_members(
    std::uint64_t element_count, lower::LayeredView<lower::ReferenceRow> references,
    std::span<const ReferenceOutcome> outcomes, const std::vector<std::uint32_t>* alias_rows = nullptr);

/// For every resolved reference (other than an alias binding) whose target
/// is an alias, the same relationship to the element its alias chain ends
/// at. Sorted by source and target, no repeats. With `alias_rows` (the
/// positions of every alias binding, ascending) only those rows are read
/// for the bindings; only the references from `first_reference` on give
/// relationships.
[[nodiscard]] std::vector<ImpliedRelationship> imply_alias_target_relationships(
    lower::LayeredView<lower::ElementRow> elements, lower::LayeredView<lower::ReferenceRow> references,
    std::span<const ReferenceOutcome> outcomes, std::span<const ElementIdx> alias_cycle,
    const std::vector<std::uint32_t>* alias_rows = nullptr, std::uint32_t first_reference = 0);

/// Redefinitions implied by name: for every resolved specialization S of
/// G, each feature member of S that redefines nothing explicitly redefines
/// the one feature member of G of the same name (none when G has several).
/// A perform whose name came from the action it performs does not redefine
/// that action. Sorted by source and target. `InvalidStorage` when a
/// reference's element lies outside the table or an outcome is missing.
/// Over a frozen library: only the references from `first_reference` on
/// are read, and the membership of every element is `membership`.
struct LaterReferences {
  std::uint32_t first_reference = 0;
  std::span<const MembershipInfo> membership;
};
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> implied_redefinitions_by_name(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes, const ScopeMemberTable& own_members,
    std::span<const EffectiveName> effective, const LaterReferences* later = nullptr);

/// The triples (source, target, kind) of the resolved references at the
/// given positions: first `first`, then `second`, then `third`, in order,
/// repeats kept. Positions outside the tables are skipped.
class ResolvedTriples {
 public:
  ResolvedTriples(lower::LayeredView<lower::ReferenceRow> references, std::span<const ReferenceOutcome> outcomes,
                  std::span<const std::uint32_t> first, std::span<const std::uint32_t> second = {},
                  std::span<const std::uint32_t> third = {}) noexcept
      : references_(references), outcomes_(outcomes), lists_{first, second, third} {}
  /// The next triple; the end is a triple of kind code 255.
  [[nodiscard]] ImpliedRelationship next() noexcept;
  /// Every remaining triple.
  [[nodiscard]] std::vector<ImpliedRelationship> collect();

  static constexpr auto kEnd = static_cast<lower::ReferenceKind>(255);

 private:
  lower::LayeredView<lower::ReferenceRow> references_;
  std::span<const ReferenceOutcome> outcomes_;
  std::span<const std::uint32_t> lists_[3];
  std::size_t list_ = 0;
  std::size_t at_ = 0;
};

}  // namespace velmar::sysml_resolution::resolve
