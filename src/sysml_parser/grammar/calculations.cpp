// Calc definitions and usages and the members of calc bodies.

#include "velmar/sysml_parser/grammar/calculations.hpp"

#include <array>

#include "grammar/calc_members.hpp"
#include "grammar/memo.hpp"
#include "grammar/element.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "keyword_list.hpp"

namespace velmar::sysml_parser {
namespace {

using CalcMember = CalcBodyElement;
using CalcMemberKind = CalcBodyElement::Kind;
using CalcMemberResult = ParseResult<Node<CalcBodyElement>>;

constexpr std::array<std::string_view, 13> kerml_relationship_words = {
    "specialization", "subclassifier", "subtype",  "subset",    "redefinition", "typing",   "conjugation",
    "conjugate",      "disjoining",    "disjoint", "inverting", "inverse",      "featuring"};
constexpr detail::KeywordList kerml_relationship_list{kerml_relationship_words};

constexpr std::array<std::string_view, 9> kerml_feature_words = {"member",  "derived", "composite", "portion", "var",
                                                                 "feature", "step",    "bool",      "expr"};
constexpr detail::KeywordList kerml_feature_list{kerml_feature_words};

// The classifier keywords tested before the KerML feature words ("bool" is
// a feature kind and is left to them).
constexpr std::array<std::string_view, 12> leading_classifier_words = {
    "struct",   "association", "assoc",        "behavior", "function",   "interaction",
    "datatype", "predicate",   "multiplicity", "type",     "classifier", "class"};
constexpr detail::KeywordList leading_classifier_list{leading_classifier_words};

constexpr std::array<std::string_view, 12> kerml_classifier_words = {
    "struct",     "datatype", "metaclass", "assoc",     "association", "class",
    "classifier", "function", "behavior",  "predicate", "interaction", "multiplicity"};
constexpr detail::KeywordList kerml_classifier_list{kerml_classifier_words};

constexpr std::array<std::string_view, 10> usage_prefix_words = {
    "abstract", "constant", "derived", "in", "individual", "inout", "out", "snapshot", "timeslice", "variation"};
constexpr detail::KeywordList calc_usage_prefix_list{usage_prefix_words};

// The text after an optional visibility (T of the dispatchers).
ParseInput after_visibility(const ParseInput& at) { return parse_optional_visibility(at).rest(); }

// Whether `word` followed by one or more blanks starts here.
bool starts_with_word_then_blank(std::string_view t, std::string_view word) noexcept {
  return t.starts_with(word) && t.size() > word.size() && is_blank(static_cast<unsigned char>(t[word.size()]));
}

CalcMemberResult calc_annotation_member(const ParseInput& start, ParseResult<AnnotatingMember> annotation) {
  if (!annotation.ok()) return annotation.failed();
  const ParseInput rest = annotation.rest();
  return success(rest, with_span(start, rest, CalcMember(annotation.take())));
}

CalcMemberResult metadata_usage_member(const ParseInput& start, ParseResult<Node<MetadataUsageDecl>> usage) {
  if (!usage.ok()) return usage.failed();
  AnnotatingMember member{.kind = AnnotatingMember::Kind::MetadataUsage,
                          .value = Box<Node<MetadataUsageDecl>>(usage.take())};
  return success(usage.rest(), with_span(start, usage.rest(), CalcMember(std::move(member))));
}

// The step of the dispatcher for "package", "library" and "standard".
CalcMemberResult nested_package_member(const ParseInput& start) {
  auto nested = try_nested_package_declaration(start);
  if (!nested.ok()) return nested.failed();
  const ParseInput rest = nested.rest();
  if (auto* package = std::get_if<Node<PackageDecl>>(&nested.value().declaration)) {
    return success(rest, with_span(start, rest, CalcMember(CalcMemberKind::Package, Box<Node<PackageDecl>>(std::move(*package)))));
  }
  auto& library = std::get<Node<LibraryPackageDecl>>(nested.value().declaration);
  return success(
      rest, with_span(start, rest, CalcMember(CalcMemberKind::LibraryPackage, Box<Node<LibraryPackageDecl>>(std::move(library)))));
}

CalcMemberResult calc_member(const ParseInput& s, bool result);

// Whether a KerML feature element follows "return" as a member of its own.
bool is_kerml_feature_element(CalcMemberKind kind) noexcept {
  switch (kind) {
    case CalcMemberKind::KermlFeature:
    case CalcMemberKind::Invariant:
    case CalcMemberKind::Connector:
    case CalcMemberKind::Binding:
    case CalcMemberKind::Succession:
    case CalcMemberKind::Flow:
      return true;
    default:
      return false;
  }
}

// Whether a member read by the package member grammar is a KerML feature.
bool is_kerml_feature_kind(PackageBodyElement::Kind kind) noexcept {
  using PK = PackageBodyElement::Kind;
  return kind == PK::KermlMember || kind == PK::KermlInvariant || kind == PK::KermlSuccession ||
         kind == PK::KermlConnector || kind == PK::GeneralFeature || kind == PK::FlowUsage;
}

// A declaration the package member grammar also reads, as a member of a
// calc body.
template <class Decl>
CalcMemberResult package_element_member(const ParseInput& at, ParseResult<Node<Decl>> declaration,
                                        PackageBodyElement::Kind kind) {
  if (!declaration.ok()) return declaration.failed();
  const ParseInput rest = declaration.rest();
  const Span span = declaration.value().span;
  Node<PackageBodyElement> element{PackageBodyElement(kind, Box<Node<Decl>>(declaration.take())), span};
  return success(rest, with_span(at, rest, CalcMember(CalcMemberKind::PackageMember,
                                                      Box<Node<PackageBodyElement>>(std::move(element)))));
}

// A feature of the general KerML grammar as a member of a calc body.
CalcMemberResult general_feature_member(const ParseInput& at) {
  return package_element_member(at, attempt_with_rollback(parse_general_feature, at),
                                PackageBodyElement::Kind::GeneralFeature);
}

// Whether "#" and one metadata reference are followed by "{".
bool hash_reference_then_brace(const ParseInput& s) {
  return with_records_restored(
      [](const ParseInput& in) {
        auto reference = parse_metadata_type_reference(in);
        return reference.ok() && skip_whitespace_and_comments(reference.rest()).starts_with('{');
      },
      s);
}

// KerML [visibility] "return" and a feature element other than a result
// parameter ("return expr e { 1 }", "private return step s;",
// "return composite <c> default = 1;"). The member keeps the "return"
// keyword; the visibility becomes the element's, or the member's when the
// element's node has no room for it.
CalcMemberResult kerml_return_element(const ParseInput& start) {
  auto visibility = parse_optional_visibility(start);
  auto keyword = parse_symbol(skip_whitespace_and_comments(visibility.rest()), "return");
  if (!keyword.ok()) return keyword.failed();
  const ParseInput at = skip_whitespace_and_comments(keyword.rest());
  // The element carries no visibility of its own and is no second "return".
  // No feature element begins with "{" or "(": the body or sequence is an
  // expression that the return member reads (reading it here too would read
  // bodies nested in it twice at every level).
  if (parse_optional_visibility(at).value().visibility || matches_keyword(at.fragment, "return") ||
      at.starts_with('{') || at.starts_with('(')) {
    return mismatch(at, ParseFailureKind::Alternative);
  }
  const auto kept = [&](CalcMemberResult member) -> CalcMemberResult {
    const ParseInput rest = member.rest();
    CalcMember element = member.take().payload;
    bool placed = false;
    std::visit(
        [&](auto& value) {
          if constexpr (requires { value->payload.visibility = visibility.value(); }) {
            value->payload.visibility = visibility.value();
            placed = true;
          }
        },
        element.value);
    if (!placed) element.member_visibility = visibility.value();
    element.return_keyword = keyword.value();
    return success(rest, with_span(start, rest, std::move(element)));
  };
  const RecordMark mark = at.context->record_mark();
  auto member = calc_member(at, false);
  if (member.ok() && is_kerml_feature_element(member.value().payload.kind)) return kept(std::move(member));
  at.context->truncate_records(mark);
  // An expression ("return { ... }", "return a + b;") is no feature element:
  // the member tried the general feature before it, and the rules below
  // would read it again.
  if (member.ok() && member.value().payload.kind == CalcMemberKind::ResultExpression) {
    return mismatch(at, ParseFailureKind::Alternative);
  }
  // A feature the general grammar reads: prefix metadata ("return #M flow
  // f;", "return out #M := 1;") or a declaration the rules of the kinds do
  // not read ("return succession;").
  if (auto feature = general_feature_member(at); feature.ok()) return kept(std::move(feature));
  // Any feature the body reads as a member.
  auto general = parse_calc_body_member(at);
  if (!general.ok()) return general.failed();
  const CalcMember& element = general.value().payload;
  const auto* package_member = std::get_if<Box<Node<PackageBodyElement>>>(&element.value);
  if (!is_kerml_feature_element(element.kind) &&
      (package_member == nullptr || !is_kerml_feature_kind((*package_member)->payload.kind))) {
    return mismatch(at, ParseFailureKind::Alternative);
  }
  return kept(std::move(general));
}

// Whether a KerML feature prefix word, or "all" (also after "feature"),
// follows "return" ("return const ordered;", "return all ordered;",
// "return feature all x;"): the word is no name of a result parameter.
bool feature_prefix_after_return(const ParseInput& start) {
  auto keyword = parse_symbol(skip_whitespace_and_comments(parse_optional_visibility(start).rest()), "return");
  if (!keyword.ok()) return false;
  static constexpr std::array<std::string_view, 11> words = {
      "const", "var", "portion", "composite", "derived", "abstract", "end", "in", "out", "inout", "member"};
  ParseInput next = skip_whitespace_and_comments(keyword.rest());
  if (starts_with_any_keyword(next.fragment, words)) return true;
  if (auto feature = parse_symbol(next, "feature"); feature.ok()) next = feature.rest();
  return matches_keyword(next.fragment, "all");
}

// The "return" member (result parameter, return expression or recovered).
CalcMemberResult return_member(const ParseInput& start) {
  if (start.context->dialect() == Dialect::KerML) {
    // The result parameter is read once, not read to decide and then again
    // as the member: that would read a body it holds twice at every level
    // of nesting ("return { return { ... } }"). Its failure is remembered.
    const bool feature_prefix = feature_prefix_after_return(start);
    if (is_untyped_return_parameter(start)) {
      if (!probe(memoized<parse_result_parameter>, start) || feature_prefix) {
        if (auto element = attempt_with_rollback(kerml_return_element, start); element.ok()) return element;
      }
    } else {
      const RecordMark mark = start.context->record_mark();
      auto parameter = memoized<parse_result_parameter>(start);
      if (parameter.ok() && !feature_prefix) {
        const ParseInput rest = parameter.rest();
        return as_member_value<CalcMember>(start, rest, CalcMemberKind::ResultParameter,
                                           Box<Node<ResultParameterDecl>>(parameter.take()));
      }
      start.context->truncate_records(mark);
      if (auto element = attempt_with_rollback(kerml_return_element, start); element.ok()) return element;
    }
  }
  auto outcome = parse_return_member(start, body_kind(BodyKindId::Calc));
  if (!outcome.ok()) return outcome.failed();
  const ParseInput rest = outcome.rest();
  ReturnMember& member = outcome.value();
  if (auto* parameter = std::get_if<Node<ResultParameterDecl>>(&member)) {
    return as_member_value<CalcMember>(start, rest, CalcMemberKind::ResultParameter,
                                    Box<Node<ResultParameterDecl>>(std::move(*parameter)));
  }
  if (auto* expression = std::get_if<ExprBox>(&member)) {
    return as_member_value<CalcMember>(start, rest, CalcMemberKind::ReturnExpression,
                                    ReturnExpressionMember{std::move(*expression)});
  }
  return success(rest,
                 with_span(start, rest, CalcMember(Box<RecoveredMember>(std::get<RecoveredMember>(std::move(member))))));
}

// The end of the dispatcher: the result expression.
CalcMemberResult result_expression_member(const ParseInput& start, bool result) {
  if (result) {
    // A result expression may have a visibility of its own.
    auto visibility = parse_optional_visibility(start);
    const ParseInput at =
        visibility.value().visibility ? skip_whitespace_and_comments(visibility.rest()) : start;
    auto outcome = parse_result_expression(at);
    if (!outcome.ok()) return outcome.failed();
    const ParseInput rest = outcome.rest();
    if (auto* expression = std::get_if<ExprBox>(&outcome.value())) {
      return as_member_value<CalcMember>(start, rest, CalcMemberKind::ResultExpression,
                                      ResultExpressionMember{std::move(*expression), visibility.value()});
    }
    return success(
        rest,
        with_span(start, rest, CalcMember(Box<RecoveredMember>(std::get<RecoveredMember>(std::move(outcome.value()))))));
  }
  auto expression = attempt_with_rollback(expression_as_value, start);
  if (!expression.ok()) return expression.failed();
  return as_member_value<CalcMember>(start, expression.rest(), CalcMemberKind::ResultExpression,
                                  ResultExpressionMember{expression.take()});
}

// Steps 5 to 34 of the dispatcher: the member at `s` (after blanks and
// notes), before its optional ";".
CalcMemberResult calc_member(const ParseInput& s, bool result) {
  const ParseInput t = after_visibility(s);
  const std::string_view tt = t.fragment;
  const std::string_view st = s.fragment;

  // A metadata feature or usage with a visibility ("private @M about a;").
  if (t.offset != s.offset &&
      (t.starts_with('@') || matches_keyword(tt, "metadata"))) {
    if (auto r = calc_annotation_member(s, attempt_with_rollback(parse_annotating_member, s)); r.ok()) return r;
  }
  std::optional<ParseResult<Node<MetadataUsageDecl>>> metadata;
  if (s.starts_with('#') || matches_keyword(st, "metadata")) metadata.emplace(parse_metadata_usage(s));

  if (matches_keyword(tt, "part") || calc_usage_prefix_list.starts(tt) || starts_with_usage_prefix(t)) {
    if (peek_keyword_after_prefixes(s, "part")) {
      if (auto r = as_kind_member<CalcMember>(s, attempt_with_rollback(parse_part_usage, s), CalcMemberKind::PartUsage); r.ok()) return r;
    }
  }
  if (peek_keyword_after_prefixes(s, "calc") &&
      !(tt.starts_with("calc") && tt.size() > 4 && is_name_char(static_cast<unsigned char>(tt[4])))) {
    if (auto r = as_kind_member<CalcMember>(s, attempt_with_rollback(parse_calc_usage, s), CalcMemberKind::CalcUsage); r.ok()) return r;
  }
  // An action node after prefix words ("in accept a;", "individual if c { }"),
  // or a succession from the member before ("[1] then b;").
  if (s.context->dialect() == Dialect::SysML && (action_node_after_prefix_words(t) || t.starts_with('['))) {
    auto action = attempt_with_rollback(parse_action_body_element, s);
    if (action.ok()) return as_kind_member<CalcMember>(s, std::move(action), CalcMemberKind::ActionMember);
  }
  if (metadata && metadata->ok()) return metadata_usage_member(s, std::move(*metadata));
  if (matches_keyword(tt, "package") || matches_keyword(tt, "library") || matches_keyword(tt, "standard")) {
    return nested_package_member(s);
  }
  if (kerml_relationship_list.starts(tt)) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(try_kerml_relationship, s), CalcMemberKind::Relationship);
  }
  if (matches_keyword(st, "doc") || matches_keyword(st, "comment") || matches_keyword(st, "rep") ||
      matches_keyword(st, "language") || s.starts_with('@')) {
    auto annotation = calc_annotation_member(s, try_annotating_member(s));
    // "@T" that is no metadata annotation is a classification of the result
    // ("@ T }", "@ T implies x }").
    if (!annotation.ok() && result && s.starts_with('@')) {
      if (auto expression = attempt_with_rollback(
              [](const ParseInput& in) { return result_expression_member(in, true); }, s);
          expression.ok() && expression.value().payload.kind == CalcMemberKind::ResultExpression) {
        return expression;
      }
    }
    return annotation;
  }
  if (s.starts_with('#')) {
    // KerML: "#M { ... }" is a feature declared by its prefix metadata alone,
    // whose body is a type body.
    if (s.context->dialect() == Dialect::KerML && hash_reference_then_brace(s)) {
      if (auto feature = general_feature_member(s); feature.ok()) return feature;
    }
    // SysML: an extended definition ("# a def;") or usage ("#M x;", "#M {
    // ... }"), not a metadata member and a member of its own after it.
    if (s.context->dialect() == Dialect::SysML) {
      using PK = PackageBodyElement::Kind;
      if (auto r = package_element_member(s, parse_extended_definition(s), PK::GenericDefinition); r.ok()) return r;
      if (auto r = package_element_member(s, parse_extended_usage(s), PK::GenericUsage); r.ok()) return r;
    }
    auto hash = parse_hash_metadata_member(s);
    if (hash.is_mismatch()) hash = parse_hash_prefix_keyword(s);
    return as_kind_member<CalcMember>(s, std::move(hash), CalcMemberKind::Metadata);
  }
  if (matches_keyword(tt, "import")) return as_kind_member<CalcMember>(s, try_import_member(s), CalcMemberKind::Import);
  if (matches_keyword(tt, "alias")) {
    return as_kind_member<CalcMember>(s, keyword_gated("alias", parse_alias_member, s), CalcMemberKind::Alias);
  }
  if (const auto keyword = peek_kerml_connector_keyword(s)) {
    if (*keyword == "connector") return as_kind_member<CalcMember>(s, parse_kerml_featuring(s), CalcMemberKind::Connector);
    if (*keyword == "binding") return as_kind_member<CalcMember>(s, parse_kerml_binding(s), CalcMemberKind::Binding);
    if (*keyword == "flow") return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_flow_usage, s), CalcMemberKind::Flow);
    return as_kind_member<CalcMember>(s, parse_kerml_succession(s), CalcMemberKind::Succession);
  }
  if (matches_keyword(tt, "flow")) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_flow_usage, s), CalcMemberKind::Flow);
  }
  if (matches_keyword(tt, "attribute")) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(attribute_usage_as_member, s), CalcMemberKind::Feature);
  }
  if (matches_keyword(tt, "redefines")) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_visible_feature_member, s), CalcMemberKind::Feature);
  }
  if (s.starts_with(":>>")) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_terminated_feature, s), CalcMemberKind::TypedFeature);
  }
  if (leading_classifier_list.starts(tt)) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_kerml_classifier, s), CalcMemberKind::KermlClassifier);
  }
  if (kerml_feature_list.starts(tt)) {
    return as_kind_member<CalcMember>(s, kerml_feature_as_member(s), CalcMemberKind::KermlFeature);
  }
  if (matches_keyword(tt, "abstract") || matches_keyword(tt, "end") || matches_keyword(tt, "const")) {
    if (!matches_keyword(tt, "const") || probe(parse_kerml_feature, s)) {
      return as_kind_member<CalcMember>(s, kerml_feature_as_member(s), CalcMemberKind::KermlFeature);
    }
  }
  if (matches_keyword(tt, "inv")) return as_kind_member<CalcMember>(s, kerml_invariant_as_member(s), CalcMemberKind::Invariant);
  if (matches_keyword(st, "assert")) {
    return as_kind_member<CalcMember>(s, keyword_gated("assert", parse_assert_constraint, s), CalcMemberKind::AssertConstraint);
  }
  if (kerml_classifier_list.starts(tt)) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_kerml_classifier, s), CalcMemberKind::KermlClassifier);
  }
  if (matches_keyword(tt, "in") || matches_keyword(tt, "out") || matches_keyword(tt, "inout")) {
    if (peek_directed_member_kind(s) == "calc") {
      return as_kind_member<CalcMember>(s, try_calc_usage_member(s), CalcMemberKind::CalcUsage);
    }
    return as_kind_member<CalcMember>(s, kerml_feature_as_member(s), CalcMemberKind::KermlFeature);
  }
  if (peek_keyword_after_prefixes(s, "constraint") && !peek_keyword_pair_after_prefixes(s, "constraint", "def")) {
    return as_kind_member<CalcMember>(s, try_constraint_usage_member(s), CalcMemberKind::ConstraintUsage);
  }
  if (peek_keyword_pair_after_prefixes(s, "calc", "def")) {
    return as_kind_member<CalcMember>(s, attempt_with_rollback(parse_calc_definition, s), CalcMemberKind::CalcDefinition);
  }
  if (matches_keyword(st, "calc") || starts_with_prefixed_calc_usage(s)) {
    return as_kind_member<CalcMember>(s, try_calc_usage_member(s), CalcMemberKind::CalcUsage);
  }
  if (matches_keyword(tt, "return")) return return_member(s);
  if (matches_keyword(tt, "message")) return mismatch(s, ParseFailureKind::Alternative);
  // A KerML namespace ("namespace;" too) is read by the package members.
  if (s.context->dialect() == Dialect::KerML && matches_keyword(tt, "namespace")) {
    return mismatch(s, ParseFailureKind::Alternative);
  }
  if (auto r = as_kind_member<CalcMember>(s, try_typed_feature(s), CalcMemberKind::TypedFeature); r.ok()) return r;
  if (next_word_is_non_expression_keyword(s)) return mismatch(s, ParseFailureKind::Alternative);
  // A KerML type body holds features, not expressions: a declaration whose
  // start also reads as an expression ("all <s> inverse of a;", "~ a
  // default null;", "all ordered;") is the feature it declares.
  if (!result && s.context->dialect() == Dialect::KerML) {
    if (auto feature = general_feature_member(s); feature.ok()) return feature;
  }
  return result_expression_member(s, result);
}

}  // namespace

std::optional<std::string_view> peek_kerml_connector_keyword(const ParseInput& input) {
  return with_records_restored(
      [](const ParseInput& in) -> std::optional<std::string_view> {
        const ParseInput start = skip_whitespace_and_comments(in);
        ParseInput p = parse_optional_visibility(start).rest();
        if (matches_keyword(p.fragment, "member")) p = skip_whitespace_and_comments(p.advanced(6));
        auto prefix = parse_kerml_feature_prefix(p);
        if (!prefix.ok()) return std::nullopt;
        const ParseInput keyword = prefix.rest();
        if (matches_keyword(keyword.fragment, "succession")) {
          // "succession flow" is the flow that is also a succession.
          if (matches_keyword(skip_whitespace_and_comments(keyword.advanced(10)).fragment, "flow")) return "flow";
          return "succession";
        }
        // A plain flow keeps its own rule; only the connectors are told
        // apart here.
        for (const std::string_view word : {std::string_view("connector"), std::string_view("binding")}) {
          if (matches_keyword(keyword.fragment, word)) return word;
        }
        return std::nullopt;
      },
      input);
}

std::optional<std::string_view> peek_directed_member_kind(const ParseInput& input) {
  return with_records_restored(
      [](const ParseInput& in) -> std::optional<std::string_view> {
        auto prefix = parse_kerml_feature_prefix(skip_whitespace_and_comments(in));
        if (!prefix.ok()) return std::nullopt;
        const std::string_view t = prefix.rest().fragment;
        for (const std::string_view word :
             {std::string_view("feature"), std::string_view("step"), std::string_view("expr"), std::string_view("bool"),
              std::string_view("calc")}) {
          if (matches_keyword(t, word)) return word;
        }
        return std::nullopt;
      },
      input);
}

ParseResult<Node<CalcDefinitionDecl>> parse_calc_definition(const ParseInput& input) {
  auto header = parse_definition_header(input, *definition_header_config("calc"));
  if (!header.ok()) return header.failed();
  auto body = parse_calc_action_body(header.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, CalcDefinitionDecl{header.take(), body.take()}));
}

ParseResult<Node<CalcUsageDecl>> parse_calc_usage(const ParseInput& input) {
  CalcUsageDecl usage;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  usage.prefix = prefix.take();
  ParseInput p = prefix.rest();
  if (!p.starts_with("calc")) return mismatch(p, ParseFailureKind::Literal);
  p = skip_whitespace_and_comments(p.advanced(4));

  bool redefinition_form = false;
  if (p.starts_with(":>>")) {
    auto name = parse_plain_qualified_name(skip_whitespace_and_comments(p.advanced(3)));
    if (!name.ok()) return name.failed();
    FeatureRelationship redefined;
    redefined.kind = FeatureRelationshipKind::Redefines;
    redefined.targets.push_back(name.value());
    redefined.span = span_between(p, name.rest());
    usage.redefinitions = std::move(redefined);
    redefinition_form = true;
    p = name.rest();
  } else if (!matches_keyword(p.fragment, "references")) {
    auto identification = parse_identification(p);
    if (!identification.ok()) return identification.failed();
    usage.short_name = identification.value().short_name;
    usage.name = identification.value().name;
    p = identification.rest();
  }

  const auto references_clause = [&](ParseInput& cursor) -> std::optional<Failed> {
    auto clause = parse_reference_subsetting_clause(cursor);
    if (clause.is_hard()) return clause.failed();
    if (clause.ok()) {
      cursor = clause.rest();
      append_feature_relationship(usage.references, clause.take());
    }
    return std::nullopt;
  };
  if (auto failed = references_clause(p)) return *failed;

  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  usage.multiplicity = multiplicity.take();
  p = multiplicity.rest();
  auto typing = parse_typing_clause(p);
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
    const Span span = typing.value()->span;
    usage.typing = Node<TypingClause>{std::move(*typing.value()), span};
  }
  p = typing.rest();
  if (!usage.multiplicity) {
    auto second = parse_optional_multiplicity(p);
    if (!second.ok()) return second.failed();
    usage.multiplicity = second.take();
    p = second.rest();
  }
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, p);
  usage.multiplicity_properties = properties.value();
  p = properties.rest();
  if (!redefinition_form) {
    auto redefinitions = parse_redefinition_clause(p);
    if (!redefinitions.ok()) return redefinitions.failed();
    usage.redefinitions = redefinitions.take();
    p = redefinitions.rest();
  }
  auto subsetting = parse_subsetting_clause(p, false);
  if (subsetting.is_hard()) return subsetting.failed();
  if (subsetting.ok()) {
    p = subsetting.rest();
    usage.subsettings = subsetting.take();
  }
  if (auto failed = references_clause(p)) return *failed;
  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    usage.value = value.take();
  }
  auto body = parse_calc_action_body(p);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(usage)));
}

ParseResult<Node<CalcUsageDecl>> try_calc_usage(const ParseInput& input) {
  return keyword_gated("calc", parse_calc_usage, input);
}

ParseResult<Node<CalcUsageDecl>> try_calc_usage_member(const ParseInput& input) { return try_calc_usage(input); }

bool starts_with_prefixed_calc_usage(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input);
  bool prefixed = false;
  if (p.starts_with('p')) {
    auto visibility = parse_optional_visibility(p);
    if (visibility.value().visibility) {
      prefixed = true;
      p = visibility.rest();
    }
  }
  if (starts_with_word_then_blank(p.fragment, "abstract")) {
    prefixed = true;
    p = whitespace0(p.advanced(8));
  }
  if (starts_with_word_then_blank(p.fragment, "ref")) {
    prefixed = true;
    p = whitespace0(p.advanced(3));
  }
  return prefixed && matches_keyword(p.fragment, "calc");
}

ParseResult<Node<CalcBodyElement>> parse_calc_body_element(const ParseInput& input, bool result) {
  const ParseInput s = skip_whitespace_and_comments(input);
  if (s.starts_with("/*")) return calc_annotation_member(s, parse_annotating_member(s));
  auto member = calc_member(s, result);
  if (!member.ok()) return member;
  // A recovered result expression already ends with its ";".
  if (member.value().payload.kind == CalcMemberKind::Recovered) return member;
  return with_optional_semicolon(std::move(member));
}

ParseResult<Node<CalcBodyElement>> parse_calc_action_body_element(const ParseInput& input) {
  const ParseInput s = skip_whitespace_and_comments(input);
  const ParseInput t = after_visibility(s);
  const std::string_view tt = t.fragment;
  // "[m] then target": a succession from the previous member; a send node
  // declared without "action" ("x send;", "in = v send { }").
  const bool source_multiplicity = t.starts_with('[');
  // KerML has no action members: its "#" members are the calc body's own.
  const bool action_metadata = s.context->dialect() == Dialect::SysML && peek_metadata_after_prefixes(s);
  if (starts_with_any_keyword(tt, action_words) || next_keyword_is_control_node(s) || action_metadata ||
      source_multiplicity || (s.context->dialect() == Dialect::SysML && send_word_ahead(t))) {
    auto action = attempt_with_rollback(parse_action_body_element, s);
    if (action.ok()) return as_kind_member<CalcMember>(s, std::move(action), CalcMemberKind::ActionMember);
    if (matches_keyword(tt, "ref")) return action.failed();
  }
  const std::string_view st = s.fragment;
  // KerML: prefix words after the direction ("out const x;") make a KerML
  // feature, read below.
  const bool kerml_prefixed =
      s.context->dialect() == Dialect::KerML &&
      is_reserved_name(skip_whitespace_and_comments(parse_direction_keyword(s).rest()));
  if ((matches_keyword(st, "in") || matches_keyword(st, "out") || matches_keyword(st, "inout")) && !kerml_prefixed) {
    if (peek_keyword_after_prefixes(s, "calc")) {
      auto calc = attempt_with_rollback(parse_calc_usage, s);
      if (calc.ok()) {
        const ParseInput rest = calc.rest();
        Node<ActionBodyElement> inner = with_span(
            s, rest, ActionBodyElement(ActionBodyElement::Kind::CalcUsage, Box<Node<CalcUsageDecl>>(calc.take())));
        return as_member_value<CalcMember>(s, rest, CalcMemberKind::ActionMember, Box<Node<ActionBodyElement>>(std::move(inner)));
      }
    }
    if (peek_keyword_after_prefixes(s, "part")) {
      if (auto r = as_kind_member<CalcMember>(s, attempt_with_rollback(parse_part_usage, s), CalcMemberKind::PartUsage); r.ok()) return r;
    }
    auto parameter = parse_parameter_member(s);
    if (parameter.ok()) {
      const ParseInput rest = parameter.rest();
      Node<ActionBodyElement> inner = with_span(
          s, rest,
          ActionBodyElement(ActionBodyElement::Kind::Parameter, Box<Node<ActionParameterDecl>>(parameter.take())));
      return as_member_value<CalcMember>(s, rest, CalcMemberKind::ActionMember, Box<Node<ActionBodyElement>>(std::move(inner)));
    }
  }
  // An action member after usage prefix words ("inout accept a;").
  if (action_word_after_prefixes(t)) {
    auto action = attempt_with_rollback(parse_action_body_element, s);
    if (action.ok()) return as_kind_member<CalcMember>(s, std::move(action), CalcMemberKind::ActionMember);
  }
  return parse_calc_body_element(s, true);
}

}  // namespace velmar::sysml_parser
