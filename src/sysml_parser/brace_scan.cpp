/*
 * Walks a text byte by byte for braces, stepping over quoted text and comments so that a brace
 * inside them is not counted. The three public functions share one walker, which jumps between
 * interesting bytes and hands each brace to a callback with its offset. The callback keeps the
 * depth and can stop the walk by returning false. A quote or block comment that never closes ends
 * the walk early: `scan_brace_nesting` records it beside the counts gathered so far, while
 * `scan_brace_region` gives up its result.
 */
#include "velmar/sysml_parser/brace_scan.hpp"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brace_region.hpp"

namespace velmar::sysml_parser {
namespace {

// Built at compile time and indexed by byte value. It must name the same five bytes as the SSE2
// comparisons below, or the two paths would stop at different places.
constexpr std::array<bool, 256> make_attention_table() {
  std::array<bool, 256> table{};
  table['"'] = table['\''] = table['/'] = table['{'] = table['}'] = true;
  return table;
}
constexpr std::array<bool, 256> attention = make_attention_table();

// The index of the first byte at or after `i` that needs attention, or `n`.
// Most of a text needs none: where the target has SSE2, sixteen bytes are
// compared at a time.
std::size_t next_attention(std::string_view text, std::size_t i) noexcept {
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  // Loads a block only when sixteen bytes remain, so no read passes the end; the shorter tail goes
  // to the table loop.
  while (i + 16 <= n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, apostrophe)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, slash), _mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, close))));
    const int mask = _mm_movemask_epi8(hits);
    // Bit k of the mask stands for byte i + k, so the lowest set bit is the first hit: with i = 32
    // and mask 0b1000 the result is 35. The zero test comes first because `__builtin_ctz(0)` is
    // undefined.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && !attention[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Calls `on_brace(offset, opening)` for each brace from `from` on, outside
// quoted text and comments, until it returns false. An unclosed quote or
// block comment ends the walk and is returned.
template <class OnBrace>
std::optional<UnterminatedLexeme> walk_braces(std::string_view text, std::size_t from, OnBrace&& on_brace) noexcept {
  const std::size_t n = text.size();
  std::size_t i = from;
  for (;;) {
    i = next_attention(text, i);
    if (i >= n) break;
    const char c = text[i];
    switch (c) {
      case '"':
      case '\'': {
        const char quote_and_escape[3] = {c, '\\', '\0'};
        std::size_t j = i + 1;
        for (;;) {
          // `j` can lie beyond `n` when a backslash was the last byte; that counts as an unclosed
          // quote.
          j = j < n ? text.find_first_of(std::string_view(quote_and_escape, 2), j) : std::string_view::npos;
          if (j == std::string_view::npos) {
            return UnterminatedLexeme{c == '"' ? OpenLexeme::String : OpenLexeme::QuotedName, i};
          }
          if (text[j] == '\\') {
            // Steps over the backslash and the byte it escapes. In `'a\'b'` the backslash at 2
            // moves `j` to 4, the closing quote is found at 5 and the walk resumes at 6.
            j += 2;
            continue;
          }
          break;
        }
        i = j + 1;
        break;
      }
      case '/': {
        if (i + 1 < n && text[i + 1] == '*') {
          const std::size_t close = text.find("*/", i + 2);
          if (close == std::string_view::npos) return UnterminatedLexeme{OpenLexeme::Comment, i};
          i = close + 2;
        } else if (i + 2 < n && text[i + 1] == '/' && text[i + 2] == '*' &&
                   text.find("*/", i + 3) != std::string_view::npos) {
          i = text.find("*/", i + 3) + 2;
        } else if (i + 1 < n && text[i + 1] == '/') {
          // A line note, and a "//*" note that is never closed.
          const std::size_t br = text.find_first_of("\n\r", i + 2);
          i = br == std::string_view::npos ? n : br;
        } else {
          ++i;
        }
        break;
      }
      default:  // '{' or '}'
        // A stop asked for by the callback returns the same empty value as reaching the end.
        if (!on_brace(i, c == '{')) return std::nullopt;
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

// Depth stays at 0 on a stray closing brace, which is still counted. A deep block is recorded
// where the depth first passes the limit, not for braces nested inside it: with a limit of 2,
// `{{{{}}}}` gives one block, from offset 2 to 5.
BraceScan scan_brace_nesting(std::string_view text) noexcept {
  BraceScan scan;
  std::uint64_t depth = 0;
  scan.unterminated = walk_braces(text, 0, [&](std::size_t at, bool opening) {
    if (opening) {
      ++scan.open_count;
      ++depth;
      if (depth == max_nesting_depth + 1) {
        if (!scan.too_deep_at) scan.too_deep_at = at;
        scan.deep_blocks.push_back(DeepBlock{at, std::nullopt});
      }
    } else {
      ++scan.close_count;
      scan.last_closing_brace = at;
      // Compared before the decrement, so this brace matches the one that pushed the last block;
      // that push guarantees `back()` exists.
      if (depth == max_nesting_depth + 1) scan.deep_blocks.back().close = at;
      if (depth > 0) --depth;
    }
    return true;
  });
  return scan;
}

// A range that is reversed or runs past the text also gives none. Cutting the text at `to` while
// starting at `from` keeps lookahead inside the range. Depth may go below 0 here: `}{{` gives
// lowest -1 and deepest 1.
std::optional<BraceRegion> scan_brace_region(std::string_view text, std::size_t from, std::size_t to) noexcept {
  if (to > text.size() || from > to) return std::nullopt;
  BraceRegion region;
  std::int64_t depth = 0;
  const auto open = walk_braces(text.substr(0, to), from, [&](std::size_t, bool opening) {
    if (opening) {
      ++region.open_count;
      region.deepest = std::max(region.deepest, ++depth);
    } else {
      ++region.close_count;
      region.lowest = std::min(region.lowest, --depth);
    }
    return true;
  });
  if (open) return std::nullopt;
  return region;
}

// The walk starts on the opening brace itself, so depth is 1 before a closing brace can lower it.
// For `{a{b}c}` with `open` 0 the result is 6, an offset in `text`. An unclosed quote or comment
// on the way leaves it empty.
std::optional<std::size_t> find_closing_brace(std::string_view text, std::size_t open) noexcept {
  if (open >= text.size() || text[open] != '{') return std::nullopt;
  std::optional<std::size_t> closing;
  std::uint64_t depth = 0;
  walk_braces(text, open, [&](std::size_t at, bool opening) {
    if (opening) {
      ++depth;
      return true;
    }
    if (--depth > 0) return true;
    closing = at;
    return false;
  });
  return closing;
}

}  // namespace velmar::sysml_parser
