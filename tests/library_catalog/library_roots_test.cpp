/*
 * Checks how a configuration becomes an ordered list of library roots, with bindings and an
 * identity for their sources. The tests prepare a data directory in a temporary folder, replace
 * the process environment by a lookup of their own, resolve, and look at the chosen source, the
 * roots and the files scanned. Resolving can also install the managed standard library, so some
 * tests resolve several times over one directory and depend on what earlier calls left there. The
 * last test does this from separate processes at once, through a small probe program.
 */
#include "velmar/library_catalog/library_roots.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "catalog_test_support.hpp"
#include "zip_fixture.hpp"

extern char** environ;

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using EnvVars = std::map<std::string, std::string>;

// The map is moved into the returned function, which thus owns it. A variable set to "" is
// returned as an empty string and not as absent; StandardLibraryPrecedence depends on the
// difference.
EnvironmentLookup lookup_in(EnvVars environment) {
  return [environment = std::move(environment)](std::string_view name) -> std::optional<std::string> {
    auto it = environment.find(std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
}

// A configuration over `data` that sees only `environment`.
LibraryRootConfig config_for(const fs::path& data, EnvVars environment = {}) {
  LibraryRootConfig config;
  config.cache_dir = data;
  config.environment = lookup_in(std::move(environment));
  return config;
}

// Compares roots by their last path component, since the part before it differs with each
// temporary folder.
std::vector<std::string> root_names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& path : paths) out.push_back(path.filename().string());
  return out;
}

TEST(LibraryRoots, FirstResolutionInstallsTheBundledLibraryAndTheSecondReusesIt) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  LibraryRootConfig config = config_for(tmp.path());
  config.auto_install_stdlib = true;
  config.auto_install_kpar_libraries = true;
  const auto before = managed_install_testing::extraction_count();
  auto first = resolve_library_roots(config);
  ASSERT_TRUE(first) << first.error();
  // Ten archives count as one extraction: the counter goes up once for the installed version.
  EXPECT_EQ(managed_install_testing::extraction_count(), before + 1);
  EXPECT_EQ(first->standard_library.availability, StandardLibraryAvailability::Available);
  EXPECT_EQ(first->standard_library.source, std::optional<std::string>("bundled"));
  std::vector<std::string> stems;
  // Five characters are the length of ".kpar": "SysML_Systems_Library-2.0.0.kpar" gives
  // "SysML_Systems_Library-2.0.0", the folder name of that root. The names are then sorted, as the
  // roots are.
  for (const auto& project : config.catalog.projects)
    stems.push_back(project.archive.substr(0, project.archive.size() - 5));
  std::sort(stems.begin(), stems.end());
  EXPECT_EQ(root_names(first->roots), stems);
  EXPECT_EQ(first->roots, first->standard_library.roots);
  EXPECT_EQ(first->scanned.files, 94u);
  EXPECT_EQ(first->scanned.kerml_files, 36u);
  ASSERT_EQ(first->bindings.size(), 11u);
  EXPECT_EQ(first->bindings[0].resource, "https://www.omg.org/spec/KerML/20250201/Semantic-Library.kpar");
  EXPECT_EQ(first->bindings[0].roots, (std::vector<fs::path>{first->standard_library.roots[2]}));
  for (const LibraryBinding& binding : first->bindings) {
    EXPECT_EQ(binding.kind, LibraryBindingKind::StandardLibraryConstraint);
  }
  // The domain library is registered but not carried: unresolved, no error.
  ASSERT_EQ(first->kpar_libraries.size(), 1u);
  EXPECT_EQ(first->kpar_libraries[0].id, "domain");
  EXPECT_EQ(first->kpar_libraries[0].source, std::nullopt);
  EXPECT_FALSE(fs::exists(tmp.path() / "kpar-libraries/domain/versions"));

  auto second = resolve_library_roots(config);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(managed_install_testing::extraction_count(), before + 1);
  EXPECT_EQ(second->library_source_identity, first->library_source_identity);
  EXPECT_EQ(second->roots, first->roots);
  EXPECT_EQ(second->standard_library.source, std::optional<std::string>("bundled"));

  // One thread gives the same identity.
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  auto serial = scan_library_sources(first->roots, first->standard_library.roots);
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->identity, first->library_source_identity);
}

// An earlier source hides the later ones: flag, environment, configuration, managed install.
// VELMAR_NO_STDLIB comes before them, as the row that also sets the flag shows.
TEST(LibraryRoots, StandardLibraryPrecedence) {
  TempDir tmp;
  tmp.write("flag/F/a.sysml");
  tmp.write("env/E/a.sysml");
  tmp.write("config/C/a.sysml");
  tmp.write("data/standard-library/versions/2026-04/kpar/M/a.sysml");
  const ManagedStdlibRoot managed = new_managed_stdlib_root(tmp.path() / "data");
  // Registers the folder written above as the install of the pinned version; "kpar" is the folder
  // below it that holds the roots.
  ASSERT_TRUE(record_stdlib_install(managed, default_stdlib_catalog(), "kpar",
                                    managed_stdlib_version_path(managed, "2026-04")));
  struct Case {
    bool flag, config_path;
    EnvVars environment;
    std::optional<std::string> source;
    std::vector<std::string> roots;
  };
  // Each path given is a parent folder, and the root is the library folder inside it, so flag
  // yields F. The value of VELMAR_NO_STDLIB is trimmed, U+3000 included, and then compared
  // exactly: "yes" and "true" switch the library off, "Yes", "TRUE" and "0" do not, nor does the
  // value that is not UTF-8.
  const std::vector<Case> cases = {
      {true, true, {{"VELMAR_STDLIB_PATH", (tmp.path() / "env").string()}}, "flag", {"F"}},
      {false, true, {{"VELMAR_STDLIB_PATH", (tmp.path() / "env").string()}}, "env", {"E"}},
      {false, true, {}, "config", {"C"}},
      {false, false, {}, "managed", {"M"}},
      {true, false, {{"VELMAR_NO_STDLIB", " yes\t"}}, "disabled", {}},
      {false, false, {{"VELMAR_NO_STDLIB", "\u3000true"}}, "disabled", {}},
      {false, false, {{"VELMAR_NO_STDLIB", "Yes"}}, "managed", {"M"}},
      {false, false, {{"VELMAR_NO_STDLIB", "TRUE"}}, "managed", {"M"}},
      {false, false, {{"VELMAR_NO_STDLIB", "0"}}, "managed", {"M"}},
      {false, false, {{"VELMAR_NO_STDLIB", "on\xff"}}, "managed", {"M"}},
  };
  for (const Case& c : cases) {
    LibraryRootConfig config = config_for(tmp.path() / "data", c.environment);
    if (c.flag) config.stdlib_path_flag = tmp.path() / "flag";
    if (c.config_path) config.stdlib_path_config = tmp.path() / "config";
    auto resolved = resolve_standard_library(config, managed);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->source, c.source);
    EXPECT_EQ(root_names(resolved->roots), c.roots);
  }
  // Switched off: the path is not even looked at.
  LibraryRootConfig off = config_for(tmp.path() / "data");
  off.no_stdlib = true;
  off.stdlib_path_flag = tmp.path() / "missing";
  auto disabled = resolve_standard_library(off, managed);
  ASSERT_TRUE(disabled);
  EXPECT_EQ(*disabled,
            (StandardLibraryResolution{{}, std::nullopt, "disabled", false, StandardLibraryAvailability::Disabled}));
  // A given path that is missing is an error.
  LibraryRootConfig missing = config_for(tmp.path() / "data", {{"VELMAR_STDLIB_PATH", ""}});
  auto refused = resolve_standard_library(missing, managed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Library path  does not exist or is not readable.");
}

TEST(LibraryRoots, StaleOrBrokenManagedInstalls) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const ManagedStdlibRoot managed = new_managed_stdlib_root(data);
  tmp.write("data/standard-library/versions/2025-01/kpar/Old/a.sysml");
  StandardLibraryCatalog old = default_stdlib_catalog();
  // The record names 2025-01 while the configurations below keep the default catalog, which pins
  // 2026-04, so the install is present but stale.
  old.version = "2025-01";
  ASSERT_TRUE(record_stdlib_install(managed, old, "kpar", managed_stdlib_version_path(managed, "2025-01")));

  // A stale version without installing: the editor's copy, then nothing.
  LibraryRootConfig plain = config_for(data, {{"XDG_CONFIG_HOME", (tmp.path() / "xdg").string()}});
  // Finding nothing is an empty list without a source, not an error. The answer is not remembered
  // either: the same call below gives another one once the folder of the editor exists.
  auto unavailable = resolve_standard_library(plain, managed);
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->availability, StandardLibraryAvailability::Unavailable);
  EXPECT_EQ(unavailable->source, std::nullopt);
  EXPECT_TRUE(unavailable->roots.empty());
  tmp.write("xdg/Code/User/globalStorage/vantu.velmar/standard-library/2026-04/sysml.library.kpar/Lib/a.sysml");
  auto legacy = resolve_standard_library(plain, managed);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->source, std::optional<std::string>("legacy-vscode"));
  EXPECT_TRUE(legacy->used_legacy_fallback);
  EXPECT_EQ(root_names(legacy->roots), std::vector<std::string>{"Lib"});

  // No archives to install from: not an error, the next rules decide.
  LibraryRootConfig no_archives = config_for(data);
  no_archives.auto_install_stdlib = true;
  no_archives.embedded_archives = {};
  auto none = resolve_library_roots(no_archives);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->standard_library.availability, StandardLibraryAvailability::Unavailable);
  EXPECT_TRUE(none->roots.empty());

  if (!testing::have_embedded_library()) return;
  // With installing on, the stale version is replaced by the pinned one; a
  // tampered or unparseable record is reinstalled as well.
  LibraryRootConfig install = config_for(data);
  install.auto_install_stdlib = true;
  auto reinstalled = resolve_standard_library(install, managed);
  ASSERT_TRUE(reinstalled) << reinstalled.error();
  EXPECT_EQ(reinstalled->source, std::optional<std::string>("bundled"));
  EXPECT_EQ(reinstalled->roots.size(), 10u);

  tmp.write("outside/keep.sysml");
  // The two records are unusable in different ways: the first parses and has the pinned version,
  // but its install path climbs out of the versions folder; the second is not TOML.
  for (const std::string& text : {std::string("installed_version = \"2026-04\"\ninstall_path = \"") +
                                      (managed.root / "versions/../../outside").string() +
                                      "\"\ninstalled_at = \"1\"\nrepo = \"embedded\"\ncontent_path = \"kpar\"\n",
                                  std::string("not toml at all ==")}) {
    tmp.write("data/standard-library/metadata.toml", text);
    auto again = resolve_library_roots(install);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->roots.size(), 10u);
    EXPECT_TRUE(fs::exists(tmp.path() / "outside/keep.sysml"));
    auto record = read_stdlib_metadata(managed);
    ASSERT_TRUE(record && *record);
    // The record is written anew with the path of the managed version, so the bad path is not
    // carried over.
    EXPECT_EQ((*record)->install_path, managed_stdlib_version_path(managed, "2026-04").string());
  }
}

TEST(LibraryRoots, VersionsThatAreNoPlainNameEndTheResolution) {
  TempDir tmp;
  // The version becomes a folder name, so a separator, ".." and the empty name are refused. Unlike
  // missing archives, this ends the resolution with an error.
  for (const std::string& version : std::vector<std::string>{"../x", "a/b", "..", ""}) {
    LibraryRootConfig config = config_for(tmp.path() / "data");
    config.auto_install_stdlib = true;
    config.catalog.version = version;
    auto refused = resolve_library_roots(config);
    ASSERT_FALSE(refused) << version;
    EXPECT_EQ(refused.error(), "Standard library version '" + version + "' is not a plain directory name.");
  }
  LibraryRootConfig bad_id = config_for(tmp.path() / "data");
  bad_id.kpar_library_paths["../up"] = tmp.path();
  auto refused = resolve_library_roots(bad_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "KPAR library id '../up' is not a plain directory name.");
  // The refusals come before anything is written: the data directory was not even created.
  EXPECT_FALSE(fs::exists(tmp.path() / "data"));
}

// Covers the sources of KPAR libraries and the order of the results: registered ones first, in the
// order of their table, then the one known by its configured path alone.
TEST(LibraryRoots, KparLibraries) {
  TempDir tmp;
  tmp.write("domain-override/D/a.sysml");
  tmp.write("extra/X/a.sysml");
  tmp.write("env-lib/L/a.sysml");
  const std::string kpar = testing::make_kpar({{"lib.sysml", "package Lib;"}}, "Resource Lib", "1.2.0");
  testing::write_bytes(tmp.path() / "archives/lib.kpar", kpar);
  const EmbeddedKparLibrary registered[] = {
      {"domain", "Domain libraries", "0.9.0", "vantu/d", "", "kpar", {}, "d.kpar", std::nullopt},
      {"my-lib.2", "My library", "1.2.0", "vantu/m", "", "kpar", {}, "m.kpar", std::string_view("urn:my")},
  };
  // Letters are raised and "-" becomes "_", while the dot stays: "my-lib.2" ends up as "MY_LIB.2".
  EXPECT_EQ(kpar_library_path_variable("my-lib.2"), "VELMAR_KPAR_LIBRARY_PATH_MY_LIB.2");

  LibraryRootConfig config =
      config_for(tmp.path() / "data", {{"VELMAR_KPAR_LIBRARY_PATH_MY_LIB.2", (tmp.path() / "env-lib").string()}});
  config.registered_kpar_libraries = registered;
  config.kpar_library_paths["domain"] = tmp.path() / "domain-override";
  config.kpar_library_paths["adhoc"] = tmp.path() / "extra";
  // Disabling wins over a configured path, so "off" appears in no result and three libraries
  // remain.
  config.kpar_library_paths["off"] = tmp.path() / "extra";
  config.disabled_kpar_libraries = {"off"};
  config.project_libraries["urn:project"] = tmp.path() / "archives/lib.kpar";
  config.no_stdlib = true;
  auto resolved = resolve_library_roots(config);
  ASSERT_TRUE(resolved) << resolved.error();
  ASSERT_EQ(resolved->kpar_libraries.size(), 3u);
  EXPECT_EQ(resolved->kpar_libraries[0].source, std::optional<std::string>("flag"));
  EXPECT_EQ(resolved->kpar_libraries[1].source, std::optional<std::string>("env"));
  EXPECT_EQ(resolved->kpar_libraries[2].id, "adhoc");
  // An id that is not registered has no version to take, hence "local" below.
  EXPECT_EQ(resolved->kpar_libraries[2].source, std::optional<std::string>("custom"));
  EXPECT_EQ(resolved->kpar_libraries[2].descriptor.version, "local");
  // Roots: the KPAR libraries in order, then the project library's roots.
  ASSERT_EQ(resolved->roots.size(), 4u);
  EXPECT_EQ(resolved->roots[0], tmp.path() / "domain-override");
  EXPECT_EQ(resolved->roots[1], tmp.path() / "env-lib");
  EXPECT_EQ(resolved->roots[2], tmp.path() / "extra");
  // Bindings: the registered library with a resource, then the project library.
  ASSERT_EQ(resolved->bindings.size(), 2u);
  // The domain library is resolved but has no resource, so it gives a root and no binding.
  EXPECT_EQ(resolved->bindings[0],
            (LibraryBinding{"urn:my", "My library", "1.2.0", {tmp.path() / "env-lib"}, LibraryBindingKind::Project}));
  EXPECT_EQ(resolved->bindings[1].resource, "urn:project");
  // Name and version are those given to make_kpar, not taken from the configuration, which holds
  // just the resource and the path.
  EXPECT_EQ(resolved->bindings[1].name, "Resource Lib");
  EXPECT_EQ(resolved->bindings[1].version, "1.2.0");
  EXPECT_EQ(resolved->bindings[1].roots, (std::vector<fs::path>{resolved->roots[3]}));
  EXPECT_EQ(resolved->scanned.files, 4u);
}

TEST(LibraryRoots, RootListAndScan) {
  TempDir tmp;
  tmp.write("a/one.sysml");
  tmp.write("a/sub/Two.SysML");
  tmp.write("a/three.KerML", "package K;");
  tmp.write("a/readme.txt");
  // The length of 13 takes in the NUL that ends the literal. The scan accepts the file although it
  // is not valid UTF-8.
  tmp.write("b/bad.sysml", std::string("\xff\xfe not utf-8", 13));
  fs::create_directory_symlink(tmp.path() / "b", tmp.path() / "a/link");
  LibraryRootConfig config = config_for(tmp.path() / "data");
  config.no_stdlib = true;
  config.library_paths = {tmp.path() / "a", tmp.path() / "missing", tmp.path() / "b"};
  config.extra_library_paths = {tmp.path() / "a", tmp.path() / "b/bad.sysml"};
  auto resolved = resolve_library_roots(config);
  ASSERT_TRUE(resolved) << resolved.error();
  // A repeated root is dropped and its first place kept; a missing folder stays in the list and
  // adds no files.
  EXPECT_EQ(resolved->roots, (std::vector<fs::path>{tmp.path() / "a", tmp.path() / "missing", tmp.path() / "b",
                                                    tmp.path() / "b/bad.sysml"}));
  // The link is not followed; the file root contributes itself.
  EXPECT_EQ(resolved->scanned.files, 5u);
  // The five files are one, Two and three below a, bad below b, and bad again as a root of its
  // own. Extensions match without regard to case, so three.KerML is the one KerML file.
  EXPECT_EQ(resolved->scanned.kerml_files, 1u);

  // The identity changes with content, with slots and with kinds.
  auto same = scan_library_sources(resolved->roots, {});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->identity, resolved->library_source_identity);
  auto as_standard = scan_library_sources(resolved->roots, std::vector<fs::path>{tmp.path() / "b"});
  ASSERT_TRUE(as_standard);
  EXPECT_NE(as_standard->identity, resolved->library_source_identity);
  std::vector<fs::path> swapped = resolved->roots;
  std::swap(swapped[0], swapped[2]);
  auto reordered = scan_library_sources(swapped, {});
  ASSERT_TRUE(reordered);
  EXPECT_NE(reordered->identity, resolved->library_source_identity);
  tmp.write("a/one.sysml", "package Changed;");
  auto changed = scan_library_sources(resolved->roots, {});
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->identity, resolved->library_source_identity);

  // An unreadable subdirectory fails the scan.
  if (::geteuid() != 0) {
    tmp.write("locked/inner/x.sysml");
    fs::permissions(tmp.path() / "locked/inner", fs::perms::none);
    auto refused = scan_library_sources(std::vector<fs::path>{tmp.path() / "locked"}, {});
    // Restored before the assertion, which returns on failure; otherwise the temporary folder
    // could not be removed.
    fs::permissions(tmp.path() / "locked/inner", fs::perms::owner_all);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("cannot completely scan library root " + (tmp.path() / "locked").string()))
        << refused.error();
  }
}

// Runs the probe on `data` `count` times at once; each run's output line.
std::vector<std::string> run_probes(const fs::path& data, int count) {
  struct Child {
    pid_t pid = 0;
    int out = -1;
    std::string text;
  };
  std::vector<Child> children(static_cast<std::size_t>(count));
  std::string binary = LIBRARY_ROOTS_PROBE;
  std::string argument = data.string();
  // The children are started in one loop and waited for in the next, so that they can run at the
  // same time.
  for (Child& child : children) {
    int pipe_fds[2];
    // O_CLOEXEC closes both pipe ends in the child when the probe starts. The copy that dup2 makes
    // on descriptor 1 does not carry the flag and stays open as its output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    char* argv[] = {binary.data(), argument.data(), nullptr};
    ::posix_spawn(&child.pid, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    child.out = pipe_fds[0];
  }
  std::vector<std::string> lines;
  for (Child& child : children) {
    char buffer[4096];
    // The loop ends at end of file, once the child has exited; this works because the parent
    // closed its own write end after the spawn.
    ssize_t n = 0;
    while ((n = ::read(child.out, buffer, sizeof(buffer))) > 0) child.text.append(buffer, static_cast<std::size_t>(n));
    ::close(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child killed by a signal counts as failed too.
    lines.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? child.text : "failed: " + child.text);
  }
  return lines;
}

// Four processes meet on a directory without an install. One must extract and the others must end
// up with its result, so the extractions add up to 1.
TEST(LibraryRoots, ConcurrentFirstResolutionsExtractOnce) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  // A staging folder left over from before must be cleared away as well.
  tmp.write("data/standard-library/staging-2026-04-4000000/2026-04/kpar/left.sysml");
  const std::vector<std::string> lines = run_probes(tmp.path() / "data", 4);
  ASSERT_EQ(lines.size(), 4u);
  int extractions = 0;
  std::set<std::string> results;
  for (const std::string& line : lines) {
    ASSERT_FALSE(line.starts_with("failed")) << line;
    // The last field is the number of extractions, which differs between the processes; the part
    // before it, "available bundled 10" and the identity, must be the same for them.
    const std::size_t last = line.rfind(' ');
    results.insert(line.substr(0, last));
    extractions += std::stoi(line.substr(last + 1));
  }
  EXPECT_EQ(extractions, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results.begin()->starts_with("available bundled 10 ")) << *results.begin();
  for (const auto& entry : fs::directory_iterator(tmp.path() / "data/standard-library")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("staging-")) << name;
    EXPECT_NE(name, ".install.lock");
  }
}

}  // namespace
}  // namespace velmar::library_catalog
