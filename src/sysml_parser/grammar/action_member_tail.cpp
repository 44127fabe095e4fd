// The member choice of action bodies after the definition, usage and case
// family members: one ordered choice over the behavioural member rules. A
// match ends the choice, a mismatch tries the next row, and a hard failure
// ends the member (the body then recovers it).

#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/states.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

using Kind = ActionBodyElement::Kind;
using ValueResult = ParseResult<ActionBodyElement>;

// Turns a typed rule result into a body element of the given kind. A failure is passed on as it
// came, so the caller can still tell a mismatch (try the next row) from a hard failure (stop). The
// rest is read first, then take() moves the node into its box.
template <class T>
ValueResult as_value(ParseResult<Node<T>> result, Kind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, ActionBodyElement(kind, Box<Node<T>>(result.take())));
}

ValueResult loop_value(ParseResult<Node<LoopActionDecl>> loop) {
  if (!loop.ok()) return loop.failed();
  // The form is read while `loop` still owns the node, because the next step moves it into
  // as_value. A "while" loop becomes WhileLoop and any other form becomes Loop.
  const Kind kind = loop.value().payload.form == LoopActionDecl::Form::While ? Kind::WhileLoop : Kind::Loop;
  return as_value(std::move(loop), kind);
}

// A gate before the costlier rules. Callers pair the node's own word with "action" because both
// spellings must reach the rule: "assign x := 1;" as well as "action a assign x := 1;".
bool either_keyword(const ParseInput& w, std::string_view a, std::string_view b) noexcept {
  return peek_keyword_after_prefixes(w, a) || peek_keyword_after_prefixes(w, b);
}

// A row settles the choice when it matched or failed hard.
bool settled(const ValueResult& r) noexcept { return r.ok() || r.is_hard(); }

}  // namespace

ParseResult<Node<ActionUsageDecl>> parse_keyword_action_usage(const ParseInput& input) {
  // The accept and send actions themselves are read by the member choice
  // (they have a node of their own); here they are action usages.
  const ParseInput at = skip_whitespace_and_comments(input);
  // The words are tested after the blanks, but parse_action_usage gets the original input. A
  // mismatch is also reported at that input, so nothing counts as consumed.
  if (starts_with_any_keyword(at.fragment, {"accept", "send", "terminate", "while", "if"})) {
    return parse_action_usage(input);
  }
  return mismatch(input, ParseFailureKind::Literal);
}

namespace {

// Rows up to the plain action usage; a mismatch leaves the member to the
// fallback of the body form.
ValueResult member_choice(const ParseInput& w) {
  // Each row reads from the same `w`, so a mismatch costs no position. The order is part of the
  // grammar: where two rules could read the same text, the earlier row wins.
  if (auto r = as_value(try_import_member(w), Kind::Import); settled(r)) return r;
  if (either_keyword(w, "assign", "action")) {
    if (auto r = as_value(attempt_with_rollback(parse_assignment_action, w), Kind::Assignment); settled(r)) return r;
  }
  if (either_keyword(w, "for", "action")) {
    if (auto r = as_value(attempt_with_rollback(parse_for_loop_action, w), Kind::ForLoop); settled(r)) return r;
  }
  if (either_keyword(w, "terminate", "action")) {
    if (auto r = as_value(attempt_with_rollback(parse_terminate_action, w), Kind::Terminate); settled(r)) return r;
  }
  if (auto r = as_value(parse_then_succession(w), Kind::ThenSuccession); settled(r)) return r;
  if (auto r = as_value(parse_attribute_usage(w), Kind::AttributeUsage); settled(r)) return r;
  if (peek_keyword_after_prefixes(w, "calc")) {
    if (auto r = as_value(try_calc_usage(w), Kind::CalcUsage); settled(r)) return r;
  }
  if (auto r = as_value(occurrence_usage_as_member(w), Kind::OccurrenceUsage); settled(r)) return r;
  if (auto r = as_value(parse_parameter_member(w), Kind::Parameter); settled(r)) return r;
  // This row does not go through as_value because the annotation rule yields a plain value and not
  // a Node. The element is built from that value directly, without a kind argument.
  if (auto annotation = parse_annotation_member(w); annotation.ok() || annotation.is_hard()) {
    if (!annotation.ok()) return annotation.failed();
    const ParseInput rest = annotation.rest();
    return success(rest, ActionBodyElement(annotation.take()));
  }
  if (auto r = as_value(parse_hash_metadata_member(w), Kind::HashMetadata); settled(r)) return r;
  if (auto r = as_value(parse_hash_prefix_keyword(w), Kind::HashMetadata); settled(r)) return r;
  if (auto r = as_value(parse_dependency(w), Kind::Dependency); settled(r)) return r;
  if (peek_keyword_after_prefixes(w, "ref")) {
    if (auto r = as_value(attempt_with_rollback(parse_ref_action_member, w), Kind::ReferenceMember); settled(r)) {
      return r;
    }
  }
  if (auto r = as_value(try_action_usage_member(w), Kind::UsageMember); settled(r)) return r;
  if (auto r = as_value(try_perform_action_member(w), Kind::UsageMember); settled(r)) return r;
  if (auto r = as_value(parse_binding_connector(w), Kind::BindingConnector); settled(r)) return r;
  if (auto r = as_value(flow_usage_as_member(w), Kind::FlowUsage); settled(r)) return r;
  if (auto r = as_value(try_guarded_succession(w), Kind::GuardedSuccession); settled(r)) return r;
  if (auto r = as_value(parse_first_succession(w), Kind::FirstSuccession); settled(r)) return r;
  if (auto r = as_value(try_merge_node(w), Kind::MergeNode); settled(r)) return r;
  if (auto r = as_value(try_decide_node(w), Kind::DecideNode); settled(r)) return r;
  if (auto r = as_value(try_join_node(w), Kind::JoinNode); settled(r)) return r;
  if (auto r = as_value(try_fork_node(w), Kind::ForkNode); settled(r)) return r;
  if (auto r = as_value(try_transition_keyword_member(w), Kind::Transition); settled(r)) return r;
  if (auto r = as_value(state_usage_as_member(w), Kind::StateUsage); settled(r)) return r;
  if (auto r = loop_value(try_loop_action(w)); settled(r)) return r;
  if (auto r = as_value(parse_if_action(w), Kind::IfAction); settled(r)) return r;
  if (auto r = as_value(parse_metadata_annotation_member_step(w), Kind::MetadataAnnotation); settled(r)) return r;
  if (auto r = as_value(parse_action_definition(w), Kind::ActionDefinition); settled(r)) return r;
  // This row leaves the choice on a match alone. A hard failure of an accept or send action falls
  // through, so the two action usage rows below can still read the text.
  if (auto r = as_value(parse_accept_or_send_member(w), Kind::ActionUsage); r.ok()) return r;
  if (auto r = as_value(parse_keyword_action_usage(w), Kind::ActionUsage); settled(r)) return r;
  // The last row is returned whatever it gives. A mismatch here tells the caller to try its usage
  // group, while a hard failure settles the member.
  return as_value(parse_action_usage(w), Kind::ActionUsage);
}

}  // namespace

// The usage group runs only when the whole choice mismatched. The flag `true` puts the variant row
// at the front of that group.
ParseResult<ActionBodyElement> parse_action_member_tail(const ParseInput& w) {
  if (auto r = member_choice(w); settled(r)) return r;
  return parse_usage_member_group(w, true);
}

// Runs the same choice as the other form, but its usage group tries the variant row later. The
// finished element is then converted, so both forms share one set of rows.
ParseResult<ActionBodyElementB> parse_action_member_tail_b(const ParseInput& w) {
  auto r = member_choice(w);
  if (!settled(r)) r = parse_usage_member_group(w, false);
  if (!r.ok()) return r.failed();
  const ParseInput rest = r.rest();
  return success(rest, ActionBodyElementB(r.take()));
}

ActionBodyElementB::ActionBodyElementB(ActionBodyElement member) : value(std::move(member.value)) {
  using A = ActionBodyElement::Kind;
  using B = ActionBodyElementB::Kind;
  // Only `member.value` was moved from in the initialiser list, so `member.kind` can still be read
  // here.
  switch (member.kind) {
    case A::Parameter: kind = B::Parameter; break;
    case A::Annotation: kind = B::Annotation; break;
    case A::HashMetadata: kind = B::HashMetadata; break;
    case A::Dependency: kind = B::Dependency; break;
    case A::MetadataAnnotation: kind = B::MetadataAnnotation; break;
    // The kinds without a case are carried over by number. This holds only while both enums give
    // those kinds the same value, so a kind added or moved in one enum needs the same number in
    // the other or a case of its own above.
    default: kind = static_cast<B>(static_cast<std::uint8_t>(member.kind)); break;
  }
}

}  // namespace velmar::sysml_parser
