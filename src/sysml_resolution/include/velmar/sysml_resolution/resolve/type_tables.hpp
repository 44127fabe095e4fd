#pragma once

// The type tables of the index, derived from the tables of the name stage
// and the pending type records, which they consume. Until the name stage
// produces them, both inputs and the tables are empty.

#include <vector>

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/index/types.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

struct NameStageTables {};
struct PendingTypeRecord {};
struct TypeTables {};

[[nodiscard]] index::Indexed<TypeTables> build_type_tables(const lower::FrozenLoweredModel& model,
                                                           const ResolutionResults& resolution,
                                                           const index::TypeIndex& types, NameStageTables tables,
                                                           std::vector<PendingTypeRecord> pending);

}  // namespace velmar::sysml_resolution::resolve
