// A lowering that takes the rows of the unchanged root elements from the
// lowering of the text before one change must be the whole lowering of the
// new text: every table row for row, both pools id for id, and the layout
// the next change reuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "lower/document.hpp"
#include "lower/join.hpp"
#include "lower/member_reuse.hpp"
#include "lower/store.hpp"
#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

namespace fs = std::filesystem;
using syntax::ParsedSource;

syntax::Digest digest_of(const std::string& text) { return sysml_source::source_content_identity(text).bytes; }

SharedParsedSource parse_whole(const std::string& text, sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML) {
  return ParsedSource::from_parse(
      sysml_parser::parse_root(sysml_parser::SourceText(text), dialect, sysml_parser::max_root_diagnostics),
      digest_of(text), false);
}

LaidOutDocument laid_out(const SharedParsedSource& source) {
  auto lowered = lower_document_laid_out(source, source->dialect_byte());
  EXPECT_TRUE(lowered.ok());
  return std::move(lowered).value();
}

// One text changed from `before`: its parse from the parse before, when the
// parser takes the change that way.
struct Changed {
  SharedParsedSource source;
  std::optional<syntax::RootChange> change;
};
Changed change_text(const ParsedSource& before, const std::string& after) {
  auto reparsed = sysml_parser::reparse_changed_root(before.output(), sysml_parser::SourceText(after));
  if (!reparsed) return {parse_whole(after, before.dialect()), std::nullopt};
  auto change = syntax::root_change_between(before.output(), before.digest(), *reparsed);
  return {ParsedSource::from_reparse(std::move(*reparsed), digest_of(after), change.value_or(syntax::RootChange{})),
          change};
}

// One keystroke: the text `after` parsed from the parse before and, when
// the parser took it as a change inside one root element, lowered from the
// lowering before by `relower` (counted in `served`, and in `reused` when it
// gave rows), which must be the whole lowering; the next keystroke starts
// from it. A text with parse findings is left out (the next starts from the
// text before), unless `findings`.
struct Typing {
  SharedParsedSource current;
  LaidOutDocument lowered;
  std::string text;
  std::size_t served = 0;
  std::size_t reused = 0;
  bool findings = false;

  template <class Relower>
  void type(std::string after, Relower relower) {
    const Changed changed = change_text(*current, after);
    if (!findings && !changed.source->output().diagnostics.empty()) return;
    LaidOutDocument whole = laid_out(changed.source);
    if (changed.change) {
      ++served;
      auto again = relower(lowered.document, lowered.layout, changed.source, changed.source->dialect_byte(),
                           *changed.change);
      ASSERT_TRUE(again.ok());
      if (again.value()) {
        ++reused;
        const auto difference = first_lowering_difference(*again.value(), whole);
        ASSERT_FALSE(difference.has_value()) << *difference;
      }
    }
    lowered = std::move(whole);
    text = std::move(after);
    current = changed.source;
  }
};

// The release examples one after the other in one text, so that it has
// many root elements.
std::string joined_examples(std::size_t files_wanted) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples")) {
    if (entry.is_regular_file() && entry.path().extension() == ".sysml" && entry.file_size() < 40'000) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::string joined;
  std::size_t taken = 0;
  for (const fs::path& path : files) {
    if (taken == files_wanted) break;
    std::string text = velmar::sysml_resolution::testing::read_release_file(path);
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::string trial = joined + text;
    if (!parse_whole(trial)->output().diagnostics.empty()) continue;
    joined = std::move(trial);
    ++taken;
  }
  return joined;
}

// Random keystrokes typed into the joined examples, each one lowered from
// the lowering before when the parse was made from the parse before: the
// result is compared with the whole lowering of the same text, and the
// next keystroke starts from it (so layouts made by reuse are reused in
// turn). A keystroke that breaks the text starts again from the text before.
TEST(MemberReuse, EveryReusedLoweringIsTheWholeLoweringOfTheReleaseExamples) {
  const std::string original = joined_examples(30);
  SharedParsedSource current = parse_whole(original);
  ASSERT_TRUE(current->output().diagnostics.empty());
  ASSERT_GT(current->output().roots.size(), 20u);
  LaidOutDocument lowered = laid_out(current);
  // Recording the layout changes nothing of the lowering.
  {
    auto plain = parse_and_lower_document(current, current->dialect_byte());
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(plain.value() == lowered.document);
  }
  Typing typing{current, std::move(lowered), original};
  const std::string& text = typing.text;
  std::mt19937 random(1206);
  const std::vector<std::string> inserts = {" ", "\n", "x", "1", "\n    ", "  ", "_a"};
  for (int step = 0; step < 160; ++step) {
    // A position inside a line that starts with an indentation: inside a
    // member of some root element, most of the time.
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    const bool erase = step % 4 == 3 && text[at] != '\n' && text[at] != '{' && text[at] != '}';
    const std::string insert = erase ? std::string() : inserts[random() % inserts.size()];
    std::string after = text;
    after.replace(at, erase ? 1 : 0, insert);
    SCOPED_TRACE("step " + std::to_string(step) + " at byte " + std::to_string(at));
    typing.type(std::move(after), relower_changed_root);
    if (HasFatalFailure()) return;
  }
  const std::size_t served = typing.served;
  const std::size_t reused = typing.reused;
  EXPECT_GT(served, 20u);
  // Every change the parser takes inside one element, the lowering takes too
  // (these examples have no bare metadata prefix at the top level).
  EXPECT_EQ(reused, served);
}

// Keystrokes into files of one package (the joined examples inside one
// package, and the Vehicle Example's file as it is): a change inside a
// member of a package, at any depth, lowers that member alone and copies
// every other row; the result, with the layout the next keystroke reuses,
// is the whole lowering of the new text. Letters typed into declared names
// and blanks, lines and digits anywhere.
TEST(MemberReuse, AChangeInsideAPackageMemberLowersThatMemberAlone) {
  const std::string vehicle = velmar::sysml_resolution::testing::read_release_file(
      velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR));
  ASSERT_FALSE(vehicle.empty());
  for (const std::string& original : {"package Joined {\n" + joined_examples(30) + "}\n", vehicle}) {
    SharedParsedSource current = parse_whole(original);
    ASSERT_TRUE(current->output().diagnostics.empty());
    LaidOutDocument lowered = laid_out(current);
    ASSERT_FALSE(lowered.layout.nested.empty());
    ASSERT_GT(lowered.layout.nested.front().size(), 50u);
    Typing typing{current, std::move(lowered), original};
    const std::string& text = typing.text;
    std::mt19937 random(4711);
    const std::vector<std::string> inserts = {" ", "\n", "x", "1", "\n    ", "_a"};
    for (int step = 0; step < 240; ++step) {
      std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
      std::string insert = inserts[random() % inserts.size()];
      if (step % 2 == 0) {
        // A letter into the name after a declaring word.
        static const std::array<const char*, 6> words = {"part def ", "part ", "attribute ", "port def ", "action ",
                                                         "package "};
        const std::string_view word = words[random() % words.size()];
        const std::size_t found = text.find(word, at);
        if (found == std::string::npos) continue;
        at = found + word.size() + 1;
        insert = "q";
      }
      const bool erase = step % 5 == 4 && text[at] != '\n' && text[at] != '{' && text[at] != '}';
      std::string after = text;
      after.replace(at, erase ? 1 : 0, erase ? std::string() : insert);
      SCOPED_TRACE("step " + std::to_string(step) + " at byte " + std::to_string(at));
      typing.type(std::move(after), relower_changed_member);
      if (HasFatalFailure()) return;
    }
    const std::size_t served = typing.served;
    const std::size_t member = typing.reused;
    EXPECT_GT(served, 60u);
    // Nearly every change lies inside a member of a package.
    EXPECT_GT(member * 10, served * 8) << member << " of " << served;
  }
}

// The same keystrokes into a file of one package that holds syntax errors
// away from them (the Interaction Sequencing Examples inside one package,
// a semicolon taken away or a keyword misspelt here and there in its first
// and last thirds, its braces kept): letters typed into declared names,
// members typed into bodies, blanks, digits and semicolons anywhere; each
// text, its own errors too, lowers from the lowering before as the whole
// text does.
TEST(MemberReuse, AChangeInsideAPackageMemberOfATextWithSyntaxErrorsLowersAsTheWholeText) {
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Interaction Sequencing Examples";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".sysml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string original = "package Sequences {\n";
  for (const fs::path& file : files) {
    original += velmar::sysml_resolution::testing::read_release_file(file);
    if (original.back() != '\n') original += '\n';
  }
  original += "}\n";
  const std::size_t third = original.size() / 3;
  // Every eighth semicolon there taken away, every fifth `part` misspelt.
  std::vector<std::size_t> erased;
  for (std::size_t at = 0, semicolons = 0, parts = 0; at < original.size(); ++at) {
    const bool outside_middle = at < third || at >= 2 * third;
    if (outside_middle && original[at] == ';' && semicolons++ % 8 == 0) erased.push_back(at);
    if (outside_middle && original.compare(at, 6, " part ") == 0 && parts++ % 5 == 0) erased.push_back(at + 2);
  }
  for (auto at = erased.rbegin(); at != erased.rend(); ++at) original.erase(*at, 1);
  SharedParsedSource current = parse_whole(original);
  ASSERT_FALSE(current->output().diagnostics.empty());
  ASSERT_EQ(current->output().roots.size(), 1u);
  Typing typing{current, laid_out(current), original};
  typing.findings = true;
  const std::string& text = typing.text;
  {
    // A member typed at the start of line 291, inside a part of the middle
    // third, and taken away.
    std::size_t at = 0;
    for (int line = 0; line < 290; ++line) at = text.find('\n', at) + 1;
    const std::string before = text;
    typing.type(before.substr(0, at) + "    attribute typed;\n" + before.substr(at), relower_changed_member);
    if (HasFatalFailure()) return;
    typing.type(before, relower_changed_member);
    if (HasFatalFailure()) return;
  }
  std::mt19937 random(4712);
  const std::vector<std::string> inserts = {" ", "\n", "x", "1", ";", "_a"};
  for (int step = 0; step < 200; ++step) {
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    std::string insert = inserts[random() % inserts.size()];
    if (step % 3 == 1) {
      // A member typed at the start of a body's first line.
      const std::size_t found = text.find("{\n", at);
      if (found == std::string::npos) continue;
      at = found + 2;
      insert = "    attribute typed" + std::to_string(step) + ";\n";
    } else if (step % 2 == 0) {
      static const std::array<const char*, 5> words = {"part def ", "part ", "attribute ", "action ", "package "};
      const std::string_view word = words[random() % words.size()];
      const std::size_t found = text.find(word, at);
      if (found == std::string::npos) continue;
      at = found + word.size() + 1;
      insert = "q";
    }
    const bool erase = step % 5 == 4 && text[at] != '\n' && text[at] != '{' && text[at] != '}';
    std::string after = text;
    after.replace(at, erase ? 1 : 0, erase ? std::string() : insert);
    SCOPED_TRACE("step " + std::to_string(step) + " at byte " + std::to_string(at));
    typing.type(std::move(after), relower_changed_member);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(typing.served, 40u);
  EXPECT_GT(typing.reused * 10, typing.served * 7) << typing.reused << " of " << typing.served;
}

// Members written on one line with their neighbours, each text lowered
// from the lowering of the one before (the parse compared with the parse
// before, as the store does when the parser parsed the root element
// again): the member alone where the layout allows it, and always the
// whole lowering.
TEST(MemberReuse, MembersOnOneLineLowerAsTheWholeText) {
  const std::string a = "package A { part def Engine; }\n";
  const std::string b =
      "package B { private import A::*; part e : Engine; attribute n = 1 + 2; attribute m = n * 2; "
      "attribute held = (1, 2)->forAll {in i; private attribute k = i * n; k > m}; }\n";
  const std::string c = "package C { part def Wheel { attribute mass; } part w : Wheel; }\n";
  const std::vector<std::string> texts = {
      "package C { part def Wheels { attribute mass; } part w : Wheel; }\n",
      c,
      "package C { part def Wheel { attribute mass; } part w : Wheelx; }\n",
      c,
      "package C { part def Wheel { attribute mass; } part w : xWheel; }\n",
      c,
      "package C { part def Wheel { attribute masq; } part w : Wheel; }\n",
      "package C { part def Wheel {\nattribute mass; } part w : Wheel; }\n",
      "package C { part def Wheel { attribute mass;\n\n } part w : Wheel; }\n",
      "package C { part def Wheel { attribute 'm\xC3\xA4ss'; } part w : Wheel; }\n",
      "package C { part def Wheel { attribute mass; } part w : Wheel; part v : A::Engine; }\n",
      c,
      "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } part w : Wheel; }\n",
      "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } pxart w : Wheel; }\n",
      "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } part w : Wheel; }\n",
      c,
      // The member with a body last on its line.
      "package C { part w : Wheel; part def Wheel { attribute mass; } }\n",
      "package C { part w : Wheel; part def Wheels { attribute mass; } }\n",
      "package C { part w : Wheel; part def Wheels { attribute mass; attribute n = 1 + 2; } }\n",
      "package C { part w : Wheel; part def Wheel { attribute mass; } }\n",
  };
  SharedParsedSource current = parse_whole(a + c + b);
  LaidOutDocument lowered = laid_out(current);
  std::size_t member = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const SharedParsedSource next = parse_whole(a + text + b);
    const auto change = syntax::root_change_between(current->output(), current->digest(), next->output());
    const LaidOutDocument whole = laid_out(next);
    if (change) {
      auto again = relower_changed_member(lowered.document, lowered.layout, next, next->dialect_byte(), *change);
      ASSERT_TRUE(again.ok());
      if (again.value()) {
        ++member;
        const auto difference = first_lowering_difference(*again.value(), whole);
        if (difference) {  // DEBUG
          const auto& a = again.value()->document.tables;
          const auto& b = whole.document.tables;
          for (std::size_t e = 0; e < std::min(a.details.size(), b.details.size()); ++e) {
            const auto& x = a.details[e];
            const auto& y = b.details[e];
            if (x == y) continue;
            std::fprintf(stderr, "row %zu kind %d span %u: fp %d/%d ap %d/%d sn %d/%d rf %d/%d mult %d/%d rare %d bm %d\n", e,
                         int(a.elements[e].kind), a.elements[e].span.offset,
                         x.feature_position.has_value() ? int(*x.feature_position) : -1,
                         y.feature_position.has_value() ? int(*y.feature_position) : -1,
                         x.argument_position.has_value() ? int(*x.argument_position) : -1,
                         y.argument_position.has_value() ? int(*y.argument_position) : -1,
                         int(x.short_name.has_value()), int(y.short_name.has_value()),
                         x.result_feature.has_value() ? int(*x.result_feature) : -1,
                         y.result_feature.has_value() ? int(*y.result_feature) : -1,
                         int(x.multiplicity == y.multiplicity), 0, int(x.rare() == y.rare()), int(x.bound_marker == y.bound_marker));
            const auto& r = x.rare(); const auto& q = y.rare();
            std::fprintf(stderr, " then %u/%u el %u/%u ds %d/%d ac %d/%d texts %d end %d cf %d fm %d\n", r.then_source.state, q.then_source.state,
                         r.then_source.element, q.then_source.element,
                         r.default_source.has_value() ? int(*r.default_source) : -1, q.default_source.has_value() ? int(*q.default_source) : -1,
                         r.action_clause.has_value() ? int(*r.action_clause) : -1, q.action_clause.has_value() ? int(*q.action_clause) : -1,
                         int(r.texts == q.texts), int(r.end_ordinal == q.end_ordinal), int(r.cross_feature == q.cross_feature), int(r.first_member == q.first_member));
          }
        }
        ASSERT_FALSE(difference.has_value()) << *difference;
      }
    }
    lowered = whole;
    current = next;
  }
  // Those inside a member with a body that ends its line (the next row on
  // a later one).
  EXPECT_GE(member, 3u);
}

// A letter typed into the first word of a member of the joined examples
// (its body then recovered as skipped text, whose names the parser does not
// record) makes the changed root element read another number of qualified
// names: every parser record after it is numbered otherwise. The rows
// copied from the text before, their references' records and the records
// of the expressions they keep renumbered, must be the whole lowering's,
// both for the whole document and for some of its root elements.
TEST(MemberReuse, DeclarationWordsTypedRenumberTheCopiedRowsAsTheWholeLowering) {
  const std::string text = joined_examples(30);
  const SharedParsedSource source = parse_whole(text);
  ASSERT_TRUE(source->output().diagnostics.empty());
  const LaidOutDocument lowered = laid_out(source);
  const std::uint32_t n = lowered.layout.roots;
  ASSERT_GT(n, 20u);
  std::vector<std::size_t> places;
  for (std::size_t line = text.find('\n'); line != std::string::npos; line = text.find('\n', line + 1)) {
    std::size_t at = line + 1;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == line + 1) continue;
    for (const char* word : {"part ", "attribute ", "port ", "action ", "item ", "ref "}) {
      if (text.compare(at, std::string_view(word).size(), word) == 0) places.push_back(at + 1);
    }
  }
  std::mt19937 random(3301);
  std::shuffle(places.begin(), places.end(), random);
  std::size_t renumbered = 0;
  for (std::size_t k = 0; k < places.size() && k < 40; ++k) {
    std::string after = text;
    after.insert(places[k], "x");
    const Changed changed = change_text(*source, after);
    if (!changed.change || changed.change->records == 0) continue;
    ++renumbered;
    SCOPED_TRACE("a letter typed at byte " + std::to_string(places[k]) + " into root element " +
                 std::to_string(changed.change->root));
    ASSERT_FALSE(changed.source->output().diagnostics.empty());
    const LaidOutDocument whole = laid_out(changed.source);
    auto again = relower_changed_root(lowered.document, lowered.layout, changed.source, changed.source->dialect_byte(),
                                      *changed.change);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again.value().has_value());
    const auto difference = first_lowering_difference(*again.value(), whole);
    ASSERT_FALSE(difference.has_value()) << *difference;

    // The changed root element with one before and the ones after it.
    const std::uint32_t r = changed.change->root;
    std::vector<std::uint32_t> kept;
    if (r > 0) kept.push_back(r - 1);
    for (std::uint32_t i = r; i < n && i < r + 3; ++i) kept.push_back(i);
    auto kept_before = keep_root_elements(lowered.document, lowered.layout, kept);
    ASSERT_TRUE(kept_before.ok() && kept_before.value().has_value());
    auto made = relower_kept_root_elements(kept_before.value()->document, kept_before.value()->layout, changed.source,
                                           changed.source->dialect_byte(), *changed.change, kept);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(made.value().has_value());
    auto expected = keep_root_elements(whole.document, whole.layout, kept);
    ASSERT_TRUE(expected.ok() && expected.value().has_value());
    const auto kept_difference = first_lowering_difference(*made.value(), *expected.value());
    ASSERT_FALSE(kept_difference.has_value()) << *kept_difference;
  }
  EXPECT_GT(renumbered, 10u);
}

// Every row of `whole`'s tables is the row of `joined` that `where` names
// (by table, the place of each row), its indexes moved by `where`, its
// names and paths read as texts.
void expect_rows_of_whole(const FrozenLoweredModel& joined, const LoweredDocument& whole,
                          const std::array<std::vector<std::uint32_t>, kLoweredTableCount>& where) {
  const auto& we = where[0];
  const auto& wr = where[3];
  const auto text_of = [](const auto& pool, TextId id) { return std::string(pool.text(id).value_or("<none>")); };
  const auto path_of = [&](const auto& model, PathId id) {
    std::string out;
    const auto path = model.paths.path(id);
    if (!path) return std::string("<none>");
    for (const TextId segment : path->segments) out += text_of(model.texts, segment) + "::";
    return out + std::to_string(path->flag);
  };
  const auto& mine = joined.tables;
  const auto& theirs = whole.tables;
  for (std::uint32_t e = 0; e < theirs.elements.size(); ++e) {
    ElementRow expected = theirs.elements[e];
    const ElementRow& got = mine.elements[we[e]];
    if (expected.owner) expected.owner = we[*expected.owner];
    if (expected.name_state == NameState::Interned) {
      EXPECT_EQ(text_of(joined.texts, got.name), text_of(whole.texts, expected.name)) << e;
      expected.name = got.name;
    }
    ASSERT_EQ(got, expected) << "element " << e;
    const ElementDetail& detail = theirs.details[e];
    ASSERT_EQ(mine.details[we[e]].result_feature,
              detail.result_feature ? std::optional<ElementIdx>(we[*detail.result_feature]) : std::nullopt);
  }
  for (std::uint32_t m = 0; m < theirs.memberships.size(); ++m) {
    MembershipEntry expected = theirs.memberships[m];
    expected.member = we[expected.member];
    ASSERT_EQ(mine.memberships[where[2][m]], expected) << "membership " << m;
  }
  for (std::uint32_t r = 0; r < theirs.references.size(); ++r) {
    ReferenceRow expected = theirs.references[r];
    const ReferenceRow& got = mine.references[wr[r]];
    expected.element = we[expected.element];
    if (!expected.steps.empty()) {
      for (ReferenceStep& step : expected.steps.edit()) step.id = step.kind == StepKind::Element ? we[step.id] : wr[step.id];
    }
    EXPECT_EQ(path_of(joined, got.path), path_of(whole, expected.path)) << r;
    expected.path = got.path;
    expected.operand_text = got.operand_text;
    ASSERT_EQ(got, expected) << "reference " << r;
  }
}

// The rows of some root elements of a document, taken from its whole
// lowering, joined as rows of that document onto a finished base holding
// the rows of the others (the member layer's frozen root elements, and a
// keystroke's live ones over them): every table holds the whole lowering's
// rows, block for block, each index moved to where its block lies, every
// text and path the same, the parser records and positions the text's; the
// document's positions are the whole text's. Every root element kept is
// the whole lowering itself.
TEST(MemberReuse, LiveRootElementsJoinOntoTheFrozenOnesAsTheWholeLowering) {
  const std::string text = joined_examples(12);
  const SharedParsedSource source = parse_whole(text);
  ASSERT_TRUE(source->output().diagnostics.empty());
  const LaidOutDocument whole = laid_out(source);
  const std::uint32_t n = whole.layout.roots;
  ASSERT_GT(n, 6u);
  const std::string uri = "file:///member-layer.sysml";
  const auto one_document = [&] {
    LoweredModel model;
    EXPECT_TRUE(insert_document_row(model, uri, 0, 0, digest_of(text), source, {}).ok());
    return model;
  };
  const FinishedModel scratch = [&] {
    LoweredModel model = one_document();
    const DocumentIdx at[] = {0};
    const LoweredDocument* documents[] = {&whole.document};
    EXPECT_TRUE(join_lowered_documents(model, at, documents).status.ok());
    return lower_finish(std::move(model));
  }();
  {
    std::vector<std::uint32_t> all(n);
    std::iota(all.begin(), all.end(), 0u);
    auto kept = keep_root_elements(whole.document, whole.layout, all);
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(kept.value().has_value());
    EXPECT_EQ(first_lowering_difference(*kept.value(), whole), std::nullopt);
    const std::uint32_t unordered[] = {2, 1};
    auto refused = keep_root_elements(whole.document, whole.layout, unordered);
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused.value().has_value());
  }
  const std::vector<std::vector<std::uint32_t>> live_sets = {{0}, {n / 2}, {n - 1}, {1, n / 2, n - 2}};
  for (const std::vector<std::uint32_t>& live : live_sets) {
    SCOPED_TRACE("live from " + std::to_string(live.front()) + ", " + std::to_string(live.size()) + " of them");
    std::vector<std::uint32_t> frozen;
    for (std::uint32_t r = 0; r < n; ++r) {
      if (!std::binary_search(live.begin(), live.end(), r)) frozen.push_back(r);
    }
    auto frozen_rows = keep_root_elements(whole.document, whole.layout, frozen);
    auto live_rows = keep_root_elements(whole.document, whole.layout, live);
    ASSERT_TRUE(frozen_rows.ok() && live_rows.ok());
    ASSERT_TRUE(frozen_rows.value().has_value() && live_rows.value().has_value());
    const LaidOutDocument& f = *frozen_rows.value();
    const LaidOutDocument& l = *live_rows.value();

    // The layer: the frozen rows as the document's, finished.
    LoweredModel layer = one_document();
    const DocumentIdx at[] = {0};
    const LoweredDocument* frozen_documents[] = {&f.document};
    ASSERT_TRUE(join_lowered_documents(layer, at, frozen_documents).status.ok());
    const FinishedModel base = lower_finish(std::move(layer));
    // The build: the live rows continue the layer's document.
    LoweredModel build = one_document();
    const LoweredDocument* live_documents[] = {&l.document};
    EXPECT_EQ(join_onto_finished(build, base.model, at, live_documents, {}).status, LoweringError::InvalidIdentity)
        << "a document of the base joined again without continuing it";
    EXPECT_EQ(join_onto_finished(build, base.model, at, live_documents, {}, DocumentIdx{1}).status,
              LoweringError::InvalidIdentity)
        << "a continued document that is not the base's";
    const DocumentIdx twice[] = {0, 0};
    const LoweredDocument* two[] = {&l.document, &l.document};
    EXPECT_EQ(join_onto_finished(build, base.model, twice, two, {}, DocumentIdx{0}).status,
              LoweringError::InvalidIdentity)
        << "a continued document joined twice";
    EXPECT_EQ(build.element_count(), 0u);
    ASSERT_TRUE(join_onto_finished(build, base.model, at, live_documents, {}, DocumentIdx{0}).status.ok());
    const FinishedModel onto = lower_finish_onto(std::move(build), base.model);
    EXPECT_EQ(onto.model.positions, scratch.model.positions);
    EXPECT_EQ(onto.model.tables.elements.base(), base.model.tables.elements.base()) << "the layer's rows stay shared";

    // Where each row of the whole lowering lies in the joined one: its
    // block's rows begin in the layer's (a frozen element's) or after them
    // in the build's (a live one's).
    const auto& w = whole.layout.marks;
    std::array<std::vector<std::uint32_t>, kLoweredTableCount> where;
    std::size_t k = 0;
    for_each_lowered_table([&](const char* name, auto member) {
      const std::size_t layer_rows = (f.document.tables.*member).size();
      EXPECT_EQ((onto.model.tables.*member).size(), (whole.document.tables.*member).size()) << name;
      for (std::size_t b = 0; b + 1 < w.size(); ++b) {
        const bool is_live = std::binary_search(live.begin(), live.end(), static_cast<std::uint32_t>(b % n));
        const auto& marks = is_live ? l.layout.marks : f.layout.marks;
        const std::size_t start = (is_live ? layer_rows : 0) + marks[b].rows[k];
        EXPECT_EQ(marks[b + 1].rows[k] - marks[b].rows[k], w[b + 1].rows[k] - w[b].rows[k]) << name << " block " << b;
        for (std::uint32_t i = w[b].rows[k]; i < w[b + 1].rows[k]; ++i) {
          where[k].push_back(static_cast<std::uint32_t>(start + (i - w[b].rows[k])));
        }
      }
      ++k;
    });
    expect_rows_of_whole(onto.model, whole.document, where);
  }
}

// A file of one package cut at members of the package's body: the rows
// of the live members alone, joined after the rest as rows of the same
// document (their owner named as a row of the rest), are the whole
// lowering's rows, each table row for row (indexes moved, names, paths,
// spans and parser records as they were).
TEST(MemberReuse, LivePackageMembersJoinOntoTheRestAsTheWholeLowering) {
  const std::string vehicle = velmar::sysml_resolution::testing::read_release_file(
      velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR));
  ASSERT_FALSE(vehicle.empty());
  const std::string uri = "file:///member-layer.sysml";
  for (const std::string& text : {vehicle, "package Joined {\n" + joined_examples(12) + "}\n"}) {
    const SharedParsedSource source = parse_whole(text);
    ASSERT_TRUE(source->output().diagnostics.empty());
    const LaidOutDocument whole = laid_out(source);
    ASSERT_EQ(whole.layout.roots, 1u);
    const std::vector<NestedMember>& noted = whole.layout.nested[0];
    // The package's first-level members with a body.
    std::vector<std::uint32_t> first_level;
    for (std::uint32_t i = 0; i < noted.size(); ++i) {
      if (noted[i].owner == 0) first_level.push_back(i);
    }
    ASSERT_GT(first_level.size(), 4u);
    const auto one_document = [&] {
      LoweredModel model;
      EXPECT_TRUE(insert_document_row(model, uri, 0, 0, digest_of(text), source, {}).ok());
      return model;
    };
    const FinishedModel scratch = [&] {
      LoweredModel model = one_document();
      const DocumentIdx at[] = {0};
      const LoweredDocument* documents[] = {&whole.document};
      EXPECT_TRUE(join_lowered_documents(model, at, documents).status.ok());
      return lower_finish(std::move(model));
    }();
    {
      const std::uint32_t nested[] = {first_level[0], first_level[0] + 1};
      if (noted[first_level[0] + 1].owner != 0) {
        auto refused = keep_package_members(whole.document, whole.layout, 0, nested, true);
        ASSERT_TRUE(refused.ok());
        EXPECT_FALSE(refused.value().has_value()) << "a member inside another";
      }
      const std::uint32_t unordered[] = {first_level[2], first_level[1]};
      auto refused = keep_package_members(whole.document, whole.layout, 0, unordered, false);
      ASSERT_TRUE(refused.ok());
      EXPECT_FALSE(refused.value().has_value());
    }
    const std::size_t n = first_level.size();
    const std::vector<std::vector<std::uint32_t>> live_sets = {
        {first_level[0]}, {first_level[n / 2]}, {first_level[n - 1]},
        {first_level[1], first_level[n / 2], first_level[n - 2]}};
    for (const std::vector<std::uint32_t>& live : live_sets) {
      SCOPED_TRACE("live from member " + std::to_string(live.front()) + ", " + std::to_string(live.size()) +
                   " of them");
      auto frozen_rows = keep_package_members(whole.document, whole.layout, 0, live, false);
      auto live_rows = keep_package_members(whole.document, whole.layout, 0, live, true);
      ASSERT_TRUE(frozen_rows.ok() && live_rows.ok());
      ASSERT_TRUE(frozen_rows.value().has_value() && live_rows.value().has_value());
      const LaidOutDocument& f = *frozen_rows.value();
      const LaidOutDocument& l = *live_rows.value();
      EXPECT_TRUE(f.document.outside.empty());
      ASSERT_EQ(l.document.outside, std::vector<ElementIdx>{0}) << "the live members name their package";

      LoweredModel layer = one_document();
      const DocumentIdx at[] = {0};
      const LoweredDocument* frozen_documents[] = {&f.document};
      ASSERT_TRUE(join_lowered_documents(layer, at, frozen_documents).status.ok());
      const FinishedModel base = lower_finish(std::move(layer));
      LoweredModel build = one_document();
      const LoweredDocument* live_documents[] = {&l.document};
      EXPECT_EQ(join_lowered_documents(build, at, live_documents).status, LoweringError::InvalidIdentity)
          << "rows that name rows outside them, joined with no base";
      ASSERT_TRUE(join_onto_finished(build, base.model, at, live_documents, {}, DocumentIdx{0}).status.ok());
      const FinishedModel onto = lower_finish_onto(std::move(build), base.model);
      EXPECT_EQ(onto.model.positions, scratch.model.positions);

      // Where each row of the whole lowering lies in the joined one: a
      // frozen row among the layer's (the live rows before it left out),
      // a live one after them.
      std::array<std::vector<std::uint32_t>, kLoweredTableCount> where;
      std::size_t k = 0;
      const BlockMark& root_walk = whole.layout.marks[0];
      const BlockMark& root_ranges = whole.layout.marks[1];
      const BlockMark& root_ports = whole.layout.marks[2];
      for_each_lowered_table([&](const char* name, auto member) {
        const std::size_t rows = (whole.document.tables.*member).size();
        ASSERT_EQ((onto.model.tables.*member).size(), rows) << name;
        std::vector<std::uint8_t> is_live(rows, 0);
        for (const std::uint32_t m : live) {
          const NestedMember& nm = noted[m];
          for (const auto& [base_mark, begin, end] :
               {std::tuple(root_walk, nm.walk_begin, nm.walk_end), std::tuple(root_ranges, nm.ranges_begin, nm.ranges_end),
                std::tuple(root_ports, nm.ports_begin, nm.ports_end)}) {
            for (std::uint32_t i = base_mark.rows[k] + begin.rows[k]; i < base_mark.rows[k] + end.rows[k]; ++i) {
              is_live[i] = 1;
            }
          }
        }
        const std::size_t layer_rows = (f.document.tables.*member).size();
        std::size_t frozen_at = 0;
        std::size_t live_at = layer_rows;
        for (std::size_t i = 0; i < rows; ++i) {
          where[k].push_back(static_cast<std::uint32_t>(is_live[i] != 0 ? live_at++ : frozen_at++));
        }
        EXPECT_EQ(frozen_at, layer_rows) << name;
        ++k;
      });
      expect_rows_of_whole(onto.model, whole.document, where);
    }
  }
}

// The live rows of a file of one package cut at one member of its body,
// after changes inside that member, each made from the live rows of the
// text before (the member the change lies in lowered alone, no other row
// of the file lowered or copied): the cut of the whole lowering of the new
// text, table for table, with its layout. A change that makes more or
// fewer elements, or one in the live member but in no member inside it (its
// name), is refused (the whole text is then lowered and cut).
TEST(MemberReuse, LivePackageMemberRowsFollowAChangeInsideThemFromTheirOwn) {
  const std::string original = "package Joined {\n" + joined_examples(12) + "}\n";
  SharedParsedSource current = parse_whole(original);
  ASSERT_TRUE(current->output().diagnostics.empty());
  const LaidOutDocument first = laid_out(current);
  std::vector<std::uint32_t> first_level;
  for (std::uint32_t i = 0; i < first.layout.nested[0].size(); ++i) {
    if (first.layout.nested[0][i].owner == 0) first_level.push_back(i);
  }
  ASSERT_GT(first_level.size(), 4u);
  // The live member, its first byte in the text.
  const NestedMember& member = first.layout.nested[0][first_level[first_level.size() / 2]];
  const std::uint32_t live_at = current->output().roots[0].span.offset + member.offset;
  const auto cut_of = [&](const LaidOutDocument& whole, const ParsedSource& source) -> std::optional<LaidOutDocument> {
    const auto& noted = whole.layout.nested[0];
    const std::uint32_t root_offset = source.output().roots[0].span.offset;
    for (std::uint32_t i = 0; i < noted.size(); ++i) {
      if (noted[i].owner != 0 || root_offset + noted[i].offset != live_at) continue;
      const std::uint32_t live[] = {i};
      auto kept = keep_package_members(whole.document, whole.layout, 0, live, true);
      EXPECT_TRUE(kept.ok());
      return kept.ok() ? std::move(kept).value() : std::nullopt;
    }
    return std::nullopt;
  };
  auto live = cut_of(first, *current);
  ASSERT_TRUE(live.has_value());
  ASSERT_FALSE(live->layout.nested[0].empty()) << "the members inside the live one are noted";
  std::string text = original;
  std::size_t served = 0;
  std::size_t refused_count = 0;
  std::mt19937 random(1234);
  const std::uint32_t live_end = live_at + member.len;
  for (int step = 0; step < 40; ++step) {
    // A letter into a declared name inside the live member; every fifth
    // step an attribute typed into a body.
    const std::size_t from = std::uniform_int_distribution<std::size_t>(live_at + 1, live_end - 200)(random);
    std::string after = text;
    bool more_elements = false;
    if (step % 5 == 4) {
      const std::size_t brace = text.find("{\n", from);
      if (brace == std::string::npos || brace >= live_end - 10) continue;
      after.insert(brace + 2, "attribute zz;\n");
      more_elements = true;
    } else {
      const std::size_t word = text.find(" def ", from);
      if (word == std::string::npos || word >= live_end - 10) continue;
      after.insert(word + 6, "q");
    }
    SCOPED_TRACE("step " + std::to_string(step));
    const Changed changed = change_text(*current, after);
    if (!changed.source->output().diagnostics.empty() || !changed.change) continue;
    const LaidOutDocument whole = laid_out(changed.source);
    const auto expected = cut_of(whole, *changed.source);
    ASSERT_TRUE(expected.has_value());
    auto again = relower_changed_live_member(live->document, live->layout, changed.source,
                                             changed.source->dialect_byte(), *changed.change);
    ASSERT_TRUE(again.ok());
    if (again.value()) {
      ++served;
      EXPECT_FALSE(more_elements) << "more elements made from the live rows alone";
      const auto difference = first_lowering_difference(*again.value(), *expected);
      ASSERT_FALSE(difference.has_value()) << *difference;
      EXPECT_EQ(again.value()->document.outside, expected->document.outside);
    } else {
      ++refused_count;
    }
    live = expected;
    text = std::move(after);
    current = changed.source;
  }
  EXPECT_GT(served, 15u) << refused_count << " refused";
}

// The same over KerML: the standard library's kernel files joined.
TEST(MemberReuse, KermlTextsReuseTheirUnchangedElements) {
  std::string joined;
  for (const char* name : {"Base.kerml", "Links.kerml", "Occurrences.kerml", "Objects.kerml"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library")) {
      if (entry.path().filename() == name) joined += velmar::sysml_resolution::testing::read_release_file(entry.path()) + "\n";
    }
  }
  SharedParsedSource current = parse_whole(joined, sysml_parser::Dialect::KerML);
  ASSERT_TRUE(current->output().diagnostics.empty());
  ASSERT_GE(current->output().roots.size(), 4u);
  LaidOutDocument lowered = laid_out(current);
  std::size_t reused = 0;
  // A space typed at the start of a line in the middle of each element.
  for (std::size_t r = 0; r < current->output().roots.size(); ++r) {
    const auto& span = current->output().roots[r].span;
    std::size_t at = joined.find("\n    ", span.offset + span.len / 2);
    if (at == std::string::npos || at + 1 >= span.offset + span.len) continue;
    std::string after = joined;
    after.insert(at + 1, " ");
    const Changed changed = change_text(*current, after);
    if (!changed.change) continue;
    auto again = relower_changed_root(lowered.document, lowered.layout, changed.source, 1, *changed.change);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again.value().has_value());
    ++reused;
    const auto difference = first_lowering_difference(*again.value(), laid_out(changed.source));
    ASSERT_FALSE(difference.has_value()) << *difference;
  }
  EXPECT_GT(reused, 0u);
}

// The store takes the unchanged elements from the stored lowering of the
// text before when the parse says which element changed, and lowers the
// whole text otherwise.
TEST(MemberReuse, TheStoreReusesTheLoweringOfTheTextBefore) {
  syntax::SyntaxAuthority authority;
  LoweringStore store;
  const auto uri = *sysml_source::Url::try_parse("file:///m.sysml");
  const std::string text =
      "package A {\n    part def P { attribute m; }\n}\npackage B {\n    part p : A::P;\n}\n"
      "package C {\n    part def Q :> A::P { port q; }\n    part r : Q[2];\n}\n";
  const auto lower_text = [&](const std::string& t, std::uint64_t generation) {
    const auto record =
        authority.parse_source_record(sysml_source::new_source_document(uri, t, sysml_source::SourceKind::Workspace));
    auto stored = store.lower_or_reuse_document(0, record->digest(), generation, record);
    EXPECT_TRUE(stored.ok());
    auto whole = parse_and_lower_document(record, 0);
    EXPECT_TRUE(whole.ok());
    EXPECT_TRUE(*stored.value().document == whole.value());
    return record;
  };
  (void)lower_text(text, store.next_generation());
  EXPECT_EQ(store.relowered_count(), 0u);
  std::string typed = text;
  typed.insert(typed.find("part p"), "   ");
  const auto second = lower_text(typed, store.next_generation());
  ASSERT_TRUE(second->root_change().has_value());
  EXPECT_EQ(second->root_change()->root, 1u);
  EXPECT_EQ(store.relowered_count(), 1u);
  // A name changed inside the last element, then the first one.
  typed.insert(typed.find("port q") + 6, "2");
  (void)lower_text(typed, store.next_generation());
  typed.insert(typed.find("attribute m") + 11, "ass");
  (void)lower_text(typed, store.next_generation());
  EXPECT_EQ(store.relowered_count(), 3u);
  // A change across two elements is lowered whole.
  typed.erase(typed.find("}\npackage B"), 2);
  (void)lower_text(typed, store.next_generation());
  EXPECT_EQ(store.relowered_count(), 3u);
}

// The store hands out the rows of some root elements of a document: those
// of its stored lowering, kept apart; after a change inside one of them,
// made from their rows of the text before, the others neither lowered nor
// copied (rows of other root elements of the text before it does not hold:
// from the lowering that reused the others); a document of one root
// element has no layout, and a subset that cannot be kept apart is none.
TEST(MemberReuse, TheStoreHandsOutTheRowsOfSomeRootElements) {
  syntax::SyntaxAuthority authority;
  LoweringStore store;
  const auto uri = *sysml_source::Url::try_parse("file:///m.sysml");
  const std::string text =
      "package A {\n    part def P { attribute m; }\n}\npackage B {\n    part p : A::P;\n}\n"
      "package C {\n    part def Q :> A::P { port q; }\n    part r : Q[2];\n}\n";
  const auto parse = [&](const std::string& t) {
    return authority.parse_source_record(sysml_source::new_source_document(uri, t, sysml_source::SourceKind::Workspace));
  };
  const auto kept_of = [&](const SharedParsedSource& source, std::span<const std::uint32_t> roots) {
    const LaidOutDocument whole = laid_out(source);
    auto kept = keep_root_elements(whole.document, whole.layout, roots);
    EXPECT_TRUE(kept.ok() && kept.value().has_value());
    return kept.value()->document;
  };
  const std::uint32_t live[] = {1, 2};
  const auto first = parse(text);
  auto rows = store.lower_root_elements(0, first->digest(), store.next_generation(), first, live);
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(rows.value());
  EXPECT_TRUE(*rows.value() == kept_of(first, live));
  EXPECT_EQ(rows.value()->tables.elements[0].owner, std::nullopt) << "the rows begin with package B";
  EXPECT_LT(rows.value()->tables.elements.size(), laid_out(first).document.tables.elements.size());

  std::string typed = text;
  typed.insert(typed.find("port q") + 6, "2");
  const auto second = parse(typed);
  ASSERT_TRUE(second->root_change().has_value());
  rows = store.lower_root_elements(0, second->digest(), store.next_generation(), second, live);
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(rows.value());
  EXPECT_EQ(store.kept_relowered_count(), 1u);
  EXPECT_EQ(store.relowered_count(), 0u) << "the whole text was lowered";
  EXPECT_TRUE(*rows.value() == kept_of(second, live));
  // Asked again, the rows are the stored ones.
  const auto again = store.lower_root_elements(0, second->digest(), store.next_generation(), second, live);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), rows.value());

  // The whole lowering of that text reuses the others' rows of the first.
  ASSERT_TRUE(store.lower_or_reuse_document(0, second->digest(), store.next_generation(), second).ok());
  EXPECT_EQ(store.relowered_count(), 1u);
  // Another change, and rows of root elements the store holds none of for
  // the text before: from the lowering that reused the other root elements.
  std::string retyped = typed;
  retyped.insert(retyped.find("port q") + 6, "3");
  const auto third = parse(retyped);
  ASSERT_TRUE(third->root_change().has_value());
  const std::uint32_t changed_alone[] = {2};
  rows = store.lower_root_elements(0, third->digest(), store.next_generation(), third, changed_alone);
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(rows.value());
  EXPECT_EQ(store.kept_relowered_count(), 1u);
  EXPECT_EQ(store.relowered_count(), 2u);
  EXPECT_TRUE(*rows.value() == kept_of(third, changed_alone));

  const std::uint32_t beyond[] = {3};
  rows = store.lower_root_elements(0, third->digest(), store.next_generation(), third, beyond);
  ASSERT_TRUE(rows.ok());
  EXPECT_FALSE(rows.value());
  const auto single = parse("package Alone { part def Z; }\n");
  const std::uint32_t only[] = {0};
  rows = store.lower_root_elements(0, single->digest(), store.next_generation(), single, only);
  ASSERT_TRUE(rows.ok());
  EXPECT_FALSE(rows.value());
}

// Rows held for a member layer made in the background outlive every pass
// until the layer is stood on, follow the texts typed while another layer
// served (one change from the held text in one of their root elements),
// and serve a text whose parse says nothing of the text before (made whole,
// a letter typed and taken away): each time only the changed root element
// is lowered, and the rows are those of the whole lowering. A text two
// changes away is lowered whole; a newer hold lets the last go.
TEST(MemberReuse, HeldRowsOfALayerServeItsFirstKeystrokeAfterAnyBuilds) {
  LoweringStore store;
  const std::string text =
      "package A {\n    part def P { attribute m; }\n}\npackage B {\n    part p : A::P;\n}\n"
      "package C {\n    part def Q :> A::P { port q; }\n    part r : Q[2];\n}\n";
  const auto kept_of = [&](const SharedParsedSource& source, std::span<const std::uint32_t> roots) {
    const LaidOutDocument whole = laid_out(source);
    auto kept = keep_root_elements(whole.document, whole.layout, roots);
    EXPECT_TRUE(kept.ok() && kept.value().has_value());
    return kept.value()->document;
  };
  const auto whole_lowered = [&](const SharedParsedSource& source) {
    return store.generation_of(LoweringKey{0, source->digest()}).has_value();
  };
  const auto passes = [&](int count) {
    for (int i = 0; i < count; ++i) LoweringPass(store).complete();
  };
  const auto edit = [](std::string at, std::string_view after, std::string_view inserted) {
    at.insert(at.find(after) + after.size(), inserted);
    return at;
  };
  const std::uint32_t live[] = {1, 2};
  const std::uint32_t serving[] = {0, 1};
  const auto layer_text = parse_whole(text);
  ASSERT_TRUE(store.hold_root_elements(0, layer_text->digest(), layer_text, live));
  passes(3);
  std::size_t relowered = store.kept_relowered_count();

  // Typed into package B while the layer of A and B serves: the held rows
  // of B and C follow. Each text is parsed whole (its parse names no text
  // before), as a parse the syntax memo had made earlier would.
  const auto typed_b = parse_whole(edit(text, "part p", "x"));
  auto rows = store.lower_root_elements(0, typed_b->digest(), store.next_generation(), typed_b, serving);
  ASSERT_TRUE(rows.ok() && rows.value());
  EXPECT_TRUE(*rows.value() == kept_of(typed_b, serving));
  EXPECT_EQ(store.kept_relowered_count(), relowered + 1) << "the held rows followed the text";
  relowered = store.kept_relowered_count();
  passes(3);

  // The first keystroke on the layer of B and C, in C: from the rows held.
  const auto typed_c = parse_whole(edit(edit(text, "part p", "x"), "port q", "2"));
  rows = store.lower_root_elements(0, typed_c->digest(), store.next_generation(), typed_c, live);
  ASSERT_TRUE(rows.ok() && rows.value());
  EXPECT_TRUE(*rows.value() == kept_of(typed_c, live));
  EXPECT_EQ(store.kept_relowered_count(), relowered + 1);
  EXPECT_FALSE(whole_lowered(typed_c)) << "the whole text was lowered";
  relowered = store.kept_relowered_count();

  // Typed back (the letter in C taken away), after more passes: still one
  // change from the rows held, which followed the newest text.
  passes(3);
  rows = store.lower_root_elements(0, typed_b->digest(), store.next_generation(), typed_b, live);
  ASSERT_TRUE(rows.ok() && rows.value());
  EXPECT_TRUE(*rows.value() == kept_of(typed_b, live));
  EXPECT_EQ(store.kept_relowered_count(), relowered + 1);
  EXPECT_FALSE(whole_lowered(typed_b));
  relowered = store.kept_relowered_count();

  // Two changes away from the rows held, in two root elements: lowered
  // whole, the rows still the whole lowering's.
  const auto two_away = parse_whole(edit(edit(edit(text, "part p", "x"), "attribute m", "n"), "port q", "7"));
  rows = store.lower_root_elements(0, two_away->digest(), store.next_generation(), two_away, live);
  ASSERT_TRUE(rows.ok() && rows.value());
  EXPECT_TRUE(*rows.value() == kept_of(two_away, live));
  EXPECT_EQ(store.kept_relowered_count(), relowered);
  EXPECT_TRUE(whole_lowered(two_away));

  // A newer hold lets the last go: its rows are evicted as any others.
  const std::uint32_t first_alone[] = {0};
  ASSERT_TRUE(store.hold_root_elements(0, layer_text->digest(), layer_text, first_alone));
  passes(3);
  relowered = store.kept_relowered_count();
  const auto again = parse_whole(edit(text, "port q", "5"));
  rows = store.lower_root_elements(0, again->digest(), store.next_generation(), again, live);
  ASSERT_TRUE(rows.ok() && rows.value());
  EXPECT_TRUE(*rows.value() == kept_of(again, live));
  EXPECT_EQ(store.kept_relowered_count(), relowered) << "rows let go of were held still";
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
