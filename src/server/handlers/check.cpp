#include "velmar/common/allocator.hpp"
#include "velmar/server/check_report.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/command_config.hpp"
#include "velmar/server/handlers.hpp"

#include "../process_exit.hpp"
#include "../standard_output.hpp"

namespace velmar::server {

// A report of this many findings or more is made after the model and the
// library are freed, so that the two never take memory at once; a smaller
// one takes little beside them.
constexpr std::uint64_t kLargeReportFindings = 10'000;

CommandOutcome run_check(const Cli& cli, const CheckArgs& args) {
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
  // The report is all this command reads of the build.
  auto validated = run_check_validation(*configuration, args, true);
  std::shared_ptr<const workspace_engine::VelmarEngine> engine = std::move(configuration->engine);
  if (!validated) return CommandOutcome::failure(std::move(validated).error());
  CheckReport report = std::move(validated->report);
  workspace_engine::SharedPublication publication = std::move(validated->publication);
  const SummaryCounts& counts = report.summary;
  if (counts.error_count + counts.warning_count + counts.information_count >= kLargeReportFindings) {
    publication.reset();
    engine.reset();
    // The model was built on the pool's threads, each allocating from a heap
    // of its own; the report, made on this thread, cannot reuse those pages.
    common::release_freed_memory();
  }
  if (args.baseline) {
    auto filtered = apply_check_baseline(std::move(report), *args.baseline);
    if (!filtered) return CommandOutcome::failure(std::move(filtered).error());
    report = std::move(*filtered);
  }
  // Written a part at a time: the text of a report of very many findings
  // is larger than its findings, and never stands whole in memory.
  const ReportPartSink to_standard_output = [](std::string_view part) {
    return write_standard_output(part, "the report");
  };
  if (auto written = write_check_report(report, args.format, to_standard_output); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  release_at_exit(std::move(publication));
  release_at_exit(std::move(engine));
  return CommandOutcome::success(static_cast<std::uint32_t>(check_exit_code(report.summary, args.warnings_as_errors)));
}

}  // namespace velmar::server
