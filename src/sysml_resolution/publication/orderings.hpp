#pragma once

// The orders in which element listings and import candidates of a
// publication, and the reasons a diagram is incomplete, are presented,
// independent of the element table's numbering. Keys compare one after another; an absent key sorts before a
// present one; texts compare byte-wise, a prefix first; ranges by start,
// then end. Beside them, the references that designate the ends of a
// connector-like element.

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "publication_index/orders.hpp"
#include "velmar/sysml_resolution/publication/diagram_records.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::model {

/// By (declared name, document URI, name range): unnamed elements first.
[[nodiscard]] bool name_position_less(const publication::SemanticPublication& publication, lower::ElementIdx a,
                                      lower::ElementIdx b);

/// Incompleteness reasons by tag, then payload (the order of
/// `IncompleteReasonSet`).
[[nodiscard]] inline bool incomplete_reason_order(const IncompleteReason& x, const IncompleteReason& y) {
  return x < y;
}

/// A reference that designates an end of a connector-like element.
struct EndReference {
  enum class Variant : std::uint32_t {
    MemberWithout = 0,  ///< a member entry without an end reference (`member` only)
    Member = 1,         ///< an end reference found through a member entry
    Direct = 2,         ///< a reference the element holds itself (`reference` only)
  };
  Variant variant = Variant::Direct;
  lower::ReferenceIdx reference = 0;
  lower::ElementIdx member = 0;
  friend constexpr bool operator==(const EndReference&, const EndReference&) = default;
};
/// The element entries of the ownership links, as link positions sorted by
/// owner (equal owners in link order): built once, read by every
/// `element_end_references`.
[[nodiscard]] std::vector<std::uint32_t> member_entries_by_owner(const lower::FrozenLoweredModel& model);
/// The end references of an element: its own connector-end and
/// member-access references, and for each member entry it owns the first
/// end reference the member holds, together by reference index; then the
/// member entries without one, in entry order.
[[nodiscard]] std::vector<EndReference> element_end_references(const index::PublicationIndex& publication,
                                                               std::span<const std::uint32_t> entries_by_owner,
                                                               lower::ElementIdx element);

/// An element offered for import, and whether it is a library element.
struct ImportCandidate {
  std::uint32_t ordinal = 0;
  std::uint8_t flag = 0;  ///< 0 workspace, 1 library
  friend constexpr bool operator==(const ImportCandidate&, const ImportCandidate&) = default;
};

/// By (flag, the element's shown qualified name, ordinal): workspace
/// candidates first, an element without a qualified name before one with.
[[nodiscard]] bool import_candidate_less(const publication::SemanticPublication& publication, const ImportCandidate& a,
                                         const ImportCandidate& b);
/// Sorts candidates (stably) in that order, each qualified name built once.
void sort_import_candidates(const publication::SemanticPublication& publication, std::span<ImportCandidate> candidates);

}  // namespace velmar::sysml_resolution::model
