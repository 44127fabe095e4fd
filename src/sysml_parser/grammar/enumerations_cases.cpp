// Enumeration definitions, enumerated values and enumeration usages; case,
// analysis case and verification case definitions and usages.

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {



// Combines the visibility that was read with a code chosen by the caller. Enumerated values pass 4
// and the usages in these rules pass 1.
MemberPrefix member_prefix_of(const OptionalVisibility& visibility, std::uint8_t code) {
  return MemberPrefix{visibility.span, code, visibility.visibility};
}

// Reads one value of an enumeration body. The "enum" keyword is optional here, unlike in
// parse_enumeration_usage, so a bare name is enough to start a value. Visibility and "#" metadata
// must come before the keyword.
ParseResult<Node<EnumeratedValueDecl>> parse_enumerated_value(const ParseInput& start) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(start));
  if (!visibility.ok()) return visibility.failed();
  EnumeratedValueDecl value;
  value.member_prefix = member_prefix_of(visibility.value(), 4);
  ParseInput cursor = skip_whitespace_and_comments(visibility.rest());
  // The test looks at the very next character, so the cursor has to be past blanks and comments
  // before the loop and again after each entry. A "#" commits to metadata: if the entry cannot be
  // read, the whole value fails.
  while (cursor.starts_with('#')) {
    auto metadata = parse_prefix_metadata(cursor);
    if (!metadata.ok()) return metadata.failed();
    cursor = skip_whitespace_and_comments(metadata.rest());
    value.prefix_metadata.push_back(metadata.take());
  }
  // When the keyword is missing the failure is soft and the cursor stays put, so the
  // identification is read from the same place. A hard failure is passed on.
  if (auto keyword = parse_enum_keyword(cursor); keyword.ok()) {
    value.enum_keyword_span = keyword.value();
    cursor = keyword.rest();
  } else if (keyword.is_hard()) {
    return keyword.failed();
  }
  auto identification = parse_identification_with_span(cursor);
  if (!identification.ok()) return identification.failed();
  value.identification = identification.take();
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  value.feature_specialization = specialization.take();
  cursor = specialization.rest();
  // The value is optional. Only a hard failure stops the rule; after a soft one the body is read
  // from where the specialization part ended.
  if (auto feature_value = parse_feature_value(cursor); feature_value.ok()) {
    cursor = feature_value.rest();
    value.value = feature_value.take();
  } else if (feature_value.is_hard()) {
    return feature_value.failed();
  }
  // The specialization part can take in a value of its own, as in ":> b = x", and keeps it in
  // subsetting_value. This call needs both possible places of the value, so it has to come after
  // the two reads above and before the node is built.
  adopt_clause_value(value.value, value.feature_specialization.subsetting_value);
  auto body = parse_part_usage_body(cursor);
  if (!body.ok()) return body.failed();
  value.body = body.take();
  return success(body.rest(), with_span(start, body.rest(), std::move(value)));
}

}  // namespace

// ---- enumerations ----

ParseResult<Node<EnumerationDefinitionDecl>> parse_enumeration_definition(const ParseInput& input) {
  // The header configuration is looked up once, on the first call, and kept for later ones. The
  // lookup result is dereferenced without a test, so the keyword given here must be one that
  // definition_header_config knows.
  static const DefinitionHeaderConfig config = *definition_header_config("enum");
  return parse_header_then_body<EnumerationDefinitionDecl>(input, config, parse_enumeration_body);
}

// Tries an annotating member first and an enumerated value second. The value is the last choice,
// so its failure is reported as the failure of the element. Both choices start after the same
// blanks and comments, but the span is taken from the unskipped input.
ParseResult<Node<EnumerationBodyElement>> parse_enumeration_body_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (auto annotation = parse_annotating_member(start); annotation.ok()) {
    const ParseInput rest = annotation.rest();
    return success(rest, with_span(input, rest, EnumerationBodyElement{annotation.take()}));
  } else if (annotation.is_hard()) {
    return annotation.failed();
  }
  auto value = parse_enumerated_value(start);
  if (!value.ok()) return value.failed();
  const ParseInput rest = value.rest();
  return success(rest, with_span(input, rest, EnumerationBodyElement{Box<Node<EnumeratedValueDecl>>(value.take())}));
}

// Reads the clauses in a fixed order: visibility, "end", "enum", identification, multiplicity,
// specialization, value, body. The cursor moves forward only, so a clause written out of this
// order is not picked up by an earlier step.
ParseResult<Node<EnumerationUsageDecl>> parse_enumeration_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  EnumerationUsageDecl usage;
  usage.member_prefix = member_prefix_of(visibility.value(), 1);
  ParseInput cursor = visibility.rest();
  // The cursor is passed by reference and moves only when the word is there, so without "end" the
  // keyword is looked for at the same place.
  usage.is_end = steps::take_word_with_blanks(cursor, "end");
  // The keyword is required here. Without it the rule fails before it reads any name, which leaves
  // the member to other rules.
  auto keyword = steps::literal_then_blanks(cursor, "enum");
  if (!keyword.ok()) return keyword.failed();
  auto identification = parse_identification(keyword.rest());
  if (!identification.ok()) return identification.failed();
  usage.identification = identification.take();
  auto multiplicity = parse_optional_multiplicity(identification.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  usage.multiplicity = std::move(multiplicity.value());
  auto specialization = parse_feature_specialization_part(multiplicity.rest());
  if (!specialization.ok()) return specialization.failed();
  usage.feature_specialization = specialization.take();
  cursor = specialization.rest();
  if (auto value = parse_feature_value(cursor); value.ok()) {
    cursor = value.rest();
    usage.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // Brings together a value read by parse_feature_value and one that the specialization part
  // already took, as for enumerated values.
  adopt_clause_value(usage.value, usage.feature_specialization.subsetting_value);
  auto body = parse_attribute_body(cursor);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(usage)));
}

// ---- cases ----

ParseResult<Node<CaseDefinitionDecl>> parse_case_definition(const ParseInput& input) {
  // The three case definition rules produce the same node type and share parse_case_body. They
  // differ only in the keyword that selects their header configuration.
  static const DefinitionHeaderConfig config = *definition_header_config("case");
  return parse_header_then_body<CaseDefinitionDecl>(input, config, parse_case_body);
}

ParseResult<Node<CaseDefinitionDecl>> parse_analysis_case_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("analysis");
  return parse_header_then_body<CaseDefinitionDecl>(input, config, parse_case_body);
}

ParseResult<Node<CaseDefinitionDecl>> parse_verification_case_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("verification");
  return parse_header_then_body<CaseDefinitionDecl>(input, config, parse_case_body);
}

// Reads what the three case usages share, starting just after the keyword. It returns a plain
// declaration without a span, because only the caller knows where the member began; each caller
// wraps the result itself.
ParseResult<CaseUsageDecl> parse_case_tail(const ParseInput& input, bool is_abstract, MemberPrefix member_prefix) {
  auto identification = parse_identification(input);
  if (!identification.ok()) return identification.failed();
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  // A value ("case c :> b = x;") is read by the general usage rule, which
  // keeps it as the usage's value.
  if (specialization.value().subsetting_value) return mismatch(input, ParseFailureKind::Other);
  // Reached only when the specialization part took no value, so a usage that belongs to the
  // general rule is turned down before its body is parsed.
  auto body = parse_case_body(specialization.rest());
  if (!body.ok()) return body.failed();
  CaseUsageDecl usage;
  usage.member_prefix = member_prefix;
  usage.is_abstract = is_abstract;
  usage.identification = identification.take();
  usage.specialization = specialization.take();
  usage.body = body.take();
  return success(body.rest(), std::move(usage));
}

ParseResult<Node<CaseUsageDecl>> parse_case_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  ParseInput cursor = visibility.rest();
  // Must be tested before the keyword, since "abstract" stands in front of "case" and the keyword
  // step accepts nothing else there.
  const bool is_abstract = steps::take_word_with_blanks(cursor, "abstract");
  auto keyword = steps::literal_then_blanks(cursor, "case");
  if (!keyword.ok()) return keyword.failed();
  auto tail = parse_case_tail(keyword.rest(), is_abstract, member_prefix_of(visibility.value(), 1));
  if (!tail.ok()) return tail.failed();
  return success(tail.rest(), with_span(input, tail.rest(), tail.take()));
}

// Works like parse_case_usage, but also accepts "variation" before the keyword and records it
// after the shared tail has been read.
ParseResult<Node<CaseUsageDecl>> parse_verification_case_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  ParseInput cursor = visibility.rest();
  const bool is_abstract = steps::take_word_with_blanks(cursor, "abstract");
  // The two words exclude each other. After "abstract" the second test is skipped, so in "abstract
  // variation verification v;" the cursor stays at "variation" and the keyword step fails.
  const bool is_variation = !is_abstract && steps::take_word_with_blanks(cursor, "variation");
  auto keyword = steps::literal_then_blanks(cursor, "verification");
  if (!keyword.ok()) return keyword.failed();
  auto tail = parse_case_tail(keyword.rest(), is_abstract, member_prefix_of(visibility.value(), 1));
  if (!tail.ok()) return tail.failed();
  CaseUsageDecl usage = tail.take();
  // The shared tail takes only the abstract flag, so this one is set on the finished declaration
  // before it is wrapped in a node.
  usage.is_variation = is_variation;
  return success(tail.rest(), with_span(input, tail.rest(), std::move(usage)));
}

// Reads a whole occurrence prefix where the other two case usages read single words, and returns a
// node type of its own. The shared tail is still used, and its parts are then moved over.
ParseResult<Node<AnalysisCaseUsageDecl>> parse_analysis_case_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  if (!prefix.ok()) return prefix.failed();
  auto keyword = parse_keyword(prefix.rest(), "analysis");
  if (!keyword.ok()) return keyword.failed();
  // The false is only a filler for the shared tail: is_abstract is not copied below, and what
  // stood before the keyword is kept in occurrence_prefix.
  auto tail = parse_case_tail(keyword.rest(), false, member_prefix_of(visibility.value(), 1));
  if (!tail.ok()) return tail.failed();
  // A temporary holder. Its identification, specialization and body are moved out below, so it
  // must not be used after that.
  CaseUsageDecl parts = tail.take();
  AnalysisCaseUsageDecl usage;
  usage.occurrence_prefix = prefix.take();
  usage.member_prefix = parts.member_prefix;
  usage.identification = std::move(parts.identification);
  usage.specialization = std::move(parts.specialization);
  usage.body = std::move(parts.body);
  return success(tail.rest(), with_span(input, tail.rest(), std::move(usage)));
}

}  // namespace velmar::sysml_parser
