#pragma once

// The reference alternating layer unzipper the tests compare the processor
// with.

#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::testing::unzipper_reference {

// Unzips the graph's layers as the processor does.
void process(LGraph& graph, LGraphId id);

}  // namespace velmar::lyrix::testing::unzipper_reference
