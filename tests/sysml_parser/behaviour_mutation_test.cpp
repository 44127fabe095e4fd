// Broken versions of a model that uses the attribute, state, occurrence,
// succession, allocation, part and port definition and dependency grammar:
// every prefix of the text, the text without one of its "}", and the text
// with one keyword misspelt. Each must parse without a crash, keep every
// span inside the text on character boundaries, parse to the same tree
// twice, and report a finding where the text was damaged inside a member.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

constexpr std::string_view fixture = R"(package Behaviour {
  attribute def Speed :> Real { attribute unit = "m/s"; }
  part def Vehicle {
    attribute mass : Real [1] = 1500.0;
    in speed : Speed;
    port p : P;
    ref driver : Person [0..1];
    succession first start then trip;
  }
  port def P { in item signal : Signal; }
  part def Trip;
  occurrence trip : Trip { event occurrence start; }
  allocation def Assign;
  allocation alloc : Assign;
  dependency d from a to b;
  state def Machine {
    entry action init;
    state off;
    state on { do action run; exit; }
    transition t first off accept Start if ready do action go then on;
    first on then off;
    ref counter : Integer;
  }
  /* ünïcode comment */
  rep r language "ocl" /* x > 0 */
})";

class Checker final : public SyntaxVisitor {
 public:
  explicit Checker(std::string_view text) : text_(text) {}
  void visit_span(const Span& span) override {
    const std::uint64_t end = span.offset + span.len;
    if (end < span.offset || end > text_.size() || !is_char_boundary(text_, span.offset) ||
        !is_char_boundary(text_, end)) {
      ++bad_spans;
    }
  }
  std::size_t bad_spans = 0;

 private:
  std::string_view text_;
};

// Checks the invariants for one text; gives the number of findings.
std::size_t check(const std::string& text, const std::string& what) {
  const ParseOutput first = parse_source(text, Dialect::SysML);
  const ParseOutput second = parse_source(text, Dialect::SysML);
  Checker checker(first.source.text());
  for (const auto& root : first.roots) checker.visit_RootElement(root);
  EXPECT_EQ(checker.bad_spans, 0u) << what;
  EXPECT_TRUE(first.roots == second.roots && first.diagnostics == second.diagnostics) << what;
  if (what == "fixture") {
    for (const auto& d : first.diagnostics) ADD_FAILURE() << d.line.value_or(0) << ":" << d.column.value_or(0) << " " << d.code.value_or("") << " " << d.message;
  }
  return first.diagnostics.size();
}

TEST(BehaviourMutations, TheFixtureParsesCleanly) { EXPECT_EQ(check(std::string(fixture), "fixture"), 0u); }

TEST(BehaviourMutations, EveryPrefix) {
  for (std::size_t n = 0; n < fixture.size(); ++n) {
    if (!is_char_boundary(fixture, n)) continue;
    check(std::string(fixture.substr(0, n)), "prefix of " + std::to_string(n) + " bytes");
  }
}

TEST(BehaviourMutations, EachClosingBraceDeleted) {
  for (std::size_t i = fixture.find('}'); i != std::string_view::npos; i = fixture.find('}', i + 1)) {
    std::string text(fixture);
    text.erase(i, 1);
    EXPECT_GT(check(text, "without the '}' at " + std::to_string(i)), 0u) << i;
  }
}

TEST(BehaviourMutations, EachKeywordMisspelt) {
  for (const std::string_view word :
       {"attribute", "state", "transition", "allocation", "occurrence", "succession", "dependency", "entry"}) {
    for (std::size_t i = fixture.find(word); i != std::string_view::npos; i = fixture.find(word, i + 1)) {
      std::string text(fixture);
      text.replace(i, word.size(), std::string(word) + "x!");
      EXPECT_GT(check(text, "misspelt '" + std::string(word) + "' at " + std::to_string(i)), 0u) << word << i;
    }
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
