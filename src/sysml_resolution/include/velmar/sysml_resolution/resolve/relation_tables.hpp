#pragma once

// The relation tables of an analysis (relation records with a per-element
// range table of record positions) and the member rows built from them:
// for the root and every element, the elements that are its members.

#include <cstdint>
#include <vector>

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"
#include "velmar/sysml_resolution/resolve/visible_members.hpp"

namespace velmar::sysml_resolution::resolve {

struct RelationTable {
  std::vector<RelationEdge> records;
  index::RangeTable<std::uint32_t> rows;
  friend bool operator==(const RelationTable&, const RelationTable&) = default;
};

/// The member rows of `n` elements: n + 1 slots, slot 0 the root, element e
/// in slot e + 1: the visible-member index of the resolution's own,
/// imported and inherited members.
[[nodiscard]] index::Indexed<VisibleMemberIndex> build_member_rows(std::uint32_t n, const RelationTable& relations_1,
                                                                   const RelationTable& relations_2,
                                                                   const ResolutionResults& resolution);

}  // namespace velmar::sysml_resolution::resolve
