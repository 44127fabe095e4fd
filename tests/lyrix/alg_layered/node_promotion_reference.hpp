#pragma once

// The reference node promotion the tests compare the processor with.

#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::testing::promotion_reference {

// Promotes the graph's nodes as the processor does, by the strategy the
// graph's options name.
void process(LGraph& graph, LGraphId id);

}  // namespace velmar::lyrix::testing::promotion_reference
