/*
 * Keeps nodes and nested groups of nodes as items in one list, addressed by index, so that packing
 * code can treat both as boxes. A node item reads its size from the graph each time, while a group
 * answers with the size its packer stored in it. Groups hold no position: moving or stretching one
 * walks down to its nodes and changes those in the graph.
 */
#include "velmar/lyrix/providers/box_groups.hpp"

#include <utility>

#include "number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

// An id is an index into `items_`, so items must not be removed or reordered.
BoxItemId BoxGroups::add_node(NodeId node) {
  Item item;
  item.node = node;
  items_.push_back(std::move(item));
  return static_cast<BoxItemId>(items_.size() - 1);
}

// The group's size is not worked out here; the caller has to store it once the members are placed.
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

// Members are pushed in reverse so that they are visited in their listed order.
template <typename Visit>
void BoxGroups::for_each_node(BoxItemId id, Visit&& visit) const {
  std::vector<BoxItemId> stack{id};
  while (!stack.empty()) {
    const BoxItemId current = stack.back();
    stack.pop_back();
    const Item& box = item(current);
    if (!box.is_group) {
      visit(box.node);
      continue;
    }
    for (auto member = box.members.rbegin(); member != box.members.rend(); ++member) stack.push_back(*member);
  }
}

// Offsets add up: a node at (5, 0) in a group that moves by (100, 50) ends at (105, 50).
void BoxGroups::translate(DlkGraph& graph, BoxItemId id, double dx, double dy) const {
  for_each_node(id, [&](NodeId moved) {
    DlkNode& node = graph.node(moved);
    node.x += dx;
    node.y += dy;
  });
}

void BoxGroups::translate_contents(DlkGraph& graph, BoxItemId id, double dx) const {
  // The qualifier is needed because the member function of the same name hides the free one.
  for_each_node(id, [&](NodeId node) { lyrix::translate_contents(graph, node, dx, 0.0); });
}

void BoxGroups::set_extent(DlkGraph& graph, BoxItemId id, double extent, bool along_x) const {
  std::vector<std::pair<BoxItemId, double>> stack{{id, extent}};
  while (!stack.empty()) {
    const auto [current, target] = stack.back();
    stack.pop_back();
    const Item& box = item(current);
    if (!box.is_group) {
      DlkNode& node = graph.node(box.node);
      (along_x ? node.width : node.height) = target;
      continue;
    }
    // The gain goes in full to the last box of each row for a width, or to each box of the last
    // row for a height. A group grown from 100 to 130 widens every row end by 30. The stored
    // `size` stays as it was, so `width` still answers 100 afterwards.
    const double gain = target - (along_x ? box.size.x : box.size.y);
    const std::vector<BoxItemId>& stretched = along_x ? box.row_ends : box.last_row;
    for (auto member = stretched.rbegin(); member != stretched.rend(); ++member) {
      stack.emplace_back(*member, gain + (along_x ? width(graph, *member) : height(graph, *member)));
    }
  }
}

void BoxGroups::set_width(DlkGraph& graph, BoxItemId id, double new_width) const {
  set_extent(graph, id, new_width, true);
}

void BoxGroups::set_height(DlkGraph& graph, BoxItemId id, double new_height) const {
  set_extent(graph, id, new_height, false);
}

std::vector<BoxItemId> create_node_boxes(DlkGraph& graph, BoxGroups& groups, const std::vector<NodeId>& children) {
  std::vector<BoxItemId> boxes;
  boxes.reserve(children.size());
  for (const NodeId child : children) {
    DlkNode& node = graph.node(child);
    // `translate` only adds offsets, so positions must start at zero.
    node.x = 0.0;
    node.y = 0.0;
    boxes.push_back(groups.add_node(child));
  }
  return boxes;
}

BoxOrderKey box_order_key(const DlkGraph& graph, NodeId node) {
  const DlkNode& record = graph.node(node);
  return BoxOrderKey{record.properties.get(option_property::priority_box), order::total_key(record.y),
                     order::total_key(record.x), order::total_key(record.width * record.height)};
}

// Builds both keys on each call; a sort does better to compute the keys once, as `simple_mode`
// does.
bool box_order(const DlkGraph& graph, bool interactive, NodeId a, NodeId b) {
  return box_order(box_order_key(graph, a), box_order_key(graph, b), interactive);
}

}  // namespace velmar::lyrix
