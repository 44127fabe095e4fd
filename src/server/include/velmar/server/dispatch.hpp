#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmar/server/cli.hpp"
#include "velmar/server/command_outcome.hpp"

namespace velmar::common {
class Runtime;
}

namespace velmar::server {

// Runs the handler of the parsed command (the language server when there is
// no subcommand or it is `lsp`) and gives its outcome.
CommandOutcome run_command(const Cli& cli, common::Runtime& runtime);

// The program's main on "velmar-main": starts logging, parses `arguments`
// (without the program path), runs the chosen command and gives the exit
// code. Help, version and usage errors end here with 0 or 2; a failed
// command has its message written to standard error with a line feed and
// gives 2, and so does a command (or help, or version) whose standard
// output could not be written; a successful one gives its own code unchanged.
std::uint32_t dispatch_command(const std::vector<std::string>& arguments, common::Runtime& runtime);

} // namespace velmar::server
