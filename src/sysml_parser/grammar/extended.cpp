// Extended definitions and usages: declarations whose kind keyword is
// replaced by "#" prefix metadata.

#include "grammar/memo.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// The two gates of both rules: a "/*" comment is a member of its own, and
// a "#" must follow the prefix words. Pure lookaheads.
bool extended_gates_pass(const ParseInput& input) noexcept {
  if (skip_whitespace_and_comments(input).starts_with("/*")) return false;
  return peek_metadata_after_prefixes(input);
}

ParseResult<Node<ExtendedUsageDecl>> read_extended_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  if (!prefix.ok()) return prefix.failed();
  UsagePrefix& usage_prefix = prefix.value();
  if (const auto* basic = std::get_if<BasicUsagePrefixHead>(&usage_prefix.head)) {
    // "individual" and the portion words belong to occurrence usages.
    if (basic->individual || basic->portion) return mismatch(prefix.rest(), ParseFailureKind::Literal);
  }
  if (usage_prefix.metadata.empty()) return mismatch(prefix.rest(), ParseFailureKind::Literal);

  // A declaration stands between the metadata and a ";", and a keyword
  // after the metadata leaves the member to that keyword's rule. In SysML a
  // body may follow the metadata at once ("#M { attribute; }"): a usage
  // declared by its metadata alone, whose body is a usage body ("#M;" stays
  // a metadata member).
  const ParseInput at = skip_whitespace_and_comments(prefix.rest());
  const bool body_alone = at.starts_with('{') && at.context->dialect() == Dialect::SysML;
  if (at.starts_with(';') || (at.starts_with('{') && !body_alone)) return mismatch(at, ParseFailureKind::Literal);
  // "default" begins a value without a declaration ("#M default 1;").
  const bool default_value = matches_keyword(at.fragment, "default");
  if (!default_value && !body_alone && next_word_is_reserved(at)) return mismatch(at, ParseFailureKind::Literal);

  auto declaration = default_value || body_alone ? parse_feature_specialization_node(at, at, Identification{})
                                                 : parse_named_feature_specialization(at);
  if (!declaration.ok()) return declaration.failed();
  ParseInput cursor = declaration.rest();
  std::optional<Node<FeatureValue>> value;
  if (auto feature_value = parse_feature_value(cursor); feature_value.ok()) {
    cursor = feature_value.rest();
    value = feature_value.take();
  } else if (feature_value.is_hard()) {
    return feature_value.failed();
  }
  auto body = parse_part_usage_body(cursor);
  if (!body.ok()) return body.failed();

  ExtendedUsageDecl usage;
  usage.visibility = visibility.value().visibility;
  usage.visibility_span = visibility.value().span;
  usage.prefix = prefix.take();
  usage.declaration = declaration.take();
  usage.value = std::move(value);
  usage.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(usage)));
}

// One or more "#" references, each after blanks and notes; the list ends
// before the first element that does not match.
ParseResult<std::vector<Node<PrefixMetadata>>> prefix_metadata_list1(const ParseInput& input) {
  std::vector<Node<PrefixMetadata>> list;
  ParseInput cursor = input;
  for (;;) {
    auto entry = parse_prefix_metadata(cursor);
    if (!entry.ok()) {
      if (entry.is_hard() || list.empty()) return entry.failed();
      break;
    }
    cursor = entry.rest();
    list.push_back(entry.take());
  }
  return success(cursor, std::move(list));
}

ParseResult<Node<ExtendedDefinitionDecl>> read_extended_definition(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  auto modifier = parse_abstract_or_variation(visibility.rest(), AbstractMode::AbstractOrVariation);
  if (!modifier.ok()) return modifier.failed();
  auto metadata = prefix_metadata_list1(modifier.rest());
  if (!metadata.ok()) return metadata.failed();

  const ParseInput def = skip_whitespace_and_comments(metadata.rest());
  if (!def.starts_with("def")) return mismatch(def, ParseFailureKind::Literal);
  auto blanks = whitespace1(def.advanced(3));
  if (!blanks.ok()) return blanks.failed();
  auto identification = parse_identification(blanks.rest());
  if (!identification.ok()) return identification.failed();
  auto specializations = parse_specialization_list(identification.rest());
  if (!specializations.ok()) return specializations.failed();
  auto body = parse_body_or_semicolon(specializations.rest(), BodyKindId::Definition);
  if (!body.ok()) return body.failed();

  ExtendedDefinitionDecl definition;
  definition.visibility = visibility.value().visibility;
  definition.visibility_span = visibility.value().span;
  definition.modifier = modifier.value().value;
  definition.modifier_span = modifier.value().span;
  definition.prefix_metadata = metadata.take();
  definition.identification = identification.take();
  definition.specializations = specializations.take();
  definition.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

}  // namespace

// Both rules are tried at nearly every member start of many bodies. The
// gates decide most calls at once and are not worth remembering; a parse
// that got past them and failed is remembered, since the member dispatch of
// an enclosing body may try it again at the same place.
ParseResult<Node<ExtendedUsageDecl>> parse_extended_usage(const ParseInput& input) {
  if (!extended_gates_pass(input)) return mismatch(input, ParseFailureKind::Literal);
  return memoized<read_extended_usage>(input);
}

bool probe_extended_usage(const ParseInput& input) {
  // Two memo tags: one remembers that the probe succeeded at an offset, the
  // other that it failed.
  static const char parsed_tag = 0;
  static const char refused_tag = 0;
  ParseContext& context = *input.context;
  if (context.find_failure(&parsed_tag, input.offset) != nullptr) return true;
  if (context.find_failure(&refused_tag, input.offset) != nullptr) return false;
  const bool parsed = probe(parse_extended_usage, input);
  context.remember_failure(parsed ? &parsed_tag : &refused_tag, input.offset, mismatch(input, ParseFailureKind::Other));
  return parsed;
}

ParseResult<Node<ExtendedDefinitionDecl>> parse_extended_definition(const ParseInput& input) {
  if (!extended_gates_pass(input)) return mismatch(input, ParseFailureKind::Literal);
  return memoized<read_extended_definition>(input);
}

}  // namespace velmar::sysml_parser
