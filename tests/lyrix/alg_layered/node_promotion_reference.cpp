// The node promotion processor as it was before its model-order sweeps
// were made incremental, kept verbatim as the reference the tests compare
// the processor's output with, graph for graph. It copies every neighbour
// list and scans whole layers for each step, so it suits only small and
// middling graphs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>
#include <vector>

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "node_promotion_reference.hpp"

namespace velmar::lyrix::testing::promotion_reference {

namespace ip = internal_property;
namespace op = option_property;

namespace detail {

// Marks a node id that lies in none of the graph's layers; a real slot never gets near this value.
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

// The nodes of the graph's layers in layer order, each with its position.
struct NodeIndex {
  std::vector<LNodeId> all;
  std::vector<std::uint32_t> slot;  // by node id

  // Slots come from one running count over the layers and their nodes, so code that walks the same
  // layers in the same order can count along instead of looking slots up. Promotion's constructor
  // relies on this.
  NodeIndex(const LGraph& graph, LGraphId id) : slot(graph.node_count(), kNoSlot) {
    for (const LayerId layer : graph.graph(id).layers) {
      for (const LNodeId node : graph.layer(layer).nodes) {
        slot[node.value] = static_cast<std::uint32_t>(all.size());
        all.push_back(node);
      }
    }
  }
  std::uint32_t of(LNodeId node) const {
    // The size test covers ids beyond the table, whose length was fixed from the node count when
    // the index was built.
    const std::uint32_t found = node.value < slot.size() ? slot[node.value] : kNoSlot;
    if (found == kNoSlot) throw InternalError("node promotion met a node outside the graph's layers");
    return found;
  }
};

// Plans promotions on flat arrays indexed by slot and leaves the graph untouched; write_back
// carries the result over afterwards. Layer numbers run against the layer order: the last layer is
// 0, and a promotion adds 1, moving the node towards the first layer. That shortens its incoming
// edges and stretches its outgoing ones by one layer each. The graph and the index are held by
// reference and must outlive the object.
class Promotion {
 public:
  Promotion(const LGraph& graph, LGraphId id, const NodeIndex& index, NodePromotionStrategy strategy)
      : graph_(graph), index_(index), strategy_(strategy) {
    const PropertyMap& map = graph.graph(id).properties;
    node_spacing_ = map.get(op::spacing_node_node_layered);
    dummy_spacing_ = map.get(op::layered_spacing_edge_node_between_layers);
    const std::vector<LayerId>& layers = graph.graph(id).layers;
    layer_count_ = static_cast<std::int32_t>(layers.size());
    sizes_.assign(layers.size(), 0);
    extents_.assign(layers.size(), 0.0);
    const std::size_t n = index.all.size();
    layer_of_.assign(n, 0);
    out_minus_in_.assign(n, 0);
    in_degree_.assign(n, 0);
    out_degree_.assign(n, 0);
    height_.assign(n, 0.0);
    sources_.resize(n);
    std::int32_t carried = 0;
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      // With three layers the first gets number 2 and the last number 0.
      const auto number = static_cast<std::int32_t>(layers.size() - 1 - i);
      const std::vector<LNodeId>& nodes = graph.layer(layers[i]).nodes;
      double sum = 0.0;
      std::int32_t incoming_total = 0;
      std::int32_t outgoing_total = 0;
      for (const LNodeId node : nodes) {
        // Counts in step with NodeIndex, so s equals index.of(node) without a lookup; both loops
        // must keep the same order.
        const std::uint32_t s = position++;
        layer_of_[s] = number;
        height_[s] = graph.node(node).size.y;
        sum += height_[s] + node_spacing_;
        const std::vector<LEdgeId> incoming = graph.node_incoming_edges(node);
        in_degree_[s] = static_cast<std::int32_t>(incoming.size());
        out_degree_[s] = static_cast<std::int32_t>(graph.node_outgoing_edges(node).size());
        out_minus_in_[s] = out_degree_[s] - in_degree_[s];
        incoming_total += in_degree_[s];
        outgoing_total += out_degree_[s];
        // Without incoming edges a node has no predecessors to push and a difference of at least
        // 0, so run would refuse it anyway.
        if (in_degree_[s] >= 1) candidates_.push_back(s);
        for (const LEdgeId edge : incoming) sources_[s].push_back(index.of(graph.edge_source_node(edge)));
      }
      // Edges that cross this layer without ending in it, each counted as one dummy; this takes
      // every edge to run from an earlier layer to a later one. For layers A, B, C with edges A to
      // B, B to C and A to C, B sees 2 carried and 1 incoming, so 1 passes and B's size is 2.
      const std::int32_t passing = carried - incoming_total;
      sizes_[static_cast<std::size_t>(number)] = static_cast<std::int32_t>(nodes.size()) + passing;
      extents_[static_cast<std::size_t>(number)] = sum + passing * dummy_spacing_;
      max_size_ = std::max(max_size_, sizes_[static_cast<std::size_t>(number)]);
      // A NaN extent is left out, so that the bound stays a number.
      if (!std::isnan(extents_[static_cast<std::size_t>(number)])) {
        max_extent_ = std::max(max_extent_, extents_[static_cast<std::size_t>(number)]);
      }
      dummy_total_ += passing;
      carried = passing + outgoing_total;
    }
  }

  // strategy_ is overwritten before each run of the improved variants because move_up and run both
  // read it to decide whether the bounds count.
  void run_strategy(std::int32_t percentage) {
    switch (strategy_) {
      case NodePromotionStrategy::NIKOLOV_IMPROVED: {
        strategy_ = NodePromotionStrategy::NO_BOUNDARY;
        run([] { return true; });
        const std::int32_t largest = sizes_.empty() ? 0 : *std::max_element(sizes_.begin(), sizes_.end());
        // max_size_ still holds the widest layer of the original layering. The bounded run carries
        // on from the unbounded result rather than starting afresh.
        if (largest > max_size_) {
          strategy_ = NodePromotionStrategy::NIKOLOV;
          run([] { return true; });
        }
        break;
      }
      case NodePromotionStrategy::NIKOLOV_IMPROVED_PIXEL: {
        strategy_ = NodePromotionStrategy::NO_BOUNDARY;
        run([] { return true; });
        double largest = 0.0;
        for (const double extent : extents_) {
          if (!std::isnan(extent)) largest = std::max(largest, extent);
        }
        if (largest > max_extent_) {
          strategy_ = NodePromotionStrategy::NIKOLOV_PIXEL;
          run([] { return true; });
        }
        break;
      }
      case NodePromotionStrategy::DUMMYNODE_PERCENTAGE: {
        // Read before the first pass, so it is a share of the original dummies: 30 percent of 25
        // is 7.5, rounded up to 8. Passes go on while fewer than 8 are gone; a pass is not cut
        // short, so more may go.
        const std::int32_t limit = percentage_limit(percentage, dummy_total_);
        run([&] { return removed_ < limit; });
        break;
      }
      case NodePromotionStrategy::NODECOUNT_PERCENTAGE: {
        // Here the percentage limits the passes, not the nodes moved: 20 percent of 12 nodes gives
        // 2.4, so at most 3 passes.
        const std::int32_t limit =
            std::max(1, percentage_limit(percentage, static_cast<std::int32_t>(index_.all.size())));
        run([&] { return passes_ < limit; });
        break;
      }
      default: run([] { return true; }); break;
    }
  }

  std::int32_t layer_count() const { return layer_count_; }
  std::int32_t layer_of(std::uint32_t slot) const { return layer_of_[slot]; }
  std::int32_t dummy_total() const { return dummy_total_; }

 private:
  enum class Field : std::uint8_t { Layer, Size, Extent };
  struct Change {
    Field field;
    std::uint32_t index;
    std::int32_t old_int;
    double old_double;
  };

  // ⌈p · base / 100⌉ with the product in wrapping 32-bit arithmetic, the
  // result clamped to the 32-bit range.
  static std::int32_t percentage_limit(std::int32_t p, std::int32_t base) {
    // Multiplying as unsigned makes the wrap well defined, where signed overflow would not be. 100
    // percent of 30,000,000 wraps to -1,294,967,296, a negative limit that ends the run after its
    // first pass.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(base));
    const double limit = std::ceil(static_cast<double>(product) / 100.0);
    return static_cast<std::int32_t>(std::clamp(limit, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  }

  void set_layer(std::uint32_t slot, std::int32_t value) {
    log_.push_back({Field::Layer, slot, layer_of_[slot], 0.0});
    layer_of_[slot] = value;
  }
  void add_size(std::size_t at, std::int32_t delta) {
    log_.push_back({Field::Size, static_cast<std::uint32_t>(at), sizes_[at], 0.0});
    sizes_[at] += delta;
  }
  void add_extent(std::size_t at, double delta) {
    // The old value is kept rather than the delta, since subtracting a delta again could leave a
    // rounding error in the extent.
    log_.push_back({Field::Extent, static_cast<std::uint32_t>(at), 0, extents_[at]});
    extents_[at] += delta;
  }
  // Walks the log backwards because one entry may have changed several times: a size that went 3,
  // 4, 2 is set to 4 and then to 3. The arrays are cut to their old length last, as the log may
  // hold indices of layers added during the promotion.
  void undo(std::int32_t old_count) {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
      switch (it->field) {
        case Field::Layer: layer_of_[it->index] = it->old_int; break;
        case Field::Size: sizes_[it->index] = it->old_int; break;
        case Field::Extent: extents_[it->index] = it->old_double; break;
      }
    }
    layer_count_ = old_count;
    sizes_.resize(static_cast<std::size_t>(old_count));
    extents_.resize(static_cast<std::size_t>(old_count));
  }

  // Steps 1 to 4 of one node's promotion: it leaves its layer and enters
  // the next one; returns whether the bounds hold.
  bool move_up(std::uint32_t n) {
    const std::int32_t o = layer_of_[n];
    const std::int32_t t = o + 1;
    const double c = height_[n] + node_spacing_;
    const auto from = static_cast<std::size_t>(o);
    // The node leaves, and its outgoing edges now pass through its old layer. With 3 edges in and
    // 1 out, the old layer's size stays the same, while the new one gains the node and loses 3
    // dummies, a change of -2.
    add_size(from, out_degree_[n] - 1);
    add_extent(from, out_degree_[n] * dummy_spacing_ - c);
    const auto to = static_cast<std::size_t>(t);
    if (t >= layer_count_) {
      ++layer_count_;
      // These additions are not logged; undo drops them by resizing to the old layer count.
      sizes_.push_back(1);
      extents_.push_back(c);
    } else {
      add_size(to, 1 - in_degree_[n]);
      add_extent(to, c - in_degree_[n] * dummy_spacing_);
    }
    // The test runs as the node enters, before the predecessors it will push on have left the new
    // layer, so they still count towards its size.
    if (strategy_ == NodePromotionStrategy::NIKOLOV) return sizes_[to] <= max_size_ && sizes_[from] <= max_size_;
    if (strategy_ == NodePromotionStrategy::NIKOLOV_PIXEL) {
      // Written as negated comparisons so that a NaN extent counts as within the bound.
      return !(extents_[to] > max_extent_) && !(extents_[from] > max_extent_);
    }
    return true;
  }

  struct Frame {
    std::uint32_t node;
    // Fixed on entry, because layer_of_ keeps the old number until the frame is popped.
    std::int32_t target;
    std::size_t next = 0;
    std::int32_t difference = 0;
    bool within = true;
  };

  // The promotion of n with every predecessor it pushes on, depth first.
  std::pair<std::int32_t, bool> promote(std::uint32_t n) {
    std::vector<Frame>& stack = stack_;
    stack.clear();
    const auto enter = [&](std::uint32_t node) {
      Frame frame{node, layer_of_[node] + 1};
      frame.within = move_up(node);
      stack.push_back(frame);
    };
    enter(n);
    std::pair<std::int32_t, bool> result{0, true};
    while (!stack.empty()) {
      Frame& top = stack.back();
      const std::vector<std::uint32_t>& sources = sources_[top.node];
      if (top.next < sources.size()) {
        const std::uint32_t s = sources[top.next++];
        // A source already in the layer being entered must move on first. One reached again over a
        // parallel edge has its raised number by then and is skipped, and a self loop finds the
        // node's old number. enter may reallocate the stack, so top must not be used after this
        // call.
        if (layer_of_[s] == top.target) enter(s);
        continue;
      }
      set_layer(top.node, top.target);
      // Summed over all nodes moved, this is the change in dummies: an edge between two moved
      // nodes adds 1 at its source and takes 1 at its target, so it cancels. A node with 3 in and
      // 1 out gives -2; pushing a predecessor with 1 in and 2 out adds 1, for a total of -1.
      const std::int32_t difference = out_minus_in_[top.node] + top.difference;
      const bool within = top.within;
      stack.pop_back();
      if (stack.empty()) {
        result = {difference, within};
      } else {
        stack.back().difference += difference;
        stack.back().within = stack.back().within && within;
      }
    }
    return result;
  }

  // Passes over all candidates until one promotes nothing or go_on says stop. go_on is asked after
  // a pass, so at least one pass runs whatever the limit.
  template <typename GoOn>
  void run(GoOn go_on) {
    while (true) {
      std::int32_t promotions = 0;
      for (const std::uint32_t candidate : candidates_) {
        // The log covers a single candidate, so a refused promotion is taken back without touching
        // those accepted before it.
        log_.clear();
        const std::int32_t old_count = layer_count_;
        const auto [difference, within] = promote(candidate);
        const bool bounded =
            strategy_ == NodePromotionStrategy::NIKOLOV || strategy_ == NodePromotionStrategy::NIKOLOV_PIXEL;
        // A difference of 0 is refused too: each accepted promotion must save at least one dummy.
        if (difference < 0 && (!bounded || within)) {
          dummy_total_ += difference;
          removed_ -= difference;
          ++promotions;
        } else {
          undo(old_count);
        }
      }
      ++passes_;
      if (promotions == 0 || !go_on()) break;
    }
  }

  const LGraph& graph_;
  const NodeIndex& index_;
  NodePromotionStrategy strategy_;
  double node_spacing_ = 20.0;
  double dummy_spacing_ = 10.0;
  std::int32_t layer_count_ = 0;
  std::vector<std::int32_t> sizes_;
  std::vector<double> extents_;
  std::vector<std::int32_t> layer_of_;
  std::vector<std::int32_t> out_minus_in_;
  std::vector<std::int32_t> in_degree_;
  std::vector<std::int32_t> out_degree_;
  std::vector<double> height_;
  std::vector<std::vector<std::uint32_t>> sources_;
  std::vector<std::uint32_t> candidates_;
  std::int32_t max_size_ = 0;
  double max_extent_ = 0.0;
  std::int32_t dummy_total_ = 0;
  std::int32_t removed_ = 0;
  std::int32_t passes_ = 0;
  std::vector<Change> log_;
  std::vector<Frame> stack_;
};

// Builds fresh layers from the promotion numbers and puts them in place of the old list. No node
// reaches the number layer_count, so the one extra layer stays empty and is dropped with the
// others that lost all their nodes.
void write_back(LGraph& graph, LGraphId id, const NodeIndex& index, const Promotion& promotion) {
  const auto count = static_cast<std::size_t>(promotion.layer_count()) + 1;
  // by_number[k]: the new layer of promotion number k.
  std::vector<LayerId> by_number(count);
  for (std::size_t k = count; k-- > 0;) by_number[k] = graph.add_layer(id);
  for (std::uint32_t s = 0; s < index.all.size(); ++s) {
    graph.set_node_layer(index.all[s], by_number[static_cast<std::size_t>(promotion.layer_of(s))]);
  }
  std::vector<LayerId>& list = graph.graph(id).layers;
  list.clear();
  // Highest number first, which turns the reversed numbering back into layer order.
  for (std::size_t k = count; k-- > 0;) {
    if (!graph.layer(by_number[k]).nodes.empty()) list.push_back(by_number[k]);
  }
}

// The model-order strategies.
class ModelOrderPromotion {
 public:
  // Call sort_layers, promote and apply in that order: the first fills the key tables, the second
  // moves nodes within those tables alone, and the last builds the graph's layers from them. Keys
  // start as layer indices counted from the first layer, unlike Promotion's numbers; forward
  // raises them, backward lowers them.
  ModelOrderPromotion(LGraph& graph, LGraphId id, bool forward) : graph_(graph), id_(id), forward_(forward) {}

  // Every layer sorted by model order (falling forward, rising backward; a
  // node without one never passes another), the table filled.
  void sort_layers() {
    const std::vector<LayerId> layers = graph_.graph(id_).layers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      std::vector<LNodeId> nodes = graph_.layer(layers[i]).nodes;
      // A node without a model order ties with every other, so ties are not transitive and the
      // result depends on the sorting method. Insertion leaves the orders 1, none, 2 as they are
      // even when sorting forward, since 2 cannot pass the middle node. Changing the threshold or
      // either sort can change the layers.
      if (nodes.size() >= 21) {
        java_sort(nodes, [&](LNodeId x, LNodeId y) { return before(x, y) ? -1 : (before(y, x) ? 1 : 0); });
      } else {
        for (std::size_t k = 1; k < nodes.size(); ++k) {
          const LNodeId moving = nodes[k];
          std::size_t j = k;
          while (j > 0 && before(moving, nodes[j - 1])) {
            nodes[j] = nodes[j - 1];
            --j;
          }
          nodes[j] = moving;
        }
      }
      graph_.layer(layers[i]).nodes = nodes;
      for (const LNodeId node : nodes) assign(node, static_cast<std::int32_t>(i));
    }
  }

  // Sweeps until one moves nothing. A forward sweep can find the same
  // situation one layer further on every time, so the sweeps stop after as
  // many as there are nodes in the layers.
  void promote() {
    std::size_t limit = 0;
    for (const LayerId layer : graph_.graph(id_).layers) limit += graph_.layer(layer).nodes.size();
    for (std::size_t sweeps = 0; sweeps < limit; ++sweeps) {
      if (!sweep()) break;
    }
  }

  // Sorting the keys gives the layer order, as keys_ lists them in order of creation and a
  // backward cascade can add one below 0.
  void apply() {
    std::vector<std::int32_t> sorted = keys_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<LayerId> created;
    for (const std::int32_t key : sorted) {
      const std::vector<LNodeId>& list = members_[key];
      // A layer emptied by the moves keeps its key but gets no new layer.
      if (list.empty()) continue;
      const LayerId layer = graph_.add_layer(id_);
      created.push_back(layer);
      for (const LNodeId node : list) graph_.set_node_layer(node, layer);
    }
    graph_.graph(id_).layers = std::move(created);
  }

 private:
  std::optional<std::int32_t> order_of(LNodeId node) const {
    return graph_.node(node).properties.get_if_set(ip::model_order);
  }
  bool before(LNodeId x, LNodeId y) const {
    const auto a = order_of(x);
    const auto b = order_of(y);
    if (!a || !b) return false;
    return forward_ ? *a > *b : *a < *b;
  }
  std::int32_t key_of(LNodeId node) const {
    const auto found = key_of_.find(node.value);
    if (found == key_of_.end()) throw InternalError("model-order promotion met a node outside the graph's layers");
    return found->second;
  }
  // Moves the node to the end of the key's list and out of its former one, keeping members_ and
  // key_of_ in agreement.
  void assign(LNodeId node, std::int32_t key) {
    const auto known = key_of_.find(node.value);
    if (known != key_of_.end()) {
      std::vector<LNodeId>& old = members_[known->second];
      const auto at = std::find(old.begin(), old.end(), node);
      if (at != old.end()) old.erase(at);
    }
    // keys_ and members_ must gain a key together. An entry made in members_ alone would look
    // known here, never reach keys_, and its nodes would be lost in apply.
    if (members_.find(key) == members_.end()) {
      keys_.push_back(key);
      members_[key];
      highest_ = keys_.size() == 1 ? key : std::max(highest_, key);
      lowest_ = keys_.size() == 1 ? key : std::min(lowest_, key);
    }
    members_[key].push_back(node);
    key_of_[node.value] = key;
  }
  LNodeId first_target(LNodeId node) const {
    const std::vector<LEdgeId> out = graph_.node_outgoing_edges(node);
    if (out.empty()) throw InternalError("model-order promotion needs an outgoing edge");
    return graph_.edge_target_node(out.front());
  }
  LNodeId first_source(LNodeId node) const {
    const std::vector<LEdgeId> in = graph_.node_incoming_edges(node);
    if (in.empty()) throw InternalError("model-order promotion needs an incoming edge");
    return graph_.edge_source_node(in.front());
  }

  // Shifts x by one layer and returns the neighbours on that side which now share its layer; the
  // caller must move those on as well.
  std::vector<LNodeId> move(LNodeId x) {
    const std::int32_t key = key_of(x) + (forward_ ? 1 : -1);
    assign(x, key);
    std::vector<LNodeId> result;
    const std::vector<LEdgeId> edges = forward_ ? graph_.node_outgoing_edges(x) : graph_.node_incoming_edges(x);
    for (const LEdgeId edge : edges) {
      const LNodeId v = forward_ ? graph_.edge_target_node(edge) : graph_.edge_source_node(edge);
      // A self loop would push its node on after itself without end.
      if (v == x) continue;
      // The search keeps a neighbour joined by parallel edges from being returned twice.
      if (key_of(v) == key && std::find(result.begin(), result.end(), v) == result.end()) result.push_back(v);
    }
    return result;
  }

  // Needs a node with a model order, which sweep checks first. Forward, n must hold the highest
  // order in its layer; backward, the lowest.
  bool should_move(LNodeId n, std::int32_t p) {
    const std::int32_t mo = *order_of(n);
    const std::vector<LNodeId>& own = members_[p];
    for (const LNodeId other : own) {
      const auto value = order_of(other);
      if (value && (forward_ ? *value > mo : *value < mo)) return false;
    }
    // Looked up with find, since operator[] would create the key behind keys_'s back.
    const auto target = members_.find(p + (forward_ ? 1 : -1));
    bool free = true;
    bool earlier = false;
    bool label_checked = false;
    if (target != members_.end()) {
      for (const LNodeId m : target->second) {
        if (const auto value = order_of(m)) {
          if (m == n) continue;
          free = false;
          // Forward with order 5, a next layer holding just 7 keeps n in place, while one holding
          // 7 and 3 lets it move. A next layer without any model orders leaves free set unless a
          // label dummy clears it.
          if (forward_ ? *value < mo : *value > mo) earlier = true;
        } else if (free && !earlier && graph_.node(m).node_type == NodeType::LABEL) {
          label_checked = true;
          if (forward_) {
            if (first_source(m) == n) {
              // With n at 1 and its label dummy at 2, a label target at 3 is 2 away and n stays,
              // as the move would push the dummy onto the target. At 4 the distance is 3 and there
              // is room.
              free = key_of(first_target(m)) - key_of(n) > 2;
              earlier = false;
            }
          } else if (first_target(m) == n) {
            free = key_of(n) - key_of(first_source(m)) > 2;
            earlier = false;
          }
        }
      }
    }
    // A label dummy seen in the next layer: n stays when its own first edge
    // runs to a near real node. A node without such an edge (a source moving
    // backward, a sink moving forward) has no edge to keep short.
    const std::vector<LEdgeId> own_edges = forward_ ? graph_.node_outgoing_edges(n) : graph_.node_incoming_edges(n);
    if (label_checked && free && !own_edges.empty()) {
      const LNodeId other =
          forward_ ? graph_.edge_target_node(own_edges.front()) : graph_.edge_source_node(own_edges.front());
      const std::int32_t distance = forward_ ? key_of(other) - key_of(n) : key_of(n) - key_of(other);
      if (graph_.node(other).node_type == NodeType::NORMAL && distance < 3) return false;
    }
    return earlier || free;
  }

  bool sweep() {
    bool moved = false;
    const auto visit = [&](std::int32_t p) {
      if (members_.find(p) == members_.end()) return;
      std::size_t i = 0;
      // The list is looked up again each round because a move takes nodes out of it.
      while (i < members_[p].size()) {
        const LNodeId n = members_[p][i];
        // The order test must come before should_move, which dereferences the order. The key test
        // stops a node in the outermost layer from opening a new one by itself; a cascade below
        // may still do so.
        if (!order_of(n) || !(forward_ ? highest_ > p : lowest_ < p) || !should_move(n, p)) {
          // The index advances just for nodes that stay; after a move the next node has slid into
          // position i.
          ++i;
          continue;
        }
        std::deque<LNodeId> queue;
        // Pushes on, breadth first, whatever the moved node now shares a layer with, until no such
        // neighbour is left.
        for (const LNodeId v : move(n)) queue.push_back(v);
        while (!queue.empty()) {
          const LNodeId x = queue.front();
          queue.pop_front();
          for (const LNodeId v : move(x)) {
            if (std::find(queue.begin(), queue.end(), v) == queue.end()) queue.push_back(v);
          }
        }
        moved = true;
      }
    };
    if (forward_) {
      // Starts next to the last layer and works back, so a moved node lands in a layer already
      // visited and waits for the next sweep. The signed cast keeps zero or one key from wrapping
      // round; the loop then does not run.
      for (std::int32_t p = static_cast<std::int32_t>(keys_.size()) - 2; p >= 0; --p) visit(p);
    } else {
      for (std::int32_t p = 1; p <= static_cast<std::int32_t>(keys_.size()) - 1; ++p) visit(p);
    }
    return moved;
  }

  LGraph& graph_;
  LGraphId id_;
  bool forward_;
  std::vector<std::int32_t> keys_;
  std::unordered_map<std::int32_t, std::vector<LNodeId>> members_;
  std::unordered_map<std::uint32_t, std::int32_t> key_of_;
  // Widened as keys appear but not narrowed when a layer empties.
  std::int32_t highest_ = 0;
  std::int32_t lowest_ = 0;
};

}  // namespace detail

using namespace detail;

void process(LGraph& graph, LGraphId id) {
  const NodePromotionStrategy strategy = graph.graph(id).properties.get(op::layered_layering_node_promotion_strategy);
  if (strategy == NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT ||
      strategy == NodePromotionStrategy::MODEL_ORDER_RIGHT_TO_LEFT) {
    // This branch reads neither the node index nor the iteration option.
    ModelOrderPromotion promotion(graph, id, strategy == NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT);
    promotion.sort_layers();
    promotion.promote();
    promotion.apply();
    return;
  }
  const NodeIndex index(graph, id);
  Promotion promotion(graph, id, index, strategy);
  // Despite its name the option is passed as a percentage, and just the two percentage strategies
  // use it.
  promotion.run_strategy(graph.graph(id).properties.get(op::layered_layering_node_promotion_max_iterations));
  write_back(graph, id, index, promotion);
}

}  // namespace velmar::lyrix::testing::promotion_reference
