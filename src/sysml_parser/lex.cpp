#include "velmar/sysml_parser/lex.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "advance.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "reported_pieces.hpp"

namespace velmar::sysml_parser {
namespace {

constexpr std::array<bool, 256> make_blank_table() {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = table['\n'] = table['\r'] = true;
  return table;
}
constexpr std::array<bool, 256> blank_table = make_blank_table();

constexpr std::array<bool, 256> make_name_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = is_name_char(static_cast<unsigned char>(c));
  return table;
}
constexpr std::array<bool, 256> name_table = make_name_table();

inline bool blank_at(std::string_view t, std::size_t i) noexcept {
  return blank_table[static_cast<unsigned char>(t[i])];
}

// The index of the first byte at or after `i` that is no name character, or
// the text's size. Declared names in the library run to twenty bytes and
// more: where the target has SSE2, sixteen bytes are classified at a time.
std::size_t name_run_end(std::string_view t, std::size_t i) noexcept {
  const std::size_t n = t.size();
#if defined(__SSE2__)
  // Unsigned ranges tested as signed ones: a byte in [low, low + count) moves
  // to [-128, -128 + count) when (0x80 - low) is added. Letters are folded to
  // lower case first ("A" | 0x20 is "a"; no other byte lands on a letter).
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i letter_shift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  const __m128i letter_limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digit_shift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i underscore = _mm_set1_epi8('_');
  while (i + 16 <= n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    const __m128i letters =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(bytes, case_bit), letter_shift), letter_limit);
    const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, digit_shift), digit_limit);
    const __m128i name = _mm_or_si128(_mm_or_si128(letters, digits), _mm_cmpeq_epi8(bytes, underscore));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
    if (others != 0) return i + static_cast<std::size_t>(__builtin_ctz(others));
    i += 16;
  }
#endif
  while (i < n && name_table[static_cast<unsigned char>(t[i])]) ++i;
  return i;
}

// Index of the first line feed or carriage return at or after `from`.
std::size_t find_line_break(std::string_view t, std::size_t from) noexcept {
  for (std::size_t i = from; i < t.size(); ++i) {
    if (t[i] == '\n' || t[i] == '\r') return i;
  }
  return std::string_view::npos;
}

}  // namespace

namespace {

// Where a run of blanks and notes ends and the line feeds in it.
struct BlankRunEnd {
  std::size_t end = 0;
  std::uint32_t line_feeds = 0;
};

// The rest of `skip_blanks_and_notes` from `i`, where a note ("//") begins,
// with `line_feeds` stepped over before it. Kept out of the blank loop: notes
// are rare, and their scans would make every call save and restore the
// registers they need.
[[gnu::noinline]] BlankRunEnd skip_notes_from(std::string_view t, std::size_t i, std::uint32_t line_feeds) noexcept {
  const std::size_t n = t.size();
  for (;;) {
    while (i < n && blank_at(t, i)) {
      line_feeds += t[i] == '\n' ? 1 : 0;
      ++i;
    }
    if (n - i < 2 || t[i] != '/' || t[i + 1] != '/') return {i, line_feeds};
    if (n - i == 2) return {i + 2, line_feeds};
    if (t[i + 2] == '*') {
      const std::size_t close = t.find("*/", i + 3);
      if (close != std::string_view::npos) {
        line_feeds += detail::count_line_feeds(t.substr(i + 3, close - (i + 3)));
        i = close + 2;
        continue;
      }
    }
    const std::size_t br = find_line_break(t, i + 2);
    i = br == std::string_view::npos ? n : br;
  }
}

// `skip_blanks_and_notes` where the run was not the last one skipped; the
// run is remembered in `last` when there is a context.
[[gnu::noinline]] ParseInput skip_new_blank_run(const ParseInput& input, ParseContext::BlankRun* last) noexcept {
  const std::string_view t = input.fragment;
  const std::size_t n = t.size();
  std::size_t i = 0;
  // The line feeds stepped over: among the blanks and inside "//*" notes (a
  // line note stops before its line break).
  std::uint32_t line_feeds = 0;
  for (;;) {
    // Runs of spaces (the indentation after a line break) eight at a time.
    if constexpr (std::endian::native == std::endian::little) {
      while (n - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, t.data() + i, 8);
        const std::uint64_t others = word ^ 0x2020202020202020u;
        if (others != 0) {
          i += static_cast<std::size_t>(__builtin_ctzll(others)) / 8;
          break;
        }
        i += 8;
      }
    }
    if (i == n) break;
    if (!blank_at(t, i)) break;
    line_feeds += t[i] == '\n' ? 1 : 0;
    ++i;
  }
  if (n - i >= 2 && t[i] == '/' && t[i + 1] == '/') {
    const BlankRunEnd run = skip_notes_from(t, i, line_feeds);
    i = run.end;
    line_feeds = run.line_feeds;
  }
  if (last != nullptr) *last = ParseContext::BlankRun{t.data(), n, i, line_feeds};
  return i == 0 ? input : detail::advanced_over(input, i, line_feeds);
}

}  // namespace

ParseInput lex_detail::skip_blanks_and_notes(const ParseInput& input) noexcept {
  // About every other call skips the run the call before it skipped
  // (alternatives tried at one position): that answer is kept, and this
  // part stays small enough to need no saved registers.
  ParseContext::BlankRun* const last = input.context != nullptr ? &input.context->blank_run() : nullptr;
  if (last != nullptr && last->from == input.fragment.data() && last->size == input.fragment.size()) {
    return last->skipped == 0 ? input : detail::advanced_over(input, last->skipped, last->line_feeds);
  }
  return skip_new_blank_run(input, last);
}

ParseInput whitespace0(const ParseInput& input) noexcept {
  std::size_t i = 0;
  while (i < input.size() && blank_at(input.fragment, i)) ++i;
  return i == 0 ? input : input.advanced(i);
}

ParseResult<NoValue> whitespace1(const ParseInput& input) {
  const ParseInput rest = skip_whitespace_and_comments(input);
  if (rest.offset > input.offset) return success(rest);
  // Without a blank two tokens still part, unless a word would run on into
  // a name ("part{", "def;" and "by'x'" are two tokens, "partx" is one).
  // A word directly followed by "::" stays the first segment of a name.
  if (input.empty()) return mismatch(input, ParseFailureKind::CharacterRun);
  const bool word_before = input.context != nullptr && input.offset > 0 &&
                           is_name_char(static_cast<unsigned char>(input.context->text()[input.offset - 1]));
  if (word_before && (is_name_char(input.byte(0)) || (input.starts_with("::") && !input.starts_with("::>")))) {
    return mismatch(input, ParseFailureKind::CharacterRun);
  }
  return success(input);
}

ParseResult<NoValue> separator_after_short_name(const ParseInput& input, bool short_name_present) {
  if (short_name_present) return success(skip_whitespace_and_comments(input));
  return whitespace1(input);
}

ParseResult<Span> scan_name_token(const ParseInput& input) {
  const std::string_view t = input.fragment;
  if (t.empty()) return mismatch(input, ParseFailureKind::EndOfInput);
  std::size_t len = 0;
  const auto first = static_cast<unsigned char>(t[0]);
  if (first == '\'') {
    std::size_t i = 1;
    for (;;) {
      if (i >= t.size()) return mismatch(input, ParseFailureKind::Other);
      if (t[i] == '\\') {
        i += 2;  // a backslash escapes the byte after it: a quote, or another backslash
      } else if (t[i] == '\'') {
        len = i + 1;
        break;
      } else {
        ++i;
      }
    }
  } else if (is_name_start(first)) {
    len = name_run_end(t, 1);
    // A basic name holds no line feed.
    const ParseInput rest = detail::advanced_over(input, len, 0);
    return success(rest, span_between(input, rest));
  } else {
    return mismatch(input, ParseFailureKind::Identifier);
  }
  const ParseInput rest = input.advanced(len);
  return success(rest, span_between(input, rest));
}

namespace {

// The reserved words that may follow a declared name in either notation (a
// relationship keyword, a value, a feature or action keyword after a short
// declaration, ...): such a word ends the declaration instead of naming it.
// Other reserved words are still read as names, so that "part def part;"
// is reported as a reserved name.
bool may_follow_a_declared_name(std::string_view word) noexcept {
  static constexpr std::string_view words[] = {
      "about",      "accept",     "after",       "allocate",    "assign",     "at",        "attribute",
      "bind",       "binding",    "bool",        "by",          "chains",     "conjugate", "conjugates",
      "connect",    "connector",  "crosses",     "default",     "defined",    "differences", "disjoint",
      "enum",       "expr",       "feature",     "featured",    "first",      "flow",      "for",
      "from",       "if",         "in",          "intersects",  "inv",        "inverse",   "language",
      "locale",     "loop",       "nonunique",   "of",          "ordered",    "parallel",  "redefines",
      "redefinition", "ref",      "references",  "send",        "specializes", "step",     "subclassifier",
      "subset",     "subsets",    "subtype",     "succession",  "terminate",  "then",      "typed",
      "typing",     "unions",     "when",        "while",       "specialization", "conjugation",
      // The prefix words of usages and "def".
      "out",        "inout",      "derived",     "abstract",    "variation",  "constant",  "end",
      "individual", "snapshot",   "timeslice",   "def"};
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

}  // namespace

ParseResult<NameToken> parse_name(const ParseInput& input) {
  auto token = scan_name_token(input);
  if (!token.ok()) return token.failed();
  const std::string_view text = input.fragment.substr(0, token.value().len);
  const bool reserved = text.front() != '\'' && lookup_reserved_keyword(input.context->dialect(), text);
  if (reserved) {
    if (may_follow_a_declared_name(text)) return mismatch(input, ParseFailureKind::Literal);
    detail::note_reported_piece();
  }
  return success(token.rest(), NameToken{token.value(), reserved});
}

bool starts_with_any_keyword(std::string_view text, std::span<const std::string_view> keywords) noexcept {
  // Recovery asks this at every line of a failed member against lists of up
  // to 82 words; `matches_keyword` (inline) rules most out on the first byte.
  for (const std::string_view keyword : keywords) {
    if (matches_keyword(text, keyword)) return true;
  }
  return false;
}

bool contains_word(std::string_view text, std::string_view word) noexcept {
  if (word.empty() || word.size() > text.size()) return false;
  for (std::size_t pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, pos + 1)) {
    const bool before_ok = pos == 0 || !name_table[static_cast<unsigned char>(text[pos - 1])];
    const std::size_t after = pos + word.size();
    const bool after_ok = after == text.size() || !name_table[static_cast<unsigned char>(text[after])];
    if (before_ok && after_ok) return true;
  }
  return false;
}

bool is_reserved_word_in_dialect(const ParseInput& input, std::string_view text) noexcept {
  // Reserved words are ASCII; a text that is not valid UTF-8 can never equal
  // one, so the byte comparison alone decides.
  return lookup_reserved_keyword(input.context->dialect(), text);
}

bool is_reserved_name(const ParseInput& input) noexcept {
  const std::string_view t = input.fragment;
  if (t.empty() || t.front() == '\'') return false;
  std::size_t len = 0;
  while (len < t.size() && name_table[static_cast<unsigned char>(t[len])]) ++len;
  if (len == 0) return false;
  return lookup_reserved_keyword(input.context->dialect(), t.substr(0, len));
}

bool starts_with_member_leading_word(const ParseInput& input) noexcept {
  // The reserved words that only continue an expression or a clause; in
  // ascending order.
  static constexpr std::array<std::string_view, 44> continuing = {
      "about", "after", "all", "and", "as", "at", "by", "chains", "conjugates", "crosses", "def", "default",
      "defined", "differences", "else", "false", "featured", "from", "hastype", "implies", "intersects", "inverse",
      "istype", "locale", "meta", "nonunique", "not", "null", "of", "or", "ordered", "parallel", "redefines",
      "references", "specializes", "subsets", "to", "true", "typed", "unions", "until", "via", "when", "xor"};
  if (!is_reserved_name(input)) return false;
  std::size_t len = 0;
  while (len < input.fragment.size() && name_table[static_cast<unsigned char>(input.fragment[len])]) ++len;
  return !std::binary_search(continuing.begin(), continuing.end(), input.fragment.substr(0, len));
}

ParseInput skip_rest_of_line(const ParseInput& input) noexcept {
  const std::size_t nl = input.fragment.find('\n');
  if (nl == std::string_view::npos) return input.advanced(input.size());
  return skip_whitespace_and_comments(input.advanced(nl + 1));
}

ParseInput skip_to_statement_end(const ParseInput& input) noexcept {
  const std::string_view t = input.fragment;
  const std::size_t n = t.size();
  enum class Mode { Normal, Quoted, Block, LineNote };
  Mode mode = Mode::Normal;
  char quote = 0;
  bool escape = false;
  std::size_t comment_depth = 0;
  std::size_t depth = 0;
  std::size_t i = 0;
  std::size_t e = n;
  bool done = false;
  while (i < n && !done) {
    const char c = t[i];
    switch (mode) {
      case Mode::Block:
        if (c == '/' && i + 1 < n && t[i + 1] == '*') {
          ++comment_depth;
          i += 2;
        } else if (c == '*' && i + 1 < n && t[i + 1] == '/') {
          --comment_depth;
          i += 2;
          if (comment_depth == 0) mode = Mode::Normal;
        } else {
          ++i;
        }
        break;
      case Mode::Quoted:
        if (escape) {
          escape = false;
        } else if (c == '\\') {
          escape = true;
        } else if (c == quote) {
          mode = Mode::Normal;
        }
        ++i;
        break;
      case Mode::LineNote: {
        const std::size_t nl = t.find('\n', i);
        i = nl == std::string_view::npos ? n : nl + 1;
        mode = Mode::Normal;
        break;
      }
      case Mode::Normal:
        switch (c) {
          case '{':
            ++depth;
            ++i;
            break;
          case '}':
            if (depth == 0) {
              e = i;
              done = true;
            } else if (depth == 1) {
              e = i + 1;
              done = true;
            } else {
              --depth;
              ++i;
            }
            break;
          case '\n':
          case '\r':
            if (depth == 0) {
              e = i + 1;
              if (c == '\r' && i + 1 < n && t[i + 1] == '\n') ++e;
              done = true;
            } else {
              ++i;
            }
            break;
          case ';':
            if (depth == 0) {
              e = i + 1;
              done = true;
            } else {
              ++i;
            }
            break;
          case '"':
          case '\'':
            mode = Mode::Quoted;
            quote = c;
            escape = false;
            ++i;
            break;
          case '/':
            if (i + 1 < n && t[i + 1] == '*') {
              mode = Mode::Block;
              comment_depth = 1;
              i += 2;
            } else if (i + 1 < n && t[i + 1] == '/') {
              if (depth == 0) {
                const std::size_t nl = t.find('\n', i + 2);
                e = nl == std::string_view::npos ? n : nl + 1;
                done = true;
              } else {
                i += 2;
                mode = Mode::LineNote;
              }
            } else {
              ++i;
            }
            break;
          default:
            ++i;
            break;
        }
        break;
    }
  }
  if (e == 0) e = 1;
  if (e > n) e = n;
  return input.advanced(e);
}

ParseResult<Span> parse_keyword(const ParseInput& input, std::string_view word) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!matches_keyword(at.fragment, word)) return mismatch(input, ParseFailureKind::Literal);
  const ParseInput rest = at.advanced(word.size());
  return success(rest, span_between(at, rest));
}

}  // namespace velmar::sysml_parser
