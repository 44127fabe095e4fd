// The checks of a build take the findings of the package members whose
// inputs did not change from the build before, and check the rest: every
// build so made gives the findings a build from nothing gives. Shown on a
// table of edits to a small file of one package (names that make and end a
// duplicate, a type changed so that a check fires and stops, a rename that
// changes what another member finds, members added and removed, a new line
// before frozen members, a blank typed at the very start of a member with a
// finding), on a change in another document (which checks the kept one
// whole), and on letters typed into declared names across the Vehicle
// Example's file, each build made from the one before.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/release_examples.hpp"
#include "check/member_findings.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::member_findings_tests {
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

// The build of `sources`, handed the findings `previous` kept.
SemanticPublication build_after(const pipeline::SharedPublicationBuilder& builder,
                                const std::vector<SourceDocument>& sources, const SemanticPublication* previous) {
  auto request =
      sysml_query::prepare_publication_build_request(builder, sources, pipeline::LibraryBaseline::Admitted, {}, nullptr);
  if (!request.ok()) throw std::runtime_error("request: " + request.error().debug_string());
  if (previous != nullptr) request.value().previous_member_findings = previous->member_findings;
  auto built = pipeline::run_publication_build(std::move(request).value());
  if (!built.ok()) throw std::runtime_error("build: " + built.error().debug_string());
  return std::move(built).value();
}

struct Typed {
  /// Builds whose checks took some members' findings from the build before.
  std::size_t reused = 0;
  std::size_t builds = 0;
  /// The distinct lists of finding codes the texts gave.
  std::set<std::vector<std::string>> code_lists;
};

// Builds the texts in turn, each from the one before, and expects each
// build's findings to be those of a build from nothing.
Typed expect_each_as_from_nothing(const testing::ReleaseSources& release, const std::string& uri,
                                  const std::vector<std::string>& texts) {
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  Typed typed;
  std::optional<SemanticPublication> last;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i) + ":\n" + texts[i]);
    const auto sources = sources_of(release, uri, texts[i]);
    SemanticPublication built = build_after(builder, sources, last ? &*last : nullptr);
    const SemanticPublication fresh =
        build_after(pipeline::new_publication_builder(syntax::new_shared_syntax_authority()), sources, nullptr);
    const auto apart = sysml_query::publication_findings_difference(built, fresh);
    EXPECT_FALSE(apart.has_value()) << *apart;
    ++typed.builds;
    std::vector<std::string> codes;
    for (const auto& finding : built.diagnostics) codes.emplace_back(diagnose::diagnostic_code_str(finding.code));
    typed.code_lists.insert(std::move(codes));
    if (built.member_findings && built.member_findings->checked < built.member_findings->members.size()) {
      ++typed.reused;
    }
    last = std::move(built);
  }
  return typed;
}

TEST(MemberFindings, EachEditChecksAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  // Members enough to be kept apart: the definitions and usages, and a
  // nested package of spares after them.
  std::string spares = "  package Spares {\n";
  for (int i = 0; i < 8; ++i) {
    spares += "    part def Spare" + std::to_string(i) + ";\n    part spare" + std::to_string(i) + " : Spare" +
              std::to_string(i) + ";\n";
  }
  spares += "  }\n";
  const auto text = [&](std::string_view wheel, std::string_view wheel_kind, std::string_view extra) {
    return "package P {\n  part def Engine {\n    attribute power;\n  }\n  " + std::string(wheel_kind) + " " +
           std::string(wheel) +
           " {\n    attribute mass;\n  }\n  part def Frame;\n  part def Seat;\n" + std::string(extra) +
           "  part w : Wheel;\n  part e : Engine;\n  part f : Frame;\n  part s : Seat;\n" + spares + "}\n";
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases{
      {"the start", text("Wheel", "part def", "")},
      {"a letter typed into a name: `w` finds nothing", text("Wheelx", "part def", "")},
      {"the letter taken away", text("Wheel", "part def", "")},
      {"a rename that makes a duplicate name", text("Seat", "part def", "")},
      {"the duplicate ended", text("Wheel", "part def", "")},
      {"a part typed by an attribute definition", text("Wheel", "attribute def", "")},
      {"the definition a part definition again", text("Wheel", "part def", "")},
      {"a member added", text("Wheel", "part def", "  part def Brake;\n")},
      {"a member added with a finding", text("Wheel", "part def", "  part b : Brakes;\n")},
      {"its reference mended", text("Wheel", "part def", "  part def Brakes;\n  part b : Brakes;\n")},
      {"the members removed", text("Wheel", "part def", "")},
      {"a new line before the frozen members", "\n" + text("Wheel", "part def", "")},
      {"a comment line typed in the middle", text("Wheel", "part def", "  // a note\n")},
  };
  // Two members on one line, the second with a finding; then a blank typed
  // between them, at the very start of the second: its finding moves.
  const auto glued = [&](std::string_view between) {
    std::string t = text("Wheel", "part def", "");
    const std::string usage = "  part w : Wheel;\n";
    t.replace(t.find(usage), usage.size(), "  part w : Wheel;" + std::string(between) + "part g : Ghost;\n");
    return t;
  };
  std::vector<Case> more = cases;
  more.push_back({"a member with a finding right after another", glued("")});
  more.push_back({"a blank typed at its start", glued(" ")});
  more.push_back({"another", glued("  ")});
  std::vector<std::string> texts;
  for (const Case& c : more) texts.push_back(c.text);
  const Typed typed = expect_each_as_from_nothing(release, "file:///member-findings/small.sysml", texts);
  // Most edits left members to reuse, and the edits changed the findings
  // (nothing found, a duplicate name, a part typed by an attribute
  // definition, none).
  EXPECT_GE(typed.reused, 4u);
  EXPECT_GE(typed.code_lists.size(), 4u);
}

// A change in another document (a definition the kept one reads renamed,
// then named back) checks the kept document whole, as from nothing.
TEST(MemberFindings, AChangeInAnotherDocumentChecksTheKeptOneAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  std::string kept = "package K {\n  private import D::*;\n";
  for (int i = 0; i < 10; ++i) {
    kept += "  part def Local" + std::to_string(i) + ";\n  part local" + std::to_string(i) + " : Local" +
            std::to_string(i) + ";\n";
  }
  kept += "  part far : Far;\n}\n";
  const auto document = [](const std::string& uri, const std::string& text) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                             sysml_source::SourceKind::Workspace);
  };
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::optional<SemanticPublication> last;
  for (const std::string_view name : {"Far", "Farx", "Far"}) {
    SCOPED_TRACE(std::string(name));
    std::vector<SourceDocument> sources = release.library;
    sources.push_back(document("file:///member-findings/d.sysml", "package D { part def " + std::string(name) + "; }\n"));
    sources.push_back(document("file:///member-findings/k.sysml", kept));
    SemanticPublication built = build_after(builder, sources, last ? &*last : nullptr);
    const SemanticPublication fresh =
        build_after(pipeline::new_publication_builder(syntax::new_shared_syntax_authority()), sources, nullptr);
    const auto apart = sysml_query::publication_findings_difference(built, fresh);
    EXPECT_FALSE(apart.has_value()) << *apart;
    ASSERT_TRUE(built.member_findings);
    EXPECT_EQ(built.member_findings->checked, built.member_findings->members.size());
    last = std::move(built);
  }
}

TEST(MemberFindingsRelease, LettersTypedIntoNamesAcrossTheVehicleFileCheckAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  const auto file = velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR);
  if (release.library.empty() || file.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Letters typed after declared names spread over the file, each taken
  // away again: `part def X` / `part x` followed by a blank or a brace.
  std::vector<std::string> texts{text};
  std::size_t at = 0;
  for (const std::string_view keyword : {"part def ", "part ", "attribute ", "port def ", "action "}) {
    at = 0;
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
  const Typed typed = expect_each_as_from_nothing(release, "file:///member-findings/vehicle.sysml", texts);
  EXPECT_GE(typed.reused, typed.builds / 2);
}

}  // namespace
}  // namespace velmar::sysml_resolution::member_findings_tests
