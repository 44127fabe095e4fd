/*
 * Offers the archives built into the program as named spans over their bytes, which are not
 * copied. The table is filled on first use and lives until the program ends, so pointers to its
 * entries can be kept.
 */
#include "velmar/library_catalog/embedded_stdlib.hpp"

#include <array>
#include <cstddef>

#include "embedded_kpars_table.inc"

namespace velmar::library_catalog {
namespace {

struct Table {
  std::array<EmbeddedArchive, raw_archive_count> archives{};
  Table() {
    for (std::size_t i = 0; i < raw_archive_count; ++i) {
      const RawArchive& raw = raw_archives[i];
      archives[i] = EmbeddedArchive{
          raw.name, std::span<const std::uint8_t>(raw.begin, static_cast<std::size_t>(raw.end - raw.begin))};
    }
  }
};

const Table& table() {
  static const Table instance;
  return instance;
}

} // namespace

std::span<const EmbeddedArchive> embedded_standard_library() {
  return std::span<const EmbeddedArchive>(table().archives.data(), table().archives.size());
}

// Names must match exactly; the first match wins, and null means there is none.
const EmbeddedArchive* find_embedded_archive(std::string_view name) {
  for (const EmbeddedArchive& archive : embedded_standard_library()) {
    if (archive.name == name) {
      return &archive;
    }
  }
  return nullptr;
}

} // namespace velmar::library_catalog
