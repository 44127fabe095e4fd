#pragma once

// The parsed form of one document (the parser's output, its line index and
// its findings converted for clients) and the guarded parse that makes it.

#include "velmar/sysml_query/line_index.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
