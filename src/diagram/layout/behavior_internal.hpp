#pragma once

// Helpers that the behaviour layouts of this stage share among their
// files and nobody else reads.

#include <optional>
#include <vector>

#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// One section through the points (at least two): the first and last its
// ends, the others its bends.
[[nodiscard]] std::vector<EdgeSection> section_through(const std::vector<Point>& points);

}  // namespace velmar::diagram
