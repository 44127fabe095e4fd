/*
 * Works out the per-user configuration, data and cache directories from environment variables. For
 * configuration and data, a velmar override wins over the XDG variable, which wins over a default
 * below HOME; the cache has no override. Variables are read through a lookup function, so callers
 * can substitute their own environment. Paths are only computed, not created.
 */
#include "velmar/library_catalog/user_dirs.hpp"

#include <cstdlib>

#include "ascii_text.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// An XDG base directory: only a non-empty absolute value counts.
std::optional<fs::path> xdg_base(const EnvironmentLookup& lookup, std::string_view name) {
  const std::optional<std::string> value = lookup(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// A velmar override: blank is unset; relative becomes absolute.
std::optional<fs::path> override_dir(const EnvironmentLookup& lookup, std::string_view name) {
  const std::optional<std::string> value = lookup(name);
  if (!value || ascii::trim_blanks(*value).empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    path = std::move(absolute);
  }
  // Removes "." and ".." by text alone, without touching the disk or resolving symbolic links.
  return path.lexically_normal();
}

}  // namespace

std::optional<std::string> process_environment(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not guarantee.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> editor_storage_base(const EnvironmentLookup& lookup) {
  if (auto xdg = xdg_base(lookup, "XDG_CONFIG_HOME")) return xdg;
  // HOME passes the same test as the XDG variables, so a relative HOME counts as unset.
  if (auto home = xdg_base(lookup, "HOME")) return *home / ".config";
  return std::nullopt;
}

Result<UserProjectDirs, std::string> user_project_dirs() { return user_project_dirs(process_environment); }

Result<UserProjectDirs, std::string> user_project_dirs(const EnvironmentLookup& lookup) {
  const std::optional<fs::path> home = xdg_base(lookup, "HOME");
  const auto base = [&](std::string_view variable, std::string_view below_home) -> std::optional<fs::path> {
    if (auto xdg = xdg_base(lookup, variable)) return xdg;
    if (home) return *home / fs::path(below_home);
    return std::nullopt;
  };
  const std::optional<fs::path> config = base("XDG_CONFIG_HOME", ".config");
  const std::optional<fs::path> data = base("XDG_DATA_HOME", ".local/share");
  const std::optional<fs::path> cache = base("XDG_CACHE_HOME", ".cache");
  const std::optional<fs::path> config_override = override_dir(lookup, "VELMAR_CONFIG_DIR");
  const std::optional<fs::path> data_override = override_dir(lookup, "VELMAR_DATA_DIR");
  // Two overrides are not enough on their own: the cache still needs XDG_CACHE_HOME or HOME.
  if ((!config_override && !config) || (!data_override && !data) || !cache) {
    return std::string(user_dirs_unavailable_message);
  }

  UserProjectDirs dirs;
  // An override is used as it is, while a base directory gets "velmar" appended. With only
  // HOME=/home/u set, this gives /home/u/.config/velmar.
  dirs.config_dir = config_override ? *config_override : *config / "velmar";
  dirs.local_config_dir = dirs.config_dir;
  dirs.data_dir = data_override ? *data_override : *data / "velmar";
  dirs.local_data_dir = dirs.data_dir;
  dirs.cache_dir = *cache / "velmar";
  // Empty when only the override names a configuration directory.
  if (config) dirs.editor_storage_base = *config;
  return dirs;
}

}  // namespace velmar::library_catalog
