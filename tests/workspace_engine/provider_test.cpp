// The filesystem provider: its root, its library roots, and one document
// per URI.

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "engine_test_support.hpp"
#include "velmar/workspace_engine/filesystem_provider.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using sysml_source::SourceKind;
using velmar::testing::TempDir;

struct Loaded {
  std::vector<std::pair<std::string, SourceKind>> documents;  // file name, kind
  std::string error;
};

Loaded load_with(FilesystemProvider provider) {
  ProviderState state;
  auto result = provider.load_sources(state);
  Loaded loaded;
  if (!result) {
    loaded.error = result.error().to_string();
    return loaded;
  }
  for (const SourceDocument& document : result->documents) {
    loaded.documents.emplace_back(document.uri.to_file_path()->filename().string(), document.kind);
  }
  return loaded;
}

FilesystemProvider provider_for(const fs::path& target, std::vector<fs::path> library_paths = {},
                                std::vector<fs::path> standard = {}, bool full_scan = true) {
  FilesystemProvider provider = new_workspace_load_request(target, std::nullopt, std::move(library_paths),
                                                           std::move(standard), new_engine_shared_state());
  provider.full_library_scan = full_scan;
  return provider;
}

using Docs = std::vector<std::pair<std::string, SourceKind>>;

TEST(FilesystemProvider, TheRootIsFoundFromTheTargetAndAnEnclosedProject) {
  TempDir tmp;
  tmp.write("ws/velmar.toml", "");
  tmp.write("ws/top.sysml");
  const fs::path deep = tmp.write("ws/a/b/deep.sysml");
  EXPECT_EQ(load_with(provider_for(deep)).documents,
            (Docs{{"deep.sysml", SourceKind::Workspace}, {"top.sysml", SourceKind::Workspace}}));

  // A caller's root with a project between it and the target: the project is the root.
  tmp.write("ws/a/.project.json", "{}");
  FilesystemProvider fixed = provider_for(deep);
  fixed.workspace_root = tmp.path() / "ws";
  EXPECT_EQ(load_with(std::move(fixed)).documents, (Docs{{"deep.sysml", SourceKind::Workspace}}));

  // No marker anywhere: the file's folder.
  const fs::path lone = tmp.write("lone/x.sysml");
  tmp.write("lone/y.sysml");
  EXPECT_EQ(load_with(provider_for(lone)).documents.size(), 2u);
  // A target that does not exist, in a folder that does not either.
  EXPECT_TRUE(load_with(provider_for(tmp.path() / "gone/nothing.sysml")).documents.empty());
}

TEST(FilesystemProvider, LibraryRootsAreUniqueAndTakeTheirKindFromTheStandardPaths) {
  TempDir tmp;
  tmp.write("lib/L.sysml");
  tmp.write("std/S.kerml");
  tmp.write("ws/velmar.toml", "library_paths = [\"../lib/\", \"../std\"]\n");
  const fs::path target = tmp.write("ws/w.sysml");
  const Loaded loaded =
      load_with(provider_for(target, {tmp.path() / "lib", tmp.path() / "std"}, {tmp.path() / "std/"}));
  ASSERT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.documents, (Docs{{"w.sysml", SourceKind::Workspace},
                                    {"L.sysml", SourceKind::Library},
                                    {"S.kerml", SourceKind::StandardLibrary}}));
}

TEST(FilesystemProvider, AnOverlapKeepsOneDocumentOfTheHigherKindInItsFirstPlace) {
  TempDir tmp;
  tmp.write("ws/.project.json", "{}");
  const fs::path a = tmp.write("ws/a.sysml");
  tmp.write("ws/b.sysml");
  const Loaded loaded = load_with(provider_for(a, {tmp.path() / "ws"}));
  EXPECT_EQ(loaded.documents, (Docs{{"a.sysml", SourceKind::Library}, {"b.sysml", SourceKind::Library}}));
}

TEST(FilesystemProvider, MergingRefusesTwoTextsUnderOneUri) {
  const auto doc = [](const std::string& text, SourceKind kind) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///w/a.sysml"), text, kind);
  };
  auto same = merge_documents_by_uri({doc("package A;", SourceKind::External), doc("package A;", SourceKind::Workspace),
                                      doc("package A;", SourceKind::Workspace)});
  ASSERT_TRUE(same);
  ASSERT_EQ(same->size(), 1u);
  EXPECT_EQ(same->front().kind, SourceKind::Workspace);
  auto changed =
      merge_documents_by_uri({doc("package A;", SourceKind::Workspace), doc("package B;", SourceKind::Library)});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().to_string(),
            "source identity file:///w/a.sysml changed while overlapping workspace and library roots were loaded");
}

TEST(FilesystemProvider, WithoutAFullScanAnEmptyWorkspaceReadsNoLibrary) {
  TempDir tmp;
  tmp.write("lib/L.sysml");
  const fs::path empty = tmp.mkdir("empty");
  EXPECT_TRUE(load_with(provider_for(empty, {tmp.path() / "lib"}, {}, false)).documents.empty());
}

}  // namespace
}  // namespace velmar::workspace_engine
