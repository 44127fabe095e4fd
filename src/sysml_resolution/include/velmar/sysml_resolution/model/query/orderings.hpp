#pragma once

// The orders in which element listings and import candidates of a
// publication are presented, independent of the element table's
// numbering. Keys compare one after another; an absent key sorts before a
// present one; texts compare byte-wise, a prefix first; ranges by start,
// then end. (The orders by source location are `index::source_location_less`
// and `index::source_location_less_in_set`.)

#include <cstdint>
#include <span>

#include "velmar/sysml_resolution/publication/publication.hpp"

namespace velmar::sysml_resolution::model {

/// By (declared name, document URI, name range): unnamed elements first.
[[nodiscard]] bool name_position_less(const publication::SemanticPublication& publication, lower::ElementIdx a,
                                      lower::ElementIdx b);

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
