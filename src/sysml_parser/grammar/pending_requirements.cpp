// The requirements grammar is not written yet; these are its placeholders.
// A declaration rule gives a mismatch, so the dispatchers go on with their
// next alternative; a member rule accepts the annotating members, so any
// other member is recovered with its body's code. Writing a rule means
// moving its definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<AttributeDefinitionDecl>> parse_attribute_declaration(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<AttributeUsageDecl>> attribute_usage_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<OccurrenceUsageDecl>> occurrence_usage_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<DefinitionDecl>> parse_allocation_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<AllocationUsageDecl>> parse_allocation_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<AllocationUsageDecl>> parse_allocate_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<FeatureDirectionMemberDecl>> feature_direction_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}

ParseResult<Node<AttributeBodyElement>> parse_metadata_body_element_b(const ParseInput& input) {
  return annotating_body_member<AttributeBodyElement>(input);
}

ParseResult<Node<AttributeBodyElement>> parse_attribute_body_element(const ParseInput& input) {
  return annotating_body_member<AttributeBodyElement>(input);
}

ParseResult<Node<SuccessionUsageDecl>> try_succession_usage_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<AttributeUsageDecl>> parse_visible_feature_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<AttributeUsageDecl>> feature_member_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<AttributeUsageDecl>> parse_feature_member_b(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<AttributeUsageDecl>> parse_directed_attribute_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}

}  // namespace velmar::sysml_parser
