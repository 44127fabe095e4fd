// Configuration resolution of a command: options, environment, config.toml.

#include "velmar/server/command_config.hpp"

#include <algorithm>
#include <unordered_set>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/library_catalog/user_dirs.hpp"

#include "../standard_output.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using workspace_engine::LibraryConfiguration;

// An environment value that is UTF-8 text, or none.
std::optional<std::string> utf8_variable(const EnvironmentLookup& environment, std::string_view name) {
  // A value that is not valid UTF-8 is treated exactly like an unset variable, so callers fall
  // through to their next source without an error.
  std::optional<std::string> value = environment(name);
  if (!value || !common::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) { return common::trim_unicode_white_space(text); }

// The first of the two files that has the value.
template <typename T>
const std::optional<T>& first_present(const std::optional<T>& flag_value, const std::optional<T>& default_value) {
  // Presence decides, not content: an empty list or empty text in the first file still hides the
  // second file's value. The result refers to one of the arguments, so both must outlive its use.
  return flag_value ? flag_value : default_value;
}

// "KEY=PATH" split at the first "=", both parts trimmed, the path
// canonicalised; `subject` names the entry in the two error texts.
common::Result<std::pair<std::string, fs::path>, std::string> split_binding(std::string_view entry,
                                                                            std::string_view subject,
                                                                            std::string_view expected,
                                                                            std::string_view empty_parts) {
  // Only the first "=" separates, so a path may contain more of them: "a=b=c" gives the key "a"
  // and the path "b=c".
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) {
    return "invalid " + std::string(subject) + " '" + std::string(entry) + "' (expected " + std::string(expected) + ")";
  }
  const std::string_view key = trimmed(entry.substr(0, equals));
  const std::string_view path = trimmed(entry.substr(equals + 1));
  // The check follows the trimming, so " = /x" is refused for its blank key just as "=/x" is.
  if (key.empty() || path.empty()) {
    return "invalid " + std::string(subject) + " '" + std::string(entry) + "' (empty " + std::string(empty_parts) + ")";
  }
  return std::pair<std::string, fs::path>(std::string(key), canonical_path_of_text(path));
}

}  // namespace

fs::path canonical_path(const fs::path& path) { return library_catalog::canonicalize_or_keep(path); }

fs::path canonical_path_of_text(std::string_view text) { return canonical_path(fs::path(std::string(text))); }

// Splits and trims in one pass, dropping blank pieces but keeping order and duplicates: "a, ,b,a"
// split at "," gives "a", "b", "a". Empty text gives an empty list.
std::vector<std::string> trimmed_list_items(std::string_view text, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    const std::string_view piece = trimmed(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (!piece.empty()) items.emplace_back(piece);
    if (end == std::string_view::npos) break;
    // After a trailing separator `start` equals the text's size, which `find` and `substr` both
    // accept: the last piece is then empty, is dropped, and the loop ends.
    start = end + 1;
  }
  return items;
}

// Going through the set removes the duplicates that trimmed_list_items keeps and loses the written
// order.
std::set<std::string> trimmed_set_items(std::string_view text, char separator) {
  std::vector<std::string> items = trimmed_list_items(text, separator);
  return std::set<std::string>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// Unlike trimmed_list_items this keeps surrounding white space, since spaces are legal in path
// names: "/a: /b::" gives "/a" and " /b". Only pieces with no characters at all are dropped.
std::vector<fs::path> split_library_path_list(std::string_view text) {
  std::vector<fs::path> paths;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(':', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!piece.empty()) paths.emplace_back(std::string(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return paths;
}

// Keeps the first of equal paths and leaves the order as it was: /b, /a, /b becomes /b, /a. Paths
// are compared by their exact text, so callers must canonicalise first if two spellings of one
// directory are to count as equal.
std::vector<fs::path> retain_first_library_paths(std::vector<fs::path> paths) {
  std::unordered_set<std::string> seen;
  std::vector<fs::path> kept;
  kept.reserve(paths.size());
  for (fs::path& path : paths) {
    // The set copies the path's text, so moving the path away afterwards does not disturb later
    // lookups.
    if (seen.insert(path.native()).second) kept.push_back(std::move(path));
  }
  return kept;
}

common::Result<ConfigDirectories, std::string> resolve_config_directories(const EnvironmentLookup& environment) {
  auto dirs = library_catalog::user_project_dirs(environment);
  if (!dirs) return std::move(dirs).error();
  return ConfigDirectories{canonical_path(dirs->config_dir), canonical_path(dirs->data_dir)};
}

common::Result<ConfigFiles, std::string> read_config_files(const Cli& cli, const fs::path& config_dir) {
  ConfigFiles files;
  std::error_code error;
  if (cli.config_path) {
    const fs::path path = canonical_path(*cli.config_path);
    auto file = read_config_file(path);
    if (!file) return std::move(file).error();
    files.flag_file = std::move(*file);
    // Reading also works on something like a pipe, but only a regular file is reported as the one
    // used. The overload with an error code returns false on failure instead of throwing.
    if (fs::is_regular_file(path, error)) files.used = path;
    return files;
  }
  const fs::path path = config_dir / "config.toml";
  // The test comes before the read because read_config_file treats a file it cannot open as an
  // error, while having no config.toml is normal.
  if (fs::is_regular_file(path, error)) {
    auto file = read_config_file(path);
    if (!file) return std::move(file).error();
    files.default_file = std::move(*file);
    files.used = path;
  }
  return files;
}

// Each of the three settings is settled by itself: the environment beats the flag file, which
// beats the default file, which beats the built-in catalog. A file may thus set the version while
// the repo stays at its default.
StdlibSourceSettings resolve_stdlib_source_settings(const ConfigFile& flag_file, const ConfigFile& default_file,
                                                    const EnvironmentLookup& environment) {
  StdlibSourceSettings settings = library_catalog::default_stdlib_catalog();
  // `member` already holds the built-in value, and each source that has something overwrites it,
  // so the last assignment has the highest precedence.
  const auto apply = [&](std::string& member, const std::optional<std::string>& flag_value,
                         const std::optional<std::string>& default_value, std::string_view variable) {
    if (const auto& configured = first_present(flag_value, default_value)) member = *configured;
    // A variable of nothing but white space counts as unset. Trimming serves only that test: any
    // other value is stored with its outer spaces intact.
    if (auto value = utf8_variable(environment, variable); value && !trimmed(*value).empty()) member = *value;
  };
  apply(settings.version, flag_file.standard_library_version, default_file.standard_library_version,
        "VELMAR_STDLIB_VERSION");
  apply(settings.repo, flag_file.standard_library_repo, default_file.standard_library_repo, "VELMAR_STDLIB_REPO");
  apply(settings.content_path, flag_file.standard_library_content_path, default_file.standard_library_content_path,
        "VELMAR_STDLIB_CONTENT_PATH");
  return settings;
}

// Sources combine differently by setting: the library paths come from one source alone, the
// project libraries are merged key by key, and the disabled libraries are the union of all
// sources.
common::Result<LibraryConfiguration, std::string> resolve_library_configuration(
    const Cli& cli, const ConfigFile& flag_file, const ConfigFile& default_file, fs::path data_dir,
    std::vector<fs::path> extra_library_roots, StdlibSourceSettings settings, const EnvironmentLookup& environment) {
  LibraryConfiguration configuration;
  configuration.data_dir = std::move(data_dir);
  configuration.stdlib_settings = std::move(settings);
  configuration.extra_library_roots = std::move(extra_library_roots);

  std::vector<fs::path> library_paths;
  // The first source present wins outright and nothing is added from those after it.
  // VELMAR_LIBRARY_PATHS counts as present even when empty, which gives no paths and still hides
  // the files' lists. It is read without the UTF-8 check, so path bytes of any kind get through.
  if (!cli.library_paths.empty()) {
    for (const fs::path& path : cli.library_paths) library_paths.push_back(canonical_path(path));
  } else if (const std::optional<std::string> listed = environment("VELMAR_LIBRARY_PATHS")) {
    for (const fs::path& path : split_library_path_list(*listed)) library_paths.push_back(canonical_path(path));
  } else if (const auto& configured = first_present(flag_file.library_paths, default_file.library_paths)) {
    for (const std::string& text : *configured) library_paths.push_back(canonical_path_of_text(text));
  }
  // Duplicates are removed only after canonicalisation, so that different spellings resolving to
  // one path collapse into the earliest.
  configuration.library_paths = retain_first_library_paths(std::move(library_paths));

  if (const auto& configured = first_present(flag_file.stdlib_path, default_file.stdlib_path)) {
    configuration.stdlib_path_config = canonical_path_of_text(*configured);
  }
  // A true in either file is enough; a false in one does not cancel a true in the other.
  configuration.no_stdlib_config = flag_file.no_stdlib.value_or(false) || default_file.no_stdlib.value_or(false);
  // The command line's values go into fields of their own, unmerged with those from the files, so
  // the two origins can still be told apart later.
  configuration.stdlib_path_flag = cli.stdlib_path;
  configuration.no_stdlib_flag = cli.no_stdlib;

  // A repeated ID keeps its last path: "x=/a" followed by "x=/b" leaves /b. The first malformed
  // entry ends the whole resolution with its error.
  for (const std::string& entry : cli.kpar_library_paths) {
    auto binding = split_binding(entry, "--kpar-library-path", "ID=PATH", "id or path");
    if (!binding) return std::move(binding).error();
    configuration.kpar_library_paths.insert_or_assign(std::move(binding->first), std::move(binding->second));
  }

  // Entries are gathered from lowest to highest precedence: default file, flag file, environment,
  // command line. The loop at the end lets a later entry replace an earlier one with the same
  // resource, so this order is what makes the command line win.
  std::vector<std::string> project_entries;
  for (const ConfigFile* file : {&default_file, &flag_file}) {
    if (!file->project_libraries) continue;
    // Joining the pair back into "RESOURCE=PATH" sends file entries through the same trimming,
    // checks and error texts as the other sources.
    for (const auto& [resource, path] : *file->project_libraries) project_entries.push_back(resource + "=" + path);
  }
  if (auto listed = utf8_variable(environment, "VELMAR_PROJECT_LIBRARIES")) {
    for (std::string& entry : trimmed_list_items(*listed, ',')) project_entries.push_back(std::move(entry));
  }
  project_entries.insert(project_entries.end(), cli.project_libraries.begin(), cli.project_libraries.end());
  for (const std::string& entry : project_entries) {
    auto binding = split_binding(entry, "project library", "RESOURCE=PATH", "resource or path");
    if (!binding) return std::move(binding).error();
    configuration.project_libraries.insert_or_assign(std::move(binding->first), std::move(binding->second));
  }

  // The sources are only ever added together, so their order does not matter and none of them can
  // enable again a library that another disables.
  configuration.disabled_kpar_libraries.insert(cli.disabled_kpar_libraries.begin(), cli.disabled_kpar_libraries.end());
  if (auto listed = utf8_variable(environment, "VELMAR_DISABLED_KPAR_LIBRARIES")) {
    // `merge` moves over the names not yet in the set; those already there stay behind in the
    // temporary and vanish with it.
    configuration.disabled_kpar_libraries.merge(trimmed_set_items(*listed, ','));
  }
  for (const ConfigFile* file : {&flag_file, &default_file}) {
    if (file->disabled_libraries) {
      configuration.disabled_kpar_libraries.insert(file->disabled_libraries->begin(), file->disabled_libraries->end());
    }
  }
  // Both are set unconditionally: no option, variable or file entry handled above turns them off.
  configuration.materialize_stdlib = true;
  configuration.materialize_kpar_libraries = true;
  return configuration;
}

// The order is fixed by what each step needs: the directories tell where config.toml lies, and the
// files feed both the stdlib settings and the library configuration. The first failure is returned
// as it is.
common::Result<ResolvedLibraryConfiguration, std::string> resolve_command_library_configuration(
    const Cli& cli, const EnvironmentLookup& environment) {
  auto directories = resolve_config_directories(environment);
  if (!directories) return std::move(directories).error();
  auto files = read_config_files(cli, directories->config_dir);
  if (!files) return std::move(files).error();
  StdlibSourceSettings settings = resolve_stdlib_source_settings(files->flag_file, files->default_file, environment);
  // `data_dir` is copied rather than moved because `directories` is handed back whole below. The
  // empty braces mean no extra library roots.
  auto configuration = resolve_library_configuration(cli, files->flag_file, files->default_file, directories->data_dir,
                                                     {}, std::move(settings), environment);
  if (!configuration) return std::move(configuration).error();
  return ResolvedLibraryConfiguration{std::move(*directories), std::move(files->used), std::move(*configuration)};
}

common::Result<CommandConfiguration, std::string> resolve_command_configuration(const Cli& cli,
                                                                                const EnvironmentLookup& environment) {
  auto configuration = resolve_command_library_configuration(cli, environment);
  if (!configuration) return std::move(configuration).error();
  // This copy must be taken before the next statement, which moves `libraries`, settings included,
  // into the engine builder. The report needs them afterwards.
  StdlibSourceSettings settings = configuration->libraries.stdlib_settings;
  auto engine = workspace_engine::build_engine(
      workspace_engine::new_engine_builder(std::move(configuration->libraries), environment));
  if (!engine) return engine.error().to_string();

  CommandConfiguration resolved;
  resolved.engine = std::move(*engine);
  // Taken after the engine has moved into `resolved`, so what is reported is the resolution of the
  // very engine that is returned.
  const library_catalog::LibraryRootResolution& libraries = resolved.engine->environment.resolution;
  CommandEnvironment& report = resolved.environment;
  report.config_dir = std::move(configuration->directories.config_dir);
  report.data_dir = std::move(configuration->directories.data_dir);
  report.library_roots = libraries.roots;
  report.standard_library_roots = libraries.standard_library.roots;
  report.kpar_libraries = libraries.kpar_libraries;
  report.stdlib_settings = std::move(settings);
  report.managed_stdlib_dir = resolved.engine->managed_stdlib_dir;
  report.managed_kpar_dir = resolved.engine->managed_kpar_dir;
  report.config_file = std::move(configuration->config_file);
  report.resolved_stdlib_path = libraries.standard_library.resolved_path;
  report.stdlib_source = libraries.standard_library.source;
  report.used_legacy_fallback = libraries.standard_library.used_legacy_fallback;
  // A notice does not fail the command. It goes to standard error so that it cannot mix with the
  // result on standard output.
  if (const auto& notice = libraries.standard_library.notice) write_standard_error_line("warning: " + *notice);
  return resolved;
}

// Adds the executable search to the plain resolution, so commands that call
// resolve_command_configuration directly do not pay for it. The search is skipped when the
// resolution fails.
common::Result<CommandConfiguration, std::string> resolve_configuration_with_sysand(
    const Cli& cli, const EnvironmentLookup& environment) {
  auto resolved = resolve_command_configuration(cli, environment);
  if (!resolved) return resolved;
  resolved->environment.sysand = library_catalog::find_sysand_executable();
  return resolved;
}

}  // namespace velmar::server
