#pragma once

// The view kinds of diagram products that have a preparation of their own;
// `prepare_view_from_product` dispatches to them after the recognition
// and schema check. Private to this stage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"

namespace velmar::diagram {

// The prepared edge of one product edge of an action-flow view (a
// succession between listed members, or a flow whose ends lead to them),
// or nothing; `position` counts every product edge.
[[nodiscard]] std::optional<common::JsonValue> prepare_action_flow_edge(const common::JsonValue& edge, std::size_t position,
                                                                      const NodeIndexSet& listed,
                                                                      const common::JsonValue& product_nodes,
                                                                      const ProductContext& context);
[[nodiscard]] PreparationOutcome prepare_action_flow_product(const common::JsonValue& input, const ProductContext& context);
[[nodiscard]] PreparationOutcome prepare_state_transition_product(const DiagramProduct& product);
[[nodiscard]] PreparationOutcome prepare_interconnection_product(const common::JsonValue& input, const ProductContext& context);

}  // namespace velmar::diagram
