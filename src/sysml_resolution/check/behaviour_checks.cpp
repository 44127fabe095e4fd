// Behaviour elements: guards are Booleans; successions, performed
// behaviours and initial transitions point at actions or states; transitions connect states of one
// state machine without crossing parallel regions; accepted payloads can
// carry items.

#include <algorithm>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

// This test decides whether a transition's owner is checked at all, whether an endpoint or an
// initial target is acceptable, and where enclosing_state stops climbing. Adding or removing a
// kind changes all of these together.
bool is_state_kind(ElementKind kind) {
  return kind == ElementKind::StateDef || kind == ElementKind::State || kind == ElementKind::ExhibitState;
}

// Judges both succession endpoints and performed behaviours. The listed kinds answer directly; a
// kind outside the list still passes if it conforms to the behaviour or step metaclass.
bool is_action_like(ElementKind kind) {
  switch (kind) {
    case ElementKind::ActionDef:
    case ElementKind::Action:
    case ElementKind::AcceptAction:
    case ElementKind::SendAction:
    case ElementKind::TerminateAction:
    case ElementKind::Parameter:
    case ElementKind::PerformAction:
    case ElementKind::Decide:
    case ElementKind::Merge:
    case ElementKind::Fork:
    case ElementKind::Join:
    case ElementKind::KermlBehavior:
    case ElementKind::KermlStep:
    case ElementKind::While:
    case ElementKind::Loop:
    case ElementKind::If:
    case ElementKind::ForLoop: return true;
    // Cases, analyses, verifications, use cases, calculations and flows are
    // behaviours or steps too: they can be performed and succeeded.
    default: return kind_conforms(kind, kinds::kMetaBehavior) || kind_conforms(kind, kinds::kMetaStep);
  }
}

// Narrower than is_action_like: a succession owned by a While or a Loop, for instance, is left
// unchecked although those kinds are valid endpoints.
bool is_succession_owner(ElementKind kind) {
  switch (kind) {
    case ElementKind::ActionDef:
    case ElementKind::Action:
    case ElementKind::AcceptAction:
    case ElementKind::SendAction:
    case ElementKind::TerminateAction:
    case ElementKind::VerificationDef:
    case ElementKind::Verification:
    case ElementKind::PerformAction: return true;
    default: return false;
  }
}

// A warning at each resolved reference of the kinds whose target fails the
// test, naming the target, related to it.
template <typename Accept>
Status check_targets(DocumentContext& context, ElementIdx e, std::initializer_list<ReferenceKind> wanted,
                     DiagnosticTag code, std::string_view before, std::string_view after, Accept accept) {
  const auto& model = context.model();
  const auto& references = model.tables.references;
  const auto& elements = model.tables.elements;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    // The range test has to stay first, because the kind lookup after it indexes references with
    // r.
    if (r >= references.size() || std::find(wanted.begin(), wanted.end(), references[r].kind) == wanted.end()) {
      continue;
    }
    const auto target = context.target_of(r);
    // An unresolved reference gives no warning here. The range test comes before accept, so the
    // callbacks passed in may index the element table with the target without checking it again.
    if (!target || *target >= elements.size() || accept(*target)) continue;
    // The callers' two pieces carry the quotes around the name: for a target shown as x,
    // "Succession endpoint '" and "' does not resolve to an action." become "Succession endpoint
    // 'x' does not resolve to an action."
    std::string message(before);
    message.append(element_display_name(model, *target)).append(after);
    if (auto status = context.push(make_reference_diagnostic(context.publication, references[r], code,
                                                             severity::kWarning, std::move(message),
                                                             RelatedElement{*target, "Target resolved here."}));
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

// Keeps the order of the owned references and any duplicates, and drops the unresolved ones.
// check_transition relies on that order when it takes the front entry. Targets are not
// range-checked here, so the caller has to do it.
std::vector<ElementIdx> resolved_targets(const DocumentContext& context, ElementIdx e, ReferenceKind kind) {
  std::vector<ElementIdx> out;
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != kind) continue;
    if (const auto target = context.target_of(r)) out.push_back(*target);
  }
  return out;
}

Status push_between(DocumentContext& context, ElementIdx at, DiagnosticTag code, std::optional<std::string> message,
                    ElementIdx first, ElementIdx second) {
  auto finding = make_element_span_diagnostic(context.publication, at, code, severity::kWarning, std::move(message));
  // Each of the three parts can fail on its own. Returning its error here means the context
  // receives either a finding with both related locations or nothing.
  if (!finding.ok()) return finding.error();
  auto a = related_location(context.publication, first, "Other end declared here.");
  if (!a.ok()) return a.error();
  auto b = related_location(context.publication, second, "Other end declared here.");
  if (!b.ok()) return b.error();
  finding.value().related = {std::move(a).value(), std::move(b).value()};
  return context.push(std::move(finding));
}

// The nearest state among the owners of an element (itself left out). An
// owner chain that comes back to itself is a corrupted table.
Indexed<std::optional<ElementIdx>> enclosing_state(const lower::FrozenLoweredModel& model, ElementIdx element) {
  const OwnerChain chain = owner_chain(model, element);
  // Tested before the walk, so a looping chain gives an error instead of an answer taken from bad
  // ownership data. check_transition passes the error on, which ends the whole pass.
  if (chain.repeated) return StorageError::invalid();
  for (const ElementIdx owner : chain.owners) {
    if (is_state_kind(model.tables.elements[owner].kind)) return std::optional<ElementIdx>(owner);
  }
  // An empty optional is a normal result: no owner is a state. It differs from the error above,
  // and check_transition then makes no comparison.
  return std::optional<ElementIdx>();
}

// How a guard is found: as the condition of a succession (its own finding)
// or as a transition's guard (the transition's finding).
enum class GuardMode : std::uint8_t { Succession, Transition };

// Whether a guard is known not to give a Boolean: its value is no Boolean;
// without a value, its typed expression is known not to conform to
// `ScalarValues::Boolean` (never without that library type).
bool guard_is_not_boolean(const DocumentContext& context, ElementIdx guard, GuardMode mode) {
  // An evaluated value settles the question and the expression's type is not consulted. A guard
  // that evaluated to 5 is not Boolean, one that evaluated to false is, and a value that is a
  // quantity is refused whatever its kind.
  if (const evaluate::EvaluatedValue* value = element_value(context.publication, context.tables, guard)) {
    return value->kind != evaluate::EvaluatedValue::Kind::Boolean || value->is_quantity();
  }
  const model::LibraryAnchors& anchors = context.publication.type_tables.anchors;
  if (!anchors.boolean) return false;
  const auto& expressions = context.publication.resolved_expressions;
  // Gives null both for an index past the table and for an empty slot. The pointer refers into the
  // publication's own table, so nothing is copied.
  const auto record_of = [&](ElementIdx e) -> const index::ResolvedExpression* {
    return e < expressions.expressions.size() && expressions.expressions[e] ? &*expressions.expressions[e] : nullptr;
  };
  const index::ResolvedExpression* record = record_of(guard);
  // A guard without an expression record of its own may name another element that holds its value
  // expression. That link is followed once, not as a chain.
  if (record == nullptr && guard < expressions.value_expressions.size() && expressions.value_expressions[guard]) {
    record = record_of(*expressions.value_expressions[guard]);
  }
  // Without a finished record there is no evidence against the guard, so it is not reported. The
  // tests for nodes and root also protect the dereference in the conformance call below.
  if (record == nullptr || record->status != index::expression_status::kBuilt || !record->has_root || !record->nodes) {
    return false;
  }
  using Tag = index::ExpressionType::Tag;
  // The modes differ in how much typing they ask for: a transition's guard needs a Known type,
  // while a succession's guard is judged with any tag except Untyped.
  const bool typed = mode == GuardMode::Transition ? record->type.tag == Tag::Known : record->type.tag != Tag::Untyped;
  if (!typed) return false;
  // Only a definite No makes the guard non-Boolean. Any other answer counts as not known, so an
  // undecided type gives no warning.
  return expression_excludes_type(context.publication, *record->nodes, record->root, *anchors.boolean, anchors) ==
         Conformance::No;
}

// The condition a succession is guarded by: a Boolean expression it owns
// while it carries a guard. A transition's guard is the transition's own
// finding.
bool is_succession_guard(const lower::FrozenLoweredModel& model, ElementIdx owner, ElementIdx member) {
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  // The guard label is read from the owner, while the kind is tested on the member. Only member
  // and the details row are range-checked; owner must already be a valid element index, as it is
  // when it comes from check_behaviour_elements.
  return member < elements.size() && elements[member].kind == ElementKind::KermlBooleanExpression &&
         elements[owner].kind != ElementKind::Transition && owner < details.size() &&
         details[owner].rare().label_tag == lower::LabelTag::Guard;
}

Status check_guards(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& details = model.tables.details;
  // First pass, for an owner of any kind: the finding is placed at the guard expression itself.
  // is_succession_guard refuses transition owners, so the second pass cannot report the same guard
  // again.
  for (const ElementIdx m : context.tables.children_of(e)) {
    if (!is_succession_guard(model, e, m) || !guard_is_not_boolean(context, m, GuardMode::Succession)) continue;
    if (auto status = push_at_element(context, m, DiagnosticTag::TransitionGuardNonBoolean); !status.ok()) {
      return status;
    }
  }
  if (model.tables.elements[e].kind != ElementKind::Transition) return ok_status();
  for (const ElementIdx m : context.tables.children_of(e)) {
    // Among a transition's children, just those flagged as its guard expression are tested; its
    // other children may have any type.
    if (m >= details.size() || details[m].rare().guard_expression != 1) continue;
    if (!guard_is_not_boolean(context, m, GuardMode::Transition)) continue;
    // Placed at the transition e, not at the guard m, unlike in the pass above.
    if (auto status = push_at_element(context, e, DiagnosticTag::TransitionGuardNonBoolean); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

Status check_transition(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  std::vector<ElementIdx> sources = resolved_targets(context, e, ReferenceKind::TransitionSource);
  // Appended after the written sources, so the default is used only when no written source
  // resolved. With a written source A and a default B the list is {A, B} and the front is A.
  if (e < details.size() && details[e].rare().default_source) sources.push_back(*details[e].rare().default_source);
  const std::vector<ElementIdx> targets = resolved_targets(context, e, ReferenceKind::TransitionTarget);
  const auto& owner = elements[e].owner;
  // A transition that lacks a resolved end, or whose owner is not a state, is passed over without
  // a finding.
  if (sources.empty() || targets.empty() || !owner || *owner >= elements.size() ||
      !is_state_kind(elements[*owner].kind)) {
    return ok_status();
  }
  const ElementIdx s = sources.front();
  const ElementIdx t = targets.front();
  // Neither resolved_targets nor the default source guarantees a valid index, and both are used to
  // index elements from here on.
  if (s >= elements.size() || t >= elements.size()) return ok_status();
  bool source_passes = is_state_kind(elements[s].kind);
  // A source has a second way to pass that a target lacks: a state subaction membership whose
  // second role value is 0.
  if (!source_passes) {
    const auto role = membership_role_of(context.publication, s);
    source_passes = role && role->first == lower::membership_role::kStateSubaction && role->second == 0;
  }
  if (!source_passes || !is_state_kind(elements[t].kind)) {
    std::string message = "Transition endpoints '";
    message.append(element_display_name(model, s))
        .append("' and '")
        .append(element_display_name(model, t))
        .append("' do not both resolve to states.");
    // Returning here means a transition with a wrong endpoint kind gets no context finding as
    // well; the comparison below assumes endpoints that passed this test.
    return push_between(context, e, DiagnosticTag::TransitionEndpointInvalidState, std::move(message), s, t);
  }
  // An endpoint the owner inherits (the `start` of every state, from the
  // library) is reachable from it: its context is the owner's.
  const auto inherited_by_owner = [&](std::optional<ElementIdx> state) {
    // Only a certain Yes counts as inherited. The inequality test skips the lookup when the
    // endpoint already sits directly in the owner.
    return state && *state != *owner &&
           type_specializes(context.publication.type_index, *owner, *state) == Conformance::Yes;
  };
  auto enclosing_source = enclosing_state(model, s);
  if (!enclosing_source.ok()) return enclosing_source.error();
  auto enclosing_target = enclosing_state(model, t);
  if (!enclosing_target.ok()) return enclosing_target.error();
  auto ps = enclosing_source.value();
  auto pt = enclosing_target.value();
  // Moves an inherited endpoint into the owner before the comparison. If the source sits in a
  // library state L that the owner O specializes and the target sits in O, ps changes from L to O,
  // both sides are equal and nothing is reported.
  if (inherited_by_owner(ps)) ps = *owner;
  if (inherited_by_owner(pt)) pt = *owner;
  // An endpoint without an enclosing state gives nothing to compare, and endpoints in the same
  // state cannot cross a region.
  if (!ps || !pt || *ps == *pt) return ok_status();
  if (states_share_plain_region(context.publication, state_chain(model, *ps), state_chain(model, *pt))) {
    return ok_status();
  }
  // The related locations are the two enclosing states, after the replacement above, rather than
  // the endpoints themselves.
  return push_between(context, e, DiagnosticTag::TransitionEndpointInvalidContext, std::nullopt, *ps, *pt);
}

Status check_behaviour_element(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  // Indexes without a range test. That holds because check_behaviour_elements has checked e, and
  // check_targets checks each target before calling accept.
  const auto kind_of = [&](ElementIdx t) { return elements[t].kind; };
  Status status = check_guards(context, e);
  if (!status.ok()) return status;
  switch (elements[e].kind) {
    case ElementKind::Succession: {
      const auto& owner = elements[e].owner;
      // Returns instead of breaking, so for such a succession the payload check after the switch
      // is not run either.
      if (!owner || *owner >= elements.size() || !is_succession_owner(elements[*owner].kind)) return ok_status();
      status = check_targets(context, e, {ReferenceKind::Succession}, DiagnosticTag::SuccessionEndpointInvalid,
                             "Succession endpoint '", "' does not resolve to an action.",
                             [&](ElementIdx t) { return is_action_like(kind_of(t)); });
      break;
    }
    case ElementKind::InitialState:
      status = check_targets(context, e, {ReferenceKind::InitialState}, DiagnosticTag::InitialStateInvalidTarget,
                             "Initial transition target '", "' does not resolve to a state.",
                             [&](ElementIdx t) { return is_state_kind(kind_of(t)); });
      break;
    case ElementKind::PerformAction:
      // The performed behaviour may be given by a typing or by a reference subsetting, so
      // references of both kinds are tested.
      status = check_targets(context, e, {kinds::kFeatureTyping, kinds::kReferenceSubsetting},
                             DiagnosticTag::PerformTargetInvalidKind, "Performed behavior '",
                             "' does not resolve to an action.",
                             [&](ElementIdx t) { return is_action_like(kind_of(t)); });
      break;
    case ElementKind::Transition: status = check_transition(context, e); break;
    default: break;
  }
  if (!status.ok()) return status;
  using lower::DefinitionUsageFamily;
  // Not tied to an element kind: whatever reaches this point has its payload references tested,
  // and an element without any passes through.
  return check_targets(context, e, {ReferenceKind::AcceptPayloadType}, DiagnosticTag::AcceptPayloadIncompatible,
                       "Accept payload type '", "' cannot carry an item.", [&](ElementIdx t) {
                         // Ends and unclassified kinds are accepted because their family says
                         // nothing certain. A warning therefore needs a classified target outside
                         // the four families below, such as a port.
                         if (t < details.size() && details[t].is_end) return true;
                         const auto classified = lower::classify_element_kind(kind_of(t));
                         if (classified.role == lower::DefinitionUsageRole::Unclassified) return true;
                         const auto family = classified.family;
                         return family == DefinitionUsageFamily::Part || family == DefinitionUsageFamily::Attribute ||
                                family == DefinitionUsageFamily::Item || family == DefinitionUsageFamily::Occurrence;
                       });
}

}  // namespace

Status check_behaviour_elements(DocumentContext& context) {
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    // An index outside the table is an error here and ends the pass, whereas the connection checks
    // skip such an element.
    if (e >= elements.size()) return StorageError::invalid();
    if (auto status = check_behaviour_element(context, e); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
