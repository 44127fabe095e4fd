// The four case families (cases, analysis cases, verification cases and
// use cases, each as definition and usage), included use cases, and what
// only case bodies hold: actors, the objective, return members and the
// result expression. Case bodies are walked by `lower_case_body`
// (bodies.cpp).

#include "lower/construct.hpp"

namespace velmar::sysml_resolution::lower {
namespace cases_impl {

// The body code of a case family, by the kind of its definition or usage.
UnsupportedMemberContext case_body_code(ElementKind kind) {
  // The definition and usage of a family share one code, so Verification and VerificationDef both
  // give VerificationCaseDefinition. CaseDef and Case have no label of their own: they take the
  // default, and so does a kind outside the four families, such as Ref.
  switch (kind) {
    case ElementKind::AnalysisDef:
    case ElementKind::Analysis:
      return UnsupportedMemberContext::AnalysisCaseDefinition;
    case ElementKind::VerificationDef:
    case ElementKind::Verification:
      return UnsupportedMemberContext::VerificationCaseDefinition;
    case ElementKind::UseCaseDef:
    case ElementKind::UseCase:
      return UnsupportedMemberContext::UseCaseDefinition;
    default:
      return UnsupportedMemberContext::CaseDefinition;
  }
}

ElementKind case_definition_kind(const std::optional<ElementKind>& member_kind) {
  // An empty optional compares unequal to every kind, so the dereference below is reached only
  // when a value is present.
  if (member_kind == ElementKind::AnalysisDef || member_kind == ElementKind::VerificationDef ||
      member_kind == ElementKind::UseCaseDef) {
    return *member_kind;
  }
  // A missing kind ends here as well, which makes the plain case the fallback rather than an
  // error.
  return ElementKind::CaseDef;
}

ElementKind case_usage_kind(const std::optional<ElementKind>& member_kind) {
  // Analysis is not in this list and would become Case: analysis usages have a syntax node of
  // their own, whose overload below sets the kind itself.
  if (member_kind == ElementKind::Verification || member_kind == ElementKind::UseCase) return *member_kind;
  return ElementKind::Case;
}

// A usage of a case, verification case or use case.
Lowered<ElementIdx> lower_case_usage(LoweredModel& model, const MemberSite& site, ElementKind kind,
                                     const sp::Node<sp::CaseUsageDecl>& node) {
  const sp::CaseUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  // Everything that belongs in the detail has to be set before the element is declared, because
  // the detail is moved into that call and must not be read or changed afterwards.
  detail.is_abstract = d.is_abstract;
  // A case usage written with `variation` is no variation.
  detail.is_variation = kind != ElementKind::Case && d.is_variation;
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  auto element = lower_declared_element(model, site.scope, kind, d.identification, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.member_prefix.visibility),
                                        node.span);
  if (!element.ok()) return element.error();
  // The specialization and the body are attached by element index, so both steps have to follow
  // the declaration. A failure in either is passed up at once, and a failed specialization leaves
  // the body unwalked.
  if (Status s = record_specialization_part(model, document, element.value(), d.specialization, 0, 255); !s.ok()) {
    return s.error();
  }
  if (Status s = lower_case_body(model, document, element.value(), case_body_code(kind), d.body); !s.ok()) {
    return s.error();
  }
  return element.value();
}

// Lowers a member written after `then` in a case body and gives the first
// element it made in the owner the then-source found before it.
template <class Lower>
Status with_then_source(LoweredModel& model, const Scope& scope, Lower&& lower) {
  // Without an owner there are no earlier siblings to search, so the member is lowered plainly. An
  // include at the root still reaches the skip in its own overload this way.
  if (!scope.owner) return std::forward<Lower>(lower)();
  // The lookup has to run before the member is lowered; afterwards the new element would itself be
  // among the owner's children and could be taken for its own source.
  const ThenSource source = find_then_source(model, *scope.owner);
  // The element count serves as a watermark. If the model holds 40 elements now, whatever the
  // callback creates has index 40 or above, and the search below starts from there, passing over
  // children the owner already had.
  const ElementIdx first = model.element_count();
  if (Status s = std::forward<Lower>(lower)(); !s.ok()) return s;
  // A source in state 2 is not recorded. The member itself is already lowered at this point and
  // stays in the model.
  if (source.state == 2) return Status::success();
  // Lowering can succeed without adding a child to this owner, in which case there is nothing to
  // carry the source. Elements made deeper in the member's own body are not direct children of
  // this owner and are not the ones tagged.
  if (const auto made = first_child_since(model, *scope.owner, first)) {
    model.tables.details.edit(*made).set_rare(&RareDetail::then_source, source);
  }
  return Status::success();
}

// The retained expression and references of an expression written as a
// member: the case's result or a return reference's value, on the owner.
Status lower_member_expression(LoweredModel& model, const Scope& scope, const sp::ExpressionNode& expression) {
  // The caller must have made sure that the scope has an owner, since it is dereferenced unchecked
  // here. The ExpressionMemberDecl overload does so by skipping expressions at the root.
  const ElementIdx owner = *scope.owner;
  // The owner indexes the details table directly, so an index past its end is turned into an error
  // before any row is edited.
  if (owner >= model.tables.details.size()) return LoweringError::InvalidMembership;
  // Only an expression directly in a case body marks its owner; in another kind of body, the flag
  // keeps its value. It is set before the expression is lowered, so it remains set even if that
  // fails.
  if (scope.body == BodyKind::Case) model.tables.details.edit(owner).open_body = true;
  return lower_retained_expression(model, scope.document, owner, scope.code, expression, 1);
}

}  // namespace cases_impl

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::CaseDefinitionDecl>& node) {
  const sp::CaseDefinitionDecl& d = node.payload;
  // Definitions must come with owned membership, whereas the case and analysis usages below
  // require feature membership. A mismatch is refused before anything is added to the model.
  if (d.member_prefix.member_kind_code != membership_kind::kOwned) {
    return refuse_membership(model, site.scope, site.range);
  }
  // One syntax node serves all four families, and the site's member kind tells them apart. With
  // AnalysisDef, the element becomes an AnalysisDef and its body gets AnalysisCaseDefinition; with
  // no member kind the results are CaseDef and CaseDefinition.
  const ElementKind kind = cases_impl::case_definition_kind(site.member_kind);
  auto element = lower_definition_element(model, site, kind, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_case_body(model, site.scope.document, element.value(), cases_impl::case_body_code(kind), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::CaseUsageDecl>& node) {
  if (node.payload.member_prefix.member_kind_code != membership_kind::kFeature) {
    return refuse_membership(model, site.scope, site.range);
  }
  // The shared helper returns the new element's index, which is of no use to this caller, so only
  // success or failure is passed on.
  return cases_impl::lower_case_usage(model, site, cases_impl::case_usage_kind(site.member_kind), node).status();
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AnalysisCaseUsageDecl>& node) {
  const sp::AnalysisCaseUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (d.member_prefix.member_kind_code != membership_kind::kFeature) {
    return refuse_membership(model, site.scope, site.range);
  }
  ElementDetail detail;
  // The prefix goes first because the two assignments after it are meant to win: whatever it puts
  // into direction or portion_kind is replaced. Moving it below them would let the prefix's values
  // through.
  set_usage_prefix(detail, d.occurrence_prefix);
  detail.direction = feature_direction::kNone;
  detail.portion_kind = 2;
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Analysis, d.identification, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.member_prefix.visibility),
                                        node.span);
  if (!element.ok()) return element.error();
  const ElementIdx analysis = element.value();
  // The prefix is handled in two halves. Its plain settings went into the detail above, while
  // these parts need the index of an element that already exists.
  if (Status s = lower_usage_prefix_parts(model, document, analysis, d.occurrence_prefix); !s.ok()) return s;
  if (Status s = record_specialization_part(model, document, analysis, d.specialization, 0, 255); !s.ok()) return s;
  return lower_case_body(model, document, analysis, UnsupportedMemberContext::AnalysisCaseDefinition, d.body);
}

// `include a.b;` is an unnamed included use case usage that performs
// (reference-subsets) the use case it names, with the members of its body;
// `include use case u ...` declares a named one.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::IncludeUseCaseDecl>& node) {
  const sp::IncludeUseCaseDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_included = true;
  // The declaration is optional, so the pointer may be null and is tested before each use below.
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->payload : nullptr;
  // A multiplicity on the include itself takes precedence over the one in its declaration. With
  // [2] on the include and [1] in the declaration, the element gets [2] with default properties,
  // and the declaration's properties are not consulted.
  if (d.multiplicity) {
    set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  } else if (declaration != nullptr) {
    set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  }
  // For `include a.b;` there is a target and no keywords, so this is false and the element stays
  // unnamed even if a declaration is present. For `include use case u` the keywords make it true
  // and the name u is taken from the declaration.
  const bool named = d.use_case_keywords || !d.target;
  auto element = lower_declared_element(model, site.scope, ElementKind::UseCase,
                                        named && declaration != nullptr ? declaration->identification.name
                                                                        : std::nullopt,
                                        std::nullopt, std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx use_case = element.value();
  // Specializations are recorded whether or not the name was used, so an unnamed include keeps
  // those written in its declaration.
  if (declaration != nullptr) {
    if (Status s = record_specialization_part(model, document, use_case, *declaration, 0, 255); !s.ok()) return s;
  }
  // The performed use case is kept as a reference by name under its own kind, IncludeUseCase,
  // separate from the declaration's specializations. An include without a target records none.
  if (d.target) {
    if (Status s = record_named_reference(model, document, use_case, d.target->record, ReferenceKind::IncludeUseCase);
        !s.ok()) {
      return s;
    }
  }
  return lower_case_body(model, document, use_case, UnsupportedMemberContext::UseCaseDefinition, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ThenIncludeDecl>& node) {
  // The callback captures by reference, which is sound because with_then_source runs it before
  // returning and does not keep it.
  return cases_impl::with_then_source(model, site.scope,
                                      [&] { return lower_construct(model, site, node.payload.include); });
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ThenUseCaseDecl>& node) {
  // The usage may be absent, and the callback below dereferences it, so this test has to come
  // first. An absent usage adds nothing and counts as success.
  if (node.payload.usage.get() == nullptr) return Status::success();
  return cases_impl::with_then_source(model, site.scope, [&] {
    // The kind is fixed by the syntax here, so the site's member kind is not consulted as it is
    // for a plain case usage.
    return cases_impl::lower_case_usage(model, site, ElementKind::UseCase, *node.payload.usage).status();
  });
}

// The actor of a case body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActorUsageDecl>& node) {
  const sp::ActorUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  // An actor written without a visibility passes an empty optional on, leaving the choice of
  // default to visibility_code.
  const std::uint8_t visibility = visibility_code(d.visibility ? std::optional(d.visibility->visibility) : std::nullopt);
  auto element = lower_declared_element(model, site.scope, ElementKind::CaseActor, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature, visibility, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx actor = element.value();
  if (d.type) {
    if (Status s = record_named_reference(model, document, actor, d.type->record, ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = record_optional_relation(model, document, actor, d.redefines); !s.ok()) return s;
  // The value is lowered under the code of the enclosing body, as an actor has no body code of its
  // own.
  return lower_member_value(model, document, actor, d.value, site.scope.code);
}

Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::ObjectiveRequirementDecl>& node) {
  const sp::ObjectiveRequirementDecl& d = node.payload;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // An objective is lowered by the shared requirement path; the element kind and the word passed
  // along are what set it apart.
  return lower_requirement_usage(model, site, ElementKind::ObjectiveRequirement, d.requirement, "objective",
                                 d.visibility);
}

// `return` with a name, type and value: a parameter with the return role.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ReturnParameterDecl>& node) {
  const sp::ReturnParameterDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // create_return_parameter takes an interned name, not the source text, so interning comes first
  // and its failure stops the work before an element exists.
  auto name = intern_optional_name(model, document, d.name);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  auto element = create_return_parameter(model, document, site.scope.owner, name.value(), node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx parameter = element.value();
  if (d.type_reference) {
    // One field holds the reference for both notations, and the flag decides its meaning: `return
    // x : T` types the parameter by T, while `return x :> y` makes it a subset of y.
    const ReferenceKind kind = d.is_subsetting ? ReferenceKind::Subsetting : ReferenceKind::FeatureTyping;
    if (Status s = record_named_reference(model, document, parameter, d.type_reference->record, kind); !s.ok()) {
      return s;
    }
  }
  // This redefinition and the optional relation after it come from separate fields of the node, so
  // neither replaces the other and a parameter can carry both.
  if (d.redefined_feature) {
    if (Status s =
            record_named_reference(model, document, parameter, d.redefined_feature->record, ReferenceKind::Redefinition);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = record_optional_relation(model, document, parameter, d.redefines); !s.ok()) return s;
  return lower_member_value(model, document, parameter, d.value, site.scope.code);
}

// `return ref` with a body of its own.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ReturnMemberDecl>& node) {
  const sp::ReturnMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  auto name = intern_optional_name(model, document, d.name);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  // The short name is stored in the detail, so this has to happen before the detail is moved into
  // the new parameter.
  if (Status s = intern_short_name(model, document, d.short_name, detail); !s.ok()) return s;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  detail.is_reference = true;
  auto element = create_return_parameter(model, document, site.scope.owner, name.value(), node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx parameter = element.value();
  return lower_return_reference_body(model, document, parameter, site.scope.code, d.body.payload);
}

// `ref :>> target` with a case body: an unnamed `ref` redefining the
// target (it goes by the redefined feature's name once names are resolved).
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::RefCaseRedefinitionDecl>& node) {
  const sp::RefCaseRedefinitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_reference = true;
  auto element = create_member_element(model, site.scope, ElementKind::Ref, NameValue::absent(), node.span,
                                       std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  // The element was created with an absent name, so this reference is its only tie to the feature
  // it redefines; without it, later name resolution would have nothing to name it by.
  if (Status s = record_named_reference(model, document, element.value(), d.target.record, ReferenceKind::Redefinition);
      !s.ok()) {
    return s;
  }
  // The body keeps the code of the scope around it. Deriving one from the Ref kind would give
  // CaseDefinition even inside an analysis or use case body.
  return lower_case_body(model, document, element.value(), site.scope.code, d.body.payload);
}

// The result expression of a case body, or the value of a return
// reference: kept on the owner, which names its references.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ExpressionMemberDecl>& node) {
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // A member without an expression is accepted and leaves the owner untouched, including its
  // open_body flag.
  if (!node.payload.expression) return Status::success();
  return cases_impl::lower_member_expression(model, site.scope, *node.payload.expression);
}

}  // namespace velmar::sysml_resolution::lower
