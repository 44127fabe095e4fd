// Runs the executable where its output cannot be written and on inputs that
// must be refused (baselines of the wrong kind, a symbolic-link loop): one
// line on standard error and status 2, never a silent success or a crash.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// Gives the runs of this file a ceiling, so that a child reading endless input fails in a bounded
// way. run_velmar applies the limit as RLIMIT_AS, or as mmap_limit_mb=2048 when the child carries
// the address sanitizer. A child killed at the timeout reports status -1, which matches no status
// expected here.
ProcessOptions limited() {
  ProcessOptions options;
  // 2 GiB. The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit
  // int holds.
  options.address_space_limit = std::size_t{2} << 30;
  options.timeout = std::chrono::milliseconds(120'000);
  return options;
}

// A workspace whose check finds an error (status 1 when the report is written).
struct FailingWorkspace {
  // Declared before folder, whose initializer calls mkdir on it. Both are ready when the
  // constructor body writes the model into ws.
  TempDir tmp;
  fs::path folder = tmp.mkdir("ws");
  FailingWorkspace() { tmp.write("ws/model.sysml", "package Failed {\n  part def A\n  part a : Missing;\n}\n"); }
  // The extra arguments go after the folder, so a call such as check({"--format", "json"}) ends in
  // the format name, which the trace below prints.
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
  // The two targets fail in different ways: /dev/full opens normally and refuses each write, while
  // the pipe raises SIGPIPE as well as an error. A child killed by that signal would show status
  // -1 and no message.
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
      // Fresh options for each run. A stdout_path left over from the full device would win over
      // the closed pipe in run_velmar.
      ProcessOptions options = limited();
      if (target.closed_pipe) options.stdout_reader_closed = true;
      else options.stdout_path = "/dev/full";
      const ProcessResult r = run_velmar(command.arguments, options);
      // The check commands would end with 1 had their report been written, so 2 tells a lost
      // report from a found error.
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "velmar: cannot write " + command.what + " to standard output: " + target.reason + "\n");
    }
  }
}

// A named pipe that pours out zeros to whoever opens it, until they close it.
class EndlessPipe {
 public:
  // A failed mkfifo throws before the thread starts, so no thread is left to join.
  explicit EndlessPipe(fs::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([this] {
      // The broken pipe at the end is an error of the write, not a signal.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      // The mask belongs to this thread alone. Unblocked, the signal would end the whole test
      // process; blocked in the spawning thread, it would be inherited by the children.
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      // Without a reader a non-blocking open fails: try until one comes or the test ends.
      int fd = -1;
      // A blocking open would wait for a reader that may never come, and the destructor would then
      // hang in join.
      while (!stop_ && (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      // 65536 zero bytes a write. O_NONBLOCK was cleared just above so that a full pipe makes the
      // write wait; otherwise EAGAIN would end the loop early.
      const std::string zeros(1 << 16, '\0');
      while (::write(fd, zeros.data(), zeros.size()) > 0 || errno == EINTR) {
      }
      ::close(fd);
    });
  }
  // The flag only ends the wait for a reader. Once one has opened the pipe, the thread stops when
  // that reader closes it, and run_velmar returns only after its child has exited.
  ~EndlessPipe() {
    stop_ = true;
    writer_.join();
  }
  // The thread holds this object's address, so the object must stay where it was built.
  EndlessPipe(const EndlessPipe&) = delete;
  EndlessPipe& operator=(const EndlessPipe&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

TEST(RefusedIo, BaselinesThatAreNoCheckReportAreRefused) {
  const FailingWorkspace ws;
  TempDir tmp;
  // Real reports of the same run: the SARIF form is valid JSON of another kind.
  const ProcessResult sarif = run_velmar(ws.check({"--format", "sarif"}), limited());
  // The cases below are built from these outputs, so a run that produced no report with findings
  // stops the test here.
  ASSERT_EQ(sarif.status, 1) << sarif.err;
  const ProcessResult json = run_velmar(ws.check({"--format", "json"}), limited());
  ASSERT_EQ(json.status, 1) << json.err;

  std::string renamed_findings = json.out;
  // 13 is the length of the quoted key, 11 letters and two quotes. Only the first occurrence
  // changes, which is why the error expected below names document 1.
  renamed_findings.replace(renamed_findings.find("\"diagnostics\""), 13, "\"findings\"");
  const fs::path huge = tmp.path() / "huge.json";
  { std::ofstream(huge) << R"({"documents": []})"; }
  // 268435457 bytes, one past the limit. The file begins as an acceptable empty report, so its
  // size is what gets it refused.
  fs::resize_file(huge, (std::uintmax_t{256} << 20) + 1);
  // Declared after tmp and so destroyed first: the writer has ended before the folder object goes.
  const EndlessPipe endless(tmp.path() / "endless");

  const std::string shape = ": not a check report as velmar check --format json writes it (";
  // Documents are counted from 1 in the messages: a good first entry followed by one whose
  // diagnostics is 3 gives "document 2". A named pipe is accepted as a kind of file, unlike
  // /dev/zero, and has no size to look up, so it meets the limit only as it is read.
  const struct {
    const char* name;
    fs::path baseline;
    std::string error;  // after "Failed to read baseline <path>"
  } cases[] = {
      {"an array", tmp.write("array.json", "[]"), shape + "the top-level value is not an object)"},
      {"a text", tmp.write("text.json", R"("documents")"), shape + "the top-level value is not an object)"},
      {"an object of another kind", tmp.write("other.json", R"({"x": 1})"), shape + "it has no \"documents\" array)"},
      {"a SARIF log", tmp.write("sarif.json", sarif.out), shape + "it has no \"documents\" array)"},
      {"documents that are no array", tmp.write("object.json", R"({"documents": {"uri": "u", "diagnostics": []}})"),
       shape + "its \"documents\" is not an array)"},
      {"a document without its findings", tmp.write("nofindings.json", R"({"documents": [{"uri": "file:///a"}]})"),
       shape + "document 1 has no \"diagnostics\" array)"},
      {"findings that are no array",
       tmp.write("findings.json", R"({"documents": [{"uri": "a", "diagnostics": []}, {"uri": "b", "diagnostics": 3}]})"),
       shape + "document 2 has no \"diagnostics\" array)"},
      {"a document without a uri", tmp.write("nouri.json", R"({"documents": [{"uri": 7, "diagnostics": []}]})"),
       shape + "document 1 has no text \"uri\")"},
      {"a document that is no object", tmp.write("number.json", R"({"documents": [1]})"),
       shape + "document 1 is not an object)"},
      {"the JSON report with its findings renamed", tmp.write("renamed.json", renamed_findings),
       shape + "document 1 has no \"diagnostics\" array)"},
      {"a device without end", "/dev/zero", ": not a regular file"},
      {"a file over 256 MiB", huge, ": the file is larger than 256 MiB"},
      {"a pipe without end", endless.path(), ": the file is larger than 256 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run_velmar(ws.check({"--baseline", c.baseline.string()}), limited());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to read baseline " + c.baseline.string() + c.error + "\n");
  }

  // What the tool writes, or a report pared down to its documents, still works.
  const struct {
    const char* name;
    fs::path baseline;
    // 0 when the baseline holds the run's own findings, since none is new. The other two baselines
    // list no finding, so the workspace's error still counts and gives 1.
    int status;
  } accepted[] = {
      {"the JSON report of the run", tmp.write("report.json", json.out), 0},
      {"no documents", tmp.write("none.json", R"({"documents": []})"), 1},
      {"a document without findings", tmp.write("clean.json", R"({"documents": [{"uri": "u", "diagnostics": []}]})"),
       1},
  };
  for (const auto& a : accepted) {
    SCOPED_TRACE(a.name);
    const ProcessResult r = run_velmar(ws.check({"--baseline", a.baseline.string()}), limited());
    EXPECT_EQ(r.status, a.status) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST(RefusedIo, ASymbolicLinkLoopIsNamedAsOne) {
  TempDir tmp;
  const fs::path loop = tmp.path() / "loop";
  // The relative target is resolved from the link's own folder, so the link points at itself.
  fs::create_symlink("loop", loop);
  const fs::path dangling = tmp.path() / "dangling";
  fs::create_symlink("nowhere", dangling);
  // An existing model, so that in the workspace root case the loop is the only path to complain
  // about.
  const fs::path model = tmp.write("ws/model.sysml", "package P;\n");
  const std::string ws = model.parent_path().string();
  const std::string looped = "unresolved_library_environment: Path is a symbolic link loop: ";
  const std::string missing = "unresolved_library_environment: Path does not exist: ";
  // The expected errors carry the path as it was given, down to model.sysml behind the loop, not
  // the link that failed.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {"the loop", {loop.string()}, looped + loop.string()},
      {"a path through the loop", {(loop / "model.sysml").string()}, looped + (loop / "model.sysml").string()},
      {"the loop as workspace root", {ws, "--workspace-root", loop.string()}, looped + loop.string()},
      {"a dangling link", {dangling.string()}, missing + dangling.string()},
      {"a path that does not exist", {(tmp.path() / "absent").string()}, missing + (tmp.path() / "absent").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"check", "--no-stdlib"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult r = run_velmar(arguments, limited());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error + "\n");
  }
}

}  // namespace
