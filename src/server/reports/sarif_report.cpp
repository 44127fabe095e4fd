// The SARIF 2.1.0 form of the check report.

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "reports/report_json.hpp"
#include "velmar/server/check_report.hpp"

namespace velmar::server {
namespace {

using nlohmann::ordered_json;
using report_json::text_value;

std::string_view rule_level(std::string_view catalog_severity) {
  if (catalog_severity == "error") return "error";
  if (catalog_severity == "information" || catalog_severity == "hint") return "note";
  return "warning";
}

std::string_view result_level(std::uint8_t severity) {
  switch (severity) {
    case workspace_engine::kSeverityWarning:
      return "warning";
    case workspace_engine::kSeverityInformation:
      return "note";
    default:
      return "error";
  }
}

ordered_json text_object(std::string_view text) {
  ordered_json value = ordered_json::object();
  value["text"] = text_value(text);
  return value;
}

const CatalogRuleText* find_rule(std::span<const CatalogRuleText> catalog, std::string_view code) {
  const auto found =
      std::find_if(catalog.begin(), catalog.end(), [&](const CatalogRuleText& entry) { return entry.code == code; });
  return found == catalog.end() ? nullptr : &*found;
}

ordered_json sarif_rules(const CheckReport& report, std::span<const CatalogRuleText> catalog) {
  std::set<std::string> codes;
  for (const DocumentDiagnostics& document : report.documents) {
    for (const ClientDiagnostic& diagnostic : document.diagnostics) codes.insert(diagnostic.code);
  }
  ordered_json rules = ordered_json::array();
  for (const std::string& code : codes) {
    const CatalogRuleText* entry = find_rule(catalog, code);
    if (entry == nullptr) continue;
    ordered_json rule = ordered_json::object();
    rule["id"] = text_value(code);
    rule["name"] = text_value(code);
    rule["shortDescription"] = text_object(entry->message);
    rule["help"] = text_object(entry->hint);
    rule["defaultConfiguration"] = ordered_json::object();
    rule["defaultConfiguration"]["level"] = rule_level(entry->severity);
    rule["properties"] = ordered_json::object();
    rule["properties"]["velmarAlignment"] = diagnostic_code_group(code);
    rules.push_back(std::move(rule));
  }
  return rules;
}

ordered_json sarif_result(const DocumentDiagnostics& document, const ClientDiagnostic& diagnostic) {
  ordered_json result = ordered_json::object();
  result["ruleId"] = diagnostic.code.empty() ? ordered_json("velmar") : text_value(diagnostic.code);
  result["level"] = result_level(diagnostic.severity);
  result["message"] = text_object(diagnostic.message);
  ordered_json region = ordered_json::object();
  region["startLine"] = std::uint64_t{diagnostic.range.start_line} + 1;
  region["startColumn"] = std::uint64_t{diagnostic.range.start_character} + 1;
  region["endLine"] = std::uint64_t{diagnostic.range.end_line} + 1;
  region["endColumn"] = std::uint64_t{diagnostic.range.end_character} + 1;
  ordered_json physical = ordered_json::object();
  physical["artifactLocation"] = ordered_json::object();
  physical["artifactLocation"]["uri"] = text_value(sarif_artifact_uri(document.uri));
  physical["region"] = std::move(region);
  ordered_json location = ordered_json::object();
  location["physicalLocation"] = std::move(physical);
  result["locations"] = ordered_json::array({std::move(location)});
  return result;
}

bool uri_byte_kept(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  static constexpr std::string_view kKept = "-._~:/?#@!$&'()*+,;=%";
  return kKept.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string_view diagnostic_code_group(std::string_view code) {
  static constexpr std::array<std::string_view, 6> kGuidance = {
      "untyped_part_usage",    "missing_final_state",    "missing_initial_state",
      "multiple_final_states", "duplicate_root_package", "missing_library_context"};
  return std::find(kGuidance.begin(), kGuidance.end(), code) != kGuidance.end() ? "modeling_guidance"
                                                                                : "spec_constraint";
}

std::string sarif_artifact_uri(std::string_view uri) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(uri.size());
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (uri_byte_kept(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

common::Result<std::string, std::string> render_check_sarif(const CheckReport& report,
                                                            std::span<const CatalogRuleText> catalog) {
  try {
    ordered_json driver = ordered_json::object();
    driver["name"] = "velmar";
    driver["informationUri"] = kToolInformationUri;
    driver["rules"] = sarif_rules(report, catalog);
    ordered_json results = ordered_json::array();
    for (const DocumentDiagnostics& document : report.documents) {
      for (const ClientDiagnostic& diagnostic : document.diagnostics) results.push_back(sarif_result(document, diagnostic));
    }
    // Every checked document, with or without findings.
    ordered_json artifacts = ordered_json::array();
    for (const DocumentDiagnostics& document : report.documents) {
      ordered_json artifact = ordered_json::object();
      artifact["location"] = ordered_json::object();
      artifact["location"]["uri"] = text_value(sarif_artifact_uri(document.uri));
      artifacts.push_back(std::move(artifact));
    }
    ordered_json run = ordered_json::object();
    run["tool"] = ordered_json::object();
    run["tool"]["driver"] = std::move(driver);
    run["artifacts"] = std::move(artifacts);
    run["results"] = std::move(results);
    run["columnKind"] = "utf16CodeUnits";
    ordered_json log = ordered_json::object();
    log["$schema"] = kSarifSchemaUri;
    log["version"] = "2.1.0";
    log["runs"] = ordered_json::array({std::move(run)});
    return log.dump(2);
  } catch (const std::exception& error) {
    return std::string("Failed to serialize SARIF report: ") + error.what();
  }
}

}  // namespace velmar::server
