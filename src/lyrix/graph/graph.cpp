/*
 * Builds the layout graph and answers questions about its hierarchy and edges. Each record sits in
 * one arena per kind, and an id is the arena size just before the append, so creating a record
 * means taking the id, checking the owner, appending, then filing the id with the owner. Edges
 * start without ends; sources and targets are added next, and only then can a container be worked
 * out from the parents of the end nodes. The successor queries at the end read the edge lists as a
 * tree, and leaf counting walks that relation with its own stack.
 */
#include "velmar/lyrix/graph/graph.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/doubles.hpp"

namespace velmar::lyrix {
namespace {

// Appends to a record's id list. An empty list first takes room for as
// many ids as the smallest heap block holds anyway (24 bytes), so the
// short lists of most records grow without being copied.
template <typename T>
void append_id(std::vector<T>& list, T value) {
  // For a four-byte id this gives room for 6 entries; the lower bound of 1 covers element types
  // larger than 24 bytes.
  if (list.capacity() == 0) list.reserve(std::max<std::size_t>(1, 24 / sizeof(T)));
  list.push_back(value);
}

template <typename T, std::size_t N>
void append_id(InlineList<T, N>& list, T value) {
  list.push_back(value);
}

// Stores a new record and lists its id with its owner (whose list the
// caller has reached, and so checked, before).
template <typename Id, typename Record, typename OwnerList>
Id add_owned(std::vector<Record>& store, Record created, OwnerList& owner_ids) {
  // The id must be taken before the append, while the size still equals the index the record will
  // get. The owner's list has to live in a different arena from the store, because the append may
  // move every record of the store and would leave the reference dangling.
  const Id id(static_cast<std::uint32_t>(store.size()));
  store.push_back(std::move(created));
  append_id(owner_ids, id);
  return id;
}

}  // namespace

DlkGraph::DlkGraph() { nodes_.emplace_back(); }

// Without a parent the node becomes a further root beside node 0, and ancestor searches between
// the two trees find nothing. The owner here lives in the arena that grows, which is why add_owned
// does not fit.
NodeId DlkGraph::create_node(std::optional<NodeId> parent) {
  const NodeId id(static_cast<std::uint32_t>(nodes_.size()));
  if (parent) node(*parent);  // checks the parent before anything changes
  DlkNode created;
  created.parent = parent;
  nodes_.push_back(std::move(created));
  // The parent is looked up again because the append may have moved all nodes.
  if (parent) append_id(node(*parent).children, id);
  return id;
}

PortId DlkGraph::create_port(NodeId owner) {
  DlkPort created;
  created.parent = owner;
  return add_owned<PortId>(ports_, std::move(created), node(owner).ports);
}

EdgeId DlkGraph::create_edge(std::optional<NodeId> containing_node) {
  const EdgeId id(static_cast<std::uint32_t>(edges_.size()));
  // The lookup is made only for its range check, which throws before the edge is stored. The
  // container is taken as given; refresh_edge_containment can replace it once the edge has ends.
  if (containing_node) node(*containing_node);
  DlkEdge created;
  created.containing_node = containing_node;
  edges_.push_back(std::move(created));
  if (containing_node) append_id(node(*containing_node).contained_edges, id);
  return id;
}

LabelId DlkGraph::create_label(std::string text, LabelOwner owner) {
  const LabelId id(static_cast<std::uint32_t>(labels_.size()));
  // Each branch looks up its owner with a range check, so a bad owner throws before the label is
  // stored. The four owner kinds keep their labels in the same vector type, which lets one pointer
  // serve them all.
  std::vector<LabelId>* owner_labels = std::visit(
      [this](auto owner_id) -> std::vector<LabelId>* {
        using Id = decltype(owner_id);
        if constexpr (std::is_same_v<Id, NodeId>) return &node(owner_id).labels;
        else if constexpr (std::is_same_v<Id, PortId>) return &port(owner_id).labels;
        else if constexpr (std::is_same_v<Id, EdgeId>) return &edge(owner_id).labels;
        else return &label(owner_id).labels;
      },
      owner);
  DlkLabel created;
  created.owner = owner;
  created.text = std::move(text);
  // The owner's list is reached again after the append: a label of a label
  // may have moved with the arena.
  labels_.push_back(std::move(created));
  if (std::holds_alternative<LabelId>(owner)) owner_labels = &label(std::get<LabelId>(owner)).labels;
  append_id(*owner_labels, id);
  return id;
}

EdgeSectionId DlkGraph::create_edge_section(EdgeId parent) {
  DlkEdgeSection created;
  created.parent_edge = parent;
  return add_owned<EdgeSectionId>(sections_, std::move(created), edge(parent).sections);
}

namespace {

// Lists `end` among the edge's sources or targets (`ends`) and the edge among
// the end's outgoing or incoming edges (`node_edges` of a node end,
// `port_edges` of a port end).
void add_edge_end(DlkGraph& graph, EdgeId id, EdgeEnd end, EdgeEndList DlkEdge::*ends,
                  EdgeIdList DlkNode::*node_edges, EdgeIdList DlkPort::*port_edges) {
  // Both records are looked up before either list changes, so a bad edge or end id throws with the
  // two sides still in agreement. Adding an end does not touch the edge's container.
  DlkEdge& edge = graph.edge(id);
  EdgeIdList& list = std::holds_alternative<NodeId>(end) ? graph.node(std::get<NodeId>(end)).*node_edges
                                                         : graph.port(std::get<PortId>(end)).*port_edges;
  append_id(edge.*ends, end);
  append_id(list, id);
}

}  // namespace

void DlkGraph::add_edge_source(EdgeId id, EdgeEnd end) {
  add_edge_end(*this, id, end, &DlkEdge::sources, &DlkNode::outgoing_edges, &DlkPort::outgoing_edges);
}

void DlkGraph::add_edge_target(EdgeId id, EdgeEnd end) {
  add_edge_end(*this, id, end, &DlkEdge::targets, &DlkNode::incoming_edges, &DlkPort::incoming_edges);
}

namespace {

// Climbs the parent links until it meets the ancestor or a node without a parent, so the parent
// links must not form a cycle.
bool is_descendant_or_self(const DlkGraph& graph, NodeId node, NodeId ancestor) {
  std::optional<NodeId> walk = node;
  while (walk) {
    if (*walk == ancestor) return true;
    walk = graph.node(*walk).parent;
  }
  return false;
}

// The path from the root down to the node.
std::vector<NodeId> root_path(const DlkGraph& graph, NodeId node) {
  // The path includes the node itself and is therefore never empty, which lets common_ancestor
  // read its front without a test.
  std::vector<NodeId> path;
  std::optional<NodeId> walk = node;
  while (walk) {
    path.push_back(*walk);
    walk = graph.node(*walk).parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

NodeId DlkGraph::end_node(EdgeEnd end) const {
  if (const auto* node_end = std::get_if<NodeId>(&end)) {
    // The result is unused: the call throws for an id outside the arena, as the port lookup below
    // does for a port end.
    node(*node_end);
    return *node_end;
  }
  return port(std::get<PortId>(end)).parent;
}

std::vector<NodeId> DlkGraph::edge_endpoint_nodes(EdgeId id) const {
  const DlkEdge& record = edge(id);
  std::vector<NodeId> nodes;
  nodes.reserve(record.sources.size() + record.targets.size());
  for (const EdgeEnd& end : record.sources) nodes.push_back(end_node(end));
  for (const EdgeEnd& end : record.targets) nodes.push_back(end_node(end));
  return nodes;
}

void DlkGraph::refresh_edge_containment(EdgeId id) {
  // Computed before anything is changed, since it throws for an edge without ends.
  const std::optional<NodeId> fresh = best_edge_container(id);
  DlkEdge& record = edge(id);
  const std::optional<NodeId> old = record.containing_node;
  if (old == fresh) return;
  // The old list is edited before the new one, and the edge then goes to the end of the new list.
  // An edge whose container stays the same has returned already and keeps its position.
  if (old) std::erase(node(*old).contained_edges, id);
  record.containing_node = fresh;
  if (fresh) append_id(node(*fresh).contained_edges, id);
}

namespace {

// The node's own list, then each port's, in port order.
template <auto NodeList, auto PortList>
std::vector<EdgeId> node_and_port_edges(const DlkGraph& graph, NodeId id) {
  const DlkNode& record = graph.node(id);
  // The sizes are summed first so that the result is allocated once. An edge with several ends of
  // this direction at the node or its ports appears once for each.
  std::size_t count = (record.*NodeList).size();
  for (const PortId port_id : record.ports) count += (graph.port(port_id).*PortList).size();
  std::vector<EdgeId> edges;
  edges.reserve(count);
  edges.insert(edges.end(), (record.*NodeList).begin(), (record.*NodeList).end());
  for (const PortId port_id : record.ports) {
    const auto& list = graph.port(port_id).*PortList;
    edges.insert(edges.end(), list.begin(), list.end());
  }
  return edges;
}

}  // namespace

std::vector<EdgeId> DlkGraph::all_outgoing_edges(NodeId id) const {
  return node_and_port_edges<&DlkNode::outgoing_edges, &DlkPort::outgoing_edges>(*this, id);
}

std::vector<EdgeId> DlkGraph::all_incoming_edges(NodeId id) const {
  return node_and_port_edges<&DlkNode::incoming_edges, &DlkPort::incoming_edges>(*this, id);
}

std::vector<NodeId> DlkGraph::collect_descendants(NodeId id) const {
  std::vector<NodeId> out;
  // Children pushed in reverse, so the first child comes off first.
  std::vector<NodeId> stack(node(id).children.rbegin(), node(id).children.rend());
  // With children A and B, and C below A, the stack starts as B, A; A comes off and C goes on top,
  // so the output is A, C, B.
  while (!stack.empty()) {
    const NodeId next = stack.back();
    stack.pop_back();
    out.push_back(next);
    const auto& children = node(next).children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

bool DlkGraph::edge_crosses_hierarchy(EdgeId id) const {
  // The ends are walked in place, sources before targets.
  const DlkEdge& record = edge(id);
  bool first = true;
  std::optional<NodeId> reference;
  bool crosses = false;
  auto visit = [&](const EdgeEnd& end) {
    // Parents are compared, not the nodes themselves, so an edge from a node to its own child
    // crosses. Two ends without parents compare equal, and an edge with fewer than two ends never
    // crosses.
    const std::optional<NodeId> parent = node(end_node(end)).parent;
    if (first) {
      reference = parent;
      first = false;
    } else if (parent != reference) {
      crosses = true;
    }
  };
  for (const EdgeEnd& end : record.sources) visit(end);
  for (const EdgeEnd& end : record.targets) visit(end);
  return crosses;
}

std::optional<NodeId> DlkGraph::common_ancestor(NodeId a, NodeId b) const {
  const std::vector<NodeId> path_a = root_path(*this, a);
  const std::vector<NodeId> path_b = root_path(*this, b);
  if (path_a.front() != path_b.front()) return std::nullopt;
  std::size_t i = 0;
  while (i + 1 < path_a.size() && i + 1 < path_b.size() && path_a[i + 1] == path_b[i + 1]) ++i;
  return path_a[i];
}

std::optional<NodeId> DlkGraph::best_edge_container(EdgeId id) const {
  const DlkEdge& record = edge(id);
  // The common case of one source and one target needs no list of ends.
  if (record.sources.size() == 1 && record.targets.size() == 1) {
    const NodeId source = end_node(record.sources.front());
    const NodeId target = end_node(record.targets.front());
    const std::optional<NodeId> source_parent = node(source).parent;
    const std::optional<NodeId> target_parent = node(target).parent;
    // The order of these tests matters: once this one has passed, at least one parent exists.
    // Siblings, and a loop on a single node, then get the shared parent, while an edge between a
    // node and its direct child is contained in the outer node.
    if (!source_parent && !target_parent) return std::nullopt;
    if (source_parent && source_parent == target_parent) return source_parent;
    if (target_parent == source) return source;
    if (source_parent == target) return target;
    return common_end_ancestor(std::vector<NodeId>{source, target});
  }
  const std::vector<NodeId> ends = edge_endpoint_nodes(id);
  if (ends.empty()) throw InternalError("The edge must have at least one source or target.");
  // A lone end has nothing to be compared with, so the edge goes beside its node.
  if (ends.size() == 1) return node(ends.front()).parent;
  return common_end_ancestor(ends);
}

std::optional<NodeId> DlkGraph::common_end_ancestor(const std::vector<NodeId>& ends) const {
  // Folds the ends into one candidate that contains those seen so far; the list must not be empty.
  // With 1 and 2 below 0, and 3 and 4 below 1, the ends 3, 4, 2 move the candidate from 3 to 1 and
  // then to 0.
  NodeId candidate = ends.front();
  for (std::size_t i = 1; i < ends.size(); ++i) {
    const NodeId next = ends[i];
    if (is_descendant_or_self(*this, next, candidate)) continue;
    const std::optional<NodeId> candidate_parent = node(candidate).parent;
    const std::optional<NodeId> next_parent = node(next).parent;
    if (candidate_parent && next_parent && candidate_parent == next_parent) {
      candidate = *candidate_parent;
    } else if (!candidate_parent && !next_parent) {
      return std::nullopt;
    } else {
      const std::optional<NodeId> ancestor = common_ancestor(candidate, next);
      if (!ancestor) return std::nullopt;
      candidate = *ancestor;
    }
  }
  return candidate;
}

EdgeSectionId DlkGraph::first_edge_section(EdgeId id, bool reset) {
  if (edge(id).sections.empty()) return create_edge_section(id);
  const EdgeSectionId first = edge(id).sections.front();
  if (reset) {
    DlkEdgeSection& record = section(first);
    // Every field not carried over falls back to its default. The record is replaced in place, so
    // its id and its position in the edge's list remain valid.
    DlkEdgeSection fresh;
    fresh.identifier = std::move(record.identifier);
    fresh.parent_edge = record.parent_edge;
    record = std::move(fresh);
  }
  return first;
}

std::vector<KVector> DlkGraph::section_point_chain(EdgeSectionId id) const {
  const DlkEdgeSection& record = section(id);
  std::vector<KVector> points;
  points.reserve(record.bend_points.size() + 2);
  points.push_back(record.start_point);
  points.insert(points.end(), record.bend_points.begin(), record.bend_points.end());
  points.push_back(record.end_point);
  return points;
}

double DlkGraph::max_descendant_diagonal(NodeId id) const {
  // Starting from 0 keeps the result a number even when every diagonal is NaN. A descendant of 3
  // by 4 contributes 5; the node's own size is not counted.
  double largest = 0.0;
  for (const NodeId descendant : collect_descendants(id)) {
    const DlkNode& record = node(descendant);
    largest = max_ignoring_nan(largest, std::sqrt(record.width * record.width + record.height * record.height));
  }
  return largest;
}

std::vector<NodeId> DlkGraph::get_successors(NodeId id) const {
  std::vector<NodeId> successors;
  const auto& children = node(id).children;
  for (const EdgeId edge_id : all_outgoing_edges(id)) {
    const DlkEdge& record = edge(edge_id);
    // Tested before the port check, so an incomplete edge throws even if it would have been
    // skipped.
    if (record.sources.empty() || record.targets.empty()) {
      throw InternalError("edge without source or target in the successor relation");
    }
    // Only the first source decides, whichever list the edge was found in.
    if (std::holds_alternative<PortId>(record.sources.front())) continue;
    const NodeId candidate = end_node(record.targets.front());
    if (std::find(children.begin(), children.end(), candidate) != children.end()) continue;
    successors.push_back(candidate);
  }
  return successors;
}

std::optional<NodeId> DlkGraph::tree_predecessor(NodeId id) const {
  // Edges at the node itself come before those at its ports, so a port's edge is used only when
  // the node has none of its own.
  const std::vector<EdgeId> incoming = all_incoming_edges(id);
  if (incoming.empty()) return std::nullopt;
  const DlkEdge& record = edge(incoming.front());
  if (record.sources.empty()) throw InternalError("edge without source in the successor relation");
  return end_node(record.sources.front());
}

std::vector<NodeId> DlkGraph::successors_of_all(const std::vector<NodeId>& nodes) const {
  std::vector<NodeId> out;
  for (const NodeId id : nodes) {
    const std::vector<NodeId> successors = get_successors(id);
    out.insert(out.end(), successors.begin(), successors.end());
  }
  return out;
}

std::vector<NodeId> DlkGraph::distinct_successors_of_all(const std::vector<NodeId>& nodes) const {
  std::vector<NodeId> out;
  for (const NodeId id : nodes) {
    for (const NodeId successor : get_successors(id)) {
      // The first occurrence fixes the position: successor lists 3, 4 and 4, 5 give 3, 4, 5, where
      // successors_of_all gives 3, 4, 4, 5.
      if (std::find(out.begin(), out.end(), successor) == out.end()) out.push_back(successor);
    }
  }
  return out;
}

// A node without successors counts as one leaf itself. Shared nodes are expanded again on each
// path that reaches them: with edges 1 to 2, 1 to 3 and 2 to 3, node 3 is counted twice and the
// result is 2.
std::int64_t DlkGraph::leaf_count(NodeId id) const {
  // Each frame holds a node's successors and the next one to visit; the
  // frames are the current path.
  struct Frame {
    NodeId node;
    std::vector<NodeId> successors;
    std::size_t next = 0;
  };
  std::int64_t leaves = 0;
  std::vector<Frame> path;
  std::vector<char> on_path(node_count(), 0);
  auto enter = [&](NodeId next) {
    if (on_path[next.value]) {
      ++leaves;
      return;
    }
    std::vector<NodeId> successors = get_successors(next);
    if (successors.empty()) {
      ++leaves;
      return;
    }
    on_path[next.value] = 1;
    path.push_back(Frame{next, std::move(successors)});
  };
  enter(id);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.successors.size()) {
      // Clearing the mark lets another path expand this node again; left set, later visits would
      // count it as a single leaf.
      on_path[top.node.value] = 0;
      path.pop_back();
      continue;
    }
    // The successor is copied and the index advanced before the call, because enter may grow the
    // path and leave top dangling.
    const NodeId next = top.successors[top.next++];
    enter(next);
  }
  return leaves;
}

}  // namespace velmar::lyrix
