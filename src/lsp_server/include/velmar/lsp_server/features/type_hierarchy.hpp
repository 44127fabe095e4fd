#pragma once

// The type hierarchy from the current publication: prepare turns the
// element under the cursor (a reference's target or a declared name) into
// an item whose `data` names the element and the publication ("symbol",
// "publication"); supertypes and subtypes read that identity back and list
// the items of the element's direct supertypes or subtypes. An item from
// another publication answers "Content modified".

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"

namespace velmar::lsp_server::features {

/// Adds prepareTypeHierarchy, typeHierarchy/supertypes and typeHierarchy/subtypes.
void add_type_hierarchy_features(lsp_runtime::FeatureTable& table);

}  // namespace velmar::lsp_server::features
