// Interactive layering: nodes whose horizontal extents overlap share a
// layer, layers follow each other from left to right, and then nodes move
// to later layers until every edge between different nodes runs forwards.
// Each node spans at least one unit, so a node of width 0 still overlaps
// its neighbours at its x. Without a cycle no layer index passes the number
// of spans plus the longest path; should a cycle reach this layerer anyway,
// the moves stop with an internal error once an index passes twice the
// number of nodes.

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

std::vector<LNodeId> interactive_check_node(LGraph& graph, LNodeId u, LGraphId id) {
  graph.node(u).id = 1;
  const std::optional<LayerId> own = graph.node(u).layer;
  if (!own) throw InternalError("node without layer");
  const std::int32_t k = graph.layer(*own).id;
  std::vector<LNodeId> moved;
  for (const LPortId port : graph.node(u).ports) {
    for (const LEdgeId e : graph.port(port).outgoing) {
      const LNodeId t = graph.edge_target_node(e);
      if (t == u) continue;
      const std::optional<LayerId> layer = graph.node(t).layer;
      if (!layer) throw InternalError("node without layer");
      if (graph.layer(*layer).id > k) continue;
      std::vector<LayerId>& layers = graph.graph(id).layers;
      const auto next = static_cast<std::size_t>(k) + 1;
      if (next > 2 * graph.graph(id).layerless_nodes.size()) layering_support::cycle_met("interactive");
      if (layers.size() == next) graph.layer(graph.add_layer(id)).id = static_cast<std::int32_t>(next);
      graph.set_node_layer(t, graph.graph(id).layers[next]);
      moved.push_back(t);
    }
  }
  return moved;
}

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
  for (std::size_t s = 0; s < spans.size(); ++s) {
    const LayerId layer = graph.add_layer(id);
    graph.layer(layer).id = static_cast<std::int32_t>(s);
    for (const LNodeId node : spans[s].nodes) {
      graph.set_node_layer(node, layer);
      graph.node(node).id = 0;
    }
  }
  // The work list holds each node at most once at a time.
  std::deque<LNodeId> work;
  std::vector<char> listed(graph.node_count(), 0);
  for (const LNodeId node : nodes) {
    if (graph.node(node).id != 0) continue;
    for (const LNodeId moved : interactive_check_node(graph, node, id)) {
      if (listed[moved.value] == 0) {
        listed[moved.value] = 1;
        work.push_back(moved);
      }
    }
    while (!work.empty()) {
      const LNodeId next = work.front();
      work.pop_front();
      listed[next.value] = 0;
      for (const LNodeId moved : interactive_check_node(graph, next, id)) {
        if (listed[moved.value] == 0) {
          listed[moved.value] = 1;
          work.push_back(moved);
        }
      }
    }
  }
  std::vector<LayerId>& layers = graph.graph(id).layers;
  std::erase_if(layers, [&](LayerId layer) { return graph.layer(layer).nodes.empty(); });
  graph.graph(id).layerless_nodes.clear();
  return {};
}

}  // namespace velmar::lyrix
