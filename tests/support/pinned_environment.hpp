#pragma once

// A test program's environment pinned for its whole run: HOME and the XDG
// configuration, data and cache folders point into one temporary folder,
// PATH holds only a folder of the program's own, the current directory is
// a folder of its own, and every VELMAR_* variable is unset. The data
// folder is shared by every test of the program, so the standard library
// is materialised there once. Register it once per program:
//
//   static auto* const pinned = ::testing::AddGlobalTestEnvironment(new velmar::testing::PinnedEnvironment);

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace velmar::testing {

class PinnedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    for (const char* name : {"home", "config", "data", "cache", "bin", "cwd"}) dir_->mkdir(name);
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_->path() / "cache").c_str(), 1);
    ::setenv("PATH", bin().c_str(), 1);
    std::vector<std::string> velmar_variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      if (text.rfind("VELMAR_", 0) == 0) velmar_variables.push_back(text.substr(0, text.find('=')));
    }
    for (const std::string& name : velmar_variables) ::unsetenv(name.c_str());
    std::filesystem::current_path(cwd());
    instance_ = this;
  }

  void TearDown() override {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    instance_ = nullptr;
    dir_.reset();
  }

  static PinnedEnvironment& get() { return *instance_; }

  std::filesystem::path home() const { return dir_->path() / "home"; }
  std::filesystem::path config_home() const { return dir_->path() / "config"; }
  std::filesystem::path data_home() const { return dir_->path() / "data"; }
  std::filesystem::path bin() const { return dir_->path() / "bin"; }
  std::filesystem::path cwd() const { return dir_->path() / "cwd"; }
  // The data directory velmar uses ($XDG_DATA_HOME/velmar), shared by the program's tests.
  std::filesystem::path velmar_data_dir() const { return data_home() / "velmar"; }

 private:
  std::unique_ptr<TempDir> dir_;
  static inline PinnedEnvironment* instance_ = nullptr;
};

// Sets or unsets one variable for the lifetime of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace velmar::testing
