#pragma once

// The example folders of the public SysML release (sysml/src/examples/*),
// sorted by path, and the switch between the quick and the full sweep.
//
// A build of one folder resolves the whole standard library again, which
// under the sanitizers takes seconds; the whole release is covered in one
// build by the publication gate. Tests that repeat a build per folder take
// the few folders of `quick_release_folders` unless VELMAR_ALL_RELEASE_FOLDERS
// is set (to anything but empty), which sweeps every folder.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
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

// The Vehicle Example's one-package model file (its name ends with the
// model's package name), or an empty path when the release lacks it.
inline std::filesystem::path release_vehicle_model_file(const std::filesystem::path& release_dir) {
  std::error_code failed;
  for (const auto& entry :
       std::filesystem::directory_iterator(release_dir / "sysml/src/examples/Vehicle Example", failed)) {
    if (entry.path().filename().string().ends_with("SimpleVehicleModel.sysml")) return entry.path();
  }
  return {};
}

// True when every release folder is to be swept.
inline bool all_release_folders() {
  const char* all = std::getenv("VELMAR_ALL_RELEASE_FOLDERS");
  return all != nullptr && *all != '\0';
}

// The folders of the quick sweep (paths relative to the release): the
// largest SysML model, the one with constructor and invocation arguments,
// the KerML simple tests and a small SysML model.
inline constexpr std::string_view quick_release_folders[] = {
    "kerml/src/examples/Simple Tests",
    "sysml/src/examples/Camera Example",
    "sysml/src/examples/Interaction Sequencing Examples",
    "sysml/src/examples/Vehicle Example",
};

// True when `relative` (a folder path relative to the release, or a path
// ending with one) belongs to the sweep.
inline bool in_release_sweep(std::string_view relative) {
  if (all_release_folders()) return true;
  for (const std::string_view quick : quick_release_folders) {
    if (relative.ends_with(quick)) return true;
  }
  return false;
}

}  // namespace velmar::testing
