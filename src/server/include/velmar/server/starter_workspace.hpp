#pragma once

// The starter workspace that `velmar init` writes: a README, four model
// files and the project manifest. Every file is created only where nothing
// exists yet, so an existing file is never overwritten, not even one that
// another writer puts there while the workspace is being written.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/library_catalog/project.hpp"

namespace velmar::server {

// One template: its path relative to the workspace directory ("/"
// separated) and its bytes (UTF-8, CRLF line ends, the last line too).
struct StarterTemplate {
  std::string_view path;
  std::string_view content;
};

// In the order they are written: README.md, then the model files.
std::span<const StarterTemplate> starter_templates();

// The manifest's version.
inline constexpr std::string_view kStarterProjectVersion = "0.1.0";

struct ScaffoldResult {
  std::filesystem::path directory;  // as given
  std::size_t files_written = 0;    // 6 into a new or empty directory, 1 beside other files, 0 beside a manifest
};

// Writes the workspace into `directory` (created with its parents when
// missing): into a new or empty directory the templates and the manifest,
// into one that holds other files the manifest alone, and nothing where a
// `.project.json` exists. The manifest names the project after the
// directory ("model" when that name is no portable path component), version
// "0.1.0", with `usages`. Failures are one message; a file that cannot be
// created because something is already there reads "cannot initialize
// <directory>: <file> already exists; existing files are never overwritten".
// A failure leaves the folder as it was: the files and folders written
// before it are removed again.
common::Result<ScaffoldResult, std::string> scaffold_starter_workspace(
    const std::filesystem::path& directory, std::vector<library_catalog::ProjectUsage> usages);

// The directory's last name with every character but ASCII letters, digits,
// "-", "." and "_" made "-" (one per character), then ".", "-" and " "
// trimmed from both ends; "model" when that leaves nothing, or the path has
// no last name or one that is not UTF-8.
std::string derive_project_name(const std::filesystem::path& directory);

namespace starter_workspace_testing {
// Called just before each file of the workspace is created, with its path;
// tests put a file there at that moment.
void set_before_create_hook(std::function<void(const std::filesystem::path&)> hook);
}  // namespace starter_workspace_testing

}  // namespace velmar::server
