// Real editor clients against `velmar lsp`: the Node client library of the
// editor protocol and headless Neovim, both installed by scripts/setup. A
// test skips, saying why, when its client is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path client_cache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const fs::path base = xdg != nullptr && *xdg != '\0' ? fs::path(xdg) : fs::path(std::getenv("HOME")) / ".cache";
  return base / "velmar-build" / "lsp-client" / "node_modules";
}

const fs::path clients_dir = fs::path(VELMAR_SOURCE_DIR) / "tests/server/clients";

// Runs a Node client script with the protocol packages; it prints "ok".
void expect_node_script_ok(const std::string& script, const std::string& arguments) {
  const fs::path modules = client_cache();
  if (!on_path("node")) GTEST_SKIP() << "node is not installed (scripts/setup installs it)";
  for (const char* package : {"vscode-languageserver-protocol", "vscode-languageserver-textdocument"}) {
    if (!fs::exists(modules / package)) {
      GTEST_SKIP() << package << " is not installed in " << modules << " (scripts/setup installs it)";
    }
  }
  ::velmar::testing::TempDir dir;
  const fs::path output = dir.path() / "node.out";
  const std::string command = "NODE_PATH=" + quoted(modules.string()) + " node " +
                              quoted((clients_dir / script).string()) + " " + quoted(VELMAR_BINARY) + " " +
                              quoted(dir.path().string()) + arguments + " >" + quoted(output.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(output);
  EXPECT_EQ(file_text(output), "ok\n");
}

TEST(LspClients, NodeClientInitializesReadsStatusAndExits) { expect_node_script_ok("node_client.js", ""); }

// Every custom method before initialize, in use and after shutdown, with
// params absent, null, an object and an array: exact codes and messages,
// no `data`, one answer per id.
TEST(LspClients, NodeClientCustomRequestsAnswerOnce) { expect_node_script_ok("node_custom_client.js", ""); }

bool all_release_sweep() {
  const char* all = std::getenv("VELMAR_ALL_RELEASE_FOLDERS");
  return all != nullptr && *all != '\0';
}

// Every example folder when VELMAR_ALL_RELEASE_FOLDERS is set, else two: one
// of a single document, and one whose other document the session freezes
// as a project layer while the first is typed in (checked builds compare
// every build on the layer with the full one).
std::vector<std::string> edited_folders() {
  const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  const char* all = std::getenv("VELMAR_ALL_RELEASE_FOLDERS");
  std::vector<std::string> folders;
  if (all != nullptr && *all != '\0') {
    for (const auto& entry : fs::directory_iterator(examples)) {
      if (entry.is_directory()) folders.push_back(entry.path().string());
    }
    std::sort(folders.begin(), folders.end());
  } else {
    for (const char* name : {"Comment Examples", "Camera Example"}) {
      folders.push_back((examples / name).string());
    }
  }
  return folders;
}

TEST(LspClients, NodeClientLosesNoEdit) {
  std::string arguments = all_release_sweep() ? " 1000" : " 500";
  for (const std::string& folder : edited_folders()) arguments += " " + quoted(folder);
  expect_node_script_ok("node_edit_client.js", arguments);
}

// A model file of the release's examples: the largest of `folder` (a
// folder's main model), or the one named `name` anywhere below them.
fs::path largest_model_file(const fs::path& folder) {
  fs::path largest;
  std::uintmax_t size = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".sysml" || entry.file_size() <= size) continue;
    size = entry.file_size();
    largest = entry.path();
  }
  return largest;
}
fs::path example_file_named(const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples")) {
    if (entry.path().filename() == name) return entry.path();
  }
  return {};
}

// A file of one package whose root imports nothing, in a folder of its
// own under `scratch`: the release's Interaction Sequencing Examples, each
// a package, joined in path order inside `package Sequences`. Its
// keystrokes stand on layers of that package's members.
fs::path sequences_in_one_package(const fs::path& scratch) {
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Interaction Sequencing Examples";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".sysml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text = "package Sequences {\n";
  for (const fs::path& file : files) {
    text += file_text(file);
    if (text.back() != '\n') text += '\n';
  }
  text += "}\n";
  const fs::path made = scratch / "one-package";
  fs::create_directories(made);
  std::ofstream(made / "Sequences.sysml", std::ios::binary) << text;
  return made / "Sequences.sysml";
}

// The same file with syntax errors in the first and last thirds, as typing
// leaves them (every eighth semicolon there taken away, every fifth `part`
// misspelt), its braces kept: still one package, whose members the errors
// lie in.
fs::path sequences_with_syntax_errors(const fs::path& scratch) {
  std::string text = file_text(sequences_in_one_package(scratch));
  const std::size_t third = text.size() / 3;
  const auto outside_middle = [&](std::size_t at) { return at < third || at >= 2 * third; };
  std::vector<std::size_t> semicolons;
  for (std::size_t at = text.find(';'), k = 0; at != std::string::npos; at = text.find(';', at + 1)) {
    if (outside_middle(at) && k++ % 8 == 0) semicolons.push_back(at);
  }
  std::vector<std::size_t> parts;
  for (std::size_t at = text.find(" part "), k = 0; at != std::string::npos; at = text.find(" part ", at + 1)) {
    if (outside_middle(at) && k++ % 5 == 0) parts.push_back(at + 2);
  }
  std::vector<std::size_t> erased;
  std::merge(semicolons.begin(), semicolons.end(), parts.begin(), parts.end(), std::back_inserter(erased));
  for (auto at = erased.rbegin(); at != erased.rend(); ++at) text.erase(*at, 1);
  const fs::path made = scratch / "one-package-broken";
  fs::create_directories(made);
  std::ofstream(made / "Sequences.sysml", std::ios::binary) << text;
  return made / "Sequences.sysml";
}

// Keystrokes awaited one by one in files of one package (the Vehicle
// Example's largest file, a small file of a release folder, a file of one
// package around six whose root imports nothing, and that file with syntax
// errors in its first and last thirds): letters typed into
// declared names, imported names and specialisations' targets and taken
// away, members typed into bodies; the lists at sampled versions and at
// the last equal `velmar check` of those texts (checked builds compare
// every incremental build with a full one meanwhile).
TEST(LspClients, NodeClientTypesIntoFilesOfOnePackage) {
  std::string arguments = all_release_sweep() ? " 200 25" : " 40 20";
  const fs::path vehicle = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  ::velmar::testing::TempDir scratch;
  for (const fs::path& file : {largest_model_file(vehicle), example_file_named("HSUVDynamics.sysml"),
                               sequences_in_one_package(scratch.path()), sequences_with_syntax_errors(scratch.path())}) {
    ASSERT_FALSE(file.empty());
    arguments += " " + quoted(file.parent_path().string()) + " " + quoted(file.filename().string());
  }
  expect_node_script_ok("node_typing_client.js", arguments);
}

TEST(LspClients, NodeClientBadInputLosesNothing) {
  expect_node_script_ok("node_bad_input_client.js", "");
}

TEST(LspClients, NodeClientFollowsTheDisk) {
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  expect_node_script_ok("node_watched_files_client.js", " " + quoted(folder.string()));
}

// The diagram fixture views with the standard library (what the diagram
// command prints), then the C generator over the Vehicle Example (what the
// generate command installs) and a cancelled generation.
void expect_diagram_client_ok(const std::string& part) {
  const fs::path generators = fs::path(VELMAR_BINARY_DIR) / "tests/generator_runtime/fixtures";
  if (!fs::exists(generators / "query_walker.wasm") || !fs::exists(generators / "loop_generate.wasm")) {
    GTEST_SKIP() << "the generator fixtures were not built";
  }
  expect_node_script_ok("node_diagram_client.js",
                        " " + quoted(VELMAR_SYSML_RELEASE_DIR) + " " +
                            quoted((fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures").string()) + " " +
                            quoted(generators.string()) + " " + part);
}

TEST(LspClients, NodeClientDiagramViewsAndPresentations) { expect_diagram_client_ok("diagrams"); }
TEST(LspClients, NodeClientGeneratesAndCancels) { expect_diagram_client_ok("generate"); }

// A small example folder: every section starts a server of its own.
TEST(LspClients, NodeClientFollowsRequestsSettingsAndProjects) {
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Camera Example";
  expect_node_script_ok("node_workspace_client.js", " " + quoted(folder.string()));
}

// Tokens, folding, symbols and formatting of a document with accented and
// astral names, then random edits against a fresh server on the final text.
TEST(LspClients, NodeClientSyntaxFeaturesInUtf16) {
  expect_node_script_ok("node_syntax_client.js", all_release_sweep() ? " 500" : " 200");
}

// Hover texts and completion edits applied to the client's mirror, on a
// small workspace.
TEST(LspClients, NodeClientHoversAndCompletes) { expect_node_script_ok("node_hover_client.js", ""); }

// Definition, references, highlights and rename on a small workspace, then
// the round trip of every declared name's references on release folders
// with the standard library (one folder, or every one in the full sweep).
TEST(LspClients, NodeClientNavigatesAndRenames) {
  const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  std::string arguments;
  if (all_release_sweep()) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(examples)) {
      if (entry.is_directory()) folders.push_back(entry.path().string());
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) arguments += " " + quoted(folder);
  } else {
    arguments = " " + quoted((examples / "Vehicle Example").string());
  }
  expect_node_script_ok("node_navigation_client.js", arguments);
}

// Code actions: the fix-all and the quick fixes on a small workspace, then
// seeded faults on release files with the standard library: each import
// removed in turn, the preferred import fix of each new unresolved name
// takes its finding away and leaves every other reference as it was.
TEST(LspClients, NodeClientCodeActionsRepairRemovedImports) {
  const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  std::string arguments;
  std::vector<std::string> files = {"Simple Tests/AliasTest.sysml", "Simple Tests/ImportTest.sysml"};
  // The full sweep adds a file whose imports bring a whole model's definitions.
  if (all_release_sweep()) files.push_back("Vehicle Example/VehicleUsages.sysml");
  for (const std::string& file : files) arguments += " " + quoted((examples / file).string());
  expect_node_script_ok("node_code_action_client.js", arguments);
}

TEST(LspClients, HeadlessNeovimInitializesReadsStatusAndExits) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  const fs::path result = dir.path() / "nvim.result";
  const fs::path log = dir.path() / "nvim.log";
  const std::string command = "cd " + quoted(dir.path().string()) + " && HOME=" + quoted(dir.path().string()) +
                              " XDG_STATE_HOME=" + quoted((dir.path() / "state").string()) +
                              " XDG_CACHE_HOME=" + quoted((dir.path() / "cache").string()) +
                              " VELMAR_CONFIG_DIR=" + quoted((dir.path() / "config").string()) +
                              " VELMAR_DATA_DIR=" + quoted((dir.path() / "data").string()) +
                              " VELMAR_BIN=" + quoted(VELMAR_BINARY) + " VELMAR_RESULT=" + quoted(result.string()) +
                              " timeout 60 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / "nvim_client.lua").string()) + " >" + quoted(log.string()) +
                              " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  EXPECT_EQ(file_text(result), "ok") << file_text(log);
}

// The environment of a headless Neovim run and of its check: every folder
// of the editor and of velmar inside `dir`.
std::string editor_environment(const fs::path& dir) {
  return "HOME=" + quoted(dir.string()) + " XDG_STATE_HOME=" + quoted((dir / "state").string()) +
         " XDG_CACHE_HOME=" + quoted((dir / "cache").string()) + " VELMAR_CONFIG_DIR=" +
         quoted((dir / "config").string()) + " VELMAR_DATA_DIR=" + quoted((dir / "data").string());
}

// Runs a Neovim client script with `variables` and reads the JSON it
// recorded; the failure text of the script fails the test.
nlohmann::json run_nvim_script(const fs::path& dir, const std::string& script, const std::string& variables) {
  const fs::path result = dir / "nvim.result";
  const fs::path log = dir / "nvim.log";
  const std::string command = "cd " + quoted(dir.string()) + " && " + editor_environment(dir) + " VELMAR_BIN=" +
                              quoted(VELMAR_BINARY) + " " + variables + " VELMAR_RESULT=" + quoted(result.string()) +
                              " timeout 300 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / script).string()) + " >" + quoted(log.string()) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  const std::string recorded = file_text(result);
  EXPECT_FALSE(recorded.starts_with("failure")) << recorded;
  if (status != 0 || recorded.starts_with("failure")) return nlohmann::json();
  return nlohmann::json::parse(recorded);
}

// `velmar check <folder> --workspace-root <folder> --format json`.
nlohmann::json check_report(const fs::path& dir, const fs::path& folder) {
  const fs::path report = dir / "check.json";
  const std::string command = editor_environment(dir) + " " + quoted(VELMAR_BINARY) + " check " +
                              quoted(folder.string()) + " --workspace-root " + quoted(folder.string()) +
                              " --format json >" + quoted(report.string()) + " 2>/dev/null";
  (void)std::system(command.c_str());
  return nlohmann::json::parse(file_text(report));
}

// Neovim's JSON writes an empty list as an empty object.
void expect_same_list(const nlohmann::json& mine, const nlohmann::json& checked, const std::string& uri) {
  if (checked.empty()) {
    EXPECT_TRUE(mine.empty()) << uri << ": " << mine.dump();
  } else {
    EXPECT_EQ(mine, checked) << uri;
  }
}

// The list Neovim recorded for its file equals `velmar check`'s of `folder`.
void expect_recorded_list_is_checks(const fs::path& dir, const fs::path& folder, const nlohmann::json& recorded) {
  bool found = false;
  const nlohmann::json report = check_report(dir, folder);
  for (const nlohmann::json& document : report["documents"]) {
    if (document["uri"] != recorded["uri"]) continue;
    found = true;
    expect_same_list(recorded["diagnostics"], document["diagnostics"], document["uri"]);
  }
  EXPECT_TRUE(found) << recorded["uri"];
}

// Each folder opened whole in Neovim: every file gets, at its version, the
// list `velmar check` reports for it, after the index was announced.
TEST(LspClients, HeadlessNeovimShowsWhatCheckReports) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  const fs::path release = VELMAR_SYSML_RELEASE_DIR;
  std::vector<fs::path> folders = {release / "sysml/src/examples/Vehicle Example"};
  const char* all = std::getenv("VELMAR_ALL_RELEASE_FOLDERS");
  if (all != nullptr && *all != '\0') {
    folders.clear();
    for (const char* parent : {"sysml/src/examples", "sysml/src/training"}) {
      for (const auto& entry : fs::directory_iterator(release / parent)) {
        if (entry.is_directory()) folders.push_back(entry.path());
      }
    }
    std::sort(folders.begin(), folders.end());
  }
  ::velmar::testing::TempDir dir;
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    const nlohmann::json recorded =
        run_nvim_script(dir.path(), "nvim_docs_client.lua", "VELMAR_ROOT=" + quoted(folder.string()));
    ASSERT_FALSE(recorded.is_null());
    const nlohmann::json report = check_report(dir.path(), folder);
    std::size_t compared = 0;
    for (const nlohmann::json& document : report["documents"]) {
      const std::string uri = document["uri"];
      ASSERT_TRUE(recorded["documents"].contains(uri)) << uri;
      expect_same_list(recorded["documents"][uri], document["diagnostics"], uri);
      ++compared;
    }
    EXPECT_EQ(compared, recorded["documents"].size());
    // The index is announced before the first lists, and the publication change follows them.
    std::vector<std::string> events = recorded["events"];
    const auto first = [&](std::string_view name) {
      return std::find(events.begin(), events.end(), name) - events.begin();
    };
    EXPECT_LT(first("semanticIndexReady"), first("publishDiagnostics"));
    EXPECT_LT(first("analysisStatusChanged"), first("publishDiagnostics"));
    EXPECT_LT(first("publishDiagnostics"), first("publicationChanged"));
  }
}

// Tokens, folding, symbols and formatting through Neovim's client: a CRLF
// file with accented and astral names in UTF-16 columns, then 500 random
// buffer edits against a second server opened on the final text.
TEST(LspClients, HeadlessNeovimSyntaxFeaturesInUtf16) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  const fs::path result = dir.path() / "nvim.result";
  const fs::path log = dir.path() / "nvim.log";
  const std::string command = "cd " + quoted(dir.path().string()) + " && " + editor_environment(dir.path()) +
                              " VELMAR_BIN=" + quoted(VELMAR_BINARY) + " VELMAR_ROOT=" + quoted(dir.path().string()) +
                              " VELMAR_EDITS=500 VELMAR_RESULT=" + quoted(result.string()) +
                              " timeout 120 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / "nvim_syntax_client.lua").string()) + " >" +
                              quoted(log.string()) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  EXPECT_EQ(file_text(result), "ok") << file_text(log);
}

// Format on save in Neovim: an edit of a 1,581-line release file and the
// formatting request right after it, 20 times: each answers with the edits
// of the newest text (it waits for that text's parse instead of refusing),
// and the buffer they leave formats to itself.
TEST(LspClients, HeadlessNeovimFormatsOnSave) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  // The Vehicle Example's largest file, found by the end of its name.
  fs::path file;
  for (const auto& entry :
       fs::directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example")) {
    if (entry.path().filename().string().ends_with("SimpleVehicleModel.sysml")) file = entry.path();
  }
  ASSERT_FALSE(file.empty());
  const fs::path result = dir.path() / "nvim.result";
  const fs::path log = dir.path() / "nvim.log";
  const std::string command = "cd " + quoted(dir.path().string()) + " && " + editor_environment(dir.path()) +
                              " VELMAR_BIN=" + quoted(VELMAR_BINARY) + " VELMAR_ROOT=" + quoted(dir.path().string()) +
                              " VELMAR_FILE=" + quoted(file.string()) + " VELMAR_ROUNDS=20 VELMAR_RESULT=" +
                              quoted(result.string()) + " timeout 240 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / "nvim_format_client.lua").string()) + " >" +
                              quoted(log.string()) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  EXPECT_EQ(file_text(result), "ok") << file_text(log);
}

// Definitions through Neovim's client on Vehicle Example with the standard
// library: every reference of each declared name leads back to it.
// A quick fix through Neovim's client, which announces no documentChanges:
// the import edit applied with vim.lsp.util.apply_workspace_edit leaves the
// buffer clean.
TEST(LspClients, HeadlessNeovimAppliesAnImportFix) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  const fs::path result = dir.path() / "nvim.result";
  const fs::path log = dir.path() / "nvim.log";
  const std::string command = "cd " + quoted(dir.path().string()) + " && " + editor_environment(dir.path()) +
                              " VELMAR_BIN=" + quoted(VELMAR_BINARY) + " VELMAR_ROOT=" + quoted(root.string()) +
                              " VELMAR_RESULT=" + quoted(result.string()) +
                              " timeout 120 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / "nvim_code_action_client.lua").string()) + " >" +
                              quoted(log.string()) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  EXPECT_EQ(file_text(result), "ok") << file_text(log);
}

TEST(LspClients, HeadlessNeovimDefinitionsRoundTrip) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  // Neovim names files by the path it is given: a canonical one, as the server's.
  const fs::path folder = fs::canonical(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example");
  const fs::path result = dir.path() / "nvim.result";
  const fs::path log = dir.path() / "nvim.log";
  const std::string command = "cd " + quoted(dir.path().string()) + " && " + editor_environment(dir.path()) +
                              " VELMAR_BIN=" + quoted(VELMAR_BINARY) + " VELMAR_ROOT=" + quoted(folder.string()) +
                              " VELMAR_RESULT=" + quoted(result.string()) +
                              " timeout 300 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / "nvim_navigation_client.lua").string()) + " >" +
                              quoted(log.string()) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  EXPECT_TRUE(file_text(result).starts_with("ok ")) << file_text(result) << file_text(log);
}

// Hover in Neovim shows the texts the Node client gets.
TEST(LspClients, HeadlessNeovimHovers) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "w";
  fs::create_directories(root);
  std::ofstream(root / "a.sysml")
      << "package P {\n  part def Car;\n  part c : Car;\n  part d : Missing;\n  attribute m = 1 [kg];\n}\n";
  std::ofstream(root / "b.sysml") << "package A { part def T; }\npackage B { part def T; }\n"
                                     "package C { private import A::*; private import B::*; part x : T; }\n";
  const nlohmann::json recorded =
      run_nvim_script(dir.path(), "nvim_hover_client.lua", "VELMAR_ROOT=" + quoted(root.string()));
  ASSERT_FALSE(recorded.is_null());
  const std::string a = "file://" + (root / "a.sysml").string();
  const std::string b = "file://" + (root / "b.sysml").string();
  EXPECT_EQ(recorded["resolved"], "**Type of** [`P::c`](" + a + "#L3)\n\n`part def` **[Car](" + a + "#L2)**\n\n`P::Car`");
  EXPECT_EQ(recorded["unresolved"],
            "**Unresolved type reference** `Missing`\n\nVelmar could not resolve this name in the current scope and "
            "admitted imports.");
  EXPECT_EQ(recorded["ambiguous"],
            "**Ambiguous type reference** `T`\n\nCandidates:\n- [`A::T`](" + b + "#L1)\n- [`B::T`](" + b + "#L2)");
  EXPECT_EQ(recorded["unit"], "**Unit literal** `[kg]`\nNo measurement catalog is admitted to this workspace, so unit "
                             "symbols cannot be resolved.");
  EXPECT_TRUE(recorded["keyword"].get<std::string>().starts_with("**part**\n\nPart definition or usage."))
      << recorded["keyword"];
  EXPECT_TRUE(recorded["nothing"].is_null());
}

// Random edits in Neovim (250, or 500 in the full sweep), on one and on two
// runtime workers: the list at the last version is check's of the written
// buffer.
TEST(LspClients, HeadlessNeovimEditsLoseNothing) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  const fs::path source = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Camera Example";
  for (const char* workers : {"1", "2"}) {
    SCOPED_TRACE(std::string("workers ") + workers);
    ::velmar::testing::TempDir dir;
    const fs::path copy = dir.path() / "copy";
    fs::copy(source, copy, fs::copy_options::recursive);
    const fs::path file = copy / "Camera.sysml";
    const nlohmann::json recorded =
        run_nvim_script(dir.path(), "nvim_edit_client.lua",
                        std::string("VELMAR_RUNTIME_WORKERS=") + workers + " VELMAR_ROOT=" + quoted(copy.string()) +
                            " VELMAR_FILE=" + quoted(file.string()) +
                            (all_release_sweep() ? " VELMAR_EDITS=500" : " VELMAR_EDITS=250"));
    ASSERT_FALSE(recorded.is_null());
    expect_recorded_list_is_checks(dir.path(), copy, recorded);
  }
}


// Keystrokes in Neovim as a user types them into a file of one package
// (and into one with syntax errors in its first and last thirds), each
// list awaited: letters typed into declared names, imported names and
// specialisations' targets (most taken away again) and members typed into
// bodies; the list at the last version is check's of the written buffer.
TEST(LspClients, HeadlessNeovimTypesIntoAFileOfOnePackage) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir scratch;
  for (const fs::path& model : {example_file_named("HSUVDynamics.sysml"), sequences_in_one_package(scratch.path()),
                                sequences_with_syntax_errors(scratch.path())}) {
    ASSERT_FALSE(model.empty());
    SCOPED_TRACE(model.filename().string());
    ::velmar::testing::TempDir dir;
    const fs::path copy = dir.path() / "copy";
    fs::copy(model.parent_path(), copy, fs::copy_options::recursive);
    const fs::path file = copy / model.filename();
    const nlohmann::json recorded =
        run_nvim_script(dir.path(), "nvim_edit_client.lua",
                        "VELMAR_TYPING=1 VELMAR_ROOT=" + quoted(copy.string()) + " VELMAR_FILE=" +
                            quoted(file.string()) + (all_release_sweep() ? " VELMAR_EDITS=300" : " VELMAR_EDITS=60"));
    ASSERT_FALSE(recorded.is_null());
    expect_recorded_list_is_checks(dir.path(), copy, recorded);
  }
}

}  // namespace
}  // namespace velmar::test
