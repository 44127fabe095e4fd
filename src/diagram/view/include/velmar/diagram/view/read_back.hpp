#pragma once

// Small readers and writers between layout and drawing: the widest port
// label in UTF-16 units, connector path data, bend points and the key and
// x position of each lifeline. All pure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// The largest of `start` and, per entry, the UTF-16 length of the trimmed
// display text of the first of its "name", "label" and itself that shows a
// non-empty text.
[[nodiscard]] std::uint32_t widest_label_utf16_units(std::span<const common::JsonValue> entries, std::uint32_t start);

// "M" for running index 0, "L" otherwise, then x "," y, no spaces.
void append_polyline_path_data(std::span<const Point> points, std::size_t first_index, std::string& out);

// One point per entry ("x" and "y", numbers only; anything else is 0).
void read_bend_points(const common::JsonValue& entries, std::vector<Point>& out);

// Per lifeline, its key (the display text of "id" when the object has that
// key, else of "name"; empty for a non-object) and origin + i * spacing.
[[nodiscard]] std::vector<std::pair<std::string, double>> lifeline_key_positions(std::span<const common::JsonValue> lifelines,
                                                                                 std::size_t first_index, double origin,
                                                                                 double spacing);

}  // namespace velmar::diagram
