// The walk of attributes, keyword-less feature members, occurrences,
// successions, part and port definitions, dependencies, states and actions.

#include "walk_impl.hpp"

namespace velmar::sysml_parser {

using namespace walk_detail;

namespace walk_detail {
namespace {

// Joins several lambdas into one callable for std::visit. The using declaration brings all their
// call operators into a single overload set, so the held type picks the lambda. With no generic
// fallback in the set, an alternative without a matching lambda is a compile error rather than a
// silently skipped node.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets the call sites write Overloaded{...} with no template arguments, which is needed because
// lambda types cannot be spelled.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// For declarations that keep the multiplicity and its properties together in one part. Others in
// this file hold them as two fields and call the two helpers directly.
template <class W, class P>
void walk_multiplicity_part(W& w, P& part) {
  walk_multiplicity(w, part.multiplicity);
  walk_multiplicity_properties(w, part.properties);
}

// Serves both optional and plain name nodes, so callers need not know which one a field is. Just
// the node's span is reported, and an unset optional reports nothing.
template <class W, class N>
void walk_name_node(W& w, N& name) {
  // Decided at compile time by whether the type has has_value(). The branch not taken is never
  // instantiated, which matters because a plain node has no operator-> to compile.
  if constexpr (requires { name.has_value(); }) {
    if (name) w.span(name->span);
  } else {
    w.span(name.span);
  }
}

// The kind is optional and contributes just its span. Definitions and usages of states share this
// step.
template <class W, class K>
void walk_state_kind(W& w, K& kind) {
  if (kind) w.span(kind->span);
}

// Tests the body before passing it on, since walk_body is given the body itself and not the
// optional.
template <class W, class B>
void walk_optional_action_body(W& w, B& body) {
  if (body) walk_body(w, *body);
}

// Walks an accept, send or assign form, each from its keyword to its optional body. It is shared
// by state subactions and transition effects, so a change in order here shows in both.
template <class W, class F>
void walk_action_form(W& w, F& form) {
  std::visit(Overloaded{
                 [&](In<W, AcceptForm>& f) {
                   // In<W, ...> lets one lambda serve both walks: the variant is const when
                   // reading and mutable when mutating, and the parameter has to bind to either.
                   w.span(f.keyword);
                   if (f.parameter) walk_accept_parameter_part(w, *f.parameter);
                   // The parameter part and the payload are separate fields, and both are walked
                   // when the parameter is set.
                   walk_expression(w, f.payload);
                   walk_optional_expression(w, f.via);
                   walk_optional_action_body(w, f.body);
                 },
                 [&](In<W, SendForm>& f) {
                   w.span(f.keyword);
                   walk_expression(w, f.payload);
                   walk_optional_expression(w, f.via);
                   // The receiver after "to" exists in the send form alone and follows "via".
                   walk_optional_expression(w, f.to);
                   walk_optional_action_body(w, f.body);
                 },
                 [&](In<W, AssignForm>& f) {
                   w.span(f.keyword);
                   walk_expression(w, f.target);
                   walk_expression(w, f.value);
                   walk_optional_action_body(w, f.body);
                 },
             },
             form.value);
}

// Covers the three shapes of a subaction's action. The empty NoAction lambda is needed, because
// std::visit must find an overload for that alternative even though it has nothing to report.
template <class W, class A>
void walk_subaction_action(W& w, A& action) {
  std::visit(Overloaded{
                 [&](In<W, Box<PerformedActionTail>>& tail) { walk_performed_action_tail(w, *tail); },
                 [&](In<W, NoAction>&) {},
                 [&](In<W, PerformedForm>& form) {
                   // The usage is optional, but the form after it is dereferenced without a test,
                   // so a PerformedForm must have its form set.
                   if (form.action_usage) visit_child(w, **form.action_usage);
                   walk_action_form(w, *form.form);
                 },
             },
             action.value);
}

// The prefix is always visited, the header only when present. The for loop, assignment, terminate
// and if actions begin this way, and so does each else-if branch.
template <class W, class H>
void walk_prefixed_action_header(W& w, H& header) {
  visit_child(w, header.prefix);
  if (header.header) visit_child(w, *header.header);
}

// Shared by both loop declarations. The body may have a header of its own, which is visited before
// the elements inside.
template <class W, class L>
void walk_action_loop_body(W& w, L& loop) {
  if (loop.header) visit_child(w, *loop.header);
  walk_body(w, loop.body);
}

// Reports the span of the whole payload before its parts. Action usages and accept actions both
// store their accept payload in this shape.
template <class W, class P>
void walk_accept_payload(W& w, P& payload) {
  w.span(payload.span);
  walk_accept_parameter_part(w, payload.payload);
}

}  // namespace
}  // namespace walk_detail

// ---- attributes, feature members, occurrences, successions, part and
// port definitions, dependencies ----

VELMAR_WALK(AttributeDefinitionDecl) {
  walk_visibility(w, d.visibility);
  if (d.definition_prefix) w.span(d.definition_prefix->span);
  walk_identification(w, d.identification);
  walk_typing(w, d.specialization);
  walk_multiplicity_part(w, d.multiplicity);
  walk_value(w, d.value);
  walk_body(w, d.body);
  // The ignored clause is walked last, after the body, and the kind tells the helper which
  // declaration it came from.
  walk_ignored_clause(w, d.ignored_clause, IgnoredClauseKind::AttributeDefinition);
}

VELMAR_WALK(AttributeUsageDecl) {
  walk_visibility(w, d.visibility);
  walk_name(w, d.short_name);
  walk_name(w, d.declared_form.name);
  // The targets belong to the declared form together with the name, apart from the relationship
  // set walked further down.
  walk_relationship(w, d.declared_form.targets);
  walk_multiplicity_part(w, d.multiplicity);
  walk_typing(w, d.typing);
  walk_relationship_set(w, d.relationships);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(FeatureMemberDecl) {
  w.span(d.visibility.span);
  walk_basic_prefix(w, d.prefix);
  walk_identification(w, d.identification);
  walk_specialization_part(w, d.specialization);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(OccurrenceUsageDecl) {
  // A leading "then" is reported ahead of the visibility.
  walk_optional_span(w, d.then_keyword);
  walk_visibility(w, d.visibility);
  visit_child(w, d.prefix);
  walk_optional_span(w, d.event_keyword);
  walk_optional_span(w, d.occurrence_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_typing(w, d.typing);
  walk_relationship_set(w, d.relationships);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(SuccessionUsageDecl) {
  walk_visibility(w, d.visibility);
  walk_optional_span(w, d.succession_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  // Up to three multiplicities occur here. The first is the succession's own, and each of the
  // other two is walked just before the end it applies to.
  walk_multiplicity(w, d.source_multiplicity);
  walk_name_node(w, d.source_end);
  walk_multiplicity(w, d.target_multiplicity);
  walk_name_node(w, d.target_end);
  walk_body(w, d.body);
}

VELMAR_WALK_HEADER_AND_BODY(PartDefinitionDecl)

VELMAR_WALK(PortDefinitionDecl) {
  walk_member_prefix(w, d.member_prefix);
  // Whether abstract_span is reported depends on abstract_or_variation, as the span itself cannot
  // say that no keyword was written.
  if (d.abstract_or_variation) w.span(d.abstract_span);
  walk_prefix_metadata(w, d.prefix_metadata);
  walk_identification(w, d.identification);
  walk_specialization_list(w, d.specialization);
  walk_body(w, d.body);
}

VELMAR_WALK(DependencyDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_prefix_metadata(w, d.prefix_metadata);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_body(w, d.body);
}

VELMAR_WALK(AllocationUsageDecl) {
  w.span(d.visibility.span);
  walk_optional_span(w, d.abstract_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_specialization_part(w, d.specialization);
  // The end list and the source and target pair are separate fields. Whichever of them are filled
  // get visited, the list first, and an allocation with none of them goes straight to its body.
  for (auto& end : d.ends) visit_child(w, end);
  if (d.source_end) visit_child(w, *d.source_end);
  if (d.target_end) visit_child(w, *d.target_end);
  walk_body(w, d.body);
}

// ---- states ----

VELMAR_WALK(StateDefinitionDecl) {
  walk_header(w, d.header);
  // The kind is reported after the whole header and before the body.
  walk_state_kind(w, d.state_kind);
  walk_body(w, d.body);
}

VELMAR_WALK(StateUsageDecl) {
  walk_optional_span(w, d.then_keyword);
  walk_visibility(w, d.visibility);
  if (d.direction) w.span(d.direction->span);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  // Each kind of relationship has its own field, so they are reported grouped by kind in this
  // fixed order, whatever order the source text used.
  walk_subsetting(w, d.subsetting);
  walk_relationship(w, d.redefinition);
  walk_relationship(w, d.references);
  walk_relationship(w, d.crosses);
  walk_relationship(w, d.intersects);
  walk_typing(w, d.typing);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_state_kind(w, d.state_kind);
  walk_body(w, d.body);
}

VELMAR_WALK(StateSubactionDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_subaction_action(w, d.action);
  walk_body(w, d.body);
}

VELMAR_WALK(StateTransitionDecl) {
  w.span(d.visibility.span);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_specialization_part(w, d.specialization);
  // The source may be absent, so it takes the optional helper, while the target further down takes
  // the plain one.
  walk_optional_expression(w, d.source);
  // The first dereference opens the optional and the second the box inside. Just the optional is
  // tested, so a trigger that is set must hold a part.
  if (d.trigger) walk_accept_parameter_part(w, **d.trigger);
  walk_optional_expression(w, d.guard);
  // Without an effect the walk goes from the guard directly to the target. Otherwise one of four
  // shapes is walked: a named action, an action form, a bare expression or a subaction.
  if (d.effect) {
    std::visit(Overloaded{
                   [&](In<W, PerformedActionEffect>& effect) {
                     walk_name(w, effect.name);
                     walk_optional_action_body(w, effect.body);
                   },
                   [&](In<W, Box<ActionFormDecl>>& form) { walk_action_form(w, *form); },
                   [&](In<W, ExprBox>& expression) { walk_expression(w, expression); },
                   [&](In<W, SubactionEffect>& effect) {
                     // Uses the same helper as a state's subactions, so the NoAction case may turn
                     // up here too and then adds nothing before the body.
                     walk_subaction_action(w, effect.action);
                     walk_optional_action_body(w, effect.body);
                   },
               },
               d.effect->value);
  }
  walk_multiplicity(w, d.target_multiplicity);
  // The multiplicity and the name of the target end precede the target expression itself.
  walk_name(w, d.target_end_name);
  walk_expression(w, d.target);
  walk_body(w, d.body);
}

// ---- actions ----

VELMAR_WALK_HEADER_AND_BODY(ActionDefinitionDecl)

VELMAR_WALK(ActionUsageDecl) {
  w.span(d.visibility.span);
  if (d.abstract_or_variation) w.span(d.abstract_or_variation->span);
  walk_optional_span(w, d.ref_keyword);
  walk_optional_span(w, d.individual_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_relationship_set(w, d.relationships);
  walk_typing(w, d.typing);
  // Reported in addition to whatever walk_typing reports for the typing.
  walk_optional_span(w, d.typing_span);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_value(w, d.value);
  // Keyword and payload are independent optionals, so neither is taken as proof of the other. The
  // send part below is handled the same way.
  walk_optional_span(w, d.accept_keyword);
  if (d.accept) walk_accept_payload(w, *d.accept);
  walk_optional_span(w, d.send_keyword);
  if (d.send_payload) {
    // A declared payload gives the node's span, then the name, then the type's span. Anything else
    // must be an expression, because std::get throws if the variant holds a third type.
    if (auto* declaration = std::get_if<Node<PayloadDeclaration>>(&d.send_payload->value)) {
      w.span(declaration->span);
      walk_name(w, declaration->payload.name);
      w.span(declaration->payload.type.span);
    } else {
      walk_expression(w, std::get<ExprBox>(d.send_payload->value));
    }
  }
  walk_optional_expression(w, d.send_via);
  walk_optional_expression(w, d.send_to);
  if (d.body) walk_body(w, *d.body);
}

VELMAR_WALK(ActionParameterDecl) {
  w.span(d.visibility.span);
  w.span(d.direction.span);
  walk_optional_span(w, d.attribute_keyword);
  walk_optional_span(w, d.action_keyword);
  walk_optional_span(w, d.ref_keyword);
  walk_optional_span(w, d.var_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_relationship(w, d.subsets);
  walk_name_node(w, d.type);
  walk_relationship(w, d.redefines);
  walk_value(w, d.value);
  // Body and semicolon are tested separately, so the walk does not assume that one rules out the
  // other.
  if (d.body) walk_body(w, *d.body);
  walk_optional_span(w, d.semicolon);
}

VELMAR_WALK(ControlNodeDecl) {
  visit_child(w, d.prefix);
  w.span(d.keyword);
  // The name of a control node is stored as an expression and goes through the expression helper,
  // not through walk_name.
  walk_optional_expression(w, d.name);
  if (d.declaration) visit_child(w, *d.declaration);
  walk_body(w, d.body);
}

VELMAR_WALK(LoopActionDecl) {
  auto& loop = d;
  walk_action_declaration_head(w, loop.head);
  // Both the optional and the box inside it are tested before the double dereference, so a loop
  // without a condition continues with its body.
  if (loop.condition && *loop.condition) visit_child(w, **loop.condition);
  walk_action_loop_body(w, loop.body);
  // The until clause is walked after the body. Its keyword span is reported even when the
  // condition is empty.
  if (loop.until) {
    w.span(loop.until->until_span);
    if (loop.until->condition) visit_child(w, *loop.until->condition);
  }
}

VELMAR_WALK(ForLoopActionDecl) {
  walk_prefixed_action_header(w, d.header);
  w.span(d.for_keyword);
  // The variable is visited as a child between the "for" and "in" spans, followed by the sequence
  // it runs over.
  visit_child(w, d.variable);
  w.span(d.in_span);
  walk_expression(w, d.sequence);
  walk_action_loop_body(w, d.body);
}

VELMAR_WALK(AssignmentActionDecl) {
  walk_optional_span(w, d.then_keyword);
  walk_prefixed_action_header(w, d.header);
  w.span(d.assign_keyword);
  walk_expression(w, d.target);
  walk_expression(w, d.value);
  // The semicolon span is reported whether or not a body follows, and before that body.
  w.span(d.semicolon);
  walk_optional_body(w, d.body);
}

VELMAR_WALK(TerminateActionDecl) {
  walk_optional_span(w, d.then_keyword);
  walk_prefixed_action_header(w, d.header);
  w.span(d.terminate_keyword);
  walk_optional_expression(w, d.target);
  w.span(d.semicolon);
  if (d.body) walk_body(w, *d.body);
}

VELMAR_WALK(FirstSuccessionDecl) {
  walk_optional_visibility(w, d.visibility);
  if (d.declaration) {
    // Keyword, names, typing and multiplicity belong to one optional declaration, so a succession
    // without it reports none of them and goes on to the "first" keyword.
    auto& declaration = *d.declaration;
    w.span(declaration.keyword);
    walk_name(w, declaration.short_name);
    walk_name(w, declaration.name);
    walk_name_node(w, declaration.typing);
    walk_multiplicity(w, declaration.multiplicity);
  }
  w.span(d.first_keyword);
  walk_multiplicity(w, d.source_multiplicity);
  walk_expression(w, d.source);
  // The keyword, the multiplicity and the target are each optional by themselves, and a missing
  // one does not stop the others from being reported.
  walk_optional_span(w, d.then_keyword);
  walk_multiplicity(w, d.target_multiplicity);
  walk_optional_expression(w, d.target);
  walk_body(w, d.body);
}

VELMAR_WALK(TransitionDecl) {
  if (d.declaration) {
    w.span(d.declaration->keyword);
    visit_child(w, d.declaration->specialization);
  }
  w.span(d.first_keyword);
  // The source contributes its span and nothing more, whereas the guard is walked as an expression
  // and the target as a child.
  w.span(d.source.span);
  w.span(d.if_span);
  walk_expression(w, d.guard);
  w.span(d.then_span);
  // The target is a box that may be empty, and dereferencing it without this test would be
  // undefined.
  if (d.target.get() != nullptr) visit_child(w, *d.target);
  walk_body(w, d.body);
}

VELMAR_WALK(SuccessionTarget) {
  walk_multiplicity(w, d.source_multiplicity);
  walk_optional_span(w, d.then_keyword);
  walk_optional_span(w, d.else_keyword);
  // One alternative is held at a time, and it is visited after the "then" or "else" keyword that
  // introduces it.
  std::visit([&](auto& alternative) { visit_child(w, alternative); }, d.value);
}

VELMAR_WALK(AcceptActionDecl) {
  w.span(d.accept_keyword);
  walk_accept_payload(w, d.payload);
  w.span(d.semicolon);
}

namespace walk_detail {
namespace {

// Walks what follows a condition or a final "else": an optional action, then either an action body
// or a succession target. The target's box is dereferenced without a test and so must not be
// empty.
template <class W, class P>
void walk_action_clause_part(W& w, P& part) {
  if (part.action) visit_child(w, *part.action);
  if (auto* body = std::get_if<ActionBody>(&part.form)) {
    walk_body(w, *body);
  } else {
    visit_child(w, *std::get<Box<Node<SuccessionTarget>>>(part.form));
  }
}

}  // namespace
}  // namespace walk_detail

VELMAR_WALK(IfActionDecl) {
  walk_prefixed_action_header(w, d.header);
  w.span(d.if_keyword);
  walk_expression(w, d.condition);
  // The first branch is a field of its own, while later ones sit in else_ifs. An action with two
  // else-if branches and a final else runs walk_action_clause_part four times: once here, twice in
  // the loop and once at the end.
  walk_action_clause_part(w, d.then_part);
  for (auto& branch : d.else_ifs) {
    w.span(branch.else_keyword);
    // Each else-if has a prefix and header of its own, placed between its "else" and its "if".
    walk_prefixed_action_header(w, branch.header);
    w.span(branch.if_keyword);
    walk_expression(w, branch.condition);
    walk_action_clause_part(w, branch.then_part);
  }
  // This is the "else" of the last part, since each else-if branch reports its own keyword in the
  // loop.
  walk_optional_span(w, d.else_keyword);
  if (d.else_part) walk_action_clause_part(w, *d.else_part);
}

}  // namespace velmar::sysml_parser
