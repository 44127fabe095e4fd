// The text and JUnit XML forms of the check report.

#include <string>

#include "velmar/common/utf8.hpp"
#include "velmar/server/check_report.hpp"

namespace velmar::server {
namespace {

// Any value other than warning and information falls to "error", so a severity added later reads
// as an error until it gets a case here.
std::string_view report_severity_name(std::uint8_t severity) {
  switch (severity) {
    case workspace_engine::kSeverityWarning:
      return "warning";
    case workspace_engine::kSeverityInformation:
      return "info";
    default:
      return "error";
  }
}

// "<uri>:<line>:<column>", 1-based, counted in 64 bits.
std::string finding_place(std::string_view uri, const ClientDiagnostic& diagnostic) {
  std::string place(uri);
  place += ':';
  place += std::to_string(std::uint64_t{diagnostic.range.start_line} + 1);
  place += ':';
  place += std::to_string(std::uint64_t{diagnostic.range.start_character} + 1);
  return place;
}

// Whether XML 1.0 can hold the code point as a character.
bool xml_allows(char32_t code_point) {
  if (code_point < 0x20) return code_point == '\t' || code_point == '\n' || code_point == '\r';
  // Surrogates need no test, since xml_escape decodes only text already made valid UTF-8, which
  // cannot encode them.
  return code_point != 0xFFFE && code_point != 0xFFFF;
}

// Walks the text one code point at a time; `attribute` changes only how tabs and line feeds are
// written. "a<b" plus a line feed becomes "a&lt;b&#10;" in an attribute and keeps the bare line
// feed in element text.
std::string xml_escape(std::string_view raw, bool attribute) {
  // The loop decodes without checking for failure, so malformed bytes have to be replaced before
  // it starts.
  const std::string text = common::is_valid_utf8(raw) ? std::string(raw) : common::lossy_utf8(raw);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t at = 0;
  while (at < text.size()) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(text, at);
    const std::string_view bytes(text.data() + at, decoded.length);
    at += decoded.length;
    // `continue` goes on with the while loop, so a character handled here skips the general case
    // below; `at` has already moved past it.
    switch (decoded.code_point) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      case '\t':
        // An XML parser turns a bare tab or line feed in an attribute value into a space; a
        // character reference survives.
        out += attribute ? std::string_view("&#9;") : std::string_view("\t");
        continue;
      case '\n':
        out += attribute ? std::string_view("&#10;") : std::string_view("\n");
        continue;
      // Written as a reference in both forms, because a parser reads a bare carriage return as a
      // line feed.
      case '\r':
        out += "&#13;";
        continue;
      default:
        break;
    }
    if (xml_allows(decoded.code_point)) {
      // DEL, the C1 controls and the direction overrides XML can hold are
      // written as the text report writes them: a reader of the report in a
      // terminal is not steered by them.
      out += decoded.code_point >= 0x7F ? common::terminal_safe_text(bytes) : std::string(bytes);
    } else {
      // U+FFFD in UTF-8. XML 1.0 bars these code points even as character references, so a 0x01
      // byte can only be replaced.
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

}  // namespace

std::string xml_escape_attribute(std::string_view text) { return xml_escape(text, true); }
std::string xml_escape_text(std::string_view text) { return xml_escape(text, false); }

// A finding reads "a.sysml:5:1: warning [code] message", without the brackets when the code is
// empty. The "Checked" line is written even for a report with no documents.
std::string render_check_text(const CheckReport& report) {
  // The report is read on a terminal: names and paths from the model keep
  // their control characters and direction overrides escaped (one finding
  // a line, as the JSON and SARIF forms escape them).
  using common::terminal_safe_text;
  std::string out;
  for (const DocumentDiagnostics& document : report.documents) {
    for (const ClientDiagnostic& diagnostic : document.diagnostics) {
      out += terminal_safe_text(finding_place(document.uri, diagnostic));
      out += ": ";
      out += report_severity_name(diagnostic.severity);
      out += ' ';
      if (!diagnostic.code.empty()) {
        out += '[';
        out += terminal_safe_text(diagnostic.code);
        out += "] ";
      }
      out += terminal_safe_text(diagnostic.message);
      out += '\n';
    }
  }
  const SummaryCounts& summary = report.summary;
  out += "Checked " + std::to_string(summary.document_count) + " document(s): " +
         std::to_string(summary.error_count) + " error(s), " + std::to_string(summary.warning_count) +
         " warning(s), " + std::to_string(summary.information_count) + " info(s)\n";
  for (const std::string& advice : report.advice) out += "Advice: " + terminal_safe_text(advice) + "\n";
  return out;
}

std::string render_check_junit(const CheckReport& report) {
  // The count goes into the opening tag, so it is taken ahead of the loop that writes the test
  // cases and must follow the same rule: documents with 0, 1 and 3 findings give 1 + 1 + 3 = 5.
  std::uint64_t tests = 0;
  for (const DocumentDiagnostics& document : report.documents) {
    tests += document.diagnostics.empty() ? 1 : document.diagnostics.size();
  }
  const std::uint64_t failures = report.summary.error_count + report.summary.warning_count;
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><testsuite name="velmar" tests=")" + std::to_string(tests) +
                    R"(" failures=")" + std::to_string(failures) + R"(">)";
  for (const DocumentDiagnostics& document : report.documents) {
    if (document.diagnostics.empty()) {
      out += R"(<testcase classname="velmar" name=")" + xml_escape_attribute(document.uri) + R"("/>)";
      continue;
    }
    for (const ClientDiagnostic& diagnostic : document.diagnostics) {
      // Kept unescaped, because it is used twice: escaped as an attribute for the name and as
      // element text in the failure body.
      const std::string place = finding_place(document.uri, diagnostic);
      out += R"(<testcase classname="velmar" name=")" + xml_escape_attribute(place) + R"("><failure type=")" +
             xml_escape_attribute(report_severity_name(diagnostic.severity)) + R"(" message=")" +
             xml_escape_attribute(diagnostic.message) + R"(">)" + xml_escape_text(place + ": " + diagnostic.message) +
             "</failure></testcase>";
    }
  }
  out += "</testsuite>";
  return out;
}

}  // namespace velmar::server
