#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/server/cli.hpp"

namespace velmar::server {

// A parse that ends the process instead of yielding a Cli: help or version
// (status 0, text on standard output) or a usage error (status 2, text on
// standard error; also a group called without arguments, with its help).
struct CommandLineExit {
  int status = 0;
  std::string out;
  std::string err;
  std::string_view what = "the output"; // names `out` in a write error: "the help", "the version"
};

using CommandLineParse = std::variant<Cli, CommandLineExit>;

// Parses the process arguments (without the program path).
CommandLineParse parse_command_line(const std::vector<std::string>& arguments);

// The help text of a command path such as {"stdlib", "path"} ({} = root).
std::string command_help(const std::vector<std::string>& command_path);

} // namespace velmar::server
