/*
 * Re-indents source text by brace depth and gives the text back unchanged when the layout cannot
 * be trusted to keep its meaning. A scanner takes the lines in order and carries its lexical state
 * from one to the next, so braces in strings, quoted names and comments do not count. A second
 * pass over the line records rebuilds the leading white space and thins out blank lines. That
 * result uses line feeds; the document's own line ending is put back afterwards, and a changed
 * text must parse to the same syntax before it is returned.
 */
#include "velmar/lsp_server/language_service/format.hpp"

#include <algorithm>
#include <vector>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/sysml_parser/syntax_compare.hpp"

namespace velmar::lsp_server::language_service {

namespace format_detail {

enum class Mode : std::uint8_t { Code, String, QuotedName, BlockComment };

// What one scanned line tells the layout pass. The text is a view into the input, so the input
// must outlive the record. The inside flags cover strings, quoted names and block comments alike,
// while the plain-comment flags leave out a comment that is a language body.
struct LineRecord {
  std::string_view text;
  std::uint32_t opens = 0;
  std::uint32_t closes = 0;
  std::uint32_t leading_closers = 0;
  bool starts_inside = false;
  bool ends_inside = false;
  bool starts_in_plain_comment = false;
  // Also true when a plain comment was open at the line's start and is still open at its end.
  bool opens_plain_comment = false;
};

struct OutputLine {
  std::string text;
  // An empty line inside a literal or comment is content, so the blank-line pass must neither
  // merge nor drop it.
  bool preserved = false;
};

// One instance must see all lines of a text in order, because mode, escape and the language flag
// outlive a single line.
struct Scanner {
  Mode mode = Mode::Code;
  bool escape = false;
  bool comment_is_language_body = false;
  bool language = false;
  std::string word;

  LineRecord scan(std::string_view line) {
    LineRecord record;
    record.text = line;
    record.starts_inside = mode != Mode::Code;
    record.starts_in_plain_comment = mode == Mode::BlockComment && !comment_is_language_body;
    bool at_start = true;
    std::size_t i = 0;
    while (i < line.size()) {
      const auto decoded = common::decode_utf8_at(line, i);
      const char32_t c = decoded.code_point;
      const std::size_t next = i + decoded.length;
      if (mode == Mode::String || mode == Mode::QuotedName) {
        if (escape) escape = false;
        else if (c == '\\') escape = true;
        else if (c == (mode == Mode::String ? U'"' : U'\'')) mode = Mode::Code;
        i = next;
        continue;
      }
      if (mode == Mode::BlockComment) {
        if (c == '*' && next < line.size() && line[next] == '/') {
          mode = Mode::Code;
          i = next + 1;
        } else {
          i = next;
        }
        continue;
      }
      if (common::is_alphanumeric_code_point(c) || c == '_' ||
          (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))) {
        word.append(line.substr(i, decoded.length));
      } else {
        // A word is tested once a non-word character ends it. The space after language sets the
        // flag, so a block comment that follows the notation string counts as a body; a semicolon
        // or brace in between clears the flag.
        if (word == "language") language = true;
        word.clear();
        if (c == ';' || c == '{' || c == '}') language = false;
      }
      if (c == '{') {
        ++record.opens;
        at_start = false;
      } else if (c == '}') {
        ++record.closes;
        if (at_start) ++record.leading_closers;
      } else if (common::is_white_space_code_point(c)) {
      } else if (c == '"' || c == '\'') {
        mode = c == '"' ? Mode::String : Mode::QuotedName;
        escape = false;
      } else if (c == '/' && next < line.size() && line[next] == '*') {
        mode = Mode::BlockComment;
        comment_is_language_body = language;
        // The star is consumed together with the slash, so a slash right after the opener cannot
        // pair with that star and close the comment at once.
        i = next + 1;
        continue;
      } else if (c == '/' && next < line.size() && line[next] == '/') {
        // Braces and quotes in a line comment must reach neither the counters nor the mode.
        break;
      } else {
        at_start = false;
      }
      i = next;
    }
    record.ends_inside = mode != Mode::Code;
    record.opens_plain_comment = mode == Mode::BlockComment && !comment_is_language_body;
    return record;
  }
};

std::string_view trim_leading_spaces_tabs(std::string_view text) {
  const std::size_t at = text.find_first_not_of(" \t");
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

std::string_view trim_leading_white(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = common::decode_utf8_at(text, at);
    if (!common::is_white_space_code_point(decoded.code_point)) break;
    at += decoded.length;
  }
  return text.substr(at);
}

}  // namespace format_detail

std::optional<std::string> reindent_text(std::string_view text, const FormattingOptions& options) {
  using namespace format_detail;
  // Lines at every LF; each loses all carriage returns at its end.
  std::vector<LineRecord> records;
  Scanner scanner;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    records.push_back(scanner.scan(line));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // A literal or comment still open at the end leaves it unclear which lines are code, so no
  // layout is produced.
  if (scanner.mode != Mode::Code) return std::nullopt;
  if (text.empty()) return std::string("\n");

  const std::string unit = options.insert_spaces ? std::string(options.tab_size, ' ') : std::string("\t");
  const auto indent = [&](std::int64_t levels) {
    std::string out;
    for (std::int64_t i = 0; i < levels; ++i) out += unit;
    return out;
  };
  std::vector<OutputLine> lines;
  lines.reserve(records.size());
  std::int64_t depth = 0;
  std::string comment_indent;
  for (const LineRecord& record : records) {
    if (record.starts_in_plain_comment) {
      const std::string_view rest = trim_leading_spaces_tabs(record.text);
      if (rest.empty()) {
        lines.push_back({std::string(), true});
      } else {
        // With a comment indent of four spaces, a line that starts with a star gets five, but one
        // that starts with the closing star and slash gets four.
        const bool star = !rest.empty() && rest.front() == '*' && rest.substr(0, 2) != "*/";
        lines.push_back({comment_indent + (star ? " " : "") + std::string(rest), true});
      }
    } else if (record.starts_inside) {
      // This line ends a string or language body and then opens a plain comment. It is copied as
      // it stands, but the comment's next lines need an indent.
      if (record.opens_plain_comment) comment_indent = indent(std::max<std::int64_t>(0, depth));
      lines.push_back({std::string(record.text), true});
    } else {
      std::string_view trimmed = trim_leading_white(record.text);
      // White space at the end of a line that stops inside a literal or comment belongs to that
      // content and stays.
      if (!record.ends_inside) trimmed = common::trim_unicode_white_space(trimmed);
      if (trimmed.empty()) {
        lines.push_back({std::string(), false});
        continue;
      }
      // Leading closers move their own line outward. At depth 2, a line with a closer, else and an
      // opener is printed at level 1, and the depth is 2 again after it.
      const std::int64_t levels = std::max<std::int64_t>(0, depth - record.leading_closers);
      const std::string prefix = indent(levels);
      if (record.opens_plain_comment) comment_indent = prefix;
      lines.push_back({prefix + std::string(trimmed), false});
    }
    // Surplus closers can take the depth below zero. Only the printed level is clamped, so later
    // openers first make up the deficit.
    depth += static_cast<std::int64_t>(record.opens) - static_cast<std::int64_t>(record.closes);
  }
  // Runs of blank lines become one; blank lines at the end go.
  std::vector<OutputLine> kept;
  kept.reserve(lines.size());
  for (OutputLine& line : lines) {
    const bool blank = line.text.empty() && !line.preserved;
    if (blank && !kept.empty() && kept.back().text.empty() && !kept.back().preserved) continue;
    kept.push_back(std::move(line));
  }
  while (!kept.empty() && kept.back().text.empty() && !kept.back().preserved) kept.pop_back();
  std::string out;
  for (const OutputLine& line : kept) {
    out += line.text;
    out += '\n';
  }
  if (out.empty()) out = "\n";
  return out;
}

// Diagnostics are compared only when the input had errors: then both lists must match in number,
// order and fingerprint. A parser failure on either side counts as a difference.
bool formats_to_same_syntax(const sysml_resolution::syntax::ParsedSource& input, std::string_view formatted) {
  const auto output = sysml_resolution::syntax::ParsedSource::parse(std::string(formatted), input.dialect());
  if (input.parser_failed() || output->parser_failed()) return false;
  if (!sysml_parser::same_syntax_ignoring_positions(input.output(), output->output())) return false;
  const auto& before = input.parse_diagnostics();
  const bool has_errors = std::any_of(before.begin(), before.end(), [](const sysml_parser::ParseDiagnostic& d) {
    return sysml_resolution::syntax::is_error_class(d);
  });
  if (!has_errors) return true;
  const auto& after = output->parse_diagnostics();
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (sysml_resolution::syntax::parse_diagnostic_fingerprint(before[i]) !=
        sysml_resolution::syntax::parse_diagnostic_fingerprint(after[i])) {
      return false;
    }
  }
  return true;
}

// The syntax check reads the line-feed version, while the comparison with the input needs the
// converted one; otherwise a text with other line endings would never equal its own formatted
// form.
std::string format_parsed_text(const sysml_resolution::syntax::ParsedSource& input, const FormattingOptions& options) {
  const std::string_view text = input.text();
  std::optional<std::string> formatted = reindent_text(text, options);
  if (!formatted) return std::string(text);
  std::string out = with_line_ending(*formatted, document_line_ending(text));
  // A text that formats to itself (formatting on every save) needs no
  // parse of the result; the empty text needs none either: it formats to
  // one line feed.
  if (out == text) return out;
  if (!text.empty() && !formats_to_same_syntax(input, *formatted)) return std::string(text);
  return out;
}

std::string format_source_text(std::string_view text, const FormattingOptions& options) {
  const auto parsed = sysml_resolution::syntax::ParsedSource::parse(std::string(text), sysml_parser::Dialect::SysML);
  return format_parsed_text(*parsed, options);
}

// An unchanged text gives no edit, so the caller can tell that nothing needs replacing; otherwise
// one edit carries the whole new text and the end position of the old one.
std::optional<WholeDocumentEdit> format_edits(const sysml_resolution::syntax::ParsedSource& input,
                                              const FormattingOptions& options) {
  std::string formatted = format_parsed_text(input, options);
  if (formatted == input.text()) return std::nullopt;
  return WholeDocumentEdit{text_end_position(input.text()), std::move(formatted)};
}

}  // namespace velmar::lsp_server::language_service
