/*
 * Turns the outcome of a generation run into text or JSON and hands it to a GenerationStreams. The
 * print functions branch on the format: JSON is built whole by the matching _json function and
 * goes through write_out, while text sends diagnostics and failures through write_err_line and
 * keeps write_out for the summary of a completed run. Each _json function drives its own
 * ReportWriter, which tracks nesting and commas, so members appear in the order of the calls and
 * an opened object or list has to be closed before the text is taken. Separate switches map a
 * failure kind to its status and its exit status.
 */
#include "generation/report.hpp"

#include <array>

#include "reports/report_json.hpp"
#include "standard_output.hpp"

namespace velmar::server::generation {

namespace {

// Indexed by the numeric value of GenerationStatus, so the order has to follow the enum's: DryRun
// is 3 and gives "dry_run". A status inserted in the enum without its text at the same place would
// shift the texts of those after it.
constexpr std::array<std::string_view, 12> kStatusTexts = {
    "generated",       "unchanged",       "different", "dry_run",
    "artifact_invalid", "api_incompatible", "generator_error", "generator_trap",
    "resource_exhausted", "cancelled",     "model_validation_failure", "output_policy_failure",
};

// The position of a name is the number of its bit in incompleteness_flags: bit 0 is ParseRecovery,
// bit 2 is NonConverged.
constexpr std::array<std::string_view, 3> kObstacleNames = {"ParseRecovery", "UnsupportedSyntax", "NonConverged"};

// The lower-case form for JSON. The switch has no default label, so a compiler can warn about an
// enumerator left out; the return after it covers a value outside the enumerators.
std::string_view level_text(generator_host::GeneratorDiagnosticLevel level) {
  switch (level) {
    case generator_host::GeneratorDiagnosticLevel::Debug: return "debug";
    case generator_host::GeneratorDiagnosticLevel::Info: return "info";
    case generator_host::GeneratorDiagnosticLevel::Warning: return "warning";
    case generator_host::GeneratorDiagnosticLevel::Error: return "error";
  }
  return "info";
}

// The capitalised form for text lines, as in "generator[Warning]: ...". A new level needs a case
// here as well as in level_text.
std::string_view level_display(generator_host::GeneratorDiagnosticLevel level) {
  switch (level) {
    case generator_host::GeneratorDiagnosticLevel::Debug: return "Debug";
    case generator_host::GeneratorDiagnosticLevel::Info: return "Info";
    case generator_host::GeneratorDiagnosticLevel::Warning: return "Warning";
    case generator_host::GeneratorDiagnosticLevel::Error: return "Error";
  }
  return "Info";
}

// A pretty JSON writer for the report's fixed shapes: members on their own
// lines, two spaces a level, "[]" for an empty list.
class ReportWriter {
 public:
  // The document so far. finished() moves it out, so a writer serves for one document.
  std::string out;

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_list() { open('['); }
  void close_list() { close(']'); }

  // Writes the separator and the name, then marks a value as pending so that it stays on the same
  // line. One value, object or list has to follow before the next key.
  void key(std::string_view name) {
    element();
    report_json::append_json_string(out, name);
    out += ": ";
    pending_value_ = true;
  }
  void text(std::string_view value) {
    element();
    report_json::append_json_string(out, value);
  }
  // An empty optional becomes null instead of a left-out member, so readers find the same members
  // in each report.
  void optional_text(const std::optional<std::string>& value) {
    if (value) {
      text(*value);
    } else {
      raw("null");
    }
  }
  void number(std::uint64_t value) {
    element();
    report_json::append_number(out, value);
  }
  void optional_number(std::optional<std::uint64_t> value) {
    if (value) {
      number(*value);
    } else {
      raw("null");
    }
  }
  // Durations are 128 bits wide, more than number() can take, so they have their own digit writer.
  void duration(Duration128 value) {
    element();
    append_duration(out, value);
  }
  void boolean(bool value) { raw(value ? "true" : "false"); }
  // The literal goes out unquoted and unescaped, so it has to be valid JSON already, such as true
  // or null.
  void raw(std::string_view literal) {
    element();
    out += literal;
  }
  void text_list(const std::vector<std::string>& values) {
    open_list();
    for (const std::string& value : values) text(value);
    close_list();
  }
  void member_text(std::string_view name, std::string_view value) {
    key(name);
    text(value);
  }
  void member_number(std::string_view name, std::uint64_t value) {
    key(name);
    number(value);
  }
  void member_duration(std::string_view name, Duration128 value) {
    key(name);
    duration(value);
  }

 private:
  // Before a value or key: the comma and the line break of a container.
  void element() {
    // A value right after its key needs neither comma nor line break; the key has already written
    // both for the pair.
    if (pending_value_) {
      pending_value_ = false;
      return;
    }
    // The outermost value has no container around it. first_ is empty then, so this return must
    // come before the calls to back().
    if (depth_ == 0) return;
    // In a list of "a" and "b", "a" finds true, gets no comma and clears the entry; "b" finds
    // false and gets one.
    if (!first_.back()) out += ',';
    first_.back() = false;
    report_json::append_break(out, depth_ * 2);
  }
  void open(char bracket) {
    // The bracket is itself an element of the enclosing container, so its separator is written
    // before depth_ and first_ move to the new level.
    element();
    out += bracket;
    ++depth_;
    first_.push_back(true);
  }
  void close(char bracket) {
    // Read before the entry is popped. An untouched container closes directly as {} or [];
    // otherwise the bracket goes on its own line, and depth_ is lowered first so that it lines up
    // with the parent's members: closing the second level indents by 2 spaces, not 4.
    const bool empty = first_.back();
    first_.pop_back();
    --depth_;
    if (!empty) report_json::append_break(out, depth_ * 2);
    out += bracket;
  }

  // Number of open containers; open() and close() keep it equal to the size of first_.
  std::size_t depth_ = 0;
  // One entry for each open container, innermost last: true until its first element is written.
  std::vector<bool> first_;
  // True between a key and its value.
  bool pending_value_ = false;
};

// Line and character are written as stored, without the one that report_position adds for text
// output.
void write_model_diagnostic(ReportWriter& json, const ModelDiagnosticRecord& record) {
  json.open_object();
  json.member_text("uri", record.uri);
  json.member_number("line", record.line);
  json.member_number("character", record.character);
  json.member_text("severity", record.severity);
  json.member_text("code", record.code);
  json.member_text("message", record.message);
  json.close_object();
}

void write_generator_diagnostic(ReportWriter& json, const GeneratorDiagnosticRecord& record) {
  json.open_object();
  json.member_text("level", level_text(record.level));
  json.member_text("message", record.message);
  json.key("element_id");
  json.optional_text(record.element_id);
  json.key("source_uri");
  json.optional_text(record.source_uri);
  json.key("line");
  // The 32-bit optional converts to the 64-bit one that the writer takes; an empty one stays empty
  // and gives null.
  json.optional_number(record.line);
  json.key("character");
  json.optional_number(record.character);
  json.close_object();
}

// Has to be the last step, after the outermost object is closed, because it moves the text out of
// the writer.
std::string finished(ReportWriter& json) {
  json.out += '\n';
  return std::move(json.out);
}

std::string report_position(std::uint32_t line, std::uint32_t character) {
  return std::to_string(std::uint64_t{line} + 1) + ":" + std::to_string(std::uint64_t{character} + 1);
}

}  // namespace

std::string_view generation_status_text(GenerationStatus status) noexcept {
  // A value cast from outside the enum would index past the table, so it gets the generator error
  // text instead.
  const auto index = static_cast<std::size_t>(status);
  return index < kStatusTexts.size() ? kStatusTexts[index] : "generator_error";
}

// A trap keeps its own status here, although failure_exit_status gives it the same number as a
// generator error. A kind that matches no case counts as a generator error in both functions.
GenerationStatus failure_status(GenerationFailureKind kind) noexcept {
  switch (kind) {
    case GenerationFailureKind::ArtifactInvalid: return GenerationStatus::ArtifactInvalid;
    case GenerationFailureKind::ApiIncompatible: return GenerationStatus::ApiIncompatible;
    case GenerationFailureKind::GeneratorError: return GenerationStatus::GeneratorError;
    case GenerationFailureKind::Trap: return GenerationStatus::GeneratorTrap;
    case GenerationFailureKind::ResourceExhausted: return GenerationStatus::ResourceExhausted;
    case GenerationFailureKind::Cancelled: return GenerationStatus::Cancelled;
    case GenerationFailureKind::OutputPolicy: return GenerationStatus::OutputPolicyFailure;
  }
  return GenerationStatus::GeneratorError;
}

// Coarser than the status: seven kinds share four numbers, so a cancelled run and a trap both exit
// with 12 and can be told apart just by the printed status.
std::uint32_t failure_exit_status(GenerationFailureKind kind) noexcept {
  switch (kind) {
    case GenerationFailureKind::ArtifactInvalid:
    case GenerationFailureKind::ApiIncompatible: return 11;
    case GenerationFailureKind::GeneratorError:
    case GenerationFailureKind::Trap:
    case GenerationFailureKind::Cancelled: return 12;
    case GenerationFailureKind::ResourceExhausted: return 13;
    case GenerationFailureKind::OutputPolicy: return 14;
  }
  return 12;
}

Duration128 whole_milliseconds(std::chrono::nanoseconds duration) noexcept {
  const auto count = duration.count();
  // The sign is tested before the cast, since a negative count would become a huge unsigned
  // number. The division drops the rest: 1,999,999 ns gives 1 ms.
  return count <= 0 ? 0 : static_cast<Duration128>(count) / 1'000'000;
}

Duration128 whole_microseconds(std::chrono::nanoseconds duration) noexcept {
  // Same rule at a finer grain: 1,999,999 ns gives 1999 here, and 999 ns gives 0.
  const auto count = duration.count();
  return count <= 0 ? 0 : static_cast<Duration128>(count) / 1'000;
}

void append_duration(std::string& out, Duration128 value) {
  // The largest 128-bit value has 39 decimal digits, so 40 places are enough; no terminating zero
  // is stored.
  char digits[40];
  std::size_t length = 0;
  // Digits come out lowest first and are then read backwards: 305 is stored as 5, 0, 3 and
  // appended as "305". The loop tests at its end so that 0 still yields one digit.
  do {
    digits[length++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  while (length != 0) out += digits[--length];
}

std::string generation_report_json(const GenerationReport& report) {
  ReportWriter json;
  json.open_object();
  json.member_text("status", generation_status_text(report.status));
  json.member_text("model_digest", report.model_digest);
  json.key("publication_complete");
  // Complete means that no flag at all is set; the list that follows names the obstacles.
  json.boolean(report.incompleteness_flags == 0);
  json.key("publication_obstacles");
  json.open_list();
  for (std::size_t bit = 0; bit < kObstacleNames.size(); ++bit) {
    // Flags of 5 (binary 101) list ParseRecovery and NonConverged and skip the middle name.
    if ((report.incompleteness_flags >> bit) & 1U) json.text(kObstacleNames[bit]);
  }
  json.close_list();
  json.member_text("generator_digest", report.generator_digest);
  json.member_text("api_version", report.api_version);
  json.member_text("velmar_version", report.velmar_version);
  json.member_number("validation_errors", report.validation_errors);
  json.member_number("validation_warnings", report.validation_warnings);
  json.key("model_diagnostics");
  json.open_list();
  for (const ModelDiagnosticRecord& record : report.model_diagnostics) write_model_diagnostic(json, record);
  json.close_list();
  json.key("generator_diagnostics");
  json.open_list();
  for (const GeneratorDiagnosticRecord& record : report.generator_diagnostics) write_generator_diagnostic(json, record);
  json.close_list();
  json.key("operations");
  json.open_object();
  json.key("created");
  json.text_list(report.operations.created);
  json.key("changed");
  json.text_list(report.operations.changed);
  json.key("unchanged");
  json.text_list(report.operations.unchanged);
  json.key("conflicting");
  json.text_list(report.operations.conflicting);
  json.key("adopted");
  json.text_list(report.operations.adopted);
  json.close_object();
  json.member_number("output_files", report.output_files);
  json.member_number("output_bytes", report.output_bytes);
  json.member_duration("duration_ms", report.duration_ms);
  const GenerationReportTimings& timings = report.timings;
  json.key("timings");
  json.open_object();
  json.member_duration("module_prepare_ms", timings.module_prepare_ms);
  json.member_duration("workspace_load_ms", timings.workspace_load_ms);
  json.member_duration("validation_ms", timings.validation_ms);
  json.member_duration("guest_execution_ms", timings.guest_execution_ms);
  json.member_duration("guest_execution_us", timings.guest_execution_us);
  json.key("compilation_cache_enabled");
  json.boolean(timings.compilation_cache_enabled);
  json.member_number("compilation_cache_hits", timings.compilation_cache_hits);
  json.member_number("compilation_cache_misses", timings.compilation_cache_misses);
  json.key("compilation_cache_error");
  json.optional_text(timings.compilation_cache_error);
  json.member_duration("output_plan_ms", timings.output_plan_ms);
  json.member_duration("output_commit_ms", timings.output_commit_ms);
  json.close_object();
  json.member_number("query_count", report.query_count);
  json.key("fuel_consumed");
  json.optional_number(report.fuel_consumed);
  json.member_number("peak_memory_bytes", report.peak_memory_bytes);
  json.close_object();
  return finished(json);
}

std::string generation_failure_json(GenerationStatus status, std::string_view message) {
  ReportWriter json;
  json.open_object();
  json.member_text("status", generation_status_text(status));
  json.member_text("message", message);
  json.close_object();
  return finished(json);
}

std::string generator_failure_json(const GenerationFailure& failure) {
  ReportWriter json;
  // The same text fills both status and category, so the two members cannot disagree.
  const std::string_view status = generation_status_text(failure_status(failure.kind));
  json.open_object();
  json.member_text("status", status);
  json.member_text("category", status);
  json.member_text("phase", generation_phase_text(failure.phase));
  json.member_text("message", failure.message);
  json.close_object();
  return finished(json);
}

std::string model_validation_failure_json(std::uint64_t errors, std::uint64_t warnings,
                                          const std::vector<ModelDiagnosticRecord>& diagnostics) {
  ReportWriter json;
  json.open_object();
  json.member_text("status", generation_status_text(GenerationStatus::ModelValidationFailure));
  json.member_number("error_count", errors);
  json.member_number("warning_count", warnings);
  json.key("diagnostics");
  json.open_list();
  for (const ModelDiagnosticRecord& record : diagnostics) write_model_diagnostic(json, record);
  json.close_list();
  json.close_object();
  return finished(json);
}

PrintResult print_generation_report(GenerationStreams& streams, OutputFormat format, const GenerationReport& report) {
  // The JSON already holds the diagnostics, so nothing goes to the error stream in this format.
  if (format == OutputFormat::Json) return streams.write_out(generation_report_json(report));
  for (const ModelDiagnosticRecord& record : report.model_diagnostics) {
    streams.write_err_line("model[" + record.severity + "] " + record.uri + ":" +
                           report_position(record.line, record.character) + ": " + record.message);
  }
  for (const GeneratorDiagnosticRecord& record : report.generator_diagnostics) {
    streams.write_err_line("generator[" + std::string(level_display(record.level)) + "]: " + record.message);
  }
  const GenerationOperations& operations = report.operations;
  // The counts come from the operation lists, while files and bytes come from the report's own
  // totals. Adopted paths appear in the JSON but not in this text.
  std::string out = "Generation " + std::string(generation_status_text(report.status)) + ": " +
                    std::to_string(operations.created.size()) + " created, " +
                    std::to_string(operations.changed.size()) + " changed, " +
                    std::to_string(operations.unchanged.size()) + " unchanged; " +
                    std::to_string(report.output_files) + " file(s), " + std::to_string(report.output_bytes) +
                    " byte(s)\n";
  // Paths that need attention follow one to a line; unchanged ones are just counted above.
  for (const std::string& path : operations.created) out += "create " + path + "\n";
  for (const std::string& path : operations.changed) out += "change " + path + "\n";
  for (const std::string& path : operations.conflicting) out += "conflict " + path + "\n";
  return streams.write_out(out);
}

PrintResult print_generation_failure(GenerationStreams& streams, OutputFormat format, GenerationStatus status,
                                     std::string_view message) {
  if (format == OutputFormat::Json) return streams.write_out(generation_failure_json(status, message));
  // write_err_line returns nothing, so the text branch reports success whatever becomes of the
  // line.
  streams.write_err_line(std::string(generation_status_text(status)) + ": " + std::string(message));
  return {};
}

common::Result<std::uint32_t, std::string> print_generator_failure(GenerationStreams& streams, OutputFormat format,
                                                                 const GenerationFailure& failure) {
  if (format == OutputFormat::Json) {
    // A failed write returns its error in place of the exit status, so the caller can tell "could
    // not print" from "printed, now exit with this number".
    if (auto written = streams.write_out(generator_failure_json(failure)); !written) {
      return common::failure(std::move(written).error());
    }
  } else {
    streams.write_err_line(std::string(generation_status_text(failure_status(failure.kind))) + " during " +
                           std::string(generation_phase_text(failure.phase)) + ": " + failure.message);
  }
  return failure_exit_status(failure.kind);
}

PrintResult print_model_validation_failure(GenerationStreams& streams, OutputFormat format, std::uint64_t errors,
                                           std::uint64_t warnings,
                                           const std::vector<ModelDiagnosticRecord>& diagnostics) {
  if (format == OutputFormat::Json) {
    return streams.write_out(model_validation_failure_json(errors, warnings, diagnostics));
  }
  // The counts are passed in by the caller and not derived from the list, so they need not match
  // the number of lines below.
  streams.write_err_line("generation skipped: model has " + std::to_string(errors) + " error(s) and " +
                         std::to_string(warnings) + " warning(s)");
  for (const ModelDiagnosticRecord& record : diagnostics) {
    streams.write_err_line(record.uri + ":" + report_position(record.line, record.character) + ": " + record.message);
  }
  return {};
}

namespace {

class StandardStreams final : public GenerationStreams {
 public:
  common::Result<void, std::string> write_out(std::string_view text) override {
    return write_standard_output(text, "the generation report");
  }
  void write_err_line(std::string_view line) override { write_standard_error_line(line); }
};

}  // namespace

GenerationStreams& standard_generation_streams() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers. The class has no state of its own, so sharing one object costs nothing.
  static StandardStreams streams;
  return streams;
}

}  // namespace velmar::server::generation
