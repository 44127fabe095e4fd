/*
 * Counts the edge crossings of a layered graph for a given order of the nodes in its layers. Ports
 * on facing sides of two layers are numbered along one loop, down the left layer and back up the
 * right one, so that two edges cross exactly when their position intervals overlap without
 * nesting. A sweep over the positions keeps the ends of open edges in a binary indexed tree and
 * asks it how many lie before a new end. The positions sit in one array shared by the counters,
 * indexed by port scratch id and rewritten for each part counted, so a numbering must directly
 * precede its count. A flat copy of the ports and their far ends can replace reads of graph
 * records.
 */
#include "p3order/crossing_counters.hpp"

#include <algorithm>
#include <type_traits>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

// Finds the graph's layer through the first node of the list and writes the index into its scratch
// id. The remaining nodes are taken to be in that same layer; this is not checked.
void number_layer(LGraph& graph, std::size_t layer, const NodeOrder& order) {
  const std::vector<LNodeId>& nodes = order.at(layer);
  if (nodes.empty()) throw InternalError("empty layer in a node order");
  const std::optional<LayerId> holder = graph.node(nodes.front()).layer;
  if (!holder) throw InternalError("node of a node order without layer");
  graph.layer(*holder).id = static_cast<std::int32_t>(layer);
}

namespace ip = internal_property;

// Compares the layers of the two end nodes, so a self loop counts as an edge within one layer too.
bool edge_ends_in_one_layer(const LGraph& graph, LEdgeId edge) {
  return graph.node(graph.edge_source_node(edge)).layer == graph.node(graph.edge_target_node(edge)).layer;
}

// For an edge that starts and ends at the same port the result is that port itself, which callers
// test for. The port is not checked to be an end of the edge: one that is neither end gets the
// source back.
LPortId other_end(const LGraph& graph, LEdgeId edge, LPortId port) {
  const LEdge& record = graph.edge(edge);
  if (!record.source || !record.target) throw InternalError("edge without both end ports");
  return *record.source == port ? *record.target : *record.source;
}

// SOUTH and WEST are turned round relative to the order `ports_on_side` gives. The reversal works
// on a local vector, so the graph's own list keeps its order.
std::vector<LPortId> ports_top_down(const LGraph& graph, LNodeId node, PortSide side) {
  if (side == PortSide::UNDEFINED) return {};
  std::vector<LPortId> ports = graph.ports_on_side(node, side);
  if (side == PortSide::SOUTH || side == PortSide::WEST) std::reverse(ports.begin(), ports.end());
  return ports;
}

// Flattens ports and edges into arrays indexed by port value, with the far ends of one port lying
// together in `far`. Ports named in `order` come first, so ports walked one after the other have
// their far ends side by side in memory. The result is a snapshot: scratch ids, sides and layers
// changed afterwards do not show in it. A null result means the records do not fit this form, and
// `CrossingsCounter` then reads the graph itself when it holds no links.
PortLinksRef build_port_links(const LGraph& graph, std::span<const LPortId> order) {
  auto links = std::make_shared<PortLinks>();
  const std::size_t count = graph.port_count();
  links->ids.resize(count);
  links->sides.resize(count);
  links->first.resize(count);
  links->outgoing.resize(count);
  links->last.resize(count);
  // A far port that belongs to no node cannot be described by node and layer, so the whole copy is
  // given up.
  auto far_end = [&](LPortId far) -> std::optional<PortLinks::Far> {
    const std::optional<LNodeId> node = graph.port(far).node;
    if (!node) return std::nullopt;
    return PortLinks::Far{far, *node, PortLinks::layer_key(graph.node(*node).layer), graph.port(far).id};
  };
  // A port may be repeated in `order`; the flag keeps it from being copied twice, which would
  // append its far ends a second time and move its offsets.
  std::vector<bool> taken(count, false);
  // Copies the port; false when an edge lacks an end or is listed at a port
  // it does not end at.
  const auto take = [&](LPortId id) {
    const std::size_t i = id.value;
    taken[i] = true;
    const LPort& port = graph.port(id);
    links->ids[i] = port.id;
    links->sides[i] = port.side;
    // The far ends of the edges that end (`incoming`) or start at the port;
    // `incoming` is a constant, so each list is walked by a loop of its own.
    const auto take_ends = [&](const LPortEdgeList& edges, auto incoming) {
      for (const LEdgeId edge : edges) {
        const LEdge& record = graph.edge(edge);
        if (!record.source || !record.target || *(incoming ? record.target : record.source) != id) return false;
        const std::optional<PortLinks::Far> far = far_end(incoming ? *record.source : *record.target);
        if (!far) return false;
        links->far.push_back(*far);
      }
      return true;
    };
    // Incoming far ends occupy [first, outgoing) and outgoing ones [outgoing, last). With five
    // entries already stored, a port of two incoming edges and one outgoing edge gets first 5,
    // outgoing 7 and last 8.
    links->first[i] = static_cast<std::uint32_t>(links->far.size());
    if (!take_ends(port.incoming, std::true_type{})) return false;
    links->outgoing[i] = static_cast<std::uint32_t>(links->far.size());
    if (!take_ends(port.outgoing, std::false_type{})) return false;
    // The offsets are 32 bits wide. The list only grows, so testing its size after the port's last
    // entry also covers the two offsets taken before it.
    if (links->far.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    links->last[i] = static_cast<std::uint32_t>(links->far.size());
    return true;
  };
  for (const LPortId port : order) {
    if (port.value >= count) throw InternalError("port outside the graph in the order of the port copy");
    if (!taken[port.value] && !take(port)) return nullptr;
  }
  // Ports that `order` left out follow in index order, so that each port of the graph has valid
  // offsets before the node entries below read them.
  for (std::size_t i = 0; i < count; ++i) {
    if (!taken[i] && !take(LPortId(static_cast<std::uint32_t>(i)))) return nullptr;
  }
  const std::size_t nodes = graph.node_count();
  links->only.assign(nodes, PortLinks::NodeOnly{});
  // Condenses one side of a node to its single port with the range of its far ends. A second port
  // turns the entry into `many`, and it stays so because its port is then no longer `none`. The
  // count is kept in 16 bits, so a lone port with 70000 far ends is marked `many` as well and goes
  // the general way.
  const auto note_side = [&](PortLinks::Only& one, LPortId port, std::uint32_t begin, std::uint32_t end) {
    const bool fits = end - begin <= std::numeric_limits<std::uint16_t>::max();
    if (one.port == PortLinks::none && fits) {
      one = PortLinks::Only{port.value, links->ids[port.value], begin, static_cast<std::uint16_t>(end - begin),
                            links->sides[port.value]};
    } else {
      one = PortLinks::Only{PortLinks::many};
    }
  };
  for (std::size_t i = 0; i < nodes; ++i) {
    PortLinks::NodeOnly& entry = links->only[i];
    for (const LPortId port : graph.node(LNodeId(static_cast<std::uint32_t>(i))).ports) {
      const std::uint32_t first = links->first[port.value];
      const std::uint32_t outgoing = links->outgoing[port.value];
      const std::uint32_t last = links->last[port.value];
      // For the incoming and outgoing entries a port without edges in that direction does not
      // count, so a node with three ports can still have a single incoming one.
      if (first != outgoing) note_side(entry.in, port, first, outgoing);
      if (outgoing != last) note_side(entry.out, port, outgoing, last);
      const PortSide side = links->sides[port.value];
      if (side != PortSide::EAST && side != PortSide::WEST) continue;
      // Unlike the entries above, a port without edges is noted here too: it takes up a position
      // in the numbering of its side, and leaving it out would shift the ports after it.
      note_side(side == PortSide::EAST ? entry.east : entry.west, port, first, last);
    }
  }
  return links;
}

// Takes the sides from the copy, so no port record is loaded. The result is a view into the node's
// own port list and is valid only as long as that list is neither changed nor moved.
std::span<const LPortId> scanned_linked_ports_on_side(const PortLinks& links, const LNode& record, PortSide side) {
  const std::vector<LPortId>& ports = record.ports;
  const PortSideRanges ranges =
      LGraph::port_side_ranges(ports.size(), [&](std::size_t i) { return links.sides[ports[i].value]; });
  const PortRange range = ranges[static_cast<std::size_t>(side)];
  // The length is formed by a subtraction and the start by pointer arithmetic; a range that runs
  // backwards or past the list would give a span over foreign memory.
  if (range.start > range.end || range.end > ports.size()) throw InternalError("port side ranges do not fit the port list");
  return {ports.data() + range.start, range.end - range.start};
}

// Runs one step of a staged prefetch for the walk at index i. Different stages look different
// distances ahead, so that data one stage reads has been requested by an earlier call. It changes
// nothing but the ring of entries, and indices before the start or past the end of the list are
// skipped, so i may be negative while the stages fill.
void LayerPrefetcher::ask(std::ptrdiff_t i) {
  const std::ptrdiff_t asked = i + only_distance;
  if (links_ != nullptr && asked >= 0 && static_cast<std::size_t>(asked) < nodes_.size()) {
    __builtin_prefetch(links_->only.data() + nodes_[static_cast<std::size_t>(asked)].value);
  }
  // The farthest node's only port, for every stage to read.
  const std::ptrdiff_t k = i + record_distance;
  PortLinks::Only& farthest = only_[static_cast<std::size_t>(k) & ring_mask];
  farthest = PortLinks::Only{};
  if (k >= 0 && static_cast<std::size_t>(k) < nodes_.size()) {
    // Without the port copy nothing is known about a node's ports, so it is treated as having many
    // and its record is requested.
    farthest = links_ == nullptr ? PortLinks::Only{PortLinks::many}
                                 : links_->only_of(nodes_[static_cast<std::size_t>(k)], incoming_);
  }
  // The stages in reverse, each reading what the one before asked for. A
  // node with one port on the walk's side (or none) is walked without its
  // record, and that port's far ends are known from its entry.
  if (links_ != nullptr) {
    // Hands a stage either the node's single port entry or, for a node of many ports, each port of
    // its record. A node with no port in the walk's direction costs nothing.
    const auto each_port = [&](std::ptrdiff_t distance, auto&& visit_only, auto&& visit) {
      const PortLinks::Only& only = only_at(i, distance);
      if (only.port == PortLinks::none) return;
      if (only.port != PortLinks::many) {
        visit_only(only);
      } else if (const LNode* node = at(i, distance)) {
        for (const LPortId port : node->ports) visit(port);
      }
    };
    if (by_id_ != nullptr) {
      const auto ask_ids = [&](std::span<const PortLinks::Far> ends) {
        for (const PortLinks::Far& far : ends) __builtin_prefetch(by_id_ + far.id);
      };
      each_port(
          ids_distance, [&](const PortLinks::Only& only) { ask_ids(only.ends(*links_)); },
          [&](LPortId port) { ask_ids(incoming_ ? links_->incoming_of(port) : links_->outgoing_of(port)); });
    }
    // A port without far ends may start at the end of the list.
    each_port(
        far_distance, [&](const PortLinks::Only& only) { __builtin_prefetch(links_->far.data() + only.begin); },
        [&](LPortId port) {
          __builtin_prefetch(links_->far.data() +
                             (incoming_ ? links_->first[port.value] : links_->outgoing[port.value]));
        });
    // The entry of a single port already holds the start of its far ends, so the offset arrays are
    // requested for nodes with many ports only.
    each_port(
        links_distance, [](const PortLinks::Only&) {},
        [&](LPortId port) {
          __builtin_prefetch(&links_->first[port.value]);
          __builtin_prefetch(&links_->outgoing[port.value]);
        });
  }
  // The port list is needed only where the entry could not name a single port. An empty list may
  // have no storage, hence the test before asking for its data.
  if (only_at(i, ports_distance).port == PortLinks::many) {
    if (const LNode* node = at(i, ports_distance)) {
      if (!node->ports.empty()) __builtin_prefetch(node->ports.data());
    }
  }
  // The entry was reset above for an index outside the list, so `many` here also proves that k is
  // a valid index.
  if (farthest.port == PortLinks::many) {
    const LNode& node = graph_.node(nodes_[static_cast<std::size_t>(k)]);
    __builtin_prefetch(&node.layer);
    __builtin_prefetch(&node.ports);
  }
}

// ---- BinaryIndexedTree ----------------------------------------------------

void BinaryIndexedTree::reset(std::size_t n, std::size_t used) {
  // Clearing first returns the sums to zero through the list of touched positions, before the span
  // they were built for is replaced.
  clear();
  // An empty tree of any size answers alike, so it only ever grows.
  if (n > counts_.size()) {
    counts_.resize(n, 0);
    sums_.resize(n + 1, 0);
  }
  // Only the first `used` positions are expected to hold entries, so the sums cover just that span
  // and updates stay short. The span is at least 1, since `widen` grows it by doubling, and never
  // exceeds the counts held.
  span_ = std::min(std::max<std::size_t>(used, 1), counts_.size());
}

void BinaryIndexedTree::fail_position() { throw InternalError("crossing counter position outside its tree"); }

// Enlarges the part of the tree covered by sums and rebuilds them. At least doubling keeps
// repeated widening cheap: a span of 30 with 35 needed becomes 60, or the size of the tree if that
// is smaller.
void BinaryIndexedTree::widen(std::size_t needed) {
  const std::size_t span = std::min(std::max(needed, 2 * span_), counts_.size());
  // Sums beyond the old span are zero, so clearing the old span is enough. The loop below adds to
  // the slots instead of assigning them and relies on this.
  std::fill(sums_.begin() + 1, sums_.begin() + static_cast<std::ptrdiff_t>(span_) + 1, 0);
  span_ = span;
  // The sums of the wider span, built from the counts in one pass.
  for (std::size_t j = 1; j <= span_; ++j) sums_[j] += counts_[j - 1];
  // `j & (~j + 1)` is the lowest set bit of j, so slot 5 passes its sum to slot 6 and slot 6 to
  // slot 8. Going upwards matters: a slot has received its children's sums before it hands its own
  // on.
  for (std::size_t j = 1; j <= span_; ++j) {
    const std::size_t parent = j + (j & (~j + 1));
    if (parent <= span_) sums_[parent] += sums_[j];
  }
}

// Undoes just the positions that were touched, so the cost follows the number of entries rather
// than the size of the tree, which may be that of the whole graph.
void BinaryIndexedTree::clear() {
  for (const std::int32_t position : touched_) remove_all(position);
  touched_.clear();
  size_ = 0;
}

// ---- CrossingsCounter -----------------------------------------------------

void CrossingsCounter::fail_port_id() { throw InternalError("port id outside the port positions"); }

// The tree is sized for the whole position array, because a far end outside the numbered ports may
// hold a position beyond `numbered`. The sums start out covering just the numbered ones.
void CrossingsCounter::new_tree(std::size_t numbered) { tree_.reset(std::max(numbered, positions_->size()), numbered); }

// Appends the ports of one side to `ports` and gives each its index there as position, so
// `ports[position]` is the port again. Take left nodes A (two EAST ports) and B (one), right nodes
// C (one WEST port) and D (two), top down. A gets 0 and 1, B gets 2, and the right layer bottom up
// gives D 3 and 4 and C 5. Edges 0-5 and 2-3 nest and do not cross, while 0-3 and 2-5 overlap and
// do.
void CrossingsCounter::init_positions(const LGraph& graph, const std::vector<LNodeId>& nodes,
                                      std::vector<LPortId>& ports, PortSide side, bool top_down, bool cardinalities,
                                      std::vector<FarRange>* ranges) {
  if (cardinalities) cardinalities_.assign(nodes.size(), 0);
  const std::size_t count = nodes.size();
  const bool only_ports = links_ && !cardinalities && (side == PortSide::EAST || side == PortSide::WEST);
  // Within a node the ports must run in the same direction as the nodes. The listed order serves
  // for EAST downwards and for WEST upwards; the other two combinations are read backwards.
  const bool reverse = side == PortSide::EAST ? !top_down : top_down;
  if (only_ports) {
    // Numbering continues from the ports already listed, so a second side follows the first
    // without a gap. `ranges` is filled on this path only.
    number_side(graph, nodes, side, top_down, ports.size(), ranges, [&](LPortId port) { ports.push_back(port); });
    return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const LNodeId node = nodes[top_down ? k : count - 1 - k];
    const std::span<const LPortId> taken = linked_ports_on_side(graph, links_.get(), node, side);
    if (cardinalities) {
      // The node's scratch id must be its index within the layer, because `switch_nodes` looks the
      // port count up by it later.
      const std::int32_t id = graph.node(node).id;
      if (id < 0 || static_cast<std::size_t>(id) >= cardinalities_.size()) throw InternalError("node id outside its layer");
      cardinalities_[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(taken.size());
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
      const LPortId port = taken[reverse ? taken.size() - 1 - i : i];
      set_position(graph, port, static_cast<std::int32_t>(ports.size()));
      ports.push_back(port);
    }
  }
}

// Leaves the positions set and the tree empty, so that the caller can count on the returned list
// or on parts of it.
std::vector<LPortId> CrossingsCounter::init_for_counting_between(const LGraph& graph, const std::vector<LNodeId>& left,
                                                                 const std::vector<LNodeId>& right) {
  std::vector<LPortId> ports;
  init_positions(graph, left, ports, PortSide::EAST, true, false);
  init_positions(graph, right, ports, PortSide::WEST, false, false);
  new_tree(ports.size());
  return ports;
}

std::int32_t CrossingsCounter::count_crossings_between_layers(const LGraph& graph, const std::vector<LNodeId>& left,
                                                              const std::vector<LNodeId>& right) {
  // As `init_for_counting_between`, into a list kept for the next count.
  std::vector<LPortId>& ports = numbered_;
  // The member list keeps its capacity from one count to the next, which spares an allocation for
  // each pair of layers.
  ports.clear();
  init_positions(graph, left, ports, PortSide::EAST, true, false);
  init_positions(graph, right, ports, PortSide::WEST, false, false);
  new_tree(ports.size());
  return clamp_count(count_crossings_on_ports(graph, ports));
}

// Numbers the ports of a side with consecutive positions starting at `next` and returns the first
// free one. `on_port` is called in position order. A range is appended per port, so with `next` 0
// and an empty list, range k belongs to position k. It needs the port copy and a side of EAST or
// WEST, as the entry lookup treats anything but EAST as WEST.
template <typename OnPort>
std::size_t CrossingsCounter::number_side(const LGraph& graph, const std::vector<LNodeId>& nodes, PortSide side,
                                          bool top_down, std::size_t next, std::vector<FarRange>* ranges,
                                          OnPort&& on_port) {
  // A node's only port of the side and its scratch id are known without
  // its record. The entries are not asked for ahead: one node's loads do
  // not wait on the node before, so they overlap as they are, and a nested
  // graph's layers are too short to pay for the asking.
  const std::size_t count = nodes.size();
  const bool reverse = side == PortSide::EAST ? !top_down : top_down;
  const PortLinks::NodeOnly* const only_of = links_->only.data();
  // A pointer to the member settles the side once, before the loop, instead of at every node.
  const PortLinks::Only PortLinks::NodeOnly::*const of_side =
      side == PortSide::EAST ? &PortLinks::NodeOnly::east : &PortLinks::NodeOnly::west;
  std::vector<std::int32_t>& positions = *positions_;
  const LNodeId* const listed = nodes.data();
  for (std::size_t k = 0; k < count; ++k) {
    const LNodeId node = listed[top_down ? k : count - 1 - k];
    const PortLinks::Only only = only_of[node.value].*of_side;
    if (only.port == PortLinks::none) continue;
    // A single port needs no direction: its entry gives its scratch id and far ends, and neither
    // the node nor the port record is read.
    if (only.port != PortLinks::many) {
      if (only.id < 0 || static_cast<std::size_t>(only.id) >= positions.size()) fail_port_id();
      positions[static_cast<std::size_t>(only.id)] = static_cast<std::int32_t>(next++);
      on_port(LPortId(only.port));
      if (ranges != nullptr) ranges->emplace_back(only.begin, only.end());
      continue;
    }
    // A node lands here with several ports on the side, or with one port whose far ends are too
    // many for the entry's count.
    const std::span<const LPortId> taken = linked_ports_on_side(graph, links_.get(), node, side);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      const LPortId port = taken[reverse ? taken.size() - 1 - i : i];
      set_position(graph, port, static_cast<std::int32_t>(next++));
      on_port(port);
      if (ranges != nullptr) ranges->emplace_back(links_->first[port.value], links_->last[port.value]);
    }
  }
  return next;
}

// Works out on the first count whether the pair is closed and keeps the answer in the caller's
// `shape`. Reordering nodes within the two layers does not change it, as it depends on which ports
// the edges join and not on their positions. Later counts of a closed pair then take the shorter
// way, which builds no port list.
std::int32_t CrossingsCounter::count_crossings_between_layers(const LGraph& graph, const std::vector<LNodeId>& left,
                                                              const std::vector<LNodeId>& right, PairShape& shape) {
  if (shape == PairShape::Closed && links_) {
    // A closed pair reads its numbers and its left ports' far ends only.
    numbered_ranges_.clear();
    const auto unlisted = [](LPortId) {};
    const std::size_t on_left = number_side(graph, left, PortSide::EAST, true, 0, &numbered_ranges_, unlisted);
    // The right layer continues the left one's numbering, so the difference of the two results is
    // the number of right ports.
    const std::size_t all = number_side(graph, right, PortSide::WEST, false, on_left, nullptr, unlisted);
    return clamp_count(count_closed_pair(on_left, all - on_left));
  }
  std::vector<LPortId>& ports = numbered_;
  ports.clear();
  numbered_ranges_.clear();
  // Ranges are collected for the left side alone, since the closed count walks left ports and
  // finds each edge from there.
  init_positions(graph, left, ports, PortSide::EAST, true, false, links_ ? &numbered_ranges_ : nullptr);
  const std::size_t on_left = ports.size();
  init_positions(graph, right, ports, PortSide::WEST, false, false);
  // Without the port copy the shape stays `Unknown`, and the pair is counted by the general sweep
  // each time.
  if (shape == PairShape::Unknown && links_) shape = numbered_pair_closed(on_left) ? PairShape::Closed : PairShape::Open;
  if (shape == PairShape::Closed && links_) return clamp_count(count_closed_pair(on_left, ports.size() - on_left));
  new_tree(ports.size());
  return clamp_count(count_crossings_on_ports(graph, ports));
}

// A pair is closed when every far end of its numbered ports is itself numbered in this pass and
// lies in the opposite layer. Needs `numbered_` and the positions as `init_positions` has just
// left them.
bool CrossingsCounter::numbered_pair_closed(std::size_t left) const {
  const std::vector<std::int32_t>& positions = *positions_;
  const std::size_t n = numbered_.size();
  for (std::size_t k = 0; k < n; ++k) {
    for (const PortLinks::Far& far : links_->far_of(numbered_[k])) {
      const std::int32_t id = far.id;
      if (id < 0 || static_cast<std::size_t>(id) >= positions.size()) return false;
      const std::int32_t e = positions[static_cast<std::size_t>(id)];
      // The position array still holds numbers of other layers, so a value within range proves
      // nothing by itself. If a port elsewhere kept position 4, `numbered_[4]` names a different
      // port and the pair is open.
      if (e < 0 || static_cast<std::size_t>(e) >= n || numbered_[static_cast<std::size_t>(e)] != far.port) return false;
      // Both ends on one side mean an edge within a layer. With three left ports, k = 1 and e = 2
      // are both below 3, so the pair is open.
      if ((static_cast<std::size_t>(e) < left) == (k < left)) return false;
    }
  }
  return true;
}

// Walks the left ports top down and counts, for each edge, the earlier edges with a smaller right
// position, which is further down because the right layer is numbered bottom up. With two ports on
// each side, left 0 to right 0 and left 1 to right 1 run from top to bottom and from bottom to
// top. The second edge finds one smaller entry, so there is one crossing.
std::int64_t CrossingsCounter::count_closed_pair(std::size_t left, std::size_t right) {
  const std::vector<std::int32_t>& positions = *positions_;
  // A tree over the right ports alone: every entry is a right port.
  right_sums_.assign(right + 1, 0);
  std::int32_t* const sums = right_sums_.data();
  const auto offset = static_cast<std::int32_t>(left);
  std::int64_t crossings = 0;
  // The numbering listed each left port's far ends.
  if (numbered_ranges_.size() != left) throw InternalError("closed pair counted without its left ports' far ends");
  const PortLinks::Far* const far_ends = links_->far.data();
  const auto ends_of = [&](std::size_t k) {
    return std::span<const PortLinks::Far>(far_ends + numbered_ranges_[k].first, far_ends + numbered_ranges_[k].second);
  };
  for (std::size_t k = 0; k < left; ++k) {
    // The far ends are asked for ahead; their positions are those of right
    // ports, which the numbering has just written.
    if (k + 6 < left) __builtin_prefetch(far_ends + numbered_ranges_[k + 6].first);
    const std::span<const PortLinks::Far> ends = ends_of(k);
    for (const PortLinks::Far& far : ends) {
      // The pair is closed, so every far end is a numbered port.
      const std::int32_t e = positions[static_cast<std::size_t>(far.id)] - offset;
      if (e < 0 || static_cast<std::size_t>(e) >= right) throw InternalError("closed pair with an edge leaving it");
      // The edges of earlier left ports ending above this one's end.
      std::int64_t below = 0;
      // Sums the entries at right positions 0 to e - 1 by dropping the lowest set bit: e = 6 reads
      // slots 6 and 4. Position e is left out, so edges meeting at the same right port do not
      // count as crossing.
      for (std::size_t j = static_cast<std::size_t>(e); j > 0; j &= j - 1) below += sums[j];
      crossings += below;
    }
    // A port's own edges are entered after all of them are counted (their
    // ends read again: the positions are at hand).
    for (const PortLinks::Far& far : ends) {
      const auto e = static_cast<std::size_t>(positions[static_cast<std::size_t>(far.id)] - offset);
      // Slots are one-based, hence e + 1. For e = 2 the slots 3, 4 and 8 are raised, as far as the
      // tree reaches.
      for (std::size_t j = e + 1; j <= right; j += j & (~j + 1)) ++sums[j];
    }
  }
  return crossings;
}

// Also records how many ports each node has on the side, which `switch_nodes` needs. It must
// therefore run before two nodes of the layer are compared in both orders.
std::vector<LPortId> CrossingsCounter::init_port_positions_for_in_layer_crossings(const LGraph& graph,
                                                                                  const std::vector<LNodeId>& layer,
                                                                                  PortSide side) {
  std::vector<LPortId> ports;
  init_positions(graph, layer, ports, side, true, true);
  new_tree(ports.size());
  return ports;
}

std::int32_t CrossingsCounter::count_in_layer_crossings_on_side(const LGraph& graph, const std::vector<LNodeId>& layer,
                                                                PortSide side) {
  const std::vector<LPortId> ports = init_port_positions_for_in_layer_crossings(graph, layer, side);
  // The layer's nodes share its layer: an edge ends in it where its far
  // end's node is in it too.
  if (links_ && !ports.empty()) {
    // A listed port implies a node in the layer, so `front()` is valid here.
    return clamp_count(count_in_layer_crossings_on_linked_ports(ports, PortLinks::layer_key(graph.node(layer.front()).layer)));
  }
  return clamp_count(count_in_layer_crossings_on_ports(graph, ports));
}

// Sweeps ports in ascending position and needs the tree empty at the start. An edge is met at both
// ends but handled at its lower one: its upper end e is compared with the ends still open. Those
// started earlier, and one lying before e means a crossing. With edges 0-3 and 1-4, port 1 finds
// end 3 before 4 and counts one; with 0-3 and 1-2 nothing lies before 2.
std::int64_t CrossingsCounter::count_crossings_on_ports(const LGraph& graph, const std::vector<LPortId>& ports) {
  std::int64_t crossings = 0;
  if (links_) {
    const std::vector<std::int32_t>& positions = *positions_;
    const std::vector<std::int32_t>& ids = links_->ids;
    auto at = [&](std::int32_t id) {
      if (id < 0 || static_cast<std::size_t>(id) >= positions.size()) {
        throw InternalError("port id outside the port positions");
      }
      return positions[static_cast<std::size_t>(id)];
    };
    // The ports' links and far ends are asked for a few ports ahead: the
    // walk reads them one after the other and would wait for each.
    const std::size_t n = ports.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 8 < n) {
        const std::uint32_t ahead = ports[k + 8].value;
        __builtin_prefetch(&links_->first[ahead]);
        __builtin_prefetch(&ids[ahead]);
      }
      if (k + 4 < n) __builtin_prefetch(links_->far.data() + links_->first[ports[k + 4].value]);
      if (k + 2 < n) {
        for (const PortLinks::Far& far : links_->far_of(ports[k + 2])) {
          // A bad id is passed over here, as this is just a request ahead of time; `at` throws for
          // it when the port's turn comes.
          if (far.id >= 0 && static_cast<std::size_t>(far.id) < positions.size()) {
            __builtin_prefetch(&positions[static_cast<std::size_t>(far.id)]);
          }
        }
      }
      const LPortId port = ports[k];
      const std::int32_t p = at(ids[port.value]);
      // Edges ending at this port are closed before its own edges are looked at, since edges that
      // share a port do not cross there.
      tree_.remove_all(p);
      for (const PortLinks::Far& far : links_->far_of(port)) {
        const std::int32_t e = at(far.id);
        if (e > p) {
          crossings += tree_.rank(e);
          ends_.push_back(e);
        }
      }
      // Ends wait in `ends_` until the port's edges have all been counted, so edges of one port do
      // not cross each other. Draining it also leaves it empty for the next port.
      while (!ends_.empty()) {
        tree_.add(ends_.back());
        ends_.pop_back();
      }
    }
    return crossings;
  }
  for (const LPortId port : ports) {
    const std::int32_t p = position(graph, port);
    // The same sweep as above with graph records as the source; changes to one branch must be made
    // in the other for the counts to agree.
    tree_.remove_all(p);
    const LPort& record = graph.port(port);
    auto visit = [&](LEdgeId edge) {
      const std::int32_t e = position(graph, other_end(graph, edge, port));
      if (e > p) {
        crossings += tree_.rank(e);
        ends_.push_back(e);
      }
    };
    for (const LEdgeId edge : record.incoming) visit(edge);
    for (const LEdgeId edge : record.outgoing) visit(edge);
    while (!ends_.empty()) {
      tree_.add(ends_.back());
      ends_.pop_back();
    }
  }
  return crossings;
}

// The sweep for a single side of one layer. Edges within the layer are intervals as before, while
// an edge leaving the layer runs straight outwards and crosses each in-layer edge open at its
// port. `ports` must be in ascending position.
template <typename IdOf, typename EachFar>
std::int64_t CrossingsCounter::in_layer_crossings(const std::vector<LPortId>& ports, IdOf&& id_of, EachFar&& each_far) {
  std::int64_t crossings = 0;
  for (const LPortId port : ports) {
    const std::int32_t p = at_id(id_of(port));
    tree_.remove_all(p);
    std::int64_t between = 0;
    each_far(port, [&](bool in_layer, std::int32_t far_id) {
      // The position of a far end is looked up only for an edge within the layer. A port of
      // another layer has no number in this pass, and what the array holds for it belongs to an
      // earlier one.
      if (in_layer) {
        const std::int32_t e = at_id(far_id);
        if (e > p) {
          crossings += tree_.rank(e);
          ends_.push_back(e);
        }
      } else {
        ++between;
      }
    });
    // The port's own in-layer edges are not in the tree yet, so they are not counted against its
    // leaving edges. With one edge 0-3 open and two edges leaving at port 1, this adds 1 * 2 = 2.
    crossings += tree_.size() * between;
    while (!ends_.empty()) {
      tree_.add(ends_.back());
      ends_.pop_back();
    }
  }
  return crossings;
}

std::int64_t CrossingsCounter::count_in_layer_crossings_on_ports(const LGraph& graph,
                                                                 const std::vector<LPortId>& ports) {
  const auto id_of = [&](LPortId port) { return scratch_port_id(graph, links_, port); };
  return in_layer_crossings(ports, id_of, [&](LPortId port, auto&& visit) {
    const LPort& record = graph.port(port);
    for (const LEdgeId edge : record.incoming) visit(edge_ends_in_one_layer(graph, edge), id_of(other_end(graph, edge, port)));
    for (const LEdgeId edge : record.outgoing) visit(edge_ends_in_one_layer(graph, edge), id_of(other_end(graph, edge, port)));
  });
}

// `layer` must be a key made by `PortLinks::layer_key`, like those stored with the far ends.
// Comparing keys replaces the reads of both end nodes for each edge.
std::int64_t CrossingsCounter::count_in_layer_crossings_on_linked_ports(const std::vector<LPortId>& ports,
                                                                        std::uint32_t layer) {
  // The far ends as the port copy holds them (those of the incoming
  // edges, then the outgoing ones'), each with its layer and scratch id.
  const PortLinks& links = *links_;
  return in_layer_crossings(
      ports, [&](LPortId port) { return links.ids[port.value]; },
      [&](LPortId port, auto&& visit) {
        for (const PortLinks::Far& far : links.far_of(port)) visit(far.layer == layer, far.id);
      });
}

// Remembers a property in one number per id: 0 for not yet read, `unset` for read and absent,
// otherwise the node's value plus one, so node 7 is kept as 8. Once an id is known the property
// map is not asked again, so a later change of the property goes unnoticed.
std::optional<LNodeId> CrossingsCounter::node_property_once(IdTable<std::uint32_t>& table, std::uint32_t id,
                                                             const PropertyMap& properties,
                                                             const Property<LNodeId>& property) {
  std::uint32_t& known = table.at(id);
  if (known == 0) {
    const std::optional<LNodeId> value = properties.get_if_set(property);
    known = value ? value->value + 1 : unset;
  }
  return known == unset ? std::nullopt : std::optional<LNodeId>(LNodeId(known - 1));
}

std::optional<LNodeId> CrossingsCounter::port_dummy_of(const LGraph& graph, LPortId port) {
  return node_property_once(port_dummies_, port.value, graph.port(port).properties, ip::port_dummy);
}

// Gathers what the north/south count needs of a node once and answers from the table afterwards.
// The caller keeps pointers to these entries while it looks up further nodes, so the table must
// not move an entry when another one is reached.
const CrossingsCounter::NorthSouthNode& CrossingsCounter::north_south_node(const LGraph& graph, LNodeId node) {
  NorthSouthNode& known = north_south_nodes_.at(node.value);
  if (known.read) return known;
  known.read = true;
  const LNode& record = graph.node(node);
  const std::optional<LNodeId> unit = record.properties.get_if_set(ip::in_layer_layout_unit);
  if (unit) known.unit = unit->value + 1;
  known.type = record.node_type;
  if (known.type != NodeType::LONG_EDGE && known.type != NodeType::NORTH_SOUTH_PORT) return known;
  const std::span<const LPortId> west = linked_ports_on_side(graph, links_.get(), node, PortSide::WEST);
  const std::span<const LPortId> east = linked_ports_on_side(graph, links_.get(), node, PortSide::EAST);
  // With several ports on a side the facts cannot name them, so the node stays not `simple` and
  // its ports are read from the records during the count.
  if (west.size() > 1 || east.size() > 1) return known;
  // A long edge's dummy finds the far end of a port as the first other port
  // of its list, which is one port whatever the list's order only when
  // there are two.
  if (known.type == NodeType::LONG_EDGE && record.ports.size() != west.size() + east.size()) return known;
  known.simple = true;
  // A side without a port keeps its `no_port` mark, which the count tests before it uses the id or
  // the degree.
  if (!west.empty()) {
    known.west = west.front().value;
    known.west_id = scratch_port_id(graph, links_, west.front());
    known.west_degree = degree_of(graph, west.front());
  }
  if (!east.empty()) {
    known.east = east.front().value;
    known.east_id = scratch_port_id(graph, links_, east.front());
    known.east_degree = degree_of(graph, east.front());
  }
  return known;
}

// Numbers the layer's ports along a path that winds round each normal node, then sweeps them.
// Dummies give their west port at once and have the east one stacked; a normal node gives its
// north ports, releases the stack and then gives its south ports. For dummies D1 and D2 above a
// node with north ports n1 and n2 the order is D1 west, D2 west, n1, n2, D2 east, D1 east, which
// is 0 to 5.
std::int32_t CrossingsCounter::count_north_south_port_crossings_in_layer(const LGraph& graph,
                                                                         const std::vector<LNodeId>& layer) {
  std::vector<LPortId>& ports = north_south_ports_;
  std::vector<NorthSouthOwner>& owners = north_south_owners_;
  std::vector<NorthSouthOwner>& stack = north_south_stack_;
  ports.clear();
  owners.clear();
  stack.clear();
  // Each numbered port with its node, the node's type and what is known of
  // it, so that the count below reads no port or node record for them.
  auto number = [&](LPortId port, const NorthSouthOwner& owner) {
    set_position(graph, port, static_cast<std::int32_t>(ports.size()));
    ports.push_back(port);
    owners.push_back(owner);
  };
  // The same for a port whose scratch id is known.
  auto number_known = [&](std::uint32_t port, std::int32_t id, const NorthSouthOwner& owner) {
    if (id < 0 || static_cast<std::size_t>(id) >= positions_->size()) fail_port_id();
    (*positions_)[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(ports.size());
    ports.push_back(LPortId(port));
    owners.push_back(owner);
  };
  // Last in, first out: the dummies' west ports were numbered on the way down, and their east
  // ports follow on the way back up.
  auto empty_stack = [&] {
    while (!stack.empty()) {
      const NorthSouthOwner popped = stack.back();
      stack.pop_back();
      const NorthSouthNode& facts = *popped.facts;
      if (facts.simple && facts.east != NorthSouthNode::no_port) {
        number_known(facts.east, facts.east_id, popped);
        continue;
      }
      const std::span<const LPortId> east = linked_ports_on_side(graph, links_.get(), popped.node, PortSide::EAST);
      if (east.empty()) throw InternalError("north/south crossing count: stacked node without east port");
      number(east.front(), popped);
    }
  };
  auto has_dummy = [&](LPortId port) { return port_dummy_of(graph, port).has_value(); };
  std::optional<LNodeId> last_unit;
  for (const LNodeId node : layer) {
    const NorthSouthNode& facts = north_south_node(graph, node);
    const std::optional<LNodeId> unit =
        facts.unit == unset ? std::nullopt : std::optional<LNodeId>(LNodeId(facts.unit - 1));
    // A node of another layout unit begins a new winding, so east ports still stacked from the
    // previous unit are numbered first. Nodes without a unit neither release the stack nor change
    // the remembered unit.
    if (last_unit && node != *last_unit && unit && *unit != *last_unit) empty_stack();
    if (unit) last_unit = unit;
    const NorthSouthOwner owner{node, facts.type, &facts};
    if (facts.simple) {
      // A dummy of one WEST and one EAST port at most (see `NorthSouthNode`).
      if (facts.west != NorthSouthNode::no_port) number_known(facts.west, facts.west_id, owner);
      if (facts.east != NorthSouthNode::no_port) stack.push_back(owner);
      continue;
    }
    switch (owner.type) {
      case NodeType::NORTH_SOUTH_PORT: {
        const std::span<const LPortId> west = linked_ports_on_side(graph, links_.get(), node, PortSide::WEST);
        if (!west.empty()) number(west.front(), owner);
        if (!linked_ports_on_side(graph, links_.get(), node, PortSide::EAST).empty()) stack.push_back(owner);
        break;
      }
      case NodeType::LONG_EDGE:
        for (const LPortId port : linked_ports_on_side(graph, links_.get(), node, PortSide::WEST)) number(port, owner);
        for (std::size_t k = linked_ports_on_side(graph, links_.get(), node, PortSide::EAST).size(); k > 0; --k) {
          stack.push_back(owner);
        }
        break;
      case NodeType::NORMAL:
        // A port without a dummy has no vertical edge piece to count in this layer and gets no
        // position. The numbered ones must have a dummy, which the count below insists on.
        for (const LPortId port : linked_ports_on_side(graph, links_.get(), node, PortSide::NORTH)) {
          if (has_dummy(port)) number(port, owner);
        }
        empty_stack();
        for (const LPortId port : linked_ports_on_side(graph, links_.get(), node, PortSide::SOUTH)) {
          if (has_dummy(port)) number(port, owner);
        }
        break;
      default: break;
    }
  }
  // Dummies after the last normal node have no later node to release them, so their east ports are
  // numbered here.
  empty_stack();
  new_tree(ports.size());

  std::int64_t crossings = 0;
  std::vector<std::pair<LPortId, std::int64_t>>& targets = north_south_targets_;
  for (std::size_t k = 0; k < ports.size(); ++k) {
    const LPortId port = ports[k];
    const NorthSouthOwner& owner = owners[k];
    if (owner.type == NodeType::LONG_EDGE && owner.facts->simple) {
      // The port is one of the dummy's two (see `NorthSouthNode`), the
      // other its one target, both known by their scratch ids.
      const NorthSouthNode& facts = *owner.facts;
      const bool west = facts.west == port.value;
      const std::int32_t p = at_id(west ? facts.west_id : facts.east_id);
      tree_.remove_all(p);
      // A dummy with a port on one side only has nothing to connect to; closing the edges that end
      // at it is all there is to do.
      if ((west ? facts.east : facts.west) == NorthSouthNode::no_port) continue;
      const std::int32_t e = at_id(west ? facts.east_id : facts.west_id);
      if (e > p) {
        // The partner port's degree stands for the number of edges running through it: a degree of
        // 3 with two open ends before e adds 6. There is a single target, so it enters the tree
        // directly without waiting in `ends_`.
        crossings += static_cast<std::int64_t>(west ? facts.east_degree : facts.west_degree) * tree_.rank(e);
        tree_.add(e);
      }
      continue;
    }
    const std::int32_t p = position(graph, port);
    tree_.remove_all(p);
    targets.clear();
    switch (owner.type) {
      case NodeType::NORMAL: {
        const std::optional<LNodeId> dummy = port_dummy_of(graph, port);
        if (!dummy) throw InternalError("port dummy expected");
        // From the node's port the piece leads to the ports of its dummy, each weighted by its own
        // number of edges.
        for (const LPortId dummy_port : graph.node(*dummy).ports) targets.emplace_back(dummy_port, degree_of(graph, dummy_port));
        break;
      }
      case NodeType::LONG_EDGE: {
        // A dummy of more ports (the others are counted above).
        for (const LPortId other : graph.node(owner.node).ports) {
          if (other == port) continue;
          targets.emplace_back(other, degree_of(graph, other));
          break;
        }
        break;
      }
      case NodeType::NORTH_SOUTH_PORT: {
        // The origin is kept as port value plus one, with 0 for not yet read, so the record is
        // consulted once per port.
        std::uint32_t& known = origin_ports_.at(port.value);
        if (known == 0) {
          const std::optional<Origin>& origin = graph.port(port).origin;
          const LPortId* origin_port = origin ? std::get_if<LPortId>(&*origin) : nullptr;
          if (origin_port == nullptr) {
            throw InternalError("expected LPort origin on north/south dummy port, got " + optional_origin_text(origin));
          }
          known = origin_port->value + 1;
        }
        // The target is the port the dummy stems from, but the weight is the degree of the dummy's
        // port. The case for normal nodes uses that same degree, so the piece weighs the same from
        // whichever end it is met first.
        targets.emplace_back(LPortId(known - 1), degree_of(graph, port));
        break;
      }
      default: break;
    }
    // Pieces are counted at their lower end, as in the other sweeps, and entered after all targets
    // of the port have been counted.
    for (const auto& [target, weight] : targets) {
      const std::int32_t e = position(graph, target);
      if (e > p) {
        crossings += weight * tree_.rank(e);
        ends_.push_back(e);
      }
    }
    while (!ends_.empty()) {
      tree_.add(ends_.back());
      ends_.pop_back();
    }
  }
  return clamp_count(crossings);
}

// The sweep needs ascending positions and must visit a port once. `std::unique` compares
// neighbours only, so the sort has to come first.
void CrossingsCounter::sort_unique(const LGraph& graph, std::vector<LPortId>& ports) const {
  // Stable, so of the ports sharing a position the one listed first stays.
  sort_by_position(graph, ports);
  const auto last = std::unique(ports.begin(), ports.end(), [&](LPortId a, LPortId b) {
    return position(graph, a) == position(graph, b);
  });
  ports.erase(last, ports.end());
}

void CrossingsCounter::sort_by_position(const LGraph& graph, std::vector<LPortId>& ports) const {
  std::stable_sort(ports.begin(), ports.end(),
                   [&](LPortId a, LPortId b) { return position(graph, a) < position(graph, b); });
}

// Compares two ports in their present and their swapped order, using a list of just these ports
// and their far ends. Positions must have been set beforehand. They are swapped for the second
// count and restored at the end, so the caller finds them as they were.
std::pair<std::int32_t, std::int32_t> CrossingsCounter::count_crossings_between_ports_in_both_orders(
    const LGraph& graph, LPortId upper, LPortId lower) {
  std::vector<LPortId>& ports = listed_;
  ports.clear();
  for (const LPortId port : {upper, lower}) {
    ports.push_back(port);
    const LPort& record = graph.port(port);
    for (const LEdgeId edge : record.incoming) {
      const LPortId far = other_end(graph, edge, port);
      // The far end of an edge looping back to the port is the port itself, which is listed
      // already.
      if (far != port) ports.push_back(far);
    }
    for (const LEdgeId edge : record.outgoing) {
      const LPortId far = other_end(graph, edge, port);
      if (far != port) ports.push_back(far);
    }
  }
  sort_unique(graph, ports);
  const std::int64_t upper_lower = count_crossings_on_ports(graph, ports);
  tree_.clear();
  switch_ports(graph, upper, lower);
  // After the swap the list is out of order. Sorting is enough: exchanging two positions creates
  // no new duplicates.
  sort_by_position(graph, ports);
  const std::int64_t lower_upper = count_crossings_on_ports(graph, ports);
  tree_.clear();
  // Exchanging the two positions a second time restores them.
  switch_ports(graph, lower, upper);
  return {clamp_count(upper_lower), clamp_count(lower_upper)};
}

// The same comparison for two nodes of a layer, for edges at one side. It relies on the positions
// and port counts left by `init_port_positions_for_in_layer_crossings` for that side, and puts the
// positions back before returning.
std::pair<std::int32_t, std::int32_t> CrossingsCounter::count_in_layer_crossings_between_nodes_in_both_orders(
    const LGraph& graph, LNodeId upper, LNodeId lower, PortSide side) {
  std::vector<LPortId>& ports = listed_;
  ports.clear();
  for (const LNodeId node : {upper, lower}) {
    for (const LPortId port : ports_top_down(graph, node, side)) {
      const LPort& record = graph.port(port);
      auto visit = [&](LEdgeId edge) {
        // A loop at a single node is not a reason to list its port.
        if (graph.edge_source_node(edge) == graph.edge_target_node(edge)) return;
        // The port is listed once per edge; `sort_unique` reduces this to one entry.
        ports.push_back(port);
        // A far end in the same layer must be swept too, so that the edge is taken out of the tree
        // when its end is reached.
        if (edge_ends_in_one_layer(graph, edge)) ports.push_back(other_end(graph, edge, port));
      };
      for (const LEdgeId edge : record.incoming) visit(edge);
      for (const LEdgeId edge : record.outgoing) visit(edge);
    }
  }
  sort_unique(graph, ports);
  const std::int64_t upper_lower = count_in_layer_crossings_on_ports(graph, ports);
  switch_nodes(graph, upper, lower, side);
  tree_.clear();
  sort_by_position(graph, ports);
  const std::int64_t lower_upper = count_in_layer_crossings_on_ports(graph, ports);
  switch_nodes(graph, lower, upper, side);
  tree_.clear();
  return {clamp_count(upper_lower), clamp_count(lower_upper)};
}

// The first position has to be saved before it is overwritten. The exchange is symmetric, so a
// second call undoes the first.
void CrossingsCounter::switch_ports(const LGraph& graph, LPortId a, LPortId b) {
  const std::int32_t pa = position(graph, a);
  set_position(graph, a, position(graph, b));
  set_position(graph, b, pa);
}

// Exchanges the position blocks of two neighbouring nodes: the upper one's ports move on by the
// lower one's port count and the reverse. With the upper at 4 and 5 and the lower at 6, 7 and 8,
// they become 7 and 8, and 4, 5 and 6. The nodes must be adjacent in the numbering, or the shifted
// blocks would land on positions of nodes between them.
void CrossingsCounter::switch_nodes(const LGraph& graph, LNodeId was_upper, LNodeId was_lower, PortSide side) {
  if (side == PortSide::UNDEFINED) return;
  auto cardinality = [&](LNodeId node) {
    const std::int32_t id = graph.node(node).id;
    if (id < 0 || static_cast<std::size_t>(id) >= cardinalities_.size()) throw InternalError("node id outside its layer");
    return cardinalities_[static_cast<std::size_t>(id)];
  };
  const std::int32_t below = cardinality(was_lower);
  const std::int32_t above = cardinality(was_upper);
  for (const LPortId port : graph.ports_on_side_view(was_upper, side)) set_position(graph, port, position(graph, port) + below);
  for (const LPortId port : graph.ports_on_side_view(was_lower, side)) set_position(graph, port, position(graph, port) - above);
}

// ---- AllCrossingsCounter --------------------------------------------------

void AllCrossingsCounter::init_after_traversal() {
  // One slot per port, owned jointly so that the counters made here and in `use_port_links` work
  // on the same array.
  positions_ = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(port_count_), 0);
  counter_ = std::make_unique<CrossingsCounter>(positions_);
  hyperedges_ = std::make_unique<HyperedgeCrossingsCounter>();
}

// Replaces both counters by ones that read the port copy, keeping the position array. Facts the
// old `CrossingsCounter` remembered go with it.
void AllCrossingsCounter::use_port_links(PortLinksRef links) {
  if (!positions_) throw InternalError("port links given before the counter was set up");
  // The reference is copied here and moved on the next line; the other way round the first counter
  // would be left without links.
  counter_ = std::make_unique<CrossingsCounter>(positions_, links);
  hyperedges_ = std::make_unique<HyperedgeCrossingsCounter>(std::move(links));
}

// Adds up the crossings of each neighbouring pair of layers, the in-layer edges and the
// north/south ports. The result is exact unless the count stopped early; then it is a partial sum
// that has already reached `limit`.
std::int32_t AllCrossingsCounter::count_all_crossings(const LGraph& graph, const NodeOrder& order,
                                                      std::int32_t limit) {
  if (order.empty()) return 0;
  if (!counter_) throw InternalError("crossings counted before the counter was set up");
  CrossingsCounter& counter = *counter_;
  // Shapes are kept per neighbouring pair across counts. A different number of layers makes them
  // meaningless, so they are worked out anew. The early return for an empty order keeps the
  // subtraction from wrapping.
  if (shapes_.size() != order.size() - 1) {
    shapes_.assign(order.size() - 1, CrossingsCounter::PairShape::Unknown);
    all_closed_ = false;
  }
  // Only a count whose every part reads its own positions may stop early.
  const bool may_stop = all_closed_;
  // The outer sides of the first and last layer face no other layer, so their in-layer edges
  // belong to no pair and are added here.
  std::int64_t total = counter.count_in_layer_crossings_on_side(graph, order.front(), PortSide::WEST);
  total += counter.count_in_layer_crossings_on_side(graph, order.back(), PortSide::EAST);
  bool closed = order.size() > 1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size()) {
      if (hyperedges_east_of_.at(i)) {
        closed = false;
        total += hyperedges_->count(graph, *positions_, order[i], order[i + 1]);
        // The hyperedge counter covers the edges between the two layers, so in-layer edges on the
        // facing sides are added separately. The other branch needs no such step, because its
        // sweep includes them.
        total += counter.count_in_layer_crossings_on_side(graph, order[i], PortSide::EAST);
        total += counter.count_in_layer_crossings_on_side(graph, order[i + 1], PortSide::WEST);
      } else {
        total += counter.count_crossings_between_layers(graph, order[i], order[i + 1], shapes_[i]);
        if (shapes_[i] != CrossingsCounter::PairShape::Closed) closed = false;
      }
    }
    if (north_south_ports_.at(i)) {
      closed = false;
      total += counter.count_north_south_port_crossings_in_layer(graph, order[i]);
    }
    // The parts still to come cannot lower the total, so at the limit the answer is settled. With
    // a limit of 10 and sums of 4, 7 and 11, the third layer ends the count with 11.
    if (may_stop && total >= limit) return clamp_count(total);
  }
  // Set after a complete count only; an early return leaves the flag true, as it had to be for
  // stopping.
  all_closed_ = closed;
  return clamp_count(total);
}

}  // namespace velmar::lyrix
