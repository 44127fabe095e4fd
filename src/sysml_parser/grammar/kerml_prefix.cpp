/*
 * Answers two questions about the next words and consumes nothing: whether "abstract" or "end" is
 * followed by another word that continues a KerML feature prefix, and whether a declaration opens
 * with a clause word where a name would stand. The end declaration of a KerML member asks the
 * second before it reads a name.
 */
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"

#include <array>
#include <string_view>

#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

bool starts_with_kerml_feature_prefix(const ParseInput& input) noexcept {
  static constexpr std::array<std::string_view, 15> after_abstract = {
      "member",    "in",      "out", "inout", "derived", "abstract", "composite", "portion",
      "var",       "const",   "end", "feature", "step",  "expr",     "bool"};
  static constexpr std::array<std::string_view, 9> after_end = {"in",        "out",     "inout", "derived", "abstract",
                                                                "composite", "portion", "var",   "const"};
  if (auto abstract = parse_symbol(input, "abstract"); abstract.ok()) {
    return starts_with_any_keyword(abstract.rest().fragment, after_abstract);
  }
  // The list after "end" is narrower: "end in x" gives true, but "end feature x" gives false,
  // although "abstract feature x" gives true.
  if (auto end = parse_symbol(input, "end"); end.ok()) {
    return starts_with_any_keyword(end.rest().fragment, after_end);
  }
  return false;
}

bool starts_with_declaration_clause_word(const ParseInput& input) noexcept {
  static constexpr std::array<std::string_view, 19> words = {
      "all",       "default",     "ordered", "nonunique", "typed",    "defined",  "subsets",
      "redefines", "references",  "crosses", "conjugates", "specializes", "chains", "inverse",
      "featured",  "disjoint",    "unions",  "intersects", "differences"};
  return starts_with_any_keyword(input.fragment, words);
}

}  // namespace velmar::sysml_parser
