// Named output files: a FIFO and a device are written into, a regular file
// or a new path replaced by rename (permissions and links kept), and no
// temporary is left by a failed write, a write ended by a termination
// signal or one killed outright (the next write removes it).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/common/output_file.hpp"

namespace velmar::common {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, AFifoIsWrittenIntoAndStaysAFifo) {
  velmar::testing::TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_all(fifo); });
  const std::string bytes(300'000, 'x');  // more than a pipe holds at once
  EXPECT_TRUE(write_output_file(fifo, bytes));
  reader.join();
  EXPECT_EQ(received, bytes);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
  EXPECT_TRUE(is_stream_output(fifo));

  // A device is written into too, and never replaced.
  EXPECT_TRUE(write_output_file("/dev/null", "gone"));
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(OutputFile, FilesAreReplacedWholeAndLinksFollowed) {
  velmar::testing::TempDir dir;
  const fs::path file = dir.path() / "out.svg";
  EXPECT_TRUE(write_output_file(file, "first"));
  EXPECT_EQ(read_all(file), "first");
  ::chmod(file.c_str(), 0640);
  EXPECT_TRUE(write_output_file(file, "second"));
  EXPECT_EQ(read_all(file), "second");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // Through a link: the file it names changes, the link stays a link.
  const fs::path link = dir.path() / "latest.svg";
  fs::create_symlink("out.svg", link);
  EXPECT_TRUE(write_output_file(link, "third"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(file), "third");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"latest.svg", "out.svg"}));

  // Refusing to replace: the file and the link are left as they were.
  EXPECT_EQ(write_output_file(file, "fourth", ExistingOutput::Refuse).error().code, std::errc::file_exists);
  EXPECT_EQ(write_output_file(link, "fourth", ExistingOutput::Refuse).error().code, std::errc::file_exists);
  EXPECT_TRUE(write_output_file(dir.path() / "new.kpar", "fifth", ExistingOutput::Refuse));
  EXPECT_EQ(read_all(file), "third");
  EXPECT_EQ(read_all(dir.path() / "new.kpar"), "fifth");
}

TEST(OutputFile, FailedWritesLeaveNothing) {
  velmar::testing::TempDir dir;
  EXPECT_EQ(write_output_file(dir.path(), "x").error().code, std::errc::is_a_directory);
  EXPECT_EQ(write_output_file(dir.path() / "absent" / "x.svg", "x").error().code,
            std::errc::no_such_file_or_directory);
  if (::geteuid() != 0) {
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    EXPECT_EQ(write_output_file(locked / "x.svg", "x").error().code, std::errc::permission_denied);
    ::chmod(locked.c_str(), 0700);
    EXPECT_TRUE(fs::is_empty(locked));
  }
  // A full disk: the temporary is removed and the old file stays.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(write_output_file("/dev/full", "x"));
  }
  EXPECT_EQ(names_in(dir.path()).size(), ::geteuid() != 0 ? 1u : 0u);
}

// A child that holds a temporary under the guard and is then ended by
// `signal`: the temporary is gone and the child died of that signal.
TEST(OutputFile, ATerminationSignalRemovesTheTemporary) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    velmar::testing::TempDir dir;
    const fs::path temporary = dir.path() / ".out.svg.1.0.tmp";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemovedOnInterrupt guard(temporary);
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) ::_exit(3);
      ::raise(signal);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(fs::exists(temporary)) << signal;
  }
  // A program that handles the signal itself gets it, and its guard
  // removes the file on the way out.
  velmar::testing::TempDir dir;
  const fs::path temporary = dir.path() / ".out.svg.2.0.tmp";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static volatile sig_atomic_t stopped = 0;
    ::signal(SIGTERM, [](int) { stopped = 1; });
    {
      RemovedOnInterrupt guard(temporary);
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) ::_exit(3);
      ::raise(SIGTERM);
      if (stopped != 1 || ::access(temporary.c_str(), F_OK) != 0) ::_exit(5);
      ::unlink(temporary.c_str());  // what the program's own way out does
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(OutputFile, TheNextWriteRemovesWhatAKilledOneLeft) {
  velmar::testing::TempDir dir;
  // A process that has exited: its id is free.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = "." + std::string("out.svg.") + std::to_string(child) + ".7.tmp";
  const std::string live = "." + std::string("out.svg.") + std::to_string(::getppid()) + ".0.tmp";
  for (const std::string& name : {dead, live, std::string(".other.svg.") + std::to_string(child) + ".0.tmp",
                                  std::string(".out.svg.notapid.tmp")}) {
    std::ofstream(dir.path() / name) << "partial";
  }
  EXPECT_TRUE(write_output_file(dir.path() / "out.svg", "whole"));
  const std::vector<std::string> left = names_in(dir.path());
  EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), live), 1);  // its writer may still run
  EXPECT_EQ(left.size(), 4u);
}

}  // namespace
}  // namespace velmar::common
