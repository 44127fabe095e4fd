#include "publication_index/elements.hpp"

#include "publication_index/first_use_state.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/sorted_order.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <tuple>
#include <type_traits>

namespace velmar::sysml_resolution::index {
namespace elements_impl {

// The first component of a key, whatever its shape.
inline std::uint32_t row_of(std::uint32_t key) { return key; }
template <class... T>
std::uint32_t row_of(const std::tuple<T...>& key) {
  return std::get<0>(key);
}

// `values` stably sorted by `key`, whose first component is a row below
// `n` for nearly every value: those placed by counting on the row (what
// the stable sort gives for the first component, without its comparisons),
// each row then stably sorted by the rest of the key (most rows are in
// order already), then the values of a row at or past `n` (which no table
// row holds), stably sorted among themselves.
template <class Key>
void stable_sort_by_key(std::vector<std::uint32_t>& values, std::uint32_t n, Key key) {
  const auto less = [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); };
  if (std::is_sorted(values.begin(), values.end(), less)) return;
  std::vector<std::uint32_t> starts(std::size_t{n} + 1, 0);
  for (const std::uint32_t v : values) {
    if (const std::uint32_t r = row_of(key(v)); r < n) ++starts[std::size_t{r} + 1];
  }
  for (std::uint32_t r = 0; r < n; ++r) starts[std::size_t{r} + 1] += starts[r];
  std::vector<std::uint32_t> sorted(values.size());
  std::vector<std::uint32_t> beyond;
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const std::uint32_t v : values) {
      if (const std::uint32_t r = row_of(key(v)); r < n) {
        sorted[next[r]++] = v;
      } else {
        beyond.push_back(v);
      }
    }
  }
  if constexpr (!std::is_same_v<std::decay_t<decltype(key(0u))>, std::uint32_t>) {
    for (std::uint32_t r = 0; r < n; ++r) {
      if (starts[std::size_t{r} + 1] - starts[r] > 1) {
        stable_sort_unless_sorted(sorted.begin() + starts[r], sorted.begin() + starts[std::size_t{r} + 1], less);
      }
    }
  }
  std::stable_sort(beyond.begin(), beyond.end(), less);
  std::copy(beyond.begin(), beyond.end(), sorted.end() - static_cast<std::ptrdiff_t>(beyond.size()));
  values.swap(sorted);
}

// Positions 0 .. count - 1, stably sorted by `key`, in rows by the key's
// first component.
template <class Key>
RangeTable<std::uint32_t> table_by_key(std::uint32_t n, std::size_t count, Key key) {
  RangeTable<std::uint32_t> table;
  table.values.resize(count);
  std::iota(table.values.begin(), table.values.end(), 0u);
  stable_sort_by_key(table.values, n, key);
  std::vector<std::uint32_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = row_of(key(table.values[i]));
  table.rows = rows_from_sorted_keys(n, keys);
  return table;
}

// A table of `n` rows: the rows of `base` read in place (a layer's table
// with rows of its own over the library's too, not copied flat), then rows
// from (row, value) pairs already in their order (rows ascending, none of a
// row of `base`, none at or past `n`), the table's own.
LayeredRangeTable<std::uint32_t> extend_in_order(std::shared_ptr<const LayeredRangeTable<std::uint32_t>> base,
                                                 std::uint32_t n,
                                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  const auto first = static_cast<std::uint32_t>(base->row_count());
  LayeredRangeTable<std::uint32_t> table = LayeredRangeTable<std::uint32_t>::over_shared(std::move(base));
  RangeTable<std::uint32_t> own;
  own.rows.reserve(n - first);
  own.values.reserve(pairs.size());
  std::size_t next = 0;
  for (std::uint32_t r = first; r < n; ++r) {
    const auto start = static_cast<std::uint32_t>(own.values.size());
    for (; next < pairs.size() && pairs[next].first == r; ++next) own.values.push_back(pairs[next].second);
    own.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(own.values.size())});
  }
  if (next != pairs.size()) throw InternalError("element index: later rows out of order or in the base");
  table.set_own_rows(std::move(own));
  return table;
}

// Positions `from` .. count - 1 whose key's row is below `n`, stably sorted
// by key, as (row, position) pairs; a row below `first` throws.
template <class Key>
std::vector<std::pair<std::uint32_t, std::uint32_t>> later_pairs_by_key(std::uint32_t first, std::uint32_t n,
                                                                        std::size_t from, std::size_t count, Key key) {
  std::vector<std::uint32_t> positions;
  for (auto p = static_cast<std::uint32_t>(from); p < count; ++p) {
    const std::uint32_t row = row_of(key(p));
    if (row >= n) continue;
    if (row < first) throw InternalError("element index: a workspace record in a library element's row");
    positions.push_back(p);
  }
  stable_sort_unless_sorted(positions.begin(), positions.end(),
                            [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(positions.size());
  for (const std::uint32_t p : positions) pairs.emplace_back(row_of(key(p)), p);
  return pairs;
}

// The owned elements from `first` on by owner, inside an owner's row by
// document, span offset and index: counted per owner, so that each row
// starts in index order, then each row put in order (declaration order
// leaves most rows as they are). The elements whose owner is at or past `n`
// follow every row, in that order. Those owned by an element below `first`
// (a layer's frozen package owns its live members) are kept apart, by
// owner and in that order.
struct OwnedRows {
  std::vector<std::uint32_t> starts;  ///< per owner from `first` on, then the end of the rows
  std::vector<std::uint32_t> values;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> of_earlier;  ///< (owner, element)
};

// The order of an owner's row: document, span offset, index.
struct ChildLess {
  const lower::LoweredTables& t;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    const lower::ElementRow& x = t.elements[a];
    const lower::ElementRow& y = t.elements[b];
    return std::tie(x.document, x.span.offset, a) < std::tie(y.document, y.span.offset, b);
  }
};
OwnedRows owned_by_owner(const lower::LoweredTables& t, std::uint32_t first, std::uint32_t n) {
  const auto child_less = [&](std::uint32_t a, std::uint32_t b) {
    const lower::ElementRow& x = t.elements[a];
    const lower::ElementRow& y = t.elements[b];
    return std::tie(*x.owner, x.document, x.span.offset, a) < std::tie(*y.owner, y.document, y.span.offset, b);
  };
  OwnedRows out;
  out.starts.assign(std::size_t{n - first} + 1, 0);
  std::vector<std::uint32_t> outside;
  for (ElementIdx e = first; e < n; ++e) {
    const auto owner = t.elements[e].owner;
    if (!owner) continue;
    if (*owner < first) {
      out.of_earlier.emplace_back(*owner, e);
    } else if (*owner >= n) {
      outside.push_back(e);
    } else {
      ++out.starts[*owner - first + 1];
    }
  }
  for (std::size_t r = 1; r < out.starts.size(); ++r) out.starts[r] += out.starts[r - 1];
  out.values.resize(out.starts.back() + outside.size());
  {
    std::vector<std::uint32_t> next(out.starts.begin(), out.starts.end() - 1);
    for (ElementIdx e = first; e < n; ++e) {
      const auto owner = t.elements[e].owner;
      if (owner && *owner >= first && *owner < n) out.values[next[*owner - first]++] = e;
    }
  }
  for (std::size_t r = 0; r + 1 < out.starts.size(); ++r) {
    if (out.starts[r + 1] - out.starts[r] > 1) {
      stable_sort_unless_sorted(out.values.begin() + out.starts[r], out.values.begin() + out.starts[r + 1], child_less);
    }
  }
  std::sort(outside.begin(), outside.end(), child_less);
  std::copy(outside.begin(), outside.end(), out.values.begin() + out.starts.back());
  std::sort(out.of_earlier.begin(), out.of_earlier.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : ChildLess{t}(a.second, b.second);
  });
  return out;
}

}  // namespace elements_impl

std::vector<std::optional<ElementIdx>> value_expression_table(const lower::LoweredTables& tables, std::size_t first,
                                                              std::size_t first_membership,
                                                              std::size_t first_feature_value) {
  const std::size_t n = tables.elements.size();
  if (first > n) throw InternalError("value expressions: a base past the elements");
  std::vector<std::optional<ElementIdx>> slots(n - first);
  for (std::size_t m = first_membership; m < tables.memberships.size(); ++m) {
    const lower::MembershipEntry& membership = tables.memberships[m];
    if (membership.role != lower::membership_role::kResultExpression || membership.member >= n) continue;
    const auto owner = tables.elements[membership.member].owner;
    if (!owner || *owner >= n) continue;
    if (*owner < first) throw InternalError("value expressions: a workspace membership in a library element");
    if (slots[*owner - first]) continue;
    slots[*owner - first] = membership.member;
  }
  for (std::size_t v = tables.feature_values.size(); v-- > first_feature_value;) {
    const lower::FeatureValueRow& row = tables.feature_values[v];
    if (row.feature >= n) continue;
    if (row.feature < first) throw InternalError("value expressions: a workspace value of a library feature");
    slots[row.feature - first] = row.expression;
  }
  return slots;
}

std::vector<std::optional<ElementIdx>> value_expression_table(const lower::LoweredTables& tables) {
  const std::size_t n = tables.elements.size();
  std::vector<std::optional<ElementIdx>> slots(n);
  for (const lower::MembershipEntry& membership : tables.memberships) {
    if (membership.role != lower::membership_role::kResultExpression || membership.member >= n) continue;
    const auto owner = tables.elements[membership.member].owner;
    if (!owner || *owner >= n || slots[*owner]) continue;
    slots[*owner] = membership.member;
  }
  for (auto it = tables.feature_values.rbegin(); it != tables.feature_values.rend(); ++it) {
    if (it->feature < n) slots[it->feature] = it->expression;
  }
  return slots;
}

Indexed<RangeTable<std::uint32_t>> build_reference_rows(std::uint32_t n,
                                                        std::span<const resolve::ReferenceOutcome> outcomes) {
  if (outcomes.size() > UINT32_MAX) return StorageError::capacity();
  std::vector<std::uint32_t> targets;
  for (const resolve::ReferenceOutcome& outcome : outcomes) {
    if (!outcome.is_resolved()) continue;
    if (outcome.target >= n) return StorageError::invalid();
    targets.push_back(outcome.target);
  }
  // Counted per target, then each position written to the next free slot
  // of its row: positions ascend within a row.
  RangeTable<std::uint32_t> table;
  table.rows = rows_from_sorted_keys(n, targets);
  table.values.resize(targets.size());
  std::vector<std::uint32_t> next(n);
  for (std::uint32_t e = 0; e < n; ++e) next[e] = table.rows[e].start;
  for (std::size_t p = 0; p < outcomes.size(); ++p) {
    if (outcomes[p].is_resolved()) table.values[next[outcomes[p].target]++] = static_cast<std::uint32_t>(p);
  }
  return table;
}

Indexed<RangeTable<std::uint32_t>> build_reference_rows(std::uint32_t n,
                                                        std::span<const resolve::ReferenceOutcome> outcomes,
                                                        const LibraryBase& library) {
  if (!library) return build_reference_rows(n, outcomes);
  if (outcomes.size() > UINT32_MAX) return StorageError::capacity();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::size_t p = library.references; p < outcomes.size(); ++p) {
    if (!outcomes[p].is_resolved()) continue;
    if (outcomes[p].target >= n) return StorageError::invalid();
    records.emplace_back(outcomes[p].target, static_cast<std::uint32_t>(p));
  }
  // The base's rows, made by its first reader (this one); a base without
  // them leaves every row to this build.
  const RangeTable<std::uint32_t>& base = library.index->reference_rows();
  if (base.rows.size() != library.elements) return build_reference_rows(n, outcomes);
  return merge_range_table(base, n, std::move(records));
}

Indexed<RangeTable<std::uint32_t>> reference_rows_of(const PublicationIndex& index) {
  const auto n = static_cast<std::uint32_t>(index.model.tables.elements.size());
  return build_reference_rows(n, index.resolution->outcomes, library_base_built_on(index));
}

Indexed<ImpliedRelationRows> build_implied_rows(std::uint32_t n,
                                                std::span<const resolve::ImpliedRelationship> implied) {
  if (implied.size() > UINT32_MAX) return StorageError::capacity();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_source;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_target;
  by_source.reserve(implied.size());
  by_target.reserve(implied.size());
  for (std::size_t p = 0; p < implied.size(); ++p) {
    if (implied[p].source >= n || implied[p].target >= n) return StorageError::invalid();
    by_source.emplace_back(implied[p].source, static_cast<std::uint32_t>(p));
    by_target.emplace_back(implied[p].target, static_cast<std::uint32_t>(p));
  }
  auto sources = build_range_table(n, std::move(by_source));
  if (!sources.ok()) return sources.error();
  auto targets = build_range_table(n, std::move(by_target));
  if (!targets.ok()) return targets.error();
  return ImpliedRelationRows{std::move(sources).value(), std::move(targets).value()};
}

Indexed<ImpliedRelationRows> implied_rows_of(const PublicationIndex& index) {
  const auto n = static_cast<std::uint32_t>(index.model.tables.elements.size());
  return build_implied_rows(n, index.resolution->implied_relationships);
}

Indexed<ElementIndex> index_elements(const lower::FrozenLoweredModel& model,
                                     [[maybe_unused]] const resolve::ResolutionResults& resolution,
                                     const lower::LayeredRows<EvaluatedValueRecord>& evaluated_values,
                                     std::size_t library_values, const LibraryBase& library) {
  namespace impl = elements_impl;
  if (!library) {
    if (evaluated_values.base()) {
      if (!evaluated_values.own_rows().empty()) throw InternalError("element index: evaluated values in two layers");
      return index_elements(model, resolution, *evaluated_values.base());
    }
    return index_elements(model, resolution, evaluated_values.own_rows());
  }
  const lower::LoweredTables& t = model.tables;
  const std::uint64_t limit = std::uint64_t{1} << 32;
  if (t.elements.size() >= limit || t.textual_annotations.size() >= limit || t.feature_values.size() >= limit ||
      t.references.size() >= limit || evaluated_values.size() >= limit) {
    return StorageError::capacity();
  }
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const std::uint32_t first = library.elements;
  const ElementIndex& base = library.index->elements;
  const lower::LoweredTables& lt = library.index->model.tables;
  // A base table, held by the library's index.
  const auto of_base = [&](LayeredRangeTable<std::uint32_t> ElementIndex::*table) {
    return std::shared_ptr<const LayeredRangeTable<std::uint32_t>>(library.index, &(base.*table));
  };
  ElementIndex index;
  index.annotations_by_owner = impl::extend_in_order(
      of_base(&ElementIndex::annotations_by_owner), n,
      impl::later_pairs_by_key(first, n, lt.textual_annotations.size(), t.textual_annotations.size(), [&](std::uint32_t p) {
        const ElementIdx e = t.textual_annotations[p].element;
        return e < n && t.elements[e].owner ? *t.elements[e].owner : n;
      }));
  index.feature_values_by_element = impl::extend_in_order(
      of_base(&ElementIndex::feature_values_by_element), n,
      impl::later_pairs_by_key(first, n, lt.feature_values.size(), t.feature_values.size(),
                               [&](std::uint32_t p) { return t.feature_values[p].feature; }));
  index.references_by_element = impl::extend_in_order(
      of_base(&ElementIndex::references_by_element), n,
      impl::later_pairs_by_key(first, n, library.references, t.references.size(), [&](std::uint32_t p) {
        const lower::ReferenceRow& r = t.references[p];
        return std::make_tuple(r.element, static_cast<std::uint8_t>(r.kind), r.sequence);
      }));
  {
    const impl::OwnedRows owned = impl::owned_by_owner(t, first, n);
    if (owned.values.size() != owned.starts.back()) return StorageError::invalid();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(owned.values.size());
    for (std::uint32_t r = 0; r + 1 < owned.starts.size(); ++r) {
      for (std::uint32_t i = owned.starts[r]; i < owned.starts[r + 1]; ++i) pairs.emplace_back(first + r, owned.values[i]);
    }
    index.children_by_owner = impl::extend_in_order(of_base(&ElementIndex::children_by_owner), n, pairs);
    // A base element owning later ones (a layer's frozen package, its live
    // members) reads its row and theirs in text order.
    index.children_by_owner.overlay_added(owned.of_earlier, impl::ChildLess{t});
  }
  // The library's values are its own table's rows at the same positions
  // and of its elements alone: its slots stand (read in place), and the
  // later values' elements take the slots after them (a library element
  // without one of its own takes its slot beside the library's).
  const auto& library_value_of = base.evaluated_value_of;
  if (library_values > 0 && library_value_of.size() == first) {
    auto& slots = index.evaluated_value_of;
    slots = lower::LayeredRows<std::optional<std::uint32_t>>::over(library_value_of);
    std::vector<std::optional<std::uint32_t>> later(n - first);
    for (std::size_t p = library_values; p < evaluated_values.size(); ++p) {
      const ElementIdx e = evaluated_values[p].element;
      if (e >= n) continue;
      if (e >= first) {
        if (!later[e - first]) later[e - first] = static_cast<std::uint32_t>(p);
      } else if (!slots[e]) {
        slots.replace(e, static_cast<std::uint32_t>(p));
      }
    }
    slots.append(std::move(later));
  } else {
    std::vector<std::optional<std::uint32_t>> slots(n);
    for (std::size_t p = 0; p < evaluated_values.size(); ++p) {
      const ElementIdx e = evaluated_values[p].element;
      if (e < n && !slots[e]) slots[e] = static_cast<std::uint32_t>(p);
    }
    index.evaluated_value_of = std::move(slots);
  }
  return index;
}

Indexed<ElementIndex> index_elements(const lower::FrozenLoweredModel& model,
                                     [[maybe_unused]] const resolve::ResolutionResults& resolution,
                                     std::span<const EvaluatedValueRecord> evaluated_values) {
  namespace impl = elements_impl;
  const lower::LoweredTables& t = model.tables;
  const std::uint64_t limit = std::uint64_t{1} << 32;
  if (t.elements.size() >= limit || t.textual_annotations.size() >= limit || t.feature_values.size() >= limit ||
      t.references.size() >= limit || evaluated_values.size() >= limit) {
    return StorageError::capacity();
  }
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  ElementIndex index;
  // An annotation outside the element table or without owner gets the key
  // n and so no row.
  index.annotations_by_owner = impl::table_by_key(n, t.textual_annotations.size(), [&](std::uint32_t p) {
    const ElementIdx e = t.textual_annotations[p].element;
    return e < n && t.elements[e].owner ? *t.elements[e].owner : n;
  });
  index.feature_values_by_element =
      impl::table_by_key(n, t.feature_values.size(), [&](std::uint32_t p) { return t.feature_values[p].feature; });
  index.references_by_element = impl::table_by_key(n, t.references.size(), [&](std::uint32_t p) {
    const lower::ReferenceRow& r = t.references[p];
    return std::make_tuple(r.element, static_cast<std::uint8_t>(r.kind), r.sequence);
  });
  {
    impl::OwnedRows owned = impl::owned_by_owner(t, 0, n);
    RangeTable<std::uint32_t> table;
    table.rows.resize(n);
    for (std::uint32_t r = 0; r < n; ++r) table.rows[r] = RangeRow{owned.starts[r], owned.starts[r + 1]};
    table.values = std::move(owned.values);
    index.children_by_owner = std::move(table);
  }
  {
    std::vector<std::optional<std::uint32_t>> slots(n);
    for (std::size_t p = 0; p < evaluated_values.size(); ++p) {
      const ElementIdx e = evaluated_values[p].element;
      if (e < n && !slots[e]) slots[e] = static_cast<std::uint32_t>(p);
    }
    index.evaluated_value_of = std::move(slots);
  }
  // Finished: the tables a build on this index extends become shared bases
  // (a move), read in place by such builds.
  index.annotations_by_owner.freeze();
  index.feature_values_by_element.freeze();
  index.references_by_element.freeze();
  index.children_by_owner.freeze();
  index.evaluated_value_of.freeze();
  return index;
}

}  // namespace velmar::sysml_resolution::index
