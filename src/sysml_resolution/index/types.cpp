/*
 * Finds the flags an element's closure row holds for one supertype, by binary search.
 */
#include "velmar/sysml_resolution/index/types.hpp"

#include <algorithm>

namespace velmar::sysml_resolution::index {

std::optional<std::uint8_t> TypeIndex::closure_flags(ElementIdx element, ElementIdx target) const noexcept {
  const auto row = supertype_closure.row(element);
  // Rows must ascend by target, or present edges are missed.
  const auto it = std::lower_bound(row.begin(), row.end(), target,
                                   [](const TypeEdge& edge, ElementIdx t) { return edge.target < t; });
  // Searching 5 among targets 3 and 7 stops at 7, hence the equality test.
  if (it == row.end() || it->target != target) return std::nullopt;
  return it->flags;
}

}  // namespace velmar::sysml_resolution::index
