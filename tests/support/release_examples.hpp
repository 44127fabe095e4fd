#pragma once

// The example folders of the public SysML release (sysml/src/examples/*),
// sorted by path.

#include <algorithm>
#include <filesystem>
#include <vector>

namespace velmar::testing {

inline std::vector<std::filesystem::path> release_example_folders(const std::filesystem::path& release_dir) {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(release_dir / "sysml/src/examples")) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace velmar::testing
