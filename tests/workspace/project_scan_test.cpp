#include "velmar/workspace/project_scan.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using velmar::testing::IsolatedHome;
using velmar::testing::TempDir;

class ProjectScanTest : public ::testing::Test {
 protected:
  fs::path project(const std::string& relative) {
    tmp_.write(relative + "/.project.json", "{}");
    return tmp_.path() / relative;
  }
  std::vector<fs::path> scan(std::vector<fs::path> roots) { return scan_project_directories(roots); }

  IsolatedHome home_;
  TempDir tmp_;
};

TEST_F(ProjectScanTest, FindsProjectsOutsideSysandEnvironments) {
  EXPECT_TRUE(scan({}).empty());
  const fs::path ws = tmp_.mkdir("ws");
  tmp_.write("ws/.project.json", "{}");
  const fs::path a = project("ws/a");
  const fs::path hidden = project("ws/.hidden/h");
  const fs::path upper = project("ws/.Sysand/u");  // only the exact name is pruned
  project("ws/.sysand/pkg");
  project("ws/deep/.sysand/x/y");
  tmp_.mkdir("ws/fake/.project.json");  // a folder is not a manifest
  tmp_.write(".gitignore", "ignored/\n");
  project("ws/ignored/p");
  fs::create_directory_symlink(a, ws / "link");
  EXPECT_EQ(scan({ws}), (std::vector<fs::path>{ws, upper, hidden, a}));
}

TEST_F(ProjectScanTest, ConfiguredSysandDirectories) {
  const fs::path ws = tmp_.mkdir("ws");
  tmp_.write("ws/velmar.toml", "sysand-dir = \"env\"");
  project("ws/env/pkg");
  project("ws/.sysand/pkg");
  const fs::path nested = project("ws/nested");
  tmp_.write("ws/nested/velmar.toml", "sysand-dir = \"deps\"");
  project("ws/nested/deps/lib");  // found by the walk, dropped afterwards
  const fs::path self = project("ws/self");
  tmp_.write("ws/self/velmar.toml", "sysand-dir = \".\"");
  project("ws/self/child");
  const fs::path broken = project("ws/broken");
  tmp_.write("ws/broken/velmar.toml", "include = 3");
  EXPECT_EQ(scan({ws}), (std::vector<fs::path>{broken, nested}));
}

TEST_F(ProjectScanTest, OverlappingRootsReportEachProjectOnce) {
  const fs::path a = project("ws/a");
  const fs::path b = project("ws/sub/b");
  const auto expected = std::vector<fs::path>{a, b};
  EXPECT_EQ(scan({tmp_.path() / "ws" / "sub", tmp_.path() / "ws", tmp_.path() / "missing"}), expected);
  EXPECT_EQ(scan({tmp_.path() / "ws", tmp_.path() / "ws" / "sub"}), expected);
  // A root named .sysand that holds a manifest is reported: the root is never filtered.
  const fs::path env_root = project("env/.sysand");
  EXPECT_EQ(scan({env_root}), std::vector<fs::path>{env_root});
}


// Through a link to the workspace, the configured environment is still
// recognised and the projects come back under their canonical paths.
TEST_F(ProjectScanTest, SysandDirectoryOfARootReachedThroughALink) {
  const fs::path ws = tmp_.mkdir("ws");
  tmp_.write("ws/velmar.toml", "sysand-dir = \"env\"");
  project("ws/env/pkg");
  const fs::path a = project("ws/a");
  fs::create_directory_symlink(ws, tmp_.path() / "link");
  EXPECT_EQ(scan({tmp_.path() / "link"}), (std::vector<fs::path>{fs::canonical(a)}));
}

}  // namespace
}  // namespace velmar::workspace
