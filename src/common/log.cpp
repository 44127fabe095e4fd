/*
 * Writes filtered log lines to standard error through one process-wide spdlog logger. Installation
 * publishes the filter and the logger together through a single atomic pointer, which the log
 * calls load without taking a lock here. Until it is set, messages are dropped; once set, it is
 * not replaced, so the first filter installed stays in force.
 */
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "velmar/common/utf8.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "velmar/common/log.hpp"

namespace velmar::common {
namespace {

struct InstalledLogging {
  LogFilter filter;
  std::shared_ptr<spdlog::logger> logger;
};

// Set once and never freed: worker threads may still log while the process
// exits.
std::atomic<const InstalledLogging*> installed{nullptr};
// Makes the check and the store in install_stderr_logging one step, so two racing callers cannot
// both install.
std::mutex install_mutex;

spdlog::level::level_enum to_spdlog(LogLevel level) noexcept {
  switch (level) {
  case LogLevel::Trace: return spdlog::level::trace;
  case LogLevel::Debug: return spdlog::level::debug;
  case LogLevel::Info: return spdlog::level::info;
  case LogLevel::Warn: return spdlog::level::warn;
  case LogLevel::Error: return spdlog::level::err;
  case LogLevel::Off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

std::string_view upper_name(LogLevel level) noexcept {
  switch (level) {
  case LogLevel::Trace: return "TRACE";
  case LogLevel::Debug: return "DEBUG";
  case LogLevel::Info: return "INFO";
  case LogLevel::Warn: return "WARN";
  case LogLevel::Error: return "ERROR";
  case LogLevel::Off: return "OFF";
  }
  return "OFF";
}

} // namespace

bool install_stderr_logging(LogFilter filter) {
  std::lock_guard lock(install_mutex);
  if (installed.load(std::memory_order_acquire) != nullptr) return false;
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("velmar", std::move(sink));
  // %v is the line built in log_message, which already holds level and target; only the UTC
  // timestamp is added here.
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %v",
                                                                    spdlog::pattern_time_type::utc, "\n"));
  // Lets everything through, since the filter has already decided. Flushing from trace up means
  // that each line is flushed as it is logged.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  // The release store pairs with the acquire loads: a thread that sees the pointer also sees the
  // finished filter and logger.
  installed.store(new InstalledLogging{std::move(filter), std::move(logger)}, std::memory_order_release);
  return true;
}

bool logging_installed() noexcept { return installed.load(std::memory_order_acquire) != nullptr; }

bool log_enabled(std::string_view target, LogLevel level) noexcept {
  const InstalledLogging* state = installed.load(std::memory_order_acquire);
  return state != nullptr && state->filter.enabled(target, level);
}

void log_message(std::string_view target, LogLevel level, std::string_view message) {
  const InstalledLogging* state = installed.load(std::memory_order_acquire);
  if (state == nullptr || !state->filter.enabled(target, level)) return;
  // Messages carry names and paths from the model and the client: a line
  // on the terminal never carries their control characters raw.
  const std::string line = fmt::format("{:>5} {}: {}", upper_name(level), target, terminal_safe_text(message));
  // Passed as a string view, the line is taken as plain text, so braces in a message are not read
  // as format fields.
  state->logger->log(to_spdlog(level), spdlog::string_view_t(line.data(), line.size()));
}

} // namespace velmar::common
