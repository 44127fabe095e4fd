/*
 * Yields a default-constructed `TypeTables`, converted to `index::Indexed`, whatever model,
 * results, index, name tables or pending records come in.
 */
#include "velmar/sysml_resolution/resolve/type_tables.hpp"

namespace velmar::sysml_resolution::resolve {

index::Indexed<TypeTables> build_type_tables(const lower::FrozenLoweredModel&, const ResolutionResults&,
                                             const index::TypeIndex&, NameStageTables, std::vector<PendingTypeRecord>) {
  return TypeTables{};
}

}  // namespace velmar::sysml_resolution::resolve
