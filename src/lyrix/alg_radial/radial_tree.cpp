#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "radial_support.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

const std::vector<NodeId>& RadialTree::successors(NodeId node) const {
  static const std::vector<NodeId> none;
  const auto found = index_.find(node.value);
  return found == index_.end() ? none : successors_[found->second];
}

std::optional<NodeId> RadialTree::parent(NodeId node) const {
  const auto found = index_.find(node.value);
  return found == index_.end() ? std::nullopt : parents_[found->second];
}

std::vector<NodeId> RadialTree::successors_of_all(const std::vector<NodeId>& nodes) const {
  std::vector<NodeId> next;
  for (const NodeId node : nodes) {
    const std::vector<NodeId>& list = successors(node);
    next.insert(next.end(), list.begin(), list.end());
  }
  return next;
}

common::Result<RadialTree, LayoutError> RadialTree::build(const DlkGraph& graph, NodeId container) {
  const LayoutError not_a_tree("The given graph is not a tree!");
  std::optional<NodeId> root;
  for (const NodeId child : graph.node(container).children) {
    if (graph.all_incoming_edges(child).empty()) {
      root = child;
      break;
    }
  }
  if (!root) return not_a_tree;

  // The nodes the root reaches, breadth first in edge order: each joins
  // the tree below the first node that reaches it, so at its least depth
  // and once, however many edges lead to it. Repeated successors of one
  // node count once.
  std::unordered_map<std::uint32_t, std::uint32_t> reached{{root->value, 0}};
  std::vector<NodeId> order{*root};
  std::vector<std::vector<NodeId>> successors_of;
  std::vector<std::vector<NodeId>> children_of;
  // Per reached node: its distinct predecessors among the reached nodes,
  // and the last node it was found a successor of.
  std::vector<std::uint32_t> incoming{0};
  std::vector<std::uint32_t> last_from{0};
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    std::vector<NodeId> successors;
    std::vector<NodeId> children;
    for (const NodeId successor : graph.get_successors(order[i])) {
      if (graph.node(successor).parent != container) continue;
      const auto [at, added] = reached.emplace(successor.value, static_cast<std::uint32_t>(order.size()));
      const std::uint32_t j = at->second;
      if (added) {
        order.push_back(successor);
        incoming.push_back(0);
        last_from.push_back(i);
        children.push_back(successor);
      } else if (last_from[j] == i) {
        continue;
      }
      last_from[j] = i;
      successors.push_back(successor);
      ++incoming[j];
    }
    successors_of.push_back(std::move(successors));
    children_of.push_back(std::move(children));
  }
  // A cycle among the reached nodes leaves some of them with an incoming
  // edge once every node without one is taken away, as often as it goes.
  {
    std::vector<std::uint32_t> ready{0};
    std::size_t taken = 0;
    while (!ready.empty()) {
      const std::uint32_t i = ready.back();
      ready.pop_back();
      ++taken;
      for (const NodeId successor : successors_of[i]) {
        const std::uint32_t j = reached.at(successor.value);
        if (--incoming[j] == 0) ready.push_back(j);
      }
    }
    if (taken != order.size()) return not_a_tree;
  }

  RadialTree tree;
  tree.container_ = container;
  tree.root_ = *root;
  tree.index_.reserve(order.size());
  std::vector<std::uint32_t> stack{0};
  std::vector<std::optional<NodeId>> parent_of(order.size());
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    tree.index_.emplace(order[i].value, tree.nodes_.size());
    tree.nodes_.push_back(order[i]);
    tree.parents_.push_back(parent_of[i]);
    const std::vector<NodeId>& children = children_of[i];
    tree.successors_.push_back(children);
    // Pushed in reverse, so the walk visits them in edge order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const std::uint32_t j = reached.at(it->value);
      parent_of[j] = order[i];
      stack.push_back(j);
    }
  }
  return tree;
}

namespace {

// The post-order walk of both wedge-space forms: `successors_of` gives a
// node's successors, and a node already on the current path counts as a
// leaf, so the walk ends on any graph.
template <typename SuccessorsOf>
double wedge_space_walk(AnnulusWedgeCriteria criterion, const DlkGraph& graph, NodeId start,
                        SuccessorsOf&& successors_of, std::vector<double>* spaces, const RadialTree* tree) {
  struct Frame {
    NodeId node;
    std::vector<NodeId> successors;
    std::size_t next = 0;
    double sum = 0.0;
  };
  auto own_space = [&](NodeId node) {
    if (criterion == AnnulusWedgeCriteria::LEAF_NUMBER) return 1.0;
    const DlkNode& record = graph.node(node);
    return std::sqrt(record.width * record.width + record.height * record.height);
  };
  auto finish = [&](NodeId node, double sum, bool leaf) {
    double space = 0.0;
    if (criterion == AnnulusWedgeCriteria::LEAF_NUMBER) {
      space = leaf ? 1.0 : sum;
    } else {
      const double diagonal = own_space(node);
      if (diagonal != diagonal) {
        space = sum;
      } else if (sum != sum) {
        space = diagonal;
      } else {
        space = diagonal > sum ? diagonal : sum;
      }
    }
    if (spaces != nullptr) (*spaces)[tree->index(node)] = space;
    return space;
  };
  std::vector<Frame> path;
  std::unordered_map<std::uint32_t, char> on_path;
  double result = 0.0;
  auto enter = [&](NodeId node) -> std::optional<double> {
    if (on_path[node.value]) return own_space(node);
    std::vector<NodeId> successors = successors_of(node);
    if (successors.empty()) return finish(node, 0.0, true);
    on_path[node.value] = 1;
    path.push_back(Frame{node, std::move(successors)});
    return std::nullopt;
  };
  if (const auto done = enter(start)) return *done;
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.successors.size()) {
      const double space = finish(top.node, top.sum, false);
      on_path[top.node.value] = 0;
      path.pop_back();
      if (path.empty()) {
        result = space;
      } else {
        path.back().sum += space;
      }
      continue;
    }
    const NodeId next = top.successors[top.next++];
    if (const auto done = enter(next)) path.back().sum += *done;
  }
  return result;
}

}  // namespace

double radial_wedge_space(AnnulusWedgeCriteria criterion, const DlkGraph& graph, NodeId node) {
  if (criterion == AnnulusWedgeCriteria::LEAF_NUMBER) return static_cast<double>(graph.leaf_count(node));
  return wedge_space_walk(
      criterion, graph, node, [&](NodeId n) { return graph.get_successors(n); }, nullptr, nullptr);
}

std::vector<double> radial_wedge_spaces(AnnulusWedgeCriteria criterion, const DlkGraph& graph,
                                        const RadialTree& tree) {
  std::vector<double> spaces(tree.size(), 0.0);
  wedge_space_walk(
      criterion, graph, tree.root(), [&](NodeId n) { return tree.successors(n); }, &spaces, &tree);
  return spaces;
}

std::int32_t radial_polar_order_ids(DlkGraph& graph, const RadialTree& tree, const std::vector<NodeId>& nodes,
                                    std::int32_t first_id) {
  // A frame numbers one list; while the successors of its current node are
  // numbered by the frame above it, it waits for their running id.
  struct Frame {
    std::vector<NodeId> list;
    std::size_t next = 0;
    std::int32_t running = 0;
    std::int32_t child_running = 0;
    bool waiting = false;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{nodes, 0, first_id});
  std::int32_t returned = first_id;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.waiting) {
      frame.child_running = returned;
      frame.waiting = false;
      ++frame.next;
      continue;
    }
    if (frame.next == frame.list.size()) {
      returned = frame.running;
      stack.pop_back();
      continue;
    }
    const NodeId node = frame.list[frame.next];
    graph.node(node).properties.set(option_property::radial_order_id, frame.running);
    frame.running = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame.running) + 1u);
    std::vector<NodeId> successors = tree.successors(node);
    const double angle = radial_detail::centre_angle(graph.node(node));
    if (successors.size() >= 2 && angle == angle) {
      const double offset = radial_detail::polar_sort_offset(angle);
      java_sort(successors, [&](NodeId a, NodeId b) { return compare_polar_angle(graph, offset, 0.0, a, b); });
    }
    frame.waiting = true;
    const std::int32_t start = frame.child_running;
    stack.push_back(Frame{std::move(successors), 0, start});
  }
  return returned;
}

void RadialSorter::initialize(DlkGraph& graph, const RadialTree& tree, NodeId root) {
  if (strategy_ != RadialSortingStrategy::POLAR_COORDINATE) return;
  initialized_ = true;
  std::vector<NodeId> successors = tree.successors(root);
  java_sort(successors, [&](NodeId a, NodeId b) { return compare_polar_angle(graph, 0.0, 0.0, a, b); });
  radial_polar_order_ids(graph, tree, successors, 0);
}

void RadialSorter::sort(DlkGraph& graph, const RadialTree& tree, std::vector<NodeId>& nodes) {
  if (strategy_ == RadialSortingStrategy::NONE) return;
  if (strategy_ == RadialSortingStrategy::POLAR_COORDINATE) {
    if (nodes.empty()) return;
    if (!initialized_) {
      // Up the first incoming edges to the root; the walk ends there, at a
      // node without incoming edge, or after as many steps as the tree has
      // nodes.
      NodeId root = nodes.front();
      for (std::size_t step = 0; step < tree.size() && root != tree.root(); ++step) {
        const std::optional<NodeId> up = graph.tree_predecessor(root);
        if (!up) break;
        root = *up;
      }
      initialize(graph, tree, root);
    }
  }
  std::stable_sort(nodes.begin(), nodes.end(), [&](NodeId a, NodeId b) {
    return graph.node(a).properties.get(option_property::radial_order_id) <
           graph.node(b).properties.get(option_property::radial_order_id);
  });
}

std::optional<RadialSorter> make_radial_sorter(RadialSortingStrategy strategy) {
  if (strategy == RadialSortingStrategy::NONE) return std::nullopt;
  return RadialSorter(strategy);
}

}  // namespace velmar::lyrix
