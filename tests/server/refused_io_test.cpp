// Runs the executable where its output cannot be written: one line on
// standard error and status 2, never a silent success.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

ProcessOptions limited() {
  ProcessOptions options;
  options.address_space_limit = std::size_t{2} << 30;
  options.timeout = std::chrono::milliseconds(120'000);
  return options;
}

// A workspace whose check finds an error (status 1 when the report is written).
struct FailingWorkspace {
  TempDir tmp;
  fs::path folder = tmp.mkdir("ws");
  FailingWorkspace() { tmp.write("ws/model.sysml", "package Failed {\n  part def A\n  part a : Missing;\n}\n"); }
  std::vector<std::string> check(std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments = {"check", "--no-stdlib", folder.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
};

TEST(RefusedIo, AFailedWriteToStandardOutputIsStatusTwoWithOneLine) {
  const FailingWorkspace ws;
  const struct {
    std::vector<std::string> arguments;
    std::string what;
  } commands[] = {
      {{"--version"}, "the version"},
      {{"--help"}, "the help"},
      {{"check", "--help"}, "the help"},
      {{"stdlib", "help", "path"}, "the help"},
      {ws.check(), "the report"},
      {ws.check({"--format", "text"}), "the report"},
      {ws.check({"--format", "json"}), "the report"},
      {ws.check({"--format", "sarif"}), "the report"},
      {ws.check({"--format", "junit"}), "the report"},
  };
  const struct {
    const char* name;
    bool closed_pipe;
    const char* reason;
  } targets[] = {
      {"a full device", false, "No space left on device"},
      {"a pipe nobody reads", true, "Broken pipe"},
  };
  for (const auto& command : commands) {
    for (const auto& target : targets) {
      SCOPED_TRACE(command.arguments.front() + " " + command.arguments.back() + " to " + target.name);
      ProcessOptions options = limited();
      if (target.closed_pipe) options.stdout_reader_closed = true;
      else options.stdout_path = "/dev/full";
      const ProcessResult r = run_velmar(command.arguments, options);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "velmar: cannot write " + command.what + " to standard output: " + target.reason + "\n");
    }
  }
}

}  // namespace
