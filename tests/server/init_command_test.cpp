// `velmar init`: the starter workspace as a process (files, manifest, the
// printed line, the validation), and the writer in process where a file
// must appear at the last moment.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "command_fixture.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/server/starter_workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;
using velmar::server::derive_project_name;
using velmar::server::scaffold_starter_workspace;
using velmar::server::starter_templates;
using velmar::test::file_bytes;
using velmar::test::regular_files;
using velmar::test::ProcessResult;
using velmar::testing::TempDir;

// The directory as a user types it: relative to the current directory.
std::string typed(const fs::path& absolute) { return fs::relative(absolute, fs::current_path()).string(); }

TEST(StarterWorkspace, TemplatesAreTheFixedCrlfTexts) {
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"README.md", 484},
      {"model/definitions/system.sysml", 156},
      {"model/configurations/baseline.sysml", 221},
      {"model/library/domain_types.sysml", 172},
      {"model/requirements/system_requirements.sysml", 173},
  };
  ASSERT_EQ(starter_templates().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& file = starter_templates()[i];
    SCOPED_TRACE(file.path);
    EXPECT_EQ(file.path, expected[i].first);
    EXPECT_EQ(file.content.size(), expected[i].second);
    EXPECT_TRUE(file.content.ends_with("}\r\n") || file.content.ends_with("model.\r\n"));
    // Every line feed ends a CRLF; no carriage return stands alone.
    for (std::size_t at = 0; at < file.content.size(); ++at) {
      if (file.content[at] == '\n') {
        EXPECT_TRUE(at > 0 && file.content[at - 1] == '\r') << at;
      } else if (file.content[at] == '\r') {
        EXPECT_TRUE(at + 1 < file.content.size() && file.content[at + 1] == '\n') << at;
      }
    }
  }
  EXPECT_TRUE(starter_templates()[0].content.starts_with("# My SysML v2 Project\r\n\r\nThis starter workspace"));
  EXPECT_NE(starter_templates()[2].content.find("    private import SystemDefinitions::*;\r\n"), std::string::npos);
}

TEST(StarterWorkspace, ProjectNamesComeFromTheLastComponentPerCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Drone Demo", "Drone-Demo"},
      {"__", "__"},
      {"...", "model"},
      {"\xC3\x9C" "berflug", "berflug"},                // Ü: one character, one "-", then trimmed
      {"Flug \xC3\xBC" "ber Land", "Flug--ber-Land"},  // one "-" for the space, one for ü
      {"x\xE6\x97\xA5\xF0\x9F\x9A\x81y", "x--y"},      // a three-byte and a four-byte character
      {"\xE6\x97\xA5\xE6\x9C\xAC", "model"},
      {"\xFF" "abc", "model"},                         // not UTF-8
      {"parent/child/", "child"},
      {"parent/child/.", "child"},
      {"parent/..", "model"},
      {".", "model"},
      {"/", "model"},
      {"-.my.project.-", "my.project"},
      {"con", "con"},  // a device name: the scaffold replaces it, see below
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(derive_project_name(path), name) << path;
}

TEST(StarterWorkspace, ManifestWithoutUsagesHasNameAndVersionOnly) {
  TempDir tmp;
  for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{{"con", "model"}, {"a b", "a-b"}}) {
    auto written = scaffold_starter_workspace(tmp.path() / folder, {});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->files_written, 6u);
    EXPECT_EQ(file_bytes(tmp.path() / folder / ".project.json"),
              "{\n  \"name\": \"" + name + "\",\n  \"version\": \"0.1.0\"\n}\n");
  }
}

// A file that another writer creates after the directory was found empty,
// just before the scaffold would create it, is refused and keeps its bytes.
TEST(StarterWorkspace, AFilePlantedAtTheLastMomentIsNeverOverwritten) {
  struct Case {
    std::string planted;  // relative path
    bool empty_directory;
    std::vector<std::string> kept;  // the files left beside the planted one
  };
  // What the scaffold wrote before it met the planted file is taken back:
  // only the files that were there stay.
  const std::vector<Case> cases = {
      {"README.md", true, {}},
      {"model/library/domain_types.sysml", true, {}},
      {".project.json", true, {}},
      {".project.json", false, {"notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    TempDir tmp;
    const fs::path directory = tmp.path() / "ws";
    if (!c.empty_directory) tmp.write("ws/notes.txt", "mine\n");
    const fs::path planted = directory / c.planted;
    velmar::server::starter_workspace_testing::set_before_create_hook([&](const fs::path& file) {
      if (file == planted) tmp.write("ws/" + c.planted, "someone else's\n");
    });
    auto written = scaffold_starter_workspace(directory, {catalog::ProjectUsage{"urn:x", "1.0.0"}});
    velmar::server::starter_workspace_testing::set_before_create_hook(nullptr);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "cannot initialize " + directory.string() + ": " + planted.string() +
                                   " already exists; existing files are never overwritten");
    std::map<std::string, std::string> files = regular_files(directory);
    EXPECT_EQ(files[c.planted], "someone else's\n");
    files.erase(c.planted);
    std::vector<std::string> kept;
    for (const auto& [path, bytes] : files) kept.push_back(path);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(InitCommand, WritesAStarterWorkspaceThatChecksClean) {
  TempDir tmp(fs::current_path());
  const fs::path directory = tmp.path() / "Drone Demo";
  const ProcessResult created = velmar::test::run_command({"init", typed(directory)});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  EXPECT_EQ(created.out, "Created starter SysML v2 workspace at " + typed(directory) +
                             " (6 files; validation passed).\n");
  EXPECT_EQ(created.err, "");

  std::map<std::string, std::string> files = regular_files(directory);
  ASSERT_EQ(files.size(), 6u);
  for (const auto& file : starter_templates()) EXPECT_EQ(files[std::string(file.path)], file.content) << file.path;
  const std::string manifest = files[".project.json"];
  auto project = catalog::read_project_document(manifest);
  ASSERT_TRUE(project) << manifest;
  EXPECT_EQ(project->name, "Drone-Demo");
  EXPECT_EQ(project->version, "0.1.0");
  EXPECT_EQ(manifest, catalog::write_project_document(*project) + "\n");
  // The usages pin the standard library the command resolved: every one
  // with its version, the Systems Library among them.
  ASSERT_FALSE(project->usage.empty());
  for (const auto& usage : project->usage) EXPECT_TRUE(usage.version_constraint.has_value()) << usage.resource;
  EXPECT_NE(std::find(project->usage.begin(), project->usage.end(),
                      catalog::ProjectUsage{"https://www.omg.org/spec/SysML/20250201/Systems-Library.kpar", "2.0.0"}),
            project->usage.end());

  const ProcessResult checked = velmar::test::run_command({"check", directory.string()});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "Checked 4 document(s): 0 error(s), 0 warning(s), 0 info(s)\n");

  // Again: nothing is written, the workspace is still validated.
  const ProcessResult again = velmar::test::run_command({"init", directory.string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Created starter SysML v2 workspace at " + directory.string() +
                           " (0 files; validation passed).\n");
  EXPECT_EQ(regular_files(directory), files);
}

TEST(InitCommand, AFolderWithFilesGetsTheManifestOnly) {
  TempDir tmp;
  const std::string model = "package Mine {\n  part def Thing;\n}\n";
  tmp.write("mine/model.sysml", model);
  tmp.write("mine/notes.txt", "keep me\n");
  const ProcessResult created = velmar::test::run_command({"init", (tmp.path() / "mine").string()});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  EXPECT_EQ(created.out, "Created starter SysML v2 workspace at " + (tmp.path() / "mine").string() +
                             " (1 files; validation passed).\n");
  std::map<std::string, std::string> files = regular_files(tmp.path() / "mine");
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files["model.sysml"], model);
  EXPECT_EQ(files["notes.txt"], "keep me\n");
  auto project = catalog::read_project_document(files[".project.json"]);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->name, "mine");
}

// A folder of other files only: the manifest, nothing to validate, and the
// command succeeds (it does not write the manifest and then fail).
TEST(InitCommand, AFolderWithoutModelFilesSucceeds) {
  TempDir tmp;
  tmp.write("notes/notes.txt", "keep me\n");
  const fs::path folder = tmp.path() / "notes";
  const ProcessResult created = velmar::test::run_command({"init", folder.string()});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  EXPECT_EQ(created.out, "Created starter SysML v2 workspace at " + folder.string() + " (1 files; validation passed).\n");
  EXPECT_EQ(created.err, "");
  std::map<std::string, std::string> files = regular_files(folder);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files["notes.txt"], "keep me\n");
  EXPECT_TRUE(catalog::read_project_document(files[".project.json"]));
  // Again: nothing written, still a success.
  const ProcessResult again = velmar::test::run_command({"init", folder.string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Created starter SysML v2 workspace at " + folder.string() + " (0 files; validation passed).\n");
  EXPECT_EQ(regular_files(folder), files);
}

TEST(InitCommand, Failures) {
  TempDir tmp;
  const fs::path file = tmp.write("file.txt", "not a folder\n");
  const fs::path broken = tmp.path() / "broken";
  tmp.write("broken/model.sysml", "package Broken {\n  part def A\n}\n");
  const fs::path under_file = file / "ws";

  const ProcessResult on_file = velmar::test::run_command({"init", file.string()});
  EXPECT_EQ(on_file.status, 2);
  EXPECT_EQ(on_file.out, "");
  EXPECT_EQ(on_file.err, "cannot initialize " + file.string() + ": target exists and is not a directory\n");

  const fs::path dangling = tmp.path() / "dangling";
  fs::create_symlink(tmp.path() / "nowhere", dangling);
  const ProcessResult on_link = velmar::test::run_command({"init", dangling.string()});
  EXPECT_EQ(on_link.status, 2);
  EXPECT_EQ(on_link.err, "cannot initialize " + dangling.string() + ": target exists and is not a directory\n");
  EXPECT_FALSE(fs::exists(tmp.path() / "nowhere"));

  const ProcessResult below_file = velmar::test::run_command({"init", under_file.string()});
  EXPECT_EQ(below_file.status, 2);
  EXPECT_EQ(below_file.err, "cannot create " + under_file.string() + ": Not a directory\n");
  EXPECT_EQ(file_bytes(file), "not a folder\n");

  // The folder's models are checked first: the report printed, the command
  // fails and nothing is written.
  const ProcessResult failed = velmar::test::run_command({"init", broken.string()});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.out.find(": error ["), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("Checked 1 document(s): 1 error(s)"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.err, "no starter workspace was created at " + broken.string() +
                            ": its models fail validation with 1 error(s)\n");
  EXPECT_EQ(regular_files(broken).size(), 1u);

  // A file that is no UTF-8: refused, nothing written.
  const fs::path utf16 = tmp.path() / "utf16";
  tmp.write("utf16/model.sysml", std::string("\xff\xfep\0a\0c\0k\0", 10));
  for (const fs::path& folder : {utf16}) {
    const std::map<std::string, std::string> before = regular_files(folder);
    const ProcessResult refused = velmar::test::run_command({"init", folder.string()});
    EXPECT_EQ(refused.status, 2) << folder << refused.out << refused.err;
    EXPECT_EQ(regular_files(folder), before) << folder;
  }
}

}  // namespace
