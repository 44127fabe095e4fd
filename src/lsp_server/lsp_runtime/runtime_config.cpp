/*
 * Turns the JSON a client sends, at initialization and in later settings, into runtime settings,
 * workspace roots and library URIs, and decides whether startup parsing runs in parallel. The JSON
 * readers are lenient: a missing or wrongly typed value falls back to a default or is skipped, and
 * only initialize parameters that are not a JSON object are refused as a whole. Order matters in
 * the initialize path, since the first workspace root supplies the base directory against which
 * relative library paths are resolved. That base stays in the config, so later settings resolve
 * relative paths the same way.
 */
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <set>
#include <string>

#include "velmar/sysml_source/file_uri.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

using nlohmann::json;

// Returns a pointer into `object`, not a copy, so the result is valid only while the document it
// came from lives unchanged. Null covers both a missing key and a value that is not an object,
// which lets callers chain lookups without checking types first.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Stops at the first key that cannot be followed. With no keys the result is `root` itself.
const json* path_of(const json& root, std::initializer_list<std::string_view> keys) {
  const json* at = &root;
  for (std::string_view key : keys) {
    at = member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// The boolean at `keys`, or `fallback` when it is missing or not a boolean.
bool flag_at(const json& root, std::initializer_list<std::string_view> keys, bool fallback) {
  // There is no coercion: the number 1 or the string "true" yields `fallback`, as a missing key
  // does.
  const json* value = path_of(root, keys);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

// The result is a view into `text`, so the underlying string must outlive it. Text of nothing but
// blanks gives an empty view.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> startup_trace_id_from_options(const json& options) {
  const json* value = member(options, "startupTraceId");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_blanks(value->get_ref<const std::string&>());
  // A blank identifier counts as none, so a present result is never empty.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<sysml_source::Url> initial_workspace_roots(const json& params) {
  std::vector<sysml_source::Url> roots;
  if (const json* folders = member(params, "workspaceFolders"); folders != nullptr && folders->is_array()) {
    for (const json& folder : *folders) {
      const json* uri = member(folder, "uri");
      // A malformed folder is skipped on its own; the remaining folders are still read.
      if (uri == nullptr || !uri->is_string()) continue;
      if (auto parsed = sysml_source::Url::try_parse(uri->get_ref<const std::string&>())) {
        roots.push_back(std::move(*parsed));
      }
    }
    // A non-empty folder list wins over `rootUri` even if none of its entries gave a usable URI.
    // Only an absent, non-array or empty list falls through to `rootUri`.
    if (!folders->empty()) return roots;
  }
  if (const json* root = member(params, "rootUri"); root != nullptr && root->is_string()) {
    if (auto parsed = sysml_source::Url::try_parse(root->get_ref<const std::string&>())) {
      roots.push_back(std::move(*parsed));
    }
  }
  return roots;
}

}  // namespace

// An absolute path ignores `base`. A relative one is joined to it, so "lib" under /work becomes
// /work/lib, and gives no result when there is no base. Empty text is refused first, as it would
// otherwise resolve to the base directory itself.
std::optional<sysml_source::Url> resolve_library_path(const std::optional<std::filesystem::path>& base,
                                                      std::string_view text) {
  std::filesystem::path path{std::string(text)};
  if (path.empty()) return std::nullopt;
  if (path.is_relative()) {
    if (!base) return std::nullopt;
    path = *base / path;
  }
  auto uri = sysml_source::path_to_file_uri(path);
  if (!uri) return std::nullopt;
  return std::move(*uri);
}

// Duplicates are judged on the normalised URI, and the first occurrence keeps its place, with
// `paths` ahead of `uris`. Relative paths are dropped because there is no base here to resolve
// them against.
std::vector<sysml_source::Url> collect_distinct_root_uris(std::span<const std::filesystem::path> paths,
                                                          std::span<const sysml_source::Url> uris) {
  std::vector<sysml_source::Url> result;
  std::set<std::string, std::less<>> seen;
  const auto keep = [&](const sysml_source::Url& uri) {
    sysml_source::Url normalised = sysml_source::normalize_file_uri(uri);
    if (seen.insert(normalised.as_str()).second) result.push_back(std::move(normalised));
  };
  for (const auto& path : paths) {
    if (!path.is_absolute()) continue;
    if (auto uri = sysml_source::path_to_file_uri(path)) keep(*uri);
  }
  for (const auto& uri : uris) keep(uri);
  return result;
}

std::optional<InitializeInputs> read_initialize_params(std::optional<std::string_view> params_json) {
  json params = json::object();
  if (params_json) {
    // The final `false` turns parse exceptions off; bad input comes back as a discarded value,
    // tested on the next line. Absent parameters are different from bad ones: they keep the empty
    // object and produce the defaults.
    params = json::parse(params_json->begin(), params_json->end(), nullptr, false);
    if (params.is_discarded() || !params.is_object()) return std::nullopt;
  }
  InitializeInputs inputs;
  inputs.workspace_roots = initial_workspace_roots(params);
  RuntimeConfig& config = inputs.config;
  if (!inputs.workspace_roots.empty()) {
    // Must run before the library paths are read below. If the first root has no file path the
    // base stays unset, and relative entries are then skipped.
    if (auto path = inputs.workspace_roots.front().to_file_path()) config.library_path_base = std::move(*path);
  }
  // Static so that `options` can bind by reference to either branch without copying the client's
  // options.
  static const json no_options = json::object();
  const json* found = member(params, "initializationOptions");
  const json& options = found != nullptr && found->is_object() ? *found : no_options;
  if (const json* paths = member(options, "libraryPaths"); paths != nullptr && paths->is_array()) {
    for (const json& entry : *paths) {
      if (!entry.is_string()) continue;
      if (auto uri = resolve_library_path(config.library_path_base, entry.get_ref<const std::string&>())) {
        inputs.client_library_uris.push_back(std::move(*uri));
      }
    }
  }
  config.startup_trace_id = startup_trace_id_from_options(options);
  config.code_lens_enabled = flag_at(options, {"codeLens", "enabled"}, true);
  config.perf_logging_enabled = flag_at(options, {"performanceLogging", "enabled"}, false);
  config.semantic_tokens_debug = flag_at(options, {"semanticTokens", "debug"}, false);
  config.diagnose_library_paths = flag_at(options, {"diagnostics", "includeLibraryPaths"}, false);

  if (const json* properties =
          path_of(params, {"capabilities", "textDocument", "completion", "completionItem", "resolveSupport", "properties"});
      properties != nullptr && properties->is_array()) {
    for (const json& property : *properties) {
      // Import edits are left to the resolve step only if the client lists this exact property;
      // other entries are ignored.
      if (property.is_string() && property.get_ref<const std::string&>() == "additionalTextEdits") {
        config.completion_import_resolve = true;
      }
    }
  }
  config.completion_snippet_support =
      flag_at(params, {"capabilities", "textDocument", "completion", "completionItem", "snippetSupport"}, false);
  config.versioned_document_changes = flag_at(params, {"capabilities", "workspace", "workspaceEdit", "documentChanges"}, false);
  config.semantic_tokens_refresh_supported =
      flag_at(params, {"capabilities", "workspace", "semanticTokens", "refreshSupport"}, false);
  config.watched_files_dynamic_registration =
      flag_at(params, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"}, false);
  return inputs;
}

// Adds the configured paths after `base`. Each early return hands back `base` exactly as given,
// while the last one also normalises it and removes duplicates.
std::vector<sysml_source::Url> configured_library_roots(std::span<const sysml_source::Url> base,
                                                        const RuntimeConfig& config,
                                                        std::optional<std::string_view> params_json) {
  std::vector<sysml_source::Url> roots(base.begin(), base.end());
  if (!params_json) return roots;
  const json params = json::parse(params_json->begin(), params_json->end(), nullptr, false);
  // Unparsable text needs no check of its own: a discarded value is not an object, so the lookup
  // gives null.
  const json* settings = member(params, "settings");
  if (settings == nullptr || !settings->is_object()) return roots;
  // Settings may be nested under "velmar" or given bare. Once a "velmar" key exists, whatever its
  // type, a bare "libraryPaths" beside it is ignored.
  const json* entries = member(*settings, "velmar") != nullptr ? path_of(*settings, {"velmar", "libraryPaths"})
                                                                : member(*settings, "libraryPaths");
  if (entries == nullptr || !entries->is_array()) return roots;
  for (const json& entry : *entries) {
    if (!entry.is_string()) continue;
    if (auto uri = resolve_library_path(config.library_path_base, entry.get_ref<const std::string&>())) {
      roots.push_back(std::move(*uri));
    }
  }
  return collect_distinct_root_uris({}, roots);
}

bool parallel_startup_parse(std::size_t sources, std::optional<std::string_view> parallel,
                            std::optional<std::string_view> min_files) {
  // This setting can only switch parallel parsing off. Other values, "1" or "true" included, leave
  // the decision to the source count.
  if (parallel) {
    std::string value(trim_blanks(*parallel));
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  }
  std::uint64_t least = 10;
  if (min_files) {
    std::string_view value = trim_blanks(*min_files);
    // `from_chars` does not accept a leading plus sign, so one is removed by hand.
    if (value.starts_with('+')) value.remove_prefix(1);
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The whole text must be a positive number that fits; "0", "-3", "20x" or an overflowing value
    // keeps the threshold of 10.
    if (error == std::errc() && end == value.data() + value.size() && parsed > 0) least = parsed;
  }
  // With a minimum of "1", a single source still parses serially, and two run in parallel. With
  // the default, 9 sources are serial and 10 parallel.
  return sources >= 2 && sources >= least;
}

}  // namespace velmar::lsp_server::lsp_runtime
