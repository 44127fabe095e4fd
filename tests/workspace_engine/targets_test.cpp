// Check targets resolved into one project directory, and the path services
// of the loads.

#include "velmar/workspace_engine/targets.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

// Folds both outcomes into one string to compare. A success gets the prefix "resolved ", so an
// unexpected success shows its path in the failure message and cannot be mistaken for an error
// text.
std::string resolve_error(std::vector<fs::path> targets, std::optional<fs::path> root = std::nullopt) {
  auto resolved = resolve_workspace_targets(targets, root);
  return resolved ? "resolved " + resolved->string() : resolved.error().to_string();
}

// The search goes upwards from the target, and the nearest marker wins over one further up. Here
// "repo/app" is chosen although "repo" has a marker too and is even given as the root.
TEST(CheckTargets, TheProjectDirectoryIsTheNearestManifestUpToTheRoot) {
  TempDir tmp;
  tmp.mkdir("repo/.git");
  tmp.write("repo/app/.project.json", "{}");
  const fs::path file = tmp.write("repo/app/model/deep/a.sysml");
  // Given root with ".git": the folder with ".project.json" between them wins.
  auto with_root = resolve_workspace_targets(std::vector<fs::path>{file}, tmp.path() / "repo");
  ASSERT_TRUE(with_root) << with_root.error();
  EXPECT_EQ(*with_root, tmp.path() / "repo/app");
  // Inferred: the nearest marker is that ".project.json" itself.
  auto inferred = resolve_workspace_targets(std::vector<fs::path>{file}, std::nullopt);
  ASSERT_TRUE(inferred);
  EXPECT_EQ(*inferred, tmp.path() / "repo/app");
  // A directory without any marker above it is its own project.
  const fs::path plain = tmp.mkdir("plain/models");
  // The result depends on there being no marker in the folders above the temporary directory
  // either.
  EXPECT_EQ(resolve_error({plain}), "resolved " + plain.string());
  // Two targets of one project.
  const fs::path other = tmp.write("repo/app/model/b.sysml");
  EXPECT_EQ(resolve_error({file, other}), "resolved " + (tmp.path() / "repo/app").string());
}

// Each error has to name the path at fault, so the full texts are compared.
TEST(CheckTargets, FailuresNameTheirPaths) {
  TempDir tmp;
  tmp.write("ws/velmar.toml", "");
  // Both manifests lie below the common root, so the two files resolve to different projects
  // although one root holds them both.
  tmp.write("ws/one/.project.json", "{}");
  tmp.write("ws/two/.project.json", "{}");
  const fs::path a = tmp.write("ws/one/a.sysml");
  const fs::path b = tmp.write("ws/two/b.sysml");
  const fs::path elsewhere = tmp.mkdir("elsewhere");
  const std::string env = "unresolved_library_environment: ";
  EXPECT_EQ(resolve_error({}), env + "No target path was provided.");
  // A relative path is reported as it was given, not made absolute.
  EXPECT_EQ(resolve_error({"missing/x.sysml"}), env + "Path does not exist: missing/x.sysml");
  EXPECT_EQ(resolve_error({a}, tmp.path() / "nowhere"),
            env + "Path does not exist: " + (tmp.path() / "nowhere").string());
  // Target and root both exist here, so the check reaches the question of whether one lies inside
  // the other.
  EXPECT_EQ(resolve_error({a}, elsewhere),
            env + "Target " + a.string() + " is outside workspace root " + elsewhere.string() + ".");
  // The two projects are named in the order of their targets.
  EXPECT_EQ(resolve_error({a, b}, tmp.path() / "ws"),
            env + "Targets belong to different SysML projects: " + (tmp.path() / "ws/one").string() + " and " +
                (tmp.path() / "ws/two").string() + ".");
}

// A folder is walked with its subfolders, and the extension is matched without regard to case, as
// "B.KerML" shows. The text file is skipped silently inside a folder, but a request that yields no
// model file at all is an error.
TEST(CheckTargets, SourceFilesAreCollectedOnceAndOtherFilesPassedOver) {
  TempDir tmp;
  const fs::path a = tmp.write("m/a.sysml");
  tmp.write("m/sub/B.KerML");
  tmp.write("m/notes.txt");
  // The same file is reached three ways: through its folder, by its own path, and by a spelling
  // with "./". It must be listed once.
  auto collected = collect_target_source_paths(std::vector<fs::path>{tmp.path() / "m", a, tmp.path() / "m/./a.sysml"});
  ASSERT_TRUE(collected);
  EXPECT_EQ(*collected, (std::vector<fs::path>{a, tmp.path() / "m/sub/B.KerML"}));
  auto none = collect_target_source_paths(std::vector<fs::path>{tmp.path() / "m/notes.txt"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), sysml_source::SourceError::Kind::NoModelFiles);
  EXPECT_EQ(none.error().to_string(), "No .sysml or .kerml files were found under the requested path.");
}

// Paths are compared by components: doubled and trailing slashes and "." make no difference, while
// letter case, a missing leading slash and ".." do.
TEST(PathEquality, OnlySlashSeparatesComponents) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/lib/a", "/lib/a", true},   {"/lib//a", "/lib/a", true},  {"/lib/a/", "/lib/a", true},
      {"/lib/./a", "/lib/a", true}, {"/lib\\a", "/lib/a", false},  // a backslash is part of the name
      {"/Lib/a", "/lib/a", false},  {"lib/a", "/lib/a", false},   {"/lib/../a", "/a", false},  // not resolved lexically
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // The match stands second in the list, so paths_contain must look past the first entry, and it
    // must follow the same equality as same_path.
    const std::vector<fs::path> list = {"/other", c.b};
    EXPECT_EQ(paths_contain(list, c.a), c.equal) << c.a;
  }
}

// Being outside the roots matters only for library kinds. A workspace document at the same outside
// path is kept.
TEST(LibraryDocuments, OnlyLibraryKindsOutsideTheRootsAreDropped) {
  TempDir tmp;
  const fs::path inside = tmp.write("lib/pkg/a.sysml");
  const fs::path outside = tmp.write("other/b.sysml");
  // The root is spelled with a trailing "./" to show that such a form still contains the files
  // below it.
  const std::vector<fs::path> roots = {tmp.path() / "lib/./"};
  // The text is the same for each document, so path and kind alone can decide the outcome.
  const auto doc = [](const fs::path& path, sysml_source::SourceKind kind) {
    return sysml_source::new_source_document(*sysml_source::Url::from_file_path(path), "package P;", kind);
  };
  EXPECT_TRUE(library_document_within_roots(roots, doc(inside, sysml_source::SourceKind::Library)));
  EXPECT_FALSE(library_document_within_roots(roots, doc(outside, sysml_source::SourceKind::StandardLibrary)));
  EXPECT_TRUE(library_document_within_roots(roots, doc(outside, sysml_source::SourceKind::Workspace)));
  // A web address is no file path and so lies under no root; as a library document it is dropped.
  const sysml_source::SourceDocument remote = sysml_source::new_source_document(
      *sysml_source::Url::try_parse("https://x/a.sysml"), "", sysml_source::SourceKind::Library);
  EXPECT_FALSE(library_document_within_roots(roots, remote));
}

}  // namespace
}  // namespace velmar::workspace_engine
