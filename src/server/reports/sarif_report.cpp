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

// The match is exact and case-sensitive. "information" and "hint" share the level "note", and any
// other word, an empty one included, falls through to "warning".
std::string_view rule_level(std::string_view catalog_severity) {
  if (catalog_severity == "error") return "error";
  if (catalog_severity == "information" || catalog_severity == "hint") return "note";
  return "warning";
}

// Any number other than the two named constants comes out as "error", whereas `rule_level` falls
// back to "warning". The names returned here are plain ASCII literals, so `append_plain_result`
// can copy them without checking for escapes.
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

// The text passes through `text_value`, so a catalog text with ill-formed UTF-8 cannot make the
// later dump throw.
ordered_json text_object(std::string_view text) {
  ordered_json value = ordered_json::object();
  value["text"] = text_value(text);
  return value;
}

// A linear scan in which the first entry wins if a code occurs twice. The pointer leads into the
// catalog's own storage, so it is good only as long as that storage is; null means the catalog has
// no such code.
const CatalogRuleText* find_rule(std::span<const CatalogRuleText> catalog, std::string_view code) {
  const auto found =
      std::find_if(catalog.begin(), catalog.end(), [&](const CatalogRuleText& entry) { return entry.code == code; });
  return found == catalog.end() ? nullptr : &*found;
}

// Lists the rules that findings of this report refer to, not the whole catalog. The set drops
// repeats and sorts, so findings with the codes b, a, b give the rules a, b whatever the order of
// the documents.
ordered_json sarif_rules(const CheckReport& report, std::span<const CatalogRuleText> catalog) {
  std::set<std::string> codes;
  for (const DocumentDiagnostics& document : report.documents) {
    for (const ClientDiagnostic& diagnostic : document.diagnostics) codes.insert(diagnostic.code);
  }
  ordered_json rules = ordered_json::array();
  for (const std::string& code : codes) {
    const CatalogRuleText* entry = find_rule(catalog, code);
    // A code the catalog does not know gets no rule entry, but its findings are still written as
    // results under that code.
    if (entry == nullptr) continue;
    ordered_json rule = ordered_json::object();
    rule["id"] = text_value(code);
    rule["name"] = text_value(code);
    rule["shortDescription"] = text_object(entry->message);
    rule["help"] = text_object(entry->hint);
    rule["defaultConfiguration"] = ordered_json::object();
    // This is the level of the rule in the catalog. Each result also carries its own level, taken
    // from the finding's severity by `result_level`.
    rule["defaultConfiguration"]["level"] = rule_level(entry->severity);
    rule["properties"] = ordered_json::object();
    rule["properties"]["velmarAlignment"] = diagnostic_code_group(code);
    rules.push_back(std::move(rule));
  }
  return rules;
}

using report_json::append_break;
using report_json::append_json_string;
using report_json::append_member_key;
using report_json::append_json_string_body;
using report_json::append_number;

// The fixed text of a result `depth` spaces deep, between the values that
// change from one result to the next: every break, indent, key and quote of
// one piece goes out in one append.
struct ResultLayout {
  // Each piece first closes what the value before it left open and then runs up to the opening of
  // the next value. At a depth of 8, `before_level` is a quote and a comma, a line break, ten
  // spaces and `"level": "`.
  explicit ResultLayout(std::size_t depth) : depth(depth) {
    const auto member = append_member_key;
    before_rule = '{';
    member(before_rule, depth + 2, "ruleId");
    before_rule += '"';
    before_level = "\",";
    member(before_level, depth + 2, "level");
    before_level += '"';
    before_message = "\",";
    member(before_message, depth + 2, "message");
    before_message += '{';
    member(before_message, depth + 4, "text");
    before_message += '"';
    // The quote ends the message text, and the brace two lines on ends the message object.
    before_uri = '"';
    append_break(before_uri, depth + 2);
    before_uri += "},";
    member(before_uri, depth + 2, "locations");
    before_uri += '[';
    append_break(before_uri, depth + 4);
    before_uri += '{';
    member(before_uri, depth + 6, "physicalLocation");
    before_uri += '{';
    member(before_uri, depth + 8, "artifactLocation");
    before_uri += '{';
    // No opening quote follows this key, because the URI arrives as finished JSON text with its
    // quotes on. The text values before it get their quotes from the pieces.
    member(before_uri, depth + 10, "uri");
    append_break(before_start_line, depth + 8);
    before_start_line += "},";
    member(before_start_line, depth + 8, "region");
    before_start_line += '{';
    member(before_start_line, depth + 10, "startLine");
    // A number has no quote to close, so the pieces between the four positions start with the bare
    // comma.
    before_start_column = ',';
    member(before_start_column, depth + 10, "startColumn");
    before_end_line = ',';
    member(before_end_line, depth + 10, "endLine");
    before_end_column = ',';
    member(before_end_column, depth + 10, "endColumn");
    // Closes the region, the physical location and the location, innermost first. At a depth of 8
    // these braces stand 16, 14 and 12 spaces deep, followed by the bracket of the locations at 10
    // and the brace of the result at 8.
    for (std::size_t at : {depth + 8, depth + 6, depth + 4}) {
      append_break(closing, at);
      closing += '}';
    }
    append_break(closing, depth + 2);
    closing += ']';
    append_break(closing, depth);
    closing += '}';
    // Every piece that `append_plain_result` copies must be counted here. `DirectText::put` does
    // not check the room left, so a piece missing from the sum could be written past the end of
    // the storage.
    fixed_room = before_rule.size() + before_level.size() + before_message.size() + before_uri.size() +
                 before_start_line.size() + before_start_column.size() + before_end_line.size() +
                 before_end_column.size() + closing.size();
  }
  std::size_t depth;
  std::string before_rule;
  std::string before_level;
  std::string before_message;
  std::string before_uri;
  std::string before_start_line;
  std::string before_start_column;
  std::string before_end_line;
  std::string before_end_column;
  std::string closing;
  // The fixed text of a result, in bytes.
  std::size_t fixed_room = 0;
};

// Appends one result as the object tree of its fields would dump with an
// indent of two, its first line where `out` ends and the others
// `layout.depth` spaces deep; `uri` is the JSON text of its document's
// artifact URI. Written directly, as the JSON form's findings are: a tree
// per result cost more than the rest of the report when a document has a
// hundred thousand findings.
std::uint64_t one_based(std::uint32_t zero_based) { return std::uint64_t{zero_based} + 1; }

// A finding without a code is filed under "velmar", so the rule id is not left empty. The view may
// point into `diagnostic` and must not outlive it.
std::string_view rule_id(const ClientDiagnostic& diagnostic) {
  return diagnostic.code.empty() ? std::string_view("velmar") : std::string_view(diagnostic.code);
}

// The result with a plain code and message straight into the storage of
// `out`; false, with `out` as it was, if one of them needs escapes.
bool append_plain_result(std::string& out, std::string_view uri, const ClientDiagnostic& diagnostic,
                         const ResultLayout& layout) {
  const std::string_view rule = rule_id(diagnostic);
  const std::string_view level = result_level(diagnostic.severity);
  // Plain text is copied byte for byte, so the sizes of the texts are exact; only the numbers are
  // estimated, at 20 digits each, or 80 bytes for the four. The sum has to stay an upper bound for
  // everything put below.
  const std::size_t room = layout.fixed_room + uri.size() + rule.size() + level.size() + diagnostic.message.size() +
                           4 * report_json::DirectText::kNumberRoom;
  report_json::DirectText text(out, room);
  text.put(layout.before_rule);
  bool plain = text.put_plain(rule);
  if (plain) {
    text.put(layout.before_level);
    text.put(level);
    text.put(layout.before_message);
    plain = text.put_plain(diagnostic.message);
  }
  // `out` must end where it did before the attempt, or the slow path in `append_result` would
  // write its result after a half-finished one.
  if (!plain) {
    text.undo();
    return false;
  }
  text.put(layout.before_uri);
  // Already escaped and quoted by `write_check_sarif`, so it needs no check.
  text.put(uri);
  text.put(layout.before_start_line);
  text.put_number(one_based(diagnostic.range.start_line));
  text.put(layout.before_start_column);
  text.put_number(one_based(diagnostic.range.start_character));
  text.put(layout.before_end_line);
  text.put_number(one_based(diagnostic.range.end_line));
  text.put(layout.before_end_column);
  text.put_number(one_based(diagnostic.range.end_character));
  text.put(layout.closing);
  // Cuts off the unused part of the room, such as the 76 bytes left over when all four numbers
  // have a single digit.
  text.done();
  return true;
}

// Tries the direct copy first and falls back to escaping appends: a message such as `a "b"` is
// refused there and written here as `a \"b\"`. Both paths must put the same pieces in the same
// order, so a change to one belongs in the other too.
void append_result(std::string& out, std::string_view uri, const ClientDiagnostic& diagnostic,
                   const ResultLayout& layout) {
  if (append_plain_result(out, uri, diagnostic, layout)) return;
  out += layout.before_rule;
  // The form without quotes is used because the layout pieces on either side already hold them.
  append_json_string_body(out, rule_id(diagnostic));
  out += layout.before_level;
  append_json_string_body(out, result_level(diagnostic.severity));
  out += layout.before_message;
  append_json_string_body(out, diagnostic.message);
  out += layout.before_uri;
  out += uri;
  out += layout.before_start_line;
  append_number(out, one_based(diagnostic.range.start_line));
  out += layout.before_start_column;
  append_number(out, one_based(diagnostic.range.start_character));
  out += layout.before_end_line;
  append_number(out, one_based(diagnostic.range.end_line));
  out += layout.before_end_column;
  append_number(out, one_based(diagnostic.range.end_character));
  out += layout.closing;
}

// The percent sign is among the kept bytes, so an escape already in the URI, such as %20, stays as
// it is and does not turn into %2520. Bytes from 0x80 up match nothing and are escaped.
bool uri_byte_kept(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  static constexpr std::string_view kKept = "-._~:/?#@!$&'()*+,;=%";
  return kKept.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

// Codes outside the table, unknown ones included, count as "spec_constraint". The array size must
// match the number of entries: a spare element would be an empty string and would match an empty
// code.
std::string_view diagnostic_code_group(std::string_view code) {
  static constexpr std::array<std::string_view, 6> kGuidance = {
      "untyped_part_usage",    "missing_final_state",    "missing_initial_state",
      "multiple_final_states", "duplicate_root_package", "missing_library_context"};
  return std::find(kGuidance.begin(), kGuidance.end(), code) != kGuidance.end() ? "modeling_guidance"
                                                                                : "spec_constraint";
}

// Works byte by byte, not by character: a space becomes %20, and a letter stored as the two bytes
// C3 A9 becomes %C3%A9. The result is therefore pure ASCII even for ill-formed UTF-8.
std::string sarif_artifact_uri(std::string_view uri) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(uri.size());
  for (const char c : uri) {
    // Where `char` is signed, a byte such as C3 would be negative, and the shift below would give
    // an index outside the digit table.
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

// The log as one tree of its fields would dump with an indent of two: the
// driver and the artifacts are made as trees, the results (a document can
// have a hundred thousand) are written one by one and handed on a part at a
// time.
common::Result<void, std::string> write_check_sarif(const CheckReport& report, std::span<const CatalogRuleText> catalog,
                                                    const report_json::PartSink& sink) {
  // Exceptions become a failed result, so the caller has one kind of failure to handle. Parts
  // already handed to the sink are not taken back.
  try {
    ordered_json driver = ordered_json::object();
    driver["name"] = "velmar";
    driver["informationUri"] = kToolInformationUri;
    driver["rules"] = sarif_rules(report, catalog);
    ordered_json tool = ordered_json::object();
    tool["driver"] = std::move(driver);
    // Every checked document, with or without findings.
    ordered_json artifacts = ordered_json::array();
    for (const DocumentDiagnostics& document : report.documents) {
      ordered_json artifact = ordered_json::object();
      artifact["location"] = ordered_json::object();
      // Encoded by the same function as the URI in the results, so a result's location matches its
      // artifact's text exactly.
      artifact["location"]["uri"] = text_value(sarif_artifact_uri(document.uri));
      artifacts.push_back(std::move(artifact));
    }

    report_json::PartWriter writer(sink);
    // This is the writer's own buffer, which `part_done` empties between results. Nothing below
    // may rely on its earlier content or on a position in it.
    std::string& out = writer.out;
    out += "{\n  \"$schema\": ";
    append_json_string(out, kSarifSchemaUri);
    out += ",\n  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n      \"tool\": ";
    // The 6 is the indent of the "tool" key written just above, so a dumped line indented by 2
    // ends up 8 spaces deep.
    report_json::append_nested(out, tool.dump(2), 6);
    out += ",\n      \"artifacts\": ";
    report_json::append_nested(out, artifacts.dump(2), 6);
    out += ",\n      \"results\": ";
    bool first = true;
    // The depth must equal the eight spaces written before each result's opening brace in the
    // loop.
    const ResultLayout layout(8);
    for (const DocumentDiagnostics& document : report.documents) {
      if (document.diagnostics.empty()) continue;
      // Encoded and quoted once per document, then shared by all its results.
      std::string uri;
      append_json_string(uri, sarif_artifact_uri(document.uri));
      for (const ClientDiagnostic& diagnostic : document.diagnostics) {
        // Leaves only the inner loop; each later document stops at its first finding in the same
        // way, and `finish` returns the kept failure.
        if (writer.failed()) break;
        // The separator depends on `first` and not on whether `out` is empty, since `out` may just
        // have been handed on.
        out += first ? "[\n        " : ",\n        ";
        first = false;
        append_result(out, uri, diagnostic, layout);
        writer.part_done();
      }
    }
    // Without a result the array was never opened, so it is written whole as `[]`, the way a dump
    // writes an empty array.
    out += first ? "[]" : "\n      ]";
    // Tells readers that columns count UTF-16 code units, in which a character above U+FFFF takes
    // two.
    out += ",\n      \"columnKind\": \"utf16CodeUnits\"\n    }\n  ]\n}";
    // Hands on the last part, which is usually shorter than the size at which `part_done` acts;
    // without this call the end of the log would be lost.
    return writer.finish();
  } catch (const std::exception& error) {
    return std::string("Failed to serialize SARIF report: ") + error.what();
  }
}

}  // namespace velmar::server
