#pragma once

// Files around a run of the command in the tests: the text a run wrote,
// a model written for it, and a path quoted for the shell.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmar::diagram::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace velmar::diagram::testing
