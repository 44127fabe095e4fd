#include "velmar/sysml_parser/grammar/bodies.hpp"

#include <string>

#include "grammar/structure/part_usage_log.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

template <class M, class MemberRule>
BodyResult<M> body_or_semicolon(const ParseInput& input, BodyKindId kind, MemberRule&& member) {
  return parse_body_or_semicolon_of<M>(input, body_kind(kind), std::forward<MemberRule>(member));
}

// The definition body member rule gives its member without a span; the
// guarded member call makes it a node over the text the rule consumed.
ParseResult<Node<DefinitionBodyElement>> definition_body_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto member = parse_definition_body_element(start);
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  return success(rest, with_span(start, rest, member.take()));
}

// The recovered member of a body that refuses extended usages.
template <class M>
Node<M> recover_refusing_extended_usage(const ParseInput& start, const ParseInput& end, BodyKindId kind,
                                        std::string_view kind_text) {
  RecoveredMember recovered = recover_member(start, end, body_kind(kind));
  if (probe(parse_extended_usage, start)) {
    RecoveryRecord& record = recovered.payload;
    record.code = std::string(codes::unexpected_keyword_in_scope);
    record.message = "extended usage is not permitted in " + std::string(kind_text);
    record.expected = "valid " + std::string(kind_text) + " member";
    record.hint = "Move this extended usage to a body that admits UsageElement.";
    // The finding is no longer about a metadata form.
    record.category = 0;
  }
  return with_span(start, end, M{Box<RecoveredMember>(std::move(recovered))});
}

}  // namespace

Node<MetadataBodyElement> recover_metadata_body_element(const ParseInput& start, const ParseInput& end) {
  return recover_refusing_extended_usage<MetadataBodyElement>(start, end, BodyKindId::MetadataStrict, "metadata body");
}

Node<InterfaceDefinitionBodyElement> recover_interface_definition_body_element(const ParseInput& start,
                                                                               const ParseInput& end) {
  return recover_refusing_extended_usage<InterfaceDefinitionBodyElement>(start, end, BodyKindId::InterfaceDefinition,
                                                                         "interface definition body");
}

Node<InterfaceUsageBodyElement> recover_interface_usage_body_element(const ParseInput& start, const ParseInput& end) {
  return recover_refusing_extended_usage<InterfaceUsageBodyElement>(start, end, BodyKindId::InterfaceUsage,
                                                                    "interface usage body");
}

BodyResult<ReturnRefBodyElement> parse_return_ref_body(const ParseInput& input) {
  return body_or_semicolon<ReturnRefBodyElement>(input, BodyKindId::ReturnRef, parse_return_ref_body_element);
}

BodyResult<UseCaseBodyElement> parse_case_body(const ParseInput& input) {
  return body_or_semicolon<UseCaseBodyElement>(input, BodyKindId::UseCase, parse_use_case_body_element);
}

BodyResult<RequirementBodyElement> parse_requirement_body(const ParseInput& input) {
  return body_or_semicolon<RequirementBodyElement>(input, BodyKindId::Requirement, parse_requirement_body_element);
}

BodyResult<ViewBodyElement> parse_view_body(const ParseInput& input) {
  return body_or_semicolon<ViewBodyElement>(input, BodyKindId::View, parse_view_body_element);
}

BodyResult<CalcBodyElement> parse_calc_body(const ParseInput& input) {
  return body_or_semicolon<CalcBodyElement>(input, BodyKindId::Calc,
                                            [](const ParseInput& in) { return parse_calc_body_element(in, false); });
}

BodyResult<CalcBodyElement> parse_calc_body_b(const ParseInput& input) {
  return body_or_semicolon<CalcBodyElement>(input, BodyKindId::Calc,
                                            [](const ParseInput& in) { return parse_calc_body_element(in, true); });
}

BodyResult<CalcBodyElement> parse_calc_action_body(const ParseInput& input) {
  return body_or_semicolon<CalcBodyElement>(input, BodyKindId::Calc, parse_calc_action_body_element);
}

BodyResult<ViewDefinitionBodyElement> parse_view_definition_body(const ParseInput& input) {
  return body_or_semicolon<ViewDefinitionBodyElement>(input, BodyKindId::ViewDefinition,
                                                      parse_view_definition_body_element);
}

BodyResult<RenderingDefinitionBodyElement> parse_rendering_definition_body(const ParseInput& input) {
  return body_or_semicolon<RenderingDefinitionBodyElement>(input, BodyKindId::RenderingDefinition,
                                                           parse_rendering_definition_body_element);
}

BodyResult<ConstraintBodyElement> parse_constraint_body(const ParseInput& input) {
  return body_or_semicolon<ConstraintBodyElement>(input, BodyKindId::Constraint, parse_constraint_body_element);
}

BodyResult<RenderingUsageBodyElement> parse_rendering_usage_body(const ParseInput& input) {
  return body_or_semicolon<RenderingUsageBodyElement>(input, BodyKindId::RenderingUsage,
                                                      parse_rendering_usage_body_element);
}

BodyResult<StateBodyElement> parse_state_body(const ParseInput& input) {
  return body_or_semicolon<StateBodyElement>(input, BodyKindId::State, parse_state_body_element);
}

BodyResult<ActionBodyElement> parse_action_body(const ParseInput& input) {
  return parse_guarded_brace_body<ActionBodyElement>(input, body_kind(BodyKindId::Action), parse_action_body_element);
}

BodyResult<ActionBodyElement> parse_action_body_or_semicolon(const ParseInput& input) {
  return body_or_semicolon<ActionBodyElement>(input, BodyKindId::Action, parse_action_body_element);
}

BodyResult<FirstMergeBodyElement> parse_first_merge_body(const ParseInput& input) {
  return body_or_semicolon<FirstMergeBodyElement>(input, BodyKindId::FirstMerge, parse_first_merge_body_element);
}

BodyResult<ActionBodyElementB> parse_action_body_b(const ParseInput& input) {
  return body_or_semicolon<ActionBodyElementB>(input, BodyKindId::Action, parse_action_body_element_b);
}

BodyResult<PortBodyElement> parse_port_body(const ParseInput& input) {
  return body_or_semicolon<PortBodyElement>(input, BodyKindId::Port, parse_port_body_element);
}

BodyResult<PartDefinitionBodyElement> parse_part_definition_body(const ParseInput& input) {
  return body_or_semicolon<PartDefinitionBodyElement>(input, BodyKindId::PartDefinition,
                                                      parse_part_definition_body_element);
}

BodyResult<PortDefinitionBodyElement> parse_port_definition_body(const ParseInput& input) {
  return body_or_semicolon<PortDefinitionBodyElement>(input, BodyKindId::PortDefinition,
                                                      parse_port_definition_body_element);
}

BodyResult<MetadataBodyElement> parse_metadata_body(const ParseInput& input) {
  return parse_body_or_semicolon_of<MetadataBodyElement>(
      input, body_kind(BodyKindId::MetadataStrict), parse_metadata_body_element,
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        return recover_metadata_body_element(start, end);
      });
}

BodyResult<AttributeBodyElement> parse_metadata_body_b(const ParseInput& input) {
  return body_or_semicolon<AttributeBodyElement>(input, BodyKindId::MetadataSecond, parse_metadata_body_element_b);
}

BodyResult<AttributeBodyElement> parse_attribute_body(const ParseInput& input) {
  return body_or_semicolon<AttributeBodyElement>(input, BodyKindId::Attribute, parse_attribute_body_element);
}

BodyResult<PartUsageBodyElement> parse_ref_usage_body(const ParseInput& input) {
  return body_or_semicolon<PartUsageBodyElement>(input, BodyKindId::RefUsage, parse_part_usage_body_element);
}

BodyResult<PartUsageBodyElement> parse_part_usage_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  structure::log_part_usage_body_start(at);
  auto body = body_or_semicolon<PartUsageBodyElement>(at, BodyKindId::PartUsage, parse_part_usage_body_element);
  if (!body.ok()) {
    structure::log_part_usage_body_failed(at);
  } else if (body.value().is_braced()) {
    structure::log_part_usage_body_braced(body.value().members.size());
  }
  return body;
}

BodyResult<DefinitionBodyElement> parse_body_or_semicolon(const ParseInput& input, BodyKindId kind) {
  return body_or_semicolon<DefinitionBodyElement>(input, kind, definition_body_member);
}

BodyResult<DefinitionBodyElement> parse_occurrence_body(const ParseInput& input) {
  if (!input.starts_with('{')) return mismatch(input, ParseFailureKind::Literal);
  return parse_brace_body<DefinitionBodyElement>(input, body_kind(BodyKindId::Occurrence), definition_body_member);
}

BodyResult<EnumerationBodyElement> parse_enumeration_body(const ParseInput& input) {
  return body_or_semicolon<EnumerationBodyElement>(input, BodyKindId::Enumeration, parse_enumeration_body_element);
}

BodyResult<InterfaceDefinitionBodyElement> parse_interface_definition_body(const ParseInput& input) {
  return parse_body_or_semicolon_of<InterfaceDefinitionBodyElement>(
      input, body_kind(BodyKindId::InterfaceDefinition), parse_interface_definition_body_element,
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        return recover_interface_definition_body_element(start, end);
      });
}

BodyResult<ConnectionDefinitionBodyElement> parse_connection_definition_body(const ParseInput& input) {
  return body_or_semicolon<ConnectionDefinitionBodyElement>(input, BodyKindId::ConnectionDefinition,
                                                            parse_connection_definition_body_element);
}

BodyResult<InterfaceUsageBodyElement> parse_interface_usage_body(const ParseInput& input) {
  return parse_body_or_semicolon_of<InterfaceUsageBodyElement>(
      input, body_kind(BodyKindId::InterfaceUsage), parse_interface_usage_body_element,
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        return recover_interface_usage_body_element(start, end);
      });
}

}  // namespace velmar::sysml_parser
