#pragma once

// A directory walker that honours ignore files the way git does.
//
// Rules come from ".ignore" files, ".gitignore" files, the repository's
// exclude file and the user's global git excludes, read in every directory
// walked and in the parents of the start directory. Precedence, highest
// first: ".ignore" (deepest directory first), ".gitignore" (deepest first,
// not above the repository root), the exclude file, the global excludes;
// within one file the last matching line wins and "!" re-includes.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace velmar::workspace {

struct WalkOptions {
  bool skip_hidden = true;        // names starting with "."
  bool dot_ignore = true;         // ".ignore" files
  bool git_ignore = true;         // ".gitignore" files
  bool git_exclude = true;        // the repository's info/exclude
  bool git_global = true;         // the user's core.excludesFile
  bool parents = true;            // ignore files of the start path's parents
  bool require_git = false;       // git rules only inside a repository
  bool follow_links = false;      // links are reported, never followed

  // No ignore files and no hidden-entry skipping.
  static WalkOptions plain() {
    return WalkOptions{false, false, false, false, false, false, false, false};
  }
};

enum class EntryType { Directory, File, Symlink, Other };

struct WalkEntry {
  std::filesystem::path path;
  std::string file_name;
  EntryType type = EntryType::Other;
  std::size_t depth = 0;  // 0 for the start path
};

struct WalkError {
  std::filesystem::path path;
  std::string message;
};

// Called for every entry below the start path; false leaves the entry out
// and, for a directory, everything below it.
using WalkFilter = std::function<bool(const WalkEntry&)>;

// Walks `start`: the start path is yielded first and never filtered; then
// every entry below it, depth first, each directory's entries in byte order
// of their names.
void walk_directory(const std::filesystem::path& start, const WalkOptions& options, const WalkFilter& filter,
                    const std::function<void(const WalkEntry&)>& on_entry,
                    const std::function<void(const WalkError&)>& on_error);

// The user's global git excludes file: core.excludesFile from the git
// configuration (XDG then ~/.gitconfig), else $XDG_CONFIG_HOME/git/ignore or
// ~/.config/git/ignore. Nothing without a home.
std::filesystem::path global_git_excludes_path();

}  // namespace velmar::workspace
