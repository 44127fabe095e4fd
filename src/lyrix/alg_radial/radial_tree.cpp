#include <algorithm>
#include <cmath>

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

  RadialTree tree;
  tree.container_ = container;
  tree.root_ = *root;
  auto enter = [&](NodeId node, std::optional<NodeId> parent) {
    tree.index_.emplace(node.value, tree.nodes_.size());
    tree.nodes_.push_back(node);
    tree.parents_.push_back(parent);
    tree.successors_.emplace_back();
  };
  enter(*root, std::nullopt);
  std::vector<NodeId> stack{*root};
  while (!stack.empty()) {
    const NodeId node = stack.back();
    stack.pop_back();
    std::vector<NodeId> successors;
    for (const NodeId successor : graph.get_successors(node)) {
      if (graph.node(successor).parent != container) continue;
      if (tree.index_.contains(successor.value)) return not_a_tree;
      enter(successor, node);
      successors.push_back(successor);
    }
    tree.successors_[tree.index_.at(node.value)] = successors;
    // Pushed in reverse, so the walk visits them in edge order.
    for (auto it = successors.rbegin(); it != successors.rend(); ++it) stack.push_back(*it);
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
