#pragma once

// The quantity-dimension table of a publication, built last from the
// assembled index. Until dimension analysis lands it is empty.

namespace velmar::sysml_resolution::index {

struct PublicationIndex;

struct QuantityDimensionTable {};

[[nodiscard]] QuantityDimensionTable build_quantity_dimension_table(const PublicationIndex& index);

}  // namespace velmar::sysml_resolution::index
