/*
 * Checks how an executable is found along a search path, asked for its version, and reported
 * together with the surrounding project's files and dependency folders. Each test lays out a
 * temporary tree, with small shell scripts standing in for the real program, and passes the search
 * path and current folder in through an inputs value. The single record that comes back carries
 * the results and an ordered list of warnings, so a failed part of the search shows up as a
 * warning beside the other results.
 */
#include "velmar/library_catalog/sysand_discovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../support/temp_dir.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An executable shell script.
fs::path stub(const TempDir& tmp, const std::string& relative, const std::string& body) {
  const fs::path path = tmp.write(relative, "#!/bin/sh\n" + body + "\n");
  // Replaces the mode with read, write and execute for the owner. A script needs both read and
  // execute, since the shell named in its first line opens the file itself.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Without a current folder there is nowhere to start looking for a project root, which the last
// search by root relies on.
SysandDiscoveryInputs inputs_with(std::string path, std::optional<fs::path> current = std::nullopt) {
  SysandDiscoveryInputs inputs;
  inputs.path_variable = std::move(path);
  inputs.current_directory = std::move(current);
  return inputs;
}

TEST(SysandDiscovery, RelativeAndEmptyPathEntriesNeverRun) {
  TempDir tmp;
  // The script leaves a file named `ran`, so a run is noticed even if its output is thrown away.
  stub(tmp, "sysand", "touch '" + (tmp.path() / "ran").string() + "'; echo sysand 9");
  // Run from the folder that holds the planted file.
  const fs::path previous = fs::current_path();
  fs::current_path(tmp.path());
  // The path splits into an empty entry, /nonexistent, another empty entry and a dot. By shell
  // custom the empty ones and the dot mean the current folder, where the planted script would be
  // found.
  const SysandStatusRecord record = find_sysand_executable(inputs_with(":/nonexistent::.", tmp.path()));
  const auto bare = find_sysand_on_path("sysand-dir:bin");
  // Restored before the checks, because a failing ASSERT leaves the test at once and the working
  // folder is shared by the whole process.
  fs::current_path(previous);
  EXPECT_FALSE(record.installed);
  EXPECT_EQ(record.executable_path, std::nullopt);
  EXPECT_EQ(record.version, std::nullopt);
  EXPECT_EQ(bare, std::nullopt);
  EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
  ASSERT_FALSE(record.warnings.empty());
  EXPECT_EQ(record.warnings.front(), sysand_not_found_warning);
}

TEST(SysandDiscovery, CandidatesAndVersionProbe) {
  TempDir tmp;
  tmp.mkdir("first/sysand");                     // a directory never counts
  tmp.write("second/sysand", "not executable");  // no execute permission
  stub(tmp, "third/sysand", "printf 'sysand 0.6.0\\n'");
  stub(tmp, "fourth/sysand", "echo later");
  // The order matters: two unusable candidates are passed over, then the third wins although the
  // fourth could run too.
  const std::string path = (tmp.path() / "first").string() + ":" + (tmp.path() / "second").string() + ":" +
                           (tmp.path() / "third").string() + ":" + (tmp.path() / "fourth").string();
  const SysandStatusRecord record = find_sysand_executable(inputs_with(path, tmp.path()));
  EXPECT_TRUE(record.installed);
  EXPECT_EQ(record.executable_path, (tmp.path() / "third/sysand").string());
  EXPECT_EQ(record.version, std::optional<std::string>("sysand 0.6.0"));

  struct Case {
    std::string body;
    std::optional<std::string> version;
  };
  // In turn: output counts for nothing when the exit status is 1; blank output gives no version;
  // the probe passes --version as first argument; the error stream is ignored, and only the outer
  // blanks are trimmed, so the inner line break stays; a script that never ends gives no version.
  const std::vector<Case> cases = {
      {"echo 'sysand 1'; exit 1", std::nullopt}, {"printf '\\n  \\n'", std::nullopt},
      {"echo \"$1\"", std::string("--version")}, {"echo oops >&2; echo '  two\nlines  '", std::string("two\nlines")},
      {"exec sleep 100", std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path file = stub(tmp, "case/sysand", c.body);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_sysand_version(file, std::chrono::milliseconds(1500)), c.version) << c.body;
    // The limit handed to the probe is 1.5 seconds, so 3 seconds leaves room for starting and
    // stopping the process but not for the 100 second sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.body;
    fs::remove(file);
  }
}

TEST(SysandDiscovery, HangingAndTalkativeProbesEnd) {
  TempDir tmp;
  // Never exits, and leaves a child behind that holds the streams open.
  stub(tmp, "hang/sysand", "sleep 100 & sleep 100");
  const auto start = std::chrono::steady_clock::now();
  const SysandStatusRecord hanging = find_sysand_executable(inputs_with((tmp.path() / "hang").string(), tmp.path()));
  // Waiting for the output to close would take 100 seconds, as the background sleep inherits it.
  // The probe must give up on the streams as well as on the script.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  // A failed version probe does not undo the find: the file is there and can be run, so it still
  // counts as installed.
  EXPECT_TRUE(hanging.installed);
  EXPECT_EQ(hanging.version, std::nullopt);

  // Ten megabytes on both streams at once.
  stub(tmp, "loud/sysand", "yes a | head -c 10485760 & yes b | head -c 10485760 >&2; wait");
  const auto loud_start = std::chrono::steady_clock::now();
  // Reading one pipe to its end before touching the other would hang here: the script blocks on
  // the full second pipe while still holding the first one open.
  const auto loud = probe_sysand_version(tmp.path() / "loud/sysand", std::chrono::seconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - loud_start, std::chrono::seconds(5));
  ASSERT_TRUE(loud);
  // The first 64 KiB are kept: "a" and line feeds, trimmed.
  EXPECT_EQ(loud->size(), 64u * 1024u - 1);
  EXPECT_EQ(loud->find_first_not_of("a\n"), std::string::npos);
}

TEST(SysandDiscovery, ProjectRootAndDependencyRoots) {
  TempDir tmp;
  tmp.write("outer/.project.json", "{\"name\": \"O\", \"version\": \"1\"}");
  tmp.write("outer/sysand-lock.toml", "lock_version = \"0.6\"");
  tmp.write("outer/only-lock/sysand-lock.toml", "lock_version = \"0.6\"");
  tmp.mkdir("outer/only-lock/a/b");
  const std::string no_path = "/nonexistent";

  // The nearest ancestor with a marker file.
  SysandDiscoveryInputs nested = inputs_with(no_path, tmp.path() / "outer/only-lock/a/b");
  // A variable holding only blanks counts as not set; otherwise the climb would not happen.
  nested.project_root_variable = " \t ";
  const SysandStatusRecord lock_only = find_sysand_executable(nested);
  EXPECT_EQ(lock_only.project_root, (tmp.path() / "outer/only-lock").string());
  EXPECT_TRUE(lock_only.lock_present);
  EXPECT_FALSE(lock_only.manifest_present);
  EXPECT_EQ(lock_only.warnings, (std::vector<std::string>{std::string(sysand_not_found_warning),
                                                          "Sysand project root was detected, but no manifest file "
                                                          "was found."}));

  // A root named by the variable need not exist.
  SysandDiscoveryInputs named = inputs_with(no_path, tmp.path());
  // The blanks around the path are trimmed before use.
  named.project_root_variable = "  " + (tmp.path() / "missing").string() + " ";
  const SysandStatusRecord missing = find_sysand_executable(named);
  EXPECT_EQ(missing.project_root, (tmp.path() / "missing").string());
  EXPECT_FALSE(missing.manifest_present);
  EXPECT_FALSE(missing.lock_present);

  // No root at all.
  SysandDiscoveryInputs nowhere = inputs_with(no_path);
  const SysandStatusRecord none = find_sysand_executable(nowhere);
  EXPECT_EQ(none.project_root, std::nullopt);
  EXPECT_EQ(none.warnings.back(), "No Sysand project manifest was found from the current workspace upward.");

  // Dependencies: two usages of one installed project; a lock error is a
  // warning.
  tmp.write("deps/.project.json",
            "{\"name\": \"D\", \"version\": \"1\", \"usage\": [{\"resource\": \"urn:a\"}, "
            "{\"resource\": \"urn:a\"}]}");
  // Lock, environment and usage are joined by the identifier urn:a. The environment's path "a" is
  // taken from the .sysand folder, giving deps/.sysand/a, and the repeated usage adds it just
  // once.
  tmp.write("deps/sysand-lock.toml",
            "lock_version = \"0.6\"\n[[project]]\nname = \"A\"\nversion = \"1\"\nidentifiers = [\"urn:a\"]\n");
  tmp.write("deps/.sysand/env.toml",
            "version = \"0.2\"\n[[project]]\nname = \"A\"\nversion = \"1\"\npath = \"a\"\nidentifiers = [\"urn:a\"]\n");
  tmp.write("deps/.sysand/a/.project.json", "{\"name\": \"A\", \"version\": \"1\"}");
  const SysandStatusRecord deps = find_sysand_executable(inputs_with(no_path, tmp.path() / "deps"));
  EXPECT_EQ(deps.dependency_roots, std::vector<std::string>{(tmp.path() / "deps/.sysand/a").string()});
  EXPECT_EQ(deps.warnings, std::vector<std::string>{std::string(sysand_not_found_warning)});
  // Only the lock changes, so the empty dependency list and the second warning both come from its
  // unsupported version.
  tmp.write("deps/sysand-lock.toml", "lock_version = \"0.4\"");
  const SysandStatusRecord failing = find_sysand_executable(inputs_with(no_path, tmp.path() / "deps"));
  EXPECT_TRUE(failing.dependency_roots.empty());
  EXPECT_EQ(failing.warnings, (std::vector<std::string>{std::string(sysand_not_found_warning),
                                                        "Unsupported Sysand lock version 0.4 in " +
                                                            (tmp.path() / "deps/sysand-lock.toml").string()}));
}

}  // namespace
}  // namespace velmar::library_catalog
