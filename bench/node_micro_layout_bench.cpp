// Node micro-layout: ms for 100, 1,000 and 10,000 nodes with four ports
// (one a side) and two labels each, through the input graph
// (`run_node_micro_layout`) and through the layered graph (the label and
// node size processor). The time should grow linearly with the count.
// Building and freeing the graphs are left out of the measure. Last, one
// node with 100, 1,000 and 4,000 labelled ports on its north side at fixed
// ratios: linear in the ports too.

#include <benchmark/benchmark.h>

#include <memory>

#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace {

using namespace velmar::lyrix;
namespace op = option_property;

const EnumSet<SizeConstraint> all_constraints{SizeConstraint::PORTS, SizeConstraint::PORT_LABELS,
                                              SizeConstraint::NODE_LABELS, SizeConstraint::MINIMUM_SIZE};
const EnumSet<NodeLabelPlacement> inside_top{NodeLabelPlacement::INSIDE, NodeLabelPlacement::V_TOP,
                                             NodeLabelPlacement::H_CENTER};
constexpr PortSide sides[] = {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST};

DlkGraph input_graph(int count) {
  DlkGraph graph;
  for (int i = 0; i < count; ++i) {
    const NodeId node = graph.create_node(DlkGraph::root());
    graph.node(node).properties.set(op::node_size_constraints, all_constraints);
    graph.node(node).properties.set(op::node_labels_placement, inside_top);
    for (const PortSide side : sides) {
      const PortId port = graph.create_port(node);
      graph.port(port).width = graph.port(port).height = 8;
      graph.port(port).properties.set(op::port_side, side);
      if (side == PortSide::NORTH) {
        const LabelId label = graph.create_label("port", port);
        graph.label(label).width = 24;
        graph.label(label).height = 10;
      }
    }
    const LabelId label = graph.create_label("node", node);
    graph.label(label).width = 60;
    graph.label(label).height = 14;
  }
  return graph;
}

// The micro layout of the graph `make` builds for the benchmark's
// argument, items counted by that argument.
void time_micro_layout(benchmark::State& state, DlkGraph (*make)(int)) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto graph = std::make_unique<DlkGraph>(make(count));
    state.ResumeTiming();
    run_node_micro_layout(*graph, DlkGraph::root());
    benchmark::DoNotOptimize(graph->node(NodeId(1)).width);
    // Building and freeing the graph are not part of the measure.
    state.PauseTiming();
    graph.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void BM_RunNodeMicroLayout(benchmark::State& state) { time_micro_layout(state, input_graph); }
BENCHMARK(BM_RunNodeMicroLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

DlkGraph fixed_ratio_row(int ports) {
  DlkGraph graph;
  const NodeId node = graph.create_node(DlkGraph::root());
  graph.node(node).properties.set(op::node_size_constraints, all_constraints);
  graph.node(node).properties.set(op::port_constraints, PortConstraints::FIXED_RATIO);
  graph.node(node).width = 10.0 * ports;
  graph.node(node).height = 40;
  for (int i = 0; i < ports; ++i) {
    const PortId port = graph.create_port(node);
    graph.port(port).width = graph.port(port).height = 4;
    graph.port(port).x = 10.0 * i;
    graph.port(port).properties.set(op::port_side, PortSide::NORTH);
    const LabelId label = graph.create_label("p", port);
    graph.label(label).width = 6;
    graph.label(label).height = 10;
  }
  return graph;
}

void BM_FixedRatioPortRow(benchmark::State& state) { time_micro_layout(state, fixed_ratio_row); }

LGraph layered_graph(int count, LGraphId& id) {
  LGraph graph;
  id = graph.add_graph();
  const LayerId layer = graph.add_layer(id);
  for (int i = 0; i < count; ++i) {
    const LNodeId node = graph.add_node(id);
    graph.set_node_layer(node, layer);
    graph.node(node).properties.set(op::node_size_constraints, all_constraints);
    graph.node(node).properties.set(op::node_labels_placement, inside_top);
    for (const PortSide side : sides) {
      const LPortId port = graph.add_port();
      graph.set_port_node(port, node);
      graph.port(port).side = side;
      graph.port(port).size = KVector{8, 8};
      if (side == PortSide::NORTH) {
        const LLabelId label = graph.add_label("port");
        graph.label(label).size = KVector{24, 10};
        graph.port(port).labels.push_back(label);
      }
    }
    const LLabelId label = graph.add_label("node");
    graph.label(label).size = KVector{60, 14};
    graph.node(node).labels.push_back(label);
  }
  return graph;
}

void BM_LabelAndNodeSizeProcessor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    LGraphId id;
    auto graph = std::make_unique<LGraph>(layered_graph(count, id));
    state.ResumeTiming();
    label_and_node_size_processor::process(*graph, id);
    benchmark::DoNotOptimize(graph->node(LNodeId(0)).size);
    state.PauseTiming();
    graph.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_LabelAndNodeSizeProcessor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedRatioPortRow)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
