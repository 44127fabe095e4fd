#pragma once

// The model queries over a publication: the model projection that
// `model-export` writes and the feature inspector reads, the import plans and
// repairs of the editor's fixes and completion, the measurement of unit
// literals, and the records diagram queries share.

#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_resolution/publication/diagram_records.hpp"
#include "velmar/sysml_resolution/publication/import_plan.hpp"
#include "velmar/sysml_resolution/publication/measurement.hpp"
#include "velmar/sysml_resolution/publication/projection.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::model;
using namespace sysml_resolution::publication;

}  // namespace velmar::sysml_query
