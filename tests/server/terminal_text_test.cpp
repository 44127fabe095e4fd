// What `velmar` prints for a person to read (the text report on standard
// output, every message on standard error) never carries a control
// character or a direction override raw: a name in the model or a path on
// the command line could otherwise recolour the terminal, set its title or
// reorder what the line shows. One row per way such text reaches the
// terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Named apart: the test programs may compile several test files as one.
namespace terminal_text {

// The raw bytes no line a person reads may hold: ESC, BEL, the C1 CSI and
// U+202E RIGHT-TO-LEFT OVERRIDE.
bool holds_raw_controls(const std::string& text) {
  return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos ||
         text.find("\xc2\x9b") != std::string::npos || text.find("\xe2\x80\xae") != std::string::npos;
}

struct Row {
  const char* name;
  // Writes the row's files under `ws` and returns the arguments of velmar.
  std::function<std::vector<std::string>(const TempDir& tmp, const fs::path& ws)> prepare;
  int status;
  std::string out_has;  // a text standard output holds (empty: none expected)
  std::string err_has;  // a text standard error holds (empty: standard error is empty)
};

std::vector<std::string> check_of(const fs::path& ws, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"check", "--no-stdlib"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(ws.string());
  return args;
}

std::function<std::vector<std::string>(const TempDir&, const fs::path&)> model(std::string file, std::string text) {
  return [file, text](const TempDir& tmp, const fs::path& ws) {
    tmp.write((ws / file).lexically_relative(tmp.path()).string(), text);
    return check_of(ws);
  };
}

TEST(TerminalText, ReportsAndMessagesEscapeWhatWouldSteerTheTerminal) {
  const std::string title = "'r\x1b[31mRED\x1b]0;pwned\x07'";
  const std::vector<Row> rows = {
      {"a duplicated name with colour, title and bell sequences",
       model("a.sysml", "package P {\n  part def " + title + ";\n  part def " + title + ";\n}\n"), 0,
       "named 'r\\u{1b}[31mRED\\u{1b}]0;pwned\\u{7}'.\n", ""},
      {"a duplicated name with a right-to-left override",
       model("a.sysml", "package P {\n  part def 'txt\xe2\x80\xae" "exe';\n  part def 'txt\xe2\x80\xae" "exe';\n}\n"), 0,
       "named 'txt\\u{202e}exe'.\n", ""},
      {"a duplicated name with a C1 control sequence introducer",
       model("a.sysml", "package P {\n  part def 'a\xc2\x9b" "2J';\n  part def 'a\xc2\x9b" "2J';\n}\n"), 0,
       "named 'a\\u{9b}2J'.\n", ""},
      {"a file whose name holds an escape sequence",
       model("t\x1b]0;x\x07.sysml", "package P {\n  part def A;\n  part def A;\n}\n"), 0,
       "warning [duplicate_namespace_member]", ""},
      {"a path on the command line that does not exist",
       [](const TempDir& tmp, const fs::path&) { return check_of(tmp.path() / "gone\x1b]0;pwned\x07"); }, 2, "",
       "/gone\\u{1b}]0;pwned\\u{7}\n"},
      {"a baseline path that cannot be read",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "a.sysml").lexically_relative(tmp.path()).string(), "package P;\n");
         return check_of(ws, {"--baseline", (tmp.path() / "b\x1b[2J.json").string()});
       },
       2, "", "b\\u{1b}[2J.json"},
      {"an argument the command line refuses",
       [](const TempDir&, const fs::path&) { return std::vector<std::string>{"check", "--colour\x1b[5m"}; }, 2, "",
       "--colour\\u{1b}[5m"},
      {"a view named with colour and a direction override in the diagram listing",
       [](const TempDir& tmp, const fs::path& ws) {
         tmp.write((ws / "v.sysml").lexically_relative(tmp.path()).string(),
                   "package P {\n  view 'v\x1b[31m\xe2\x80\xae' : StandardViewDefinitions::GeneralView {\n  }\n}\n");
         return std::vector<std::string>{"diagram", ws.string()};
       },
       0, "general-view           P::v\\u{1b}[31m\\u{202e}\n", ""},
      {"a bundled folder named with an escape sequence",
       [](const TempDir& tmp, const fs::path&) {
         const fs::path folder = tmp.mkdir("lib\x1b]0;t\x07");
         tmp.write((folder / ".project.json").lexically_relative(tmp.path()).string(),
                   R"({"name":"lib","version":"1.0.0"})");
         tmp.write((folder / "a.sysml").lexically_relative(tmp.path()).string(), "package L;\n");
         return std::vector<std::string>{"bundle", folder.string(), "--output", (tmp.path() / "lib.kpar").string()};
       },
       0, "lib\\u{1b}]0;t\\u{7} into ", ""},
      {"an unknown diagnostic code",
       [](const TempDir&, const fs::path&) {
         return std::vector<std::string>{"explain-diagnostic", "--code", "x\x1b]0;t\x07"};
       },
       2, "", "unknown diagnostic code: x\\u{1b}]0;t\\u{7}\n"},
  };

  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(120'000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const fs::path ws = tmp.mkdir("ws");
    const ProcessResult run = run_velmar(row.prepare(tmp, ws), options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_FALSE(holds_raw_controls(run.out)) << run.out;
    EXPECT_FALSE(holds_raw_controls(run.err)) << run.err;
    if (!row.out_has.empty()) { EXPECT_NE(run.out.find(row.out_has), std::string::npos) << run.out; }
    if (row.err_has.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(row.err_has), std::string::npos) << run.err;
    }
  }
}

// The machine-readable forms keep the name exactly (escaped as JSON
// escapes it), so a tool reading them sees what the model says.
TEST(TerminalText, TheJsonReportKeepsTheNameExactly) {
  TempDir tmp;
  const fs::path ws = tmp.mkdir("ws");
  tmp.write("ws/a.sysml", "package P {\n  part def 'r\x1b[31m';\n  part def 'r\x1b[31m';\n}\n");
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(120'000);
  const ProcessResult run = run_velmar({"check", "--no-stdlib", "--format", "json", ws.string()}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("'r\\u001b[31m'"), std::string::npos) << run.out;
  EXPECT_FALSE(holds_raw_controls(run.out));
}

}  // namespace terminal_text
}  // namespace
