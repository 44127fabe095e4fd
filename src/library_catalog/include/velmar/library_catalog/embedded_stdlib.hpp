#pragma once

// The standard library carried inside the executable, and its installation
// as library directories.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/result.hpp"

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

// The folder name prefix of the archives inside a bundle (one ZIP holding
// the library archives).
inline constexpr std::string_view stdlib_bundle_prefix = "bundled-sysml-kpar/";
// The folder inside a destination that receives the archives before they
// are published; rebuilt at every installation and left in place.
inline constexpr std::string_view kpar_archives_folder = "_kpar_archives";

// True when the bytes are a ZIP file with an entry under the bundle prefix
// whose name ends in ".kpar". Never fails.
bool holds_stdlib_kpar_entries(std::span<const std::uint8_t> bytes);

// Installs a bundle: its archives are copied to
// `destination`/_kpar_archives (names relative to the bundle prefix,
// normalised as archive paths) and every archive lying directly there is
// published as `destination`/<file stem>. Returns the published directories
// sorted by path, or an error text. All entry names are checked before
// anything is created.
Result<std::vector<std::filesystem::path>, std::string> embedded_stdlib_archives(
    std::span<const std::uint8_t> bundle, const std::filesystem::path& destination);
// The same for archives held one by one (such as `embedded_standard_library()`):
// each is written as `destination`/_kpar_archives/<name>, then published.
Result<std::vector<std::filesystem::path>, std::string> embedded_stdlib_archives(
    std::span<const EmbeddedArchive> archives, const std::filesystem::path& destination);

// The standard-library copy of the editor extension under the first base
// directory that has one: <base>/Code/User/globalStorage/vantu.velmar/standard-library.
std::optional<std::filesystem::path> editor_storage_stdlib_dir(std::span<const std::filesystem::path> bases);

}  // namespace velmar::library_catalog
