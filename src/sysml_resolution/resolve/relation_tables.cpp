/*
 * Joins the own members, imported members and inheritance that a resolution already holds into one
 * visible-member index, passing on any storage error.
 */
#include "velmar/sysml_resolution/resolve/relation_tables.hpp"

namespace velmar::sysml_resolution::resolve {

index::Indexed<VisibleMemberIndex> build_member_rows(std::uint32_t n, const RelationTable&, const RelationTable&,
                                                     const ResolutionResults& resolution) {
  // The largest count let through is 4294967294; UINT32_MAX itself returns a capacity error before
  // any row is built.
  if (n == UINT32_MAX) return index::StorageError::capacity();
  return build_visible_member_index(n, resolution.own_members, resolution.imported_members, resolution.inheritance);
}

}  // namespace velmar::sysml_resolution::resolve
