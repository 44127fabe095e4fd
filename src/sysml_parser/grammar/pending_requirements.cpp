// The requirements grammar is not written yet; these are its placeholders.
// A declaration rule gives a mismatch, so the dispatchers go on with their
// next alternative; a member rule accepts the annotating members, so any
// other member is recovered with its body's code. Writing a rule means
// moving its definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<RequirementDefinitionDecl>> parse_requirement_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<RequirementUsageDecl>> requirement_usage_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<SatisfyRequirementDecl>> parse_satisfy_requirement(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ConcernUsageDecl>> parse_concern_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ActorMemberDecl>> parse_actor_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<CaseDefinitionDecl>> parse_use_case_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<CaseUsageDecl>> use_case_usage_as_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<IncludeUseCaseDecl>> include_use_case_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ViewDefinitionDecl>> parse_view_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<RequirementDefinitionDecl>> parse_viewpoint_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<RenderingDefinitionDecl>> parse_rendering_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ViewUsageDecl>> parse_view_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ExposeDecl>> parse_expose_member(const ParseInput& input) { return not_parsed_yet(input); }

ParseResult<Node<RequirementConstraintDecl>> parse_assume_require_constraint(const ParseInput& input) {
  return not_parsed_yet(input);
}

ParseResult<Node<ReturnRefBodyElement>> parse_return_ref_body_element(const ParseInput& input) {
  return annotating_body_member<ReturnRefBodyElement>(input);
}

ParseResult<Node<UseCaseBodyElement>> parse_use_case_body_element(const ParseInput& input) {
  return annotating_body_member<UseCaseBodyElement>(input);
}

ParseResult<Node<RequirementBodyElement>> parse_requirement_body_element(const ParseInput& input) {
  return annotating_body_member<RequirementBodyElement>(input);
}

ParseResult<Node<ViewBodyElement>> parse_view_body_element(const ParseInput& input) {
  return annotating_body_member<ViewBodyElement>(input);
}

ParseResult<Node<ViewDefinitionBodyElement>> parse_view_definition_body_element(const ParseInput& input) {
  return annotating_body_member<ViewDefinitionBodyElement>(input);
}

ParseResult<Node<RenderingDefinitionBodyElement>> parse_rendering_definition_body_element(const ParseInput& input) {
  return annotating_body_member<RenderingDefinitionBodyElement>(input);
}

ParseResult<Node<RenderingUsageBodyElement>> parse_rendering_usage_body_element(const ParseInput& input) {
  return annotating_body_member<RenderingUsageBodyElement>(input);
}

ParseResult<Node<MetadataBodyElement>> parse_metadata_body_element(const ParseInput& input) {
  return annotating_body_member<MetadataBodyElement>(input);
}

ParseResult<Node<AttributeBodyElement>> parse_metadata_body_element_b(const ParseInput& input) {
  return annotating_body_member<AttributeBodyElement>(input);
}

ParseResult<Node<VerifyRequirementDecl>> verify_requirement_as_member(const ParseInput& input) {
  return not_parsed_yet(input);
}

}  // namespace velmar::sysml_parser
