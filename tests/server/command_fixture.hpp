#pragma once

// What the tests of the commands that write files share: a run of velmar
// with room for a sanitized build, the files of a folder, and a current
// directory held for a while.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "run_process.hpp"

namespace velmar::test {

inline ProcessResult run_command(const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  return run_velmar(arguments, options);
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything below `root` by relative path (links not followed): the bytes
// of each regular file, "<other>" for the rest.
inline std::map<std::string, std::string> file_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const bool plain = entry.is_regular_file() && !entry.is_symlink();
    std::string& slot = entries[std::filesystem::relative(entry.path(), root).string()];
    slot = plain ? file_bytes(entry.path()) : entry.is_directory() ? "<directory>" : "<other>";
  }
  return entries;
}

// The regular files alone.
inline std::map<std::string, std::string> regular_files(const std::filesystem::path& root) {
  std::map<std::string, std::string> files = file_tree(root);
  std::erase_if(files, [](const auto& entry) { return entry.second == "<directory>" || entry.second == "<other>"; });
  return files;
}

// Makes `directory` the current one (children started meanwhile run there)
// and goes back at the end.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& directory) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace velmar::test
