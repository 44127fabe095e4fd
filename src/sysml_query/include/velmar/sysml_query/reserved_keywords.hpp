#pragma once

// The reserved words of the notation, for scanners that tell keywords from
// names word by word.

#include "velmar/sysml_query/line_index.hpp"
#include "velmar/sysml_resolution/syntax/reserved_keywords.hpp"
