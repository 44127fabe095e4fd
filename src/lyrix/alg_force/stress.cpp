/*
 * Shortest-path searches, one from each node, fill a matrix of graph distances, and repeated
 * sweeps then move the nodes until their straight distances come close to it. `prepare_stress` has
 * to run for a component before `run_stress_majorization`, which takes the matrix and the options
 * from the shared state. The matrix is addressed by node index, while the loops over positions
 * follow the node list, so a lookup goes through `StressNodes::index`. The sweeps work on copied
 * coordinates that are written back once at the end.
 */
#include "stress.hpp"

#include <algorithm>
#include <cmath>

#include "force_math.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

// The binary min-heap of the shortest-path search, keyed by distance in the
// total order of doubles. Insertion sifts up while strictly smaller than
// the parent; a removed entry is replaced by the last one, which sifts down
// (to the smaller child, the right one only when strictly smaller than the
// left) and, when it did not move down, up.
class DistanceHeap {
 public:
  explicit DistanceHeap(std::size_t nodes) : position_(nodes, npos) { entries_.reserve(nodes); }

  bool empty() const { return entries_.empty(); }

  // The node must not be in the heap already: `position_` holds one slot per node, so an older
  // entry would be lost track of and popped a second time. `reposition` removes it first for this
  // reason.
  void insert(std::uint32_t node, double key) {
    entries_.push_back({order::total_key(key), node});
    position_[node] = entries_.size() - 1;
    sift_up(entries_.size() - 1);
  }

  // Needs a heap that is not empty; the search loop tests `empty` before each call.
  std::uint32_t pop_min() {
    const std::uint32_t node = entries_.front().node;
    remove_at(0);
    return node;
  }

  // Works for smaller and larger keys alike, since the entry is taken out and inserted afresh. A
  // node that was already popped would enter the heap again, so callers must leave such nodes out.
  void reposition(std::uint32_t node, double key) {
    if (position_[node] != npos) remove_at(position_[node]);
    insert(node, key);
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct Entry {
    std::int64_t key;
    std::uint32_t node;
  };

  void place(std::size_t at, Entry entry) {
    entries_[at] = entry;
    position_[entry.node] = at;
  }

  void sift_up(std::size_t at) {
    while (at > 0) {
      const std::size_t parent = (at - 1) / 2;
      if (!(entries_[at].key < entries_[parent].key)) return;
      const Entry moving = entries_[at];
      place(at, entries_[parent]);
      place(parent, moving);
      at = parent;
    }
  }

  // Tells whether the entry moved, which `remove_at` needs to decide on sifting up.
  bool sift_down(std::size_t at) {
    bool moved = false;
    while (true) {
      const std::size_t left = 2 * at + 1;
      if (left >= entries_.size()) return moved;
      std::size_t child = left;
      if (left + 1 < entries_.size() && entries_[left + 1].key < entries_[left].key) child = left + 1;
      if (!(entries_[child].key < entries_[at].key)) return moved;
      const Entry moving = entries_[at];
      place(at, entries_[child]);
      place(child, moving);
      at = child;
      moved = true;
    }
  }

  // The last entry may come from another branch and be smaller than its new parent. With keys 1,
  // 10, 2, 11, 12, 3, removing slot 3 (key 11) puts key 3 below key 10, so it has to rise to slot
  // 1.
  void remove_at(std::size_t at) {
    position_[entries_[at].node] = npos;
    const Entry last = entries_.back();
    entries_.pop_back();
    if (at == entries_.size()) return;
    place(at, last);
    if (!sift_down(at)) sift_up(at);
  }

  std::vector<Entry> entries_;
  // The slot of each node in `entries_`, or `npos` while it is not in the heap. Entries must be
  // moved through `place` to keep both vectors in step.
  std::vector<std::size_t> position_;
};

// The component's node positions and indices in node-list order.
struct StressNodes {
  std::vector<double> x;
  std::vector<double> y;
  // Row and column of the node in the distance matrix, which need not equal its place in the list.
  std::vector<std::size_t> index;
};

StressNodes stress_nodes(const ForceElements& elements, const ForceGraph& component) {
  StressNodes nodes;
  const std::size_t n = component.nodes.size();
  nodes.x.reserve(n);
  nodes.y.reserve(n);
  nodes.index.reserve(n);
  for (const ForceId id : component.nodes) {
    const ForceNode& node = elements.nodes[id];
    // A negative index turns into a huge unsigned value, so this one test rejects it as well.
    if (static_cast<std::size_t>(node.index) >= n) throw InternalError("force node index outside its component");
    nodes.x.push_back(node.position.x);
    nodes.y.push_back(node.position.y);
    nodes.index.push_back(static_cast<std::size_t>(node.index));
  }
  return nodes;
}

// Pairs i < j in node-list order, each adding (w × e) × e with e the
// straight distance minus the graph distance.
double stress_of(const StressMajorization& state, const StressNodes& nodes) {
  const std::size_t n = nodes.x.size();
  double stress = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = state.distances.data() + nodes.index[i] * state.node_count;
    for (std::size_t j = i + 1; j < n; ++j) {
      const double d = row[nodes.index[j]];
      const double dx = nodes.x[i] - nodes.x[j];
      const double dy = nodes.y[i] - nodes.y[j];
      const double e = std::sqrt(dy * dy + dx * dx) - d;
      // Near pairs weigh more than far ones. For d = 100 and a straight distance of 150, e is 50
      // and w is 0.0001, which adds 0.25.
      const double w = 1.0 / (d * d);
      stress += w * e * e;
    }
  }
  return stress;
}

}  // namespace

void prepare_stress(StressMajorization& state, const ForceElements& elements, const ForceGraph& component) {
  const std::size_t n = component.nodes.size();
  state.node_count = n;
  state.distances.clear();
  // The matrix stays empty here, and the run returns early for such a component too.
  if (n < 2) return;
  const PropertyMap& options = component.properties;
  state.dimension = options.get(op::stress_dimension);
  state.iteration_limit = options.get(op::stress_iteration_limit);
  state.epsilon = options.get(op::stress_epsilon);
  state.desired_edge_length = options.get(op::stress_desired_edge_length);

  auto index_of = [&](ForceId node) {
    const auto index = static_cast<std::size_t>(elements.nodes[node].index);
    if (index >= n) throw InternalError("force node index outside its component");
    return static_cast<std::uint32_t>(index);
  };
  // The edges at each node index in edge-list order (source's list, then
  // target's), with their ends' indices and lengths.
  struct Incident {
    std::uint32_t source;
    std::uint32_t target;
    double length;
  };
  // Counts are stored one place further on, so that the running sum turns them into start offsets.
  // Three nodes with edges 0-1 and 1-2 give 0, 1, 2, 1 and then 0, 1, 3, 4: node 1 owns slots 1
  // and 2 of `incidence`.
  std::vector<std::uint32_t> offsets(n + 1, 0);
  std::vector<Incident> edges;
  edges.reserve(component.edges.size());
  for (const ForceId id : component.edges) {
    const ForceEdge& edge = elements.edges[id];
    // A length set on the edge itself wins over the one of the component.
    const double own = edge.properties.get_if_set(op::stress_desired_edge_length).value_or(state.desired_edge_length);
    edges.push_back({index_of(edge.source), index_of(edge.target), own});
    ++offsets[edges.back().source + 1];
    ++offsets[edges.back().target + 1];
  }
  for (std::size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  std::vector<std::uint32_t> incidence(offsets[n]);
  {
    // The write cursors are a copy, because the search below still needs the unchanged offsets.
    std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
      incidence[fill[edges[e].source]++] = e;
      incidence[fill[edges[e].target]++] = e;
    }
  }

  std::vector<std::uint32_t> order;
  order.reserve(n);
  for (const ForceId id : component.nodes) order.push_back(index_of(id));

  state.distances.assign(n * n, 0.0);
  std::vector<char> settled(n);
  DistanceHeap heap(n);
  for (const std::uint32_t start : order) {
    double* dist = state.distances.data() + static_cast<std::size_t>(start) * n;
    // A node that no path reaches keeps this value as its distance, which makes the weight of its
    // pairs tiny.
    for (std::size_t i = 0; i < n; ++i) dist[i] = 2147483647.0;
    dist[start] = 0.0;
    std::fill(settled.begin(), settled.end(), 0);
    for (const std::uint32_t node : order) heap.insert(node, dist[node]);
    while (!heap.empty()) {
      const std::uint32_t node = heap.pop_min();
      settled[node] = 1;
      for (std::uint32_t k = offsets[node]; k < offsets[node + 1]; ++k) {
        const Incident& edge = edges[incidence[k]];
        // Edges are followed from either end, so their direction has no effect on the distances. A
        // self-loop leads back to the node just settled and is skipped below.
        std::uint32_t other = edge.source;
        if (edge.source == node) {
          other = edge.target;
        } else if (edge.target != node) {
          throw InternalError("Node 'one' must be either source or target of edge 'edge'.");
        }
        // A settled node has left the heap, and `reposition` would put it back in.
        if (settled[other]) continue;
        const double candidate = edge.length + dist[node];
        if (candidate < dist[other]) {
          dist[other] = candidate;
          heap.reposition(other, candidate);
        }
      }
    }
  }
}

double total_stress(const StressMajorization& state, const ForceElements& elements, const ForceGraph& component) {
  // Unlike the run, this answers 0 rather than throwing when the state was prepared for another
  // number of nodes.
  if (component.nodes.size() < 2 || state.node_count != component.nodes.size()) return 0.0;
  return stress_of(state, stress_nodes(elements, component));
}

void run_stress_majorization(StressMajorization& state, ForceElements& elements, const ForceGraph& component) {
  const std::size_t n = component.nodes.size();
  if (n < 2) return;
  // Only sizes are compared here, so the caller must have prepared the state for this very
  // component.
  if (state.node_count != n || state.distances.size() != n * n) throw InternalError("stress state not prepared");
  StressNodes nodes = stress_nodes(elements, component);
  std::vector<char> fixed(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A fixed node is not moved but still counts in the placing of the others and in the stress.
    fixed[i] = elements.nodes[component.nodes[i]].properties.get_if_set(op::stress_fixed).value_or(false) ? 1 : 0;
  }
  // With one axis chosen, the other coordinate keeps its value, yet distances are still measured
  // in both.
  const bool move_x = state.dimension != StressDimension::Y;
  const bool move_y = state.dimension != StressDimension::X;

  double previous = stress_of(state, nodes);
  double current = previous;
  for (std::int64_t sweep = 0;; ++sweep) {
    if (sweep > 0) previous = current;
    for (std::size_t u = 0; u < n; ++u) {
      if (fixed[u]) continue;
      const double* row = state.distances.data() + nodes.index[u] * n;
      const double xu = nodes.x[u];
      const double yu = nodes.y[u];
      double weights = 0.0;
      double sum_x = 0.0;
      double sum_y = 0.0;
      for (std::size_t v = 0; v < n; ++v) {
        if (v == u) continue;
        const double d = row[nodes.index[v]];
        const double w = 1.0 / (d * d);
        weights += w;
        const double dx = xu - nodes.x[v];
        const double dy = yu - nodes.y[v];
        const double squared = dy * dy + dx * dx;
        if (!(squared > 0.0)) continue;
        const double length = std::sqrt(squared);
        // Adds the point at distance d from v on the line towards u, times the weight. With v at x
        // = 0, u at x = 150 and d = 100 that point is x = 100.
        sum_x += w * (nodes.x[v] + dx * d / length);
        sum_y += w * (nodes.y[v] + dy * d / length);
      }
      // Written at once, so the later nodes of the sweep see it; adding 0.0
      // turns -0.0 into 0.0. A coordinate that is not finite (a desired
      // length of 0 makes a weight infinite) leaves the node in place.
      const double new_x = sum_x / weights + 0.0;
      const double new_y = sum_y / weights + 0.0;
      if (move_x && std::isfinite(new_x)) nodes.x[u] = new_x;
      if (move_y && std::isfinite(new_y)) nodes.y[u] = new_y;
    }
    current = stress_of(state, nodes);
    // A stress that is not a number would never fall below epsilon: the
    // run ends there instead of sweeping up to the iteration limit.
    const double gain = (previous - current) / previous;
    // A previous stress of 0 leaves nothing to improve and would make the gain undefined. A fall
    // from 100 to 99.95 is a gain of 0.0005 and ends the run at an epsilon of 0.001; a rising
    // stress gives a negative gain. The limit is tested after the sweep, so a limit of 0 still
    // runs one.
    if (previous == 0.0 || !(gain >= state.epsilon) || sweep >= state.iteration_limit) break;
  }

  for (std::size_t i = 0; i < n; ++i) elements.nodes[component.nodes[i]].position = {nodes.x[i], nodes.y[i]};
}

}  // namespace velmar::lyrix
