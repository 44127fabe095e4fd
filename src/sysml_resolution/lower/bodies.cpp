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
#include "lower/member_reuse.hpp"

namespace velmar::sysml_resolution::lower {
namespace bodies_impl {

// The primary template answers false, so a value type that is not a std::variant is simply
// reported as not holding T.
template <class T, class Variant>
struct VariantHolds : std::false_type {};
// An exact type match over the alternatives. It guards the std::get_if calls below, which do not
// compile for a type that is missing from the variant.
template <class T, class... Ts>
struct VariantHolds<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// The bare `#` member a member value holds, if any (also inside an action
// member that the value holds).
template <class Value>
const sp::Node<sp::PrefixMetadataMemberDecl>* bare_prefix_in(const Value& value) {
  using Alternative = sp::Box<sp::Node<sp::PrefixMetadataMemberDecl>>;
  using Action = sp::Box<sp::Node<sp::ActionBodyElement>>;
  // Body variants differ in their alternatives, so the lookup is compiled only where the
  // alternative exists. A `#` member that has a body fails the test and falls through to null,
  // which sends it to the normal dispatch.
  if constexpr (VariantHolds<Alternative, Value>::value) {
    if (const auto* prefix = std::get_if<Alternative>(&value); prefix != nullptr && !(**prefix).payload.body) {
      return &**prefix;
    }
  }
  if constexpr (VariantHolds<Action, Value>::value) {
    // The action member has a value variant of its own, so the same search runs on it; the span
    // that is queued later is still that of the outer member.
    if (const auto* action = std::get_if<Action>(&value)) return bare_prefix_in((**action).payload.value);
  }
  return nullptr;
}

// The kind a body's member kind gives a node type that several kinds
// share; none when the member kind does not tell (each body's `Kind` names
// only the members it holds).
#define VELMAR_MEMBER_KIND(NAME, KIND)                               \
  if constexpr (requires { Kind::NAME; }) {                          \
    if (kind == Kind::NAME) return std::optional(ElementKind::KIND); \
  }
// Each macro line tests at compile time whether this body's Kind has the enumerator, and vanishes
// if it does not. One function can thus serve bodies with different enums: where MergeNode exists
// it maps to Merge, elsewhere the line produces no code.
template <class Kind>
std::optional<ElementKind> member_kind_hint(Kind kind) {
  VELMAR_MEMBER_KIND(AllocationDefinition, AllocationDef)
  VELMAR_MEMBER_KIND(FlowDefinition, FlowDef)
  VELMAR_MEMBER_KIND(OccurrenceDefinition, OccurrenceDef)
  VELMAR_MEMBER_KIND(CaseDefinition, CaseDef)
  VELMAR_MEMBER_KIND(AnalysisCaseDefinition, AnalysisDef)
  VELMAR_MEMBER_KIND(VerificationCaseDefinition, VerificationDef)
  VELMAR_MEMBER_KIND(UseCaseDefinition, UseCaseDef)
  VELMAR_MEMBER_KIND(CaseUsage, Case)
  VELMAR_MEMBER_KIND(AnalysisCaseUsage, Analysis)
  VELMAR_MEMBER_KIND(VerificationCaseUsage, Verification)
  VELMAR_MEMBER_KIND(UseCaseUsage, UseCase)
  VELMAR_MEMBER_KIND(RequirementDefinition, RequirementDef)
  VELMAR_MEMBER_KIND(ViewpointDefinition, ViewpointDef)
  VELMAR_MEMBER_KIND(MergeNode, Merge)
  VELMAR_MEMBER_KIND(DecideNode, Decide)
  VELMAR_MEMBER_KIND(JoinNode, Join)
  VELMAR_MEMBER_KIND(ForkNode, Fork)
  VELMAR_MEMBER_KIND(EntryAction, EntryActionBinding)
  VELMAR_MEMBER_KIND(DoAction, DoActionBinding)
  VELMAR_MEMBER_KIND(ExitAction, ExitActionBinding)
  return std::nullopt;
}
#undef VELMAR_MEMBER_KIND

std::optional<ElementKind> case_kind_hint(sp::UseCaseBodyElement::CaseKind kind) {
  using K = sp::UseCaseBodyElement::CaseKind;
  // There is no default label, so a compiler that checks switches over enums can point out an
  // enumerator added later. None leaves the switch and shares the empty result.
  switch (kind) {
    case K::UseCase:
      return ElementKind::UseCase;
    case K::Case:
      return ElementKind::Case;
    case K::Verification:
      return ElementKind::Verification;
    case K::None:
      break;
  }
  return std::nullopt;
}

// case_kind takes precedence over kind. A member type that has both gets its hint from case_kind
// alone: when that is None the result is empty, and kind is not consulted.
template <class Member>
std::optional<ElementKind> member_kind_of(const Member& member) {
  if constexpr (requires { member.case_kind; }) {
    return case_kind_hint(member.case_kind);
  } else if constexpr (requires { member.kind; }) {
    return member_kind_hint(member.kind);
  } else {
    return std::nullopt;
  }
}

// Called for source that the parser recovered from. The member itself is recorded, and its owner
// is then marked where the missing content could matter to a later reader of the owner's details.
Status lower_recovered_member(LoweredModel& model, const Scope& scope, const Span& span) {
  record_recovered_member(model, scope.document, span);
  // At the root there is no owner to mark, so the record is all that is left behind.
  if (!scope.owner) return Status::success();
  if (*scope.owner >= model.tables.details.size()) return LoweringError::InvalidMembership;
  ElementDetail& owner = model.tables.details.edit(*scope.owner);
  // An absent count is different from zero. lower_connection_definition_body starts the count at
  // 0, and a recovered member in that body takes it away again, because the ends that were seen
  // can no longer be taken as complete.
  if (scope.body == BodyKind::Connection && owner.rare().end_count) owner.edit_rare().end_count.reset();
  // These bodies are the ones whose result may lie in the part that was not understood; the flag
  // marks the owner as not fully represented.
  if (scope.body == BodyKind::Calc || scope.body == BodyKind::Constraint || scope.body == BodyKind::Case) {
    owner.open_body = true;
  }
  return Status::success();
}

// Lowers one alternative of a member value by its type.
struct AlternativeLowering {
  // Both members are references, so the visitor may be used only while the site lives. The callers
  // here build it as a temporary for a single std::visit.
  LoweredModel& model;
  const MemberSite& site;

  Status operator()(const sp::Box<sp::RecoveredMember>& recovered) const {
    return lower_recovered_member(model, site.scope, recovered->span);
  }
  Status operator()(const sp::AnnotatingMember& member) const {
    return lower_annotation_member(model, site.scope.document, site.scope.owner, site.scope.code, member);
  }
  Status operator()(const sp::ResultExpressionMember& member) const { return result(member.expression); }
  Status operator()(const sp::ReturnExpressionMember& member) const {
    // A constraint returns no named feature: `return x;` in its body is not
    // represented, and the body stays open.
    if (site.scope.body == BodyKind::Constraint && member.expression &&
        (member.expression->payload.kind() == sp::ExpressionKind::NameReference ||
         member.expression->payload.kind() == sp::ExpressionKind::FeatureChainReference)) {
      // Only a bare name or feature chain comes here. In a constraint `return x;` is skipped,
      // while `return x > 3;` goes on to result(); in a calculation both go on to result().
      record_skipped_member(model, site.scope.document, site.range, site.scope.code);
      // The skipped record is made in either case, but the mark needs an owner that has a details
      // row.
      if (site.scope.owner && *site.scope.owner < model.tables.details.size()) {
        model.tables.details.edit(*site.scope.owner).open_body = true;
      }
      return Status::success();
    }
    return result(member.expression);
  }
  // Overload resolution on the node type selects the construct. A new alternative in a member
  // variant therefore needs a matching lower_construct, or the build fails.
  template <class T>
  Status operator()(const sp::Box<sp::Node<T>>& node) const {
    return lower_construct(model, site, *node);
  }
  template <class T>
  Status operator()(const sp::Node<T>& node) const {
    return lower_construct(model, site, node);
  }

 private:
  // A constraint's result is no value; a calculation's is.
  Status result(const sp::ExprBox& expression) const {
    // A missing expression, or a scope without an owner, counts as nothing to lower and not as an
    // error.
    if (!expression || !site.scope.owner) return Status::success();
    // The body kind in the scope decides the flag: Constraint passes 0, while for instance Calc
    // and Case pass 1. This is why the constructs further down must set the body kind before they
    // dispatch.
    const std::uint8_t value = site.scope.body == BodyKind::Constraint ? 0 : 1;
    return lower_result_expression(model, site.scope.document, *site.scope.owner, site.scope.code, *expression, value);
  }
};

// The visibility written on the node a member value holds, if its node
// has room for one.
template <class Value>
std::optional<sp::Visibility> node_visibility_of(const Value& value) {
  // The visitor must return one type for every alternative, hence the explicit optional. The
  // requires test reads the field only on nodes that have it, and the others answer with an empty
  // visibility.
  return std::visit(
      [](const auto& alternative) -> std::optional<sp::Visibility> {
        if constexpr (requires { alternative->payload.visibility.visibility; }) {
          return alternative->payload.visibility.visibility;
        } else {
          return std::nullopt;
        }
      },
      value);
}

// KerML `[visibility] return <feature>`: the feature is lowered as the
// result parameter of its function or expression, as a `return` parameter
// is: the membership its construct records becomes a feature membership
// with the return-parameter role and the written visibility, and spans the
// whole member.
template <class Member>
Status lower_returned_member(LoweredModel& model, const MemberSite& site, const Member& member) {
  // The visibility written before the whole member wins; the one on the inner node is used only
  // when the first is absent.
  const std::optional<sp::Visibility> visibility =
      member.member_visibility.visibility ? member.member_visibility.visibility : node_visibility_of(member.value);
  // The override must be in place before the member is lowered, since it is the membership
  // recorded by the member's construct that takes it.
  if (Status s = set_pending_membership(model, membership_kind::kFeature, visibility_code(visibility),
                                        membership_role::kReturnParameter, 0, site.range);
      !s.ok()) {
    return s;
  }
  const Status lowered = std::visit(AlternativeLowering{model, site}, member.value);
  // Once a membership has taken the override it is no longer pending, and the construct's own
  // status is the answer.
  if (!model.pending_membership.pending()) return lowered;
  // The construct made no membership of its own (it failed, or it is not
  // represented): nothing else may take the override.
  model.pending_membership = PendingMembership{};
  // Only a success that made no membership is recorded as skipped. A failure is returned as it is.
  if (lowered.ok()) record_skipped_member(model, site.scope.document, site.range, site.scope.code);
  return lowered;
}

// A visibility written before a member whose node has no room for it (an
// action node, a succession, a `then` or `first` member): the membership
// of the member's own element (the first one the member records for an
// element of the body's owner) takes it.
template <class Member>
Status lower_with_member_visibility(LoweredModel& model, const MemberSite& site, const Member& member) {
  // Both marks are taken before the member is lowered, so that rows at or past them are known to
  // come from it.
  const std::size_t first_membership = model.tables.memberships.size();
  const ElementIdx first_element = model.element_count();
  if (Status s = std::visit(AlternativeLowering{model, site}, member.value); !s.ok()) return s;
  const auto& elements = model.tables.elements;
  for (std::size_t m = first_membership; m < model.tables.memberships.size(); ++m) {
    MembershipEntry& entry = model.tables.memberships.edit(m);
    // A membership row can be new and still concern an element that is older than this member;
    // such rows are passed over.
    if (entry.member < first_element || entry.member >= elements.size()) continue;
    // Elements nested in the member have the member as owner. With body owner 7, new action 40 and
    // its child 41, a row for 41 is passed over because its owner is 40, and the row for 40 is
    // taken.
    if (elements[entry.member].owner != site.scope.owner) continue;
    // A visibility that the construct has already set is kept. The loop ends at this row in either
    // case, so no later sibling made by the same member receives the visibility.
    if (entry.visibility == 0) entry.visibility = visibility_code(member.member_visibility.visibility);
    break;
  }
  return Status::success();
}

template <class Member>
Status lower_member_node(LoweredModel& model, const MemberSite& site, const Member& member) {
  // Compiled only for member types that have the field. With no visibility written, or with no
  // owner, the plain visit is enough and the membership rows are not scanned.
  if constexpr (requires { member.member_visibility.visibility; }) {
    if (member.member_visibility.visibility && site.scope.owner) {
      return lower_with_member_visibility(model, site, member);
    }
  }
  return std::visit(AlternativeLowering{model, site}, member.value);
}

// `then [m]` before a member whose node has no room for it (`then calc c;`,
// `then [1] in accept a;`): the member is the target of a succession from
// the one before it, as a `then` member is; the multiplicity written after
// `then` is that of the succession's source end.
template <class Member>
Status lower_after_then(LoweredModel& model, const MemberSite& site, const Member& member) {
  // Requires an owner; lower_member_value_of tests for one before it calls this.
  const ElementIdx owner = *site.scope.owner;
  // The source is looked up while the member does not exist yet. Looked up afterwards, the search
  // would see a model that already contains the target.
  const ThenSource source = find_then_source(model, owner);
  // The index that the member's first new element will get, which tells connect_then_target where
  // the target's elements start.
  const ElementIdx first = model.element_count();
  if (Status s = lower_member_node(model, site, member); !s.ok()) return s;
  (void)connect_then_target(model, owner, first, source, member.then_multiplicity, std::nullopt);
  return Status::success();
}

template <class Member>
Status lower_member_value_of(LoweredModel& model, const MemberSite& site, const Member& member) {
  // The order of these tests is a rule: `return` comes before `then`, so a member with both
  // keywords takes the return path. Without an owner neither keyword has an effect, and the member
  // is lowered as a plain one.
  if constexpr (requires { member.return_keyword; }) {
    if (member.return_keyword && site.scope.owner) return lower_returned_member(model, site, member);
  }
  if constexpr (requires { member.then_keyword; member.then_multiplicity; }) {
    if (member.then_keyword && site.scope.owner) return lower_after_then(model, site, member);
  }
  return lower_member_node(model, site, member);
}

// Walks the members of a body through the protocol; `site_of` gives each
// member's site.
template <class Member>
Status walk_body_members(LoweredModel& model, const Scope& scope, const sp::DeclarationBody<Member>& body) {
  // A body closed by a semicolon has no members to walk and is a success.
  if (!body.is_braced()) return Status::success();
  for (const sp::Node<Member>& member : body.members) {
    // Bare members are queued without entering the protocol, so two in a row both wait for the
    // same following member.
    if (const auto* bare = bare_prefix_in(member.payload.value)) {
      queue_pending_annotation(model, scope, member.span, bare->payload.reference.name);
      continue;
    }
    const MemberSite site{scope, member.span, member_kind_of(member.payload)};
    // The lambda is the part that creates elements. It is passed in so that the annotations can be
    // held before it runs and released after it.
    Status s = lower_with_pending_annotations(model, scope, member.span,
                                              [&] { return lower_member_value_of(model, site, member.payload); });
    if (!s.ok()) return s;
  }
  // Bare members at the end of the body stay in the queue on purpose. For a nested body, the
  // release of the enclosing member finds them and records them as skipped.
  return Status::success();
}

// The first element made since `first_new` in the scope, inside the range,
// that is no import.
std::optional<ElementIdx> first_annotated_element(const LoweredModel& model, const Scope& scope, const Span& range,
                                                  ElementIdx first_new) {
  constexpr ElementIdx none = LoweredModel::kNoElement;
  ElementIdx child = none;
  // Owned elements are chained from their owner's last child and root elements from the last root.
  // An owner without an entry yields none, and the loop does not start.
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
    // The span must lie wholly inside the member's range; an element that only overlaps it does
    // not count.
    if (row.span.offset < range.offset || row.span.end() > range.end()) continue;
    // There is no break, because each match replaces the one before and the lowest index remains.
    // With 22 and 20 matching and 21 an import, the walk sees 22, 21, 20 and returns 20.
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
  // The owner is stored so that hold_pending_annotations can tell whether the next member belongs
  // to the same scope, and the code so that a skipped entry can still give its reason.
  model.pending_annotations.push_back(PendingAnnotation{scope.owner, span, qualified_reference, scope.code});
}

void flush_pending_annotations_as_skipped(LoweredModel& model, DocumentIdx document) {
  // The queue is moved into a local list and then cleared, since a moved-from vector has no
  // guaranteed content. The model's queue is therefore empty before any entry is recorded.
  std::vector<PendingAnnotation> pending = std::move(model.pending_annotations);
  model.pending_annotations.clear();
  for (const PendingAnnotation& entry : pending) record_skipped_member(model, document, entry.span, entry.reason);
}

// First half of the protocol, to be run before the member is lowered. It empties the shared queue,
// so whatever release_pending_annotations finds there afterwards was queued while the member was
// being lowered.
HeldAnnotations hold_pending_annotations(LoweredModel& model, const Scope& scope) {
  HeldAnnotations held;
  // Taken before the member creates anything; the release uses it to tell the member's elements
  // from older siblings.
  held.first_new = model.element_count();
  if (model.pending_annotations.empty()) return held;
  std::vector<PendingAnnotation> pending = std::move(model.pending_annotations);
  model.pending_annotations.clear();
  for (PendingAnnotation& entry : pending) {
    // Two empty owners compare equal, so entries queued at the root are kept for a root member.
    // With scope owner 5, an entry of owner 5 is held and an entry queued at the root is recorded
    // as skipped.
    if (entry.owner == scope.owner) {
      held.entries.push_back(entry);
    } else {
      record_skipped_member(model, scope.document, entry.span, entry.reason);
    }
  }
  return held;
}

// Second half of the protocol. It takes the member's status and passes a failure on before it
// touches anything, so annotations are attached only to a member that was lowered.
Status release_pending_annotations(LoweredModel& model, const Scope& scope, const Span& range, HeldAnnotations held,
                                   Status lowered) {
  if (!lowered.ok()) return lowered;
  // These entries were left by bodies inside the member. They must go now, or they would wait for
  // a later member that they do not precede in their own scope.
  if (!model.pending_annotations.empty()) {
    std::vector<PendingAnnotation> left = std::move(model.pending_annotations);
    model.pending_annotations.clear();
    for (const PendingAnnotation& entry : left) record_skipped_member(model, scope.document, entry.span, entry.reason);
  }
  if (held.entries.empty()) return Status::success();
  const auto annotated = bodies_impl::first_annotated_element(model, scope, range, held.first_new);
  // A member can succeed without creating a suitable element, for instance when it was skipped or
  // is an import. Each held annotation then becomes a skipped member with its own span and reason.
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
  // All held entries go to the one element in a single call, in the order in which they were
  // written.
  return lower_metadata_annotations(model, scope.document, *annotated, std::move(entries));
}

// ---------------------------------------------------------------------------
// The member dispatch

Status lower_structure_member(LoweredModel& model, const MemberSite& site, const sp::StructureMemberValue& value) {
  // A direct visit: the `return`, `then` and visibility prefixes and the pending annotations are
  // not looked at here, and the kind hint is the one the caller put in the site.
  return std::visit(bodies_impl::AlternativeLowering{model, site}, value);
}

// A member of a metadata body that is an attribute body member.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::AttributeBodyElement>& node) {
  // The site is const and shared, so the change is made on a copy. Owner, code, range and kind
  // hint stay those of the metadata body; only the body kind that the constructs test is
  // different.
  MemberSite inner = site;
  inner.scope.body = BodyKind::Attribute;
  return bodies_impl::lower_member_value_of(model, inner, node.payload);
}

// Runs the protocol for a member whose range the caller supplies. It does not queue bare `#`
// members; that test is made in lower_package_body_node.
Status lower_package_body_member(LoweredModel& model, const Scope& scope, const Span& range,
                                 const sp::PackageBodyElement& member) {
  const MemberSite site{scope, range, bodies_impl::member_kind_hint(member.kind)};
  return lower_with_pending_annotations(model, scope, range,
                                        [&] { return bodies_impl::lower_member_value_of(model, site, member); });
}

Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::PackageBodyElement>& node) {
  // The hint is worked out again from this node's own kind, because the one in the outer site
  // describes the member around it. The protocol is not started again here, as the walk that led
  // to this member has it running.
  const MemberSite inner{site.scope, site.range, bodies_impl::member_kind_hint(node.payload.kind)};
  return bodies_impl::lower_member_value_of(model, inner, node.payload);
}

// ---------------------------------------------------------------------------
// Bodies

Status lower_package_body_node(LoweredModel& model, const Scope& scope, const sp::Node<sp::PackageBodyElement>& member) {
  // The same test as in walk_body_members. It comes first, so a bare `#` member is never noted in
  // the log.
  if (const auto* bare = bodies_impl::bare_prefix_in(member.payload.value)) {
    queue_pending_annotation(model, scope, member.span, bare->payload.reference.name);
    return Status::success();
  }
  // Members at the root are not noted, since a note is stated relative to an owner.
  NestedLog* log = scope.owner ? model.nested_log : nullptr;
  // Only members with a body are noted (every member around another has
  // one): a change inside one without lowers the one around it.
  if (log != nullptr) {
    const auto& parsed = model.documents[scope.document].parsed_source;
    const std::string_view text = parsed ? parsed->text() : std::string_view();
    // The bounds test must come before substr, which throws when the offset lies past the end. A
    // document without parsed source has an empty text here, so its members are not noted.
    if (member.span.end() > text.size() ||
        text.substr(member.span.offset, member.span.len).find('{') == std::string_view::npos) {
      // Clears the local pointer only; the model keeps its log for the other members.
      log = nullptr;
    }
  }
  std::size_t at = 0;
  if (log != nullptr) {
    // Noted before it is lowered (members are listed outer first); its
    // rows' marks and its owner's state after it once it is.
    const ElementIdx base = log->base.rows[0];
    NestedMember noted;
    // Positions are stored relative to the log's root. With root offset 500 and base row 1000, a
    // member at offset 540 whose owner is 1003 is noted as offset 40 and owner 3.
    noted.offset = member.span.offset - log->root_offset;
    noted.len = member.span.len;
    noted.owner = *scope.owner - base;
    noted.walk_begin = document_impl::relative_mark(document_impl::block_mark(model, *log->layout), log->base);
    noted.before = document_impl::owner_state(model, *scope.owner, base);
    // The position is kept, not a reference: lowering the member can append notes for nested
    // members, and the growing vector may move its contents.
    at = log->members->size();
    log->members->push_back(std::move(noted));
  }
  const MemberSite site{scope, member.span, bodies_impl::member_kind_of(member.payload)};
  Status s = lower_with_pending_annotations(model, scope, member.span,
                                            [&] { return bodies_impl::lower_member_value_of(model, site, member.payload); });
  // A failed lowering returns here, before the closing marks of its note are filled in.
  if (!s.ok() || log == nullptr) return s;
  // Fetched again by position, because a reference from before the lowering might no longer be
  // valid.
  NestedMember& noted = (*log->members)[at];
  noted.walk_end = document_impl::relative_mark(document_impl::block_mark(model, *log->layout), log->base);
  noted.after = document_impl::owner_state(model, *scope.owner, log->base.rows[0]);
  // Nested notes follow their outer one directly, so this closes the range. A note at 4 with three
  // notes inside it leaves a list of 8, and its nested notes are 5 to 7.
  noted.inner_end = static_cast<std::uint32_t>(log->members->size());
  return s;
}

Status lower_package_body_members(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                  const sp::PackageBody& body) {
  const Scope scope{document, owner, UnsupportedMemberContext::Package, BodyKind::Package};
  if (!body.is_braced()) return Status::success();
  // Package members go through lower_package_body_node and not the generic walk, because only that
  // function writes the notes of the nested log.
  for (const sp::Node<sp::PackageBodyElement>& member : body.members) {
    if (Status s = lower_package_body_node(model, scope, member); !s.ok()) return s;
  }
  return Status::success();
}

// Like most body functions below, this only chooses the scope for the shared walk. The code is the
// reason given for skipped members, and the body kind is what constructs and recovery test to
// apply body-specific rules.
Status lower_part_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::PartDefinitionBody& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::PartDefinition, BodyKind::PartDefinition}, body);
}

// Usages of several kinds can share this body type, so the caller supplies the code.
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
  // Uses the same code as the interface definition body; the body kind is what keeps the two
  // apart.
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::InterfaceDefinition, BodyKind::InterfaceUsage}, body);
}

Status lower_connection_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                        const sp::ConnectionDefinitionBody& body) {
  // The owner's details row is edited before the walk starts, so the index is checked here.
  if (owner >= model.tables.details.size()) return LoweringError::InvalidMembership;
  // Starts the count only when there is none, so an existing count is kept. It has to precede the
  // walk, because a recovered member in the body clears the count, and starting it afterwards
  // would turn unknown into 0.
  if (!model.tables.details.edit(owner).rare().end_count) model.tables.details.edit(owner).edit_rare().end_count = 0;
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
  // Marks where the body's elements begin, so the pass after the walk looks at new elements only.
  const ElementIdx first_new = model.element_count();
  const Scope scope{document, owner, UnsupportedMemberContext::RelationshipBody, BodyKind::Relationship};
  if (Status s = walk_body_members(model, scope, body); !s.ok()) return s;
  for (ElementIdx e = first_new; e < model.element_count(); ++e) {
    const ElementRow& row = model.tables.elements[e];
    // The walk may also have created elements deeper down, and the owner test leaves those out.
    // Metadata usages are not marked here, as they get a row in annotation_links instead.
    if (row.owner == owner && (row.kind == ElementKind::Comment || row.kind == ElementKind::Documentation ||
                               row.kind == ElementKind::TextualRepresentation)) {
      model.tables.details.edit(e).annotates_owner = true;
    }
  }
  return Status::success();
}

Status lower_calc_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::CalcBody& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::CalcDefinition, BodyKind::Calc},
                           body);
}

// For a caller that goes through the calculation members itself. It repeats one step of the
// generic walk, including the queueing of bare `#` members, but gives no kind hint.
Status lower_calc_body_element(LoweredModel& model, const Scope& scope, const sp::Node<sp::CalcBodyElement>& member) {
  if (const auto* bare = bodies_impl::bare_prefix_in(member.payload.value)) {
    queue_pending_annotation(model, scope, member.span, bare->payload.reference.name);
    return Status::success();
  }
  const MemberSite site{scope, member.span, std::nullopt};
  return lower_with_pending_annotations(
      model, scope, member.span, [&] { return bodies_impl::lower_member_value_of(model, site, member.payload); });
}

}  // namespace velmar::sysml_resolution::lower

namespace velmar::sysml_resolution::lower {

// ---------------------------------------------------------------------------
// The bodies of behaviour, requirements, cases and views

Status lower_constraint_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                             const sp::ConstraintBody& body) {
  // The body kind matters here: it makes the result expression a non-value and leaves `return x;`
  // unrepresented.
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::ConstraintDefinition, BodyKind::Constraint}, body);
}

// A constraint can also arrive with a calculation body. It is still walked with the Constraint
// kind, so the constraint rules for results apply and not those of a calculation.
Status lower_constraint_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, const sp::CalcBody& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::ConstraintDefinition, BodyKind::Constraint}, body);
}

Status lower_requirement_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                              UnsupportedMemberContext code,
                              const sp::DeclarationBody<sp::RequirementBodyElement>& body) {
  return walk_body_members(model, Scope{document, owner, code, BodyKind::Requirement}, body);
}

Status lower_case_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                       const sp::DeclarationBody<sp::UseCaseBodyElement>& body) {
  // With the Case kind a result expression counts as a value, and a recovered member leaves the
  // owner open, as in a calculation.
  return walk_body_members(model, Scope{document, owner, code, BodyKind::Case}, body);
}

Status lower_return_reference_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                   UnsupportedMemberContext code,
                                   const sp::DeclarationBody<sp::ReturnRefBodyElement>& body) {
  return walk_body_members(model, Scope{document, owner, code, BodyKind::ReturnReference}, body);
}

Status lower_action_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                         const sp::ActionBody& body) {
  return walk_body_members(model, Scope{document, owner, code, BodyKind::Action}, body);
}

Status lower_action_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                               const sp::ActionUsageBody& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::ActionUsage, BodyKind::ActionUsage}, body);
}

Status lower_control_node_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                               UnsupportedMemberContext code, const sp::FirstMergeBody& body) {
  // The ControlNode kind is what later lets an action member keep the code given here; see the
  // ActionBodyElement construct.
  return walk_body_members(model, Scope{document, owner, code, BodyKind::ControlNode}, body);
}

Status lower_state_body(LoweredModel& model, DocumentIdx document, ElementIdx owner, UnsupportedMemberContext code,
                        const sp::StateBody& body) {
  return walk_body_members(model, Scope{document, owner, code, BodyKind::State}, body);
}

Status lower_perform_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                          const sp::PerformActionBody& body) {
  // Shares its code with the action usage body, while the Perform kind keeps the two
  // distinguishable.
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::ActionUsage, BodyKind::Perform},
                           body);
}

Status lower_view_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                       const sp::DeclarationBody<sp::ViewBodyElement>& body) {
  return walk_body_members(model, Scope{document, owner, UnsupportedMemberContext::ViewDefinition, BodyKind::View},
                           body);
}

Status lower_view_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::DeclarationBody<sp::ViewDefinitionBodyElement>& body) {
  // The same code as for a view body, under a body kind of its own; the two rendering bodies below
  // are paired in the same way.
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::ViewDefinition, BodyKind::ViewDefinition}, body);
}

Status lower_rendering_definition_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                       const sp::DeclarationBody<sp::RenderingDefinitionBodyElement>& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::RenderingDefinition, BodyKind::RenderingDefinition},
      body);
}

Status lower_rendering_usage_body(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                  const sp::DeclarationBody<sp::RenderingUsageBodyElement>& body) {
  return walk_body_members(
      model, Scope{document, owner, UnsupportedMemberContext::RenderingDefinition, BodyKind::RenderingUsage}, body);
}

// ---------------------------------------------------------------------------
// Action members held by other bodies

Status lower_action_definition_member(LoweredModel& model, const Scope& scope,
                                      const sp::Node<sp::ActionBodyElement>& member) {
  // The copy keeps document and owner, so new elements still belong to the enclosing element. Code
  // and body kind are replaced, which gives the member the reasons and rules of an action
  // definition body.
  Scope inner = scope;
  inner.code = UnsupportedMemberContext::ActionDefinition;
  inner.body = BodyKind::Action;
  const MemberSite site{inner, member.span, bodies_impl::member_kind_of(member.payload)};
  return bodies_impl::lower_member_value_of(model, site, member.payload);
}

// An action member of a calculation, constraint or case body is lowered as
// a member of an action definition body; one of a control node or
// succession body keeps its body's code.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActionBodyElement>& node) {
  // Only the ControlNode kind keeps its code. A member of a Calc body, for example, takes the
  // other path, and if it is skipped it is recorded with the ActionDefinition code.
  if (site.scope.body != BodyKind::ControlNode) return lower_action_definition_member(model, site.scope, node);
  Scope inner = site.scope;
  inner.body = BodyKind::Action;
  const MemberSite member{inner, node.span, bodies_impl::member_kind_of(node.payload)};
  return bodies_impl::lower_member_value_of(model, member, node.payload);
}

// A calculation member of a framed concern's body: a member of a
// calculation body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::CalcBodyElement>& node) {
  Scope inner = site.scope;
  // Only the body kind changes, so skipped members keep the surrounding body's code. With Calc
  // set, a result expression is lowered as a value and a recovered member leaves the owner open.
  inner.body = BodyKind::Calc;
  const MemberSite member{inner, node.span, std::nullopt};
  return bodies_impl::lower_member_value_of(model, member, node.payload);
}

// A requirement member of an assume or require body (a subject, actor,
// stakeholder, frame or verify member): a member of a requirement body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::RequirementBodyElement>& node) {
  Scope inner = site.scope;
  // Code and body kind change together, so a skipped member is reported as one of a requirement
  // definition and not as one of the assume or require body around it.
  inner.code = UnsupportedMemberContext::RequirementDefinition;
  inner.body = BodyKind::Requirement;
  const MemberSite member{inner, node.span, std::nullopt};
  return bodies_impl::lower_member_value_of(model, member, node.payload);
}

// An action member of a perform body: a member of an action usage body.
Status lower_construct(LoweredModel& model, const MemberSite& site, const sp::Node<sp::ActionBodyElementB>& node) {
  Scope inner = site.scope;
  inner.code = UnsupportedMemberContext::ActionUsage;
  inner.body = BodyKind::ActionUsage;
  // The range narrows to this node's own span, and the kind hint comes from the node, since the
  // outer site's hint belongs to the perform body's member.
  const MemberSite member{inner, node.span, bodies_impl::member_kind_of(node.payload)};
  return bodies_impl::lower_member_value_of(model, member, node.payload);
}

}  // namespace velmar::sysml_resolution::lower
