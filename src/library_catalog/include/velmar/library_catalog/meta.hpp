#pragma once

// The archive metadata document `.meta.json`: the index of an archive's
// sources and the checksums of its entries.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmar/library_catalog/json_reader.hpp"

namespace velmar::library_catalog {

struct ChecksumEntry {
  std::string value;      // lower-case hexadecimal digest
  std::string algorithm;  // "SHA256"

  friend bool operator==(const ChecksumEntry&, const ChecksumEntry&) = default;
};

// Maps are ordered by key bytes; a key repeated in a document keeps its
// later value.
struct Meta {
  std::map<std::string, std::string> index;
  std::string created;
  std::optional<std::string> metamodel;
  std::optional<bool> includes_derived;  // "includesDerived"
  std::optional<bool> includes_implied;  // "includesImplied"
  std::map<std::string, ChecksumEntry> checksum;

  friend bool operator==(const Meta&, const Meta&) = default;
};

// The document in the layout of the project document; `index` always (an
// empty map as "{}"), `checksum` only when not empty.
std::string write_meta_document(const Meta& meta);
JsonResult<Meta> read_meta_document(std::string_view bytes);

// Each byte as two lower-case hexadecimal digits.
std::string to_lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace velmar::library_catalog
