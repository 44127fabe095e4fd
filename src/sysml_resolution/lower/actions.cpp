// Actions: action definitions and usages with their accept and send parts,
// `perform` members with their parameter bindings, successions (plain,
// guarded and with a body), `then` members, and the steps that behaviour
// shares: normalised condition texts, endpoint references, condition
// expressions and the trigger expressions of `accept at/after/when`.
// Action bodies are walked by `lower_action_body` and
// `lower_action_usage_body` (bodies.cpp).

#include <algorithm>

#include "lower/construct.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace actions_impl {

namespace ex = sp::expr;

// Tests the six ASCII blanks by value, so the result does not depend on a locale. The bytes of a
// multi-byte UTF-8 character are all 0x80 or above and never match, so such text passes through
// whole.
bool is_ascii_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The record of a plain or dotted name (expression forms 5 and 20).
std::optional<std::uint32_t> plain_name_record(const sp::ExpressionNode& node) {
  // A plain name and a dotted name both come back as one name record, so callers need not tell
  // them apart. Any other form, a member access included, gives no record, and callers then walk
  // the expression for its references instead.
  if (const auto* name = node.payload.as<ex::NameReference>()) return name->name.record;
  if (const auto* chain = node.payload.as<ex::FeatureChainReference>()) return chain->name.record;
  return std::nullopt;
}

// The literal kind of a trigger argument: 1 integer, 2 rational, 3 string,
// 0 Boolean, 4 null; none for any other form.
std::optional<std::uint8_t> trigger_literal_kind(sp::ExpressionKind kind) {
  // The Boolean code is 0, so a caller has to test whether the optional holds a value, not whether
  // the value is nonzero. An empty result sends lower_trigger_expression on to its name and
  // general branches.
  switch (kind) {
    case sp::ExpressionKind::IntegerLiteral:
      return 1;
    case sp::ExpressionKind::RealLiteral:
      return 2;
    case sp::ExpressionKind::StringLiteral:
      return 3;
    case sp::ExpressionKind::BooleanLiteral:
      return 0;
    case sp::ExpressionKind::Null:
      return 4;
    default:
      return std::nullopt;
  }
}

// `then [m] n references target`: the target end of the continuation's
// succession, a feature named n with the end's multiplicity, spanning from
// its name to the target it refers to.
Lowered<ElementIdx> lower_named_target_end(LoweredModel& model, DocumentIdx document, ElementIdx continuation,
                                           const sp::ReferenceTarget& reference) {
  // The caller must have checked that reference.end_name is present, because its span is read
  // below without a test. lower_then_member calls this under that very condition.
  auto name = intern_optional_name(model, document, reference.end_name);
  if (!name.ok()) return name.error();
  Span span = reference.end_name->span;
  // Stretches the span from the name to the end of the target. With the name at offset 10, length
  // 1, and the target at offset 23, length 6, the end is max(11, 29) = 29 and the length becomes
  // 19. The max keeps the span from getting shorter than the name. Without a target the span stays
  // the name's own.
  if (reference.name) span.len = std::max(span.end(), reference.name->span.end()) - span.offset;
  return create_named_end_feature(model, document, continuation, name.value(), reference.multiplicity, span);
}

// The send part of an action: its payload, `via` and `to`.
Status lower_send_part(LoweredModel& model, DocumentIdx document, ElementIdx action, UnsupportedMemberContext code,
                       const std::optional<std::variant<sp::PayloadDeclaration, sp::ExprBox>>& payload,
                       const std::optional<sp::ExprBox>& via, const std::optional<sp::ExprBox>& to) {
  // An absent payload is fine and records nothing. The action usage overload passes nullopt here
  // because its payload comes in another variant type, which it has already recorded itself before
  // calling for `via` and `to`.
  if (payload) {
    if (const auto* declared = std::get_if<sp::PayloadDeclaration>(&*payload)) {
      // A send's typed payload uses the same reference kind as an accept's, so the reference kind
      // does not tell the two apart; the kind of the action element does.
      if (Status s = record_named_reference(model, document, action, declared->type.name.record,
                                            ReferenceKind::AcceptPayloadType);
          !s.ok()) {
        return s;
      }
    } else if (const auto& expression = std::get<sp::ExprBox>(*payload); expression) {
      if (Status s = record_expression_references(model, document, action, code, *expression); !s.ok()) return s;
    }
  }
  // The `via` reference is recorded before the `to` reference, whatever the source order. Each
  // target is a pointer to an optional box, so the test below first asks whether the optional is
  // set and then whether the box holds an expression; the triple dereference is valid only after
  // both.
  for (const auto& [target, kind] : {std::pair{&via, ReferenceKind::AcceptVia}, std::pair{&to, ReferenceKind::SendTarget}}) {
    if (*target && **target) {
      if (Status s = record_target_expression_reference(model, document, action, code, kind, ***target); !s.ok()) {
        return s;
      }
    }
  }
  return Status::success();
}

// The payload parameter that an accept action declares (`accept cmd : Cmd`,
// `accept sig after d`, `accept x : T [1] = 3`, `accept ::> a`): an `inout`
// parameter owned by the action, named, typed, specialized and valued as
// written, so the action's body and paths through the action (`trigger.cmd`)
// reach it.
Status lower_declared_payload_parameter(LoweredModel& model, DocumentIdx document, ElementIdx accept,
                                        UnsupportedMemberContext code, const sp::AcceptParameterPart& part) {
  // The name has two possible sources: a full declaration, which also brings specializations and
  // may fill the detail, or a bare name on the part. A null declaration selects the second, and
  // the specialization step further down is then left out.
  const sp::FeatureSpecialization* declaration = part.declaration ? &part.declaration->payload : nullptr;
  NameValue name;
  ElementDetail detail;
  if (declaration != nullptr) {
    if (Status s = name_from_declaration(model, document, declaration, name, detail); !s.ok()) return s;
  } else {
    auto interned = intern_optional_name(model, document, part.name);
    if (!interned.ok()) return interned.error();
    name = interned.value();
  }
  // Set after the naming step, which is handed the same detail, so the parameter ends up `inout`
  // and marked as an accept payload whichever way it was named. Both must be in place before the
  // detail is moved into the new element.
  detail.direction = feature_direction::kInOut;
  detail.edit_rare().accept_payload = 1;
  // Takes the tightest span there is: for `accept cmd : Cmd` with a bare name that is `cmd`,
  // otherwise the declaration, otherwise the whole accept action. It is held as a value, so it
  // stays good when creating the parameter adds to the elements table it may have been read from.
  const Span span = part.name          ? part.name->span
                    : part.declaration ? part.declaration->span
                                       : Span(model.tables.elements[accept].span);
  auto made = create_named_element(model, document, accept, ElementKind::Parameter, name, span, std::move(detail));
  if (!made.ok()) return made.error();
  const ElementIdx parameter = made.value();
  if (Status s = record_membership(model, parameter, membership_kind::kFeature, 0, span); !s.ok()) return s;
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, parameter, *declaration, 0, 255); !s.ok()) return s;
  }
  // This types the parameter itself. For a declared payload the accept action has already recorded
  // its own AcceptPayloadType reference to the same name, so `accept cmd : Cmd` gives two
  // references to `Cmd` with different owners and kinds.
  if (part.type) {
    if (auto typing = record_qualified_reference(model, document, parameter, part.type->name.record,
                                                 ReferenceKind::FeatureTyping, CallerBytes{0, 2, 255});
        !typing.ok()) {
      return typing.error();
    }
  }
  // A missing value clause and a clause without an expression are both treated as success; the
  // parameter then simply has no value.
  if (!part.value || !part.value->payload.value) return Status::success();
  const sp::FeatureValue& v = part.value->payload;
  return lower_written_value(model, document, parameter, *v.value, part.value->span, code,
                             {.is_default = v.is_default, .is_initial = v.is_initial, .has_operator = v.has_operator});
}

// Notes just the presence of `via` and `to`. The bytes go into the detail before the element
// exists, whereas the references themselves need the element's index and are recorded later by
// lower_send_part.
void set_send_bytes(ElementDetail& detail, bool via, bool to) {
  detail.edit_rare().send_via = via ? 1 : 0;
  detail.edit_rare().send_to = to ? 1 : 0;
}

}  // namespace actions_impl

// ---------------------------------------------------------------------------
// Shared steps

std::string normalized_source_text(const LoweredModel& model, DocumentIdx document, const Span& span) {
  // Copies the text under the span with each run of blanks folded to one space and none at either
  // end. The text `  a  >\n 3 ` comes out as `a > 3`. A document without parse output, or a span
  // without text, gives an empty string and no error.
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return {};
  const auto text = sp::span_text(*output, span);
  if (!text) return {};
  std::string out;
  out.reserve(text->size());
  bool blank = false;
  for (const char c : *text) {
    if (actions_impl::is_ascii_blank(c)) {
      // A blank is only remembered here, not written. While the output is still empty the flag
      // stays false, which is what drops leading blanks.
      blank = !out.empty();
      continue;
    }
    // The remembered space is written just before the next nonblank character. Trailing blanks
    // have no such character after them, so their space is never written.
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Maps keyword codes 0, 1, 2 to stored kinds 1, 0, 2. A code of 3 or more gives 0, the same as
// code 1. The argument is the numeric value of sp::TriggerKind, so the order of that enum's values
// matters: reordering them would change the stored kinds without a compile error.
std::uint8_t trigger_kind_of(std::uint8_t keyword_code) noexcept {
  static constexpr std::uint8_t kKinds[] = {1, 0, 2};
  return keyword_code < 3 ? kKinds[keyword_code] : 0;
}

// Fills the detail from the syntax alone, before the accept element is created. The form byte is 0
// for a declared payload and 1 for the trigger, named trigger and payload expression forms alike.
// `via` counts as present only when its box really holds an expression, the same test that
// lower_accept_payload makes before recording the reference.
void set_accept_bytes(ElementDetail& detail, const sp::AcceptParameterPart& part) noexcept {
  using Form = sp::AcceptParameterPart::Form;
  detail.edit_rare().accept_part = 0;
  detail.edit_rare().accept_form = part.form == Form::DeclaredPayload ? 0 : 1;
  detail.edit_rare().accept_via = part.via && *part.via ? 1 : 0;
}

// Resolves one written endpoint to a pair: state 1 with the index of the reference, or state 0
// when the form cannot be an endpoint. The second case is noted as a skipped member and still
// counts as success, so a caller that looks only at ok() carries on without a reference for that
// end.
Lowered<EndpointReference> record_endpoint_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                     UnsupportedMemberContext code, ReferenceKind kind,
                                                     const sp::ExpressionNode& endpoint) {
  const auto skipped = [&] {
    record_skipped_member(model, document, endpoint.span, code);
    // The size is read after the skip has been recorded, so this value is the count of skipped
    // members at that point and not an index into the references. Check the first field before
    // using the second.
    return EndpointReference{0, static_cast<std::uint32_t>(model.tables.skipped_members.size())};
  };
  switch (endpoint.payload.kind()) {
    case sp::ExpressionKind::NameReference: {
      auto reference = record_qualified_reference(model, document, element,
                                                  endpoint.payload.as<sp::expr::NameReference>()->name.record, kind);
      if (!reference.ok()) return reference.error();
      return EndpointReference{1, reference.value()};
    }
    case sp::ExpressionKind::MemberAccess:
    case sp::ExpressionKind::FeatureChainReference: {
      // A chain in a succession keeps the Succession kind, while one recorded for any other
      // purpose becomes a MemberAccessOperand. For a `then` target, plain `a` is therefore
      // recorded as ThenTarget but `a.b` as MemberAccessOperand.
      const ReferenceKind chain_kind =
          kind == ReferenceKind::Succession ? ReferenceKind::Succession : ReferenceKind::MemberAccessOperand;
      auto chain = lower_reference_expression(model, document, element, chain_kind, endpoint);
      if (!chain.ok()) return chain.error();
      // A chain that lowers without failure may still yield no reference. It is then handled like
      // an unsupported endpoint form and does not stop the lowering.
      if (!chain.value()) return skipped();
      return EndpointReference{1, *chain.value()};
    }
    default:
      return skipped();
  }
}

// Gives a condition an element of its own beneath the owner: first the Boolean expression element,
// then its membership, then the retained expression with its references. The later steps need the
// new index, so the order is fixed. The first failure is returned as it is, and the element made
// by then stays in the model.
Lowered<ElementIdx> lower_condition_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                               UnsupportedMemberContext code, const sp::ExpressionNode& condition) {
  auto element = create_element(model, document, owner, ElementKind::KermlBooleanExpression, std::nullopt,
                                condition.span, ElementDetail{});
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership_kind::kFeature, 0, condition.span); !s.ok()) {
    return s.error();
  }
  if (Status s = lower_retained_expression(model, document, element.value(), code, condition, 0); !s.ok()) {
    return s.error();
  }
  return element.value();
}

// Makes the expression element of an `accept at/after/when` trigger, keeps the argument's syntax
// on it, and classifies the argument as literal, name or other in a trigger row. That row is
// appended last, so a failure on the way leaves no trigger row behind.
Status lower_trigger_expression(LoweredModel& model, DocumentIdx document, ElementIdx accept,
                                UnsupportedMemberContext code, sp::TriggerKind keyword,
                                const sp::ExpressionNode& argument, const Span& span) {
  auto created =
      create_expression_element(model, document, accept, ElementKind::KermlExpression, membership_role::kNone, span);
  if (!created.ok()) return created.error();
  const ElementIdx expression = created.value().expression;
  LoweredExpression retained;
  // The retained expression is shared with the parse tree through share_expression, and the
  // document is stored beside it so that the expression can be related to its source later.
  retained.expression = share_expression(argument);
  retained.document = document;
  retained.value = 1;
  retain_expression(model, expression, std::move(retained));
  TriggerRow row;
  row.expression = expression;
  // Literals are tried first, then names, then everything else. `after 10` thus becomes a literal
  // row with kind 1, `at t` a reference row, and `when x > 3` falls to the general walk, which
  // records the references found inside it.
  if (const auto literal = actions_impl::trigger_literal_kind(argument.payload.kind())) {
    auto element = literal_expression_element(model, document, expression, argument);
    if (!element.ok()) return element.error();
    row.form = trigger_form::kLiteral;
    row.literal_kind = *literal;
  } else if (const auto record = actions_impl::plain_name_record(argument)) {
    note_expression_owner(model, expression, argument);
    row.form = trigger_form::kReference;
    // Read before the operand is recorded, so the current size is the index that the next
    // reference will get: with 7 references in the table the row stores 7. Recording any other
    // reference between this line and the call would make the row point at the wrong one.
    row.value = static_cast<std::uint32_t>(model.tables.references.size());
    if (Status s = record_expression_operand(model, document, expression, *record, 0); !s.ok()) return s;
  } else {
    row.form = trigger_form::kOther;
    if (Status s = record_expression_references(model, document, expression, code, argument); !s.ok()) return s;
  }
  // Fetched only after the branches above, which can create further elements. A reference into the
  // details table held across them could go stale.
  ElementDetail& detail = model.tables.details.edit(expression);
  // The stored text is that of the argument alone, without the `at`, `after` or `when` keyword;
  // the keyword survives as the trigger kind on the next line.
  detail.edit_rare().texts.edit().trigger_text = normalized_source_text(model, document, argument.span);
  detail.trigger_kind = trigger_kind_of(static_cast<std::uint8_t>(keyword));
  model.tables.triggers.push_back(row);
  return Status::success();
}

// Lowers what stands after `accept` according to the part's form, then its `via`. The accept
// element must already exist, since the payload parameter, the trigger expression and the
// references are all owned by it. set_accept_bytes has described the same part in the element's
// detail beforehand.
Status lower_accept_payload(LoweredModel& model, DocumentIdx document, ElementIdx accept,
                            UnsupportedMemberContext code, const sp::AcceptParameterPart& part) {
  using Form = sp::AcceptParameterPart::Form;
  switch (part.form) {
    case Form::Trigger:
    case Form::NamedTrigger:
      // A name or a declaration before the trigger (`accept sig after
      // 10[s]`, `accept <s> at t`) declares the payload parameter as a
      // typed payload does.
      if ((part.form == Form::NamedTrigger && part.name) || part.declaration) {
        if (Status s = actions_impl::lower_declared_payload_parameter(model, document, accept, code, part); !s.ok()) {
          return s;
        }
      }
      // A trigger needs both its keyword and its argument. With either one missing no trigger
      // expression is made, and lowering goes on to `via`.
      if (part.expression && part.trigger) {
        if (Status s = lower_trigger_expression(model, document, accept, code, *part.trigger, *part.expression,
                                                part.expression->span);
            !s.ok()) {
          return s;
        }
      }
      break;
    case Form::DeclaredPayload:
      // The accept action refers to the payload type directly, in addition to the typing of its
      // parameter. This reference is recorded first, so it comes before those of the parameter.
      if (part.type) {
        if (Status s =
                record_named_reference(model, document, accept, part.type->name.record, ReferenceKind::AcceptPayloadType);
            !s.ok()) {
          return s;
        }
      }
      // Made even when no type is written, so `accept ::> a` still gets a payload parameter for
      // the body and for paths through the action to reach.
      if (Status s = actions_impl::lower_declared_payload_parameter(model, document, accept, code, part); !s.ok()) {
        return s;
      }
      break;
    case Form::PayloadExpression:
      if (part.expression) {
        // A bare name such as `accept sig` is recorded as a single operand of the accept action. A
        // compound expression is walked instead, and each form here leaves the action without a
        // payload parameter.
        if (const auto record = actions_impl::plain_name_record(*part.expression)) {
          if (Status s = record_expression_operand(model, document, accept, *record, 4); !s.ok()) return s;
        } else if (Status s = record_expression_references(model, document, accept, code, *part.expression);
                   !s.ok()) {
          return s;
        }
      }
      break;
  }
  // Handled after the switch because `via` may follow any of the four payload forms. As its
  // reference comes last, it follows those of the payload.
  if (part.via && *part.via) {
    return record_target_expression_reference(model, document, accept, code, ReferenceKind::AcceptVia, **part.via);
  }
  return Status::success();
}

// Lowers one `then` target and ties it to what precedes it in the owner. The source is found
// first, the target is lowered by one of three routes (a reference, an accept action, or another
// member's own lower_construct), and connect_then_target then finds the element made and stores
// the connection on it.
Lowered<ThenMember> lower_then_member(LoweredModel& model, const Scope& scope,
                                      const sp::Node<sp::SuccessionTarget>& member) {
  using K = sp::SuccessionTarget::Kind;
  // A succession needs an owner to look for its source in. At the root the member is noted as
  // skipped and an empty result is returned as success, so callers must allow for a ThenMember
  // without an element.
  if (!scope.owner) {
    (void)skip_at_root(model, scope, member.span);
    return ThenMember{};
  }
  const ElementIdx owner = *scope.owner;
  const DocumentIdx document = scope.document;
  // Has to run before anything is created for the target; afterwards the target itself would be
  // among the owner's children when the source is looked up.
  const ThenSource source = find_then_source(model, owner);
  // The element count before lowering marks where the new elements start. If it is 40, whatever
  // this member creates has index 40 or higher, and connect_then_target uses that to pick out the
  // target among the owner's children.
  const ElementIdx first = model.element_count();
  const sp::SuccessionTarget& target = member.payload;
  Status s;
  // A reference does not create the thing it names, so a ThenContinuation element stands in for
  // it. That element, not the referenced action, receives the then-source, the multiplicities and
  // the body.
  if (const auto* reference = std::get_if<sp::ReferenceTarget>(&target.value)) {
    auto element = create_member_element(model, scope, ElementKind::ThenContinuation, NameValue::absent(), member.span,
                                         ElementDetail{}, membership_kind::kFeature, 0, member.span);
    if (!element.ok()) return element.error();
    // A named target end refers to the target in the continuation's place.
    ElementIdx referring = element.value();
    if (reference->end_name) {
      auto end = actions_impl::lower_named_target_end(model, document, element.value(), *reference);
      if (!end.ok()) return end.error();
      referring = end.value();
    }
    if (reference->name) {
      auto endpoint =
          record_endpoint_reference(model, document, referring, scope.code, ReferenceKind::ThenTarget, *reference->name);
      s = endpoint.status();
    }
    // The body goes to the continuation even when a named end does the referring. It is lowered
    // only if the endpoint was recorded without failure, so that the earlier failure in `s` is not
    // overwritten.
    if (s.ok() && reference->body) {
      s = lower_definition_body(model, document, element.value(), scope.code, *reference->body);
    }
  } else if (const auto* accept = std::get_if<sp::Box<sp::Node<sp::AcceptActionDecl>>>(&target.value)) {
    const sp::Node<sp::AcceptActionDecl>& node = **accept;
    ElementDetail detail;
    set_accept_bytes(detail, node.payload.payload.payload);
    auto element = create_member_element(model, scope, ElementKind::AcceptAction, NameValue::absent(), node.span,
                                         std::move(detail), membership_kind::kFeature, 0, node.span);
    if (!element.ok()) return element.error();
    s = lower_accept_payload(model, document, element.value(), scope.code, node.payload.payload.payload);
  } else {
    // Merge, fork, decide and join nodes need their element kind passed along with the site. For
    // the remaining targets the kind stays empty and the overload chosen by the node's type
    // decides.
    std::optional<ElementKind> control;
    switch (target.kind) {
      case K::Merge:
        control = ElementKind::Merge;
        break;
      case K::Fork:
        control = ElementKind::Fork;
        break;
      case K::Decide:
        control = ElementKind::Decide;
        break;
      case K::Join:
        control = ElementKind::Join;
        break;
      default:
        break;
    }
    s = std::visit(
        [&](const auto& alternative) -> Status {
          using Alternative = std::decay_t<decltype(alternative)>;
          if constexpr (std::is_same_v<Alternative, sp::ReferenceTarget> ||
                        std::is_same_v<Alternative, sp::Box<sp::Node<sp::AcceptActionDecl>>>) {
            // These two alternatives are dealt with above and do not get here at run time. The
            // branch exists because std::visit instantiates the lambda for every alternative, and
            // a ReferenceTarget is not a box that could be dereferenced as below.
            return Status::success();
          } else {
            const MemberSite site{scope, alternative->span, control};
            return lower_construct(model, site, *alternative);
          }
        },
        target.value);
  }
  if (!s.ok()) return s.error();
  const auto* reference = std::get_if<sp::ReferenceTarget>(&target.value);
  // An empty optional with a name, so that both arms of the conditional below are lvalues of the
  // same const type and the multiplicity is passed by reference without a copy. Only reference
  // targets carry a multiplicity of their own here.
  const std::optional<sp::Node<sp::MultiplicityClause>> unwritten;
  return connect_then_target(model, owner, first, source, target.source_multiplicity,
                             reference != nullptr ? reference->multiplicity : unwritten);
}

// Finds the element that a lowered `then` target produced and writes the succession's data onto
// it. `first` must be the element count taken before the target was lowered, and `source` must
// have been looked up before that as well.
ThenMember connect_then_target(LoweredModel& model, ElementIdx owner, ElementIdx first, const ThenSource& source,
                               const std::optional<sp::Node<sp::MultiplicityClause>>& source_multiplicity,
                               const std::optional<sp::Node<sp::MultiplicityClause>>& target_multiplicity) {
  // Looks among the owner's children only, so elements nested inside the target are passed over.
  // If the target was skipped and made no child, the element stays empty, both steps below do
  // nothing, and the empty result is returned.
  ThenMember made{first_child_since(model, owner, first)};
  // With source state 2 nothing is written, but the element is still returned to the caller.
  if (made.element && source.state != 2) {
    model.tables.details.edit(*made.element).set_rare(&RareDetail::then_source, source);
  }
  // The multiplicities of the two ends of the succession into the target
  // stay beside its then-source, as a succession keeps its ends'.
  if (made.element && (source_multiplicity || target_multiplicity)) {
    ElementDetail& detail = model.tables.details.edit(*made.element);
    // End multiplicities that the target already has, such as those of a target that is itself a
    // succession, are left as they are. Otherwise both ends are stored as one pair, and an end
    // without a written multiplicity stays empty in it.
    if (!detail.rare().end_multiplicities) {
      detail.set_end_multiplicities(box_optional_pair(lower_multiplicity_range(source_multiplicity),
                                                      lower_multiplicity_range(target_multiplicity)));
    }
  }
  return made;
}

// ---------------------------------------------------------------------------
// Actions

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActionDefinitionDecl>& node) {
  // The header step creates the element, and the body is lowered beneath it with the
  // ActionDefinition code, so members unsupported there are reported in that context.
  const sp::ActionDefinitionDecl& d = node.payload;
  auto element = lower_definition_element(model, site, ElementKind::ActionDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_action_body(model, site.scope.document, element.value(), UnsupportedMemberContext::ActionDefinition,
                           d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActionUsageDecl>& node) {
  const sp::ActionUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  constexpr UnsupportedMemberContext code = UnsupportedMemberContext::ActionUsage;
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  detail.is_abstract = d.is_abstract();
  detail.is_variation = d.is_variation();
  detail.is_individual = d.individual_keyword.has_value();
  detail.is_reference = d.ref_keyword.has_value();
  // Ownership follows from the `ref` keyword alone: `ref action a` is a reference and not
  // composite, `action a` is composite. The two flags are thus always opposite.
  detail.is_composite = !detail.is_reference;
  // The kind and the accept or send bytes have to be settled before the element is created,
  // because the detail is moved into it. The payload itself is lowered further down, once the
  // element has an index to own it.
  ElementKind kind = ElementKind::Action;
  if (d.accept) {
    kind = ElementKind::AcceptAction;
    set_accept_bytes(detail, d.accept->payload);
  } else if (d.send_keyword) {
    kind = ElementKind::SendAction;
  }
  if (d.send_keyword) actions_impl::set_send_bytes(detail, d.send_via.has_value(), d.send_to.has_value());
  auto element = lower_declared_element(model, site.scope, kind, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx action = element.value();
  if (Status s = record_optional_typing(model, document, action, d.typing); !s.ok()) return s;
  if (Status s = record_relationship_set(model, document, action, d.relationships); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, action, d.value, code); !s.ok()) return s;
  if (d.accept) {
    if (Status s = lower_accept_payload(model, document, action, code, d.accept->payload); !s.ok()) return s;
  }
  if (d.send_keyword) {
    if (d.send_payload) {
      // The declaration is wrapped in a syntax node here, unlike the variant that lower_send_part
      // takes. The payload is therefore recorded on the spot, and the call below passes nullopt so
      // that it is not recorded twice.
      if (const auto* declared = std::get_if<sp::Node<sp::PayloadDeclaration>>(&d.send_payload->value)) {
        if (Status s = record_named_reference(model, document, action, declared->payload.type.name.record,
                                              ReferenceKind::AcceptPayloadType);
            !s.ok()) {
          return s;
        }
      } else if (const auto& expression = std::get<sp::ExprBox>(d.send_payload->value); expression) {
        if (Status s = record_expression_references(model, document, action, code, *expression); !s.ok()) return s;
      }
    }
    if (Status s = actions_impl::lower_send_part(model, document, action, code, std::nullopt, d.send_via, d.send_to);
        !s.ok()) {
      return s;
    }
  }
  // A usage without a body is complete at this point, and success is returned without walking
  // anything.
  if (d.body) return lower_action_usage_body(model, document, action, *d.body);
  return Status::success();
}

// `accept ...` or `send ...` written as an action node: with a prefix and
// an `action` declaration before the keyword, a send node's declaration and
// value without `action` (`x : T = v send s;`), or alone.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AcceptSendActionDecl>& node) {
  const sp::AcceptSendActionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  constexpr UnsupportedMemberContext code = UnsupportedMemberContext::ActionUsage;
  const bool accept = d.form == sp::AcceptSendActionDecl::Form::Accept;
  ElementDetail detail;
  // An accept form whose part is missing keeps the default bytes, and the matching test further
  // down leaves out its payload. The action element is made all the same.
  if (accept && d.accept) {
    set_accept_bytes(detail, *d.accept);
  } else if (!accept) {
    actions_impl::set_send_bytes(detail, d.via.has_value(), d.to.has_value());
  }
  // The declaration after `action`, or the one a send node writes without
  // it (`x : T send s;`).
  const sp::FeatureSpecialization* declaration =
      d.head.action && d.head.action->payload.declaration ? &d.head.action->payload.declaration->payload
      : d.head.declaration                                 ? &d.head.declaration->payload
                                                           : nullptr;
  auto element = lower_action_header(model, site.scope, accept ? ElementKind::AcceptAction : ElementKind::SendAction,
                                     node.span, d.head.prefix, declaration, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx action = element.value();
  // Whether the action is a reference depends on the prefix, which lower_action_header reads. The
  // composite flag can be derived only from the finished detail, not from the one moved into the
  // call.
  ElementDetail& made = model.tables.details.edit(action);
  made.is_composite = !made.is_reference;
  if (Status s = lower_member_value(model, document, action, d.head.value, code); !s.ok()) return s;
  if (accept) {
    if (d.accept) {
      if (Status s = lower_accept_payload(model, document, action, code, *d.accept); !s.ok()) return s;
    }
  } else if (Status s = actions_impl::lower_send_part(model, document, action, code, d.payload, d.via, d.to);
             !s.ok()) {
    return s;
  }
  return lower_action_body(model, document, action, code, d.body);
}

// ---------------------------------------------------------------------------
// Performs

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PerformActionUsageDecl>& node) {
  const sp::PerformActionUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  const sp::PerformedActionTail& tail = d.declaration;
  const sp::FeatureSpecialization* declaration =
      tail.specialization.get() != nullptr ? &tail.specialization->payload : nullptr;
  // Only the declaration form names the perform action itself. In the reference form a
  // specialization part may still be present, but its identification and multiplicity are not
  // taken over, and the element is created without a name.
  const bool declared = tail.form == sp::PerformedActionTail::Form::Declaration && declaration != nullptr;
  ElementDetail detail;
  detail.is_abstract = d.prefix_word == sp::PerformPrefixWord::Abstract;
  detail.is_variation = d.prefix_word == sp::PerformPrefixWord::Variation;
  if (declared) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  const sp::Identification none;
  auto element = lower_declared_element(model, site.scope, ElementKind::PerformAction,
                                        declared ? declaration->identification : none, std::move(detail),
                                        membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx perform = element.value();
  if (Status s = lower_member_value(model, document, perform, tail.value, UnsupportedMemberContext::ActionDefinition);
      !s.ok()) {
    return s;
  }
  // With `perform a;` the perform action does not contain `a`; it refers to it by a reference
  // subsetting. In the declaration form this step is left out, and the specialization part below
  // supplies the relationships.
  if (tail.form == sp::PerformedActionTail::Form::Reference) {
    if (Status s =
            record_named_reference(model, document, perform, tail.reference.record, ReferenceKind::ReferenceSubsetting);
        !s.ok()) {
      return s;
    }
  }
  // Runs for both forms, since clauses may follow a performed reference as well as a declaration.
  // For a reference, the subsetting above is recorded before them.
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, perform, *declaration, 0, 255); !s.ok()) return s;
  }
  return lower_perform_body(model, document, perform, d.body);
}

// `in x = value;` in a perform body declares parameter x with its value
// (it redefines a parameter of the performed action, as a typed `in x : T =
// value;` does); `in a::x = value;` binds the parameter it names.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::DirectedBindingDecl>& node) {
  const sp::DirectedBindingDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.direction = d.direction == sp::BindingDirection::In ? feature_direction::kIn : feature_direction::kOut;
  // The number of segments decides the meaning: `x` has one and becomes a declared parameter with
  // a written value, while `a::x` has two and yields no single name, so it falls through to the
  // binding below.
  if (const auto name = single_segment_name(model, document, d.parameter.record)) {
    auto parameter = lower_declared_element(model, site.scope, ElementKind::Parameter, name, std::nullopt,
                                            std::move(detail), membership_kind::kFeature, 0, node.span);
    if (!parameter.ok()) return parameter.error();
    return lower_written_value(model, document, parameter.value(), d.value, d.value.span, site.scope.code);
  }
  // The binding has no name of its own. It carries the direction, a reference to the parameter it
  // binds, and the value as a retained expression.
  auto element = create_member_element(model, site.scope, ElementKind::PerformParameterBinding, NameValue::absent(),
                                       node.span, std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx binding = element.value();
  if (Status s =
          record_named_reference(model, document, binding, d.parameter.record, ReferenceKind::PerformParameterTarget);
      !s.ok()) {
    return s;
  }
  return lower_retained_expression(model, document, binding, UnsupportedMemberContext::ActionUsage, d.value, 1);
}

// ---------------------------------------------------------------------------
// Successions

namespace {

// The written ends of a `first a then b` succession, in order: one
// `succession` reference from the succession to each.
Status record_succession_ends(LoweredModel& model, DocumentIdx document, ElementIdx succession,
                              UnsupportedMemberContext code, std::initializer_list<const sp::ExpressionNode*> ends) {
  // A null end is passed over, so `first a` without a target records one reference and the target
  // alone would also record one. An endpoint of an unsupported form is no failure either, so the
  // number of references can be smaller than the number of ends.
  for (const sp::ExpressionNode* end : ends) {
    if (end == nullptr) continue;
    auto endpoint = record_endpoint_reference(model, document, succession, code, ReferenceKind::Succession, *end);
    if (!endpoint.ok()) return endpoint.error();
  }
  return Status::success();
}

}  // namespace

// `[succession ...] first a then b`.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::FirstSuccessionDecl>& node) {
  const sp::FirstSuccessionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  const sp::SuccessionDeclaration* declaration = d.declaration ? &*d.declaration : nullptr;
  ElementDetail detail;
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, sp::MultiplicityProperties{});
  // These belong to the two ends and are kept apart from the multiplicity of the succession
  // itself, which the line above takes from its declaration.
  detail.set_end_multiplicities(box_optional_pair(lower_multiplicity_range(d.source_multiplicity),
                                                  lower_multiplicity_range(d.target_multiplicity)));
  auto element = lower_declared_element(model, site.scope, ElementKind::Succession,
                                        declaration != nullptr ? declaration->name : std::nullopt,
                                        declaration != nullptr ? declaration->short_name : std::nullopt,
                                        std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx succession = element.value();
  if (declaration != nullptr && declaration->typing) {
    if (Status s = record_named_reference(model, document, succession, declaration->typing->payload.record,
                                          ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  const sp::ExpressionNode* source = d.source ? &*d.source : nullptr;
  // The target is an optional box, so both layers are tested before the address is taken. A null
  // pointer then tells record_succession_ends to leave this end out.
  const sp::ExpressionNode* target = d.target && *d.target ? &**d.target : nullptr;
  if (Status s = record_succession_ends(model, document, succession, site.scope.code, {source, target}); !s.ok()) {
    return s;
  }
  return lower_control_node_body(model, document, succession, site.scope.code, d.body);
}

// `first a then b` with a visibility or usage prefix before it, or a
// `succession` declaration with clauses (`private first a then b;`,
// `abstract succession s :> t first a then b;`), as the general usage
// grammar reads it in package and structure bodies (also after `return`):
// the succession that `first a then b` gives in an action body, with the
// prefix, the declaration's clauses and the visibility.
Status lower_general_succession(LoweredModel& model, const MemberSite& site,
                                const sp::Node<sp::GeneralUsageDecl>& node) {
  const sp::GeneralUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Gives null when the usage has another kind of body, and the check below then refuses the
  // member.
  const auto* body = std::get_if<sp::DefinitionBodyOrSemicolon>(&d.body);
  const bool membership = d.membership != sp::GeneralMembership::None && d.membership != sp::GeneralMembership::Return;
  // All conditions are checked before any element is created, so a refused member leaves no
  // half-built succession behind. Exactly two ends are required, which also makes the accesses to
  // ends[0] and ends[1] below valid. A plain usage and one after `return` pass; other memberships
  // do not.
  if (d.kind != sp::GeneralUsageKind::Succession || d.ends.size() != 2 || body == nullptr || d.then_keyword ||
      membership || d.referenced || d.value || d.payload) {
    return unsupported_member(model, site.scope, site.range);
  }
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->payload : nullptr;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  detail.set_end_multiplicities(box_optional_pair(
      lower_multiplicity_range(d.ends[0].end.payload.multiplicity),
      lower_multiplicity_range(d.ends[1].end.payload.multiplicity)));
  const sp::Identification none;
  auto element = lower_declared_element(model, site.scope, ElementKind::Succession,
                                        declaration != nullptr ? declaration->identification : none,
                                        std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx succession = element.value();
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, succession, *declaration, 0, 255); !s.ok()) return s;
  }
  if (Status s = lower_usage_prefix_parts(model, document, succession, d.prefix); !s.ok()) return s;
  // A named end (`first x references a then b`) is a feature of the
  // succession, as a KerML succession's is.
  for (const sp::GeneralUsageEnd& end : d.ends) {
    // The ends are taken one by one in source order, and one may be named while the other is not.
    // For `first x references a then b`, the first end goes through lower_connector_end and the
    // second is recorded as a direct reference from the succession.
    const Status s =
        end.end.payload.end_name
            ? lower_connector_end(model, document, succession, ReferenceKind::Succession, end.end)
            : record_succession_ends(model, document, succession, site.scope.code, {&end.end.payload.reference});
    if (!s.ok()) return s;
  }
  return lower_definition_body(model, document, succession, site.scope.code, *body);
}

// `first a if guard then b`: a succession with its guard.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::TransitionDecl>& node) {
  const sp::TransitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->specialization.payload : nullptr;
  ElementDetail detail;
  // The guard is kept twice: here as normalized text for the label, so that `x  >  3` reads `x >
  // 3`, and below as an expression element whose references can be resolved. The text is set now
  // because the detail is moved into the element.
  if (d.guard) {
    detail.edit_rare().label_tag = LabelTag::Guard;
    detail.edit_rare().texts.edit().label_text = normalized_source_text(model, document, d.guard->span);
  }
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  // The first of the pair is always empty because this form takes no multiplicity for the source
  // from the syntax. Without a target no pair is stored at all.
  if (d.target.get() != nullptr) {
    detail.set_end_multiplicities(box_optional_pair(std::nullopt,
                                                    lower_multiplicity_range(d.target->payload.multiplicity)));
  }
  const sp::Identification none;
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Succession,
                             declaration != nullptr ? declaration->identification : none, std::move(detail),
                             membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx succession = element.value();
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, succession, *declaration, 0, 255); !s.ok()) return s;
  }
  // The references are recorded in the order source, guard, target. The source is a plain name
  // record here and not an expression, so it needs no endpoint classification.
  if (Status s = record_named_reference(model, document, succession, d.source.payload.record, ReferenceKind::Succession);
      !s.ok()) {
    return s;
  }
  if (d.guard) {
    if (auto guard = lower_condition_expression(model, document, succession, site.scope.code, *d.guard); !guard.ok()) {
      return guard.error();
    }
  }
  if (d.target.get() != nullptr) {
    if (Status s = lower_connector_end(model, document, succession, ReferenceKind::Succession, *d.target); !s.ok()) {
      return s;
    }
  }
  return lower_definition_body(model, document, succession, site.scope.code, d.body);
}

// `succession s first a then b { ... }` in a structure or state body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::SuccessionUsageDecl>& node) {
  const sp::SuccessionUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // A succession under any membership other than a feature membership is refused before an element
  // is made for it.
  if (d.prefix_form != membership_kind::kFeature) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  detail.set_end_multiplicities(box_optional_pair(lower_multiplicity_range(d.source_multiplicity),
                                                  lower_multiplicity_range(d.target_multiplicity)));
  const std::uint8_t visibility = visibility_code(d.visibility ? std::optional(d.visibility->visibility) : std::nullopt);
  auto element = lower_declared_element(model, site.scope, ElementKind::Succession, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature, visibility, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx succession = element.value();
  if (d.typing) {
    if (Status s = record_named_reference(model, document, succession, d.typing->record, ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  // The source comes before the target, so the first of the two Succession references is where the
  // succession starts. Both ends are name records in this form, which is why no end can be skipped
  // here as an unsupported expression.
  for (const auto* end : {&d.source_end, &d.target_end}) {
    if (Status s = record_named_reference(model, document, succession, end->payload.record, ReferenceKind::Succession);
        !s.ok()) {
      return s;
    }
  }
  return lower_usage_body(model, document, succession, site.scope.code, d.body);
}

// The entry for a `then` member reached through the general dispatch. lower_then_member does the
// whole job, including the link to its source, and only the status is passed on; a caller that
// needs the created element has to call it directly.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::SuccessionTarget>& node) {
  return lower_then_member(model, site.scope, node).status();
}

}  // namespace velmar::sysml_resolution::lower
