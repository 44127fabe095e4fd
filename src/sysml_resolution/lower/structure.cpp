// Parts, items, attributes, enumerations and occurrences (definitions and
// usages), directed and return parameters, end features, and the usages
// without a family keyword: `ref` usages, default references (members
// declared without a kind keyword) and extended usages (`#` keywords).

#include "lower/construct.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace structure_impl {

// The kind a `ref` usage takes from the keyword after `ref`.
ElementKind reference_usage_kind(const std::optional<sp::ReferenceUsageKind>& keyword) {
  // A bare "ref" has no second keyword and keeps the general Ref kind. With a keyword the element
  // takes that keyword's kind instead, and the caller sets is_reference, so "ref part x" becomes a
  // Part that is marked as a reference.
  if (!keyword) return ElementKind::Ref;
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point out a newly added keyword here.
  switch (*keyword) {
    case sp::ReferenceUsageKind::Part:
      return ElementKind::Part;
    case sp::ReferenceUsageKind::Port:
      return ElementKind::Port;
    case sp::ReferenceUsageKind::Item:
      return ElementKind::Item;
    case sp::ReferenceUsageKind::Requirement:
      return ElementKind::Requirement;
    case sp::ReferenceUsageKind::UseCase:
      return ElementKind::UseCase;
    case sp::ReferenceUsageKind::Concern:
      return ElementKind::Concern;
    case sp::ReferenceUsageKind::Viewpoint:
      return ElementKind::Viewpoint;
    case sp::ReferenceUsageKind::Rendering:
      return ElementKind::Rendering;
    case sp::ReferenceUsageKind::View:
      return ElementKind::View;
    case sp::ReferenceUsageKind::Action:
      return ElementKind::Action;
    case sp::ReferenceUsageKind::Case:
      return ElementKind::Case;
    case sp::ReferenceUsageKind::Verification:
      return ElementKind::Verification;
  }
  // Reached when the keyword matches no case above; such a usage is still lowered, as a plain Ref,
  // and not reported as an error.
  return ElementKind::Ref;
}

// Used for attribute usages and "ref" usages, whose prefix is a plain set of flags. It writes into
// a detail that has not yet been handed to element creation, so callers run it first and may
// override single fields afterwards.
void set_feature_prefix(ElementDetail& detail, const sp::FeaturePrefixFlags& prefix) {
  // A missing direction leaves the field as the detail had it, while the derived and constant
  // flags below are overwritten in either case.
  if (prefix.direction) detail.direction = static_cast<std::uint8_t>(*prefix.direction);
  detail.is_derived = prefix.derived;
  detail.is_constant = prefix.constant;
  set_definition_prefix(detail, prefix.abstract_or_variation);
}

// Whether a keyword-less feature member has nothing written (the empty
// member a ";" after a "}" makes).
bool empty_feature_member(const sp::FeatureMemberDecl& d) {
  // Every part has to be missing at once. A braced body counts as something written even when the
  // braces hold nothing, so "{}" still produces an element while a lone ";" does not.
  return d.prefix.empty() && d.identification.empty() && !d.specialization.any_clause && !d.specialization.typing &&
         !d.specialization.multiplicity && !d.value && !d.body.is_braced();
}

// The name an attribute usage declares. A keyword-less member written as
// `:>> a` or `:> a` (or `redefines a`, `subsets a`) carries the first
// target in its name position: that is no name of its own. A subsetting
// gives no name; a redefining feature takes the name of the feature it
// redefines when names are resolved.
Lowered<std::optional<sp::NameToken>> attribute_declared_name(const LoweredModel& model, DocumentIdx document,
                                                              const sp::AttributeUsageDecl& d) {
  // The missing name is returned as a success holding an empty optional, which callers must keep
  // apart from the error results below.
  const std::optional<sp::NameToken>& name = d.declared_form.name;
  if (!name) return name;
  const sp::ParseOutput* output = parse_output_of(model, document);
  // The clause targets are records that can be read only through the parse output of their
  // document, so without it the name cannot be told from a relationship target.
  if (output == nullptr) return LoweringError::InvalidParserReference;
  // Only the first target of each clause is compared, because that is the one the name position
  // can repeat. Clauses that are absent or have no targets are passed over, which also keeps
  // front() off an empty list.
  for (const auto* clause : {&d.relationships.redefines, &d.relationships.subsets}) {
    if (!*clause || (*clause)->targets.empty()) continue;
    const auto view = sp::qualified_reference_at(*output, (*clause)->targets.front().record);
    if (!view) return LoweringError::InvalidParserReference;
    // Equal source offsets mean that name and target are the same piece of text. In ":>> a" both
    // start at offset 4, so the result is no name; in "b :>> a" the name starts at 0 and the
    // target at 6, so "b" stays the declared name. Comparing the text instead would wrongly drop
    // the name in "a :>> a".
    if (view->reference->span.offset == name->span.offset) return std::optional<sp::NameToken>();
  }
  return name;
}

// The relationship clauses of an attribute usage: the list written in the
// name position first, then every clause group, the one that holds that
// same list (the parser copies it into its group when the group has none)
// left out.
Status record_attribute_relationships(LoweredModel& model, DocumentIdx document, ElementIdx attribute,
                                      const sp::AttributeUsageDecl& d) {
  const std::optional<sp::FeatureRelationship>& declared = d.declared_form.targets;
  // The list from the name position goes in before the loop, so its relations are recorded ahead
  // of those from the clause groups.
  if (Status s = record_optional_relation(model, document, attribute, declared); !s.ok()) return s;
  const sp::FeatureRelationshipSet& set = d.relationships;
  // The groups are taken in this fixed order, whatever order the source wrote them in. Changing
  // the list changes the order in which relations are recorded.
  for (const auto* clause : {&set.subsets, &set.references, &set.redefines, &set.crosses, &set.intersects}) {
    // The comparison is by value, since the group holds a copy and not the same object. For ":>>
    // a" the declared list and the redefines group are equal, so the redefinition is recorded
    // once, above; without this test it would be recorded twice.
    if (declared && *clause == declared) continue;
    if (Status s = record_optional_relation(model, document, attribute, *clause); !s.ok()) return s;
  }
  return Status::success();
}

}  // namespace structure_impl

// Hands out consecutive end positions for each owner, starting at 0. Every successful call uses up
// a position, so it should be called once for each end, in the order the ends are to be numbered.
Lowered<std::uint32_t> take_end_position(LoweredModel& model, ElementIdx owner) {
  // try_emplace starts the counter at 0 for a new owner and leaves an existing counter as it is,
  // so the second end of the same owner gets 1 and the third gets 2.
  auto [it, inserted] = model.end_counters.try_emplace(owner, 0u);
  // Stopping at the maximum keeps the increment from wrapping to 0 and giving a position out
  // twice. The highest position that can be returned is therefore UINT32_MAX - 1.
  if (it->second == UINT32_MAX) return LoweringError::Capacity;
  return it->second++;
}

// ---------------------------------------------------------------------------
// Definitions

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PartDefinitionDecl>& node) {
  const sp::PartDefinitionDecl& d = node.payload;
  // The element has to exist before the body is lowered, because its index is what the body's
  // members are attached to. An error here ends the call before the body is touched.
  auto element = lower_definition_element(model, site, ElementKind::PartDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_part_definition_body(model, site.scope.document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ItemDefinitionDecl>& node) {
  const sp::ItemDefinitionDecl& d = node.payload;
  // The node type can also carry a usage; that form is refused before an element is created. The
  // item usage overload below makes the opposite test.
  if (d.is_usage) return refuse_membership(model, site.scope, site.range);
  auto element = lower_definition_element(model, site, ElementKind::ItemDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  // The modifier may be kept beside the header.
  if (d.modifier && !d.header.abstract_or_variation) {
    // The header's own modifier wins, and this one fills in only when the header has none. The
    // element already exists at this point, so its stored detail row is edited instead of a local
    // detail.
    set_definition_prefix(model.tables.details.edit(element.value()), d.modifier);
  }
  return lower_attribute_body(model, site.scope.document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AttributeDefinitionDecl>& node) {
  const sp::AttributeDefinitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // This declaration keeps its parts in its own fields, not in a shared definition header, so the
  // detail is put together here. It must be complete before lower_declared_element, which takes it
  // by move.
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity.multiplicity, d.multiplicity.properties);
  if (d.definition_prefix) set_definition_prefix(detail, d.definition_prefix->value);
  // The visibility sits inside an optional wrapper, so it is unwrapped into an optional of its
  // own; nothing written stays nullopt and is left for visibility_code to turn into a byte.
  const std::optional<sp::Visibility> visibility =
      d.visibility ? std::optional<sp::Visibility>(d.visibility->visibility) : std::nullopt;
  // A definition is attached with the owned membership kind, where the usages further down use the
  // feature kind.
  auto element = lower_declared_element(model, site.scope, ElementKind::AttributeDef, d.identification.name,
                                        d.identification.short_name, std::move(detail), membership_kind::kOwned,
                                        visibility_code(visibility), node.span);
  if (!element.ok()) return element.error();
  // The typing clause needs the index of the created element as its source, so it can be recorded
  // only after creation. The value and the body follow it.
  if (d.specialization) {
    if (Status s = record_typing_clause(model, document, element.value(), d.specialization->payload, 0, 255,
                                        d.specialization_from_subsetting);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = lower_member_value(model, document, element.value(), d.value, UnsupportedMemberContext::Attribute);
      !s.ok()) {
    return s;
  }
  return lower_attribute_body(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::EnumerationDefinitionDecl>& node) {
  const sp::EnumerationDefinitionDecl& d = node.payload;
  // A nonzero member kind code means the prefix asks for a membership that is not accepted for
  // this definition, so it is refused before any element exists.
  if (d.member_prefix.member_kind_code != 0) return refuse_membership(model, site.scope, site.range);
  // An enumeration definition passes a fixed false for the individual argument, where parts and
  // items pass the flag from their header.
  auto element = lower_definition_element(model, site, ElementKind::EnumDef, d.header, node.span, false);
  if (!element.ok()) return element.error();
  return lower_enumeration_body(model, site.scope.document, element.value(), d.body);
}

// An enumerated value of an enumeration body: its value comes before its
// membership.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::EnumeratedValueDecl>& node) {
  const sp::EnumeratedValueDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // An enumerated value needs an enclosing element. At the root it is skipped, before a name is
  // interned or an element created.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // The name is interned and the element created in separate steps, without
  // lower_declared_element, because that call takes the membership along with the element and
  // would leave no room to lower the value in between.
  auto name = intern_optional_name(model, document, d.identification.payload.name);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  if (Status s = intern_short_name(model, document, d.identification.payload.short_name, detail); !s.ok()) return s;
  set_multiplicity(detail, d.feature_specialization.multiplicity, d.feature_specialization.properties);
  auto element = create_named_element(model, document, site.scope.owner, ElementKind::EnumLiteral, name.value(),
                                      node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx literal = element.value();
  // The value node can be present while the expression inside it is absent, so both are tested
  // before the node is dereferenced and lowered.
  if (d.value && d.value->payload.value) {
    if (auto value = lower_feature_value(model, document, literal, *d.value); !value.ok()) return value.error();
  }
  // The membership is written by hand here since create_named_element was not given one. It must
  // stay after the value above to keep the order in which the model receives the two.
  if (Status s = record_membership(model, literal, membership_kind::kFeature, 0, node.span); !s.ok()) return s;
  if (Status s = record_metadata_prefixes(model, document, literal, d.prefix_metadata); !s.ok()) return s;
  if (Status s = record_specialization_part(model, document, literal, d.feature_specialization, 0, 255); !s.ok()) {
    return s;
  }
  return lower_usage_body(model, document, literal, UnsupportedMemberContext::Attribute, d.body);
}

// Occurrence, allocation and flow definitions share their node.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::DefinitionDecl>& node) {
  const sp::DefinitionDecl& d = node.payload;
  // The site decides which of the sharing definitions this is; when it names no kind, the node is
  // taken as an occurrence definition.
  const ElementKind kind = site.member_kind.value_or(ElementKind::OccurrenceDef);
  // Flow definitions leave before the member prefix test below, so that test applies only to
  // occurrence and allocation definitions.
  if (kind == ElementKind::FlowDef) return lower_flow_definition(model, site, node);
  if (d.member_prefix.member_kind_code != 0) return refuse_membership(model, site.scope, site.range);
  // Allocation keeps its kind and whatever else arrives here becomes OccurrenceDef, so an
  // unexpected member kind cannot end up as the kind of the element.
  auto element = lower_definition_element(model, site, kind == ElementKind::AllocationDef ? kind : ElementKind::OccurrenceDef,
                                          d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_definition_body(model, site.scope.document, element.value(),
                               UnsupportedMemberContext::OccurrenceDefinition, d.body);
}

// `individual def`: an occurrence definition that is individual, with an
// attribute body.
Status lower_individual_definition(LoweredModel& model, const MemberSite& site,
                                   const sp::Node<sp::IndividualDefinitionDecl>& node) {
  const sp::IndividualDefinitionDecl& d = node.payload;
  // The last argument is a fixed true because this node type itself stands for an individual; the
  // header's flag is not consulted.
  auto element = lower_definition_element(model, site, ElementKind::OccurrenceDef, d.header, node.span, true);
  if (!element.ok()) return element.error();
  return lower_attribute_body(model, site.scope.document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::IndividualDefinitionDecl>& node) {
  return lower_individual_definition(model, site, node);
}

// ---------------------------------------------------------------------------
// Usages

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PartUsageDecl>& node) {
  const sp::PartUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  // The prefix is used in two stages: its flags go into the detail now, and the parts that need an
  // element index are recorded by lower_usage_prefix_parts once the element exists.
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Part, d.identification.name,
                                        d.identification.short_name, std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx part = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, part, d.prefix); !s.ok()) return s;
  // The value is lowered before the specialization part, so whatever it adds to the model comes
  // ahead of the part's typing and relations. The enumeration usage below does these two in the
  // opposite order.
  if (Status s = lower_member_value(model, document, part, d.value, UnsupportedMemberContext::PartUsage); !s.ok()) {
    return s;
  }
  // The variation byte is worked out again from the prefix, which is still intact; the detail was
  // moved into the element and must not be read any more.
  if (Status s = record_specialization_part(model, document, part, d.specialization,
                                            variation_byte(d.prefix), 255);
      !s.ok()) {
    return s;
  }
  return lower_usage_body(model, document, part, UnsupportedMemberContext::PartUsage, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ItemUsageDecl>& node) {
  const sp::ItemUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!d.is_usage) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  // A multiplicity written directly on the usage is preferred over the one in its specialization
  // part: with [2] on the usage and [3] in the part, 2 is stored. The properties come from the
  // specialization part in both cases.
  set_multiplicity(detail, d.multiplicity ? d.multiplicity : d.specialization.multiplicity,
                   d.specialization.properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Item, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx item = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, item, d.prefix); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, item, d.value, UnsupportedMemberContext::Attribute); !s.ok()) {
    return s;
  }
  if (Status s = record_specialization_part(model, document, item, d.specialization,
                                            variation_byte(d.prefix), 255);
      !s.ok()) {
    return s;
  }
  return lower_attribute_body(model, document, item, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AttributeUsageDecl>& node) {
  const sp::AttributeUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  structure_impl::set_feature_prefix(detail, d.prefix);
  detail.is_reference = d.is_ref;
  detail.is_end = d.is_end;
  // An end carries no direction, so one taken from the prefix is cleared. This has to follow
  // set_feature_prefix, which would otherwise write the direction back.
  if (d.is_end) detail.direction = feature_direction::kNone;
  set_multiplicity(detail, d.multiplicity.multiplicity, d.multiplicity.properties);
  const std::optional<sp::Visibility> visibility =
      d.visibility ? std::optional<sp::Visibility>(d.visibility->visibility) : std::nullopt;
  // The name is settled before creation because the element is created with it. A member such as
  // ":>> a" is created without a name of its own, and its link to "a" is recorded as a
  // relationship afterwards.
  auto name = structure_impl::attribute_declared_name(model, document, d);
  if (!name.ok()) return name.error();
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Attribute, name.value(), d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx attribute = element.value();
  // Typing and relationships are recorded before the value here, unlike in part and item usages,
  // where the value comes first.
  if (Status s = record_optional_typing(model, document, attribute, d.typing); !s.ok()) return s;
  if (Status s = structure_impl::record_attribute_relationships(model, document, attribute, d); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, attribute, d.value, UnsupportedMemberContext::Attribute);
      !s.ok()) {
    return s;
  }
  return lower_attribute_body(model, document, attribute, d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::EnumerationUsageDecl>& node) {
  const sp::EnumerationUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  // As for item usages, the directly written multiplicity is preferred and the one in the
  // specialization part is the fallback.
  set_multiplicity(detail, d.multiplicity ? d.multiplicity : d.feature_specialization.multiplicity,
                   d.feature_specialization.properties);
  detail.is_end = d.is_end;
  auto element = lower_declared_element(model, site.scope, ElementKind::Enum, d.identification.name,
                                        d.identification.short_name, std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.member_prefix.visibility), node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_specialization_part(model, document, element.value(), d.feature_specialization, 0, 255);
      !s.ok()) {
    return s;
  }
  if (d.value && d.value->payload.value) {
    if (auto value = lower_feature_value(model, document, element.value(), *d.value); !value.ok()) {
      return value.error();
    }
  }
  return lower_attribute_body(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::OccurrenceUsageDecl>& node) {
  const sp::OccurrenceUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // An occurrence usage is a feature member.
  if (d.prefix_form != membership_kind::kFeature) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  detail.is_event = d.event_keyword.has_value();
  // The source of "then" is looked up before this occurrence is created, so the search cannot find
  // the occurrence itself. Without an owner there are no earlier members to search, and the owner
  // must not be dereferenced.
  if (d.then_keyword && site.scope.owner) {
    detail.set_rare(&RareDetail::then_source, find_then_source(model, *site.scope.owner));
  }
  const std::optional<sp::Visibility> visibility =
      d.visibility ? std::optional<sp::Visibility>(d.visibility->visibility) : std::nullopt;
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Occurrence, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx occurrence = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, occurrence, d.prefix); !s.ok()) return s;
  if (d.value && d.value->payload.value) {
    if (auto value = lower_feature_value(model, document, occurrence, *d.value); !value.ok()) return value.error();
  }
  if (Status s = record_optional_typing(model, document, occurrence, d.typing); !s.ok()) return s;
  // The relationships are split over two loops so that the event reference can be recorded between
  // them: subsets, references, redefines, then the event reference, then crosses and intersects.
  for (const auto* clause : {&d.relationships.subsets, &d.relationships.references, &d.relationships.redefines}) {
    if (Status s = record_optional_relation(model, document, occurrence, *clause); !s.ok()) return s;
  }
  // The occurrence that an event usage refers to is recorded as a reference subsetting, the
  // element itself staying a separate occurrence.
  if (d.event_reference) {
    if (Status s = record_named_reference(model, document, occurrence, d.event_reference->record,
                                          ReferenceKind::ReferenceSubsetting);
        !s.ok()) {
      return s;
    }
  }
  for (const auto* clause : {&d.relationships.crosses, &d.relationships.intersects}) {
    if (Status s = record_optional_relation(model, document, occurrence, *clause); !s.ok()) return s;
  }
  return lower_definition_body(model, document, occurrence, UnsupportedMemberContext::OccurrenceDefinition, d.body);
}

// `in`, `out` or `inout` parameter.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActionParameterDecl>& node) {
  const sp::ActionParameterDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  detail.direction = static_cast<std::uint8_t>(d.direction.value);
  detail.is_reference = d.is_ref();
  detail.is_variable = d.is_var();
  // A parameter written with the action keyword becomes an Action element, but it keeps the
  // direction and the flags set above like any other parameter.
  const ElementKind kind = d.action_keyword ? ElementKind::Action : ElementKind::Parameter;
  // The direction is copied out because the detail is moved into the next call, while the typing
  // recorded afterwards still needs the byte.
  const std::uint8_t direction = detail.direction;
  auto element = lower_declared_element(model, site.scope, kind, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx parameter = element.value();
  if (d.type) {
    if (auto typing = record_qualified_reference(model, document, parameter, d.type->payload.record,
                                                 ReferenceKind::FeatureTyping, CallerBytes{0, direction, 255});
        !typing.ok()) {
      return typing.error();
    }
  }
  if (Status s = record_optional_relation(model, document, parameter, d.subsets); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, parameter, d.redefines); !s.ok()) return s;
  // The context code comes from the enclosing scope and is not fixed, since parameters can stand
  // in different kinds of bodies. The same code is passed on to the action body below.
  if (Status s = lower_member_value(model, document, parameter, d.value, site.scope.code); !s.ok()) return s;
  // The body is optional here, and a parameter without one is complete at this point.
  if (d.body) return lower_action_body(model, document, parameter, site.scope.code, *d.body);
  return Status::success();
}

// `return` parameter of a calculation: a parameter with the return role.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ResultParameterDecl>& node) {
  const sp::ResultParameterDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Name and short name are interned here because create_return_parameter takes an already
  // interned name and a finished detail.
  auto name = intern_optional_name(model, document, d.name);
  if (!name.ok()) return name.error();
  ElementDetail detail;
  if (Status s = intern_short_name(model, document, d.short_name, detail); !s.ok()) return s;
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  auto element = create_return_parameter(model, document, site.scope.owner, name.value(), node.span, std::move(detail),
                                         visibility_code(d.visibility.visibility));
  if (!element.ok()) return element.error();
  const ElementIdx parameter = element.value();
  if (d.type_relation) {
    // The written relation picks the reference kind: "return x :> a" gives a Subsetting and
    // "return x : A" a FeatureTyping. Anything that is not a subsetting is treated as typing.
    const ReferenceKind kind = d.type_relation->relation == sp::ResultTypeRelation::Relation::Subsetting
                                   ? ReferenceKind::Subsetting
                                   : ReferenceKind::FeatureTyping;
    if (Status s = record_named_reference(model, document, parameter, d.type_relation->target.record, kind); !s.ok()) {
      return s;
    }
  }
  if (Status s = record_optional_relation(model, document, parameter, d.redefinitions); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, parameter, d.value, site.scope.code); !s.ok()) return s;
  return lower_calc_body(model, document, parameter, d.body);
}

// `end` feature of a connection or interface definition: an end of its
// owner.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::EndFeatureDecl>& node) {
  const sp::EndFeatureDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_basic_prefix(detail, d.prefix);
  // These assignments come after set_basic_prefix so that they have the last word: whatever the
  // prefix says, the element is an end without direction.
  detail.direction = feature_direction::kNone;
  detail.is_end = true;
  detail.is_reference = d.keyword == sp::EndFeatureKeyword::Ref;
  // This node supplies a multiplicity but no properties, so default ones are passed.
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  // The keyword decides two things separately. "feature" gives a KermlFeature; any other keyword
  // gives a Ref, but is_reference above is true only when "ref" itself was written.
  const ElementKind kind = d.keyword == sp::EndFeatureKeyword::Feature ? ElementKind::KermlFeature : ElementKind::Ref;
  auto element = lower_declared_element(model, site.scope, kind, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx end = element.value();
  if (Status s = record_metadata_prefixes(model, document, end, d.metadata); !s.ok()) return s;
  if (Status s = record_optional_typing(model, document, end, d.typing); !s.ok()) return s;
  for (const auto* clause : {&d.subsettings, &d.references, &d.redefinitions, &d.crossings}) {
    if (Status s = record_optional_relation(model, document, end, *clause); !s.ok()) return s;
  }
  return Status::success();
}

// `ref` usage, with an optional usage keyword after `ref`.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ReferenceUsageDecl>& node) {
  const sp::ReferenceUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  structure_impl::set_feature_prefix(detail, d.prefix_flags);
  set_multiplicity(detail, d.multiplicity, d.properties);
  // The flag is set when a usage keyword follows "ref". Without one, the Ref kind chosen by
  // reference_usage_kind already tells that this is a reference.
  detail.is_reference = d.kind.has_value();
  auto element = lower_declared_element(model, site.scope, structure_impl::reference_usage_kind(d.kind), d.name,
                                        d.short_name, std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx reference = element.value();
  if (Status s = record_metadata_prefixes(model, document, reference, d.metadata); !s.ok()) return s;
  // At most one value is lowered. An ordinary value takes precedence, and the one attached to a
  // subsetting is used only when there is none.
  if (d.value) {
    if (Status s = lower_member_value(model, document, reference, d.value, UnsupportedMemberContext::ReferenceUsage);
        !s.ok()) {
      return s;
    }
  } else if (d.subsetting_value && *d.subsetting_value) {
    if (Status s = lower_written_value(model, document, reference, **d.subsetting_value, (*d.subsetting_value)->span,
                                       UnsupportedMemberContext::ReferenceUsage);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = record_optional_typing(model, document, reference, d.typing); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, reference, d.subsettings); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, reference, d.redefinitions); !s.ok()) return s;
  return lower_usage_body(model, document, reference, UnsupportedMemberContext::ReferenceUsage, d.body);
}

// A feature member written without a kind keyword: a default reference.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::FeatureMemberDecl>& node) {
  const sp::FeatureMemberDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // An empty member is accepted without leaving an element, so a stray ";" adds no nameless child
  // to the owner.
  if (structure_impl::empty_feature_member(d)) return Status::success();
  ElementDetail detail;
  set_basic_prefix(detail, d.prefix);
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  // In a KerML document a member without a kind keyword is a feature.
  const ElementKind kind = model.documents[document].dialect == dialect_code::kKerML ? ElementKind::KermlFeature
                                                                                     : ElementKind::DefaultReference;
  auto element = lower_declared_element(model, site.scope, kind, d.identification.name, d.identification.short_name,
                                        std::move(detail), membership_kind::kFeature,
                                        visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  if (Status s = record_specialization_part(model, document, element.value(), d.specialization, 0, 255); !s.ok()) {
    return s;
  }
  // The scope's code is passed as the context, since a member without a keyword can stand in many
  // kinds of bodies.
  if (Status s = lower_member_value(model, document, element.value(), d.value, site.scope.code); !s.ok()) return s;
  return lower_attribute_body(model, document, element.value(), d.body);
}

// A usage whose kind keyword is `#` metadata.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ExtendedUsageDecl>& node) {
  const sp::ExtendedUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The node type can also hold a form that is not a usage; it is refused before an end position
  // is taken, so it leaves no gap in the owner's numbering.
  if (!d.is_usage) return refuse_membership(model, site.scope, site.range);
  const sp::FeatureSpecialization& declaration = d.declaration.payload;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, declaration.multiplicity, declaration.properties);
  // Only an end placed in a definition body with an owner is numbered. Two such ends in one
  // definition get ordinals 0 and 1. The position must be taken before creation, because it is
  // stored in the detail that is then moved into the element.
  if (detail.is_end && site.scope.owner && site.scope.body == BodyKind::Definition) {
    auto position = take_end_position(model, *site.scope.owner);
    if (!position.ok()) return position.error();
    detail.edit_rare().end_ordinal = position.value();
  }
  const std::uint8_t variation = variation_byte(d.prefix);
  // Saved before the move below, because the specialization part is recorded with the direction of
  // this usage after the detail is gone.
  const std::uint8_t direction = detail.direction;
  auto element = lower_declared_element(model, site.scope, ElementKind::ExtendedUsage, declaration.identification.name,
                                        declaration.identification.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx usage = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, usage, d.prefix); !s.ok()) return s;
  if (Status s = record_specialization_part(model, document, usage, declaration, variation, direction); !s.ok()) {
    return s;
  }
  // The value is lowered after the specialization part, and the body comes last, as in the other
  // usages that have one.
  if (Status s = lower_member_value(model, document, usage, d.value, UnsupportedMemberContext::PartUsage); !s.ok()) {
    return s;
  }
  return lower_usage_body(model, document, usage, UnsupportedMemberContext::PartUsage, d.body);
}

}  // namespace velmar::sysml_resolution::lower
