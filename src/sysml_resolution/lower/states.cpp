// States: state definitions (their bodies), state usages, exhibited
// states, the `entry`, `do` and `exit` subactions, the initial state, and
// transitions with their source, target, implicit succession, parameter and
// reference, guard, trigger (an accept action with its payload parameters)
// and effect. State bodies are walked by `lower_state_body` (bodies.cpp).

#include "lower/construct.hpp"

namespace velmar::sysml_resolution::lower {
namespace states_impl {

// The context code handed to the helpers for skipped members, expressions and bodies. State
// usages, subactions and transitions use it too, not just definitions; the one exception is the
// unrepresented marker of an exhibited state, which goes under `site.scope.code`.
constexpr UnsupportedMemberContext kStateBody = UnsupportedMemberContext::StateDefinition;

// The mode marker written before a state body: `parallel` sets the flag;
// the other marker is not represented.
void lower_state_marker(LoweredModel& model, DocumentIdx document, ElementIdx state, UnsupportedMemberContext code,
                        const std::optional<sp::Node<sp::StateKindKeyword>>& marker) {
  // The marker edits the details row of an element that exists already, so callers create the
  // state first. A marker that is not represented does not stop lowering: it is noted at its own
  // span and the body is still walked.
  if (!marker) return;
  if (marker->payload.kind == sp::StateKind::Parallel) {
    model.tables.details.edit(state).is_parallel = true;
  } else {
    record_skipped_member(model, document, marker->span, code);
  }
}

// 0, 1 or 2 for an `entry`, `do` or `exit` subaction.
std::uint8_t subaction_index(const std::optional<ElementKind>& kind) {
  // An absent kind, or a kind other than these two, counts as `entry`. The subaction overload adds
  // the result to `EntryActionBinding` in both `ElementKind` and `ReferenceKind`, so the entry, do
  // and exit enumerators must stay consecutive, in that order, in both enums.
  if (kind == ElementKind::DoActionBinding) return 1;
  if (kind == ElementKind::ExitActionBinding) return 2;
  return 0;
}

// Whatever is not an accept or send form counts as an assignment. `lower_action_form` makes the
// same split and ends in `std::get<sp::AssignForm>`, which throws for another alternative, so a
// new form has to be added in both places.
ElementKind action_form_kind(const sp::ActionFormDecl& form) {
  if (std::holds_alternative<sp::AcceptForm>(form.value)) return ElementKind::AcceptAction;
  if (std::holds_alternative<sp::SendForm>(form.value)) return ElementKind::SendAction;
  return ElementKind::Assign;
}

// The payload of an accept or send form: its type when written, else the
// references of the payload expression (a plain name as an operand).
Status lower_form_payload(LoweredModel& model, DocumentIdx document, ElementIdx action, UnsupportedMemberContext code,
                          const sp::ExprBox& payload, const std::optional<sp::QualifiedNameRef>& type, bool accept) {
  // A written type wins: the payload expression is then not looked at. The reference kind is the
  // same for a send form as for an accept form.
  if (type) return record_named_reference(model, document, action, type->record, ReferenceKind::AcceptPayloadType);
  if (!payload) return Status::success();
  // In an accept form a bare name or a feature chain is recorded as one operand through its name
  // record. Other expressions, and the payload of a send form whatever its shape, go through the
  // general walk below.
  if (accept) {
    const sp::ExpressionNode& node = *payload;
    std::optional<std::uint32_t> record;
    if (const auto* name = node.payload.as<sp::expr::NameReference>()) record = name->name.record;
    if (const auto* chain = node.payload.as<sp::expr::FeatureChainReference>()) record = chain->name.record;
    if (record) return record_expression_operand(model, document, action, *record, 4);
  }
  return record_expression_references(model, document, action, code, *payload);
}

Status lower_optional_target(LoweredModel& model, DocumentIdx document, ElementIdx action,
                             UnsupportedMemberContext code, ReferenceKind kind, const std::optional<sp::ExprBox>& target) {
  // There are two ways to be empty: the optional has no value, or it holds a null box. Both
  // succeed and record nothing, so callers can pass a parsed field straight through.
  if (!target || !*target) return Status::success();
  return record_target_expression_reference(model, document, action, code, kind, **target);
}

// What an accept, send or assignment form adds to its action: payload,
// `via` and `to`, or target and value; then the form's own body.
Status lower_action_form(LoweredModel& model, DocumentIdx document, ElementIdx action, UnsupportedMemberContext code,
                         const sp::ActionFormDecl& form) {
  // Each branch below points this at the body of its own form, so it is set by the time it is
  // read. The body is walked once, at the end, after the references of the form have been
  // recorded.
  const std::optional<sp::ActionBody>* body = nullptr;
  if (const auto* accept = std::get_if<sp::AcceptForm>(&form.value)) {
    if (Status s = lower_form_payload(model, document, action, code, accept->payload, accept->payload_type, true);
        !s.ok()) {
      return s;
    }
    if (Status s = lower_optional_target(model, document, action, code, ReferenceKind::AcceptVia, accept->via);
        !s.ok()) {
      return s;
    }
    body = &accept->body;
  } else if (const auto* send = std::get_if<sp::SendForm>(&form.value)) {
    if (Status s = lower_form_payload(model, document, action, code, send->payload, send->payload_type, false);
        !s.ok()) {
      return s;
    }
    // The `via` of a send shares the reference kind of an accept's `via`. What separates them is
    // the element's kind and the `send_via` or `accept_via` byte set by `set_form_action_bytes`.
    if (Status s = lower_optional_target(model, document, action, code, ReferenceKind::AcceptVia, send->via); !s.ok()) {
      return s;
    }
    if (Status s = lower_optional_target(model, document, action, code, ReferenceKind::SendTarget, send->to); !s.ok()) {
      return s;
    }
    body = &send->body;
  } else {
    const auto& assign = std::get<sp::AssignForm>(form.value);
    // Both sides are needed. With either one missing neither is lowered, yet the body of the
    // assignment is still walked.
    if (assign.target && assign.value) {
      if (Status s = lower_assignment(model, document, action, code, *assign.target, *assign.value); !s.ok()) return s;
    }
    body = &assign.body;
  }
  if (*body) return lower_action_body(model, document, action, code, **body);
  return Status::success();
}

// The accept bytes of an accept form; the send bytes of a send form.
void set_form_action_bytes(ElementDetail& detail, const sp::ActionFormDecl& form) {
  // Callers run this before they create the element, because the detail is moved into it. An
  // assignment form leaves the detail untouched. For example, `send x to y` sets `send_via` to 0
  // and `send_to` to 1.
  if (const auto* send = std::get_if<sp::SendForm>(&form.value)) {
    detail.edit_rare().send_via = send->via && *send->via ? 1 : 0;
    detail.edit_rare().send_to = send->to && *send->to ? 1 : 0;
  }
  const auto* accept = std::get_if<sp::AcceptForm>(&form.value);
  if (accept == nullptr) return;
  detail.edit_rare().accept_part = 0;
  // 0 when the payload has a written type, 1 when it does not. This is the same test by which
  // `lower_form_payload` chooses between the type and the expression.
  detail.edit_rare().accept_form = accept->payload_type ? 0 : 1;
  // A present but null box counts as not written, just as in `lower_optional_target`. The byte is
  // therefore 1 exactly when that function has a target to record.
  detail.edit_rare().accept_via = accept->via && *accept->via ? 1 : 0;
}

// A source, target, trigger or effect of a transition: a name, a chain, or
// a skipped member.
Status record_transition_reference(LoweredModel& model, DocumentIdx document, ElementIdx transition,
                                   ReferenceKind role, const sp::ExpressionNode& expression) {
  // The reference is recorded on the transition itself, with `role` telling source, target,
  // trigger and effect apart. An expression of another kind is noted as skipped and returns
  // success, so one unusual end does not stop the rest of the transition.
  switch (expression.payload.kind()) {
    case sp::ExpressionKind::NameReference:
      return record_named_reference(model, document, transition,
                                    expression.payload.as<sp::expr::NameReference>()->name.record, role);
    case sp::ExpressionKind::MemberAccess:
    case sp::ExpressionKind::FeatureChainReference: {
      auto chain = lower_reference_expression(model, document, transition, role, expression);
      // An error ends the lowering, whereas a successful result holding false means that no
      // reference could be made from the expression, which is then noted as skipped.
      if (!chain.ok()) return chain.error();
      if (!chain.value()) record_skipped_member(model, document, expression.span, kStateBody);
      return Status::success();
    }
    default:
      record_skipped_member(model, document, expression.span, kStateBody);
      return Status::success();
  }
}

// An implicit element of a transition: unnamed, owned by `owner`, at the
// transition's span, with its membership.
Lowered<ElementIdx> implicit_element(LoweredModel& model, DocumentIdx document, ElementIdx owner, ElementKind kind,
                                     NameValue name, const Span& span, ElementDetail detail,
                                     std::uint8_t membership = membership_kind::kFeature) {
  // The element comes first because the membership is recorded against its index. Callers fill
  // `detail` beforehand, since it is moved in here. They pass the transition as `owner`, except
  // for the accept action's own parameter, which is owned by that action.
  auto element = create_named_element(model, document, owner, kind, name, span, std::move(detail));
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership, 0, span); !s.ok()) return s.error();
  return element.value();
}

// The implicit succession of a transition, from its source (written, or
// left to the first reference ordinal) to its target.
Status lower_transition_succession(LoweredModel& model, DocumentIdx document, ElementIdx transition,
                                   const sp::StateTransitionDecl& d, const Span& span) {
  ElementDetail detail;
  detail.edit_rare().transition_succession = 1;
  // `then [m] target`: the multiplicity of the succession's target end.
  detail.set_end_multiplicities(box_optional_pair(std::nullopt,
                                                  lower_multiplicity_range(d.target_multiplicity)));
  // The succession is `kOwned`, unlike the other implicit elements of a transition, which take the
  // default feature membership.
  auto element = implicit_element(model, document, transition, ElementKind::Succession, NameValue::absent(), span,
                                  std::move(detail), membership_kind::kOwned);
  if (!element.ok()) return element.error();
  const ElementIdx succession = element.value();
  // The source has to be recorded before the target, because the ends are told apart by their
  // order under the same reference kind. Swapping the two steps would reverse the succession.
  if (d.source && *d.source) {
    auto endpoint =
        record_endpoint_reference(model, document, succession, kStateBody, ReferenceKind::Succession, **d.source);
    if (!endpoint.ok()) return endpoint.error();
  } else {
    // The implicit source takes the first ordinal.
    std::uint32_t& counter = model.reference_counters.at(succession, ReferenceKind::Succession);
    // Tested before the increment, because going past the maximum would wrap to 0 and hand out
    // ordinals already used. Raising the counter without recording a reference keeps the target at
    // the second ordinal, whether or not a source is written.
    if (counter == UINT32_MAX) return LoweringError::Capacity;
    ++counter;
  }
  // Without a target the succession element stays, with just its source end accounted for.
  if (!d.target) return Status::success();
  return record_endpoint_reference(model, document, succession, kStateBody, ReferenceKind::Succession, *d.target)
      .status();
}

// The trigger of a transition: its accept action, the two payload
// parameters, and what the trigger's form records.
Status lower_transition_trigger(LoweredModel& model, DocumentIdx document, ElementIdx transition,
                                const sp::AcceptParameterPart& part, const Span& span) {
  using Form = sp::AcceptParameterPart::Form;
  // The accept action, named only by a time or change trigger's name.
  auto name = intern_optional_name(model, document, part.form == Form::NamedTrigger ? part.name : std::nullopt);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  // The accept bytes and the trigger flag must be in the detail before it is moved into the
  // element below.
  set_accept_bytes(detail, part);
  detail.edit_rare().transition_trigger = 1;
  auto element =
      implicit_element(model, document, transition, ElementKind::AcceptAction, name.value(), span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx accept = element.value();
  // Its own payload parameter, typed by a declared payload's type.
  ElementDetail accepted;
  // For `accept p : T` this function makes three elements: an unnamed accept action, an unnamed
  // inout parameter under it typed by `T`, and an in parameter named `p` under the transition. The
  // typing is recorded on the inout parameter and not on `p`.
  accepted.direction = feature_direction::kInOut;
  accepted.edit_rare().accept_payload = 1;
  auto parameter =
      implicit_element(model, document, accept, ElementKind::Parameter, NameValue::absent(), span, std::move(accepted));
  if (!parameter.ok()) return parameter.error();
  const bool declared = part.form == Form::DeclaredPayload;
  if (declared && part.type) {
    if (auto typing = record_qualified_reference(model, document, parameter.value(), part.type->name.record,
                                                 ReferenceKind::FeatureTyping, CallerBytes{0, 2, 255});
        !typing.ok()) {
      return typing.error();
    }
  }
  // The payload parameter of the transition, named by the payload, so that
  // the guard and the effect can name it.
  auto payload_name = intern_optional_name(model, document, declared ? part.name : std::nullopt);
  if (!payload_name.ok()) return payload_name.error();
  ElementDetail payload;
  payload.direction = feature_direction::kIn;
  payload.edit_rare().transition_payload = 1;
  if (auto p = implicit_element(model, document, transition, ElementKind::Parameter, payload_name.value(), span,
                                std::move(payload));
      !p.ok()) {
    return p.error();
  }
  switch (part.form) {
    // The payload expression is recorded on the transition under `TransitionTrigger`, while `via`
    // is recorded on the accept action. The other forms record what they have on the accept action
    // alone.
    case Form::PayloadExpression:
      if (part.expression) {
        if (Status s = record_transition_reference(model, document, transition, ReferenceKind::TransitionTrigger,
                                                   *part.expression);
            !s.ok()) {
          return s;
        }
      }
      return lower_optional_target(model, document, accept, kStateBody, ReferenceKind::AcceptVia, part.via);
    case Form::DeclaredPayload:
      return lower_optional_target(model, document, accept, kStateBody, ReferenceKind::AcceptVia, part.via);
    case Form::Trigger:
    case Form::NamedTrigger:
      // The trigger kind and its expression are lowered together. If either is missing, the accept
      // action and both parameters remain and nothing more is recorded.
      if (!part.expression || !part.trigger) return Status::success();
      return lower_trigger_expression(model, document, accept, kStateBody, *part.trigger, *part.expression,
                                      part.expression->span);
  }
  return Status::success();
}

// The effect of a transition: its action, and the reference, typing or
// form it records.
Status lower_transition_effect(LoweredModel& model, DocumentIdx document, ElementIdx transition,
                               const sp::TransitionEffect& effect, const Span& span) {
  // `Action` stays the kind when the effect is a plain reference or a form whose box is null. A
  // performed action becomes `PerformAction`, and a written form takes its kind from
  // `action_form_kind`.
  ElementKind kind = ElementKind::Action;
  NameValue name;
  const auto* performed = std::get_if<sp::PerformedActionEffect>(&effect.value);
  const auto* form = std::get_if<sp::Box<sp::ActionFormDecl>>(&effect.value);
  ElementDetail detail;
  if (performed != nullptr) {
    kind = ElementKind::PerformAction;
    auto interned = intern_optional_name(model, document, performed->name);
    if (!interned.ok()) return interned.error();
    name = interned.value();
  } else if (form != nullptr && form->get() != nullptr) {
    kind = action_form_kind(**form);
    set_form_action_bytes(detail, **form);
  }
  // This has to come after the performed action's name is interned and before the detail is moved.
  // Only a performed action can bring a name, so an accept, send or assignment effect gets the
  // implied one.
  if (name.state != NameState::Interned) {
    // An unnamed effect is the transition's `effect`: paths through the
    // transition (`t.effect.sentMessage`) reach the action written here
    // rather than the general one every transition inherits.
    auto implied = model.texts.intern("effect");
    if (!implied.ok()) return implied.error();
    detail.edit_rare().implied_name = implied.value();
  }
  auto element = implicit_element(model, document, transition, kind, name, span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx action = element.value();
  // The action element above is created for a reference too, but the reference itself is recorded
  // on the transition. By contrast, the typing and body of a performed action belong to the
  // action.
  if (const auto* reference = std::get_if<sp::ExprBox>(&effect.value)) {
    if (!*reference) return Status::success();
    return record_transition_reference(model, document, transition, ReferenceKind::TransitionEffect, **reference);
  }
  if (performed != nullptr) {
    if (performed->action_type) {
      if (Status s =
              record_named_reference(model, document, action, performed->action_type->record, ReferenceKind::FeatureTyping);
          !s.ok()) {
        return s;
      }
    }
    if (performed->body) return lower_action_body(model, document, action, kStateBody, *performed->body);
    return Status::success();
  }
  // A null form box was lowered above as a plain `Action` and has nothing to add.
  if (form == nullptr || form->get() == nullptr) return Status::success();
  return lower_action_form(model, document, action, kStateBody, **form);
}

}  // namespace states_impl

// ---------------------------------------------------------------------------
// States

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::StateDefinitionDecl>& node) {
  const sp::StateDefinitionDecl& d = node.payload;
  // This overload and the one for state usages check `is_usage` in opposite ways, before any
  // element is created, so a node whose flag does not match its type adds no state.
  if (d.is_usage) return refuse_membership(model, site.scope, site.range);
  auto element = lower_definition_element(model, site, ElementKind::StateDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  // The marker needs the element's index, so it follows creation. The body comes last, after the
  // state's own properties are in place.
  states_impl::lower_state_marker(model, site.scope.document, element.value(), states_impl::kStateBody, d.state_kind);
  return lower_state_body(model, site.scope.document, element.value(), states_impl::kStateBody, d.body);
}

// The detail is filled completely before the element is created, because it is moved in. What
// refers to the state by index follows: marker, typing, relations, value and finally the body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::StateUsageDecl>& node) {
  const sp::StateUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!d.is_usage) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_abstract = d.is_abstract;
  detail.is_variation = d.is_variation;
  detail.is_individual = d.is_individual;
  detail.is_derived = d.is_derived;
  detail.is_reference = d.is_ref;
  if (d.direction) detail.direction = static_cast<std::uint8_t>(d.direction->value);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  // The search runs before this state is created, so it cannot find the state itself as the source
  // of its own `then`.
  if (d.then_keyword && site.scope.owner) {
    detail.set_rare(&RareDetail::then_source, find_then_source(model, *site.scope.owner));
  }
  const std::uint8_t visibility = visibility_code(d.visibility ? std::optional(d.visibility->visibility) : std::nullopt);
  auto element = lower_declared_element(model, site.scope, ElementKind::State, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx state = element.value();
  states_impl::lower_state_marker(model, document, state, states_impl::kStateBody, d.state_kind);
  if (Status s = record_optional_typing(model, document, state, d.typing, d.is_variation ? 1 : 0); !s.ok()) return s;
  if (d.subsetting) {
    if (Status s = record_relation_clause(model, document, state, d.subsetting->relationship); !s.ok()) return s;
  }
  // The loop goes over pointers because a braced list of the clauses themselves would copy each
  // optional. The clauses are recorded in the order listed, after the subsetting.
  for (const auto* clause : {&d.references, &d.redefinition, &d.crosses, &d.intersects}) {
    if (Status s = record_optional_relation(model, document, state, *clause); !s.ok()) return s;
  }
  // The value hangs from the subsetting clause, so a state without that clause has no value to
  // lower here. The tests peel off the clause, the optional and the box in turn; the value is
  // lowered after the other relations.
  if (d.subsetting && d.subsetting->value && *d.subsetting->value) {
    const sp::ExpressionNode& value = **d.subsetting->value;
    if (Status s = lower_written_value(model, document, state, value, value.span, states_impl::kStateBody); !s.ok()) {
      return s;
    }
  }
  return lower_state_body(model, document, state, states_impl::kStateBody, d.body);
}

// Unlike the other two state overloads, this one sets the parallel flag in the detail before
// creation, so it does not call `lower_state_marker`. A different marker is noted as skipped once
// the element exists.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ExhibitStateUsageDecl>& node) {
  const sp::ExhibitStateUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  detail.is_abstract = d.is_abstract;
  detail.is_individual = d.is_individual;
  detail.is_derived = d.is_derived;
  detail.is_reference = d.is_ref;
  if (d.direction) detail.direction = static_cast<std::uint8_t>(*d.direction);
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  if (d.marker && d.marker->value == sp::StateKindMarker::Parallel) detail.is_parallel = true;
  auto element =
      lower_declared_element(model, site.scope, ElementKind::ExhibitState, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx exhibit = element.value();
  if (d.marker && d.marker->value != sp::StateKindMarker::Parallel) {
    record_skipped_member(model, document, d.marker->span, site.scope.code);
  }
  // Only the referenced form names an existing state, which is recorded as a reference subsetting.
  // The typing, relations and body below are lowered for either form.
  if (d.exhibited.form == sp::ExhibitedState::Form::Referenced && d.exhibited.referenced) {
    if (Status s = record_named_reference(model, document, exhibit, d.exhibited.referenced->record,
                                          ReferenceKind::ReferenceSubsetting);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = record_optional_typing(model, document, exhibit, d.typing); !s.ok()) return s;
  for (const auto* clause : {&d.subsettings, &d.redefinitions}) {
    if (Status s = record_optional_relation(model, document, exhibit, *clause); !s.ok()) return s;
  }
  return lower_state_body(model, document, exhibit, states_impl::kStateBody, d.body);
}

// `entry`, `do` or `exit` with nothing, an action of its own, or an
// existing action.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::StateSubactionDecl>& node) {
  const sp::StateSubactionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // Whether this is `entry`, `do` or `exit` is read from the member site and not from the node.
  const std::uint8_t index = states_impl::subaction_index(site.member_kind);
  const auto* tail = std::get_if<sp::Box<sp::PerformedActionTail>>(&d.action.value);
  const auto* performed = std::get_if<sp::PerformedForm>(&d.action.value);
  const sp::FeatureSpecialization* declaration = nullptr;
  // The starting kind is the entry kind plus the index, so `do` with index 1 gives
  // `DoActionBinding`. It is kept when no action is written, and also when a performed action has
  // no accept, send or assignment form.
  ElementKind kind = static_cast<ElementKind>(static_cast<std::uint8_t>(ElementKind::EntryActionBinding) + index);
  ElementDetail detail;
  if (performed != nullptr) {
    if (performed->form.get() != nullptr) {
      kind = states_impl::action_form_kind(*performed->form);
      states_impl::set_form_action_bytes(detail, *performed->form);
    }
    // Every layer on the way to the declaration may be missing. The resulting pointer refers into
    // the parsed node, and stays null when there is no declaration.
    if (performed->action_usage && performed->action_usage->get() != nullptr &&
        (*performed->action_usage)->payload.declaration) {
      declaration = &(*performed->action_usage)->payload.declaration->payload;
    }
  } else if (tail != nullptr && tail->get() != nullptr) {
    const sp::PerformedActionTail& t = **tail;
    // A tail in reference form leaves `declaration` null, so its specialization takes no part in
    // naming the element. That specialization is recorded further down, after the reference.
    if (t.form == sp::PerformedActionTail::Form::Declaration) {
      kind = ElementKind::Action;
      if (t.specialization.get() != nullptr) declaration = &t.specialization->payload;
    } else {
      kind = ElementKind::PerformAction;
    }
  }
  NameValue name;
  // This fills both `name` and `detail`, so it must run before the detail is moved into the new
  // element.
  if (Status s = name_from_declaration(model, document, declaration, name, detail); !s.ok()) return s;
  auto element =
      create_named_element(model, document, site.scope.owner, kind, name, node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx action = element.value();
  // The role and index are set immediately before `record_membership`, which has no arguments for
  // them. Keep the two calls together and in this order: a membership recorded in between could
  // take the subaction role. An `exit`, for example, carries index 2.
  if (Status s = set_pending_membership(model, membership_kind::kFeature, 0, membership_role::kStateSubaction, index,
                                        node.span);
      !s.ok()) {
    return s;
  }
  if (Status s = record_membership(model, action, membership_kind::kFeature, 0, node.span); !s.ok()) return s;
  constexpr UnsupportedMemberContext code = states_impl::kStateBody;
  if (tail != nullptr && tail->get() != nullptr && (**tail).form == sp::PerformedActionTail::Form::Reference) {
    const sp::PerformedActionTail& t = **tail;
    // The same index offset as for the element kind, applied to the reference kinds: a `do` that
    // names an existing action records `DoActionBinding`.
    const auto role = static_cast<ReferenceKind>(static_cast<std::uint8_t>(ReferenceKind::EntryActionBinding) + index);
    if (Status s = record_named_reference(model, document, action, t.reference.record, role); !s.ok()) return s;
    if (t.specialization.get() != nullptr) {
      if (Status s = record_specialization_part(model, document, action, t.specialization->payload, 0, 255); !s.ok()) {
        return s;
      }
    }
    if (Status s = lower_member_value(model, document, action, t.value, code); !s.ok()) return s;
  } else {
    if (declaration != nullptr) {
      if (Status s = record_specialization_part(model, document, action, *declaration, 0, 255); !s.ok()) return s;
    }
    if (tail != nullptr && tail->get() != nullptr) {
      if (Status s = lower_member_value(model, document, action, (**tail).value, code); !s.ok()) return s;
    }
    if (performed != nullptr && performed->form.get() != nullptr) {
      if (Status s = states_impl::lower_action_form(model, document, action, code, *performed->form); !s.ok()) {
        return s;
      }
    }
  }
  // This is the subaction's body, walked in every case. An accept, send or assignment form may
  // have a body of its own, which `lower_action_form` has walked by now.
  return lower_action_body(model, document, action, code, d.body);
}

// The `then` target of a state body: the initial state.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::QualifiedNameRef>& node) {
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // The initial state is an unnamed element of its own, and the target's name is recorded as a
  // reference from it. The span of the name serves both the element and its membership.
  auto element = create_member_element(model, site.scope, ElementKind::InitialState, NameValue::absent(), node.span,
                                       ElementDetail{}, membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  return record_named_reference(model, site.scope.document, element.value(), node.payload.record,
                                ReferenceKind::InitialState);
}

// ---------------------------------------------------------------------------
// Transitions

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::StateTransitionDecl>& node) {
  namespace impl = states_impl;
  const sp::StateTransitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const ElementIdx owner = *site.scope.owner;
  const Span& span = node.span;
  ElementDetail detail;
  // A transition written without source and names starts at the last
  // state (or `entry` subaction) written before it.
  if (!d.source && !d.name && !d.short_name) {
    // The list may be shorter than the owner's index, so the bound is tested before the read. The
    // entry is read before this transition is created, so it cannot name the transition as its own
    // source.
    if (owner < model.last_member_by_owner.size() && model.last_member_by_owner[owner] != LoweredModel::kNoElement) {
      detail.edit_rare().default_source = model.last_member_by_owner[owner];
    }
  }
  auto element = lower_declared_element(model, site.scope, ElementKind::Transition, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), span);
  if (!element.ok()) return element.error();
  const ElementIdx transition = element.value();
  // The ends are recorded twice: here on the transition, under source and target roles, and then
  // by `lower_transition_succession` as the two ends of its succession.
  if (d.source && *d.source) {
    if (Status s = impl::record_transition_reference(model, document, transition, ReferenceKind::TransitionSource,
                                                     **d.source);
        !s.ok()) {
      return s;
    }
  }
  if (d.target) {
    if (Status s =
            impl::record_transition_reference(model, document, transition, ReferenceKind::TransitionTarget, *d.target);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = impl::lower_transition_succession(model, document, transition, d, span); !s.ok()) return s;
  ElementDetail parameter;
  parameter.direction = feature_direction::kIn;
  // A transition with a trigger ends up with two `in` parameters: this one, made for every
  // transition, and the payload parameter. The flags `transition_parameter` and
  // `transition_payload` tell them apart.
  parameter.edit_rare().transition_parameter = 1;
  if (auto p = impl::implicit_element(model, document, transition, ElementKind::Parameter, NameValue::absent(), span,
                                      std::move(parameter));
      !p.ok()) {
    return p.error();
  }
  ElementDetail link;
  link.edit_rare().transition_link = 1;
  if (auto l = impl::implicit_element(model, document, transition, ElementKind::Ref, NameValue::absent(), span,
                                      std::move(link));
      !l.ok()) {
    return l.error();
  }
  if (d.guard && *d.guard) {
    const sp::ExpressionNode& guard = **d.guard;
    // The guard is kept in two ways: as label text on the transition and as an expression element
    // under it. This reference into the details table is finished with before the next element is
    // created, so nothing relies on it outliving that.
    ElementDetail& transition_detail = model.tables.details.edit(transition);
    transition_detail.edit_rare().label_tag = LabelTag::Guard;
    transition_detail.edit_rare().texts.edit().label_text = normalized_source_text(model, document, guard.span);
    ElementDetail marked;
    marked.edit_rare().guard_expression = 1;
    // The guard element takes the guard's own span, whereas the other implicit elements use the
    // span of the whole transition.
    auto guard_element = impl::implicit_element(model, document, transition, ElementKind::KermlBooleanExpression,
                                                NameValue::absent(), guard.span, std::move(marked));
    if (!guard_element.ok()) return guard_element.error();
    if (Status s = lower_retained_expression(model, document, guard_element.value(), impl::kStateBody, guard, 0);
        !s.ok()) {
      return s;
    }
  }
  if (d.trigger && d.trigger->get() != nullptr) {
    if (Status s = impl::lower_transition_trigger(model, document, transition, **d.trigger, span); !s.ok()) return s;
  }
  if (d.effect) {
    if (Status s = impl::lower_transition_effect(model, document, transition, *d.effect, span); !s.ok()) return s;
  }
  // This body belongs to the transition. The body of a performed action or form written as the
  // effect has been walked under the effect's action.
  return lower_action_body(model, document, transition, impl::kStateBody, d.body);
}

}  // namespace velmar::sysml_resolution::lower
