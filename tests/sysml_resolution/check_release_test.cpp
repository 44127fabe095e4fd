// The check gate: every folder of the release's examples and training
// models, each as one workspace on the standard library, gives no error
// finding. The warnings are listed by code. Each build resolves the library
// again, so by default only the quick sweep's folders are built one by one
// (the whole release in one build is the publication gate's);
// VELMAR_ALL_RELEASE_FOLDERS builds every folder.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/pipeline/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;

// The folder of a document: its URI up to the last "/".
std::string folder_of(const sysml_source::SourceDocument& document) {
  const std::string uri(document.uri.as_str());
  return uri.substr(0, uri.rfind('/'));
}

// A folder URI's path with its escaped spaces read back (the release's
// folder names have no other escapes).
std::string uri_path(std::string uri) {
  for (std::size_t at = uri.find("%20"); at != std::string::npos; at = uri.find("%20", at + 1)) uri.replace(at, 3, " ");
  return uri;
}

// Error findings the standard's name-resolution rules give on release text:
// in kerml Simple Tests/Imports.kerml, `class X :> A;` sees `A` through two
// imports that denote different classes (P::A, and Q::A through `Q::**` or
// through R's re-export of `Q::*`), and several candidates in the deciding
// phase are an ambiguity.
bool listed_error(const sysml_resolution::diagnose::SemanticDiagnostic& finding) {
  const std::string_view code = sysml_resolution::diagnose::diagnostic_code_str(finding.code);
  const unsigned line = finding.range.start_line + 1;
  return code == "ambiguous_reference" && finding.document_uri.ends_with("Simple%20Tests/Imports.kerml") &&
         (line == 35 || line == 44);
}

TEST(CheckRelease, EveryExampleFolderHasNoErrorFinding) {
  const auto release = sysml_resolution::testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::map<std::string, std::vector<sysml_source::SourceDocument>> folders;
  for (const auto& document : release.workspace) folders[folder_of(document)].push_back(document);
  ASSERT_GT(folders.size(), 10u);
  std::erase_if(folders, [](const auto& folder) { return !velmar::testing::in_release_sweep(uri_path(folder.first)); });
  ASSERT_FALSE(folders.empty());

  const auto builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  std::map<std::string, int> warnings;
  for (const auto& [folder, documents] : folders) {
    std::vector<sysml_source::SourceDocument> sources = release.library;
    sources.insert(sources.end(), documents.begin(), documents.end());
    auto built = build_semantic_publication(builder, sources, 0);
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
