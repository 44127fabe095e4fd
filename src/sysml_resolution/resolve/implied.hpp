#pragma once

// Relationships that resolution derives from resolved references: through
// aliases (a relationship to an alias also relates its source to the
// element at the end of the alias chain), by name (a feature named like a
// feature of the general type redefines it), and the triples of resolved
// relationship rows themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lower/model.hpp"
#include "resolve/own_members.hpp"
#include "resolve/results.hpp"
#include "resolve/scope_members.hpp"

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
  lower::LayeredView<MembershipInfo> membership;
};
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> implied_redefinitions_by_name(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes, const ScopeMemberTable& own_members,
    EffectiveNameView effective, const LaterReferences* later = nullptr);

/// What the redefinitions implied by name read of the model alone (the
/// rows, kinds and memberships, none of the outcomes): the specialization
/// rows, per element of the rows read whether it redefines explicitly and
/// the row it may be performed after, and per element whether it is a
/// feature member. Made once for the runs of a build.
struct ByNameModel {
  static constexpr std::uint32_t kNoRow = UINT32_MAX;
  /// The specialization rows read, ascending, and the element of each.
  std::vector<std::uint32_t> specializations;
  std::vector<ElementIdx> specifics;
  /// The marks span the elements [low, high) of the rows read.
  ElementIdx low = 0;
  ElementIdx high = 0;
  std::vector<std::uint8_t> redefining;
  /// The element's first row that names it by reference (its performed
  /// target), or `kNoRow`.
  std::vector<std::uint32_t> performer_rows;
  /// (row, element) of those rows, ascending.
  std::vector<std::pair<std::uint32_t, ElementIdx>> performers;
  /// Per element, 1 for a feature member; empty over a frozen library,
  /// where the run's membership records tell it (`feature_member`).
  std::vector<std::uint8_t> feature_member;

  /// Whether `e` is a feature member: from the marks, else from
  /// `membership` (the run's records over a frozen library, one per
  /// element).
  [[nodiscard]] bool is_feature_member(ElementIdx e, lower::LayeredView<MembershipInfo> membership) const noexcept {
    if (!feature_member.empty()) return e < feature_member.size() && feature_member[e] != 0;
    return e < membership.size() && membership[e].kind == lower::membership_kind::kFeature;
  }
};
/// `InvalidStorage` as `implied_redefinitions_by_name` gives it for the
/// rows.
[[nodiscard]] Indexed<ByNameModel> by_name_model(const lower::LoweredTables& tables,
                                                 const LaterReferences* later = nullptr);

/// The redefinitions implied by name, kept from one computation to the
/// next: between two iterations of the name fixed point most outcomes
/// stand, so only the specializations whose outcome changed, or whose
/// features' performed targets did, are walked again, and the list is put
/// together from what each specialization implies. The lists are those
/// `implied_redefinitions_by_name` makes over the same inputs.
class ByNameRedefinitions {
 public:
  /// Every specialization walked over the inputs. Over a frozen library
  /// `membership` is the run's membership records (`LaterReferences`),
  /// which tell the feature members; else it is empty.
  [[nodiscard]] std::optional<StorageError> compute(const ByNameModel& model, std::span<const ReferenceOutcome> outcomes,
                                                    const ScopeMemberTable& own_members,
                                                    EffectiveNameView effective,
                                                    lower::LayeredView<MembershipInfo> membership = {});
  /// After `compute` over the same model, own members and effective names:
  /// the rows among `changed` (reference positions whose outcomes changed
  /// since the last call, in any order) are read again. Without a
  /// computation before it, every specialization is walked.
  [[nodiscard]] std::optional<StorageError> update(const ByNameModel& model, std::span<const ReferenceOutcome> outcomes,
                                                   const ScopeMemberTable& own_members,
                                                   EffectiveNameView effective,
                                                   std::span<const std::uint32_t> changed,
                                                   lower::LayeredView<MembershipInfo> membership = {});
  /// Sorted by source and target, no repeats.
  [[nodiscard]] const std::vector<ImpliedRelationship>& triples() const noexcept { return triples_; }
  /// Throws `InternalError` when the list differs from `whole` (what a
  /// computation of every specialization gives): builds with checks compare
  /// every update with one.
  void check_against(std::span<const ImpliedRelationship> whole) const;

 private:
  /// Walks specialization `i` (a position in the model's list) into its
  /// row of `implied_`.
  void walk(const ByNameModel& model, std::size_t i, std::span<const ReferenceOutcome> outcomes,
            const ScopeMemberTable& own_members, EffectiveNameView effective,
            lower::LayeredView<MembershipInfo> membership);
  void gather();

  bool computed_ = false;
  /// Per specialization of the model, what it implies.
  std::vector<std::vector<ImpliedRelationship>> implied_;
  /// (feature, specialization) for every feature whose redefinition a
  /// specialization left out or kept by its performed target: a change of
  /// that target walks the specialization again. Sorted.
  std::vector<std::pair<ElementIdx, std::uint32_t>> performers_;
  std::vector<ImpliedRelationship> triples_;
};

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
