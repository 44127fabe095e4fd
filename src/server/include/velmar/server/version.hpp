/*
 * Holds the program's name, version and one-line description as compile-time constants shared by
 * every includer.
 */
#pragma once

#include <string_view>

namespace velmar::server {

inline constexpr std::string_view program_name = "velmar";
inline constexpr std::string_view program_version = "0.64.0";
inline constexpr std::string_view program_about = "SysML v2 language server and CLI";

} // namespace velmar::server
