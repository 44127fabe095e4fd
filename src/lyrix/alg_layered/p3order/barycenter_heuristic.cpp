// The barycenter heuristic: a free layer ordered by the average rank of
// the ports its nodes connect to in the fixed layer, with a small random
// shake, then repaired by the constraint resolver.

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "p3order/barycenter.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

namespace {

constexpr float random_amount = 0.07f;

// A node's barycenter from its neighbours alone: its degree and summed
// weight as given, and where it has neighbours their mean with the shake.
void set_barycenter(BarycenterState& state, double summed, std::int32_t degree, LayeredRandom& random) {
  state.visited = true;
  state.barycenter.reset();
  state.summed_weight = summed;
  state.degree = degree;
  if (degree > 0) {
    const float shake = random.next_float() * random_amount - random_amount / 2.0f;
    state.summed_weight += static_cast<double>(shake);
    state.barycenter = state.summed_weight / static_cast<double>(state.degree);
  }
}

// The walk of one frame (see `calculate_barycenter_of`) for a node not yet
// visited, known to have no associates and with at most one port on the
// walk's side (`only`, not `PortLinks::many`): false, leaving the state as
// it was, where a far end lies in the node's own layer. Kept here, so that
// the ordering's loop has it inline for most nodes of a layer.
inline bool sum_single_port(BarycenterState& state, LNodeId node, const PortLinks::Only& only, const PortLinks& links,
                            std::uint32_t own_layer, const BarycenterPortDistributor& ports, LayeredRandom& random) {
  double summed = 0.0;
  std::int32_t degree = 0;
  if (only.port != PortLinks::none) {
    for (const PortLinks::Far& far : only.ends(links)) {
      if (far.layer == own_layer) {
        if (far.node != node) return false;
      } else {
        summed += static_cast<double>(ports.port_rank_at(far.id));
        ++degree;
      }
    }
  }
  set_barycenter(state, summed, degree, random);
  return true;
}

}  // namespace

BarycenterHeuristic::BarycenterHeuristic(const LGraph& graph, const NodeOrder& order, bool model_order)
    : resolver_(graph, order) {
  if (model_order) memo_.emplace();
}

void BarycenterHeuristic::set_first_layer_order(LGraph& graph, NodeOrder& order, BarycenterPortDistributor& ports,
                                                LayeredRandom& random, bool forward) {
  if (order.empty()) return;
  const std::size_t index = forward ? 0 : order.size() - 1;
  std::vector<LNodeId> nodes = order[index];
  order_layer(graph, nodes, index, ports, random, false, true, forward);
  order[index] = std::move(nodes);
}

void BarycenterHeuristic::minimize_crossings(LGraph& graph, NodeOrder& order, BarycenterPortDistributor& ports,
                                             LayeredRandom& random, std::size_t free_layer, bool forward,
                                             bool first_sweep) {
  const std::size_t first = forward ? 0 : order.size() - 1;
  if (free_layer != first) {
    const std::size_t fixed = forward ? free_layer - 1 : free_layer + 1;
    ports.rank_fixed_layer(graph, order.at(fixed), forward ? PortType::OUTPUT : PortType::INPUT);
  }
  std::vector<LNodeId>& free = order.at(free_layer);
  if (free.empty()) throw InternalError("empty free layer");
  const bool pre_ordered = !first_sweep || graph.node(free.front()).node_type == NodeType::EXTERNAL_PORT;
  // Ordered in place: the ordering reads no other layer's list.
  order_layer(graph, free, free_layer, ports, random, pre_ordered, false, forward);
}

void BarycenterHeuristic::order_layer(LGraph& graph, std::vector<LNodeId>& nodes, std::size_t layer,
                                      BarycenterPortDistributor& ports,
                                      LayeredRandom& random, bool pre_ordered, bool randomise, bool forward) {
  if (nodes.empty()) return;
  // The states stay where they are for the call.
  std::vector<BarycenterState*>& states = states_;
  states.clear();
  if (!memo_) resolver_.prefetch_pass(layer);
  // Each state is asked for as soon as its place is known.
  for (const LNodeId node : nodes) {
    BarycenterState* const state = &resolver_.state(graph, node);
    __builtin_prefetch(state);
    states.push_back(state);
  }
  auto fill = [](BarycenterState& state, double value) {
    state.barycenter = value;
    state.summed_weight = value;
    state.degree = 1;
  };
  if (randomise) {
    for (BarycenterState* state : states) fill(*state, random.next_double());
  } else {
    for (BarycenterState* state : states) state->visited = false;
    LayerPrefetcher prefetcher(graph, nodes, ports.links(), forward, prefetch_ring_, ports.port_ranks());
    // The nodes of one layer: their layer is the first one's, kept in its state.
    const std::uint32_t known_layer = states.front()->layer_key;
    const std::uint32_t own_layer = known_layer != BarycenterState::unknown_layer
                                        ? known_layer
                                        : PortLinks::layer_key(graph.node(nodes.front()).layer);
    const PortLinks* const links = ports.links();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      prefetcher.ahead(static_cast<std::ptrdiff_t>(i));
      BarycenterState& state = *states[i];
      const PortLinks::Only only = prefetcher.only(static_cast<std::ptrdiff_t>(i));
      if (links != nullptr && !state.visited && state.associates == 0 && only.port != PortLinks::many &&
          sum_single_port(state, nodes[i], only, *links, own_layer, ports, random)) {
        continue;
      }
      calculate_barycenter_of(graph, nodes[i], state, only, own_layer, ports, random, forward);
    }
    // A layer whose every node has a barycenter has nothing to fill.
    const bool complete = std::all_of(states.begin(), states.end(),
                                      [](const BarycenterState* state) { return state->barycenter.has_value(); });
    if (!complete && pre_ordered) {
      // The nearest following barycenter that the layer had before filling.
      std::vector<std::optional<double>>& following = following_;
      following.assign(nodes.size() + 1, std::nullopt);
      for (std::size_t i = nodes.size(); i > 0; --i) {
        const std::optional<double>& own = states[i - 1]->barycenter;
        following[i - 1] = own ? own : following[i];
      }
      double last = -1.0;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (states[i]->barycenter) {
          last = *states[i]->barycenter;
          continue;
        }
        const double next = following[i + 1] ? *following[i + 1] : last + 1.0;
        const double value = (last + next) / 2.0;
        fill(*states[i], value);
        last = value;
      }
    } else if (!complete) {
      double max = 0.0;
      for (const BarycenterState* state : states) {
        if (state->barycenter && *state->barycenter > max) max = *state->barycenter;
      }
      for (BarycenterState* state : states) {
        if (state->barycenter) continue;
        const double f = static_cast<double>(random.next_float());
        fill(*state, f * (max + 2.0) - 1.0);
      }
    }
  }
  if (nodes.size() < 2) return;
  if (memo_) {
    java_sort_barycenter(nodes, *memo_, graph, resolver_.states());
    return;
  }
  // Sorted by keys taken once (see `Keyed`).
  std::vector<Keyed>& keyed = keyed_;
  keyed.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::optional<double>& barycenter = states[i]->barycenter;
    keyed.push_back({nodes[i], barycenter.has_value(), barycenter ? order::total_key(*barycenter) : 0});
  }
  sort_keyed(keyed, keyed_scratch_);
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = keyed[i].node;
  if (resolver_.constraints_between_non_dummies()) resolver_.process_constraints(graph, nodes, true, layer);
  resolver_.process_constraints(graph, nodes, false, layer);
}

void BarycenterHeuristic::sort_keyed(std::vector<Keyed>& keyed, std::vector<Keyed>& scratch) {
  // a strictly after b.
  const auto after = [](const Keyed& a, const Keyed& b) {
    if (a.has != b.has) return b.has;
    return a.has && a.key > b.key;
  };
  const std::size_t n = keyed.size();
  std::size_t first_out = 1;
  while (first_out < n && !after(keyed[first_out - 1], keyed[first_out])) ++first_out;
  if (first_out >= n) return;
  if (n <= 16) {
    for (std::size_t i = first_out; i < n; ++i) {
      const Keyed moving = keyed[i];
      std::size_t j = i;
      for (; j > 0 && after(keyed[j - 1], moving); --j) keyed[j] = keyed[j - 1];
      keyed[j] = moving;
    }
    return;
  }
  // The keys with a barycenter first, those without after them in their
  // order; then the first ones by their key as an unsigned number.
  scratch.clear();
  std::size_t with = 0;
  for (const Keyed& entry : keyed) {
    if (entry.has) {
      keyed[with++] = entry;
    } else {
      scratch.push_back(entry);
    }
  }
  std::copy(scratch.begin(), scratch.end(), keyed.begin() + static_cast<std::ptrdiff_t>(with));
  if (with < 2) return;
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  const auto unsigned_key = [](const Keyed& entry) { return static_cast<std::uint64_t>(entry.key) ^ sign; };
  // Most significant bits first: a run is dealt into buckets (about half
  // as many as its entries) by the highest bits in which its keys differ
  // (a counting pass, then a stable scatter); a bucket of a few entries is
  // then sorted by insertion, a larger one is a run of its own, whose keys
  // differ in fewer bits. Every step is stable and equal keys stay in one
  // bucket, so the list is the stable sort's. The larger buckets wait on a
  // list of their own (allocated only when there is one).
  scratch.resize(with);
  Keyed* const list = keyed.data();
  Keyed* const spare = scratch.data();
  const auto insertion_sort = [&](std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t i = begin + 1; i < end; ++i) {
      const Keyed moving = list[i];
      const std::uint64_t key = unsigned_key(moving);
      std::uint32_t j = i;
      for (; j > begin && unsigned_key(list[j - 1]) > key; --j) list[j] = list[j - 1];
      list[j] = moving;
    }
  };
  constexpr std::uint32_t few = 16;
  constexpr std::uint32_t most_bits = 11;
  std::array<std::uint32_t, (std::size_t{1} << most_bits) + 1> count;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::pair<std::uint32_t, std::uint32_t> run{0, static_cast<std::uint32_t>(with)};
  while (true) {
    const auto [begin, end] = run;
    const std::uint32_t size = end - begin;
    std::uint64_t low = unsigned_key(list[begin]);
    std::uint64_t high = low;
    for (std::uint32_t i = begin + 1; i < end; ++i) {
      const std::uint64_t key = unsigned_key(list[i]);
      low = key < low ? key : low;
      high = key > high ? key : high;
    }
    if (low != high) {
      const auto differing = static_cast<std::uint32_t>(std::bit_width(low ^ high));
      const auto wanted = static_cast<std::uint32_t>(std::bit_width(size)) - 1;
      const std::uint32_t bits = std::min(differing, std::clamp<std::uint32_t>(wanted, 4, most_bits));
      const std::uint32_t shift = differing - bits;
      const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
      const auto bucket = [&](const Keyed& entry) {
        return static_cast<std::uint32_t>((unsigned_key(entry) >> shift) & mask);
      };
      const std::uint32_t buckets = std::uint32_t{1} << bits;
      std::fill(count.begin(), count.begin() + buckets + 1, 0);
      for (std::uint32_t i = begin; i < end; ++i) ++count[bucket(list[i]) + 1];
      for (std::uint32_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
      for (std::uint32_t i = begin; i < end; ++i) spare[begin + count[bucket(list[i])]++] = list[i];
      std::copy(spare + begin, spare + end, list + begin);
      // After the scatter, count[b] is where bucket b ends.
      std::uint32_t from = begin;
      for (std::uint32_t b = 0; b < buckets && from < end; ++b) {
        const std::uint32_t to = begin + count[b];
        if (to - from > few) {
          runs.emplace_back(from, to);
        } else if (to - from > 1) {
          insertion_sort(from, to);
        }
        from = to;
      }
    }
    if (runs.empty()) break;
    run = runs.back();
    runs.pop_back();
  }
}

void BarycenterHeuristic::calculate_barycenter(const LGraph& graph, LNodeId start,
                                               const BarycenterPortDistributor& ports, LayeredRandom& random,
                                               bool forward) {
  const PortLinks* links = ports.links();
  const PortLinks::Only only =
      links == nullptr ? PortLinks::Only{PortLinks::many} : links->only_of(start, forward);
  calculate_barycenter_of(graph, start, resolver_.state(graph, start), only,
                          PortLinks::layer_key(graph.node(start).layer), ports, random, forward);
}

void BarycenterHeuristic::calculate_barycenter_of(const LGraph& graph, LNodeId start, BarycenterState& first,
                                                  const PortLinks::Only& only, std::uint32_t own_layer,
                                                  const BarycenterPortDistributor& ports,
                                                  LayeredRandom& random, bool forward) {
  // Entering a node: false when it was visited before (its values, final or
  // not, are added at once), else it is reset and gets a frame.
  auto enter = [](BarycenterState& state) {
    if (state.visited) return false;
    state.visited = true;
    state.degree = 0;
    state.summed_weight = 0.0;
    state.barycenter.reset();
    return true;
  };
  auto absorb = [](BarycenterState& into, const BarycenterState& from) {
    into.degree += from.degree;
    into.summed_weight += from.summed_weight;
  };
  // The states stay where they are while the walk runs, so each frame
  // keeps a pointer to its node's.
  auto visit = [&](std::size_t top, LNodeId neighbour) {
    BarycenterState& state = resolver_.state(graph, neighbour);
    if (enter(state)) {
      stack_[top].pending = neighbour;
      return std::optional<Frame>(Frame{neighbour, &state});
    }
    absorb(*stack_[top].state, state);
    return std::optional<Frame>();
  };
  const PortLinks* links = ports.links();
  if (first.visited) return;
  // A node known to have no associates and whose far ends on the fixed side
  // all lie in other layers (a long edge's dummy, most nodes) is a walk of
  // one frame: its sum is taken directly, in the walk's order, with the
  // same draw.
  if (links != nullptr && first.associates == 0) {
    double summed = 0.0;
    std::int32_t degree = 0;
    bool alone = true;
    // The far ends of one port. The node's own layer is its ports' layer.
    const auto sum_ends = [&](std::span<const PortLinks::Far> ends, std::uint32_t own) {
      for (const PortLinks::Far& far : ends) {
        if (far.layer == own) {
          if (far.node != start) {
            alone = false;
            return;
          }
        } else {
          summed += static_cast<double>(ports.port_rank_at(far.id));
          ++degree;
        }
      }
    };
    // Only ports with edges on the walk's side have far ends there; a node
    // with one such port is summed over it alone, without its record.
    if (only.port == PortLinks::many) {
      const LNode& record = graph.node(start);
      const std::uint32_t own = PortLinks::layer_key(record.layer);
      for (const LPortId port : record.ports) {
        sum_ends(forward ? links->incoming_of(port) : links->outgoing_of(port), own);
        if (!alone) break;
      }
    } else {
      // The entry holds the port's far ends on the side; the port's layer
      // is the node's.
      if (sum_single_port(first, start, only, *links, own_layer, ports, random)) return;
      alone = false;
    }
    if (alone) {
      set_barycenter(first, summed, degree, random);
      return;
    }
  }
  if (!enter(first)) return;
  stack_.clear();
  stack_.push_back(Frame{start, &first});
  while (!stack_.empty()) {
    const std::size_t top = stack_.size() - 1;
    const LNodeId node = stack_[top].node;
    BarycenterState& state = *stack_[top].state;
    if (stack_[top].pending) {
      absorb(state, resolver_.state(graph, *stack_[top].pending));
      stack_[top].pending.reset();
    }
    const LNode& record = graph.node(node);
    std::optional<Frame> descend;
    if (links != nullptr) {
      // The same walk over the copied links.
      const std::uint32_t own = PortLinks::layer_key(record.layer);
      while (!descend && stack_[top].port < record.ports.size()) {
        Frame& frame = stack_[top];
        const LPortId port = record.ports[frame.port];
        const std::span<const PortLinks::Far> ends = forward ? links->incoming_of(port) : links->outgoing_of(port);
        if (frame.edge >= ends.size()) {
          ++frame.port;
          frame.edge = 0;
          continue;
        }
        const PortLinks::Far& far = ends[frame.edge++];
        if (far.layer == own) {
          if (far.node != node) descend = visit(top, far.node);
        } else {
          state.summed_weight += static_cast<double>(ports.port_rank_at(far.id));
          ++state.degree;
        }
      }
    }
    while (links == nullptr && !descend && stack_[top].port < record.ports.size()) {
      Frame& frame = stack_[top];
      const LPort& port = graph.port(record.ports[frame.port]);
      const auto& edges = forward ? port.incoming : port.outgoing;
      if (frame.edge >= edges.size()) {
        ++frame.port;
        frame.edge = 0;
        continue;
      }
      const LEdge& edge = graph.edge(edges[frame.edge++]);
      const std::optional<LPortId> connected = forward ? edge.source : edge.target;
      if (!connected) throw InternalError("edge without both end ports");
      const std::optional<LNodeId> neighbour = graph.port(*connected).node;
      if (!neighbour) throw InternalError("port without node");
      if (graph.node(*neighbour).layer == record.layer) {
        if (*neighbour != node) descend = visit(top, *neighbour);
      } else {
        state.summed_weight += static_cast<double>(ports.port_rank(graph, *connected));
        ++state.degree;
      }
    }
    if (!descend) {
      Frame& frame = stack_[top];
      if (!frame.associates_read) {
        frame.associates_read = true;
        BarycenterState& own = *frame.state;
        if (own.associates < 0) {
          // Read once; a node found without associates is not looked at again.
          own.associates_start = static_cast<std::uint32_t>(associate_pool_.size());
          if (const std::vector<LNodeId>* listed = record.properties.find_value(ip::barycenter_associates)) {
            own.associates_count = static_cast<std::uint32_t>(listed->size());
            associate_pool_.insert(associate_pool_.end(), listed->begin(), listed->end());
          }
          own.associates = own.associates_count == 0 ? 0 : 1;
        }
        if (own.associates != 0) {
          frame.associates_start = own.associates_start;
          frame.associates_count = own.associates_count;
        }
      }
      while (!descend && frame.associate < frame.associates_count) {
        const LNodeId associate = associate_pool_[frame.associates_start + frame.associate++];
        if (graph.node(associate).layer == record.layer) descend = visit(top, associate);
      }
    }
    if (descend) {
      stack_.push_back(std::move(*descend));
      continue;
    }
    if (state.degree > 0) {
      const float shake = random.next_float() * random_amount - random_amount / 2.0f;
      state.summed_weight += static_cast<double>(shake);
      state.barycenter = state.summed_weight / static_cast<double>(state.degree);
    }
    stack_.pop_back();
  }
}

}  // namespace velmar::lyrix
