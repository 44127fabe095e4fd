// Variant members.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/package_members.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using Usage = VariantMemberDecl::Usage;

// Whether a member the package member grammar reads is a usage (what a
// variant member may hold).
bool is_variant_usage_kind(PackageBodyElement::Kind kind) noexcept {
  using PK = PackageBodyElement::Kind;
  // This is a list of what is admitted: a kind that is not named falls to the default and is
  // refused, so a newly added usage kind must be listed here before a variant can hold it.
  switch (kind) {
    case PK::AttributeUsage:
    case PK::ItemUsage:
    case PK::PartUsage:
    case PK::PortUsage:
    case PK::ConnectionUsage:
    case PK::InterfaceUsage:
    case PK::ReferenceUsage:
    case PK::EnumerationUsage:
    case PK::OccurrenceUsage:
    case PK::AllocationUsage:
    case PK::FlowUsage:
    case PK::ActionUsage:
    case PK::StateUsage:
    case PK::CalcUsage:
    case PK::ConstraintUsage:
    case PK::RequirementUsage:
    case PK::Concern:
    case PK::CaseUsage:
    case PK::AnalysisCaseUsage:
    case PK::VerificationCaseUsage:
    case PK::UseCaseUsage:
    case PK::ViewUsage:
    case PK::ViewpointUsage:
    case PK::RenderingUsage:
    case PK::SatisfyRequirement:
    case PK::AssertConstraint:
    case PK::PerformAction:
    case PK::ExhibitState:
    case PK::IncludeUseCase:
    case PK::Connect:
    case PK::PackageBinding:
    case PK::FirstSuccession:
    case PK::GenericUsage:
    case PK::GeneralUsage:
      return true;
    default:
      return false;
  }
}

// A usage of `kind` read by `result`; none when it failed.
template <class T>
std::optional<std::pair<ParseInput, Usage>> usage_of(ParseResult<Node<T>> result, VariantUsageKind kind) {
  // Hard failures are treated like mismatches here, so a broken attempt at one kind does not keep
  // admitted_usage from trying the next.
  if (!result.ok()) return std::nullopt;
  // The end position is read before take() moves the node out of the result.
  const ParseInput rest = result.rest();
  return std::pair{rest, Usage{kind, StructureMemberValue(Box<Node<T>>(result.take()))}};
}

// Runs a rule only when the keyword is found after any prefixes, and otherwise answers with a
// mismatch without running it. The return type is taken from the rolled-back rule, so one template
// serves rules with different node types.
template <auto Rule>
auto gated_usage(const ParseInput& input, std::string_view keyword) -> decltype(rolled_back<Rule>(input)) {
  if (!peek_keyword_after_prefixes(input, keyword)) return mismatch(input, ParseFailureKind::Literal);
  return rolled_back<Rule>(input);
}

// The admitted usages in their order; the first that parses wins.
std::optional<std::pair<ParseInput, Usage>> admitted_usage(const ParseInput& in) {
  using VK = VariantUsageKind;
  // Parts are tried first, but only behind their keyword; other text goes straight on to the
  // attribute rule.
  if (peek_keyword_after_prefixes(in, "part")) {
    if (auto u = usage_of(part_usage_with_rollback(in), VK::Part)) return u;
  }
  if (auto u = usage_of(rolled_back<attribute_usage_as_member>(in), VK::Attribute)) return u;
  if (auto u = usage_of(rolled_back<parse_item_usage>(in), VK::Item)) return u;
  if (auto u = usage_of(try_port_usage(in), VK::Port)) return u;
  if (auto u = usage_of(rolled_back<requirement_usage_as_member>(in), VK::Requirement)) return u;
  auto perform_action = try_action_usage_member(in);
  // Must be recorded before the next line, which moves the result away. It separates "not this
  // form" from "this form, but broken".
  const bool perform_action_mismatched = perform_action.is_mismatch();
  if (auto u = usage_of(std::move(perform_action), VK::PerformAction)) return u;
  // The second reader of performed actions runs only after a plain mismatch. After a hard failure
  // it is skipped and the search goes on with the action rule. Both readers file their result
  // under the same kind.
  if (perform_action_mismatched) {
    if (auto u = usage_of(try_perform_action_member(in), VK::PerformAction)) return u;
  }
  if (auto u = usage_of(rolled_back<parse_action_usage>(in), VK::Action)) return u;
  if (auto u = usage_of(rolled_back<parse_case_usage>(in), VK::Case)) return u;
  if (auto u = usage_of(gated_usage<parse_analysis_case_usage>(in, "analysis"), VK::AnalysisCase)) return u;
  if (auto u = usage_of(rolled_back<parse_verification_case_usage>(in), VK::VerificationCase)) return u;
  if (auto u = usage_of(rolled_back<use_case_usage_as_member>(in), VK::UseCase)) return u;
  if (auto u = usage_of(rolled_back<parse_state_usage>(in), VK::State)) return u;
  if (auto u = usage_of(gated_usage<parse_calc_usage>(in, "calc"), VK::Calc)) return u;
  if (auto u = usage_of(gated_usage<parse_constraint_usage>(in, "constraint"), VK::Constraint)) return u;
  // A usage with prefix metadata before its kind word ("# M port p;"),
  // which the package member grammar reads as two members.
  if (skip_whitespace_and_comments(in).starts_with('#')) {
    if (auto general = rolled_back<parse_general_usage>(in); general.ok()) {
      const ParseInput rest = general.rest();
      // Copied first, because the general usage is moved into the element built below.
      const Span span = general.value().span;
      // The usage is wrapped as a package body element so that kind Other holds the same node type
      // here as in the fallback below; code that reads an Other member can rely on that.
      Node<PackageBodyElement> element{
          PackageBodyElement(PackageBodyElement::Kind::GeneralUsage, Box<Node<GeneralUsageDecl>>(general.take())), span};
      return std::pair{rest, Usage{VK::Other, StructureMemberValue(Box<Node<PackageBodyElement>>(std::move(element)))}};
    }
  }
  // Every other usage, in the forms the notation's grammar admits.
  auto other = parse_package_body_element(in);
  // The package grammar reads more than usages, so its result is filtered by kind. A member of a
  // kind that is not listed is discarded, and the caller goes on to read the text as a reference.
  if (other.ok() && is_variant_usage_kind(other.value().payload.kind)) {
    const ParseInput rest = other.rest();
    return std::pair{rest, Usage{VK::Other, StructureMemberValue(Box<Node<PackageBodyElement>>(other.take()))}};
  }
  return std::nullopt;
}

// After "variant" there are two forms: a complete usage, or a reference made of a dotted name, a
// specialization part and a body. The usage form is tried first, and the reference form is read
// only when no usage was admitted.
ParseResult<Node<VariantMemberDecl>> read_variant_member(const ParseInput& input) {
  VariantMemberDecl variant;
  auto visibility = parse_optional_visibility(input);
  variant.visibility = visibility.value();
  auto keyword = structure::word_then_blanks(visibility.rest(), "variant");
  if (!keyword.ok()) return keyword.failed();
  const ParseInput after = keyword.rest();
  // The pair holds the position where the usage ended and the usage itself. When it is empty,
  // `after` is unchanged, so the reference form starts from the same place right behind the
  // keyword.
  if (auto usage = admitted_usage(after)) {
    variant.member = std::move(usage->second);
    const ParseInput rest = usage->first;
    return success(rest, with_span(input, rest, std::move(variant)));
  }
  // From here on failures are returned as they are, since no other form is left to try. In
  // "variant a.b;" the name is "a.b" and the ";" is left to the body step.
  auto name = parse_dotted_qualified_name(after);
  if (!name.ok()) return name.failed();
  auto specialization = parse_feature_specialization_part(name.rest());
  if (!specialization.ok()) return specialization.failed();
  // References share the body grammar of part usages, and the step is required: a name that is not
  // followed by such a body fails the member.
  auto body = parse_part_usage_body(specialization.rest());
  if (!body.ok()) return body.failed();
  variant.member = VariantMemberDecl::Reference{name.value(), specialization.take(), body.take()};
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(variant)));
}

}  // namespace

ParseResult<Node<VariantMemberDecl>> parse_variant_member(const ParseInput& input) {
  return read_variant_member(input);
}

// The gated entry: it looks for "variant" behind any prefixes before doing real work. Leading
// blanks are skipped before the remembered rule is called, so calls that differ just in leading
// blanks reach the rule at the same position.
ParseResult<Node<VariantMemberDecl>> try_variant_member(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "variant")) return mismatch(input, ParseFailureKind::Literal);
  return structure::remembered<parse_variant_member>(skip_whitespace_and_comments(input));
}

}  // namespace velmar::sysml_parser
