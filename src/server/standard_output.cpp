/*
 * Writes command output through the C streams and turns a failed write or flush into a one-line
 * error for the caller.
 */
#include "standard_output.hpp"

#include "velmar/common/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmar::server {
namespace {

std::string cannot_write(std::string_view what, int error) {
  return "velmar: cannot write " + std::string(what) + " to standard output: " + std::strerror(error);
}

// The error number of the failed call, EIO when the C library left none.
int failed_with(int error) { return error != 0 ? error : EIO; }

} // namespace

common::Result<void, std::string> write_standard_output(std::string_view text, std::string_view what) {
  // Cleared first, so that an error number left by an earlier call is not reported as the reason.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return cannot_write(what, failed_with(errno));
  if (std::fflush(stdout) != 0) return cannot_write(what, failed_with(errno));
  return {};
}

common::Result<void, std::string> finish_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0) return cannot_write("the output", failed_with(errno));
  // The stream's error flag outlives the write that set it, but that write's error number is gone,
  // hence EIO.
  if (std::ferror(stdout) != 0) return cannot_write("the output", EIO);
  return {};
}

void write_standard_error_line(std::string_view line) {
  const std::string text = common::terminal_safe_text(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace velmar::server
