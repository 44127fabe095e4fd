#include "velmar/diagram/view/record_orderings.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/chain_forest.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

const JsonValue kNull;

// The order key of a double: unsigned integers in the IEEE total order.
std::uint64_t total_order_key(double value) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::string container_text(const BehaviorNode& node) {
  return std::string(common::trim_unicode_white_space(node.container_id));
}

}  // namespace

std::uint64_t count_nodes_with_id(std::string_view root, const JsonValue& view) {
  std::uint64_t count = 0;
  for (const JsonValue& node : json_elements(view.find("nodes"))) {
    const std::string id = json_member_text(node, "id");
    if (id == root || (id.size() > root.size() && id.compare(0, root.size(), root) == 0 && id[root.size()] == '.')) {
      ++count;
    }
  }
  return count;
}

std::string qualified_name_to_dotted(const JsonValue& value) {
  const std::string out = replace_scope_separators(stringify_json_value_or(value, ""));
  return std::string(common::trim_unicode_white_space(out));
}

const JsonValue& pick_first_nonempty(std::initializer_list<const JsonValue*> values) {
  for (const JsonValue* value : values) {
    if (value != nullptr && !stringify_json_value_or(*value, "").empty()) return *value;
  }
  return kNull;
}

std::vector<std::uint64_t> containment_depths(const std::vector<BehaviorNode>& nodes) {
  // The ids, each once, with the node that holds it (the last of equal
  // ids) and its container among them.
  std::unordered_map<std::string_view, std::size_t> slot_of;
  slot_of.reserve(nodes.size());
  std::vector<const BehaviorNode*> holder;
  std::vector<std::size_t> node_slot(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto [it, added] = slot_of.try_emplace(nodes[i].id, holder.size());
    if (added) holder.push_back(&nodes[i]);
    else holder[it->second] = &nodes[i];
    node_slot[i] = it->second;
  }
  const std::size_t slots = holder.size();
  std::vector<std::size_t> parent(slots, kNoLink);
  std::vector<std::string> container_keys(slots);
  for (std::size_t s = 0; s < slots; ++s) {
    container_keys[s] = container_text(*holder[s]);
    if (const auto found = slot_of.find(container_keys[s]); found != slot_of.end()) parent[s] = found->second;
  }
  // The number of resolving links, or node count + 1 for a chain that
  // runs into a cycle (the walk's bound).
  const std::uint64_t cyclic = nodes.size() + 1;
  const ChainForest forest(std::move(parent));
  std::vector<std::uint64_t> depth(slots, 0);
  for (const std::size_t s : forest.order()) {
    const std::size_t up = forest.link(s);
    depth[s] = forest.reaches_cycle(s) ? cyclic : (up == kNoLink ? 0 : depth[up] + 1);
  }
  std::vector<std::uint64_t> out(nodes.size());
  // A node that does not hold its id starts from its own container.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (holder[node_slot[i]] == &nodes[i]) {
      out[i] = depth[node_slot[i]];
    } else if (const auto found = slot_of.find(container_text(nodes[i])); found != slot_of.end()) {
      out[i] = depth[found->second] == cyclic ? cyclic : depth[found->second] + 1;
    }
  }
  return out;
}

std::vector<const BehaviorNode*> order_by_containment_depth(const std::vector<BehaviorNode>& nodes) {
  const std::vector<std::uint64_t> depths = containment_depths(nodes);
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depths[a] < depths[b]; });
  std::vector<const BehaviorNode*> out;
  out.reserve(nodes.size());
  for (std::size_t i : order) out.push_back(&nodes[i]);
  return out;
}

namespace {

double cost_of_key(std::uint64_t key) noexcept {
  const std::uint64_t bits = (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
  return std::bit_cast<double>(bits);
}

}  // namespace

void RouteQueue::push(RouteSearchState state) {
  const Entry entry{total_order_key(state.cost), (std::uint64_t{state.cell} << 1) | (state.axis & 1u)};
  const auto before = [](const Entry& a, const Entry& b) {
    return a.cost_key != b.cost_key ? a.cost_key < b.cost_key : a.place_key < b.place_key;
  };
  std::size_t at = heap_.size();
  heap_.push_back(entry);
  while (at > 0) {
    const std::size_t up = (at - 1) / 2;
    if (!before(entry, heap_[up])) break;
    heap_[at] = heap_[up];
    at = up;
  }
  heap_[at] = entry;
}

std::optional<RouteSearchState> route_queue_pop(RouteQueue& queue) {
  auto& heap = queue.heap_;
  if (heap.empty()) return std::nullopt;
  const auto least = heap.front();
  const auto last = heap.back();
  heap.pop_back();
  const auto before = [](const RouteQueue::Entry& a, const RouteQueue::Entry& b) {
    return a.cost_key != b.cost_key ? a.cost_key < b.cost_key : a.place_key < b.place_key;
  };
  if (!heap.empty()) {
    std::size_t at = 0;
    const std::size_t size = heap.size();
    while (true) {
      std::size_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], last)) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = last;
  }
  return RouteSearchState{cost_of_key(least.cost_key), static_cast<std::uint32_t>(least.place_key >> 1),
                          static_cast<std::uint8_t>(least.place_key & 1u)};
}

}  // namespace velmar::diagram
