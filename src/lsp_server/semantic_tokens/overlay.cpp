#include <algorithm>
#include <limits>

#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"
#include "velmar/sysml_query/editor_queries.hpp"

namespace velmar::lsp_server::semantic_tokens {

namespace overlay_detail {

// Stands for "to the end of the line, wherever that is" in column comparisons.
constexpr std::uint32_t kOpenEnd = std::numeric_limits<std::uint32_t>::max();

// Picks one to four bytes by the size of the code point. U+00E9 takes two: 0xC0 | 3 gives 0xC3,
// and 0x80 | 0x29 gives 0xA9.
std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string escape_line_breaks(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// The run of code points of a line from `start` for `length` (cut at the
// line's end; empty when the line does not exist).
std::string line_slice(const DecodedLines& lines, std::uint32_t line, std::uint32_t start, std::int64_t length) {
  // The length is signed because a range that ends on a later line may end at a smaller column:
  // from 10 to 2 gives -8, and so an empty text.
  if (line >= lines.size() || length <= 0) return {};
  const std::u32string_view row = lines.line(line);
  // substr throws when the start lies beyond the row, so this test has to come first.
  if (start >= row.size()) return {};
  return escape_line_breaks(utf8_of(row.substr(start, static_cast<std::size_t>(length))));
}

std::string range_text(const SyntaxRange& r) {
  return std::to_string(r.start_line) + ":" + std::to_string(r.start_character) + ".." +
         std::to_string(r.end_character) + " " + std::string(token_kind_log_name(r.kind));
}

}  // namespace overlay_detail

// Gives the range in code point columns, or none when either line does not exist or either column
// lies past its line's end or inside a surrogate pair. On a line that starts with one astral
// character, character 2 becomes column 1 and character 1 has no column.
std::optional<SyntaxRange> convert_syntax_range(const DecodedLines& lines, const SyntaxRange& range) {
  if (range.start_line >= lines.size() || range.end_line >= lines.size()) return std::nullopt;
  const auto start = lines.code_point_column(range.start_line, range.start_character);
  const auto end = lines.code_point_column(range.end_line, range.end_character);
  if (!start || !end) return std::nullopt;
  return SyntaxRange{range.start_line, *start, range.end_line, *end, range.kind};
}

// Changes only the kinds, in place; the tokens' order and positions stay. Without a log pointer
// nothing is formatted.
void build_semantic_tokens(std::vector<LexicalToken>& tokens, std::span<const SyntaxRange> ranges,
                           const DecodedLines& lines, std::vector<std::string>* log) {
  using namespace overlay_detail;
  // Ranges that cannot be converted are dropped here, so the numbers in the log count the
  // converted ranges, not the caller's.
  std::vector<SyntaxRange> converted;
  converted.reserve(ranges.size());
  for (const SyntaxRange& range : ranges) {
    if (const auto c = convert_syntax_range(lines, range)) converted.push_back(*c);
  }
  if (log && !converted.empty()) {
    log->push_back("[SYSML semantic tokens] AST ranges (" + std::to_string(converted.size()) + " total, first 20):");
    for (std::size_t i = 0; i < converted.size() && i < 20; ++i) {
      const SyntaxRange& r = converted[i];
      log->push_back("  #" + std::to_string(i) + " " + range_text(r) + " \"" +
                     line_slice(lines, r.start_line, r.start_character,
                                static_cast<std::int64_t>(r.end_character) - r.start_character) +
                     "\"");
    }
    if (converted.size() > 20) log->push_back("  ... and " + std::to_string(converted.size() - 20) + " more");
  }
  if (converted.empty()) return;
  // Ranges on one line go into that line's bucket (in list order); the
  // few that span lines are checked for every token.
  std::vector<std::vector<std::uint32_t>> buckets(lines.size());
  std::vector<std::uint32_t> spanning;
  for (std::uint32_t i = 0; i < converted.size(); ++i) {
    const SyntaxRange& r = converted[i];
    // A range whose start line comes after its end line lands in neither list and so matches
    // nothing.
    if (r.start_line == r.end_line) buckets[r.start_line].push_back(i);
    else if (r.start_line < r.end_line) spanning.push_back(i);
  }
  for (LexicalToken& token : tokens) {
    const auto kind = static_cast<TokenKind>(token.kind);
    // Strings, numbers, comments and operators keep the kind the lexer gave them, whatever range
    // surrounds them.
    if (kind != TokenKind::Keyword && kind != TokenKind::Variable && kind != TokenKind::Type &&
        kind != TokenKind::Namespace) {
      continue;
    }
    std::optional<std::uint32_t> best;
    std::uint64_t best_width = 0;
    const auto consider = [&](std::uint32_t index) {
      const SyntaxRange& r = converted[index];
      if (token.line < r.start_line || token.line > r.end_line) return;
      const std::uint32_t b = token.line == r.start_line ? r.start_character : 0;
      const std::uint32_t c = token.line == r.end_line ? r.end_character : kOpenEnd;
      // The whole token must lie inside; an overlap is not enough. The sum is made in 64 bits so
      // that it cannot wrap.
      if (!(b <= token.start && static_cast<std::uint64_t>(token.start) + token.length <= c)) return;
      // Width is measured on this line alone, so a range that runs on past the line counts as
      // nearly endless and loses to one that ends on it near the token.
      const std::uint64_t width = c >= b ? c - b : 0;
      // Equal widths go to the range listed first. The index decides, not the order of the calls,
      // because the spanning ranges are tried after the line's own.
      if (!best || width < best_width || (width == best_width && index < *best)) {
        best = index;
        best_width = width;
      }
    };
    if (token.line < buckets.size()) {
      for (const std::uint32_t index : buckets[token.line]) consider(index);
    }
    for (const std::uint32_t index : spanning) consider(index);
    if (!best) continue;
    const SyntaxRange& r = converted[*best];
    const auto target = static_cast<TokenKind>(r.kind);
    // A name the lexer took for a type, as after a ':', is not turned into a property.
    if (kind == TokenKind::Type && target == TokenKind::Property) continue;
    // A keyword changes only when a property range covers exactly its characters, as when the word
    // serves as a name. A wider range around it leaves it a keyword.
    if (kind == TokenKind::Keyword) {
      const bool exact = target == TokenKind::Property && r.start_line == token.line && r.end_line == token.line &&
                         r.start_character == token.start && r.end_character == token.start + token.length;
      if (!exact) continue;
    }
    // Logged before the assignment below, since the entry shows the old kind. A range that gives
    // the kind the token already has is logged too.
    if (log) {
      log->push_back("[SYSML semantic tokens] OVERRIDE token \"" +
                     line_slice(lines, token.line, token.start, token.length) + "\" at " +
                     std::to_string(token.line) + ":" + std::to_string(token.start) + " len " +
                     std::to_string(token.length) + ": " + std::string(token_kind_log_name(token.kind)) + " -> " +
                     std::string(token_kind_log_name(r.kind)) + " (matched AST range #" + std::to_string(*best) +
                     ": " + range_text(r) + ")");
    }
    token.kind = r.kind;
  }
}

// Writes five integers a token: line step, start step, length, kind and modifiers. Tokens at 0:0,
// 0:5 and 2:2 get the steps (0,0), (0,5) and (2,2). The lines must not descend, or the unsigned
// line step would wrap.
std::vector<std::uint32_t> encode_semantic_tokens(std::span<const LexicalToken> tokens, const DecodedLines& lines) {
  std::vector<std::uint32_t> data;
  data.reserve(tokens.size() * 5);
  std::uint32_t previous_line = 0;
  std::uint32_t previous_start = 0;
  for (const LexicalToken& token : tokens) {
    std::uint32_t start16 = token.start;
    std::uint32_t length16 = token.length;
    if (token.line < lines.size()) {
      start16 = lines.utf16_column(token.line, token.start);
      // The length is the distance between the converted ends, so a quoted name holding one astral
      // character and nothing else has 3 code points but length 4.
      length16 = lines.utf16_column(token.line, token.start + token.length) - start16;
    }
    const std::uint32_t delta_line = token.line - previous_line;
    // A start is relative to the previous token only on the same line; on a new line it counts
    // from column 0.
    const std::uint32_t delta_start =
        delta_line == 0 ? (start16 >= previous_start ? start16 - previous_start : 0) : start16;
    data.insert(data.end(), {delta_line, delta_start, length16, token.kind, 0});
    previous_line = token.line;
    previous_start = start16;
  }
  return data;
}

SemanticTokensOutput semantic_tokens_for_text(std::string_view text, const std::vector<SyntaxRange>* ranges,
                                              bool debug) {
  const DecodedLines lines(text);
  std::vector<LexicalToken> tokens;
  bool inside = false;
  // Each call hands its comment state to the next, so the lines must be lexed in order.
  for (std::uint32_t i = 0; i < lines.size(); ++i) inside = lex_sysml_tokens(lines.line(i), i, inside, tokens);
  SemanticTokensOutput out;
  if (ranges) build_semantic_tokens(tokens, *ranges, lines, debug ? &out.log : nullptr);
  out.data = encode_semantic_tokens(tokens, lines);
  return out;
}

SemanticTokensOutput semantic_tokens_for_range(std::string_view text, const ProtocolRange& range,
                                               const std::vector<SyntaxRange>* ranges, bool debug) {
  using namespace overlay_detail;
  const DecodedLines lines(text);
  SemanticTokensOutput out;
  if (lines.size() == 0) return out;
  // Without the empty check above, size() - 1 would wrap.
  const std::uint32_t last = std::min<std::uint32_t>(range.end_line, static_cast<std::uint32_t>(lines.size() - 1));
  if (range.start_line > last) return out;
  bool inside = false;
  std::vector<LexicalToken> scratch;
  // These lines are lexed only to learn whether the range starts inside a block comment; their
  // tokens are thrown away.
  for (std::uint32_t i = 0; i < range.start_line; ++i) {
    scratch.clear();
    inside = lex_sysml_tokens(lines.line(i), i, inside, scratch);
  }
  std::vector<LexicalToken> kept;
  for (std::uint32_t line = range.start_line; line <= last; ++line) {
    scratch.clear();
    inside = lex_sysml_tokens(lines.line(line), line, inside, scratch);
    const std::uint32_t upper = line == range.end_line ? range.end_character : kOpenEnd;
    const std::uint32_t lower = line == range.start_line ? range.start_character : 0;
    for (const LexicalToken& token : scratch) {
      const std::uint64_t start16 = lines.utf16_column(line, token.start);
      const std::uint64_t end16 = lines.utf16_column(line, token.start + token.length);
      // Tokens that overlap the range are kept whole, and those that only touch it are left out:
      // with characters 5 to 9 asked for, a token at 3..5 is dropped and one at 8..12 stays.
      if (start16 < upper && lower < end16) kept.push_back(token);
    }
  }
  if (ranges) build_semantic_tokens(kept, *ranges, lines, debug ? &out.log : nullptr);
  // The first token's step still counts from the start of the document, not from the start of the
  // range.
  out.data = encode_semantic_tokens(kept, lines);
  return out;
}

// Positions are passed on as they come; build_semantic_tokens converts them against the text's
// lines.
std::vector<SyntaxRange> syntax_ranges_of(const sysml_resolution::syntax::ParsedSource& source) {
  std::vector<SyntaxRange> out;
  for (const auto& token : sysml_resolution::syntax::semantic_syntax_ranges(source)) {
    out.push_back({token.start.line, token.start.character, token.end.line, token.end.character, token.kind});
  }
  return out;
}

}  // namespace velmar::lsp_server::semantic_tokens
