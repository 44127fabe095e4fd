/*
 * Parses the bodies of declarations by pairing each body's own member rule with shared fallbacks.
 * A body function names its kind, its rule and the general members it admits;
 * `with_general_members` wraps the rule so that a member it refuses, or can only recover, is tried
 * as a membership, then through the package member grammar, and last again behind a leading
 * visibility. Whatever a fallback reads is wrapped in the body's own element type. If the
 * fallbacks fail, the rule's own result stands, so findings come from the body and not from the
 * package grammar. Enumeration bodies use no fallback, and a few bodies reword what recovery
 * records.
 */
#include "velmar/sysml_parser/grammar/bodies.hpp"

#include <string>

#include "grammar/memo.hpp"
#include "grammar/package_dispatch.hpp"
#include "grammar/structure/part_usage_log.hpp"
#include "velmar/sysml_parser/detectors.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"

namespace velmar::sysml_parser {
namespace {

// ---- the package member grammar as the last alternative of a body ----

// What a body admits of the members the package member grammar reads.
enum class GeneralMembers : std::uint8_t {
  All,                  // definitions and usages (the definition body and the bodies built on it)
  AllButFilters,        // ... with element filters (view definition bodies)
  AllWithExposes,       // ... with filters and exposes (view bodies)
  InterfaceMembers,     // no keyword-less or extended usages (interface bodies)
  Definitions,          // definitions, aliases and imports (metadata bodies)
};

// Decides what a metadata body may take from the package member grammar. Besides definitions the
// list holds packages, imports, aliases, dependencies and annotations. A kind that is not listed
// falls to the default and is refused, so a new kind of definition has to be added here to be
// admitted.
bool is_definition_kind(PackageBodyElement::Kind kind) noexcept {
  using PK = PackageBodyElement::Kind;
  switch (kind) {
    case PK::Annotation:
    case PK::Package:
    case PK::LibraryPackage:
    case PK::Import:
    case PK::Alias:
    case PK::Dependency:
    case PK::PartDefinition:
    case PK::PortDefinition:
    case PK::InterfaceDefinition:
    case PK::AttributeDefinition:
    case PK::ActionDefinition:
    case PK::RequirementDefinition:
    case PK::UseCaseDefinition:
    case PK::StateDefinition:
    case PK::ItemDefinition:
    case PK::IndividualDefinition:
    case PK::ConstraintDefinition:
    case PK::CalcDefinition:
    case PK::ViewDefinition:
    case PK::ViewpointDefinition:
    case PK::RenderingDefinition:
    case PK::ConnectionDefinition:
    case PK::MetadataDefinition:
    case PK::MetadataAnnotation:
    case PK::EnumerationDefinition:
    case PK::OccurrenceDefinition:
    case PK::AllocationDefinition:
    case PK::FlowDefinition:
    case PK::CaseDefinition:
    case PK::AnalysisCaseDefinition:
    case PK::VerificationCaseDefinition:
    case PK::GenericDefinition:
    case PK::GeneralDefinition:
    case PK::GeneralType:
    case PK::Namespace:
    case PK::KermlClassifier:
    case PK::KermlTypeDeclaration:
    case PK::KermlRelationship:
      return true;
    default:
      return false;
  }
}

// Whether a body that admits `members` takes the member.
bool admits(GeneralMembers members, const PackageBodyElement& element) noexcept {
  using PK = PackageBodyElement::Kind;
  // Recovered text and diagnostics are refused for all bodies: a member the package grammar could
  // not really read must not replace the result of the body's own rule.
  switch (element.kind) {
    case PK::Recovered:
    case PK::Diagnostic:
      return false;
    case PK::Filter:
      // Filters are taken by two sets, `AllButFilters` and `AllWithExposes`, and exposes by
      // `AllWithExposes` alone. `All` refuses both.
      return members == GeneralMembers::AllButFilters || members == GeneralMembers::AllWithExposes;
    case PK::Expose:
      return members == GeneralMembers::AllWithExposes;
    default:
      break;
  }
  if (members == GeneralMembers::Definitions) {
    // "concern def" shares its node and kind with the concern usage.
    if (const auto* concern = std::get_if<Box<Node<ConcernUsageDecl>>>(&element.value)) {
      // The kind alone cannot answer here, so the node is asked.
      return (*concern)->payload.is_definition;
    }
    return is_definition_kind(element.kind);
  }
  // Accepted before the tests for ends and interface members, which are about usages only.
  if (element.kind == PK::GeneralDefinition) return true;
  // An "end" usage without a kind is an interface end.
  if (const auto* usage = std::get_if<Box<Node<GeneralUsageDecl>>>(&element.value);
      usage != nullptr && is_plain_end_usage((*usage)->payload) && members != GeneralMembers::InterfaceMembers) {
    // Outside interface bodies such a member counts as not admitted, and the result of the body's
    // own rule is used.
    return false;
  }
  if (members == GeneralMembers::InterfaceMembers) {
    // Usages without a kind keyword other than reference, individual and
    // portion usages are not members of an interface body.
    if (element.kind == PK::GenericUsage || element.kind == PK::KermlMember ||
        element.kind == PK::FeatureDirectionMember) {
      return false;
    }
    if (const auto* usage = std::get_if<Box<Node<GeneralUsageDecl>>>(&element.value)) {
      // A reference usage without "ref" and an extended usage are not
      // members of an interface body.
      const GeneralUsageDecl& u = (*usage)->payload;
      // Must come before the test for a missing kind below, which would refuse a plain end because
      // its prefix is not a basic one.
      if (is_plain_end_usage(u)) return true;
      // "end ref": a reference usage with an end prefix.
      if (u.kind == GeneralUsageKind::None && std::holds_alternative<EndUsagePrefixHead>(u.prefix.head) &&
          u.keywords.size() == 1 && u.prefix.metadata.empty()) {
        // Exactly one keyword and no metadata are asked for, so an end with further keywords or
        // with "#" metadata does not slip in as a reference.
        return true;
      }
      if (u.kind == GeneralUsageKind::None) {
        const auto* basic = std::get_if<BasicUsagePrefixHead>(&u.prefix.head);
        const bool occurrence = basic != nullptr && (basic->individual || basic->portion);
        const bool reference = basic != nullptr && basic->reference;
        // An individual or portion usage is admitted even with metadata, a reference usage only
        // without it. When the prefix head is of another sort, `basic` is null, both flags are
        // false and the member is refused.
        return occurrence || (reference && u.prefix.metadata.empty());
      }
    }
  }
  return true;
}

ParseResult<Node<PackageBodyElement>> read_general_member(const ParseInput& input) {
  // A variant member belongs to bodies, not to packages.
  if (peek_keyword_after_prefixes(input, "variant")) {
    // Once "variant" is seen, its rule decides alone: a failure is returned and the package
    // grammar is not asked.
    auto variant = parse_variant_member(input);
    if (!variant.ok()) return variant.failed();
    const ParseInput rest = variant.rest();
    return success(rest, with_span(input, rest,
                                   PackageBodyElement(PackageBodyElement::Kind::Variant,
                                                      Box<Node<VariantMemberDecl>>(variant.take()))));
  }
  // Made fresh for this call and not handed on to the caller.
  MemberRecovery recovery;
  return dispatch_package_member(input, recovery);
}

// The member the package member grammar reads at `start`, when the body
// admits it.
ParseResult<Node<PackageBodyElement>> general_member(const ParseInput& start, GeneralMembers members) {
  // Remembers where the records stood, so that a second reading of the same text can start without
  // those of the first.
  const RecordMark mark = start.context->record_mark();
  auto member = memoized<read_general_member>(start);
  if (member.ok() && admits(members, member.value().payload)) return member;
  // An interface end ("end" with neither "ref" nor metadata, perhaps after
  // "then" and a multiplicity), which the package member grammar reads as
  // another kind of member or refuses ("end" and ":" it refuses hard).
  if (members == GeneralMembers::InterfaceMembers && (!member.is_hard() || starts_with_end_colon(start)) &&
      (peek_keyword_after_prefixes(start, "end") || matches_keyword(start.fragment, "then"))) {
    // The text is about to be read again. Records from the first reading would describe a member
    // that is being thrown away.
    start.context->truncate_records(mark);
    // The second reading counts only if it gives a plain end. Anything else falls through and is
    // refused, even if it parsed.
    if (auto usage = parse_general_usage(start); usage.ok() && is_plain_end_usage(usage.value().payload)) {
      const ParseInput rest = usage.rest();
      return success(rest, with_span(start, rest,
                                     PackageBodyElement(PackageBodyElement::Kind::GeneralUsage,
                                                        Box<Node<GeneralUsageDecl>>(usage.take()))));
    }
  }
  // Two ways to refuse: the package grammar's own failure is passed on, while a member that was
  // read but is not admitted becomes a mismatch at its start.
  if (!member.ok()) return member;
  return mismatch(start, ParseFailureKind::Alternative);
}

// The package member as a member of body `M`.
template <class M>
M general_member_of(Box<Node<PackageBodyElement>> member) {
  // This element holds action body members, so the package member is wrapped twice: first as an
  // action body element, then as a boxed node of that element. The span is copied before the
  // member is moved into the inner element.
  if constexpr (std::is_same_v<M, FirstMergeBodyElement>) {
    const Span span = member->span;
    ActionBodyElement action(ActionBodyElement::Kind::PackageMember, ActionBodyElement::Value(std::move(member)));
    return M(Box<Node<ActionBodyElement>>(Node<ActionBodyElement>{std::move(action), span}));
  } else if constexpr (requires { M::Kind::PackageMember; }) {
    // Element types with a `PackageMember` kind need the kind and the value set together.
    // `decltype(M{}.value)` names the type of the value without spelling it for each body.
    return M(M::Kind::PackageMember, decltype(M{}.value)(std::move(member)));
  } else {
    // Element types without such a kind are told apart by their value alone, so assigning it is
    // enough.
    M element;
    element.value = std::move(member);
    return element;
  }
}

// Whether a body member is text its rule could only recover.
template <class M>
bool is_recovered_member(const M& member) noexcept {
  // Element types that have no recovered alternative answer false, which lets the wrapper below
  // treat all bodies alike.
  if constexpr (requires { std::get_if<Box<RecoveredMember>>(&member.value); }) {
    return std::get_if<Box<RecoveredMember>>(&member.value) != nullptr;
  } else {
    return false;
  }
}

// ---- a visibility before a member whose rule has no room for it ----

template <class T>
struct IsBoxedNode : std::false_type {};
// Matches a boxed node whatever its payload, so that the visitor below can pick out the
// alternatives that have a payload to descend into.
template <class T>
struct IsBoxedNode<Box<Node<T>>> : std::true_type {};

// Declared ahead because the two functions call each other: a member enumeration may hold a node
// that is itself a member enumeration.
template <class X>
bool give_visibility(X& node, const OptionalVisibility& visibility);

// Gives the visibility to the node a member value holds.
template <class V>
bool give_visibility_to_value(V& value, const OptionalVisibility& visibility) {
  // The lambda is compiled for every alternative of the value. The `if constexpr` keeps
  // `held->payload` away from alternatives that are not boxed nodes; those simply have no room for
  // a visibility.
  return std::visit(
      [&](auto& held) -> bool {
        if constexpr (IsBoxedNode<std::decay_t<decltype(held)>>::value) {
          return give_visibility(held->payload, visibility);
        } else {
          return false;
        }
      },
      value);
}

// Puts the visibility in the node's own empty visibility slot, in the slot
// of the node a member enumeration holds, or in the member's own visibility;
// false when the node has no room for it.
template <class X>
bool give_visibility(X& node, const OptionalVisibility& visibility) {
  if constexpr (requires { node.visibility; }) {
    using Slot = std::decay_t<decltype(node.visibility)>;
    if constexpr (std::is_same_v<Slot, OptionalVisibility>) {
      // A slot that is already filled is left alone and reported as no room, so a visibility the
      // node read for itself is not overwritten.
      if (node.visibility.visibility) return false;
      node.visibility = visibility;
      return true;
    } else if constexpr (std::is_same_v<Slot, std::optional<VisibilityKeyword>>) {
      if (node.visibility) return false;
      // Reads through the optional without a test. The visibility passed in must therefore be set,
      // which the only outside caller checks beforehand.
      node.visibility = VisibilityKeyword{*visibility.visibility, visibility.span};
      return true;
    } else {
      return false;
    }
  } else {
    if constexpr (requires { std::visit([](auto&) {}, node.value); }) {
      // The innermost node has the first claim. The member's own `member_visibility` is used only
      // when nothing it holds could take the visibility.
      if (give_visibility_to_value(node.value, visibility)) return true;
    }
    if constexpr (requires { node.member_visibility.visibility; }) {
      if (node.member_visibility.visibility) return false;
      node.member_visibility = visibility;
      return true;
    }
    // No slot was found at any level. The caller then gives up the reading instead of losing the
    // visibility.
    return false;
  }
}

// `rule`, and when it refuses the member (or can only recover it), the
// members the body declares with a keyword, then the package member grammar.
// A member that all of them refuse only for the visibility written before
// it is read after the visibility, which its node keeps.
template <class M, class Rule>
auto with_general_members(Rule rule, GeneralMembers members,
                          std::optional<GeneralMemberships> memberships = std::nullopt) {
  // Each lambda returns one named result on every path, which the compiler
  // then builds in place: a member node is large, and most members leave
  // here as the rule gave them.
  auto own_or_general = [rule, members, memberships](const ParseInput& input) -> ParseResult<Node<M>> {
    // The body's own rule comes first and its result is final unless it failed or only recovered
    // the text. The fallbacks below thus see just the members the rule could not read.
    auto own = rule(input);
    if (own.ok() && !is_recovered_member(own.value().payload)) return own;
    const ParseInput start = skip_whitespace_and_comments(input);
    // Tried only for bodies that name a set of memberships, and only in the SysML dialect. A
    // failure here is dropped and the package grammar gets its turn.
    if (memberships && start.context->dialect() == Dialect::SysML) {
      if (auto member = parse_general_membership(start, *memberships); member.ok()) {
        const ParseInput rest = member.rest();
        // Copied before `take()` empties the result on the next statement.
        const Span span = member.value().span;
        Node<PackageBodyElement> element{
            PackageBodyElement(PackageBodyElement::Kind::GeneralUsage, Box<Node<GeneralUsageDecl>>(member.take())),
            span};
        // The membership is first dressed as a package member of the general usage kind. That way
        // both fallbacks go through `general_member_of`, and the body's element type needs no case
        // of its own for memberships.
        own = success(rest, with_span(start, rest, general_member_of<M>(Box<Node<PackageBodyElement>>(std::move(element)))));
        return own;
      }
    }
    auto general = general_member(start, members);
    // The general failure is discarded and the result of the body's rule is returned, be it a
    // failure or recovered text.
    if (!general.ok()) return own;
    const ParseInput rest = general.rest();
    own = success(rest, with_span(start, rest, general_member_of<M>(Box<Node<PackageBodyElement>>(general.take()))));
    return own;
  };
  // The second layer deals with a visibility that the first could not place. It reads "private",
  // reads the member behind it with the same rule and fallbacks, then puts the visibility into the
  // node. The result of the first reading is kept in `member` and returned whenever a step does
  // not work out.
  return [own_or_general](const ParseInput& input) -> ParseResult<Node<M>> {
    auto member = own_or_general(input);
    if (member.ok() && !is_recovered_member(member.value().payload)) return member;
    // A hard failure is final; reading past the visibility must not turn it into a success.
    if (member.is_hard()) return member;
    const ParseInput start = skip_whitespace_and_comments(input);
    // "public", "private" and "protected" all begin with "p", so one byte spares most failed
    // members the keyword tests.
    if (!start.starts_with('p')) return member;
    auto visibility = parse_optional_visibility(start);
    if (!visibility.value().visibility) return member;
    const ParseInput after = skip_whitespace_and_comments(visibility.rest());
    // A second visibility right after the first is not skipped: "private public x" keeps the
    // failure of the first reading.
    if (parse_optional_visibility(after).value().visibility) return member;
    static const char tag = 0;
    auto inner = memoize_failure(&tag, own_or_general, after);
    if (!inner.ok() || is_recovered_member(inner.value().payload)) return member;
    Node<M> element = inner.take();
    // If the node has no free slot, the member is refused, since accepting it would silently drop
    // the visibility from the tree.
    if (!give_visibility(element.payload, visibility.value())) return member;
    const ParseInput rest = inner.rest();
    // Only the payload is reused. The node is built anew so that its span starts at the visibility
    // and not at the member after it.
    member = success(rest, with_span(start, rest, std::move(element.payload)));
    return member;
  };
}

// The common path for bodies that keep the standard recovery. By default a body admits `All`
// general members and has no memberships. Bodies with a recovery function of their own call
// `parse_body_or_semicolon_of` directly.
template <class M, class MemberRule>
BodyResult<M> body_or_semicolon(const ParseInput& input, BodyKindId kind, MemberRule&& member,
                                GeneralMembers members = GeneralMembers::All,
                                std::optional<GeneralMemberships> memberships = std::nullopt) {
  return parse_body_or_semicolon_of<M>(input, body_kind(kind),
                                       with_general_members<M>(std::forward<MemberRule>(member), members, memberships));
}

// The definition body member rule gives its member without a span; the
// guarded member call makes it a node over the text the rule consumed.
ParseResult<Node<DefinitionBodyElement>> definition_body_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto member = parse_definition_body_element(start);
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  return success(rest, with_span(start, rest, member.take()));
}

// The same wrapping for the metadata definition rule: blanks are skipped first, so the node's span
// opens on the member's first byte.
ParseResult<Node<DefinitionBodyElement>> metadata_definition_body_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto member = parse_metadata_definition_body_element(start);
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  return success(rest, with_span(start, rest, member.take()));
}

// The recovered member of a body that refuses extended usages.
template <class M>
Node<M> recover_refusing_extended_usage(const ParseInput& start, const ParseInput& end, BodyKindId kind,
                                        std::string_view kind_text) {
  // The ordinary recovery runs first and supplies the node and its record. The record is reworded
  // only if the skipped text opens with an extended usage, and otherwise stays as recovery wrote
  // it.
  RecoveredMember recovered = recover_member(start, end, body_kind(kind));
  // Asks whether the rule would accept the text; the parsed usage itself is not used.
  if (probe(parse_extended_usage, start)) {
    RecoveryRecord& record = recovered.payload;
    record.code = std::string(codes::unexpected_keyword_in_scope);
    record.message = "extended usage is not permitted in " + std::string(kind_text);
    record.expected = "valid " + std::string(kind_text) + " member";
    record.hint = "Move this extended usage to a body that admits UsageElement.";
    // The finding is no longer about a metadata form.
    record.category = 0;
  }
  return with_span(start, end, M{Box<RecoveredMember>(std::move(recovered))});
}

}  // namespace

Node<MetadataBodyElement> recover_metadata_body_element(const ParseInput& start, const ParseInput& end) {
  Node<MetadataBodyElement> node =
      recover_refusing_extended_usage<MetadataBodyElement>(start, end, BodyKindId::MetadataStrict, "metadata body");
  // `std::get` cannot throw here, because the helper above builds its element from a recovered
  // member on every path.
  RecoveryRecord& record = std::get<Box<RecoveredMember>>(node.payload.value)->payload;
  // The helper clears the category only when it has reworded the record itself. This also covers a
  // record to which the ordinary recovery had already given the same code.
  if (record.code == codes::unexpected_keyword_in_scope) record.category = 0;
  return node;
}

Node<EnumerationBodyElement> recover_enumeration_body_element(const ParseInput& start, const ParseInput& end) {
  const BodyKind& kind = body_kind(BodyKindId::Enumeration);
  RecoveredMember recovered = recover_member(start, end, kind);
  // An enumeration body holds enumerated values and annotations only: a
  // member that begins with the keyword of another kind of member is out of
  // place, whatever its own form ("action def A { }" has its body).
  if (auto finding = detect_unexpected_keyword_in_scope(start.context->dialect(), start.fragment, kind.member_keywords,
                                                        kind.kind_text);
      finding && finding->code == codes::unexpected_keyword_in_scope) {
    // Only the wording is exchanged; the recovered member around it, with its text, stays. A
    // finding with another code does not get this far and leaves the record as it was.
    RecoveryRecord& record = recovered.payload;
    record.code = std::move(finding->code);
    record.message = std::move(finding->message);
    record.expected = std::move(finding->expected);
    record.hint = std::move(finding->hint);
    record.category = 0;
  }
  return with_span(start, end, EnumerationBodyElement{Box<RecoveredMember>(std::move(recovered))});
}

Node<InterfaceDefinitionBodyElement> recover_interface_definition_body_element(const ParseInput& start,
                                                                               const ParseInput& end) {
  // Matches the filter of this body: `InterfaceMembers` keeps extended usages out, and this
  // recovery then says why the text was refused.
  return recover_refusing_extended_usage<InterfaceDefinitionBodyElement>(start, end, BodyKindId::InterfaceDefinition,
                                                                         "interface definition body");
}

Node<InterfaceUsageBodyElement> recover_interface_usage_body_element(const ParseInput& start, const ParseInput& end) {
  return recover_refusing_extended_usage<InterfaceUsageBodyElement>(start, end, BodyKindId::InterfaceUsage,
                                                                    "interface usage body");
}

BodyResult<ReturnRefBodyElement> parse_return_ref_body(const ParseInput& input) {
  return body_or_semicolon<ReturnRefBodyElement>(input, BodyKindId::ReturnRef, parse_return_ref_body_element);
}

// The `Case` memberships are tried between the body's own rule and the package member grammar.
BodyResult<UseCaseBodyElement> parse_case_body(const ParseInput& input) {
  return body_or_semicolon<UseCaseBodyElement>(input, BodyKindId::UseCase, parse_use_case_body_element,
                                               GeneralMembers::All, GeneralMemberships::Case);
}

BodyResult<RequirementBodyElement> parse_requirement_body(const ParseInput& input) {
  return body_or_semicolon<RequirementBodyElement>(input, BodyKindId::Requirement, parse_requirement_body_element,
                                                   GeneralMembers::All, GeneralMemberships::Requirement);
}

// Shares kind, general members and memberships with the requirement body; only the member rule
// differs. A change to one of the shared settings probably belongs in both.
BodyResult<RequirementBodyElement> parse_framed_concern_body(const ParseInput& input) {
  return body_or_semicolon<RequirementBodyElement>(input, BodyKindId::Requirement, parse_framed_concern_body_element,
                                                   GeneralMembers::All, GeneralMemberships::Requirement);
}

BodyResult<ViewBodyElement> parse_view_body(const ParseInput& input) {
  return body_or_semicolon<ViewBodyElement>(input, BodyKindId::View, parse_view_body_element,
                                            GeneralMembers::AllWithExposes, GeneralMemberships::View);
}

BodyResult<CalcBodyElement> parse_calc_body(const ParseInput& input) {
  // Differs from `parse_calc_body_b` only in the flag given to the member rule. The lambda is
  // needed because the wrapper calls a rule with the input alone.
  return body_or_semicolon<CalcBodyElement>(
      input, BodyKindId::Calc, [](const ParseInput& in) { return parse_calc_body_element(in, false); },
      GeneralMembers::All, GeneralMemberships::Calculation);
}

BodyResult<CalcBodyElement> parse_calc_body_b(const ParseInput& input) {
  return body_or_semicolon<CalcBodyElement>(
      input, BodyKindId::Calc, [](const ParseInput& in) { return parse_calc_body_element(in, true); },
      GeneralMembers::All, GeneralMemberships::Calculation);
}

ParseResult<Node<CalcBodyElement>> parse_calc_body_member(const ParseInput& input) {
  // Built on the first call and kept. That works because the wrapped rule holds only the member
  // rule and its settings, nothing that belongs to one parse. It reads a single member, for
  // callers that are not reading a whole body.
  static const auto member = with_general_members<CalcBodyElement>(
      parse_calc_action_body_element, GeneralMembers::All, GeneralMemberships::Calculation);
  return member(input);
}

BodyResult<CalcBodyElement> parse_calc_action_body(const ParseInput& input) {
  return body_or_semicolon<CalcBodyElement>(input, BodyKindId::Calc, parse_calc_action_body_element,
                                            GeneralMembers::All, GeneralMemberships::Calculation);
}

// `AllButFilters` admits element filters but no exposes, which only the view body takes.
BodyResult<ViewDefinitionBodyElement> parse_view_definition_body(const ParseInput& input) {
  return body_or_semicolon<ViewDefinitionBodyElement>(input, BodyKindId::ViewDefinition,
                                                      parse_view_definition_body_element,
                                                      GeneralMembers::AllButFilters, GeneralMemberships::View);
}

// No memberships are named, so a member the rule refuses goes straight to the package member
// grammar.
BodyResult<RenderingDefinitionBodyElement> parse_rendering_definition_body(const ParseInput& input) {
  return body_or_semicolon<RenderingDefinitionBodyElement>(input, BodyKindId::RenderingDefinition,
                                                           parse_rendering_definition_body_element);
}

// A constraint body shares the memberships of calculations. Its counterpart for requirements below
// has a set of its own and a separate member rule, but the same body kind.
BodyResult<ConstraintBodyElement> parse_constraint_body(const ParseInput& input) {
  return body_or_semicolon<ConstraintBodyElement>(input, BodyKindId::Constraint, parse_constraint_body_element,
                                                  GeneralMembers::All, GeneralMemberships::Calculation);
}

BodyResult<ConstraintBodyElement> parse_requirement_constraint_body(const ParseInput& input) {
  return body_or_semicolon<ConstraintBodyElement>(input, BodyKindId::Constraint,
                                                  parse_requirement_constraint_body_element, GeneralMembers::All,
                                                  GeneralMemberships::RequirementConstraint);
}

BodyResult<RenderingUsageBodyElement> parse_rendering_usage_body(const ParseInput& input) {
  return body_or_semicolon<RenderingUsageBodyElement>(input, BodyKindId::RenderingUsage,
                                                      parse_rendering_usage_body_element);
}

BodyResult<StateBodyElement> parse_state_body(const ParseInput& input) {
  return body_or_semicolon<StateBodyElement>(input, BodyKindId::State, parse_state_body_element);
}

BodyResult<ActionBodyElement> parse_action_body(const ParseInput& input) {
  // Calls the brace body parser directly, where `parse_action_body_or_semicolon` goes through
  // `body_or_semicolon`. Rule and admitted members are the same in both.
  return parse_guarded_brace_body<ActionBodyElement>(
      input, body_kind(BodyKindId::Action),
      with_general_members<ActionBodyElement>(parse_action_body_element, GeneralMembers::All));
}

BodyResult<ActionBodyElement> parse_action_body_or_semicolon(const ParseInput& input) {
  return body_or_semicolon<ActionBodyElement>(input, BodyKindId::Action, parse_action_body_element);
}

BodyResult<FirstMergeBodyElement> parse_first_merge_body(const ParseInput& input) {
  // General members reach this body wrapped twice, by the first branch of `general_member_of`.
  return body_or_semicolon<FirstMergeBodyElement>(input, BodyKindId::FirstMerge, parse_first_merge_body_element);
}

BodyResult<ActionBodyElementB> parse_action_body_b(const ParseInput& input) {
  return body_or_semicolon<ActionBodyElementB>(input, BodyKindId::Action, parse_action_body_element_b);
}

BodyResult<PortBodyElement> parse_port_body(const ParseInput& input) {
  return body_or_semicolon<PortBodyElement>(input, BodyKindId::Port, parse_port_body_element);
}

BodyResult<PartDefinitionBodyElement> parse_part_definition_body(const ParseInput& input) {
  return body_or_semicolon<PartDefinitionBodyElement>(input, BodyKindId::PartDefinition,
                                                      parse_part_definition_body_element);
}

BodyResult<PortDefinitionBodyElement> parse_port_definition_body(const ParseInput& input) {
  return body_or_semicolon<PortDefinitionBodyElement>(input, BodyKindId::PortDefinition,
                                                      parse_port_definition_body_element);
}

BodyResult<MetadataBodyElement> parse_metadata_body(const ParseInput& input) {
  return parse_body_or_semicolon_of<MetadataBodyElement>(
      input, body_kind(BodyKindId::MetadataStrict),
      with_general_members<MetadataBodyElement>(parse_metadata_body_element, GeneralMembers::Definitions),
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        // The body kind passed in is not used, because the recovery function looks up its own.
        return recover_metadata_body_element(start, end);
      });
}

BodyResult<AttributeBodyElement> parse_metadata_body_b(const ParseInput& input) {
  // Also limited to definitions, but the members are attribute body elements and the standard
  // recovery applies.
  return body_or_semicolon<AttributeBodyElement>(input, BodyKindId::MetadataSecond, parse_metadata_body_element_b,
                                                 GeneralMembers::Definitions);
}

// The attribute definitions, usages and keyword-less features all end by calling this, and its
// members can be such declarations again, so nested bodies recurse through here.
BodyResult<AttributeBodyElement> parse_attribute_body(const ParseInput& input) {
  return body_or_semicolon<AttributeBodyElement>(input, BodyKindId::Attribute, parse_attribute_body_element);
}

BodyResult<PartUsageBodyElement> parse_ref_usage_body(const ParseInput& input) {
  // Uses the member rule of part usage bodies under a kind of its own, and without their logging.
  return body_or_semicolon<PartUsageBodyElement>(input, BodyKindId::RefUsage, parse_part_usage_body_element);
}

BodyResult<PartUsageBodyElement> parse_part_usage_body(const ParseInput& input) {
  // Blanks are skipped before logging, so the start and a failure are logged at the same position,
  // the first byte of the body.
  const ParseInput at = skip_whitespace_and_comments(input);
  structure::log_part_usage_body_start(at);
  auto body = body_or_semicolon<PartUsageBodyElement>(at, BodyKindId::PartUsage, parse_part_usage_body_element);
  if (!body.ok()) {
    structure::log_part_usage_body_failed(at);
  } else if (body.value().is_braced()) {
    // Only a braced body logs its member count. One that is just ";" leaves nothing after the
    // start entry.
    structure::log_part_usage_body_braced(body.value().members.size());
  }
  return body;
}

// The kind comes from the caller, so several declarations can share the definition body members
// and still be told apart by the body parser.
BodyResult<DefinitionBodyElement> parse_body_or_semicolon(const ParseInput& input, BodyKindId kind) {
  return body_or_semicolon<DefinitionBodyElement>(input, kind, definition_body_member);
}

BodyResult<DefinitionBodyElement> parse_metadata_definition_body(const ParseInput& input) {
  return body_or_semicolon<DefinitionBodyElement>(input, BodyKindId::Definition, metadata_definition_body_member);
}

BodyResult<DefinitionBodyElement> parse_occurrence_body(const ParseInput& input) {
  // The brace must stand exactly at `input`: blanks are not skipped, and ";" is a mismatch. A
  // caller has to step over blanks first and deal with a missing body itself.
  if (!input.starts_with('{')) return mismatch(input, ParseFailureKind::Literal);
  return parse_brace_body<DefinitionBodyElement>(
      input, body_kind(BodyKindId::Occurrence),
      with_general_members<DefinitionBodyElement>(definition_body_member, GeneralMembers::All));
}

BodyResult<EnumerationBodyElement> parse_enumeration_body(const ParseInput& input) {
  // An enumeration body admits annotations and enumerated values only.
  return parse_body_or_semicolon_of<EnumerationBodyElement>(
      input, body_kind(BodyKindId::Enumeration), parse_enumeration_body_element,
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        // The rule is passed without `with_general_members`, so a definition or usage is not
        // picked up by the package grammar. It comes here instead, where the recovery can name the
        // keyword that is out of place.
        return recover_enumeration_body_element(start, end);
      });
}

BodyResult<InterfaceDefinitionBodyElement> parse_interface_definition_body(const ParseInput& input) {
  return parse_body_or_semicolon_of<InterfaceDefinitionBodyElement>(
      input, body_kind(BodyKindId::InterfaceDefinition),
      with_general_members<InterfaceDefinitionBodyElement>(parse_interface_definition_body_element,
                                                           GeneralMembers::InterfaceMembers),
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        return recover_interface_definition_body_element(start, end);
      });
}

BodyResult<ConnectionDefinitionBodyElement> parse_connection_definition_body(const ParseInput& input) {
  return body_or_semicolon<ConnectionDefinitionBodyElement>(input, BodyKindId::ConnectionDefinition,
                                                            parse_connection_definition_body_element);
}

BodyResult<InterfaceUsageBodyElement> parse_interface_usage_body(const ParseInput& input) {
  return parse_body_or_semicolon_of<InterfaceUsageBodyElement>(
      input, body_kind(BodyKindId::InterfaceUsage),
      with_general_members<InterfaceUsageBodyElement>(parse_interface_usage_body_element,
                                                      GeneralMembers::InterfaceMembers),
      [](const ParseInput& start, const ParseInput& end, const BodyKind&) {
        // The same set-up as for interface definitions, with its own member rule and its own name
        // in the message.
        return recover_interface_usage_body_element(start, end);
      });
}

}  // namespace velmar::sysml_parser
