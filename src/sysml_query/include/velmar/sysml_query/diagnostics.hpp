#pragma once

// The diagnostic catalogue (the fixed codes, their severities, messages,
// hints and fixes) and the findings a publication holds.

#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::diagnose;

}  // namespace velmar::sysml_query
