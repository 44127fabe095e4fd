// Individual and occurrence definitions: a definition header followed by an
// attribute body (individual) or the generic definition body (occurrence).

#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"

namespace velmar::sysml_parser {
namespace {

template <class Decl, class BodyRule>
ParseResult<Node<Decl>> header_then_body(const ParseInput& input, std::string_view kind, BodyRule&& body_rule) {
  const DefinitionHeaderConfig config = *definition_header_config(kind);
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = body_rule(header.rest());
  if (!body.ok()) return body.failed();
  Decl decl;
  decl.header = header.take();
  decl.header.prefix_metadata.clear();
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

}  // namespace

ParseResult<Node<IndividualDefinitionDecl>> parse_individual_definition(const ParseInput& input) {
  return header_then_body<IndividualDefinitionDecl>(input, "individual", parse_attribute_body);
}

ParseResult<Node<DefinitionDecl>> parse_occurrence_definition(const ParseInput& input) {
  auto definition = header_then_body<DefinitionDecl>(input, "occurrence", [](const ParseInput& at) {
    return parse_body_or_semicolon(at, BodyKindId::OccurrenceDefinition);
  });
  if (definition.ok()) {
    DefinitionDecl& decl = definition.value().payload;
    decl.member_prefix = MemberPrefix{decl.header.visibility_span, 0, decl.header.visibility};
  }
  return definition;
}

}  // namespace velmar::sysml_parser
