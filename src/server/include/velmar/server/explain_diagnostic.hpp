#pragma once

// `explain-diagnostic`: the catalogue entry of one diagnostic code and,
// when a path is given, the places where a validation of that path reports
// it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"

namespace velmar::server {

struct ExplainDiagnosticRequest {
  std::string code;
  std::optional<std::filesystem::path> path;
  std::optional<std::filesystem::path> workspace_root;
  std::optional<std::uint32_t> line;  // 0-based; keeps the instances starting on it
};

struct CatalogEntryRecord {
  std::string code;
  std::string severity;   // "error", "warning" or "information"
  std::string alignment;  // `diagnostic_code_group` of the code
  std::string meaning;
  std::string typical_fix;
  std::optional<std::vector<std::string>> editor_quick_fixes;  // none when the row lists no fixes
  friend bool operator==(const CatalogEntryRecord&, const CatalogEntryRecord&) = default;
};

struct DiagnosticInstanceRecord {
  std::string uri;
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const DiagnosticInstanceRecord&, const DiagnosticInstanceRecord&) = default;
};

struct ExplainDiagnosticReport {
  std::string code;  // as typed
  std::optional<CatalogEntryRecord> catalog;
  std::vector<std::string> known_codes_sample;  // every catalogue code, in catalogue order
  std::vector<DiagnosticInstanceRecord> instances;
  friend bool operator==(const ExplainDiagnosticReport&, const ExplainDiagnosticReport&) = default;
};

// Whether some finding can carry the code: a catalogue code, a code a load
// gives its findings itself, or a code of the parser (which the catalogue
// does not hold). Exact comparison.
[[nodiscard]] bool reportable_diagnostic_code(std::string_view code);

// The catalogue row whose code equals the text exactly (or the entry of a
// code a load gives its findings itself), every catalogue code, and with a
// path the matching findings of its validation, document by document in
// report order (none for an unknown code; the command refuses a code no
// finding can carry). Fails only with the validation's error.
common::Result<ExplainDiagnosticReport, std::string> explain_diagnostic_code(const Cli& cli,
                                                                             const ExplainDiagnosticRequest& request);

// "code: ...", then the entry's lines or "(no catalog entry for this
// code)", then the instances as "  <uri>:<line>:<character> — <message>".
std::string render_explain_text(const ExplainDiagnosticReport& report);
// Pretty-printed with two spaces and a line feed; texts made valid UTF-8
// first. Fails with "Failed to serialize explain-diagnostic response as
// JSON: ...".
common::Result<std::string, std::string> render_explain_json(const ExplainDiagnosticReport& report);

}  // namespace velmar::server
