// Lowering helpers over every expression of the public release, and over
// expressions far deeper than any real one on a small thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../support/stack_thread.hpp"
#include "lower_test_support.hpp"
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

// Runs `work` on a thread with a 2 MiB stack.
void on_small_stack(const std::function<void()>& work) { velmar::testing::run_on_thread_with_stack(2u << 20, work); }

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

}  // namespace
}  // namespace velmar::sysml_resolution::lower
