#pragma once

// The rows a library-default pass walks. A build on a library stratum lists
// the library's documents first, so in every table the library's rows come
// before the workspace's: its elements are the first `element_count`, its
// references the first `covered_references()`, and in each other table the
// rows of library elements form a prefix. A pass given the workspace's range
// walks only rows at or above it and reads what it needs of the library's
// rows from the shares the library's own range gave (see
// `library_pass_shares.hpp`); a pass given the whole model walks everything.

#include <cstdint>
#include <utility>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::resolve {

/// Rows `begin` .. `end - 1` of one table.
struct RowRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  [[nodiscard]] constexpr bool holds(std::uint64_t row) const noexcept { return row >= begin && row < end; }
  [[nodiscard]] constexpr std::uint32_t size() const noexcept { return end - begin; }
  [[nodiscard]] constexpr bool empty() const noexcept { return end == begin; }
  friend constexpr bool operator==(const RowRange&, const RowRange&) = default;
};

/// One range per table a pass reads: elements (and their details),
/// references, and the rows of the element tables that belong to those
/// elements.
struct PassRange {
  RowRange elements;
  RowRange references;
  RowRange memberships;
  RowRange feature_values;
  RowRange operand_lists;
  RowRange operand_entries;
  RowRange body_expressions;
  RowRange chain_features;
  RowRange name_expressions;
  RowRange annotation_links;
  RowRange retained_expressions;
  RowRange invocations;
  RowRange ownership_links;

  /// Whether the range starts after some elements: the library's, whose
  /// rows the pass reads from the library's shares.
  [[nodiscard]] constexpr bool after_library() const noexcept { return elements.begin != 0; }
  friend constexpr bool operator==(const PassRange&, const PassRange&) = default;
};

/// Every row of every table.
[[nodiscard]] PassRange whole_model_range(const lower::LoweredTables& tables) noexcept;

/// The library's range (elements below `library_elements`, references below
/// `library_references`) and the workspace's (the rest) of a model built on
/// a library stratum. A table whose workspace rows do not all follow its
/// library rows breaks the order the join keeps: `InternalError`.
[[nodiscard]] std::pair<PassRange, PassRange> split_library_range(const lower::LoweredTables& tables,
                                                                  std::uint32_t library_elements,
                                                                  std::uint32_t library_references);

}  // namespace velmar::sysml_resolution::resolve
