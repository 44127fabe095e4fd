#pragma once

// The per-user directories of velmar.
//
// On Linux the XDG base directories are used: configuration under
// $XDG_CONFIG_HOME/velmar, data and local data under $XDG_DATA_HOME/velmar,
// cache under $XDG_CACHE_HOME/velmar. An XDG variable that is empty or holds
// a relative path is ignored (the XDG rule), and the usual default below
// $HOME is taken instead. VELMAR_CONFIG_DIR and VELMAR_DATA_DIR replace the
// configuration and the data directory; they are read here and nowhere
// else. A blank value counts as unset (never the current directory); a
// relative value is made absolute once, against the current directory.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

struct UserProjectDirs {
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  std::filesystem::path local_data_dir;
  std::filesystem::path local_config_dir;
  // Where editors keep their per-user settings ($XDG_CONFIG_HOME, else
  // ~/.config): the base of the editor extension's storage.
  std::filesystem::path editor_storage_base;

  friend bool operator==(const UserProjectDirs&, const UserProjectDirs&) = default;
};

inline constexpr std::string_view user_dirs_unavailable_message =
    "Could not determine a user config directory for velmar.";

// The directories for the current environment; fails with
// `user_dirs_unavailable_message` when neither the XDG variables nor $HOME
// give an absolute base.
Result<UserProjectDirs, std::string> user_project_dirs();

// The same over any environment lookup (tests pass their own).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
Result<UserProjectDirs, std::string> user_project_dirs(const EnvironmentLookup& lookup);

// Where editors keep their per-user settings: $XDG_CONFIG_HOME, else
// ~/.config; none when neither is an absolute path.
std::optional<std::filesystem::path> editor_storage_base(const EnvironmentLookup& lookup);

// The process environment.
std::optional<std::string> process_environment(std::string_view name);

}  // namespace velmar::library_catalog
