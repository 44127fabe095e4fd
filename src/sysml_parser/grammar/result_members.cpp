// Result parameters, result expressions and "return" members of calc and
// constraint bodies.

#include <array>

#include "grammar/calc_members.hpp"
#include "grammar/element.hpp"
#include "grammar/memo.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// "attribute" or "feature" followed by blanks (consumed). The KerML keyword
// "feature" may also be followed directly by a symbol ("return feature;").
std::optional<ResultParameterKind> result_kind_word(ParseInput& cursor) {
  // The words are tried in order and at most one is taken. The prefix test compares bytes only, so
  // the end of the word is settled by the blanks that must follow it.
  for (const auto& [word, kind] : {std::pair{std::string_view("attribute"), ResultParameterKind::Attribute},
                                   std::pair{std::string_view("feature"), ResultParameterKind::Feature}}) {
    if (!cursor.starts_with(word)) continue;
    auto blanks = whitespace1(cursor.advanced(word.size()));
    if (!blanks.ok()) {
      // Reached when no blank follows the word. Only KerML's "feature" may go on, and only as a
      // whole keyword, so "return feature;" is read here while "attribute;" moves on to the next
      // word and ends as no kind at all.
      if (kind != ResultParameterKind::Feature || cursor.context->dialect() != Dialect::KerML ||
          !matches_keyword(cursor.fragment, word)) {
        continue;
      }
      cursor = skip_whitespace_and_comments(cursor.advanced(word.size()));
      return kind;
    }
    cursor = blanks.rest();
    return kind;
  }
  // The cursor is assigned only just before a successful return, so here it still stands where the
  // caller left it. For "attributes : T" the blank after "attribute" is missing, neither word
  // matches, and the caller goes on to read "attributes" as a name.
  return std::nullopt;
}

// Counts name characters from `from` on. The result is 0 when `from` is at the end of the text or
// on another kind of character, and callers read 0 as "no word here".
std::size_t identifier_length(std::string_view t, std::size_t from) noexcept {
  std::size_t i = from;
  while (i < t.size() && is_name_char(static_cast<unsigned char>(t[i]))) ++i;
  return i - from;
}

// Skips blank characters only and does not step over comments, unlike
// skip_whitespace_and_comments. It returns t.size() when the blanks run to the end, so callers
// must check the index before they use it.
std::size_t skip_wide_blanks(std::string_view t, std::size_t i) noexcept {
  while (i < t.size() && is_wide_blank(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// The words that may begin or continue an expression although reserved.
constexpr std::array<std::string_view, 15> expression_keywords = {"if",   "or",    "as",     "not",     "all",
                                                                  "new",  "and",   "xor",    "true",    "null",
                                                                  "meta", "false", "istype", "implies", "hastype"};

// A SysML result usage needs no declaration: "return { }" (when
// `anonymous_body`; "return;" is read by the general membership grammar).
bool anonymous_usage(const ParseInput& at, bool anonymous_body) {
  // Only looks ahead: the brace stays unread for the body rule. With `anonymous_body` false the
  // answer is always no, which is how one reader serves both the strict and the anonymous rule.
  const ParseInput p = skip_whitespace_and_comments(at);
  return anonymous_body && p.context->dialect() == Dialect::SysML && p.starts_with('{');
}

// Declared ahead because both wrappers call it before its definition further down.
ParseResult<Node<ResultParameterDecl>> read_result_parameter(const ParseInput& input, bool anonymous_body);

// Fixes the flag so that the rule has the one-argument shape attempt_with_rollback is given in
// parse_return_member.
ParseResult<Node<ResultParameterDecl>> anonymous_result_parameter(const ParseInput& input) {
  return read_result_parameter(input, true);
}

}  // namespace

// The record's span is the semicolon alone. The member node built around it in
// parse_result_expression spans the whole text from the expression's start, so the message points
// at the one character to delete.
RecoveryRecord result_expression_semicolon_record(const Span& semicolon) {
  RecoveryRecord record;
  record.span = semicolon;
  record.message = "a result expression must not end with a semicolon";
  record.code = std::string(codes::result_expression_semicolon);
  record.expected = "a result expression without a semicolon";
  record.found = ";";
  record.hint = "Remove the semicolon after the result expression.";
  return record;
}

// The strict form: a SysML "return { }" fails here. parse_return_member asks this rule first and
// turns to the anonymous form only after it has failed.
ParseResult<Node<ResultParameterDecl>> parse_result_parameter(const ParseInput& input) {
  return read_result_parameter(input, false);
}

namespace {

// Reads visibility, "return", an optional ":>>", the kind word, short name, name or redefined
// feature, type relation, multiplicity with its properties, further redefinitions, value and body,
// strictly in that order. For "return attribute r : Real [1] = x;" the kind is Attribute, the name
// r, the typing Real, then the multiplicity, the value and the closing semicolon as body.
ParseResult<Node<ResultParameterDecl>> read_result_parameter(const ParseInput& input, bool anonymous_body) {
  auto visibility = parse_optional_visibility(input);
  // Blanks are skipped only after a visibility. Without one, "return" must stand exactly at the
  // input, so callers skip leading blanks first, as parse_return_member does.
  auto keyword = tag_with_span("return", visibility.value().visibility ? skip_whitespace_and_comments(visibility.rest()) : input);
  if (!keyword.ok()) return keyword.failed();
  ResultParameterDecl parameter;
  parameter.visibility = visibility.value();
  ParseInput p = skip_whitespace_and_comments(keyword.rest());
  // Kept so that the span of the redefinition begins at ":>>" and not at the name after it.
  ParseInput redefinition_start = p;
  if (p.starts_with(":>>")) {
    parameter.is_redefinition = true;
    p = skip_whitespace_and_comments(p.advanced(3));
  }
  // The helper moves `p` past the word by reference. When no word matches, `p` stays and the kind
  // keeps the default of ResultParameterDecl.
  if (auto kind = result_kind_word(p)) parameter.kind = *kind;
  // A KerML result feature needs no declaration: "return feature;".
  const bool anonymous_feature =
      parameter.kind == ResultParameterKind::Feature && p.context->dialect() == Dialect::KerML;
  auto short_name = parse_short_name(p);
  if (!short_name.ok()) return short_name.failed();
  parameter.short_name = short_name.value();
  p = skip_whitespace_and_comments(short_name.rest());

  // After ":>>" a qualified name is required. It is stored as a Redefines relationship and `name`
  // stays empty, so code that needs a name for the parameter must look at the redefinitions as
  // well.
  if (parameter.is_redefinition) {
    auto name = parse_plain_qualified_name(p);
    if (!name.ok()) return name.failed();
    FeatureRelationship redefined;
    redefined.kind = FeatureRelationshipKind::Redefines;
    redefined.targets.push_back(name.value());
    redefined.span = span_between(redefinition_start, name.rest());
    parameter.redefinitions = std::move(redefined);
    // A colon here means that the name was left out, as in "return : Real;". The value operator
    // ":=" also starts with a colon but is no type relation, so it takes the name path: "return
    // feature := 5;" has no name to read, which KerML's anonymous feature allows.
    p = name.rest();
  } else if (!p.starts_with(':') || p.starts_with(":=")) {
    // A usage keyword is no name: "return view;" is a result usage. (Other
    // reserved words stay names, which the reserved-name pass reports.)
    if (p.context->dialect() == Dialect::SysML && starts_with_usage_keyword(p)) {
      return mismatch(p, ParseFailureKind::Identifier);
    }
    auto name = parse_name(p);
    if (name.ok()) {
      parameter.name = name.value();
      p = name.rest();
    } else if (!anonymous_feature && !anonymous_usage(p, anonymous_body)) {
      return name.failed();
    }
  }

  p = skip_whitespace_and_comments(p);
  const bool typed = p.starts_with(':') && !p.starts_with(":=");
  // Tested before plain typing because ":>" begins with a colon too and would also count as
  // `typed`. A subsetting target may be a dotted chain such as a.b, while the typing branch reads
  // a plain qualified name.
  if (p.starts_with(":>") && !p.starts_with(":>>")) {
    auto target =
        parse_qualified_name(skip_whitespace_and_comments(p.advanced(2)), QualifiedNameOptions{.allow_dot = true});
    if (!target.ok()) return target.failed();
    parameter.type_relation =
        ResultTypeRelation{ResultTypeRelation::Relation::Subsetting, target.value(), span_between(p, target.rest())};
    p = target.rest();
  } else if (typed) {
    auto target = parse_plain_qualified_name(skip_whitespace_and_comments(p.advanced(1)));
    if (!target.ok()) return target.failed();
    parameter.type_relation =
        ResultTypeRelation{ResultTypeRelation::Relation::Typing, target.value(), span_between(p, target.rest())};
    p = target.rest();
  } else if (!parameter.name && !parameter.is_redefinition && !anonymous_feature && !anonymous_usage(p, anonymous_body)) {
    return mismatch(input, ParseFailureKind::Identifier);
  }

  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  parameter.multiplicity = multiplicity.take();
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, multiplicity.rest());
  parameter.multiplicity_properties = properties.value();
  p = properties.rest();
  // Collects repeated redefines clauses until one does not match. They are appended to the
  // relationship that a leading ":>>" may already have filled, so both spellings end up in one
  // list.
  for (;;) {
    auto clause = parse_redefines_clause(p);
    if (!clause.ok()) break;
    p = clause.rest();
    append_feature_relationship(parameter.redefinitions, clause.take());
  }
  auto value = parse_feature_value(p);
  // A value is optional: a plain mismatch means that there is none, and `p` stays for the body.
  // Only a hard failure, met inside a value that had begun, ends the parameter.
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    parameter.value = value.take();
  }
  // The body rule must succeed, so a parameter with nothing acceptable after it fails as a whole
  // and parse_return_member tries its other readings.
  auto body = parse_calc_body(p);
  if (!body.ok()) return body.failed();
  parameter.body = body.take();
  const ParseInput rest = body.rest();
  // The span starts at `input` and so includes the visibility.
  return success(rest, with_span(input, rest, std::move(parameter)));
}

}  // namespace

// An expression counts as the result only when the body ends after it. "a + b }" yields the
// expression, "a + b; }" yields a recovery record, and any other text after the expression is a
// mismatch, so that the caller can read the member differently.
ParseResult<std::variant<ExprBox, RecoveredMember>> parse_result_expression(const ParseInput& input) {
  using Outcome = std::variant<ExprBox, RecoveredMember>;
  ParseContext& context = *input.context;
  // Taken before the expression is read, so that records made while reading it can be dropped if
  // the expression is not used.
  const RecordMark mark = context.record_mark();
  auto expression = attempt_with_rollback(expression_as_value, input);
  if (!expression.ok()) return expression.failed();
  const ParseInput after = skip_whitespace_and_comments(expression.rest());
  if (after.empty() || after.starts_with('}')) {
    // The blanks before the closing brace are left unread: success ends at the expression, not at
    // `after`.
    const ParseInput rest = expression.rest();
    return success(rest, Outcome(expression.take()));
  }
  if (after.starts_with(';')) {
    const ParseInput rest = after.advanced(1);
    // The expression is discarded in favour of the semicolon record, so its own records go too.
    // The cut must come before the new record is built into the outcome.
    context.truncate_records(mark);
    RecoveryRecord record = result_expression_semicolon_record(span_between(after, rest));
    return success(rest, Outcome(with_span(input, rest, std::move(record))));
  }
  context.truncate_records(mark);
  return mismatch(after, ParseFailureKind::Literal);
}

// Reads no visibility: with "private return x;" the text does not start with "return" and the rule
// mismatches.
ParseResult<ExprBox> parse_return_expression_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (!start.starts_with("return")) return mismatch(input, ParseFailureKind::Literal);
  // Six is the length of "return". At least one blank must follow, which rejects longer words such
  // as "returned".
  auto gap = whitespace1(start.advanced(6));
  if (!gap.ok()) return gap.failed();
  auto expression = attempt_with_rollback(expression_as_value, gap.rest());
  if (!expression.ok()) return expression.failed();
  // The semicolon is optional and, when present, becomes part of the consumed text.
  // parse_return_member looks at the last consumed byte to learn which case it was.
  const ParseInput rest = optional_member_semicolon(expression.rest());
  return success(rest, expression.take());
}

// Recognises a name and a colon with no type after them. In "return x : ;" the blanks end at 7,
// the name has length 1, the colon is at 9 and the next non-blank at 11 is ";", so the answer is
// yes. In "return x : T;" position 11 holds "T", and in "return x := 1;" the colon is followed by
// "=", so both answer no.
bool is_untyped_return_parameter(const ParseInput& input) {
  const std::string_view t = skip_whitespace_and_comments(input).fragment;
  if (!t.starts_with("return")) return false;
  std::size_t i = 6;
  const std::size_t blanks_end = skip_wide_blanks(t, i);
  if (blanks_end == i) return false;
  const std::size_t name = identifier_length(t, blanks_end);
  if (name == 0) return false;
  i = skip_wide_blanks(t, blanks_end + name);
  if (i >= t.size() || t[i] != ':') return false;
  i = skip_wide_blanks(t, i + 1);
  // The end of the text counts like a closing character. The bounds test must come first because
  // the skip may have run to t.size().
  return i >= t.size() || t[i] == ';' || t[i] == '{' || t[i] == '}';
}

// Tells whether the next word, after an optional visibility, is reserved in the dialect and cannot
// take part in an expression. Ordinary names, symbols and literals answer no, and so do words such
// as "not" or "true" in the table above.
bool next_word_is_non_expression_keyword(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  const ParseInput after = parse_optional_visibility(p).rest();
  const std::size_t n = identifier_length(after.fragment, 0);
  if (n == 0) return false;
  const std::string_view word = after.fragment.substr(0, n);
  if (!is_reserved_word_in_dialect(after, word)) return false;
  for (const std::string_view keyword : expression_keywords) {
    if (word == keyword) return false;
  }
  return true;
}

ParseResult<RecoveredMember> skip_and_diagnose_member(const ParseInput& input, const BodyKind& kind) {
  auto skipped = skip_balanced_body(input);
  if (!skipped.ok()) return skipped.failed();
  // A skip that moved nowhere must fail: reported as success, it would let a loop over body
  // members meet the same position again without end.
  if (skipped.rest().offset == input.offset) return mismatch(input, ParseFailureKind::Repetition);
  const ParseInput rest = skipped.rest();
  return success(rest, recover_member(input, rest, kind));
}

// Tries the readings from most to least specific: parameter, anonymous SysML usage, return
// expression, and last a diagnosed skip of the whole member. Each rejected reading must leave
// neither text consumed nor records behind, since the next one starts again from `w`.
ParseResult<ReturnMember> parse_return_member(const ParseInput& input, const BodyKind& kind) {
  const ParseInput w = skip_whitespace_and_comments(input);
  // Refused before any reading is tried, because the recovery at the end would otherwise swallow
  // "return x : ;" as a bad member. The mismatch leaves that text to the caller.
  if (is_untyped_return_parameter(w)) return mismatch(w, ParseFailureKind::Other);
  // The parameter's failure is remembered: the KerML calc body reads it
  // before it tries the other elements after "return".
  if (auto parameter = memoized<parse_result_parameter>(w); parameter.ok()) {
    const ParseInput rest = parameter.rest();
    return success(rest, ReturnMember(parameter.take()));
  }
  // SysML has no return expression: "return { }" is a result usage with a
  // body and no declaration.
  if (auto word = parse_symbol(skip_whitespace_and_comments(parse_optional_visibility(w).rest()), "return");
      word.ok() && anonymous_usage(word.rest(), true)) {
    if (auto parameter = attempt_with_rollback(anonymous_result_parameter, w); parameter.ok()) {
      const ParseInput rest = parameter.rest();
      return success(rest, ReturnMember(parameter.take()));
    }
  }
  // In SysML, "return" and a keyword no expression starts with ("return
  // attribute;", "return ref;") is a result usage of the general membership
  // grammar.
  const auto keyword = parse_symbol(w, "return");
  // Only SysML sets this. It replaces the expression attempt by a mismatch, so a text like "return
  // ref;" goes straight to recovery below.
  const bool usage_follows = w.context->dialect() == Dialect::SysML && keyword.ok() &&
                             next_word_is_non_expression_keyword(keyword.rest());
  const RecordMark mark = w.context->record_mark();
  if (auto statement = usage_follows ? ParseResult<ExprBox>(mismatch(w, ParseFailureKind::Other))
                                     : parse_return_expression_member(w);
      statement.ok()) {
    // So is a SysML "return" whose expression does not end the member
    // ("return 'n' ::> a;", "return a ordered;"): a declaration follows.
    const ParseInput rest = statement.rest();
    const ParseInput next = skip_whitespace_and_comments(rest);
    // Tells whether optional_member_semicolon took a semicolon, by looking at the byte before the
    // rest. The offset test keeps the index from wrapping at 0.
    const bool ends_member = rest.offset > 0 && w.context->text()[rest.offset - 1] == ';';
    if (w.context->dialect() != Dialect::SysML || ends_member || next.empty() || next.starts_with('}')) {
      return success(rest, ReturnMember(statement.take()));
    }
    // The expression was read successfully but is not used, so its records are cut before the
    // member is read again from `w`.
    w.context->truncate_records(mark);
  }
  auto recovered = skip_and_diagnose_member(w, kind);
  if (!recovered.ok()) return recovered.failed();
  const ParseInput rest = recovered.rest();
  return success(rest, ReturnMember(recovered.take()));
}

}  // namespace velmar::sysml_parser
