// Brandes-Koepf: the compactor, which stacks the blocks of one candidate
// layout into classes and moves the classes together, and its threshold
// strategy, which pulls blocks in line with placed neighbours.
//
// Blocks are placed on an explicit stack: a block waits while the block
// above it (below it, going up) is placed, in the same order as placing
// them by recursion, so a layer of 100,000 nodes needs no deep call stack.

#include <cmath>
#include <limits>

#include "bk.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/doubles.hpp"

namespace velmar::lyrix::bk {

namespace op = option_property;

namespace {

// Doubles as a mark for "no value": an infinite threshold leaves a block's position to its
// neighbours, and an infinite class shift is not applied.
constexpr double infinity = std::numeric_limits<double>::infinity();

// The neutral start for a bound: placing downwards takes maxima, so -infinity never wins against a
// real position, and placing upwards takes minima, so +infinity does the same there.
double invalid_bound(const AlignedLayout& layout) {
  return layout.vertical == VerticalDirection::UP ? infinity : -infinity;
}

}  // namespace

// The rows hold spacings only, which do not depend on a layout's direction, so they can serve each
// layout compacted later. The kinds are handed to the spacing look-up before the first spacing is
// asked for.
BkCompactor::BkCompactor(const LGraph& graph, LGraphId id, const NeighborhoodInformation& ni)
    : graph_(graph),
      ni_(ni),
      spacing_(graph, id),
      kind_(graph.graph(id).properties.get(op::layered_node_placement_bk_edge_straightening) ==
                    EdgeStraighteningStrategy::IMPROVE_STRAIGHTNESS
                ? ThresholdKind::SIMPLE
                : ThresholdKind::NULL_STRATEGY),
      node_spacing_(graph.graph(id).properties.get(op::spacing_node_node_layered)) {
  for (Dense d = 0; d < ni.spacing_kind.size(); ++d) spacing_.learn(ni.nodes[d], ni.spacing_kind[d]);
  // Each of the four layouts asks for the spacing of a node and its
  // neighbour in the layer: asked once here, the blocks' walk reads one
  // entry per member instead of the nodes and their spacing kinds.
  rows_.resize(ni.node_count);
  for (const std::vector<Dense>& layer : ni.layers) {
    for (std::size_t k = 0; k < layer.size(); ++k) {
      Row& row = rows_[layer[k]];
      row.first = k == 0;
      row.last = k + 1 == layer.size();
      if (!row.first) row.above = spacing_(ni.nodes[layer[k]], ni.nodes[layer[k - 1]]);
      if (!row.last) row.below = spacing_(ni.nodes[layer[k]], ni.nodes[layer[k + 1]]);
    }
  }
}

// Returns the index of the sink's class, creating it on first use. The table stores index + 1, so
// 0 means no class yet. Callers must keep the index, not a reference, because a later call may
// grow the vector.
std::uint32_t BkCompactor::class_node(Dense sink) {
  if (class_of_sink_[sink] == 0) {
    classes_.push_back(ClassNode{std::nullopt, {}, sink, 0});
    class_of_sink_[sink] = static_cast<std::uint32_t>(classes_.size());
  }
  return class_of_sink_[sink] - 1;
}

// Needs the blocks and inner shifts of the layout to be final. Blocks are placed relative to their
// class's sink, then the classes are shifted, and only then are members given positions. The su
// marks are not cleared here, so a layout must come with fresh ones.
void BkCompactor::horizontal_compaction(AlignedLayout& layout) {
  const bool down = layout.vertical == VerticalDirection::DOWN;
  for (Dense v = 0; v < ni_.node_count; ++v) {
    layout.sink[v] = v;
    layout.shift[v] = down ? infinity : -infinity;
    layout.y[v].reset();
  }
  classes_.clear();
  class_of_sink_.assign(ni_.node_count, 0);
  // The working state belongs to the compactor and is cleared here, so nothing carries over from
  // the layout compacted before.
  block_finished_.assign(ni_.node_count, false);
  queue_.clear();
  stack_.clear();

  const bool left = layout.horizontal == HorizontalDirection::LEFT;
  const std::size_t layer_count = ni_.layers.size();
  for (std::size_t step = 0; step < layer_count; ++step) {
    const std::vector<Dense>& layer = ni_.layers[left ? layer_count - 1 - step : step];
    for (std::size_t k = 0; k < layer.size(); ++k) {
      const Dense v = layer[down ? k : layer.size() - 1 - k];
      if (layout.root[v] == v) place_block(layout, v);
    }
  }

  std::deque<std::uint32_t> ready;
  // Only classes that meet another one have an entry. A class is handled once all its incoming
  // edges are, so its shift is final before it is passed on.
  for (std::uint32_t c = 0; c < classes_.size(); ++c) {
    if (classes_[c].indegree == 0) ready.push_back(c);
  }
  while (!ready.empty()) {
    const std::uint32_t n = ready.front();
    ready.pop_front();
    if (!classes_[n].class_shift) classes_[n].class_shift = 0.0;
    for (const ClassEdge& edge : classes_[n].outgoing) {
      const double candidate = *classes_[n].class_shift + edge.separation;
      ClassNode& target = classes_[edge.target];
      if (!target.class_shift) {
        target.class_shift = candidate;
      } else {
        // The tightest limit wins. With candidates -5 and -8 a downward layout takes -8, since a
        // shift of -5 would break the other limit; an upward layout takes the larger one.
        target.class_shift = down ? min_ignoring_nan(*target.class_shift, candidate)
                                  : max_ignoring_nan(*target.class_shift, candidate);
      }
      if (--target.indegree == 0) ready.push_back(edge.target);
    }
  }
  for (const ClassNode& node : classes_) {
    if (node.class_shift) layout.shift[node.node] = *node.class_shift;
  }

  // The layers run in the order the alignment used, so a block's root comes before its other
  // members. The root adds the class shift to its own position, and the members then read the
  // shifted value; another order would leave some of them unshifted.
  for (std::size_t step = 0; step < layer_count; ++step) {
    for (const Dense v : ni_.layers[left ? layer_count - 1 - step : step]) {
      double at = layout.y_of(layout.root[v]);
      if (layout.root[v] == v) {
        const double s = layout.shift[layout.sink[v]];
        if ((!down && s > -infinity) || (down && s < infinity)) at += s;
      }
      // Each member stores the block's position without its inner shift, so readers have to add
      // that themselves.
      layout.y[v] = at;
    }
  }
  // Has to come last: straightening reads and moves the positions of single members, which exist
  // only after the loop above.
  post_process(layout);
}

// Walks the block's members and places the block clear of each member's neighbour, after that
// neighbour's block has been placed. Only roots receive a position here.
void BkCompactor::place_block(AlignedLayout& layout, Dense start) {
  if (layout.y[start]) return;
  const bool down = layout.vertical == VerticalDirection::DOWN;
  std::vector<PlaceFrame>& frames = frames_;
  frames.clear();
  // The provisional zero marks the block as begun, so it is not pushed twice, and it stays as the
  // position when no neighbour in the same class sets another.
  layout.y[start] = 0.0;
  frames.push_back({start, start, invalid_bound(layout), true, false});
  while (!frames.empty()) {
    PlaceFrame& f = frames.back();
    const Dense c = f.member;
    const Row& row = rows_[c];
    if (down ? !row.first : !row.last) {
      // Dense numbers run on within a layer, so the neighbour is one number away; the row's first
      // and last flags keep this from crossing into another layer.
      const Dense d = down ? c - 1 : c + 1;
      const Dense nr = layout.root[d];
      if (!f.resumed && !layout.y[nr]) {
        // Set before the push, which may move the frames and leave f dangling. The frame later
        // takes up the same member again.
        f.resumed = true;
        layout.y[nr] = 0.0;
        frames.push_back({nr, nr, invalid_bound(layout), true, false});
        continue;
      }
      f.resumed = false;
      const Dense r = f.root;
      f.threshold = calculate_threshold(layout, f.threshold, r, c);
      // A block that still is its own sink joins the class of the first neighbour it meets; later
      // neighbours may then belong to other classes.
      if (layout.sink[r] == r) layout.sink[r] = layout.sink[nr];
      const NeighborhoodInformation::Extent& cn = ni_.extents[c];
      const NeighborhoodInformation::Extent& dn = ni_.extents[d];
      if (layout.sink[r] == layout.sink[nr]) {
        const double spacing = down ? row.above : row.below;
        const double t = f.threshold;
        if (down) {
          // With the neighbour's block at 0, its inner shift 5, height 20, bottom margin 5,
          // spacing 10, and top margin and inner shift of 5 here, p is 40. A threshold of 55 would
          // push the block on to 55.
          const double p = layout.y_of(nr) + layout.inner_shift[d] + dn.height + dn.margin_bottom + spacing +
                           cn.margin_top - layout.inner_shift[c];
          // The first bound replaces the provisional zero, which must not act as a limit itself;
          // later members can only push the block further.
          layout.y[r] = f.initial ? max_ignoring_nan(p, t) : max_ignoring_nan(layout.y_of(r), max_ignoring_nan(p, t));
        } else {
          const double p = layout.y_of(nr) + layout.inner_shift[d] - dn.margin_top - spacing - cn.margin_bottom -
                           cn.height - layout.inner_shift[c];
          layout.y[r] = f.initial ? min_ignoring_nan(p, t) : min_ignoring_nan(layout.y_of(r), min_ignoring_nan(p, t));
        }
        f.initial = false;
      } else {
        const std::uint32_t source = class_node(layout.sink[r]);
        const std::uint32_t target = class_node(layout.sink[nr]);
        double separation = 0.0;
        if (down) {
          // The room left between the two classes. With this member's top at 40, the neighbour's
          // bottom at 25 and a node spacing of 10, the neighbour's class may shift 5 further down
          // than this one.
          separation = layout.y_of(r) + layout.inner_shift[c] - cn.margin_top - layout.y_of(nr) -
                       layout.inner_shift[d] - dn.height - dn.margin_bottom - node_spacing_;
        } else {
          separation = node_spacing_ + layout.y_of(r) + layout.inner_shift[c] + cn.height + cn.margin_bottom -
                       (layout.y_of(nr) + layout.inner_shift[d] - dn.margin_top);
        }
        ++classes_[target].indegree;
        classes_[source].outgoing.push_back({separation, target});
      }
    } else {
      // A member at the layer's border has no neighbour to clear, but may be the root or the last
      // member, whose edges still decide the threshold.
      f.threshold = calculate_threshold(layout, f.threshold, f.root, c);
    }
    PlaceFrame& g = frames.back();
    g.member = layout.align[c];
    if (g.member == g.root) {
      // From here on other blocks may line up with this one, as its position no longer changes
      // during placing.
      block_finished_[g.root] = true;
      frames.pop_back();
    }
  }
}

// Only the root and the last member look for an edge, on opposite sides of the block; the last one
// does so only if the root found no finite bound. A block of one node is both, and so may try both
// sides.
double BkCompactor::calculate_threshold(AlignedLayout& layout, double old, Dense root, Dense current) {
  if (kind_ == ThresholdKind::NULL_STRATEGY) return invalid_bound(layout);
  const bool is_root = current == root;
  const bool is_last = layout.align[current] == root;
  if (!is_root && !is_last) return old;
  double t = old;
  if (is_root) t = get_bound(layout, root, true);
  if (is_last && std::isinf(t)) t = get_bound(layout, current, false);
  return t;
}

// Returns the block position that puts both ports of the picked edge level. A placed port at 130
// and a free port 20 below its block's position give 110. Without a usable edge the search is
// queued for post-processing, provided there were candidates.
double BkCompactor::get_bound(AlignedLayout& layout, Dense node, bool is_root) {
  Postprocessable pp{std::nullopt, node, is_root, false};
  pp = pick_edge(layout, pp);
  if (!pp.edge) {
    if (pp.has_edges) queue_.push_back(pp);
    return invalid_bound(layout);
  }
  const bool right = layout.horizontal != HorizontalDirection::LEFT;
  const bool placed_is_source = (is_root && right) || (!is_root && !right);
  if (const NeighborhoodInformation::Ends* ends = ni_.known_ends(*pp.edge)) {
    const auto o = static_cast<Dense>(placed_is_source ? ends->source_id : ends->target_id);
    // Marks both blocks as used for straightening, so pick_edge offers neither of them another
    // edge as the free block.
    layout.su[layout.root[static_cast<Dense>(ends->source_id)]] = true;
    layout.su[layout.root[static_cast<Dense>(ends->target_id)]] = true;
    const double placed_y = placed_is_source ? ends->source_y : ends->target_y;
    const double placed_anchor_y = placed_is_source ? ends->source_anchor_y : ends->target_anchor_y;
    const double block_y = placed_is_source ? ends->target_y : ends->source_y;
    const double block_anchor_y = placed_is_source ? ends->target_anchor_y : ends->source_anchor_y;
    // Sums the terms in the same order as the record-based branch below, so both round alike.
    return layout.y_of(layout.root[o]) + layout.inner_shift[o] + placed_y + placed_anchor_y - layout.inner_shift[node] -
           block_y - block_anchor_y;
  }
  const LPortId s = *graph_.edge(*pp.edge).source;
  const LPortId g = *graph_.edge(*pp.edge).target;
  const LPort& placed = graph_.port(placed_is_source ? s : g);
  const LPort& block = graph_.port(placed_is_source ? g : s);
  const auto o = static_cast<Dense>(graph_.node(*placed.node).id);
  layout.su[layout.root[static_cast<Dense>(graph_.node(*graph_.port(s).node).id)]] = true;
  layout.su[layout.root[static_cast<Dense>(graph_.node(*graph_.port(g).node).id)]] = true;
  return layout.y_of(layout.root[o]) + layout.inner_shift[o] + placed.position.y + placed.anchor.y -
         layout.inner_shift[node] - block.position.y - block.anchor.y;
}

// Takes the first edge on the wanted side whose far block is finished. While blocks are being
// placed this may fail and succeed later, which is why post_process asks again.
Postprocessable BkCompactor::pick_edge(AlignedLayout& layout, Postprocessable pp) const {
  const bool right = layout.horizontal != HorizontalDirection::LEFT;
  const LNodeId free = ni_.nodes[pp.free];
  const bool incoming = pp.is_root == right;
  const Dense r = layout.root[pp.free];
  for (const NeighborhoodInformation::Incident& at : ni_.incident_of(pp.free)) {
    if (at.incoming != incoming) continue;
    const LEdgeId edge = at.edge;
    if (!layout.od[r] && (at.known ? at.in_layer : graph_.is_in_layer_edge(edge))) continue;
    if (layout.su[r]) continue;
    // Set before the far end is checked, so an edge to an unfinished block still gets the search
    // queued.
    pp.has_edges = true;
    std::int32_t other_id = at.far_id;
    if (at.known) {
      // The near end is the free node; the far one, the other node, counts
      // only when it is in the layers.
      if (!at.far_in_layers) continue;
    } else {
      const LNodeId source = graph_.edge_source_node(edge);
      const LNodeId target = graph_.edge_target_node(edge);
      if (source != free && target != free) throw InternalError("edge not at its node");
      const LNodeId other = source == free ? target : source;
      other_id = graph_.node(other).id;
      // A node outside the layers may carry a number that falls in range, so the number has to
      // lead back to the same node.
      if (other_id < 0 || static_cast<std::size_t>(other_id) >= ni_.node_count ||
          ni_.nodes[static_cast<Dense>(other_id)] != other) {
        continue;
      }
    }
    if (block_finished_[layout.root[static_cast<Dense>(other_id)]]) {
      pp.edge = edge;
      return pp;
    }
  }
  pp.edge.reset();
  return pp;
}

// Moves the whole block towards a level edge, as far as its neighbours allow, and tells whether it
// moved. If the free port lies 30 too low and 12 are free above, the block rises by 12 and counts
// as moved.
bool BkCompactor::straighten_edge(AlignedLayout& layout, const Postprocessable& pp) {
  const LEdge& edge = graph_.edge(*pp.edge);
  const LNodeId free = ni_.nodes[pp.free];
  const bool at_source = graph_.port(*edge.source).node == free;
  const LPortId block = at_source ? *edge.source : *edge.target;
  const LPortId fixed = at_source ? *edge.target : *edge.source;
  const double delta = layout.port_offset_between(graph_, ni_, fixed, block);
  constexpr double largest = std::numeric_limits<double>::max();
  // Infinite and NaN offsets fail both tests, so the block stays put.
  if (delta > 0.0 && delta < largest) {
    const double above = layout.free_space(graph_, ni_, spacing_, pp.free, delta, VerticalDirection::UP);
    layout.move_block(pp.free, -above);
    return above > 0.0;
  }
  if (delta < 0.0 && -largest < delta) {
    const double below = layout.free_space(graph_, ni_, spacing_, pp.free, -delta, VerticalDirection::DOWN);
    layout.move_block(pp.free, below);
    return below > 0.0;
  }
  return false;
}

void BkCompactor::post_process(AlignedLayout& layout) {
  if (kind_ == ThresholdKind::NULL_STRATEGY) return;
  while (!queue_.empty()) {
    const Postprocessable pp = queue_.front();
    queue_.pop_front();
    const Postprocessable pick = pick_edge(layout, pp);
    if (!pick.edge) continue;
    if (!layout.od[layout.root[pick.free]] && graph_.is_in_layer_edge(*pick.edge)) continue;
    // Edges that gained nothing are tried once more below, in reverse order, since blocks moved in
    // the meantime may have made room.
    if (!straighten_edge(layout, pick)) stack_.push_back(pick);
  }
  while (!stack_.empty()) {
    const Postprocessable pick = stack_.back();
    stack_.pop_back();
    straighten_edge(layout, pick);
  }
}

}  // namespace velmar::lyrix::bk
