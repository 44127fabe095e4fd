/*
 * Explains in words why a piece of model text failed to parse. Each detector skips leading blanks,
 * tests the start of the text for one family of mistakes with plain string scans, and returns a
 * finding with message, expectation, code and hint, or nothing when its pattern is absent. The
 * detectors keep no state between calls, so they can be asked in any order. Several may match the
 * same text, though, and the one that judges the leading word against a scope answers for nearly
 * any word, so the order decides which finding a caller sees if it stops at the first.
 */
#include "velmar/sysml_parser/detectors.hpp"

#include <algorithm>
#include <array>

#include "text_util.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/keywords.hpp"

namespace velmar::sysml_parser {
namespace {

// Scans that would otherwise run to the end of the document look at most
// this many bytes, so that diagnosing many failed members stays linear.
constexpr std::size_t scan_window = 4096;

constexpr bool is_blank_byte(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// Bytes outside ASCII are not word bytes, so a word ends at the first accented or other multi-byte
// character.
constexpr bool is_word_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view skip_blanks(std::string_view t) noexcept { return detail::skip_wide_blanks(t); }

// The keyword's bytes, then the end of the text or a non-word byte.
bool keyword_at(std::string_view t, std::string_view keyword) noexcept {
  // The size test comes first because it guards the index behind it. With "part", the texts "part
  // x" and "part;" match, while "parts" and "part_1" do not.
  return t.starts_with(keyword) && (t.size() == keyword.size() || !is_word_byte(t[keyword.size()]));
}

// Returns an empty view when the text does not open with a word byte, which the callers read as
// "no word here". A digit may come first, so "3wheel" is returned whole.
std::string_view leading_word(std::string_view t) noexcept {
  std::size_t n = 0;
  while (n < t.size() && is_word_byte(t[n])) ++n;
  return t.substr(0, n);
}

// The arguments follow the order in which the fields of SyntaxFinding are filled. Message and
// expected are both strings, so swapping them would still compile.
SyntaxFinding finding(std::string message, std::string expected, std::string_view code, std::string hint) {
  return SyntaxFinding{std::move(message), std::move(expected), std::string(code), std::move(hint)};
}

using detail::format_text;

}  // namespace

// Cuts out the statement at the front of the text: at most 400 bytes, ending before a comment or
// an unmatched closing bracket, or just after a ';' outside brackets. For "a = (b; c); d" the ';'
// at depth 1 is passed and the result is "a = (b; c);".
std::string_view statement_prefix(std::string_view text) noexcept {
  const std::size_t limit = std::min<std::size_t>(text.size(), 400);
  int depth = 0;
  std::size_t i = 0;
  for (; i < limit; ++i) {
    const char c = text[i];
    // The look-ahead is checked against the full text and not against limit, so a comment that
    // starts on the last byte of the window is still seen.
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) break;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // A closing bracket at depth 0 belongs to the enclosing body, so the statement ends before
      // it. The three bracket kinds share one counter.
      if (depth == 0) break;
      --depth;
    } else if (c == ';' && depth == 0) {
      // Steps over the ';' so that it becomes part of the prefix;
      // detect_missing_expression_after_operator searches for patterns such as "= ;" and depends
      // on it.
      ++i;
      break;
    }
  }
  return text.substr(0, i);
}

// Finds the first unquoted word in the head of a declaration that starts with a digit, such as
// "3wheel" in "part 3wheel;". Plain numbers, decimals and exponents do not count. The first pass
// finds where the head ends, the second walks its words.
std::optional<DigitLeadingName> find_digit_leading_name(std::string_view text) noexcept {
  // The number of skipped blanks is kept because the returned offset counts from the start of
  // text, not from the first visible byte.
  const std::size_t lead = text.size() - skip_blanks(text).size();
  const std::string_view body = text.substr(lead, scan_window);
  // The head ends at the first ":", ";", "=", "{", "//" or "/*" outside single quotes.
  std::size_t head_end = body.size();
  bool quoted = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == ':' || c == ';' || c == '=' || c == '{' ||
        (c == '/' && i + 1 < body.size() && (body[i + 1] == '/' || body[i + 1] == '*'))) {
      head_end = i;
      break;
    }
  }
  const std::string_view head = body.substr(0, head_end);
  std::size_t i = 0;
  while (i < head.size()) {
    const char c = head[i];
    // Quoted names may hold digits in any place, so they are skipped whole, and a backslash takes
    // the byte behind it along.
    if (c == '\'') {
      ++i;
      while (i < head.size() && head[i] != '\'') i += head[i] == '\\' ? 2 : 1;
      // After an unclosed quote or a final backslash, i can now lie beyond the end. That is
      // harmless because the loop condition tests for less than the size before the next access.
      ++i;
    } else if (is_letter(c) || c == '_') {
      while (i < head.size() && is_word_byte(head[i])) ++i;
    } else if (is_digit(c)) {
      const std::size_t start = i;
      while (i < head.size() && is_digit(head[i])) ++i;
      // The '.' joins the number only if a digit follows. In "12.x" the number stops at 12, and x
      // is then read as an ordinary word.
      if (i + 1 < head.size() && head[i] == '.' && is_digit(head[i + 1])) {
        ++i;
        while (i < head.size() && is_digit(head[i])) ++i;
      }
      if (i < head.size() && (head[i] == 'e' || head[i] == 'E')) {
        // The exponent is tried with a separate index, so i moves only once a digit has been found
        // after the marker and its optional sign.
        std::size_t j = i + 1;
        if (j < head.size() && (head[j] == '+' || head[j] == '-')) ++j;
        if (j < head.size() && is_digit(head[j])) {
          while (j < head.size() && is_digit(head[j])) ++j;
          i = j;
        } else {
          // An exponent marker without digits: the whole word is passed over.
          while (i < head.size() && is_word_byte(head[i])) ++i;
          continue;
        }
      }
      // A word byte directly behind the number turns it into a name. "1.5e3" ends cleanly and is
      // passed over, while in "3e4x" the number part is "3e4" and the x makes the whole "3e4x" the
      // reported name.
      if (i < head.size() && is_word_byte(head[i])) {
        std::size_t end = i;
        while (end < head.size() && is_word_byte(head[end])) ++end;
        return DigitLeadingName{lead + start, head.substr(start, end - start)};
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// Shared by detect_invalid_identifier and the conversion of parse failures into diagnostics, so
// both word this mistake the same way.
SyntaxFinding invalid_identifier_texts(std::string_view name) {
  const std::string n = detail::decode_utf8_lossy(name);
  return finding(format_text("invalid identifier '{}': names must start with a letter or '_', or be single-quoted ('{}')",
                             {n, n}),
                 "a name starting with a letter or '_', or a single-quoted name", codes::invalid_identifier,
                 format_text("Quote the name: '{}'.", {n}));
}

// Looks for the words anywhere in the scope's description, so "calc body" and "use case body" both
// count. An empty scope matches none of them.
bool is_calculation_family_scope(std::string_view scope) noexcept {
  for (const std::string_view word : {"calc", "constraint", "requirement", "case", "return"}) {
    if (scope.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Reports a usage whose typing mark has no type behind it. For "part wheel : ;" the keyword and
// the name "wheel" are taken off, then the ':', and the remaining ";" shows that the type is
// absent. In "part wheel : Wheel;" a word remains, so nothing is reported.
std::optional<SyntaxFinding> detect_missing_type_reference(std::string_view text) {
  struct Row {
    std::string_view keyword;
    std::string_view prefix_word;
    std::string_view description;
    std::string_view example_name;
    std::string_view example_type;
  };
  // The keywords differ and are compared as whole words, so at most one row can match a text and
  // the row order has no effect. The example columns feed only the hint.
  static constexpr std::array<Row, 12> rows = {{
      {"subject", "", "subject type", "laptop", "Laptop"},
      {"actor", "", "actor type", "user", "User"},
      {"state", "", "state type", "ready", "Mode"},
      {"part", "", "part type", "wheel", "Wheel"},
      {"ref", "", "reference type", "sensor", "Sensor"},
      {"port", "", "port type", "power", "PowerPort"},
      {"attribute", "", "attribute type", "mass", "MassValue"},
      {"occurrence", "", "occurrence type", "event", "Event"},
      {"in", "", "input type", "speed", "Real"},
      {"out", "", "output type", "result", "Real"},
      {"perform", "action", "action type", "run", "Runner"},
      {"return", "", "return type", "result", "Real"},
  }};
  const std::string_view t = skip_blanks(text);
  for (const Row& row : rows) {
    if (!keyword_at(t, row.keyword)) continue;
    std::string_view rest = skip_blanks(t.substr(row.keyword.size()));
    // The extra word is optional: "perform action run : ;" and "perform run : ;" lead to the same
    // finding.
    if (!row.prefix_word.empty() && keyword_at(rest, row.prefix_word)) {
      rest = skip_blanks(rest.substr(row.prefix_word.size()));
    }
    const std::string_view name = leading_word(rest);
    // Without a name, or with nothing after it, there is no typing mark to judge. Quoted names
    // give an empty word and leave here too.
    if (name.empty() || name.size() == rest.size()) continue;
    rest = skip_blanks(rest.substr(name.size()));
    // Only one ':' is removed. For ":>" or "::" a further sign stays in front, which the test for
    // an end below does not accept, so these forms are not reported.
    if (rest.starts_with(':')) {
      rest = rest.substr(1);
    } else if (keyword_at(rest, "defined") || keyword_at(rest, "typed")) {
      // The lengths of "defined" and "typed". One of the two has just matched, so the first letter
      // is enough to tell them apart.
      const std::size_t word = rest.starts_with('d') ? 7 : 5;
      rest = skip_blanks(rest.substr(word));
      if (!keyword_at(rest, "by")) continue;
      rest = rest.substr(2);
    } else {
      continue;
    }
    rest = skip_blanks(rest);
    // A type is missing if the text stops, a terminator or brace follows, or the next word is one
    // that continues the enclosing statement, as in "state ready : do".
    const bool ends = rest.empty() || rest.front() == ';' || rest.front() == '{' || rest.front() == '}' ||
                      keyword_at(rest, "then") || keyword_at(rest, "if") || keyword_at(rest, "do");
    if (!ends) continue;
    std::string hint;
    // The general pattern would lose the word `action`, so this keyword gets its own hint.
    if (row.keyword == "perform") {
      hint = format_text("Use `perform action {}: {};`.", {row.example_name, row.example_type});
    } else {
      hint = format_text("Use `{} {}: {};`.", {row.keyword, row.example_name, row.example_type});
    }
    return finding(format_text("expected {} after ':'", {row.description}),
                   format_text("{} after ':'", {row.description}), codes::missing_type_reference, std::move(hint));
  }
  return std::nullopt;
}

// Finds a ',' outside brackets and quotes after an '=' that is also outside them. "attribute x =
// a, b;" is reported; "attribute x = (a, b);" is not, because its comma is read at depth 1.
std::optional<SyntaxFinding> detect_bare_comma_in_feature_value(std::string_view text) {
  const std::string_view prefix = statement_prefix(skip_blanks(text));
  int depth = 0;
  bool assigned = false;
  char quote = 0;  // the quote of the string literal or unrestricted name being read
  bool escaped = false;
  for (const char c : prefix) {
    if (quote != 0) {
      // The byte after a backslash is consumed whatever it is, so an escaped quote does not end
      // the literal.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == '=' && depth == 0) {
      // Commas before the first '=' are left alone, since they do not separate assigned values.
      assigned = true;
    } else if (c == ',' && depth == 0 && assigned) {
      return finding(
          "unexpected ',' in feature value assignment; use sequence brackets '(a, b)' to assign multiple values",
          "sequence brackets '(a, b)' around a comma-separated value list", codes::bare_comma_in_feature_value,
          "Wrap the comma-separated values in parentheses, for example `= (a, b)`.");
    }
  }
  return std::nullopt;
}

// Catches a definition that names its base with ':' where ':>' is needed, as in "part def Car :
// Vehicle;". Only the header up to the first ';' or '{' is examined.
std::optional<SyntaxFinding> detect_invalid_typing_operator(std::string_view text) {
  const std::string_view t = skip_blanks(text).substr(0, scan_window);
  const std::size_t stop = t.find_first_of(";{");
  const std::string_view header = detail::trim_wide_blanks_end(t.substr(0, stop));
  if (header.empty()) return std::nullopt;
  const bool port = header.starts_with("port def");
  if (!port && !header.starts_with("part def")) return std::nullopt;
  // Both accepted openings, "port def" and "part def", are 8 bytes long. A third one of another
  // length would need its own offset.
  std::string_view rest = skip_blanks(header.substr(8));
  // A short name in angle brackets may stand before the name and is stepped over. If its '>' is
  // missing, the rest cannot be split reliably and no finding is made.
  if (rest.starts_with('<')) {
    const std::size_t close = rest.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    rest = skip_blanks(rest.substr(close + 1));
  }
  std::size_t n = 0;
  while (n < rest.size() && !is_blank_byte(rest[n]) && rest[n] != ':') ++n;
  // The header ends with the name, so there is no operator to judge.
  if (n == rest.size()) return std::nullopt;
  rest = skip_blanks(rest.substr(n));
  // Has to run before the test for a plain ':', because ":>" starts with ':' as well.
  if (rest.starts_with(":>") || rest.starts_with("specializes")) return std::nullopt;
  if (!rest.starts_with(':')) return std::nullopt;
  const std::string_view construct = port ? "port definition specialization" : "part definition specialization";
  return finding(format_text("invalid typing operator in {}: use ':>' instead of ':'", {construct}),
                 "':>' specialization operator", codes::invalid_typing_operator,
                 port ? "Use `port def PowerPort :> BasePort;` when specializing a definition."
                      : "Use `part def Vehicle :> BaseVehicle;` when specializing a definition.");
}

// Looks for a '.' in the target of `expose`. Dots in single quotes belong to a name, so "expose
// 'a.b';" passes while "expose A.B;" is reported.
std::optional<SyntaxFinding> detect_invalid_qualified_name_separator(std::string_view text) {
  const std::string_view t = skip_blanks(text);
  if (!keyword_at(t, "expose") || t.size() == 6) return std::nullopt;
  const std::string_view rest = skip_blanks(t.substr(6)).substr(0, scan_window);
  bool quoted = false;
  for (const char c : rest) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    // The target ends at a line break, terminator, filter bracket or brace; a '.' behind one of
    // these is not part of it.
    if (c == '\n' || c == '\r' || c == ';' || c == '[' || c == '{' || c == '}') return std::nullopt;
    if (c == '.') {
      return finding("invalid qualified name in expose target: use '::' instead of '.'",
                     "qualified name segments separated by '::'", codes::invalid_qualified_name_separator,
                     "Replace '.' with '::' in the expose target (example: `expose A::B;`).");
    }
  }
  return std::nullopt;
}

// Tries three patterns in turn: `requirement def id` with a quoted name, text that itself opens
// with a quoted name, and a definition or view header. The first must precede the header table,
// whose "requirement def" row would match the same text and give the less precise finding.
std::optional<SyntaxFinding> detect_requirement_short_name_or_missing_body(std::string_view text) {
  const std::string_view t = skip_blanks(text);
  // Both short-name patterns share expectation, code and hint; only the message differs.
  auto short_name_finding = [](std::string message, std::string_view name) {
    return finding(std::move(message), "short name in angle brackets after `requirement def`",
                   codes::invalid_requirement_short_name_syntax,
                   format_text("Use `requirement def <'{}'> ...` instead of `requirement def id '{}' ...`.", {name, name}));
  };
  if (t.starts_with("requirement def")) {
    std::string_view rest = skip_blanks(t.substr(15));
    // "id" is compared without a word boundary, but the quote required next rules out names such
    // as "idle", which then fall through to the header table.
    if (rest.starts_with("id")) {
      rest = skip_blanks(rest.substr(2));
      if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // The search starts at 1 to pass the opening quote. For 'R1' close is 3, and the name is
        // the 2 bytes from position 1.
        const std::size_t close = rest.substr(0, scan_window).find(rest.front(), 1);
        if (close != std::string_view::npos) {
          const std::string name = detail::decode_utf8_lossy(rest.substr(1, close - 1));
          return short_name_finding(
              format_text("requirement definition uses non-standard `id '{}'` syntax; use a short name in angle brackets",
                          {name}),
              name);
        }
      }
    }
  }
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    const std::size_t close = t.substr(0, scan_window).find(t.front(), 1);
    if (close != std::string_view::npos) {
      const std::string name = detail::decode_utf8_lossy(t.substr(1, close - 1));
      return short_name_finding(
          format_text("requirement ID `'{}'` should use short-name syntax in angle brackets, not a separate `id` keyword",
                      {name}),
          name);
    }
  }
  struct Header {
    std::string_view header;
    std::string_view label;
    std::string_view hint;
  };
  static constexpr std::array<Header, 6> headers = {{
      {"action def", "action definition", "Use `action def Run;` or `action def Run { ... }`."},
      {"part def", "part definition", "Use `part def Wheel;` or `part def Wheel { ... }`."},
      {"requirement def", "requirement definition", "Use `requirement def R;` or `requirement def R { ... }`."},
      {"state def", "state definition", "Use `state def Ready;` or `state def Ready { ... }`."},
      {"view", "view declaration", "Use `view structure: GeneralView;` or `view structure: GeneralView { ... }`."},
      {"rendering def", "rendering definition", "Use `rendering def Diagram;` or `rendering def Diagram { ... }`."},
  }};
  // Tests only the header words, not whether a ';' or '{' follows later. The finding therefore has
  // meaning only for text that has already failed to parse.
  for (const Header& h : headers) {
    if (!t.starts_with(h.header)) continue;
    if (t.size() > h.header.size()) {
      const char next = t[h.header.size()];
      // Keeps a longer word from matching: "viewpoint" goes on with 'p' after "view" and is
      // skipped.
      if (!is_blank_byte(next) && next != ';' && next != '<' && next != '{') continue;
    }
    return finding(format_text("expected ';' or '{' after {} header", {h.label}),
                   "';' or '{' after declaration header", codes::missing_body_or_semicolon, std::string(h.hint));
  }
  return std::nullopt;
}

// Reports brackets with nothing usable in them. It needs both '[' and ']' in the statement prefix,
// so a bracket that is never closed there is left to other findings.
std::optional<SyntaxFinding> detect_invalid_bracket_expression(std::string_view text) {
  const std::string_view prefix = statement_prefix(skip_blanks(text));
  if (prefix.find('[') == std::string_view::npos || prefix.find(']') == std::string_view::npos) return std::nullopt;
  const auto contains = [&](std::string_view s) { return prefix.find(s) != std::string_view::npos; };
  if (contains("[]") || contains("[ ]")) {
    return finding("expected an expression inside '[ ]'", "expression inside '[ ]'", codes::invalid_bracket_expression,
                   "Use a bracket operand such as `1750[kg]`.");
  }
  // A ';' inside brackets does not end the statement prefix, so "a[;]" arrives here complete and
  // can be matched.
  if (contains("[;") || contains("[ ;") || contains("[)") || contains("[,")) {
    return finding("invalid bracket expression inside '[ ]'", "expression inside '[ ]'",
                   codes::invalid_bracket_expression,
                   "Use a complete expression inside brackets (example: `[kg]` or `[N * m]`).");
  }
  return std::nullopt;
}

// Sorts the leading words of a declaration into prefix words before `end`, prefix words after it
// and the first word of another kind. A prefix before `end` is always reported; one after it only
// if a keyword follows, so "end in part p" is a mistake and "end in x : T" is not.
std::optional<SyntaxFinding> detect_end_feature_invalid_prefix(Dialect dialect, std::string_view text) {
  static constexpr std::array<std::string_view, 8> prefix_words = {"in",     "out",     "inout",    "var",
                                                                   "derived", "portion", "abstract", "composite"};
  const auto is_prefix_word = [](std::string_view w) {
    return std::find(prefix_words.begin(), prefix_words.end(), w) != prefix_words.end();
  };
  bool end_seen = false;
  std::string_view before;
  std::string_view after;
  std::string_view next;
  std::string_view rest = text.substr(0, scan_window);
  // Each round removes one non-empty word, so the loop ends at the latest when no word is in
  // front.
  for (;;) {
    rest = skip_blanks(rest);
    const std::string_view word = leading_word(rest);
    if (word.empty()) break;
    rest = rest.substr(word.size());
    if (word == "end") {
      end_seen = true;
    } else if (word == "const") {
      // passed over
    } else if (is_prefix_word(word)) {
      // Only the first prefix word on each side is kept, as the messages name just one.
      if (!end_seen && before.empty()) before = word;
      if (end_seen && after.empty()) after = word;
    } else {
      next = word;
      break;
    }
  }
  if (!end_seen) return std::nullopt;
  // Picks the term for the message: "direction" for in, out and inout, "restriction modifier" for
  // the other prefix words.
  const auto label = [](std::string_view p) {
    return (p == "in" || p == "out" || p == "inout") ? std::string_view("direction")
                                                     : std::string_view("restriction modifier");
  };
  if (!before.empty()) {
    return finding(
        format_text("the {} `{}` cannot precede `end`: every production that spells both writes `end` first",
                    {label(before), before}),
        "`end` before any prefix keyword", codes::end_feature_invalid_prefix,
        format_text("Write `end {} ...`, or remove `end`.", {before}));
  }
  if (!after.empty() && !next.empty()) {
    // The words spelled out here count as keywords in either case; for the rest the reserved words
    // of the given dialect decide.
    const bool keyword = next == "inv" || next == "step" || next == "expr" || next == "bool" || next == "feature" ||
                         next == "invariant" || lookup_reserved_keyword(dialect, next);
    if (keyword) {
      return finding(
          format_text("`end {}` cannot carry the {} `{}`: `end` and the prefix keywords are exclusive alternatives of "
                      "one choice (SysML BNF 298, KerML BNF 584)",
                      {next, label(after), after}),
          format_text("`end {}` with no prefix keyword", {next}), codes::end_feature_invalid_prefix,
          format_text("Drop `{}` -- the keyword-less `end {} <name> : <Type>;` is legal -- or remove `{}`.",
                      {next, after, after}));
    }
  }
  return std::nullopt;
}

// Judges the leading word against the scope: exempt words pass, other reserved words are
// unexpected there, and anything else is an unrecognized declaration. Since every remaining word
// gets a finding, including one that starts with a digit, a more specific detector has to be asked
// earlier if its answer is to win.
std::optional<SyntaxFinding> detect_unexpected_keyword_in_scope(Dialect dialect, std::string_view text,
                                                                std::span<const std::string_view> exempt,
                                                                std::string_view scope) {
  const std::string_view t = skip_blanks(text);
  // Text opening with '#' or '@' has no leading keyword to judge and is left alone.
  if (t.empty() || t.front() == '#' || t.front() == '@') return std::nullopt;
  const std::string_view word = leading_word(t);
  if (word.empty()) return std::nullopt;
  if (std::find(exempt.begin(), exempt.end(), word) != exempt.end()) return std::nullopt;
  if (lookup_reserved_keyword(dialect, word)) {
    std::string hint;
    // `return` is legal in some bodies, so outside them the hint names those bodies and offers
    // `out` in place of the general advice.
    if (word == "return" && !is_calculation_family_scope(scope)) {
      hint =
          "`return` parameters are only allowed in calculation-family bodies "
          "(`calc`/`constraint`/`requirement`/`case`); use an `out` parameter.";
    } else {
      hint = format_text("Replace `{}` with a valid {} member or remove it.", {word, scope});
    }
    return finding(format_text("unexpected keyword `{}` in {}", {word, scope}), format_text("valid {} element", {scope}),
                   codes::unexpected_keyword_in_scope, std::move(hint));
  }
  return finding(format_text("unrecognized declaration `{}` in {}", {word, scope}),
                 format_text("valid {} element", {scope}), codes::unrecognized_declaration_in_scope,
                 format_text("`{}` is not a SysML keyword; check for a typo or unsupported construct, or remove it.",
                             {word}));
}

// Reports a lone word followed by ';' or '}' in an action or state body, such as "foo;". The body
// kind is read from the scope text, and any other scope yields nothing. If the scope names both,
// the action wording is used.
std::optional<SyntaxFinding> detect_invalid_bare_identifier(std::string_view text, std::string_view scope) {
  const bool action = scope.find("action body") != std::string_view::npos;
  const bool state = !action && scope.find("state body") != std::string_view::npos;
  if (!action && !state) return std::nullopt;
  const std::string_view t = skip_blanks(text);
  if (t.empty() || !is_letter(t.front())) return std::nullopt;
  const std::string_view word = leading_word(t);
  const std::string_view rest = skip_blanks(t.substr(word.size()));
  // A word at the very end of the text is not reported, because nothing yet shows that the
  // statement ends there.
  if (rest.empty() || (rest.front() != ';' && rest.front() != '}')) return std::nullopt;
  if (action) {
    return finding(format_text("bare identifier `{}` is not a valid action body member", {word}),
                   "action body member such as `perform`, `bind`, `in`, or `out`",
                   codes::invalid_bare_identifier_in_action_body,
                   format_text("Use an explicit action-body form, for example `perform {};`, `bind ... = ...;`, or an "
                               "`in`/`out` parameter declaration.",
                               {word}));
  }
  return finding(format_text("bare identifier `{}` is not a valid state body member", {word}),
                 "state body member such as `entry`, `transition`, `then`, `state`, or `ref`",
                 codes::invalid_bare_identifier_in_state_body,
                 format_text("Use an explicit state-body form, for example `then {};`, `transition ...;`, or a nested "
                             "`state` member.",
                             {word}));
}

// Gives only the texts and drops the offset of the name; diagnostic_from_failure calls
// find_digit_leading_name itself because it needs that offset.
std::optional<SyntaxFinding> detect_invalid_identifier(std::string_view text) {
  const auto name = find_digit_leading_name(text);
  if (!name) return std::nullopt;
  return invalid_identifier_texts(name->text);
}

// The leading keyword selects the expectation and the hint, while the operator found dangling
// selects the message. "bind x = ;" contains "= ;" and so reports a missing expression after '='.
std::optional<SyntaxFinding> detect_missing_expression_after_operator(std::string_view text) {
  struct Row {
    std::string_view keyword;
    std::string_view expected;
    std::string_view hint;
  };
  static constexpr std::array<Row, 5> rows = {{
      {"bind", "binding expression after '='", "Use `bind x = y;`."},
      {"assign", "assignment expression after ':='", "Use `assign x := y;`."},
      {"first", "target after 'then'", "Use `first start then finish;`."},
      {"flow", "target after 'to'", "Use `flow source to target;`."},
      {"satisfy", "target after 'by'", "Use `satisfy Req by implementation;`."},
  }};
  const std::string_view t = skip_blanks(text);
  const Row* row = nullptr;
  for (const Row& r : rows) {
    if (keyword_at(t, r.keyword)) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return std::nullopt;
  const std::string prefix = detail::decode_utf8_lossy(statement_prefix(t));
  // trimmed is a view into prefix, so prefix has to stay a named string that lives as long as it.
  // The end-of-text tests serve statements cut off by a comment or a closing brace: "bind x = }"
  // leaves "bind x =".
  const std::string_view trimmed = detail::trim_unicode_whitespace_end(prefix);
  const auto has = [&](std::string_view s) { return prefix.find(s) != std::string::npos; };
  std::string_view message;
  // ":=" must be tested before "=", since each text with a dangling ":=" also matches the "="
  // patterns.
  if (has(":= ;") || trimmed.ends_with(":=")) {
    message = "expected expression after ':='";
  } else if (has("= ;") || trimmed.ends_with("=")) {
    message = "expected expression after '='";
  } else if (has(" then ;") || trimmed.ends_with(" then")) {
    // The space in front keeps longer words out: a name such as "goto" does not count as the word
    // "to" in the later branch.
    message = "expected target after 'then'";
  } else if (has(" to ;") || trimmed.ends_with(" to")) {
    message = "expected target after 'to'";
  } else if (has(" by ;") || trimmed.ends_with(" by")) {
    message = "expected target after 'by'";
  } else {
    return std::nullopt;
  }
  return finding(std::string(message), std::string(row->expected), codes::missing_expression_after_operator,
                 std::string(row->hint));
}

// Catches `verify requirement` followed by a mere reference, as in "verify requirement
// Reqs::mass;". A single plain name is left alone because it can be the name of a new usage.
std::optional<SyntaxFinding> detect_verify_requirement_expects_declaration(std::string_view text) {
  std::string_view t = skip_blanks(text);
  // The size test guards t[6], the byte right behind "verify"; the next test does the same for the
  // 11 bytes of "requirement".
  if (!t.starts_with("verify") || t.size() < 7 || !is_blank_byte(t[6])) return std::nullopt;
  t = skip_blanks(t.substr(6));
  if (!t.starts_with("requirement") || t.size() < 12 || !is_blank_byte(t[11])) return std::nullopt;
  t = skip_blanks(t.substr(11)).substr(0, scan_window);
  const std::size_t stop = t.find_first_of("\n;{");
  // The reference must end in ';' on the same line. A '{' or a line break first means another
  // form.
  if (stop == std::string_view::npos || t[stop] != ';') return std::nullopt;
  const std::string_view r = detail::trim_wide_blanks_end(t.substr(0, stop));
  if (r.empty()) return std::nullopt;
  bool qualified = r.find("::") != std::string_view::npos;
  for (std::size_t i = 0; !qualified && i + 1 < r.size(); ++i) {
    // A '.' counts as a path separator only before a letter or '_', so "R1.2" is not taken for a
    // reference.
    if (r[i] == '.' && (is_letter(r[i + 1]) || r[i + 1] == '_')) qualified = true;
  }
  if (!qualified) return std::nullopt;
  if (r.find('=') != std::string_view::npos || r.find('[') != std::string_view::npos ||
      r.find(":>") != std::string_view::npos) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != ':') continue;
    // A lone ':' introduces a type and makes the text a real declaration. In "r : Reqs::Mass" the
    // ':' at position 2 has no neighbour, so nothing is reported, although the name contains "::".
    const bool pair = (i + 1 < r.size() && r[i + 1] == ':') || (i > 0 && r[i - 1] == ':');
    if (!pair) return std::nullopt;
  }
  const std::string reference = detail::decode_utf8_lossy(r);
  return finding(format_text("`verify requirement` opens an owned requirement usage, which needs a name and/or a `: "
                             "Type` / `:>>` / `= <ref>` clause; `{}` is only a reference",
                             {reference}),
                 "a requirement usage declaration, or `verify <ref>;` to reference an existing requirement",
                 codes::verify_requirement_expects_declaration,
                 format_text("To verify an existing requirement, drop the keyword: `verify {};`.", {reference}));
}

}  // namespace velmar::sysml_parser
