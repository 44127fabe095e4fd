/*
 * Runs a generator module over a validated model and installs, checks or previews the files it
 * produces. The module is read and prepared first; then the workspace is loaded and validated, the
 * module runs through a query context on that model, and its artifacts are planned against the
 * output folder before they are installed. Model errors stop the command before the module runs.
 * The exit status tells the outcomes apart: 10 for the model, 11 for an unreadable module, 14 for
 * the output, 15 for drift found by a check, and 128 plus the signal number after an interruption.
 */
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "velmar/common/sha256.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/generator_api/context.hpp"
#include "velmar/generator_api/operations.hpp"
#include "velmar/server/command_config.hpp"
#include "velmar/server/handlers.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/workspace/source_config.hpp"
#include "velmar/workspace_engine/load.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

#include "../process_exit.hpp"
#include "generation/generate_command.hpp"
#include "generation/interruption.hpp"
#include "generation/manifest.hpp"
#include "generation/output_plan.hpp"

namespace velmar::server {

namespace generation {

namespace {

namespace fs = std::filesystem;
namespace ga = generator_api;
using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a run cannot distort a
// timing or make it negative.
std::chrono::nanoseconds since(Clock::time_point start) { return Clock::now() - start; }

// The whole file, or the operating system's reason.
common::Result<std::vector<std::uint8_t>, std::string> read_generator_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return common::failure(error.message());
  // A directory is refused by name here because on some platforms opening one as a stream succeeds
  // and only reading it fails.
  if (status.type() == fs::file_type::directory) {
    return common::failure(std::make_error_code(std::errc::is_a_directory).message());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::failure(std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return common::failure(std::make_error_code(std::errc::io_error).message());
  return bytes;
}

// A severity that is neither warning nor information reads as an error, so an unexpected value is
// shown as the gravest one.
std::string_view severity_word(std::uint8_t severity) {
  switch (severity) {
    case workspace_engine::kSeverityWarning: return "warning";
    case workspace_engine::kSeverityInformation: return "information";
    default: return "error";
  }
}

// Flattens the report, grouped by document, into one list in the same order, repeating the
// document's URI on each record. Positions are copied as the report holds them, without shifting
// their base.
std::vector<ModelDiagnosticRecord> model_diagnostic_records(const workspace_engine::ValidationReport& report) {
  std::vector<ModelDiagnosticRecord> records;
  for (const workspace_engine::DocumentDiagnostics& document : report.documents) {
    for (const auto& diagnostic : document.diagnostics) {
      records.push_back(ModelDiagnosticRecord{document.uri, diagnostic.range.start_line,
                                              diagnostic.range.start_character,
                                              std::string(severity_word(diagnostic.severity)), diagnostic.code,
                                              diagnostic.message});
    }
  }
  return records;
}

// Turns the module's diagnostics into report records in their given order. A diagnostic that names
// an element is looked up in the model, so that the report can point at the source that declares
// it.
std::vector<GeneratorDiagnosticRecord> generator_diagnostic_records(
    const std::vector<generator_host::GeneratorDiagnostic>& diagnostics, const ga::GeneratorQueryContext& context) {
  std::vector<GeneratorDiagnosticRecord> records;
  records.reserve(diagnostics.size());
  for (const generator_host::GeneratorDiagnostic& diagnostic : diagnostics) {
    GeneratorDiagnosticRecord record;
    record.level = diagnostic.level;
    record.message = diagnostic.message;
    record.element_id = diagnostic.element_handle;
    if (record.element_id) {
      auto detail = ga::query_element_inspection(context, *record.element_id);
      // The location is an extra: when the lookup fails or the element has no document, the record
      // keeps its level, message and element id and goes out without a position.
      if (detail && !detail->document_uri.empty()) {
        record.source_uri = detail->document_uri;
        record.line = detail->range.start_line;
        record.character = detail->range.start_character;
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The budget in nanoseconds, saturating instead of overflowing: the runtime
// runs a budget no deadline can represent without a deadline.
std::chrono::nanoseconds wall_clock_budget(std::uint64_t seconds) {
  // With 64-bit nanoseconds the largest whole number of seconds is 9223372036. That value still
  // converts exactly; 9223372037 would overflow in the conversion and becomes the maximum instead.
  // The comparison is made unsigned, before the cast to a signed type, so a huge argument cannot
  // turn negative.
  constexpr auto kMostSeconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count());
  if (seconds > kMostSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// The output root refused when it lies inside one of the workspace's
// source folders (the loaded root, and each folder given as a target) and
// that folder's source configuration would read a model file placed in it:
// the next run would take what the generator wrote as part of the model.
PlanResult check_output_outside_sources(const fs::path& output, const workspace_engine::WorkspaceSnapshot& snapshot) {
  std::error_code error;
  // The output folder may not exist yet: weakly_canonical resolves the part that does and keeps
  // the rest as written. Links are resolved on both sides, so the comparison below is between real
  // locations and not spellings.
  fs::path resolved = fs::weakly_canonical(fs::absolute(normal_output_root(output), error), error);
  if (error) return {};
  std::vector<fs::path> folders;
  if (!snapshot.workspace_root.empty()) folders.push_back(snapshot.workspace_root);
  for (const fs::path& target : snapshot.admitted_targets) {
    // A target may also be a single file; only folders can contain the output root.
    if (fs::is_directory(target, error)) folders.push_back(target);
  }
  for (const fs::path& folder : folders) {
    const fs::path source = fs::weakly_canonical(folder, error);
    if (error) continue;
    const fs::path relative = resolved.lexically_relative(source);
    // For the source /w/model, the output /w/out gives "../out" and is outside, while /w/model/gen
    // gives "gen" and is inside. The source folder itself gives "." and counts as inside. An empty
    // result means that no relative path exists, as between different roots.
    if (relative.empty() || *relative.begin() == "..") continue;
    // A model file the generator might write there, as the project's
    // configuration would see it.
    if (auto config = workspace::try_load_source_config(source)) {
      // Only the path is tested; no such file has to exist. A configuration that leaves it out
      // makes the folder acceptable, whereas a folder for which no configuration was loaded goes
      // straight to the refusal.
      if (!workspace::source_config_admits_path(*config, resolved / "generated.sysml")) continue;
    }
    return "output root " + common::lossy_utf8(output.native()) + " is inside the source folder " +
           common::lossy_utf8(source.native()) +
           ": generated model files would be read back as the model on the next run; choose a folder outside it, "
           "or exclude it in " +
           common::lossy_utf8((source / workspace::kSourceConfigFileName).native());
  }
  return {};
}

// Once a message has been printed the command counts as handled, and the exit status alone carries
// the failure. CommandOutcome::failure is kept for the case where the printing itself fails.
CommandOutcome printed(const PrintResult& result, std::uint32_t exit_status) {
  if (!result) return CommandOutcome::failure(result.error());
  return CommandOutcome::success(exit_status);
}

}  // namespace

// The runner, the file system and the streams come in through the seams, so the whole sequence can
// run against substitutes.
CommandOutcome run_generate_with(const Cli& cli, const GenerateArgs& args, const GenerateSeams& seams) {
  GenerationStreams& streams = seams.streams;
  const OutputFormat format = args.format;
  const InterruptionScope interruption;
  if (format != OutputFormat::Text && format != OutputFormat::Json) {
    return CommandOutcome::failure("generate supports only text and json output");
  }
  const auto fail = [&](GenerationStatus status, std::string_view message, std::uint32_t exit_status) {
    return printed(print_generation_failure(streams, format, status, message), exit_status);
  };
  // Follows the shell convention for a process ended by a signal: SIGINT, number 2, gives 130 and
  // SIGTERM, number 15, gives 143.
  const auto interrupted = [&] {
    const int number = interruption_signal();
    return fail(GenerationStatus::Cancelled, interruption_text(number) + "; the previous output is kept",
                static_cast<std::uint32_t>(128 + number));
  };
  // The signal is looked at first, because a module stopped by an interruption also comes back as
  // a failure and would otherwise be reported as the generator's own fault.
  const auto generator_failed = [&](const GenerationFailure& failure) {
    if (interruption_signal() != 0) return interrupted();
    auto exit_status = print_generator_failure(streams, format, failure);
    if (!exit_status) return CommandOutcome::failure(std::move(exit_status).error());
    return CommandOutcome::success(*exit_status);
  };

  // Read before the model is loaded, so a mistyped module path fails without waiting for the
  // workspace.
  auto module_bytes = read_generator_file(args.generator);
  if (!module_bytes) {
    return fail(GenerationStatus::ArtifactInvalid,
                "failed to read generator " + common::lossy_utf8(args.generator.native()) + ": " +
                    module_bytes.error(),
                11);
  }

  GenerationReportTimings timings;
  const auto t0 = Clock::now();
  // The runner is told already at preparation whether fuel will be limited; the amount itself
  // follows with the limits of the run.
  auto prepared = seams.runner.prepare(std::move(module_bytes).value(), args.max_fuel.has_value());
  if (!prepared) return generator_failed(prepared.error());
  // This refers to the object that prepared owns, so prepared has to stay in place until the last
  // use of the generator, which is the reading of its cache state near the end.
  PreparedGenerator& generator = **prepared;
  timings.module_prepare_ms = whole_milliseconds(since(t0));

  const auto t1 = Clock::now();
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return fail(GenerationStatus::ModelValidationFailure, configuration.error(), 10);
  auto loaded = workspace_engine::load_workspace_with_retry([&] {
    // Built inside the callable because each load moves the targets away; a further attempt needs
    // a fresh set.
    workspace_engine::WorkspaceTargets targets = workspace_engine::single_target(args.path);
    targets.workspace_root = args.workspace_root;
    targets.strict_diagnostics = args.strict_diagnostics;
    // Validation is put off so that it can be requested and timed by itself below, and so that a
    // refused output folder is reported without waiting for it.
    targets.defer_validation_report = true;
    const auto& environment = configuration->engine->environment;
    return workspace_engine::load_workspace(
        configuration->engine,
        workspace_engine::new_workspace_load_request(args.path, args.workspace_root, environment.library_roots(),
                                                     environment.standard_library_roots(),
                                                     configuration->engine->shared),
        std::move(targets), workspace_engine::default_load_options());
  });
  if (!loaded) return fail(GenerationStatus::ModelValidationFailure, loaded.error().to_string(), 10);
  const workspace_engine::SharedSnapshot snapshot = std::move(loaded).value();
  // The model outlives the command: the process exit gives its memory back
  // faster than freeing it would.
  release_at_exit(snapshot);
  // Handed over this early so that the failure returns below are covered too. The snapshot is
  // passed without a move, since the rest of the function still reads it.
  release_at_exit(configuration->engine);
  timings.workspace_load_ms = whole_milliseconds(since(t1));
  // A check or a dry run installs nothing, so it may name a folder inside the sources.
  if (!args.check && !args.dry_run) {
    if (auto outside = check_output_outside_sources(args.output, *snapshot); !outside) {
      return fail(GenerationStatus::OutputPolicyFailure, outside.error(), 14);
    }
  }

  const auto t2 = Clock::now();
  auto validated = workspace_engine::ensure_validation_report(*snapshot);
  if (!validated) return fail(GenerationStatus::ModelValidationFailure, validated.error().to_string(), 10);
  const workspace_engine::ValidationReport& validation = validated->get();
  timings.validation_ms = whole_milliseconds(since(t2));

  std::vector<ModelDiagnosticRecord> model_diagnostics = model_diagnostic_records(validation);
  // Warnings let the run go on and appear in the final report; a single error ends it here.
  if (validation.summary.error_count > 0) {
    return printed(print_model_validation_failure(streams, format, validation.summary.error_count,
                                                  validation.summary.warning_count, model_diagnostics),
                   10);
  }

  const auto digest = sysml_query::publication_digest(*snapshot->publication);
  const std::string model_digest = "blake3:" + common::lower_hex(digest);
  auto context = ga::new_generator_query_context(snapshot->publication, model_digest, kGeneratorVelmarVersion,
                                                 kGenerateQueryResultLimit);
  if (!context) {
    return CommandOutcome::failure("generator model is unavailable: " + ga::fmt_generator_query_error(context.error()));
  }
  const ga::SharedGeneratorQueryContext query_context = std::move(context).value();

  GenerationLimits limits;
  limits.fuel = args.max_fuel;
  // Without a timeout argument the budget keeps the default that GenerationLimits gives it.
  if (args.timeout_seconds) limits.wall_clock_budget = wall_clock_budget(*args.timeout_seconds);
  limits.guest_memory_ceiling = args.max_memory_bytes;
  limits.maximum_files = args.max_files;
  limits.maximum_bytes_per_file = args.max_file_bytes;
  limits.maximum_total_bytes = args.max_total_bytes;
  // From here to the end of the install a signal stops the work in order.
  begin_interruptible_work();
  auto ran = generator.run(query_context, args.generator_args, limits);
  if (!ran) return generator_failed(ran.error());
  // The run can succeed although a signal has come in meanwhile. Leaving here keeps the output
  // folder untouched, since recovery and installation both come later.
  if (interruption_signal() != 0) return interrupted();
  const GenerationOutcome& outcome = *ran;

  auto previous = read_previous_manifest(args.output);
  if (!previous) return fail(GenerationStatus::OutputPolicyFailure, previous.error(), 14);
  const GenerationManifest manifest = build_generation_manifest(
      outcome.artifacts, outcome.module_digest, query_context->model_digest(), query_context->velmar_version(),
      *previous);

  const auto t3 = Clock::now();
  // What a killed run left is put right before the output is planned
  // against (a tree it moved aside goes back first).
  if (!args.check && !args.dry_run) {
    if (auto valid = validate_output_root(args.output); valid) {
      if (auto recovered = recover_abandoned_installs(normal_output_root(args.output)); !recovered) {
        return fail(GenerationStatus::OutputPolicyFailure, recovered.error(), 14);
      }
    }
  }
  auto planned = plan_generated_output(args.output, outcome.artifacts, args.force);
  if (!planned) return fail(GenerationStatus::OutputPolicyFailure, planned.error(), 14);
  const OutputPlan& plan = *planned;
  timings.output_plan_ms = whole_milliseconds(since(t3));

  // With two conflicting files and one adopted file the refusal names three. The force flag is not
  // tested here; it takes effect only through the plan, which was given it above. A check or a dry
  // run goes on and reports these files instead.
  const std::size_t taken_over = plan.conflicting.size() + plan.adopted.size();
  if (!args.check && !args.dry_run && taken_over > 0) {
    return fail(GenerationStatus::OutputPolicyFailure,
                "refusing to take over " + std::to_string(taken_over) +
                    " unowned or locally modified file(s); use --force to authorize replacement",
                14);
  }

  const bool drift = !plan.created.empty() || !plan.changed.empty() || !plan.conflicting.empty();
  GenerationStatus status = GenerationStatus::Generated;
  // When both flags are given the check wins, here and in the choice of the exit status.
  if (args.check) {
    status = drift ? GenerationStatus::Different : GenerationStatus::Unchanged;
  } else if (args.dry_run) {
    status = GenerationStatus::DryRun;
  } else {
    const auto t4 = Clock::now();
    // The writer receives what the plan observed along with the artifacts and the manifest, and a
    // callback through which it can learn of a signal while it works.
    auto written = write_generated_output(args.output, outcome.artifacts, manifest, plan.observed, seams.file_system,
                                          interruption_requested);
    // Only a failed install is reported as cancelled. If the install succeeded despite a signal,
    // the report is still printed and the signal is dealt with after it.
    if (!written && interruption_signal() != 0) return interrupted();
    if (!written) return fail(GenerationStatus::OutputPolicyFailure, written.error(), 14);
    timings.output_commit_ms = whole_milliseconds(since(t4));
  }

  timings.guest_execution_ms = whole_milliseconds(outcome.guest_execution_time);
  timings.guest_execution_us = whole_microseconds(outcome.guest_execution_time);
  const CompilationCacheState cache = generator.compilation_cache();
  timings.compilation_cache_enabled = cache.enabled;
  timings.compilation_cache_hits = cache.hits;
  timings.compilation_cache_misses = cache.misses;
  timings.compilation_cache_error = cache.problem;

  GenerationReport report;
  report.status = status;
  report.model_digest = query_context->model_digest();
  report.incompleteness_flags = outcome.incompleteness_flags;
  report.generator_digest = outcome.module_digest;
  report.api_version = std::string(kGeneratorApiVersion);
  report.velmar_version = query_context->velmar_version();
  report.validation_errors = validation.summary.error_count;
  report.validation_warnings = validation.summary.warning_count;
  report.model_diagnostics = std::move(model_diagnostics);
  report.generator_diagnostics = generator_diagnostic_records(outcome.diagnostics, *query_context);
  // The lists are copied, not moved, because the plan's conflicts are read again for the exit
  // status.
  report.operations = GenerationOperations{plan.created, plan.changed, plan.unchanged, plan.conflicting,
                                           plan.adopted};
  report.output_files = outcome.artifacts.artifacts.size();
  report.output_bytes = outcome.artifacts.total_bytes;
  // This is the time spent in the module alone, not that of the whole command; loading, validation
  // and output have their own timings.
  report.duration_ms = timings.guest_execution_ms;
  report.timings = std::move(timings);
  report.query_count = outcome.query_count;
  report.fuel_consumed = outcome.fuel_consumed;
  report.peak_memory_bytes = outcome.peak_memory;
  if (auto shown = print_generation_report(streams, format, report); !shown) {
    return CommandOutcome::failure(std::move(shown).error());
  }

  end_interruptible_work();
  std::uint32_t exit_status = 0;
  // A signal during the exchange: the new output is in place, and said so.
  if (const int number = interruption_signal(); number != 0) {
    streams.write_err_line("velmar: " + interruption_text(number) + " after the new output was installed");
    return CommandOutcome::success(static_cast<std::uint32_t>(128 + number));
  }
  if (args.check) {
    // Drift has a status of its own, so a script can tell an outdated output from a check that
    // could not be carried out.
    exit_status = drift ? 15 : 0;
  } else if (args.dry_run) {
    exit_status = plan.conflicting.empty() ? 0 : 14;
  }
  return CommandOutcome::success(exit_status);
}

}  // namespace generation

// Supplies the real runtime, file system and standard streams.
CommandOutcome run_generate(const Cli& cli, const GenerateArgs& args) {
  return generation::run_generate_with(
      cli, args,
      generation::GenerateSeams{generation::runtime_generator_runner(), generation::platform_output_file_system(),
                                generation::standard_generation_streams()});
}

}  // namespace velmar::server
