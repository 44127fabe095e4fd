/*
 * Checks that the archives built into the program are the release archives on disk, in both
 * directions: the loop compares the bytes of each file with the embedded archive of the same name,
 * and the set comparison at the end finds an embedded archive that has no file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "velmar/library_catalog/embedded_stdlib.hpp"

namespace fs = std::filesystem;
using velmar::library_catalog::embedded_standard_library;
using velmar::library_catalog::find_embedded_archive;

TEST(EmbeddedStdlib, CarriesEveryReleaseArchiveByteForByte) {
  const fs::path dir = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar";
  if (!fs::is_directory(dir)) {
    EXPECT_TRUE(embedded_standard_library().empty());
    GTEST_SKIP() << "no release folder beside the checkout";
  }
  std::set<std::string> on_disk;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".kpar") continue;
    const std::string name = entry.path().filename().string();
    on_disk.insert(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* archive = find_embedded_archive(name);
    ASSERT_NE(archive, nullptr) << name;
    ASSERT_EQ(archive->bytes.size(), bytes.size()) << name;
    // Needs the equal sizes asserted above, since the embedded range is given without an end. The
    // cast matters because a byte from 0x80 up is negative where char is signed.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), archive->bytes.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        << name;
    // Every archive is a ZIP file.
    ASSERT_GE(archive->bytes.size(), 4u);
    EXPECT_EQ(archive->bytes[0], 'P');
    EXPECT_EQ(archive->bytes[1], 'K');
  }
  std::set<std::string> embedded;
  for (const auto& archive : embedded_standard_library()) embedded.insert(std::string(archive.name));
  EXPECT_EQ(embedded, on_disk);
  EXPECT_EQ(find_embedded_archive("no-such.kpar"), nullptr);
}
