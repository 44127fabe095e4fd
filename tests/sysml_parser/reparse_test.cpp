// The parse of one changed root element: whenever it answers, it must be the
// parse of the whole new text, node for node, position for position, record
// for record; and it must refuse the changes it cannot take.

#include <gtest/gtest.h>

#include <iostream>
#include "velmar/sysml_parser/walk.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/release_examples.hpp"
#include "release_sites.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_parser/syntax_compare.hpp"

namespace velmar::sysml_parser {
namespace {

namespace fs = std::filesystem;

ParseOutput parse_text(const std::string& text, Dialect dialect = Dialect::SysML) {
  return parse_root(SourceText(text), dialect, max_root_diagnostics);
}

// Whether the reparse equals the parse of the whole text.
::testing::AssertionResult same_parse(const ParseOutput& reparsed, const ParseOutput& whole) {
  if (reparsed.roots != whole.roots) {
    std::size_t r = 0;
    while (r < reparsed.roots.size() && r < whole.roots.size() && reparsed.roots[r] == whole.roots[r]) ++r;
    const bool positions_only = strip_spans(reparsed.roots) == strip_spans(whole.roots);
    struct Spans final : SyntaxVisitor {
      void visit_span(const Span& s) override { spans.push_back(s); }
      std::vector<Span> spans;
    } a, b;
    if (r < reparsed.roots.size()) a.visit_RootElement(reparsed.roots[r]);
    if (r < whole.roots.size()) b.visit_RootElement(whole.roots[r]);
    std::size_t i = 0;
    while (i < a.spans.size() && i < b.spans.size() && a.spans[i] == b.spans[i]) ++i;
    if (i < a.spans.size() && i < b.spans.size()) {
      std::cerr << "walked span " << i << " of " << a.spans.size() << ": " << a.spans[i].offset << "/" << a.spans[i].line
                << " against " << b.spans[i].offset << "/" << b.spans[i].line << "\n";
    } else {
      std::cerr << "walked spans equal (" << a.spans.size() << "), root at " << whole.roots[r].span.offset << "\n";
    }
    return ::testing::AssertionFailure() << "the trees differ from root element " << r << " of "
                                         << whole.roots.size() << (positions_only ? " in positions only" : "");
  }
  if (reparsed.qualified_names != whole.qualified_names) return ::testing::AssertionFailure() << "the names differ";
  if (reparsed.name_segments != whole.name_segments) return ::testing::AssertionFailure() << "the segments differ";
  if (reparsed.diagnostics != whole.diagnostics) return ::testing::AssertionFailure() << "the findings differ";
  if (reparsed.unordered_findings != whole.unordered_findings) {
    return ::testing::AssertionFailure() << "the findings as they were made differ";
  }
  if (reparsed.source.text() != whole.source.text()) return ::testing::AssertionFailure() << "the texts differ";
  return ::testing::AssertionSuccess();
}

// The release's example files smaller than `bytes`, in path order.
std::vector<fs::path> release_examples_below(std::uintmax_t bytes) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples")) {
    if (entry.is_regular_file() && entry.path().extension() == ".sysml" && entry.file_size() < bytes) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A caller's loop over two threads, the elements taken back to front on
// one and front to back on the other: the moves must not depend on the
// order or the thread their root elements are copied on.
void two_thread_loop(std::size_t count, const std::function<void(std::size_t)>& body) {
  std::mutex mutex;
  std::size_t front = 0;
  std::size_t back = count;
  const auto take = [&](bool from_back) {
    for (;;) {
      std::size_t r = 0;
      {
        const std::lock_guard lock(mutex);
        if (front >= back) return;
        r = from_back ? --back : front++;
      }
      body(r);
    }
  };
  std::thread other(take, true);
  take(false);
  other.join();
}

std::string edited(const std::string& text, std::size_t at, std::size_t erase, const std::string& insert) {
  std::string out = text;
  out.replace(at, erase, insert);
  return out;
}

// One edit of a table: what it is, where, the bytes it erases and types,
// and whether the move serves it.
struct MoveCase {
  const char* what;
  std::size_t at;
  std::size_t erase;
  std::string insert;
  bool served;
};

// Each edit applied to `text` alone and moved from `before` by `move`:
// served as the table says, and a served one the parse of the whole text.
template <class Move>
void expect_moves(const std::string& text, const ParseOutput& before, const std::vector<MoveCase>& cases,
                  const Move& move) {
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = edited(text, c.at, c.erase, c.insert);
    auto moved = move(before, SourceText(after));
    EXPECT_EQ(moved.has_value(), c.served);
    if (moved) { EXPECT_TRUE(same_parse(*moved, parse_text(after))); }
  }
}

TEST(Reparse, ChangesInsideOneRootElementParseAsTheWholeText) {
  const std::string text =
      "package A {\n    part def P {\n        attribute m : Real;\n    }\n}\n"
      "package B {\n    part pp : A::P;\n    part q : A::P { attribute redefines m = 2; }\n}\n"
      "part def C;\npart def D { attribute d; }\npart def E { attribute e; }\npart def F { attribute f; }\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::size_t in_b = text.find("part p");
  const std::size_t in_a = text.find("part def P");
  struct Case {
    const char* what;
    std::size_t at;
    std::size_t erase;
    std::string insert;
    bool served;
    bool findings = false;  ///< the new parse has findings
  };
  const std::vector<Case> cases = {
      {"a space at a line start", in_b, 0, " ", true},
      {"a line break inside a member", in_b, 0, "\n", true},
      {"a letter inside a name", in_b + 5, 0, "x", true},
      {"a byte removed from a name", in_b + 5, 1, "", true},
      // The element reads another number of qualified names: the records
      // after it, and the trees' numbers of them, move by that many.
      {"a new qualified name", in_b, 0, "part r : A::P; ", true},
      {"a qualified name taken", in_b, std::string("part pp : A::P;").size(), "", true},
      {"a brace left open", in_b, 0, "{", false},
      {"a string left open", in_b, 0, "\"", false},
      {"across two root elements", text.find("}\npackage B") , 3, "", false},
      {"before the first element", 0, 0, " ", false},
      {"the same text", 0, 0, "", false},
      // A member the element's body recovers: its findings are the new
      // parse's, as the whole parse reports them.
      {"a semicolon taken", text.find("attribute d;") + 11, 1, "", true, true},
      {"a letter typed into a declaration word", text.find("attribute e;") + 1, 0, "x", true, true},
      // Recovered, and a qualified name in the recovered text is no longer
      // recorded: the names after it are numbered otherwise.
      {"a letter typed into a definition's declaration word", in_a + 6, 0, "x", true, true},
      {"a letter typed into a member's first word", text.find("part q") + 1, 0, "x", true, true},
      {"a semicolon taken before a closing brace", text.find(";\n    }"), 1, "", true, true},
      {"a syntax error", in_b, 0, "%% ", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = edited(text, c.at, c.erase, c.insert);
    auto reparsed = reparse_changed_root(before, SourceText(after));
    EXPECT_EQ(reparsed.has_value(), c.served);
    if (reparsed) {
      EXPECT_TRUE(same_parse(*reparsed, parse_text(after)));
      EXPECT_EQ(!reparsed->diagnostics.empty(), c.findings);
    }
  }
}

// A change that makes a root element read another number of qualified
// names renumbers every record after it: the root elements after it hold
// them in every kind of field (relationship targets, specializations,
// imports, "#" and "@" metadata and what they are about, a comment's
// targets, a metadata body's redefined feature, names in expressions, in
// a body expression's parameters and in a body that declares members), and
// each must be the whole parse's, on one thread or spread over two.
TEST(Reparse, ARootElementThatReadsOtherNamesRenumbersTheElementsAfterIt) {
  const std::string text =
      "package A {\n    part def P { attribute m : Real; }\n    part def R :> P;\n}\n"
      "package B {\n    part pp : A::P;\n    part qq : A::R { attribute redefines m = 2; }\n"
      "    attribute n = pp.m + qq.m;\n}\n"
      "metadata def M { attribute level : Integer; }\n"
      "package C {\n    public import A::*;\n    private import B::pp;\n"
      "    #M part def Q :> A::P, A::R { @M { level = 1; } }\n"
      "    comment about Q, A::P /* about them */\n"
      "    metadata M about Q { :>> level = 2; }\n"
      "    part q : Q { :>> m = A::P::m + 1; }\n"
      "    calc def K { in x : Real; x * 2 }\n"
      "    attribute w = (1, 2, 3)->collect { in i : Integer; i + q.m };\n"
      "    attribute s = (1, 2)->select { in i : Integer; attribute t : Integer = i; t > 1 };\n"
      "    part def S { ref part r : Q[0..*] subsets q; }\n"
      "}\n"
      "package D {\n    private import C::*;\n    part d : C::S;\n}\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty()) << before.diagnostics.front().message << " at line "
                                          << before.diagnostics.front().line.value_or(0);
  const std::size_t in_b = text.find("part pp");
  struct Case {
    const char* what;
    std::size_t at;
    std::size_t erase;
    std::string insert;
    bool findings;
  };
  const std::vector<Case> cases = {
      {"a letter typed into a member's first word", in_b + 1, 0, "x", true},
      {"a letter typed into a definition's declaration word", text.find("part def P") + 6, 0, "x", true},
      {"a letter replaced in a declaration word", text.find("attribute n") + 2, 1, "q", true},
      {"a member with names typed", in_b, 0, "part r : A::P, A::R; ", false},
      {"a member with names taken", in_b, std::string("part pp : A::P;\n    ").size(), "", false},
      {"a name typed into an expression", text.find("qq.m;") + 4, 0, " + pp.m", false},
      {"a letter typed into the last element's member", text.find("part d :") + 1, 0, "x", true},
  };
  for (const bool threads : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (threads ? " (two threads)" : ""));
      const std::string after = edited(text, c.at, c.erase, c.insert);
      const ParseOutput whole = parse_text(after);
      ASSERT_NE(whole.qualified_names.size(), before.qualified_names.size()) << "the case reads as many names";
      auto reparsed = reparse_changed_root(before, SourceText(after), threads ? RootLoop(two_thread_loop) : RootLoop());
      ASSERT_TRUE(reparsed.has_value());
      EXPECT_TRUE(same_parse(*reparsed, whole));
      EXPECT_EQ(!reparsed->diagnostics.empty(), c.findings);
    }
  }
}

// In a file of one package, a change inside one of its members parses that
// member alone, with the findings it makes; the members after it move, with
// their records. A change the member's parse cannot tell from its
// neighbours (a member on the line after it, a body left open)
// falls back to the package or the whole text, and every served parse is
// the whole text's.
TEST(Reparse, ChangesInsideAMemberOfOnePackageParseAsTheWholeText) {
  const std::string text =
      "package Model {\n"
      "    private import ScalarValues::*;\n"
      "    part def Engine {\n        attribute mass : Real;\n        port fuel : FuelPort;\n    }\n"
      "    port def FuelPort;\n"
      "    part def Car :> Vehicle { part engine : Engine; }\n"
      "    part car : Car { attribute redefines mass = 2; } part spare : Engine;\n"
      "    package Inner {\n        part def Wheel;\n        part wheels : Wheel[4];\n    }\n"
      "    attribute total = car.mass + spare.mass;\n"
      "}\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::size_t engine = text.find("part def Engine");
  // Every served case is a member parsed alone: the package is the whole
  // text, which the root element's parse leaves to the parse of the text.
  const std::vector<MoveCase> cases = {
      {"a letter typed into a definition's name", engine + 12, 0, "x", true},
      {"a letter taken from a definition's name", engine + 12, 1, "", true},
      {"a line typed into a body", text.find("port fuel"), 0, "attribute a;\n        ", true},
      {"a specialization typed", text.find(" { part engine"), 0, ", Engine", true},
      {"a specialization taken", text.find(" :> Vehicle"), std::string(" :> Vehicle").size(), "", true},
      {"a name typed into an expression", text.find("spare.mass;"), 0, "car.mass + ", true},
      {"a letter typed into a nested package's member", text.find("Wheel;") + 2, 0, "x", true},
      {"a letter typed into the last member", text.find("total") + 2, 0, "x", true},
      // The member's parse reports a finding: it is the text's only one.
      {"a semicolon taken", text.find("mass : Real;") + 11, 1, "", true},
      {"a letter typed into a member's declaration word", text.find("attribute mass") + 1, 0, "x", true},
      {"a brace left open", text.find("port fuel"), 0, "{", false},
      // The member after it begins on the change's line.
      {"a member typed before the next one on its line", text.find("= 2; }") + 4, 0, " part x;", false},
      {"the package's name", 9, 0, "x", false},
  };
  expect_moves(text, before, cases, [](const ParseOutput& previous, SourceText after) {
    return reparse_changed_root(previous, std::move(after));
  });
  expect_moves(text, before, cases, [](const ParseOutput& previous, SourceText after) {
    return reparse_changed_root(previous, std::move(after), RootLoop(two_thread_loop));
  });

  // Letters typed into declared names of the release's files of one
  // package, one after the other as in an editor: each served parse is the
  // whole text's, and most are served.
  const std::vector<fs::path> files = release_examples_below(200'000);
  std::mt19937 random(1540);
  std::size_t tried = 0;
  std::size_t members_served = 0;
  for (const fs::path& path : files) {
    std::string now = testing::read_file(path);
    ParseOutput last = parse_text(now);
    if (!last.diagnostics.empty() || last.roots.size() != 1) continue;
    std::vector<std::size_t> places;
    for (const std::string word : {"part def ", "attribute ", "port ", "action ", "part "}) {
      for (std::size_t at = now.find(word); at != std::string::npos; at = now.find(word, at + 1)) {
        if (at > 0 && now[at - 1] == ' ') places.push_back(at + word.size() + 1);
      }
    }
    std::shuffle(places.begin(), places.end(), random);
    if (places.size() > 6) places.resize(6);
    std::sort(places.begin(), places.end(), std::greater<>());
    for (const std::size_t at : places) {
      if (at >= now.size()) continue;
      const std::string after = edited(now, at, 0, "q");
      ++tried;
      auto reparsed = reparse_changed_root(last, SourceText(after), tried % 2 == 0 ? RootLoop(two_thread_loop) : RootLoop());
      ParseOutput whole = parse_text(after);
      if (reparsed) {
        SCOPED_TRACE(path.string() + " at " + std::to_string(at));
        ASSERT_TRUE(same_parse(*reparsed, whole));
        ++members_served;
      }
      if (!whole.diagnostics.empty()) continue;
      now = after;
      last = reparsed ? std::move(*reparsed) : std::move(whole);
    }
  }
  ASSERT_GT(tried, 100u);
  EXPECT_GT(members_served * 2, tried);
}

// A change inside a member of a text without findings counts the braces of
// that member alone: braces inside quoted text and comments are not
// braces, one left open or closed too many falls back, a quote or comment
// left open (which takes in the rest of the text) falls back, and a block
// is nested past the limit only when the packages around the member and
// its own blocks together reach it.
TEST(Reparse, TheBracesOfTheMemberParsedAgainStandForTheText) {
  std::string nested;
  std::string closing;
  // The package's body is one level, the member's body two: 29 more put
  // the innermost body 31 levels deep.
  for (int level = 0; level < 29; ++level) {
    nested += "part l" + std::to_string(level) + " { ";
    closing += "} ";
  }
  const std::string text =
      "package Model {\n"
      "    part def Engine {\n        attribute mass : Real;\n        doc /* the engine */\n    }\n"
      "    part def Label {\n        attribute text : String = \"a {label}\";\n    }\n"
      "    package Inner {\n        part def Wheel { part rim; }\n    }\n"
      "    part deep { " + nested + "part q; " + closing + "}\n"
      "    part def Last;\n"
      "}\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::size_t q = text.find("part q;") + 6;
  const std::vector<MoveCase> cases = {
      {"a brace typed into a string", text.find("{label}") + 1, 0, "{", true},
      {"a closing brace typed into a comment", text.find("the engine") + 3, 0, "}", true},
      {"a balanced block typed into a nested package's member", text.find("rim;") + 3, 0, " { part r; }", true},
      {"a block typed to the nesting limit", q, 1, " { part z; }", true},
      {"a block typed past the nesting limit", q, 1, " { part z { part y; } }", false},
      {"a closing brace too many", text.find("attribute mass"), 0, "} ", false},
      {"a string left open", text.find("\"a {label}\"") + 1, 0, "\"", false},
      {"a quoted name left open", text.find("mass : Real") , 0, "'", false},
      {"a comment left open", text.find("attribute text"), 0, "/* ", false},
      {"a comment opened that a later comment of the member closes", text.find("attribute mass"), 0, "/* ", true},
      {"a comment closed at once", text.find("attribute mass"), 0, "/* a { */ ", true},
  };
  expect_moves(text, before, cases, [](const ParseOutput& previous, SourceText after) {
    return reparse_changed_root(previous, std::move(after));
  });
}

// Typing as an editor does: a letter typed, taken away, then typed into
// another member, each change made from the parse the last one gave. Each
// is served by parsing the member alone and equals the whole text's parse:
// the positions after the change move with it and come back, and a finding
// elsewhere in the text is kept, moved past the change.
TEST(Reparse, LettersTypedAndTakenAwayInTurnParseAsTheWholeText) {
  const std::string clean =
      "package Model {\n"
      "    part def Engine {\n        attribute mass : Real;\n    }\n"
      "    part def Wheel { part rim; }\n"
      "    package Inner {\n        part def Axle;\n        part axles : Axle[2];\n    }\n"
      "    part def Car { part engine : Engine; part wheels : Wheel[4]; }\n"
      "}\n";
  // The same text with a syntax error in its last member.
  std::string broken = clean;
  broken.replace(broken.find("part wheels"), 0, "part part ");
  ASSERT_TRUE(parse_text(clean).diagnostics.empty());
  ASSERT_FALSE(parse_text(broken).diagnostics.empty());
  for (const auto& [name, text] : {std::pair<const char*, std::string>{"clean", clean}, {"with a finding", broken}}) {
    SCOPED_TRACE(name);
    struct Step {
      const char* what;
      std::string before;  // the letter goes in before this text's first byte
      std::size_t erase;
      const char* insert;
    };
    const std::vector<Step> steps = {
        {"typed into a definition's name", "ngine {", 0, "x"},
        {"taken away", "xngine {", 1, ""},
        {"typed into a nested package's member", "xle;", 0, "y"},
        {"a line typed into a body", "part rim", 0, "part hub;\n        "},
        {"taken away again", "yxle;", 1, ""},
        {"typed into the first member", "ass : Real", 0, "z"},
    };
    std::string now = text;
    ParseOutput last = parse_text(now);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      const std::size_t at = now.find(step.before);
      ASSERT_NE(at, std::string::npos);
      const std::string after = edited(now, at, step.erase, step.insert);
      auto reparsed = reparse_changed_root(last, SourceText(after));
      ASSERT_TRUE(reparsed.has_value());
      const ParseOutput whole = parse_text(after);
      ASSERT_TRUE(same_parse(*reparsed, whole));
      EXPECT_EQ(reparsed->diagnostics.size(), last.diagnostics.size());
      now = after;
      last = std::move(*reparsed);
    }
  }
}

TEST(Reparse, ElementsAfterTheChangeOnItsLineAreNotShifted) {
  // The next element begins on the line the change ends on: its columns
  // would move, so the whole text is parsed.
  const std::string text = "part def A { attribute x; } part def B;\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::string after = edited(text, text.find("attribute"), 0, " ");
  EXPECT_FALSE(reparse_changed_root(before, SourceText(after)).has_value());
}

TEST(Reparse, ParsesAsTheWholeTextOnEveryReleaseExample) {
  const std::vector<fs::path> files = release_examples_below(60'000);
  ASSERT_FALSE(files.empty());
  std::mt19937 random(120);
  const std::vector<std::string> inserts = {" ", "\n", "x", "1", "\n    ", "  "};
  std::size_t served = 0;
  std::size_t tried = 0;
  for (const fs::path& path : files) {
    const std::string text = testing::read_file(path);
    const ParseOutput before = parse_text(text);
    if (!before.diagnostics.empty() || before.roots.empty()) continue;
    for (int k = 0; k < 3; ++k) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
      const bool erase = k == 2 && text[at] != '\n';
      const std::string& insert = erase ? std::string() : inserts[random() % inserts.size()];
      const std::string after = edited(text, at, erase ? 1 : 0, insert);
      ++tried;
      auto reparsed =
          reparse_changed_root(before, SourceText(after), k % 2 == 1 ? RootLoop(two_thread_loop) : RootLoop());
      if (!reparsed) continue;
      ++served;
      SCOPED_TRACE(path.string() + " at " + std::to_string(at));
      ASSERT_TRUE(same_parse(*reparsed, parse_text(after)));
    }
  }
  // Changes outside members (between them, in a package's header) are not
  // served.
  EXPECT_LT(served, tried);

  // The files one after the other in one text: the elements after the
  // change move, with their records, by the bytes and lines it added.
  std::string joined;
  for (std::size_t f = 0; f < files.size() && f < 40; ++f) {
    const std::string text = testing::read_file(files[f]);
    if (!parse_text(text).diagnostics.empty()) continue;
    joined += text;
    if (!joined.empty() && joined.back() != '\n') joined += '\n';
  }
  ParseOutput before = parse_text(joined);
  ASSERT_TRUE(before.diagnostics.empty());
  ASSERT_GT(before.roots.size(), 10u);
  std::size_t shifted = 0;
  std::string text = joined;
  for (int k = 0; k < 24; ++k) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    const bool erase = k % 3 == 2 && text[at] != '\n';
    const std::string after = edited(text, at, erase ? 1 : 0, erase ? std::string() : inserts[k % inserts.size()]);
    auto reparsed = reparse_changed_root(before, SourceText(after));
    ParseOutput whole = parse_text(after);
    if (reparsed) {
      SCOPED_TRACE("joined text at " + std::to_string(at));
      ASSERT_TRUE(same_parse(*reparsed, whole));
      ++shifted;
    }
    // Typing goes on from the new text, as in an editor.
    if (whole.diagnostics.empty()) {
      text = after;
      before = reparsed ? std::move(*reparsed) : std::move(whole);
    }
  }
  EXPECT_GT(shifted, 8u);
}

// The declaration words of the release's examples joined into one text:
// a letter typed into the first word of a member (its body then recovered
// as skipped text, whose names are not recorded) is served by the reparse
// whenever the element around it parses alone, and renumbers every record
// after it as the whole parse numbers them.
TEST(Reparse, DeclarationWordsTypedIntoReleaseExamplesParseAsTheWholeText) {
  const std::vector<fs::path> files = release_examples_below(60'000);
  std::string joined;
  for (std::size_t f = 0; f < files.size() && f < 40; ++f) {
    const std::string text = testing::read_file(files[f]);
    if (!parse_text(text).diagnostics.empty()) continue;
    joined += text;
    if (!joined.empty() && joined.back() != '\n') joined += '\n';
  }
  const ParseOutput before = parse_text(joined);
  ASSERT_TRUE(before.diagnostics.empty());
  // The places: an indented line's first word that is a declaration word.
  const std::vector<std::string> words = {"part ", "attribute ", "port ", "item ", "action ", "ref ", "state "};
  std::vector<std::size_t> places;
  for (std::size_t line = joined.find('\n'); line != std::string::npos; line = joined.find('\n', line + 1)) {
    std::size_t at = line + 1;
    while (at < joined.size() && joined[at] == ' ') ++at;
    if (at == line + 1) continue;
    for (const std::string& word : words) {
      if (joined.compare(at, word.size(), word) == 0) places.push_back(at + 1);
    }
  }
  ASSERT_GT(places.size(), 60u);
  std::mt19937 random(4417);
  std::shuffle(places.begin(), places.end(), random);
  std::size_t served = 0;
  std::size_t renumbered = 0;
  for (std::size_t k = 0; k < 60; ++k) {
    const std::string after = edited(joined, places[k], 0, "x");
    auto reparsed = reparse_changed_root(before, SourceText(after), k % 2 == 1 ? RootLoop(two_thread_loop) : RootLoop());
    if (!reparsed) continue;
    ++served;
    SCOPED_TRACE("a letter typed at byte " + std::to_string(places[k]));
    const ParseOutput whole = parse_text(after);
    ASSERT_TRUE(same_parse(*reparsed, whole));
    if (whole.qualified_names.size() != before.qualified_names.size()) ++renumbered;
  }
  EXPECT_GT(served, 40u);
  EXPECT_GT(renumbered, 20u);
}

// A change between tokens is served without a parse: the previous parse
// with its positions moved, equal to the parse of the whole text; a change
// that touches a token, a note's line end or a string is refused.
TEST(Reparse, LayoutChangesMoveThePreviousParse) {
  const std::string text =
      "package A {\n    part def P { // a note\n        attribute m : Real;\n    }\n}\n"
      "package B {\n    part pp : A::P;\n    part q : A::P { attribute redefines m = 2; }\n"
      "    attribute s = \"a  string\";\n}\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::size_t pp = text.find("part pp");
  const std::size_t colon = text.find(" : A::P;");
  const std::size_t note = text.find("a note");
  const std::size_t string = text.find("a  string");
  const std::vector<MoveCase> cases = {
      {"a space at a line start", pp, 0, " ", true},
      {"a line break before a member", pp, 0, "\n", true},
      {"a blank taken away", pp - 1, 1, "", true},
      {"a space on the line before a name", colon, 0, " ", true},
      {"a letter typed into a note", note, 0, "x", true},
      {"a note typed between tokens", pp, 0, "// new\n    ", true},
      {"a line break inside a note", note + 2, 0, "\n", false},
      {"a letter typed into a name", pp + 5, 0, "x", false},
      {"a space inside a name", pp + 6, 0, " ", false},
      {"a space inside a string", string + 1, 0, " ", false},
      {"a space before the first byte", 0, 0, " ", false},
      {"a carriage return", pp, 0, "\r\n", false},
  };
  expect_moves(text, before, cases, [](const ParseOutput& b, SourceText t) { return reparse_layout_change(b, t); });
}

// A carriage return matters only where the move reads the texts (from the
// last name before the change to the end of the line after it): one in a
// note lines above the change leaves the move as the whole parse has it,
// one on the changed line or typed with the change refuses it.
TEST(Reparse, LayoutChangesAwayFromACarriageReturnMove) {
  const std::string text =
      "package A {\n    part def P; // ends at a return\r    part def Q;\n}\n"
      "package B {\n    part x : A::Q;\n    part pp : A::P;\n    part q : A::Q; // r\r\n    part z : A::P;\n}\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::size_t pp = text.find("part pp");
  const std::size_t q = text.find("part q");
  struct Case {
    const char* what;
    std::size_t at;
    std::string insert;
    bool served;
  };
  const std::vector<Case> cases = {
      {"a space lines below a lone return", pp, " ", true},
      {"a line break lines below a lone return", pp, "\n", true},
      {"a space on the line of a return", q, " ", false},
      {"a return typed", pp, "\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = edited(text, c.at, 0, c.insert);
    auto moved = reparse_layout_change(before, SourceText(after));
    EXPECT_EQ(moved.has_value(), c.served);
    if (moved) { EXPECT_TRUE(same_parse(*moved, parse_text(after))); }
  }
}

// A text with syntax errors: a blank typed on a line no finding reaches,
// outside what recovery read, moves the parse (the findings after it move
// by its bytes); one typed just before, inside or just after a finding or
// a recovered member, on their lines, or one that adds a line break is
// refused, and the caller parses.
TEST(Reparse, LayoutChangesAwayFromSyntaxErrorsMoveTheParse) {
  const std::string text =
      "package A {\n    part def P {\n        attribute m : Real;\n    }\n"
      "    part x : P;\n    part y : = ;\n    part z : P;\n"
      "    part def Q { part p : = ; }\n    part w : Q;\n}\n"
      "package B {\n    part v : A::P;\n    part u : A::P;\n}\n"
      "part def Stray { x y z }\n"
      "package C {\n    part t : A::P;\n}\n";
  const ParseOutput before = parse_text(text);
  ASSERT_GE(before.diagnostics.size(), 2u);
  const std::size_t y = text.find("part y");
  const std::size_t y_end = text.find(";", y) + 1;
  const std::size_t z = text.find("part z");
  const std::size_t x = text.find("part x");
  const std::size_t q = text.find("part def Q");
  const std::size_t w = text.find("part w");
  const std::size_t m = text.find("attribute m");
  const std::size_t v = text.find("part v");
  const std::size_t u = text.find("part u");
  const std::size_t t = text.find("part t");
  const std::size_t stray = text.find("x y z");
  const std::size_t package_b = text.find("package B");
  const std::size_t package_c = text.find("package C");
  const std::vector<MoveCase> cases = {
      {"a space before the errors, lines away", m, 0, " ", true},
      {"a tab between two packages' members", v, 0, "\t", true},
      {"a space in the middle of a later line", u + 4, 0, " ", true},
      {"a blank taken away after the errors", t - 1, 1, "", true},
      {"a block note typed between tokens", t + 4, 0, "//* n */", true},
      {"a space between two root elements", package_b, 0, " ", true},
      {"a space after stray text, before a root element", package_c - 1, 0, " ", false},
      {"a space at the start of the line before a finding", x, 0, " ", true},
      {"a space at the end of the line before a finding", y - 5, 0, " ", false},
      {"a space right before a finding", y, 0, " ", false},
      {"a space inside a finding", y + 4, 0, " ", false},
      {"a space right after a finding", y_end, 0, " ", false},
      {"a space at the start of the line after a finding", z, 0, " ", false},
      {"a space inside a recovered member's body", q + 17, 0, " ", false},
      {"a space on the line after a recovered member", w, 0, " ", false},
      {"a space inside stray text", stray + 1, 0, " ", false},
      {"a line break far from the errors", t, 0, "\n", false},
      {"a line break taken away far from the errors", t - 5, 1, "", false},
  };
  expect_moves(text, before, cases, [](const ParseOutput& b, SourceText t) {
    auto moved = reparse_layout_change(b, t);
    if (moved) { EXPECT_FALSE(moved->diagnostics.empty()); }
    return moved;
  });
}

// A text with syntax errors away from a change: the member around the
// change is parsed alone, the damaged members and their findings kept (or
// moved after it); a change on the damaged line, or just before or after
// it, parses the member the damage lies in. Damage that leaves a body open
// to the end of the text reaches every member: the whole text is parsed.
TEST(Reparse, ChangesAwayFromSyntaxErrorsParseTheMemberAroundThem) {
  const std::string clean =
      "package Model {\n"
      "    package Defs {\n"
      "        part def Engine {\n            attribute mass : Real;\n            port fuel : FuelPort;\n        }\n"
      "        part def Wheel {\n            attribute diameter : Real;\n        }\n"
      "        port def FuelPort;\n"
      "    }\n"
      "    package Uses {\n"
      "        part car {\n            part engine : Defs::Engine;\n            part wheels : Defs::Wheel[4];\n        }\n"
      "        part truck {\n            part engine : Defs::Engine;\n        }\n"
      "    }\n"
      "}\n";
  ASSERT_TRUE(parse_text(clean).diagnostics.empty());
  // One edit: typed at the first place of `anchor` in the damaged text,
  // `offset` bytes in.
  struct Edit {
    const char* what;
    const char* anchor;
    std::size_t offset;
    std::size_t erase;
    const char* insert;
    bool served;
  };
  struct Damage {
    const char* what;
    std::string text;
    std::vector<Edit> edits;
  };
  const auto damaged = [&](const char* anchor, std::size_t erase, const char* insert) {
    return edited(clean, clean.find(anchor), erase, insert);
  };
  const std::vector<Damage> damages = {
      {"a half-typed keyword",
       damaged("attribute mass", 9, "attrib"),
       {
           {"a letter in a member far away", "truck", 2, 0, "x", true},
           {"a letter on the damaged line", "attrib mass", 8, 0, "x", true},
           {"the damage mended", "attrib mass", 6, 0, "ute", true},
           {"a letter on the line before", "Engine {", 2, 0, "x", true},
           {"a letter on the line after", "fuel", 2, 0, "x", true},
           {"a blank on the damaged line", "attrib mass", 6, 0, " ", true},
           {"a line typed after it", "port fuel", 0, 0, "attribute x;\n            ", true},
       }},
      {"a stray closing brace",
       damaged("        port def", 0, "        }\n"),
       {
           {"a letter in the root element after it", "truck", 2, 0, "x", true},
           {"a letter on the line before", "diameter", 2, 0, "x", true},
           {"a letter on the line after", "FuelPort;", 2, 0, "x", true},
           {"a letter before it in the package it closed", "mass", 2, 0, "x", true},
           {"the brace taken away", "        }\n        port def", 8, 1, "", false},
       }},
      {"an unclosed brace in one member",
       damaged("port fuel : FuelPort;", 21, "port fuel : FuelPort {"),
       {
           {"a letter in a member far away", "truck", 2, 0, "x", false},
           {"a letter on the damaged line", "fuel", 2, 0, "x", false},
       }},
      {"damage at the end of the file",
       clean + "part def Extra {\n    attribute e : \n",
       {
           {"a letter in a member far away", "Engine {", 2, 0, "x", true},
           {"a letter in the last member before it", "truck", 2, 0, "x", true},
           // The element left open to the end is parsed alone: the root
           // loop's finding at the end moves with the text.
           {"a letter on the damaged line", "attribute e", 10, 0, "x", true},
           {"a letter on the line before", "Extra", 2, 0, "x", true},
       }},
      {"a semicolon lost before a member",
       damaged("        port def FuelPort;", 0, "        part def Gear :> Wheel\n"),
       {
           {"a letter in the member after it", "FuelPort;", 2, 0, "x", true},
           // What the recovery reported depends on the word after it: the
           // package around both is parsed.
           {"the first word of the member after it changed", "port def FuelPort", 1, 1, "a", true},
           {"a letter on the damaged line", "Gear", 2, 0, "x", true},
       }},
      {"a semicolon lost in a nested package",
       damaged("part wheels : Defs::Wheel[4];", 29, "part wheels : Defs::Wheel[4]"),
       {
           {"a letter in the other package", "diameter", 2, 0, "x", true},
           {"a letter on the damaged line", "wheels", 2, 0, "x", true},
           {"a letter on the line before", "part engine", 7, 0, "x", true},
           {"a letter on the line after", "truck", 2, 0, "x", true},
           {"the damage mended", "Wheel[4]\n", 8, 0, ";", true},
       }},
  };
  for (const Damage& damage : damages) {
    const ParseOutput before = parse_text(damage.text);
    ASSERT_FALSE(before.diagnostics.empty()) << damage.what;
    ASSERT_TRUE(before.unordered_findings.has_value()) << damage.what;
    for (const Edit& edit : damage.edits) {
      SCOPED_TRACE(std::string(damage.what) + ": " + edit.what);
      const std::size_t anchor = damage.text.find(edit.anchor);
      ASSERT_NE(anchor, std::string::npos);
      const std::string after = edited(damage.text, anchor + edit.offset, edit.erase, edit.insert);
      for (const bool threads : {false, true}) {
        auto reparsed =
            reparse_changed_root(before, SourceText(after), threads ? RootLoop(two_thread_loop) : RootLoop());
        EXPECT_EQ(reparsed.has_value(), edit.served);
        if (reparsed) { EXPECT_TRUE(same_parse(*reparsed, parse_text(after))); }
      }
    }
  }
}

// Letters, blanks, line breaks, braces and semicolons typed and taken away
// in members of release examples that random edits left with syntax errors,
// one after the other as in an editor: every parse served by a move or by
// the parse of the member around the change is the parse of the whole text,
// findings and all.
TEST(Reparse, ChangesInBrokenReleaseExamplesParseAsTheWholeText) {
  const std::vector<fs::path> files = release_examples_below(80'000);
  ASSERT_FALSE(files.empty());
  std::mt19937 random(1541);
  static constexpr std::string_view kBroken = "{};:x";
  const std::vector<std::string> typed = {"x", "q", " ", "x", "\n        ", "e", "{", "}", ";", "1"};
  std::size_t tried = 0;
  std::size_t served = 0;
  std::size_t with_findings = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::string text = testing::read_file(files[f]);
    if (text.size() < 2'000) continue;
    for (int e = 0; e < 4; ++e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
      if (random() % 2 == 0) {
        text.erase(at, 1);
      } else {
        text.insert(at, 1, kBroken[random() % kBroken.size()]);
      }
    }
    ParseOutput last = parse_text(text);
    if (last.diagnostics.empty()) continue;
    // Indented lines: their first word and the letters of the word after it.
    std::vector<std::size_t> places;
    for (std::size_t line = text.find('\n'); line != std::string::npos; line = text.find('\n', line + 1)) {
      const std::size_t word = text.find_first_not_of(" \t", line + 1);
      if (word == std::string::npos || word == line + 1 || std::isalpha(static_cast<unsigned char>(text[word])) == 0) {
        continue;
      }
      const std::size_t next = text.find(' ', word);
      places.push_back(next != std::string::npos && next + 2 < text.size() ? next + 2 : word + 1);
    }
    std::shuffle(places.begin(), places.end(), random);
    if (places.size() > 20) places.resize(20);
    // From the end backwards, so the places ahead stay where they were.
    std::sort(places.begin(), places.end(), std::greater<>());
    for (const std::size_t at : places) {
      if (at >= text.size()) continue;
      const bool erase = random() % 4 == 0 && std::isalpha(static_cast<unsigned char>(text[at])) != 0;
      const std::string after = edited(text, at, erase ? 1 : 0, erase ? std::string() : typed[random() % typed.size()]);
      ++tried;
      const RootLoop loop = tried % 2 == 0 ? RootLoop(two_thread_loop) : RootLoop();
      auto reparsed = reparse_layout_change(last, SourceText(after), loop);
      if (!reparsed) reparsed = reparse_changed_root(last, SourceText(after), loop);
      ParseOutput whole = parse_text(after);
      if (reparsed) {
        SCOPED_TRACE(files[f].string() + " at " + std::to_string(at));
        ASSERT_TRUE(same_parse(*reparsed, whole));
        ++served;
        if (!whole.diagnostics.empty()) ++with_findings;
      }
      text = after;
      last = reparsed ? std::move(*reparsed) : std::move(whole);
    }
  }
  // Damage that leaves a body open to the end of the text reaches every
  // member after it: those changes parse the whole text.
  ASSERT_GT(tried, 300u);
  EXPECT_GT(with_findings * 3, tried);
}

// Blanks typed and taken away at random places of release examples that
// random edits left with syntax errors, one after the other: every moved
// parse is the parse of the whole text, findings and all.
TEST(Reparse, LayoutChangesMoveAsTheWholeParseInBrokenReleaseExamples) {
  const std::vector<fs::path> files = release_examples_below(60'000);
  ASSERT_FALSE(files.empty());
  std::mt19937 random(154);
  static constexpr std::string_view kTyped = "{};:x";
  const std::vector<std::string> inserts = {" ", "  ", "\t", "//* b */"};
  std::size_t moved_count = 0;
  std::size_t refused = 0;
  for (std::size_t f = 0; f < files.size(); f += 2) {
    std::string text = testing::read_file(files[f]);
    if (text.size() < 200) continue;
    for (int e = 0; e < 6; ++e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
      if (random() % 2 == 0) {
        text.erase(at, 1);
      } else {
        text.insert(at, 1, kTyped[random() % kTyped.size()]);
      }
    }
    ParseOutput before = parse_text(text);
    if (before.diagnostics.empty() || before.roots.empty()) continue;
    for (int k = 0; k < 12; ++k) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
      const bool erase = k % 3 == 2 && (text[at] == ' ' || text[at] == '\t');
      const std::string after = edited(text, at, erase ? 1 : 0, erase ? std::string() : inserts[random() % inserts.size()]);
      auto moved =
          reparse_layout_change(before, SourceText(after), k % 2 == 1 ? RootLoop(two_thread_loop) : RootLoop());
      ParseOutput whole = parse_text(after);
      if (moved) {
        SCOPED_TRACE(files[f].string() + " at " + std::to_string(at));
        ASSERT_TRUE(same_parse(*moved, whole));
        ++moved_count;
      } else {
        ++refused;
      }
      text = after;
      before = moved ? std::move(*moved) : std::move(whole);
    }
  }
  EXPECT_GT(moved_count, 40u);
  EXPECT_GT(refused, 0u);
}

// Blanks, line breaks and notes typed and taken away at random places of
// the release examples, one after the other: every moved parse is the parse
// of the whole text.
TEST(Reparse, LayoutChangesMoveAsTheWholeParseOnReleaseExamples) {
  const std::vector<fs::path> files = release_examples_below(30'000);
  ASSERT_FALSE(files.empty());
  std::mt19937 random(121);
  const std::vector<std::string> inserts = {" ", "\n", "  ", "\n    ", "\t", "// n\n", "//* b */"};
  std::size_t moved_count = 0;
  for (std::size_t f = 0; f < files.size(); f += 3) {
    std::string text = testing::read_file(files[f]);
    ParseOutput before = parse_text(text);
    if (!before.diagnostics.empty() || before.roots.empty()) continue;
    for (int k = 0; k < 8; ++k) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
      const bool erase = k % 3 == 2 && (text[at] == ' ' || text[at] == '\n');
      const std::string after = edited(text, at, erase ? 1 : 0, erase ? std::string() : inserts[random() % inserts.size()]);
      auto moved =
          reparse_layout_change(before, SourceText(after), k % 2 == 1 ? RootLoop(two_thread_loop) : RootLoop());
      ParseOutput whole = parse_text(after);
      if (moved) {
        SCOPED_TRACE(files[f].string() + " at " + std::to_string(at));
        ASSERT_TRUE(whole.diagnostics.empty());
        ASSERT_TRUE(same_parse(*moved, whole));
        ++moved_count;
      }
      if (whole.diagnostics.empty()) {
        text = after;
        before = moved ? std::move(*moved) : std::move(whole);
      }
    }
  }
  EXPECT_GT(moved_count, 20u);
}

// A change inside one comment's body is served without a parse: the
// previous parse with the comment's text and every later position moved,
// equal to the parse of the whole text; a change that reaches the comment's
// marks, ends it early, lies in a string or a note that only looks like a
// comment, or types a return is refused.
TEST(Reparse, CommentBodyChangesMoveThePreviousParse) {
  const std::string text =
      "package A {\n"
      "    doc /* The package. */\n"
      "    part def P { /* a plain comment */ attribute m : Real; }\n"
      "    comment c about P /* named\n     * two lines */\n"
      "    /**/ part q : P;\n"
      "    attribute s = \"/* not a comment */\";\n"
      "    //* a block note */ part r : P;\n"
      "}\n"
      "/* after the package */ part def Z;\n";
  const ParseOutput before = parse_text(text);
  ASSERT_TRUE(before.diagnostics.empty());
  const std::size_t doc = text.find("The package");
  const std::size_t plain = text.find("plain");
  const std::size_t named = text.find("named");
  const std::size_t empty = text.find("/**/");
  const std::size_t after_package = text.find("after the");
  const std::size_t doc_end = text.find(" */\n    part def");
  const std::vector<MoveCase> cases = {
      {"a letter in a documentation body", doc, 0, "x", true},
      {"a letter taken out of a documentation body", doc, 1, "", true},
      {"a letter at the body's end", doc_end + 1, 0, "x", true},
      {"a blank in a comment before a member on its line", plain, 0, " ", true},
      {"a line break in a comment before a member on its line", plain, 0, "\n  ", true},
      {"a letter in a comment member of two lines", text.find("two lines"), 0, "x", true},
      {"a line break taken out of a comment body", named + 5, 1, "", true},
      {"a letter into an empty body", empty + 2, 0, "x", true},
      {"a letter in a root comment", after_package, 0, "x", true},
      {"a root comment's body emptied", after_package - 1, std::string(" after the package ").size(), "", true},
      {"words typed with marks that open nothing", doc, 0, "a /* b // c \" d '", true},
      {"a comment end typed", plain, 0, "*/", false},
      {"a star typed before the comment end", doc_end + 1, 0, "*", false},
      {"the comment's opening touched", doc - 2, 1, "", false},
      {"the comment's end touched", doc_end + 2, 1, "", false},
      {"across the comment's end", doc_end, 4, "", false},
      {"a return typed", doc, 0, "\r", false},
      {"a letter in a string that looks like a comment", text.find("not a comment"), 0, "x", false},
      {"a letter in a block note", text.find("a block note"), 0, "x", false},
      {"a letter in a name", text.find("def P") + 4, 0, "x", false},
  };
  expect_moves(text, before, cases,
               [](const ParseOutput& b, SourceText t) { return reparse_comment_body_change(b, t); });
  // A parse with findings is not moved, though the change is a letter in a
  // comment's body.
  const std::string broken = "part def P { /* body */ attribute a = ; }\n";
  const ParseOutput with_findings = parse_text(broken);
  ASSERT_FALSE(with_findings.diagnostics.empty());
  EXPECT_FALSE(
      reparse_comment_body_change(with_findings, SourceText(edited(broken, broken.find("body"), 0, "x"))));
  // A carriage return on the line the comment ends on, after it, where
  // the later positions would move by columns: the whole text is parsed.
  const std::string windows = "package W {\r\n    part def P { /* body */ part q; }\r\n}\r\n";
  const ParseOutput windows_parse = parse_text(windows);
  ASSERT_TRUE(windows_parse.diagnostics.empty());
  EXPECT_FALSE(
      reparse_comment_body_change(windows_parse, SourceText(edited(windows, windows.find("body"), 0, "x"))));
}

// The bodies of the comments, documentation and textual representations
// of a parse, as the tree holds them.
std::vector<Span> comment_bodies(const ParseOutput& parse) {
  struct Bodies final : SyntaxVisitor {
    void visit_text(const Span& span, TextKind kind) override {
      if (kind == TextKind::Comment) spans.push_back(span);
    }
    std::vector<Span> spans;
  } bodies;
  for (const Node<RootElement>& root : parse.roots) bodies.visit_RootElement(root);
  return bodies.spans;
}

// Letters, blanks and line breaks typed into and taken out of the comment
// and documentation bodies of the release examples, one after the other as
// in an editor: every letter or blank typed is served by the move, and
// every move is the parse of the whole text.
TEST(Reparse, CommentBodyChangesMoveAsTheWholeParseOnReleaseExamples) {
  const std::vector<fs::path> files = release_examples_below(60'000);
  ASSERT_FALSE(files.empty());
  std::mt19937 random(141);
  const std::vector<std::string> inserts = {"x", " ", "\n", "  ", "word ", "\n * ", "\t"};
  std::size_t moved_count = 0;
  std::size_t files_with_bodies = 0;
  for (const fs::path& path : files) {
    std::string text = testing::read_file(path);
    ParseOutput before = parse_text(text);
    if (!before.diagnostics.empty() || comment_bodies(before).empty()) continue;
    ++files_with_bodies;
    for (int k = 0; k < 6; ++k) {
      const std::vector<Span> bodies = comment_bodies(before);
      const Span body = bodies[random() % bodies.size()];
      const std::size_t at = body.offset + random() % (std::size_t{body.len} + 1);
      const bool erase = k % 3 == 2 && at < body.end();
      const std::string insert = erase ? std::string() : inserts[random() % inserts.size()];
      const std::string after = edited(text, at, erase ? 1 : 0, insert);
      SCOPED_TRACE(path.string() + " at " + std::to_string(at));
      auto moved =
          reparse_comment_body_change(before, SourceText(after), k % 2 == 1 ? RootLoop(two_thread_loop) : RootLoop());
      ParseOutput whole = parse_text(after);
      // Nothing typed here can end the comment or open anything the lexer
      // would read; only a carriage return in the text (some examples have
      // Windows line ends) sends it to the parse.
      if (!erase && after.find('\r') == std::string::npos) { ASSERT_TRUE(moved.has_value()); }
      if (moved) {
        ASSERT_TRUE(same_parse(*moved, whole));
        ++moved_count;
      }
      if (whole.diagnostics.empty()) {
        text = after;
        before = moved ? std::move(*moved) : std::move(whole);
      }
    }
  }
  EXPECT_GT(files_with_bodies, 20u);
  EXPECT_GT(moved_count, 100u);
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// Which single changes lie between tokens: a line note ends at the first
// carriage return or line feed, as the lexer ends it, so code after a lone
// carriage return is code.
TEST(LayoutChange, OnlyLayoutBetweenReadsNotesAsTheLexerDoes) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    bool layout;
  };
  const std::vector<Case> cases = {
      {"a letter in a note", "a; // n\nb;", "a; // nx\nb;", true},
      {"a blank before a note ended by CR LF", "a; // n\r\nb;", "a;  // n\r\nb;", true},
      {"a letter after a lone carriage return", "a; // n\rb;", "a; // n\rbx;", false},
      {"a letter in a name", "a; b;", "a; bx;", false},
      {"a blank inside a string", "a = \"x y\";", "a = \"x  y\";", false},
      {"a line break between tokens", "a; b;", "a;\n b;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view before = c.before;
    const std::string_view after = c.after;
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
      ++suffix;
    }
    EXPECT_EQ(only_layout_between(before, after, static_cast<std::uint32_t>(prefix),
                                  static_cast<std::uint32_t>(before.size() - suffix),
                                  static_cast<std::uint32_t>(after.size() - suffix)),
              c.layout);
  }
}


// Reading the texts from the last token of the parse before the change
// gives the verdict of reading them from their first byte, and the block
// comparisons the common prefix and suffix of a byte-by-byte one: edits of
// every kind (blanks, notes, letters, quotes, comment marks, bytes taken
// away) at random places of the release examples.
TEST(LayoutChange, ReadingFromTheLastTokenBeforeTheChangeGivesTheSameVerdict) {
  const std::vector<fs::path> files = release_examples_below(30'000);
  ASSERT_FALSE(files.empty());
  std::mt19937 random(133);
  const std::vector<std::string> inserts = {" ", "\n", "x", "\"", "'", "/*", "*/", "//", "// n\n", "/* c */", "\t  "};
  std::size_t layout = 0;
  std::size_t scanned_from_later = 0;
  for (std::size_t f = 0; f < files.size(); f += 4) {
    const std::string text = testing::read_file(files[f]);
    const ParseOutput parse = parse_text(text);
    if (parse.roots.empty() || text.size() < 2) continue;
    for (int k = 0; k < 12; ++k) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
      const std::size_t erase = k % 4 == 3 ? std::min<std::size_t>(1 + random() % 3, text.size() - at) : 0;
      const std::string after = edited(text, at, erase, erase != 0 ? std::string() : inserts[random() % inserts.size()]);
      const std::string_view a = text;
      const std::string_view b = after;
      const std::size_t shorter = std::min(a.size(), b.size());
      std::size_t prefix = 0;
      while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
      std::size_t suffix = 0;
      while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
      SCOPED_TRACE(files[f].string() + " at " + std::to_string(at));
      ASSERT_EQ(common_prefix_length(a, b), prefix);
      ASSERT_EQ(common_suffix_length(a, b, prefix), suffix);
      if (prefix == a.size() && prefix == b.size()) continue;
      const auto start = static_cast<std::uint32_t>(prefix);
      const auto old_end = static_cast<std::uint32_t>(a.size() - suffix);
      const auto new_end = static_cast<std::uint32_t>(b.size() - suffix);
      const std::uint32_t from = layout_scan_start(parse, start);
      ASSERT_LT(from, std::max<std::uint32_t>(start, 1));
      if (from > 0) ++scanned_from_later;
      const bool whole = only_layout_between(a, b, start, old_end, new_end);
      ASSERT_EQ(only_layout_between(a, b, start, old_end, new_end, from), whole);
      ASSERT_EQ(only_comment_body_between(a, b, start, old_end, new_end, from),
                only_comment_body_between(a, b, start, old_end, new_end));
      if (whole) ++layout;
    }
  }
  EXPECT_GT(layout, 10u);
  EXPECT_GT(scanned_from_later, 50u);
}

// The reparse that compares the texts once and tries the three ways in
// turn answers as they answer one after the other: the same parse (the
// whole text's), the same refusals, and whether the tree was only moved.
// Edits into the Vehicle Example's file of one package: blanks, letters
// into names, comment bodies, and the same with a syntax error left
// elsewhere in the file.
TEST(Reparse, OneComparisonForTheThreeWaysAnswersAsTheyDoInTurn) {
  const fs::path vehicle = velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR);
  if (vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string clean = testing::read_file(vehicle);
  ASSERT_TRUE(parse_text(clean).diagnostics.empty());
  // A closing brace taken out of the first third of the file.
  const std::size_t brace = clean.find("}\n", clean.size() / 4);
  ASSERT_NE(brace, std::string::npos);
  const std::string broken = edited(clean, brace, 1, "");
  ASSERT_FALSE(parse_text(broken).diagnostics.empty());
  std::mt19937 random(154);
  const std::vector<std::string> inserts = {" ", "\n", "x", "Q", "  ", "\n    "};
  std::size_t kept = 0;
  std::size_t parsed = 0;
  std::size_t refused = 0;
  for (const std::string* text : {&clean, &broken}) {
    const ParseOutput before = parse_text(*text);
    // Places in the second half of the file (away from the damage) and in
    // the bodies of its comments.
    std::vector<std::size_t> places;
    for (int k = 0; k < 40; ++k) {
      places.push_back(std::uniform_int_distribution<std::size_t>(text->size() / 2, text->size() - 2)(random));
    }
    for (std::size_t at = text->find("/*"); at != std::string::npos && places.size() < 60;
         at = text->find("/*", at + 2)) {
      places.push_back(at + 3);
    }
    for (std::size_t k = 0; k < places.size(); ++k) {
      const std::size_t at = places[k];
      const bool erase = k % 4 == 3 && (*text)[at] != '\n';
      const std::string after = edited(*text, at, erase ? 1 : 0, erase ? std::string() : inserts[k % inserts.size()]);
      const RootLoop loop = k % 2 == 1 ? RootLoop(two_thread_loop) : RootLoop();
      std::optional<ParseOutput> expected = reparse_layout_change(before, SourceText(after), loop);
      if (!expected) expected = reparse_comment_body_change(before, SourceText(after), loop);
      const bool expected_kept = expected.has_value();
      if (!expected) expected = reparse_changed_root(before, SourceText(after), loop);
      bool tokens_kept = !expected_kept;
      const auto reparsed = reparse_after_change(before, SourceText(after), loop, tokens_kept);
      SCOPED_TRACE((text == &clean ? std::string("clean") : std::string("broken")) + " text at " + std::to_string(at));
      ASSERT_EQ(reparsed.has_value(), expected.has_value());
      if (!reparsed) {
        EXPECT_FALSE(tokens_kept);
        ++refused;
        continue;
      }
      EXPECT_EQ(tokens_kept, expected_kept);
      ++(tokens_kept ? kept : parsed);
      ASSERT_TRUE(same_parse(*reparsed, parse_text(after)));
    }
    // The same text: nothing to make.
    bool tokens_kept = true;
    EXPECT_FALSE(reparse_after_change(before, SourceText(*text), {}, tokens_kept).has_value());
    EXPECT_FALSE(tokens_kept);
  }
  // Each way answered some of the edits, and some were refused.
  EXPECT_GT(kept, 10u);
  EXPECT_GT(parsed, 10u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace velmar::sysml_parser
