#pragma once

#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {

/// The recovery parameters of relationship bodies.
[[nodiscard]] const BodyKind& relationship_body_kind() noexcept;

/// ";" (its span) or a brace body of relationship members.
ParseResult<RelationshipBody> parse_relationship_body(const ParseInput& input);
/// One member of a relationship body.
ParseResult<Node<RelationshipBodyElement>> parse_relationship_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
