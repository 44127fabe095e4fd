// The walk of requirement, case, view, rendering and metadata body nodes.

#include "walk_impl.hpp"

namespace velmar::sysml_parser {

using namespace walk_detail;

namespace walk_detail {
namespace {

// Both parameters are deduced, so U may be a const or a mutable declaration and one body serves
// either. The members reach the walker in a fixed order, with the trailing clauses after the body.
// A new member that holds a span needs its own call here, because leaving it out compiles and the
// walk just passes over it.
template <class W, class U>
void walk_requirement_usage(W& w, U& d) {
  walk_visibility(w, d.visibility);
  if (d.direction) w.span(d.direction->span);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  walk_specialization_part(w, d.specialization);
  walk_value(w, d.value);
  walk_body(w, d.body);
  // The clause group has a span of its own, handed over before the relationships in its payload.
  // An absent group adds nothing.
  if (d.trailing_clauses) {
    w.span(d.trailing_clauses->span);
    walk_relationship_set(w, d.trailing_clauses->payload);
  }
}

}  // namespace
}  // namespace walk_detail

// ---- requirements ----

VELMAR_WALK_HEADER_AND_BODY(RequirementDefinitionDecl)

VELMAR_WALK(RequirementUsageDecl) { walk_requirement_usage(w, d); }

VELMAR_WALK(ConcernUsageDecl) {
  walk_visibility(w, d.visibility);
  walk_identification_name_first(w, d.identification);
  walk_specialization_part(w, d.specialization);
  walk_body(w, d.body);
}

VELMAR_WALK(FrameConcernDecl) {
  walk_identification(w, d.identification);
  walk_specialization_part(w, d.specialization);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(SubjectMemberDecl) {
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_specialization_part(w, d.specialization);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

// Nothing inside this node is handed to the walker, so a member added with a span or a child would
// need a call here.
VELMAR_WALK(BareSubjectDecl) {}

VELMAR_WALK(ParameterMemberDecl) {
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  walk_body(w, d.body);
}

// The body goes through the optional form of the helper, unlike the parameter walk above, which
// passes its body straight to walk_body.
VELMAR_WALK(StakeholderMemberDecl) {
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  walk_optional_body(w, d.body);
}

VELMAR_WALK(PurposeMemberDecl) {}

VELMAR_WALK(RequirementConstraintDecl) {
  walk_name(w, d.name);
  walk_relationship_entries(w, d.relationships);
  walk_prefix_metadata(w, d.metadata);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(SatisfyRequirementDecl) {
  walk_visibility(w, d.visibility);
  visit_child(w, d.prefix);
  walk_optional_span(w, d.assert_keyword);
  walk_optional_span(w, d.not_keyword);
  w.span(d.satisfy_keyword);
  // get_if yields null when the target holds another alternative. The span, keyword and names are
  // then skipped, while the specialization, value, by clause and body below are walked in either
  // case.
  if (auto* declaration = std::get_if<Node<SatisfyDeclaration>>(&d.target)) {
    w.span(declaration->span);
    w.span(declaration->payload.requirement_keyword);
    walk_name(w, declaration->payload.short_name);
    walk_name(w, declaration->payload.name);
  }
  walk_specialization_part(w, d.specialization);
  walk_value(w, d.value);
  // The span of the whole clause goes first, then that of the keyword inside it.
  if (d.by_clause) {
    w.span(d.by_clause->span);
    w.span(d.by_clause->payload.by_keyword);
  }
  walk_body(w, d.body);
}

// The nested usage is optional and is tested before it is dereferenced. Without one, the body is
// still walked.
VELMAR_WALK(VerifyRequirementDecl) {
  if (d.requirement_usage) visit_child(w, *d.requirement_usage);
  walk_optional_body(w, d.body);
}

// ---- cases ----

VELMAR_WALK(ActorMemberDecl) { walk_identification(w, d.identification); }

VELMAR_WALK(ActorUsageDecl) {
  walk_visibility(w, d.visibility);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_relationship(w, d.redefines);
  walk_multiplicity(w, d.multiplicity);
  walk_value(w, d.value);
}

VELMAR_WALK(IncludeUseCaseDecl) {
  walk_optional_span(w, d.use_case_keywords);
  if (d.declaration) visit_child(w, *d.declaration);
  walk_multiplicity(w, d.multiplicity);
  walk_body(w, d.body);
}

VELMAR_WALK(ObjectiveRequirementDecl) {
  walk_visibility(w, d.visibility);
  visit_child(w, d.requirement);
}

// The body is a spanned node here, so it takes two steps: its span is handed over, then its
// payload goes to walk_body.
VELMAR_WALK(RefCaseRedefinitionDecl) {
  w.span(d.body.span);
  walk_body(w, d.body.payload);
}

VELMAR_WALK(ReturnParameterDecl) {
  walk_name(w, d.name);
  walk_relationship(w, d.redefines);
  walk_value(w, d.value);
  walk_multiplicity(w, d.multiplicity);
}

// The name goes before the short name, the reverse of the usage walks above, so a walker that
// depends on arrival order sees them swapped.
VELMAR_WALK(ReturnMemberDecl) {
  walk_name(w, d.name);
  walk_name(w, d.short_name);
  walk_multiplicity(w, d.multiplicity);
  w.span(d.body.span);
  walk_body(w, d.body.payload);
}

VELMAR_WALK(ExpressionMemberDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_expression(w, d.expression);
}

// This node adds no span of its own at this point; the nested include is reached through
// visit_child.
VELMAR_WALK(ThenIncludeDecl) { visit_child(w, d.include); }

VELMAR_WALK(ThenUseCaseDecl) { visit_child(w, d.usage); }

// ---- views and renderings ----

VELMAR_WALK_HEADER_AND_BODY(ViewDefinitionDecl)

VELMAR_WALK(ViewUsageDecl) {
  walk_visibility(w, d.visibility);
  visit_child(w, d.prefix);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_specialization_part(w, d.specialization);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK_HEADER_AND_BODY(RenderingDefinitionDecl)

VELMAR_WALK(ExposeDecl) {
  // The target's span is handed over as one piece, before the suffix and the filters are walked
  // separately.
  w.span(d.target_span);
  walk_import_target(w, d.suffix);
  walk_filters(w, d.filters);
  walk_body(w, d.body);
}

// ---- definitions with an attribute body, metadata body members ----

VELMAR_WALK_HEADER_AND_BODY(IndividualDefinitionDecl)

VELMAR_WALK(RefRedefinitionMemberDecl) {
  // Only the specialization is conditional here; the value and body helpers are called whether or
  // not it is present.
  if (d.specialization) visit_child(w, *d.specialization);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

// ---- body enumerations ----

VELMAR_WALK_MEMBER(ReturnRefBodyElement)
VELMAR_WALK_MEMBER(UseCaseBodyElement)
VELMAR_WALK_MEMBER(RequirementBodyElement)
VELMAR_WALK_MEMBER(ViewBodyElement)
VELMAR_WALK_MEMBER(ViewDefinitionBodyElement)
VELMAR_WALK_MEMBER(RenderingDefinitionBodyElement)
VELMAR_WALK_MEMBER(RenderingUsageBodyElement)

}  // namespace velmar::sysml_parser
