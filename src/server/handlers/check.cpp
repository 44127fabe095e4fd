#include "velmar/server/check_report.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/handlers.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

CommandOutcome run_check(const Cli& cli, const CheckArgs& args) {
  auto validated = run_check_validation(cli, args);
  if (!validated) return CommandOutcome::failure(std::move(validated).error());
  CheckReport report = std::move(validated->report);
  validated->publication.reset();
  if (args.baseline) {
    auto filtered = apply_check_baseline(std::move(report), *args.baseline);
    if (!filtered) return CommandOutcome::failure(std::move(filtered).error());
    report = std::move(*filtered);
  }
  auto output = render_check_report(report, args.format);
  if (!output) return CommandOutcome::failure(std::move(output).error());
  if (auto written = write_standard_output(*output, "the report"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success(static_cast<std::uint32_t>(check_exit_code(report.summary, args.warnings_as_errors)));
}

}  // namespace velmar::server
