// Requirements and what their bodies hold: requirement and viewpoint
// definitions and usages, concerns, subjects, actors, stakeholders,
// purposes, framed concerns, and the `satisfy` and `verify` members.
// Requirement bodies are walked by `lower_requirement_body` (bodies.cpp).

#include "lower/construct.hpp"

namespace velmar::sysml_resolution::lower {
namespace requirements_impl {

// The code handed to bodies that belong to a requirement, viewpoint or concern, for usages as well
// as definitions. Subjects, actors, stakeholders, frames, `satisfy` members and `verify` members
// that name their requirement pass on `site.scope.code`, the code of the body they stand in.
constexpr UnsupportedMemberContext kRequirementBody = UnsupportedMemberContext::RequirementDefinition;

// The body of a subject, actor or stakeholder: a definition body under the
// new element, with the code of the body it stands in.
Status lower_parameter_body(LoweredModel& model, const Scope& scope, ElementIdx element,
                            const sp::DefinitionBodyOrSemicolon& body) {
  return lower_definition_body(model, scope.document, element, scope.code, body);
}

}  // namespace requirements_impl

// Requirement and viewpoint definitions share their node; the body's member
// kind tells them apart.
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::RequirementDefinitionDecl>& node) {
  const sp::RequirementDefinitionDecl& d = node.payload;
  // A definition must carry the owned prefix form, whereas requirement usages and concerns must
  // carry the feature form. The refusal comes before any element exists.
  if (d.prefix_form != membership_kind::kOwned) return refuse_membership(model, site.scope, site.range);
  // Only an explicit `ViewpointDef` selects the viewpoint kind; an empty or different member kind
  // falls back to `RequirementDef`.
  const ElementKind kind =
      site.member_kind == ElementKind::ViewpointDef ? ElementKind::ViewpointDef : ElementKind::RequirementDef;
  auto element = lower_definition_element(model, site, kind, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_requirement_body(model, site.scope.document, element.value(), requirements_impl::kRequirementBody,
                                d.body);
}

// Shared by plain requirement usages and by `verify requirement ...`, which differ in the `kind`
// they pass. It settles name, detail and visibility first, creates the element, and then records
// value, specialization, body and trailing clauses under its index. Each step returns on failure
// and leaves the earlier records in place.
Status lower_requirement_usage(LoweredModel& model, const MemberSite& site, ElementKind kind,
                               const sp::Node<sp::RequirementUsageDecl>& node, std::string_view default_name,
                               const std::optional<sp::VisibilityKeyword>& member_visibility) {
  const sp::RequirementUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (d.prefix_form != membership_kind::kFeature) return refuse_membership(model, site.scope, site.range);
  NameValue name;
  // A written name wins over `default_name`, which counts only when it is non-empty. With the
  // default "x", an unnamed usage is called x and a usage written as y stays y. The default has no
  // place in the document's text, so it is interned directly and not through the document.
  if (!d.name && !default_name.empty()) {
    auto id = model.texts.intern(default_name);
    if (!id.ok()) return id.error();
    name = NameValue::interned(id.value());
  } else {
    auto written = intern_optional_name(model, document, d.name);
    if (!written.ok()) return written.error();
    name = written.value();
  }
  ElementDetail detail;
  if (Status s = intern_short_name(model, document, d.short_name, detail); !s.ok()) return s;
  detail.is_abstract = d.is_abstract;
  detail.is_variation = d.is_variation;
  // Without a written direction the field keeps its initial value, so no direction is made up for
  // the usage.
  if (d.direction) detail.direction = static_cast<std::uint8_t>(d.direction->value);
  // The multiplicity can stand in two places, and the one held directly by the usage takes
  // precedence: [1] there and [2] in the specialization give [1]. The properties are read from the
  // specialization in either case.
  set_multiplicity(detail, d.multiplicity ? d.multiplicity : d.specialization.multiplicity,
                   d.specialization.properties);
  // The usage's own visibility comes first, then the one handed in by the caller. When both are
  // missing, `visibility_code` receives an empty optional.
  const std::optional<sp::VisibilityKeyword>& written = d.visibility ? d.visibility : member_visibility;
  const std::uint8_t visibility = visibility_code(written ? std::optional(written->visibility) : std::nullopt);
  // `create_member_element` is used because the name is already a `NameValue` at this point;
  // `lower_declared_element` takes the written identification and could not receive a default
  // name.
  auto element = create_member_element(model, site.scope, kind, name, node.span, std::move(detail),
                                       membership_kind::kFeature, visibility, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx requirement = element.value();
  if (Status s = lower_member_value(model, document, requirement, d.value, requirements_impl::kRequirementBody);
      !s.ok()) {
    return s;
  }
  if (Status s = record_specialization_part(model, document, requirement, d.specialization, 0, 255); !s.ok()) return s;
  if (Status s = lower_requirement_body(model, document, requirement, requirements_impl::kRequirementBody, d.body);
      !s.ok()) {
    return s;
  }
  // The trailing clauses come after the body in the record order. Their absence is not an error.
  if (d.trailing_clauses) return record_relationship_set(model, document, requirement, d.trailing_clauses->payload);
  return Status::success();
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::RequirementUsageDecl>& node) {
  // The empty default name means that a usage without a written name stays unnamed.
  return lower_requirement_usage(model, site, ElementKind::Requirement, node, {});
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ViewpointUsageDecl>& node) {
  const sp::ViewpointUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Name, short name, multiplicity and properties of a viewpoint usage are all read from this one
  // specialization payload; the node itself adds the `abstract` keyword, the visibility and the
  // body.
  const sp::FeatureSpecialization& declaration = d.specialization.payload;
  ElementDetail detail;
  detail.is_abstract = d.abstract_keyword.has_value();
  set_multiplicity(detail, declaration.multiplicity, declaration.properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Viewpoint, declaration.identification,
                                        std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_specialization_part(model, document, element.value(), declaration, 0, 255); !s.ok()) return s;
  // A viewpoint's body is walked as a requirement body, with the same code, so it accepts its
  // members under the same context as a requirement's.
  return lower_requirement_body(model, document, element.value(), requirements_impl::kRequirementBody, d.body);
}

// A concern definition or usage: both are written in the feature form.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ConcernUsageDecl>& node) {
  const sp::ConcernUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The test applies to definitions too. The prefix form says how the concern was written, while
  // the membership recorded below depends on `is_definition`.
  if (d.prefix_form != membership_kind::kFeature) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_abstract = d.is_abstract;
  detail.is_individual = d.is_individual;
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  const std::uint8_t visibility = visibility_code(d.visibility ? std::optional(d.visibility->visibility) : std::nullopt);
  // `is_definition` decides two arguments that must agree: a definition becomes a `ConcernDef`
  // with an owned membership, a usage a `Concern` with a feature membership. Changing one without
  // the other would record a definition as a feature, or the reverse.
  auto element = lower_declared_element(model, site.scope, d.is_definition ? ElementKind::ConcernDef : ElementKind::Concern,
                                        d.identification, std::move(detail),
                                        d.is_definition ? membership_kind::kOwned : membership_kind::kFeature,
                                        visibility, node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_specialization_part(model, document, element.value(), d.specialization, 0, 255); !s.ok()) {
    return s;
  }
  return lower_requirement_body(model, document, element.value(), requirements_impl::kRequirementBody, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::SubjectMemberDecl>& node) {
  const sp::SubjectMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // A subject belongs to the body it stands in, so without an owner it is skipped before its
  // multiplicity is noted or an element is created.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Subject, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx subject = element.value();
  if (Status s = record_specialization_part(model, document, subject, d.specialization, 0, 255); !s.ok()) return s;
  // The value is lowered with the code of the enclosing body, as the subject's own body is, and
  // not with `kRequirementBody`.
  if (Status s = lower_member_value(model, document, subject, d.value, site.scope.code); !s.ok()) return s;
  return requirements_impl::lower_parameter_body(model, site.scope, subject, d.body);
}

// `subject;` declares nothing.
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::BareSubjectDecl>&) {
  return Status::success();
}

// The actor of a requirement body: every actor carries its type.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ParameterMemberDecl>& node) {
  const sp::ParameterMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  // An actor node has no specialization part to take properties from, so default ones are passed
  // with its multiplicity.
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  auto element = lower_declared_element(model, site.scope, ElementKind::RequirementActor, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  // The type is read without a test, which relies on the node always holding one; the stakeholder
  // below has an optional type and checks it.
  if (Status s = record_named_reference(model, document, element.value(), d.type.record, ReferenceKind::FeatureTyping);
      !s.ok()) {
    return s;
  }
  return requirements_impl::lower_parameter_body(model, site.scope, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::StakeholderMemberDecl>& node) {
  const sp::StakeholderMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  auto element = lower_declared_element(model, site.scope, ElementKind::Stakeholder, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx stakeholder = element.value();
  // Type and target are independent: a stakeholder may have both, one or neither. When both are
  // written, the `FeatureTyping` reference is recorded before the target's.
  if (d.type) {
    if (Status s = record_named_reference(model, document, stakeholder, d.type->record, ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  if (d.target) {
    // The same written target means different things: with `is_redefinition` set it is a feature
    // that the stakeholder redefines, otherwise it is the `StakeholderTarget`.
    const ReferenceKind kind = d.is_redefinition ? ReferenceKind::Redefinition : ReferenceKind::StakeholderTarget;
    if (Status s = record_named_reference(model, document, stakeholder, d.target->record, kind); !s.ok()) return s;
  }
  // A stakeholder without a body is complete once its references are recorded.
  if (d.body) return requirements_impl::lower_parameter_body(model, site.scope, stakeholder, *d.body);
  return Status::success();
}

// `purpose X;`: a reference of the body's owner, no element.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PurposeMemberDecl>& node) {
  // The owner is dereferenced below, so a `purpose` at the root has nothing to attach its
  // reference to and is skipped.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  return record_named_reference(model, site.scope.document, *site.scope.owner, node.payload.target.record,
                                ReferenceKind::PurposeTarget);
}

// `frame concern c ...` declares the framed concern; `frame c ...` names an
// existing one by its reference subsetting and declares no name (the frame
// goes by the concern's name once names are resolved).
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::FrameConcernDecl>& node) {
  const sp::FrameConcernDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // A short name turns the member into a declaration even without the keyword. `frame c` is a
  // reference, while `frame concern c` and `frame <s> c` both declare c. With no name at all this
  // is false too, and the empty identification is passed on as it is.
  const bool references = !d.has_concern_keyword && d.identification.name && !d.identification.short_name;
  ElementDetail detail;
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  // In the reference form the name belongs to the existing concern. Passing it on here would
  // declare a second feature with that name in the body, so an empty identification takes its
  // place.
  auto element = lower_declared_element(model, site.scope, ElementKind::Frame,
                                        references ? sp::Identification{} : d.identification, std::move(detail),
                                        membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx frame = element.value();
  if (references) {
    // The target was parsed as a declared name, not as a qualified reference, so it is recorded
    // from its name token. The dereference relies on `references` being true only when a name is
    // present.
    auto reference = record_name_token_reference(model, document, frame, *d.identification.name,
                                                 ReferenceKind::ReferenceSubsetting);
    if (!reference.ok()) return reference.error();
  }
  if (Status s = record_specialization_part(model, document, frame, d.specialization, 0, 255); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, frame, d.value, site.scope.code); !s.ok()) return s;
  // The frame's body is walked as a requirement body but keeps the code of the body around it, as
  // do the bodies of `satisfy` and of a `verify` that names its requirement.
  return lower_requirement_body(model, document, frame, site.scope.code, d.body);
}

// `[not] satisfy R [by S]`, naming the requirement or declaring one.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::SatisfyRequirementDecl>& node) {
  const sp::SatisfyRequirementDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  if (d.prefix_form != membership_kind::kFeature) return refuse_membership(model, site.scope, site.range);
  // Null when the target names an existing requirement. The pointer decides below whether the
  // element gets a name and short name or neither.
  const auto* declared = std::get_if<sp::Node<sp::SatisfyDeclaration>>(&d.target);
  ElementDetail detail;
  detail.negation = d.not_keyword ? 1 : 0;
  const std::uint8_t visibility = visibility_code(d.visibility ? std::optional(d.visibility->visibility) : std::nullopt);
  auto element = lower_declared_element(model, site.scope, ElementKind::Satisfy,
                                        declared != nullptr ? declared->payload.name : std::nullopt,
                                        declared != nullptr ? declared->payload.short_name : std::nullopt,
                                        std::move(detail), membership_kind::kFeature, visibility, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx satisfy = element.value();
  if (Status s = record_metadata_prefixes(model, document, satisfy, d.prefix.metadata); !s.ok()) return s;
  // A requirement declared in place gets no `SatisfySource` reference, since the element itself
  // carries the declaration. `satisfy R by S` records `SatisfySource` to R and then
  // `SatisfyTarget` to S; without the `by` clause only the first is recorded.
  if (const auto* reference = std::get_if<sp::QualifiedNameRef>(&d.target)) {
    if (Status s = record_named_reference(model, document, satisfy, reference->record, ReferenceKind::SatisfySource);
        !s.ok()) {
      return s;
    }
  }
  if (d.by_clause) {
    if (Status s = record_named_reference(model, document, satisfy, d.by_clause->payload.satisfier.record,
                                          ReferenceKind::SatisfyTarget);
        !s.ok()) {
      return s;
    }
  }
  // Specialization, value and body are handled alike for both target forms, so a `satisfy` that
  // merely names its requirement can still have clauses and a body of its own.
  if (Status s = record_specialization_part(model, document, satisfy, d.specialization, 0, 255); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, satisfy, d.value, site.scope.code); !s.ok()) return s;
  return lower_requirement_body(model, document, satisfy, site.scope.code, d.body);
}

// `verify requirement ...` declares the verified requirement; `verify R`
// names it.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::VerifyRequirementDecl>& node) {
  const sp::VerifyRequirementDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  if (d.declares_requirement) {
    // The declaring form depends on the usage node; when that is absent there is nothing to
    // declare, and the member is reported as unsupported.
    if (!d.requirement_usage) return unsupported_member(model, site.scope, site.range);
    // The whole declaration goes through the shared usage lowering, so its prefix form check
    // applies here too. The element takes its span from the inner usage, and its body gets
    // `kRequirementBody`, not the enclosing code.
    return lower_requirement_usage(model, site, ElementKind::VerifyRequirement, *d.requirement_usage, {});
  }
  // When the requirement is only named, the `verify` element stays unnamed and the link to R is
  // kept as a reference.
  auto element = create_member_element(model, site.scope, ElementKind::VerifyRequirement, NameValue::absent(),
                                       node.span, ElementDetail{}, membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx verify = element.value();
  if (d.target) {
    if (Status s =
            record_named_reference(model, document, verify, d.target->record, ReferenceKind::VerifyRequirementTarget);
        !s.ok()) {
      return s;
    }
  }
  // Independent of the target above: a `verify` member may carry a target, a redefined
  // requirement, both or neither, and the target's reference is recorded first.
  if (d.redefined) {
    if (Status s = record_named_reference(model, document, verify, d.redefined->record, ReferenceKind::Redefinition);
        !s.ok()) {
      return s;
    }
  }
  if (d.body) return lower_requirement_body(model, document, verify, site.scope.code, *d.body);
  return Status::success();
}

// `actor a;` written directly in a package: no body gives it a role.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActorMemberDecl>&) {
  return unsupported_member(model, site.scope, site.range);
}

}  // namespace velmar::sysml_resolution::lower
