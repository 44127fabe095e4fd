// The members of definition bodies (flow, occurrence and allocation
// definitions, flow usages, ...) and of occurrence bodies.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::as_annotation;
using structure::as_member;
using structure::settled;
using DefBodyMember = DefinitionBodyElement;
using DefBodyMemberKind = DefBodyMember::Kind;
using DefBodyMemberResult = ParseResult<Node<DefBodyMember>>;

// This and the three templates below fix the element type, so the dispatcher names just a rule, a
// start and a kind. `auto Rule` accepts functions with different result types, which the shared
// helpers turn into one kind of member.
template <auto Rule>
DefBodyMemberResult alternative(const ParseInput& start, DefBodyMemberKind kind) {
  return structure::alternative<DefBodyMember, Rule>(start, kind);
}

template <auto Rule>
DefBodyMemberResult remembered_alternative(const ParseInput& start, DefBodyMemberKind kind) {
  return structure::remembered_alternative<DefBodyMember, Rule>(start, kind);
}

// `gate` is computed by the caller before the call, so the keyword test runs even though the rule
// may not.
template <auto Rule>
DefBodyMemberResult alternative_when(bool gate, const ParseInput& start, DefBodyMemberKind kind) {
  return structure::alternative_when<DefBodyMember, Rule>(gate, start, kind);
}

template <auto Rule>
DefBodyMemberResult retried_alternative(bool keyword_ahead, const ParseInput& start, DefBodyMemberKind kind) {
  return structure::retried_alternative<DefBodyMember, Rule>(keyword_ahead, start, kind);
}

// Stage 3: the usages a member starting with a usage prefix may be.
DefBodyMemberResult def_body_prefixed_usage(const ParseInput& start) {
  // Returns early on success alone. Any failure, even a hard one, falls through to the next usage
  // and at last to the part usage, so the order of the tests decides which rule wins.
  if (peek_keyword_after_prefixes(start, "connection")) {
    if (auto r = as_member<DefBodyMember>(start, try_connection_usage(start), DefBodyMemberKind::ConnectionUsage); r.ok()) return r;
  }
  if (structure::occurrence_keyword_ahead(start)) {
    if (auto r = remembered_alternative<occurrence_usage_as_member>(start, DefBodyMemberKind::OccurrenceUsage); r.ok()) return r;
  }
  if (peek_keyword_after_prefixes(start, "satisfy")) {
    if (auto r = remembered_alternative<parse_satisfy_requirement>(start, DefBodyMemberKind::SatisfyRequirement); r.ok()) return r;
  }
  if (peek_keyword_after_prefixes(start, "item")) {
    if (auto r = remembered_alternative<parse_item_usage>(start, DefBodyMemberKind::ItemUsage); r.ok()) return r;
  }
  // The last choice has no keyword test here. Its result is returned as it is, so its failure
  // becomes the failure of this stage.
  return as_member<DefBodyMember>(start, try_part_usage(start), DefBodyMemberKind::PartUsage);
}

DefBodyMemberResult dispatch_definition_member(const ParseInput& input) {
  // Tries the rules from top to bottom, and the first accepted result wins, so moving a line can
  // change how a member is read. The first stages go on after any failure because they test ok();
  // from the annotations on, structure::settled decides whether to stop.
  const ParseInput start = skip_whitespace_and_comments(input);
  // The definition is tried before the usage, and both start again from `start`.
  if (structure::may_be_extended_member(start)) {
    if (auto r = alternative<parse_extended_definition>(start, DefBodyMemberKind::GenericDefinition); r.ok()) return r;
    if (auto r = alternative<parse_extended_usage>(start, DefBodyMemberKind::GenericUsage); r.ok()) return r;
  }
  // A failure in this stage is dropped. Connection, occurrence, satisfy, item and part usages have
  // further alternatives below, where settled() judges the result.
  if (starts_with_usage_prefix(start)) {
    if (auto r = def_body_prefixed_usage(start); r.ok()) return r;
  }
  if (auto r = as_annotation<DefBodyMember>(start, parse_annotating_member(start), DefBodyMemberKind::Annotation); settled(r)) return r;
  if (auto r = as_member<DefBodyMember>(start, parse_hash_metadata_member(start), DefBodyMemberKind::HashMember); settled(r)) return r;
  // Tried after the full hash member, as a fallback for the prefix alone. Both give the kind
  // HashMember.
  if (auto r = as_member<DefBodyMember>(start, parse_hash_prefix_keyword(start), DefBodyMemberKind::HashMember); settled(r)) return r;
  if (auto r = as_member<DefBodyMember>(start, try_assert_constraint_member(start), DefBodyMemberKind::AssertConstraint); settled(r)) {
    return r;
  }
  if (auto r = alternative<attribute_usage_as_member>(start, DefBodyMemberKind::AttributeUsage); settled(r)) return r;
  // Shares its kind with the attribute usage above, so the kind does not tell which of the two
  // rules read the member.
  if (auto r = alternative<parse_visible_feature_member>(start, DefBodyMemberKind::AttributeUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_flow_usage>(structure::flow_keyword_ahead(start), start, DefBodyMemberKind::FlowUsage);
      settled(r)) {
    return r;
  }
  if (auto r = alternative_when<parse_binding_connector>(structure::binding_keyword_first(start), start,
                                                         DefBodyMemberKind::BindingConnector);
      settled(r)) {
    return r;
  }
  if (auto r = alternative<try_succession_usage_member>(start, DefBodyMemberKind::SuccessionUsage); settled(r)) return r;
  // The same rule and keyword test as in def_body_prefixed_usage. That stage runs only for members
  // that start with a usage prefix and hides its failures; this one covers the others too.
  if (peek_keyword_after_prefixes(start, "satisfy")) {
    if (auto r = remembered_alternative<parse_satisfy_requirement>(start, DefBodyMemberKind::SatisfyRequirement); settled(r)) return r;
  }
  if (auto r = as_member<DefBodyMember>(start, try_port_usage_member(start), DefBodyMemberKind::PortUsage); settled(r)) return r;
  // Unlike the peeks past prefixes, this test wants "end" as the very first word, which agrees
  // with read_end_feature: it reads no visibility before the keyword. "allocate" below is tested
  // in the same way.
  if (auto r = alternative_when<parse_end_feature_member>(matches_keyword(start.fragment, "end"), start, DefBodyMemberKind::EndFeature);
      settled(r)) {
    return r;
  }
  if (auto r = alternative_when<parse_allocate_to_member>(matches_keyword(start.fragment, "allocate"), start,
                                                          DefBodyMemberKind::AllocateMember);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<DefBodyMember>(start, try_part_usage_member(start), DefBodyMemberKind::PartUsage); settled(r)) return r;
  // The keyword test is handed over as an argument, and structure::retried_alternative decides
  // what to do with it. Members with a usage prefix may already have tried this rule above.
  if (auto r = retried_alternative<parse_item_usage>(peek_keyword_after_prefixes(start, "item"), start, DefBodyMemberKind::ItemUsage);
      settled(r)) {
    return r;
  }
  if (auto r = retried_alternative<occurrence_usage_as_member>(structure::occurrence_keyword_ahead(start), start,
                                                               DefBodyMemberKind::OccurrenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = as_member<DefBodyMember>(start, try_exhibit_state_usage_member(start), DefBodyMemberKind::ExhibitState); settled(r)) {
    return r;
  }
  if (auto r = as_member<DefBodyMember>(start, try_connection_usage_member(start), DefBodyMemberKind::ConnectionUsage); settled(r)) {
    return r;
  }
  if (auto r = as_member<DefBodyMember>(start, try_action_usage_member(start), DefBodyMemberKind::ActionUsage); settled(r)) return r;
  // Perform actions are stored under the kind ActionUsage, like the action usages tried just
  // before.
  if (auto r = as_member<DefBodyMember>(start, try_perform_action_member(start), DefBodyMemberKind::ActionUsage); settled(r)) return r;
  if (auto r = alternative_when<parse_reference_usage>(peek_keyword_after_prefixes(start, "ref"), start,
                                                       DefBodyMemberKind::ReferenceUsage);
      settled(r)) {
    return r;
  }
  // Stands last because no keyword is tested for it here; placed higher, it could take members
  // meant for a rule above.
  if (auto r = alternative<parse_feature_member_b>(start, DefBodyMemberKind::FeatureMember); settled(r)) return r;
  // Reported at `start` in place of the separate failures, since no single rule can be said to
  // have been meant.
  return mismatch(start, ParseFailureKind::Alternative);
}

}  // namespace

// The dispatcher yields a node, but callers get the bare element: the payload is moved out and the
// span of the node is not passed on.
ParseResult<DefinitionBodyElement> parse_definition_body_element(const ParseInput& input) {
  auto member = structure::remembered<dispatch_definition_member>(input);
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  return success(rest, std::move(member.value().payload));
}

ParseResult<DefinitionBodyElement> parse_metadata_definition_body_element(const ParseInput& input) {
  // The features a metadata definition redefines or subsets belong to its
  // metaclass (":>> baseType = ...;", ":> annotatedElement : T;"). They are
  // the keyword-less feature members of metadata bodies, which declare no
  // name of their own, not attribute usages named after their first target
  // (two such members subsetting one feature would clash by name).
  const ParseInput start = skip_whitespace_and_comments(input);
  // A written visibility is what opens the special path: `private :> a : T;` is tested below,
  // while `:> a : T;` goes straight to parse_definition_body_element.
  auto visibility = parse_visibility_keyword(start);
  if (visibility.ok()) {
    const ParseInput at = skip_whitespace_and_comments(visibility.rest());
    // Testing for ":>" covers ":>>" as well, since the longer symbol begins with the shorter one.
    if (at.starts_with(":>") || matches_keyword(at.fragment, "redefines")) {
      // The rule starts again at `start`, before the visibility, so the visibility read above
      // serves only as a look ahead.
      if (auto r = alternative<feature_direction_as_member>(start, DefBodyMemberKind::FeatureMember); r.ok()) {
        const ParseInput rest = r.rest();
        return success(rest, std::move(r.value().payload));
      }
    }
  }
  // Also reached when the feature rule has failed. It begins at `input`, so nothing read above is
  // carried over.
  return parse_definition_body_element(input);
}

}  // namespace velmar::sysml_parser
