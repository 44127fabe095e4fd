// The second metadata body is not written yet; this is its placeholder. A
// member rule accepts the annotating members, so any other member is
// recovered with its body's code. Writing the rule means moving its
// definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<AttributeBodyElement>> parse_metadata_body_element_b(const ParseInput& input) {
  return annotating_body_member<AttributeBodyElement>(input);
}

}  // namespace velmar::sysml_parser
