#pragma once

// Merging sorted lists of implied relationships in runs.

#include <algorithm>
#include <span>
#include <vector>

#include "resolve/outcomes.hpp"

namespace velmar::sysml_resolution::resolve {

// How many leading rows of `rows` sort before `bound`, found by galloping
// from the front: the cost grows with the run it skips, not with the list.
inline std::size_t rows_before(std::span<const ImpliedRelationship> rows, const ImpliedRelationship& bound) {
  std::size_t below = 0;
  std::size_t step = 1;
  while (below + step <= rows.size() && rows[below + step - 1] < bound) {
    below += step;
    step *= 2;
  }
  const auto first = rows.begin() + static_cast<std::ptrdiff_t>(below);
  const auto last = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), below + step));
  return static_cast<std::size_t>(std::lower_bound(first, last, bound) - rows.begin());
}

// Appends the union of two sorted lists without repeats to `out`. A run of
// one list that sorts before the other's next row is copied whole, so
// merging a workspace's few rows into a library's many costs about a copy
// of the library's rows (their kinds keep the runs long).
inline void merge_into(std::span<const ImpliedRelationship> a, std::span<const ImpliedRelationship> b,
                       std::vector<ImpliedRelationship>& out) {
  while (!a.empty() && !b.empty()) {
    if (a.front() < b.front()) {
      const std::size_t run = rows_before(a, b.front());
      out.insert(out.end(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(run));
      a = a.subspan(run);
    } else if (b.front() < a.front()) {
      const std::size_t run = rows_before(b, a.front());
      out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(run));
      b = b.subspan(run);
    } else {
      out.push_back(a.front());
      a = a.subspan(1);
      b = b.subspan(1);
    }
  }
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
}

// Merges the sorted rows `tail` into the sorted rows `list[0 .. head)`, in
// place, from the back: `list` ends up `head + tail.size()` rows long. Each
// row is written where it ends, so a row of the head is moved at most once
// and the rows before the tail's first one not at all, and no buffer the
// size of the list is made. Rows that compare equal are kept (they are equal
// in every field; a caller that wants no repeats drops them first).
inline void merge_into_head(std::vector<ImpliedRelationship>& list, std::size_t head,
                            std::span<const ImpliedRelationship> tail) {
  list.resize(head + tail.size());
  std::size_t from = head;
  std::size_t rest = tail.size();
  std::size_t to = list.size();
  while (rest != 0) {
    if (from != 0 && tail[rest - 1] < list[from - 1]) {
      list[--to] = list[--from];
    } else {
      list[--to] = tail[--rest];
    }
  }
}

}  // namespace velmar::sysml_resolution::resolve
