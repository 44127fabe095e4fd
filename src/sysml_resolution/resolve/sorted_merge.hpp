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

// The rows of `rows`, a list in order (by kind, then source), split by
// `first` into each kind's rows of earlier sources and of `first` or later:
// `visit(earlier, later)` once per kind present, kinds ascending. Each
// kind's bounds are found by search, so the cost grows with the number of
// kinds, not with the list.
template <class Visit>
void visit_rows_by_source(std::span<const ImpliedRelationship> rows, ElementIdx first, Visit visit) {
  std::size_t at = 0;
  while (at < rows.size()) {
    const ReferenceKind kind = rows[at].kind;
    const auto from = rows.begin() + static_cast<std::ptrdiff_t>(at);
    const auto kind_end =
        std::partition_point(from, rows.end(), [kind](const ImpliedRelationship& r) { return r.kind == kind; });
    const auto split =
        std::partition_point(from, kind_end, [first](const ImpliedRelationship& r) { return r.source < first; });
    visit(std::span<const ImpliedRelationship>(from, split), std::span<const ImpliedRelationship>(split, kind_end));
    at = static_cast<std::size_t>(kind_end - rows.begin());
  }
}

// The rows of `rows` (in order) whose source lies below `first`, merged
// with the rows in order `later` into one list in order without repeats.
// The earlier rows are copied a kind's run at a time: the cost is a copy of
// them and a search per kind, not a comparison per row.
inline std::vector<ImpliedRelationship> join_earlier_rows(std::span<const ImpliedRelationship> rows,
                                                          ElementIdx first,
                                                          std::span<const ImpliedRelationship> later) {
  std::vector<std::span<const ImpliedRelationship>> runs;
  std::size_t count = 0;
  visit_rows_by_source(rows, first,
                       [&](std::span<const ImpliedRelationship> earlier, std::span<const ImpliedRelationship>) {
                         if (earlier.empty()) return;
                         runs.push_back(earlier);
                         count += earlier.size();
                       });
  std::vector<ImpliedRelationship> out;
  out.reserve(count + later.size());
  for (const std::span<const ImpliedRelationship> run : runs) {
    // The later rows up to the run's last one go in with it.
    std::size_t taken = rows_before(later, run.back());
    if (taken < later.size() && later[taken] == run.back()) ++taken;
    merge_into(run, later.first(taken), out);
    later = later.subspan(taken);
  }
  out.insert(out.end(), later.begin(), later.end());
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
