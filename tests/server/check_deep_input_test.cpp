// `velmar check` as a process on inputs that are deep rather than large: a
// name of tens of thousands of segments, and an invocation nested sixteen
// thousand deep. Each beside a valid file, under a 2 GiB address-space
// limit: the run ends with findings (no crash, no internal failure), the
// deep file gets the finding of its row, and the valid file's findings are
// those it gets alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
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

std::string repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The lines of a text report that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& report, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

struct DeepInput {
  const char* name;
  std::string text;
  const char* finding;  // the code the deep file reports, on line 2
  int status;           // the exit status (0: warnings only)
};

TEST(CheckDeepInput, EndsWithTheFindingsOfEveryFile) {
  const std::string path = "A" + repeated("::B", 31'999);
  const DeepInput cases[] = {
      {"a typing named by 32,000 segments", "package P {\n  part x : " + path + ";\n}\n", "unresolved_type_reference", 0},
      {"an import of 32,000 segments", "package A; package P {\n  private import " + path + "::*;\n}\n", "unresolved_import_target", 0},
      {"an invocation nested 16,000 deep",
       "package P {\n  attribute x = " + repeated("f(", 16'000) + "1" + repeated(")", 16'000) + ";\n}\n",
       "unresolved_reference", 0},
  };
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300'000);
  options.address_space_limit = std::size_t{2} << 30;
  const std::string good_text = "package Good {\n  part def A;\n  part a : A;\n  part b : Missing;\n}\n";

  TempDir alone;
  const fs::path alone_good = alone.write("ws/good.sysml", good_text);
  const ProcessResult reference = run_velmar({"check", "--no-stdlib", (alone.path() / "ws").string()}, options);
  ASSERT_EQ(reference.status, 0) << reference.err;  // a warning only
  const auto good_alone = lines_starting(reference.out, "file://" + alone_good.string() + ":");
  ASSERT_EQ(good_alone.size(), 1u) << reference.out;  // Missing

  for (const DeepInput& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path good = tmp.write("ws/good.sysml", good_text);
    const fs::path deep = tmp.write("ws/deep.sysml", c.text);
    const ProcessResult run = run_velmar({"check", "--no-stdlib", (tmp.path() / "ws").string()}, options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status) << run.err.substr(0, 2000);
    EXPECT_EQ(run.out.find("internal_invariant_failure"), std::string::npos) << run.out.substr(0, 2000);
    // The valid file's findings, with its own path.
    std::vector<std::string> good_lines = lines_starting(run.out, "file://" + good.string() + ":");
    for (std::string& line : good_lines) line.replace(0, 7 + good.string().size(), "file://" + alone_good.string());
    EXPECT_EQ(good_lines, good_alone);
    const auto deep_lines = lines_starting(run.out, "file://" + deep.string() + ":2:");
    const std::string code = std::string("[") + c.finding + "]";
    EXPECT_TRUE(std::any_of(deep_lines.begin(), deep_lines.end(),
                            [&](const std::string& line) { return line.find(code) != std::string::npos; }))
        << run.out.substr(0, 2000);
  }
}

}  // namespace
