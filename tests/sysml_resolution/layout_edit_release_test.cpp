// An edit that changes only the layout of a document (blanks and line notes
// between tokens) is served by moving the previous publication's positions:
// each such publication is compared, row by row and finding by finding,
// with the build of the same text. Proof on release examples: blanks and
// notes are typed and taken away at random places, one edit after another,
// each publication made from the one before; a letter typed now and then
// is built (or moved, when it lands in a note; taken back when it breaks
// the parse), letters and blanks are
// typed into and taken out of comment and documentation bodies (moved, the
// body's text replaced), and the next edit starts from that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <concepts>
#include <random>
#include <string_view>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/release_examples.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/pipeline/layout_edit.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace velmar::sysml_resolution {
namespace {

namespace fs = std::filesystem;
using publication::SemanticPublication;
using sysml_source::SourceDocument;

pipeline::PublicationBuildRequest request_of(const pipeline::SharedPublicationBuilder& builder,
                                             const std::vector<SourceDocument>& sources) {
  auto request = sysml_query::prepare_publication_build_request(builder, sources, pipeline::LibraryBaseline::Admitted,
                                                                {}, nullptr);
  if (!request.ok()) throw std::runtime_error("request: " + request.error().debug_string());
  return std::move(request).value();
}

SemanticPublication built(pipeline::PublicationBuildRequest request) {
  auto made = pipeline::run_publication_build(std::move(request));
  if (!made.ok()) throw std::runtime_error("build: " + made.error().debug_string());
  return std::move(made).value();
}

// The library's sources and one workspace document of `text` at `uri`.
std::vector<SourceDocument> library_and(const std::vector<SourceDocument>& library, const std::string& uri,
                                        const std::string& text) {
  std::vector<SourceDocument> sources = library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                      sysml_source::SourceKind::Workspace));
  return sources;
}

// A moved publication is the build of its text: row by row, finding by
// finding.
void expect_the_build(const SemanticPublication& derived, const SemanticPublication& expected) {
  const auto difference = pipeline::derived_publication_difference(derived, expected);
  EXPECT_FALSE(difference.has_value()) << *difference;
  const auto findings = sysml_query::publication_findings_difference(derived, expected);
  EXPECT_FALSE(findings.has_value()) << *findings;
}

// A layout edit at a random place: a blank or a line note typed where a
// blank stands, or a blank taken away where two stand.
std::string layout_edit(const std::string& text, std::mt19937& random) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 2)(random);
    const char c = text[at];
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) continue;
    switch (random() % 4) {
      case 0:
        return text.substr(0, at) + " " + text.substr(at);
      case 1:
        return text.substr(0, at) + "\n" + text.substr(at);
      case 2:
        if (c == '\n') return text.substr(0, at) + " // note\n" + text.substr(at);
        return text.substr(0, at) + "\t" + text.substr(at);
      default:
        if (text[at + 1] == ' ' || text[at + 1] == '\n') return text.substr(0, at) + text.substr(at + 1);
        return text.substr(0, at) + "  " + text.substr(at);
    }
  }
  return text;
}

// A letter or a blank typed into the body of a "/* */" comment at a random
// place, or a letter of one taken out.
std::string body_edit(const std::string& text, std::mt19937& random) {
  std::vector<std::pair<std::size_t, std::size_t>> bodies;
  for (std::size_t at = text.find("/*"); at != std::string::npos; at = text.find("/*", at + 2)) {
    const std::size_t stop = text.find("*/", at + 2);
    if (stop == std::string::npos) break;
    // A block note ("//*") is layout already.
    if (at == 0 || text[at - 1] != '/') bodies.emplace_back(at + 2, stop);
    at = stop;
  }
  if (bodies.empty()) return text;
  const auto [begin, end] = bodies[random() % bodies.size()];
  const std::size_t at = std::uniform_int_distribution<std::size_t>(begin, end)(random);
  if (random() % 3 == 0 && at < end && std::isalpha(static_cast<unsigned char>(text[at]))) {
    return text.substr(0, at) + text.substr(at + 1);
  }
  static constexpr std::string_view kTyped = "aeixyz \n";
  return text.substr(0, at) + kTyped[random() % kTyped.size()] + text.substr(at);
}

// An edit that is not layout: a letter typed at a random place.
std::string letter_edit(const std::string& text, std::mt19937& random) {
  const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 2)(random);
  return text.substr(0, at) + "x" + text.substr(at);
}

TEST(LayoutEditRelease, MovedPublicationsEqualTheBuildsOfTheirTexts) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  std::size_t derived_count = 0;
  std::size_t refused = 0;
  std::size_t letters_derived = 0;
  std::size_t bodies_derived = 0;
  for (const char* name : {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Camera Example",
                           "sysml/src/examples/Interaction Sequencing Examples"}) {
    const fs::path folder = root / name;
    SCOPED_TRACE(name);
    std::string prefix = sysml_source::path_to_file_uri(fs::canonical(folder))->as_str();
    if (!prefix.ends_with('/')) prefix += '/';
    std::vector<SourceDocument> sources = release.library;
    std::size_t first = sources.size();
    for (const SourceDocument& document : release.workspace) {
      if (document.uri.as_str().starts_with(prefix)) sources.push_back(document);
    }
    if (sources.size() == first) continue;
    std::mt19937 random(20261231);
    // The largest document of the folder is the one edited.
    std::size_t edited = first;
    for (std::size_t i = first; i < sources.size(); ++i) {
      if (sources[i].text().size() > sources[edited].text().size()) edited = i;
    }
    std::string text(sources[edited].text());
    SemanticPublication previous = built(request_of(builder, sources));
    const int edits = ::velmar::testing::all_release_folders() ? 60 : 12;
    for (int step = 0; step < edits; ++step) {
      const bool layout = step % 4 == 0 || step % 4 == 2;
      const bool body = step % 4 == 1;
      const std::string before = text;
      text = layout ? layout_edit(text, random) : body ? body_edit(text, random) : letter_edit(text, random);
      sources[edited] = sources[edited].with_text(text);
      SCOPED_TRACE("edit " + std::to_string(step));
      const pipeline::PublicationBuildRequest request = request_of(builder, sources);
      auto derived = pipeline::derive_layout_edit_publication(previous, request);
      SemanticPublication expected = built(pipeline::PublicationBuildRequest(request));
      if (!derived) {
        ++refused;
        if ((expected.completeness_flags & publication::completeness::kParseErrors) != 0) {
          // An edit that breaks the parse is taken back: every edit after
          // it would be refused.
          text = before;
          sources[edited] = sources[edited].with_text(text);
          continue;
        }
        previous = std::move(expected);
        continue;
      }
      // A letter typed into a note changes only the layout too.
      ++derived_count;
      if (body) ++bodies_derived;
      if (!layout && !body) ++letters_derived;
      expect_the_build(*derived, expected);
      // The next edit starts from the moved publication.
      previous = std::move(*derived);
    }
  }
  EXPECT_GE(derived_count, 12U) << refused << " refused";
  // Most letters typed into bodies land in bodies with blanks, held once.
  EXPECT_GE(bodies_derived, 4U) << refused << " refused";
  // Most letters land in names, keywords or bodies: those are built.
  EXPECT_GE(refused, 3U) << letters_derived << " letters moved";
}

// Which edits are moved and which are built, on a small document: each
// moved publication equals the build of its text.
TEST(SharedTable, CopiesShareTheTableAndAWriteDetachesIt) {
  index::SharedTable<std::vector<int>> a(std::vector<int>{1, 2, 3});
  const std::vector<int>* held = &*a;
  a.edit().push_back(4);  // held alone: written in place
  EXPECT_EQ(&*a, held);
  index::SharedTable<std::vector<int>> b = a;
  EXPECT_TRUE(b.shares_with(a));
  b.edit()[0] = 9;  // shared: b gets its own copy first
  EXPECT_FALSE(b.shares_with(a));
  EXPECT_EQ(&*a, held);
  EXPECT_EQ(*a, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(*b, (std::vector<int>{9, 2, 3, 4}));
  // A moved-from holder still reads a table.
  index::SharedTable<std::vector<int>> c = std::move(b);
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(c[0], 9);
  b = std::vector<int>{};  // a new table for b alone
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c[0], 9);
}

// A moved publication holds the tables no position is kept in as its
// source does (the same tables, not copies), and a write to one of them
// through either leaves the other's as it was.
TEST(LayoutEdit, MovedPublicationSharesItsPositionFreeTables) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///layout/shared.sysml";
  const std::string text =
      "package A {\n"
      "    part def Engine { attribute mass = 1 + 2; }\n"
      "    part engine : Engine;\n"
      "    part spare : Enigne;\n"
      "}\n";
  const auto sources_of = [&](const std::string& now) { return library_and(release.library, uri, now); };
  const SemanticPublication previous = built(request_of(builder, sources_of(text)));
  const std::size_t at = text.find("    part engine");
  const auto moved = pipeline::derive_layout_edit_publication(
      previous, request_of(builder, sources_of(text.substr(0, at) + " " + text.substr(at))));
  ASSERT_TRUE(moved.has_value());
  const index::PublicationIndex& before = previous.index();
  const index::PublicationIndex& after = moved->index();

  // Checks one table: shared, then written through a copy of the moved
  // publication, which leaves both publications' table as they were.
  const auto check = [&](const char* name, auto member) {
    SCOPED_TRACE(name);
    const auto& source = before.*member;
    const auto& derived = after.*member;
    EXPECT_TRUE(derived.shares_with(source));
    EXPECT_EQ(&*derived, &*source);
    using Table = std::remove_cvref_t<decltype(*source)>;
    const Table kept = *source;  // by value
    SemanticPublication copy = *moved;
    auto& written = copy.index().*member;
    EXPECT_TRUE(written.shares_with(derived));
    written.edit() = Table{};
    EXPECT_FALSE(written.shares_with(derived));
    EXPECT_EQ(&*derived, &*source);
    // (the evaluated value records have no equality of their own)
    if constexpr (std::equality_comparable<Table> &&
                  !std::is_same_v<Table, lower::LayeredRows<index::EvaluatedValueRecord>>) {
      EXPECT_TRUE(*source == kept);
      EXPECT_TRUE(*derived == kept);
      EXPECT_TRUE(*written == Table{});
    }
  };
  check("relations 1", &index::PublicationIndex::relations_1);
  check("relations 2", &index::PublicationIndex::relations_2);
  check("relations 3", &index::PublicationIndex::relations_3);
  check("identities", &index::PublicationIndex::identities);
  check("element flags", &index::PublicationIndex::element_flags);
  check("member rows", &index::PublicationIndex::member_rows);
  check("elements", &index::PublicationIndex::elements);
  check("value evaluations", &index::PublicationIndex::value_evaluations);
  check("evaluated values", &index::PublicationIndex::evaluated_values);
  check("unit context", &index::PublicationIndex::unit_context);
  check("typing tables", &index::PublicationIndex::typing_tables);
  check("type index", &index::PublicationIndex::type_index);
  check("resolution results", &index::PublicationIndex::resolution);

  // The bindings, made by their first reader, are made once for both: the
  // moved publication asks first, and the one it was moved from reads the
  // same table.
  EXPECT_FALSE(before.binding_memo.made());
  const index::BindingIndex& bindings = after.bindings();
  EXPECT_TRUE(before.binding_memo.made());
  EXPECT_EQ(&before.bindings(), &bindings);
  EXPECT_FALSE(bindings.records.empty());
  // So are the reference rows.
  EXPECT_FALSE(before.reference_row_memo.made());
  const index::RangeTable<std::uint32_t>& references = after.reference_rows();
  EXPECT_TRUE(before.reference_row_memo.made());
  EXPECT_EQ(&before.reference_rows(), &references);
  EXPECT_GT(references.values.size(), 0u);

  // A row changed in place through one publication is not seen by the other.
  ASSERT_FALSE(after.element_flags.empty());
  const auto code = after.element_flags[0].membership_code;
  SemanticPublication copy = *moved;
  copy.index().element_flags.edit().edit(0).membership_code = static_cast<std::remove_const_t<decltype(code)>>(code + 1);
  EXPECT_EQ(after.element_flags[0].membership_code, code);
  EXPECT_EQ(before.element_flags[0].membership_code, code);
  EXPECT_EQ(copy.index().element_flags[0].membership_code, code + 1);

  // So is a reference's outcome or a typing of the resolved model: the
  // misspelt `Enigne` is unresolved in all three until one is written.
  const auto unresolved = std::find_if(after.resolution->outcomes.begin(), after.resolution->outcomes.end(),
                                       [](const auto& outcome) { return !outcome.is_resolved(); });
  ASSERT_NE(unresolved, after.resolution->outcomes.end());
  const auto r = static_cast<std::size_t>(unresolved - after.resolution->outcomes.begin());
  copy.index().resolution.edit().outcomes[r] = resolve::ReferenceOutcome::resolved(0);
  EXPECT_TRUE(copy.index().resolution->outcomes[r].is_resolved());
  EXPECT_FALSE(after.resolution->outcomes[r].is_resolved());
  EXPECT_FALSE(before.resolution->outcomes[r].is_resolved());
  const bool had_anything = after.type_index->anything.has_value();
  copy.index().type_index.edit().anything.reset();
  EXPECT_FALSE(copy.index().type_index->anything.has_value());
  EXPECT_EQ(after.type_index->anything.has_value(), had_anything);
  EXPECT_EQ(before.type_index->anything.has_value(), had_anything);
}

TEST(LayoutEdit, OnlyEditsBetweenTokensAreMoved) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///layout/a.sysml";
  const std::string text =
      "package A {\n"
      "    // a note\n"
      "    part def Engine { attribute mass = 1 + 2; }\n"
      "    /* a comment */\n"
      "    part engine : Engine;\n"
      "    part 'the car' : Engine { doc /* the car's engine */ }\n"
      "    attribute label = \"a b\";\n"
      "    part spare : Enigne;\n"
      "    part def Wheel {\n"
      "        comment note /* about the wheel */\n"
      "        rep r language \"text\" /* a wheel */\n"
      "        doc /*bare*/\n"
      "    }\n"
      "    part def Axle { doc /* same text */ }\n"
      "    part def Hub { doc /* same text */ }\n"
      "}\n"
      "/* a comment outside every package */\n";
  const auto sources_of = [&](const std::string& now) { return library_and(release.library, uri, now); };
  const SemanticPublication previous = built(request_of(builder, sources_of(text)));
  const auto at = [&](const std::string& marker) { return text.find(marker); };
  struct Case {
    const char* what;
    std::string now;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"a blank at a line's start", text.substr(0, at("    part engine")) + " " + text.substr(at("    part engine")),
       true},
      {"a line break between members", text.substr(0, at("    part engine")) + "\n" + text.substr(at("    part engine")),
       true},
      {"a blank taken out of an indentation",
       text.substr(0, at("    part spare")) + text.substr(at("    part spare") + 1), true},
      {"a letter in a note", text.substr(0, at("a note")) + "x" + text.substr(at("a note")), true},
      {"a blank before a body's end", text.substr(0, at("; }") + 1) + " " + text.substr(at("; }") + 1), true},
      {"a letter in a name", text.substr(0, at("ngine;")) + "x" + text.substr(at("ngine;")), false},
      {"a blank splitting a name", text.substr(0, at("ngine;")) + " " + text.substr(at("ngine;")), false},
      {"a blank in an expression", text.substr(0, at("+ 2")) + " " + text.substr(at("+ 2")), false},
      {"a blank in a string", text.substr(0, at("b\";")) + " " + text.substr(at("b\";")), false},
      {"a blank in a quoted name", text.substr(0, at("car'")) + " " + text.substr(at("car'")), false},
      {"a blank in a comment", text.substr(0, at("comment */")) + " " + text.substr(at("comment */")), true},
      {"a blank in a documentation body", text.substr(0, at("engine */")) + " " + text.substr(at("engine */")), true},
      {"a letter in a documentation body", text.substr(0, at("engine */")) + "x" + text.substr(at("engine */")), true},
      {"a letter at a body's first byte", text.substr(0, at(" the car's")) + "x" + text.substr(at(" the car's")),
       true},
      {"a letter before a body's end", text.substr(0, at(" */ }\n    attribute")) + "x" +
                                           text.substr(at(" */ }\n    attribute")),
       true},
      {"a line break in a documentation body", text.substr(0, at("engine */")) + "\n" + text.substr(at("engine */")),
       true},
      {"a letter in a named comment", text.substr(0, at("the wheel")) + "x" + text.substr(at("the wheel")), true},
      {"a letter in a representation", text.substr(0, at("a wheel")) + "x" + text.substr(at("a wheel")), true},
      {"a letter in a comment outside every package",
       text.substr(0, at("every package")) + "x" + text.substr(at("every package")), true},
      {"a body that ends early", text.substr(0, at("engine */")) + "*/ part p;/*" + text.substr(at("engine */")),
       false},
      {"a body left open", text.substr(0, at("*/ }\n    attribute")) + text.substr(at("*/ }\n    attribute") + 2),
       false},
      {"a letter in a body without blanks", text.substr(0, at("bare")) + "x" + text.substr(at("bare")), false},
      {"a letter in a body another holds too", text.substr(0, at("same text */ }\n    part def Hub")) + "x" +
                                                   text.substr(at("same text */ }\n    part def Hub")),
       false},
      {"a body made another's", text.substr(0, at("about the wheel")) + "same text " +
                                    text.substr(at("about the wheel") + 16),
       false},
      {"the comment's opening touched", text.substr(0, at("/* a comment */") + 1) + text.substr(at("/* a comment */") + 2),
       false},
      {"the line break ending a note", text.substr(0, at("a note") + 6) + text.substr(at("a note") + 7), false},
      {"a blank in a reference", text.substr(0, at(": Enigne")) + ":  Enigne" + text.substr(at(": Enigne") + 8),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pipeline::PublicationBuildRequest request = request_of(builder, sources_of(c.now));
    const auto derived = pipeline::derive_layout_edit_publication(previous, request);
    EXPECT_EQ(derived.has_value(), c.moved);
    if (!derived) continue;
    const SemanticPublication expected = built(pipeline::PublicationBuildRequest(request));
    expect_the_build(*derived, expected);
  }

  // The documentation of the element reads the new body.
  const std::string typed = text.substr(0, at("engine */")) + "x" + text.substr(at("engine */"));
  const auto derived = pipeline::derive_layout_edit_publication(previous, request_of(builder, sources_of(typed)));
  ASSERT_TRUE(derived.has_value());
  std::vector<std::string_view> documentation;
  for (std::uint32_t ordinal = 1; sysml_query::element_of_ordinal(*derived, ordinal); ++ordinal) {
    if (sysml_query::publication_element_declared_name(*derived, ordinal) == std::optional<std::string_view>("the car")) {
      documentation = sysml_query::publication_element_documentation(*derived, ordinal);
    }
  }
  EXPECT_EQ(documentation, std::vector<std::string_view>{" the car's xengine "});
}

// A text with syntax errors keeps being moved over blanks typed away from
// them: the parse's findings move with the text, and each moved
// publication equals the build of its text. A line break (recovery stops
// at line breaks), a blank where a finding stands that recovery reads
// otherwise, and any change of a token are built; a blank inside the lines
// recovery read over lengthens its finding, and so does one typed where
// such a finding ends (before the next statement, at the start of the next
// line), when the new parse reads it as part of it.
TEST(LayoutEdit, SyntaxErrorsElsewhereKeepEditsMoved) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///layout/broken.sysml";
  const std::string text =
      "package A {\n"
      "    part def Engine { attribute mass; }\n"
      "    part engine : Engine;\n"
      "    part def Wheel {\n"
      "        part hub : Engine\n"
      "        attribute ;\n"
      "    }\n"
      "    part def Axle { part wheel : Wheel; }\n"
      "    part car {\n"
      "        part e : Engine;\n"
      "        ) junk here\n"
      "        more junk;\n"
      "        part f : Engine;\n"
      "    }\n"
      "    part spare : Enigne;\n"
      "    part def Open {\n"
      "        part inner : Wheel;\n"
      "}\n";
  const auto sources_of = [&](const std::string& now) { return library_and(release.library, uri, now); };
  const SemanticPublication previous = built(request_of(builder, sources_of(text)));
  ASSERT_NE(previous.completeness_flags & publication::completeness::kParseErrors, 0U);
  const auto at = [&](const std::string& marker) { return text.find(marker); };
  const auto typed = [&](const std::string& marker, const std::string& what) {
    return text.substr(0, at(marker)) + what + text.substr(at(marker));
  };
  struct Case {
    const char* what;
    std::string now;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"a blank before the errors", typed("    part engine", " "), true},
      {"a blank after the errors", typed("    part spare", " "), true},
      {"a tab between tokens after the errors", typed(": Enigne", "\t"), true},
      {"a blank taken out before the errors", text.substr(0, at("    part engine")) + text.substr(at("    part engine") + 1),
       true},
      {"a line break before the errors", typed("    part engine", "\n"), false},
      {"a blank in the body left open", typed("        part inner", " "), true},
      {"a blank in the statement missing its semicolon", typed("attribute ;", " "), true},
      {"a blank between the tokens of the statement missing its semicolon", typed(": Engine\n        attribute", " "),
       false},
      {"a blank just after the statement missing its semicolon", typed("\n        attribute ;", " "), true},
      {"a blank inside the lines recovery read over", typed("more junk", " "), true},
      {"a blank between the words recovery read over", typed(" junk;", " "), true},
      {"a blank at the start of the line after the lines recovery read over", typed("        part f", " "), true},
      {"a tab there", typed("        part f", "\t"), true},
      {"a letter in a name", typed("ngine;", "x"), false},
  };
  std::size_t moved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pipeline::PublicationBuildRequest request = request_of(builder, sources_of(c.now));
    const auto derived = pipeline::derive_layout_edit_publication(previous, request);
    const SemanticPublication expected = built(pipeline::PublicationBuildRequest(request));
    if (c.moved) {
      EXPECT_TRUE(derived.has_value());
    }
    if (!c.moved && derived) ADD_FAILURE() << "moved";
    if (!derived) continue;
    ++moved;
    expect_the_build(*derived, expected);
  }
  EXPECT_EQ(moved, 11U);
}

// The Vehicle Example's file broken as typing leaves it (braces taken out,
// statements cut short, words half typed), then blanks typed at random
// places one after another: those away from the damage are moved, each
// equal to the build of its text.
TEST(LayoutEditRelease, ABrokenFileKeepsBlanksMoved) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = release.library;
  const std::size_t first = sources.size();
  for (const SourceDocument& document : release.workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string::npos ||
        document.uri.as_str().find("/Vehicle Example/") != std::string::npos) {
      sources.push_back(document);
    }
  }
  ASSERT_GT(sources.size(), first);
  std::size_t edited = first;
  for (std::size_t i = first; i < sources.size(); ++i) {
    if (sources[i].text().size() > sources[edited].text().size()) edited = i;
  }
  std::string text(sources[edited].text());
  std::mt19937 random(20270101);
  // The damage: six closing braces taken out, six semicolons, six letters
  // typed into words.
  const auto damage = [&](char what, const char* typed) {
    for (int k = 0; k < 6; ++k) {
      for (int attempt = 0; attempt < 256; ++attempt) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(text.size() / 8, text.size() - 2)(random);
        if (what != 0 ? text[at] != what : std::isalpha(static_cast<unsigned char>(text[at])) == 0) continue;
        text = what != 0 ? text.substr(0, at) + text.substr(at + 1) : text.substr(0, at) + typed + text.substr(at);
        break;
      }
    }
  };
  damage('}', nullptr);
  damage(';', nullptr);
  damage(0, "q");
  sources[edited] = sources[edited].with_text(text);
  SemanticPublication previous = built(request_of(builder, sources));
  ASSERT_NE(previous.completeness_flags & publication::completeness::kParseErrors, 0U);
  std::size_t moved = 0;
  const int edits = ::velmar::testing::all_release_folders() ? 60 : 16;
  for (int step = 0; step < edits; ++step) {
    SCOPED_TRACE("edit " + std::to_string(step));
    // A blank typed where a blank stands (every other one at the start of
    // an indented line, as a user indents).
    for (int attempt = 0; attempt < 64; ++attempt) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, text.size() - 2)(random);
      if (text[at] != ' ' || (step % 2 == 0 && text[at - 1] != '\n')) continue;
      text = text.substr(0, at) + " " + text.substr(at);
      break;
    }
    sources[edited] = sources[edited].with_text(text);
    const pipeline::PublicationBuildRequest request = request_of(builder, sources);
    auto derived = pipeline::derive_layout_edit_publication(previous, request);
    SemanticPublication expected = built(pipeline::PublicationBuildRequest(request));
    if (!derived) {
      previous = std::move(expected);
      continue;
    }
    ++moved;
    expect_the_build(*derived, expected);
    previous = std::move(*derived);
  }
  // Most blanks land away from the damaged statements.
  EXPECT_GE(moved, static_cast<std::size_t>(edits * 3 / 4));
}

}  // namespace
}  // namespace velmar::sysml_resolution
