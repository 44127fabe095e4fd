// The check gate: every folder of the release's examples and training
// models, each as one workspace on the standard library, gives no error
// finding. The warnings are listed by code. Each build resolves the library
// again, so by default only the quick sweep's folders are built one by one
// (the whole release in one build is the publication gate's);
// VELMAR_ALL_RELEASE_FOLDERS builds every folder.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;

// The folder of a document: its file path without the file name.
std::string folder_of(const sysml_source::SourceDocument& document) {
  const auto path = document.uri.to_file_path();
  return path ? path->parent_path().generic_string() : std::string(document.uri.as_str());
}

// Error findings the standard's name-resolution rules give on release text:
// in kerml Simple Tests/Imports.kerml, `class X :> A;` sees `A` through two
// imports that denote different classes (P::A, and Q::A through `Q::**` or
// through R's re-export of `Q::*`), and several candidates in the deciding
// phase are an ambiguity.
bool listed_error(const sysml_resolution::diagnose::SemanticDiagnostic& finding) {
  const std::string_view code = sysml_resolution::diagnose::diagnostic_code_str(finding.code);
  const unsigned line = finding.range.start_line + 1;
  return code == "ambiguous_reference" && finding.document_uri.view().ends_with("Simple%20Tests/Imports.kerml") &&
         (line == 35 || line == 44);
}

TEST(CheckRelease, EveryExampleFolderHasNoErrorFinding) {
  const auto release = sysml_resolution::testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::set<std::string> every_folder;
  std::map<std::string, std::vector<sysml_source::SourceDocument>> folders;
  for (const auto& document : release.workspace) {
    const std::string folder = folder_of(document);
    every_folder.insert(folder);
    if (velmar::testing::in_release_sweep(folder)) folders[folder].push_back(document);
  }
  ASSERT_GT(every_folder.size(), 10u);
  ASSERT_FALSE(folders.empty());

  const auto builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  std::map<std::string, int> warnings;
  for (const auto& [folder, documents] : folders) {
    std::vector<sysml_source::SourceDocument> sources = release.library;
    sources.insert(sources.end(), documents.begin(), documents.end());
    auto built = build_semantic_publication(builder, sources, LibraryBaseline::Admitted);
    ASSERT_TRUE(built.ok()) << folder << ": " << built.error().message;
    for (const auto& finding : built.value().diagnostics) {
      if (listed_error(finding)) continue;
      EXPECT_NE(finding.severity, 0) << finding.document_uri << " " << finding.range.start_line + 1 << ": "
                                     << sysml_resolution::diagnose::diagnostic_code_str(finding.code) << " "
                                     << finding.message;
      if (finding.severity != 0) ++warnings[std::string(sysml_resolution::diagnose::diagnostic_code_str(finding.code))];
    }
  }
  std::cout << folders.size() << " folders\n";
  for (const auto& [code, count] : warnings) std::cout << "warning " << code << ": " << count << "\n";
}

}  // namespace
}  // namespace velmar::sysml_query
