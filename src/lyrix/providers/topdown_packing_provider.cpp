/*
 * Lays the children of a node out as a grid of equal boxes, then stretches them into the space
 * left over. The node first grows to the size predicted for the grid, and the children are placed
 * row by row from the top-left padding. The two stretching steps rely on that uniform placement:
 * they measure the gap behind the last box of a row and below the last row, and share it out.
 */
#include <cmath>
#include <vector>

#include "number_order.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix {
namespace {

// The option's number; 0 when a value of another type is stored under it.
double number_or_zero(const PropertyMap& options, const Property<double>& property) {
  // A value of the wrong type is not returned here but is still reported by `has`, which tells it
  // apart from an option that is not set and so takes its default.
  if (const auto value = options.get_if_set(property)) return *value;
  if (options.has(property)) return 0.0;
  return options.get(property);
}

}  // namespace

LayoutStatus topdown_packing_layout(DlkGraph& graph, NodeId node) {
  PropertyMap& options = graph.node(node).properties;
  (void)options.get(option_property::topdownpacking_node_arrangement_strategy);
  (void)options.get(option_property::topdownpacking_whitespace_elimination_strategy);
  Spacing padding;
  if (!options.has(option_property::padding_topdownpacking) ||
      options.get_if_set(option_property::padding_topdownpacking)) {
    padding = *options.get_or_insert(option_property::padding_topdownpacking);
  }
  const double spacing = number_or_zero(options, option_property::spacing_node_node_topdownpacking);
  const double child_width = number_or_zero(options, option_property::topdown_hierarchical_node_width);
  const double ratio = number_or_zero(options, option_property::topdown_hierarchical_node_aspect_ratio);
  const double child_height = child_width / ratio;

  const std::vector<NodeId> children = graph.node(node).children;
  const auto count = static_cast<std::int64_t>(children.size());
  // The grid is as square as possible, and one row is dropped when the rest suffice: 5 children
  // give 3 columns and 2 rows, 7 give 3 and 3. No children give 0 and 0, where the check on cols
  // keeps rows from becoming -1.
  const auto cols = static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const std::int32_t rows = cols >= 1 && static_cast<std::int64_t>(cols - 1) * cols >= count ? cols - 1 : cols;

  const double predicted_width = cols * child_width + padding.left + padding.right + (cols - 1) * spacing;
  const double predicted_height = rows * child_width / ratio + padding.top + padding.bottom + (rows - 1) * spacing;
  {
    DlkNode& record = graph.node(node);
    // The node only grows; a larger size it already has becomes the whitespace shared out below.
    record.width = order::max_keep(record.width, predicted_width);
    record.height = order::max_keep(record.height, predicted_height);
  }

  double y = padding.top;
  for (std::int64_t index = 0; index < count;) {
    double x = padding.left;
    for (std::int32_t column = 0; column < cols && index < count; ++column, ++index) {
      DlkNode& child = graph.node(children[static_cast<std::size_t>(index)]);
      child.width = child_width;
      child.height = child_height;
      child.x = x;
      child.y = y;
      x += child_width + spacing;
    }
    y += spacing + child_height;
  }

  const double node_width = graph.node(node).width;
  const double node_height = graph.node(node).height;
  // Without columns there is no grid to stretch.
  if (node_width == 0.0 || cols == 0) return {};

  // Horizontal whitespace: each row's children share the room up to the
  // right padding.
  for (std::int32_t row = 0; row < rows; ++row) {
    const std::int64_t first = static_cast<std::int64_t>(row) * cols;
    // Holds because the row count above is chosen so that (rows - 1) * cols is less than count.
    if (first >= count) throw InternalError("every grid row holds at least one node");
    const std::int64_t last = std::min<std::int64_t>(first + cols, count) - 1;
    const auto last_column = static_cast<std::int32_t>(last - first);
    const DlkNode& last_child = graph.node(children[static_cast<std::size_t>(last)]);
    const double row_end = last_child.x + last_child.width + padding.right;
    if (node_width > row_end) {
      // A short last row shares its room among fewer boxes. With node width 340, boxes of 100,
      // spacing 10 and padding 10, a row of two ends at 230, so each box gains 55 and the second
      // moves from x 120 to 175, which keeps the gap at 10.
      const double extra = (node_width - row_end) / (last_column + 1);
      for (std::int32_t column = 0; column <= last_column; ++column) {
        DlkNode& child = graph.node(children[static_cast<std::size_t>(first + column)]);
        child.width += extra;
        child.x += column * extra;
      }
    }
  }

  // Vertical whitespace, shared equally among the rows in the same way.
  if (rows > 0) {
    const std::int64_t last_row_first = static_cast<std::int64_t>(rows - 1) * cols;
    if (last_row_first >= count) throw InternalError("every grid row holds at least one node");
    const DlkNode& first_of_last = graph.node(children[static_cast<std::size_t>(last_row_first)]);
    const double free = node_height - padding.bottom - (first_of_last.y + first_of_last.height);
    if (free > 0.0) {
      const double extra = free / rows;
      for (std::int64_t index = 0; index < count; ++index) {
        DlkNode& child = graph.node(children[static_cast<std::size_t>(index)]);
        // Integer division gives the row: index 4 with 3 columns is row 1. With 40 free over 2
        // rows, each box gains 20 in height and row 1 also moves down by 20, which uses up all 40.
        const auto row = static_cast<double>(index / cols);
        child.height += extra;
        child.y += row * extra;
      }
    }
  }
  return {};
}

}  // namespace velmar::lyrix
