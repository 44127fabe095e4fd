#pragma once

// Packing reproducible KPAR archives from directories of model sources.
//
// The same project record, sources (relative paths and bytes), exclusions,
// prefixes and compression switch give a byte-identical archive, whatever
// the listing order, file times or place: entries sorted by archive path,
// one fixed time (1980-01-01 00:00:00), mode 0644, no extra fields, DEFLATE
// level 6 or stored. Every source is parsed strictly first. The archive is
// built in memory and written to a new temporary file that is synced and
// then renamed onto the output path only if nothing exists there.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmar/library_catalog/kpar_error.hpp"
#include "velmar/library_catalog/project.hpp"

namespace velmar::library_catalog {

struct KparPackRequest {
  Project project;
  // (archive prefix, source root); an empty prefix puts the root's sources
  // at the top of the archive.
  std::vector<std::pair<std::string, std::filesystem::path>> prefixed_roots;
  std::vector<std::string> excludes;
  bool no_compress = false;
};

// One collected source.
struct PackEntry {
  std::string archive_path;
  std::string content;
  std::optional<std::string> top_level_name;
};

// The metamodel URI written into every packed archive.
inline constexpr std::string_view packed_metamodel_uri = "https://www.omg.org/spec/KerML/20250201";
// The creation time written into every packed archive.
inline constexpr std::string_view packed_created_time = "1980-01-01T00:00:00Z";

// The request of packing one source directory: its sources under
// `archive_prefix` (none: at the top of the archive), `excludes` in the order
// given, compressed.
KparPackRequest prepare_kpar_pack(const std::filesystem::path& source_directory, Project project,
                                  const std::optional<std::string>& archive_prefix, std::vector<std::string> excludes);

Result<void, KparError> pack_kpar(const KparPackRequest& request, const std::filesystem::path& output);

// The archive's bytes, built in memory (what `pack_kpar` writes).
KparResult<std::string> build_kpar_archive(const KparPackRequest& request);

// Walks one root and appends its model sources, each parsed strictly.
Result<void, KparError> collect_kpar_sources(const std::filesystem::path& root, const std::string& prefix,
                                             const std::vector<std::string>& excludes, std::vector<PackEntry>& entries);

// Whether an exclusion drops an archive path: with its leading and trailing
// "/" stripped to p, the path equals p, begins with "p/" or contains "/p/".
bool is_excluded_archive_path(std::string_view archive_path, std::string_view exclusion);

}  // namespace velmar::library_catalog
