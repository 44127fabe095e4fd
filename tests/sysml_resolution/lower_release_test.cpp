// Lowering over the public release: the helpers over every expression,
// every document (with the allow-list of members whose family is lowered
// later), every mutant of the parser's mutation test, the same build on one
// thread and on all cores; and nesting and expressions far deeper than any
// real ones on small threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "../support/stack_thread.hpp"
#include "../support/corpus_mutants.hpp"
#include "lower_digest.hpp"
#include "lower_test_support.hpp"
#include "velmar/sysml_resolution/lower/document.hpp"
#include "velmar/sysml_resolution/lower/expressions.hpp"
#include "velmar/sysml_resolution/lower/helpers.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

namespace fs = std::filesystem;
using testing::Lowering;

std::vector<fs::path> release_files() {
  std::vector<fs::path> files;
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".sysml" || ext == ".kerml")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lowers, copies and shapes one expression; gives a failure text or "".
std::string exercise(Lowering& l, ElementIdx owner, const sysml_parser::ExpressionNode& node) {
  auto lowered = lower_expression(l.model, l.document, owner, node);
  if (!lowered.ok()) return std::string("lower_expression: ") + std::string(lowering_error_name(lowered.error()));
  if (l.model.tables.elements[lowered.value()].span != node.span) return "expression span changed";
  const sysml_parser::ExprBox copy = copy_expression(node);
  if (!(*copy == node)) return "copy differs from its source";
  std::uint32_t atoms = 0;
  const BooleanFormula formula = filter_formula(node, atoms);
  if (formula.root() == nullptr) return "no formula";
  std::vector<std::uint32_t> ids;
  collect_expression_references(node, ids);
  std::vector<ChainCast> casts;
  const sysml_parser::ExpressionNode* terminal = nullptr;
  ids.clear();
  (void)collect_member_access_chain(node, ids, casts, terminal);
  return "";
}

TEST(ReleaseExpressions, EveryMultiplicityValueAndFilterLowers) {
  const auto files = release_files();
  ASSERT_FALSE(files.empty()) << "no release under " << VELMAR_SYSML_RELEASE_DIR;
  std::size_t multiplicities = 0, values = 0, filters = 0;
  LoweredModel build;
  for (const fs::path& path : files) {
    const auto dialect = path.extension() == ".kerml" ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML;
    Lowering l(read_file(path), dialect);
    const std::string name = path.filename().string();
    const ElementIdx owner = l.make_owner(ElementKind::Part);
    for (const auto* m : l.sites.multiplicities) {
      ++multiplicities;
      const LoweredMultiplicityRange range = lower_multiplicity_range(*m);
      EXPECT_EQ(range.span, m->span) << name;
      const auto& clause = m->payload;
      const auto& single = clause.lower ? **clause.lower : *clause.upper;
      EXPECT_EQ(range.lower_detail.span, single.span) << name;
      EXPECT_EQ(range.upper_detail.has_value(), clause.lower.has_value()) << name;
      for (const auto* bound : {clause.lower ? clause.lower->get() : nullptr, clause.upper.get()}) {
        if (bound != nullptr) {
          EXPECT_EQ(exercise(l, owner, *bound), "") << name;
        }
      }
    }
    for (const auto* v : l.sites.values) {
      ++values;
      EXPECT_EQ(exercise(l, owner, *v->payload.value), "") << name;
      auto value = lower_feature_value(l.model, l.document, owner, *v);
      EXPECT_TRUE(value.ok()) << name;
    }
    for (const auto* f : l.sites.filters) {
      ++filters;
      EXPECT_EQ(exercise(l, owner, *f), "") << name;
    }
    EXPECT_TRUE(l.model.pending_membership.kind == 255) << name;
    // The scratch model freezes and joins like a lowered document.
    const LoweredDocument document = freeze_lowered_document(std::move(l.model));
    const auto index = insert_document_row(build, path.string(), 0, static_cast<std::uint8_t>(dialect),
                                           empty_text_digest(), l.source, {});
    ASSERT_TRUE(index.ok());
    ASSERT_TRUE(join_lowered_document(build, index.value(), document).ok()) << name;
  }
  const FinishedModel finished = lower_finish(std::move(build));
  EXPECT_EQ(finished.model.positions.size(), files.size());
  // Every release file states multiplicities, values and filters somewhere.
  EXPECT_GT(multiplicities, 1000u);
  EXPECT_GT(values, 1000u);
  EXPECT_GT(filters, 10u);
  std::cout << files.size() << " files: " << multiplicities << " multiplicities, " << values << " feature values, "
            << filters << " filter conditions; " << finished.model.tables.elements.size() << " elements\n";
}

// Runs `work` on a thread with a stack of `size` bytes (2 MiB by default).
void on_small_stack(const std::function<void()>& work, std::size_t size = 2u << 20) {
  velmar::testing::run_on_thread_with_stack(size, work);
}

TEST(DeepExpressions, HundredThousandTermsOnASmallStack) {
  constexpr int kTerms = 100000;
  std::string sum = "part p[n";
  std::string conjunction = "package P { filter @M";
  std::string chain = "attribute c = a";
  for (int i = 1; i < kTerms; ++i) {
    sum += " + 1";
    conjunction += " and @M";
    chain += ".b";
  }
  sum += "];";
  conjunction += "; }";
  chain += ";";
  Lowering sums(sum);
  Lowering filters(conjunction);
  Lowering chains(chain);
  ASSERT_EQ(sums.sites.multiplicities.size(), 1u);
  ASSERT_EQ(filters.sites.filters.size(), 1u);
  ASSERT_EQ(chains.sites.values.size(), 1u);

  on_small_stack([&] {
    const LoweredMultiplicityRange range = lower_multiplicity_range(*sums.sites.multiplicities[0]);
    EXPECT_EQ(range.lower_detail.shape, reference_shape::kArithmetic);
    EXPECT_EQ(range.lower_detail.references.size(), 1u);
    const auto& bound = *sums.sites.multiplicities[0]->payload.upper;
    EXPECT_EQ(exercise(sums, sums.make_owner(), bound), "");

    const auto& condition = *filters.sites.filters[0];
    std::uint32_t atoms = 0;
    const BooleanFormula formula = filter_formula(condition, atoms);
    EXPECT_EQ(atoms, static_cast<std::uint32_t>(kTerms));
    EXPECT_EQ(formula.nodes.size(), 2u * kTerms - 1);
    const BooleanFormula copied = formula;
    EXPECT_EQ(copied, formula);
    EXPECT_EQ(exercise(filters, filters.make_owner(), condition), "");

    const auto& value = chains.value();
    EXPECT_EQ(exercise(chains, chains.make_owner(), value), "");
    std::vector<std::uint32_t> ids;
    std::vector<ChainCast> casts;
    const sysml_parser::ExpressionNode* terminal = nullptr;
    EXPECT_TRUE(collect_member_access_chain(value, ids, casts, terminal));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTerms));
    const ElementIdx owner = chains.make_owner();
    auto reference =
        lower_reference_expression(chains.model, chains.document, owner, ReferenceKind::MemberAccessOperand, value);
    ASSERT_TRUE(reference.ok());
    ASSERT_TRUE(reference.value());
    const ReferenceRow& row = chains.model.tables.references[*reference.value()];
    EXPECT_EQ(chains.model.paths.path(row.path)->segments.size(), static_cast<std::size_t>(kTerms));
    {
      // Copies made and dropped here, on the small stack.
      const sysml_parser::ExprBox copy = copy_expression(value);
      const SharedExpression shared = share_expression(bound);
      EXPECT_TRUE(*copy == value);
    }
    const LoweredDocument document = freeze_lowered_document(std::move(chains.model));
    LoweredModel build;
    (void)insert_document_row(build, "deep", 0, 0, empty_text_digest(), chains.source, {});
    EXPECT_TRUE(join_lowered_document(build, 0, document).ok());
    const FinishedModel finished = lower_finish(std::move(build));
    EXPECT_EQ(finished.model.tables.references.size(), 1u);
  });
}


// ---------------------------------------------------------------------------
// Whole documents

sysml_parser::Dialect dialect_of(const fs::path& path) {
  return path.extension() == ".kerml" ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML;
}

// Per release file, the members whose family's lowering is still to come
// (deferred: behaviour, requirement, view, case, constraint and flow
// members, each a skipped member) and all its skipped members: the deferred
// ones, `#` prefixes of deferred members, and expression forms the model
// does not represent (`all T`, a cast without operand followed by a member
// in a filter). Files not listed have none.
struct SkippedCounts {
  const char* path;
  std::size_t deferred;
  std::size_t skipped;
};
const SkippedCounts kSkippedMembers[] = {
      {"kerml/src/examples/Behavior Examples/TakePicture.kerml", 1, 1},
      {"kerml/src/examples/Simple Tests/Behaviors.kerml", 2, 2},
      {"kerml/src/examples/Simple Tests/Classifications.kerml", 0, 1},
      {"kerml/src/examples/Simple Tests/Filtering.kerml", 0, 4},
      {"sysml/src/examples/Analysis Examples/AnalysisAnnotation.sysml", 1, 1},
      {"sysml/src/examples/Analysis Examples/Dynamics.sysml", 17, 17},
      {"sysml/src/examples/Analysis Examples/Turbojet Stage Analysis.sysml", 26, 26},
      {"sysml/src/examples/Analysis Examples/Vehicle Analysis Demo.sysml", 19, 19},
      {"sysml/src/examples/Arrowhead Framework Example/AHFCoreLib.sysml", 1, 1},
      {"sysml/src/examples/Arrowhead Framework Example/AHFNorwayTopics.sysml", 5, 5},
      {"sysml/src/examples/Arrowhead Framework Example/AHFProfileLib.sysml", 1, 1},
      {"sysml/src/examples/Arrowhead Framework Example/AHFSequences.sysml", 22, 22},
      {"sysml/src/examples/Camera Example/Camera.sysml", 3, 3},
      {"sysml/src/examples/Camera Example/PictureTaking.sysml", 3, 3},
      {"sysml/src/examples/Cause and Effect Examples/CauseAndEffectExample.sysml", 1, 1},
      {"sysml/src/examples/Flashlight Example/Flashlight Example.sysml", 5, 5},
      {"sysml/src/examples/Geometry Examples/VehicleGeometryAndCoordinateFrames.sysml", 1, 1},
      {"sysml/src/examples/Individuals Examples/AnalysisIndividualExample.sysml", 5, 5},
      {"sysml/src/examples/Individuals Examples/JohnIndividualExample.sysml", 1, 1},
      {"sysml/src/examples/Interaction Sequencing Examples/ServerSequenceModel.sysml", 3, 3},
      {"sysml/src/examples/Interaction Sequencing Examples/ServerSequenceOutsideRealization-2.sysml", 6, 6},
      {"sysml/src/examples/Interaction Sequencing Examples/ServerSequenceOutsideRealization-3.sysml", 15, 15},
      {"sysml/src/examples/Interaction Sequencing Examples/ServerSequenceRealization-2.sysml", 6, 6},
      {"sysml/src/examples/Interaction Sequencing Examples/ServerSequenceRealization-3.sysml", 15, 15},
      {"sysml/src/examples/Mass Roll-up Example/MassConstraintExample.sysml", 8, 8},
      {"sysml/src/examples/Metadata Examples/RationaleMetadataExample.sysml", 1, 1},
      {"sysml/src/examples/Metadata Examples/RequirementMetadataExample.sysml", 4, 5},
      {"sysml/src/examples/Metadata Examples/VerificationMetadataExample.sysml", 2, 2},
      {"sysml/src/examples/Requirements Examples/HSUVRequirements.sysml", 5, 5},
      {"sysml/src/examples/Requirements Examples/RequirementDerivationExample.sysml", 6, 6},
      {"sysml/src/examples/Requirements Examples/VehicleRequirementDerivation.sysml", 4, 4},
      {"sysml/src/examples/Room Model/RoomModel.sysml", 6, 6},
      {"sysml/src/examples/Simple Tests/ActionTest.sysml", 6, 6},
      {"sysml/src/examples/Simple Tests/AnalysisTest.sysml", 4, 4},
      {"sysml/src/examples/Simple Tests/AssignmentTest.sysml", 6, 6},
      {"sysml/src/examples/Simple Tests/CalculationTest.sysml", 2, 2},
      {"sysml/src/examples/Simple Tests/ConnectionTest.sysml", 5, 5},
      {"sysml/src/examples/Simple Tests/ConstraintTest.sysml", 12, 12},
      {"sysml/src/examples/Simple Tests/ControlNodeTest.sysml", 1, 1},
      {"sysml/src/examples/Simple Tests/DecisionTest.sysml", 1, 1},
      {"sysml/src/examples/Simple Tests/FeaturePathTest.sysml", 1, 1},
      {"sysml/src/examples/Simple Tests/IndividualTest.sysml", 3, 3},
      {"sysml/src/examples/Simple Tests/ParameterTest.sysml", 2, 2},
      {"sysml/src/examples/Simple Tests/PartTest.sysml", 5, 5},
      {"sysml/src/examples/Simple Tests/RequirementTest.sysml", 10, 10},
      {"sysml/src/examples/Simple Tests/StateTest.sysml", 6, 6},
      {"sysml/src/examples/Simple Tests/StructuredControlTest.sysml", 1, 1},
      {"sysml/src/examples/Simple Tests/TextualRepresentationTest.sysml", 2, 2},
      {"sysml/src/examples/Simple Tests/TradeStudyTest.sysml", 1, 1},
      {"sysml/src/examples/Simple Tests/UseCaseTest.sysml", 8, 8},
      {"sysml/src/examples/Simple Tests/VariabilityTest.sysml", 5, 5},
      {"sysml/src/examples/Simple Tests/VerificationTest.sysml", 5, 5},
      {"sysml/src/examples/Simple Tests/ViewTest.sysml", 6, 6},
      {"sysml/src/examples/State Space Representation Examples/CartSample.sysml", 3, 3},
      {"sysml/src/examples/State Space Representation Examples/EVSample.sysml", 32, 32},
      {"sysml/src/examples/Variability Examples/VehicleVariabilityModel.sysml", 12, 12},
      {"sysml/src/examples/Vehicle Example/SysML v2 Spec Annex A SimpleVehicleModel.sysml", 139, 140},
      {"sysml/src/examples/Vehicle Example/VehicleDefinitions.sysml", 1, 1},
      {"sysml/src/examples/Vehicle Example/VehicleIndividuals.sysml", 1, 1},
      {"sysml/src/examples/Vehicle Example/VehicleUsages.sysml", 1, 1},
      {"sysml/src/examples/v1 Spec Examples/8.4.1 Wheel Hub Assembly/Wheel Package - Updated.sysml", 2, 2},
      {"sysml/src/examples/v1 Spec Examples/8.4.1 Wheel Hub Assembly/Wheel Package.sysml", 2, 2},
      {"sysml/src/examples/v1 Spec Examples/D.4.7.8 Dynamics/HSUVDynamics.sysml", 5, 5},
      {"sysml/src/training/13. Flows/Flow Definition Example.sysml", 2, 2},
      {"sysml/src/training/13. Flows/Flow Interface Example.sysml", 2, 2},
      {"sysml/src/training/13. Flows/Flow Usage Example.sysml", 2, 2},
      {"sysml/src/training/14. Action Definitions/Action Definition Example.sysml", 3, 3},
      {"sysml/src/training/14. Action Definitions/Action Shorthand Example.sysml", 3, 3},
      {"sysml/src/training/14. Action Definitions/Action Succession Example-1.sysml", 3, 3},
      {"sysml/src/training/14. Action Definitions/Action Succession Example-2.sysml", 3, 3},
      {"sysml/src/training/15. Actions/Action Decomposition.sysml", 4, 4},
      {"sysml/src/training/16. Conditional Succession/Conditional Succession Example-1.sysml", 4, 4},
      {"sysml/src/training/16. Conditional Succession/Conditional Succession Example-2.sysml", 4, 4},
      {"sysml/src/training/17. Control/Camera.sysml", 1, 1},
      {"sysml/src/training/17. Control/Control Structures Example.sysml", 4, 4},
      {"sysml/src/training/17. Control/Decision Example.sysml", 4, 4},
      {"sysml/src/training/17. Control/Fork Join Example.sysml", 4, 4},
      {"sysml/src/training/17. Control/Merge Example.sysml", 5, 5},
      {"sysml/src/training/18. Action Performance/Action Performance Example.sysml", 3, 3},
      {"sysml/src/training/19. Terminate Actions/Terminate Actions Example-1.sysml", 4, 4},
      {"sysml/src/training/19. Terminate Actions/Terminate Actions Example-2.sysml", 4, 4},
      {"sysml/src/training/20. Assignment Actions/Assignment Example.sysml", 2, 2},
      {"sysml/src/training/21. Asynchronous Messaging/Messaging Example.sysml", 5, 5},
      {"sysml/src/training/21. Asynchronous Messaging/Messaging with Ports.sysml", 4, 4},
      {"sysml/src/training/22. Opaque Actions/Opaque Action Example.sysml", 1, 1},
      {"sysml/src/training/23. State Definitions/State Definition Example-1.sysml", 1, 1},
      {"sysml/src/training/23. State Definitions/State Definition Example-2.sysml", 1, 1},
      {"sysml/src/training/24. States/State Actions.sysml", 3, 3},
      {"sysml/src/training/24. States/State Decomposition-1.sysml", 2, 2},
      {"sysml/src/training/24. States/State Decomposition-2.sysml", 2, 2},
      {"sysml/src/training/25. Transitions/Change and Time Triggers.sysml", 2, 2},
      {"sysml/src/training/25. Transitions/Local Clock Example.sysml", 1, 1},
      {"sysml/src/training/25. Transitions/Transition Actions.sysml", 3, 3},
      {"sysml/src/training/26. State Exhibition/State Exhibition Example.sysml", 1, 1},
      {"sysml/src/training/27. Occurrences/Interaction Example-1.sysml", 4, 4},
      {"sysml/src/training/27. Occurrences/Interaction Example-2.sysml", 3, 3},
      {"sysml/src/training/27. Occurrences/Interaction Realization-1.sysml", 7, 7},
      {"sysml/src/training/27. Occurrences/Interaction Realization-2.sysml", 6, 6},
      {"sysml/src/training/27. Occurrences/Message Payload Example.sysml", 4, 4},
      {"sysml/src/training/27. Occurrences/Time Slice and Snapshot Example.sysml", 1, 1},
      {"sysml/src/training/28. Individuals/Individuals and Snapshots Example.sysml", 1, 1},
      {"sysml/src/training/30. Calculations/Calculation Definitions.sysml", 14, 14},
      {"sysml/src/training/30. Calculations/Calculation Usages-1.sysml", 1, 1},
      {"sysml/src/training/30. Calculations/Calculation Usages-2.sysml", 1, 1},
      {"sysml/src/training/31. Constraints/Analytical Constraints.sysml", 2, 2},
      {"sysml/src/training/31. Constraints/Constraint Assertions-1.sysml", 2, 2},
      {"sysml/src/training/31. Constraints/Constraint Assertions-2.sysml", 3, 3},
      {"sysml/src/training/31. Constraints/Constraints Example-1.sysml", 2, 2},
      {"sysml/src/training/31. Constraints/Constraints Example-2.sysml", 2, 2},
      {"sysml/src/training/31. Constraints/Derivation Constraints.sysml", 2, 2},
      {"sysml/src/training/31. Constraints/Time Constraints.sysml", 1, 1},
      {"sysml/src/training/32. Requirements/Requirement Definitions.sysml", 5, 5},
      {"sysml/src/training/32. Requirements/Requirement Groups.sysml", 3, 3},
      {"sysml/src/training/32. Requirements/Requirement Satisfaction.sysml", 5, 5},
      {"sysml/src/training/32. Requirements/Requirement Usages.sysml", 2, 2},
      {"sysml/src/training/33. Analysis/Analysis Case Definition Example.sysml", 1, 1},
      {"sysml/src/training/33. Analysis/Analysis Case Usage Example.sysml", 4, 4},
      {"sysml/src/training/33. Analysis/Trade Study Analysis Example.sysml", 9, 9},
      {"sysml/src/training/34. Verification/Verification Case Definition Example.sysml", 2, 2},
      {"sysml/src/training/34. Verification/Verification Case Usage Example.sysml", 5, 5},
      {"sysml/src/training/35. Use Cases/Use Case Definition Example.sysml", 3, 3},
      {"sysml/src/training/35. Use Cases/Use Case Usage Example.sysml", 2, 2},
      {"sysml/src/training/36. Variability/Variation Usages.sysml", 1, 1},
      {"sysml/src/training/38. Allocation/Allocation Definition Example.sysml", 5, 5},
      {"sysml/src/training/38. Allocation/Allocation Usage Example.sysml", 5, 5},
      {"sysml/src/training/39. Metadata/Metadata Example-2.sysml", 1, 1},
      {"sysml/src/training/40. Filtering/Filtering Example-1.sysml", 0, 1},
      {"sysml/src/training/40. Filtering/Filtering Example-2.sysml", 0, 1},
      {"sysml/src/training/41. Language Extension/User Keyword Example.sysml", 1, 1},
      {"sysml/src/training/42. Views/Viewpoint Example.sysml", 3, 3},
      {"sysml/src/training/42. Views/Views Example.sysml", 4, 4},
      {"sysml.library/Domain Libraries/Analysis/SampledFunctions.sysml", 8, 8},
      {"sysml.library/Domain Libraries/Analysis/StateSpaceRepresentation.sysml", 19, 19},
      {"sysml.library/Domain Libraries/Analysis/TradeStudies.sysml", 5, 5},
      {"sysml.library/Domain Libraries/Cause and Effect/CausationConnections.sysml", 2, 2},
      {"sysml.library/Domain Libraries/Geometry/ShapeItems.sysml", 16, 16},
      {"sysml.library/Domain Libraries/Geometry/SpatialItems.sysml", 17, 17},
      {"sysml.library/Domain Libraries/Metadata/RiskMetadata.sysml", 1, 1},
      {"sysml.library/Domain Libraries/Quantities and Units/MeasurementRefCalculations.sysml", 13, 13},
      {"sysml.library/Domain Libraries/Quantities and Units/MeasurementReferences.sysml", 7, 7},
      {"sysml.library/Domain Libraries/Quantities and Units/Quantities.sysml", 2, 2},
      {"sysml.library/Domain Libraries/Quantities and Units/QuantityCalculations.sysml", 45, 45},
      {"sysml.library/Domain Libraries/Quantities and Units/TensorCalculations.sysml", 24, 24},
      {"sysml.library/Domain Libraries/Quantities and Units/Time.sysml", 8, 8},
      {"sysml.library/Domain Libraries/Quantities and Units/VectorCalculations.sysml", 29, 29},
      {"sysml.library/Domain Libraries/Requirement Derivation/DerivationConnections.sysml", 4, 4},
      {"sysml.library/Kernel Libraries/Kernel Semantic Library/Transfers.kerml", 3, 3},
      {"sysml.library/Systems Library/Actions.sysml", 29, 29},
      {"sysml.library/Systems Library/AnalysisCases.sysml", 2, 2},
      {"sysml.library/Systems Library/Calculations.sysml", 3, 3},
      {"sysml.library/Systems Library/Cases.sysml", 2, 2},
      {"sysml.library/Systems Library/Constraints.sysml", 4, 4},
      {"sysml.library/Systems Library/Flows.sysml", 7, 7},
      {"sysml.library/Systems Library/Interfaces.sysml", 2, 2},
      {"sysml.library/Systems Library/Items.sysml", 6, 6},
      {"sysml.library/Systems Library/Parts.sysml", 4, 4},
      {"sysml.library/Systems Library/Requirements.sysml", 12, 12},
      {"sysml.library/Systems Library/StandardViewDefinitions.sysml", 8, 8},
      {"sysml.library/Systems Library/States.sysml", 3, 3},
      {"sysml.library/Systems Library/UseCases.sysml", 2, 2},
      {"sysml.library/Systems Library/VerificationCases.sysml", 3, 3},
      {"sysml.library/Systems Library/Views.sysml", 13, 13},
};

// Lowers one release document into its own model.
struct LoweredRelease {
  SharedParsedSource source;
  LoweredModel model;
  Status status;
};
LoweredRelease lower_release_file(const fs::path& path) {
  LoweredRelease r;
  r.source = syntax::ParsedSource::parse(read_file(path), dialect_of(path));
  const DocumentIdx document =
      insert_document_row(r.model, path.string(), 0, r.source->dialect_byte(), empty_text_digest(), r.source, {})
          .value();
  r.status = lower_document(r.model, document);
  return r;
}

TEST(ReleaseLowering, EveryDocumentLowers) {
  const auto files = release_files();
  ASSERT_FALSE(files.empty()) << "no release under " << VELMAR_SYSML_RELEASE_DIR;
  std::map<std::string, SkippedCounts> expected;
  for (const SkippedCounts& c : kSkippedMembers) expected.emplace(c.path, c);
  std::size_t with_records = 0, elements = 0, bounds = 0;
  for (const fs::path& path : files) {
    const std::string name = fs::relative(path, VELMAR_SYSML_RELEASE_DIR).generic_string();
    LoweredRelease r = lower_release_file(path);
    EXPECT_TRUE(r.status.ok()) << name << ": status " << int(r.status.code());
    const LoweredTables& t = r.model.tables;
    elements += t.elements.size();
    EXPECT_TRUE(t.recovered_member_spans.empty()) << name;
    EXPECT_TRUE(r.model.pending_annotations.empty()) << name;
    const auto it = expected.find(name);
    const std::size_t deferred = it == expected.end() ? 0 : it->second.deferred;
    const std::size_t skipped = it == expected.end() ? 0 : it->second.skipped;
    EXPECT_EQ(r.model.deferred_members.size(), deferred) << name;
    EXPECT_EQ(t.skipped_members.size(), skipped) << name;
    if (!t.skipped_members.empty() || !t.recovered_member_spans.empty() || !r.status.ok()) {
      ++with_records;
      std::printf("%s: %zu skipped (%zu deferred), %zu recovered\n", name.c_str(), t.skipped_members.size(),
                  r.model.deferred_members.size(), t.recovered_member_spans.size());
    }
    // Every bound element of a range keeps its expression, unless it is `*`.
    std::vector<bool> retained(t.elements.size(), false);
    for (const LoweredExpression& e : t.retained_expressions) retained[e.element] = true;
    for (std::size_t e = 0; e < t.elements.size(); ++e) {
      const ElementRow& row = t.elements[e];
      if (!row.owner || t.elements[*row.owner].kind != ElementKind::KermlMultiplicityRange) continue;
      ++bounds;
      EXPECT_TRUE(t.details[e].bound_marker.has_value()) << name;
      if (row.kind != ElementKind::KermlLiteralInfinity) {
        EXPECT_TRUE(retained[e]) << name << ": bound at line " << row.span.line;
      }
    }
  }
  std::printf("lowering corpus: %zu files, %zu with records\n", files.size(), with_records);
  std::printf("%zu elements, %zu multiplicity bounds\n", elements, bounds);
  EXPECT_GT(bounds, 500u);
}

// Lowers `files` into frozen documents on `threads` threads.
std::vector<LoweredDocument> lower_files(const std::vector<fs::path>& files,
                                         const std::vector<SharedParsedSource>& sources, unsigned threads) {
  std::vector<std::optional<LoweredDocument>> out(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto lowered = parse_and_lower_document(sources[i], sources[i]->dialect_byte());
      if (lowered.ok()) out[i] = std::move(lowered).value();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  std::vector<LoweredDocument> documents;
  for (auto& d : out) {
    EXPECT_TRUE(d.has_value());
    if (d) documents.push_back(std::move(*d));
  }
  return documents;
}

FinishedModel join_release(const std::vector<LoweredDocument>& documents,
                           const std::vector<SharedParsedSource>& sources) {
  LoweredModel build;
  std::vector<DocumentIdx> indexes;
  std::vector<const LoweredDocument*> views;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    indexes.push_back(insert_document_row(build, "file:///" + std::to_string(i), 0, sources[i]->dialect_byte(),
                                          empty_text_digest(), sources[i], {})
                          .value());
    views.push_back(&documents[i]);
  }
  EXPECT_TRUE(join_lowered_documents(build, indexes, views).status.ok());
  return lower_finish(std::move(build));
}

TEST(ReleaseLowering, OneThreadAndAllCoresGiveTheSameModel) {
  const auto files = release_files();
  std::vector<SharedParsedSource> sources;
  for (const fs::path& path : files) sources.push_back(syntax::ParsedSource::parse(read_file(path), dialect_of(path)));
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const std::vector<LoweredDocument> single = lower_files(files, sources, 1);
  const std::vector<LoweredDocument> parallel = lower_files(files, sources, cores);
  ASSERT_EQ(single.size(), files.size());
  ASSERT_EQ(parallel.size(), files.size());
  const FinishedModel a = join_release(single, sources);
  const FinishedModel b = join_release(parallel, sources);
  const std::uint64_t digest = testing::digest_of(a.model);
  EXPECT_EQ(digest, testing::digest_of(b.model));
  EXPECT_TRUE(a.model.tables == b.model.tables);
  EXPECT_TRUE(a.model.texts == b.model.texts && a.model.paths == b.model.paths);
  std::printf("%zu elements, %zu references on 1 and %u threads; digest %016llx\n", a.model.tables.elements.size(),
              a.model.tables.references.size(), cores, static_cast<unsigned long long>(digest));
}

TEST(ReleaseLowering, EveryMutantLowers) {
  std::size_t mutants = 0;
  for (const fs::path& path : release_files()) {
    const std::string name = fs::relative(path, VELMAR_SYSML_RELEASE_DIR).generic_string();
    for (const auto& [what, text] : velmar::testing::mutants_of(read_file(path), dialect_of(path))) {
      auto lowered = parse_and_lower_document(syntax::ParsedSource::parse(text, dialect_of(path)),
                                              static_cast<std::uint8_t>(dialect_of(path)));
      EXPECT_TRUE(lowered.ok()) << name << " (" << what << "): " << lowering_error_name(lowered.error());
      ++mutants;
    }
  }
  std::printf("mutants lowered: %zu\n", mutants);
  EXPECT_GT(mutants, 500u);
}

// ---------------------------------------------------------------------------
// Depth

// A body of each kind nested to the parser's limit, lowered on a 1 MiB
// thread.
TEST(DeepLowering, NestedBodiesOfEveryKindOnASmallStack) {
  constexpr int kDepth = static_cast<int>(sysml_parser::max_nesting_depth);
  struct Nesting {
    const char* kind;
    const char* open;  // one level, "{" included
    const char* inner;
    bool kerml = false;
    bool in_package = false;  // annotations need an owner
  };
  const Nesting nestings[] = {
      {"package", "package p {", "part x[1];"},
      {"part definition", "part def d {", "part x[1];"},
      {"part usage", "part p {", "part x[1];"},
      {"reference usage", "ref r {", "ref x[1];"},
      {"attribute", "attribute a {", "attribute x[1];"},
      {"item", "item i {", "item x[1];"},
      {"occurrence", "occurrence o {", "occurrence x[1];"},
      {"port", "port p {", "port x[1];"},
      {"interface usage", "interface i {", "attribute x[1];"},
      {"extended usage", "#M u {", "part x[1];"},
      {"metadata", "@M { a {", "b = 1;", false, true},
      {"enumerated value", "enum def E { v {", "part x[1];"},
      {"namespace", "namespace n {", "feature x[1];", true},
      {"classifier", "class c {", "feature x[1];", true},
      {"feature", "feature f {", "feature x[1];", true},
  };
  for (const Nesting& n : nestings) {
    std::string text = n.in_package ? "package w {" : "";
    // Two-brace levels count twice.
    const int braces_per_level = std::string_view(n.open).find('{') != std::string_view(n.open).rfind('{') ? 2 : 1;
    const int levels = (kDepth - (n.in_package ? 1 : 0)) / braces_per_level;
    for (int i = 0; i < levels; ++i) text += n.open;
    text += n.inner;
    for (int i = 0; i < levels * braces_per_level + (n.in_package ? 1 : 0); ++i) text += "}";
    const auto source = syntax::ParsedSource::parse(text, n.kerml ? sysml_parser::Dialect::KerML
                                                                  : sysml_parser::Dialect::SysML);
    EXPECT_TRUE(source->output().diagnostics.empty()) << n.kind;
    on_small_stack(
        [&] {
          auto lowered = parse_and_lower_document(source, source->dialect_byte());
          ASSERT_TRUE(lowered.ok()) << n.kind;
          EXPECT_GE(lowered.value().tables.elements.size(), static_cast<std::size_t>(levels)) << n.kind;
        },
        1u << 20);
  }
}

TEST(DeepLowering, HundredThousandTermValueOnASmallStack) {
  constexpr int kTerms = 100000;
  std::string value = "part p[n";
  std::string bound;
  for (int i = 1; i < kTerms; ++i) bound += " + x";
  value += bound + "] { attribute a = 1" + bound + "; }";
  const auto source = syntax::ParsedSource::parse(value, sysml_parser::Dialect::SysML);
  ASSERT_TRUE(source->output().diagnostics.empty());
  on_small_stack(
      [&] {
        auto lowered = parse_and_lower_document(source, 0);
        ASSERT_TRUE(lowered.ok());
        const LoweredTables& t = lowered.value().tables;
        // The value's references, and the bound's, one per name.
        std::size_t operands = 0;
        for (const ReferenceRow& r : t.references) operands += r.kind == ReferenceKind::ExpressionOperand ? 1 : 0;
        EXPECT_EQ(operands, 2u * (kTerms - 1) + 1);
        EXPECT_EQ(t.retained_expressions.size(), 2u);
      },
      1u << 20);
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
