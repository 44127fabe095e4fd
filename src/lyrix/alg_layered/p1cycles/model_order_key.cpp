/*
 * Computes the integer keys by which cycle breakers compare nodes: a base from the layer
 * constraint, plus the model order, plus a multiple of the cycle-breaking group in the group
 * variant. The counters passed in move on with each FIRST_SEPARATE or LAST_SEPARATE node, so such
 * a node's key depends on the calls made before with the same counters.
 */
#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;
using cycle_support::wrap_add;
using cycle_support::wrap_mul;
using cycle_support::wrap_sub;

namespace {

// With unit 10 the base is -10 for FIRST, 10 for LAST and 0 for NONE. From counters at 0,
// successive FIRST_SEPARATE nodes get -20, -19 and so on, successive LAST_SEPARATE nodes 20, 21
// and so on.
std::int32_t constraint_base(ModelOrderCounters& counters, LayerConstraint constraint, std::int32_t unit) {
  switch (constraint) {
    case LayerConstraint::FIRST: return wrap_sub(0, unit);
    case LayerConstraint::FIRST_SEPARATE: {
      const std::int32_t base = wrap_sub(counters.first_separate, wrap_mul(2, unit));
      counters.first_separate = wrap_add(counters.first_separate, 1);
      return base;
    }
    case LayerConstraint::LAST: return unit;
    case LayerConstraint::LAST_SEPARATE: {
      const std::int32_t base = wrap_add(wrap_mul(2, unit), counters.last_separate);
      counters.last_separate = wrap_add(counters.last_separate, 1);
      return base;
    }
    case LayerConstraint::NONE: break;
  }
  return 0;
}

}  // namespace

std::int32_t compute_constraint_model_order(ModelOrderCounters& counters, const LGraph& graph, LNodeId node,
                                            std::int32_t offset) {
  const PropertyMap& map = graph.node(node).properties;
  const std::int32_t base = constraint_base(counters, map.get(op::layered_layering_layer_constraint), offset);
  const std::optional<std::int32_t> order = map.get_if_set(ip::model_order);
  if (!map.has(ip::model_order)) return base;
  return wrap_add(base, order.value_or(0));
}

std::int32_t compute_constraint_group_model_order(ModelOrderCounters& counters, const LGraph& graph, LNodeId node,
                                                  std::int32_t base_unit, std::int32_t offset) {
  const PropertyMap& map = graph.node(node).properties;
  const std::int32_t base = constraint_base(counters, map.get(op::layered_layering_layer_constraint), base_unit);
  // Without a model order the group does not count either.
  if (!map.has(ip::model_order)) return base;
  const std::int32_t order = map.get_if_set(ip::model_order).value_or(0);
  const std::int32_t group = map.get(op::layered_consider_model_order_group_model_order_cycle_breaking_id);
  // Base 0, order 3, offset 10 and group 2 give 23.
  return wrap_add(wrap_add(base, order), wrap_mul(offset, group));
}

}  // namespace velmar::lyrix
