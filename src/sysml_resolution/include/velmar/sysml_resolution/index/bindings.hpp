#pragma once

// The binding index of a publication, built from the model, the resolution
// results and the type index. Until binding resolution lands it holds
// nothing.

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/index/types.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"

namespace velmar::sysml_resolution::index {

struct BindingIndex {};

[[nodiscard]] Indexed<BindingIndex> index_bindings(const lower::FrozenLoweredModel& model,
                                                   const resolve::ResolutionResults& resolution,
                                                   const TypeIndex& types);

}  // namespace velmar::sysml_resolution::index
