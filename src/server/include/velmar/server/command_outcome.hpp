#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace velmar::server {

// What every command handler and the language-server start-up give back:
// success with an exit code, or failure with one error message (which the
// dispatch prints on standard error before exiting with 2).
class CommandOutcome {
public:
  static CommandOutcome success(std::uint32_t exit_code = 0) { return CommandOutcome(exit_code); }
  static CommandOutcome failure(std::string message) { return CommandOutcome(std::move(message)); }

  bool ok() const noexcept { return std::holds_alternative<std::uint32_t>(value_); }
  std::uint32_t exit_code() const { return std::get<std::uint32_t>(value_); }
  const std::string& error_message() const { return std::get<std::string>(value_); }

private:
  explicit CommandOutcome(std::uint32_t code) : value_(code) {}
  explicit CommandOutcome(std::string message) : value_(std::move(message)) {}
  std::variant<std::uint32_t, std::string> value_;
};

} // namespace velmar::server
