#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmar::library_catalog {

// One standard-library KPAR archive carried inside the executable.
struct EmbeddedArchive {
  std::string_view name;               // file name, e.g. "Kernel_Data_Type_Library-1.0.0.kpar"
  std::span<const std::uint8_t> bytes; // the archive, byte for byte
};

// The embedded archives sorted by name; empty when the build had none.
std::span<const EmbeddedArchive> embedded_standard_library();

// The archive of that file name, or nullptr.
const EmbeddedArchive* find_embedded_archive(std::string_view name);

} // namespace velmar::library_catalog
