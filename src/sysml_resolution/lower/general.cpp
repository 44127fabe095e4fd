// The general forms of definitions and usages: the declarations that the
// rules of their kinds do not read (a usage without a name, a value or a
// prefix word that a kind's rule does not take, `#` metadata before the
// kind keyword, a membership keyword before a usage, ...). Each becomes the
// definition or usage its keywords declare, through the steps the kinds'
// own lowerings take: prefix flags and parts, the declaration's names,
// multiplicity and clauses, the reference it names, its value, payload,
// ends and body. A succession keeps its own lowering (actions.cpp).

#include "lower/construct.hpp"

namespace velmar::sysml_resolution::lower {
namespace general_impl {

using K = sp::GeneralUsageKind;
using GM = sp::GeneralMembership;

// The kind of a usage written without a kind keyword: an occurrence with
// `individual` or a portion word, an extended usage with `#` metadata, a
// reference usage with `ref` or `end`, else a default reference.
ElementKind keywordless_usage_kind(const sp::UsagePrefix& prefix) {
  const auto* basic = std::get_if<sp::BasicUsagePrefixHead>(&prefix.head);
  if (basic != nullptr && (basic->individual || basic->portion)) return ElementKind::Occurrence;
  if (!prefix.metadata.empty()) return ElementKind::ExtendedUsage;
  if (basic == nullptr || basic->reference) return ElementKind::Ref;
  return ElementKind::DefaultReference;
}

// The kind a usage's keywords declare.
ElementKind keyword_usage_kind(const sp::GeneralUsageDecl& d) {
  switch (d.kind) {
    case K::None:
      return keywordless_usage_kind(d.prefix);
    case K::Attribute:
      return ElementKind::Attribute;
    case K::Enumeration:
      return ElementKind::Enum;
    case K::Occurrence:
    case K::Event:
      return ElementKind::Occurrence;
    case K::Item:
      return ElementKind::Item;
    case K::Part:
      return ElementKind::Part;
    case K::Port:
      return ElementKind::Port;
    case K::Connection:
      return ElementKind::Connection;
    case K::Interface:
      return ElementKind::Interface;
    case K::Allocation:
      return ElementKind::Allocate;
    case K::Flow:
    case K::Message:
      return ElementKind::Flow;
    case K::SuccessionFlow:
      return ElementKind::SuccessionFlow;
    case K::Action:
      return ElementKind::Action;
    case K::State:
      return ElementKind::State;
    case K::Calculation:
      return ElementKind::Calc;
    case K::Constraint:
      return ElementKind::Constraint;
    case K::Requirement:
      return ElementKind::Requirement;
    case K::Concern:
      return ElementKind::Concern;
    case K::Case:
      return ElementKind::Case;
    case K::Analysis:
      return ElementKind::Analysis;
    case K::Verification:
      return ElementKind::Verification;
    case K::UseCase:
    case K::Include:
      return ElementKind::UseCase;
    case K::View:
      return ElementKind::View;
    case K::Viewpoint:
      return ElementKind::Viewpoint;
    case K::Rendering:
      return ElementKind::Rendering;
    case K::Binding:
      return ElementKind::Bind;
    case K::Succession:
      return ElementKind::Succession;
    case K::Exhibit:
      return ElementKind::ExhibitState;
    case K::Perform:
      return ElementKind::PerformAction;
    case K::Assert:
      return ElementKind::AssertConstraint;
    case K::Satisfy:
      return ElementKind::Satisfy;
    case K::Metadata:
      return ElementKind::Metadata;
  }
  return ElementKind::DefaultReference;
}

// The kind of a usage: the one its membership keyword gives (an actor is a
// case's or a requirement's by the body it stands in), else the one its
// keywords declare (also after `return`).
ElementKind usage_kind(const sp::GeneralUsageDecl& d, const Scope& scope) {
  switch (d.membership) {
    case GM::Subject:
      return ElementKind::Subject;
    case GM::Actor:
      return scope.body == BodyKind::Case ? ElementKind::CaseActor : ElementKind::RequirementActor;
    case GM::Stakeholder:
      return ElementKind::Stakeholder;
    case GM::Objective:
      return ElementKind::ObjectiveRequirement;
    case GM::Frame:
      return ElementKind::Frame;
    case GM::Assume:
      return ElementKind::AssumeConstraint;
    case GM::Require:
      return ElementKind::RequireConstraint;
    case GM::Verify:
      return ElementKind::VerifyRequirement;
    case GM::Render:
      return ElementKind::Rendering;
    case GM::None:
    case GM::Return:
      break;
  }
  return keyword_usage_kind(d);
}

// How a usage records the usage it names in place of a declaration
// (`perform a.b`, `assume c`, `verify r`, `include u`, `satisfy r`, ...).
ReferenceKind referenced_kind(const sp::GeneralUsageDecl& d) {
  switch (d.membership) {
    case GM::Verify:
      return ReferenceKind::VerifyRequirementTarget;
    default:
      break;
  }
  if (d.kind == K::Include) return ReferenceKind::IncludeUseCase;
  if (d.kind == K::Satisfy) return ReferenceKind::SatisfySource;
  return ReferenceKind::ReferenceSubsetting;
}

// The kind a definition's keywords declare: without a kind keyword an
// individual occurrence definition, or an extended one with `#` metadata.
ElementKind definition_kind(const sp::GeneralDefinitionDecl& d) {
  switch (d.kind) {
    case K::Attribute:
      return ElementKind::AttributeDef;
    case K::Enumeration:
      return ElementKind::EnumDef;
    case K::Occurrence:
      return ElementKind::OccurrenceDef;
    case K::Item:
      return ElementKind::ItemDef;
    case K::Part:
      return ElementKind::PartDef;
    case K::Port:
      return ElementKind::PortDef;
    case K::Connection:
      return ElementKind::ConnectionDef;
    case K::Interface:
      return ElementKind::InterfaceDef;
    case K::Allocation:
      return ElementKind::AllocationDef;
    case K::Flow:
      return ElementKind::FlowDef;
    case K::Action:
      return ElementKind::ActionDef;
    case K::State:
      return ElementKind::StateDef;
    case K::Calculation:
      return ElementKind::CalcDef;
    case K::Constraint:
      return ElementKind::ConstraintDef;
    case K::Requirement:
      return ElementKind::RequirementDef;
    case K::Concern:
      return ElementKind::ConcernDef;
    case K::Case:
      return ElementKind::CaseDef;
    case K::Analysis:
      return ElementKind::AnalysisDef;
    case K::Verification:
      return ElementKind::VerificationDef;
    case K::UseCase:
      return ElementKind::UseCaseDef;
    case K::View:
      return ElementKind::ViewDef;
    case K::Viewpoint:
      return ElementKind::ViewpointDef;
    case K::Rendering:
      return ElementKind::RenderingDef;
    case K::Metadata:
      return ElementKind::MetadataDef;
    default:
      break;
  }
  return d.header.individual ? ElementKind::OccurrenceDef : ElementKind::ExtendedDefinition;
}

// The body code of the members an element's body holds, by its kind, as
// the kinds' own lowerings give it; `fallback` for the others.
UnsupportedMemberContext body_code(ElementKind kind, UnsupportedMemberContext fallback) {
  using C = UnsupportedMemberContext;
  switch (kind) {
    case ElementKind::Attribute:
    case ElementKind::AttributeDef:
    case ElementKind::Enum:
    case ElementKind::EnumDef:
    case ElementKind::Item:
    case ElementKind::ItemDef:
    case ElementKind::MetadataDef:
      return C::Attribute;
    case ElementKind::PartDef:
      return C::PartDefinition;
    case ElementKind::Part:
    case ElementKind::ExtendedUsage:
      return C::PartUsage;
    case ElementKind::PortDef:
      return C::PortDefinition;
    case ElementKind::Port:
      return C::PortUsage;
    case ElementKind::Connection:
    case ElementKind::ConnectionDef:
      return C::ConnectionDefinition;
    case ElementKind::Interface:
    case ElementKind::InterfaceDef:
      return C::InterfaceDefinition;
    case ElementKind::Occurrence:
    case ElementKind::OccurrenceDef:
    case ElementKind::Allocate:
    case ElementKind::AllocationDef:
    case ElementKind::Flow:
    case ElementKind::SuccessionFlow:
    case ElementKind::FlowDef:
      return C::OccurrenceDefinition;
    case ElementKind::ActionDef:
      return C::ActionDefinition;
    case ElementKind::Action:
    case ElementKind::PerformAction:
      return C::ActionUsage;
    case ElementKind::State:
    case ElementKind::StateDef:
    case ElementKind::ExhibitState:
      return C::StateDefinition;
    case ElementKind::Calc:
    case ElementKind::CalcDef:
      return C::CalcDefinition;
    case ElementKind::Constraint:
    case ElementKind::ConstraintDef:
    case ElementKind::AssertConstraint:
    case ElementKind::AssumeConstraint:
    case ElementKind::RequireConstraint:
      return C::ConstraintDefinition;
    case ElementKind::Requirement:
    case ElementKind::RequirementDef:
    case ElementKind::Concern:
    case ElementKind::ConcernDef:
    case ElementKind::Viewpoint:
    case ElementKind::ViewpointDef:
    case ElementKind::Satisfy:
    case ElementKind::Frame:
    case ElementKind::ObjectiveRequirement:
    case ElementKind::VerifyRequirement:
      return C::RequirementDefinition;
    case ElementKind::Case:
    case ElementKind::CaseDef:
      return C::CaseDefinition;
    case ElementKind::Analysis:
    case ElementKind::AnalysisDef:
      return C::AnalysisCaseDefinition;
    case ElementKind::Verification:
    case ElementKind::VerificationDef:
      return C::VerificationCaseDefinition;
    case ElementKind::UseCase:
    case ElementKind::UseCaseDef:
      return C::UseCaseDefinition;
    case ElementKind::View:
    case ElementKind::ViewDef:
      return C::ViewDefinition;
    case ElementKind::Rendering:
    case ElementKind::RenderingDef:
      return C::RenderingDefinition;
    case ElementKind::Ref:
      return C::ReferenceUsage;
    default:
      return fallback;
  }
}

// Lowers the body a general definition or usage holds, by its type, with
// the walk of that body; a calculation body of a constraint is walked as a
// constraint body.
struct BodyLowering {
  LoweredModel& model;
  DocumentIdx document;
  ElementIdx owner;
  UnsupportedMemberContext code;

  Status operator()(const sp::DefinitionBodyOrSemicolon& body) const {
    return lower_definition_body(model, document, owner, code, body);
  }
  Status operator()(const sp::InterfaceUsageBody& body) const {
    return lower_interface_usage_body(model, document, owner, body);
  }
  Status operator()(const sp::DeclarationBody<sp::InterfaceDefinitionBodyElement>& body) const {
    return lower_interface_definition_body(model, document, owner, body);
  }
  Status operator()(const sp::ActionUsageBody& body) const {
    return lower_action_usage_body(model, document, owner, body);
  }
  Status operator()(const sp::ActionBody& body) const { return lower_action_body(model, document, owner, code, body); }
  Status operator()(const sp::StateBody& body) const { return lower_state_body(model, document, owner, code, body); }
  Status operator()(const sp::CalcBody& body) const {
    if (code == UnsupportedMemberContext::ConstraintDefinition) {
      return lower_constraint_body(model, document, owner, body);
    }
    return lower_calc_body(model, document, owner, body);
  }
  Status operator()(const sp::DeclarationBody<sp::RequirementBodyElement>& body) const {
    return lower_requirement_body(model, document, owner, code, body);
  }
  Status operator()(const sp::DeclarationBody<sp::UseCaseBodyElement>& body) const {
    return lower_case_body(model, document, owner, code, body);
  }
  Status operator()(const sp::DeclarationBody<sp::ViewBodyElement>& body) const {
    return lower_view_body(model, document, owner, body);
  }
  Status operator()(const sp::DeclarationBody<sp::ViewDefinitionBodyElement>& body) const {
    return lower_view_definition_body(model, document, owner, body);
  }
  Status operator()(const sp::DeclarationBody<sp::EnumerationBodyElement>& body) const {
    return lower_enumeration_body(model, document, owner, body);
  }
};

// The ends of a usage: every end of a connection or interface (counted in
// its end count), the source and targets of an allocation, the source and
// target of a flow or binding, the satisfier after `by`.
Status lower_usage_ends(LoweredModel& model, const Scope& scope, ElementIdx usage, ElementKind kind,
                        const sp::GeneralUsageDecl& d) {
  const DocumentIdx document = scope.document;
  if (kind == ElementKind::Connection || kind == ElementKind::Interface) {
    for (const sp::GeneralUsageEnd& end : d.ends) {
      if (Status s = lower_connection_end(model, document, usage, end.end); !s.ok()) return s;
    }
    return Status::success();
  }
  for (std::size_t i = 0; i < d.ends.size(); ++i) {
    const sp::Node<sp::ConnectorEnd>& end = d.ends[i].end;
    const bool first = i == 0;
    Status s;
    switch (kind) {
      case ElementKind::Allocate:
        s = lower_connector_end(model, document, usage,
                                first ? ReferenceKind::AllocateSource : ReferenceKind::AllocateTarget, end);
        break;
      case ElementKind::Flow:
      case ElementKind::SuccessionFlow:
        s = lower_connector_end(model, document, usage, first ? ReferenceKind::FlowSource : ReferenceKind::FlowTarget,
                                end);
        break;
      case ElementKind::Bind: {
        // A named end is a feature of the binding; a plain one a reference,
        // as `bind a = b` records it.
        const ReferenceKind end_kind = first ? ReferenceKind::BindSource : ReferenceKind::BindTarget;
        s = end.payload.end_name ? lower_connector_end(model, document, usage, end_kind, end)
                                 : record_target_expression_reference(model, document, usage, scope.code, end_kind,
                                                                      end.payload.reference);
        break;
      }
      case ElementKind::Satisfy: {
        const sp::QualifiedNameRef* satisfier = connector_end_target(end.payload);
        if (satisfier == nullptr) {
          record_skipped_member(model, document, end.span, scope.code);
          break;
        }
        s = record_named_reference(model, document, usage, satisfier->record, ReferenceKind::SatisfyTarget);
        break;
      }
      default:
        // No other kind has ends.
        record_skipped_member(model, document, end.span, scope.code);
        break;
    }
    if (!s.ok()) return s;
  }
  return Status::success();
}

// The element of a usage, named by its declaration (an objective without a
// name is named `objective`, as `objective` members are), with its
// membership.
Lowered<ElementIdx> create_usage_element(LoweredModel& model, const Scope& scope, ElementKind kind,
                                         const sp::GeneralUsageDecl& d, ElementDetail detail, const Span& span) {
  const sp::Identification none;
  const sp::Identification& identification = d.declaration ? d.declaration->payload.identification : none;
  auto name = intern_identification_name(model, scope.document, identification);
  if (!name.ok()) return name.error();
  NameValue value = name.value();
  if (kind == ElementKind::ObjectiveRequirement && value.state != NameState::Interned) {
    auto id = model.texts.intern("objective");
    if (!id.ok()) return id.error();
    value = NameValue::interned(id.value());
  }
  if (Status s = intern_short_name(model, scope.document, identification.short_name, detail); !s.ok()) {
    return s.error();
  }
  return create_member_element(model, scope, kind, value, span, std::move(detail), membership_kind::kFeature,
                               visibility_code(d.visibility.visibility), span);
}

// A usage of the general usage grammar as the usage its keywords (or its
// membership keyword) declare.
Status lower_declared_usage(LoweredModel& model, const MemberSite& site, const sp::Node<sp::GeneralUsageDecl>& node) {
  const sp::GeneralUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  const ElementKind kind = usage_kind(d, site.scope);
  // The members a body declares with a keyword, and bindings, assertions,
  // satisfactions and included use cases, belong to the body's owner: at a
  // document's root they have none, as their own rules' members.
  const bool owned_member = d.membership != GM::None || kind == ElementKind::Bind ||
                            kind == ElementKind::AssertConstraint || kind == ElementKind::Satisfy ||
                            d.kind == K::Include;
  if (owned_member && !site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const UnsupportedMemberContext code = body_code(kind, site.scope.code);
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->payload : nullptr;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  // `ref` is the kind keyword of a reference usage, not its flag.
  if (kind == ElementKind::Ref) detail.is_reference = false;
  if (kind == ElementKind::Action) detail.is_composite = !detail.is_reference;
  detail.is_event = d.kind == K::Event;
  detail.is_included = d.kind == K::Include;
  detail.is_parallel = d.parallel.has_value();
  if (kind == ElementKind::AssertConstraint || kind == ElementKind::Satisfy) detail.negation = d.negated ? 1 : 0;
  if (kind == ElementKind::Bind && d.ends.size() == 2) {
    detail.set_end_multiplicities(box_optional_pair(
        lower_multiplicity_range(d.ends[0].end.payload.multiplicity),
        lower_multiplicity_range(d.ends[1].end.payload.multiplicity)));
  }
  // An end written with `#` metadata takes its position among the ends of
  // the definition it stands in.
  if (kind == ElementKind::ExtendedUsage && detail.is_end && site.scope.owner &&
      site.scope.body == BodyKind::Definition) {
    auto position = take_end_position(model, *site.scope.owner);
    if (!position.ok()) return position.error();
    detail.edit_rare().end_ordinal = position.value();
  }
  const std::uint8_t direction = detail.direction;
  // A `render` member is the view's rendering, under the rendering
  // membership.
  if (d.membership == GM::Render) {
    if (Status s = set_pending_membership(model, membership_kind::kFeature, visibility_code(d.visibility.visibility),
                                          membership_role::kViewRendering, 0, node.span);
        !s.ok()) {
      return s;
    }
  }
  auto element = create_usage_element(model, site.scope, kind, d, std::move(detail), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx usage = element.value();
  if (kind == ElementKind::Connection) model.tables.details.edit(usage).edit_rare().end_count = 0;
  if (Status s = lower_usage_prefix_parts(model, document, usage, d.prefix); !s.ok()) return s;
  if (d.referenced) {
    auto reference = record_qualified_reference(model, document, usage, d.referenced->record, referenced_kind(d));
    if (!reference.ok()) return reference.error();
    if (d.membership == GM::Render) model.tables.details.edit(usage).edit_rare().rendered_reference = reference.value();
  }
  if (declaration != nullptr) {
    const std::uint8_t caller1 = kind == ElementKind::ExtendedUsage ? direction : 255;
    if (Status s = record_specialization_part(model, document, usage, *declaration, variation_byte(d.prefix), caller1);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = lower_member_value(model, document, usage, d.value, code); !s.ok()) return s;
  if (d.payload) {
    if (Status s = lower_flow_payload(model, document, usage, code, *d.payload); !s.ok()) return s;
  }
  if (Status s = lower_usage_ends(model, site.scope, usage, kind, d); !s.ok()) return s;
  return std::visit(BodyLowering{model, document, usage, code}, d.body);
}

// A usage after `return`: the usage its keywords declare as the result
// parameter of the body's owner, as a `return` parameter is (the membership
// its lowering records takes the return-parameter role and spans the whole
// member).
template <class Lower>
Status lower_returned_usage(LoweredModel& model, const MemberSite& site, const sp::GeneralUsageDecl& d,
                            Lower&& lower) {
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  if (Status s = set_pending_membership(model, membership_kind::kFeature, visibility_code(d.visibility.visibility),
                                        membership_role::kReturnParameter, 0, site.range);
      !s.ok()) {
    return s;
  }
  const Status lowered = std::forward<Lower>(lower)();
  if (!model.pending_membership.pending()) return lowered;
  // The usage made no membership of its own (it is not represented).
  model.pending_membership = PendingMembership{};
  if (lowered.ok()) record_skipped_member(model, site.scope.document, site.range, site.scope.code);
  return lowered;
}

}  // namespace general_impl

// `then [m]` before the usage makes it the target of a succession from the
// member before it (its then-source), the multiplicity written after
// `then` that of the succession's source end.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::GeneralUsageDecl>& node) {
  const sp::GeneralUsageDecl& d = node.payload;
  const auto lower = [&]() -> Status {
    if (d.kind == sp::GeneralUsageKind::Succession) return lower_general_succession(model, site, node);
    return general_impl::lower_declared_usage(model, site, node);
  };
  const auto lower_member = [&]() -> Status {
    if (d.membership == sp::GeneralMembership::Return) return general_impl::lower_returned_usage(model, site, d, lower);
    return lower();
  };
  if (!d.then_keyword || !site.scope.owner) return lower_member();
  const ElementIdx owner = *site.scope.owner;
  const ThenSource source = find_then_source(model, owner);
  const ElementIdx first = model.element_count();
  if (Status s = lower_member(); !s.ok()) return s;
  (void)connect_then_target(model, owner, first, source, d.source_multiplicity, std::nullopt);
  return Status::success();
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::GeneralDefinitionDecl>& node) {
  const sp::GeneralDefinitionDecl& d = node.payload;
  const ElementKind kind = general_impl::definition_kind(d);
  auto element = lower_definition_element(model, site, kind, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  const ElementIdx definition = element.value();
  ElementDetail& detail = model.tables.details.edit(definition);
  detail.is_parallel = d.parallel.has_value();
  if (kind == ElementKind::ConnectionDef || kind == ElementKind::InterfaceDef) detail.edit_rare().end_count = 0;
  const UnsupportedMemberContext code = general_impl::body_code(kind, UnsupportedMemberContext::PartDefinition);
  return std::visit(general_impl::BodyLowering{model, site.scope.document, definition, code}, d.body);
}

}  // namespace velmar::sysml_resolution::lower
