/*
 * Checks functions that look at a piece of source text and either return a finding (code, message,
 * expected text and hint) or stay silent. One parameterized test runs the tables: each row names a
 * detector, gives it a text and states the exact finding or none. Small builders assemble the
 * expected findings, so wording shared by several rows is written once. The silent rows matter as
 * much as the firing ones, since they mark how close valid or unrelated text may come without
 * being reported. A last plain test covers the text helpers directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "velmar/sysml_parser/detectors.hpp"

namespace velmar::sysml_parser {
namespace {

using Detector = std::function<std::optional<SyntaxFinding>(std::string_view)>;

// One table row. The detector travels with its text, so a single test body serves all the suites.
struct Case {
  // Becomes part of the test's name, so it must be unique within its suite and use only letters,
  // digits and underscores. The same name may return in another suite, as "part" does.
  const char* name;
  Detector detector;
  std::string text;
  std::optional<SyntaxFinding> expected;  // none: the detector must not fire
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failure output then shows the row's text instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DetectorTable : public ::testing::TestWithParam<Case> {};

// All four strings are compared in full, so a reworded message or hint in a detector also needs
// its expected text changed here. The expectations do not stop at the first mismatch, and one run
// shows each field that differs.
TEST_P(DetectorTable, GivesExactTexts) {
  const Case& c = GetParam();
  const auto found = c.detector(c.text);
  if (!c.expected) {
    EXPECT_FALSE(found) << c.text << " gave " << (found ? found->message : "");
    return;
  }
  // Must be an assertion that stops the test, because the lines below dereference the result.
  ASSERT_TRUE(found) << c.text;
  EXPECT_EQ(found->code, c.expected->code);
  EXPECT_EQ(found->message, c.expected->message);
  EXPECT_EQ(found->expected, c.expected->expected);
  EXPECT_EQ(found->hint, c.expected->hint);
}

// Detectors that take just the text are stored directly. Those with further parameters are wrapped
// in lambdas further down that fix the dialect, the scope name or the exempt words, so that all of
// them fit the one-argument Detector type.
const Detector missing_type = detect_missing_type_reference;
const Detector bare_comma = detect_bare_comma_in_feature_value;
const Detector typing = detect_invalid_typing_operator;
const Detector separator = detect_invalid_qualified_name_separator;
const Detector requirement = detect_requirement_short_name_or_missing_body;
const Detector bracket = detect_invalid_bracket_expression;
const Detector identifier = detect_invalid_identifier;
const Detector operand = detect_missing_expression_after_operator;
const Detector verify = detect_verify_requirement_expects_declaration;
const Detector end_sysml = [](std::string_view t) { return detect_end_feature_invalid_prefix(Dialect::SysML, t); };
// No words are exempt here, so the result depends only on the text and the scope name, which also
// appears in the message.
const Detector in_state = [](std::string_view t) {
  return detect_unexpected_keyword_in_scope(Dialect::SysML, t, {}, "state body");
};
const Detector in_calc = [](std::string_view t) {
  return detect_unexpected_keyword_in_scope(Dialect::SysML, t, {}, "calc body");
};
// Exempts `part`, so a text starting with that word must give no finding. The array is static, so
// it exists for the whole run and the detector can refer to it without a lifetime concern.
const Detector exempting_part = [](std::string_view t) {
  static constexpr std::string_view exempt[] = {"part"};
  return detect_unexpected_keyword_in_scope(Dialect::SysML, t, exempt, "package body");
};
// The same detector under three scope names. The action and state scopes have wording of their
// own, while the part definition scope is expected to give nothing.
const Detector bare_action = [](std::string_view t) { return detect_invalid_bare_identifier(t, "action body"); };
const Detector bare_state = [](std::string_view t) { return detect_invalid_bare_identifier(t, "state body"); };
const Detector bare_part = [](std::string_view t) { return detect_invalid_bare_identifier(t, "part definition body"); };

// Takes the code first, whereas SyntaxFinding is filled in the order message, expected, code,
// hint. All four are strings, so a swapped argument compiles and shows up only as a failing
// comparison.
SyntaxFinding f(std::string code, std::string message, std::string expected, std::string hint) {
  return SyntaxFinding{std::move(message), std::move(expected), std::move(code), std::move(hint)};
}

// The description is used in both the message and the expected text: "part type" gives "expected
// part type after ':'" and "part type after ':'".
SyntaxFinding type_ref(const std::string& description, const std::string& hint) {
  return f("missing_type_reference", "expected " + description + " after ':'", description + " after ':'", hint);
}

const SyntaxFinding comma = f("bare_comma_in_feature_value",
                              "unexpected ',' in feature value assignment; use sequence brackets '(a, b)' to assign "
                              "multiple values",
                              "sequence brackets '(a, b)' around a comma-separated value list",
                              "Wrap the comma-separated values in parentheses, for example `= (a, b)`.");

// Shares its code and expected text with the port variant below; the kind named in the message and
// the example in the hint are what differ.
const SyntaxFinding part_typing = f("invalid_typing_operator",
                                    "invalid typing operator in part definition specialization: use ':>' instead of ':'",
                                    "':>' specialization operator",
                                    "Use `part def Vehicle :> BaseVehicle;` when specializing a definition.");
const SyntaxFinding port_typing = f("invalid_typing_operator",
                                    "invalid typing operator in port definition specialization: use ':>' instead of ':'",
                                    "':>' specialization operator",
                                    "Use `port def PowerPort :> BasePort;` when specializing a definition.");
const SyntaxFinding expose_dot = f("invalid_qualified_name_separator",
                                   "invalid qualified name in expose target: use '::' instead of '.'",
                                   "qualified name segments separated by '::'",
                                   "Replace '.' with '::' in the expose target (example: `expose A::B;`).");

// The caller passes the message because the two accepted spellings of an ID are worded
// differently. The hint is built from the bare name: R1 gives `requirement def <'R1'> ...`.
SyntaxFinding short_name(const std::string& message, const std::string& name) {
  return f("invalid_requirement_short_name_syntax", message, "short name in angle brackets after `requirement def`",
           "Use `requirement def <'" + name + "'> ...` instead of `requirement def id '" + name + "' ...`.");
}

// The label is the full phrase for the declaration, such as "view declaration" or "part
// definition", and goes into the message only; the expected text is the same for all kinds.
SyntaxFinding missing_body(const std::string& label, const std::string& hint) {
  return f("missing_body_or_semicolon", "expected ';' or '{' after " + label + " header",
           "';' or '{' after declaration header", hint);
}

// Used for `[]` and for `[ ]` alike, since blanks do not count as content. Brackets with unusable
// content get the separate message below.
const SyntaxFinding empty_bracket = f("invalid_bracket_expression", "expected an expression inside '[ ]'",
                                      "expression inside '[ ]'", "Use a bracket operand such as `1750[kg]`.");
const SyntaxFinding bad_bracket = f("invalid_bracket_expression", "invalid bracket expression inside '[ ]'",
                                    "expression inside '[ ]'",
                                    "Use a complete expression inside brackets (example: `[kg]` or `[N * m]`).");

// The name goes in three times, twice in the message and once in the hint, so a detector that cuts
// it short fails on both fields.
SyntaxFinding invalid_name(const std::string& n) {
  return f("invalid_identifier",
           "invalid identifier '" + n + "': names must start with a letter or '_', or be single-quoted ('" + n + "')",
           "a name starting with a letter or '_', or a single-quoted name", "Quote the name: '" + n + "'.");
}

SyntaxFinding operand_missing(const std::string& message, const std::string& expected, const std::string& hint) {
  return f("missing_expression_after_operator", message, expected, hint);
}

// The reference is repeated exactly as written in the source, with its `::` or `.` separators, in
// the message and in the suggested `verify` statement.
SyntaxFinding verify_reference(const std::string& r) {
  return f("verify_requirement_expects_declaration",
           "`verify requirement` opens an owned requirement usage, which needs a name and/or a `: Type` / `:>>` / `= "
           "<ref>` clause; `" +
               r + "` is only a reference",
           "a requirement usage declaration, or `verify <ref>;` to reference an existing requirement",
           "To verify an existing requirement, drop the keyword: `verify " + r + ";`.");
}

const std::string bnf_note = "`end` and the prefix keywords are exclusive alternatives of one choice (SysML BNF 298, KerML BNF 584)";

// A type counts as missing when `:`, `defined by` or `typed by` is followed by `;`, `{`, `}`, the
// word `then` or the end of the text. Leading blanks are allowed. The starting keyword must be a
// whole word, so `parts x : ;` is ignored, and `port p` is silent because it has no typing
// operator. The hint's example depends on the keyword, as `in` and `return` show.
INSTANTIATE_TEST_SUITE_P(
    MissingTypeReference, DetectorTable,
    ::testing::Values(
        Case{"part", missing_type, "part engine : ;", type_ref("part type", "Use `part wheel: Wheel;`.")},
        Case{"typed", missing_type, "part engine : Engine;", std::nullopt},
        Case{"defined_by", missing_type, "part engine defined by ;", type_ref("part type", "Use `part wheel: Wheel;`.")},
        Case{"parts", missing_type, "parts x : ;", std::nullopt},
        Case{"perform", missing_type, "perform action run : {",
             type_ref("action type", "Use `perform action run: Runner;`.")},
        Case{"return", missing_type, "return r :", type_ref("return type", "Use `return result: Real;`.")},
        Case{"then", missing_type, "state s : then x;", type_ref("state type", "Use `state ready: Mode;`.")},
        Case{"typed_by", missing_type, "  in x typed by }", type_ref("input type", "Use `in speed: Real;`.")},
        Case{"name_at_end", missing_type, "port p", std::nullopt}),
    case_name);

// Only a comma after the `=` and outside parentheses, strings and quoted names is reported. In the
// last row the string contains an escaped quote: were that quote taken as the end of the string,
// the real closing quote would open a new one and hide the comma before 2.
INSTANTIATE_TEST_SUITE_P(BareComma, DetectorTable,
                         ::testing::Values(Case{"fires", bare_comma, "attribute a = 1, 2;", comma},
                                           Case{"sequence", bare_comma, "attribute a = (1, 2);", std::nullopt},
                                           Case{"call", bare_comma, "f(a, b) = 1;", std::nullopt},
                                           Case{"in_string", bare_comma, "attribute a = \"x, y\";", std::nullopt},
                                           Case{"in_name", bare_comma, "attribute a = 'x, y';", std::nullopt},
                                           Case{"after_string", bare_comma, "attribute a = \"x\\\"\", 2;", comma}),
                         case_name);

// A `:` that begins `:>` is not the typing operator. A short name in angle brackets is stepped
// over, so `<C> Car: Vehicle` is still reported, but an unclosed `<C` makes the detector give up
// because it cannot tell where the name starts.
INSTANTIATE_TEST_SUITE_P(
    TypingOperator, DetectorTable,
    ::testing::Values(Case{"part", typing, "part def Car : Vehicle {", part_typing},
                      Case{"specializes_symbol", typing, "part def Car :> Vehicle {", std::nullopt},
                      Case{"specializes_word", typing, "part def Car specializes Vehicle {", std::nullopt},
                      Case{"port", typing, "port def P : Q;", port_typing},
                      Case{"short_name", typing, "part def <C> Car: Vehicle;", part_typing},
                      Case{"unclosed_short_name", typing, "part def <C Car: Vehicle;", std::nullopt},
                      Case{"name_only", typing, "part def Car", std::nullopt}),
    case_name);

// The dot counts only outside quotes and on the same line as `expose`, so the `.B` on the
// following line is not taken as part of the target.
INSTANTIATE_TEST_SUITE_P(ExposeSeparator, DetectorTable,
                         ::testing::Values(Case{"dot", separator, "expose A.B;", expose_dot},
                                           Case{"quoted", separator, "expose 'A.B';", std::nullopt},
                                           Case{"colons", separator, "expose A::B;", std::nullopt},
                                           Case{"next_line", separator, "expose A\n.B", std::nullopt}),
                         case_name);

// Two kinds of finding come from one detector. A separate ID is reported after `requirement def
// id`, or when the text itself starts with a quoted ID; the second message shows single quotes
// even though the source used double ones. Otherwise a header without `;` or `{` is reported. In
// `part def Wheel\npart x;` the semicolon belongs to the next line and does not close the header,
// and `action def` is reported even without a name.
INSTANTIATE_TEST_SUITE_P(
    RequirementShortNameOrBody, DetectorTable,
    ::testing::Values(
        Case{"id_form", requirement, "requirement def id 'R1' Name;",
             short_name("requirement definition uses non-standard `id 'R1'` syntax; use a short name in angle brackets",
                        "R1")},
        Case{"quoted_id", requirement, "\"R2\" Name;",
             short_name("requirement ID `'R2'` should use short-name syntax in angle brackets, not a separate `id` "
                        "keyword",
                        "R2")},
        Case{"view_at_end", requirement, "view v",
             missing_body("view declaration",
                          "Use `view structure: GeneralView;` or `view structure: GeneralView { ... }`.")},
        Case{"part_def", requirement, "part def Wheel\npart x;",
             missing_body("part definition", "Use `part def Wheel;` or `part def Wheel { ... }`.")},
        Case{"action_def", requirement, "action def",
             missing_body("action definition", "Use `action def Run;` or `action def Run { ... }`.")},
        Case{"views", requirement, "views x", std::nullopt}),
    case_name);

// Brackets must be closed before their content is judged, so `[;` stays silent. Content that
// begins with a comma is reported as invalid, not as empty.
INSTANTIATE_TEST_SUITE_P(BracketExpression, DetectorTable,
                         ::testing::Values(Case{"empty", bracket, "x = y[];", empty_bracket},
                                           Case{"blank", bracket, "x = y[ ];", empty_bracket},
                                           Case{"comma", bracket, "x = y[,kg];", bad_bracket},
                                           Case{"unclosed", bracket, "x = y[;", std::nullopt},
                                           Case{"fine", bracket, "x = 1[kg];", std::nullopt}),
                         case_name);

// Covers two separate mistakes: a prefix word written before `end`, where the message tells a
// direction from a restriction modifier, and a modifier placed between `end` and `feature`.
// Without the word `feature`, `end derived x` is accepted, which is why the hint for the second
// mistake offers dropping it. Text without `end` is not examined further.
INSTANTIATE_TEST_SUITE_P(
    EndFeaturePrefix, DetectorTable,
    ::testing::Values(
        Case{"precede", end_sysml, "abstract end part x;",
             f("end_feature_invalid_prefix",
               "the restriction modifier `abstract` cannot precede `end`: every production that spells both writes "
               "`end` first",
               "`end` before any prefix keyword", "Write `end abstract ...`, or remove `end`.")},
        Case{"precede_direction", end_sysml, "in end x : T;",
             f("end_feature_invalid_prefix",
               "the direction `in` cannot precede `end`: every production that spells both writes `end` first",
               "`end` before any prefix keyword", "Write `end in ...`, or remove `end`.")},
        Case{"carry", end_sysml, "end derived feature x;",
             f("end_feature_invalid_prefix", "`end feature` cannot carry the restriction modifier `derived`: " + bnf_note,
               "`end feature` with no prefix keyword",
               "Drop `feature` -- the keyword-less `end derived <name> : <Type>;` is legal -- or remove `derived`.")},
        Case{"legal", end_sysml, "end derived x : T;", std::nullopt},
        Case{"no_end", end_sysml, "derived part x;", std::nullopt}),
    case_name);

// The first word decides. A known keyword in the wrong scope and a word that is no keyword get
// different codes, as `return` and `frobnicate` show. The hint for `return` also depends on the
// scope: in a state body it explains where `return` belongs, while in a calc body it gives the
// general advice. Text starting with `#` or punctuation has no leading word and is ignored.
INSTANTIATE_TEST_SUITE_P(
    KeywordInScope, DetectorTable,
    ::testing::Values(
        Case{"return_in_state", in_state, "return x;",
             f("unexpected_keyword_in_scope", "unexpected keyword `return` in state body", "valid state body element",
               "`return` parameters are only allowed in calculation-family bodies "
               "(`calc`/`constraint`/`requirement`/`case`); use an `out` parameter.")},
        Case{"return_in_calc", in_calc, "return x;",
             f("unexpected_keyword_in_scope", "unexpected keyword `return` in calc body", "valid calc body element",
               "Replace `return` with a valid calc body member or remove it.")},
        Case{"unknown", in_state, "frobnicate x;",
             f("unrecognized_declaration_in_scope", "unrecognized declaration `frobnicate` in state body",
               "valid state body element",
               "`frobnicate` is not a SysML keyword; check for a typo or unsupported construct, or remove it.")},
        Case{"metadata", in_state, "#meta x;", std::nullopt},
        Case{"exempt", exempting_part, "part x", std::nullopt},
        Case{"punctuation", in_state, "{ x }", std::nullopt}),
    case_name);

// The identifier must be followed by `;` or `}`; at the end of the text it may still be the start
// of something longer, so nothing is reported. A name starting with a digit is skipped here and is
// covered by the invalid identifier suite.
INSTANTIATE_TEST_SUITE_P(
    BareIdentifier, DetectorTable,
    ::testing::Values(
        Case{"action", bare_action, "Idle;",
             f("invalid_bare_identifier_in_action_body", "bare identifier `Idle` is not a valid action body member",
               "action body member such as `perform`, `bind`, `in`, or `out`",
               "Use an explicit action-body form, for example `perform Idle;`, `bind ... = ...;`, or an `in`/`out` "
               "parameter declaration.")},
        Case{"state", bare_state, "Idle }",
             f("invalid_bare_identifier_in_state_body", "bare identifier `Idle` is not a valid state body member",
               "state body member such as `entry`, `transition`, `then`, `state`, or `ref`",
               "Use an explicit state-body form, for example `then Idle;`, `transition ...;`, or a nested `state` "
               "member.")},
        Case{"at_end", bare_action, "Idle", std::nullopt},
        Case{"digit", bare_action, "2ndStage;", std::nullopt},
        Case{"other_scope", bare_part, "Idle;", std::nullopt}),
    case_name);

// The name is looked for where a declaration puts it, so neither a number used as a value nor a
// type after `:` is reported. `1.5x` is taken whole, dot included. `2eStage` is silent because its
// start reads like a number with an exponent.
INSTANTIATE_TEST_SUITE_P(InvalidIdentifier, DetectorTable,
                         ::testing::Values(Case{"digit_name", identifier, "part 2ndStage : Stage", invalid_name("2ndStage")},
                                           Case{"number", identifier, "x = 2;", std::nullopt},
                                           Case{"exponent_word", identifier, "part 2eStage;", std::nullopt},
                                           Case{"decimal", identifier, "part 1.5x;", invalid_name("1.5x")},
                                           Case{"quoted", identifier, "part '2nd';", std::nullopt},
                                           Case{"after_colon", identifier, "part x : 2nd;", std::nullopt}),
                         case_name);

// An operand is missing when the operator is followed by a blank and then `;`, or when the text
// ends after it, with or without trailing blanks. `bind x =;`, with no blank after the `=`, is
// expected to give nothing. The word in the message follows the statement: `then` for `first`,
// `to` for `flow` and `by` for `satisfy`.
INSTANTIATE_TEST_SUITE_P(
    MissingOperand, DetectorTable,
    ::testing::Values(
        Case{"assign", operand, "assign x := ;",
             operand_missing("expected expression after ':='", "assignment expression after ':='",
                             "Use `assign x := y;`.")},
        Case{"bind", operand, "bind x = ;",
             operand_missing("expected expression after '='", "binding expression after '='", "Use `bind x = y;`.")},
        Case{"bind_tight", operand, "bind x =;", std::nullopt},
        Case{"first", operand, "first a then ;",
             operand_missing("expected target after 'then'", "target after 'then'", "Use `first start then finish;`.")},
        Case{"flow_at_end", operand, "flow a to  ",
             operand_missing("expected target after 'to'", "target after 'to'", "Use `flow source to target;`.")},
        Case{"satisfy", operand, "satisfy R by",
             operand_missing("expected target after 'by'", "target after 'by'",
                             "Use `satisfy Req by implementation;`.")},
        Case{"complete", operand, "bind x = y;", std::nullopt}),
    case_name);

// Only a name of several segments ended directly by `;` is reported. A simple `R` could be the
// name of a new requirement, and a typing or value clause makes the text a real declaration, so
// these stay silent, as does a reference with no semicolon after it.
INSTANTIATE_TEST_SUITE_P(VerifyRequirement, DetectorTable,
                         ::testing::Values(Case{"qualified", verify, "verify requirement Pkg::R;",
                                                verify_reference("Pkg::R")},
                                           Case{"dotted", verify, "verify requirement pkg.R;", verify_reference("pkg.R")},
                                           Case{"simple", verify, "verify requirement R;", std::nullopt},
                                           Case{"typed", verify, "verify requirement r : R;", std::nullopt},
                                           Case{"valued", verify, "verify requirement r = Pkg::R;", std::nullopt},
                                           Case{"no_semicolon", verify, "verify requirement A::B\n", std::nullopt}),
                         case_name);

// The statement ends with the first `;` outside parentheses, which is kept, so the one inside
// `f(x; y)` does not cut it. A closing brace or a line note also ends it, but these are left out
// of the result.
TEST(Detectors, StatementPrefixAndScopes) {
  EXPECT_EQ(statement_prefix("a = f(x; y); b"), "a = f(x; y);");
  EXPECT_EQ(statement_prefix("a } b"), "a ");
  EXPECT_EQ(statement_prefix("a // c"), "a ");
  // Text with no terminator is cut at 400 characters, which bounds how much a detector that uses
  // this prefix has to scan.
  EXPECT_EQ(statement_prefix(std::string(500, 'x')).size(), 400u);
  // The scope is recognized by its descriptive name, the same kind of string the scoped detectors
  // receive.
  EXPECT_TRUE(is_calculation_family_scope("use case body"));
  EXPECT_TRUE(is_calculation_family_scope("return reference body"));
  EXPECT_FALSE(is_calculation_family_scope("state body"));
  // The offset counts from the start of the given text, leading blanks included: two blanks, four
  // letters and one more blank put `2nd` at 7.
  const auto name = find_digit_leading_name("  part 2nd");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->offset, 7u);
  EXPECT_EQ(name->text, "2nd");
}

}  // namespace
}  // namespace velmar::sysml_parser
