#pragma once

// Helpers that the behaviour layouts of this stage share among their
// files and nobody else reads.

#include <optional>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// A laid-out label of the engine's export moved by (dx, dy); none when its
// id or its text is empty.
[[nodiscard]] std::optional<DlkLabelBox> dlk_label_box_absolute(const common::JsonValue& label, double dx, double dy);
// One section through the points (at least two): the first and last its
// ends, the others its bends.
[[nodiscard]] std::vector<EdgeSection> section_through(const std::vector<Point>& points);

}  // namespace velmar::diagram
