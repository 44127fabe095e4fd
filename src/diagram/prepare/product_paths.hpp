#pragma once

// The view kinds of diagram products that have a preparation of their own;
// `prepare_view_from_product` dispatches to them after the recognition
// and schema check. Private to this stage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "velmar/common/result.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"

namespace velmar::diagram {

[[nodiscard]] PreparationOutcome prepare_action_flow_product(const DiagramProduct& product);
[[nodiscard]] PreparationOutcome prepare_state_transition_product(const DiagramProduct& product);
[[nodiscard]] PreparationOutcome prepare_interconnection_product(const DiagramProduct& product);

}  // namespace velmar::diagram
