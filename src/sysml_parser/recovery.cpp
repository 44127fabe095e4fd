/*
 * Finds where parsing can go on after a member that could not be read, and words the reason as a
 * record. The caller first obtains a resume point, and recover_member then compares the text
 * between start and resume with a chain of detectors, falling back to a general message for the
 * body. The resulting record becomes a diagnostic in recovery_record_to_diagnostic, which supplies
 * a position if the record has none. The scanners follow quotes, comments and brace depth, so that
 * a delimiter inside a string or a comment does not end a member.
 */
#include "velmar/sysml_parser/recovery.hpp"

#include <array>

#include "text_util.hpp"
#include "velmar/sysml_parser/brace_scan.hpp"
#include "velmar/sysml_parser/detectors.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/number_findings.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

bool is_line_break(char c) noexcept { return c == '\n' || c == '\r'; }

// Characters after which a line is taken to go on: a line break behind one of them is not read as
// the end of a statement.
bool is_continuation(char c) noexcept {
  switch (c) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '<':
    case '=':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

bool begins_with_keyword(std::string_view text, std::span<const std::string_view> keywords) noexcept {
  return !keywords.empty() && starts_with_any_keyword(text, keywords);
}

// The fallback of `skip_to_recovery_point`.
ParseResult<NoValue> recovery_fallback(const ParseInput& start, std::span<const std::string_view> keywords) {
  // First passes one statement or block, then drops whole lines until a keyword, a closing brace
  // or the end of the text. It fails only when the block is never closed.
  auto body = skip_balanced_body(start);
  if (!body.ok()) return body;
  ParseInput cur = body.rest();
  for (;;) {
    cur = skip_whitespace_and_comments(cur);
    if (cur.empty() || cur.starts_with('}')) return success(cur);
    if (begins_with_keyword(cur.fragment, keywords)) return success(cur);
    const ParseInput next = skip_rest_of_line(cur);
    // Stops when no progress is made, which keeps the loop finite.
    if (next.offset == cur.offset) return success(cur);
    cur = next;
  }
}

}  // namespace

namespace {

// Looks for a recovery point in one pass. At brace depth 0 these are the place behind a ";", a
// line break followed by a keyword, "}" or the end of the text, and a closing brace followed by
// the same. If none turns up, the fallback starts again from the original input.
ParseResult<NoValue> scan_to_recovery_point(const ParseInput& start, std::span<const std::string_view> keywords) {
  const ParseInput first = skip_whitespace_and_comments(start);
  const std::string_view text = first.fragment;
  if (text.empty()) {
    if (first.offset != start.offset) return success(first);
    return recovery_fallback(start, keywords);
  }
  const std::size_t n = text.size();
  // Positions are taken in increasing order: advance one cursor instead of
  // counting the line feeds from the start again at every candidate.
  ParseInput cursor = first;
  std::size_t cursor_index = 0;
  // The index may not be smaller than in the call before, since the difference is unsigned and the
  // cursor only moves forward.
  const auto input_at = [&](std::size_t index) {
    cursor = cursor.advanced(index - cursor_index);
    cursor_index = index;
    return cursor;
  };
  std::size_t depth = 0;
  std::size_t comment_depth = 0;
  bool line_comment = false;
  char quote = 0;
  bool escape = false;
  std::size_t i = 0;
  while (i < n) {
    const char b = text[i];
    if (line_comment) {
      if (!is_line_break(b)) {
        ++i;
        continue;
      }
      line_comment = false;  // the line break is handled below
    } else if (comment_depth > 0) {
      if (b == '*' && i + 1 < n && text[i + 1] == '/') {
        --comment_depth;
        i += 2;
      } else if (b == '/' && i + 1 < n && text[i + 1] == '*') {
        ++comment_depth;
        i += 2;
      } else {
        ++i;
      }
      continue;
    } else if (quote != 0) {
      if (escape) {
        escape = false;
      } else if (b == '\\') {
        escape = true;
      } else if (b == quote) {
        quote = 0;
      }
      ++i;
      continue;
    }
    switch (b) {
      case '"':
      case '\'':
        quote = b;
        escape = false;
        ++i;
        break;
      case '\n':
      case '\r':
        if (depth == 0) {
          std::size_t j = i;
          while (j < n && is_line_break(text[j])) ++j;
          // A run of line breaks is tried once, and blanks and comments behind it are looked
          // through, so that a commented member still counts as the next one. If it is no recovery
          // point, the scan goes on right behind the run.
          const ParseInput after = skip_whitespace_and_comments(input_at(j));
          if (after.empty() || after.starts_with('}') || begins_with_keyword(after.fragment, keywords)) {
            return success(after);
          }
          i = j;
        } else {
          ++i;
        }
        break;
      case '/':
        if (i + 1 >= n) return recovery_fallback(start, keywords);
        if (text[i + 1] == '*') {
          comment_depth = 1;
          i += 2;
        } else if (text[i + 1] == '/' && i + 2 < n && text[i + 2] == '*') {
          comment_depth = 1;  // "//*" opens a note that "*/" closes
          i += 3;
        } else if (text[i + 1] == '/') {
          line_comment = true;
          i += 2;
        } else {
          ++i;
        }
        break;
      case ';':
        // Inside braces a ";" ends only a nested member, so just the one at depth 0 ends the
        // failed member.
        if (depth == 0) return success(input_at(i + 1));
        ++i;
        break;
      case '{':
        ++depth;
        ++i;
        break;
      case '}':
        // This brace closes a body that the failed member did not open. For "x y }" the fallback
        // stops in front of it, and the enclosing body can still read it.
        if (depth == 0) return recovery_fallback(start, keywords);
        --depth;
        if (depth == 0) {
          const ParseInput before = input_at(i);
          const ParseInput a = before.advanced(1);
          const ParseInput b2 = skip_whitespace_and_comments(a);
          // A brace with nothing behind it is left unread, so that an enclosing body still finds
          // one to close on. In front of "}" or a keyword it counts as the member's own and is
          // passed. In other cases, as in "{ } x;", the scan runs on to the ";".
          if (b2.empty()) return success(before);
          if (b2.starts_with('}') || begins_with_keyword(b2.fragment, keywords)) return success(a);
        }
        ++i;
        break;
      default:
        ++i;
        break;
    }
  }
  return recovery_fallback(start, keywords);
}

}  // namespace

ParseResult<NoValue> skip_to_recovery_point(const ParseInput& start, std::span<const std::string_view> keywords) {
  // A scan that ran to the end of the text over plain text (no quotes,
  // comments, braces or ";") ends there from every later start as well:
  // text that never recovers is scanned once, not once per failed member.
  ParseContext* context = start.context;
  // The address of the list is its key in the context, so a keyword list must keep its storage as
  // long as the context is in use.
  const void* list = keywords.data();
  if (context != nullptr && !start.empty()) {
    if (const auto tail = context->plain_recovery_tail(list); tail && start.offset >= *tail) {
      return success(context->input_at(context->text().size()));
    }
  }
  auto result = scan_to_recovery_point(start, keywords);
  // Remembered only if the scan reached the end and the text holds no character that changes the
  // scanner's state or ends a member. With a quote in the text, for example, a later start could
  // lie inside the string and read it differently. The search of the whole fragment comes last,
  // behind the cheap tests.
  if (context != nullptr && result.ok() && result.rest().empty() && !start.empty() &&
      start.fragment.find_first_of("\"'/{};") == std::string_view::npos) {
    context->remember_plain_recovery_tail(list, start.offset);
  }
  return result;
}

// Passes one block or one statement. Text beginning with "{" is skipped through its matching
// brace: in "{ a { } b }" the depth runs 1, 2, 1, 0. Other text ends behind a ";" at depth 0,
// behind the first block it opens, or in front of a brace it did not open.
ParseResult<NoValue> skip_balanced_body(const ParseInput& input) {
  const ParseInput cur = skip_whitespace_and_comments(input);
  if (cur.empty() || cur.starts_with('}')) return success(cur);
  const std::string_view t = cur.fragment;
  const std::size_t n = t.size();
  const bool block = t.front() == '{';
  std::size_t depth = block ? 1 : 0;
  std::size_t i = block ? 1 : 0;
  while (i < n) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      // An escape takes the next character with it, and an unclosed quote runs to the end. The
      // index can then lie beyond n, so the exits below the loop advance by n and not by i.
      ++i;
      while (i < n && t[i] != c) i += t[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    // "/*" and the note "//*" run to "*/".
    const bool note = c == '/' && i + 2 < n && t[i + 1] == '/' && t[i + 2] == '*';
    if (note || (c == '/' && i + 1 < n && t[i + 1] == '*')) {
      std::size_t comment_depth = 1;
      i += note ? 3 : 2;
      while (i < n && comment_depth > 0) {
        if (t[i] == '/' && i + 1 < n && t[i + 1] == '*') {
          ++comment_depth;
          i += 2;
        } else if (t[i] == '*' && i + 1 < n && t[i + 1] == '/') {
          --comment_depth;
          i += 2;
        } else {
          ++i;
        }
      }
      continue;
    }
    if (c == '/' && i + 1 < n && t[i + 1] == '/') {
      const std::size_t br = detail::find_line_break(t, i + 2);
      // Outside any block a line comment ends the skip, and the comment goes with it including its
      // line break. Inside braces the scan only jumps to the break.
      if (!block && depth == 0) return success(cur.advanced(br == std::string_view::npos ? n : br + 1));
      i = br == std::string_view::npos ? n : br;
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // The brace belongs to the enclosing body and stays unread, so that this body can close.
      if (depth == 0) return success(cur.advanced(i == 0 ? 1 : i));
      --depth;
      if (depth == 0) return success(cur.advanced(i + 1));
    } else if (c == ';' && depth == 0) {
      return success(cur.advanced(i + 1));
    }
    ++i;
  }
  // Only a block has to be closed; a statement without its ";" simply ends with the text.
  if (block) return mismatch(cur.advanced(n), ParseFailureKind::Literal);
  return success(cur.advanced(n));
}

// Words that show a new statement has begun when a line break stands where a ";" was expected. The
// array size must change with the list: a size larger than the number of words would leave empty
// entries at the end.
std::span<const std::string_view> statement_start_keywords() noexcept {
  static constexpr std::array<std::string_view, 33> words = {
      "package", "namespace", "import",    "part",       "attribute", "action", "requirement", "state",   "transition",
      "view",    "viewpoint", "rendering", "constraint", "calc",      "ref",    "port",        "perform", "bind",
      "flow",    "first",     "merge",     "then",       "in",        "out",    "inout",       "return",  "actor",
      "subject", "objective", "require",   "satisfy",    "expose",    "doc"};
  return words;
}

// Reads up to a stop character outside quotes and leaves it unread. The result holds the remaining
// input and the text passed, trimmed of blanks. The start of a comment ends the scan too, whether
// or not "/" is among the stops.
StopScan scan_until_stop_char(const ParseInput& input, std::string_view stops) {
  const std::string_view t = input.fragment;
  const std::size_t n = t.size();
  // A line break can stand in for a missing ";" only for callers that stop at one.
  const bool semicolon_stops = stops.find(';') != std::string_view::npos;
  std::size_t i = 0;
  char quote = 0;
  while (i < n) {
    const char c = t[i];
    if (quote != 0) {
      if (c == '\\') {
        // On a trailing backslash this steps one past the end; the clamp below the loop corrects
        // it before the text is cut.
        i += 2;
        continue;
      }
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      ++i;
      continue;
    }
    if (stops.find(c) != std::string_view::npos) break;
    if (semicolon_stops && is_line_break(c) && i > 0) {
      // Steps back over blanks to the last character that counts. In "1 +" followed by a line with
      // "part x;" that is "+", so the value goes on; after a plain "1" the break before "part"
      // ends it.
      std::size_t back = i;
      while (back > 0 && (t[back - 1] == ' ' || t[back - 1] == '\t' || t[back - 1] == '\n' || t[back - 1] == '\f' ||
                          t[back - 1] == '\r')) {
        --back;
      }
      // With nothing but blanks so far, the value has not begun and the break is passed over.
      if (back > 0 && !is_continuation(t[back - 1])) {
        std::size_t j = i;
        while (j < n && is_line_break(t[j])) ++j;
        while (j < n && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n' || t[j] == '\r')) ++j;
        // A next line that begins with neither a keyword nor "}" is read as more of the same
        // value.
        if (j >= n || t[j] == '}' || starts_with_any_keyword(t.substr(j), statement_start_keywords())) break;
      }
    }
    if (c == '/' && i + 1 < n && (t[i + 1] == '*' || t[i + 1] == '/')) break;
    ++i;
  }
  if (i > n) i = n;
  const std::string_view scanned = detail::trim_wide_blanks_end(detail::skip_wide_blanks(t.substr(0, i)));
  return StopScan{input.advanced(i), scanned};
}

// Gives the first line for use in a message, or none if it is blank, which includes text that
// starts with a line break. The cut near 60 bytes is moved to a character boundary before
// decoding, so that no character is split.
std::optional<std::string> leading_line_snippet(std::string_view text) {
  std::size_t end = detail::find_line_break(text);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text.substr(0, end);
  const std::string decoded = detail::decode_utf8_lossy(line.substr(0, detail::cut_on_char_boundary(line, 60)));
  const std::string_view trimmed = detail::trim_unicode_whitespace(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> failed_member_snippet(const ParseInput& start, std::uint64_t resume_offset) {
  // A resume point at or before the start counts as nothing skipped, which also keeps the unsigned
  // difference from wrapping.
  std::uint64_t n = resume_offset > start.offset ? resume_offset - start.offset : 0;
  if (n > start.size()) n = start.size();
  if (n > 0) {
    if (auto snippet = leading_line_snippet(start.fragment.substr(0, n))) return snippet;
  }
  // With nothing skipped, or only blanks at its front, the message quotes the line the member
  // starts with instead.
  return leading_line_snippet(start.fragment);
}

// The text must not be empty: its first character, the "#" or "@", is dropped unread. Blanks may
// follow it, so "# safety" has a name and "#(" has none.
bool annotation_head_has_name(std::string_view text) noexcept {
  const std::string_view rest = detail::skip_wide_blanks(text.substr(1));
  if (rest.empty()) return false;
  const char c = rest.front();
  return is_ascii_letter(static_cast<unsigned char>(c)) || c == '_' || c == '\'' || c == '$';
}

bool contains_byte(char byte, std::string_view text) noexcept { return text.find(byte) != std::string_view::npos; }

namespace {

// Sets no span, so the diagnostic later falls back to the span its caller supplies.
RecoveryRecord record_from_finding(SyntaxFinding finding, std::optional<std::string> found) {
  RecoveryRecord record;
  record.message = std::move(finding.message);
  record.code = std::move(finding.code);
  record.expected = std::move(finding.expected);
  record.found = std::move(found);
  record.hint = std::move(finding.hint);
  record.category = 0;
  return record;
}

// Decides whether the skipped text looks like a complete declaration lacking only its ";". For
// "part a", a line break and "part b;", with the resume point at the second "part", the skipped
// text begins with a keyword, crosses a line and ends in "a", so it applies. Had the first line
// been "part a :", the ":" would rule it out.
bool missing_semicolon_applies(const ParseInput& start, const ParseInput& resume, std::string_view member_text,
                               std::span<const std::string_view> keywords) {
  if (resume.offset <= start.offset) return false;
  const ParseInput after = skip_whitespace_and_comments(resume);
  if (!(after.empty() || after.starts_with('}') || begins_with_keyword(after.fragment, keywords))) return false;
  if (!begins_with_keyword(member_text, keywords)) return false;
  std::uint64_t length = resume.offset - start.offset;
  if (length > start.size()) length = start.size();
  const std::string_view skipped = start.fragment.substr(0, length);
  // On a single line only a closing brace right at the resume point shows that the declaration was
  // over.
  if (detail::find_line_break(skipped) == std::string_view::npos && !resume.starts_with('}')) return false;
  const std::string_view trimmed = detail::trim_wide_blanks_end(skipped);
  if (trimmed.empty()) return false;
  // Any bracket makes the shape too uncertain to blame a missing semicolon.
  if (trimmed.find_first_of("()[]{}") != std::string_view::npos) return false;
  std::size_t line_end = detail::find_line_break(trimmed);
  if (line_end == std::string_view::npos) line_end = trimmed.size();
  const std::string_view first_line = detail::trim_wide_blanks_end(trimmed.substr(0, line_end));
  if (first_line.find(';') != std::string_view::npos) return false;
  return first_line.empty() || !is_continuation(first_line.back());
}

}  // namespace

// Gives a record for any failure: the general one is built from the body's own name and code when
// no detector recognises the text.
RecoveryRecord diagnose_member_failure(const ParseInput& start, const ParseInput& resume, const BodyKind& kind) {
  if (auto record = diagnose_specific_member_failure(start, resume, kind)) return std::move(*record);
  RecoveryRecord record;
  record.message = detail::format_text("unexpected token in {}", {kind.kind_text});
  record.code = std::string(kind.recovery_code);
  record.expected = detail::format_text("valid {} element", {kind.kind_text});
  record.found = failed_member_snippet(start, resume.offset);
  record.hint = detail::format_text("Fix this {} member and re-run parsing.", {kind.kind_text});
  record.category = 0;
  return record;
}

// Runs from exact detectors to broader guesses, and the first match wins, so the order decides
// which message a member gets. None tells the caller to use its general finding.
std::optional<RecoveryRecord> diagnose_specific_member_failure(const ParseInput& start, const ParseInput& resume,
                                                               const BodyKind& kind) {
  if (auto record = detect_import_without_visibility(start)) return std::move(*record);
  if (auto record = with_records_restored(detect_import_alias_clause, start)) return std::move(*record);

  const std::string_view member_text = detail::skip_wide_blanks(start.fragment);
  // The context is read without a test, so start must carry one here, unlike in
  // skip_to_recovery_point.
  const Dialect dialect = start.context->dialect();
  // A function rather than a value, so that the snippet is built only once a finding is certain.
  const auto found = [&] { return failed_member_snippet(start, resume.offset); };

  std::optional<SyntaxFinding> finding = detect_verify_requirement_expects_declaration(member_text);
  if (!finding) finding = detect_missing_type_reference(member_text);
  if (!finding) finding = detect_invalid_qualified_name_separator(member_text);
  if (!finding) finding = detect_end_feature_invalid_prefix(dialect, member_text);
  if (!finding) finding = detect_invalid_typing_operator(member_text);
  if (!finding) finding = detect_missing_expression_after_operator(member_text);
  if (!finding) finding = detect_invalid_bracket_expression(member_text);
  if (!finding) finding = detect_invalid_number_literal(member_text);
  if (!finding) finding = detect_invalid_identifier(member_text);
  if (!finding) finding = detect_requirement_short_name_or_missing_body(member_text);
  if (!finding) finding = detect_bare_comma_in_feature_value(member_text);
  if (finding) return record_from_finding(std::move(*finding), found());

  // Comes after the detectors because it judges only the outline of the text and would otherwise
  // cover up a more exact finding.
  if (missing_semicolon_applies(start, resume, member_text, kind.member_keywords)) {
    RecoveryRecord record;
    record.message = "missing semicolon before next declaration";
    record.code = std::string(codes::missing_semicolon);
    record.expected = "';'";
    record.found = found();
    record.hint = "Insert ';' before this declaration.";
    record.category = 0;
    return record;
  }

  // A "#" member that names its metadata is a member the body could not
  // read: it gets the body's own finding below. Only a malformed reference
  // is reported as such.
  const bool named_hash_member = !member_text.empty() && member_text.front() == '#' && annotation_head_has_name(member_text);
  if (!named_hash_member && !member_text.empty() && (member_text.front() == '#' || member_text.front() == '@')) {
    RecoveryRecord record;
    record.found = found();
    // A "#" with a name was kept out above, so only "@" reaches this branch: "@Safety" is reported
    // as unsupported with category 1, while "#(" is malformed with category 0.
    if (annotation_head_has_name(member_text)) {
      record.message = detail::format_text("incomplete parser support for metadata syntax in {}", {kind.kind_text});
      record.code = std::string(codes::unsupported_annotation_syntax);
      record.expected = detail::format_text("supported {} element or metadata form", {kind.kind_text});
      record.hint =
          "This `#`/`@` metadata form is legal SysML but not fully parsed yet; rewrite using a supported metadata "
          "form or simplify the annotated declaration.";
      record.category = 1;
    } else {
      record.message = detail::format_text("malformed metadata reference in {}", {kind.kind_text});
      record.code = std::string(codes::malformed_annotation_head);
      record.expected = "qualified name after `#` or `@`";
      record.hint = "`#` and `@` are followed by the qualified name of a metadata type, as in `#safety` or `@Safety`.";
      record.category = 0;
    }
    return record;
  }

  // These two need the body's name or keywords and come last, after the more exact explanations
  // have been ruled out.
  finding = detect_invalid_bare_identifier(member_text, kind.kind_text);
  if (!finding)
    finding = detect_unexpected_keyword_in_scope(dialect, member_text, kind.member_keywords, kind.kind_text);
  if (finding) return record_from_finding(std::move(*finding), found());
  return std::nullopt;
}

RecoveryRecord nesting_too_deep_record(const Span& open) {
  RecoveryRecord record;
  // The record carries its own position, the opening passed in, which takes precedence over any
  // fallback span.
  record.span = open;
  record.message = "model nesting exceeds the supported limit of " + std::to_string(max_nesting_depth);
  record.code = std::string(codes::nesting_too_deep);
  record.hint = "Split deeply nested declarations into packages or definitions referenced by name.";
  record.category = 0;
  return record;
}

ParseDiagnostic recovery_record_to_diagnostic(const RecoveryRecord& record, const Span& fallback) {
  const Span& at = record.span ? *record.span : fallback;
  ParseDiagnostic d;
  d.offset = at.offset;
  d.column = at.column;
  d.line = at.line;
  d.length = at.len == 0 ? 1 : at.len;
  d.message = record.message;
  d.code = record.code;
  d.expected = record.expected;
  d.found = record.found;
  d.hint = record.hint;
  // The code alone decides whether the diagnostic is advisory; the category follows it only when
  // the record leaves its own unset.
  const bool unsupported = record.code == codes::unsupported_annotation_syntax;
  d.advisory = unsupported;
  d.category = record.category ? *record.category : static_cast<std::uint8_t>(unsupported ? 1 : 0);
  return d;
}

// The record is diagnosed from the two inputs and then wrapped with the span from start to resume,
// so resume must already be the recovery point.
RecoveredMember recover_member(const ParseInput& start, const ParseInput& resume, const BodyKind& kind) {
  return with_span(start, resume, diagnose_member_failure(start, resume, kind));
}

}  // namespace velmar::sysml_parser
