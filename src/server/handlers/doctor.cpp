/*
 * Answers the doctor command: it resolves the configuration, builds a report from that
 * configuration's environment, renders it as text or JSON and prints it in one write at the end. A
 * step that fails before that write returns its error, so a report that cannot be built or
 * rendered prints nothing.
 */
#include "velmar/server/handlers.hpp"
#include "velmar/server/status_report.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

CommandOutcome run_doctor(const Cli& cli, const DoctorArgs& args) {
  auto configuration = resolve_configuration_with_sysand(cli);
  if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
  // The report needs only the environment, so the engine is let go before the report is built.
  configuration->engine.reset();
  auto report = build_doctor_report("doctor", configuration->environment);
  if (!report) return CommandOutcome::failure(std::move(report).error());
  std::string output;
  switch (args.format) {
    case OutputFormat::Text: output = render_doctor_text(*report); break;
    case OutputFormat::Json: {
      auto json = render_doctor_json(*report);
      if (!json) return CommandOutcome::failure(std::move(json).error());
      output = std::move(*json);
      break;
    }
    default:
      return CommandOutcome::failure("Doctor supports text and json output, not " + std::string(display_name(args.format)) +
                                     ".");
  }
  if (auto written = write_standard_output(output, "the doctor report"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

} // namespace velmar::server
