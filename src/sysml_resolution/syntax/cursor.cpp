/*
 * Answers what stands at a cursor by scanning text directly, with the line index used to move
 * between byte offsets and editor positions. One function decides whether an offset is in code,
 * and the other two extract the unit in brackets or the word there. Neither of those two checks
 * for comments or strings itself, so a caller that cares must run the code test first.
 */
#include "syntax/cursor.hpp"

#include <algorithm>

#include "velmar/sysml_resolution/syntax/reserved_keywords.hpp"

namespace velmar::sysml_resolution::syntax {

namespace cursor_detail {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character is never split when a
// word is widened.
bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

std::string_view line_of(std::string_view text, const LineIndex& index, std::uint32_t line) {
  if (line >= index.line_starts.size()) return {};
  const std::size_t start = index.line_starts[line];
  std::size_t end = line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

}  // namespace cursor_detail

// Replays the text from its first byte up to the offset, so the text passed in must begin in code,
// not inside a comment or string.
bool is_code_position(std::string_view text, std::size_t offset) noexcept {
  enum class Mode { Code, Line, Block, String };
  Mode mode = Mode::Code;
  char quote = 0;
  const std::size_t stop = std::min(offset, text.size());
  std::size_t i = 0;
  while (i < stop) {
    const char c = text[i];
    // Looks past the stop on purpose: an offset between the two slashes of "//" already counts as
    // inside the comment.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (mode) {
      case Mode::Code:
        if (c == '"' || c == '\'') {
          mode = Mode::String;
          quote = c;
        } else if (c == '/' && next == '/') {
          mode = Mode::Line;
          ++i;
        } else if (c == '/' && next == '*') {
          mode = Mode::Block;
          ++i;
        }
        break;
      case Mode::Line:
        if (c == '\n') mode = Mode::Code;
        break;
      case Mode::Block:
        if (c == '*' && next == '/') {
          mode = Mode::Code;
          ++i;
        }
        break;
      case Mode::String:
        if (c == '\\') {
          // Steps over the escaped character, so an escaped quote does not end the string.
          ++i;
        } else if (c == quote) {
          mode = Mode::Code;
        }
        break;
    }
    ++i;
  }
  if (mode == Mode::Line || mode == Mode::Block) return false;
  // Text in single quotes still counts as code; only double-quoted strings are ruled out.
  return !(mode == Mode::String && quote == '"');
}

std::optional<UnitBracket> unit_bracket_on_line(std::string_view text, const LineIndex& index, std::uint32_t line,
                                                std::uint32_t byte_column) {
  using namespace cursor_detail;
  const std::string_view row = line_of(text, index, line);
  // Innermost group: the last "[" before the column whose matching "]"
  // (or the line end) comes at or after it.
  std::vector<std::size_t> opens;
  std::optional<std::pair<std::size_t, std::size_t>> best;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '[') {
      opens.push_back(i);
    } else if (row[i] == ']' && !opens.empty()) {
      const std::size_t open = opens.back();
      opens.pop_back();
      // The column must lie after "[" and at or before "]": in "5 [mm]" columns 3 to 5 match.
      // Inner groups close first, and the test on the opening position keeps an outer group from
      // replacing them.
      if (open < byte_column && byte_column <= i && (!best || open > best->first)) best = {open, i};
    }
  }
  if (!best) return std::nullopt;
  std::size_t before = best->first;
  while (before > 0 && is_blank(row[before - 1])) --before;
  if (before == 0) return std::nullopt;
  const char last = row[before - 1];
  // Only a digit or a point before the bracket marks a quantity, so "part [4]" gives nothing.
  if (!(last >= '0' && last <= '9') && last != '.') return std::nullopt;
  std::size_t from = best->first + 1;
  std::size_t to = best->second;
  while (from < to && is_blank(row[from])) ++from;
  while (to > from && is_blank(row[to - 1])) --to;
  const auto start = position_of_line_byte_column(index, line, static_cast<std::uint32_t>(from));
  const auto end = position_of_line_byte_column(index, line, static_cast<std::uint32_t>(to));
  if (!start || !end) return std::nullopt;
  return UnitBracket{std::string(row.substr(from, to - from)),
                     TextRange{start->line, start->character, end->line, end->character}};
}

std::optional<CursorWord> word_under_cursor(std::string_view text, const LineIndex& index,
                                            std::span<const TokenPosition> tokens, EditorPosition position,
                                            std::uint32_t offset) {
  using namespace cursor_detail;
  const TokenPosition* best = nullptr;
  for (const TokenPosition& token : tokens) {
    if (token.start.line != position.line || token.end.line != position.line) continue;
    if (position < token.start || token.end < position) continue;
    const auto width = token.end.character - token.start.character;
    // Both ends of a token are inclusive, so a cursor just behind a name still finds it. On equal
    // widths the earlier token stays.
    if (!best || width < best->end.character - best->start.character) best = &token;
  }
  if (best) {
    const auto from = offset_of_position(index, best->start.line, best->start.character);
    const auto to = offset_of_position(index, best->end.line, best->end.character);
    if (from && to && *from <= *to) {
      return CursorWord{TextRange{best->start.line, best->start.character, best->end.line, best->end.character},
                        std::string(text.substr(*from, *to - *from)), static_cast<SyntaxTokenKind>(best->kind), false};
    }
  }
  // Reached when no token holds the cursor or its ends do not convert. The offset must not exceed
  // the text size, since the byte before it is read.
  std::size_t from = offset;
  std::size_t to = offset;
  while (from > 0 && is_word_byte(static_cast<unsigned char>(text[from - 1]))) --from;
  while (to < text.size() && is_word_byte(static_cast<unsigned char>(text[to]))) ++to;
  if (from == to) return std::nullopt;
  const auto start = position_of_offset(index, from);
  const auto end = position_of_offset(index, to);
  if (!start || !end) return std::nullopt;
  const std::string_view word = text.substr(from, to - from);
  return CursorWord{TextRange{start->line, start->character, end->line, end->character}, std::string(word),
                    std::nullopt, is_reserved_keyword(word)};
}

}  // namespace velmar::sysml_resolution::syntax
