/*
 * Reads a KPAR archive from memory or a file and checks its contents against the checksums it
 * records. The bytes are unzipped into a map from normalized path to content, from which the two
 * JSON documents are taken and parsed. The other parsing functions are built on
 * `read_kpar_with_entries`, and the first failure ends the work with a `KparError`. Parsing does
 * not compare checksums; that is a separate call.
 */
#include "velmar/library_catalog/kpar_archive.hpp"

#include "velmar/common/sha256.hpp"
#include "file_ops.hpp"
#include "kpar_internal.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "zip_reader.hpp"

namespace velmar::library_catalog {
namespace {

// A view of the same memory, not a copy, so the caller's bytes must outlive its use.
std::span<const std::uint8_t> byte_span(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Ignores ASCII case, so "SHA256" and "sha256" both match, while "SHA-256" fails on its length.
// The length test also keeps the indexing below in range.
bool is_sha256_name(std::string_view algorithm) {
  if (algorithm.size() != 6) return false;
  static constexpr std::string_view expected = "sha256";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    char c = algorithm[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected[i]) return false;
  }
  return true;
}

}  // namespace

KparResult<ArchiveEntries> read_archive_entries(std::span<const std::uint8_t> bytes) {
  auto opened = ZipReader::open(bytes);
  if (!opened) return KparError::zip("open archive: " + opened.error());
  const ZipReader& zip = *opened;
  // The bounds are checked before the loop, so an archive over them is refused before any entry's
  // content is read.
  if (auto bounded = zip.check_bounds(); !bounded) return std::move(bounded).error();
  ArchiveEntries entries;
  const std::uint64_t count = zip.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto header = zip.header(index);
    if (!header) return KparError::zip("read entry " + std::to_string(index) + ": " + header.error());
    // Directories are skipped before their names are normalized, so a directory entry neither
    // fails on its name nor collides with a file.
    if (header->directory) continue;
    auto name = normalize_archive_path(header->name);
    if (!name) return std::move(name).error();
    if (header->symbolic_link) return KparError::invalid("archive entry '" + *name + "' is a symbolic link");
    // Compared after normalization, so two raw names that normalize to one path count as
    // duplicates instead of one silently hiding the other.
    if (entries.contains(*name)) return KparError::invalid("duplicate archive entry '" + *name + "'");
    auto content = zip.read(index, header->size);
    if (!content) return KparError::zip("read " + *name + ": " + content.error());
    entries.emplace(std::move(*name), std::move(*content));
  }
  return entries;
}

KparResult<ArchiveEntries> read_archive_entries(std::string_view bytes) {
  return read_archive_entries(byte_span(bytes));
}

// The order of the checks decides which error is reported: with both documents absent, the caller
// hears of `.project.json`.
KparResult<ReadKpar> read_kpar_with_entries(std::span<const std::uint8_t> bytes) {
  auto entries = read_archive_entries(bytes);
  if (!entries) return std::move(entries).error();
  const auto project_entry = entries->find(".project.json");
  if (project_entry == entries->end()) return KparError::missing(".project.json");
  const auto meta_entry = entries->find(".meta.json");
  if (meta_entry == entries->end()) return KparError::missing(".meta.json");
  auto project = read_project_document(project_entry->second);
  if (!project) return KparError::json(project.error().to_string());
  if (auto valid = validate_project_path_fields(*project); !valid) return std::move(valid).error();
  auto meta = read_meta_document(meta_entry->second);
  if (!meta) return KparError::json(meta.error().to_string());
  // The archive gets its own copy of the raw bytes, so the result does not depend on the caller's
  // buffer. The iterators into `entries` are done with by now, which is what lets the map be moved
  // out.
  return ReadKpar{KparArchive{std::move(*project), std::move(*meta),
                              std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())},
                  std::move(*entries)};
}

KparResult<KparArchive> parse_kpar_archive(std::span<const std::uint8_t> bytes) {
  auto read = read_kpar_with_entries(bytes);
  if (!read) return std::move(read).error();
  return std::move(read->archive);
}

KparResult<KparArchive> parse_kpar_archive(std::string_view bytes) { return parse_kpar_archive(byte_span(bytes)); }

// This is a full parse, not a look at a signature: it inflates the entries and validates both
// documents. A caller that needs the archive afterwards does better to parse once and keep the
// result.
bool is_kpar_archive(std::span<const std::uint8_t> bytes) { return parse_kpar_archive(bytes).has_value(); }
bool is_kpar_archive(std::string_view bytes) { return is_kpar_archive(byte_span(bytes)); }

KparResult<KparArchive> read_kpar_file(const std::filesystem::path& path) {
  auto bytes = file_ops::read_file(path);
  if (!bytes) return KparError::io(path, bytes.error());
  return parse_kpar_archive(std::string_view(*bytes));
}

// Walks the recorded checksums, not the entries, so an entry without a checksum goes unnoticed. It
// stops at the first failure.
Result<void, KparError> verify_kpar_checksums(const Meta& meta, const ArchiveEntries& entries) {
  for (const auto& [key, entry] : meta.checksum) {
    if (!is_sha256_name(entry.algorithm)) {
      return KparError::invalid("unsupported checksum algorithm '" + entry.algorithm + "' for '" + key +
                                "'; expected SHA256");
    }
    // A checksum key may be an index name or a path. With the index mapping "Q" to "lib/q.sysml",
    // the key "Q" checks that file; a key absent from the index is taken as the path itself.
    const auto indexed = meta.index.find(key);
    auto path = normalize_archive_path(indexed != meta.index.end() ? std::string_view(indexed->second)
                                                                   : std::string_view(key));
    if (!path) return std::move(path).error();
    const auto found = entries.find(*path);
    if (found == entries.end()) return KparError::invalid("indexed path '" + key + "' not found in archive");
    std::string digest = checksum_digest(found->second);
    // The digests are compared as exact text, so the case of the hex digits matters.
    if (digest != entry.value) return KparError::checksum_mismatch(key, entry.value, std::move(digest));
  }
  return {};
}

Result<void, KparError> verify_kpar_checksums(const KparArchive& archive) {
  // Without checksums there is nothing to compare, and the early return spares unzipping the
  // archive a second time.
  if (archive.meta.checksum.empty()) return {};
  auto entries = read_archive_entries(std::string_view(archive.bytes));
  if (!entries) return std::move(entries).error();
  return verify_kpar_checksums(archive.meta, *entries);
}

std::string checksum_digest(std::string_view bytes) { return common::sha256_hex(bytes); }

}  // namespace velmar::library_catalog
