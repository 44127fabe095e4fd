#pragma once

// The relation tables of an analysis (relation records with a per-element
// range table of record positions) and the member rows built from them:
// for the root and every element, the elements that are its members.

#include <cstdint>
#include <vector>

#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/results.hpp"
#include "resolve/visible_members.hpp"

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
/// The same on a library base: the root's slot gathered anew (the roots of
/// every document), a library element's slot the library's where the
/// build's own, imported and inherited members of that scope are the
/// library build's (else gathered, and listed in `changes` when it differs),
/// the workspace's slots gathered from the tables. With `previous` (the
/// index of the build before, of a model of as many elements on the same
/// library) and this build's `model`, a workspace slot whose own, imported
/// and inherited entries are the same in both builds (names compared as
/// texts) takes the row it had there; checked builds gather every such row
/// again and compare (`InternalError` on a difference).
[[nodiscard]] index::Indexed<VisibleMemberIndex> build_member_rows(std::uint32_t n, const RelationTable& relations_1,
                                                                   const RelationTable& relations_2,
                                                                   const ResolutionResults& resolution,
                                                                   const index::LibraryBase& library,
                                                                   index::LibraryRowChanges* changes = nullptr,
                                                                   const index::PublicationIndex* previous = nullptr,
                                                                   const lower::FrozenLoweredModel* model = nullptr);

}  // namespace velmar::sysml_resolution::resolve
