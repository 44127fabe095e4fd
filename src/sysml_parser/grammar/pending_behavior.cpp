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

ParseResult<ActionBodyElement> parse_action_member_tail(const ParseInput& input) {
  auto annotation = parse_annotation_member(input);
  if (!annotation.ok()) return annotation.failed();
  return success(annotation.rest(), ActionBodyElement(annotation.take()));
}
ParseResult<Node<IfActionDecl>> parse_if_action(const ParseInput& input) { return not_parsed_yet(input); }

ParseResult<Node<ActionBodyElementB>> parse_action_body_element_b(const ParseInput& input) {
  return annotating_body_member<ActionBodyElementB>(input);
}

}  // namespace velmar::sysml_parser
