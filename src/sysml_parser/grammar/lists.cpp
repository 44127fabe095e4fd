/*
 * Reads simple repetitions: a run of "abstract" words that may be empty, and comma-separated names
 * and prefix metadata, which both need at least one item.
 */
#include "velmar/sysml_parser/grammar/lists.hpp"

#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

ParseResult<std::size_t> count_abstract_keywords(const ParseInput& input) {
  std::size_t count = 0;
  ParseInput cursor = input;
  for (;;) {
    if (!cursor.starts_with("abstract")) break;
    // Passes the 8 letters and demands a blank, so "abstract abstract part" counts 2 and
    // "abstractPart" counts 0.
    auto blanks = whitespace1(cursor.advanced(8));
    if (!blanks.ok()) break;
    cursor = blanks.rest();
    ++count;
  }
  return success(cursor, count);
}

ParseResult<std::vector<QualifiedNameRef>> parse_dependency_name_list(const ParseInput& input) {
  return separated_one_or_more(
      ",", [](const ParseInput& in) { return parse_plain_qualified_name(skip_whitespace_and_comments(in)); }, input);
}

ParseResult<std::vector<Node<PrefixMetadata>>> parse_prefix_annotations(const ParseInput& input) {
  return repeat1(parse_prefix_metadata, input);
}

}  // namespace velmar::sysml_parser
