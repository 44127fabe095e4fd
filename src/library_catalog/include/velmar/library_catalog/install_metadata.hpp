#pragma once

// `metadata.toml` of the managed installs: which version was installed,
// where, when and from which source. One record per install kind.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/result.hpp"
#include "velmar/library_catalog/toml_record.hpp"

namespace velmar::library_catalog {

struct StandardLibraryMetadata {
  std::string installed_version;
  std::string install_path;
  std::string installed_at;  // seconds since the Unix epoch, as decimal text
  std::string repo;
  std::string content_path;
  std::string format;
  std::vector<std::string> library_roots;
  std::optional<std::string> project_name;
  // Every file of the install: its path below the install path ("/"
  // separated) to "blake3:" and the 64 hex digits of its bytes. None in
  // records written before installs were verified.
  std::optional<std::map<std::string, std::string>> file_digests;

  friend bool operator==(const StandardLibraryMetadata&, const StandardLibraryMetadata&) = default;
};

struct KparLibraryMetadata {
  std::string installed_version;
  std::string install_path;
  std::string installed_at;
  std::string repo;
  std::string content_path;
  std::string format;
  std::optional<std::string> project_name;

  friend bool operator==(const KparLibraryMetadata&, const KparLibraryMetadata&) = default;
};

// The field position a key names (byte-exact): for the standard library 0
// to 8 in the order above, 9 for any other key; for a KPAR library 0 to 6,
// 7 for any other key (`library_roots` and `file_digests` included).
std::size_t stdlib_metadata_field_for_key(std::string_view key);
std::size_t kpar_metadata_field_for_key(std::string_view key);

Result<StandardLibraryMetadata, TomlReadError> parse_stdlib_metadata(std::string_view text);
Result<KparLibraryMetadata, TomlReadError> parse_kpar_library_metadata(std::string_view text);

// No metadata (and no error) when the path is not a regular file; else
// "Failed to read <path>: <error>" or "Failed to parse <path>: <display>".
Result<std::optional<StandardLibraryMetadata>, std::string> load_stdlib_metadata(const std::filesystem::path& path);
Result<std::optional<KparLibraryMetadata>, std::string> load_kpar_library_metadata(const std::filesystem::path& path);

// The file's text: one `key = value` line per field in field order, texts
// as TOML basic strings, no `project_name` line when there is none; the
// file digests last, as a `[file_digests]` table with one quoted path per
// line (none when there are none).
std::string write_stdlib_metadata(const StandardLibraryMetadata& metadata);
std::string write_kpar_library_metadata(const KparLibraryMetadata& metadata);

}  // namespace velmar::library_catalog
