#pragma once

// Structured logging. Every event carries a target, the module path of the
// code that emits it ("lsp_server::lsp_runtime::diagnostics"), and a level.
// A filter of `target=level` directives decides which events are written;
// events go to standard error only, as one text line each, so that standard
// output stays free for the language-server stream. Before logging is
// installed (lsp_server's ensure_logging_initialized) every event is dropped.
//
//   velmar::common::log_warn("lsp_server::lsp_runtime", "dropped {} stale edits", count);

#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::common {

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

// "trace", "debug", "info", "warn", "error", "off".
std::string_view log_level_name(LogLevel level) noexcept;
// A level name in any ASCII case; "warning" is accepted for "warn".
std::optional<LogLevel> parse_log_level(std::string_view text) noexcept;

// True when a directive for `directive_target` covers `target`: the same
// path, or a path below it ("lsp_server" covers "lsp_server::lsp_runtime",
// not "lsp_server_tests"). An empty directive target covers every target.
bool target_covers(std::string_view directive_target, std::string_view target) noexcept;

// Comma-separated directives: `target=level` (that target and those below
// it), a bare `level` (every target) or a bare `target` (all its levels).
// The most specific directive covering a target decides; among equally
// specific ones the last wins. Targets no directive covers are off.
class LogFilter {
public:
  struct Directive {
    std::string target; // empty: every target
    LogLevel level = LogLevel::Off;
    bool operator==(const Directive&) const = default;
  };

  // The filter of `text`, or nullopt with a message in `error` when a
  // directive is malformed or there is none.
  static std::optional<LogFilter> parse(std::string_view text, std::string* error = nullptr);

  // The least severe level written for `target` (Off: nothing).
  LogLevel threshold(std::string_view target) const noexcept;
  bool enabled(std::string_view target, LogLevel level) const noexcept;

  const std::vector<Directive>& directives() const noexcept { return directives_; }

private:
  std::vector<Directive> directives_;
};

// Installs the process-wide standard-error sink with `filter`. Only the first
// call installs; it returns whether this call did.
bool install_stderr_logging(LogFilter filter);
bool logging_installed() noexcept;

bool log_enabled(std::string_view target, LogLevel level) noexcept;
// Writes one event (already formatted) when the filter lets it through.
void log_message(std::string_view target, LogLevel level, std::string_view message);

template <typename... Args>
void log(std::string_view target, LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(target, level)) log_message(target, level, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, LogLevel::Trace, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, LogLevel::Debug, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, LogLevel::Info, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, LogLevel::Warn, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, LogLevel::Error, format, std::forward<Args>(args)...);
}

} // namespace velmar::common
