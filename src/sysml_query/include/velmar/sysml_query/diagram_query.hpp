#pragma once

// The diagram queries over a publication: the view catalogue and the
// projection of one view (roots, nodes, relationships, edges, port
// families, scene, the reasons it is incomplete), with their records.

#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_resolution/publication/diagram_query.hpp"
#include "velmar/sysml_resolution/publication/diagram_records.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::model;

}  // namespace velmar::sysml_query
