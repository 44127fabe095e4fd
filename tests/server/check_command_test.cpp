// `velmar check` as a process: exit statuses, streams, baselines, and the
// release's example folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "../support/release_examples.hpp"
#include "../support/temp_dir.hpp"
#include "run_process.hpp"
#include "sarif_validation.hpp"
#include "velmar/server/check_report.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// The four-minute limit covers one child process, so a test that runs `check` several times can
// take a multiple of it.
ProcessOptions check_options() {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  return options;
}

// Takes its arguments by value because it puts the subcommand in front of them. The caller's
// vector stays as it was and can be passed again for a second, identical run.
ProcessResult check(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "check");
  return run_velmar(arguments, check_options());
}

// One workspace per kind of outcome, without the standard library.
struct Workspaces {
  // Must stay the first member: members are initialized in declaration order, and each path below
  // calls `tmp.mkdir`.
  TempDir tmp;
  fs::path clean = tmp.mkdir("clean");
  fs::path warned = tmp.mkdir("warned");
  fs::path failed = tmp.mkdir("failed");
  fs::path empty = tmp.mkdir("empty");
  // By the time this body runs the four folders exist. Each model is built for one outcome: `{ };`
  // carries a needless semicolon (a warning), `part def A` lacks its semicolon (an error), and the
  // last folder holds a file that is not a model.
  Workspaces() {
    tmp.write("clean/model.sysml", "package Clean {\n  part def Wheel;\n  part def Car { part wheel : Wheel; }\n}\n");
    tmp.write("warned/model.sysml", "package Warned {\n  part def A { };\n}\n");
    tmp.write("failed/model.sysml", "package Failed {\n  part def A\n}\n");
    tmp.write("empty/notes.txt", "no model here");
  }
};

TEST(CheckCommand, ExitStatusesAndStreams) {
  Workspaces ws;
  // Extra options go after the folder, so each call below differs from the plain run only by what
  // it appends.
  const auto no_stdlib = [](const fs::path& folder, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--no-stdlib", folder.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return check(arguments);
  };

  const ProcessResult clean = no_stdlib(ws.clean);
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "Checked 1 document(s): 0 error(s), 0 warning(s), 0 info(s)\n");
  EXPECT_EQ(clean.err, "");
  // With no warning to promote, the option leaves the status at 0. The warned workspace below
  // shows the other half: status 0 without the option and 1 with it.
  EXPECT_EQ(no_stdlib(ws.clean, {"--warnings-as-errors"}).status, 0);

  const ProcessResult warned = no_stdlib(ws.warned);
  EXPECT_EQ(warned.status, 0) << warned.out << warned.err;
  EXPECT_NE(warned.out.find(": warning [redundant_semicolon_after_body] "), std::string::npos) << warned.out;
  EXPECT_NE(warned.out.find("0 error(s), 1 warning(s)"), std::string::npos) << warned.out;
  EXPECT_EQ(no_stdlib(ws.warned, {"--warnings-as-errors"}).status, 1);

  // JSON rather than text, because this output is saved below and read back as a baseline.
  const ProcessResult failed = no_stdlib(ws.failed, {"--format", "json"});
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_NE(failed.out.find("\"severity\": 1,"), std::string::npos) << failed.out;

  // The JSON report of the same run as baseline hides every finding.
  TempDir tmp;
  const fs::path baseline = tmp.write("baseline.json", failed.out);
  // The model still has its syntax error. Only the baseline turns status 1 into 0 and the error
  // count into zero.
  const ProcessResult baselined = no_stdlib(ws.failed, {"--baseline", baseline.string()});
  EXPECT_EQ(baselined.status, 0) << baselined.err;
  EXPECT_EQ(baselined.out, "Checked 1 document(s): 0 error(s), 0 warning(s), 0 info(s)\n");

  const fs::path not_json = tmp.write("not.json", "errors: many");
  // The processes run while this array is being initialized, so all four results are ready before
  // the loop starts. The loop only compares them.
  const struct {
    const char* name;
    ProcessResult result;
    std::string error;
  } failures[] = {
      {"a path that does not exist", no_stdlib(ws.tmp.path() / "absent"), "Path does not exist"},
      {"no model file", no_stdlib(ws.empty), "No .sysml or .kerml files were found under the requested path.\n"},
      {"a missing baseline", no_stdlib(ws.failed, {"--baseline", (tmp.path() / "none.json").string()}),
       "Failed to read baseline " + (tmp.path() / "none.json").string() + ": No such file or directory\n"},
      {"a baseline that is no JSON", no_stdlib(ws.failed, {"--baseline", not_json.string()}),
       "Failed to parse baseline " + not_json.string() + " as JSON: expected value at line 1 column 1\n"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    // Status 2 means that the check could not be carried out, as opposed to 1, which reports
    // findings. Standard output must then stay empty, so that a reader never takes a partial
    // report for a result.
    EXPECT_EQ(f.result.status, 2);
    EXPECT_EQ(f.result.out, "");
    EXPECT_NE(f.result.err.find(f.error), std::string::npos) << f.result.err;
    // The first newline being the last character means exactly one line. An empty stream would
    // also satisfy this, since `size() - 1` wraps around to `npos`; the text search above is what
    // rules that out.
    EXPECT_EQ(f.result.err.find('\n'), f.result.err.size() - 1) << f.result.err;
  }
}

// Runs with the process's affinity narrowed to one CPU (the child inherits it).
ProcessResult check_on_one_cpu(const std::vector<std::string>& arguments) {
  return velmar::test::on_one_cpu([&] { return check(arguments); });
}

TEST(CheckCommand, ReleaseExamplesPassAndEveryFormIsTheSameOnOneCpu) {
  const std::vector<fs::path> all = velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR);
  // Stops the test if the release folder is missing or mostly empty; otherwise the loop below
  // would pass without having checked anything.
  ASSERT_GE(all.size(), 20u);
  // Each run builds the standard library afresh: every folder only when
  // VELMAR_ALL_RELEASE_FOLDERS is set (the in-process gates cover the whole
  // release).
  for (const fs::path& folder : all) {
    // The Vehicle Example runs in the SARIF test below.
    if (!velmar::testing::all_release_folders() || folder.filename() == "Vehicle Example") continue;
    SCOPED_TRACE(folder.filename().string());
    const ProcessResult json = check({folder.string(), "--workspace-root", folder.string(), "--format", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out.find("\"severity\": 1,"), std::string::npos) << json.out;
    // The trailing comma is part of the searched text, so the count has to be exactly 0.
    EXPECT_NE(json.out.find("\"error_count\": 0,"), std::string::npos) << json.out;
  }
  // The report of a release folder on the standard library is the same on
  // one CPU as on all of them.
  const fs::path camera = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Camera Example";
  // One argument list serves both runs, which leaves the number of CPUs as the only difference
  // between them.
  const std::vector<std::string> json = {camera.string(), "--workspace-root", camera.string(), "--format", "json"};
  const ProcessResult all_cores = check(json);
  EXPECT_EQ(all_cores.status, 0) << all_cores.err;
  EXPECT_NE(all_cores.out.find("\"error_count\": 0,"), std::string::npos) << all_cores.out;
  // Compares the whole output, so a finding that merely changes its place with the number of CPUs
  // fails here too.
  EXPECT_EQ(check_on_one_cpu(json).out, all_cores.out);
  // So is every form of the report (a small workspace without the library:
  // the forms render one report).
  TempDir tmp;
  // The missing semicolon after `Wheel[4]` is deliberate: it gives every format a finding to
  // render, hence the expected status 1 and the file name in each report.
  tmp.write("ws/a.sysml", "package A {\n  part def Wheel;\n  part wheels : Wheel[4]\n}\n");
  const std::string ws = (tmp.path() / "ws").string();
  for (const char* format : {"text", "json", "sarif", "junit"}) {
    SCOPED_TRACE(format);
    const std::vector<std::string> arguments = {"--no-stdlib", ws, "--workspace-root", ws, "--format", format};
    const ProcessResult report = check(arguments);
    EXPECT_EQ(report.status, 1) << report.err;
    EXPECT_NE(report.out.find("a.sysml"), std::string::npos) << report.out;
    EXPECT_EQ(check_on_one_cpu(arguments).out, report.out);
  }
}

// A managed standard library damaged after its install is repaired by the
// next check, which reports exactly what it reports on an intact install.
TEST(CheckCommand, ADamagedStandardLibraryIsRepairedBeforeTheCheck) {
  TempDir tmp;
  // The model imports `ScalarValues` and uses `Real`, so a report without errors depends on a
  // library that can be read.
  tmp.write("ws/model.sysml",
            "package Demo {\n  private import ScalarValues::*;\n  part def Wheel { attribute radius : Real; }\n"
            "  part def Car { part wheels : Wheel[4]; }\n  part car : Car;\n}\n");
  const std::string ws = (tmp.path() / "ws").string();
  const fs::path data = tmp.mkdir("data");
  const fs::path install = data / "standard-library/versions/2026-04/kpar";
  ProcessOptions options = check_options();
  // Gives the child a data folder of its own, so the damage done below never reaches a library
  // installed for the user.
  options.env["VELMAR_DATA_DIR"] = data.string();
  // Lets the repair warning through to standard error, where the loop below looks for it.
  options.env["VELMAR_LOG"] = "library_catalog=warn";
  const std::vector<std::string> arguments = {"check", ws, "--workspace-root", ws, "--format", "json"};

  // The data folder is still empty here, so this run installs the library as well as giving the
  // report that later runs are compared with.
  const ProcessResult intact = run_velmar(arguments, options);
  ASSERT_EQ(intact.status, 0) << intact.out << intact.err;
  EXPECT_EQ(intact.err, "");
  EXPECT_NE(intact.out.find("\"error_count\": 0,"), std::string::npos) << intact.out;
  // Confirms the hard-coded install path before files under it are removed and rewritten.
  ASSERT_TRUE(fs::is_regular_file(install / "SysML_Systems_Library-2.0.0/Parts.sysml"));

  // Relative to `tmp`, because `tmp.write` takes such a path, while `install` is the absolute path
  // of the same tree.
  const std::string base = "data/standard-library/versions/2026-04/kpar/Kernel_Semantic_Library-1.0.0/Base.kerml";
  std::ifstream in(tmp.path() / base, std::ios::binary);
  // Keeps the intact text, from which the truncated and the extended versions are made. The extra
  // parentheses around the first iterator stop the line from being parsed as a function
  // declaration.
  const std::string base_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(base_text.empty());
  const struct {
    const char* name;
    // A callable, so that the damage is done inside the loop and not while the array is built.
    // Each row then starts from the library the previous row's run repaired, and the warning names
    // that row's file alone.
    std::function<void()> apply;
    std::string found;
  } damages[] = {
      {"a file deleted", [&] { fs::remove(install / "SysML_Systems_Library-2.0.0/Parts.sysml"); },
       "SysML_Systems_Library-2.0.0/Parts.sysml is missing"},
      {"a file truncated", [&] { tmp.write(base, base_text.substr(0, base_text.size() / 2)); },
       "Kernel_Semantic_Library-1.0.0/Base.kerml has changed"},
      {"bytes appended", [&] { tmp.write(base, base_text + "\npackage Appended;\n"); },
       "Kernel_Semantic_Library-1.0.0/Base.kerml has changed"},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    damage.apply();
    const ProcessResult repaired = run_velmar(arguments, options);
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    // Equal to the intact report, so neither the damage nor the repair may show on standard
    // output; the repair is told on standard error only.
    EXPECT_EQ(repaired.out, intact.out);
    EXPECT_NE(repaired.err.find(" WARN library_catalog::managed_install: Repaired the managed standard library at " +
                                install.string() + ": " + damage.found + "\n"),
              std::string::npos)
        << repaired.err;
    EXPECT_EQ(repaired.err.find('\n'), repaired.err.size() - 1) << repaired.err;
  }
  // Once repaired, nothing more is said.
  const ProcessResult after = run_velmar(arguments, options);
  EXPECT_EQ(after.out, intact.out);
  EXPECT_EQ(after.err, "");
}

TEST(CheckCommand, SarifOfTheVehicleExampleAndOfAnOddFileNameValidates) {
  if (const auto missing = velmar::testing::sarif_validation_unavailable()) GTEST_SKIP() << *missing;
  TempDir tmp;
  // The name holds characters that a URI must escape, and the missing semicolon ensures a finding,
  // so that the name appears in the report.
  tmp.write("odd/a|b^c.sysml", "package Odd {\n  part def A\n}\n");
  const fs::path vehicle = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  const struct {
    std::vector<std::string> arguments;
    int status;
  } runs[] = {
      {{vehicle.string(), "--workspace-root", vehicle.string()}, 0},
      {{"--no-stdlib", (tmp.path() / "odd").string()}, 1},
  };
  for (const auto& run : runs) {
    std::vector<std::string> arguments = run.arguments;
    arguments.insert(arguments.end(), {"--format", "sarif"});
    const ProcessResult sarif = check(arguments);
    EXPECT_EQ(sarif.status, run.status) << sarif.err;
    EXPECT_TRUE(velmar::testing::sarif_log_validates(tmp.write("report.json", sarif.out))) << sarif.out;
    // Only the odd workspace expects status 1. In its report `|` (0x7C) and `^` (0x5E) must appear
    // percent-encoded, as `%7C` and `%5E`.
    if (run.status == 1) {
      EXPECT_NE(sarif.out.find("a%7Cb%5Ec.sysml"), std::string::npos) << sarif.out;
    }
  }
}

// A block nested past the limit hides nothing else: the syntax error and
// the unresolved types before and after it are reported beside it, and a
// text that ends inside a comment says so where the comment begins.
TEST(CheckCommand, FindingsAroundATooDeepBlockAndAnUnterminatedComment) {
  TempDir tmp;
  std::string deep = "package P {\n  part def A;\n  part x : Missing;\n  part def Broken {\n    part y : ;\n  }\n";
  for (int i = 0; i < 40; ++i) deep += "part a {\n";
  for (int i = 0; i < 40; ++i) deep += "}\n";
  deep += "  part z : AlsoMissing;\n}\n";
  const fs::path deep_dir = tmp.mkdir("deep");
  tmp.write("deep/model.sysml", deep);
  const ProcessResult result = check({"--no-stdlib", deep_dir.string()});
  EXPECT_EQ(result.status, 1) << result.err;
  for (const char* line : {"model.sysml:3:12: warning [unresolved_type_reference] ",
                           "model.sysml:5:5: error [missing_type_reference] ",
                           "model.sysml:38:8: error [nesting_too_deep] model nesting exceeds the supported limit of 32",
                           "model.sysml:87:12: warning [unresolved_type_reference] "}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("2 error(s), 2 warning(s)"), std::string::npos) << result.out;

  const fs::path open_dir = tmp.mkdir("open");
  tmp.write("open/model.sysml", "package Q {\n  part def A;\n  part b : A;\n  /* never closed\n  part def B;\n");
  const ProcessResult open = check({"--no-stdlib", open_dir.string()});
  EXPECT_EQ(open.status, 1) << open.err;
  EXPECT_NE(open.out.find("model.sysml:4:3: error [expected_terminator] unterminated comment"), std::string::npos)
      << open.out;
  EXPECT_NE(open.out.find("1 error(s), 0 warning(s)"), std::string::npos) << open.out;
}

// A folder nothing can be created in while it lives: without write
// permission, or (for a user whom permissions do not stop) immutable.
// `made` is false when neither can be had here.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    if (::geteuid() != 0) {
      // Replaces the whole mode: read and search remain, so the child can still list and enter the
      // folder but cannot create entries in it. A failure throws, so `made_` is set only after the
      // change took effect.
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
      made_ = true;
      return;
    }
    // Permission bits do not stop root, so the immutable flag is used instead. Setting it can
    // fail, for example on a file system without such flags, and `made_` then stays false.
    made_ = set_immutable(true);
  }
  // Gives the folder back its write access, without which the enclosing temporary directory could
  // not be removed. An instance must therefore be destroyed before the `TempDir` that holds its
  // folder.
  ~UnwritableFolder() {
    if (::geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_all);
    } else if (made_) {
      set_immutable(false);
    }
  }
  // A copy would unlock the folder in its own destructor while the original still counted on the
  // lock.
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  [[nodiscard]] bool made() const { return made_; }

 private:
  bool set_immutable(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // Reads the current flags first and changes a single bit, so the folder's other flags survive.
    // If the read fails, the `&&` below skips the write.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path folder_;
  bool made_ = false;
};

// A data folder that cannot be written: the check reads the standard
// library carried in the executable, gives the report and status a
// writable data folder gives, says so in one line, and leaves no copy
// behind (nor the copy a killed check left).
TEST(CheckCommand, AnUnwritableDataFolderChecksWithTheEmbeddedLibrary) {
  const fs::path vehicle = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  TempDir tmp;
  const fs::path temp = tmp.mkdir("temp");
  // Lies in the folder that the child gets as `TMPDIR`, in the place of an abandoned copy.
  const fs::path left = tmp.mkdir("temp/velmar-embedded-stdlib-2147483646-AbC123");
  ProcessOptions options = check_options();
  options.env["VELMAR_DATA_DIR"] = (tmp.path() / "writable").string();
  options.env["TMPDIR"] = temp.string();
  const ProcessResult writable = run_velmar({"check", vehicle.string()}, options);
  // Either status means a completed check. The test needs only that the locked runs below end with
  // the same one.
  ASSERT_TRUE(writable.status == 0 || writable.status == 1) << writable.err;
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "the library installed before" : "an empty data folder");
    const fs::path data = tmp.path() / (installed ? "installed" : "empty");
    // The library has to be installed while the folder can still be written, so this run comes
    // before the locks.
    if (installed) {
      options.env["VELMAR_DATA_DIR"] = data.string();
      ASSERT_EQ(run_velmar({"check", vehicle.string()}, options).status, writable.status);
      ASSERT_TRUE(fs::is_directory(data / "standard-library/versions"));
    }
    // Held by pointer because the class cannot be copied or moved. Being local to the loop body,
    // the locks are released after each round, and before `tmp` is destroyed.
    std::vector<std::unique_ptr<UnwritableFolder>> locked;
    locked.push_back(std::make_unique<UnwritableFolder>(data));
    // A lock covers only the entries directly inside its folder, so the existing subfolder needs
    // one of its own.
    if (installed) locked.push_back(std::make_unique<UnwritableFolder>(data / "standard-library"));
    if (!locked.front()->made()) GTEST_SKIP() << "no folder can be made unwritable here";
    options.env["VELMAR_DATA_DIR"] = data.string();
    const ProcessResult result = run_velmar({"check", vehicle.string()}, options);
    EXPECT_EQ(result.status, writable.status) << result.err;
    EXPECT_EQ(result.out, writable.out);
    // `rfind` with position 0 tests for a prefix. The reason in parentheses is left out of the
    // comparison, and the closing text is checked separately below.
    EXPECT_EQ(result.err.rfind("warning: The velmar data folder " + data.string() + " cannot be written (", 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("); using the standard library embedded in velmar.\n"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Covers both the copy this run may have made and the one planted before the loop.
    EXPECT_TRUE(fs::is_empty(temp)) << "a copy of the library was left in " << temp;
    EXPECT_FALSE(fs::exists(left));
  }
}

}  // namespace
