#pragma once

// `LayoutProvider`: the one interface of every layout algorithm. A provider
// lays out the content of one node of the input graph in place and answers
// success or the `LayoutError` that ended it. Providers hold no state; the
// engine makes a fresh one per laid-out node.

#include <memory>

#include "velmar/common/result.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

using LayoutStatus = common::Result<void, LayoutError>;

class LayoutProvider {
 public:
  virtual ~LayoutProvider() = default;
  virtual LayoutStatus layout(DlkGraph& graph, NodeId node) = 0;
};

using ProviderFactory = std::unique_ptr<LayoutProvider> (*)();

// The provider of an algorithm whose whole run is one function, and the
// factory of its algorithm-table row.
template <LayoutStatus (*Run)(DlkGraph&, NodeId)>
class FunctionProvider final : public LayoutProvider {
 public:
  LayoutStatus layout(DlkGraph& graph, NodeId node) override { return Run(graph, node); }
};
template <LayoutStatus (*Run)(DlkGraph&, NodeId)>
std::unique_ptr<LayoutProvider> make_function_provider() {
  return std::make_unique<FunctionProvider<Run>>();
}

}  // namespace velmar::lyrix
