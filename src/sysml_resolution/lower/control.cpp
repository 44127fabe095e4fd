// The control constructs of behaviour bodies: control nodes (merge,
// decide, join, fork), `if` actions and their `then` shorthand, `while`,
// `loop` and `for` actions with their body actions and `until`
// expressions, `terminate` and assignment actions, and flows with flow
// definitions.

#include "lower/construct.hpp"
#include "lower/limits.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace control_impl {

// The kinds a single-clause mark counts: actions, states, cases,
// subactions, performs, transitions, control nodes, assignments and loops.
bool is_action_like(ElementKind kind) {
  // Kinds are compared by number, with both ends of each range included: 18 to 21 count, 22 does
  // not, 24 does. The result therefore follows the numbering of ElementKind, and renumbering or
  // adding kinds means checking this list again.
  const auto k = static_cast<std::uint8_t>(kind);
  return (k >= 18 && k <= 21) || k == 24 || k == 25 || k == 33 || k == 37 || k == 46 || k == 47 ||
         (k >= 62 && k <= 64) || k == 68 || k == 69 || (k >= 74 && k <= 77) || (k >= 119 && k <= 123);
}

// From the earlier start of two spans to the later end.
Span cover(const Span& a, const Span& b) {
  // With a at 10 to 15 and b at 12 to 22, the result starts at 10 and has length 12. Taking the
  // later end also handles one span inside the other. The result is a copy of the earlier span, so
  // its remaining fields come from that one; on equal starts that is a.
  const Span& first = b.offset < a.offset ? b : a;
  Span span = first;
  span.len = std::max(a.end(), b.end()) - first.offset;
  return span;
}

// The kind of a control node written with `keyword`.
std::optional<ElementKind> control_kind_of_keyword(std::string_view keyword) {
  // The match is exact, and any other text gives no kind, which makes the caller record the member
  // as unsupported.
  if (keyword == "merge") return ElementKind::Merge;
  if (keyword == "decide") return ElementKind::Decide;
  if (keyword == "join") return ElementKind::Join;
  if (keyword == "fork") return ElementKind::Fork;
  return std::nullopt;
}

// An empty optional is unequal to each kind, so a missing kind gives false without a separate
// test.
bool is_control_kind(const std::optional<ElementKind>& kind) {
  return kind == ElementKind::Merge || kind == ElementKind::Decide || kind == ElementKind::Join ||
         kind == ElementKind::Fork;
}

// The scope of the then and else parts of an `if` and of loop bodies.
Scope clause_scope(const Scope& scope, ElementIdx owner) {
  // Only the document is kept from the outer scope. Owner, context code and body kind are
  // replaced, so members of a clause are treated as members of an action body wherever the `if`
  // itself stands.
  return Scope{scope.document, owner, UnsupportedMemberContext::ActionDefinition, BodyKind::Action};
}

// The then or else part of an `if` under the `if` element, then its single
// action marked with `clause`.
Status lower_if_clause(LoweredModel& model, const Scope& scope, ElementIdx element, const sp::ActionClausePart& part,
                       std::uint32_t clause) {
  // Taken before anything of the clause is lowered: elements created from here on have this index
  // or a higher one, which is how the marking step tells this clause's children from earlier ones.
  const ElementIdx first = model.element_count();
  const Scope inner = clause_scope(scope, element);
  // A clause is either a body or a single boxed member. An empty box adds nothing, and the marking
  // step then finds no child to mark.
  if (const auto* body = std::get_if<sp::ActionBody>(&part.form)) {
    if (Status s = lower_action_body(model, scope.document, element, inner.code, *body); !s.ok()) return s;
  } else if (const auto& member = std::get<sp::Box<sp::Node<sp::SuccessionTarget>>>(part.form); member.get() != nullptr) {
    if (auto made = lower_then_member(model, inner, *member); !made.ok()) return made.error();
  }
  mark_single_clause_action(model, element, first, clause);
  return Status::success();
}

// The single `then <target>;` member of a clause part, if it is one.
const sp::Node<sp::SuccessionTarget>* shorthand_target(const sp::ActionClausePart& part) {
  // Gives null for a body, an empty box and a member of any kind other than a plain reference,
  // such as one that declares an action in place.
  const auto* member = std::get_if<sp::Box<sp::Node<sp::SuccessionTarget>>>(&part.form);
  if (member == nullptr || member->get() == nullptr) return nullptr;
  if ((*member)->payload.kind != sp::SuccessionTarget::Kind::Reference) return nullptr;
  return member->get();
}

// `if c then x; else y;`: the then-continuations carry the condition and
// the else marker; no `if` element is made.
Status lower_if_shorthand(LoweredModel& model, const Scope& scope, const sp::IfActionDecl& d,
                          const sp::Node<sp::SuccessionTarget>& then_target,
                          const sp::Node<sp::SuccessionTarget>* else_target) {
  // The owner is dereferenced without a test, so the caller must have handled a scope without one,
  // as the `if` construct does before it comes here.
  const DocumentIdx document = scope.document;
  const ElementIdx owner = *scope.owner;
  // Without a condition the text stays empty, and the block that would use it is skipped.
  std::string text = d.condition ? normalized_source_text(model, document, d.condition->span) : std::string();
  auto made = lower_then_member(model, scope, then_target);
  if (!made.ok()) return made.error();
  if (d.condition) {
    // The continuation may be lowered without yielding an element. There is then nothing to carry
    // the guard, and the references of the condition are recorded against the owner instead.
    if (made.value().element) {
      // All edits through this reference are done before lower_condition_expression is called.
      // That call receives the whole model and may change its tables, so the reference must not be
      // used after it.
      ElementDetail& detail = model.tables.details.edit(*made.value().element);
      detail.edit_rare().label_tag = LabelTag::Guard;
      detail.edit_rare().texts.edit().label_text = std::move(text);
      if (auto condition = lower_condition_expression(model, document, *made.value().element, scope.code, *d.condition);
          !condition.ok()) {
        return condition.error();
      }
    } else if (Status s = record_expression_references(model, document, owner, scope.code, *d.condition); !s.ok()) {
      return s;
    }
  }
  if (else_target == nullptr) return Status::success();
  auto made_else = lower_then_member(model, scope, *else_target);
  if (!made_else.ok()) return made_else.error();
  // The else continuation gets only its marker. The condition text stays on the then continuation
  // and is not repeated or negated here.
  if (made_else.value().element) {
    model.tables.details.edit(*made_else.value().element).edit_rare().label_tag = LabelTag::Else;
  }
  return Status::success();
}

// The body action of a loop: named from its `action` declaration, with the
// parameter role, marked as the loop's single action.
Status lower_loop_body_action(LoweredModel& model, const Scope& scope, ElementIdx loop, const sp::ActionLoopBody& body,
                              const Span& member_span) {
  const DocumentIdx document = scope.document;
  // Null both when there is no header and when the header has no declaration; the body action then
  // stays unnamed and gets no specialization part.
  const sp::FeatureSpecialization* declaration =
      body.header && body.header->payload.declaration ? &body.header->payload.declaration->payload : nullptr;
  // The span narrows to what was written: header and braces together, the header alone, or the
  // braces alone. With a header at 20 to 28, an opening brace at 30 and a closing one ending at
  // 50, it runs from 20 to 50. Only when neither is present does the span of the whole loop
  // remain.
  Span span = member_span;
  if (body.header && body.body.is_braced()) {
    span = cover(body.header->span, cover(body.body.open_span, body.body.closing_span));
  } else if (body.header) {
    span = body.header->span;
  } else if (body.body.is_braced()) {
    span = cover(body.body.open_span, body.body.closing_span);
  }
  NameValue name;
  ElementDetail detail;
  if (Status s = name_from_declaration(model, document, declaration, name, detail); !s.ok()) return s;
  // The mark is set directly, as this function makes the body action itself and need not search
  // for it. It is the same value the then part of an `if` uses.
  detail.edit_rare().action_clause = 2;
  auto element = create_named_element(model, document, loop, ElementKind::Action, name, span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx action = element.value();
  // record_membership takes no role, so the parameter role is put into the pending membership
  // right before it. Another membership recorded in between could disturb this pairing.
  if (Status s = set_pending_membership(model, membership_kind::kFeature, 0, membership_role::kParameter, 0, span);
      !s.ok()) {
    return s;
  }
  if (Status s = record_membership(model, action, membership_kind::kFeature, 0, span); !s.ok()) return s;
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, action, *declaration, 0, 255); !s.ok()) return s;
  }
  // The members of the body are lowered last, because the action that owns them must exist by
  // then.
  return lower_action_body(model, document, action, UnsupportedMemberContext::ActionDefinition, body.body);
}

// The then-source of a `terminate` or assignment written after `then`.
ThenSource then_source_of(const LoweredModel& model, const Scope& scope, bool after_then) {
  // Without `then`, or without an owner to search, the source stays empty. Callers run this before
  // they create their own element, so the search can't come upon the new action.
  if (!after_then || !scope.owner) return ThenSource{};
  return find_then_source(model, *scope.owner);
}

}  // namespace control_impl

// The payload feature of a flow, made when the payload writes a name, a
// value or a declaration (`of x : T`, `of = v`, `of x : T = v`, `of ::> a`,
// `of p :> q [1]`): a feature of the flow named, typed, specialized and
// valued as written, which paths through the flow reach (`m.x`). A payload
// written as a type alone is kept by the flow's payload-type reference only.
Status lower_flow_payload_feature(LoweredModel& model, DocumentIdx document, ElementIdx flow,
                                  UnsupportedMemberContext code, const sp::Node<sp::FlowPayloadFeature>& node) {
  // Works from the name and detail to the element, and then to what hangs on it: membership,
  // typing, specialization and value. A failure part way returns at once and leaves what was
  // recorded up to then.
  const sp::FlowPayloadFeature& payload = node.payload;
  const sp::FeatureSpecialization* declaration = payload.declaration ? &payload.declaration->payload : nullptr;
  // A value counts only if the clause, the box and the expression in it are all present, so the
  // later dereferences of value need no further test.
  const sp::Node<sp::FeatureValue>* value =
      payload.value && payload.value->get() != nullptr && (*payload.value)->payload.value ? payload.value->get()
                                                                                           : nullptr;
  if (declaration == nullptr && value == nullptr && !payload.name) return Status::success();
  NameValue name;
  ElementDetail detail;
  // A declaration takes precedence: when there is one, the separate name of the payload is not
  // read.
  if (declaration != nullptr) {
    if (Status s = name_from_declaration(model, document, declaration, name, detail); !s.ok()) return s;
  } else {
    auto interned = intern_optional_name(model, document, payload.name);
    if (!interned.ok()) return interned.error();
    name = interned.value();
  }
  // Runs after the declaration so that a multiplicity written on the payload itself replaces the
  // range taken from there.
  if (payload.multiplicity) set_multiplicity(detail, payload.multiplicity, sp::MultiplicityProperties{});
  auto element = create_named_element(model, document, flow, ElementKind::KermlFeature, name, node.span,
                                      std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx feature = element.value();
  if (Status s = record_membership(model, feature, membership_kind::kFeature, 0, node.span); !s.ok()) return s;
  // This typing belongs to the new feature. It is recorded in addition to the payload-type
  // reference that the flow itself carries for the same type.
  if (payload.type_reference) {
    // The first byte tells whether the type is conjugated. The second is fixed to the colon
    // operator.
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(payload.conjugated ? 1 : 0),
                                            static_cast<std::uint8_t>(sp::TypingOperator::Colon)};
    if (auto typing = record_qualified_reference(model, document, feature, payload.type_reference->record,
                                                 ReferenceKind::FeatureTyping, bytes, kDefaultCallerBytes);
        !typing.ok()) {
      return typing.error();
    }
  }
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, feature, *declaration, 0, 255); !s.ok()) return s;
  }
  // The value is lowered last because it becomes an element owned by the feature and its row names
  // the feature.
  if (value == nullptr) return Status::success();
  const sp::FeatureValue& v = value->payload;
  return lower_written_value(model, document, feature, *v.value, value->span, code,
                             {.is_default = v.is_default, .is_initial = v.is_initial, .has_operator = v.has_operator});
}

// Lowers one payload clause of an existing flow: first the type as a reference of the flow, then
// the feature, if the payload calls for one. The flow usage below takes the same two steps, but as
// separate passes over all of its payloads.
Status lower_flow_payload(LoweredModel& model, DocumentIdx document, ElementIdx flow, UnsupportedMemberContext code,
                          const sp::Node<sp::FlowPayloadClause>& payload) {
  const auto& type = payload.payload.feature.payload.type_reference;
  if (type) {
    if (Status s = record_named_reference(model, document, flow, type->record, ReferenceKind::FlowPayloadType);
        !s.ok()) {
      return s;
    }
  }
  return lower_flow_payload_feature(model, document, flow, code, payload.payload.feature);
}

// ---------------------------------------------------------------------------
// Shared steps

void mark_single_clause_action(LoweredModel& model, ElementIdx element, ElementIdx first, std::uint32_t clause) {
  // Looks at the children of the element made since `first` and marks one only if it is the sole
  // action among them. One parameter and one action lead to a mark on the action; two actions lead
  // to none. Callers take `first` before they lower the clause.
  constexpr ElementIdx none = LoweredModel::kNoElement;
  // An element without an entry in this table has no children to walk.
  if (element >= model.last_child.size()) return;
  std::optional<ElementIdx> single;
  for (ElementIdx child = model.last_child[element]; child != none && child >= first;
       child = model.previous_sibling[child]) {
    if (!control_impl::is_action_like(model.tables.elements[child].kind)) continue;
    // A second action means the clause has no single one. Nothing has been written yet, so
    // returning here leaves both unmarked.
    if (single) return;
    single = child;
  }
  if (single) model.tables.details.edit(*single).edit_rare().action_clause = clause;
}

// Reduces the optional header to a pointer to its declaration, null when either is missing, and
// leaves the work to the other overload.
Lowered<ElementIdx> lower_action_header(LoweredModel& model, const Scope& scope, ElementKind kind, const Span& span,
                                        const sp::UsagePrefix& prefix,
                                        const std::optional<sp::Node<sp::ActionKeywordUsageDecl>>& header,
                                        ElementDetail detail) {
  const sp::FeatureSpecialization* declaration =
      header && header->payload.declaration ? &header->payload.declaration->payload : nullptr;
  return lower_action_header(model, scope, kind, span, prefix, declaration, std::move(detail));
}

// The detail comes in by value so that callers can set fields first, such as the else flag of an
// `if`, which the prefix and multiplicity steps don't touch. The element is made from the
// completed detail; the specialization part and the metadata follow, as both are recorded against
// its index.
Lowered<ElementIdx> lower_action_header(LoweredModel& model, const Scope& scope, ElementKind kind, const Span& span,
                                        const sp::UsagePrefix& prefix, const sp::FeatureSpecialization* declaration,
                                        ElementDetail detail) {
  const DocumentIdx document = scope.document;
  set_usage_prefix(detail, prefix);
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  // An empty identification takes the place of a missing declaration, so unnamed actions go
  // through the same call as named ones.
  const sp::Identification none;
  auto element = lower_declared_element(model, scope, kind, declaration != nullptr ? declaration->identification : none,
                                        std::move(detail), membership_kind::kFeature, 0, span);
  if (!element.ok()) return element.error();
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, element.value(), *declaration, 0, 255); !s.ok()) {
      return s.error();
    }
  }
  if (Status s = record_metadata_prefixes(model, document, element.value(), prefix.metadata); !s.ok()) {
    return s.error();
  }
  return element.value();
}

// Records the target as a reference of the assignment, builds a chain of three implicit elements,
// adds a row that ties them together and finally keeps the assigned expression. The caller has
// already made the assign element.
Status lower_assignment(LoweredModel& model, DocumentIdx document, ElementIdx assign, UnsupportedMemberContext code,
                        const sp::ExpressionNode& target, const sp::ExpressionNode& value) {
  auto endpoint = record_endpoint_reference(model, document, assign, code, ReferenceKind::AssignTarget, target);
  if (!endpoint.ok()) return endpoint.error();
  // The implicit parameter, its feature and the feature's reference.
  ElementIdx owner = assign;
  // Filled in the order of `kinds`; the row below reads the entries by position, so the two arrays
  // must stay in step.
  std::array<ElementIdx, 3> made{};
  const std::array<ElementKind, 3> kinds{ElementKind::Parameter, ElementKind::KermlFeature, ElementKind::Ref};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ElementDetail detail;
    // Only the outermost of the three, the parameter, has a direction.
    if (i == 0) detail.direction = feature_direction::kIn;
    auto element = create_element(model, document, owner, kinds[i], std::nullopt, target.span, std::move(detail));
    if (!element.ok()) return element.error();
    if (Status s = record_membership(model, element.value(), membership_kind::kFeature, 0, target.span); !s.ok()) {
      return s;
    }
    // Making each new element the next owner nests the chain: the parameter lies under the
    // assignment, the feature under the parameter and the reference under the feature.
    made[i] = owner = element.value();
  }
  AssignmentRow row;
  // Only state 1 supplies a target for the row. In any other state the field keeps its default,
  // and the assignment is still lowered.
  if (endpoint.value().state == 1) row.target = endpoint.value().value;
  row.assign = assign;
  row.parameter = made[0];
  row.feature = made[1];
  row.ref = made[2];
  model.tables.assignments.push_back(row);
  // The assigned value is kept on the assign element itself. Unlike a feature value, it gets no
  // expression element of its own here.
  return lower_retained_expression(model, document, assign, code, value, 1);
}

Status lower_flow_definition(LoweredModel& model, const MemberSite& site, const sp::Node<sp::DefinitionDecl>& node) {
  const sp::DefinitionDecl& d = node.payload;
  // Only an owned member can be a flow definition here. The test comes before any element is made,
  // so a refused member leaves just a skip record.
  if (d.member_prefix.member_kind_code != membership_kind::kOwned) {
    return refuse_membership(model, site.scope, site.range);
  }
  auto element = lower_definition_element(model, site, ElementKind::FlowDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_definition_body(model, site.scope.document, element.value(),
                               UnsupportedMemberContext::OccurrenceDefinition, d.body);
}

// ---------------------------------------------------------------------------
// Control nodes

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ControlNodeDecl>& node) {
  // The kind is settled first, then the name, then the element with everything attached to it. A
  // kind that can't be settled ends in a skipped member; a name that can't be used does not, and
  // the node is made without it.
  const sp::ControlNodeDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  // The kind already found for the site is used if it is a control kind. Otherwise the source text
  // of the keyword decides.
  std::optional<ElementKind> kind = site.member_kind;
  if (!control_impl::is_control_kind(kind)) {
    const auto keyword = sp::span_text(*output, d.keyword);
    kind = keyword ? control_impl::control_kind_of_keyword(*keyword) : std::nullopt;
    if (!kind) return unsupported_member(model, site.scope, site.range);
  }
  // A node is named by one plain name; any other name leaves it unnamed.
  NameValue name;
  if (d.name && *d.name) {
    const sp::ExpressionNode& written = **d.name;
    const auto* reference = written.payload.as<sp::expr::NameReference>();
    std::optional<sp::QualifiedReferenceView> view;
    if (reference != nullptr) {
      // A reference whose record can't be looked up is an error. An expression that is no name
      // reference leaves the view empty instead and takes the skip branch below.
      view = sp::qualified_reference_at(*output, reference->name.record);
      if (!view) return LoweringError::InvalidParserReference;
    }
    // `merge a;` passes and names the node `a`. A name of two segments, or one written with a dot,
    // fails the test.
    if (view && view->segments.size() == 1 && !reference->name.uses_dot) {
      const auto text = sp::name_token_text_at(*view, 0);
      if (!text) return LoweringError::InvalidParserReference;
      // An empty token leaves the node unnamed without an error or a skip record.
      if (!text->view().empty()) {
        auto id = model.texts.intern(text->view());
        if (!id.ok()) return id.error();
        name = NameValue::interned(id.value());
      }
    } else {
      // Only the written name is recorded as skipped, under its own span; the node is still
      // created.
      record_skipped_member(model, document, written.span, site.scope.code);
    }
  }
  ElementDetail detail;
  // Any other declaration (`merge m : M;`, `decide <d>;`) names the node as
  // an action declaration does.
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->payload : nullptr;
  // Runs after the plain name was read. With no declaration it changes nothing, so that name is
  // kept; with one, the name from the declaration replaces it.
  if (Status s = name_from_declaration(model, document, declaration, name, detail); !s.ok()) return s;
  set_basic_prefix(detail, d.prefix.basic);
  detail.is_individual = d.prefix.individual.has_value();
  if (d.prefix.portion) detail.portion_kind = static_cast<std::uint8_t>(d.prefix.portion->value);
  // The kind can be dereferenced here, since every path that leaves it empty has already returned.
  auto element = create_member_element(model, site.scope, *kind, name, node.span, std::move(detail),
                                       membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, element.value(), *declaration, 0, 255); !s.ok()) {
      return s;
    }
  }
  if (Status s = record_metadata_prefixes(model, document, element.value(), d.prefix.metadata); !s.ok()) return s;
  // The body comes last, because its members need the finished node as their owner.
  return lower_control_node_body(model, document, element.value(), site.scope.code, d.body);
}

// ---------------------------------------------------------------------------
// Conditional actions

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::IfActionDecl>& node) {
  // Two outcomes are possible: marked continuations with no `if` element, or a chain of `if`
  // elements in which each `else if` lies inside the one before it. For the chain, `current` is
  // always the `if` that the next else part belongs to.
  const sp::IfActionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Must come before the shorthand, which dereferences the owner without a test.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const sp::Node<sp::SuccessionTarget>* then_target = control_impl::shorthand_target(d.then_part);
  const sp::Node<sp::SuccessionTarget>* else_target =
      d.else_part ? control_impl::shorthand_target(*d.else_part) : nullptr;
  // The shorthand makes no `if` element, so an `if` written with a prefix
  // or an `action` declaration is always one.
  const bool bare = d.header.prefix.empty() && !d.header.header;
  // Every part has to be a plain reference for the shorthand. `if c then x; else y;` qualifies,
  // while `if c then x; else { ... }` or one `else if` makes a real `if` element.
  if (bare && then_target != nullptr && d.else_ifs.empty() && (!d.else_part || else_target != nullptr)) {
    return control_impl::lower_if_shorthand(model, site.scope, d, *then_target, else_target);
  }
  // An `if` has an else part when an `else` or `else if` follows it; the
  // `if` of the last `else if` has one when the final `else` is written.
  ElementDetail outer_detail;
  // The conditional covers the whole test: the flag is 0 only when there is neither an `else if`
  // nor an `else`.
  outer_detail.else_flag = d.else_ifs.empty() && !d.else_part ? 0 : 1;
  auto element = lower_action_header(model, site.scope, ElementKind::If, node.span, d.header.prefix, d.header.header,
                                     std::move(outer_detail));
  if (!element.ok()) return element.error();
  ElementIdx current = element.value();
  // The condition is kept on the `if` element itself. A missing one is tolerated, and the clauses
  // are still lowered.
  if (d.condition) {
    if (Status s = lower_retained_expression(model, document, current, site.scope.code, *d.condition, 0); !s.ok()) {
      return s;
    }
  }
  // The then part is marked with 2 and, further down, an else part with 3, which lets the two be
  // told apart under the same `if`.
  if (Status s = control_impl::lower_if_clause(model, site.scope, current, d.then_part, 2); !s.ok()) return s;
  // Each `else if` is the `if` that stands as the else part of the one
  // before it.
  for (std::size_t b = 0; b < d.else_ifs.size(); ++b) {
    const sp::ElseIfBranch& branch = d.else_ifs[b];
    // Taken before the nested `if` is created, so that the marking at the end of this round sees
    // it but not the then part of `current`, whose elements are older.
    const ElementIdx first = model.element_count();
    // The span runs from the `if` keyword of the branch to the end of the whole statement, later
    // branches included. With the keyword at 40 and the statement ending at 100 its length is 60.
    // The test avoids a wrapped subtraction if the keyword should lie at or past the end.
    Span span = branch.if_keyword;
    span.len = node.span.end() > span.offset ? node.span.end() - span.offset : 0;
    // The owner is the previous `if`, so a second `else if` ends up two levels below the outer one
    // and not beside the first.
    const Scope inner = control_impl::clause_scope(site.scope, current);
    ElementDetail nested_detail;
    // With two `else if` branches, the first has the flag set because another follows. The second
    // has it only if a final `else` was written.
    nested_detail.else_flag = b + 1 < d.else_ifs.size() || d.else_part ? 1 : 0;
    // Prefix words or an `action` declaration between `else` and `if`
    // belong to the nested `if`.
    auto nested = lower_action_header(model, inner, ElementKind::If, span, branch.header.prefix, branch.header.header,
                                      std::move(nested_detail));
    if (!nested.ok()) return nested.error();
    if (branch.condition) {
      if (Status s = lower_retained_expression(model, document, nested.value(), inner.code, *branch.condition, 0);
          !s.ok()) {
        return s;
      }
    }
    // The then part goes under the nested `if`, so its members are no children of `current` and
    // don't disturb the count in the marking step that follows.
    if (Status s = control_impl::lower_if_clause(model, inner, nested.value(), branch.then_part, 2); !s.ok()) return s;
    // The nested `if` stands as the else part of `current`, hence the same mark as a written
    // `else`.
    mark_single_clause_action(model, current, first, 3);
    current = nested.value();
  }
  // After the loop `current` is the innermost `if`, which is the one a final `else` belongs to.
  // Without `else if` branches it is still the outer one.
  if (d.else_part) return control_impl::lower_if_clause(model, site.scope, current, *d.else_part, 3);
  return Status::success();
}

// ---------------------------------------------------------------------------
// Loops

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::LoopActionDecl>& node) {
  // The parts are lowered in source order: header, condition, body action, then the `until`
  // expression. Each is attached to the loop element, which therefore has to be made first.
  const sp::LoopActionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const bool is_while = d.form == sp::LoopActionDecl::Form::While;
  auto element = lower_action_header(model, site.scope, is_while ? ElementKind::While : ElementKind::Loop, node.span,
                                     d.head.prefix, d.head.action);
  if (!element.ok()) return element.error();
  const ElementIdx loop = element.value();
  // Only the while form reads a condition. It is kept on the loop element itself, with no
  // expression element of its own.
  if (is_while && d.condition && *d.condition) {
    if (Status s = lower_retained_expression(model, document, loop, site.scope.code, **d.condition, 0); !s.ok()) {
      return s;
    }
  }
  // The body action is made even when the body has no braces or header, and it comes before the
  // `until` element among the children of the loop.
  if (Status s = control_impl::lower_loop_body_action(model, site.scope, loop, d.body, node.span); !s.ok()) return s;
  // An `until` without an expression is treated as if it had not been written.
  if (!d.until || !d.until->condition) return Status::success();
  const sp::ExpressionNode& until = *d.until->condition;
  // Unlike the while condition, the `until` expression becomes a child element of the loop, which
  // gives it a place for its own direction and clause mark.
  auto created = lower_expression_element(model, document, loop, until, membership_role::kNone);
  if (!created.ok()) return created.error();
  // The reference is used only until the next call, which gets the whole model and may change its
  // tables.
  ElementDetail& detail = model.tables.details.edit(created.value().expression);
  detail.direction = feature_direction::kIn;
  // Sets the `until` expression apart from the body action of the same loop, which carries 2.
  detail.edit_rare().action_clause = 3;
  return lower_retained_expression(model, document, created.value().expression, site.scope.code, until, 1);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ForLoopActionDecl>& node) {
  // Makes the loop, keeps its sequence on it, adds the loop variable as a child and then the body
  // action. The variable is created before the body is lowered, so it precedes the body action
  // among the children.
  const sp::ForLoopActionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  auto element =
      lower_action_header(model, site.scope, ElementKind::ForLoop, node.span, d.header.prefix, d.header.header);
  if (!element.ok()) return element.error();
  const ElementIdx loop = element.value();
  // The sequence is kept directly on the loop element. It is passed as a value, unlike the
  // condition of a `while`.
  if (d.sequence) {
    if (Status s = lower_retained_expression(model, document, loop, site.scope.code, *d.sequence, 1); !s.ok()) {
      return s;
    }
  }
  const sp::FeatureSpecialization& variable = d.variable.payload;
  ElementDetail detail;
  set_multiplicity(detail, variable.multiplicity, variable.properties);
  // Only the owner changes; the context code and body kind of the surrounding scope are kept.
  // clause_scope, used for the parts of an `if`, replaces those as well.
  const Scope inner{document, loop, site.scope.code, site.scope.body};
  // The variable is a feature member of the loop with the span of its own declaration, so it can
  // be named like any other declared element.
  auto declared = lower_declared_element(model, inner, ElementKind::ForLoopVariable, variable.identification,
                                         std::move(detail), membership_kind::kFeature, 0, d.variable.span);
  if (!declared.ok()) return declared.error();
  if (Status s = record_specialization_part(model, document, declared.value(), variable, 0, 255); !s.ok()) return s;
  return control_impl::lower_loop_body_action(model, site.scope, loop, d.body, node.span);
}

// ---------------------------------------------------------------------------
// Terminate and assignment

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::TerminateActionDecl>& node) {
  const sp::TerminateActionDecl& d = node.payload;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // Searched before the terminate action exists, so that the source is something already present
  // in the owner.
  const ThenSource source = control_impl::then_source_of(model, site.scope, d.after_then());
  auto element = lower_action_header(model, site.scope, ElementKind::TerminateAction, node.span, d.header.prefix,
                                     d.header.header);
  if (!element.ok()) return element.error();
  // Written whether or not `then` was used; without it the stored source is the empty one.
  model.tables.details.edit(element.value()).set_rare(&RareDetail::then_source, source);
  // A terminate without a target is complete at this point. A target is recorded only as a
  // reference, with no expression kept on the element.
  if (!d.target || !*d.target) return Status::success();
  return record_target_expression_reference(model, site.scope.document, element.value(), site.scope.code,
                                            ReferenceKind::TerminateTarget, **d.target);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AssignmentActionDecl>& node) {
  const sp::AssignmentActionDecl& d = node.payload;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // Both sides are needed by lower_assignment, which takes them by reference. Testing before the
  // element is made means that an incomplete assignment leaves a skip record and no half-built
  // element.
  if (!d.target || !d.value) return unsupported_member(model, site.scope, site.range);
  // The lookup has to precede the creation of the assign element, for the same reason as with
  // terminate.
  const ThenSource source = control_impl::then_source_of(model, site.scope, d.after_then());
  auto element =
      lower_action_header(model, site.scope, ElementKind::Assign, node.span, d.header.prefix, d.header.header);
  if (!element.ok()) return element.error();
  model.tables.details.edit(element.value()).set_rare(&RareDetail::then_source, source);
  // Runs before the body, so the implicit parameter comes ahead of the members written in the
  // braces.
  if (Status s = lower_assignment(model, site.scope.document, element.value(), site.scope.code, *d.target, *d.value);
      !s.ok()) {
    return s;
  }
  // `assign a := 1 { ... }`: the members of the body belong to the assignment.
  if (!d.body) return Status::success();
  // The body is lowered under the action definition context, not under the code of the surrounding
  // scope.
  return lower_action_body(model, site.scope.document, element.value(), UnsupportedMemberContext::ActionDefinition,
                           *d.body);
}

// ---------------------------------------------------------------------------
// Flows

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::FlowUsageDecl>& node) {
  // Makes the flow from its header and then attaches the value, the payload types, the payload
  // features, the two ends and the body, in that order.
  const sp::FlowUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Tested before anything is created, so a flow with too many payloads fails without leaving an
  // element behind.
  if (d.payloads.size() > limits::kCounterMax) return LoweringError::Capacity;
  const sp::FeatureSpecialization* declaration = d.specialization ? &d.specialization->payload : nullptr;
  ElementDetail detail;
  detail.is_abstract = d.abstract_keyword.has_value();
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  if (d.then_keyword && site.scope.owner) {
    // Here the source goes into the detail before the element is made, so the search again sees
    // only what stood in the owner earlier. Without `then` or an owner the field is not set at
    // all.
    detail.set_rare(&RareDetail::then_source, find_then_source(model, *site.scope.owner));
  }
  const sp::Identification none;
  // Plain and succession flows differ only in the kind chosen here. The written visibility is
  // passed on, whereas actions made through lower_action_header pass 0.
  auto element = lower_declared_element(
      model, site.scope, d.kind == sp::FlowKind::SuccessionFlow ? ElementKind::SuccessionFlow : ElementKind::Flow,
      declaration != nullptr ? declaration->identification : none, std::move(detail), membership_kind::kFeature,
      visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx flow = element.value();
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, flow, *declaration, 0, 255); !s.ok()) return s;
  }
  if (Status s = lower_member_value(model, document, flow, d.value, site.scope.code); !s.ok()) return s;
  // A first pass records the payload types on the flow, and a second one makes the features. All
  // type references of the flow's payloads are thus recorded before any payload feature exists.
  for (const auto& payload : d.payloads) {
    const auto& type = payload.payload.feature.payload.type_reference;
    // Payloads without a type add no reference, so references and payloads don't match up by
    // position: with an untyped first payload and a typed second, the first reference belongs to
    // the second.
    if (!type) continue;
    if (Status s = record_named_reference(model, document, flow, type->record, ReferenceKind::FlowPayloadType);
        !s.ok()) {
      return s;
    }
  }
  for (const auto& payload : d.payloads) {
    // Called for every payload, including those written as a type alone, for which it returns
    // without making a feature.
    if (Status s = lower_flow_payload_feature(model, document, flow, site.scope.code, payload.payload.feature);
        !s.ok()) {
      return s;
    }
  }
  // The ends are lowered only as a pair, source before target. A flow with neither is still a
  // valid element and goes straight on to its body.
  if (d.source && d.target) {
    if (Status s = lower_connector_end(model, document, flow, ReferenceKind::FlowSource, *d.source); !s.ok()) return s;
    if (Status s = lower_connector_end(model, document, flow, ReferenceKind::FlowTarget, *d.target); !s.ok()) return s;
  }
  return lower_definition_body(model, document, flow, UnsupportedMemberContext::OccurrenceDefinition, d.body);
}

}  // namespace velmar::sysml_resolution::lower
