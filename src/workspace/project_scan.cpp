/*
 * Finds project folders below the given roots by walking each tree and keeping directories that
 * hold a manifest file. Folders named by the sysand setting are kept out twice: during the walk
 * from the root's own configuration, and afterwards from the configurations of the projects found,
 * which are known only then. In between, the list is sorted and stripped of duplicates, so
 * overlapping roots report a project once.
 */
#include "velmar/workspace/project_scan.hpp"

#include <algorithm>
#include <system_error>

#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/project_roots.hpp"
#include "velmar/workspace/source_config.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using sysml_source::canonicalize_source_path;
using sysml_source::path_within;

}  // namespace

// Returning false prunes the whole subtree, since the walker does not descend into a refused
// entry. The start folder is not passed through here.
bool project_entry_filter(const std::optional<fs::path>& sysand_dir, const WalkEntry& entry) {
  if (entry.file_name == kDefaultSysandDir) return false;
  // Only folders are descended into or can hold a project; the walk starts
  // at a canonical folder and follows no links, so its paths are canonical
  // already and compare as they are (no file-system call per entry).
  if (!sysand_dir || entry.type != EntryType::Directory) return true;
  return !path_within(entry.path, *sysand_dir);
}

// A project whose configuration fails to load adds nothing, so the result can be shorter than the
// input and its indexes do not line up.
std::vector<fs::path> collect_sysand_directories(const std::vector<fs::path>& projects) {
  std::vector<fs::path> out;
  for (const fs::path& project : projects) {
    if (auto config = try_load_source_config(project)) out.push_back(canonicalize_source_path(config->sysand_dir));
  }
  return out;
}

std::vector<fs::path> scan_project_directories(const std::vector<fs::path>& roots) {
  std::vector<fs::path> found;
  WalkOptions options;
  options.skip_hidden = false;
  // Git ignore rules, where enabled, then count even in trees without a .git entry.
  options.require_git = false;
  options.follow_links = false;
  for (const fs::path& given : roots) {
    const fs::path root = canonicalize_source_path(given);
    std::optional<fs::path> sysand;
    if (auto config = try_load_source_config(root)) sysand = canonicalize_source_path(config->sysand_dir);
    walk_directory(
        root, options, [&](const WalkEntry& entry) { return project_entry_filter(sysand, entry); },
        [&](const WalkEntry& entry) {
          if (entry.type != EntryType::Directory) return;
          std::error_code ec;
          if (fs::is_regular_file(entry.path / kProjectManifestFileName, ec)) {
            found.push_back(canonicalize_source_path(entry.path));
          }
        },
        [](const WalkError&) {});
  }
  std::stable_sort(found.begin(), found.end(), sysml_source::PathLess{});
  // Only neighbours are compared, so the sort above has to come first.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const fs::path& a, const fs::path& b) { return sysml_source::paths_equal(a, b); }),
              found.end());
  const auto sysand_dirs = collect_sysand_directories(found);
  // With root /w and a project /w/p whose sysand-dir is "deps", the walk filter knows only the
  // setting of /w, so a project /w/p/deps/x is found and removed here.
  std::erase_if(found, [&](const fs::path& project) {
    return std::any_of(sysand_dirs.begin(), sysand_dirs.end(),
                       [&](const fs::path& dir) { return path_within(project, dir); });
  });
  return found;
}

}  // namespace velmar::workspace
