#pragma once

// The fixed orders that preparation, layout and drawing put records in
// before they use them; they decide document order, port order along a
// part's sides and the root a scene shows, so every run gives the same
// drawing.
//
// - Scene roots: the coverage of an id (`count_nodes_with_id`).
// - Containment depth: the number of "containerId" links (trimmed text)
//   that resolve to nodes; a chain that comes back to itself gives the node
//   count + 1.
// - Router states: smaller cost (IEEE total order), then smaller cell,
//   then axis 0 before 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/list_filters.hpp"

namespace velmar::diagram {

// The number of the view's "nodes" whose "id" text is `root` or begins
// with `root` + ".".
[[nodiscard]] std::uint64_t count_nodes_with_id(std::string_view root, const common::JsonValue& view);
// The display text with every "::" as "." and Unicode white space trimmed.
[[nodiscard]] std::string qualified_name_to_dotted(const common::JsonValue& value);
// The first value whose display text is not empty, else null.
[[nodiscard]] const common::JsonValue& pick_first_nonempty(std::initializer_list<const common::JsonValue*> values);

// Every behaviour node's depth at once (its container id trimmed), in
// linear time (an explicit stack along the container chains; each id's
// depth computed once).
[[nodiscard]] std::vector<std::uint64_t> containment_depths(const std::vector<BehaviorNode>& nodes);
// The nodes by ascending depth, equal depths in view order.
[[nodiscard]] std::vector<const BehaviorNode*> order_by_containment_depth(const std::vector<BehaviorNode>& nodes);

// One open state of the orthogonal router.
struct RouteSearchState {
  double cost = 0.0;
  std::uint32_t cell = 0;
  std::uint8_t axis = 0;
  friend bool operator==(const RouteSearchState&, const RouteSearchState&) = default;
};

// The router's open states: a binary heap on a flat array, each entry
// held as its two order keys (the cost's total-order bits, then cell and
// axis), so that a comparison is two integer compares.
class RouteQueue {
 public:
  void push(RouteSearchState state);
  [[nodiscard]] bool empty() const { return heap_.empty(); }
  [[nodiscard]] std::size_t size() const { return heap_.size(); }
  void reserve(std::size_t count) { heap_.reserve(count); }
  friend std::optional<RouteSearchState> route_queue_pop(RouteQueue& queue);

 private:
  struct Entry {
    std::uint64_t cost_key;
    std::uint64_t place_key;  // cell * 2 + axis
  };
  std::vector<Entry> heap_;
};
// Removes and gives the least state; nothing when the queue is empty.
std::optional<RouteSearchState> route_queue_pop(RouteQueue& queue);

}  // namespace velmar::diagram
