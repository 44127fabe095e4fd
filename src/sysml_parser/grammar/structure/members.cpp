/*
 * Two small readers for clauses that end a declaration, which callers can chain: one takes a
 * symbol with a name, the other the ";" that must close it.
 */
#include "grammar/structure/members.hpp"

#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser::structure {

ParseResult<FeatureRelationship> trailing_relationship(const ParseInput& input, std::string_view symbol,
                                                       FeatureRelationshipKind kind) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with(symbol)) return mismatch(at, ParseFailureKind::Literal);
  auto name = parse_plain_qualified_name(at.advanced(symbol.size()));
  if (!name.ok()) return name.failed();
  // The span starts at input, so blanks before the symbol belong to it.
  return success(name.rest(), single_target_relationship(span_between(input, name.rest()), kind, name.value()));
}

ParseResult<NoValue> closing_semicolon(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with(';')) return mismatch(at, ParseFailureKind::Literal);
  // Succeeds without a value; only the position after the ";" matters.
  return success(at.advanced(1));
}

}  // namespace velmar::sysml_parser::structure
