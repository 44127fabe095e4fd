/*
 * Chooses the log filter from an environment variable, once per process, and falls back to the
 * default when the value is absent, blank or cannot be parsed.
 */
#include "velmar/lsp_server/logging.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

namespace velmar::lsp_server {

ResolvedLogFilter resolve_log_filter(std::optional<std::string_view> env_value) {
  const auto fallback = [] {
    auto filter = common::LogFilter::parse(default_log_directives);
    // Dereferenced without a check, so the default directives must always parse.
    return *filter;
  };
  if (!env_value || env_value->find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return {fallback(), std::nullopt};
  }
  std::string error;
  if (auto filter = common::LogFilter::parse(*env_value, &error)) return {std::move(*filter), std::nullopt};
  return {fallback(), std::move(error)};
}

void ensure_logging_initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* raw = std::getenv(std::string(log_filter_env_var).c_str());
    ResolvedLogFilter resolved =
        resolve_log_filter(raw ? std::optional<std::string_view>(raw) : std::optional<std::string_view>());
    // Installed before the warning below, so that the warning about a rejected value goes out
    // under the filter it names.
    common::install_stderr_logging(std::move(resolved.filter));
    if (resolved.rejection) {
      common::log_warn("lsp_server::logging", "ignoring {}: {}; using the default filter \"{}\"", log_filter_env_var,
                       *resolved.rejection, default_log_directives);
    }
  });
}

} // namespace velmar::lsp_server
