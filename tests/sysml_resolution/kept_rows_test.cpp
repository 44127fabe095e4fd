// An editor's build takes from the build before the index rows of the
// elements whose inputs did not change: every build so made holds the rows
// a build from nothing holds. Shown on a table of edits to a small file of
// one package (a letter typed into a definition's name and taken away, so
// that its users inherit nothing and then again; a specialization changed;
// a member added to a definition others inherit from; members added and
// removed, which change the model's size) and on letters typed into
// declared names across the Vehicle Example's file, each build made from
// the one before. Checked builds also gather every kept row and scan every
// scope's first-of-name flags again inside the build and stop on a
// difference.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/release_examples.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/relation_tables.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::kept_rows_tests {
namespace {

using publication::SemanticPublication;
using sysml_source::SourceDocument;

std::vector<SourceDocument> sources_of(const testing::ReleaseSources& release, const std::string& uri,
                                       const std::string& text) {
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                      sysml_source::SourceKind::Workspace));
  return sources;
}

// The build of `sources`, handed the publication before it.
std::shared_ptr<const SemanticPublication> build_after(const pipeline::SharedPublicationBuilder& builder,
                                                       const std::vector<SourceDocument>& sources,
                                                       std::shared_ptr<const SemanticPublication> previous) {
  auto request =
      sysml_query::prepare_publication_build_request(builder, sources, pipeline::LibraryBaseline::Admitted, {}, nullptr);
  if (!request.ok()) throw std::runtime_error("request: " + request.error().debug_string());
  if (previous != nullptr) {
    request.value().previous_member_findings = previous->member_findings;
    request.value().previous_publication = previous;
  }
  auto built = pipeline::run_publication_build(std::move(request).value());
  if (!built.ok()) throw std::runtime_error("build: " + built.error().debug_string());
  return std::make_shared<const SemanticPublication>(std::move(built).value());
}

// The member rows of `built` made again from its tables, taking rows from
// `previous`; how many of the workspace's rows it took.
std::size_t kept_member_rows(const SemanticPublication& built, const SemanticPublication& previous) {
  const index::PublicationIndex& index = built.index();
  const index::LibraryBase library = index::library_base_built_on(index);
  const auto n = static_cast<std::uint32_t>(index.model.tables.elements.size());
  index::LibraryRowChanges changes;
  auto rows = resolve::build_member_rows(n, index.relations_1, index.relations_2, index.resolution, library, &changes,
                                         &previous.index(), &index.model);
  if (!rows.ok()) throw std::runtime_error("member rows: " + std::string(index::storage_error_name(rows.error().kind)));
  EXPECT_TRUE(rows.value() == index.member_rows.get()) << "the rows made again differ from the build's";
  return changes.kept_member_rows;
}

struct Typed {
  std::size_t builds = 0;
  /// Builds that took some member rows from the build before.
  std::size_t kept = 0;
};

// Builds the texts in turn, each from the one before, and expects each
// build's rows and first-of-name flags to be those of a build from
// nothing.
Typed expect_each_as_from_nothing(const testing::ReleaseSources& release, const std::string& uri,
                                  const std::vector<std::string>& texts) {
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  Typed typed;
  std::shared_ptr<const SemanticPublication> last;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i) + ":\n" + texts[i].substr(0, 2000));
    const auto sources = sources_of(release, uri, texts[i]);
    const auto built = build_after(builder, sources, last);
    const auto fresh =
        build_after(pipeline::new_publication_builder(syntax::new_shared_syntax_authority()), sources, nullptr);
    EXPECT_TRUE(built->index().member_rows.get() == fresh->index().member_rows.get());
    EXPECT_EQ(built->index().qualified_names.first_of_name, fresh->index().qualified_names.first_of_name);
    ++typed.builds;
    if (last != nullptr && kept_member_rows(*built, *last) != 0) ++typed.kept;
    last = built;
  }
  return typed;
}

TEST(KeptRows, EachEditHoldsTheRowsOfABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto text = [](std::string_view wheel, std::string_view base, std::string_view body, std::string_view extra) {
    std::string t = "package P {\n  part def Engine {\n    attribute power;\n  }\n  part def " + std::string(wheel) +
                    " :> " + std::string(base) + " {\n    attribute mass;\n" + std::string(body) +
                    "  }\n  part def Frame;\n" + std::string(extra);
    for (int i = 0; i < 12; ++i) t += "  part w" + std::to_string(i) + " : Wheel { attribute spoke" + std::to_string(i) + "; }\n";
    t += "  part e : Engine;\n  part f : Frame;\n";
    // Members no edit reaches, enough that those it reaches are few.
    t += "  package Spares {\n";
    for (int i = 0; i < 30; ++i) {
      t += "    part def Spare" + std::to_string(i) + ";\n    part spare" + std::to_string(i) + " : Spare" +
           std::to_string(i) + ";\n";
    }
    return t + "  }\n}\n";
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases{
      {"the start", text("Wheel", "Engine", "", "")},
      {"a letter typed into the definition's name: its users inherit nothing", text("Wheelx", "Engine", "", "")},
      {"the letter taken away", text("Wheel", "Engine", "", "")},
      {"a letter typed into another name", text("Wheel", "Engine", "", "  part def Framex;\n")},
      {"taken away", text("Wheel", "Engine", "", "  part def Frame;\n")},
      {"the specialization changed", text("Wheel", "Frame", "", "")},
      {"changed back", text("Wheel", "Engine", "", "")},
      {"a member added to the definition its users inherit", text("Wheel", "Engine", "    attribute hub;\n", "")},
      {"renamed, the model of the same size", text("Wheel", "Engine", "    attribute nut;\n", "")},
      {"removed", text("Wheel", "Engine", "", "")},
      {"a member redefined under another name", text("Wheel", "Engine", "    attribute watts :>> power;\n", "")},
      {"its name changed", text("Wheel", "Engine", "    attribute wattz :>> power;\n", "")},
      {"back to the start", text("Wheel", "Engine", "", "")},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.text);
  const Typed typed = expect_each_as_from_nothing(release, "file:///kept-rows/small.sysml", texts);
  // The builds of a model of the same size whose edit reaches few scopes
  // took rows from the one before (the letters, the renames of a member);
  // the others gathered every row.
  EXPECT_GE(typed.kept, 4u);
}

TEST(KeptRowsRelease, LettersTypedIntoNamesAcrossTheVehicleFileHoldTheRowsOfABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  const auto file = velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR);
  if (release.library.empty() || file.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Letters typed after declared names spread over the file, each taken
  // away again.
  std::vector<std::string> texts{text};
  for (const std::string_view keyword : {"part def ", "part ", "attribute ", "port def ", "action "}) {
    std::size_t at = 0;
    for (int found = 0; found < 3; ++found) {
      at = text.find(keyword, at + text.size() / 5);
      if (at == std::string::npos) break;
      std::size_t end = at + keyword.size();
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) {
        ++end;
      }
      if (end == at + keyword.size()) continue;
      std::string edited = text;
      edited.insert(end, "q");
      texts.push_back(std::move(edited));
      texts.push_back(text);
    }
  }
  ASSERT_GE(texts.size(), 10u);
  const Typed typed = expect_each_as_from_nothing(release, "file:///kept-rows/vehicle.sysml", texts);
  EXPECT_GE(typed.kept, typed.builds / 2);
}

}  // namespace
}  // namespace velmar::sysml_resolution::kept_rows_tests
