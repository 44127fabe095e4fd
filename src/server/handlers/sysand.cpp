/*
 * Looks up the Sysand executable and prints the resulting record as text or JSON, with failures
 * left to rendering, format choice and output.
 */
#include "velmar/server/handlers.hpp"
#include "velmar/server/status_report.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

CommandOutcome run_sysand_status(const SysandCommand& command) {
  // The command must hold Status; std::get throws std::bad_variant_access for another alternative.
  const SysandStatusArgs& args = std::get<SysandCommand::Status>(command.value).args;
  const SysandStatusRecord record = library_catalog::find_sysand_executable();
  std::string output;
  switch (args.format) {
    case OutputFormat::Text: output = render_sysand_status_text(record); break;
    case OutputFormat::Json: {
      auto json = render_sysand_status_json(record);
      if (!json) return CommandOutcome::failure(std::move(json).error());
      output = std::move(*json);
      break;
    }
    // Other formats end here, before anything has been written to standard output.
    default:
      return CommandOutcome::failure("Sysand status supports text and json output, not " +
                                     std::string(display_name(args.format)) + ".");
  }
  if (auto written = write_standard_output(output, "the Sysand status"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

} // namespace velmar::server
