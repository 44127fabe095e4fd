// The explain-diagnostic report: one catalogue entry and the places a
// validation reports its code.

#include <nlohmann/json.hpp>

#include "reports/report_json.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/server/check_report.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/explain_diagnostic.hpp"
#include "velmar/workspace_engine/unreadable_documents.hpp"

namespace velmar::server {
namespace {

using nlohmann::ordered_json;
using report_json::text_value;

CatalogEntryRecord catalog_record(const CatalogRuleText& rule) {
  CatalogEntryRecord record;
  record.code = std::string(rule.code);
  record.severity = std::string(rule.severity);
  // The alignment is derived from the code itself, not read from the rule.
  record.alignment = std::string(diagnostic_code_group(rule.code));
  record.meaning = std::string(rule.message);
  record.typical_fix = std::string(rule.hint);
  // The optional stays empty for a rule without fixes, so the JSON form leaves the key out and
  // does not write an empty array.
  if (!rule.fixes.empty()) record.editor_quick_fixes.emplace(rule.fixes.begin(), rule.fixes.end());
  return record;
}

}  // namespace

// Accepts a code from any of three tables: rules, load findings and parser codes.
// explain_diagnostic_code searches only the first two, so a code found solely among the parser's
// is reportable and yet gives a report without a catalogue entry.
bool reportable_diagnostic_code(std::string_view code) {
  for (const CatalogRuleText& rule : report_diagnostic_catalog()) {
    if (rule.code == code) return true;
  }
  for (const workspace_engine::LoadFindingCode& load : workspace_engine::load_finding_codes()) {
    if (load.code == code) return true;
  }
  for (const std::string_view parse : sysml_parser::codes::all) {
    if (parse == code) return true;
  }
  return false;
}

common::Result<ExplainDiagnosticReport, std::string> explain_diagnostic_code(const Cli& cli,
                                                                             const ExplainDiagnosticRequest& request) {
  ExplainDiagnosticReport report;
  report.code = request.code;
  for (const CatalogRuleText& rule : report_diagnostic_catalog()) {
    // The first matching rule wins; testing report.catalog keeps a later duplicate from replacing
    // it.
    if (!report.catalog && rule.code == request.code) report.catalog = catalog_record(rule);
  }
  for (const workspace_engine::LoadFindingCode& load : workspace_engine::load_finding_codes()) {
    // Load findings are a second choice, used only if no rule matched. The same test skips the
    // remaining entries after a hit.
    if (report.catalog || load.code != request.code) continue;
    CatalogEntryRecord record;
    record.code = std::string(load.code);
    // Every load finding is reported as an error, and its record carries no quick fixes.
    record.severity = "error";
    record.alignment = std::string(diagnostic_code_group(load.code));
    record.meaning = std::string(load.meaning);
    record.typical_fix = std::string(load.typical_fix);
    report.catalog = std::move(record);
  }
  // Without a path no validation runs and the instances stay empty, which looks the same in the
  // report as a validated path where the code never occurs.
  if (request.path) {
    CheckArgs args;
    args.path = *request.path;
    args.workspace_root = request.workspace_root;
    auto validated = run_check_validation(cli, args);
    if (!validated) return std::move(validated).error();
    // Only the report part of the result is read from here on, so the publication is released
    // before the findings are gathered.
    validated->publication.reset();
    for (const DocumentDiagnostics& document : validated->report.documents) {
      for (const ClientDiagnostic& diagnostic : document.diagnostics) {
        if (diagnostic.code != request.code) continue;
        if (request.line && diagnostic.range.start_line != *request.line) continue;
        report.instances.push_back(
            {document.uri, diagnostic.message, diagnostic.range.start_line, diagnostic.range.start_character});
      }
    }
  }
  // Holds the code of every rule, in catalogue order, whether or not one matched; load and parser
  // codes are not included.
  for (const CatalogRuleText& rule : report_diagnostic_catalog()) report.known_codes_sample.emplace_back(rule.code);
  return report;
}

std::string render_explain_text(const ExplainDiagnosticReport& report) {
  using common::terminal_safe_text;
  // The code comes from the request, and the URIs and messages below from the validated documents,
  // so they go through terminal_safe_text. The catalogue's own texts are written as they are.
  std::string out = "code: " + terminal_safe_text(report.code) + "\n";
  if (!report.catalog) {
    out += "(no catalog entry for this code)\n";
  } else {
    out += "severity: " + report.catalog->severity + "\n";
    out += "alignment: " + report.catalog->alignment + "\n";
    out += "meaning: " + report.catalog->meaning + "\n";
    out += "typical fix: " + report.catalog->typical_fix + "\n";
  }
  if (!report.instances.empty()) {
    out += "instances:\n";
    for (const DiagnosticInstanceRecord& instance : report.instances) {
      // Line and character are printed as stored, with nothing added, so they agree with the JSON
      // form and with the line filter of the request.
      out += "  " + terminal_safe_text(instance.uri) + ":" + std::to_string(instance.line) + ":" +
             std::to_string(instance.character) + " \u2014 " + terminal_safe_text(instance.message) + "\n";
    }
  }
  return out;
}

common::Result<std::string, std::string> render_explain_json(const ExplainDiagnosticReport& report) {
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // keys in the output.
  ordered_json value = ordered_json::object();
  value["code"] = text_value(report.code);
  if (report.catalog) {
    const CatalogEntryRecord& entry = *report.catalog;
    ordered_json catalog = ordered_json::object();
    catalog["code"] = text_value(entry.code);
    catalog["severity"] = text_value(entry.severity);
    catalog["alignment"] = text_value(entry.alignment);
    catalog["meaning"] = text_value(entry.meaning);
    catalog["typical_fix"] = text_value(entry.typical_fix);
    if (entry.editor_quick_fixes) {
      ordered_json fixes = ordered_json::array();
      for (const std::string& fix : *entry.editor_quick_fixes) fixes.push_back(text_value(fix));
      catalog["editor_quick_fixes"] = std::move(fixes);
    }
    value["catalog"] = std::move(catalog);
  } else {
    // The key is written even without an entry, so a reader can tell an unknown code by null and
    // need not test for a missing key.
    value["catalog"] = nullptr;
  }
  ordered_json codes = ordered_json::array();
  for (const std::string& code : report.known_codes_sample) codes.push_back(text_value(code));
  value["known_codes_sample"] = std::move(codes);
  ordered_json instances = ordered_json::array();
  for (const DiagnosticInstanceRecord& instance : report.instances) {
    ordered_json entry = ordered_json::object();
    entry["uri"] = text_value(instance.uri);
    entry["message"] = text_value(instance.message);
    entry["line"] = instance.line;
    entry["character"] = instance.character;
    instances.push_back(std::move(entry));
  }
  value["instances"] = std::move(instances);
  try {
    // Each text went through text_value, which replaces invalid UTF-8, the usual reason for dump
    // to throw. The catch turns any remaining JSON exception into a failure result.
    return value.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    return common::failure(std::string("Failed to serialize explain-diagnostic response as JSON: ") + error.what());
  }
}

}  // namespace velmar::server
