/*
 * Builds ZIP archives in memory from a list of entries whose header values can be set freely. An
 * entry is usually made from plain content, which fills in a matching checksum and size, and a
 * test may then change any field before the list is written out. The writer copies those fields
 * without checking them against the data. On top of this sits a helper that packs a complete
 * library archive, and two helpers move raw bytes to and from disk.
 */
#pragma once

// ZIP files written byte by byte, so tests can make archives that no honest
// writer would: names that escape, sizes that lie, links, many entries.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/meta.hpp"
#include "velmar/library_catalog/project.hpp"

namespace velmar::testing {

// The stored size is not a field: the writer takes it from `data`, so the entries that follow can
// still be found when `declared_size` is wrong.
struct RawZipEntry {
  std::string name;
  std::string data;  // as stored (deflated when method is 8)
  std::uint16_t method = 0;
  // Checksum of the uncompressed content, also for deflated entries.
  std::uint32_t crc = 0;
  // The headers written here have 32-bit size fields, so only the low 32 bits are kept.
  std::uint64_t declared_size = 0;  // uncompressed size written in the headers
  std::uint8_t system = 3;          // Unix
  // With a Unix system byte the upper 16 bits hold the file mode, here a regular file with
  // rw-r--r--. Setting another file type there, such as a symbolic link, changes what the entry
  // claims to be.
  std::uint32_t external = 0100644u << 16;
  std::uint16_t flags = 0;
};

inline std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string raw_deflate(const std::string& bytes) {
  z_stream stream{};
  // The negative window size makes zlib leave out its own header and trailer, as ZIP entries hold
  // a bare deflate stream.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // `deflateBound` gives the worst case, so one call with Z_FINISH is enough. The unused tail is
  // cut off afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline RawZipEntry stored_entry(std::string name, std::string content) {
  RawZipEntry entry;
  entry.name = std::move(name);
  entry.crc = crc_of(content);
  entry.declared_size = content.size();
  // Moved last, because the checksum and size above still need the content.
  entry.data = std::move(content);
  return entry;
}

inline RawZipEntry deflated_entry(std::string name, const std::string& content) {
  RawZipEntry entry;
  entry.name = std::move(name);
  entry.method = 8;
  // Both values describe the content before compression; the deflated length enters through
  // `data`.
  entry.crc = crc_of(content);
  entry.declared_size = content.size();
  entry.data = raw_deflate(content);
  return entry;
}

namespace zip_fixture_detail {
// Low byte first, as ZIP requires; higher bits are dropped. The wider helpers build on this one,
// so 0x04034b50 comes out as 50 4B 03 04.
inline void put16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFFu);
  put32(out, v >> 32);
}
}  // namespace zip_fixture_detail

// The archive: local headers and data, the central directory, and the end
// records (with the ZIP64 ones when there are more than 65,535 entries).
inline std::string write_raw_zip(const std::vector<RawZipEntry>& entries) {
  using namespace zip_fixture_detail;
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const RawZipEntry& e : entries) {
    // The central directory needs the position of each local header, so it is noted before
    // anything of the entry is written.
    offsets.push_back(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);       // time
    // A packed date with day 1, month 1 and year 0 counted from 1980. Being fixed, it keeps the
    // clock out of the archive.
    put16(out, 0x0021);  // date
    put32(out, e.crc);
    put32(out, e.data.size());
    put32(out, e.declared_size);
    put16(out, e.name.size());
    put16(out, 0);
    out += e.name;
    out += e.data;
  }
  const std::uint64_t directory_offset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawZipEntry& e = entries[i];
    put32(out, 0x02014b50);
    // The high byte names the system, which tells a reader how to take the external attributes;
    // the low byte is the format version. For Unix this gives 0x0314.
    put16(out, (static_cast<std::uint16_t>(e.system) << 8) | 20);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x0021);
    put32(out, e.crc);
    put32(out, e.data.size());
    put32(out, e.declared_size);
    put16(out, e.name.size());
    put16(out, 0);  // extra
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, e.external);
    put32(out, offsets[i]);
    out += e.name;
  }
  const std::uint64_t directory_size = out.size() - directory_offset;
  const bool zip64 = entries.size() > 0xFFFF;
  if (zip64) {
    const std::uint64_t record_offset = out.size();
    put32(out, 0x06064b50);
    // Length of the rest of this record: two 2-byte, two 4-byte and four 8-byte fields, 4 + 8 + 32
    // = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    // The locator leads from the end of the file back to the ZIP64 record, which holds the full
    // entry count.
    put64(out, record_offset);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // A count of 0xFFFF tells the reader to take the real one from the ZIP64 record.
  put16(out, zip64 ? 0xFFFF : entries.size());
  put16(out, zip64 ? 0xFFFF : entries.size());
  put32(out, directory_size);
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// A well-formed KPAR archive of `sources` (archive path -> text), indexed by
// path and with their SHA-256 checksums.
inline std::string make_kpar(const std::vector<std::pair<std::string, std::string>>& sources,
                             const std::string& name = "Lib", const std::string& version = "1.0.0") {
  library_catalog::Project project;
  project.name = name;
  project.version = version;
  library_catalog::Meta meta;
  meta.created = "1980-01-01T00:00:00Z";
  for (const auto& [path, text] : sources) {
    meta.index[path] = path;
    // The digest is taken over the plain text, so it matches what a reader gets after inflating.
    meta.checksum[path] = library_catalog::ChecksumEntry{library_catalog::checksum_digest(text), "SHA256"};
  }
  std::vector<RawZipEntry> entries;
  entries.push_back(deflated_entry(".project.json", library_catalog::write_project_document(project)));
  entries.push_back(deflated_entry(".meta.json", library_catalog::write_meta_document(meta)));
  for (const auto& [path, text] : sources) entries.push_back(deflated_entry(path, text));
  return write_raw_zip(entries);
}

inline std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace velmar::testing
