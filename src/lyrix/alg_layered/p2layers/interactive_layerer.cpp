// Interactive layering: nodes whose horizontal extents overlap share a
// layer, layers follow each other from left to right, and then nodes move
// to later layers until every edge between different nodes runs forwards.
// Each node spans at least one unit, so a node of width 0 still overlaps
// its neighbours at its x. Without a cycle no layer index passes the number
// of spans plus the longest path; should a cycle reach this layerer anyway,
// the moves stop with an internal error once an index passes twice the
// number of nodes. The moves are made on arrays and the store gets only
// their outcome, so a node moved many times costs no list edits.

#include <algorithm>
#include <cmath>
#include <deque>

#include "p2layers/layering_support.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"

namespace velmar::lyrix {

namespace {

struct LayerSpan {
  std::vector<LNodeId> nodes;
  double start = 0.0;
  double end = 0.0;
};

// Minimum and maximum that ignore an operand that is not a number.
double span_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double span_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

LayoutStatus layer_interactive(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  std::vector<LayerSpan> spans;
  for (const LNodeId node : nodes) {
    const double a = graph.node(node).position.x;
    const double width = graph.node(node).size.x;
    const double b = std::isnan(width) ? a + 1.0 : span_max(a + width, a + 1.0);
    std::optional<std::size_t> found;
    std::size_t i = 0;
    while (i < spans.size()) {
      LayerSpan& span = spans[i];
      if (span.start >= b) break;
      if (span.end > a) {
        if (!found) {
          span.nodes.push_back(node);
          span.start = span_min(span.start, a);
          span.end = span_max(span.end, b);
          found = i;
          ++i;
        } else {
          LayerSpan& into = spans[*found];
          into.nodes.insert(into.nodes.end(), span.nodes.begin(), span.nodes.end());
          into.end = span_max(into.end, span.end);
          spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
        }
        continue;
      }
      ++i;
    }
    if (!found) spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), LayerSpan{{node}, a, b});
  }
  // The topology check on arrays: each node's layer and the time of its
  // last move. A layer's list is then its nodes that never moved, in span
  // order, followed by those that moved into it last, in the order of
  // those moves, as moving nodes one by one would leave it.
  const std::size_t n = nodes.size();
  std::vector<std::uint32_t> index_of(graph.node_count(), 0xFFFFFFFFu);
  for (std::size_t i = 0; i < n; ++i) index_of[nodes[i].value] = static_cast<std::uint32_t>(i);
  std::vector<std::int32_t> layer(n, 0);
  for (std::size_t s = 0; s < spans.size(); ++s) {
    for (const LNodeId node : spans[s].nodes) layer[index_of[node.value]] = static_cast<std::int32_t>(s);
  }
  std::vector<std::vector<std::uint32_t>> successors(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const LPortId port : graph.node(nodes[i]).ports) {
      for (const LEdgeId e : graph.port(port).outgoing) {
        const LNodeId t = graph.edge_target_node(e);
        if (t == nodes[i]) continue;
        if (t.value >= index_of.size() || index_of[t.value] == 0xFFFFFFFFu) {
          throw InternalError("edge to a node outside the layered list");
        }
        successors[i].push_back(index_of[t.value]);
      }
    }
  }
  std::size_t layer_count = spans.size();
  std::vector<std::uint64_t> moved_at(n, 0);
  std::uint64_t clock = 0;
  std::vector<char> checked(n, 0);
  std::vector<char> listed(n, 0);
  std::deque<std::uint32_t> work;
  std::vector<std::uint32_t> moved;
  auto check = [&](std::uint32_t u) {
    checked[u] = 1;
    const std::int32_t k = layer[u];
    moved.clear();
    for (const std::uint32_t t : successors[u]) {
      if (layer[t] > k) continue;
      const auto next = static_cast<std::size_t>(k) + 1;
      if (next > 2 * n) layering_support::cycle_met("interactive");
      if (layer_count == next) ++layer_count;
      layer[t] = k + 1;
      moved_at[t] = ++clock;
      moved.push_back(t);
    }
    for (const std::uint32_t t : moved) {
      if (listed[t] == 0) {
        listed[t] = 1;
        work.push_back(t);
      }
    }
  };
  for (std::uint32_t v = 0; v < n; ++v) {
    if (checked[v] != 0) continue;
    check(v);
    while (!work.empty()) {
      const std::uint32_t next = work.front();
      work.pop_front();
      listed[next] = 0;
      check(next);
    }
  }

  std::vector<LayerId>& layers = graph.graph(id).layers;
  const std::size_t first_new = layers.size();
  for (std::size_t l = 0; l < layer_count; ++l) graph.layer(graph.add_layer(id)).id = static_cast<std::int32_t>(l);
  for (const LayerSpan& span : spans) {
    for (const LNodeId node : span.nodes) {
      const std::uint32_t v = index_of[node.value];
      if (moved_at[v] == 0) graph.set_node_layer(node, graph.graph(id).layers[first_new + static_cast<std::size_t>(layer[v])]);
    }
  }
  std::vector<std::uint32_t> movers;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (moved_at[v] != 0) movers.push_back(v);
  }
  std::sort(movers.begin(), movers.end(), [&](std::uint32_t a, std::uint32_t b) { return moved_at[a] < moved_at[b]; });
  for (const std::uint32_t v : movers) {
    graph.set_node_layer(nodes[v], graph.graph(id).layers[first_new + static_cast<std::size_t>(layer[v])]);
  }
  for (std::size_t i = 0; i < n; ++i) graph.node(nodes[i]).id = 1;
  std::erase_if(layers, [&](LayerId made) { return graph.layer(made).nodes.empty(); });
  graph.graph(id).layerless_nodes.clear();
  return {};
}

}  // namespace velmar::lyrix
