/*
 * Builds lookup tables over the elements: for each one its annotations, feature values,
 * references, edges in both directions, children, evaluated value and value expression. Most
 * tables share one shape, a flat list of positions in the source table plus one row of bounds per
 * element, obtained by sorting positions on a key and cutting the list where the key's element
 * changes. The edge table by target reuses the finished order by source, so it has to come second.
 * Values are positions in the input tables, so they are meaningful only beside those same inputs.
 */
#include "velmar/sysml_resolution/index/elements.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace velmar::sysml_resolution::index {
namespace elements_impl {

// The first component of a key, whatever its shape.
inline std::uint32_t row_of(std::uint32_t key) { return key; }
// Lets a compound key sort by all its parts while only the first part decides the row.
template <class... T>
std::uint32_t row_of(const std::tuple<T...>& key) {
  return std::get<0>(key);
}

// Positions 0 .. count - 1, stably sorted by `key`, in rows by the key's
// first component.
template <class Key>
RangeTable<std::uint32_t> table_by_key(std::uint32_t n, std::size_t count, Key key) {
  RangeTable<std::uint32_t> table;
  table.values.resize(count);
  std::iota(table.values.begin(), table.values.end(), 0u);
  // Stability leaves positions with equal keys ascending. Keys (1,0,5), (0,2,1) and (1,0,3) give
  // the values 1, 2, 0: element 0 owns the first slot and element 1 the other two.
  std::stable_sort(table.values.begin(), table.values.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<std::uint32_t> keys(count);
  // Keys are listed in sorted order so that row bounds line up with the values. Positions whose
  // key is n or more stay in the values, at the tail, outside all rows.
  for (std::size_t i = 0; i < count; ++i) keys[i] = row_of(key(table.values[i]));
  table.rows = rows_from_sorted_keys(n, keys);
  return table;
}

}  // namespace elements_impl

// Gives each element at most one value expression, from two sources with a fixed precedence: a
// feature value beats a result expression, and within either source the first entry in table order
// wins.
std::vector<std::optional<ElementIdx>> value_expression_table(const lower::LoweredTables& tables) {
  const std::size_t n = tables.elements.size();
  std::vector<std::optional<ElementIdx>> slots(n);
  for (const lower::MembershipEntry& membership : tables.memberships) {
    if (membership.role != lower::membership_role::kResultExpression || membership.member >= n) continue;
    const auto owner = tables.elements[membership.member].owner;
    // A filled slot is kept, so the first result expression of an owner stands.
    if (!owner || *owner >= n || slots[*owner]) continue;
    slots[*owner] = membership.member;
  }
  // Walked backwards with plain overwriting, so the earliest entry is written last. If feature 4
  // has expressions 10 and then 12, the slot takes 12, then 10, replacing any result expression
  // found above.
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
    // A resolved outcome with a target outside the element table fails the whole build; the target
    // indexes the slot cursors below unchecked.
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
    // The stored position counts unresolved outcomes too, so it can index the outcomes directly.
    if (outcomes[p].is_resolved()) table.values[next[outcomes[p].target]++] = static_cast<std::uint32_t>(p);
  }
  return table;
}

Indexed<ElementIndex> index_elements(const lower::FrozenLoweredModel& model,
                                     const resolve::ResolutionResults& resolution,
                                     std::span<const EvaluatedValueRecord> evaluated_values) {
  namespace impl = elements_impl;
  const lower::LoweredTables& t = model.tables;
  const std::uint64_t limit = std::uint64_t{1} << 32;
  // Sizes stay below 2^32, so every position fits 32 bits, and so does n itself, which serves
  // below as the key for no row.
  if (t.elements.size() >= limit || t.textual_annotations.size() >= limit || t.feature_values.size() >= limit ||
      t.references.size() >= limit || resolution.relation_edges.size() >= limit ||
      resolution.reference_edges.size() >= limit || evaluated_values.size() >= limit) {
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
    // Within an element, references are ordered by kind and then by sequence.
    return std::make_tuple(r.element, static_cast<std::uint8_t>(r.kind), r.sequence);
  });
  const auto& relations = resolution.relation_edges;
  index.relation_edges_by_source =
      impl::table_by_key(n, relations.size(), [&](std::uint32_t p) { return relations[p].source; });
  index.relation_edges_by_target =
      impl::table_by_key(n, relations.size(), [&](std::uint32_t p) { return relations[p].target; });
  const auto& references = resolution.reference_edges;
  index.reference_edges_by_source =
      impl::table_by_key(n, references.size(), [&](std::uint32_t p) { return references[p].source; });
  // Stable on the source order: inside a target row, by source, then position.
  {
    RangeTable<std::uint32_t>& table = index.reference_edges_by_target;
    // Starts from the order by source instead of 0, 1, 2. With edge 0 running 2 to 5 and edge 1
    // running 1 to 5, the source order is 1, 0, and the stable sort keeps it in the row of target
    // 5.
    table.values = index.reference_edges_by_source.values;
    std::stable_sort(table.values.begin(), table.values.end(), [&](std::uint32_t a, std::uint32_t b) {
      return references[a].target < references[b].target;
    });
    std::vector<std::uint32_t> keys(table.values.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = references[table.values[i]].target;
    table.rows = rows_from_sorted_keys(n, keys);
  }
  {
    RangeTable<std::uint32_t>& table = index.children_by_owner;
    for (ElementIdx e = 0; e < n; ++e) {
      // Only owned elements enter, which is what allows the sort and the key list to dereference
      // the owner unchecked.
      if (t.elements[e].owner) table.values.push_back(e);
    }
    std::stable_sort(table.values.begin(), table.values.end(), [&](std::uint32_t a, std::uint32_t b) {
      const lower::ElementRow& x = t.elements[a];
      const lower::ElementRow& y = t.elements[b];
      // Siblings follow document and then text offset; the element index settles ties, such as
      // elements sharing one offset.
      return std::tie(*x.owner, x.document, x.span.offset, a) < std::tie(*y.owner, y.document, y.span.offset, b);
    });
    std::vector<std::uint32_t> keys(table.values.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = *t.elements[table.values[i]].owner;
    table.rows = rows_from_sorted_keys(n, keys);
  }
  index.evaluated_value_of.assign(n, std::nullopt);
  for (std::size_t p = 0; p < evaluated_values.size(); ++p) {
    const ElementIdx e = evaluated_values[p].element;
    // The first record for an element wins, and what is stored is the record's position: if
    // records 3 and 7 both name element 2, its slot holds 3.
    if (e < n && !index.evaluated_value_of[e]) index.evaluated_value_of[e] = static_cast<std::uint32_t>(p);
  }
  index.value_expressions = value_expression_table(t);
  return index;
}

}  // namespace velmar::sysml_resolution::index
