#pragma once

// Stable sorting of lists that mostly arrive in order: the elements, their
// references and their source ranges come in declaration order, so a list
// is often sorted already and one pass over it settles that.

#include <algorithm>

namespace velmar::sysml_resolution::index {

// `std::stable_sort` that returns after one comparison per neighbour when
// the range is in order already (a stable sort leaves such a range as it
// is).
template <class Iterator, class Less>
void stable_sort_unless_sorted(Iterator first, Iterator last, Less less) {
  if (!std::is_sorted(first, last, less)) std::stable_sort(first, last, less);
}

}  // namespace velmar::sysml_resolution::index
