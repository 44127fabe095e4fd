#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmar/common/log.hpp"

namespace velmar::lsp_server {

// The environment variable that holds the log filter directives.
inline constexpr std::string_view log_filter_env_var = "VELMAR_LOG";
// The filter used when that variable is absent, empty or invalid.
inline constexpr std::string_view default_log_directives = "lsp_server=warn";

struct ResolvedLogFilter {
  common::LogFilter filter;
  // Why the given value was refused (the default is then in force).
  std::optional<std::string> rejection;
};

// The filter for an environment value (nullopt: the variable is not set).
ResolvedLogFilter resolve_log_filter(std::optional<std::string_view> env_value);

// Installs the process-wide logging on the first call (standard error only,
// filter from VELMAR_LOG); later calls do nothing. An invalid VELMAR_LOG
// value falls back to the default and is reported once as a warning. A
// failure to install is fatal (the exception propagates).
void ensure_logging_initialized();

} // namespace velmar::lsp_server
