#pragma once

// The bounded ZIP reader behind archive reading and the embedded bundle.
//
// The ZIP library alone would inflate an entry past its declared size and
// test the CRC only at the end, so every read here is bounded: at most
// 65,536 entries, 64 MiB declared per entry and 256 MiB in all (checked from
// the central directory before any entry is read); an entry is read up to
// its declared size and then to its end, where the CRC is checked, and any
// byte beyond the declared size fails the read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_error.hpp"

namespace velmar::library_catalog::zip_bounds {

// The archive limits, which packing keeps too.
inline constexpr std::uint64_t max_entries = archive_limits::max_entries;
inline constexpr std::uint64_t max_entry_bytes = archive_limits::max_entry_bytes;
inline constexpr std::uint64_t max_total_bytes = archive_limits::max_total_bytes;

}  // namespace velmar::library_catalog::zip_bounds

namespace velmar::library_catalog {

// One entry's header.
struct ZipEntryHeader {
  std::string name;            // stored name, UTF-8 (code page 437 names decoded)
  bool directory = false;      // the stored name ends in "/" or "\"
  bool symbolic_link = false;  // Unix mode of a symbolic link
  std::uint64_t size = 0;      // declared uncompressed size
};

class ZipReader {
 public:
  // Opens the bytes (which must outlive the reader); the error is the ZIP
  // library's reason.
  static Result<ZipReader, std::string> open(std::span<const std::uint8_t> bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const;
  // The caps on entries and declared sizes, as Invalid errors:
  // "archive holds {} entries; at most 65536 are read",
  // "entry '{}' declares {} bytes; at most 67108864 are read",
  // "entries declare {} bytes in total; at most 268435456 are read".
  Result<void, KparError> check_bounds() const;
  // The header of entry `index`; the error is the library's reason.
  Result<ZipEntryHeader, std::string> header(std::uint64_t index) const;
  // The bytes of entry `index`, bounded by `declared` and CRC-checked; the
  // error is the reason ("data exceeds the declared size of {} bytes" or the
  // library's).
  Result<std::string, std::string> read(std::uint64_t index, std::uint64_t declared) const;

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velmar::library_catalog
