#pragma once

// What name resolution derives per element before any lookup: how it is a
// member of its owner (`MembershipInfo`), under which names it is known
// (its effective names: its own, or those of the feature it redefines or
// the action it performs), and the own-member tables that list every
// element under each of those names in the scope of its owner.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lower/model.hpp"
#include "resolve/outcomes.hpp"
#include "resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

/// The effective visibility of a member.
namespace member_visibility {
inline constexpr std::uint8_t kPublic = 0;
inline constexpr std::uint8_t kPrivate = 1;
inline constexpr std::uint8_t kProtected = 2;
}  // namespace member_visibility

/// How one element is a member of its owner.
struct MembershipInfo {
  bool explicit_visibility = false;  ///< a visibility keyword was written
  std::uint8_t visibility = member_visibility::kPublic;
  std::uint8_t kind = lower::membership_kind::kOwned;
  std::uint8_t role = lower::membership_role::kNone;
  std::uint8_t role_detail = 0;
  [[nodiscard]] bool is_public() const noexcept { return visibility == member_visibility::kPublic; }
  friend constexpr bool operator==(const MembershipInfo&, const MembershipInfo&) = default;
};

/// The membership records of a build, one per element. Over a frozen
/// library or layer the library's records are the shared base, read in
/// place, and only the later elements' records are the table's own.
using MembershipRecords = lower::LayeredRows<MembershipInfo>;

/// One `MembershipInfo` per element from the membership records. An element
/// without a record counts as one with no visibility written (public; an
/// `import` private), membership kind 0 and no role. `InvalidStorage` for a
/// record of an element outside the table, a second record of one element,
/// a membership kind that contradicts the element being an `import` (kind
/// 2 exactly for imports), or a visibility code above 3.
[[nodiscard]] Indexed<std::vector<MembershipInfo>> build_membership_info(
    lower::LayeredView<lower::ElementRow> elements, lower::LayeredView<lower::MembershipEntry> memberships);

/// The same over a frozen library: the first `leading->size()` elements
/// take `leading`, shared as the records' base (nothing of it is copied),
/// and only the records from `first_record` on (all of later elements;
/// `InvalidStorage` for one of a leading element) are read.
[[nodiscard]] Indexed<MembershipRecords> build_membership_info(
    lower::LayeredView<lower::ElementRow> elements, lower::LayeredView<lower::MembershipEntry> memberships,
    std::shared_ptr<const std::vector<MembershipInfo>> leading, std::size_t first_record);

/// The state of a name slot of an effective name.
enum class NameSlot : std::uint8_t { Named = 0, None = 1, Unresolved = 2, NotConverged = 3 };

/// Where an element's effective names come from.
enum class NameOrigin : std::uint8_t { Own = 0, Redefinition = 1, Performed = 2, Explicit = 3 };

/// An element's effective name and short name. Ids are 0 unless their slot
/// is `Named`. The ids come first and the one-byte fields after them, so a
/// row takes 12 bytes: the runs of a build keep several tables of one row
/// per element. Made as (name state, name, short state, short name,
/// origin).
struct EffectiveName {
  NameId name = 0;
  NameId short_name = 0;
  NameSlot name_state = NameSlot::None;
  NameSlot short_state = NameSlot::None;
  NameOrigin origin = NameOrigin::Own;

  constexpr EffectiveName() noexcept = default;
  constexpr EffectiveName(NameSlot name_state_, NameId name_, NameSlot short_state_, NameId short_name_,
                          NameOrigin origin_) noexcept
      : name(name_), short_name(short_name_), name_state(name_state_), short_state(short_state_), origin(origin_) {}
  friend constexpr bool operator==(const EffectiveName&, const EffectiveName&) = default;
};

/// One effective name per element: over a frozen layer, the layer's rows
/// shared as the base and the later elements' beside them.
using EffectiveNames = lower::LayeredRows<EffectiveName>;
/// Read-only effective names, from either a table of them or one run.
using EffectiveNameView = lower::LayeredView<EffectiveName>;
static_assert(sizeof(EffectiveName) == 12);

/// Every element's effective names: the name the lowering made up for it;
/// else its own declared and short names; else, for a feature, the names of
/// the feature that its first reference subsetting (a perform action or a
/// variant) or its first redefinition resolves to, followed along chains breadth first.
/// A source that did not resolve to a feature gives `Unresolved`, one that
/// did not converge or a cycle of sources `NotConverged`. An unnamed return
/// parameter without a redefinition of its own takes `result_name` (when
/// given): it redefines the result of the function or expression it
/// specialises, whose name is that. `InvalidStorage` when the outcomes do
/// not match the references or a redefinition's element lies outside the
/// table.
[[nodiscard]] Indexed<std::vector<EffectiveName>> compute_effective_names(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::optional<NameId> result_name = std::nullopt);

/// The effective names of a frozen library's elements, which lead the
/// model's, with the library's references and membership records.
struct LeadingEffectiveNames {
  EffectiveNameView names;
  std::uint32_t references = 0;
  std::uint32_t memberships = 0;
};
/// The same over a frozen library: its elements keep their names, only
/// the later elements (and the later references and records) are read. A
/// later element named after a library feature takes that feature's names.
[[nodiscard]] Indexed<std::vector<EffectiveName>> compute_effective_names(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes, std::optional<NameId> result_name,
    const LeadingEffectiveNames& leading);
/// Only the later elements' names of the above: row i is element
/// `leading.names.size() + i`. With `sources`, it receives the references
/// whose outcomes were read (one per later feature named after what a
/// reference of its resolves to, in element order): names made again from
/// outcomes with the same tags, and the same targets where resolved, at
/// those references are the same.
[[nodiscard]] Indexed<std::vector<EffectiveName>> compute_later_effective_names(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes, std::optional<NameId> result_name,
    const LeadingEffectiveNames& leading, std::vector<std::uint32_t>* sources = nullptr);

/// Sets `marks[e]` (and appends e to `added`) for every element e of `from`,
/// ascending, not yet marked, whose effective name or short name is one of
/// `names` (ascending).
void collect_elements_by_effective_name(std::span<const ElementIdx> from, std::span<const NameId> names,
                                        EffectiveNameView effective, std::vector<std::uint8_t>& marks,
                                        std::vector<ElementIdx>* added = nullptr);
/// Whether `collect_elements_by_effective_name` would mark an element.
[[nodiscard]] bool any_element_by_effective_name(std::span<const ElementIdx> from, std::span<const NameId> names,
                                                 EffectiveNameView effective, const std::vector<std::uint8_t>& marks);

/// The own-member table: every element under its declared name, its short
/// name and its effective names, in the scope of its owner. With
/// `membership` only public elements count; elements of `excluded`
/// (ascending) never do. `Capacity` when a count passes 32 bits.
[[nodiscard]] Indexed<ScopeMemberTable> build_own_member_table(const lower::LoweredTables& tables,
                                                               EffectiveNameView effective,
                                                               const MembershipRecords* membership,
                                                               std::span<const ElementIdx> excluded);

/// The same for the elements from `first` on, layered over `base` (the
/// frozen library's table of the elements before `first`).
[[nodiscard]] Indexed<ScopeMemberTable> build_own_member_table(const lower::LoweredTables& tables,
                                                               EffectiveNameView effective,
                                                               const MembershipRecords* membership,
                                                               std::span<const ElementIdx> excluded, ElementIdx first,
                                                               std::shared_ptr<const ScopeMemberTable> base);

}  // namespace velmar::sysml_resolution::resolve
