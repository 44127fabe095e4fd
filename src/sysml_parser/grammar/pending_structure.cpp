// The part and port definition headers are not written yet; these are their
// placeholders. A declaration rule gives a mismatch, so the dispatchers go
// on with their next alternative. Writing a rule means moving its
// definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<PartDefinitionDecl>> parse_part_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<PortDefinitionDecl>> parse_port_definition(const ParseInput& input) { return not_parsed_yet(input); }

}  // namespace velmar::sysml_parser
