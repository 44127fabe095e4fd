/*
 * Pins down how semantic versions are parsed, ordered and matched against version requirements.
 * The tests are driven by tables, so a new rule is usually covered by adding a row. Texts that
 * must parse go through the `version` helper, while texts that must fail go to the parser directly
 * and are compared with the complete error message, so a change of wording breaks these tests.
 */
#include "velmar/library_catalog/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::library_catalog {
namespace {

// Uses EXPECT because ASSERT needs a function that returns void. When parsing fails, the failure
// is recorded and a default version is returned, so the calling test runs on.
Version version(const std::string& text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : Version{};
}

TEST(SemVer, VersionsParseStrictly) {
  // The first hyphen starts the pre-release part and later ones belong to its identifiers, so
  // `alpha.1-x.0` splits at the dots into `alpha`, `1-x` and `0`. Build identifiers may have
  // leading zeros, as `007` does, while a numeric pre-release identifier may not.
  const Version full = version("1.22.333-alpha.1-x.0+build.007");
  EXPECT_EQ(full.major, 1u);
  EXPECT_EQ(full.minor, 22u);
  EXPECT_EQ(full.patch, 333u);
  EXPECT_EQ(full.pre, (std::vector<std::string>{"alpha", "1-x", "0"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(full.to_string(), "1.22.333-alpha.1-x.0+build.007");
  // This is the largest value of an unsigned 64-bit number. The table below has the next higher
  // one, which must be refused and not wrap around to zero.
  EXPECT_EQ(version("18446744073709551615.0.0").major, 18446744073709551615u);

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"1.2", "invalid version \"1.2\": expected major.minor.patch"},
      {"1.2.3.4", "invalid version \"1.2.3.4\": invalid patch number '3.4'"},
      {"01.2.3", "invalid version \"01.2.3\": major number '01' has a leading zero"},
      {"1.2.3-01", "invalid version \"1.2.3-01\": numeric pre-release identifier '01' has a leading zero"},
      {"1.2.3-", "invalid version \"1.2.3-\": empty pre-release identifier"},
      {"1.2.3-a..b", "invalid version \"1.2.3-a..b\": empty pre-release identifier"},
      {"1.2.3+", "invalid version \"1.2.3+\": empty build metadata identifier"},
      {"1.2.3-a_b", "invalid version \"1.2.3-a_b\": character '_' in pre-release identifier 'a_b'"},
      {"18446744073709551616.0.0",
       "invalid version \"18446744073709551616.0.0\": major number '18446744073709551616' is too large"},
      {" 1.2.3", "invalid version \" 1.2.3\": invalid major number ' 1'"},
      {"v1.2.3", "invalid version \"v1.2.3\": invalid major number 'v1'"},
      {"", "invalid version \"\": expected major.minor.patch"},
  };
  for (const auto& [text, message] : refused) {
    auto parsed = Version::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message);
  }
}

TEST(SemVer, PrecedenceThenBuildMetadata) {
  // Ascending, each strictly above the one before.
  const std::vector<std::string> ascending = {
      "0.9.9",         "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",         "1.0.0+build.1", "1.0.0+build.2", "1.0.0+build.10",
      "1.0.0+build.a", "1.0.1",         "1.10.0",        "2.0.0",
  };
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(version(ascending[i - 1]), version(ascending[i])) << ascending[i - 1] << " < " << ascending[i];
  }
  // There are two orderings: `compare_precedence` ignores build metadata, while the `<` used above
  // takes it into account.
  EXPECT_EQ(compare_precedence(version("1.0.0+a"), version("1.0.0+b")), std::strong_ordering::equal);
  EXPECT_EQ(version("1.0.0+a"), version("1.0.0+a"));
}

TEST(SemVer, RequirementsAgainstVersions) {
  struct Case {
    std::string requirement;
    std::vector<std::string> matching;
    std::vector<std::string> not_matching;
  };
  // A caret keeps the leftmost non-zero number fixed: `^0.2.3` admits 0.2.9 but not 0.3.0, and
  // `^0.0.3` admits 0.0.3 but not 0.0.4. A requirement without an operator behaves like a caret. A
  // partial version stands for its whole range, so `>1.2` refuses 1.2.9 and `<=1.2` accepts it.
  const std::vector<Case> cases = {
      {"^1.2.3", {"1.2.3", "1.9.0", "1.2.4"}, {"1.2.2", "2.0.0", "2.0.0-alpha", "1.3.0-beta"}},
      {"^0.2.3", {"0.2.3", "0.2.9"}, {"0.3.0", "0.2.2"}},
      {"^0.0.3", {"0.0.3"}, {"0.0.4", "0.0.2"}},
      {"^1.2", {"1.2.0", "1.9.9"}, {"2.0.0", "1.1.9"}},
      {"^0.0", {"0.0.0", "0.0.9"}, {"0.1.0"}},
      {"^0", {"0.0.0", "0.9.0"}, {"1.0.0"}},
      {"~1.2.3", {"1.2.3", "1.2.9"}, {"1.3.0", "1.2.2"}},
      {"~1.2", {"1.2.0", "1.2.9"}, {"1.3.0"}},
      {"~1", {"1.0.0", "1.9.0"}, {"2.0.0", "0.9.0"}},
      {"=1.2", {"1.2.0", "1.2.7"}, {"1.3.0", "1.1.0"}},
      {"=1.2.3", {"1.2.3", "1.2.3+build"}, {"1.2.4", "1.2.3-alpha"}},
      {">1.2", {"1.3.0", "2.0.0"}, {"1.2.9"}},
      {">1.2.3", {"1.2.4"}, {"1.2.3"}},
      {">=1.2", {"1.2.0"}, {"1.1.9"}},
      {"<1.2", {"1.1.9"}, {"1.2.0"}},
      {"<=1.2", {"1.2.9"}, {"1.3.0"}},
      {"<=1.2.3", {"1.2.3"}, {"1.2.4"}},
      {"1.x", {"1.0.0", "1.9.9"}, {"2.0.0", "0.9.0"}},
      {"1.2.*", {"1.2.0", "1.2.9"}, {"1.3.0"}},
      {"1.2.X", {"1.2.5"}, {"1.3.0"}},
      {"1.2", {"1.2.0", "1.5.0"}, {"2.0.0"}},
      {"1.2.3", {"1.2.3", "1.4.0"}, {"2.0.0"}},
      {"*", {"0.0.0", "9.9.9"}, {"1.0.0-alpha"}},
      {">= 1.2 , < 1.5", {"1.2.0", "1.4.9"}, {"1.5.0", "1.1.0"}},
      {">=1.0.0-alpha, <2.0.0", {"1.0.0-alpha", "1.0.0-beta", "1.5.0"}, {"1.5.0-alpha", "2.0.0-alpha"}},
      {"^1.2.3-beta.2", {"1.2.3-beta.2", "1.2.3-beta.11", "1.2.3", "1.3.0"}, {"1.2.3-beta.1", "1.3.0-beta"}},
      {"~1.2.3-rc", {"1.2.3-rc.1", "1.2.5"}, {"1.2.4-rc"}},
      {">=2", {"2.0.0"}, {"1.9.9"}},
  };
  for (const Case& c : cases) {
    auto requirement = VersionReq::parse(c.requirement);
    ASSERT_TRUE(requirement) << c.requirement << ": " << requirement.error();
    for (const std::string& text : c.matching)
      EXPECT_TRUE(requirement->matches(version(text))) << c.requirement << " " << text;
    // A pre-release matches only if a comparator itself names a pre-release of the same three
    // numbers. So 1.5.0-alpha fails `>=1.0.0-alpha, <2.0.0` although it lies between the two
    // bounds.
    for (const std::string& text : c.not_matching) {
      EXPECT_FALSE(requirement->matches(version(text))) << c.requirement << " " << text;
    }
  }
}

TEST(SemVer, RequirementErrorsQuoteTheText) {
  // A comma always calls for another comparator, so `1.2,` fails on the empty text after it. In
  // `=>1.2` the `=` is taken as the operator, which leaves `>1` to be read as the major number.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"abc", "invalid version requirement \"abc\": invalid major number 'abc'"},
      {"", "invalid version requirement \"\": empty comparator"},
      {"1.2,", "invalid version requirement \"1.2,\": empty comparator"},
      {">=", "invalid version requirement \">=\": expected a version after the operator"},
      {"1.*.3", "invalid version requirement \"1.*.3\": a number may not follow a wildcard"},
      {"1.2.3.4", "invalid version requirement \"1.2.3.4\": unexpected '.' after the patch number"},
      {"1.2-alpha",
       "invalid version requirement \"1.2-alpha\": pre-release and build metadata need a "
       "major.minor.patch version"},
      {">*", "invalid version requirement \">*\": a wildcard version takes no operator but '='"},
      {"01.2", "invalid version requirement \"01.2\": major number '01' has a leading zero"},
      {"=>1.2", "invalid version requirement \"=>1.2\": invalid major number '>1'"},
  };
  for (const auto& [text, message] : refused) {
    auto parsed = VersionReq::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message);
  }
}

}  // namespace
}  // namespace velmar::library_catalog
