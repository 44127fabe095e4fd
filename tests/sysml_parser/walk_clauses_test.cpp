/*
 * The tests parse short SysML fragments, walk the resulting tree with a visitor that records what
 * it is handed, and compare those records with the source text. A recorded span is only an offset
 * and a length, so span_texts needs the very string that was parsed to turn spans back into
 * readable pieces. The visitor also counts expression trees, which shows whether bounds, values
 * and import filters reach the expression callback.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "../support/stack_thread.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::Text;

class ClauseSpanCollector final : public SyntaxVisitor {
 public:
  void visit_span(const Span& span) override { spans.push_back(span); }
  void visit_site(const DiagnosticSite& site) override { sites.push_back(site); }
  void visit_Expression(const ExpressionNode& node) override {
    // The callback runs once for a whole tree, not once per operator, so "1.5 * -c" counts 1.
    // Overriding it replaces the default descent, so without the walk_Expression call the spans
    // inside an expression would not be recorded.
    ++expression_trees;
    walk_Expression(*this, node);
  }
  std::vector<Span> spans;
  std::vector<DiagnosticSite> sites;
  int expression_trees = 0;
};

std::vector<std::string> span_texts(const std::string& text, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans) out.push_back(text.substr(s.offset, s.len));
  return out;
}

TEST(WalkExpressions, EverySpanInWalkOrder) {
  struct WalkCase {
    std::string text;
    std::vector<std::string> spans;
  };
  for (const WalkCase& c : std::vector<WalkCase>{
           {"x->mySum(1)", {"x->mySum(1)", "mySum", "x", "1"}},
           {"5 [kg]", {"5 [kg]", "5", "[kg]", "kg"}},
           {"(a, b,)", {"(a, b,)", "(a, b,)", "a", ",", "b", ","}},
           {"x->collect { y }", {"x->collect { y }", "x", "y", "}"}},
           {"1.5 * -c", {"1.5 * -c", "1.5", "1.5", "-c", "c"}},
           {"if a ? f(b) else c istype T", {"if a ? f(b) else c istype T", "a", "f(b)", "f", "b", "c istype T", "c"}},
       }) {
    Text t(c.text);
    auto r = parse_expression(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    ClauseSpanCollector collector;
    collector.visit_Expression(r.value());
    EXPECT_EQ(span_texts(c.text, collector.spans), c.spans) << c.text;
    EXPECT_EQ(collector.expression_trees, 1) << c.text;
  }
}

TEST(WalkExpressions, DeepTreeOnSmallStack) {
  std::string text = "1";
  // The text holds 200,001 literals joined by 200,000 additions, and each literal and each sum
  // contributes one span, which gives the 400,001 expected below.
  for (int i = 0; i < 200'000; ++i) text += " + 1";
  Text t(text);
  auto r = expression_as_value(t.input());
  ASSERT_TRUE(r.ok());
  std::size_t count = 0;
  // Only the walk runs on the small thread. With 1 MiB for 200,000 nested sums, a walk that
  // recursed per operator would have about 5 bytes of stack a level, so passing shows that depth
  // is not kept on the call stack.
  velmar::testing::run_on_thread_with_stack(std::size_t{1} << 20, [&] {
    ClauseSpanCollector collector;
    collector.visit_Expression(*r.value().get());
    count = collector.spans.size();
  });
  EXPECT_EQ(count, 400'001u);
}

TEST(WalkClauses, FeatureSpecializationAndPrefix) {
  const std::string text = "end part : T [0..*] ordered :> a = 1 :>> b";
  Text t(text);
  auto prefix = parse_occurrence_prefix(t.input());
  ASSERT_TRUE(prefix.ok());
  ClauseSpanCollector collector;
  collector.visit_UsagePrefix(prefix.value());
  EXPECT_EQ(span_texts(text, collector.spans), (std::vector<std::string>{"end"}));

  const std::string decl = "part : T [0..*] ordered :> a = 1 :>> b";
  Text u(decl);
  auto specialization = parse_named_feature_specialization(u.input());
  ASSERT_TRUE(specialization.ok());
  ClauseSpanCollector c2;
  c2.visit_FeatureSpecialization(specialization.value());
  EXPECT_EQ(span_texts(decl, c2.spans),
            (std::vector<std::string>{decl, "part", "part", " : T", " : T", " [0..*]", "0", "*", " [0..*]", "ordered",
                                      ":> a = 1", "1", ":>> b"}));
  ASSERT_EQ(c2.sites.size(), 1u);  // "part" is reserved: an unquoted declared name
  EXPECT_NE(std::get_if<DeclaredNameSite>(&c2.sites[0]), nullptr);
  EXPECT_EQ(c2.expression_trees, 3);
}

TEST(WalkClauses, ImportFilterConditionsAreExpressions) {
  const std::string text = "public import A::**[@Safety and Safety::isMandatory][not b];";
  ParseOutput out = parse_source(text, Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty());
  ASSERT_EQ(out.roots.size(), 1u);
  ClauseSpanCollector collector;
  collector.visit_RootElement(out.roots[0]);
  EXPECT_EQ(collector.expression_trees, 2);
  const auto texts = span_texts(text, collector.spans);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Safety::isMandatory"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "not b"), texts.end());
  // substr cuts an overlong length at the end of the string, so the text comparisons above could
  // not notice a span that runs past the source. This bound can.
  for (const Span& s : collector.spans) EXPECT_LE(s.end(), text.size());

  ParseOutput bad = parse_source("public import A::**[1 +];", Dialect::SysML);
  EXPECT_FALSE(bad.diagnostics.empty());
}

}  // namespace
}  // namespace velmar::sysml_parser
