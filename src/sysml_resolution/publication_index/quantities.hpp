#pragma once

// Quantity dimensions: the dimension of every unit the workspace's
// expressions use, derived from the library's own declarations (a unit's
// `quantityDimension` with its `quantityPowerFactors`), and the conflicts
// where an addition, a subtraction or a comparison combines two operands
// whose explicit units have different dimensions. Built last from the
// assembled index; library documents are never analysed.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/layered_range_table.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::index {

struct PublicationIndex;
struct TypeIndex;

/// A quantity (the library element) to its exponent; no exponent is 0; the
/// empty map is dimension one.
using Dimension = std::map<lower::ElementIdx, std::int64_t>;

/// `a + k * b`; none when a product or a sum leaves 64 bits.
[[nodiscard]] std::optional<Dimension> combine_dimensions(const Dimension& a, const Dimension& b, std::int64_t k);

/// An operator whose operands carry explicit units of different dimensions.
struct DimensionConflict {
  lower::ElementIdx element = 0;  ///< the element whose expression holds the operator
  lower::Span span;               ///< the operator's token, else the operator node
  std::uint8_t op = 0;            ///< a `ResolvedOperator` code
  Dimension left;
  Dimension right;
  friend bool operator==(const DimensionConflict&, const DimensionConflict&) = default;
};

struct QuantityDimensionTable {
  /// Per document its conflicts, in element order and, within an
  /// element, in node order.
  std::map<lower::DocumentIdx, std::vector<DimensionConflict>> conflicts;
  friend bool operator==(const QuantityDimensionTable&, const QuantityDimensionTable&) = default;
};

/// The one feature of `element` (its own, else one of a supertype's) that
/// redefines `library_feature`, dropping those a more specific providing
/// type overrides; none when there is none or more than one.
/// `children_by_owner` is the element index's table of owned elements.
[[nodiscard]] std::optional<lower::ElementIdx> most_specific_redefining_feature(
    const TypeIndex& types, const LayeredRangeTable<std::uint32_t>& children_by_owner, lower::ElementIdx element,
    lower::ElementIdx library_feature);

/// The conflicts of the workspace's expressions. Missing library features,
/// units without a derivable dimension, malformed expressions and overflow
/// make dimensions undetermined and never fail the build.
[[nodiscard]] QuantityDimensionTable build_quantity_dimension_table(const PublicationIndex& index);

}  // namespace velmar::sysml_resolution::index
