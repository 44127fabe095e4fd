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

}  // namespace velmar::lyrix
