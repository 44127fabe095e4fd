#pragma once

// The label of a general-view connector: the text the drawing shows beside
// the connector, and the box the layout reserves for it before the edge is
// routed, so that the label the layout made room for is the label drawn.
//
// Style key: the edge's `edgeKind` unchanged when it has one, otherwise
// `classify_relationship_style` of its label. Label text: "«allocate»"
// for a blank "allocate" edge, "=" for a blank "bind" edge, otherwise the
// trimmed label unless, lower-cased, it is empty, a generic kind word
// ("owns", "typing", "hierarchy", ...), the lower-cased "relationType"
// attribute or the style key. A shown label of more than 18 characters
// keeps its first 17 and "...". The box is ceil(u x 6.6 + 8) wide, u the
// UTF-16 units of the shown text, and 16 high.

#include <optional>
#include <string>
#include <string_view>

#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

struct EdgeLabelEstimate {
  std::string text;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const EdgeLabelEstimate&, const EdgeLabelEstimate&) = default;
};

inline constexpr double kEdgeLabelCharWidth = 6.6;
inline constexpr double kEdgeLabelPadding = 8.0;
inline constexpr double kEdgeLabelHeight = 16.0;

[[nodiscard]] std::string general_edge_style_key(const LaidOutEdge& edge);
[[nodiscard]] std::string general_edge_label_text(const LaidOutEdge& edge, std::string_view style_key);
[[nodiscard]] std::string truncate_edge_label(std::string_view text);
// The shown (cut) label and its box, or none when the text is empty.
[[nodiscard]] std::optional<EdgeLabelEstimate> general_edge_label_box(const LaidOutEdge& edge);

}  // namespace velmar::diagram
