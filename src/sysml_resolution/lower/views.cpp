// Views and renderings: view and rendering definitions and usages, and the
// `render` members that give a view its rendering. View and rendering
// bodies are walked in bodies.cpp; `expose` and `filter` members of those
// bodies are lowered in namespaces.cpp.

#include "lower/construct.hpp"

namespace velmar::sysml_resolution::lower {

// The element is made first because the body is lowered with its index as owner. An element that
// fails to lower returns its error before any body member is touched.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ViewDefinitionDecl>& node) {
  const sp::ViewDefinitionDecl& d = node.payload;
  auto element = lower_definition_element(model, site, ElementKind::ViewDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_view_definition_body(model, site.scope.document, element.value(), d.body);
}

// Same two steps as for a view definition, with the rendering's own element kind and body walker.
// The header's individual marker is passed separately as well as inside the header.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::RenderingDefinitionDecl>& node) {
  const sp::RenderingDefinitionDecl& d = node.payload;
  auto element =
      lower_definition_element(model, site, ElementKind::RenderingDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_rendering_definition_body(model, site.scope.document, element.value(), d.body);
}

// The detail is filled before the element exists, since it is moved into the element's creation.
// Everything after that hangs off the new index: prefix parts, value, specializations and last the
// body. The first failing step ends the lowering with its status.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ViewUsageDecl>& node) {
  const sp::ViewUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  // A view usage may carry no written visibility. That case reaches visibility_code as nullopt,
  // not as a default picked here.
  const std::uint8_t visibility = visibility_code(d.visibility ? std::optional(d.visibility->visibility) : std::nullopt);
  auto element = lower_declared_element(model, site.scope, ElementKind::View, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx view = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, view, d.prefix); !s.ok()) return s;
  if (Status s = lower_member_value(model, document, view, d.value, UnsupportedMemberContext::ViewDefinition); !s.ok()) {
    return s;
  }
  if (Status s = record_specialization_part(model, document, view, d.specialization, variation_byte(d.prefix), 255);
      !s.ok()) {
    return s;
  }
  return lower_view_body(model, document, view, d.body);
}

// A `rendering` usage.
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::AttributeOrRenderingUsageDecl>& node) {
  const sp::AttributeOrRenderingUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // Both ways of writing a value below report under this one context.
  constexpr UnsupportedMemberContext code = UnsupportedMemberContext::RenderingDefinition;
  ElementDetail detail;
  detail.is_abstract = d.abstract_keyword.has_value();
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Rendering, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx rendering = element.value();
  // A value can be parsed in two places: as the usage's own feature value or inside its subsetting
  // clause. The own value wins, and the clause's is read only when there is none, so at most one
  // value is lowered. Both levels of the clause's value are tested before the double dereference.
  if (d.feature_value) {
    if (Status s = lower_member_value(model, document, rendering, d.feature_value, code); !s.ok()) return s;
  } else if (d.subsettings && d.subsettings->value && *d.subsettings->value) {
    const sp::ExpressionNode& value = **d.subsettings->value;
    if (Status s = lower_written_value(model, document, rendering, value, value.span, code); !s.ok()) return s;
  }
  if (Status s = record_optional_typing(model, document, rendering, d.typing); !s.ok()) return s;
  for (const auto* clause : {&d.redefinitions, &d.references}) {
    if (Status s = record_optional_relation(model, document, rendering, *clause); !s.ok()) return s;
  }
  // The relationship is recorded whichever branch supplied the value above, so a subsetting clause
  // with a value yields both.
  if (d.subsettings) {
    if (Status s = record_relation_clause(model, document, rendering, d.subsettings->relationship); !s.ok()) return s;
  }
  return lower_rendering_usage_body(model, document, rendering, d.body);
}

// A `render` member: the view's rendering, declared or naming an existing
// one, under the rendering membership.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::RenderingUsageDecl>& node) {
  const sp::RenderingUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The rendering belongs to a view, so a member without an owner is skipped before any name is
  // interned or element made.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  const auto* declared = std::get_if<sp::RenderingUsageDecl::Declared>(&d.target);
  const auto* referenced = std::get_if<sp::RenderingUsageDecl::Referenced>(&d.target);
  // Only the declared form brings a name. For a referenced rendering nullopt is interned, and the
  // element's link to its target is the reference recorded further down.
  auto name = intern_optional_name(model, document, declared != nullptr ? std::optional(declared->name) : std::nullopt);
  if (!name.ok()) return name.error();
  const sp::FeatureSpecialization& specialization = d.specialization.payload;
  ElementDetail detail;
  set_multiplicity(detail, specialization.multiplicity, specialization.properties);
  // This path creates the element without the declared-element helper the usages above call, and
  // records its membership itself below, because that membership needs a role and a part span.
  auto element = create_named_element(model, document, site.scope.owner, ElementKind::Rendering, name.value(),
                                      node.span, std::move(detail));
  if (!element.ok()) return element.error();
  const ElementIdx rendering = element.value();
  // The rendering part: from `rendering` to the declared name, or the
  // named rendering.
  Span part = node.span;
  if (referenced != nullptr) {
    part = referenced->span;
  } else if (declared != nullptr) {
    part = declared->rendering_keyword;
    // The length is stretched to reach the end of the name: a keyword at offset 10 with length 9
    // and a name ending at 25 give length 15. When the name does not end past the keyword's start,
    // the keyword's own length stays, which also keeps the subtraction from going below zero.
    part.len = declared->name.span.end() > part.offset ? declared->name.span.end() - part.offset : part.len;
  }
  const std::uint8_t visibility = visibility_code(d.visibility.visibility);
  // The role and the part span go in here, ahead of record_membership, whose arguments carry
  // neither. Both calls take the same kind and visibility.
  if (Status s =
          set_pending_membership(model, membership_kind::kFeature, visibility, membership_role::kViewRendering, 0, part);
      !s.ok()) {
    return s;
  }
  if (Status s = record_membership(model, rendering, membership_kind::kFeature, visibility, node.span); !s.ok()) {
    return s;
  }
  // A named rendering is the rendering's reference subsetting.
  if (referenced != nullptr) {
    auto reference = record_qualified_reference(model, document, rendering, referenced->name.record,
                                                ReferenceKind::ReferenceSubsetting);
    if (!reference.ok()) return reference.error();
    // The index of the reference just recorded is kept on the rendering, so its target can be told
    // from the subsettings the specialization part may add next.
    model.tables.details.edit(rendering).edit_rare().rendered_reference = reference.value();
  }
  if (Status s = record_specialization_part(model, document, rendering, specialization, 0, 255); !s.ok()) return s;
  return lower_rendering_usage_body(model, document, rendering, d.body);
}

}  // namespace velmar::sysml_resolution::lower
