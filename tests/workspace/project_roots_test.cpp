#include "velmar/workspace/project_roots.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

TEST(ProjectRoots, InferWorkspaceRoot) {
  TempDir tmp;
  // A project marker next to the target wins over a velmar.toml above it.
  tmp.write("outer/velmar.toml", "");
  tmp.write("outer/proj/.project.json", "{}");
  const auto target = tmp.write("outer/proj/models/a.sysml");
  EXPECT_EQ(infer_workspace_root(target), tmp.path() / "outer" / "proj");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "outer" / "other" / "missing.sysml"), tmp.path() / "outer");

  // .git (directory or file) and sysand-lock.toml end the search.
  tmp.mkdir("repo/.git");
  tmp.write("repo/sub/a.sysml");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "repo" / "sub" / "a.sysml"), std::nullopt);
  tmp.write("worktree/.git", "gitdir: /elsewhere\n");
  tmp.write("worktree/a.sysml");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "worktree" / "a.sysml"), std::nullopt);
  tmp.write("locked/sysand-lock.toml", "");
  tmp.write("locked/x/a.sysml");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "locked" / "x"), std::nullopt);

  // Project markers are tested before the stop markers.
  tmp.mkdir("both/.git");
  tmp.write("both/velmar.toml", "");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "both"), tmp.path() / "both");

  // A folder named .project.json is no marker; a folder named .git is one.
  tmp.mkdir("fake/.project.json");
  tmp.write("fake/velmar.toml", "");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "fake"), tmp.path() / "fake");  // through velmar.toml
  tmp.mkdir("fake2/inner/.project.json");
  tmp.mkdir("fake2/.git");
  EXPECT_EQ(infer_workspace_root(tmp.path() / "fake2" / "inner"), std::nullopt);
}

TEST(ProjectRoots, FindEnclosingProjectRoot) {
  TempDir tmp;
  const fs::path ws = tmp.mkdir("ws");
  const auto file = tmp.write("ws/a/b/c.sysml");
  // No manifest between start and boundary: the boundary without manifest.
  auto none = find_enclosing_project_root(file, ws);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->root, ws);
  EXPECT_FALSE(none->manifest);
  // A manifest in the boundary itself.
  tmp.write("ws/.project.json", "{}");
  auto at_boundary = find_enclosing_project_root(file, ws);
  ASSERT_TRUE(at_boundary);
  EXPECT_EQ(at_boundary->root, ws);
  EXPECT_EQ(at_boundary->manifest, ws / ".project.json");
  // The nearest manifest wins.
  tmp.write("ws/a/.project.json", "{}");
  EXPECT_EQ(find_enclosing_project_root(file, ws)->root, ws / "a");
  // A start outside the boundary gives nothing.
  const auto outside = tmp.write("elsewhere/x.sysml");
  EXPECT_FALSE(find_enclosing_project_root(outside, ws));
  EXPECT_FALSE(find_enclosing_project_root(tmp.path() / "wsx", ws));
}

TEST(ProjectRoots, WorkspaceAdmitsPath) {
  TempDir tmp;
  const fs::path ws = tmp.mkdir("ws");
  tmp.write("ws/velmar.toml", "exclude = [\"skip/**\"]");
  tmp.write("ws/.project.json", "{}");
  // A nested project that admits everything, inside the root's .sysand.
  tmp.write("ws/.sysand/pkg/.project.json", "{}");
  const auto in_env = tmp.write("ws/.sysand/pkg/a.sysml");
  const auto normal = tmp.write("ws/m/a.sysml");
  const auto skipped = tmp.write("ws/skip/a.sysml");
  const auto outside = tmp.write("other/a.sysml");

  EXPECT_TRUE(*workspace_admits_path(normal, ws));
  EXPECT_FALSE(*workspace_admits_path(skipped, ws));
  EXPECT_FALSE(*workspace_admits_path(in_env, ws));
  EXPECT_FALSE(*workspace_admits_path(outside, ws));

  // A malformed configuration of the enclosing project is an error.
  tmp.write("ws/.sysand/pkg/velmar.toml", "include = 3");
  auto error = workspace_admits_path(in_env, ws);
  ASSERT_FALSE(error);
  EXPECT_NE(error.error().to_string().find("Invalid source configuration"), std::string::npos);
}

}  // namespace
}  // namespace velmar::workspace
