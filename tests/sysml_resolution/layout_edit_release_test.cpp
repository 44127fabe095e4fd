// An edit that changes only the layout of a document (blanks and line notes
// between tokens) is served by moving the previous publication's positions:
// each such publication is compared, row by row and finding by finding,
// with the build of the same text. Proof on release examples: blanks and
// notes are typed and taken away at random places, one edit after another,
// each publication made from the one before; a letter typed now and then
// is built (or moved, when it lands in a note), and the next edit starts
// from that.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/release_examples.hpp"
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
      const bool layout = step % 4 != 3;
      text = layout ? layout_edit(text, random) : letter_edit(text, random);
      sources[edited] = sources[edited].with_text(text);
      SCOPED_TRACE("edit " + std::to_string(step));
      const pipeline::PublicationBuildRequest request = request_of(builder, sources);
      auto derived = pipeline::derive_layout_edit_publication(previous, request);
      SemanticPublication expected = built(pipeline::PublicationBuildRequest(request));
      if (!derived) {
        ++refused;
        previous = std::move(expected);
        continue;
      }
      // A letter typed into a note changes only the layout too.
      ++derived_count;
      if (!layout) ++letters_derived;
      const auto difference = pipeline::derived_publication_difference(*derived, expected);
      EXPECT_FALSE(difference.has_value()) << *difference;
      const auto findings = sysml_query::publication_findings_difference(*derived, expected);
      EXPECT_FALSE(findings.has_value()) << *findings;
      // The next edit starts from the moved publication.
      previous = std::move(*derived);
    }
  }
  EXPECT_GE(derived_count, 12U) << refused << " refused";
  // Most letters land in names, keywords or bodies: those are built.
  EXPECT_GE(refused, 3U) << letters_derived << " letters moved";
}

// Which edits are moved and which are built, on a small document: each
// moved publication equals the build of its text.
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
      "}\n";
  const auto sources_of = [&](const std::string& now) {
    std::vector<SourceDocument> sources = release.library;
    sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), now,
                                                        sysml_source::SourceKind::Workspace));
    return sources;
  };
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
      {"a blank in a comment", text.substr(0, at("comment */")) + " " + text.substr(at("comment */")), false},
      {"a blank in a documentation body", text.substr(0, at("engine */")) + " " + text.substr(at("engine */")), false},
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
    const auto difference = pipeline::derived_publication_difference(*derived, expected);
    EXPECT_FALSE(difference.has_value()) << *difference;
    const auto findings = sysml_query::publication_findings_difference(*derived, expected);
    EXPECT_FALSE(findings.has_value()) << *findings;
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution
