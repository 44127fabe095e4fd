#pragma once

// The rules of the requirements grammar that the package member dispatch and
// the declaration bodies call (grammar/bodies.hpp runs the member rules).

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<RequirementDefinitionDecl>> parse_requirement_definition(const ParseInput& input);
ParseResult<Node<RequirementUsageDecl>> requirement_usage_as_member(const ParseInput& input);
ParseResult<Node<SatisfyRequirementDecl>> parse_satisfy_requirement(const ParseInput& input);
ParseResult<Node<ConcernUsageDecl>> parse_concern_usage(const ParseInput& input);
ParseResult<Node<ActorMemberDecl>> parse_actor_member(const ParseInput& input);
/// "use case def".
ParseResult<Node<CaseDefinitionDecl>> parse_use_case_definition(const ParseInput& input);
/// "use case" usage.
ParseResult<Node<CaseUsageDecl>> use_case_usage_as_member(const ParseInput& input);
/// Under rollback.
ParseResult<Node<IncludeUseCaseDecl>> include_use_case_as_member(const ParseInput& input);
ParseResult<Node<ViewDefinitionDecl>> parse_view_definition(const ParseInput& input);
/// "viewpoint def".
ParseResult<Node<RequirementDefinitionDecl>> parse_viewpoint_definition(const ParseInput& input);
ParseResult<Node<RenderingDefinitionDecl>> parse_rendering_definition(const ParseInput& input);
ParseResult<Node<ViewUsageDecl>> parse_view_usage(const ParseInput& input);
ParseResult<Node<ExposeDecl>> parse_expose_member(const ParseInput& input);
/// An attribute definition.
ParseResult<Node<AttributeDefinitionDecl>> parse_attribute_declaration(const ParseInput& input);
/// An attribute usage.
ParseResult<Node<AttributeUsageDecl>> attribute_usage_as_member(const ParseInput& input);
ParseResult<Node<OccurrenceUsageDecl>> occurrence_usage_as_member(const ParseInput& input);
/// "allocation def".
ParseResult<Node<DefinitionDecl>> parse_allocation_definition(const ParseInput& input);
ParseResult<Node<AllocationUsageDecl>> parse_allocation_usage(const ParseInput& input);
/// "allocate" source "to" target.
ParseResult<Node<AllocationUsageDecl>> parse_allocate_member(const ParseInput& input);
/// The keyword-less typed feature member (`try_typed_feature_member`).
ParseResult<Node<FeatureDirectionMemberDecl>> feature_direction_as_member(const ParseInput& input);

// Requirements.
/// `[visibility] [abstract] [variation] requirement <tail>`.
ParseResult<Node<RequirementUsageDecl>> parse_requirement_usage(const ParseInput& input);
/// Everything of a requirement usage after its keyword: "abstract" words,
/// short name, name, multiplicity, specialization part, value, body and the
/// clauses written after a braced body. `abstract_before` is the caller's
/// "abstract" flag. The payload has no visibility, `prefix_form` 1.
ParseResult<RequirementUsageDecl> parse_requirement_tail(const ParseInput& input, bool abstract_before);
/// "assume" or "require" and blanks, then a constraint reference, a
/// declared constraint or a constraint body.
ParseResult<Node<RequirementConstraintDecl>> parse_assume_require_constraint(const ParseInput& input);
/// "subject" ";" (no declaration).
ParseResult<Node<BareSubjectDecl>> parse_bare_subject_member(const ParseInput& input);
/// `subject [<short>] [name] <specialization part> [value] (body | ;)`; a
/// member that declares nothing is a mismatch.
ParseResult<Node<SubjectMemberDecl>> parse_subject_member(const ParseInput& input);
/// The whole word "subject", then `parse_subject_member` under rollback.
ParseResult<Node<SubjectMemberDecl>> subject_member_as_member(const ParseInput& input);
/// `actor [<short>] [name] : Type [multiplicity] (body | ;)`.
ParseResult<Node<ParameterMemberDecl>> parse_actor_parameter_member(const ParseInput& input);
/// The three stakeholder forms: `stakeholder :>> s;`, `stakeholder s : S
/// ...` and `stakeholder s;`.
ParseResult<Node<StakeholderMemberDecl>> try_stakeholder_member(const ParseInput& input);
/// The whole word "purpose", then `purpose <name> ;` under rollback.
ParseResult<Node<PurposeMemberDecl>> purpose_member_as_member(const ParseInput& input);
/// `frame [concern] <identification> <specialization part> [value] (body | ;)`.
ParseResult<Node<FrameConcernDecl>> parse_frame_concern_member(const ParseInput& input);
/// When "satisfy" follows the prefixes, `parse_satisfy_requirement` under
/// rollback; otherwise a mismatch at the input.
ParseResult<Node<SatisfyRequirementDecl>> try_satisfy_member(const ParseInput& input);
/// `verify requirement <tail>` or `verify <reference> [:>> <name>] ;`.
ParseResult<Node<VerifyRequirementDecl>> parse_verify_requirement(const ParseInput& input);
/// The whole word "verify" first, then `parse_verify_requirement` under
/// rollback; otherwise a mismatch at the input.
ParseResult<Node<VerifyRequirementDecl>> try_verify_member(const ParseInput& input);

// Cases.
/// `[visibility] [abstract | variation] use case <identification>
/// <specialization part> (use case body | ;)`.
ParseResult<Node<CaseUsageDecl>> parse_use_case_usage(const ParseInput& input);
/// `include (use case <declaration> | <reference> [multiplicity]) (use
/// case body | ;)`.
ParseResult<Node<IncludeUseCaseDecl>> parse_include_use_case(const ParseInput& input);
/// The actor member of case bodies.
ParseResult<Node<ActorUsageDecl>> parse_actor_usage(const ParseInput& input);
/// `[visibility] objective <requirement usage tail>`.
ParseResult<Node<ObjectiveRequirementDecl>> parse_objective_requirement_member(const ParseInput& input);
/// `ref :>> <name> (use case body | ;)`.
ParseResult<Node<RefCaseRedefinitionDecl>> parse_ref_case_redefinition(const ParseInput& input);
/// The return parameter (`return [attribute | part] name : T ... ;`); a
/// mismatch for "return ref".
ParseResult<Node<ReturnParameterDecl>> parse_return_parameter(const ParseInput& input);
/// `return ref <identification> [multiplicity] (return reference body | ;)`.
ParseResult<Node<ReturnMemberDecl>> parse_return_member(const ParseInput& input);

// Views.
/// When "view" follows the prefixes, `parse_view_usage` under rollback;
/// otherwise a mismatch at the input.
ParseResult<Node<ViewUsageDecl>> try_view_usage(const ParseInput& input);

// Metadata.
/// `[ref] [:>> | redefines] <feature> [value] (strict metadata body | ;)`.
ParseResult<Node<RefRedefinitionMemberDecl>> parse_ref_redefinition_member(const ParseInput& input);

// Occurrences, successions, allocations and the shared member adapters.
/// When an occurrence usage can start here (prefix words, "event",
/// "occurrence", "individual", "snapshot", "timeslice"), the occurrence
/// usage under rollback; otherwise a mismatch at the input.
ParseResult<Node<OccurrenceUsageDecl>> try_occurrence_usage(const ParseInput& input);
ParseResult<Node<OccurrenceUsageDecl>> parse_occurrence_usage(const ParseInput& input);
/// ";" or the braced occurrence body (through the stack guard).
ParseResult<DeclarationBody<DefinitionBodyElement>> parse_occurrence_usage_body(const ParseInput& input);
/// "succession" after the prefixes, or the word "first": the succession
/// usage under rollback; otherwise a mismatch at the input.
ParseResult<Node<SuccessionUsageDecl>> try_succession_usage_member(const ParseInput& input);
ParseResult<Node<SuccessionUsageDecl>> parse_succession_usage_member(const ParseInput& input);
/// A "verify" requirement member, under rollback.
ParseResult<Node<VerifyRequirementDecl>> verify_requirement_as_member(const ParseInput& input);
/// An optional visibility, then a feature member written with ":>", ":>>"
/// or "redefines".
ParseResult<Node<AttributeUsageDecl>> parse_visible_feature_member(const ParseInput& input);
/// A feature member closed by ";" or written with ":" (the attribute-style
/// typed feature).
ParseResult<Node<FeatureMemberDecl>> parse_terminated_feature(const ParseInput& input);
/// A feature member.
ParseResult<Node<AttributeUsageDecl>> feature_member_as_member(const ParseInput& input);
/// The directed feature member of definition bodies.
ParseResult<Node<TypedFeatureDecl>> parse_feature_member_b(const ParseInput& input);
/// A direction keyword followed by an attribute usage.
ParseResult<Node<AttributeUsageDecl>> parse_directed_attribute_usage(const ParseInput& input);

// Member rules of bodies.
ParseResult<Node<ReturnRefBodyElement>> parse_return_ref_body_element(const ParseInput& input);
ParseResult<Node<UseCaseBodyElement>> parse_use_case_body_element(const ParseInput& input);
ParseResult<Node<RequirementBodyElement>> parse_requirement_body_element(const ParseInput& input);
/// A member of a framed concern's body: a requirement body member or a
/// member of a calculation body.
ParseResult<Node<RequirementBodyElement>> parse_framed_concern_body_element(const ParseInput& input);
/// A member of the body of an assume or require member that names its
/// constraint: a constraint body member, or a subject, actor, stakeholder,
/// frame or verify member of a requirement body.
ParseResult<Node<ConstraintBodyElement>> parse_requirement_constraint_body_element(const ParseInput& input);
ParseResult<Node<ViewBodyElement>> parse_view_body_element(const ParseInput& input);
ParseResult<Node<ViewDefinitionBodyElement>> parse_view_definition_body_element(const ParseInput& input);
ParseResult<Node<RenderingDefinitionBodyElement>> parse_rendering_definition_body_element(const ParseInput& input);
ParseResult<Node<RenderingUsageBodyElement>> parse_rendering_usage_body_element(const ParseInput& input);
/// One member of the strict metadata body.
ParseResult<Node<MetadataBodyElement>> parse_metadata_body_element(const ParseInput& input);
/// One member of the second metadata body.
ParseResult<Node<AttributeBodyElement>> parse_metadata_body_element_b(const ParseInput& input);
ParseResult<Node<AttributeBodyElement>> parse_attribute_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
