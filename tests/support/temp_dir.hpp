#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmar::testing {

// A fresh directory under the system temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A fresh directory below `base`.
  explicit TempDir(const std::filesystem::path& base) {
    static std::atomic<int> counter{0};
    path_ = base / ("velmar-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A memory-backed base (/dev/shm) when there is one, for tests that make
  // many thousands of files; else the system temporary folder.
  static std::filesystem::path memory_backed_base() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
    return std::filesystem::temp_directory_path();
  }

  // Writes a file (creating its folders) and returns its path.
  std::filesystem::path write(const std::string& relative, const std::string& content = "package P;\n") const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
  }
  std::filesystem::path mkdir(const std::string& relative) const {
    const auto dir = path_ / relative;
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace velmar::testing

#include <cstdlib>
#include <optional>

namespace velmar::testing {

// Points HOME and XDG_CONFIG_HOME at fresh empty folders for the lifetime of
// the object, so that a developer's own git settings cannot change results.
class IsolatedHome {
 public:
  IsolatedHome() {
    saved_home_ = get("HOME");
    saved_xdg_ = get("XDG_CONFIG_HOME");
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    dir_.mkdir("home");
    dir_.mkdir("config");
  }
  ~IsolatedHome() {
    restore("HOME", saved_home_);
    restore("XDG_CONFIG_HOME", saved_xdg_);
  }
  IsolatedHome(const IsolatedHome&) = delete;
  IsolatedHome& operator=(const IsolatedHome&) = delete;

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path config() const { return dir_.path() / "config"; }
  const TempDir& dir() const { return dir_; }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir dir_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_xdg_;
};

}  // namespace velmar::testing
