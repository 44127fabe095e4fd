#pragma once

// Small list routines the algorithms share. Each makes a new list in input
// order (or its reverse) and changes nothing it is given.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace velmar::lyrix {

// The indices in [from, to) that satisfy the predicate, ascending.
template <typename Predicate>
std::vector<std::size_t> select_indices(std::size_t from, std::size_t to, Predicate&& keep) {
  std::vector<std::size_t> selected;
  for (std::size_t i = from; i < to; ++i) {
    if (keep(i)) selected.push_back(i);
  }
  return selected;
}

// The elements of a list that satisfy the predicate, in list order.
template <typename T, typename Predicate>
std::vector<T> select_ids(std::span<const T> ids, Predicate&& keep) {
  std::vector<T> selected;
  for (const T& id : ids) {
    if (keep(id)) selected.push_back(id);
  }
  return selected;
}

// The ids of the first set (when present), then those of the second, each in
// its own order.
template <typename T>
std::vector<T> chain_id_sets(std::optional<std::span<const T>> first, std::span<const T> second) {
  std::vector<T> chained;
  if (first) chained.assign(first->begin(), first->end());
  chained.insert(chained.end(), second.begin(), second.end());
  return chained;
}

template <typename T>
std::vector<T> reverse_id_list(std::vector<T> ids) {
  return std::vector<T>(ids.rbegin(), ids.rend());
}

template <typename T>
std::vector<T> concat_optional_id_lists(const std::optional<std::vector<T>>& first,
                                        const std::optional<std::vector<T>>& second) {
  std::vector<T> joined;
  if (first) joined.insert(joined.end(), first->begin(), first->end());
  if (second) joined.insert(joined.end(), second->begin(), second->end());
  return joined;
}

template <typename A, typename B>
std::vector<A> first_of_pairs(std::span<const std::pair<A, B>> pairs) {
  std::vector<A> firsts;
  firsts.reserve(pairs.size());
  for (const auto& pair : pairs) firsts.push_back(pair.first);
  return firsts;
}

}  // namespace velmar::lyrix
