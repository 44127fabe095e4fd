// The JSON form of the check report, and the choice among the four forms.

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmar/common/json_value.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/server/check_report.hpp"
#include "reports/report_json.hpp"

namespace velmar::server {

namespace report_json {

nlohmann::ordered_json text_value(std::string_view text) {
  if (common::is_valid_utf8(text)) return std::string(text);
  return common::lossy_utf8(text);
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? text_value(*text) : nlohmann::ordered_json(nullptr);
}

namespace {

// A byte the string dump writes as it is, and one that also needs no check
// of its UTF-8: a printable ASCII byte other than the quote and backslash.
constexpr bool plain_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

// Whether all eight bytes of `word` are plain ASCII, tested at once: a byte
// with its high bit set, one below 0x20, and one equal to the quote or the
// backslash (zero after the exclusive or) each leave a high bit in the mask.
constexpr bool plain_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = kOnes * 0x80;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return ((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) == 0;
}

// The length of the run of plain ASCII bytes `text` starts with.
std::size_t plain_ascii_prefix(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (!plain_ascii_word(word)) break;
  }
  while (at < text.size() && plain_ascii(text[at])) ++at;
  return at;
}

}  // namespace

void append_json_string_body(std::string& out, std::string_view text) {
  // Codes, sources and most messages are plain ASCII: one scan, one append.
  if (plain_ascii_prefix(text) == text.size()) {
    out.append(text);
    return;
  }
  std::string written;
  if (common::is_valid_utf8(text)) {
    common::append_json_string(written, text);
  } else {
    common::append_json_string(written, common::lossy_utf8(text));
  }
  out.append(std::string_view(written).substr(1, written.size() - 2));
}

DirectText::DirectText(std::string& out, std::size_t room) : out_(out), start_(out.size()) {
  out.resize(start_ + room);
  at_ = out.data() + start_;
}

void DirectText::put_number(std::uint64_t value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::size_t digits = 1;
  for (std::uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
  char* at = at_ + digits;
  at_ = at;
  // Two digits at a time from the last.
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(at - 2, kPairs + 2 * value, 2);
  } else {
    at[-1] = static_cast<char>('0' + value);
  }
}

bool DirectText::put_plain(std::string_view text) {
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Copies the sixteen bytes at `at`; whether they are all plain. (Compared
    // signed, a byte from 0x80 up is below the space too.)
    const auto copy_block = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at_ + at), bytes);
      const __m128i escaped = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                           _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      return _mm_movemask_epi8(escaped) == 0;
    };
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
      if (!copy_block(at)) return false;
    }
    // The last sixteen bytes, over the last whole block where they overlap it.
    if (!copy_block(size - 16)) return false;
    at_ += size;
    return true;
  }
#endif
  std::uint64_t word;
  if (size < 8) {
    for (std::size_t at = 0; at < size; ++at) {
      if (!plain_ascii(text[at])) return false;
      at_[at] = text[at];
    }
    at_ += size;
    return true;
  }
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    std::memcpy(&word, text.data() + at, sizeof word);
    std::memcpy(at_ + at, &word, sizeof word);
    if (!plain_ascii_word(word)) return false;
  }
  // The last eight bytes, over the last whole word where they overlap it.
  std::memcpy(&word, text.data() + size - 8, sizeof word);
  std::memcpy(at_ + size - 8, &word, sizeof word);
  if (!plain_ascii_word(word)) return false;
  at_ += size;
  return true;
}

void DirectText::done() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

void DirectText::undo() { out_.resize(start_); }

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_json_string_body(out, text);
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, written.ptr);
}

void append_break(std::string& out, std::size_t depth) {
  // One append for the usual depths: a report writes several breaks for
  // every finding.
  static constexpr std::string_view kBreak = "\n                                                                ";
  if (depth < kBreak.size()) {
    out.append(kBreak.data(), depth + 1);
    return;
  }
  out += '\n';
  out.append(depth, ' ');
}

void append_member_key(std::string& out, std::size_t depth, std::string_view key) {
  append_break(out, depth);
  out += '"';
  out += key;
  out += "\": ";
}

// Strings in a JSON text hold no raw line break, so each break starts a
// line.
void append_nested(std::string& out, std::string_view text, std::size_t depth) {
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find('\n', at);
    out.append(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next + 1 - at));
    if (next == std::string_view::npos) return;
    out.append(depth, ' ');
    at = next + 1;
  }
}

}  // namespace report_json

namespace {

using nlohmann::ordered_json;
using report_json::append_break;
using report_json::append_member_key;
using report_json::append_json_string;
using report_json::append_nested;
using report_json::append_number;
using report_json::text_value;

void append_position(std::string& out, std::uint32_t line, std::uint32_t character, std::size_t depth) {
  out += '{';
  append_break(out, depth + 2);
  out += "\"line\": ";
  append_number(out, line);
  out += ',';
  append_break(out, depth + 2);
  out += "\"character\": ";
  append_number(out, character);
  append_break(out, depth);
  out += '}';
}

void append_range(std::string& out, const sysml_query::TextRange& range, std::size_t depth) {
  out += '{';
  append_break(out, depth + 2);
  out += "\"start\": ";
  append_position(out, range.start_line, range.start_character, depth + 2);
  out += ',';
  append_break(out, depth + 2);
  out += "\"end\": ";
  append_position(out, range.end_line, range.end_character, depth + 2);
  append_break(out, depth);
  out += '}';
}

// The fixed text of a finding `depth` spaces deep, between the values that
// change from one finding to the next: every break, indent, key and quote
// of one piece goes out in one append. Made once per report from the same
// helpers that write the related locations, so that both agree.
struct FindingLayout {
  explicit FindingLayout(std::size_t depth) : depth(depth) {
    const std::size_t inner = depth + 2;
    const auto key = append_member_key;
    // {"range": {"start": {"line": L, "character": C}, "end": {...}}, ...
    before_start_line = '{';
    key(before_start_line, inner, "range");
    before_start_line += '{';
    key(before_start_line, inner + 2, "start");
    before_start_line += '{';
    key(before_start_line, inner + 4, "line");
    before_character = ',';
    key(before_character, inner + 4, "character");
    append_break(before_end_line, inner + 2);
    before_end_line += "},";
    key(before_end_line, inner + 2, "end");
    before_end_line += '{';
    key(before_end_line, inner + 4, "line");
    append_break(before_severity, inner + 2);
    before_severity += '}';
    append_break(before_severity, inner);
    before_severity += "},";
    key(before_severity, inner, "severity");
    before_code = ',';
    key(before_code, inner, "code");
    before_code += '"';
    before_source = "\",";
    key(before_source, inner, "source");
    before_source += '"';
    before_message = "\",";
    key(before_message, inner, "message");
    before_message += '"';
    append_break(closing, depth);
    closing += '}';
    fixed_room = before_start_line.size() + 2 * before_character.size() + before_end_line.size() +
                 before_severity.size() + before_code.size() + before_source.size() + before_message.size();
  }
  std::size_t depth;
  std::string before_start_line;
  std::string before_character;
  std::string before_end_line;
  std::string before_severity;
  std::string before_code;
  std::string before_source;
  std::string before_message;
  std::string closing;
  // The fixed text of the pieces up to the message, in bytes.
  std::size_t fixed_room = 0;
};

// Appends one finding as the object tree of its fields would dump with an
// indent of two, its first line where `out` ends and the others
// `layout.depth` spaces deep. Written directly: a tree per finding cost more
// than the rest of the report when a document has a hundred thousand
// findings.
// The finding's range, severity, code, source and message, a piece at a
// time (any text, escaped as the tree's dump escapes it).
void append_fields(std::string& out, const ClientDiagnostic& diagnostic, const FindingLayout& layout) {
  out += layout.before_start_line;
  append_number(out, diagnostic.range.start_line);
  out += layout.before_character;
  append_number(out, diagnostic.range.start_character);
  out += layout.before_end_line;
  append_number(out, diagnostic.range.end_line);
  out += layout.before_character;
  append_number(out, diagnostic.range.end_character);
  out += layout.before_severity;
  append_number(out, std::uint32_t{diagnostic.severity} + 1);
  out += layout.before_code;
  report_json::append_json_string_body(out, diagnostic.code);
  out += layout.before_source;
  report_json::append_json_string_body(out, diagnostic.source);
  out += layout.before_message;
  report_json::append_json_string_body(out, diagnostic.message);
  out += '"';
}

// The finding's range, severity, code, source and message, with plain
// texts, straight into the storage of `out`; false, with `out` as it was,
// if a text needs escapes.
bool append_plain_fields(std::string& out, const ClientDiagnostic& diagnostic, const FindingLayout& layout) {
  const std::size_t room = layout.fixed_room + 5 * report_json::DirectText::kNumberRoom + diagnostic.code.size() +
                           diagnostic.source.size() + diagnostic.message.size() + 1;
  report_json::DirectText text(out, room);
  text.put(layout.before_start_line);
  text.put_number(diagnostic.range.start_line);
  text.put(layout.before_character);
  text.put_number(diagnostic.range.start_character);
  text.put(layout.before_end_line);
  text.put_number(diagnostic.range.end_line);
  text.put(layout.before_character);
  text.put_number(diagnostic.range.end_character);
  text.put(layout.before_severity);
  text.put_number(std::uint32_t{diagnostic.severity} + 1);
  text.put(layout.before_code);
  bool plain = text.put_plain(diagnostic.code);
  if (plain) {
    text.put(layout.before_source);
    plain = text.put_plain(diagnostic.source);
  }
  if (plain) {
    text.put(layout.before_message);
    plain = text.put_plain(diagnostic.message);
  }
  if (!plain) {
    text.undo();
    return false;
  }
  text.put("\"");
  text.done();
  return true;
}

void append_diagnostic(std::string& out, const ClientDiagnostic& diagnostic, const FindingLayout& layout) {
  const std::size_t inner = layout.depth + 2;
  if (!append_plain_fields(out, diagnostic, layout)) append_fields(out, diagnostic, layout);
  if (!diagnostic.related.empty()) {
    out += ',';
    append_break(out, inner);
    out += "\"relatedInformation\": [";
    for (std::size_t i = 0; i < diagnostic.related.size(); ++i) {
      const sysml_query::ClientRelatedLocation& location = diagnostic.related[i];
      const std::size_t entry = inner + 2;
      if (i != 0) out += ',';
      append_break(out, entry);
      out += '{';
      append_break(out, entry + 2);
      out += "\"location\": {";
      append_break(out, entry + 4);
      out += "\"uri\": ";
      append_json_string(out, location.uri.as_str());
      out += ',';
      append_break(out, entry + 4);
      out += "\"range\": ";
      append_range(out, location.range, entry + 4);
      append_break(out, entry + 2);
      out += "},";
      append_break(out, entry + 2);
      out += "\"message\": ";
      append_json_string(out, location.message);
      append_break(out, entry);
      out += '}';
    }
    append_break(out, inner);
    out += ']';
  }
  out += layout.closing;
}

ordered_json json_text_list(std::span<const std::string> texts) {
  ordered_json list = ordered_json::array();
  for (const std::string& text : texts) list.push_back(text_value(text));
  return list;
}

}  // namespace

// The same text as one document tree written with an indent of two, made a
// finding at a time and handed on a part at a time: a tree of every finding
// at once costs about a kilobyte per finding, and a document can have one
// finding for each level of an expression nested a hundred thousand deep.
common::Result<void, std::string> write_check_json(const CheckReport& report, const report_json::PartSink& sink) {
  try {
    report_json::PartWriter writer(sink);
    std::string& out = writer.out;
    const FindingLayout layout(8);
    out += "{\n  \"workspace_root\": ";
    out += report.workspace_root ? text_value(*report.workspace_root).dump() : std::string("null");
    out += ",\n  \"resolved_library_paths\": ";
    append_nested(out, json_text_list(report.resolved_library_paths).dump(2), 2);
    out += ",\n  \"documents\": ";
    if (report.documents.empty()) {
      out += "[]";
    } else {
      out += "[\n";
      for (std::size_t d = 0; d < report.documents.size() && !writer.failed(); ++d) {
        const DocumentDiagnostics& document = report.documents[d];
        out += d == 0 ? "    {\n      \"uri\": " : ",\n    {\n      \"uri\": ";
        out += text_value(document.uri).dump();
        out += ",\n      \"diagnostics\": ";
        if (document.diagnostics.empty()) {
          out += "[]";
        } else {
          out += "[\n";
          for (std::size_t i = 0; i < document.diagnostics.size() && !writer.failed(); ++i) {
            out += i == 0 ? "        " : ",\n        ";
            append_diagnostic(out, document.diagnostics[i], layout);
            writer.part_done();
          }
          out += "\n      ]";
        }
        out += "\n    }";
      }
      out += "\n  ]";
    }
    ordered_json summary = ordered_json::object();
    summary["document_count"] = report.summary.document_count;
    summary["error_count"] = report.summary.error_count;
    summary["warning_count"] = report.summary.warning_count;
    summary["information_count"] = report.summary.information_count;
    out += ",\n  \"summary\": ";
    append_nested(out, summary.dump(2), 2);
    out += ",\n  \"advice\": ";
    append_nested(out, json_text_list(report.advice).dump(2), 2);
    out += "\n}";
    return writer.finish();
  } catch (const std::exception& error) {
    return std::string("Failed to serialize report as JSON: ") + error.what();
  }
}

namespace {

// A sink that collects the parts into one text.
report_json::PartSink collect_into(std::string& text) {
  return [&text](std::string_view part) -> common::Result<void, std::string> {
    text += part;
    return {};
  };
}

}  // namespace

common::Result<std::string, std::string> render_check_json(const CheckReport& report) {
  std::string text;
  if (auto written = write_check_json(report, collect_into(text)); !written) return std::move(written).error();
  return text;
}

common::Result<std::string, std::string> render_check_sarif(const CheckReport& report,
                                                            std::span<const CatalogRuleText> catalog) {
  std::string text;
  if (auto written = write_check_sarif(report, catalog, collect_into(text)); !written) {
    return std::move(written).error();
  }
  return text;
}

common::Result<void, std::string> write_check_report(const CheckReport& report, OutputFormat format,
                                                     const report_json::PartSink& sink) {
  const auto with_line_feed = [&](common::Result<void, std::string> written) -> common::Result<void, std::string> {
    if (!written) return written;
    return sink("\n");
  };
  switch (format) {
    case OutputFormat::Json: return with_line_feed(write_check_json(report, sink));
    case OutputFormat::Sarif: return with_line_feed(write_check_sarif(report, report_diagnostic_catalog(), sink));
    case OutputFormat::Junit: return sink(render_check_junit(report) + '\n');
    case OutputFormat::Text: break;
  }
  return sink(render_check_text(report));
}

common::Result<std::string, std::string> render_check_report(const CheckReport& report, OutputFormat format) {
  std::string text;
  if (auto written = write_check_report(report, format, collect_into(text)); !written) {
    return std::move(written).error();
  }
  return text;
}

int check_exit_code(const SummaryCounts& summary, bool warnings_as_errors) {
  if (summary.error_count != 0) return 1;
  if (warnings_as_errors && summary.warning_count != 0) return 1;
  return 0;
}

}  // namespace velmar::server
