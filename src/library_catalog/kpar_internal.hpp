#pragma once

// Reading an archive once for both its documents and its entries, so that
// publication does not inflate every entry twice.

#include <cstdint>
#include <span>
#include <utility>

#include "velmar/library_catalog/kpar_archive.hpp"

namespace velmar::library_catalog {

struct ReadKpar {
  KparArchive archive;
  ArchiveEntries entries;
};

// `parse_kpar_archive`, keeping the entries it read.
KparResult<ReadKpar> read_kpar_with_entries(std::span<const std::uint8_t> bytes);

}  // namespace velmar::library_catalog
