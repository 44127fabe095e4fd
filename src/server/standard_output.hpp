#pragma once

// What a command prints on standard output goes through here, so that a
// failed or short write (a full disk, a closed pipe) fails the command with
// one line on standard error instead of passing unnoticed.

#include <string>
#include <string_view>

#include "velmar/common/result.hpp"

namespace velmar::server {

// Writes `text` and flushes it. `what` names the text in the error, which
// reads "velmar: cannot write <what> to standard output: <reason>".
common::Result<void, std::string> write_standard_output(std::string_view text, std::string_view what);

// One line (a line feed is added) on standard error, its control
// characters escaped; for warnings a command gives beside its result.
void write_standard_error_line(std::string_view line);

// Flushes standard output once the command is done; fails when the flush
// fails or an earlier write to the stream did ("the output" as `what`).
common::Result<void, std::string> finish_standard_output();

} // namespace velmar::server
