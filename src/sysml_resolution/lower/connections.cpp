// What connects things: connection, interface and allocation definitions
// and usages, connect clauses and bare connects with their ends, binding
// connectors, allocate statements, and the port definitions and usages that
// connections attach to; calculation definitions live beside them.
//
// An end written only as a target becomes no element: it is a `connectorEnd`
// reference (or a chained reference) of the connection, counted in its end
// count. An end written with a name of its own becomes a `connection`
// element under the connection, numbered by the connection's ordinal
// counter.

#include "lower/construct.hpp"
#include "lower/limits.hpp"

namespace velmar::sysml_resolution::lower {
namespace connections_impl {

// Adds one to an element's end count (absent counts as 0).
Status count_end(LoweredModel& model, ElementIdx owner) {
  // An owner index past the details table is reported as an error before anything is edited.
  if (owner >= model.tables.details.size()) return LoweringError::InvalidMembership;
  // The count's absent value takes the counter's last value, so it stops one short of it.
  auto& count = model.tables.details.edit(owner).edit_rare().end_count;
  // If the counter's limit were 100, a count of 98 could still grow to 99, but a count of 99 would
  // be refused, so 100 is never stored.
  if (count && *count >= limits::kCounterMax - 1) return LoweringError::Capacity;
  count = count.value_or(0) + 1;
  return Status::success();
}

// Ordinals are kept per owner and start at 0. They are separate from the end count: a named end
// takes an ordinal and leaves the count alone, an unnamed one does the opposite.
Lowered<std::uint32_t> take_connection_ordinal(LoweredModel& model, ElementIdx owner) {
  auto [it, inserted] = model.connection_counters.try_emplace(owner, 0u);
  // The test comes before the increment, so the largest ordinal handed out is one below the limit,
  // and a refused call leaves the counter as it was. The return gives the value from before the
  // increment.
  if (it->second == limits::kCounterMax) return LoweringError::Capacity;
  return it->second++;
}

// The element an end's target reference belongs to: a named end
// (`name ::> target`) becomes a feature under the connection, an unnamed one
// is counted and its reference belongs to the connection.
Lowered<ElementIdx> connection_end_source(LoweredModel& model, DocumentIdx document, ElementIdx connection,
                                          const std::optional<sp::ConnectorEndName>& end_name,
                                          const std::optional<sp::Node<sp::MultiplicityClause>>& multiplicity,
                                          Span span) {
  if (!end_name) {
    // The count goes up before the caller looks at the target. An unnamed end therefore counts
    // even when its target expression is then recorded as skipped.
    if (Status s = count_end(model, connection); !s.ok()) return s.error();
    return connection;
  }
  // The name and the ordinal are obtained before the element is created, so a failure in either
  // adds no element for this end. An ordinal already taken is not handed back if a later step
  // fails.
  auto name = intern_optional_name(model, document, end_name->name);
  if (!name.ok()) return name.error();
  auto ordinal = take_connection_ordinal(model, connection);
  if (!ordinal.ok()) return ordinal.error();
  ElementDetail detail;
  // The detail is moved into the new element below, so the ordinal and the multiplicity have to be
  // set on it first.
  detail.edit_rare().end_ordinal = ordinal.value();
  set_multiplicity(detail, multiplicity, sp::MultiplicityProperties{});
  auto element =
      create_named_element(model, document, connection, ElementKind::Connection, name.value(), span, std::move(detail));
  if (!element.ok()) return element.error();
  // The index is returned only once the membership is recorded, so a caller never attaches a
  // target to an end whose membership failed.
  if (Status s = record_membership(model, element.value(), membership_kind::kFeature, 0, span); !s.ok()) return s.error();
  return element.value();
}

Status lower_connection_ends(LoweredModel& model, DocumentIdx document, ElementIdx connection,
                             const sp::ConnectorEndList& ends) {
  // Ends are lowered in written order, because ordinals depend on it. On a fresh connection, the
  // ends `x ::> a`, `b` and `y ::> c` give x ordinal 0, raise the end count to 1 for b, and give y
  // ordinal 1. The first failure returns at once, and ends lowered before it stay in the model.
  if (Status s = lower_connection_end(model, document, connection, ends.first); !s.ok()) return s;
  if (Status s = lower_connection_end(model, document, connection, ends.second); !s.ok()) return s;
  for (const auto& end : ends.more) {
    if (Status s = lower_connection_end(model, document, connection, end); !s.ok()) return s;
  }
  return Status::success();
}

// A definition-side end: counted, and its target a `connectorEnd` reference
// of the owner.
Status record_connector_end(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                            const sp::Node<sp::InterfaceEnd>& end) {
  const sp::InterfaceEnd& e = end.payload;
  auto source = connection_end_source(model, document, owner, e.end_name, e.multiplicity, end.span);
  if (!source.ok()) return source.error();
  // The reference hangs on whatever connection_end_source returned: the new end element for a
  // named end, the owner itself for an unnamed one. The target is a plain name record here, so the
  // choice by expression kind made in lower_connection_end is not needed.
  return record_named_reference(model, document, source.value(), e.target.record, ReferenceKind::ConnectorEnd);
}

Status record_connector_ends(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::InterfacePart& part) {
  // The binary form has exactly two ends, recorded first then second so that ordinals follow the
  // written order.
  if (const auto* binary = std::get_if<sp::InterfacePart::Binary>(&part.form)) {
    if (Status s = record_connector_end(model, document, owner, binary->first); !s.ok()) return s;
    return record_connector_end(model, document, owner, binary->second);
  }
  // std::get throws when the variant holds another alternative, so a further form of the interface
  // part needs its own branch above. An empty list records nothing and succeeds.
  for (const sp::InterfaceEndItem& item : std::get<sp::InterfacePart::Parenthesised>(part.form).items) {
    if (Status s = record_connector_end(model, document, owner, item.end); !s.ok()) return s;
  }
  return Status::success();
}

// An allocate end (`allocateSource` or `allocateTarget`): a named end
// becomes a feature under the allocation, a plain one a reference of it.
Status lower_allocate_end(LoweredModel& model, DocumentIdx document, ElementIdx allocation, ReferenceKind kind,
                          const sp::Node<sp::ConnectorEndDecl>& end) {
  return lower_connector_end(model, document, allocation, kind, end);
}

}  // namespace connections_impl

// One end of a connect clause under its connection.
Status lower_connection_end(LoweredModel& model, DocumentIdx document, ElementIdx connection,
                            const sp::Node<sp::ConnectorEnd>& end) {
  const sp::ConnectorEnd& e = end.payload;
  // This runs before the target is examined, so a named end has its element, and an unnamed one is
  // counted, whatever kind of expression follows.
  auto end_source =
      connections_impl::connection_end_source(model, document, connection, e.end_name, e.multiplicity, end.span);
  if (!end_source.ok()) return end_source.error();
  const ElementIdx source = end_source.value();
  const sp::ExpressionNode& target = e.reference;
  // The target's form decides how it is recorded. In `connect a to b.c`, a is a single name and
  // becomes one connector end reference, while b.c goes through the chain lowering as a member
  // access operand.
  switch (target.payload.kind()) {
    case sp::ExpressionKind::NameReference:
      return record_named_reference(model, document, source, target.payload.as<sp::expr::NameReference>()->name.record,
                                    ReferenceKind::ConnectorEnd);
    case sp::ExpressionKind::MemberAccess:
    case sp::ExpressionKind::FeatureChainReference: {
      auto chain = lower_reference_expression(model, document, source, ReferenceKind::MemberAccessOperand, target);
      if (!chain.ok()) return chain.error();
      // Two outcomes are kept apart: an error ends the lowering, whereas a successful but empty
      // result means the chain has no representation. The second is recorded as a skipped member
      // under the whole end's span.
      if (!chain.value()) {
        record_skipped_member(model, document, end.span, UnsupportedMemberContext::ConnectionDefinition);
      }
      return Status::success();
    }
    default:
      // A target of another form is not a failure. It is recorded as skipped and success is
      // returned, so the remaining ends and the body are still lowered; a named end then stays in
      // the model without a target reference.
      record_skipped_member(model, document, end.span, UnsupportedMemberContext::ConnectionDefinition);
      return Status::success();
  }
}

// ---------------------------------------------------------------------------
// Ports

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PortDefinitionDecl>& node) {
  const sp::PortDefinitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // The definition is entered as an owned member below, so a prefix with another member kind code
  // is refused here, before any element exists.
  if (d.member_prefix.member_kind_code != 0) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  // Everything the declaration says about the element itself goes into the detail now, because the
  // detail is moved away when the element is created.
  set_definition_prefix(detail, d.abstract_or_variation);
  detail.is_individual = d.individual;
  auto element =
      lower_declared_element(model, site.scope, ElementKind::PortDef, d.identification, std::move(detail),
                             membership_kind::kOwned, visibility_code(d.member_prefix.visibility), node.span);
  if (!element.ok()) return element.error();
  // References need the new element's index as their source, so they follow its creation. Those of
  // the header are recorded before the body is lowered.
  if (Status s = record_metadata_prefixes(model, document, element.value(), d.prefix_metadata); !s.ok()) return s;
  if (Status s = record_specialization_list(model, document, element.value(), d.specialization); !s.ok()) return s;
  return lower_port_definition_body(model, document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PortUsageDecl>& node) {
  const sp::PortUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  auto element = lower_declared_element(model, site.scope, ElementKind::Port, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx port = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, port, d.prefix); !s.ok()) return s;
  // Both tests are needed: a value clause can be present and yet hold no expression, and it is
  // then treated as if no value were written.
  if (d.value && d.value->payload.value) {
    // Only success matters here; the lowered value itself is not used further.
    if (auto value = lower_feature_value(model, document, port, *d.value); !value.ok()) return value.error();
  }
  if (Status s = record_optional_typing(model, document, port, d.typing); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, port, d.redefined); !s.ok()) return s;
  if (Status s = record_relationship_set(model, document, port, d.relationships); !s.ok()) return s;
  return lower_port_usage_body(model, document, port, d.body);
}

// ---------------------------------------------------------------------------
// Connections

Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::ConnectionDefinitionDecl>& node) {
  const sp::ConnectionDefinitionDecl& d = node.payload;
  auto element =
      lower_definition_element(model, site, ElementKind::ConnectionDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  // The header gives this element no ends. Connect clauses in the body add them, through the
  // overload for ConnectUsageDecl, which finds this element as the owner of its scope.
  return lower_connection_definition_body(model, site.scope.document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ConnectionUsageDecl>& node) {
  const sp::ConnectionUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  // For a connection the multiplicity sits inside the specialization part. It is read here for the
  // detail, and the same part is passed on again below, once the element exists, for its
  // references.
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Connection, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx connection = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, connection, d.prefix); !s.ok()) return s;
  if (d.value && d.value->payload.value) {
    if (auto value = lower_feature_value(model, document, connection, *d.value); !value.ok()) return value.error();
  }
  if (Status s = record_specialization_part(model, document, connection, d.specialization, 0, 255); !s.ok()) return s;
  // The ends of the header come before the body, so named ends in the header take the lower
  // ordinals and any ends the body adds continue from there.
  if (d.connect_ends) {
    if (Status s = connections_impl::lower_connection_ends(model, document, connection, *d.connect_ends); !s.ok()) {
      return s;
    }
  }
  return lower_connection_definition_body(model, document, connection, d.body);
}

// In a connection or interface definition body a connect clause gives the
// ends of the body's owner; elsewhere it is a bare connect.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ConnectUsageDecl>& node) {
  const sp::ConnectUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // This check has to stay ahead of the branch below, which dereferences the owner; at the root
  // there is none.
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  // No element is created in this branch. The ends go straight to the owner and add up over
  // several clauses: two clauses `connect a to b;` in one definition body bring its end count from
  // nothing to 4.
  if (site.scope.body == BodyKind::Connection || site.scope.body == BodyKind::InterfaceDefinition) {
    if (Status s = connections_impl::lower_connection_ends(model, document, *site.scope.owner, d.ends); !s.ok()) {
      return s;
    }
    // With no element of its own, the clause offers nothing that could own the members of its
    // braces. Each one is recorded as skipped under its own span, and lowering goes on.
    if (d.body.is_braced()) {
      for (const auto& member : d.body.members) {
        record_skipped_member(model, document, member.span, UnsupportedMemberContext::ConnectionDefinition);
      }
    }
    return Status::success();
  }
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  // A bare connect has no name, and its ends, trailing subsettings and trailing redefinitions are
  // all attached to this new element rather than to the enclosing owner.
  auto element = create_member_element(model, site.scope, ElementKind::BareConnect, NameValue::absent(), node.span,
                                       std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx connect = element.value();
  if (Status s = record_metadata_prefixes(model, document, connect, d.prefix.metadata); !s.ok()) return s;
  if (Status s = connections_impl::lower_connection_ends(model, document, connect, d.ends); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, connect, d.trailing_subsets); !s.ok()) return s;
  if (Status s = record_optional_relation(model, document, connect, d.trailing_redefines); !s.ok()) return s;
  return lower_usage_body(model, document, connect, site.scope.code, d.body);
}

// ---------------------------------------------------------------------------
// Interfaces

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::InterfaceDefinitionDecl>& node) {
  const sp::InterfaceDefinitionDecl& d = node.payload;
  auto element =
      lower_definition_element(model, site, ElementKind::InterfaceDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  ElementDetail& detail = model.tables.details.edit(element.value());
  // An interface definition without ends thus has a count of 0 rather than an absent one. It is
  // set before the body is lowered, so ends found there count up from 0, and a count already
  // present is kept.
  if (!detail.rare().end_count) detail.edit_rare().end_count = 0;
  return lower_interface_definition_body(model, site.scope.document, element.value(), d.body);
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::InterfaceUsageDecl>& node) {
  const sp::InterfaceUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  set_usage_prefix(detail, d.prefix);
  set_multiplicity(detail, d.multiplicity, d.multiplicity_properties);
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Interface, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx interface = element.value();
  if (Status s = lower_usage_prefix_parts(model, document, interface, d.prefix); !s.ok()) return s;
  // The type is a single name, recorded as a feature typing apart from the relationship set that
  // follows.
  if (d.typed_by) {
    if (Status s = record_named_reference(model, document, interface, d.typed_by->record, ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  if (Status s = record_relationship_set(model, document, interface, d.relationships); !s.ok()) return s;
  // Unlike the ends of a connect clause, these go through record_connector_ends, which takes the
  // binary and the parenthesised form. Unnamed ends are counted on the interface usage itself.
  if (d.interface_part) {
    if (Status s = connections_impl::record_connector_ends(model, document, interface, d.interface_part->payload);
        !s.ok()) {
      return s;
    }
  }
  return lower_interface_usage_body(model, document, interface, d.body);
}

// `ref :>> target = value` in an interface usage body: an unnamed `ref`
// redefining the target (it goes by the redefined feature's name once names
// are resolved).
Status lower_construct(LoweredModel& model, const MemberSite& site,
                       const sp::Node<sp::ReferenceRedefinitionDecl>& node) {
  const sp::ReferenceRedefinitionDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  ElementDetail detail;
  // Marks the element as a reference, since the declaration is written with `ref` and has no usage
  // prefix to take this from.
  detail.is_reference = true;
  auto element = create_member_element(model, site.scope, ElementKind::Ref, NameValue::absent(), node.span,
                                       std::move(detail), membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  // With no name of its own, the element depends on this redefinition for the name it goes by, so
  // a failure here ends the lowering before value and body.
  if (Status s = record_named_reference(model, document, element.value(), d.target.record, ReferenceKind::Redefinition);
      !s.ok()) {
    return s;
  }
  // The value is a fixed part of this form, so there is no presence test as there is for ports and
  // connections. It is recorded under its own span, not that of the whole declaration.
  if (Status s = lower_written_value(model, document, element.value(), d.value, d.value.span, site.scope.code);
      !s.ok()) {
    return s;
  }
  return lower_usage_body(model, document, element.value(), site.scope.code, d.body);
}

// ---------------------------------------------------------------------------
// Allocations and bindings

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AllocationUsageDecl>& node) {
  const sp::AllocationUsageDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  // An allocation usage is a feature member.
  if (d.prefix_form != membership_kind::kFeature) return refuse_membership(model, site.scope, site.range);
  ElementDetail detail;
  // The presence of the keyword is the whole information; its content is not read.
  detail.is_abstract = d.abstract_keyword.has_value();
  set_multiplicity(detail, d.specialization.multiplicity, d.specialization.properties);
  auto element =
      lower_declared_element(model, site.scope, ElementKind::Allocate, d.name, d.short_name, std::move(detail),
                             membership_kind::kFeature, visibility_code(d.visibility.visibility), node.span);
  if (!element.ok()) return element.error();
  const ElementIdx allocation = element.value();
  if (Status s = record_specialization_part(model, document, allocation, d.specialization, 0, 255); !s.ok()) return s;
  // The ends can arrive as a separate source and target or as a list. Each shape is tested on its
  // own, and one that is absent records nothing.
  if (d.source_end) {
    if (Status s = connections_impl::lower_allocate_end(model, document, allocation, ReferenceKind::AllocateSource,
                                                        *d.source_end);
        !s.ok()) {
      return s;
    }
  }
  if (d.target_end) {
    if (Status s = connections_impl::lower_allocate_end(model, document, allocation, ReferenceKind::AllocateTarget,
                                                        *d.target_end);
        !s.ok()) {
      return s;
    }
  }
  for (std::size_t i = 0; i < d.ends.size(); ++i) {
    // The first entry is the source and all later ones are targets: for the ends a, b and c, a is
    // the source, b and c are both targets. An empty list skips the loop.
    const ReferenceKind kind = i == 0 ? ReferenceKind::AllocateSource : ReferenceKind::AllocateTarget;
    if (Status s = connections_impl::lower_allocate_end(model, document, allocation, kind, d.ends[i]); !s.ok()) {
      return s;
    }
  }
  // Members of the body that lowering cannot represent are reported under the occurrence
  // definition code, "unsupported_occurrence_definition_member".
  return lower_definition_body(model, document, allocation, UnsupportedMemberContext::OccurrenceDefinition, d.body);
}

// `allocate a to b`: an anonymous allocation with the two targets.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AllocateToDecl>& node) {
  const sp::AllocateToDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  auto element = create_member_element(model, site.scope, ElementKind::Allocate, NameValue::absent(), node.span,
                                       ElementDetail{}, membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx allocation = element.value();
  // Both sides are expressions here, not end declarations, so they bypass lower_allocate_end. They
  // still carry the same two reference kinds, so a reader of the references can treat both ways of
  // writing an allocation alike.
  if (Status s = record_target_expression_reference(model, document, allocation, site.scope.code,
                                                    ReferenceKind::AllocateSource, d.source);
      !s.ok()) {
    return s;
  }
  if (Status s = record_target_expression_reference(model, document, allocation, site.scope.code,
                                                    ReferenceKind::AllocateTarget, d.target);
      !s.ok()) {
    return s;
  }
  return lower_usage_body(model, document, allocation, site.scope.code, d.body);
}

// `binding a = b` or `bind a = b`.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::BindingConnectorDecl>& node) {
  const sp::BindingConnectorDecl& d = node.payload;
  const DocumentIdx document = site.scope.document;
  if (!site.scope.owner) return skip_at_root(model, site.scope, site.range);
  ElementDetail detail;
  // This is the multiplicity of the binding as a whole. Those of its two ends are stored
  // separately, by the next statement.
  set_multiplicity(detail, d.multiplicity, sp::MultiplicityProperties{});
  // The pair is ordered left then right, matching the source and target references recorded below.
  // Either side may have no multiplicity of its own.
  detail.set_end_multiplicities(box_optional_pair(lower_multiplicity_range(d.left_multiplicity),
                                                  lower_multiplicity_range(d.right_multiplicity)));
  auto element = lower_declared_element(model, site.scope, ElementKind::Bind, d.name, d.short_name, std::move(detail),
                                        membership_kind::kFeature, 0, node.span);
  if (!element.ok()) return element.error();
  const ElementIdx bind = element.value();
  if (d.typing) {
    if (Status s = record_named_reference(model, document, bind, d.typing->record, ReferenceKind::FeatureTyping);
        !s.ok()) {
      return s;
    }
  }
  // The side decides the role: in `bind a = b`, a becomes the bind source and b the bind target.
  // If the right side fails, the element and its source reference remain in the model and the
  // error is returned.
  if (Status s =
          record_target_expression_reference(model, document, bind, site.scope.code, ReferenceKind::BindSource, d.left);
      !s.ok()) {
    return s;
  }
  if (Status s = record_target_expression_reference(model, document, bind, site.scope.code, ReferenceKind::BindTarget,
                                                    d.right);
      !s.ok()) {
    return s;
  }
  return lower_usage_body(model, document, bind, site.scope.code, d.body);
}

// ---------------------------------------------------------------------------
// Calculation definitions

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::CalcDefinitionDecl>& node) {
  const sp::CalcDefinitionDecl& d = node.payload;
  // The header is handled by the same helper as for connection and interface definitions; what
  // sets a calculation apart is the lowering of its body, which runs only once the element exists.
  auto element = lower_definition_element(model, site, ElementKind::CalcDef, d.header, node.span, d.header.individual);
  if (!element.ok()) return element.error();
  return lower_calc_body(model, site.scope.document, element.value(), d.body);
}

}  // namespace velmar::sysml_resolution::lower
