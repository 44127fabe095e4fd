#pragma once

// The check report and what `check` does with it: the four printed forms
// (text, JSON, SARIF 2.1.0, JUnit XML), the baseline that hides known
// findings, and the exit status.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::server {

using CheckReport = workspace_engine::ValidationReport;
using workspace_engine::ClientDiagnostic;
using workspace_engine::DocumentDiagnostics;
using workspace_engine::SummaryCounts;

// ---- the diagnostic catalogue, as the reports read it ----

struct CatalogRuleText {
  std::string_view code;
  std::string_view severity;  // "error", "warning", "information" or "hint"
  std::string_view message;
  std::string_view hint;
  std::span<const std::string_view> fixes;  // the editor's quick fixes; empty when the row lists none
};

// The catalogue the program carries, in catalogue order.
std::span<const CatalogRuleText> report_diagnostic_catalog();

// "modeling_guidance" for the codes that give modelling advice, else
// "spec_constraint".
std::string_view diagnostic_code_group(std::string_view code);

// ---- printed forms ----

inline constexpr std::string_view kSarifSchemaUri = "https://json.schemastore.org/sarif-2.1.0.json";
// The tool's home page, named in the README.
inline constexpr std::string_view kToolInformationUri = "https://velmar.dev/";

// One finding as the text report lists it, without the line feed:
// "<uri>:<line>:<column>: <severity> [<code>] <message>", terminal-safe.
std::string render_finding_line(std::string_view uri, const ClientDiagnostic& diagnostic);
// "<uri>:<line>:<column>: <severity> [<code>] <message>" per finding, the
// summary line and the advice lines.
std::string render_check_text(const CheckReport& report);
// Pretty-printed with two spaces; texts made valid UTF-8 first (U+FFFD).
// Fails with "Failed to serialize report as JSON: ...".
common::Result<std::string, std::string> render_check_json(const CheckReport& report);
// One test suite; well-formed XML 1.0 whatever the messages hold.
std::string render_check_junit(const CheckReport& report);
// One run whose rules come from `catalog` (codes in byte order), with every
// document of the report as an artifact (in report order). Fails with
// "Failed to serialize SARIF report: ...".
common::Result<std::string, std::string> render_check_sarif(const CheckReport& report,
                                                            std::span<const CatalogRuleText> catalog);
// The whole output of `check --format <format>`, ending in a line feed.
common::Result<std::string, std::string> render_check_report(const CheckReport& report, OutputFormat format);
// Takes a report's text a part at a time, in order; a failure stops the
// writing.
using ReportPartSink = std::function<common::Result<void, std::string>(std::string_view)>;
// The same output handed to `sink` a part at a time: the JSON and SARIF
// forms in parts of about a megabyte that end between two findings, so that
// the text of a report of very many findings never stands whole in memory.
// The sink's failure, or the form's own, is returned; parts handed on
// before a failure stay handed on.
common::Result<void, std::string> write_check_report(const CheckReport& report, OutputFormat format,
                                                     const ReportPartSink& sink);

// The five entity replacements ("&" first), then what XML 1.0 cannot hold
// as it is: in an attribute tab, line feed and carriage return as character
// references, in text carriage return only; every other character XML 1.0
// forbids (C0 controls, U+FFFE, U+FFFF, ill-formed UTF-8) as U+FFFD.
std::string xml_escape_attribute(std::string_view text);
std::string xml_escape_text(std::string_view text);

// A file URI as an RFC 3986 reference: every byte outside the unreserved
// and reserved characters (and "%") percent-encoded.
std::string sarif_artifact_uri(std::string_view uri);

// ---- the baseline ----

// One finding as a baseline knows it; compared field by field.
struct BaselineKey {
  std::string uri;
  std::uint64_t start_line = 0;
  std::uint64_t start_character = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_character = 0;
  std::uint64_t severity = 1;  // 1 error, 2 warning, 3 information
  std::string code;
  std::string message;
  friend auto operator<=>(const BaselineKey&, const BaselineKey&) = default;
};
using BaselineSet = std::set<BaselineKey>;

// The key of a current finding of the document `uri`, its texts in the form
// the JSON report writes them (ill-formed UTF-8 as U+FFFD), so that the JSON
// report of a run used as baseline hides every finding of that run.
BaselineKey baseline_key(std::string_view uri, const ClientDiagnostic& diagnostic);
// The keys of a JSON check report; malformed entries are passed over. Fails
// with the JSON reader's "<message> at line L column C".
common::Result<BaselineSet, std::string> read_baseline_keys(std::string_view text);
// The report without the findings the set holds, its summary recounted.
CheckReport filter_check_report(CheckReport report, const BaselineSet& baseline);
// The largest baseline file read.
inline constexpr std::size_t kMaxBaselineBytes = std::size_t{256} << 20;
// Reads the file and filters the report: "Failed to read baseline <path>:
// <reason>" or "Failed to parse baseline <path> as JSON: <reader error>".
// Refused with the first reason: a file that is neither a regular one nor
// a pipe, one over kMaxBaselineBytes, and JSON that is not a check report
// (not an object, no "documents" array, a document without a text "uri" or
// a "diagnostics" array).
common::Result<CheckReport, std::string> apply_check_baseline(CheckReport report, const std::filesystem::path& path);

// ---- the exit status ----

// 1 when the report has errors, or warnings under `--warnings-as-errors`;
// otherwise 0.
int check_exit_code(const SummaryCounts& summary, bool warnings_as_errors);

}  // namespace velmar::server
