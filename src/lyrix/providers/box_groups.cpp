#include "velmar/lyrix/providers/box_groups.hpp"

#include <utility>

#include "number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

BoxItemId BoxGroups::add_node(NodeId node) {
  Item item;
  item.node = node;
  items_.push_back(std::move(item));
  return static_cast<BoxItemId>(items_.size() - 1);
}

BoxItemId BoxGroups::add_group(std::vector<BoxItemId> members) {
  Item item;
  item.is_group = true;
  item.members = std::move(members);
  items_.push_back(std::move(item));
  return static_cast<BoxItemId>(items_.size() - 1);
}

double BoxGroups::width(const DlkGraph& graph, BoxItemId id) const {
  const Item& box = item(id);
  return box.is_group ? box.size.x : graph.node(box.node).width;
}

double BoxGroups::height(const DlkGraph& graph, BoxItemId id) const {
  const Item& box = item(id);
  return box.is_group ? box.size.y : graph.node(box.node).height;
}

void BoxGroups::translate(DlkGraph& graph, BoxItemId id, double dx, double dy) const {
  std::vector<BoxItemId> stack{id};
  while (!stack.empty()) {
    const BoxItemId current = stack.back();
    stack.pop_back();
    const Item& box = item(current);
    if (!box.is_group) {
      DlkNode& node = graph.node(box.node);
      node.x += dx;
      node.y += dy;
      continue;
    }
    for (auto member = box.members.rbegin(); member != box.members.rend(); ++member) stack.push_back(*member);
  }
}

void BoxGroups::translate_contents(DlkGraph& graph, BoxItemId id, double dx) const {
  std::vector<BoxItemId> stack{id};
  while (!stack.empty()) {
    const BoxItemId current = stack.back();
    stack.pop_back();
    const Item& box = item(current);
    if (!box.is_group) {
      lyrix::translate_contents(graph, box.node, dx, 0.0);
      continue;
    }
    for (auto member = box.members.rbegin(); member != box.members.rend(); ++member) stack.push_back(*member);
  }
}

void BoxGroups::set_width(DlkGraph& graph, BoxItemId id, double new_width) const {
  std::vector<std::pair<BoxItemId, double>> stack{{id, new_width}};
  while (!stack.empty()) {
    const auto [current, target] = stack.back();
    stack.pop_back();
    const Item& box = item(current);
    if (!box.is_group) {
      graph.node(box.node).width = target;
      continue;
    }
    const double gain = target - box.size.x;
    for (auto end = box.row_ends.rbegin(); end != box.row_ends.rend(); ++end) {
      stack.emplace_back(*end, gain + width(graph, *end));
    }
  }
}

void BoxGroups::set_height(DlkGraph& graph, BoxItemId id, double new_height) const {
  std::vector<std::pair<BoxItemId, double>> stack{{id, new_height}};
  while (!stack.empty()) {
    const auto [current, target] = stack.back();
    stack.pop_back();
    const Item& box = item(current);
    if (!box.is_group) {
      graph.node(box.node).height = target;
      continue;
    }
    const double gain = target - box.size.y;
    for (auto member = box.last_row.rbegin(); member != box.last_row.rend(); ++member) {
      stack.emplace_back(*member, gain + height(graph, *member));
    }
  }
}

std::vector<BoxItemId> create_node_boxes(DlkGraph& graph, BoxGroups& groups, const std::vector<NodeId>& children) {
  std::vector<BoxItemId> boxes;
  boxes.reserve(children.size());
  for (const NodeId child : children) {
    DlkNode& node = graph.node(child);
    node.x = 0.0;
    node.y = 0.0;
    boxes.push_back(groups.add_node(child));
  }
  return boxes;
}

BoxOrderKey box_order_key(const DlkGraph& graph, NodeId node) {
  const DlkNode& record = graph.node(node);
  return BoxOrderKey{record.properties.get(option_property::priority_box), detail::total_order_key(record.y),
                     detail::total_order_key(record.x), detail::total_order_key(record.width * record.height)};
}

bool box_order(const DlkGraph& graph, bool interactive, NodeId a, NodeId b) {
  return box_order(box_order_key(graph, a), box_order_key(graph, b), interactive);
}

}  // namespace velmar::lyrix
