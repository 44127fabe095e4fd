// Individual and occurrence definitions: a definition header followed by an
// attribute body (individual) or the generic definition body (occurrence).

#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<IndividualDefinitionDecl>> parse_individual_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("individual");
  return parse_header_then_body<IndividualDefinitionDecl>(input, config, parse_attribute_body);
}

ParseResult<Node<DefinitionDecl>> parse_occurrence_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("occurrence");
  return parse_header_then_body<DefinitionDecl>(input, config, [](const ParseInput& at) {
    return parse_body_or_semicolon(at, BodyKindId::OccurrenceDefinition);
  });
}

}  // namespace velmar::sysml_parser
