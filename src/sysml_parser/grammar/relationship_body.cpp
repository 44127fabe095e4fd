#include "velmar/sysml_parser/grammar/relationship_body.hpp"

#include <array>

#include "velmar/sysml_parser/grammar/body.hpp"

namespace velmar::sysml_parser {
namespace {

constexpr std::array<std::string_view, 5> relationship_keywords = {"doc", "comment", "rep", "@", "feature"};
const BodyKind relationship_kind{"relationship body", codes::recovered_relationship_body_element,
                                 relationship_keywords};

}  // namespace

const BodyKind& relationship_body_kind() noexcept { return relationship_kind; }

ParseResult<Node<RelationshipBodyElement>> parse_relationship_body_element(const ParseInput& input) {
  // Annotation and KerML feature members join here with their grammars;
  // until then every member is recovered by the body loop.
  return mismatch(skip_whitespace_and_comments(input), ParseFailureKind::Alternative);
}

ParseResult<RelationshipBody> parse_relationship_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with(';')) return parse_semicolon_body<RelationshipBodyElement>(at);
  return parse_brace_body<RelationshipBodyElement>(at, relationship_kind, parse_relationship_body_element);
}

}  // namespace velmar::sysml_parser
