// Runs the built executable and checks its streams and exit statuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.hpp"

namespace {

using velmar::test::ProcessOptions;
using velmar::test::run_velmar;

TEST(Process, VersionIsOneLineOnStdout) {
  for (const char* flag : {"--version", "-V"}) {
    const auto r = run_velmar({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, "velmar 0.64.0\n") << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

TEST(Process, HelpGoesToStdoutWithStatusZero) {
  const auto r = run_velmar({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("SysML v2 language server and CLI\n")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run_velmar({"-h"}).out, r.out);
  EXPECT_EQ(run_velmar({"help"}).out, r.out);
}

TEST(Process, UsageErrorsGoToStderrWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"check", "--version"},
      {"chek"},
      {"check", "p", "--format", "jsno"},
      {"--config", "a", "check", "p", "--config", "b"},
      {"generate", "--max-fuel", "many", "g", "m"},
      {"diagram", "p", "--stats"},
      {"generate", "g", "m", "c"},
      {"stdlib", "clear-cache", "--id", "x"},
  };
  for (const auto& args : cases) {
    const auto r = run_velmar(args);
    EXPECT_EQ(r.status, 2) << args.front();
    EXPECT_EQ(r.out, "") << args.front();
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

TEST(Process, GroupWithoutArgumentsPrintsItsHelpOnStderr) {
  for (const char* group : {"stdlib", "libraries", "sysand"}) {
    const auto r = run_velmar({group});
    EXPECT_EQ(r.status, 2) << group;
    EXPECT_EQ(r.out, "") << group;
    EXPECT_NE(r.err.find("Usage: velmar " + std::string(group) + " [OPTIONS] <COMMAND>\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  status"), std::string::npos) << r.err;
  }
  const auto help = run_velmar({"stdlib", "help", "path"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Print the resolved standard library directory path\n")) << help.out;
  EXPECT_EQ(help.err, "");
}

// A failing handler: its message and one line feed on stderr, nothing on
// stdout, status 2.
TEST(Process, UnavailableHandlersFailWithOneLine) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"generate", "g.wasm", "m", "--format", "junit"}, "generate supports only text and json output\n"},
      {{"diagram", "m"}, "unresolved_library_environment: Path does not exist: m\n"},
      {{"explain-diagnostic", "--code", "x", "--format", "junit"},
       "explain-diagnostic supports text and json output, not Junit.\n"},
      {{"model-export", "m"}, "unresolved_library_environment: Path does not exist: m\n"},
      {{"sysand", "status", "--format", "sarif"}, "Sysand status supports text and json output, not Sarif.\n"},
      // Refused while the configuration is resolved, before any library is looked at.
      {{"--kpar-library-path", "bad", "doctor"}, "invalid --kpar-library-path 'bad' (expected ID=PATH)\n"},
      {{"--kpar-library-path", "x=", "stdlib", "path"}, "invalid --kpar-library-path 'x=' (empty id or path)\n"},
      {{"--project-library", "r", "libraries", "clear-cache"}, "invalid project library 'r' (expected RESOURCE=PATH)\n"},
      {{"--stdio", "generate", "g.wasm", "m", "--format", "sarif"}, "generate supports only text and json output\n"},
  };
  // No config.toml of the developer's can change a message.
  ProcessOptions options;
  options.env["VELMAR_CONFIG_DIR"] = "/nonexistent/velmar-config";
  for (const auto& [args, message] : cases) {
    const auto r = run_velmar(args, options);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.out, "") << message;
    EXPECT_EQ(r.err, message);
  }
}

// A language server whose configuration cannot be resolved fails at once
// and never reads standard input: with an open, silent stdin it would
// otherwise hang until the timeout.
TEST(Process, LanguageServerPathDoesNotReadStdin) {
  ProcessOptions options;
  options.open_stdin = true;
  options.timeout = std::chrono::milliseconds(15'000);
  const std::string missing = "/nonexistent-velmar-config/config.toml";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--config", missing},
           {"lsp", "--config", missing},
           {"--stdio", "--config", missing},
           {"--stdio", "lsp", "--config", missing},
           {"lsp", "--stdio", "--no-stdlib", "--config", missing}}) {
    const auto r = run_velmar(args, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to read " + missing + ": No such file or directory\n");
  }
}

TEST(Process, ArgumentBytesThatAreNotUtf8) {
  // A path keeps any bytes...
  const auto path = run_velmar({"--library-path", "lib\xff", "diagram", "m\xfe.sysml"});
  EXPECT_EQ(path.status, 2);
  EXPECT_TRUE(path.err.starts_with("unresolved_library_environment: Path does not exist: m")) << path.err;
  // ...a text does not.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--kpar-library-path", "id=\xff", "check", "m"},
           {"generate", "g", "m", "--", "ok", "\xff"},
           {"explain-diagnostic", "--code", "\xc3"}}) {
    const auto r = run_velmar(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("error: invalid UTF-8 was detected in one or more arguments\n")) << r.err;
  }
}

TEST(Process, LoggingIsFilteredByVelmarLogAndGoesToStderr) {
  // A doctor refused while its configuration is resolved: it touches no library.
  const std::vector<std::string> doctor = {"--kpar-library-path", "bad", "doctor"};
  const std::string refusal = "invalid --kpar-library-path 'bad' (expected ID=PATH)\n";
  // Default filter: nothing but the handler's message.
  ProcessOptions unset;
  unset.env["VELMAR_CONFIG_DIR"] = "/nonexistent/velmar-config";
  unset.env["VELMAR_LOG"] = std::nullopt;
  EXPECT_EQ(run_velmar(doctor, unset).err, refusal);

  ProcessOptions debug = unset;
  debug.env["VELMAR_LOG"] = "server=debug";
  const auto r = run_velmar(doctor, debug);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("DEBUG server::dispatch: running velmar doctor\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n" + refusal)) << r.err;

  // A filter for another target keeps server's events out.
  ProcessOptions other = unset;
  other.env["VELMAR_LOG"] = "lsp_server=trace,server_extra=debug";
  EXPECT_EQ(run_velmar(doctor, other).err, refusal);

  // An invalid value falls back to the default and says so once.
  ProcessOptions invalid = unset;
  invalid.env["VELMAR_LOG"] = "server=loud";
  const auto bad = run_velmar(doctor, invalid);
  EXPECT_NE(bad.err.find("WARN lsp_server::logging: ignoring VELMAR_LOG"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("DEBUG"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.status, 2);

  // Help and usage errors start logging too, and stdout stays clean.
  const auto version = run_velmar({"--version"}, debug);
  EXPECT_EQ(version.out, "velmar 0.64.0\n");
}

} // namespace
