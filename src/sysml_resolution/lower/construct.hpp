#pragma once

// What the lowering of a document shares between its sources: the scope a
// member is lowered in, the member dispatch by node type, the body walks
// with the pending-annotation protocol, and the construct operations of the
// declaration families.
//
// Every operation appends to one document's model on the thread that lowers
// it and gives a status: the first failure ends it and rows already
// appended stay. A member that lowering does not represent never fails: it
// becomes a skipped member with its body code (or a recovered member when
// the parser recovered it).
//
// Extending the lowering: every node type a body can hold has one
// `lower_construct` overload below (a new member type that has none does
// not compile). A body that does not represent a member form records it as
// an unsupported member of its body code. A new body kind is one more
// `BodyKind` and one walk that calls `walk_body_members`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "lower/expressions.hpp"
#include "lower/helpers.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {

namespace sp = sysml_parser;

/// The kind of body a member is written in: where it matters, the same node
/// is lowered differently (a connect clause lowers the ends of its
/// connection body's owner; a recovered member of a connection body clears
/// its end count).
enum class BodyKind : std::uint8_t {
  Package,
  PartDefinition,
  PartUsage,
  Attribute,
  Definition,
  PortDefinition,
  Port,
  InterfaceDefinition,
  InterfaceUsage,
  Connection,
  Enumeration,
  Metadata,
  Relationship,
  Calc,
  Perform,
  Constraint,
  Requirement,
  Case,
  ReturnReference,
  Action,
  ActionUsage,
  ControlNode,
  State,
  View,
  ViewDefinition,
  RenderingDefinition,
  RenderingUsage,
};

/// Where members are lowered: the document, the owner (none at a
/// document's root), the body code of members it does not represent and the
/// kind of body.
struct Scope {
  DocumentIdx document = 0;
  std::optional<ElementIdx> owner;
  UnsupportedMemberContext code = UnsupportedMemberContext::Package;
  BodyKind body = BodyKind::Package;

  /// The scope of the body of `element`.
  [[nodiscard]] Scope inside(ElementIdx element, UnsupportedMemberContext body_code, BodyKind kind) const noexcept {
    return Scope{document, element, body_code, kind};
  }
};

/// One member handed to its construct: the scope, the member's whole source
/// range and, for a node type that several kinds share (occurrence,
/// allocation and flow definitions; the case families; requirement and
/// viewpoint definitions; control nodes; state subactions), the kind its
/// body's member kind gives it (none when the body does not say).
struct MemberSite {
  Scope scope;
  Span range;
  std::optional<ElementKind> member_kind;
};

// ---------------------------------------------------------------------------
// The names other parts of the lowering give the shared operations

/// A declared name (quotes removed, escapes resolved) interned.
inline Lowered<NameValue> intern_identifier(LoweredModel& model, DocumentIdx document,
                                            const std::optional<sp::NameToken>& token) {
  return intern_optional_name(model, document, token);
}
inline void note_expression_owner(LoweredModel& model, ElementIdx element, const sp::ExpressionNode& expression) {
  record_expression_value_check(model, element, expression);
}

// ---------------------------------------------------------------------------
// Shared steps of the constructs (construct_support.cpp)

[[nodiscard]] const sp::ParseOutput* parse_output_of(const LoweredModel& model, DocumentIdx document) noexcept;
/// The visibility code of a membership: 0 none written, else the visibility
/// plus one.
[[nodiscard]] std::uint8_t visibility_code(const std::optional<sp::Visibility>& visibility) noexcept;
[[nodiscard]] std::optional<TextId> interned_text(const NameValue& name) noexcept;
/// Interns the short name into the detail's short-name slot.
Status intern_short_name(LoweredModel& model, DocumentIdx document, const std::optional<sp::NameToken>& token,
                         ElementDetail& detail);
/// The declared name of an identification; for a name written as a
/// qualified name (packages), its whole written text.
Lowered<NameValue> intern_identification_name(LoweredModel& model, DocumentIdx document,
                                              const sp::Identification& identification);
/// The text of the last segment of a qualified reference, interned; absent
/// when the reference has no readable last segment.
Lowered<NameValue> intern_last_segment(LoweredModel& model, DocumentIdx document, std::uint32_t qualified_reference);

/// The name, short name and multiplicity of an optional action declaration
/// (absent name and default detail without one).
Status name_from_declaration(LoweredModel& model, DocumentIdx document, const sp::FeatureSpecialization* declaration,
                             NameValue& name, ElementDetail& detail);
/// A `return` parameter of `owner`: a parameter element whose feature
/// membership carries the return role.
Lowered<ElementIdx> create_return_parameter(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                            NameValue name, const Span& span, ElementDetail&& detail,
                                            std::uint8_t visibility = 0);

/// The multiplicity range and the ordering and uniqueness flags.
void set_multiplicity(ElementDetail& detail, const std::optional<sp::Node<sp::MultiplicityClause>>& multiplicity,
                      const sp::MultiplicityProperties& properties);
/// `abstract` sets the first flag, `variation` the second.
void set_definition_prefix(ElementDetail& detail, const std::optional<sp::AbstractOrVariation>& marker) noexcept;
void set_basic_prefix(ElementDetail& detail, const sp::BasicUsagePrefix& prefix) noexcept;
/// The usage-prefix flags; the `end` form sets only the end flag.
void set_usage_prefix(ElementDetail& detail, const sp::UsagePrefix& prefix) noexcept;
/// The first caller byte of a usage's typing: 1 for a `variation` usage
/// written without the `end` form.
[[nodiscard]] std::uint8_t variation_byte(const sp::UsagePrefix& prefix) noexcept;

/// One metadata element per `#` prefix, annotating `element`.
Status record_metadata_prefixes(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                const std::vector<sp::Node<sp::PrefixMetadata>>& prefixes);
/// The targets of a definition's specialization list (`specialization`, or
/// `featureTyping` for the ":" form).
Status record_specialization_list(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                  const std::optional<sp::Node<sp::SpecializationList>>& list);
Status record_optional_typing(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              const std::optional<sp::Node<sp::TypingClause>>& typing, std::uint8_t caller0 = 0,
                              std::uint8_t caller1 = 255);
Status record_optional_relation(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                const std::optional<sp::FeatureRelationship>& clause);
/// The merged clauses in their fixed order: subsets, references,
/// redefines, crosses, intersects.
Status record_relationship_set(LoweredModel& model, DocumentIdx document, ElementIdx element,
                               const sp::FeatureRelationshipSet& set);
/// An ordered clause list: typing clauses as typing, the others by kind.
Status record_relationship_entries(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                   const std::vector<sp::FeatureRelationshipEntry>& entries);
/// One reference of `kind` from `element` to the qualified reference.
Status record_named_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              std::uint32_t qualified_reference, ReferenceKind kind);

/// How a value clause is written: with `default`, with `:=` (an initial
/// value), and whether an operator precedes the value.
struct WrittenValueForm {
  bool is_default = false;
  bool is_initial = false;
  bool has_operator = true;
};
/// A written value of a feature (`clause` is the span of the value clause):
/// its expression element and feature value, the retained expression and
/// the references the expression records.
Status lower_written_value(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                           const sp::ExpressionNode& value, const Span& clause, UnsupportedMemberContext code,
                           WrittenValueForm form = {});
/// `lower_written_value` of a value clause, when there is one.
Status lower_member_value(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                          const std::optional<sp::Node<sp::FeatureValue>>& value, UnsupportedMemberContext code);
/// What a usage prefix adds to its usage: the cross feature of its `end`
/// form, then its `#` metadata.
Status lower_usage_prefix_parts(LoweredModel& model, DocumentIdx document, ElementIdx usage,
                                const sp::UsagePrefix& prefix);
/// The declaration an `end` prefix carries, as a `ref` element under the end
/// usage (its cross feature).
Status lower_cross_feature(LoweredModel& model, DocumentIdx document, ElementIdx end_usage,
                           const sp::UsagePrefix& prefix);

/// A member form the body does not represent: a skipped member with the
/// scope's body code. A pending membership set for it is dropped.
Status unsupported_member(LoweredModel& model, const Scope& scope, const Span& span);
/// A declaration whose written membership form does not fit: a skipped
/// member with the scope's body code, before any element is made (a
/// pending membership set for it is dropped).
Status refuse_membership(LoweredModel& model, const Scope& scope, const Span& span);
/// A member lowered only under an owner, met at a document's root: a
/// skipped member with reason 0.
Status skip_at_root(LoweredModel& model, const Scope& scope, const Span& span);

/// The next end position among the ends of `owner`.
Lowered<std::uint32_t> take_end_position(LoweredModel& model, ElementIdx owner);
/// The target of an end the general grammars read: the name or feature
/// chain it refers to; none for any other form.
[[nodiscard]] const sp::QualifiedNameRef* connector_end_target(const sp::ConnectorEnd& end) noexcept;

/// The first steps of a declaration: its name and short name interned (the
/// short name into the detail), its element made under the scope's owner
/// and its membership recorded at the element's span.
Lowered<ElementIdx> lower_declared_element(LoweredModel& model, const Scope& scope, ElementKind kind,
                                           const std::optional<sp::NameToken>& name,
                                           const std::optional<sp::NameToken>& short_name, ElementDetail&& detail,
                                           std::uint8_t membership, std::uint8_t visibility, const Span& span);
/// The same for an identification (a name written as a qualified name
/// names the element by its whole text).
Lowered<ElementIdx> lower_declared_element(LoweredModel& model, const Scope& scope, ElementKind kind,
                                           const sp::Identification& identification, ElementDetail&& detail,
                                           std::uint8_t membership, std::uint8_t visibility, const Span& span);
/// The header of a definition: its element (flags, owned membership), its
/// `#` metadata and its specialization list.
Lowered<ElementIdx> lower_definition_element(LoweredModel& model, const MemberSite& site, ElementKind kind,
                                             const sp::DefinitionHeader& header, const Span& span, bool individual);
/// Creates a named element of `kind` with its membership.
Lowered<ElementIdx> create_member_element(LoweredModel& model, const Scope& scope, ElementKind kind, NameValue name,
                                          const Span& span, ElementDetail&& detail, std::uint8_t membership,
                                          std::uint8_t visibility, const Span& membership_span);

// ---------------------------------------------------------------------------
// The pending-annotation protocol and the body walks (bodies.cpp)

/// The pending annotations of a scope held while one member is lowered.
struct HeldAnnotations {
  std::vector<PendingAnnotation> entries;
  ElementIdx first_new = 0;
};
/// Takes the pending annotations out: those of other scopes become skipped
/// members, those of this scope are held; notes the element count.
HeldAnnotations hold_pending_annotations(LoweredModel& model, const Scope& scope);
/// After the member: leftovers it queued become skipped members, and the
/// held entries annotate the first element the member made in the scope
/// inside its range (skipped members when there is none).
Status release_pending_annotations(LoweredModel& model, const Scope& scope, const Span& range, HeldAnnotations held,
                                   Status lowered);
template <class Lower>
Status lower_with_pending_annotations(LoweredModel& model, const Scope& scope, const Span& range, Lower&& lower) {
  HeldAnnotations held = hold_pending_annotations(model, scope);
  const Status lowered = std::forward<Lower>(lower)();
  return release_pending_annotations(model, scope, range, std::move(held), lowered);
}
/// Queues a bare `#` metadata member for the next member of the scope.
void queue_pending_annotation(LoweredModel& model, const Scope& scope, const Span& span,
                              std::uint32_t qualified_reference);
/// Every pending annotation left becomes a skipped member with its reason.
void flush_pending_annotations_as_skipped(LoweredModel& model, DocumentIdx document);

/// One member of a package or namespace body (or of a document's root)
/// through the protocol.
Status lower_package_body_member(LoweredModel& model, const Scope& scope, const Span& range,
                                 const sp::PackageBodyElement& member);
/// One member of a package body, noted for the layout when a root
/// element's packages are logged (`LoweredModel::nested_log`).
Status lower_package_body_node(LoweredModel& model, const Scope& scope, const sp::Node<sp::PackageBodyElement>& member);
Status lower_package_body_members(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                  const sp::PackageBody& body);
Status lower_part_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::PartDefinitionBody& body);
/// Part usage, reference usage, extended usage and statement bodies.
Status lower_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                        const sp::PartUsageBody& body);
Status lower_attribute_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::AttributeBody& body);
Status lower_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                             const sp::DefinitionBodyOrSemicolon& body);
Status lower_port_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::PortDefinitionBody& body);
Status lower_port_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::PortBody& body);
Status lower_interface_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                       const sp::DeclarationBody<sp::InterfaceDefinitionBodyElement>& body);
Status lower_interface_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::InterfaceUsageBody& body);
Status lower_connection_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                        const sp::ConnectionDefinitionBody& body);
Status lower_enumeration_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                              const sp::DeclarationBody<sp::EnumerationBodyElement>& body);
Status lower_metadata_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::MetadataBody& body);
/// The members of a relationship body (imports, aliases, dependencies,
/// exposes): annotations get the annotates-owner flag.
Status lower_annotation_list(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::RelationshipBody& body);
Status lower_calc_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::CalcBody& body);
Status lower_calc_body_element(LoweredModel& model, const Scope& scope, const sp::Node<sp::CalcBodyElement>& member);
Status lower_constraint_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::ConstraintBody& body);
/// A constraint body written with the members of a calculation body (the
/// constraints and assertions the general usage grammar reads).
Status lower_constraint_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::CalcBody& body);
Status lower_requirement_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                              UnsupportedMemberContext code,
                              const sp::DeclarationBody<sp::RequirementBodyElement>& body);
Status lower_case_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                       const sp::DeclarationBody<sp::UseCaseBodyElement>& body);
Status lower_return_reference_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                   UnsupportedMemberContext code,
                                   const sp::DeclarationBody<sp::ReturnRefBodyElement>& body);
/// The members of an action definition body (also of `if`, loop and `else`
/// bodies and of subactions).
Status lower_action_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                         const sp::ActionBody& body);
Status lower_action_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                               const sp::ActionUsageBody& body);
/// The members of a control node or succession body.
Status lower_control_node_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                               UnsupportedMemberContext code, const sp::FirstMergeBody& body);
Status lower_state_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                        const sp::StateBody& body);
Status lower_perform_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                          const sp::PerformActionBody& body);
Status lower_view_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                       const sp::DeclarationBody<sp::ViewBodyElement>& body);
Status lower_view_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::DeclarationBody<sp::ViewDefinitionBodyElement>& body);
Status lower_rendering_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                       const sp::DeclarationBody<sp::RenderingDefinitionBodyElement>& body);
Status lower_rendering_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::DeclarationBody<sp::RenderingUsageBodyElement>& body);
/// One member of an action body, lowered as a member of an action
/// definition body of `scope` (the action members of calculation,
/// constraint and case bodies).
Status lower_action_definition_member(LoweredModel& model, const Scope& scope,
                                      const sp::Node<sp::ActionBodyElement>& member);

// ---------------------------------------------------------------------------
// Annotations and metadata (annotations.cpp)

Status lower_annotation_member(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                               UnsupportedMemberContext reason, const sp::AnnotatingMember& member);
Status record_about_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                               const std::vector<sysml_parser::RecordNumber>& about);

// ---------------------------------------------------------------------------
// Expressions (expression_references.cpp)

/// Records what later stages need of an expression: a reference per name,
/// literal and invocation elements, quantity units, and a skipped member for
/// each form the model does not represent.
Status record_expression_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                    UnsupportedMemberContext code, const sp::ExpressionNode& node);
/// The same walk for filter conditions (metadata tests recorded, the forms a
/// filter cannot hold skipped with reason 0).
Status record_filter_expression_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                           const sp::ExpressionNode& node);
Status lower_filter_condition(LoweredModel& model, DocumentIdx document, ElementIdx owner, std::uint8_t form,
                              const sp::ExpressionNode& condition);
/// The unit references and quantity record of a quantity (`value [unit]`).
Status record_quantity_unit_references(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                       const sp::ExpressionNode& node);
/// The target of an end or statement: a name, a chain, an invocation's
/// arguments, or a skipped member.
Status record_target_expression_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                          UnsupportedMemberContext code, ReferenceKind kind,
                                          const sp::ExpressionNode& node);
/// The expression element and inside of a braced body used as a value.
Status lower_body_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::ExpressionNode& node, const sp::BodyExpressionDecl& body);
Status lower_expression_body_members(LoweredModel& model, DocumentIdx document, ElementIdx expression,
                                     const sp::BodyExpressionDecl& body);
/// A result expression of a calculation body: its element (role 14), the
/// retained expression and its references.
Status lower_result_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                               UnsupportedMemberContext code, const sp::ExpressionNode& node, std::uint8_t value);

/// The invocation lowering's answer: whether it pushed an owner substitution.
struct InvocationOutcome {
  bool pushed = false;
};
/// The expression element, callee, invocation row and argument features of
/// an invocation (or instantiation); pushes the element as the owner of what
/// its arguments make.
Lowered<InvocationOutcome> lower_invocation_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                       const sp::ExpressionNode& node);

// ---------------------------------------------------------------------------
// The steps behaviour shares (actions.cpp, control.cpp)

/// The source text of a byte range split at runs of ASCII white space and
/// joined with single spaces (the text a diagram shows for a guard or a
/// trigger); empty for a range outside the text or off character
/// boundaries.
[[nodiscard]] std::string normalized_source_text(const LoweredModel& model, DocumentIdx document, const Span& span);
/// Where a `then` member starts: the owner's last occurrence usage that is
/// no transition (state 0), or its last barrier (state 1); else the owner
/// when it is a control node (state 0), else none (state 2).
[[nodiscard]] ThenSource find_then_source(const LoweredModel& model, ElementIdx owner);
/// The first element of `owner` made at or after `first` (children are
/// linked from the last one back).
[[nodiscard]] std::optional<ElementIdx> first_child_since(const LoweredModel& model, ElementIdx owner,
                                                          ElementIdx first);
/// The `trigger_kind` of a trigger keyword code: 0, 1 and 2 give 1, 0 and
/// 2; any other code 0.
[[nodiscard]] std::uint8_t trigger_kind_of(std::uint8_t keyword_code) noexcept;

/// What recording an endpoint gives: state 1 and the reference index, or
/// state 0 and the new length of the skipped-member list when the form is
/// not recorded.
struct EndpointReference {
  std::uint32_t state = 0;
  std::uint32_t value = 0;
};
/// The endpoint of a succession, `then` or assignment: a name with `kind`,
/// a chain (with `kind` for successions, else `memberAccessOperand`), any
/// other form a skipped member of `code`.
Lowered<EndpointReference> record_endpoint_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                     UnsupportedMemberContext code, ReferenceKind kind,
                                                     const sp::ExpressionNode& endpoint);
/// A `kerml-boolean-expression` under `owner` holding a condition: its
/// retained expression and references.
Lowered<ElementIdx> lower_condition_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                               UnsupportedMemberContext code, const sp::ExpressionNode& condition);
/// The argument of `accept at`, `after` or `when` under the accept action:
/// its expression element and result feature, the retained expression,
/// the argument's literal element or references, the trigger text and kind
/// and the trigger row.
Status lower_trigger_expression(LoweredModel& model, DocumentIdx document, ElementIdx accept,
                                UnsupportedMemberContext code, sp::TriggerKind keyword,
                                const sp::ExpressionNode& argument, const Span& span);
/// The payload of an accept part under its accept action: the payload
/// operand or type, `via`, or the trigger expression.
Status lower_accept_payload(LoweredModel& model, DocumentIdx document, ElementIdx accept,
                            UnsupportedMemberContext code, const sp::AcceptParameterPart& part);
/// Sets the accept bytes of an action's detail from its accept part.
void set_accept_bytes(ElementDetail& detail, const sp::AcceptParameterPart& part) noexcept;
/// What a `then` member made: its first element in the owner, if any.
struct ThenMember {
  std::optional<ElementIdx> element;
};
/// A member written after `then`: the then-source searched before it, the
/// member lowered, and its first element in the owner given the source.
Lowered<ThenMember> lower_then_member(LoweredModel& model, const Scope& scope,
                                      const sp::Node<sp::SuccessionTarget>& member);
/// The target of the succession that `then` writes before a member: the
/// first element of `owner` made at or after `first` takes `source` (the
/// then-source searched before the member) and, when it keeps none yet, the
/// multiplicities of the succession's two ends.
ThenMember connect_then_target(LoweredModel& model, ElementIdx owner, ElementIdx first, const ThenSource& source,
                               const std::optional<sp::Node<sp::MultiplicityClause>>& source_multiplicity,
                               const std::optional<sp::Node<sp::MultiplicityClause>>& target_multiplicity);

/// The element of an action node written with a prefix and an optional
/// `action` declaration (`terminate`, assignment, `while`, `loop`, `for`,
/// `if`, `accept` and `send`): `detail` with the prefix flags and the
/// declaration's names and multiplicity, membership, clauses and `#`
/// prefixes.
Lowered<ElementIdx> lower_action_header(LoweredModel& model, const Scope& scope, ElementKind kind, const Span& span,
                                        const sp::UsagePrefix& prefix,
                                        const std::optional<sp::Node<sp::ActionKeywordUsageDecl>>& header,
                                        ElementDetail detail = {});
/// The same with the declaration itself, which may be absent (null): the
/// `action` declaration's, or the one a send node writes without `action`
/// (`x : T send s;`).
Lowered<ElementIdx> lower_action_header(LoweredModel& model, const Scope& scope, ElementKind kind, const Span& span,
                                        const sp::UsagePrefix& prefix, const sp::FeatureSpecialization* declaration,
                                        ElementDetail detail = {});
/// Sets the action clause of the one action-like child of `element` made
/// at or after `first`; nothing when there are none or several.
void mark_single_clause_action(LoweredModel& model, ElementIdx element, ElementIdx first, std::uint32_t clause);
/// The target and value of an assignment under its `assign` element: the
/// target reference, the implicit parameter, feature and ref, the
/// assignment row and the value's expression.
Status lower_assignment(LoweredModel& model, DocumentIdx document, ElementIdx assign, UnsupportedMemberContext code,
                        const sp::ExpressionNode& target, const sp::ExpressionNode& value);
/// A flow definition (the node occurrence and allocation definitions share).
Status lower_flow_definition(LoweredModel& model, const MemberSite& site, const sp::Node<sp::DefinitionDecl>& node);
/// The payload feature of a flow written with more than a type (`of p : T`,
/// `of ::> a`): a feature of the flow; nothing for a type alone.
Status lower_flow_payload_feature(LoweredModel& model, DocumentIdx document, ElementIdx flow,
                                  UnsupportedMemberContext code, const sp::Node<sp::FlowPayloadFeature>& node);
/// One `of` payload of a flow: the flow's payload-type reference to the
/// type written, then its payload feature.
Status lower_flow_payload(LoweredModel& model, DocumentIdx document, ElementIdx flow, UnsupportedMemberContext code,
                          const sp::Node<sp::FlowPayloadClause>& payload);
/// One end of a connect part under its connection or interface: a named
/// end becomes a `connection` element of the owner, an unnamed one is
/// counted in the owner's end count; its target a `connectorEnd` reference.
Status lower_connection_end(LoweredModel& model, DocumentIdx document, ElementIdx connection,
                            const sp::Node<sp::ConnectorEnd>& end);

/// A requirement usage of `kind` (requirement, verified or objective
/// requirement), named `default_name` when it writes no name; the
/// visibility written before the member counts when the usage writes none.
Status lower_requirement_usage(LoweredModel& model, const MemberSite& site, ElementKind kind,
                               const sp::Node<sp::RequirementUsageDecl>& node, std::string_view default_name,
                               const std::optional<sp::VisibilityKeyword>& member_visibility = std::nullopt);
/// Keeps an expression for the later stages under `element` (its first
/// operand the element's next `expressionOperand` ordinal) and records its
/// references on the element.
Status lower_retained_expression(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                 UnsupportedMemberContext code, const sp::ExpressionNode& expression,
                                 std::uint8_t value);

// ---------------------------------------------------------------------------
// Constructs: one overload per node type a body can hold.

// Namespaces (namespaces.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PackageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::LibraryPackageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::NamespaceDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ImportDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AliasMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::DependencyDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ExposeDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::FilterMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::VariantMemberDecl>&);
/// A member written with a membership prefix (`variant`): the wrapped
/// usage takes the owned membership with the variant role.
Status lower_prefixed_body_member(LoweredModel&, const MemberSite&, const sp::Node<sp::VariantMemberDecl>&);

// Annotations and metadata (annotations.cpp).
/// A definition whose kind keyword is `#` metadata (also the generic
/// definition member of every body).
Status lower_extended_definition(LoweredModel&, const MemberSite&, const sp::Node<sp::ExtendedDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PrefixMetadataMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::MetadataMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::MetadataDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ExtendedDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RefRedefinitionMemberDecl>&);

// Parts, items, attributes, enumerations, occurrences, parameters and
// reference usages (structure.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PartDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PartUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ItemDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ItemUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AttributeDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AttributeUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::FeatureMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::EnumerationDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::EnumerationUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::EnumeratedValueDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::DefinitionDecl>&);
/// A package member written in another body: lowered as in a package.
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PackageBodyElement>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::IndividualDefinitionDecl>&);
/// `individual def`: an individual occurrence definition with an attribute
/// body (and so its implicit multiplicity).
Status lower_individual_definition(LoweredModel&, const MemberSite&, const sp::Node<sp::IndividualDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::OccurrenceUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActionParameterDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ResultParameterDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::EndFeatureDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ReferenceUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ExtendedUsageDecl>&);

// Connections, interfaces, allocations, bindings, ports and calculation
// definitions (connections.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PortDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PortUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ConnectionDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ConnectionUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ConnectUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::InterfaceDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::InterfaceUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AllocationUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AllocateToDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::BindingConnectorDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ReferenceRedefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::CalcDefinitionDecl>&);

// Constraints and calculation usages (constraints.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ConstraintDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ConstraintUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AssertConstraintDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RequirementConstraintDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::CalcUsageDecl>&);

// Requirements, concerns, viewpoints and their members (requirements.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RequirementDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RequirementUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ViewpointUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ConcernUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::SubjectMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::BareSubjectDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ParameterMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::StakeholderMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PurposeMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::FrameConcernDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::SatisfyRequirementDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::VerifyRequirementDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActorMemberDecl>&);

// Cases (cases.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::CaseDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::CaseUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AnalysisCaseUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::IncludeUseCaseDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ThenIncludeDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ThenUseCaseDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActorUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ObjectiveRequirementDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ReturnParameterDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ReturnMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RefCaseRedefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ExpressionMemberDecl>&);

// Actions, performs and successions (actions.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActionDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActionUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AcceptSendActionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActionBodyElement>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ActionBodyElementB>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::CalcBodyElement>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RequirementBodyElement>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PerformActionUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::DirectedBindingDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::FirstSuccessionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::TransitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::SuccessionUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::SuccessionTarget>&);
/// A succession read by the general usage grammar (general.cpp hands it
/// over); a form without its two ends is an unsupported member.
Status lower_general_succession(LoweredModel&, const MemberSite&, const sp::Node<sp::GeneralUsageDecl>&);

// Control nodes, conditional and loop actions, assignments and flows
// (control.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ControlNodeDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::IfActionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::LoopActionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ForLoopActionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::TerminateActionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AssignmentActionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::FlowUsageDecl>&);

// States and transitions (states.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::StateDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::StateUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ExhibitStateUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::StateSubactionDecl>&);
/// The `then` target of a state body: its initial state.
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::QualifiedNameRef>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::StateTransitionDecl>&);

// Views and renderings (views.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ViewDefinitionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::ViewUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RenderingDefinitionDecl>&);
/// A `rendering` usage.
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AttributeOrRenderingUsageDecl>&);
/// A `render` member of a view.
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::RenderingUsageDecl>&);

// The general forms of definitions and usages, the forms the rules of the
// kinds do not read, lowered as the definitions and usages their keywords
// declare (general.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::GeneralUsageDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::GeneralDefinitionDecl>&);

// KerML declarations (kerml.cpp).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlClassifierDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlMemberDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlInvariantDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlConnectorDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlSuccessionDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlBindingDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::PackageBindingDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlRelationshipDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::KermlTypeDecl>&);
/// The general forms of KerML types and features, lowered as the types and
/// features their keywords declare (the generic kinds without one).
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::GeneralTypeDecl>&);
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::GeneralFeatureDecl>&);

/// A named end of a connector or succession (`name ::> target`): a feature
/// of `owner` with the owner's next end position and the end's
/// multiplicity, with its feature membership.
Lowered<ElementIdx> create_named_end_feature(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                             NameValue name,
                                             const std::optional<sp::Node<sp::MultiplicityClause>>& multiplicity,
                                             const Span& span);
/// A KerML connector end (`name ::> target` or `target`) under its owner,
/// recorded with `kind`.
Status lower_connector_end(LoweredModel& model, DocumentIdx document, ElementIdx owner, ReferenceKind kind,
                           const sp::Node<sp::ConnectorEndDecl>& end);
/// The same for an end the general grammars read (`[m] [name ::>] target`,
/// the target a name or a feature chain); an end of any other form is a
/// skipped member.
Status lower_connector_end(LoweredModel& model, DocumentIdx document, ElementIdx owner, ReferenceKind kind,
                           const sp::Node<sp::ConnectorEnd>& end);

// ---------------------------------------------------------------------------
// The member dispatch (bodies.cpp): one member node by its type.

Status lower_structure_member(LoweredModel& model, const MemberSite& site, const sp::StructureMemberValue& value);
/// An attribute body member held by a metadata body.
Status lower_construct(LoweredModel&, const MemberSite&, const sp::Node<sp::AttributeBodyElement>&);

}  // namespace velmar::sysml_resolution::lower
