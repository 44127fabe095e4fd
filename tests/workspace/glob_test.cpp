/*
 * Pins down the glob dialect of source patterns and the variant for ignore files, through pairs of
 * pattern and candidate with the expected answer. compile_one() builds a set from a single pattern
 * that must be valid, while the tests for errors and for several patterns call GlobSet::compile
 * themselves. The last test guards the cost of matching very long candidates.
 */
#include "velmar/workspace/glob.hpp"

#include <gtest/gtest.h>

namespace velmar::workspace {
namespace {

GlobSet compile_one(const std::string& pattern, GlobOptions options = {}) {
  const std::string patterns[] = {pattern};
  std::string error;
  auto set = GlobSet::compile(patterns, options, &error);
  EXPECT_TRUE(set) << pattern << ": " << error;
  // After a failed compile the caller gets an empty set, which matches nothing, so a check
  // expecting false can still pass; the failure recorded above is what counts.
  return set ? *set : GlobSet();
}

TEST(Glob, SourcePatternDialect) {
  struct Case {
    const char* pattern;
    const char* candidate;
    bool expected;
  };
  const Case cases[] = {
      {"*.sysml", "a.sysml", true},
      {"*.sysml", "sub/a.sysml", false},
      {"*.sysml", "a.SYSML", false},
      {"**/*.sysml", "a.sysml", true},
      {"**/*.sysml", "sub/deep/a.sysml", true},
      {"**", "any/thing", true},
      {"build/**", "build/a/b.sysml", true},
      {"build/**", "build", false},
      {"build/**", "builder/a.sysml", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"?.sysml", "a.sysml", true},
      {"?.sysml", "ab.sysml", false},
      {"?", "/", false},
      {"?.sysml", "\xC3\xA9.sysml", true},  // one code point, two bytes
      {"[ab].sysml", "b.sysml", true},
      {"[ab].sysml", "c.sysml", false},
      {"[!ab].sysml", "c.sysml", true},
      {"[!ab].sysml", "a.sysml", false},
      {"[a-c]x", "bx", true},
      {"[]]x", "]x", true},
      {"a[!x]b", "a/b", false},  // a class never matches "/"
      {"{a,b}.sysml", "b.sysml", true},
      {"{a,b}.sysml", "c.sysml", false},
      {"{a,}.sysml", ".sysml", false},  // empty alternatives are dropped
      {"{models,lib}/**/*.kerml", "lib/x/y.kerml", true},
      {"models\\*.sysml", "models/a.sysml", true},
      {"models\\**\\*.sysml", "models/x/a.sysml", true},
      {"a,b", "a,b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compile_one(c.pattern).is_match(c.candidate), c.expected) << c.pattern << " vs " << c.candidate;
  }
}

TEST(Glob, CompileErrorsNameThePattern) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"[abc", "error parsing glob '[abc': unclosed character class; missing ']'"},
      {"a**", "error parsing glob 'a**': invalid use of **; must be one path component"},
      {"**a/b", "error parsing glob '**a/b': invalid use of **; must be one path component"},
      {"{a,b", "error parsing glob '{a,b': unclosed alternate group; missing '}'"},
      {"a}", "error parsing glob 'a}': unopened alternate group; missing '{'"},
      {"{a,{b}}", "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
      {"[z-a]", "error parsing glob '[z-a]': invalid character range"},
  };
  for (const auto& c : cases) {
    // The valid pattern comes first, so the message has to name the one that failed, not merely
    // the first.
    const std::string patterns[] = {"ok/*.sysml", c.pattern};
    std::string error;
    EXPECT_FALSE(GlobSet::compile(patterns, GlobOptions{}, &error)) << c.pattern;
    EXPECT_EQ(error, c.message);
  }
}

TEST(Glob, SetsReportEveryMatchingPattern) {
  const std::string patterns[] = {"**/*.sysml", "a/*", "b/**", "a/x.sysml"};
  auto set = GlobSet::compile(patterns, GlobOptions{});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->matches("a/x.sysml"), (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_TRUE(set->matches("c/y.txt").empty());
  EXPECT_FALSE(GlobSet().is_match("anything"));
  EXPECT_TRUE(GlobSet().empty());
}

TEST(Glob, EscapingDialectForIgnoreFiles) {
  GlobOptions ignore;
  // With this off a backslash escapes the next character, so \*.sysml matches a literal star.
  ignore.backslash_is_separator = false;
  ignore.braces = false;
  EXPECT_TRUE(compile_one("\\*.sysml", ignore).is_match("*.sysml"));
  EXPECT_FALSE(compile_one("\\*.sysml", ignore).is_match("a.sysml"));
  EXPECT_TRUE(compile_one("{a,b}", ignore).is_match("{a,b}"));
}

TEST(Glob, LongCandidatesDoNotBlowUp) {
  // Patterns that make a backtracking matcher run for ages (or overflow its
  // stack) on long candidates.
  const GlobSet set = compile_one("*a*a*a*a*a*a*a*b");
  const GlobSet deep = compile_one("**/a/**/a/**/a/**/b");
  std::string long_name(200000, 'a');
  std::string long_path;
  for (int i = 0; i < 20000; ++i) long_path += "a/";
  long_path += "c";
  // Without a b a backtracking matcher would try every way of sharing the letters among the stars
  // before giving up. Adding one b makes the same name match, so length alone is no reason for
  // refusal.
  EXPECT_FALSE(set.is_match(long_name));
  EXPECT_TRUE(set.is_match(long_name + "b"));
  EXPECT_FALSE(deep.is_match(long_path));
}

}  // namespace
}  // namespace velmar::workspace
