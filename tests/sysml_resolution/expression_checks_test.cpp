// The expression checks of whole builds on the release's kernel and
// quantities libraries: one small document per code (its code, severity,
// message, range and related locations, all from one build), then the
// cases where a value fits its feature or nothing can be told, the unit
// dimension test, filter conditions, and calculation invocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query::expression_checks_test {
namespace {

namespace pipeline = sysml_resolution::pipeline;
namespace diagnose = sysml_resolution::diagnose;
namespace severity = diagnose::severity;
using diagnose::DiagnosticTag;
using diagnose::SemanticDiagnostic;
using sysml_source::SourceDocument;

// The kernel types, the scalar functions, the quantities and measurement
// references and the ISQ base quantities.
const std::vector<SourceDocument>& library() {
  static const auto sources = sysml_resolution::testing::ReleaseSources::library_with(
      {"/Base.kerml", "/ScalarValues.kerml", "/Collections.kerml", "/VectorValues.kerml", "/BaseFunctions.kerml",
       "/DataFunctions.kerml", "/ScalarFunctions.kerml", "/NumericalFunctions.kerml", "/SequenceFunctions.kerml",
       "/ControlFunctions.kerml", "/Attributes.sysml", "/Quantities.sysml", "/MeasurementReferences.sysml",
       "/ISQBase.sysml"});
  return sources;
}

const SharedPublicationBuilder& builder() {
  static const auto shared = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  return shared;
}

std::string uri_of(std::string_view stem) { return "file:///work/" + std::string(stem) + ".sysml"; }

// The units every fixture may import.
constexpr std::string_view kUnits = R"(package Units {
  public import Quantities::*;
  public import MeasurementReferences::*;
  public import ISQBase::*;
  public import ScalarValues::*;
  attribute <m> metre : LengthUnit;
  attribute <s> second : DurationUnit;
  attribute <dup> lengthDup : LengthUnit;
  attribute <dup> durationDup : DurationUnit;
}
)";

struct Fixture {
  std::string_view stem;
  std::string_view text;
};

SemanticPublication build(std::span<const Fixture> fixtures, const std::vector<SourceDocument>& base = library()) {
  std::vector<SourceDocument> sources = base;
  const auto add = [&](std::string_view stem, std::string_view text) {
    auto uri = sysml_source::Url::try_parse(uri_of(stem));
    sources.push_back(sysml_source::new_source_document(*uri, text, sysml_source::SourceKind::Workspace));
  };
  add("units", kUnits);
  for (const Fixture& fixture : fixtures) add(fixture.stem, fixture.text);
  auto request = prepare_publication_build_request(builder(), sources, LibraryBaseline::Admitted, {}, nullptr);
  EXPECT_TRUE(request.ok());
  auto built = pipeline::execute_build_request(std::move(request).value());
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
  return std::move(built).value().publication;
}

SemanticPublication build_one(std::string_view text) {
  const Fixture fixtures[] = {{"values", text}};
  return build(fixtures);
}

// `needle` inside the first occurrence of `context` in a one-line-per-
// statement text: its line and UTF-16 columns (the fixtures are ASCII).
struct At {
  std::string_view context;
  std::string_view needle;
};
struct Place {
  unsigned line = 0;
  unsigned start = 0;
  unsigned end = 0;
  friend bool operator==(const Place&, const Place&) = default;
};
std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << p.line << ":" << p.start << "-" << p.end;
}
Place place_of(std::string_view text, At at) {
  const std::size_t context = text.find(at.context);
  EXPECT_NE(context, std::string_view::npos) << at.context;
  if (context == std::string_view::npos) return {};
  const std::size_t offset = context + at.context.find(at.needle);
  const std::size_t line_start = text.rfind('\n', offset) == std::string_view::npos ? 0 : text.rfind('\n', offset) + 1;
  const auto line = static_cast<unsigned>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  const auto start = static_cast<unsigned>(offset - line_start);
  return {line, start, start + static_cast<unsigned>(at.needle.size())};
}
Place place_of(const sysml_resolution::syntax::TextRange& range) {
  EXPECT_EQ(range.start_line, range.end_line);
  return {range.start_line, range.start_character, range.end_character};
}

// A related location: its message, and where in the fixture it points
// (none: in a library document).
struct Related {
  std::string_view message;
  std::optional<At> at;
};

struct CodeCase {
  std::string_view stem;
  std::string_view text;
  DiagnosticTag code;
  std::uint8_t severity;
  At at;
  std::vector<Related> related = {};
  std::string message = {};  ///< empty: the code's default message
};

// The findings of one code in one document.
std::vector<const SemanticDiagnostic*> findings_of(const SemanticPublication& publication, std::string_view stem,
                                                   DiagnosticTag code) {
  std::vector<const SemanticDiagnostic*> out;
  for (const auto& finding : publication.diagnostics) {
    if (finding.document_uri == uri_of(stem) && finding.code == diagnose::DiagnosticCode(code)) {
      out.push_back(&finding);
    }
  }
  return out;
}
std::vector<std::string_view> codes_in(const SemanticPublication& publication, std::string_view stem) {
  std::vector<std::string_view> out;
  for (const auto& finding : publication.diagnostics) {
    if (finding.document_uri == uri_of(stem)) out.push_back(diagnose::diagnostic_code_str(finding.code));
  }
  return out;
}

constexpr std::string_view kDeclared = "Declared here.";

TEST(ExpressionChecks, EachCodeHasItsSeverityMessageRangeAndRelatedLocations) {
  using T = DiagnosticTag;
  const std::vector<CodeCase> cases = {
      {"attribute_value", "package AV {\n  private import ScalarValues::*;\n  attribute r : Real = \"text\";\n}\n",
       T::AttributeValueTypeMismatch, severity::kError, {"attribute r : Real = \"text\";", "= \"text\""}},
      {"reference_value",
       "package RV {\n  part def E;\n  part def G;\n  part g : G;\n  ref part z : E = g;\n}\n",
       // The value clause of a part usage starts at the space before "=".
       T::ReferenceValueTypeMismatch, severity::kWarning, {"ref part z : E = g;", " = g"},
       {{"Receiving feature declared here.", At{"ref part z : E = g;", "ref part z : E = g;"}}}},
      {"assignment_value",
       "package AS {\n  private import ScalarValues::*;\n  action def Act {\n    attribute c : Integer;\n"
       "    assign c := \"s\";\n  }\n}\n",
       T::AssignmentValueIncompatible, severity::kWarning, {"assign c := \"s\";", "assign c := \"s\";"},
       {{kDeclared, At{"attribute c : Integer;", "attribute c : Integer;"}}}},
      {"assignment_target",
       "package AT {\n  attribute limit = 1;\n  action def Act {\n    assign limit := 2;\n  }\n}\n",
       T::AssignmentTargetNotTimeVarying, severity::kWarning, {"assign limit := 2;", "assign limit := 2;"},
       {{kDeclared, At{"attribute limit = 1;", "attribute limit = 1;"}}}},
      {"unknown_unit", "package UU {\n  private import Units::*;\n  attribute other : String;\n  attribute v = 3 [other];\n}\n",
       T::UnknownUnitSymbol, severity::kWarning, {"attribute v = 3 [other];", "[other]"}},
      {"ambiguous_unit", "package AU {\n  private import Units::*;\n  attribute v = 2 [dup];\n}\n",
       T::AmbiguousUnitSymbol, severity::kWarning, {"attribute v = 2 [dup];", "[dup]"},
       {{"Admitted unit with this symbol.", std::nullopt}, {"Admitted unit with this symbol.", std::nullopt}}},
      {"unit_dimension", "package UD {\n  private import Units::*;\n  attribute len : LengthValue = 2 [s];\n}\n",
       T::IncompatibleUnitDimension, severity::kWarning, {"attribute len : LengthValue = 2 [s];", "[s]"},
       {{"Measurement reference the feature's type admits.", std::nullopt}}},
      {"quantity_dimensions", "package QD {\n  private import Units::*;\n  attribute v = 1 [m] + 1 [s];\n}\n",
       T::IncompatibleQuantityDimensions, severity::kWarning, {"1 [m] + 1 [s]", "+"}, {},
       "Operator '+' combines incompatible quantity dimensions L and T."},
      {"non_boolean", "package NB {\n  attribute limit = 3;\n  constraint number { limit * 2 }\n}\n",
       T::NonBooleanExpression, severity::kWarning,
       {"constraint number { limit * 2 }", "constraint number { limit * 2 }"}},
      {"model_level",
       "package ML {\n  part def Q { attribute w = 2; }\n  view def V {\n    filter Q::w;\n  }\n}\n",
       T::FilterConditionNotModelLevelEvaluable, severity::kWarning, {"filter Q::w;", "Q::w"}},
      {"view_filter", "package VF {\n  view def V {\n    filter 1 + 1;\n  }\n}\n", T::ViewFilterNonBoolean,
       severity::kWarning, {"filter 1 + 1;", "1 + 1"}},
      {"import_filter", "package IF {\n  part def Q;\n  package F {\n    private import Q::* [ 3 ];\n  }\n}\n",
       T::InvalidImportFilter, severity::kWarning, {"[ 3 ]", "3"}},
      {"calculation_binding",
       "package CB {\n  private import ScalarValues::*;\n  calc def C { in a : Real; in b : Real; return : Real; }\n"
       "  attribute c1 = C(1);\n}\n",
       T::CalculationBindingMismatch, severity::kWarning, {"attribute c1 = C(1);", "C(1)"},
       {{"Calculation invoked here.",
         At{"calc def C { in a : Real; in b : Real; return : Real; }", "calc def C { in a : Real; in b : Real; return : Real; }"}}}},
      {"invoked_type", "package IT {\n  attribute def D;\n  part def Q { attribute y = D(1); }\n}\n",
       T::InvocationInstantiatedTypeNotBehavior, severity::kWarning, {"attribute y = D(1);", "D(1)"},
       {{"Calculation invoked here.", At{"attribute def D;", "attribute def D;"}}}},
      {"feature_reference", "package FR {\n  part def P;\n  part def Q { attribute x = P; }\n}\n",
       T::FeatureReferenceReferentNotFeature, severity::kWarning, {"attribute x = P;", "P"},
       {{kDeclared, At{"part def P;", "part def P;"}}}},
      {"no_parameter", "package NP {\n  calc def C { in a; out b; }\n  part def Q { attribute y = C(b = 1); }\n}\n",
       T::InvocationArgumentRedefinesNoParameter, severity::kWarning, {"C(b = 1)", "1"},
       {{kDeclared, At{"out b;", "out b;"}}}},
      {"duplicate_parameter",
       "package DP {\n  calc def C { in a; }\n  part def Q { attribute y = C(a = 1, a = 2); }\n}\n",
       T::InvocationDuplicateParameterRedefinition, severity::kWarning, {"a = 2", "2"},
       {{kDeclared, At{"in a;", "in a;"}}}},
      {"duplicate_feature",
       "package DF {\n  part def P { attribute a; }\n  part def Q { attribute y = new P(a = 1, a = 2); }\n}\n",
       T::ConstructorDuplicateFeatureRedefinition, severity::kWarning, {"a = 2", "2"},
       {{kDeclared, At{"attribute a;", "attribute a;"}}}},
      {"when_trigger", "package TW {\n  action def A { accept when 1; }\n}\n", T::TriggerWhenArgumentNotBoolean,
       severity::kWarning, {"accept when 1;", "1"}},
      {"at_trigger", "package TA {\n  action def A { accept at 5; }\n}\n", T::TriggerAtArgumentNotTimeInstant,
       severity::kWarning, {"accept at 5;", "5"}},
      {"after_trigger", "package TF {\n  action def A { accept after \"x\"; }\n}\n", T::TriggerAfterArgumentNotDuration,
       severity::kWarning, {"accept after \"x\";", "\"x\""}},
  };
  ASSERT_EQ(cases.size(), 21u);
  std::vector<Fixture> fixtures;
  for (const CodeCase& c : cases) fixtures.push_back({c.stem, c.text});
  const SemanticPublication publication = build(fixtures);
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto found = findings_of(publication, c.stem, c.code);
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(codes_in(publication, c.stem));
    const SemanticDiagnostic& finding = *found[0];
    EXPECT_EQ(finding.severity, c.severity);
    EXPECT_EQ(finding.message,
              c.message.empty() ? std::string(diagnose::diagnostic_tag_default_message(c.code)) : c.message);
    EXPECT_EQ(place_of(finding.range), place_of(c.text, c.at));
    ASSERT_EQ(finding.related.size(), c.related.size());
    for (std::size_t i = 0; i < c.related.size(); ++i) {
      EXPECT_EQ(finding.related[i].message, c.related[i].message);
      if (c.related[i].at) {
        EXPECT_EQ(finding.related[i].document_uri, uri_of(c.stem));
        EXPECT_EQ(place_of(finding.related[i].range), place_of(c.text, *c.related[i].at));
      } else {
        EXPECT_NE(finding.related[i].document_uri, uri_of(c.stem));
      }
    }
  }
}

// The findings of the given codes, as "line code severity related-count",
// in publication order.
std::vector<std::string> rows_of(const SemanticPublication& publication, std::initializer_list<DiagnosticTag> codes) {
  std::vector<std::string> out;
  for (const auto& finding : publication.diagnostics) {
    if (std::find(codes.begin(), codes.end(), finding.code.tag()) == codes.end()) continue;
    out.push_back(std::to_string(finding.range.start_line) + " " +
                  std::string(diagnose::diagnostic_code_str(finding.code)) + " " +
                  std::to_string(finding.severity) + " " + std::to_string(finding.related.size()));
  }
  return out;
}

// Values against their features: what fits (a more specific scalar, a
// literal related to the feature's type, a quantity in a quantity type),
// what cannot be told (an operator's general result type, an unresolved
// name, no declared type), and what does not fit, at error level (a
// literal of an unrelated scalar type, a quantity given to a scalar, a
// number given to a part-typed reference) or as a warning (a part of an
// unrelated definition).
TEST(ExpressionChecks, ValuesAgainstTheirFeatures) {
  const SemanticPublication publication = build_one(R"(package V {
  private import Units::*;
  part def E;
  part def G;
  attribute def A;
  part g : G;
  attribute ok : Real = 5;
  attribute n : Natural = 3;
  attribute neg : Real = -3;
  attribute total : Integer = 1 + 2;
  attribute flag : Boolean = 1;
  attribute rq : Real = 5 [m];
  attribute lq : LengthValue = 5 [m];
  attribute open : Real = nowhere;
  attribute untyped = "x";
  ref x : E = 3;
  ref a : A = "s";
  ref part z : E = g;
  ref part same : G = g;
  action def Act {
    attribute c : Integer;
    attribute d : Real;
    assign c := "s";
    assign d := 2;
    assign nowhere := 1;
  }
}
)");
  using T = DiagnosticTag;
  EXPECT_EQ(rows_of(publication, {T::AttributeValueTypeMismatch, T::ReferenceValueTypeMismatch,
                                  T::AssignmentValueIncompatible}),
            (std::vector<std::string>{"10 attribute_value_type_mismatch 0 0", "11 attribute_value_type_mismatch 0 0",
                                      "15 reference_value_type_mismatch 0 1", "16 attribute_value_type_mismatch 0 0",
                                      "17 reference_value_type_mismatch 1 1",
                                      "22 assignment_value_incompatible 1 1"}));
}

// An operator's result is that of its most specific library function: the
// numeric functions specialize each other down to the naturals, each
// redefining the parameters of the one it specializes, so `i + i` of two
// integers is an Integer (not the general data value of the most general
// function), and a Boolean or String feature it is bound to is reported.
TEST(ExpressionChecks, OperatorResultsAreThoseOfTheMostSpecificFunction) {
  static const auto numeric = sysml_resolution::testing::ReleaseSources::library_with(
      {"/Base.kerml", "/ScalarValues.kerml", "/Collections.kerml", "/VectorValues.kerml", "/BaseFunctions.kerml",
       "/DataFunctions.kerml", "/ScalarFunctions.kerml", "/NumericalFunctions.kerml", "/ComplexFunctions.kerml",
       "/RealFunctions.kerml", "/RationalFunctions.kerml", "/IntegerFunctions.kerml", "/NaturalFunctions.kerml",
       "/SequenceFunctions.kerml", "/ControlFunctions.kerml", "/Attributes.sysml", "/Quantities.sysml",
       "/MeasurementReferences.sysml", "/ISQBase.sysml"});
  const Fixture fixtures[] = {{"numbers", R"(package N {
  private import ScalarValues::*;
  attribute i : Integer = 1;
  attribute r : Real = 1.0;
  attribute sum : Integer = i + i;
  attribute wider : Real = i + i;
  attribute flag : Boolean = i + i;
  attribute text : String = r * r;
  attribute less : Boolean = i < r;
}
)"}};
  const SemanticPublication publication = build(fixtures, numeric);
  EXPECT_EQ(rows_of(publication, {DiagnosticTag::AttributeValueTypeMismatch}),
            (std::vector<std::string>{"6 attribute_value_type_mismatch 0 0", "7 attribute_value_type_mismatch 0 0"}));
}

// A unit passes when it is, or specializes, a unit type the feature's
// quantity type admits; a feature that holds no quantity value is not
// asked; a redefining feature without a typing of its own is asked what
// the feature it redefines admits.
TEST(ExpressionChecks, UnitsAgainstTheAdmittedUnitTypes) {
  const SemanticPublication publication = build_one(R"(package D {
  private import Units::*;
  attribute def ShortLengthUnit :> LengthUnit;
  attribute <mm> millimetre : ShortLengthUnit;
  attribute a : LengthValue = 2 [m];
  attribute b : LengthValue = 2 [mm];
  attribute c : DurationValue = 2 [m];
  attribute d = 2 [s];
  part def P { attribute len : LengthValue; }
  part p : P { attribute :>> len = 2 [s]; }
  part q : P { attribute :>> len = 3 [m]; }
}
)");
  EXPECT_EQ(rows_of(publication, {DiagnosticTag::IncompatibleUnitDimension}),
            (std::vector<std::string>{"6 incompatible_unit_dimension 1 1", "9 incompatible_unit_dimension 1 1"}));
}

// Filter conditions: a metadata definition's feature (without a value) and
// a Boolean literal are fine; a feature of a part definition cannot be
// evaluated on the model, and its value, read through the name, is no
// Boolean either (both findings, in this order); a literal or folded value
// that is no Boolean is reported.
TEST(ExpressionChecks, FilterConditions) {
  const SemanticPublication publication = build_one(R"(package F {
  private import ScalarValues::*;
  metadata def Safety { attribute isMandatory : Boolean; }
  part def Q { attribute w = 2; }
  package G {
    private import Q::* [ Safety::isMandatory ];
    private import Q::* [ true ];
    private import Q::* [ "yes" ];
    private import Q::* [ Q::w ];
  }
  view def V {
    filter 2 > 1;
    filter 2 * 3;
  }
}
)");
  using T = DiagnosticTag;
  EXPECT_EQ(rows_of(publication, {T::FilterConditionNotModelLevelEvaluable, T::ViewFilterNonBoolean,
                                  T::InvalidImportFilter}),
            (std::vector<std::string>{"7 invalid_import_filter 1 0", "8 filter_condition_not_model_level_evaluable 1 0",
                                      "8 invalid_import_filter 1 0", "12 view_filter_non_boolean 1 0"}));
}

// A calculation invoked with fewer arguments than it has input parameters
// without a default; all of them bound, or only the defaulted one left, is
// fine, as is a calculation usage (its parameters are its definition's).
TEST(ExpressionChecks, CalculationInvocationsBindTheirInputs) {
  const SemanticPublication publication = build_one(R"(package C {
  private import ScalarValues::*;
  calc def Two { in a : Real; in b : Real; in c : Real = 1; return : Real; }
  calc two : Two;
  attribute few = Two(1);
  attribute enough = Two(1, 2);
  attribute all = Two(1, 2, 3);
  attribute used = two(1);
}
)");
  EXPECT_EQ(rows_of(publication, {DiagnosticTag::CalculationBindingMismatch}),
            std::vector<std::string>{"4 calculation_binding_mismatch 1 1"});
}

}  // namespace
}  // namespace velmar::sysml_query::expression_checks_test
