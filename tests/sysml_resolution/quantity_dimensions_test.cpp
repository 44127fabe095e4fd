// Quantity dimensions of whole builds on the release's quantities library:
// which operators record a dimension conflict, the dimensions derived from
// the units' declarations (repeated and cancelling power factors, several
// candidate units), the dimension-one rule for Real and Integer features,
// the finding the checks turn a conflict into, and a build without the
// quantities library.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "publication_index/quantities.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "pipeline/pipeline.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;
using sysml_resolution::index::combine_dimensions;
using sysml_resolution::index::Dimension;
using sysml_source::SourceDocument;

// The kernel types the quantities library stands on, the quantities and
// measurement references, and the ISQ base quantities with their units'
// types (the workspace declares the units themselves).
std::vector<SourceDocument> library_of(bool with_quantities) {
  // The leading slash makes ends_with compare a whole file name, so "/Base.kerml" does not pick up
  // a file called "OtherBase.kerml". A listed name that matches nothing in the release is passed
  // over without an error.
  constexpr std::string_view kernel[] = {"/Base.kerml",           "/ScalarValues.kerml",   "/Collections.kerml",
                                         "/VectorValues.kerml",   "/BaseFunctions.kerml",  "/DataFunctions.kerml",
                                         "/ScalarFunctions.kerml", "/NumericalFunctions.kerml",
                                         "/SequenceFunctions.kerml", "/ControlFunctions.kerml", "/Attributes.sysml"};
  constexpr std::string_view quantities[] = {"/Quantities.sysml", "/MeasurementReferences.sysml", "/ISQBase.sysml"};
  std::vector<SourceDocument> out;
  // load() reads the release from disk on each call and gives an empty library when the release
  // directory is missing. The loop's reference to the member keeps the whole returned temporary
  // alive until the loop ends.
  for (auto& document : sysml_resolution::testing::ReleaseSources::load().library) {
    const std::string_view uri = document.uri.as_str();
    bool keep = false;
    for (const std::string_view name : kernel) keep = keep || uri.ends_with(name);
    if (with_quantities) {
      for (const std::string_view name : quantities) keep = keep || uri.ends_with(name);
    }
    if (keep) out.push_back(document);
  }
  return out;
}

// The builder is created on first use and then shared by the builds of this program, so the
// returned reference stays valid between tests.
const SharedPublicationBuilder& builder() {
  static const auto shared = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  return shared;
}

// Builds the chosen library documents plus `text` as the one workspace document, which is added
// last. A failed preparation or build is recorded as a test failure.
SemanticPublication build(std::string_view text, bool with_quantities = true) {
  // Both library sets are loaded once, on the first call, whichever of them that call needs. Each
  // build then appends to its own copy, so the text of one test never reaches another.
  static const std::vector<SourceDocument> full = library_of(true);
  static const std::vector<SourceDocument> bare = library_of(false);
  std::vector<SourceDocument> sources = with_quantities ? full : bare;
  auto uri = sysml_source::Url::try_parse("file:///work/units.sysml");
  sources.push_back(sysml_source::new_source_document(*uri, text, sysml_source::SourceKind::Workspace));
  auto request = prepare_publication_build_request(builder(), sources, LibraryBaseline::Admitted, {}, nullptr);
  EXPECT_TRUE(request.ok());
  auto built = pipeline::execute_build_request(std::move(request).value());
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
  return std::move(built).value().publication;
}

// The position and text of one finding, counted from 0 for both line and character. The defaulted
// equality lets whole vectors be compared in one expectation.
struct Found {
  unsigned line = 0;
  unsigned character = 0;
  std::string message;
  friend bool operator==(const Found&, const Found&) = default;
};
// GoogleTest finds this operator through the namespace of `Found` and uses it to print readable
// rows when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.line << ":" << f.character << " " << f.message;
}

// Keeps the order of the publication's diagnostics, so an expected list must follow that order
// too. Along the way it checks that each conflict is a warning with no related entries.
std::vector<Found> conflicts_of(const SemanticPublication& publication) {
  std::vector<Found> out;
  for (const auto& finding : publication.diagnostics) {
    if (sysml_resolution::diagnose::diagnostic_code_str(finding.code) != "incompatible_quantity_dimensions") continue;
    EXPECT_EQ(finding.severity, sysml_resolution::diagnose::severity::kWarning);
    EXPECT_TRUE(finding.related.empty());
    // The range is the operator's token.
    EXPECT_EQ(finding.range.end_line, finding.range.start_line);
    out.push_back({finding.range.start_line, finding.range.start_character, finding.message.str()});
  }
  return out;
}

// Units of the workspace over the library's unit types; `sq` lists the
// length factor twice, `none` a length factor cancelled by its inverse.
constexpr std::string_view kUnits = R"(package U {
  private import Quantities::*;
  private import MeasurementReferences::*;
  private import ISQBase::*;
  private import ScalarValues::*;
  attribute <m> metre : LengthUnit;
  attribute <s> second : DurationUnit;
  attribute <kg> kilogram : MassUnit;
  attribute def SquareUnit :> DerivedUnit {
    private attribute a : QuantityPowerFactor[1] { :>> quantity = isq.L; :>> exponent = 1; }
    private attribute b : QuantityPowerFactor[1] { :>> quantity = isq.L; :>> exponent = 1; }
    attribute :>> quantityDimension { :>> quantityPowerFactors = (a, b); }
  }
  attribute def NoUnit :> DerivedUnit {
    private attribute a : QuantityPowerFactor[1] { :>> quantity = isq.L; :>> exponent = 1; }
    private attribute b : QuantityPowerFactor[1] { :>> quantity = isq.L; :>> exponent = -1; }
    attribute :>> quantityDimension { :>> quantityPowerFactors = (a, b); }
  }
  attribute <sq> square : SquareUnit;
  attribute <none> nothing : NoUnit;
  attribute len : LengthValue;
  attribute dur : DurationValue;
  attribute r : Real;
  attribute i : Integer;
  attribute n : Natural;
  attribute other : String;
}
)";

// The last '}' closes package U, so the values land inside the package, where the imports and
// units are visible. Values must end with a line break to keep that brace on its own line; the
// statement at offset n then sits on line kFirst + n.
std::string with_values(std::string_view values) {
  std::string text(kUnits);
  text.insert(text.rfind('}'), values);
  return text;
}

// Line (from 0) of the first value in `with_values`.
constexpr unsigned kFirst = 26;

// A conflict needs a known dimension on both sides, each resting on units or quantity values. A
// plain number, a Real or an Integer beside a unit is accepted, while a unit whose factors cancel
// still counts as explicit.
TEST(QuantityDimensions, OperatorsRecordConflictsOnlyBetweenExplicitUnits) {
  // v3 reduces L·T/T to L and agrees with metres, and v5 matches L^2 with the repeated factor of
  // `sq`. In v7 and v8 the exponent is a feature or carries a unit, so no conflict follows. v12
  // and v13 differ only on the right: `none` accepts the bare 2 but conflicts with 1 [m].
  const auto publication = build(with_values(R"(  attribute v1 = 1 [m] + 1 [s];
  attribute v2 = 1 [m] + 2;
  attribute v3 = len * dur / dur - 1 [m];
  attribute v4 = len * dur + 1 [m];
  attribute v5 = len ^ 2 == 1 [sq];
  attribute v6 = len ^ 2 < 1 [m];
  attribute v7 = len ^ i < 1 [m];
  attribute v8 = len ^ (2 [m]) < 1 [m];
  attribute v9 = r < 1 [m];
  attribute v10 = i + n >= 1 [m];
  attribute v11 = other < 1 [m];
  attribute v12 = 1 [none] + 2;
  attribute v13 = 1 [none] + 1 [m];
  attribute v14 = 1 [kg] * 1 [m] / 1 [s] ^ 2 + 1 [kg];
  attribute v15 = -1 [m] != 3 [s];
  attribute v16 = (1 [m] + 1 [s]) + 1 [kg];
)"));
  // Offsets from f are one less than the number in the value's name, so v14 is at f + 13. Its '+'
  // is at character 45, and its left side is M·L/T^2, written L·M·T^-2.
  const unsigned f = kFirst;
  // The list is exhaustive, so the values absent from it are checked to be silent. v16 appears
  // once, at the inner '+' (character 25): the sum that already conflicts does not cause a second
  // finding against kilograms.
  EXPECT_EQ(conflicts_of(publication),
            (std::vector<Found>{
                {f, 23, "Operator '+' combines incompatible quantity dimensions L and T."},
                {f + 3, 27, "Operator '+' combines incompatible quantity dimensions L·T and L."},
                {f + 5, 25, "Operator '<' combines incompatible quantity dimensions L^2 and L."},
                {f + 12, 27, "Operator '+' combines incompatible quantity dimensions dimensionless and L."},
                {f + 13, 45, "Operator '+' combines incompatible quantity dimensions L·M·T^-2 and M."},
                {f + 14, 25, "Operator '!=' combines incompatible quantity dimensions L and T."},
                {f + 15, 25, "Operator '+' combines incompatible quantity dimensions L and T."},
            }));
}

// Only the kernel files are loaded here, so `metre` is declared without a unit type. The same sum
// of metres and seconds that conflicts in v1 above must then stay silent.
TEST(QuantityDimensions, WithoutTheQuantitiesLibraryNothingIsRecorded) {
  const auto publication = build("package W {\n  attribute <m> metre;\n  attribute a = 1 [m] + 1 [s];\n}\n", false);
  EXPECT_TRUE(conflicts_of(publication).empty());
  // The index is checked as well as the findings, which shows that no conflict was recorded at
  // all, not merely that none was reported.
  EXPECT_TRUE(publication.index().quantity_dimensions.conflicts.empty());
}

// The result is the left exponents plus the right ones times the third argument: 1 multiplies, -1
// divides. {1:1, 2:1} with {2:1} and -1 leaves {1:1}, because an exponent that reaches 0 loses its
// entry.
TEST(QuantityDimensions, CombiningChecksEveryExponent) {
  const Dimension length{{1, 1}};
  const Dimension time{{2, 1}};
  EXPECT_EQ(combine_dimensions(length, time, 1), (Dimension{{1, 1}, {2, 1}}));
  EXPECT_EQ(combine_dimensions(Dimension{{1, 1}, {2, 1}}, time, -1), length);
  // A factor of 0 yields an empty dimension rather than an entry with exponent 0, which would
  // compare unequal to it. INT64_MIN times 1 still fits and is kept.
  EXPECT_EQ(combine_dimensions({}, length, 0), Dimension{});
  EXPECT_EQ(combine_dimensions({}, length, INT64_MIN), (Dimension{{1, INT64_MIN}}));
  // Overflow gives no dimension instead of a wrapped exponent. The first two cases overflow in the
  // addition (INT64_MIN - 1, INT64_MAX + 1), the last two already in the product (2 * INT64_MAX,
  // INT64_MIN * -1).
  EXPECT_EQ(combine_dimensions(Dimension{{1, INT64_MIN}}, length, -1), std::nullopt);
  EXPECT_EQ(combine_dimensions(Dimension{{1, INT64_MAX}}, length, 1), std::nullopt);
  EXPECT_EQ(combine_dimensions({}, Dimension{{1, 2}}, INT64_MAX), std::nullopt);
  EXPECT_EQ(combine_dimensions({}, Dimension{{1, INT64_MIN}}, -1), std::nullopt);
}

// A unit symbol that names no unit, and one that names two (the second
// lists both, in candidate order), each at the bracketed unit; a unit
// symbol that names one unit is not reported.
TEST(QuantityDimensions, UnitSymbolsThatNameNoUnitOrSeveral) {
  // The two declarations of `dup` take offsets 0 and 1, so v1 is at 2 and v2 at 3. `other` does
  // exist in the package, but as a String, and so counts as an unknown unit.
  const auto publication = build(with_values(R"(  attribute <dup> lengthDup : LengthUnit;
  attribute <dup> durationDup : DurationUnit;
  attribute v1 = 2 [dup];
  attribute v2 = 3 [other];
  attribute v3 = 4 [m];
)"));
  std::vector<std::string> found;
  for (const auto& finding : publication.diagnostics) {
    const std::string_view code = sysml_resolution::diagnose::diagnostic_code_str(finding.code);
    if (code != "unknown_unit_symbol" && code != "ambiguous_unit_symbol") continue;
    EXPECT_EQ(finding.severity, sysml_resolution::diagnose::severity::kWarning);
    // Lines are made relative to kFirst, which keeps the expected rows independent of the length
    // of kUnits. Character 19 is the opening bracket after "  attribute v1 = 2 ".
    std::string row = std::string(code) + " " + std::to_string(finding.range.start_line - kFirst) + ":" +
                      std::to_string(finding.range.start_character);
    // Related entries are appended in their given order, so the comparison also fixes the order of
    // the candidates.
    for (const auto& related : finding.related) {
      row += " [" + std::to_string(related.range.start_line - kFirst) + " " + related.message + "]";
    }
    found.push_back(row);
  }
  EXPECT_EQ(found, (std::vector<std::string>{
                       "ambiguous_unit_symbol 2:19 [0 Admitted unit with this symbol.] [1 Admitted unit with this "
                       "symbol.]",
                       "unknown_unit_symbol 3:19",
                   }));
}

}  // namespace
}  // namespace velmar::sysml_query
