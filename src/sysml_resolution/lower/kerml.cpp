// The declarations of the KerML notation (which SysML documents may also
// hold): classifiers of every keyword, features with their step, expression
// and boolean forms, connectors, bindings, successions, invariants, the
// explicit relationship declarations, the short type declarations and the
// types and features the general KerML grammar reads; and the connector
// ends that connections, bindings, allocations, successions and flows
// share.

#include "lower/construct.hpp"
#include "lower/limits.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace kerml_impl {

// Works as a plain lookup in which two keywords can share a result: `Assoc` and `Association` both
// give `KermlAssociation`. A value that matches no case falls out of the switch and becomes
// `KermlClassifier`. The classifier construct passes the result straight to element creation, so a
// wrong mapping here changes the kind of the stored element without any error.
ElementKind classifier_kind(sp::KermlClassifierKind keyword) {
  using K = sp::KermlClassifierKind;
  switch (keyword) {
    case K::Function:
      return ElementKind::KermlFunction;
    case K::Datatype:
      return ElementKind::KermlDatatype;
    case K::Metaclass:
      return ElementKind::KermlMetaclass;
    case K::Struct:
      return ElementKind::KermlStructure;
    case K::Assoc:
    case K::Association:
      return ElementKind::KermlAssociation;
    case K::Behavior:
      return ElementKind::KermlBehavior;
    case K::Interaction:
      return ElementKind::KermlInteraction;
    case K::Predicate:
      return ElementKind::KermlPredicate;
    case K::Multiplicity:
      return ElementKind::KermlMultiplicity;
    case K::Type:
      return ElementKind::KermlType;
    case K::Classifier:
      return ElementKind::KermlClassifier;
    case K::Class:
      // A class gets `ClassDef` rather than a kind with the `Kerml` prefix. `general_type_kind`
      // makes the same choice, and the short declaration form gives `ClassDef` for `Occurrence`.
      return ElementKind::ClassDef;
    case K::AssocStruct:
      return ElementKind::KermlAssociationStructure;
  }
  return ElementKind::KermlClassifier;
}

// The result ends up as one byte in a `ReferencePair`; the two references of that pair carry
// `ExplicitRelationshipEndpoint` instead. `Subtype` and `Subclassifier` both become
// `Specialization`, so the pair no longer tells which of the two keywords was written.
ReferenceKind relationship_kind(sp::KermlRelationshipKind keyword) {
  using K = sp::KermlRelationshipKind;
  switch (keyword) {
    case K::Subtype:
    case K::Subclassifier:
      return ReferenceKind::Specialization;
    case K::Typing:
      return ReferenceKind::FeatureTyping;
    case K::Subset:
      return ReferenceKind::Subsetting;
    case K::Redefinition:
      return ReferenceKind::Redefinition;
    case K::Disjoint:
      return ReferenceKind::Disjoining;
    case K::Inverse:
      return ReferenceKind::FeatureInverting;
    case K::Conjugate:
      return ReferenceKind::Conjugation;
    case K::Featuring:
      return ReferenceKind::TypeFeaturing;
  }
  return ReferenceKind::Specialization;
}

// Both callers cast a parser enumerator to its byte before calling, so this mapping depends on the
// numeric order of those enumerators: 0 disjoint, 1 union, 2 intersection. Everything else is
// taken as differencing, which means a new enumerator with the value 4 would be recorded as
// `Differencing` without any error.
ReferenceKind type_relationship_kind(std::uint8_t code) {
  switch (code) {
    case 0:
      return ReferenceKind::Disjoining;
    case 1:
      return ReferenceKind::Unioning;
    case 2:
      return ReferenceKind::Intersecting;
    default:
      return ReferenceKind::Differencing;
  }
}

// Derived and abstract are written on each call, so an absent word clears the flag. Direction,
// composition and variability are written only when present and otherwise keep what the detail
// already held. A caller that fills the detail from another source first must expect `is_derived`
// and `is_abstract` to be overwritten.
void set_prefix_words(ElementDetail& detail, const sp::KermlPrefixWords& words) {
  if (words.direction) detail.direction = static_cast<std::uint8_t>(words.direction->value);
  detail.is_derived = words.derived.has_value();
  detail.is_abstract = words.abstract.has_value();
  // The two flags are set together from one value, so at most one of them is true afterwards: a
  // `Composite` value gives `is_composite` true and `is_portion` false. The variability flags
  // below follow the same pattern.
  if (words.composition) {
    detail.is_composite = words.composition->value == sp::KermlComposition::Composite;
    detail.is_portion = words.composition->value == sp::KermlComposition::Portion;
  }
  if (words.variability) {
    detail.is_variable = words.variability->value == sp::KermlVariability::Var;
    detail.is_constant = words.variability->value == sp::KermlVariability::Const;
  }
}

// The prefix holds either ordinary words or an end prefix, and the two forms fill different
// fields. The `#` metadata of the prefix is not handled here, because it has to be recorded
// against an element that does not exist yet; callers do that after creation.
void set_feature_prefix(ElementDetail& detail, const sp::KermlFeaturePrefix& prefix) {
  if (const auto* words = std::get_if<sp::KermlPrefixWords>(&prefix.words)) {
    set_prefix_words(detail, *words);
    return;
  }
  // An end prefix carries no direction, so the field is set to `kNone` explicitly, and constancy
  // comes from its own `const` keyword. The derived, abstract, composite and portion flags are
  // left as they were.
  detail.is_end = true;
  detail.direction = feature_direction::kNone;
  detail.is_constant = std::get<sp::KermlEndPrefix>(prefix.words).const_keyword.has_value();
}

// Records one reference per target, in written order. A part with three targets therefore gives
// three references of the same kind, and nothing in them marks that they came from one part. The
// first failure ends the loop and the references recorded before it are not taken back.
Status record_type_relationships(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                 const std::vector<sp::Node<sp::TypeRelationshipPart>>& parts) {
  for (const auto& part : parts) {
    const ReferenceKind kind = type_relationship_kind(static_cast<std::uint8_t>(part.payload.kind));
    for (const sp::QualifiedNameRef& target : part.payload.targets) {
      if (Status s = record_named_reference(model, document, element, target.record, kind); !s.ok()) return s;
    }
  }
  return Status::success();
}

// Three clause kinds map directly to a reference kind. `TypeList` is a family of its own, so its
// kind is read from a second field, `list_kind`, through the same code table that type
// relationships use.
Status record_feature_relationship_parts(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                         const std::vector<sp::FeatureRelationshipClause>& clauses) {
  using Kind = sp::FeatureRelationshipClause::Kind;
  for (const sp::FeatureRelationshipClause& clause : clauses) {
    ReferenceKind kind = ReferenceKind::TypeFeaturing;
    switch (clause.kind) {
      case Kind::Chaining:
        kind = ReferenceKind::FeatureChaining;
        break;
      case Kind::Inverting:
        kind = ReferenceKind::FeatureInverting;
        break;
      case Kind::Featuring:
        kind = ReferenceKind::TypeFeaturing;
        break;
      case Kind::TypeList:
        kind = type_relationship_kind(static_cast<std::uint8_t>(clause.list_kind));
        break;
    }
    for (const sp::QualifiedNameRef& name : clause.names) {
      if (Status s = record_named_reference(model, document, element, name.record, kind); !s.ok()) return s;
    }
  }
  return Status::success();
}

// An absent conjugation counts as success and records nothing, so callers can call this for each
// declaration without testing first.
Status record_conjugation(LoweredModel& model, DocumentIdx document, ElementIdx element,
                          const std::optional<sp::ConjugationTarget>& conjugation) {
  if (!conjugation) return Status::success();
  return record_named_reference(model, document, element, conjugation->target.record, ReferenceKind::Conjugation);
}

// The declaration written between `end` and the kind keyword: a `kerml-end`
// under the end feature, its cross feature.
Status lower_kerml_end_feature(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                               const sp::Node<sp::KermlFeatureDecl>& node) {
  const sp::KermlFeatureDecl& d = node.payload;
  auto name = intern_optional_name(model, document, d.name);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  set_prefix_words(detail, d.words);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  auto element =
      create_named_element(model, document, feature, ElementKind::KermlEnd, name.value(), node.span, std::move(detail));
  if (!element.ok()) return element.error();
  // `create_named_element` leaves the membership to its caller, unlike `lower_declared_element`,
  // which takes the membership kind as an argument. The cross feature is owned by the end feature
  // as `kOwned`, not as one of its `kFeature` members.
  if (Status s = record_membership(model, element.value(), membership_kind::kOwned, 0, node.span); !s.ok()) return s;
  if (d.subsetting) {
    if (Status s = record_relation_clause(model, document, element.value(), d.subsetting->relationship); !s.ok()) {
      return s;
    }
  }
  // This edits the detail of the outer end feature, not the local `detail`, which has already been
  // moved into the new element. It comes last, so the end feature points to its cross feature only
  // once the name, membership and subsetting have all been recorded. Both halves of the pair are
  // the same element.
  model.tables.details.edit(feature).edit_rare().cross_feature = std::make_pair(element.value(), element.value());
  return Status::success();
}

// A feature-like KerML member under an owner: name, detail, membership.
Lowered<ElementIdx> create_kerml_feature(LoweredModel& model, const MemberSite& site, ElementKind kind,
                                         const std::optional<sp::NameToken>& name_token,
                                         const sp::MultiplicityAndRelationships& relationships, ElementDetail detail,
                                         const Span& span) {
  // The caller supplies a detail that already has its flags. The multiplicity must be added before
  // the next statement moves the detail into the new element.
  set_multiplicity(detail, relationships.multiplicity, relationships.properties);
  // Invariants, connectors, successions and bindings created through here have no short name, are
  // always `kFeature` members and pass 0 where other constructs pass a visibility code.
  auto element = lower_declared_element(model, site.scope, kind, name_token, std::nullopt, std::move(detail),
                                        membership_kind::kFeature, 0, span);
  if (!element.ok()) return element.error();
  if (Status s = record_relationship_entries(model, site.scope.document, element.value(), relationships.relationships);
      !s.ok()) {
    return s.error();
  }
  return element.value();
}

// The kind a general type's keyword declares.
ElementKind general_type_kind(sp::GeneralTypeKind keyword) {
  using K = sp::GeneralTypeKind;
  // For each keyword listed here the result equals that of `classifier_kind`, so a declaration
  // gets the same element kind whichever of the two grammars read it. Keep the tables in step.
  // They differ in the fallback: an unmatched value gives `KermlType` here and `KermlClassifier`
  // there.
  switch (keyword) {
    case K::Type:
      return ElementKind::KermlType;
    case K::Classifier:
      return ElementKind::KermlClassifier;
    case K::Datatype:
      return ElementKind::KermlDatatype;
    case K::Class:
      return ElementKind::ClassDef;
    case K::Struct:
      return ElementKind::KermlStructure;
    case K::Assoc:
      return ElementKind::KermlAssociation;
    case K::AssocStruct:
      return ElementKind::KermlAssociationStructure;
    case K::Behavior:
      return ElementKind::KermlBehavior;
    case K::Function:
      return ElementKind::KermlFunction;
    case K::Predicate:
      return ElementKind::KermlPredicate;
    case K::Interaction:
      return ElementKind::KermlInteraction;
    case K::Metaclass:
      return ElementKind::KermlMetaclass;
    case K::Multiplicity:
      return ElementKind::KermlMultiplicity;
  }
  return ElementKind::KermlType;
}

// The kind a general feature's keyword declares; a feature without one is
// a plain feature.
ElementKind general_feature_kind(sp::GeneralFeatureKind keyword) {
  using K = sp::GeneralFeatureKind;
  // `Succession`, `Flow` and `SuccessionFlow` map to kinds without the `Kerml` prefix; the
  // succession construct further down creates the same `Succession` kind. An unmatched value is
  // treated like a missing keyword and gives a plain feature.
  switch (keyword) {
    case K::None:
    case K::Feature:
      return ElementKind::KermlFeature;
    case K::Step:
      return ElementKind::KermlStep;
    case K::Expr:
      return ElementKind::KermlExpression;
    case K::Bool:
      return ElementKind::KermlBooleanExpression;
    case K::Inv:
      return ElementKind::KermlInvariant;
    case K::Connector:
      return ElementKind::KermlConnector;
    case K::Binding:
      return ElementKind::KermlBinding;
    case K::Succession:
      return ElementKind::Succession;
    case K::Flow:
      return ElementKind::Flow;
    case K::SuccessionFlow:
      return ElementKind::SuccessionFlow;
  }
  return ElementKind::KermlFeature;
}

// The relationship clauses of a general type or feature: one reference per
// target, of the clause's kind. The `subsets` part of a multiplicity is its
// subsetting; the keyword form of a specialization (`specializes` rather
// than `:>`) is its second clause byte, as a specialization list gives it.
Status record_general_clauses(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              const std::vector<sp::GeneralClause>& clauses, bool multiplicity) {
  using CK = sp::GeneralClauseKind;
  // The parse output is needed to read the source text of specialization clauses. It is fetched
  // before the loop, so a document without one fails with `InvalidParserReference` even when
  // `clauses` is empty.
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  for (const sp::GeneralClause& clause : clauses) {
    ReferenceKind kind = ReferenceKind::Specialization;
    switch (clause.kind) {
      case CK::Specializes:
        // The `multiplicity` flag changes this clause kind and no other. With it, the target of
        // `:>` is recorded as `Subsetting`; for a class or a feature the same clause gives
        // `Specialization`.
        kind = multiplicity ? ReferenceKind::Subsetting : ReferenceKind::Specialization;
        break;
      case CK::Conjugates:
        kind = ReferenceKind::Conjugation;
        break;
      case CK::Disjoint:
        kind = ReferenceKind::Disjoining;
        break;
      case CK::Unions:
        kind = ReferenceKind::Unioning;
        break;
      case CK::Intersects:
        kind = ReferenceKind::Intersecting;
        break;
      case CK::Differences:
        kind = ReferenceKind::Differencing;
        break;
      case CK::Chains:
        kind = ReferenceKind::FeatureChaining;
        break;
      case CK::Inverse:
        kind = ReferenceKind::FeatureInverting;
        break;
      case CK::Featured:
        kind = ReferenceKind::TypeFeaturing;
        break;
    }
    for (const sp::QualifiedNameRef& target : clause.targets) {
      // The written form is kept for specialization clauses alone. Other clauses take the shorter
      // route, without the two extra bytes.
      if (clause.kind != CK::Specializes) {
        if (Status s = record_named_reference(model, document, element, target.record, kind); !s.ok()) return s;
        continue;
      }
      const auto written = sp::span_text(*output, clause.span);
      // The form is told from the first character of the clause text. For `:> B` it is a colon,
      // which gives 0; for `specializes B` it is `s`, which gives 1. Text that is missing or empty
      // counts as the symbol form, so a span that cannot be read does not stop the lowering.
      const bool keyword_form = written && !written->empty() && written->front() != ':';
      const std::array<std::uint8_t, 2> bytes{0, static_cast<std::uint8_t>(keyword_form ? 1 : 0)};
      auto reference =
          record_qualified_reference(model, document, element, target.record, kind, bytes, kDefaultCallerBytes);
      if (!reference.ok()) return reference.error();
    }
  }
  return Status::success();
}

// What a general feature's declaration gives its element: the
// specialization part, the conjugation and the relationship clauses.
Status record_general_feature_parts(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                                    const sp::GeneralFeatureDecl& d) {
  // The specialization part is optional, while the conjugation and clauses are recorded whether or
  // not it exists. All three attach to the element passed in, which lets the same function serve
  // both an ordinary feature and the cross feature nested under an end.
  if (d.declaration) {
    if (Status s = record_specialization_part(model, document, feature, d.declaration->payload, 0, 255); !s.ok()) {
      return s;
    }
  }
  if (Status s = record_conjugation(model, document, feature, d.conjugation); !s.ok()) return s;
  // The last argument is false because the owner is a feature and not a multiplicity declaration,
  // so a `Specializes` clause found here stays a `Specialization`.
  return record_general_clauses(model, document, feature, d.clauses, false);
}

// The declaration written between `end` and the kind keyword of a general
// feature (`end a feature;`): a `kerml-end` under the end feature, its
// cross feature.
Status lower_general_cross_feature(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                                   const sp::Node<sp::GeneralFeatureDecl>& node) {
  const sp::GeneralFeatureDecl& d = node.payload;
  NameValue name;
  ElementDetail detail;
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->payload : nullptr;
  // The name is resolved while the detail is still empty. The prefix and the `all` flag are
  // applied afterwards, so they decide wherever both write the same field.
  if (Status s = name_from_declaration(model, document, declaration, name, detail); !s.ok()) return s;
  set_feature_prefix(detail, d.prefix);
  detail.is_sufficient = d.all_keyword.has_value();
  auto element =
      create_named_element(model, document, feature, ElementKind::KermlEnd, name, node.span, std::move(detail));
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership_kind::kOwned, 0, node.span); !s.ok()) return s;
  // The relationships written between `end` and the kind keyword belong to the cross feature, so
  // they go on the new element. The end feature's own relationships are recorded by the construct
  // that called this, after it returns.
  if (Status s = record_general_feature_parts(model, document, element.value(), d); !s.ok()) return s;
  model.tables.details.edit(feature).edit_rare().cross_feature = std::make_pair(element.value(), element.value());
  return Status::success();
}

// The ends of a general connector, binding, succession or flow: every end
// of a connector, the source and target of the others.
Status lower_general_feature_ends(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                                  const sp::GeneralFeatureDecl& d) {
  using K = sp::GeneralFeatureKind;
  // Both kinds start as `ConnectorEnd`, so for a connector the position of an end makes no
  // difference to its reference kind. The switch below replaces them for the keywords that
  // distinguish or rename their ends.
  ReferenceKind source = ReferenceKind::ConnectorEnd;
  ReferenceKind target = ReferenceKind::ConnectorEnd;
  switch (d.kind) {
    case K::Connector:
      break;
    case K::Binding:
      source = ReferenceKind::BindSource;
      target = ReferenceKind::BindTarget;
      break;
    case K::Succession:
      // Both ends of a succession share one kind, so only the order in which the references are
      // recorded separates the earlier end from the later one.
      source = target = ReferenceKind::Succession;
      break;
    case K::Flow:
    case K::SuccessionFlow:
      source = ReferenceKind::FlowSource;
      target = ReferenceKind::FlowTarget;
      break;
    // Features, steps, expressions and invariants return here without looking at `d.ends`. The
    // calling construct can therefore run this for each general feature without checking the
    // keyword.
    default:
      return Status::success();
  }
  // The first end takes the source kind and all later ends take the target kind. For a binding of
  // `a` to `b`, `ends[0]` is recorded as `BindSource` and `ends[1]` as `BindTarget`. An empty list
  // succeeds and records nothing.
  for (std::size_t i = 0; i < d.ends.size(); ++i) {
    if (Status s = lower_connector_end(model, document, feature, i == 0 ? source : target, d.ends[i].end); !s.ok()) {
      return s;
    }
  }
  return Status::success();
}

}  // namespace kerml_impl

// Each owner has a counter in `end_counters` that numbers its end elements from 0. The number is
// stored in the new feature's detail. `lower_end_target` draws on the same counter for flow ends,
// while ends that are only references do not advance it.
Lowered<ElementIdx> create_named_end_feature(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                             NameValue name,
                                             const std::optional<sp::Node<sp::MultiplicityClause>>& multiplicity,
                                             const Span& span) {
  // `try_emplace` inserts 0 for an owner seen for the first time and leaves an existing count
  // alone. The first end element of an owner so gets ordinal 0 and the next gets 1.
  auto [counter, inserted] = model.end_counters.try_emplace(owner, 0u);
  // The limit is tested before the increment, so the counter cannot pass `kCounterMax` and wrap
  // round to an ordinal already in use.
  if (counter->second == limits::kCounterMax) return LoweringError::Capacity;
  ElementDetail detail;
  // The counter moves on before the element is created. If creation then fails, the ordinal is not
  // given back, which matters only to a caller that continues after an error.
  detail.edit_rare().end_ordinal = counter->second++;
  set_multiplicity(detail, multiplicity, sp::MultiplicityProperties{});
  auto feature = create_named_element(model, document, owner, ElementKind::KermlFeature, name, span, std::move(detail));
  if (!feature.ok()) return feature.error();
  if (Status s = record_membership(model, feature.value(), membership_kind::kFeature, 0, span); !s.ok()) {
    return s.error();
  }
  return feature.value();
}

namespace kerml_impl {

// A named end (`name ::> target`): a feature of `owner` named by the end,
// at the target's span, whose target it records with `kind`.
Status lower_named_end(LoweredModel& model, DocumentIdx document, ElementIdx owner, ReferenceKind kind,
                       NameValue name, const std::optional<sp::Node<sp::MultiplicityClause>>& multiplicity,
                       std::uint32_t target) {
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  // The target is looked up before anything is created, both to obtain its span and so that an
  // invalid record leaves no half-built feature and uses up no ordinal.
  const auto target_view = sp::qualified_reference_at(*output, target);
  if (!target_view) return LoweringError::InvalidParserReference;
  auto feature = create_named_end_feature(model, document, owner, name, multiplicity, target_view->reference->span);
  if (!feature.ok()) return feature.error();
  // The reference belongs to the new feature, not to `owner`. Code that collects the ends of a
  // connection must go through the feature to find what a named end refers to.
  return record_named_reference(model, document, feature.value(), target, kind);
}

// An end written as its target alone: a reference of `owner` with `kind`,
// in the owner's end list; an allocate end is a reference only, and a flow
// end a `flow-end` element holding an anonymous feature.
Status lower_end_target(LoweredModel& model, DocumentIdx document, ElementIdx owner, ReferenceKind kind,
                        std::uint32_t target) {
  const bool allocate = kind == ReferenceKind::AllocateSource || kind == ReferenceKind::AllocateTarget;
  const bool flow = kind == ReferenceKind::FlowSource || kind == ReferenceKind::FlowTarget;
  // The reference is recorded on the owner for all end kinds and comes first, because the
  // ownership links below store its index.
  auto reference = record_qualified_reference(model, document, owner, target, kind);
  if (!reference.ok()) return reference.error();
  // An allocation end stops here, so it gets no entry in `ownership_links`, unlike the ends of
  // connectors, bindings and successions.
  if (allocate) return Status::success();
  if (!flow) {
    model.tables.ownership_links.push_back(OwnershipLink{end_kind::kReference, reference.value(), 0, owner});
    return Status::success();
  }
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  const auto target_view = sp::qualified_reference_at(*output, target);
  if (!target_view) return LoweringError::InvalidParserReference;
  const Span& span = target_view->reference->span;
  // Named ends and flow ends share this counter, so a flow that mixes them is numbered in written
  // order: a named first end takes ordinal 0 and a target written alone after it takes 1.
  auto [counter, inserted] = model.end_counters.try_emplace(owner, 0u);
  if (counter->second == limits::kCounterMax) return LoweringError::Capacity;
  ElementDetail detail;
  detail.edit_rare().end_ordinal = counter->second++;
  auto flow_end = create_element(model, document, owner, ElementKind::FlowEnd, std::nullopt, span, std::move(detail));
  if (!flow_end.ok()) return flow_end.error();
  if (Status s = record_membership(model, flow_end.value(), membership_kind::kFeature, 0, span); !s.ok()) return s;
  auto& links = model.tables.ownership_links;
  // The new flow end is expected to have left its own `kElement` link as the last entry of the
  // list. This checks kind, element and owner before that entry is overwritten; without it, a
  // change in how links are appended would silently replace the link of some other member.
  if (links.empty() || links.back().kind != end_kind::kElement || links.back().first != flow_end.value() ||
      links.back().owner != owner) {
    return LoweringError::InvalidIdentity;
  }
  // The link is replaced rather than a second one pushed, so the flow end appears once in the
  // owner's list, in its written place, and carries both its element and its reference.
  links.edit(links.size() - 1) =
      OwnershipLink{end_kind::kElementAndReference, flow_end.value(), reference.value(), owner};
  // The inner feature must be created after the link has been replaced. Its own membership can add
  // to the same list, and the flow end's entry would then no longer be the last one.
  auto feature = create_element(model, document, flow_end.value(), ElementKind::KermlFeature, std::nullopt, span, {});
  if (!feature.ok()) return feature.error();
  return record_membership(model, feature.value(), membership_kind::kFeature, 0, span);
}

// The specialization list of a classifier declaration. A multiplicity is a
// feature: its `:>` (or `subsets`) targets are its subsettings, as the
// general grammar records them.
Status record_classifier_specialization(LoweredModel& model, DocumentIdx document, ElementIdx classifier,
                                        const sp::KermlClassifierDecl& d) {
  // The presence of the list is tested before its payload is read. Classifiers other than
  // multiplicities, declarations without a list and lists that are not in specialization form all
  // go to the common routine with the optional passed unchanged.
  if (d.kind != sp::KermlClassifierKind::Multiplicity || !d.specialization ||
      !d.specialization->payload.is_specialization_form) {
    return record_specialization_list(model, document, classifier, d.specialization);
  }
  const sp::SpecializationList& list = d.specialization->payload;
  // These are the same two bytes that `record_general_clauses` builds, but here the parser has
  // already noted the keyword form, so no source text is read. A multiplicity written with `:>`
  // gives {0, 0} and the keyword form gives {0, 1}.
  const std::array<std::uint8_t, 2> bytes{0, static_cast<std::uint8_t>(list.keyword_form ? 1 : 0)};
  for (const std::uint32_t target : list.targets) {
    auto reference = record_qualified_reference(model, document, classifier, target, ReferenceKind::Subsetting, bytes,
                                                kDefaultCallerBytes);
    if (!reference.ok()) return reference.error();
  }
  return Status::success();
}

}  // namespace kerml_impl

// Only a plain name or a feature chain can serve as an end target. Any other expression gives
// null, which the caller must handle. The pointer refers to a node inside `end`, so it is valid
// only as long as that parsed end is.
const sp::QualifiedNameRef* connector_end_target(const sp::ConnectorEnd& end) noexcept {
  if (const auto* name = end.reference.payload.as<sp::expr::NameReference>()) return &name->name;
  if (const auto* chain = end.reference.payload.as<sp::expr::FeatureChainReference>()) return &chain->name;
  return nullptr;
}

Status lower_connector_end(LoweredModel& model, DocumentIdx document, ElementIdx owner, ReferenceKind kind,
                           const sp::Node<sp::ConnectorEndDecl>& end) {
  const sp::ConnectorEndDecl& e = end.payload;
  // The meaning of `e.name` depends on whether a second name follows. In `a` alone it is the
  // target. In `x ::> a` it is the name of the new end feature, and `e.referenced` is the target.
  if (!e.referenced) return kerml_impl::lower_end_target(model, document, owner, kind, e.name.record);
  const sp::ParseOutput* output = parse_output_of(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  const auto name_view = sp::qualified_reference_at(*output, e.name.record);
  if (!name_view) return LoweringError::InvalidParserReference;
  // With exactly one segment, taking the last segment below yields the whole name. A name of two
  // segments would otherwise lose its first one. The end is recorded as skipped and success is
  // returned, so the remaining ends and the body of the declaration are still lowered.
  if (name_view->segments.size() != 1) {
    // An end is named by one name; anything else is not lowered.
    record_skipped_member(model, document, end.span, UnsupportedMemberContext::ConnectionDefinition);
    return Status::success();
  }
  auto name = intern_last_segment(model, document, e.name.record);
  if (!name.ok()) return name.error();
  return kerml_impl::lower_named_end(model, document, owner, kind, name.value(), e.multiplicity, e.referenced->record);
}

Status lower_connector_end(LoweredModel& model, DocumentIdx document, ElementIdx owner, ReferenceKind kind,
                           const sp::Node<sp::ConnectorEnd>& end) {
  // In this form the end's name is a separate token, so there is no segment count to check. The
  // target comes from an expression and may turn out not to be a name at all.
  const sp::ConnectorEnd& e = end.payload;
  const sp::QualifiedNameRef* target = connector_end_target(e);
  // An end whose expression names nothing is recorded as a skipped member and reported as success.
  // The owner then has fewer end references than ends written, so code that reads them should not
  // rely on a fixed count.
  if (target == nullptr) {
    record_skipped_member(model, document, end.span, UnsupportedMemberContext::ConnectionDefinition);
    return Status::success();
  }
  if (!e.end_name) return kerml_impl::lower_end_target(model, document, owner, kind, target->record);
  auto name = intern_optional_name(model, document, e.end_name->name);
  if (!name.ok()) return name.error();
  return kerml_impl::lower_named_end(model, document, owner, kind, name.value(), e.multiplicity, target->record);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlClassifierDecl>& node) {
  const sp::KermlClassifierDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The check stands before any element is created, so a refused declaration adds no classifier to
  // the model.
  if (d.member_prefix.member_kind_code != 0) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_abstract = d.is_abstract;
  detail.is_sufficient = d.all_keyword;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  // The element has to exist before the references, since each of them is recorded against its
  // index. The detail is moved in here, so each flag and the multiplicity must be set above this
  // point.
  auto element = lower_declared_element(model, site.scope, kerml_impl::classifier_kind(d.kind), d.identification,
                                        std::move(detail), membership_kind::kOwned,
                                        visibility_code(d.member_prefix.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx classifier = element.value();
  // The order of these steps is the order in which the references enter the model:
  // specializations, conjugation, type relationships and then whatever the body adds.
  if (Status s = kerml_impl::record_classifier_specialization(model, document, classifier, d); !s.ok()) return s;
  if (Status s = kerml_impl::record_conjugation(model, document, classifier, d.conjugation); !s.ok()) return s;
  if (Status s = kerml_impl::record_type_relationships(model, document, classifier, d.type_relationships); !s.ok()) {
    return s;
  }
  return lower_calc_body(model, document, classifier, d.body);
}

// `feature`, `step`, `expr` or `bool` member.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlMemberDecl>& node) {
  const sp::KermlMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  kerml_impl::set_feature_prefix(detail, d.prefix);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  detail.is_member = d.member_keyword.has_value();
  detail.is_sufficient = d.all_keyword.has_value();
  // A member without a kind keyword uses 0, which the addition below turns into `KermlFeature`
  // itself.
  const auto keyword = static_cast<std::uint8_t>(d.kind ? static_cast<std::uint8_t>(d.kind->value) : 0);
  // The kind is computed, not looked up. The parser's keyword values must run in the same order as
  // the consecutive `ElementKind` entries that start at `KermlFeature`; a keyword value of 2
  // selects the second entry after it. Inserting or reordering an entry in either enum would give
  // members a wrong kind with no compile error.
  const auto kind = static_cast<ElementKind>(static_cast<std::uint8_t>(ElementKind::KermlFeature) + keyword);
  // The `member` keyword has two effects: it sets `is_member` above and changes the membership
  // from `kFeature` to `kOwned`.
  auto element = lower_declared_element(model, site.scope, kind, d.name, d.short_name, std::move(detail),
                                        d.member_keyword ? membership_kind::kOwned : membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx feature = element.value();
  // The end declaration is an optional that holds a pointer, so both layers are tested before the
  // double dereference. Without an end prefix it is not lowered, even if it is present.
  if (d.prefix.is_end() && d.end_declaration && d.end_declaration->get() != nullptr) {
    if (Status s = kerml_impl::lower_kerml_end_feature(model, document, feature, **d.end_declaration); !s.ok()) {
      return s;
    }
  }
  if (Status s = record_metadata_prefixes(model, document, feature, d.prefix.metadata); !s.ok()) return s;
  if (Status s = record_relationship_entries(model, document, feature, d.relationships); !s.ok()) return s;
  if (Status s = kerml_impl::record_conjugation(model, document, feature, d.conjugation); !s.ok()) return s;
  if (Status s = kerml_impl::record_feature_relationship_parts(model, document, feature, d.kerml_relationships);
      !s.ok()) {
    return s;
  }
  // The value is lowered with the code of the enclosing scope, whereas the body that follows is
  // given the new feature as its owner.
  if (Status s = lower_member_value(model, document, feature, d.value, site.scope.code); !s.ok()) return s;
  return lower_calc_body(model, document, feature, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlInvariantDecl>& node) {
  const sp::KermlInvariantDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  // A negated invariant stores 1 and any other stores 0, so the field is set for both forms.
  detail.negation = d.is_negated() ? 1 : 0;
  auto element = kerml_impl::create_kerml_feature(model, site, ElementKind::KermlInvariant, d.name, d.relationships,
                                                  std::move(detail), node.span);
  if (!element.ok()) return element.error();
  // The value clause can be present while its inner value is absent, so both are tested. The
  // result of `lower_feature_value` is used for its error alone.
  if (d.value && d.value->payload.value) {
    if (auto value = lower_feature_value(model, document, element.value(), *d.value); !value.ok()) {
      return value.error();
    }
  }
  return lower_calc_body(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlConnectorDecl>& node) {
  const sp::KermlConnectorDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // A connector without an owning element is skipped before anything is created. The succession,
  // binding and explicit relationship constructs start with the same test, and those after the
  // first rely on it when they take the owner.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_sufficient = d.all_keyword.has_value();
  kerml_impl::set_feature_prefix(detail, d.prefix);
  auto element = kerml_impl::create_kerml_feature(model, site, ElementKind::KermlConnector, d.name, d.relationships,
                                                  std::move(detail), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx connector = element.value();
  if (Status s = record_metadata_prefixes(model, document, connector, d.prefix.metadata); !s.ok()) return s;
  if (Status s = kerml_impl::record_feature_relationship_parts(model, document, connector, d.kerml_relationships);
      !s.ok()) {
    return s;
  }
  if (Status s = lower_member_value(model, document, connector, d.value, site.scope.code); !s.ok()) return s;
  if (d.ends) {
    // The first two ends are stored in fields of their own and any others in `more`. Going through
    // them in this order keeps the written sequence: for ends `a`, `b` and `c`, the source is `a`,
    // the target `b` and `more[0]` is `c`. Ordinals of named ends follow that sequence.
    for (const auto* end : {&d.ends->source, &d.ends->target}) {
      if (Status s = lower_connector_end(model, document, connector, ReferenceKind::ConnectorEnd, *end); !s.ok()) {
        return s;
      }
    }
    for (const auto& end : d.ends->more) {
      if (Status s = lower_connector_end(model, document, connector, ReferenceKind::ConnectorEnd, end); !s.ok()) {
        return s;
      }
    }
  }
  return lower_calc_body(model, document, connector, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlSuccessionDecl>& node) {
  const sp::KermlSuccessionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_sufficient = d.all_keyword.has_value();
  kerml_impl::set_feature_prefix(detail, d.prefix);
  // A missing end and an end without a multiplicity both give an empty value, so the pair built
  // below keeps its positions. With a multiplicity on the target alone, the first half is empty
  // and the second holds the range.
  const auto end_multiplicity = [](const std::optional<sp::Node<sp::ConnectorEndDecl>>& end) {
    return end ? lower_multiplicity_range(end->payload.multiplicity) : std::nullopt;
  };
  // The end multiplicities go into the succession's own detail and must be set before it is moved
  // into the element. An end with a name also gets its multiplicity on its own feature, through
  // `lower_named_end`.
  detail.set_end_multiplicities(box_optional_pair(end_multiplicity(d.source), end_multiplicity(d.target)));
  const sp::MultiplicityAndRelationships none;
  auto element = kerml_impl::create_kerml_feature(
      model, site, ElementKind::Succession, d.declaration ? d.declaration->name : std::nullopt,
      d.declaration ? d.declaration->relationships : none, std::move(detail), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx succession = element.value();
  if (Status s = record_metadata_prefixes(model, document, succession, d.prefix.metadata); !s.ok()) return s;
  for (const auto* end : {&d.source, &d.target}) {
    // Either end may be left out. It is passed over without a skipped-member record, and the
    // succession is still created.
    if (!*end) continue;
    if (Status s = lower_connector_end(model, document, succession, ReferenceKind::Succession, **end); !s.ok()) {
      return s;
    }
  }
  return lower_calc_body(model, document, succession, d.body);
}

// `binding a = b` of a calculation or KerML body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlBindingDecl>& node) {
  const sp::KermlBindingDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_sufficient = d.all_keyword.has_value();
  kerml_impl::set_feature_prefix(detail, d.prefix);
  const sp::MultiplicityAndRelationships none;
  auto element = kerml_impl::create_kerml_feature(
      model, site, ElementKind::KermlBinding,
      d.declaration ? std::optional<sp::NameToken>(d.declaration->name) : std::nullopt,
      d.declaration ? d.declaration->relationships : none, std::move(detail), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx binding = element.value();
  if (Status s = record_metadata_prefixes(model, document, binding, d.prefix.metadata); !s.ok()) return s;
  if (d.ends) {
    // The two ends have different reference kinds, so source and target can be told apart without
    // relying on their order, unlike the ends of a succession.
    if (Status s = lower_connector_end(model, document, binding, ReferenceKind::BindSource, d.ends->payload.first);
        !s.ok()) {
      return s;
    }
    if (Status s = lower_connector_end(model, document, binding, ReferenceKind::BindTarget, d.ends->payload.second);
        !s.ok()) {
      return s;
    }
  }
  return lower_calc_body(model, document, binding, d.body);
}

// `binding a = b` at package level.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PackageBindingDecl>& node) {
  const sp::PackageBindingDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  detail.is_sufficient = d.all_keyword;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  auto element = lower_declared_element(model, site.scope, ElementKind::KermlBinding, d.name, d.short_name,
                                        std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx binding = element.value();
  // Both ends are bare qualified names here, so they do not go through `lower_connector_end`. The
  // loop repeats what `lower_end_target` does for a binding: a reference on the owner followed by
  // a `kReference` link with 0 in the unused field. If that layout changes, both places must
  // change together.
  for (const auto& [end, kind] :
       {std::pair{d.first_end, ReferenceKind::BindSource}, std::pair{d.second_end, ReferenceKind::BindTarget}}) {
    auto reference = record_qualified_reference(model, document, binding, end.record, kind);
    if (!reference.ok()) return reference.error();
    model.tables.ownership_links.push_back(OwnershipLink{end_kind::kReference, reference.value(), 0, binding});
  }
  // This binding's body is read as a usage body with the scope's code, where the other binding
  // form reads a calculation body.
  return lower_usage_body(model, document, binding, site.scope.code, d.body);
}

// An explicit relationship declaration: two references of the enclosing
// element and their pair; no element.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlRelationshipDecl>& node) {
  const sp::KermlRelationshipDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const ElementIdx owner = *site.scope.owner;
  // The pair stores the indexes of both references, so both must be recorded first. If the target
  // fails, the source reference stays in the model without a pair, and the error is returned.
  auto source =
      record_qualified_reference(model, document, owner, d.source.record, ReferenceKind::ExplicitRelationshipEndpoint);
  if (!source.ok()) return source.error();
  auto target =
      record_qualified_reference(model, document, owner, d.target.record, ReferenceKind::ExplicitRelationshipEndpoint);
  if (!target.ok()) return target.error();
  // The relationship's meaning lives in the last field alone. A `Subset` declaration stores the
  // byte of `Subsetting` there, while both of its references remain plain endpoints.
  model.tables.reference_pairs.push_back(ReferencePair{
      node.span, source.value(), target.value(), static_cast<std::uint8_t>(kerml_impl::relationship_kind(d.kind))});
  // The content of a braced body is not lowered. The skipped-member record notes that, and the
  // pair pushed just before stays valid.
  if (d.body.is_braced()) {
    record_skipped_member(model, document, node.span, UnsupportedMemberContext::RelationshipBody);
  }
  return Status::success();
}

// `<keyword> [name] [multiplicity];`: a classifier or feature of the
// keyword's kind.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::KermlTypeDecl>& node) {
  using K = sp::KermlTypeDeclKind;
  const sp::KermlTypeDecl& d = node.payload;
  ElementKind kind = ElementKind::KermlClassifier;
  // This flag selects the membership at the end: the expression, step, invariant and succession
  // keywords set it and become `kFeature` members, while the classifier keywords leave it false
  // and become `kOwned`.
  bool feature = false;
  switch (d.kind) {
    case K::Behavior:
      kind = ElementKind::KermlBehavior;
      break;
    case K::Function:
      kind = ElementKind::KermlFunction;
      break;
    case K::Interaction:
      kind = ElementKind::KermlInteraction;
      break;
    case K::Datatype:
      kind = ElementKind::KermlDatatype;
      break;
    case K::Multiplicity:
      kind = ElementKind::KermlMultiplicity;
      break;
    case K::Assoc:
    case K::Association:
      kind = ElementKind::KermlAssociation;
      break;
    case K::Metaclass:
      kind = ElementKind::KermlMetaclass;
      break;
    case K::Predicate:
      kind = ElementKind::KermlPredicate;
      break;
    case K::Classifier:
      kind = ElementKind::KermlClassifier;
      break;
    case K::Occurrence:
      kind = ElementKind::ClassDef;
      break;
    case K::Bool:
      kind = ElementKind::KermlBooleanExpression;
      feature = true;
      break;
    case K::Step:
      kind = ElementKind::KermlStep;
      feature = true;
      break;
    case K::Expr:
      kind = ElementKind::KermlExpression;
      feature = true;
      break;
    case K::Inv:
    case K::Invariant:
      kind = ElementKind::KermlInvariant;
      feature = true;
      break;
    case K::Succession:
      kind = ElementKind::Succession;
      feature = true;
      break;
  }
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  // Nothing is attached to the element afterwards, since this form has no clauses and no body, so
  // `.status()` drops the new index and keeps the outcome. The 0 stands where other constructs
  // pass a visibility code.
  return lower_declared_element(model, site.scope, kind, d.name, std::nullopt, std::move(detail),
                                feature ? membership_kind::kFeature : membership_kind::kOwned, 0, node.span)
      .status();
}

// A type or classifier read by the general type grammar: its element with
// the prefix, `#` metadata, relationship clauses and body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::GeneralTypeDecl>& node) {
  const sp::GeneralTypeDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  detail.is_abstract = d.abstract_keyword.has_value();
  detail.is_sufficient = d.all_keyword.has_value();
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  auto element = lower_declared_element(model, site.scope, kerml_impl::general_type_kind(d.kind), d.identification,
                                        std::move(detail), membership_kind::kOwned,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx type = element.value();
  if (Status s = record_metadata_prefixes(model, document, type, d.prefix_metadata); !s.ok()) return s;
  // The flag tells the clause recorder that the owner is a multiplicity, so its specialization
  // targets become subsettings. Conjugation needs no separate step here, because this grammar
  // delivers it as one of the clauses.
  if (Status s = kerml_impl::record_general_clauses(model, document, type, d.clauses,
                                                    d.kind == sp::GeneralTypeKind::Multiplicity);
      !s.ok()) {
    return s;
  }
  return lower_calc_body(model, document, type, d.body);
}

// A feature read by the general feature grammar: the feature, step,
// expression, invariant, connector, binding, succession or flow its keyword
// declares, with its prefix, cross feature, `#` metadata, declaration,
// value, payload, ends and body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::GeneralFeatureDecl>& node) {
  using K = sp::GeneralFeatureKind;
  const sp::GeneralFeatureDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Connectors, bindings and successions connect the features of an owner.
  if (!site.scope.owner && (d.kind == K::Connector || d.kind == K::Binding || d.kind == K::Succession)) {
    // Flows and succession flows are not part of this test, so at the root they are lowered like
    // plain features and steps. The exit comes before any element is created.
    return skip_at_root(model, site.scope, site.range);
  }
  const sp::FeatureSpecialization* declaration = d.declaration ? &d.declaration->payload : nullptr;
  ElementDetail detail;
  kerml_impl::set_feature_prefix(detail, d.prefix);
  if (declaration != nullptr) set_multiplicity(detail, declaration->multiplicity, declaration->properties);
  detail.is_member = d.member_keyword.has_value();
  detail.is_sufficient = d.all_keyword.has_value();
  // The negation is written for invariants alone; for other keywords the detail keeps its default
  // even if `d.negated` is set.
  if (d.kind == K::Inv) detail.negation = d.negated ? 1 : 0;
  // The pair has room for two ends, so it is filled only when exactly two were written. The test
  // also guards the indexing of `d.ends` below. With any other count no end multiplicities are
  // stored, whereas the dedicated succession construct builds the pair even when an end is
  // missing.
  if (d.kind == K::Succession && d.ends.size() == 2) {
    detail.set_end_multiplicities(box_optional_pair(
        lower_multiplicity_range(d.ends[0].end.payload.multiplicity),
        lower_multiplicity_range(d.ends[1].end.payload.multiplicity)));
  }
  const sp::Identification none;
  auto element = lower_declared_element(model, site.scope, kerml_impl::general_feature_kind(d.kind),
                                        declaration != nullptr ? declaration->identification : none,
                                        std::move(detail),
                                        d.member_keyword ? membership_kind::kOwned : membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx feature = element.value();
  // The cross feature is created before the feature's own metadata, relationships and body, so it
  // comes ahead of the body's members among the new elements. As above, the optional and the
  // pointer inside it are both checked.
  if (d.prefix.is_end() && d.cross_feature && d.cross_feature->get() != nullptr) {
    if (Status s = kerml_impl::lower_general_cross_feature(model, document, feature, **d.cross_feature); !s.ok()) {
      return s;
    }
  }
  if (Status s = record_metadata_prefixes(model, document, feature, d.prefix.metadata); !s.ok()) return s;
  if (Status s = kerml_impl::record_general_feature_parts(model, document, feature, d); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, feature, d.value, site.scope.code); !s.ok()) return s;
  // A payload is lowered whenever the parser supplies one, with no test of the keyword, and before
  // the ends, so what it records precedes the flow's source and target.
  if (d.payload) {
    if (Status s = lower_flow_payload(model, document, feature, site.scope.code, *d.payload); !s.ok()) return s;
  }
  if (Status s = kerml_impl::lower_general_feature_ends(model, document, feature, d); !s.ok()) return s;
  return lower_calc_body(model, document, feature, d.body);
}

}  // namespace velmar::sysml_resolution::lower
