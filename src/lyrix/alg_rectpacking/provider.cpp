/*
 * Lays out a node's children as packed rectangles, running the phases in a fixed order: options,
 * child order, minimum size, target width, packing, whitespace elimination, alignment, padding and
 * resizing. The phases hand results on through properties on the node, such as target width and
 * drawing size, and through a packing context that lives for one call. With the try-box option,
 * children that offer no chance of stacking go to the box layout instead. A failure in the width
 * or whitespace phase ends the run at once, leaving earlier changes in the graph.
 */
#include <algorithm>
#include <cstdint>

#include "packing_options.hpp"
#include "velmar/lyrix/alg_rectpacking/packing_phases.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix::rectpacking {

namespace op = option_property;
namespace ip = internal_property;

namespace {

// Three consecutive children of which one is at least as high as the
// other two together plus a spacing can be stacked.
bool stackable(const DlkGraph& graph, const std::vector<NodeId>& children, double spacing) {
  // Fewer than three children never qualify. Only the outer two of a triple are tried as the high
  // one: 50, 20, 20 with spacing 10 passes, since 50 >= 50, while 20, 50, 20 does not.
  for (std::size_t i = 2; i < children.size(); ++i) {
    const double a = graph.node(children[i - 2]).height;
    const double b = graph.node(children[i - 1]).height;
    const double c = graph.node(children[i]).height;
    if (a >= b + c + spacing || c >= a + b + spacing) return true;
  }
  return false;
}

// Children with a desired position are taken out, sorted by it (equal
// positions end up in reverse list order) and put back at it; a negative
// one appends.
std::vector<NodeId> interactive_order(DlkGraph& graph, std::vector<NodeId> children) {
  std::vector<NodeId> fixed;
  for (const NodeId child : children) {
    if (graph.node(child).properties.has(op::rectpacking_desired_position)) fixed.push_back(child);
  }
  for (const NodeId child : fixed) children.erase(std::find(children.begin(), children.end(), child));
  auto desired = [&graph](NodeId node) {
    return graph.node(node).properties.get_i32_opt(op::rectpacking_desired_position).value_or(-1);
  };
  // Reversing first matters for equal positions, as each insertion goes in front of what is
  // already there. Two children X, Y that both want 0 are inserted as Y, then X, and end up as X,
  // Y again.
  std::reverse(fixed.begin(), fixed.end());
  java_sort(fixed, [&](NodeId a, NodeId b) {
    const std::int32_t pa = desired(a);
    const std::int32_t pb = desired(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
  });
  for (const NodeId child : fixed) {
    // The cast turns -1 into 4294967295, which the clamp below reduces to the end of the list.
    // From A, B, C, D with C at -1 and D at 1, C is appended to A, B and D then goes in at 1,
    // giving A, D, B, C.
    const auto position = static_cast<std::uint32_t>(desired(child));
    const std::size_t at = std::min<std::size_t>(position, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), child);
  }
  // Every child gets its final index, whether or not it asked for a position.
  for (std::size_t i = 0; i < children.size(); ++i) {
    graph.node(children[i]).properties.set(op::rectpacking_current_position, static_cast<std::int32_t>(i));
  }
  return children;
}

}  // namespace

LayoutStatus rectpacking_provider_layout(DlkGraph& graph, NodeId node) {
  Spacing padding;
  bool fixed_size = false;
  double spacing = 0.0;
  bool try_box = false;
  {
    PropertyMap& options = graph.node(node).properties;
    padding = spacing_or_zero(options, op::padding_rectpacking);
    fixed_size = options.get(op::node_size_fixed_graph_size);
    spacing = number_or_zero(options, op::spacing_node_node_rectpacking);
    try_box = options.get(op::rectpacking_trybox);
  }
  const std::vector<NodeId> listed = graph.node(node).children;
  const bool micro_layout = !graph.node(node).properties.get(op::omit_node_micro_layout);
  // Runs before the stacking test, which reads the children's heights.
  if (micro_layout) run_node_micro_layout(graph, node);

  if (try_box && listed.size() >= 3 && !stackable(graph, listed, spacing)) {
    // Falling priorities carry the list order over to the box layout: three children get 3, 2, 1.
    // Returning here skips the remaining steps, including the second micro layout.
    std::int32_t priority = static_cast<std::int32_t>(listed.size());
    for (const NodeId child : listed) graph.node(child).properties.set(op::priority_rectpacking, priority--);
    return box_provider_layout(graph, node);
  }

  PropertyMap& options = graph.node(node).properties;
  const WidthApproximationStrategy approximation = options.get(op::rectpacking_width_approximation_strategy);
  const PackingStrategy packing = options.get(op::rectpacking_packing_strategy);
  const WhiteSpaceEliminationStrategy whitespace = options.get(op::rectpacking_white_space_elimination_strategy);
  const bool order_by_size = options.get(op::rectpacking_order_by_size);
  const bool interactive = options.get(op::interactive);

  if (order_by_size) {
    std::vector<NodeId> sorted = graph.node(node).children;
    java_sort(sorted, [&graph](NodeId a, NodeId b) {
      // The arguments are swapped so that the highest child comes first.
      return order::total_compare(graph.node(b).height, graph.node(a).height);
    });
    graph.node(node).children = std::move(sorted);
  }
  // Comes after sorting by size, so desired positions are applied to the sorted list and override
  // it.
  if (interactive) graph.node(node).children = interactive_order(graph, graph.node(node).children);

  // The minimum size: the option's, raised to what the node's own labels
  // and ports need.
  KVector minimum;
  {
    PropertyMap& own = graph.node(node).properties;
    if (own.get_or_insert(op::node_size_constraints).contains(SizeConstraint::MINIMUM_SIZE)) {
      minimum = own.get_or_insert(op::node_size_minimum);
      if (own.get_or_insert(op::node_size_options).contains(SizeOptions::DEFAULT_MINIMUM_SIZE)) {
        // The negated test also catches NaN, besides zero and negative values.
        if (!(minimum.x > 0.0)) minimum.x = 20.0;
        if (!(minimum.y > 0.0)) minimum.y = 20.0;
      }
    }
  }
  // The cell system is set up through the parent's graph, so a node without a parent keeps the
  // option's minimum.
  if (const std::optional<NodeId> parent = graph.node(node).parent) {
    DlkGraphAdapter adapter(graph, *parent);
    const KVector needed = configure_cell_system(adapter, node, false, true);
    minimum.x = std::max(minimum.x, needed.x);
    minimum.y = std::max(minimum.y, needed.y);
  }
  graph.node(node).properties.set(ip::min_width, minimum.x);
  graph.node(node).properties.set(ip::min_height, minimum.y);

  if (approximation == WidthApproximationStrategy::GREEDY) {
    approximate_width_greedy(graph, node);
  } else {
    LayoutStatus target = approximate_width_target(graph, node);
    if (!target) return target;
  }
  {
    PropertyMap& own = graph.node(node).properties;
    // The target may not fall below the minimum width: 80 with a minimum of 100 becomes 100. This
    // has to precede packing.
    own.set(ip::target_width, std::max(internal_number(own, ip::target_width), internal_number(own, ip::min_width)));
  }

  // The row ids returned by packing refer to entries in this context, so it must outlive the
  // whitespace phase.
  RectPackingContext context;
  std::optional<std::vector<RowId>> rows;
  switch (packing) {
    case PackingStrategy::COMPACTION:
      rows = compact_rows_iterated(context, graph, node);
      break;
    case PackingStrategy::SIMPLE:
      rows = simple_packing(context, graph, node);
      break;
    // `rows` stays without a value here, and the whitespace phases receive it like that.
    case PackingStrategy::NONE:
      no_packing(graph, node);
      break;
  }
  if (whitespace == WhiteSpaceEliminationStrategy::EQUAL_BETWEEN_STRUCTURES) {
    LayoutStatus eliminated = eliminate_whitespace_equally(context, graph, node, rows);
    if (!eliminated) return eliminated;
  } else if (whitespace == WhiteSpaceEliminationStrategy::TO_ASPECT_RATIO) {
    LayoutStatus eliminated = expand_to_aspect_ratio(context, graph, node, rows);
    if (!eliminated) return eliminated;
  }

  // Content alignment inside the drawing.
  {
    // Measured after whitespace elimination, as that phase can change the children. A drawing 200
    // wide whose children reach to 150 leaves 50 to distribute.
    const auto [max_x, max_y] = children_extent(graph, node);
    PropertyMap& own = graph.node(node).properties;
    const double drawing_width = internal_number(own, ip::drawing_width);
    const double drawing_height = internal_number(own, ip::drawing_height);
    const KVector offset = content_alignment_offset(own.get_or_insert(op::content_alignment), drawing_width - max_x,
                                                    drawing_height - max_y);
    translate_contents(graph, node, offset.x, offset.y);
  }
  // Padding is added after alignment, because the drawing size and the free space are both
  // measured without it.
  for (const NodeId child : graph.node(node).children) {
    graph.node(child).x += padding.left;
    graph.node(child).y += padding.top;
  }
  // With a drawing width of 200 and 10 of padding on either side, the node becomes 220 wide; a
  // fixed size is left alone.
  if (!fixed_size) {
    const PropertyMap& own = graph.node(node).properties;
    resize_node(graph, node, internal_number(own, ip::drawing_width) + padding.left + padding.right,
                internal_number(own, ip::drawing_height) + padding.top + padding.bottom, false, true);
  }
  // Repeated because the children have moved and the node may have a new size.
  if (micro_layout) run_node_micro_layout(graph, node);
  return {};
}

std::unique_ptr<LayoutProvider> make_rectpacking_provider() {
  return make_function_provider<&rectpacking_provider_layout>();
}

}  // namespace velmar::lyrix::rectpacking
