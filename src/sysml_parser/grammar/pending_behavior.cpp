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

ParseResult<Node<DefinitionDecl>> parse_occurrence_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<IndividualDefinitionDecl>> parse_individual_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}

}  // namespace velmar::sysml_parser
