/*
 * Lexes a text line by line, lets the syntax ranges rewrite token kinds in place, then encodes the
 * tokens. Ranges and tokens go through the same decoded lines, which the position comparisons
 * depend on.
 */
#pragma once

// The overlay as a plain all-pairs search: every token against every
// converted range, the narrowest holding range winning, the earlier of
// equal widths. The bucketed overlay must give exactly this.

#include <limits>
#include <span>
#include <vector>

#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"

namespace velmar::lsp_server::semantic_tokens::testing {

inline void naive_overlay(std::vector<LexicalToken>& tokens, std::span<const SyntaxRange> ranges,
                          const DecodedLines& lines) {
  std::vector<SyntaxRange> converted;
  for (const SyntaxRange& r : ranges) {
    if (auto c = convert_syntax_range(lines, r)) converted.push_back(*c);
  }
  for (LexicalToken& token : tokens) {
    if (token.kind != 0 && token.kind != 5 && token.kind != 6 && token.kind != 7) continue;
    const SyntaxRange* best = nullptr;
    std::uint64_t best_width = 0;
    for (const SyntaxRange& r : converted) {
      if (token.line < r.start_line || token.line > r.end_line) continue;
      const std::uint64_t b = token.line == r.start_line ? r.start_character : 0;
      // On a line before the range's last, the range runs to the 32-bit maximum, so a range of 4
      // to 9 on one line (width 5) beats it.
      const std::uint64_t c = token.line == r.end_line ? r.end_character : std::numeric_limits<std::uint32_t>::max();
      if (!(b <= token.start && token.start + std::uint64_t{token.length} <= c)) continue;
      const std::uint64_t width = c >= b ? c - b : 0;
      if (!best || width < best_width) {
        best = &r;
        best_width = width;
      }
    }
    if (!best) continue;
    // The narrowest range is already chosen, so a refusal here or below leaves the token unchanged
    // instead of trying the next one. Kind 0 changes only for a kind 10 range that matches the
    // token exactly.
    if (token.kind == 6 && best->kind == 10) continue;
    if (token.kind == 0 && !(best->kind == 10 && best->start_line == token.line && best->end_line == token.line &&
                             best->start_character == token.start &&
                             best->end_character == token.start + token.length)) {
      continue;
    }
    token.kind = best->kind;
  }
}

/// The whole text scanned, overlaid naively and encoded.
inline std::vector<std::uint32_t> naive_full_tokens(std::string_view text, std::span<const SyntaxRange> ranges) {
  const DecodedLines lines(text);
  std::vector<LexicalToken> tokens;
  bool inside = false;
  // The flag carries lexer state from one line into the next, so lines must be scanned in order.
  for (std::uint32_t i = 0; i < lines.size(); ++i) inside = lex_sysml_tokens(lines.line(i), i, inside, tokens);
  naive_overlay(tokens, ranges, lines);
  return encode_semantic_tokens(tokens, lines);
}

}  // namespace velmar::lsp_server::semantic_tokens::testing
