#pragma once

// The "velmar.toml" source configuration of a project root.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_source/source_error.hpp"
#include "velmar/workspace/glob.hpp"

namespace velmar::sysml_source {
class CanonicalPaths;
}

namespace velmar::workspace {

using sysml_source::SourceError;
using sysml_source::SourceResult;

inline constexpr const char* kSourceConfigFileName = "velmar.toml";
inline constexpr const char* kDefaultSysandDir = ".sysand";

// The file as written; every key optional.
struct SourceConfig {
  std::optional<std::vector<std::string>> include;
  std::vector<std::string> exclude;
  std::optional<std::string> sysand_dir;  // key "sysand-dir"
  std::vector<std::string> library_paths;
};

// The checked configuration of one project root.
struct ResolvedSourceConfig {
  std::filesystem::path root;          // canonical
  GlobSet exclude;                     // empty matches nothing
  std::filesystem::path sysand_dir;    // root joined with sysand-dir
  std::vector<std::filesystem::path> library_paths;  // canonical, deduplicated, file order
  std::optional<GlobSet> include;      // absent: every file may be admitted
};

// Parses the text of a configuration file; `file` names it in messages.
SourceResult<SourceConfig> parse_source_config(std::string_view text, const std::filesystem::path& file);

SourceResult<ResolvedSourceConfig> load_source_config(const std::filesystem::path& root_directory);
std::optional<ResolvedSourceConfig> try_load_source_config(const std::filesystem::path& directory);

// Fails with the "Source pattern" message for the first pattern that escapes
// the project root.
std::optional<SourceError> validate_source_patterns(std::span<const std::string> patterns,
                                                    const std::filesystem::path& config_file);
SourceResult<std::filesystem::path> resolve_library_path(const std::string& entry,
                                                         const std::filesystem::path& root,
                                                         const std::filesystem::path& config_file);
SourceResult<GlobSet> compile_source_globs(const std::filesystem::path& config_file,
                                           std::span<const std::string> patterns);

bool source_config_admits_path(const ResolvedSourceConfig& config, const std::filesystem::path& path);
// The same answer, the paths canonicalised through `paths`.
bool source_config_admits_path(const ResolvedSourceConfig& config, const std::filesystem::path& path,
                               sysml_source::CanonicalPaths& paths);

}  // namespace velmar::workspace
