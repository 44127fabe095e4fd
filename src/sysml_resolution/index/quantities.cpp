/*
 * Returns a default-constructed dimension table, whatever publication index it is given.
 */
#include "velmar/sysml_resolution/index/quantities.hpp"

namespace velmar::sysml_resolution::index {

QuantityDimensionTable build_quantity_dimension_table(const PublicationIndex&) { return {}; }

}  // namespace velmar::sysml_resolution::index
