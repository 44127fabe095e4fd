/*
 * Turns the argument list into one command run and its exit status. dispatch_command parses the
 * arguments, lets run_command choose the handler by the type of the parsed command, and then
 * finishes standard output. Failures the handlers report, as well as failed writes to standard
 * output, meet in one place that prints the message and gives status 2. Logging is set up before
 * anything else.
 */
#include "velmar/server/dispatch.hpp"

#include <cstdio>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmar/common/log.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lsp_server/logging.hpp"
#include "velmar/server/command_line.hpp"
#include "velmar/server/handlers.hpp"

#include "standard_output.hpp"

namespace velmar::server {
namespace {

// Messages name paths, arguments and model names: their control
// characters are written escaped, so that they cannot steer the terminal.
void write_error(std::string_view raw) {
  // A parse that ends early may carry no error text; then nothing is written or flushed.
  if (raw.empty()) return;
  const std::string text = common::terminal_safe_text(raw, true);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// A failure on standard error with its line feed: status 2.
std::uint32_t fail(std::string line) {
  line += '\n';
  write_error(line);
  return 2;
}

} // namespace

// The language server runs both when no command was given and when it was named explicitly.
CommandOutcome run_command(const Cli& cli, common::Runtime& runtime) {
  if (!cli.command) return run_language_server(cli, runtime);
  return std::visit(
      [&](const auto& args) -> CommandOutcome {
        using T = std::decay_t<decltype(args)>;
        // The branches are chosen at compile time by the alternative's type. The final else takes
        // whatever type is left, so a new alternative needs its own branch above it or it goes to
        // run_libraries.
        if constexpr (std::is_same_v<T, LspArgs>) return run_language_server(cli, runtime);
        else if constexpr (std::is_same_v<T, CheckArgs>) return run_check(cli, args);
        else if constexpr (std::is_same_v<T, InitArgs>) return run_init(cli, args);
        else if constexpr (std::is_same_v<T, GenerateArgs>) return run_generate(cli, args);
        else if constexpr (std::is_same_v<T, DiagramArgs>) return run_diagram(cli, args);
        else if constexpr (std::is_same_v<T, DoctorArgs>) return run_doctor(cli, args);
        else if constexpr (std::is_same_v<T, ExplainDiagnosticArgs>) return run_explain_diagnostic(cli, args);
        else if constexpr (std::is_same_v<T, ModelExportArgs>) return run_model_export(cli, args);
        else if constexpr (std::is_same_v<T, BundleArgs>) return run_bundle(args);
        else if constexpr (std::is_same_v<T, UnbundleArgs>) return run_unbundle(args);
        else if constexpr (std::is_same_v<T, SysandCommand>) return run_sysand_status(args);
        else if constexpr (std::is_same_v<T, StdlibCommand>) return run_stdlib(cli, args);
        else return run_libraries(cli, args);
      },
      *cli.command);
}

std::uint32_t dispatch_command(const std::vector<std::string>& arguments, common::Runtime& runtime) {
  lsp_server::ensure_logging_initialized();
  CommandLineParse parsed = parse_command_line(arguments);
  if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    // The requested status counts only if the output was written: a failed write gives 2 even when
    // `status` is 0.
    if (auto written = write_standard_output(exit->out, exit->what); !written) return fail(written.error());
    write_error(exit->err);
    return static_cast<std::uint32_t>(exit->status);
  }
  // The lambda bounds the life of `cli`, which is destroyed once the command returns and before
  // standard output is finished.
  CommandOutcome outcome = [&] {
    const Cli cli = std::move(std::get<Cli>(parsed));
    common::log_debug("server::dispatch", "running {}",
                      cli.command ? "velmar " + command_name(*cli.command) : std::string("the language server"));
    return run_command(cli, runtime);
  }();
  if (!outcome.ok()) return fail(outcome.error_message());
  // Comes last, so a command that succeeded still ends with 2 if its output could not be
  // completed.
  if (auto finished = finish_standard_output(); !finished) return fail(finished.error());
  return outcome.exit_code();
}

} // namespace velmar::server
