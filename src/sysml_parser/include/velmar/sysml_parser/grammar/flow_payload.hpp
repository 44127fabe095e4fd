#pragma once

// The "of" payload clause of flow declarations.

#include "velmar/sysml_parser/ast/flow_payload.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Blanks and notes, "of" and one or more blanks, then the payload: a name
/// with a typing clause, an optional multiplicity and an optional feature
/// value, or else an optionally conjugated type with an optional
/// multiplicity. A mismatch when "of" and its blanks are not there.
ParseResult<Node<FlowPayloadClause>> parse_flow_payload_clause(const ParseInput& input);

}  // namespace velmar::sysml_parser
