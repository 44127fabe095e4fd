/*
 * Runs layout over a node hierarchy from the inside out. Algorithms are resolved first; then an
 * explicit stack of frames, rather than recursion, finishes children before the node that holds
 * them. Opening a frame decides which descendants are laid out on their own, closing it runs the
 * node's provider, and adoption passes a finished child's inner self loops to the parent and
 * scales the child. An error ends the run at once, and changes already made stay in the graph.
 */
#include "velmar/lyrix/engine/engine.hpp"

#include <deque>
#include <optional>
#include <string>

#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// Compares with fixed characters, so the result does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string node_label(const DlkGraph& graph, NodeId node) {
  const auto& identifier = graph.node(node).identifier;
  // A node without an identifier is shown by its number, for example #7.
  return identifier ? *identifier : "#" + std::to_string(node.value);
}

// The labels of the root down to the node, joined by " > ".
std::string node_path(const DlkGraph& graph, NodeId node) {
  std::vector<NodeId> chain;
  for (std::optional<NodeId> current = node; current; current = graph.node(*current).parent) {
    chain.push_back(*current);
    // A walk without repeats cannot be longer than the number of nodes, so a longer chain proves a
    // cycle and would otherwise never end.
    if (chain.size() > graph.node_count()) throw InternalError("node parents form a cycle");
  }
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += " > ";
    path += node_label(graph, *it);
  }
  return path;
}

std::string debug_identifier(const std::optional<std::string>& identifier) {
  // Gives Some("n1") for the identifier n1; quotes inside the identifier are not escaped.
  return identifier ? "Some(\"" + *identifier + "\")" : "None";
}

std::optional<std::string> resolved_id(const DlkGraph& graph, NodeId node) {
  const auto value = graph.node(node).properties.get_if_set(option_property::resolved_algorithm);
  if (!value) return std::nullopt;
  return value->id;
}

// Stores the parent's hierarchy handling (SEPARATE_CHILDREN for the root)
// in place of INHERIT.
void settle_hierarchy_handling(DlkGraph& graph, NodeId node) {
  // Only one level is looked up, so the parent must have been settled before its children. Opening
  // a frame and the breadth-first walk below it both go from parent to child for this reason.
  if (graph.node(node).properties.get(option_property::hierarchy_handling) != HierarchyHandling::INHERIT) return;
  const std::optional<NodeId> parent = graph.node(node).parent;
  const HierarchyHandling inherited =
      parent ? graph.node(*parent).properties.get(option_property::hierarchy_handling)
             : HierarchyHandling::SEPARATE_CHILDREN;
  graph.node(node).properties.set(option_property::hierarchy_handling, inherited);
}

std::vector<EdgeId> inside_self_loops(const DlkGraph& graph, NodeId node) {
  std::vector<EdgeId> loops;
  // Both switches are needed: the node has to activate inside self loops, and each edge has to ask
  // for it.
  if (!graph.node(node).properties.get(option_property::inside_self_loops_activate)) return loops;
  for (const EdgeId edge : graph.all_outgoing_edges(node)) {
    if (is_self_loop(graph, edge) && graph.edge(edge).properties.get(option_property::inside_self_loops_yo)) {
      loops.push_back(edge);
    }
  }
  return loops;
}

// One node on the way down: the children it lays out on their own before
// itself, and what they handed back.
struct Frame {
  NodeId node;
  // Points into the algorithm table, which therefore has to outlive the frame. It is set in every
  // frame that open_frame returns.
  const AlgorithmEntry* entry = nullptr;
  // True if the node's provider lays out several levels in one run.
  bool shared = false;
  std::vector<NodeId> separate;
  // Index of the next entry of separate to open; the node's own run starts once it reaches the
  // end.
  std::size_t next = 0;
  // Own loops are handed to the parent after this node's run, while child loops are those received
  // from finished children.
  std::vector<EdgeId> own_loops;
  std::vector<EdgeId> child_loops;
};

// The steps before a node's children: either the node needs no layout (its
// answer is an empty list) or a frame listing the children to lay out
// first.
common::Result<std::optional<Frame>, LayoutError> open_frame(const AlgorithmTable& table, DlkGraph& graph,
                                                             NodeId node) {
  // This comes before the algorithm is looked up, so an excluded node needs no resolved algorithm,
  // and nothing below it is opened.
  if (graph.node(node).properties.get(option_property::no_layout)) return std::optional<Frame>();
  Frame frame;
  frame.node = node;
  frame.own_loops = inside_self_loops(graph, node);
  const bool has_children = !graph.node(node).children.empty();
  if (!has_children && frame.own_loops.empty()) return std::optional<Frame>();

  const std::optional<std::string> resolved = resolved_id(graph, node);
  if (!resolved) {
    return LayoutError("Resolved algorithm is not set; apply a LayoutAlgorithmResolver before computing layout.");
  }
  for (const AlgorithmEntry& entry : table) {
    if (entry.id == *resolved) {
      frame.entry = &entry;
      break;
    }
  }
  if (frame.entry == nullptr) return LayoutError("Unknown algorithm " + *resolved);
  settle_hierarchy_handling(graph, node);
  // A node without children is here only for its inside self loops, so an algorithm that cannot
  // route them has nothing to do.
  if (!has_children && (frame.entry->features & kFeatureInsideSelfLoops) == 0) return std::optional<Frame>();

  const bool topdown = graph.node(node).properties.get(option_property::topdown_layout);
  // If the algorithm supports neither compound graphs nor clusters, INCLUDE_CHILDREN has no effect
  // and each child gets its own run.
  const bool include = graph.node(node).properties.get(option_property::hierarchy_handling) ==
                           HierarchyHandling::INCLUDE_CHILDREN &&
                       (frame.entry->features & (kFeatureCompound | kFeatureClusters)) != 0;
  if (include) {
    if (topdown) return LayoutError("Topdown layout cannot be used together with hierarchy handling.");
    frame.shared = true;
    // Walks down breadth first through the levels that take part in the shared run. A node that
    // leaves it goes to the separate list, and its children are not visited, since its own frame
    // will deal with them.
    std::deque<NodeId> queue(graph.node(node).children.begin(), graph.node(node).children.end());
    while (!queue.empty()) {
      const NodeId current = queue.front();
      queue.pop_front();
      settle_hierarchy_handling(graph, current);
      const PropertyMap& options = graph.node(current).properties;
      bool ends_shared = options.get(option_property::hierarchy_handling) == HierarchyHandling::SEPARATE_CHILDREN;
      // A node with an explicit algorithm stays in the shared run only if that resolves to the
      // same one as here.
      if (!ends_shared && options.has(option_property::algorithm)) {
        const std::optional<std::string> current_resolved = resolved_id(graph, current);
        ends_shared = !current_resolved || *current_resolved != *resolved;
      }
      if (ends_shared) {
        frame.separate.push_back(current);
      } else {
        const auto& children = graph.node(current).children;
        queue.insert(queue.end(), children.begin(), children.end());
      }
    }
  } else {
    if (topdown) return LayoutError("Topdown layout is not implemented yet in lyrix.");
    frame.separate = graph.node(node).children;
  }
  return std::optional<Frame>(std::move(frame));
}

// The steps after a node's children: the node's own provider run.
common::Result<std::vector<EdgeId>, LayoutError> close_frame(DlkGraph& graph, Frame& frame) {
  // These loops were routed inside the child already. They are marked before the provider starts,
  // so that it can tell them from edges it has to route.
  for (const EdgeId edge : frame.child_loops) graph.edge(edge).properties.set(option_property::no_layout, true);
  const std::unique_ptr<LayoutProvider> provider = frame.entry->factory();
  LayoutStatus status;
  // A LayoutError thrown by the provider becomes an ordinary failed status; other exceptions pass
  // through.
  try {
    status = provider->layout(graph, frame.node);
  } catch (const LayoutError& error) {
    status = error;
  }
  if (!status) return std::move(status).error();
  // The shift reads the children's positions, so it has to wait until the provider has placed
  // them.
  post_process_inside_self_loops(graph, frame.child_loops);
  // Only an algorithm with this feature has routed the node's own loops; otherwise the parent gets
  // an empty list and treats them as normal edges.
  if ((frame.entry->features & kFeatureInsideSelfLoops) != 0) return std::move(frame.own_loops);
  return std::vector<EdgeId>();
}

// What the parent does with a child laid out on its own.
void adopt_child(DlkGraph& graph, Frame& parent, NodeId child, std::vector<EdgeId> loops) {
  parent.child_loops.insert(parent.child_loops.end(), loops.begin(), loops.end());
  // The child has had its own run, so the shared run must treat it as closed. Setting this earlier
  // would change how the child's own frame is opened.
  if (parent.shared) {
    graph.node(child).properties.set(option_property::hierarchy_handling, HierarchyHandling::SEPARATE_CHILDREN);
  }
  // Scaling comes before the parent's run, so the parent arranges the child at its scaled size.
  apply_scale_factor(graph, child);
}

}  // namespace

LayoutStatus resolve_algorithms(const AlgorithmTable& table, DlkGraph& graph) {
  // The root alone decides: if it has a resolved algorithm, the descendants are not looked at
  // either.
  if (graph.node(DlkGraph::root()).properties.has(option_property::resolved_algorithm)) return {};
  std::vector<NodeId> nodes{DlkGraph::root()};
  const std::vector<NodeId> descendants = graph.collect_descendants(DlkGraph::root());
  nodes.insert(nodes.end(), descendants.begin(), descendants.end());
  for (const NodeId node : nodes) {
    PropertyMap& options = graph.node(node).properties;
    if (options.get(option_property::no_layout)) continue;
    const std::string text = options.get(option_property::algorithm);
    if (const AlgorithmEntry* entry = find_algorithm(table, text)) {
      options.set(option_property::resolved_algorithm, ResolvedAlgorithm{std::string(entry->id)});
      continue;
    }
    const bool leaf = graph.node(node).children.empty() && !options.get(option_property::inside_self_loops_activate);
    // A leaf that needs no layout may name an unknown algorithm without causing an error.
    if (options.has(option_property::resolved_algorithm) || leaf) continue;
    // Trimming only tells a blank name from an unknown one: blank text falls through to the
    // default, anything else that was not found is an error.
    if (!trimmed(text).empty()) {
      return LayoutError("Layout algorithm '" + text + "' not found for " + node_path(graph, node));
    }
    const AlgorithmEntry* fallback = find_algorithm(table, "rer.areruvu.dur.layered");
    if (fallback == nullptr) {
      return LayoutError("Unable to load default layout algorithm rer.areruvu.dur.layered for unconfigured node " +
                         debug_identifier(graph.node(node).identifier));
    }
    options.set(option_property::resolved_algorithm, ResolvedAlgorithm{std::string(fallback->id)});
  }
  return {};
}

common::Result<std::vector<EdgeId>, LayoutError> engine_layout_hierarchy(const AlgorithmTable& table,
                                                                         DlkGraph& graph, NodeId node) {
  auto opened = open_frame(table, graph, node);
  if (!opened) return std::move(opened).error();
  if (!*opened) return std::vector<EdgeId>();
  std::vector<Frame> stack;
  stack.push_back(std::move(**opened));
  // If the root holds A and B, and A holds C, the order is C, A, B, root. Each finished node is
  // adopted by the frame below it before that frame goes on.
  while (true) {
    // Fetched anew in every pass, because pushing a frame can move the stack's storage and
    // invalidate the reference.
    Frame& top = stack.back();
    if (top.next < top.separate.size()) {
      // The index advances before the child is opened, so the frame resumes with the following
      // child when it is on top again.
      const NodeId child = top.separate[top.next++];
      auto child_frame = open_frame(table, graph, child);
      if (!child_frame) return std::move(child_frame).error();
      if (*child_frame) {
        stack.push_back(std::move(**child_frame));
      } else {
        // A child that needs no run is still adopted, so its scale factor and closed state are
        // applied.
        adopt_child(graph, top, child, {});
      }
      continue;
    }
    auto loops = close_frame(graph, top);
    if (!loops) return std::move(loops).error();
    // The node is copied out first, since popping destroys the frame that top refers to.
    const NodeId finished = top.node;
    stack.pop_back();
    if (stack.empty()) return std::move(*loops);
    adopt_child(graph, stack.back(), finished, std::move(*loops));
  }
}

LayoutStatus engine_layout(const AlgorithmTable& table, DlkGraph& graph) {
  LayoutStatus resolved = resolve_algorithms(table, graph);
  if (!resolved) return resolved;
  // The returned loops matter only to a parent, and the root has none, so they are dropped.
  auto loops = engine_layout_hierarchy(table, graph, DlkGraph::root());
  if (!loops) return std::move(loops).error();
  return {};
}

// Moves the routes from the coordinates of the node they loop inside to those of its parent: with
// the node at (30, 40), a start point of (5, 5) becomes (35, 45). Each call adds the position
// again, so it must run once per layout.
void post_process_inside_self_loops(DlkGraph& graph, const std::vector<EdgeId>& edges) {
  for (const EdgeId edge_id : edges) {
    const DlkEdge& edge = graph.edge(edge_id);
    if (edge.sources.empty()) continue;
    const DlkNode& node = graph.node(graph.end_node(edge.sources.front()));
    const double dx = node.x;
    const double dy = node.y;
    if (!edge.sections.empty()) {
      DlkEdgeSection& section = graph.section(edge.sections.front());
      section.start_point.x += dx;
      section.start_point.y += dy;
      for (KVector& point : section.bend_points) {
        point.x += dx;
        point.y += dy;
      }
      section.end_point.x += dx;
      section.end_point.y += dy;
    }
    PropertyMap& options = graph.edge(edge_id).properties;
    if (auto junctions = options.get_if_set(option_property::junction_points)) {
      for (KVector& point : junctions->points) {
        point.x += dx;
        point.y += dy;
      }
      // The points were changed in a copy, which has to be stored again; an edge without junction
      // points is left without them.
      options.set(option_property::junction_points, std::move(*junctions));
    }
  }
}

}  // namespace velmar::lyrix
