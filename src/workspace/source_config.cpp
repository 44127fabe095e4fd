// The only translation unit that includes toml++.
#include "velmar/workspace/source_config.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "text_util.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using sysml_source::canonicalize_source_path;

// Position text for messages, taken from where the parser saw the value begin, not its key.
std::string where(const toml::node& node) {
  const auto& begin = node.source().begin;
  return "line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column);
}

// Strings, integers and booleans are shown with their value, because that helps to find the
// mistake; other types are named only.
std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string \"" + node.as_string()->get() + "\"";
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: return "floating point number";
    case toml::node_type::boolean: return std::string("boolean `") + (node.as_boolean()->get() ? "true" : "false") + "`";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "date-time";
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    case toml::node_type::none: break;
  }
  return "value";
}

std::string type_error(const toml::node& node, const std::string& expected, const std::string& key) {
  return "invalid type: " + describe(node) + ", expected " + expected + " for key `" + key + "` at " + where(node);
}

// Reads an array of strings; gives the error text on a type mismatch.
std::optional<std::string> read_strings(const toml::node& node, const std::string& key,
                                        std::vector<std::string>& out) {
  const toml::array* array = node.as_array();
  if (!array) return type_error(node, "an array of strings", key);
  // The old contents are dropped once the node is known to be an array. A bad item later on leaves
  // the items before it in `out`, so callers must not use `out` after an error.
  out.clear();
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& item = *array->get(i);
    // The index is added to the key, so a wrong second item is reported as `exclude[1]`.
    if (!item.is_string()) return type_error(item, "a string", key + "[" + std::to_string(i) + "]");
    out.push_back(item.as_string()->get());
  }
  return std::nullopt;
}

// Puts the file name in front of both syntax errors and type errors, so all parse failures read
// alike.
SourceError invalid(const fs::path& file, const std::string& message) {
  return SourceError::message("Invalid source configuration " + file.string() + ": " + message);
}

}  // namespace

// Turns the text into plain settings without touching the file system; `file` serves only for
// messages. Keys other than the four looked up here are ignored. The first bad value ends the
// parse, so no half-filled configuration is returned.
SourceResult<SourceConfig> parse_source_config(std::string_view text, const fs::path& file) {
  toml::table table;
  try {
    // The parser reports bad syntax by throwing. It is caught here so that callers see syntax
    // errors through the same result type as wrong value types.
    table = toml::parse(text, file.string());
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return invalid(file, std::string(error.description()) + " at line " + std::to_string(begin.line) + ", column " +
                             std::to_string(begin.column));
  }
  SourceConfig config;
  if (const toml::node* node = table.get("include")) {
    // Read into a local first, because `config.include` must stay unset when the key is absent.
    // Unset means no include test at all, while a given list, even an empty one, becomes a pattern
    // set that paths have to match.
    std::vector<std::string> include;
    if (auto error = read_strings(*node, "include", include)) return invalid(file, *error);
    config.include = std::move(include);
  }
  if (const toml::node* node = table.get("exclude")) {
    if (auto error = read_strings(*node, "exclude", config.exclude)) return invalid(file, *error);
  }
  if (const toml::node* node = table.get("sysand-dir")) {
    if (!node->is_string()) return invalid(file, type_error(*node, "a string", "sysand-dir"));
    config.sysand_dir = node->as_string()->get();
  }
  if (const toml::node* node = table.get("library_paths")) {
    if (auto error = read_strings(*node, "library_paths", config.library_paths)) return invalid(file, *error);
  }
  return config;
}

// Gives nothing when all patterns stay inside the project, otherwise an error for the first that
// does not. The check is on text alone, so it works for patterns that match no existing file.
std::optional<SourceError> validate_source_patterns(std::span<const std::string> patterns, const fs::path& config_file) {
  for (const std::string& pattern : patterns) {
    std::string p = pattern;
    // Backslashes count as separators when the globs are compiled, so `..\x` has to be caught like
    // `../x`. The copy is changed, and the message still quotes the pattern as written.
    std::replace(p.begin(), p.end(), '\\', '/');
    // A leading slash is an absolute path, and a colon in second place is a drive prefix as in
    // `C:/x`. Either one skips the segment loop.
    bool escapes = (!p.empty() && p.front() == '/') || (p.size() >= 2 && p[1] == ':');
    std::size_t start = 0;
    while (!escapes) {
      const std::size_t slash = p.find('/', start);
      const std::string_view segment = std::string_view(p).substr(start, slash == std::string::npos ? std::string::npos
                                                                                                   : slash - start);
      // Only a whole segment counts: `src/../lib` is cut into "src" and then "..", which is
      // refused, while `a..b` passes. It is refused even where the path would end up inside the
      // project again.
      if (segment == "..") escapes = true;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (escapes) {
      return SourceError::message("Source pattern `" + pattern + "` in " + config_file.string() +
                                  " escapes the project root. include and exclude select files inside the project; "
                                  "add an external folder with library_paths.");
    }
  }
  return std::nullopt;
}

// Unlike include and exclude patterns, a library path may point outside the project. Relative
// entries start at the project root, not at the process's working directory.
SourceResult<fs::path> resolve_library_path(const std::string& entry, const fs::path& root, const fs::path& config_file) {
  const fs::path given(entry);
  const fs::path joined = given.is_absolute() ? given : root / given;
  std::error_code ec;
  // The error-code overload gives false for a missing folder, a plain file and a failed lookup
  // alike, so all three end in the same message.
  if (!fs::is_directory(joined, ec)) {
    return SourceError::message("Library path " + joined.string() + " in " + config_file.string() +
                                " is not a directory");
  }
  return canonicalize_source_path(joined);
}

// Compiles the patterns as one set, and one bad pattern fails them all. The options have to agree
// with relative_candidate, which gives the paths to be matched with "/" as separator.
SourceResult<GlobSet> compile_source_globs(const fs::path& config_file, std::span<const std::string> patterns) {
  std::string error;
  GlobOptions options;
  options.backslash_is_separator = true;
  options.braces = true;
  auto set = GlobSet::compile(patterns, options, &error);
  if (!set) return SourceError::message("Invalid source glob in " + config_file.string() + ": " + error);
  return std::move(*set);
}

// Works in a fixed order: read the file, check its encoding, parse, check the patterns, resolve
// library folders, compile globs. The first failure is returned. A missing file is no failure and
// goes through the same later steps with default settings.
SourceResult<ResolvedSourceConfig> load_source_config(const fs::path& root_directory) {
  const fs::path root = canonicalize_source_path(root_directory);
  const fs::path file = root / kSourceConfigFileName;

  SourceConfig config;
  std::string text;
  bool present = true;
  {
    std::FILE* handle = std::fopen(file.c_str(), "rb");
    if (!handle) {
      // Saved at once, because later library calls may overwrite errno.
      const int error = errno;
      // Only a file that does not exist means defaults. One that exists but cannot be opened is an
      // error, or the user's settings would be dropped silently.
      if (error != ENOENT) {
        return SourceError::message("Could not read " + file.string() + ": " + std::generic_category().message(error));
      }
      present = false;
    } else {
      char buffer[1 << 14];
      while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, handle);
        text.append(buffer, got);
        // A short read means end of file or an error, told apart by ferror below. A file of
        // exactly 16384 bytes fills the buffer once, and the next read of 0 bytes ends the loop.
        if (got < sizeof buffer) break;
      }
      const bool failed = std::ferror(handle) != 0;
      // Taken before fclose, which may change errno.
      const int error = errno;
      std::fclose(handle);
      if (failed) {
        return SourceError::message("Could not read " + file.string() + ": " + std::generic_category().message(error));
      }
    }
  }
  if (present) {
    if (sysml_source::utf8_error(text)) {
      return SourceError::message("Could not read " + file.string() + ": stream did not contain valid UTF-8");
    }
    auto parsed = parse_source_config(text, file);
    if (!parsed) return std::move(parsed).error();
    config = std::move(*parsed);
  }

  if (config.include) {
    if (auto error = validate_source_patterns(*config.include, file)) return std::move(*error);
  }
  // Patterns are checked before any library folder is looked up, so a pattern error is the one
  // reported when both are wrong.
  if (auto error = validate_source_patterns(config.exclude, file)) return std::move(*error);

  ResolvedSourceConfig resolved;
  resolved.root = root;
  for (const std::string& entry : config.library_paths) {
    auto path = resolve_library_path(entry, root, file);
    // One unusable library folder fails the whole configuration instead of being left out.
    if (!path) return std::move(path).error();
    bool duplicate = false;
    // Compared after canonicalizing, so two spellings of one folder count once. The first stays,
    // which keeps the order of the file.
    for (const auto& known : resolved.library_paths) duplicate = duplicate || sysml_source::paths_equal(known, *path);
    if (!duplicate) resolved.library_paths.push_back(std::move(*path));
  }
  if (config.include) {
    auto include = compile_source_globs(file, *config.include);
    if (!include) return std::move(include).error();
    resolved.include = std::move(*include);
  }
  auto exclude = compile_source_globs(file, config.exclude);
  if (!exclude) return std::move(exclude).error();
  resolved.exclude = std::move(*exclude);
  // An absolute setting replaces the root in this join. The result is not canonicalized here, so
  // code comparing paths with it has to do that first.
  resolved.sysand_dir = root / (config.sysand_dir ? fs::path(*config.sysand_dir) : fs::path(kDefaultSysandDir));
  return resolved;
}

// For callers that can go on without a configuration: the error text is dropped, and an unreadable
// or invalid file gives nothing. A missing file still gives the defaults.
std::optional<ResolvedSourceConfig> try_load_source_config(const fs::path& directory) {
  auto config = load_source_config(directory);
  if (!config) return std::nullopt;
  return std::move(*config);
}

namespace {

// Whether a path already in source form lies under the root and passes the
// include and exclude patterns.
bool selected_by_patterns(const ResolvedSourceConfig& config, const fs::path& p) {
  // Has to come before relative_candidate, which compares only the number of components and would
  // accept a path from some other folder.
  if (!sysml_source::path_within(p, config.root)) return false;
  std::string candidate;
  if (!relative_candidate(p, config.root, candidate)) return false;
  if (config.include && !config.include->is_match(candidate)) return false;
  // Exclude is asked last and wins: a path matching both lists is refused.
  return !config.exclude.is_match(candidate);
}

}  // namespace

// Both sides are canonicalized so that they compare in one form. The sysand folder is refused even
// when an include pattern names it, and it is canonicalized only for paths that pass the patterns.
bool source_config_admits_path(const ResolvedSourceConfig& config, const fs::path& path) {
  const fs::path p = canonicalize_source_path(path);
  return selected_by_patterns(config, p) && !sysml_source::path_within(p, canonicalize_source_path(config.sysand_dir));
}

// Makes the same decision as the overload above, but converts both paths through the caller's
// `paths` object.
bool source_config_admits_path(const ResolvedSourceConfig& config, const fs::path& path,
                               sysml_source::CanonicalPaths& paths) {
  const fs::path p = paths.source_path(path);
  return selected_by_patterns(config, p) && !sysml_source::path_within(p, paths.source_path(config.sysand_dir));
}

}  // namespace velmar::workspace
