// The compaction graph of a routed layered drawing and the write-back of
// the compacted positions.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "compaction/layered_compaction.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::compaction {

namespace ip = internal_property;
namespace op = option_property;

namespace {

bool nearly_equal(double a, double b) { return fuzzy_compare(a, b) == 0; }

bool port_has_edges(const LPort& port) { return !port.incoming.empty() || !port.outgoing.empty(); }

bool node_has_edges(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    if (port_has_edges(graph.port(port))) return true;
  }
  return false;
}

// The entries of the edge's junction points at (nearly) the given x.
std::vector<EdgePointRef> junction_points_at(const KVectorChain* junctions, LEdgeId edge, double x) {
  // Indexes are kept instead of copies of the points, because apply_layout reads the chain again
  // and shifts the entry by its index; the chain must therefore keep its order in between. An edge
  // without junction points gives an empty list.
  std::vector<EdgePointRef> found;
  if (junctions == nullptr) return found;
  for (std::size_t i = 0; i < junctions->points.size(); ++i) {
    if (nearly_equal(junctions->points[i].x, x)) found.push_back({i, edge});
  }
  return found;
}

LNodeId node_of_port(const LGraph& graph, std::optional<LPortId> port) {
  if (!port) throw InternalError("edge without source or target port");
  const std::optional<LNodeId> node = graph.port(*port).node;
  if (!node) throw InternalError("port without node");
  return *node;
}

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Absorbs a segment that lies on the same line: the box becomes the union of both, and edges,
// bends, spline pieces and junction points are gathered here so that one shift of the resulting
// CNode moves them all. The index names the absorbed segment in segments_, so that
// create_segment_cnode can map it to the same CNode.
void VerticalEdgeSegment::join(const VerticalEdgeSegment& other, std::size_t index) {
  append(edges, other.edges);
  append(affected_bends, other.affected_bends);
  append(affected_spline_segments, other.affected_spline_segments);
  append(affected_junction_points, other.affected_junction_points);
  append(following, other.following);
  append(attached_cnodes, other.attached_cnodes);
  const double x = min_ignoring_nan(hitbox.x, other.hitbox.x);
  const double y = min_ignoring_nan(hitbox.y, other.hitbox.y);
  // Right and bottom come from both old boxes before hitbox is overwritten. For y 10 with height
  // 20 and y 25 with height 15 the bottom is max(30, 40) = 40, and the union starts at 10 with
  // height 30.
  const double right = max_ignoring_nan(hitbox.x + hitbox.width, other.hitbox.x + other.hitbox.width);
  const double bottom = max_ignoring_nan(hitbox.y + hitbox.height, other.hitbox.y + other.hitbox.height);
  hitbox = {x, y, right - x, bottom - y};
  touches_node.left = touches_node.left || other.touches_node.left;
  touches_node.right = touches_node.right || other.touches_node.right;
  touches_node.up = touches_node.up || other.touches_node.up;
  touches_node.down = touches_node.down || other.touches_node.down;
  if (!port) port = other.port;
  append(joined, other.joined);
  joined.push_back(index);
}

std::optional<std::size_t> CompactionTransformer::cnode_of(LNodeId node) const {
  const auto found = node_cnodes_.find(node.value);
  if (found == node_cnodes_.end()) return std::nullopt;
  return found->second;
}

void CompactionTransformer::set_lock(std::size_t cnode, DirectionFlags flags) {
  if (locks_.size() <= cnode) locks_.resize(cnode + 1);
  locks_[cnode] = flags;
}

// Builds the boxes in three stages: nodes first, since the route pieces refer to their CNodes and
// hitboxes; then the vertical pieces of the routes as raw segments; last the merge of segments
// into CNodes. The members filled on the way are what apply_layout needs to carry the new
// positions back, so the two calls belong together.
common::Result<CGraph, LayoutError> CompactionTransformer::transform(LGraph& graph, LGraphId id) {
  graph_ = id;
  LayeredGraph& lgraph = graph.graph(id);
  edge_routing_ = lgraph.properties.get(op::edge_routing_layered);
  spline_store_.reset();
  if (edge_routing_ != EdgeRouting::ORTHOGONAL && edge_routing_ != EdgeRouting::SPLINES) {
    return LayoutError("Compaction not supported for " + std::string(enum_name(edge_routing_)) + " edges.");
  }
  if (edge_routing_ == EdgeRouting::SPLINES) spline_store_ = lgraph.properties.get_if_set(ip::splines_segment_store_rs);

  bool any_edge = false;
  for (std::size_t i = 0; i < lgraph.layers.size(); ++i) {
    Layer& layer = graph.layer(lgraph.layers[i]);
    layer.id = static_cast<std::int32_t>(i);
    // The search for an edge ends here, but the loop goes on, because the remaining layers still
    // need their id.
    if (any_edge) continue;
    for (const LNodeId node : layer.nodes) {
      if (node_has_edges(graph, node)) {
        any_edge = true;
        break;
      }
    }
  }
  CGraph cgraph;
  cgraph.supported_directions = {Direction::UNDEFINED, Direction::LEFT, Direction::RIGHT};
  // Vertical moves are offered only for a drawing without edges: the route write-back shifts
  // bends, spline boxes and junction points in x alone and could not follow a node moved up or
  // down.
  if (!any_edge) {
    cgraph.supported_directions.push_back(Direction::UP);
    cgraph.supported_directions.push_back(Direction::DOWN);
  }
  comment_offsets_.clear();
  segment_cnodes_.clear();
  segments_.clear();
  locks_.clear();
  node_cnodes_.clear();

  // Nodes, each with a group of its own; a comment box with edges follows
  // the node at the other end of its first edge.
  for (const LayerId layer : lgraph.layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      const LNode& record = graph.node(node);
      if (record.properties.get(op::comment_box) && node_has_edges(graph, node)) {
        std::optional<LEdgeId> first;
        for (const LPortId port : record.ports) {
          const LPort& p = graph.port(port);
          if (!p.incoming.empty()) {
            first = p.incoming.front();
          } else if (!p.outgoing.empty()) {
            first = p.outgoing.front();
          }
          if (first) break;
        }
        LNodeId anchor = node_of_port(graph, graph.edge(*first).source);
        // For an edge that starts at the comment itself, the other end is the target. The offset
        // is then the plain difference of the positions: a comment at (30, 5) with its anchor at
        // (20, 15) keeps (10, -10), and apply_layout adds it to the anchor's new place.
        if (anchor == node) anchor = node_of_port(graph, graph.edge(*first).target);
        const KVector& at = graph.node(anchor).position;
        comment_offsets_.push_back({node, anchor, {record.position.x - at.x, record.position.y - at.y}});
        continue;
      }
      const std::size_t index = cgraph.nodes.size();
      CNode& cnode = cgraph.nodes.emplace_back();
      cnode.origin = OriginKind::node;
      cnode.origin_index = node.value;
      // The box covers the margins too, so that they take part in compaction. A node at x 40 with
      // width 30 and margins of 5 on both sides gives x 35 and width 40; apply_layout adds the
      // left margin back.
      cnode.hitbox = {record.position.x - record.margin.left, record.position.y - record.margin.top,
                      record.size.x + record.margin.left + record.margin.right,
                      record.size.y + record.margin.top + record.margin.bottom};
      cgraph.groups.emplace_back();
      join_group(cgraph, cgraph.groups.size() - 1, index);
      std::int64_t incoming = 0;
      std::int64_t outgoing = 0;
      for (const LPortId port : record.ports) {
        incoming += static_cast<std::int64_t>(graph.port(port).incoming.size());
        outgoing += static_cast<std::int64_t>(graph.port(port).outgoing.size());
      }
      // A node with more incoming than outgoing edges is locked to the right, one with more
      // outgoing edges to the left. With 3 incoming and 1 outgoing the difference is 2 and
      // lock.right is set; a balanced node and an external port get neither flag.
      const std::int64_t difference = incoming - outgoing;
      DirectionFlags lock;
      if (record.node_type != NodeType::EXTERNAL_PORT) {
        lock.left = difference < 0;
        lock.right = difference > 0;
      }
      set_lock(index, lock);
      node_cnodes_.emplace(node.value, index);
    }
  }

  // The vertical pieces of the routes.
  if (edge_routing_ == EdgeRouting::ORTHOGONAL) {
    // Adds the piece between a bend and the border of its node for a port on the north or south
    // side, attached to the node's CNode so that both end up in one group. With a box from y 20 to
    // 60, a north port and a bend at y 5, the piece runs from 5 to 20; a south port with a bend at
    // 75 gives 60 to 75.
    const auto port_segment = [&](LEdgeId edge, LPortId port, const KVector& point, std::size_t bend,
                                  std::size_t cnode, const KVectorChain* junctions) {
      const PortSide side = graph.port(port).side;
      if (side != PortSide::NORTH && side != PortSide::SOUTH) return;
      const DlkRectangle& box = cgraph.nodes[cnode].hitbox;
      const double end = side == PortSide::NORTH ? box.y : box.y + box.height;
      VerticalEdgeSegment& segment = segments_.emplace_back();
      segment.hitbox = {point.x, std::min(point.y, end), 0.0, std::abs(point.y - end)};
      segment.attached_cnodes = {cnode};
      segment.edges = {edge};
      segment.affected_bends = {{bend, edge}};
      segment.affected_junction_points = junction_points_at(junctions, edge, point.x);
      segment.port = port;
      if (side == PortSide::NORTH) {
        segment.touches_node.down = true;
      } else {
        segment.touches_node.up = true;
      }
    };
    // Flags of a piece's end beside a node's box: above it marks the lower
    // end, below it the upper end, beside it both.
    const auto mark_end = [&](VerticalEdgeSegment& segment, double y, const DlkRectangle& box) {
      // The comparisons are strict, so an end exactly on the border counts as beside the box. For
      // a box from 20 to 60, y 10 sets down, 70 sets up, and 20 or 40 sets both.
      if (y < box.y) {
        segment.touches_node.down = true;
      } else if (y > box.y + box.height) {
        segment.touches_node.up = true;
      } else {
        segment.touches_node.down = true;
        segment.touches_node.up = true;
      }
    };
    for (const LayerId layer : lgraph.layers) {
      for (const LNodeId node : graph.layer(layer).nodes) {
        const std::optional<std::size_t> own = cnode_of(node);
        if (!own) continue;
        for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
          const LEdge& record = graph.edge(edge);
          const std::vector<KVector>& bends = record.bend_points.points;
          if (bends.empty()) continue;
          const std::optional<KVectorChain> junctions = record.properties.get_if_set(op::junction_points);
          const KVectorChain* points = junctions ? &*junctions : nullptr;
          if (!record.source) throw InternalError("edge without source port");
          port_segment(edge, *record.source, bends.front(), 0, *own, points);
          std::optional<std::size_t> last_piece;
          for (std::size_t i = 1; i < bends.size(); ++i) {
            const KVector& q = bends[i - 1];
            const KVector& r = bends[i];
            // A level run separates two vertical pieces and makes none itself. The bends (10, 0),
            // (10, 30), (50, 30) give one piece at x 10 from 0 to 30 that carries bends 0 and 1;
            // the run from 10 to 50 changes its length as those bends move.
            if (nearly_equal(q.y, r.y)) continue;
            const std::size_t index = segments_.size();
            VerticalEdgeSegment& segment = segments_.emplace_back();
            segment.hitbox = {std::min(q.x, r.x), std::min(q.y, r.y), std::abs(q.x - r.x), std::abs(q.y - r.y)};
            segment.edges = {edge};
            segment.affected_bends = {{i - 1, edge}, {i, edge}};
            segment.affected_junction_points = junction_points_at(points, edge, q.x);
            // The first piece is judged by its far bend against the source's box, and the last
            // piece by the final bend of the route against the target's. A route with a single
            // vertical piece gets the flags of both.
            if (!last_piece) mark_end(segment, r.y, cgraph.nodes[*own].hitbox);
            last_piece = index;
          }
          if (last_piece) {
            // A target without CNode (a comment box that follows its
            // anchor) leaves the flags as they are.
            const LNodeId target = node_of_port(graph, record.target);
            if (const std::optional<std::size_t> other = cnode_of(target)) {
              mark_end(segments_[*last_piece], bends.back().y, cgraph.nodes[*other].hitbox);
            }
          }
        }
        // From the target's side just the piece at its port is added. The pieces between the bends
        // are made from the source's side, and making them again would shift their bends twice.
        for (const LEdgeId edge : graph.node_incoming_edges(node)) {
          const LEdge& record = graph.edge(edge);
          const std::vector<KVector>& bends = record.bend_points.points;
          if (bends.empty()) continue;
          const std::optional<KVectorChain> junctions = record.properties.get_if_set(op::junction_points);
          if (!record.target) throw InternalError("edge without target port");
          port_segment(edge, *record.target, bends.back(), bends.size() - 1, *own, junctions ? &*junctions : nullptr);
        }
      }
    }
  } else {
    for (const LayerId layer : lgraph.layers) {
      for (const LNodeId node : graph.layer(layer).nodes) {
        for (const LPortId port : graph.node(node).ports) {
          for (const LEdgeId edge : graph.port(port).outgoing) {
            const std::optional<std::vector<std::int32_t>> route = graph.edge(edge).properties.get_if_set(ip::splines_route_start);
            if (!route) continue;
            // Links the curved pieces of a route in order. Straight pieces are left out without
            // breaking the chain: for curved, straight, curved the first curved piece gets the
            // third as its follower. The room of the straight ones is worked out in
            // spread_straight_segments after compaction.
            std::optional<std::size_t> previous;
            for (const std::int32_t entry : *route) {
              if (!spline_store_) throw InternalError("spline store present");
              const SplineSegment& piece = spline_store_->segments.at(static_cast<std::size_t>(entry));
              if (piece.is_straight) continue;
              if (piece.edges.empty()) throw InternalError("spline segment without edges");
              const LEdgeId first = piece.edges.front();
              const DlkRectangle& box = piece.bounding_box;
              const std::size_t index = segments_.size();
              VerticalEdgeSegment& segment = segments_.emplace_back();
              // The box is brought to a non-negative size: x 50 with width -20 becomes x 30 with
              // width 20. The sort and the merge take x and y for the upper left corner.
              segment.hitbox = {std::min(box.x, box.x + box.width), std::min(box.y, box.y + box.height),
                                std::abs(box.width), std::abs(box.height)};
              segment.edges = {first};
              segment.affected_spline_segments = {static_cast<std::size_t>(entry)};
              const std::optional<KVectorChain> junctions = graph.edge(first).properties.get_if_set(op::junction_points);
              segment.affected_junction_points = junction_points_at(junctions ? &*junctions : nullptr, first, segment.hitbox.x);
              if (previous) segments_[*previous].following.push_back(index);
              previous = index;
            }
          }
        }
      }
    }
  }

  // Pieces on one line (within 1e-4) that overlap or touch become one box.
  std::vector<std::size_t> order(segments_.size());
  // Indexes are sorted rather than the segments, because following and joined hold positions in
  // segments_ that must stay valid.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  java_sort(order, [&](std::size_t a, std::size_t b) {
    const DlkRectangle& p = segments_[a].hitbox;
    const DlkRectangle& q = segments_[b].hitbox;
    // Ties in x within the tolerance are not transitive: 0, 0.00008 and 0.00016 tie in
    // neighbouring pairs, yet the first lies before the third. std::sort requires ties to be
    // transitive, so this comparison must not be handed to it.
    if (const int by_x = fuzzy_compare(p.x, q.x); by_x != 0) return by_x;
    if (p.y < q.y) return -1;
    if (p.y > q.y) return 1;
    return 0;
  });
  if (!order.empty()) {
    std::size_t current = order.front();
    for (std::size_t k = 1; k < order.size(); ++k) {
      const std::size_t next = order[k];
      const DlkRectangle& c = segments_[current].hitbox;
      const DlkRectangle& n = segments_[next].hitbox;
      // The sweep grows one box until a piece no longer fits. Pieces from y 0 to 10 and from 10 to
      // 15 touch and become 0 to 15; one starting at 16 then closes the box and opens the next.
      // Sorting by y within a line makes it enough to compare with the current box.
      if (nearly_equal(c.x, n.x) && fuzzy_compare(n.y, c.y + c.height) <= 0 &&
          fuzzy_compare(c.y, n.y + n.height) <= 0) {
        segments_[current].join(segments_[next], next);
      } else {
        create_segment_cnode(graph, cgraph, current);
        current = next;
      }
    }
    create_segment_cnode(graph, cgraph, current);
  }
  for (std::size_t l = 0; l < segments_.size(); ++l) {
    if (l >= segment_cnodes_.size() || !segment_cnodes_[l]) continue;
    for (const std::size_t f : segments_[l].following) {
      if (f < segment_cnodes_.size() && segment_cnodes_[f]) {
        cgraph.predefined_horizontal.emplace_back(*segment_cnodes_[l], *segment_cnodes_[f]);
      }
    }
  }
  return cgraph;
}

void CompactionTransformer::create_segment_cnode(const LGraph& graph, CGraph& cgraph, std::size_t segment) {
  const VerticalEdgeSegment& piece = segments_[segment];
  const std::size_t index = cgraph.nodes.size();
  CNode& cnode = cgraph.nodes.emplace_back();
  cnode.origin = OriginKind::segment;
  cnode.origin_index = static_cast<std::uint32_t>(segment);
  cnode.hitbox = piece.hitbox;
  if (!piece.attached_cnodes.empty()) {
    const std::optional<std::size_t> group = cgraph.nodes.at(piece.attached_cnodes.front()).group;
    if (!group) throw InternalError("attached CNode without group");
    join_group(cgraph, *group, index);
  }
  // The side with more distinct ports at the ends keeps the piece.
  std::vector<std::uint32_t> sources;
  std::vector<std::uint32_t> targets;
  for (const LEdgeId edge : piece.edges) {
    const LEdge& record = graph.edge(edge);
    if (record.source) sources.push_back(record.source->value);
    if (record.target) targets.push_back(record.target->value);
  }
  const auto distinct = [](std::vector<std::uint32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    return static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
  };
  const std::size_t s = distinct(sources);
  const std::size_t t = distinct(targets);
  DirectionFlags lock;
  // Three edges from one port to three targets give s 1 and t 3, which locks the piece to the
  // left; three ports that meet in one lock it to the right. Equal counts set neither flag.
  lock.left = s < t;
  lock.right = s > t;
  set_lock(index, lock);
  if (segment_cnodes_.size() < segments_.size()) segment_cnodes_.resize(segments_.size());
  for (const std::size_t joined : piece.joined) segment_cnodes_.at(joined) = index;
  segment_cnodes_[segment] = index;
}

// Gives the bound that a node sets for a straight piece: the right edge of a source or the left
// edge of a target, taken from the hitbox and so including the margin. A node without a CNode,
// such as a comment box that follows its anchor, ends in an exception.
double CompactionTransformer::cnode_x_of(const std::vector<CNode>& nodes, std::optional<LNodeId> node,
                                         const char* what, bool right_side) const {
  if (!node) throw InternalError(what);
  const std::optional<std::size_t> cnode = cnode_of(*node);
  if (!cnode) throw InternalError(right_side ? "source node has CNode" : "target node has CNode");
  const DlkRectangle& box = nodes.at(*cnode).hitbox;
  return right_side ? box.x + box.width : box.x;
}

// Lays out the straight pieces of a route between two pieces that bound them. first and last are
// indexes in the store, start and end a half-open range of positions in the route. An initial or
// last piece that is itself straight is taken into the range, and the edge of its node serves as
// the bound instead.
void CompactionTransformer::spread_straight_segments(const std::vector<CNode>& nodes, std::size_t first,
                                                     std::size_t last, std::size_t start, std::size_t end,
                                                     const std::vector<std::int32_t>& route) {
  std::vector<SplineSegment>& pieces = spline_store_->segments;
  std::int64_t from = static_cast<std::int64_t>(start);
  std::int64_t to = static_cast<std::int64_t>(end);
  double left = 0.0;
  const SplineSegment& head = pieces.at(first);
  if (head.initial_segment && head.is_straight) {
    left = cnode_x_of(nodes, head.source_node, "initial segment has source node", true);
    --from;
  } else {
    left = head.bounding_box.x + head.bounding_box.width;
  }
  double right = 0.0;
  const SplineSegment& tail = pieces.at(last);
  if (tail.last_segment && tail.is_straight) {
    right = cnode_x_of(nodes, tail.target_node, "last segment has target node", false);
    ++to;
  } else {
    right = tail.bounding_box.x;
  }
  if (from >= to) return;
  // The straight pieces run along one row between the two bounds: they
  // share the room between them in equal parts, in route order, so none
  // reaches past a bound into the nodes beyond it.
  const std::int64_t count = to - from;
  // With bounds at 100 and 160 and two pieces, step is 30 and the pieces start at 100 and 130.
  const double step = (right - left) / static_cast<double>(count);
  for (std::int64_t p = from; p < to; ++p) {
    SplineSegment& piece = pieces.at(static_cast<std::size_t>(route.at(static_cast<std::size_t>(p))));
    piece.bounding_box.x = left + static_cast<double>(p - from) * step;
    piece.bounding_box.width = step;
  }
}

// Carries the compacted x positions back. It relies on the CNodes standing in the order in which
// transform made them, because their indexes serve as keys. Nodes go first, since comments are
// placed from the new position of their anchor, and the extent of the graph comes last.
void CompactionTransformer::apply_layout(LGraph& graph, const std::vector<CNode>& nodes) {
  const auto delta_of = [&](std::size_t cnode) { return nodes[cnode].hitbox.x - nodes[cnode].hitbox_before.x; };
  for (const CNode& cnode : nodes) {
    if (cnode.origin != OriginKind::node) continue;
    LNode& node = graph.node(LNodeId(cnode.origin_index));
    node.position.x = cnode.hitbox.x + node.margin.left;
  }
  for (const CommentOffset& comment : comment_offsets_) {
    const KVector at = graph.node(comment.anchor).position;
    graph.node(comment.comment).position = {at.x + comment.offset.x, at.y + comment.offset.y};
  }
  std::vector<bool> moved_pieces;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const CNode& cnode = nodes[i];
    if (cnode.origin != OriginKind::segment) continue;
    const double d = delta_of(i);
    const VerticalEdgeSegment& segment = segments_.at(cnode.origin_index);
    for (const EdgePointRef& bend : segment.affected_bends) graph.edge(bend.edge).bend_points.points.at(bend.index).x += d;
    if (spline_store_) {
      // A piece several routes share (a hyperedge's) is named once per
      // route: it moves once.
      for (const std::size_t piece : segment.affected_spline_segments) {
        if (piece >= moved_pieces.size()) moved_pieces.resize(piece + 1, false);
        if (moved_pieces[piece]) continue;
        moved_pieces[piece] = true;
        spline_store_->segments.at(piece).bounding_box.x += d;
      }
    }
    for (const EdgePointRef& junction : segment.affected_junction_points) {
      PropertyMap& properties = graph.edge(junction.edge).properties;
      std::optional<KVectorChain> chain = properties.get_if_set(op::junction_points);
      if (!chain) continue;
      chain->points.at(junction.index).x += d;
      properties.set(op::junction_points, std::move(*chain));
    }
  }
  // Self loops are visited by node id.
  std::vector<std::pair<std::uint32_t, std::size_t>> by_node_id(node_cnodes_.begin(), node_cnodes_.end());
  std::sort(by_node_id.begin(), by_node_id.end());
  // Both ends of a self loop lie on one node, so the shift of that node holds for the whole loop.
  // Edges between different nodes are skipped.
  const auto self_loops = [&](const auto& visit) {
    for (const auto& [id, cnode] : by_node_id) {
      const LNodeId node(id);
      for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
        const LEdge& record = graph.edge(edge);
        if (!record.source || !record.target) continue;
        const std::optional<LNodeId> from = graph.port(*record.source).node;
        const std::optional<LNodeId> to = graph.port(*record.target).node;
        if (from && to && *from == *to) visit(edge, delta_of(cnode));
      }
    }
  };
  if (edge_routing_ == EdgeRouting::SPLINES) {
    self_loops([&](LEdgeId edge, double d) {
      for (KVector& point : graph.edge(edge).bend_points.points) point.x += d;
    });
    const LayeredGraph& lgraph = graph.graph(graph_);
    for (const LayerId layer : lgraph.layers) {
      for (const LNodeId node : graph.layer(layer).nodes) {
        for (const LPortId port : graph.node(node).ports) {
          for (const LEdgeId edge : graph.port(port).outgoing) {
            const std::optional<std::vector<std::int32_t>> found = graph.edge(edge).properties.get_if_set(ip::splines_route_start);
            if (!found || found->empty()) continue;
            if (!spline_store_) throw InternalError("spline store present");
            const std::vector<std::int32_t>& route = *found;
            const std::size_t n = route.size();
            const auto at = [&](std::size_t i) { return static_cast<std::size_t>(route[i]); };
            const auto straight = [&](std::size_t i) { return spline_store_->segments.at(at(i)).is_straight; };
            if (n == 1) {
              // A lone piece is both bounds at once. With start 1 and end 0, a straight piece that
              // is initial and last widens the range to 0 up to 1 and spans from source to target;
              // a curved one leaves it empty.
              spread_straight_segments(nodes, at(0), at(0), 1, 0, route);
              continue;
            }
            std::size_t anchor = at(0);
            std::size_t i = 1;
            while (i < n) {
              const SplineSegment& a = spline_store_->segments.at(anchor);
              // A route whose first piece is straight but not initial has
              // no bound to spread from: it is left as it is.
              if (!a.initial_segment && a.is_straight) break;
              // Moves j just past the next curved piece or to the end of the route. For curved,
              // straight, straight, curved and i 1, j ends at 4, so the range from 1 up to 3 holds
              // the two straight pieces and position 3 is the bound.
              std::size_t j = i + 1;
              while (j < n && straight(j - 1)) ++j;
              const std::size_t last = at(j - 1);
              spread_straight_segments(nodes, anchor, last, i, j - 1, route);
              anchor = last;
              i = j;
            }
          }
        }
      }
    }
    graph.graph(graph_).properties.set(ip::splines_segment_store_rs, std::move(*spline_store_));
    // The content has been moved into the graph's properties, so the emptied store is dropped and
    // transform has to load it again before another write-back.
    spline_store_.reset();
  }
  self_loops([&](LEdgeId edge, double d) {
    for (const LLabelId label : graph.edge(edge).labels) graph.label(label).position.x += d;
  });

  KVector low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  KVector high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const CNode& cnode : nodes) {
    const DlkRectangle& box = cnode.hitbox;
    low = {min_ignoring_nan(low.x, box.x), min_ignoring_nan(low.y, box.y)};
    high = {max_ignoring_nan(high.x, box.x + box.width), max_ignoring_nan(high.y, box.y + box.height)};
  }
  // Without boxes (or with none finite) the graph keeps its size and offset.
  if (!std::isfinite(low.x) || !std::isfinite(low.y) || !std::isfinite(high.x) || !std::isfinite(high.y)) return;
  LayeredGraph& lgraph = graph.graph(graph_);
  // The boxes, margins included, give the new extent: with low (-15, 10) and high (85, 60) the
  // offset is (15, -10) and the size 100 by 50.
  lgraph.offset = {-low.x, -low.y};
  lgraph.size = {high.x - low.x, high.y - low.y};
  for (const CNode& cnode : nodes) {
    if (cnode.origin != OriginKind::node) continue;
    LNode& node = graph.node(LNodeId(cnode.origin_index));
    if (node.node_type != NodeType::EXTERNAL_PORT) continue;
    // External ports are set on the border once the extent is known, which replaces their
    // coordinate on that axis. With high.x 200, width 10 and right margin 4 an eastern port goes
    // to x 186, so that its margin ends at the border.
    switch (node.properties.get(ip::external_port_side)) {
      case PortSide::NORTH: node.position.y = low.y; break;
      case PortSide::EAST: node.position.x = high.x - (node.size.x + node.margin.right); break;
      case PortSide::SOUTH: node.position.y = high.y - (node.size.y + node.margin.bottom); break;
      case PortSide::WEST: node.position.x = low.x; break;
      default: break;
    }
  }
}

}  // namespace velmar::lyrix::compaction
