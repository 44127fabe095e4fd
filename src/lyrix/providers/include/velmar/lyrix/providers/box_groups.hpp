#pragma once

// `BoxGroups`: the boxes of one group-mode box layout, addressed by item
// id. An item is a child node of the laid-out node or a group of items;
// every change of a group's place or size is passed on to its members.
// Nested groups are walked on explicit stacks.

#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

using BoxItemId = std::uint32_t;

class BoxGroups {
 public:
  struct Item {
    bool is_group = false;
    NodeId node;
    std::vector<BoxItemId> members;
    // A group's size, recorded when it is placed.
    KVector size;
    std::vector<BoxItemId> last_row;
    std::vector<BoxItemId> row_ends;
  };

  BoxItemId add_node(NodeId node);
  BoxItemId add_group(std::vector<BoxItemId> members);

  Item& item(BoxItemId id) { return items_.at(id); }
  const Item& item(BoxItemId id) const { return items_.at(id); }
  std::size_t size() const { return items_.size(); }

  // The node's size, or the group's recorded size.
  double width(const DlkGraph& graph, BoxItemId id) const;
  double height(const DlkGraph& graph, BoxItemId id) const;
  double area(const DlkGraph& graph, BoxItemId id) const { return width(graph, id) * height(graph, id); }

  // Moves the node, or every member of the group.
  void translate(DlkGraph& graph, BoxItemId id, double dx, double dy) const;
  // Moves the content of the node (not the node), or of every member.
  void translate_contents(DlkGraph& graph, BoxItemId id, double dx) const;
  // A node takes the width; a group widens each row's last item by its own
  // gain. The group's recorded size stays.
  void set_width(DlkGraph& graph, BoxItemId id, double width) const;
  // A node takes the height; a group heightens each last-row item.
  void set_height(DlkGraph& graph, BoxItemId id, double height) const;

 private:
  // Calls `visit` on each node of the item, members in order.
  template <typename Visit>
  void for_each_node(BoxItemId id, Visit&& visit) const;
  // `set_width` (along x) or `set_height`.
  void set_extent(DlkGraph& graph, BoxItemId id, double extent, bool along_x) const;

  std::vector<Item> items_;
};

// One node box per child, in list order; each child moves to (0, 0).
std::vector<BoxItemId> create_node_boxes(DlkGraph& graph, BoxGroups& groups, const std::vector<NodeId>& children);

// Whether child a goes before child b in the box layout: higher priority,
// then (interactive only) smaller y, smaller x, then smaller area.
bool box_order(const DlkGraph& graph, bool interactive, NodeId a, NodeId b);

// What `box_order` compares of one child, read once: a sort then compares
// these figures instead of reading two nodes' options per comparison.
// Coordinates and area are kept as keys of the total order on doubles.
struct BoxOrderKey {
  std::int32_t priority = 0;
  std::int64_t y = 0;
  std::int64_t x = 0;
  std::int64_t area = 0;
};

BoxOrderKey box_order_key(const DlkGraph& graph, NodeId node);

// The same order as `box_order` on the children the keys were read from.
inline bool box_order(const BoxOrderKey& a, const BoxOrderKey& b, bool interactive) {
  if (a.priority != b.priority) return a.priority > b.priority;
  if (interactive) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
  }
  return a.area < b.area;
}

}  // namespace velmar::lyrix
