// The body walks: every member of a body, in written order, through the
// pending-annotation protocol to the lowering of its node type.
//
// A bare `#` metadata member does not become an element: it waits in
// `pending_annotations` and annotates the first element that the next
// member of the same scope creates inside its own source range. What a
// member leaves pending, and what belongs to another scope, becomes a
// skipped member.

#include <type_traits>
#include <variant>

#include "lower/construct.hpp"

namespace velmar::sysml_resolution::lower {
namespace bodies_impl {

template <class T, class Variant>
struct VariantHolds : std::false_type {};
template <class T, class... Ts>
struct VariantHolds<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// The bare `#` member a member value holds, if any.
template <class Value>
const sp::Node<sp::PrefixMetadataMemberDecl>* bare_prefix_in(const Value& value) {
  using Alternative = sp::Box<sp::Node<sp::PrefixMetadataMemberDecl>>;
  if constexpr (VariantHolds<Alternative, Value>::value) {
    if (const auto* prefix = std::get_if<Alternative>(&value); prefix != nullptr && !(**prefix).payload.body) {
      return &**prefix;
    }
  }
  return nullptr;
}

// The kind the member kind of a body gives the node that occurrence,
// allocation and flow definitions share.
template <class Kind>
ElementKind shared_definition_kind(Kind kind) {
  if constexpr (requires {
                  Kind::AllocationDefinition;
                  Kind::FlowDefinition;
                }) {
    if (kind == Kind::AllocationDefinition) return ElementKind::AllocationDef;
    if (kind == Kind::FlowDefinition) return ElementKind::FlowDef;
  }
  return ElementKind::OccurrenceDef;
}

template <class Member>
ElementKind definition_kind_of(const Member& member) {
  if constexpr (requires { member.kind; }) {
    return shared_definition_kind(member.kind);
  } else {
    return ElementKind::OccurrenceDef;
  }
}

Status lower_recovered_member(LoweredModel& model, const Scope& scope, const Span& span) {
  record_recovered_member(model, scope.document, span);
  if (!scope.owner) return Status::success();
  if (*scope.owner >= model.tables.details.size()) return LoweringError::InvalidMembership;
  ElementDetail& owner = model.tables.details[*scope.owner];
  if (scope.body == BodyKind::Connection) owner.end_count.reset();
  if (scope.body == BodyKind::Calc) owner.open_body = true;
  return Status::success();
}

// Lowers one alternative of a member value by its type.
struct AlternativeLowering {
  LoweredModel& model;
  const MemberSite& site;

  Status operator()(const sp::Box<sp::RecoveredMember>& recovered) const {
    return lower_recovered_member(model, site.scope, recovered->span);
  }
  Status operator()(const sp::AnnotatingMember& member) const {
    return lower_annotation_member(model, site.scope.document, site.scope.owner, site.scope.code, member);
  }
  Status operator()(const sp::ResultExpressionMember& member) const { return result(member.expression); }
  Status operator()(const sp::ReturnExpressionMember& member) const { return result(member.expression); }
  template <class T>
  Status operator()(const sp::Box<sp::Node<T>>& node) const {
    return lower_construct(model, site, *node);
  }
  template <class T>
  Status operator()(const sp::Node<T>& node) const {
    return lower_construct(model, site, node);
  }

 private:
  Status result(const sp::ExprBox& expression) const {
    if (!expression || !site.scope.owner) return Status::success();
    return lower_result_expression(model, site.scope.document, *site.scope.owner, site.scope.code, *expression, 1);
  }
};

template <class Member>
Status lower_member_value_of(LoweredModel& model, const MemberSite& site, const Member& member) {
  return std::visit(AlternativeLowering{model, site}, member.value);
}

// Walks the members of a body through the protocol; `site_of` gives each
// member's site.
template <class Member>
Status walk_body_members(LoweredModel& model, const Scope& scope, const sp::DeclarationBody<Member>& body) {
  if (!body.is_braced()) return Status::success();
  for (const sp::Node<Member>& member : body.members) {
    if (const auto* bare = bare_prefix_in(member.payload.value)) {
      queue_pending_annotation(model, scope, member.span, bare->payload.reference.name);
      continue;
    }
    const MemberSite site{scope, member.span, definition_kind_of(member.payload)};
    Status s = lower_with_pending_annotations(model, scope, member.span,
                                              [&] { return lower_member_value_of(model, site, member.payload); });
    if (!s.ok()) return s;
  }
  return Status::success();
}

// The first element made since `first_new` in the scope, inside the range,
// that is no import.
std::optional<ElementIdx> first_annotated_element(const LoweredModel& model, const Scope& scope, const Span& range,
                                                  ElementIdx first_new) {
  constexpr ElementIdx none = LoweredModel::kNoElement;
  ElementIdx child = none;
  if (scope.owner) {
    if (*scope.owner < model.last_child.size()) child = model.last_child[*scope.owner];
  } else {
    child = model.last_root_element;
  }
  std::optional<ElementIdx> found;
  // Children are linked from the last one back; those made by the member
  // come first.
  for (; child != none && child >= first_new; child = model.previous_sibling[child]) {
    const ElementRow& row = model.tables.elements[child];
    if (row.document != scope.document || row.kind == ElementKind::Import) continue;
    if (row.span.offset < range.offset || row.span.end() > range.end()) continue;
    found = child;
  }
  return found;
}

}  // namespace bodies_impl

using bodies_impl::walk_body_members;

// ---------------------------------------------------------------------------
// The protocol

void queue_pending_annotation(LoweredModel& model, const Scope& scope, const Span& span,
                              std::uint32_t qualified_reference) {
  model.pending_annotations.push_back(PendingAnnotation{scope.owner, span, qualified_reference, scope.code});
}

void flush_pending_annotations_as_skipped(LoweredModel& model, DocumentIdx document) {
  std::vector<PendingAnnotation> pending = std::move(model.pending_annotations);
  model.pending_annotations.clear();
  for (const PendingAnnotation& entry : pending) record_skipped_member(model, document, entry.span, entry.reason);
}

HeldAnnotations hold_pending_annotations(LoweredModel& model, const Scope& scope) {
  HeldAnnotations held;
  held.first_new = model.element_count();
  if (model.pending_annotations.empty()) return held;
  std::vector<PendingAnnotation> pending = std::move(model.pending_annotations);
  model.pending_annotations.clear();
  for (PendingAnnotation& entry : pending) {
    if (entry.owner == scope.owner) {
      held.entries.push_back(entry);
    } else {
      record_skipped_member(model, scope.document, entry.span, entry.reason);
    }
  }
  return held;
}

Status release_pending_annotations(LoweredModel& model, const Scope& scope, const Span& range, HeldAnnotations held,
                                   Status lowered) {
  if (!lowered.ok()) return lowered;
  if (!model.pending_annotations.empty()) {
    std::vector<PendingAnnotation> left = std::move(model.pending_annotations);
    model.pending_annotations.clear();
    for (const PendingAnnotation& entry : left) record_skipped_member(model, scope.document, entry.span, entry.reason);
  }
  if (held.entries.empty()) return Status::success();
  const auto annotated = bodies_impl::first_annotated_element(model, scope, range, held.first_new);
  if (!annotated) {
    for (const PendingAnnotation& entry : held.entries) {
      record_skipped_member(model, scope.document, entry.span, entry.reason);
    }
    return Status::success();
  }
  std::vector<MetadataAnnotationInput> entries;
  entries.reserve(held.entries.size());
  for (const PendingAnnotation& entry : held.entries) {
    entries.push_back(MetadataAnnotationInput{entry.qualified_reference, entry.span});
  }
  return lower_metadata_annotations(model, scope.document, *annotated, std::move(entries));
}

// ---------------------------------------------------------------------------
// The member dispatch

Status lower_structure_member(LoweredModel& model, const MemberSite& site, const sp::StructureMemberValue& value) {
  return std::visit(bodies_impl::AlternativeLowering{model, site}, value);
}

// A member of a metadata body that is an attribute body member.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AttributeBodyElement>& node) {
  MemberSite inner = site;
  inner.scope.body = BodyKind::Attribute;
  return bodies_impl::lower_member_value_of(model, inner, node.payload);
}

Status lower_package_body_member(LoweredModel& model, const Scope& scope, const Span& range,
                                 const sp::PackageBodyElement& member) {
  const MemberSite site{scope, range, bodies_impl::shared_definition_kind(member.kind)};
  return lower_with_pending_annotations(model, scope, range,
                                        [&] { return bodies_impl::lower_member_value_of(model, site, member); });
}

// ---------------------------------------------------------------------------
// Bodies

Status lower_package_body_members(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                  const sp::PackageBody& body) {
  const Scope scope{document, owner, UnsupportedMemberContext::Package, BodyKind::Package};
  return walk_body_members(model, scope, body);
}

Status lower_part_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::PartDefinitionBody& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::PartDefinition, BodyKind::PartDefinition}, body);
}

Status lower_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                        const sp::PartUsageBody& body) {
  return walk_body_members(model, Scope{document, owner, code, BodyKind::PartUsage}, body);
}

Status lower_attribute_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                            const sp::AttributeBody& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::Attribute, BodyKind::Attribute},
                           body);
}

Status lower_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                             const sp::DefinitionBodyOrSemicolon& body) {
  return walk_body_members(model, Scope{document, owner, code, BodyKind::Definition}, body);
}

Status lower_port_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::PortDefinitionBody& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::PortDefinition, BodyKind::PortDefinition}, body);
}

Status lower_port_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::PortBody& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::PortUsage, BodyKind::Port}, body);
}

Status lower_interface_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                       const sp::DeclarationBody<sp::InterfaceDefinitionBodyElement>& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::InterfaceDefinition, BodyKind::InterfaceDefinition},
      body);
}

Status lower_interface_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::InterfaceUsageBody& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::InterfaceDefinition, BodyKind::InterfaceUsage}, body);
}

Status lower_connection_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                        const sp::ConnectionDefinitionBody& body) {
  if (owner >= model.tables.details.size()) return LoweringError::InvalidMembership;
  if (!model.tables.details[owner].end_count) model.tables.details[owner].end_count = 0;
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::ConnectionDefinition, BodyKind::Connection}, body);
}

Status lower_enumeration_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                              const sp::DeclarationBody<sp::EnumerationBodyElement>& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::Attribute, BodyKind::Enumeration},
                           body);
}

Status lower_metadata_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::MetadataBody& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::Attribute, BodyKind::Metadata},
                           body);
}

Status lower_annotation_list(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::RelationshipBody& body) {
  const ElementIdx first_new = model.element_count();
  const Scope scope{document, owner, UnsupportedMemberContext::RelationshipBody, BodyKind::Relationship};
  if (Status s = walk_body_members(model, scope, body); !s.ok()) return s;
  for (ElementIdx e = first_new; e < model.element_count(); ++e) {
    const ElementRow& row = model.tables.elements[e];
    if (row.owner == owner && (row.kind == ElementKind::Comment || row.kind == ElementKind::Documentation ||
                               row.kind == ElementKind::TextualRepresentation)) {
      model.tables.details[e].annotates_owner = true;
    }
  }
  return Status::success();
}

Status lower_calc_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::CalcBody& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::CalcDefinition, BodyKind::Calc},
                           body);
}

Status lower_calc_body_element(LoweredModel& model, const Scope& scope, const sp::Node<sp::CalcBodyElement>& member) {
  if (const auto* bare = bodies_impl::bare_prefix_in(member.payload.value)) {
    queue_pending_annotation(model, scope, member.span, bare->payload.reference.name);
    return Status::success();
  }
  const MemberSite site{scope, member.span, ElementKind::OccurrenceDef};
  return lower_with_pending_annotations(
      model, scope, member.span, [&] { return bodies_impl::lower_member_value_of(model, site, member.payload); });
}

}  // namespace velmar::sysml_resolution::lower
