#include "velmar/sysml_resolution/resolve/relation_tables.hpp"

namespace velmar::sysml_resolution::resolve {

index::Indexed<VisibleMemberIndex> build_member_rows(std::uint32_t n, const RelationTable&, const RelationTable&,
                                                     const ResolutionResults&) {
  if (n == UINT32_MAX) return index::StorageError::capacity();
  return empty_visible_member_index(n);
}

}  // namespace velmar::sysml_resolution::resolve
