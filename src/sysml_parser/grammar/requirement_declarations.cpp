// Requirement definitions, requirement usages and concerns, and the
// requirement-style tail that verify and objective members share.

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// Turns a visibility that may be absent into an optional keyword node; with none written, the span
// is dropped too.
std::optional<VisibilityKeyword> keyword_of(const OptionalVisibility& visibility) {
  if (!visibility.visibility) return std::nullopt;
  return VisibilityKeyword{*visibility.visibility, visibility.span};
}

// Whether the tail reads no name here: ":" (any operator that begins with
// it), ";", "{", or one of the relationship words.
bool no_name_follows(const ParseInput& p) noexcept {
  if (p.starts_with(':') || p.starts_with(';') || p.starts_with('{')) return true;
  // In "requirement subsets r;" the word begins a clause, so the usage stays without a name
  // instead of being called "subsets".
  return starts_with_any_keyword(p.fragment, {"references", "redefines", "subsets"});
}

// Relationship clauses written after a braced body, kept only when a ";"
// ends them: a ":>>" or ":>" that begins the next member is not taken.
ParseResult<std::optional<Node<FeatureRelationshipSet>>> trailing_clauses(const ParseInput& input) {
  using Result = ParseResult<std::optional<Node<FeatureRelationshipSet>>>;
  ParseContext& context = *input.context;
  // Reading clauses can add records to the shared context. The mark is taken first so that each
  // path that gives the clauses up can drop those records again.
  const RecordMark mark = context.record_mark();
  auto clauses = parse_feature_relationship_clauses(input, true);
  // A hard failure ends the whole usage; it is not treated as missing clauses.
  if (clauses.is_hard()) return clauses.failed();
  if (!clauses.ok() || !clauses.value().any_clause) {
    context.truncate_records(mark);
    // Success with no value and the rest at the input, so the next member rule sees the same text
    // again.
    return Result(input, std::nullopt);
  }
  // For "{ } :>> a;" the clause belongs to this usage. For "{ } :>> a { }" a "{" follows in place
  // of the ";", so the clause is given back as the start of the next member.
  auto semicolon = parse_semicolon(clauses.rest());
  if (!semicolon.ok()) {
    context.truncate_records(mark);
    return Result(input, std::nullopt);
  }
  return Result(semicolon.rest(), with_span(input, semicolon.rest(), clauses.take()));
}

}  // namespace

ParseResult<Node<RequirementDefinitionDecl>> parse_requirement_definition(const ParseInput& input) {
  // Looked up once, on the first call; the lookup must have an entry for "requirement".
  static const DefinitionHeaderConfig config = *definition_header_config("requirement");
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_requirement_body(header.rest());
  if (!body.ok()) return body.failed();
  RequirementDefinitionDecl definition;
  definition.header = header.take();
  definition.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

// Reads what follows the keyword, in fixed order: "abstract", short name, name, multiplicity,
// specialization, value, body and trailing clauses. It returns a bare declaration with no span,
// and leaves visibility and variation unset, because the callers know where the member began and
// what stood before the keyword.
ParseResult<RequirementUsageDecl> parse_requirement_tail(const ParseInput& input, bool abstract_before) {
  RequirementUsageDecl usage;
  ParseInput p = skip_whitespace_and_comments(input);
  bool any_abstract = false;
  // Takes any number of "abstract" words; each round has its own flag, and the loop stops at the
  // first round that finds none.
  for (;;) {
    bool taken = false;
    p = steps::optional_word_then_blanks(p, "abstract", taken);
    if (!taken) break;
    any_abstract = true;
  }
  // The word counts whether it stood before the keyword, as the caller reports, or after it.
  usage.is_abstract = abstract_before || any_abstract;

  auto short_name = parse_short_name(p);
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  p = skip_whitespace_and_comments(short_name.rest());

  // Text that is not on the list must be a name, and a failure to read one ends the tail.
  if (!no_name_follows(p)) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    usage.name = name.value();
    p = name.rest();
  }

  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  usage.multiplicity = std::move(multiplicity.value());
  auto specialization = parse_feature_specialization_part(multiplicity.rest());
  if (!specialization.ok()) return specialization.failed();
  usage.specialization = specialization.take();
  p = specialization.rest();

  // The value is optional: a soft failure leaves the position where it was, and only a hard one is
  // passed on.
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    usage.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // The specialization part can hold a value of its own, as in ":> b = x", so both places are
  // handed over to settle the usage's value.
  adopt_clause_value(usage.value, usage.specialization.subsetting_value);

  auto body = parse_requirement_body(p);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  p = body.rest();
  // A ";" has already ended the member, so what follows it belongs to the next one; only a braced
  // body can have clauses after it.
  if (usage.body.is_braced()) {
    auto clauses = trailing_clauses(p);
    if (!clauses.ok()) return clauses.failed();
    usage.trailing_clauses = std::move(clauses.value());
    p = clauses.rest();
  }
  return success(p, std::move(usage));
}

// The words before the keyword have a fixed order. In "variation abstract requirement r;" the
// first step finds no "abstract", the second takes "variation", and the keyword test then fails on
// "abstract".
ParseResult<Node<RequirementUsageDecl>> parse_requirement_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  if (!visibility.ok()) return visibility.failed();
  ParseInput p = visibility.rest();
  bool is_abstract = false;
  bool is_variation = false;
  p = steps::optional_word_then_blanks(p, "abstract", is_abstract);
  p = steps::optional_word_then_blanks(p, "variation", is_variation);
  auto keyword = tag_with_span("requirement", p);
  if (!keyword.ok()) return keyword.failed();

  ParseInput tail_start = skip_whitespace_and_comments(keyword.rest());
  // The keyword may touch a body, as in "requirement{ }", but otherwise needs a blank after it, so
  // "requirements x" is not read as the keyword and a name "s".
  if (!tail_start.starts_with('{') && !tail_start.starts_with(';')) {
    auto blanks = whitespace1(keyword.rest());
    if (!blanks.ok()) return blanks.failed();
    tail_start = blanks.rest();
  }
  auto tail = parse_requirement_tail(tail_start, is_abstract);
  if (!tail.ok()) return tail.failed();
  RequirementUsageDecl usage = tail.take();
  // Set after the tail because the tail builds the declaration afresh.
  usage.visibility = keyword_of(visibility.value());
  usage.is_variation = is_variation;
  return success(tail.rest(), with_span(input, tail.rest(), std::move(usage)));
}

ParseResult<Node<RequirementUsageDecl>> requirement_usage_as_member(const ParseInput& input) {
  return parse_requirement_usage(input);
}

// One rule reads both usages and definitions: "concern c;" is a usage, and "concern def C { }"
// sets is_definition. If both "abstract" and "individual" are written, "abstract" must come first.
ParseResult<Node<ConcernUsageDecl>> parse_concern_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  if (!visibility.ok()) return visibility.failed();
  ConcernUsageDecl concern;
  concern.visibility = keyword_of(visibility.value());
  ParseInput p = steps::optional_word_then_blanks(visibility.rest(), "abstract", concern.is_abstract);
  p = steps::optional_word_then_blanks(p, "individual", concern.is_individual);
  auto keyword = steps::literal_then_blanks(p, "concern");
  if (!keyword.ok()) return keyword.failed();
  p = steps::optional_word_then_blanks(keyword.rest(), "def", concern.is_definition);

  auto identification = parse_identification(p);
  if (!identification.ok()) return identification.failed();
  concern.identification = identification.take();
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  // A value ("concern c :> b = x;") is read by the general usage rule,
  // which keeps it as the usage's value.
  if (!concern.is_definition && specialization.value().subsetting_value) {
    return mismatch(input, ParseFailureKind::Other);
  }
  concern.specialization = specialization.take();
  auto body = parse_requirement_body(specialization.rest());
  if (!body.ok()) return body.failed();
  concern.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(concern)));
}

}  // namespace velmar::sysml_parser
