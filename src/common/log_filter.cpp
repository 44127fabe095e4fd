/*
 * Parses a comma-separated list of log directives and decides from it which messages pass. A
 * directive is a level, a target, or target=level. Parsing stores them in the order written; a
 * query then picks the one with the longest target that covers the message's target and compares
 * levels. With `warn,common::runtime=debug`, common::runtime logs from debug up and common::log
 * from warn up.
 */
#include <cstddef>

#include "velmar/common/log.hpp"

namespace velmar::common {
namespace {

std::string_view trim(std::string_view s) noexcept {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A module path: identifiers of letters, digits, '_' and '-' joined by "::".
bool valid_target(std::string_view s) noexcept {
  if (s.empty()) return false;
  std::size_t segment = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') {
      // A colon must follow at least one character of a segment and be doubled: `a::b` passes,
      // while `a:b`, `::a` and `a::::b` do not.
      if (segment == 0 || i + 1 >= s.size() || s[i + 1] != ':') return false;
      ++i;
      segment = 0;
      if (i + 1 >= s.size()) return false; // trailing "::"
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
    ++segment;
  }
  return true;
}

} // namespace

std::string_view log_level_name(LogLevel level) noexcept {
  switch (level) {
  case LogLevel::Trace: return "trace";
  case LogLevel::Debug: return "debug";
  case LogLevel::Info: return "info";
  case LogLevel::Warn: return "warn";
  case LogLevel::Error: return "error";
  case LogLevel::Off: return "off";
  }
  return "off";
}

std::optional<LogLevel> parse_log_level(std::string_view text) noexcept {
  std::string lower;
  // Lowercases ASCII letters only, whatever the locale, so `WARN` and `Warning` both give Warn.
  for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower == "trace") return LogLevel::Trace;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "info") return LogLevel::Info;
  if (lower == "warn" || lower == "warning") return LogLevel::Warn;
  if (lower == "error") return LogLevel::Error;
  if (lower == "off") return LogLevel::Off;
  return std::nullopt;
}

bool target_covers(std::string_view directive_target, std::string_view target) noexcept {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  const std::string_view rest = target.substr(directive_target.size());
  // The match must end at a segment border: `common` covers `common` and `common::log`, but not
  // `commonplace`.
  return rest.empty() || rest.starts_with("::");
}

std::optional<LogFilter> LogFilter::parse(std::string_view text, std::string* error) {
  const auto fail = [&](std::string message) -> std::optional<LogFilter> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  LogFilter filter;
  std::size_t start = 0;
  // The last item sets start to text.size() + 1, which ends the loop. An empty text still gets one
  // pass and then fails for want of a directive.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view target = trim(item.substr(0, eq));
      const std::string_view level_text = trim(item.substr(eq + 1));
      if (!valid_target(target)) return fail("invalid target in directive `" + std::string(item) + "`");
      const auto level = parse_log_level(level_text);
      if (!level) return fail("invalid level in directive `" + std::string(item) + "`");
      filter.directives_.push_back({std::string(target), *level});
    } else if (const auto level = parse_log_level(item)) {
      // An empty target covers everything, so a bare level is the default for targets that no
      // longer directive covers.
      filter.directives_.push_back({std::string(), *level});
    } else if (valid_target(item)) {
      // A bare target lets all its levels through. Levels are tried first, so `error` alone is
      // never a target.
      filter.directives_.push_back({std::string(item), LogLevel::Trace});
    } else {
      return fail("invalid directive `" + std::string(item) + "`");
    }
  }
  if (filter.directives_.empty()) return fail("no directive given");
  return filter;
}

LogLevel LogFilter::threshold(std::string_view target) const noexcept {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (!target_covers(d.target, target)) continue;
    // With >= the later of two directives with equally long targets wins: `info,debug` gives
    // debug.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  return best ? best->level : LogLevel::Off;
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const noexcept {
  if (level == LogLevel::Off) return false;
  const LogLevel min = threshold(target);
  // Relies on LogLevel being ordered from Trace up to Error. A threshold of Off, also the result
  // when no directive covers the target, blocks every level.
  return min != LogLevel::Off && level >= min;
}

} // namespace velmar::common
