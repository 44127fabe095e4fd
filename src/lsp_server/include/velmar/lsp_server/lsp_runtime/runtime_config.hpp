#pragma once

// What `initialize` learns from the client: the switches every later body
// reads (`RuntimeConfig`), the workspace roots and the client's library
// paths. Read leniently: a missing or mistyped option takes its default and
// never fails the request.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::lsp_runtime {

struct RuntimeConfig {
  // The file path of the first workspace root; the base of relative `libraryPaths`.
  std::optional<std::filesystem::path> library_path_base;
  std::optional<std::string> startup_trace_id;
  bool versioned_document_changes = false;
  bool completion_import_resolve = false;
  // The client inserts snippet texts (`textDocument` -> `completion` ->
  // `completionItem` -> `snippetSupport`); without it no snippet is offered.
  bool completion_snippet_support = false;
  bool code_lens_enabled = true;
  bool perf_logging_enabled = false;
  bool semantic_tokens_debug = false;
  bool semantic_tokens_refresh_supported = false;
  bool diagnose_library_paths = false;
  // The client registers file watchers when asked (`workspace` ->
  // `didChangeWatchedFiles` -> `dynamicRegistration`).
  bool watched_files_dynamic_registration = false;

  friend bool operator==(const RuntimeConfig&, const RuntimeConfig&) = default;
};

struct InitializeInputs {
  RuntimeConfig config;
  // `workspaceFolders` in order when not empty, else `rootUri`, else none.
  std::vector<sysml_source::Url> workspace_roots;
  // The file URIs of the `libraryPaths` strings, relative ones joined to
  // `library_path_base`; entries that cannot become one are skipped.
  std::vector<sysml_source::Url> client_library_uris;
};

// Reads the parameters of `initialize` (JSON text, already checked by the
// transport's reader). Nothing when they are not a JSON object; absent
// parameters read as an empty object.
std::optional<InitializeInputs> read_initialize_params(std::optional<std::string_view> params_json);

// An absolute path text as it is, a relative one joined to `base` (none
// without a base), as a file URI; none when it cannot become one.
std::optional<sysml_source::Url> resolve_library_path(const std::optional<std::filesystem::path>& base,
                                                      std::string_view text);

// The paths as file URIs (relative ones skipped), then the URIs, each
// normalised and kept once, at its first position.
std::vector<sysml_source::Url> collect_distinct_root_uris(std::span<const std::filesystem::path> paths,
                                                          std::span<const sysml_source::Url> uris);

// The library roots after a `workspace/didChangeConfiguration` whose
// params are `params_json`: the paths under `settings` -> "velmar" ->
// "libraryPaths" (or the top-level "libraryPaths" when there is no
// "velmar" member), turned into file URIs as at `initialize`, after
// `base`, each once. Settings that are null or hold no such array give
// `base` (the start-up and `initialize` roots) unchanged.
std::vector<sysml_source::Url> configured_library_roots(std::span<const sysml_source::Url> base,
                                                        const RuntimeConfig& config,
                                                        std::optional<std::string_view> params_json);

// Whether the start-up scan parses its `sources` on several threads, from
// the values of `VELMAR_PARALLEL_STARTUP_PARSE` (off for "0", "false", "no"
// or "off" in any case, blanks around ignored; on otherwise and when
// unset) and `VELMAR_PARALLEL_STARTUP_PARSE_MIN_FILES` (a positive count,
// a leading "+" allowed; default 10): on, with that many sources and two
// at least.
bool parallel_startup_parse(std::size_t sources, std::optional<std::string_view> parallel,
                            std::optional<std::string_view> min_files);

}  // namespace velmar::lsp_server::lsp_runtime
