/*
 * Reads a JSON metadata record into a Meta value and, separately, writes bytes as hexadecimal
 * text. One reader passes through nested callbacks that fill the fields in place, and a failed
 * read returns its error instead of the partly filled result.
 */
#include "velmar/library_catalog/meta.hpp"

#include <array>

namespace velmar::library_catalog {
namespace {

// The order is tied to the switch in `read_meta_document`, which picks the member by position:
// "metamodel" is field 2. Moving a key means renumbering the cases.
constexpr std::array<std::string_view, 6> meta_keys = {"index",           "created",         "metamodel",
                                                       "includesDerived", "includesImplied", "checksum"};
constexpr std::array<std::string_view, 2> checksum_entry_keys = {"value", "algorithm"};

JsonStatus read_checksum_entry(JsonReader& reader, ChecksumEntry& entry) {
  const JsonRecordShape shape{"ChecksumEntry", checksum_entry_keys, 2};
  return read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
    return read_json_string(reader, field == 0 ? entry.value : entry.algorithm);
  });
}

}  // namespace

JsonResult<Meta> read_meta_document(std::string_view bytes) {
  JsonReader reader(bytes);
  Meta meta;
  const JsonRecordShape shape{"Meta", meta_keys, 2};
  auto read = read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
    switch (field) {
      case 0:
        // Emptied first so that reading this field again would replace the earlier map, not merge
        // with it.
        meta.index.clear();
        return read_json_map(reader, [&](std::string key) -> JsonStatus {
          auto path = reader.read_string();
          if (!path) return std::move(path).error();
          // If a key repeats within the map, its last path wins.
          meta.index.insert_or_assign(std::move(key), std::move(*path));
          return {};
        });
      case 1:
        return read_json_string(reader, meta.created);
      case 2:
        return read_json_optional_string(reader, meta.metamodel);
      case 3:
        return read_json_optional_bool(reader, meta.includes_derived);
      case 4:
        return read_json_optional_bool(reader, meta.includes_implied);
      default:
        meta.checksum.clear();
        return read_json_map(reader, [&](std::string key) -> JsonStatus {
          ChecksumEntry entry;
          auto value = read_checksum_entry(reader, entry);
          // Returning before the insert keeps a half-read entry out of the map.
          if (!value) return value;
          meta.checksum.insert_or_assign(std::move(key), std::move(entry));
          return {};
        });
    }
  });
  if (!read) return std::move(read).error();
  auto end = reader.finish();
  if (!end) return std::move(end).error();
  return meta;
}

// Each byte gives two digits, high half first, so 0x0A becomes "0a"; empty input gives an empty
// string.
std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
  return out;
}

}  // namespace velmar::library_catalog
