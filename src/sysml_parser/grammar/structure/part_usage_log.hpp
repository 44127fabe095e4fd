#pragma once

// Debug events of the part usage body and its member dispatch, written under
// the target "sysml_parser::part_usage". Their texts are built only when
// that target's debug level is enabled.

#include <cstddef>

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::structure {

/// "part_usage_body: first 40 bytes: [..]" at the body's first token.
void log_part_usage_body_start(const ParseInput& at);
/// "part_usage_body: brace ok, N elements".
void log_part_usage_body_braced(std::size_t members);
/// "part_usage_body: failed at: <text>".
void log_part_usage_body_failed(const ParseInput& at);
/// "part_usage_body_element: first 30 bytes: [..] (str: <text>)".
void log_part_usage_body_element(const ParseInput& at);

}  // namespace velmar::sysml_parser::structure
