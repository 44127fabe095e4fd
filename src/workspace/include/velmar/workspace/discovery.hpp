#pragma once

// Workspace source discovery: from root directories to source documents.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_error.hpp"

namespace velmar::workspace {

using sysml_source::SourceDocument;
using sysml_source::SourceKind;

struct SourceDiscoveryRequest {
  std::optional<std::uint64_t> per_root_file_limit;
  std::vector<std::filesystem::path> roots;
  bool honour_ignore_files = true;
  bool apply_source_config = true;
  SourceKind kind = SourceKind::Workspace;
};

struct SourceDiscoveryFailure {
  sysml_source::SourceError error;
  std::filesystem::path path;
  SourceKind kind = SourceKind::Workspace;  // the kind of the root it was found under
};

struct SourceDiscoveryResult {
  std::vector<SourceDocument> documents;
  std::vector<SourceDiscoveryFailure> failures;
  std::uint64_t roots_scanned = 0;
  std::uint64_t roots_skipped = 0;
  std::uint64_t files_matched = 0;

  // The documents when nothing failed, else the first failure's error.
  sysml_source::SourceResult<std::vector<SourceDocument>> into_documents() &&;
};

inline constexpr std::string_view kPerRootLimitDetail = "per-root file limit reached";

// True for a file name whose extension is "sysml" or "kerml" in any ASCII
// case (a name without a stem, such as ".sysml", has no extension).
bool has_model_extension(std::string_view file_name);

// The model files below a directory, sorted component by component.
std::vector<std::filesystem::path> walk_model_files(const std::filesystem::path& directory, bool honour_ignore_files);

// Fails only for a configuration error of a root.
sysml_source::SourceResult<SourceDiscoveryResult> discover_workspace_sources(const SourceDiscoveryRequest& request);

// Every model file below each root; no ignore files, no configuration.
sysml_source::SourceResult<SourceDiscoveryResult> discover_sources_in_roots(
    const std::vector<std::filesystem::path>& roots, SourceKind kind);

// The model files named by a list of files and folders, sorted, without
// duplicates.
sysml_source::SourceResult<std::vector<std::filesystem::path>> collect_model_files(
    const std::vector<std::filesystem::path>& paths);

}  // namespace velmar::workspace
