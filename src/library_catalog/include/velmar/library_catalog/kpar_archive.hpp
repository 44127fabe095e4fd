#pragma once

// Reading KPAR archives: a ZIP file with `.project.json`, `.meta.json` and
// model sources. Reading never writes anything; every read is bounded (see
// `read_archive_entries`).

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "velmar/library_catalog/kpar_error.hpp"
#include "velmar/library_catalog/meta.hpp"
#include "velmar/library_catalog/project.hpp"

namespace velmar::library_catalog {

// What one archive may hold: what reading accepts and packing writes, so
// that `bundle` never writes an archive `unbundle` would refuse.
namespace archive_limits {
inline constexpr std::uint64_t max_entries = 65536;
inline constexpr std::uint64_t max_entry_bytes = 64ull << 20;
inline constexpr std::uint64_t max_total_bytes = 256ull << 20;
}  // namespace archive_limits

struct KparArchive {
  Project project;
  Meta meta;
  std::string bytes;  // the whole archive
};

// Normalised archive path -> the entry's uncompressed bytes.
using ArchiveEntries = std::map<std::string, std::string>;

// The whole file, parsed; a read failure is Io for the path.
KparResult<KparArchive> read_kpar_file(const std::filesystem::path& path);
// Reads the entries, then the two documents (both must be present), and
// checks the project's name and version.
KparResult<KparArchive> parse_kpar_archive(std::span<const std::uint8_t> bytes);
KparResult<KparArchive> parse_kpar_archive(std::string_view bytes);
// Whether `parse_kpar_archive` succeeds (checksums are not verified).
bool is_kpar_archive(std::span<const std::uint8_t> bytes);
bool is_kpar_archive(std::string_view bytes);

// Every entry, by position: directory entries skipped, names normalised
// (duplicates after normalisation refused), symbolic links refused. At most
// 65,536 entries, 64 MiB declared per entry and 256 MiB in all are read;
// each entry is read up to its declared size and then to its end, where its
// CRC is checked, and data beyond the declared size fails.
KparResult<ArchiveEntries> read_archive_entries(std::span<const std::uint8_t> bytes);
KparResult<ArchiveEntries> read_archive_entries(std::string_view bytes);

// Checks every `checksum` member of the metadata against its entry (keys in
// ascending order; a key that is an `index` key stands for its path).
Result<void, KparError> verify_kpar_checksums(const KparArchive& archive);
// As above, with the entries already read from the archive's bytes.
Result<void, KparError> verify_kpar_checksums(const Meta& meta, const ArchiveEntries& entries);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string checksum_digest(std::string_view bytes);

}  // namespace velmar::library_catalog
