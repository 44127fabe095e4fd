#pragma once

// What the generator query API reads of a publication: the element
// listing (through model_queries.hpp), one element's detail with its
// relationship references, and the diagram queries.

#include "velmar/sysml_query/diagram_query.hpp"
#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_resolution/publication/generator_queries.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::model;

}  // namespace velmar::sysml_query
