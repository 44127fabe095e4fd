#include <algorithm>
#include <cmath>

#include "radial_support.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// The successors of a just placed node in the order the sorter gives them.
// The polar sorter numbers the whole tree before each sort and then sorts
// by those ids; a node's successors get consecutive ids in the order of
// their polar angle from an offset chosen by the node's own angle (offset
// 0 for the root), so sorting them by that angle gives the same order
// without numbering the whole tree for every node. The ids themselves are
// written once the placement is done.
std::vector<NodeId> sorted_successors(DlkGraph& graph, const RadialTree& tree, std::optional<RadialSorter>& sorter,
                                      NodeId node) {
  std::vector<NodeId> successors = tree.successors(node);
  if (!sorter) return successors;
  if (sorter->strategy() != RadialSortingStrategy::POLAR_COORDINATE) {
    sorter->sort(graph, tree, successors);
    return successors;
  }
  double offset = 0.0;
  if (node != tree.root()) {
    if (successors.size() < 2) return successors;
    const double angle = radial_detail::centre_angle(graph.node(node));
    if (angle != angle) return successors;
    offset = radial_detail::polar_sort_offset(angle);
  }
  java_sort(successors, [&](NodeId a, NodeId b) { return compare_polar_angle(graph, offset, 0.0, a, b); });
  return successors;
}

}  // namespace

void place_radial_subtree(DlkGraph& graph, const RadialTree& tree, const std::vector<double>& spaces,
                          std::optional<RadialSorter>& sorter, double radius_step, NodeId node, double radius,
                          double wedge_start, double wedge_end, double offset) {
  struct Item {
    NodeId node;
    double radius;
    double start;
    double end;
  };
  std::vector<Item> stack{Item{node, radius, wedge_start, wedge_end}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const double angle = (item.start + item.end) / 2.0 + offset;
    radial_detail::set_centre(graph.node(item.node), {item.radius * std::cos(angle), item.radius * std::sin(angle)});
    const std::vector<NodeId> successors = sorted_successors(graph, tree, sorter, item.node);
    if (successors.empty()) continue;
    const double own = spaces[tree.index(item.node)];
    // Below the root, the successors keep to the part of the wedge that
    // the tangent at the node to its circle leaves inside the next circle:
    // an edge to a successor there stays outside the node's circle, so the
    // edges of a tree never cross (whatever the wedge's share).
    double first = item.start;
    double last = item.end;
    if (item.radius > 0.0) {
      const double reach = std::acos(item.radius / (item.radius + radius_step));
      const double middle = (item.start + item.end) / 2.0;
      first = std::max(first, middle - reach);
      last = std::min(last, middle + reach);
    }
    const double width = last - first;
    // Successors share the wedge by their space; where the node claims no
    // space at all (nodes of size zero), they share it equally.
    const bool by_space = own > 0.0;
    std::vector<Item> children;
    children.reserve(successors.size());
    double start = first;
    for (const NodeId successor : successors) {
      const double share = by_space ? (width * spaces[tree.index(successor)]) / own
                                    : width / static_cast<double>(successors.size());
      children.push_back(Item{successor, item.radius + radius_step, start, start + share});
      start += share;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

void place_radial_nodes(DlkGraph& graph, NodeId container, const RadialTree& tree) {
  namespace op = option_property;
  const PropertyMap& options = graph.node(container).properties;
  std::optional<RadialSorter> sorter = make_radial_sorter(options.get(op::radial_sorter));
  const double radius = options.get(op::radial_radius);
  const AnnulusWedgeCriteria criteria = options.get(op::radial_wedge_criteria);
  const RadialTranslationStrategy optimisation = options.get(op::radial_optimization_criteria);
  const NodeId root = tree.root();
  const std::vector<double> spaces = radial_wedge_spaces(criteria, graph, tree);
  auto place = [&](double offset) {
    place_radial_subtree(graph, tree, spaces, sorter, radius, root, 0.0, 0.0, radial_detail::kFullTurn, offset);
  };

  double offset = 0.0;
  if (optimisation != RadialTranslationStrategy::NONE) {
    double best = 1.7976931348623157e308;
    for (int i = 0; i < 360; ++i) {
      const double candidate = i * 0.017453292519943295;
      place(candidate);
      double cost = 0.0;
      switch (optimisation) {
        case RadialTranslationStrategy::EDGE_LENGTH: cost = radial_evaluate_edge_length(graph, root); break;
        case RadialTranslationStrategy::EDGE_LENGTH_BY_POSITION:
          cost = radial_evaluate_edge_length_by_position(graph, root);
          break;
        default: cost = radial_evaluate_crossings_by_position(graph, tree, root); break;
      }
      if (cost < best) {
        best = cost;
        offset = candidate;
      }
    }
  }
  place(offset);
  // The order ids the polar sorter leaves: the numbering of the last
  // placement, every node at its final place.
  if (sorter && sorter->strategy() == RadialSortingStrategy::POLAR_COORDINATE) sorter->initialize(graph, tree, root);
}

namespace {

// The stretch of the line between the two centres that lies outside both
// boxes.
double edge_gap_length(const DlkNode& from, const DlkNode& to) {
  const KVector g{radial_detail::centre(to).x - radial_detail::centre(from).x,
                  radial_detail::centre(to).y - radial_detail::centre(from).y};
  const KVector inside_from = radial_detail::clip_to_half_size(g, {from.width / 2.0, from.height / 2.0});
  const KVector outside{g.x - inside_from.x, g.y - inside_from.y};
  const KVector inside_to = radial_detail::clip_to_half_size(outside, {to.width / 2.0, to.height / 2.0});
  return radial_detail::length({outside.x - inside_to.x, outside.y - inside_to.y});
}

}  // namespace

double radial_evaluate_edge_length(const DlkGraph& graph, NodeId root) {
  double total = 0.0;
  const DlkNode& from = graph.node(root);
  for (const EdgeId edge : graph.all_outgoing_edges(root)) {
    const DlkEdge& record = graph.edge(edge);
    if (record.targets.empty()) continue;
    total += edge_gap_length(from, graph.node(graph.end_node(record.targets.front())));
  }
  return total;
}

double radial_evaluate_edge_length_by_position(const DlkGraph& graph, NodeId root) {
  double total = 0.0;
  const DlkNode& from = graph.node(root);
  const KVector base{from.x + from.width / 2.0, from.y + from.height};
  for (const EdgeId edge : graph.all_outgoing_edges(root)) {
    const DlkEdge& record = graph.edge(edge);
    if (record.targets.empty()) continue;
    const DlkNode& to = graph.node(graph.end_node(record.targets.front()));
    // No default: an unset position reads as (0, 0) and stores nothing.
    const KVector position = to.properties.get_if_set(option_property::position).value_or(KVector{});
    const KVector centre = radial_detail::centre(to);
    total += radial_detail::length({centre.x - (base.x + position.x), centre.y - (base.y + position.y)});
  }
  return total;
}

double radial_evaluate_crossings_by_position(DlkGraph& graph, const RadialTree& tree, NodeId root) {
  namespace op = option_property;
  const std::vector<NodeId>& successors = tree.successors(root);
  std::vector<std::optional<KVector>> found;
  found.reserve(successors.size());
  for (const NodeId node : successors) found.push_back(graph.node(node).properties.get_if_set(op::position));

  const DlkNode& from = graph.node(root);
  const double c = from.x + from.width / 2.0;
  auto grow = [&](NodeId node) {
    PropertyMap& properties = graph.node(node).properties;
    KVector position = properties.get_if_set(op::position).value_or(KVector{});
    position.x += c;
    position.y += c;
    properties.set(op::position, position);
    return position;
  };
  double crossings = 0.0;
  for (std::size_t i = 0; i < successors.size(); ++i) {
    for (std::size_t j = i + 1; j < successors.size(); ++j) {
      const KVector pa = grow(successors[i]);
      const KVector pb = grow(successors[j]);
      const KVector ca = radial_detail::centre(graph.node(successors[i]));
      const KVector cb = radial_detail::centre(graph.node(successors[j]));
      const double slope_a = (ca.y - pa.y) / (ca.x - pa.x);
      const double slope_b = (cb.y - pb.y) / (cb.x - pb.x);
      const double intercept_a = pa.y - slope_a * pa.x;
      const double intercept_b = pb.y - slope_b * pb.x;
      const double x = (intercept_b - intercept_a) / (slope_a - slope_b);
      const bool beyond_a = (x > pa.x && x > ca.x) || (x < pa.x && x < ca.x);
      const bool beyond_b = (x > pb.x && x > cb.x) || (x < pb.x && x < cb.x);
      if (!beyond_a && !beyond_b) crossings += 1.0;
    }
  }
  // Counting must not change the input: the positions go back as found.
  for (std::size_t i = 0; i < successors.size(); ++i) {
    PropertyMap& properties = graph.node(successors[i]).properties;
    if (found[i]) {
      properties.set(op::position, *found[i]);
    } else {
      properties.remove(op::position);
    }
  }
  return crossings;
}

}  // namespace velmar::lyrix
