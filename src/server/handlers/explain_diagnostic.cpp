#include "velmar/server/explain_diagnostic.hpp"
#include "velmar/server/handlers.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

CommandOutcome run_explain_diagnostic(const Cli& cli, const ExplainDiagnosticArgs& args) {
  auto report = explain_diagnostic_code(cli, {args.code, args.path, args.workspace_root, args.line});
  if (!report) return CommandOutcome::failure(std::move(report).error());
  if (args.format != OutputFormat::Text && args.format != OutputFormat::Json) {
    return CommandOutcome::failure("explain-diagnostic supports text and json output, not " +
                                   std::string(display_name(args.format)) + ".");
  }
  // A code no finding can carry is a mistyped one: printing that nothing is
  // known of it and succeeding would hide the typo from a script. A code
  // the parser reports has no catalogue entry but is explained all the same.
  if (!report->catalog && report->instances.empty() && !reportable_diagnostic_code(args.code)) {
    return CommandOutcome::failure("unknown diagnostic code: " + args.code);
  }
  std::string output;
  if (args.format == OutputFormat::Text) {
    output = render_explain_text(*report);
  } else {
    auto json = render_explain_json(*report);
    if (!json) return CommandOutcome::failure(std::move(json).error());
    output = std::move(*json);
  }
  if (auto written = write_standard_output(output, "the explanation"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

} // namespace velmar::server
