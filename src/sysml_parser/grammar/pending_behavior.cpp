// The behavior grammar is not written yet; these are its placeholders.
// A declaration rule gives a mismatch, so the dispatchers go on with their
// next alternative; a member rule accepts the annotating members, so any
// other member is recovered with its body's code. Writing a rule means
// moving its definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/states.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<ActionDefinitionDecl>> parse_action_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ActionUsageDecl>> parse_action_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<FirstSuccessionDecl>> parse_first_succession(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<DefinitionDecl>> parse_occurrence_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<IndividualDefinitionDecl>> parse_individual_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ActionParameterDecl>> parameter_as_member(const ParseInput& input) { return not_parsed_yet(input); }

ParseResult<Node<ActionBodyElement>> parse_action_body_element(const ParseInput& input) {
  return annotating_body_member<ActionBodyElement>(input);
}

ParseResult<Node<ActionBodyElementB>> parse_action_body_element_b(const ParseInput& input) {
  return annotating_body_member<ActionBodyElementB>(input);
}

ParseResult<Node<FirstMergeBodyElement>> parse_first_merge_body_element(const ParseInput& input) {
  return annotating_body_member<FirstMergeBodyElement>(input);
}

}  // namespace velmar::sysml_parser
