// Node promotion: nodes move one layer towards the first layer (with the
// predecessors that would otherwise share their new layer) when that saves
// long-edge dummies, within the bounds of the chosen strategy; or, for the
// two model-order strategies, nodes move by their model order.
//
// Layers are numbered from the end (the last layer is 0), so a promotion
// raises a node's number by one. An attempt is first summed up without
// moving anything (an attempt that saves no dummy is rejected whatever the
// bounds say); one that saves dummies is recorded in a change log and, if a
// bound rejects it, undone from it, so an attempt costs what it touches
// rather than a copy of every array. The cascade of an attempt walks an
// explicit stack in the order a recursive walk would take.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::node_promotion {

namespace ip = internal_property;
namespace op = option_property;

namespace {

constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

// The nodes of the graph's layers in layer order, each with its position.
struct NodeIndex {
  std::vector<LNodeId> all;
  std::vector<std::uint32_t> slot;  // by node id

  NodeIndex(const LGraph& graph, LGraphId id) : slot(graph.node_count(), kNoSlot) {
    for (const LayerId layer : graph.graph(id).layers) {
      for (const LNodeId node : graph.layer(layer).nodes) {
        slot[node.value] = static_cast<std::uint32_t>(all.size());
        all.push_back(node);
      }
    }
  }
  std::uint32_t of(LNodeId node) const {
    const std::uint32_t found = node.value < slot.size() ? slot[node.value] : kNoSlot;
    if (found == kNoSlot) throw InternalError("node promotion met a node outside the graph's layers");
    return found;
  }
};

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
    known_.assign(n, 0);
    known_difference_.assign(n, 0);
    std::int32_t carried = 0;
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const auto number = static_cast<std::int32_t>(layers.size() - 1 - i);
      const std::vector<LNodeId>& nodes = graph.layer(layers[i]).nodes;
      double sum = 0.0;
      std::int32_t incoming_total = 0;
      std::int32_t outgoing_total = 0;
      for (const LNodeId node : nodes) {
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
        if (in_degree_[s] >= 1) candidates_.push_back(s);
        for (const LEdgeId edge : incoming) sources_[s].push_back(index.of(graph.edge_source_node(edge)));
      }
      const std::int32_t passing = carried - incoming_total;
      sizes_[static_cast<std::size_t>(number)] = static_cast<std::int32_t>(nodes.size()) + passing;
      extents_[static_cast<std::size_t>(number)] = sum + passing * dummy_spacing_;
      max_size_ = std::max(max_size_, sizes_[static_cast<std::size_t>(number)]);
      if (!std::isnan(extents_[static_cast<std::size_t>(number)])) {
        max_extent_ = std::max(max_extent_, extents_[static_cast<std::size_t>(number)]);
      }
      dummy_total_ += passing;
      carried = passing + outgoing_total;
    }
  }

  void run_strategy(std::int32_t percentage) {
    switch (strategy_) {
      case NodePromotionStrategy::NIKOLOV_IMPROVED: {
        strategy_ = NodePromotionStrategy::NO_BOUNDARY;
        run([] { return true; });
        const std::int32_t largest = sizes_.empty() ? 0 : *std::max_element(sizes_.begin(), sizes_.end());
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
        const std::int32_t limit = percentage_limit(percentage, dummy_total_);
        run([&] { return removed_ < limit; });
        break;
      }
      case NodePromotionStrategy::NODECOUNT_PERCENTAGE: {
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
    log_.push_back({Field::Extent, static_cast<std::uint32_t>(at), 0, extents_[at]});
    extents_[at] += delta;
  }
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
    add_size(from, out_degree_[n] - 1);
    add_extent(from, out_degree_[n] * dummy_spacing_ - c);
    const auto to = static_cast<std::size_t>(t);
    if (t >= layer_count_) {
      ++layer_count_;
      sizes_.push_back(1);
      extents_.push_back(c);
    } else {
      add_size(to, 1 - in_degree_[n]);
      add_extent(to, c - in_degree_[n] * dummy_spacing_);
    }
    if (strategy_ == NodePromotionStrategy::NIKOLOV) return sizes_[to] <= max_size_ && sizes_[from] <= max_size_;
    if (strategy_ == NodePromotionStrategy::NIKOLOV_PIXEL) {
      return !(extents_[to] > max_extent_) && !(extents_[from] > max_extent_);
    }
    return true;
  }

  struct Frame {
    std::uint32_t node;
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
        if (layer_of_[s] == top.target) enter(s);
        continue;
      }
      set_layer(top.node, top.target);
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

  // The one predecessor that promoting n would push on, when exactly one
  // would (several edges from it count once); kNoSlot otherwise.
  std::uint32_t only_pushed(std::uint32_t n) const {
    const std::int32_t target = layer_of_[n] + 1;
    std::uint32_t found = kNoSlot;
    for (const std::uint32_t s : sources_[n]) {
      if (layer_of_[s] != target || s == found) continue;
      if (found != kNoSlot) return kNoSlot;
      found = s;
    }
    return found;
  }

  // What promoting n would change in the dummy count, leaving the state as
  // it is (the bounds play no part in it). While the cascade runs down a
  // path (each node pushing exactly one predecessor on, and nothing else
  // moved yet) its sum is the path's plus that of where the path ends, and
  // that is remembered for every node of the path until an attempt is
  // accepted: a chain then costs one step per attempt instead of its whole
  // length.
  std::int32_t difference_of(std::uint32_t n) {
    path_.clear();
    std::uint32_t v = n;
    std::int32_t sum = 0;
    while (true) {
      if (known_[v] == epoch_) {
        sum = known_difference_[v];
        break;
      }
      const std::uint32_t next = only_pushed(v);
      if (next == kNoSlot) {
        log_.clear();
        const std::int32_t old_count = layer_count_;
        sum = promote(v).first;
        undo(old_count);
        known_[v] = epoch_;
        known_difference_[v] = sum;
        break;
      }
      path_.push_back(v);
      v = next;
    }
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      sum += out_minus_in_[*it];
      known_[*it] = epoch_;
      known_difference_[*it] = sum;
    }
    return sum;
  }

  template <typename GoOn>
  void run(GoOn go_on) {
    while (true) {
      std::int32_t promotions = 0;
      for (const std::uint32_t candidate : candidates_) {
        const bool bounded =
            strategy_ == NodePromotionStrategy::NIKOLOV || strategy_ == NodePromotionStrategy::NIKOLOV_PIXEL;
        // An attempt that saves no dummy is rejected whatever the bounds
        // say and changes nothing: it is worked out without moving anything.
        if (difference_of(candidate) >= 0) continue;
        log_.clear();
        const std::int32_t old_count = layer_count_;
        const auto [difference, within] = promote(candidate);
        if (difference < 0 && (!bounded || within)) {
          dummy_total_ += difference;
          removed_ -= difference;
          ++promotions;
          ++epoch_;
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
  // Differences worked out since the last accepted attempt (epoch).
  std::uint32_t epoch_ = 1;
  std::vector<std::uint32_t> known_;
  std::vector<std::int32_t> known_difference_;
  std::vector<std::uint32_t> path_;
};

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
  for (std::size_t k = count; k-- > 0;) {
    if (!graph.layer(by_number[k]).nodes.empty()) list.push_back(by_number[k]);
  }
}

// The model-order strategies. Nodes are dense slots; each layer key keeps
// its nodes in assignment order (a leaving node leaves a gap that is
// squeezed out later) and the model orders of its nodes in two lazy heaps,
// so the checks of a sweep read the largest and smallest order of a key
// instead of scanning it. A node only ever moves one way, so it never
// comes back to a key it left, and a heap entry whose node has moved on is
// simply dropped when it reaches the top.
class ModelOrderPromotion {
 public:
  ModelOrderPromotion(LGraph& graph, LGraphId id, bool forward) : graph_(graph), id_(id), forward_(forward) {}

  // Every layer sorted by model order (falling forward, rising backward; a
  // node without one never passes another), the table filled.
  void sort_layers() {
    const std::vector<LayerId> layers = graph_.graph(id_).layers;
    slot_of_.assign(graph_.node_count(), kNoSlot);
    for (const LayerId layer : layers) {
      for (const LNodeId node : graph_.layer(layer).nodes) {
        slot_of_[node.value] = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(node);
      }
    }
    const std::size_t n = nodes_.size();
    order_.assign(n, 0);
    has_order_.assign(n, 0);
    label_.assign(n, 0);
    normal_.assign(n, 0);
    for (std::size_t s = 0; s < n; ++s) {
      const LNode& node = graph_.node(nodes_[s]);
      if (const auto order = node.properties.get_if_set(ip::model_order)) {
        has_order_[s] = 1;
        order_[s] = *order;
      }
      label_[s] = !has_order_[s] && node.node_type == NodeType::LABEL;
      normal_[s] = node.node_type == NodeType::NORMAL;
    }
    key_of_.assign(n, 0);
    position_.assign(n, 0);
    queued_.assign(n, 0);
    in_result_.assign(n, 0);
    assigned_.assign(n, 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
      std::vector<LNodeId> list = graph_.layer(layers[i]).nodes;
      if (list.size() >= 21) {
        java_sort(list, [&](LNodeId x, LNodeId y) { return before(x, y) ? -1 : (before(y, x) ? 1 : 0); });
      } else {
        for (std::size_t k = 1; k < list.size(); ++k) {
          const LNodeId moving = list[k];
          std::size_t j = k;
          while (j > 0 && before(moving, list[j - 1])) {
            list[j] = list[j - 1];
            --j;
          }
          list[j] = moving;
        }
      }
      graph_.layer(layers[i]).nodes = list;
      for (const LNodeId node : list) {
        assign(slot_of_[node.value], static_cast<std::int32_t>(i));
      }
    }
    link();
  }

  // Sweeps until one moves nothing. A forward sweep can find the same
  // situation one layer further on every time, so the sweeps stop after as
  // many as there are nodes in the layers; and once a forward sweep has
  // done nothing but shift every node one key on, each later sweep would
  // do the same again, which changes no layer of the result, so the sweeps
  // stop there.
  void promote() {
    const std::size_t limit = nodes_.size();
    for (std::size_t sweeps = 0; sweeps < limit; ++sweeps) {
      if (!sweep()) break;
      if (forward_ && shifted_by_one()) break;
    }
  }

  void apply() {
    std::vector<LayerId> created;
    for (std::int32_t key = base_; key < base_ + static_cast<std::int32_t>(keys_.size()); ++key) {
      const Key& entry = keys_[static_cast<std::size_t>(key - base_)];
      if (!entry.exists || entry.live == 0) continue;
      const LayerId layer = graph_.add_layer(id_);
      created.push_back(layer);
      for (const std::uint32_t s : entry.list) {
        if (s != kGone) graph_.set_node_layer(nodes_[s], layer);
      }
    }
    graph_.graph(id_).layers = std::move(created);
  }

 private:
  static constexpr std::uint32_t kGone = std::numeric_limits<std::uint32_t>::max();
  // An edge end that is no node of the graph's layers, and no edge at all.
  static constexpr std::uint32_t kOutside = kNoSlot - 1;
  static constexpr std::uint32_t kNoEdge = kNoSlot - 2;

  using Entry = std::pair<std::int32_t, std::uint32_t>;  // model order, slot
  struct Key {
    bool exists = false;
    std::vector<std::uint32_t> list;  // slots in assignment order, kGone where one left
    std::uint32_t live = 0;
    std::uint32_t labels = 0;   // label dummies without a model order
    std::uint32_t ordered = 0;  // nodes with a model order
    std::vector<Entry> high;    // max-heap of the ordered nodes
    std::vector<Entry> low;     // min-heap of the ordered nodes
  };

  bool before(LNodeId x, LNodeId y) const {
    const std::uint32_t a = slot_of_[x.value];
    const std::uint32_t b = slot_of_[y.value];
    if (!has_order_[a] || !has_order_[b]) return false;
    return forward_ ? order_[a] > order_[b] : order_[a] < order_[b];
  }

  // The far ends of each node's edges as slots, in the order the moves and
  // checks read them.
  void link() {
    const std::size_t n = nodes_.size();
    const auto slot = [&](LNodeId node) {
      const std::uint32_t found = node.value < slot_of_.size() ? slot_of_[node.value] : kNoSlot;
      return found == kNoSlot ? kOutside : found;
    };
    pushed_start_.assign(n + 1, 0);
    first_in_.assign(n, kNoEdge);
    first_out_.assign(n, kNoEdge);
    for (std::size_t s = 0; s < n; ++s) {
      const std::vector<LEdgeId> in = graph_.node_incoming_edges(nodes_[s]);
      const std::vector<LEdgeId> out = graph_.node_outgoing_edges(nodes_[s]);
      if (!in.empty()) first_in_[s] = slot(graph_.edge_source_node(in.front()));
      if (!out.empty()) first_out_[s] = slot(graph_.edge_target_node(out.front()));
      for (const LEdgeId edge : forward_ ? out : in) {
        const std::uint32_t v = slot(forward_ ? graph_.edge_target_node(edge) : graph_.edge_source_node(edge));
        // A self loop would push its node on after itself without end.
        if (v != s) pushed_.push_back(v);
      }
      pushed_start_[s + 1] = static_cast<std::uint32_t>(pushed_.size());
    }
  }

  Key* find(std::int32_t key) {
    const std::int64_t at = static_cast<std::int64_t>(key) - base_;
    if (at < 0 || at >= static_cast<std::int64_t>(keys_.size())) return nullptr;
    Key& entry = keys_[static_cast<std::size_t>(at)];
    return entry.exists ? &entry : nullptr;
  }
  Key& make(std::int32_t key) {
    if (keys_.empty()) base_ = key;
    while (key < base_) {
      keys_.emplace_front();
      --base_;
    }
    while (key >= base_ + static_cast<std::int32_t>(keys_.size())) keys_.emplace_back();
    Key& entry = keys_[static_cast<std::size_t>(key - base_)];
    if (!entry.exists) {
      entry.exists = true;
      highest_ = created_ == 0 ? key : std::max(highest_, key);
      lowest_ = created_ == 0 ? key : std::min(lowest_, key);
      ++created_;
    }
    return entry;
  }

  static std::int32_t top(std::vector<Entry>& heap, const std::vector<std::int32_t>& key_of, std::int32_t key,
                          bool largest) {
    const auto after = [largest](const Entry& a, const Entry& b) { return largest ? a < b : b < a; };
    while (key_of[heap.front().second] != key) {
      std::pop_heap(heap.begin(), heap.end(), after);
      heap.pop_back();
    }
    return heap.front().first;
  }
  std::int32_t largest(Key& entry, std::int32_t key) { return top(entry.high, key_of_, key, true); }
  std::int32_t smallest(Key& entry, std::int32_t key) { return top(entry.low, key_of_, key, false); }

  void leave(std::uint32_t s) {
    Key& entry = *find(key_of_[s]);
    entry.list[position_[s]] = kGone;
    --entry.live;
    if (label_[s]) --entry.labels;
    if (has_order_[s]) --entry.ordered;
    // A key whose last node left holds nothing worth keeping, unless its
    // list is being walked.
    if (entry.live == 0 && key_of_[s] != visiting_) {
      std::vector<std::uint32_t>().swap(entry.list);
      std::vector<Entry>().swap(entry.high);
      std::vector<Entry>().swap(entry.low);
    }
  }
  void assign(std::uint32_t s, std::int32_t key) {
    if (assigned_[s]) leave(s);
    assigned_[s] = 1;
    Key& entry = make(key);
    key_of_[s] = key;
    if (entry.list.size() > 2 * static_cast<std::size_t>(entry.live) + 16 && key != visiting_) {
      std::size_t kept = 0;
      for (const std::uint32_t other : entry.list) {
        if (other == kGone) continue;
        position_[other] = static_cast<std::uint32_t>(kept);
        entry.list[kept++] = other;
      }
      entry.list.resize(kept);
    }
    position_[s] = static_cast<std::uint32_t>(entry.list.size());
    entry.list.push_back(s);
    ++entry.live;
    if (label_[s]) ++entry.labels;
    if (!has_order_[s]) return;
    ++entry.ordered;
    if (entry.high.size() > 2 * static_cast<std::size_t>(entry.ordered) + 16) {
      entry.high.clear();
      entry.low.clear();
      for (const std::uint32_t other : entry.list) {
        if (other != kGone && other != s && has_order_[other]) {
          entry.high.emplace_back(order_[other], other);
          entry.low.emplace_back(order_[other], other);
        }
      }
      std::make_heap(entry.high.begin(), entry.high.end());
      std::make_heap(entry.low.begin(), entry.low.end(), std::greater<>());
    }
    entry.high.emplace_back(order_[s], s);
    std::push_heap(entry.high.begin(), entry.high.end());
    entry.low.emplace_back(order_[s], s);
    std::push_heap(entry.low.begin(), entry.low.end(), std::greater<>());
  }

  std::int32_t key_at(std::uint32_t s) const {
    if (s >= kNoEdge) throw InternalError("model-order promotion met a node outside the graph's layers");
    return key_of_[s];
  }
  static std::uint32_t first_of(const std::vector<std::uint32_t>& ends, std::uint32_t s, const char* message) {
    if (ends[s] == kNoEdge) throw InternalError(message);
    return ends[s];
  }

  // Moves x one key on and puts into `pushed` the neighbours that now
  // share its key, each once, in edge order.
  void move(std::uint32_t x, std::vector<std::uint32_t>& pushed) {
    const std::int32_t key = key_of_[x] + (forward_ ? 1 : -1);
    assign(x, key);
    pushed.clear();
    for (std::uint32_t e = pushed_start_[x]; e < pushed_start_[x + 1]; ++e) {
      const std::uint32_t v = pushed_[e];
      if (key_at(v) == key && !in_result_[v]) {
        in_result_[v] = 1;
        pushed.push_back(v);
      }
    }
    for (const std::uint32_t v : pushed) in_result_[v] = 0;
  }

  bool should_move(std::uint32_t n, std::int32_t p, Key& own) {
    const std::int32_t mo = order_[n];
    if (forward_ ? largest(own, p) > mo : smallest(own, p) < mo) return false;
    const std::int32_t q = p + (forward_ ? 1 : -1);
    Key* target = find(q);
    bool free = true;
    bool earlier = false;
    bool label_checked = false;
    if (target != nullptr && target->live > 0) {
      // Label dummies count only while no node with a model order came
      // before them in the list, and only until one of them says no.
      if (target->labels > 0) {
        for (std::size_t i = 0; i < target->list.size() && free; ++i) {
          const std::uint32_t m = target->list[i];
          if (m == kGone) continue;
          if (has_order_[m]) break;
          if (!label_[m]) continue;
          label_checked = true;
          if (forward_) {
            if (first_of(first_in_, m, "model-order promotion needs an incoming edge") == n) {
              free = key_at(first_of(first_out_, m, "model-order promotion needs an outgoing edge")) - p > 2;
            }
          } else if (first_of(first_out_, m, "model-order promotion needs an outgoing edge") == n) {
            free = p - key_at(first_of(first_in_, m, "model-order promotion needs an incoming edge")) > 2;
          }
        }
      }
      if (target->ordered > 0) {
        free = false;
        earlier = forward_ ? smallest(*target, q) < mo : largest(*target, q) > mo;
      }
    }
    // A label dummy seen in the next layer: n stays when its own first edge
    // runs to a near real node. A node without such an edge (a source moving
    // backward, a sink moving forward) has no edge to keep short.
    const std::uint32_t other = forward_ ? first_out_[n] : first_in_[n];
    if (label_checked && free && other != kNoEdge) {
      const std::int32_t distance = forward_ ? key_at(other) - p : p - key_at(other);
      if (normal_[other] && distance < 3) return false;
    }
    return earlier || free;
  }

  bool sweep() {
    bool moved = false;
    const auto visit = [&](std::int32_t p) {
      Key* own = find(p);
      if (own == nullptr) return;
      visiting_ = p;
      // The walk reads the list afresh at each step: a moving node leaves
      // its place empty, and the walk goes on with the next node. No node
      // joins this key while it is walked.
      for (std::size_t i = 0; i < own->list.size(); ++i) {
        const std::uint32_t n = own->list[i];
        if (n == kGone || !has_order_[n] || !(forward_ ? highest_ > p : lowest_ < p) || !should_move(n, p, *own)) {
          continue;
        }
        queue_.clear();
        move(n, step_);
        for (const std::uint32_t v : step_) {
          queued_[v] = 1;
          queue_.push_back(v);
        }
        for (std::size_t head = 0; head < queue_.size(); ++head) {
          const std::uint32_t x = queue_[head];
          queued_[x] = 0;
          move(x, step_);
          for (const std::uint32_t v : step_) {
            if (queued_[v]) continue;
            queued_[v] = 1;
            queue_.push_back(v);
          }
        }
        moved = true;
        own = find(p);  // the keys may have grown
      }
      visiting_ = kNotVisiting;
      if (own->live == 0) {
        std::vector<std::uint32_t>().swap(own->list);
        std::vector<Entry>().swap(own->high);
        std::vector<Entry>().swap(own->low);
      }
    };
    if (forward_) {
      for (std::int32_t p = static_cast<std::int32_t>(created_) - 2; p >= 0; --p) visit(p);
    } else {
      for (std::int32_t p = 1; p <= static_cast<std::int32_t>(created_) - 1; ++p) visit(p);
    }
    return moved;
  }

  // Whether the sweep just done moved every list one key on and changed
  // nothing else. With the keys a run without gaps, every later sweep then
  // does the same once more (it looks only at lists and at distances
  // between keys, and the range it walks moves on with them), and the
  // layers the table gives stay as they are.
  bool shifted_by_one() {
    const bool gapless = created_ == static_cast<std::size_t>(highest_ - lowest_) + 1;
    std::vector<std::uint32_t> now;
    std::vector<std::int32_t> now_keys;
    if (gapless) {
      for (std::size_t at = 0; at < keys_.size(); ++at) {
        const Key& entry = keys_[at];
        if (!entry.exists || entry.live == 0) continue;
        now_keys.push_back(base_ + static_cast<std::int32_t>(at));
        now_keys.push_back(static_cast<std::int32_t>(now.size()));
        for (const std::uint32_t s : entry.list) {
          if (s != kGone) now.push_back(s);
        }
      }
    }
    bool same = gapless && last_gapless_ && now == last_ && now_keys.size() == last_keys_.size() &&
                created_ == last_created_ + 1 && highest_ == last_highest_ + 1;
    for (std::size_t i = 0; same && i < now_keys.size(); i += 2) {
      same = now_keys[i] == last_keys_[i] + 1 && now_keys[i + 1] == last_keys_[i + 1];
    }
    last_ = std::move(now);
    last_keys_ = std::move(now_keys);
    last_gapless_ = gapless;
    last_created_ = created_;
    last_highest_ = highest_;
    return same;
  }

  static constexpr std::int32_t kNotVisiting = std::numeric_limits<std::int32_t>::min();

  LGraph& graph_;
  LGraphId id_;
  bool forward_;
  std::vector<LNodeId> nodes_;
  std::vector<std::uint32_t> slot_of_;  // by node id
  std::vector<std::int32_t> order_;
  std::vector<std::uint8_t> has_order_;
  std::vector<std::uint8_t> label_;
  std::vector<std::uint8_t> normal_;
  std::vector<std::uint32_t> first_in_;   // source of the first incoming edge
  std::vector<std::uint32_t> first_out_;  // target of the first outgoing edge
  std::vector<std::uint32_t> pushed_;     // the ends a move may push, by node from pushed_start_
  std::vector<std::uint32_t> pushed_start_;
  std::vector<std::int32_t> key_of_;
  std::vector<std::uint32_t> position_;
  std::vector<std::uint8_t> assigned_;
  std::vector<std::uint8_t> queued_;     // waiting in the cascade's queue
  std::vector<std::uint8_t> in_result_;  // in the current move's result
  std::deque<Key> keys_;
  std::int32_t base_ = 0;
  std::size_t created_ = 0;
  std::int32_t highest_ = 0;
  std::int32_t lowest_ = 0;
  std::int32_t visiting_ = kNotVisiting;
  std::vector<std::uint32_t> queue_;
  std::vector<std::uint32_t> step_;
  std::vector<std::uint32_t> last_;
  std::vector<std::int32_t> last_keys_;
  bool last_gapless_ = false;
  std::size_t last_created_ = 0;
  std::int32_t last_highest_ = 0;
};

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const NodePromotionStrategy strategy = graph.graph(id).properties.get(op::layered_layering_node_promotion_strategy);
  if (strategy == NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT ||
      strategy == NodePromotionStrategy::MODEL_ORDER_RIGHT_TO_LEFT) {
    ModelOrderPromotion promotion(graph, id, strategy == NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT);
    promotion.sort_layers();
    promotion.promote();
    promotion.apply();
    return;
  }
  const NodeIndex index(graph, id);
  Promotion promotion(graph, id, index, strategy);
  promotion.run_strategy(graph.graph(id).properties.get(op::layered_layering_node_promotion_max_iterations));
  write_back(graph, id, index, promotion);
}

}  // namespace velmar::lyrix::node_promotion
