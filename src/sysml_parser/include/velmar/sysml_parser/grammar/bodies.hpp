#pragma once

// The bodies of every declaration kind. Each is the generic brace body of
// its body kind (grammar/body_kinds.hpp) with the member rule of its
// grammar, read through the stack guard; unless said otherwise ";" stands
// in place of the braces.

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

template <class M>
using BodyResult = ParseResult<DeclarationBody<M>>;

BodyResult<ReturnRefBodyElement> parse_return_ref_body(const ParseInput& input);
/// The use case body of case, analysis, verification and use case
/// declarations.
BodyResult<UseCaseBodyElement> parse_case_body(const ParseInput& input);
BodyResult<RequirementBodyElement> parse_requirement_body(const ParseInput& input);
/// The body of a framed concern: a requirement body whose members may also
/// be those of a calculation body ("first a if c then b;", "return r;", a
/// result expression).
BodyResult<RequirementBodyElement> parse_framed_concern_body(const ParseInput& input);
BodyResult<ViewBodyElement> parse_view_body(const ParseInput& input);
/// Calc body of KerML features, classifiers, bindings and the like.
BodyResult<CalcBodyElement> parse_calc_body(const ParseInput& input);
/// Calc body whose members may end with a result expression.
BodyResult<CalcBodyElement> parse_calc_body_b(const ParseInput& input);
/// One member of a calc body whose members may end with a result expression
/// (the members of body expressions).
ParseResult<Node<CalcBodyElement>> parse_calc_body_member(const ParseInput& input);
/// Calc body of calc definitions and usages (action members included).
BodyResult<CalcBodyElement> parse_calc_action_body(const ParseInput& input);
BodyResult<ViewDefinitionBodyElement> parse_view_definition_body(const ParseInput& input);
BodyResult<RenderingDefinitionBodyElement> parse_rendering_definition_body(const ParseInput& input);
BodyResult<ConstraintBodyElement> parse_constraint_body(const ParseInput& input);
/// The body of an assume or require member that names its constraint: a
/// constraint body whose members may also be the subject, actor,
/// stakeholder, frame and verify members of a requirement body.
BodyResult<ConstraintBodyElement> parse_requirement_constraint_body(const ParseInput& input);
BodyResult<RenderingUsageBodyElement> parse_rendering_usage_body(const ParseInput& input);
BodyResult<StateBodyElement> parse_state_body(const ParseInput& input);
/// The first action body form, braces only (";" is a mismatch).
BodyResult<ActionBodyElement> parse_action_body(const ParseInput& input);
/// The first action body form, or ";".
BodyResult<ActionBodyElement> parse_action_body_or_semicolon(const ParseInput& input);
BodyResult<FirstMergeBodyElement> parse_first_merge_body(const ParseInput& input);
/// The body of action usages (second form).
BodyResult<ActionBodyElementB> parse_action_body_b(const ParseInput& input);
BodyResult<PortBodyElement> parse_port_body(const ParseInput& input);
BodyResult<PartDefinitionBodyElement> parse_part_definition_body(const ParseInput& input);
BodyResult<PortDefinitionBodyElement> parse_port_definition_body(const ParseInput& input);
/// The strict metadata body of metadata usages and metadata members.
BodyResult<MetadataBodyElement> parse_metadata_body(const ParseInput& input);
/// The second metadata body, of "#" members.
BodyResult<AttributeBodyElement> parse_metadata_body_b(const ParseInput& input);
BodyResult<AttributeBodyElement> parse_attribute_body(const ParseInput& input);
BodyResult<PartUsageBodyElement> parse_ref_usage_body(const ParseInput& input);
BodyResult<PartUsageBodyElement> parse_part_usage_body(const ParseInput& input);
/// A definition body: `kind` is `BodyKindId::Definition` or
/// `BodyKindId::OccurrenceDefinition` (it names the body in findings).
BodyResult<DefinitionBodyElement> parse_body_or_semicolon(const ParseInput& input, BodyKindId kind);
/// The definition body of a metadata definition.
BodyResult<DefinitionBodyElement> parse_metadata_definition_body(const ParseInput& input);
/// "{" at the input, then members read like definition body members; no
/// ";" form.
BodyResult<DefinitionBodyElement> parse_occurrence_body(const ParseInput& input);
BodyResult<EnumerationBodyElement> parse_enumeration_body(const ParseInput& input);
BodyResult<InterfaceDefinitionBodyElement> parse_interface_definition_body(const ParseInput& input);
BodyResult<ConnectionDefinitionBodyElement> parse_connection_definition_body(const ParseInput& input);
BodyResult<InterfaceUsageBodyElement> parse_interface_usage_body(const ParseInput& input);

/// The recovery steps of the bodies that refuse extended usages: the
/// standard recovered member, but a failed member that reads as an extended
/// usage gets "unexpected_keyword_in_scope".
Node<MetadataBodyElement> recover_metadata_body_element(const ParseInput& start, const ParseInput& end);
Node<InterfaceDefinitionBodyElement> recover_interface_definition_body_element(const ParseInput& start,
                                                                               const ParseInput& end);
Node<InterfaceUsageBodyElement> recover_interface_usage_body_element(const ParseInput& start, const ParseInput& end);

/// The recovery step of enumeration bodies: the standard recovered member,
/// but a member that begins with the keyword of a member of another kind
/// gets "unexpected_keyword_in_scope".
Node<EnumerationBodyElement> recover_enumeration_body_element(const ParseInput& start, const ParseInput& end);

}  // namespace velmar::sysml_parser
