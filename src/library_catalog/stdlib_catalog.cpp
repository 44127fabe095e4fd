#include "velmar/library_catalog/stdlib_catalog.hpp"

#include <array>

namespace velmar::library_catalog {
namespace {

constexpr std::array<std::string_view, 4> catalog_record_keys = {"archive", "name", "version", "resources"};

}  // namespace

JsonResult<std::vector<StandardLibraryProjectConfig>> read_stdlib_catalog_list(std::string_view text) {
  JsonReader reader(text);
  std::vector<StandardLibraryProjectConfig> list;
  auto read = read_json_list(reader, [&]() -> JsonStatus {
    StandardLibraryProjectConfig config;
    const JsonRecordShape shape{"StandardLibraryProjectConfig", catalog_record_keys, 4};
    auto record = read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
      switch (field) {
        case 0:
          return read_json_string(reader, config.archive);
        case 1:
          return read_json_string(reader, config.name);
        case 2:
          return read_json_string(reader, config.version);
        default:
          return read_json_string_list(reader, config.resources);
      }
    });
    if (!record) return record;
    list.push_back(std::move(config));
    return {};
  });
  if (!read) return std::move(read).error();
  auto end = reader.finish();
  if (!end) return std::move(end).error();
  return list;
}

}  // namespace velmar::library_catalog
