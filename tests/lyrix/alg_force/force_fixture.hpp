#pragma once

// A parent node under the root whose children the force and stress
// layouts place, with helpers for children, edges and labels.

#include <pthread.h>

#include <string>
#include <utility>

#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix::testing {

struct ForceFixture {
  DlkGraph graph;
  NodeId parent = graph.create_node(DlkGraph::root());

  // A child whose centre is (cx, cy).
  NodeId child(double cx, double cy, double width = 10.0, double height = 10.0) {
    const NodeId id = graph.create_node(parent);
    DlkNode& node = graph.node(id);
    node.width = width;
    node.height = height;
    node.x = cx - width / 2.0;
    node.y = cy - height / 2.0;
    return id;
  }
  EdgeId edge(EdgeEnd from, EdgeEnd to) {
    const EdgeId id = graph.create_edge(parent);
    graph.add_edge_source(id, from);
    graph.add_edge_target(id, to);
    return id;
  }
  LabelId label(EdgeId edge, double width, double height) {
    const LabelId id = graph.create_label("label", edge);
    graph.label(id).width = width;
    graph.label(id).height = height;
    return id;
  }
  PropertyMap& options() { return graph.node(parent).properties; }
};

// Runs the function on a thread with a stack of the given size and waits
// for it.
template <typename Function>
void run_on_stack(std::size_t stack_bytes, Function function) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  auto* held = new Function(std::move(function));
  pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* call = static_cast<Function*>(argument);
        (*call)();
        delete call;
        return nullptr;
      },
      held);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace velmar::lyrix::testing
