#pragma once

#include "cli/spec.hpp"

namespace velmar::server {

// The whole velmar command line, built once.
const cli::CommandSpec& velmar_command_table();

// The value parser of `diagram --depth`: a count of levels or `all`.
cli::ValueResult parse_depth_word(std::string_view word);

} // namespace velmar::server
