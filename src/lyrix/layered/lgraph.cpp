/*
 * Stores the records of one layered graph in arenas and keeps the links between them equal on both
 * sides. Creation appends a record and returns its index as the id; the link setters then check
 * the new owner, take the id out of the old owner's list and enter it in the new one. Queries for
 * edges, sides and layers walk these links, so they rely on both directions agreeing. Side queries
 * also need the port sides set and the port list grouped before `cache_port_sides` takes its
 * ranges. The geometry methods at the end change positions, anchors and sizes but no links.
 */
#include "velmar/lyrix/layered/lgraph.hpp"

#include <algorithm>
#include <cmath>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace {

// An index equal to the length appends; one beyond it throws before the iterator is formed, since
// an iterator past the end would be undefined behaviour.
template <typename List, typename Id>
void insert_checked(List& list, Id id, std::size_t index) {
  if (index > list.size()) throw InternalError("insertion index past the end of the list");
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), id);
}

// Keeps duplicates: an id listed twice that passes appears twice in the result.
template <typename Id, typename Keep>
std::vector<Id> filter(const std::vector<Id>& ids, Keep&& keep) {
  std::vector<Id> kept;
  for (const Id id : ids) {
    if (keep(id)) kept.push_back(id);
  }
  return kept;
}

// The ranges of the port list read as grouped by side.
PortSideRanges scan_port_sides(const LGraph& graph, const std::vector<LPortId>& ports) {
  // Sides NORTH, NORTH, EAST give NORTH [0, 2) and EAST [2, 3); sides without a port keep [0, 0)
  // and read as empty. A list that starts with EAST writes no NORTH range, because the run before
  // it has no length.
  return LGraph::port_side_ranges(ports.size(), [&](std::size_t i) { return graph.port(ports[i]).side; });
}

}  // namespace

std::pair<bool, std::uint32_t> breaking_point_chain_end(const std::vector<BreakingPointEntry>& entries,
                                                        std::uint32_t start) {
  // With n entries the loop makes up to n + 1 steps, one more than a chain without a cycle can
  // use. Two done entries linked 0 -> 1 -> 0 are read three times, then the throw below is
  // reached. A start or link outside the list throws `std::out_of_range` from `at`, as any start
  // does on an empty list.
  std::uint32_t at = start;
  // Each step moves to another entry, so a chain visits each at most once.
  for (std::size_t steps = 0; steps <= entries.size(); ++steps) {
    const BreakingPointEntry& entry = entries.at(at);
    // Tested before the link, so an entry not done ends the chain even when it links further.
    if (!entry.done) return {true, at};
    if (!entry.link) return {false, at};
    at = *entry.link;
  }
  throw InternalError("breaking point chain does not end");
}

LGraphId LGraph::add_graph() {
  graphs_.emplace_back();
  return LGraphId(static_cast<std::uint32_t>(graphs_.size() - 1));
}

LNodeId LGraph::add_node(LGraphId owner) {
  // Called for its bounds check alone: a bad owner throws here, before a node is appended.
  graph(owner);
  // Appending may move the whole arena, so a reference to a node obtained earlier must not be used
  // after this; ids stay good.
  LNode& created = nodes_.emplace_back();
  created.graph = owner;
  return LNodeId(static_cast<std::uint32_t>(nodes_.size() - 1));
}

LPortId LGraph::add_port() {
  ports_.emplace_back();
  return LPortId(static_cast<std::uint32_t>(ports_.size() - 1));
}

LEdgeId LGraph::add_edge() {
  edges_.emplace_back();
  return LEdgeId(static_cast<std::uint32_t>(edges_.size() - 1));
}

LLabelId LGraph::add_label(std::string text) {
  LLabel& created = labels_.emplace_back();
  created.text = std::move(text);
  return LLabelId(static_cast<std::uint32_t>(labels_.size() - 1));
}

LayerId LGraph::add_layer(LGraphId owner) {
  // Checks the owner before the layer exists, so a bad id leaves no layer without a graph.
  graph(owner);
  Layer& created = layers_.emplace_back();
  created.graph = owner;
  const LayerId id(static_cast<std::uint32_t>(layers_.size() - 1));
  // The second half of the link; `created.graph` above is the first.
  graph(owner).layers.push_back(id);
  return id;
}

namespace {

// The record's owner link set and kept both ways: the record leaves its old
// owner's list and goes to the end of the new one's (which must exist). The
// lists are vectors or inline lists, each with its own `erase`.
template <typename Id, typename OwnerId, typename Record, typename ListOf>
void move_to_owner(Id id, Record& record, std::optional<OwnerId> Record::*link, std::optional<OwnerId> owner,
                   ListOf list_of) {
  using std::erase;
  // Looks up the new list only to make a bad owner id throw while both links are still untouched.
  if (owner) list_of(*owner);
  // The old list is found through the link, so this must come before the link is overwritten.
  // Erasing before the append is also what moves an element to the end when its owner stays the
  // same: a in [a, b, c] gives [b, c, a].
  if (record.*link) erase(list_of(*(record.*link)), id);
  record.*link = owner;
  if (owner) list_of(*owner).push_back(id);
}

}  // namespace

void LGraph::set_port_node(LPortId id, std::optional<LNodeId> owner) {
  // The `auto&` return type matters here and in the other setters: plain deduction would yield a
  // copy of the list instead of the owner's own.
  move_to_owner(id, port(id), &LPort::node, owner, [this](LNodeId n) -> auto& { return node(n).ports; });
}

void LGraph::set_node_layer(LNodeId id, std::optional<LayerId> owner) {
  move_to_owner(id, node(id), &LNode::layer, owner, [this](LayerId l) -> auto& { return layer(l).nodes; });
}

void LGraph::detach_layer_nodes_of_type(LayerId owner, NodeType type) {
  // The predicate also clears the link of each node it drops, so list and link change in the same
  // pass.
  std::erase_if(layer(owner).nodes, [&](LNodeId id) {
    LNode& record = node(id);
    if (record.node_type != type) return false;
    record.layer = std::nullopt;
    return true;
  });
}

// Without an owner the node is just detached and the index is ignored.
void LGraph::set_node_layer_at(LNodeId id, std::optional<LayerId> owner, std::size_t index) {
  LNode& record = node(id);
  if (owner) {
    std::size_t length = layer(*owner).nodes.size();
    // The index counts positions after the node has left the list, so its own entry is taken off
    // the length. In [a, b, c], moving a within the layer allows indices 0 to 2, and index 2 gives
    // [b, c, a]; index 3 throws with nothing changed.
    if (record.layer == owner) length -= static_cast<std::size_t>(std::count(layer(*owner).nodes.begin(), layer(*owner).nodes.end(), id));
    if (index > length) throw InternalError("insertion index past the end of the list");
  }
  if (record.layer) std::erase(layer(*record.layer).nodes, id);
  record.layer = owner;
  // The list is looked up again after the removal, and the check inside holds by now because the
  // length above already allowed for it.
  if (owner) insert_checked(layer(*owner).nodes, id, index);
}

void LGraph::set_edge_source(LEdgeId id, std::optional<LPortId> end) {
  move_to_owner(id, edge(id), &LEdge::source, end, [this](LPortId p) -> auto& { return port(p).outgoing; });
}

void LGraph::set_edge_target(LEdgeId id, std::optional<LPortId> end) {
  move_to_owner(id, edge(id), &LEdge::target, end, [this](LPortId p) -> auto& { return port(p).incoming; });
}

void LGraph::set_edge_target_at(LEdgeId id, std::optional<LPortId> end, std::size_t index) {
  LEdge& record = edge(id);
  if (end) {
    const auto& incoming = port(*end).incoming;
    std::size_t length = incoming.size();
    // An edge that already ends at this port leaves the list first, so the limit is one lower, as
    // in `set_node_layer_at`.
    if (record.target == end) length -= static_cast<std::size_t>(std::count(incoming.begin(), incoming.end(), id));
    if (index > length) throw InternalError("insertion index past the end of the list");
  }
  // Unqualified, so that the inline list's own `erase` is found; `std::erase` serves the vectors.
  if (record.target) erase(port(*record.target).incoming, id);
  record.target = end;
  if (end) insert_checked(port(*end).incoming, id, index);
}

namespace {

// The node at one end of the edge; `missing` names an end not set.
template <auto End>
LNodeId edge_end_node(const LGraph& graph, LEdgeId id, const char* missing) {
  // `End` is a pointer to the source or target member, so one body serves both ends.
  const std::optional<LPortId>& end = graph.edge(id).*End;
  if (!end) throw InternalError(missing);
  const LPort& port = graph.port(*end);
  if (!port.node) throw InternalError("port without node");
  return *port.node;
}

}  // namespace

LNodeId LGraph::edge_source_node(LEdgeId id) const {
  return edge_end_node<&LEdge::source>(*this, id, "edge without source port");
}

LNodeId LGraph::edge_target_node(LEdgeId id) const {
  return edge_end_node<&LEdge::target>(*this, id, "edge without target port");
}

bool LGraph::is_in_layer_edge(LEdgeId id) const {
  const LEdge& record = edge(id);
  if (!record.source || !record.target) throw InternalError("edge without both end ports");
  const LPort& source = port(*record.source);
  const LPort& target = port(*record.target);
  // Comes before the layer test, which would otherwise count a self-loop as in-layer, since both
  // its ends share a layer.
  if (source.node && target.node && *source.node == *target.node) return false;
  // A port without a node counts as having no layer here, whereas `edge_source_node` and
  // `edge_target_node` throw for it.
  auto layer_of = [this](const LPort& end) -> std::optional<LayerId> {
    if (!end.node) return std::nullopt;
    return node(*end.node).layer;
  };
  // Compares optionals: two empty ones are equal, and an empty one differs from any layer.
  return layer_of(source) == layer_of(target);
}

namespace {

// The edges of the node's ports, port by port: each port's lists named, in
// their order.
template <auto... Lists>
std::vector<LEdgeId> port_edges(const LGraph& graph, LNodeId id) {
  // Sums the list sizes first so that the result is allocated once: a port with 1 incoming and 2
  // outgoing edges and another with 1 outgoing reserve 4.
  std::size_t count = 0;
  for (const LPortId p : graph.node(id).ports) count += ((graph.port(p).*Lists).size() + ...);
  std::vector<LEdgeId> edges;
  edges.reserve(count);
  for (const LPortId p : graph.node(id).ports) {
    const LPort& record = graph.port(p);
    (edges.insert(edges.end(), (record.*Lists).begin(), (record.*Lists).end()), ...);
  }
  return edges;
}

}  // namespace

std::vector<LEdgeId> LGraph::node_incoming_edges(LNodeId id) const { return port_edges<&LPort::incoming>(*this, id); }

std::vector<LEdgeId> LGraph::node_outgoing_edges(LNodeId id) const { return port_edges<&LPort::outgoing>(*this, id); }

// A self-loop appears twice, as incoming at its target port and as outgoing at its source port.
std::vector<LEdgeId> LGraph::node_connected_edges(LNodeId id) const {
  return port_edges<&LPort::incoming, &LPort::outgoing>(*this, id);
}

std::vector<LEdgeId> LGraph::port_connected_edges(LPortId id) const {
  const LPort& record = port(id);
  std::vector<LEdgeId> edges;
  edges.reserve(record.incoming.size() + record.outgoing.size());
  edges.insert(edges.end(), record.incoming.begin(), record.incoming.end());
  edges.insert(edges.end(), record.outgoing.begin(), record.outgoing.end());
  return edges;
}

std::span<const LPortId> LGraph::scanned_ports_on_side_view(LNodeId id, PortSide side) const {
  const LNode& record = node(id);
  // Ranges present here did not fit the list for this side when coming from `ports_on_side_view`,
  // and the check below throws for them. The ranges are a local copy, but the returned span points
  // into the node's port list and so outlives them.
  const PortSideRanges ranges =
      record.port_sides_cached && record.port_side_ranges ? *record.port_side_ranges : scan_port_sides(*this, record.ports);
  const PortRange range = ranges[static_cast<std::size_t>(side)];
  if (range.start > range.end || range.end > record.ports.size()) {
    throw InternalError("cached port side ranges do not fit the port list");
  }
  return std::span<const LPortId>(record.ports.data() + range.start, range.end - range.start);
}

// A copy, so a caller can relink ports while going through the result.
std::vector<LPortId> LGraph::ports_on_side(LNodeId id, PortSide side) const {
  const std::span<const LPortId> view = ports_on_side_view(id, side);
  return std::vector<LPortId>(view.begin(), view.end());
}

// The ranges are a snapshot: neither `set_port_node` nor `set_port_side` renews them, so they must
// be taken again after the port list or a side changes.
void LGraph::cache_port_sides(LNodeId id) {
  LNode& record = node(id);
  record.port_side_ranges = scan_port_sides(*this, record.ports);
  record.port_sides_cached = true;
}

// The ranges are stored unchecked; one that reaches past the port list shows up as an
// `InternalError` when that side is read.
void LGraph::cache_port_sides(LNodeId id, const PortSideRanges& ranges) {
  LNode& record = node(id);
  record.port_side_ranges = ranges;
  record.port_sides_cached = true;
}

// Searches the layer from the top, so a call for each node of a layer costs quadratic time in its
// length.
std::int32_t LGraph::node_index_in_layer(LNodeId id) const {
  const LNode& record = node(id);
  if (!record.layer) return -1;
  const auto& nodes = layer(*record.layer).nodes;
  const auto found = std::find(nodes.begin(), nodes.end(), id);
  // A node that its layer does not list also gives -1.
  return found == nodes.end() ? -1 : static_cast<std::int32_t>(found - nodes.begin());
}

std::vector<LNodeId> LGraph::collect_graph_nodes(LGraphId id) const {
  const LayeredGraph& record = graph(id);
  std::size_t count = record.layerless_nodes.size();
  for (const LayerId l : record.layers) count += layer(l).nodes.size();
  std::vector<LNodeId> nodes;
  nodes.reserve(count);
  nodes.insert(nodes.end(), record.layerless_nodes.begin(), record.layerless_nodes.end());
  for (const LayerId l : record.layers) nodes.insert(nodes.end(), layer(l).nodes.begin(), layer(l).nodes.end());
  return nodes;
}

LGraphId LGraph::graph_of_node(LNodeId id) const {
  const LNode& record = node(id);
  if (record.graph) return *record.graph;
  if (record.layer && layer(*record.layer).graph) return *layer(*record.layer).graph;
  throw InternalError("node neither in graph nor in layer");
}

void LGraph::subtract_graph_padding_and_offset(LNodeId id, bool x, bool y) {
  // Resolved first, so a node without a holder throws before its position changes.
  const LayeredGraph& holder = graph(graph_of_node(id));
  LNode& record = node(id);
  // With x = 100, left padding 12 and offset 5 the result is 83. The change is relative, so a
  // second call subtracts both again.
  if (x) record.position.x = (record.position.x - holder.padding.left) - holder.offset.x;
  if (y) record.position.y = (record.position.y - holder.padding.top) - holder.offset.y;
}

std::vector<LNodeId> LGraph::nodes_with_partition(const std::vector<LNodeId>& nodes) const {
  return filter(nodes, [this](LNodeId id) { return node(id).properties.has(option_property::partitioning_partition); });
}

std::vector<LNodeId> LGraph::filter_normal_nodes(const std::vector<LNodeId>& nodes) const {
  return filter(nodes, [this](LNodeId id) { return node(id).node_type == NodeType::NORMAL; });
}

std::vector<LNodeId> LGraph::positioned_normal_nodes(const std::vector<LNodeId>& nodes) const {
  return filter(nodes, [this](LNodeId id) {
    return node(id).node_type == NodeType::NORMAL && node(id).properties.has(option_property::position);
  });
}

std::vector<LPortId> LGraph::ports_with_incoming_edges(const std::vector<LPortId>& ports) const {
  return filter(ports, [this](LPortId id) { return !port(id).incoming.empty(); });
}

std::vector<LPortId> LGraph::ports_with_outgoing_edges(const std::vector<LPortId>& ports) const {
  return filter(ports, [this](LPortId id) { return !port(id).outgoing.empty(); });
}

// Reads each port's own side, so the list need not be grouped and cached ranges play no part,
// unlike in `ports_on_side`.
std::vector<LPortId> LGraph::ports_with_side(const std::vector<LPortId>& ports, PortSide side) const {
  return filter(ports, [this, side](LPortId id) { return port(id).side == side; });
}

std::vector<LPortId> LGraph::north_ports(const std::vector<LPortId>& ports) const {
  return ports_with_side(ports, PortSide::NORTH);
}

std::vector<LPortId> LGraph::south_ports(const std::vector<LPortId>& ports) const {
  return ports_with_side(ports, PortSide::SOUTH);
}

std::vector<std::vector<LNodeId>> LGraph::layer_node_lists(const std::vector<LayerId>& ids) const {
  std::vector<std::vector<LNodeId>> lists;
  lists.reserve(ids.size());
  for (const LayerId id : ids) lists.push_back(layer(id).nodes);
  return lists;
}

std::vector<std::size_t> LGraph::layer_node_counts(const std::vector<LayerId>& ids) const {
  std::vector<std::size_t> counts;
  counts.reserve(ids.size());
  for (const LayerId id : ids) counts.push_back(layer(id).nodes.size());
  return counts;
}

std::vector<double> LGraph::layer_widths(const std::vector<LayerId>& ids, double spacing) const {
  std::vector<double> widths;
  widths.reserve(ids.size());
  for (const LayerId id : ids) {
    double widest = 0.0;
    for (const LNodeId n : layer(id).nodes) {
      const LNode& record = node(n);
      const double candidate = record.margin.left + record.size.x + record.margin.right + spacing;
      // A comparison with NaN is false, which is what skips it. Margins of 5 and 5, width 40 and
      // spacing 10 give 60; as the search starts at 0, a layer with only negative sums gives 0.
      if (candidate > widest) widest = candidate;
    }
    widths.push_back(widest);
  }
  return widths;
}

namespace {

// The port at one end of each edge; `missing` names an end not set.
template <auto End>
std::vector<LPortId> edge_end_ports(const LGraph& graph, const std::vector<LEdgeId>& ids, const char* missing) {
  std::vector<LPortId> ports;
  ports.reserve(ids.size());
  for (const LEdgeId id : ids) {
    const std::optional<LPortId>& end = graph.edge(id).*End;
    if (!end) throw InternalError(missing);
    ports.push_back(*end);
  }
  return ports;
}

}  // namespace

std::vector<LPortId> LGraph::edge_source_ports(const std::vector<LEdgeId>& ids) const {
  return edge_end_ports<&LEdge::source>(*this, ids, "edge without source port");
}

std::vector<LPortId> LGraph::edge_target_ports(const std::vector<LEdgeId>& ids) const {
  return edge_end_ports<&LEdge::target>(*this, ids, "edge without target port");
}

// An edge from the port to itself is listed twice, once with each flag.
std::vector<std::pair<LEdgeId, bool>> LGraph::port_edges_with_direction(LPortId id) const {
  const LPort& record = port(id);
  std::vector<std::pair<LEdgeId, bool>> edges;
  edges.reserve(record.incoming.size() + record.outgoing.size());
  for (const LEdgeId e : record.incoming) edges.emplace_back(e, true);
  for (const LEdgeId e : record.outgoing) edges.emplace_back(e, false);
  return edges;
}

void LGraph::set_port_side(LPortId id, PortSide side) {
  LPort& record = port(id);
  record.side = side;
  // The side is already stored at this point; only the anchor is kept.
  if (record.explicitly_supplied_anchor) return;
  // Uses the size as it is now, so the size must be set first: 10 by 6 on EAST gives the anchor
  // (10, 3).
  const double w = record.size.x;
  const double h = record.size.y;
  switch (side) {
    case PortSide::NORTH: record.anchor = {w / 2.0, 0.0}; break;
    case PortSide::EAST: record.anchor = {w, h / 2.0}; break;
    case PortSide::SOUTH: record.anchor = {w / 2.0, h}; break;
    case PortSide::WEST: record.anchor = {0.0, h / 2.0}; break;
    default: break;
  }
}

void LGraph::resize_node(LNodeId id, double width, double height, bool move_ports, bool move_labels) {
  // A copy, since the node's size is overwritten at the end of this method.
  const KVector old = node(id).size;
  // Rounding through `float` changes the low digits of gains and ratios, and so the resulting
  // coordinates; dropping it would shift layouts slightly.
  auto single = [](double value) { return static_cast<double>(static_cast<float>(value)); };
  const double width_gain = single(width - old.x);
  // The ratio of 1 avoids a division by zero and leaves port coordinates on that axis unscaled.
  const double height_ratio = old.y == 0.0 ? 1.0 : single(height / old.y);
  const double width_ratio = old.x == 0.0 ? 1.0 : single(width / old.x);
  const double height_gain = single(height - old.y);
  if (move_ports) {
    // Ports with fixed positions are not scaled along their side but still follow a border that
    // moves. Widening from 100 to 150 takes a NORTH port from x = 40 to 60, or leaves it at 40
    // when fixed.
    const bool fixed = node(id).properties.get(option_property::port_constraints) == PortConstraints::FIXED_POS;
    for (const LPortId port_id : node(id).ports) {
      LPort& record = port(port_id);
      switch (record.side) {
        case PortSide::NORTH:
          if (!fixed) record.position.x *= width_ratio;
          break;
        case PortSide::EAST:
          // Adds the gain instead of scaling, so the distance to the right border stays the same:
          // from width 100 to 150, x = 104 becomes 154.
          record.position.x += width_gain;
          if (!fixed) record.position.y *= height_ratio;
          break;
        case PortSide::SOUTH:
          if (!fixed) record.position.x *= width_ratio;
          record.position.y += height_gain;
          break;
        case PortSide::WEST:
          if (!fixed) record.position.y *= height_ratio;
          break;
        default: break;
      }
    }
  }
  // A label's place is judged relative to the old size; without one on an
  // axis nothing can be judged, and no label moves.
  if (move_labels && old.x != 0.0 && old.y != 0.0) {
    for (const LLabelId label_id : node(id).labels) {
      LLabel& record = label(label_id);
      // The label's middle decides which way it moves, as a fraction of the old size on each axis.
      const KVector middle{record.position.x + record.size.x / 2.0, record.position.y + record.size.y / 2.0};
      const double px = middle.x / old.x;
      const double py = middle.y / old.y;
      // Passes middles on or beyond the diagonal from the top right to the bottom left corner;
      // labels at the top and left stay. Written as a negation so that a NaN is skipped too.
      if (!(px + py >= 1.0)) continue;
      // The other diagonal separates right from bottom. A middle exactly on it, with px equal to
      // py, matches neither branch and the label stays.
      if (middle.y >= 0.0 && px - py > 0.0) {
        record.position.x += width_gain;
        // From 100 by 50 to 150 by 80, a middle at (110, 20) has px = 1.1 and py = 0.4: the label
        // moves right by the full 50 and down by 0.4 * 30 = 12.
        record.position.y += py * height_gain;
      } else if (middle.x >= 0.0 && px - py < 0.0) {
        // For the same resize a middle at (50, 60) has px = 0.5 and py = 1.2, so the label moves
        // right by 25 and down by the full 30.
        record.position.x += px * width_gain;
        record.position.y += height_gain;
      }
    }
  }
  // Reached whatever the flags say, and for an unchanged size too, so the constraints are emptied
  // on every completed call.
  node(id).size = {width, height};
  node(id).properties.set(option_property::node_size_constraints, EnumSet<SizeConstraint>{});
}

KVector LGraph::external_port_position(LGraphId graph_id, LNodeId dummy_id, double port_width, double port_height) {
  LNode& dummy = node(dummy_id);
  const LayeredGraph& record = graph(graph_id);
  // Taken before the switch moves the dummy. Each case then changes just the coordinate across the
  // border and computes the result from the other one, so a repeated call gives the same position.
  const KVector centre{dummy.position.x + dummy.size.x / 2.0, dummy.position.y + dummy.size.y / 2.0};
  // A positive offset pushes the port outward, away from the border; unset counts as 0.
  const double border = dummy.properties.get_if_set(option_property::port_border_offset_layered).value_or(0.0);
  const KVector size = record.size;
  const Spacing& padding = record.padding;
  const KVector offset = record.offset;
  switch (dummy.properties.get(internal_property::external_port_side)) {
    case PortSide::NORTH:
      // The dummy's position excludes the graph's padding and offset, while the returned one
      // includes them. Adding top padding and offset to this y gives -border, which is where the
      // returned port has its lower edge.
      dummy.position.y = -(padding.top + border + offset.y);
      // With the dummy's centre at x = 50, left padding 10, no offset or border and a port of 8 by
      // 6, this is (56, -6).
      return {centre.x + padding.left + offset.x - port_width / 2.0, -port_height - border};
    case PortSide::EAST:
      // The offset is subtracted because converting to the parent's coordinates adds it back. With
      // width 200 and padding 10 on both sides the dummy goes to x = 210, and the port is returned
      // at 220.
      dummy.position.x = size.x + padding.right + border - offset.x;
      return {padding.left + size.x + padding.right + border, centre.y + padding.top + offset.y - port_height / 2.0};
    case PortSide::SOUTH:
      dummy.position.y = size.y + padding.bottom + border - offset.y;
      return {centre.x + padding.left + offset.x - port_width / 2.0, padding.top + size.y + padding.bottom + border};
    case PortSide::WEST:
      dummy.position.x = -(padding.left + border + offset.x);
      return {-port_width - border, centre.y + padding.top + offset.y - port_height / 2.0};
    // Any other side leaves the dummy in place and returns its centre without padding, offset or
    // port size.
    default: return centre;
  }
}

}  // namespace velmar::lyrix
