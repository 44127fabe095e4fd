/*
 * Yields a default-constructed binding index, whatever the model, the resolution results or the
 * type index hold.
 */
#include "velmar/sysml_resolution/index/bindings.hpp"

namespace velmar::sysml_resolution::index {

Indexed<BindingIndex> index_bindings(const lower::FrozenLoweredModel&, const resolve::ResolutionResults&,
                                     const TypeIndex&) {
  return BindingIndex{};
}

}  // namespace velmar::sysml_resolution::index
