// Model-order keys, the order memory of the model-order comparators and
// the positions of a layer's nodes.

#include <algorithm>
#include <bit>

#include "velmar/lyrix/alg_layered/model_order.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

// Supplies what model-order comparators need: a sortable integer for a node, edge or port, a
// memory of comparisons already decided, and the position of each node in a layer. Keys are the
// plain model order unless group order is enforced, when a multiple of the group is added. The
// memory gives elements dense indices and keeps two bit matrices, one for what lies before an
// element and one for what lies after, closed under transitivity as each result is recorded.
ModelOrderKeys::ModelOrderKeys(LGraph& graph, LGraphId id) : graph_(graph) {
  PropertyMap& map = graph.graph(id).properties;
  enforced_ = map.get(op::layered_consider_model_order_group_model_order_cm_group_order_strategy) ==
              GroupOrderStrategy::ENFORCED;
  enforced_groups_ = map.get_or_insert(op::layered_consider_model_order_group_model_order_cm_enforced_group_orders);
}

// The number alone does not say which kind of element it belongs to, so kind must match it; a
// mismatch reads another element's properties.
const PropertyMap& ModelOrderKeys::map_of(ModelOrderElement kind, std::uint32_t element) const {
  switch (kind) {
    case ModelOrderElement::PORT: return graph_.port(LPortId(element)).properties;
    case ModelOrderElement::EDGE: return graph_.edge(LEdgeId(element)).properties;
    case ModelOrderElement::NODE: break;
  }
  return graph_.node(LNodeId(element)).properties;
}

std::int32_t ModelOrderKeys::group_of(ModelOrderElement kind, std::uint32_t element) const {
  return map_of(kind, element).get(op::layered_consider_model_order_group_model_order_crossing_minimization_id);
}

// Returns -1 for an element without a model order. The group shifts the key only if the groups of
// both compared elements are listed, so one element can have different keys against different
// partners. With order 3, group 2 and offset 100 the key is 203, otherwise 3.
std::int32_t ModelOrderKeys::key(ModelOrderElement kind, std::uint32_t element, ModelOrderElement other_kind,
                                 std::uint32_t other, std::int32_t offset) const {
  const PropertyMap& map = map_of(kind, element);
  if (!map.has(ip::model_order)) return -1;
  const std::int32_t order = map.get_if_set(ip::model_order).value_or(0);
  if (!enforced_) return order;
  const std::int32_t group = group_of(kind, element);
  auto listed = [&](std::int32_t g) {
    return std::find(enforced_groups_.begin(), enforced_groups_.end(), g) != enforced_groups_.end();
  };
  if (!listed(group) || !listed(group_of(other_kind, other))) return order;
  // Unsigned arithmetic makes a large offset times group wrap instead of overflowing a signed
  // integer, which would be undefined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(order) +
                                   static_cast<std::uint32_t>(offset) * static_cast<std::uint32_t>(group));
}

std::int32_t calculate_model_order_or_group_model_order(LGraph& graph, LGraphId id, ModelOrderElement kind,
                                                        std::uint32_t element, ModelOrderElement other_kind,
                                                        std::uint32_t other, std::int32_t offset) {
  return ModelOrderKeys(graph, id).key(kind, element, other_kind, other, offset);
}

LNodeId first_incoming_source_node(const LGraph& graph, LPortId port) {
  const LPortEdgeList& incoming = graph.port(port).incoming;
  if (incoming.empty()) throw InternalError("port without incoming edge");
  return graph.edge_source_node(incoming[0]);
}

std::optional<std::uint32_t> OrderCache::find(std::uint32_t element) const {
  const auto found = index_.find(element);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

// Growth replaces both matrices and changes the row width, so row pointers and words_ taken before
// a call must not be used after it.
std::uint32_t OrderCache::index(std::uint32_t element) {
  const auto [found, added] = index_.try_emplace(element, static_cast<std::uint32_t>(index_.size()));
  if (added && index_.size() > capacity_) {
    // Twice the rows, and the words for as many columns.
    const std::size_t capacity = std::max<std::size_t>(64, 2 * capacity_);
    const std::size_t words = capacity / 64;
    std::vector<std::uint64_t> before(capacity * words, 0);
    std::vector<std::uint64_t> after(capacity * words, 0);
    // Rows are copied one at a time because their stride changes: going from 64 to 128 elements,
    // row 1 moves from word 1 to word 2.
    for (std::size_t i = 0; i < capacity_; ++i) {
      std::copy_n(before_.data() + i * words_, words_, before.data() + i * words);
      std::copy_n(after_.data() + i * words_, words_, after.data() + i * words);
    }
    before_ = std::move(before);
    after_ = std::move(after);
    capacity_ = capacity;
    words_ = words;
  }
  return found->second;
}

// True if other is recorded as lying before element, not the reverse. False can also mean that the
// pair is undecided or an element is unknown.
bool OrderCache::known_before(std::uint32_t element, std::uint32_t other) const {
  const std::optional<std::uint32_t> e = find(element);
  const std::optional<std::uint32_t> o = find(other);
  if (!e || !o) return false;
  // Index 70 is bit 6 of word 1 in the row.
  return (row(before_, *e)[*o / 64] >> (*o % 64) & 1u) != 0;
}

bool OrderCache::known_after(std::uint32_t element, std::uint32_t other) const {
  const std::optional<std::uint32_t> e = find(element);
  const std::optional<std::uint32_t> o = find(other);
  if (!e || !o) return false;
  return (row(after_, *e)[*o / 64] >> (*o % 64) & 1u) != 0;
}

// Keeps both matrices transitively closed, so a lookup needs just one bit. With A before B and C
// before D known, recording B before C also yields A before C, A before D and B before D.
void OrderCache::record_before(std::uint32_t first, std::uint32_t second) {
  const std::uint32_t s = index(first);
  const std::uint32_t b = index(second);
  // What lies before the first and after the second, copied before any
  // change (the two may be one element).
  const std::vector<std::uint64_t> below(row(before_, s), row(before_, s) + words_);
  const std::vector<std::uint64_t> above(row(after_, b), row(after_, b) + words_);
  auto set = [&](std::vector<std::uint64_t>& matrix, std::uint32_t r, std::uint32_t c) {
    row(matrix, r)[c / 64] |= std::uint64_t{1} << (c % 64);
  };
  auto merge = [&](std::vector<std::uint64_t>& matrix, std::uint32_t r, const std::vector<std::uint64_t>& bits) {
    std::uint64_t* target = row(matrix, r);
    for (std::size_t w = 0; w < words_; ++w) target[w] |= bits[w];
  };
  set(before_, b, s);
  set(after_, s, b);
  merge(before_, b, below);
  merge(after_, s, above);
  auto each = [&](const std::vector<std::uint64_t>& bits, auto visit) {
    for (std::size_t w = 0; w < words_; ++w) {
      // Clears the lowest set bit each round, so only set bits are visited; bit 3 of word 1 gives
      // index 67.
      for (std::uint64_t rest = bits[w]; rest != 0; rest &= rest - 1) {
        visit(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(rest))));
      }
    }
  };
  each(below, [&](std::uint32_t v) {
    set(after_, v, b);
    merge(after_, v, above);
  });
  each(above, [&](std::uint32_t w) {
    set(before_, w, s);
    merge(before_, w, below);
  });
}

void OrderCache::clear() {
  index_.clear();
  // Must be reset with the matrices, since growth copies this many old rows; zero makes the next
  // new element allocate again.
  capacity_ = 0;
  words_ = 0;
  before_.clear();
  after_.clear();
}

LayerOrder::LayerOrder(std::vector<LNodeId> nodes) : nodes_(std::move(nodes)) {
  // A node listed twice keeps its first position.
  for (std::size_t i = 0; i < nodes_.size(); ++i) positions_.try_emplace(nodes_[i].value, i);
}

std::optional<std::size_t> LayerOrder::position(LNodeId node) const {
  const auto found = positions_.find(node.value);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

}  // namespace velmar::lyrix
