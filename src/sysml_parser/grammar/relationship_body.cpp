#include "velmar/sysml_parser/grammar/relationship_body.hpp"

#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/package_members.hpp"

namespace velmar::sysml_parser {

const BodyKind& relationship_body_kind() noexcept { return body_kind(BodyKindId::Relationship); }

ParseResult<Node<RelationshipBodyElement>> parse_relationship_body_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  const auto annotation = [&]() -> ParseResult<Node<RelationshipBodyElement>> {
    auto member = parse_annotating_member(start);
    if (!member.ok()) return member.failed();
    const ParseInput rest = member.rest();
    return success(rest, with_span(start, rest, RelationshipBodyElement{member.take()}));
  };
  if (start.starts_with("/*")) return annotation();
  if (auto feature = parse_kerml_feature(start); feature.ok()) {
    const ParseInput rest = feature.rest();
    return success(rest, with_span(start, rest, RelationshipBodyElement{Box<Node<KermlMemberDecl>>(feature.take())}));
  }
  auto annotating = annotation();
  if (annotating.ok() || start.context->dialect() != Dialect::KerML) return annotating;
  // A KerML relationship owns any element.
  auto element = parse_package_body_element(start);
  if (!element.ok() || element.value().payload.kind == PackageBodyElement::Kind::Recovered ||
      element.value().payload.kind == PackageBodyElement::Kind::Diagnostic) {
    return annotating;
  }
  const ParseInput rest = element.rest();
  return success(rest, with_span(start, rest, RelationshipBodyElement{Box<Node<PackageBodyElement>>(element.take())}));
}

ParseResult<RelationshipBody> parse_relationship_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with(';')) return parse_semicolon_body<RelationshipBodyElement>(at);
  return parse_guarded_brace_body<RelationshipBodyElement>(at, relationship_body_kind(),
                                                           parse_relationship_body_element);
}

}  // namespace velmar::sysml_parser
