#pragma once

// The memo of parses by dialect and content digest that builds, the
// library listing and the editor features share.

#include "velmar/sysml_query/parsed_source.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
