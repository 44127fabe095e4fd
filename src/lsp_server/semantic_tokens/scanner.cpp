/*
 * Cuts a text into lines, decodes them to code points and lexes them one at a time into tokens
 * with a start, a length and a kind. The lexer looks at one line only; the single thing that
 * passes between lines is whether a block comment is still open, which the caller hands from each
 * call to the next. Within a line, small marks left by `import`, `package` and ':' decide the kind
 * of the name that follows. The decoded lines also translate columns both ways between code points
 * and UTF-16 units, which differ only after characters from U+10000 up.
 */
#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"

#include <algorithm>
#include <array>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/sysml_query/reserved_keywords.hpp"

namespace velmar::lsp_server::semantic_tokens {

namespace scanner_detail {

// A token's kind number is an index into this table and into the log names below, so the two must
// keep the same order. Encoded tokens carry only the number.
constexpr std::array<std::string_view, 12> kLegend = {"keyword", "string",    "number",    "comment",
                                                      "operator", "variable", "type",      "namespace",
                                                      "class",   "interface", "property", "function"};
constexpr std::array<std::string_view, 12> kLogNames = {"KEYWORD",  "STRING",   "NUMBER",    "COMMENT",
                                                        "OPERATOR", "VARIABLE", "TYPE",      "NAMESPACE",
                                                        "CLASS",    "INTERFACE", "PROPERTY", "FUNCTION"};

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(char32_t c) { return is_ascii_letter(c) || is_digit(c) || (c >= 0x80 && common::is_alphanumeric_code_point(c)); }
bool is_name_start(char32_t c) { return is_ascii_letter(c) || c == '_' || (c >= 0x80 && common::is_alphabetic_code_point(c)); }
// A '-' may continue a name but not start one, so `part-1` is a single word.
bool is_name_char(char32_t c) { return is_alnum(c) || c == '_' || c == '-'; }

// A word with any character outside ASCII is no keyword, so the narrowing cast below loses
// nothing.
bool is_keyword(std::u32string_view word) {
  std::string ascii;
  ascii.reserve(word.size());
  for (const char32_t c : word) {
    if (c >= 0x80) return false;
    ascii += static_cast<char>(c);
  }
  return sysml_resolution::syntax::is_reserved_keyword(ascii);
}

// The index of the '*' of the first "*/" at or after `from`, or npos.
std::size_t find_closer(std::u32string_view line, std::size_t from) {
  // Written as p + 1 < size so that an empty line, or a start past the end, simply finds nothing
  // instead of wrapping.
  for (std::size_t p = from; p + 1 < line.size(); ++p) {
    if (line[p] == '*' && line[p + 1] == '/') return p;
  }
  return std::u32string_view::npos;
}

}  // namespace scanner_detail

std::span<const std::string_view> semantic_token_legend() noexcept { return scanner_detail::kLegend; }

std::string_view token_kind_log_name(std::uint32_t kind) noexcept {
  // Numbers outside the table are accepted, since the kind may come from a syntax range and not
  // from the lexer.
  return kind < scanner_detail::kLogNames.size() ? scanner_detail::kLogNames[kind] : std::string_view("UNKNOWN");
}

// The views point into `text` and live no longer than it does. A final line break opens no further
// line: "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    // A '\r' is removed only as part of "\r\n"; one at the very end of the text stays in its line.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

DecodedLines::DecodedLines(std::string_view text) {
  const std::vector<std::string_view> raw = split_text_lines(text);
  lines_.resize(raw.size());
  utf16_prefix_.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::u32string& line = lines_[i];
    line.reserve(raw[i].size());
    bool astral = false;
    for (std::size_t at = 0; at < raw[i].size();) {
      const auto decoded = common::decode_utf8_at(raw[i], at);
      line.push_back(decoded.code_point);
      astral = astral || decoded.code_point >= 0x10000;
      at += decoded.length;
    }
    // Only lines with a character from U+10000 up get a table. An empty table means that both
    // kinds of column are equal.
    if (astral) {
      std::vector<std::uint32_t>& prefix = utf16_prefix_[i];
      prefix.reserve(line.size() + 1);
      std::uint32_t units = 0;
      prefix.push_back(0);
      // Entry k is the UTF-16 column of code point k, with one more entry for the line's end. For
      // 'a', an astral character and 'b' the table is 0, 1, 3, 4.
      for (const char32_t c : line) prefix.push_back(units += c >= 0x10000 ? 2 : 1);
    }
  }
}

// A column past the end is cut to the line's length. The line itself is not checked, so the caller
// must pass one that exists.
std::uint32_t DecodedLines::utf16_column(std::size_t line, std::uint32_t column) const noexcept {
  const auto n = static_cast<std::uint32_t>(lines_[line].size());
  if (column > n) column = n;
  const auto& prefix = utf16_prefix_[line];
  return prefix.empty() ? column : prefix[column];
}

// The reverse of utf16_column, but strict: a column past the end gives none instead of being cut.
// The line's end itself is accepted, as a range may end there. The caller must pass an existing
// line.
std::optional<std::uint32_t> DecodedLines::code_point_column(std::size_t line, std::uint32_t character) const noexcept {
  const auto n = static_cast<std::uint32_t>(lines_[line].size());
  const auto& prefix = utf16_prefix_[line];
  if (prefix.empty()) return character <= n ? std::optional<std::uint32_t>(character) : std::nullopt;
  // The table strictly ascends, so a binary search serves. With 0, 1, 3, 4, character 3 is column
  // 2, while character 2 falls inside a surrogate pair and gives none.
  const auto it = std::lower_bound(prefix.begin(), prefix.end(), character);
  if (it == prefix.end() || *it != character) return std::nullopt;
  return static_cast<std::uint32_t>(it - prefix.begin());
}

// Appends the line's tokens to `out`, which it does not clear, and returns whether a block comment
// is still open at the line's end. The branches are tried in order, so longer forms must stand
// before the shorter ones they begin with.
bool lex_sysml_tokens(std::u32string_view line, std::uint32_t line_index, bool inside_block_comment,
                      std::vector<LexicalToken>& out) {
  using namespace scanner_detail;
  const std::size_t n = line.size();
  // These marks are local to the call: an `import` or ':' at the end of one line has no effect on
  // a name on the next.
  bool after_colon = false;
  bool after_import = false;
  bool after_package = false;
  const auto emit = [&](std::size_t start, std::size_t end, TokenKind kind) {
    out.push_back({line_index, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                   static_cast<std::uint32_t>(kind)});
    // A lone ':' sets the colon mark; every token but a namespace word clears it.
    if (kind != TokenKind::Namespace) after_colon = false;
  };
  // A name (a word or a quoted name) takes the kind its place gives.
  const auto emit_name = [&](std::size_t start, std::size_t end) {
    // In `import A::B`, A is a namespace and uses up the mark, so B is a variable. In `x : T`, x
    // is a variable and T a type.
    const TokenKind kind = after_import || after_package ? TokenKind::Namespace
                           : after_colon                 ? TokenKind::Type
                                                         : TokenKind::Variable;
    emit(start, end, kind);
    after_import = after_package = false;
  };
  std::size_t i = 0;
  if (inside_block_comment) {
    // An empty line inside a comment gets no token, as it would have length 0.
    if (n == 0) return true;
    const std::size_t p = find_closer(line, 0);
    if (p == std::u32string_view::npos) {
      out.push_back({line_index, 0, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(TokenKind::Comment)});
      return true;
    }
    out.push_back({line_index, 0, static_cast<std::uint32_t>(p + 2), static_cast<std::uint32_t>(TokenKind::Comment)});
    inside_block_comment = false;
    i = p + 2;
  }
  while (i < n) {
    const char32_t c = line[i];
    const char32_t next = i + 1 < n ? line[i + 1] : 0;
    const bool has_next = i + 1 < n;
    if (common::is_white_space_code_point(c)) {
      ++i;
    } else if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < n) {
        if (line[j] == '\\') {
          // An escaped character is skipped, so an escaped quote does not close the text. A
          // backslash at the line's end carries j one past n, which the min below corrects.
          j += 2;
        } else if (line[j] == c) {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      j = std::min(j, n);
      if (c == '"') {
        emit(i, j, TokenKind::String);
      } else {
        // 'a name' is a name like any other word, quotes included: the
        // overlay gives it the kind of the declaration or reference it is.
        emit_name(i, j);
      }
      i = j;
    } else if (c == '/' && next == '*') {
      const std::size_t p = find_closer(line, i + 2);
      if (p == std::u32string_view::npos) {
        emit(i, n, TokenKind::Comment);
        return true;
      }
      emit(i, p + 2, TokenKind::Comment);
      i = p + 2;
    } else if (c == '/' && next == '/' && i + 2 < n && line[i + 2] == '*') {
      const std::size_t p = find_closer(line, i + 3);
      if (p == std::u32string_view::npos) {
        emit(i, n, TokenKind::Comment);
        return true;
      }
      emit(i, p + 2, TokenKind::Comment);
      i = p + 2;
    } else if (c == '/' && next == '/') {
      emit(i, n, TokenKind::Comment);
      i = n;
    } else if (c == '-' && has_next && next == '>') {
      emit(i, i + 2, TokenKind::Operator);
      i += 2;
    } else if ((c == '-' && has_next && is_digit(next)) || is_digit(c)) {
      // A '-' directly before a digit belongs to the number, so "3-5" gives the numbers 3 and -5.
      std::size_t j = c == '-' ? i + 1 : i;
      while (j < n && is_digit(line[j])) ++j;
      // The dot needs a digit after it, so "1..5" stays 1, ".." and 5.
      if (j + 1 < n && line[j] == '.' && is_digit(line[j + 1])) {
        ++j;
        while (j < n && is_digit(line[j])) ++j;
      }
      if (j < n && (line[j] == 'e' || line[j] == 'E')) {
        ++j;
        if (j < n && (line[j] == '+' || line[j] == '-')) ++j;
        while (j < n && is_digit(line[j])) ++j;
      }
      emit(i, j, TokenKind::Number);
      i = j;
    } else if (c == ':' && has_next && next == ':') {
      // Taken as one operator so that it does not set the colon mark: in `A::B`, B is not read as
      // a type.
      emit(i, i + 2, TokenKind::Operator);
      i += 2;
    } else if (c == ':' && has_next && next == '>' && i + 2 < n && line[i + 2] == '>') {
      // Tested before ":>", which would otherwise split this into ":>" and ">".
      emit(i, i + 3, TokenKind::Operator);
      i += 3;
    } else if (c == ':' && has_next && next == '>') {
      emit(i, i + 2, TokenKind::Operator);
      i += 2;
    } else if (c == '.' && has_next && next == '.') {
      emit(i, i + 2, TokenKind::Operator);
      i += 2;
    } else if (c == '@') {
      std::size_t j = i + 1;
      while (j < n) {
        if (is_alnum(line[j]) || line[j] == '_') {
          ++j;
        } else if (line[j] == ':' && j + 1 < n && line[j + 1] == ':') {
          // A double colon is part of the token and a single one ends it, so `@A::B` is one
          // variable of length 5.
          j += 2;
        } else {
          break;
        }
      }
      emit(i, j, TokenKind::Variable);
      i = j;
    } else if (is_name_start(c)) {
      std::size_t j = i + 1;
      while (j < n && is_name_char(line[j])) ++j;
      const std::u32string_view word = line.substr(i, j - i);
      if (is_keyword(word)) {
        emit(i, j, TokenKind::Keyword);
        // Any other keyword clears both marks, so only a name with no keyword in between becomes a
        // namespace.
        after_import = word == U"import";
        after_package = word == U"package";
      } else {
        emit_name(i, j);
      }
      i = j;
    } else if (std::u32string_view(U"(),-.:;=>[]{}").find(c) != std::u32string_view::npos) {
      emit(i, i + 1, TokenKind::Operator);
      // Must follow the emit, which clears the mark for every operator, this one included.
      if (c == ':') after_colon = true;
      ++i;
    } else {
      // Any other character gives no token and leaves the marks as they are.
      ++i;
    }
  }
  // False whenever it is reached: a comment left open has returned true above, and one carried in
  // has been closed.
  return inside_block_comment;
}

}  // namespace velmar::lsp_server::semantic_tokens
