/*
 * Looks ahead past "#" metadata names and prefix words to tell whether a given keyword comes next,
 * building no node. Each round steps over one "#" name or one listed word, until neither applies.
 * The "#" helper signals failure by returning its input unmoved, which ends the search with false.
 */
#include "velmar/sysml_parser/grammar/prefixes.hpp"

#include <array>

#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

constexpr std::array<std::string_view, 19> prefix_words = {
    "member",   "public",   "private",  "protected", "inout",    "in",     "out",
    "end",      "derived",  "abstract", "variation", "constant", "ref",    "individual",
    "snapshot", "timeslice", "then",    "assert",    "not"};

// "#" and a (qualified) metadata name; the rest after it, or the input.
ParseInput skip_hash_prefix(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input.advanced(1));
  auto name = scan_name_token(p);
  if (!name.ok()) return input;
  p = name.rest();
  for (;;) {
    ParseInput q = skip_whitespace_and_comments(p);
    if (!q.starts_with("::")) break;
    auto next = scan_name_token(skip_whitespace_and_comments(q.advanced(2)));
    // A "::" without a name after it stays unread: "#A::" stops after "A".
    if (!next.ok()) break;
    p = next.rest();
  }
  return p;
}

}  // namespace

bool peek_keyword_after_prefixes(const ParseInput& input, std::string_view keyword) noexcept {
  ParseInput p = skip_whitespace_and_comments(input);
  for (;;) {
    if (p.starts_with('#')) {
      const ParseInput after = skip_hash_prefix(p);
      if (after.offset == p.offset) return false;
      p = skip_whitespace_and_comments(after);
      continue;
    }
    bool skipped = false;
    for (const std::string_view word : prefix_words) {
      // The sought word is not skipped though listed: seeking "ref" in "abstract ref x" stops at
      // "ref".
      if (word != keyword && matches_keyword(p.fragment, word)) {
        p = skip_whitespace_and_comments(p.advanced(word.size()));
        skipped = true;
        break;
      }
    }
    if (!skipped) break;
  }
  return matches_keyword(p.fragment, keyword);
}

}  // namespace velmar::sysml_parser
