// A managed standard library whose files were deleted, cut short or changed
// after the install is reinstalled on its next use; an intact one is not.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "catalog_test_support.hpp"
#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/managed_install.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view parts = "SysML_Systems_Library-2.0.0/Parts.sysml";
constexpr std::string_view base = "Kernel_Semantic_Library-1.0.0/Base.kerml";

// Every regular file below `root` by relative path, with its bytes.
std::map<std::string, std::string> file_contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const std::string& name : testing::relative_tree(root)) {
    // symlink_status does not follow links, so a file replaced by a link is missing from the map,
    // and the comparison with the intact files fails until a real file is back.
    if (fs::is_regular_file(fs::symlink_status(root / name))) out[name] = testing::read_bytes(root / name);
  }
  return out;
}

LibraryRootConfig installing_config(const fs::path& data) {
  LibraryRootConfig config;
  config.cache_dir = data;
  // The lookup finds nothing, so variables of the process running the tests cannot change which
  // library is chosen.
  config.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  config.auto_install_stdlib = true;
  return config;
}

// A use of the managed library: what resolving the standard library makes
// of the install, and whether it extracted or repaired anything.
struct Use {
  StandardLibraryResolution resolution;
  std::uint64_t extractions = 0;
  std::uint64_t repairs = 0;
};

// Measures one use. The counters run on for the whole process, so the counts before are
// subtracted; an extraction made between two uses, as by intact_files, does not disturb the
// result.
Use use_library(const fs::path& data) {
  const auto extracted = managed_install_testing::extraction_count();
  const auto repaired = managed_install_testing::repair_count();
  auto resolved = resolve_standard_library(installing_config(data), new_managed_stdlib_root(data));
  EXPECT_TRUE(resolved) << resolved.error();
  Use use;
  // On an error the resolution stays empty, and the failed expectation above has already reported
  // it.
  if (resolved) use.resolution = std::move(*resolved);
  use.extractions = managed_install_testing::extraction_count() - extracted;
  use.repairs = managed_install_testing::repair_count() - repaired;
  return use;
}

void truncate_file(const fs::path& path) {
  const std::string bytes = testing::read_bytes(path);
  testing::write_bytes(path, bytes.substr(0, bytes.size() / 3));
}

// One way of harming an install, together with the text the check must give for it. A null found
// marks a row in which no repair may happen.
struct Damage {
  const char* name;
  std::function<void(const fs::path& install)> apply;
  const char* found;  // the difference the check reports first; none: intact
};

const std::vector<Damage>& damages() {
  // The rows cover missing, changed and added files, in the extracted libraries and among the
  // archive copies. The check gives a single difference, so the deleted folder is reported by one
  // of its files, .project.json.
  static const std::vector<Damage> table = {
      {"intact", [](const fs::path&) {}, nullptr},
      {"a file deleted", [](const fs::path& install) { fs::remove(install / parts); },
       "SysML_Systems_Library-2.0.0/Parts.sysml is missing"},
      {"a file truncated", [](const fs::path& install) { truncate_file(install / base); },
       "Kernel_Semantic_Library-1.0.0/Base.kerml has changed"},
      {"bytes appended",
       [](const fs::path& install) {
         testing::write_bytes(install / base, testing::read_bytes(install / base) + "\npackage Appended;\n");
       },
       "Kernel_Semantic_Library-1.0.0/Base.kerml has changed"},
      {"a file emptied", [](const fs::path& install) { testing::write_bytes(install / parts, ""); },
       "SysML_Systems_Library-2.0.0/Parts.sysml has changed"},
      // Never read: found larger than an archive entry by its size.
      {"a file replaced by a 50 GB sparse file", [](const fs::path& install) { fs::resize_file(install / parts, 50ull << 30); },
       "SysML_Systems_Library-2.0.0/Parts.sysml has changed"},
      {"a model file added",
       [](const fs::path& install) {
         // No recorded file has changed here; the check must also look through the folder to find
         // a file that the record does not name.
         testing::write_bytes(install / "SysML_Systems_Library-2.0.0/Extra.sysml", "package Parts;\n");
       },
       "SysML_Systems_Library-2.0.0/Extra.sysml is not part of the install"},
      {"a file replaced by a link",
       [](const fs::path& install) {
         // The link leads to a readable library file, yet the entry still counts as changed.
         fs::remove(install / parts);
         fs::create_symlink(install / base, install / parts);
       },
       "SysML_Systems_Library-2.0.0/Parts.sysml has changed"},
      {"a library folder deleted",
       [](const fs::path& install) { fs::remove_all(install / "SysML_Systems_Library-2.0.0"); },
       "SysML_Systems_Library-2.0.0/.project.json is missing"},
      {"an archive copy deleted",
       [](const fs::path& install) { fs::remove(install / "_kpar_archives/SysML_Systems_Library-2.0.0.kpar"); },
       "_kpar_archives/SysML_Systems_Library-2.0.0.kpar is missing"},
  };
  return table;
}

class InstallRepair : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running.
  void SetUp() override {
    if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  }

  // The files and record of an intact install, made once.
  static const std::map<std::string, std::string>& intact_files() {
    // Built on the first call and shared by later ones. The map holds the bytes themselves, so it
    // does not depend on the temporary install once tmp goes out of scope.
    static const std::map<std::string, std::string> files = [] {
      TempDir tmp;
      EXPECT_TRUE(ensure_embedded_stdlib(new_managed_stdlib_root(tmp.path()), default_stdlib_catalog()));
      return file_contents(managed_stdlib_version_path(new_managed_stdlib_root(tmp.path()), "2026-04"));
    }();
    return files;
  }
};

// For each row: install, harm, check, use again. The second use must bring back the same
// resolution, bytes and digests, with one extraction and one repair, or none of either for the
// intact row.
TEST_F(InstallRepair, EachDamageIsRepairedOnTheNextUseAndAnIntactInstallIsKept) {
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    TempDir tmp;
    const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
    const fs::path install = managed_stdlib_version_path(root, "2026-04");
    const Use first = use_library(tmp.path());
    ASSERT_EQ(first.extractions, 1u);
    EXPECT_EQ(first.repairs, 0u);
    const auto recorded = read_stdlib_metadata(root);
    ASSERT_TRUE(recorded && *recorded);
    ASSERT_TRUE((*recorded)->file_digests);
    // One digest per regular file, so archive copies and project documents are covered along with
    // the models.
    EXPECT_EQ((*recorded)->file_digests->size(), intact_files().size());
    const std::string record_text = testing::read_bytes(root.metadata_path);

    damage.apply(install);
    // No archives are passed, so the difference must come from the recorded digests alone. The
    // check repairs nothing; the files are still harmed when the next use starts.
    auto found = stdlib_install_damage(**recorded, {});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, damage.found ? std::optional<std::string>(damage.found) : std::nullopt);

    const Use next = use_library(tmp.path());
    EXPECT_EQ(next.resolution, first.resolution);
    EXPECT_EQ(file_contents(install), intact_files());
    const bool damaged = damage.found != nullptr;
    EXPECT_EQ(next.extractions, damaged ? 1u : 0u);
    EXPECT_EQ(next.repairs, damaged ? 1u : 0u);
    auto again = read_stdlib_metadata(root);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->file_digests, (*recorded)->file_digests);
    // An intact install is not even recorded again.
    if (!damaged) {
      // Comparing the whole text also shows up a rewrite that changed no more than the install
      // time.
      EXPECT_EQ(testing::read_bytes(root.metadata_path), record_text);
    }
    for (const std::string& name : testing::relative_tree(root.root)) {
      EXPECT_FALSE(name.starts_with("staging-")) << name;
      EXPECT_NE(name, ".install.lock");
    }
    // Repaired once: the use after it finds nothing to do.
    const Use settled = use_library(tmp.path());
    EXPECT_EQ(settled.extractions, 0u);
    EXPECT_EQ(settled.repairs, 0u);
  }
}

// Covers a record that carries no digests. The check then compares with the embedded archives, and
// the next use must write the digests into the record whether or not a repair was needed.
TEST_F(InstallRepair, ARecordWithoutDigestsIsCheckedAgainstTheArchives) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "intact");
    TempDir tmp;
    const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
    const fs::path install = managed_stdlib_version_path(root, "2026-04");
    ASSERT_EQ(use_library(tmp.path()).extractions, 1u);
    // The record as an earlier release wrote it.
    StandardLibraryMetadata older = read_stdlib_metadata(root).value().value();
    // Kept for the end of the loop: the digests recorded later must equal those of the first
    // install.
    const auto digests = older.file_digests;
    older.file_digests = std::nullopt;
    ASSERT_TRUE(write_stdlib_metadata(root, older));
    // Makes sure the key itself is absent from the file, not written with an empty value.
    ASSERT_EQ(testing::read_bytes(root.metadata_path).find("file_digests"), std::string::npos);
    if (damaged) truncate_file(install / base);

    auto found = stdlib_install_damage(older, embedded_standard_library());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->has_value(), damaged);
    // Without archives nothing is known about the files.
    EXPECT_EQ(stdlib_install_damage(older, {}).value(), std::nullopt);

    const Use next = use_library(tmp.path());
    EXPECT_EQ(next.extractions, damaged ? 1u : 0u);
    EXPECT_EQ(next.repairs, damaged ? 1u : 0u);
    EXPECT_EQ(file_contents(install), intact_files());
    // Recorded again, now with the digests.
    EXPECT_EQ(read_stdlib_metadata(root).value().value().file_digests, digests);
  }
}

// With installing off, the recorded install is taken without a repair: same resolution, no
// extraction, and the deleted file stays away.
TEST_F(InstallRepair, WithoutInstallingADamagedLibraryIsUsedAsItIs) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  const fs::path install = managed_stdlib_version_path(root, "2026-04");
  const Use first = use_library(tmp.path());
  fs::remove(install / parts);
  LibraryRootConfig config = installing_config(tmp.path());
  config.auto_install_stdlib = false;
  const auto extracted = managed_install_testing::extraction_count();
  auto resolved = resolve_standard_library(config, root);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, first.resolution);
  EXPECT_EQ(managed_install_testing::extraction_count(), extracted);
  EXPECT_FALSE(fs::exists(install / parts));
}

TEST_F(InstallRepair, InstallsFromDownloadedArchivesRecordTheirFilesToo) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  const EmbeddedArchive* systems = find_embedded_archive("SysML_Systems_Library-2.0.0.kpar");
  ASSERT_NE(systems, nullptr);
  // The bytes of one archive are passed in, and its files then lie directly in the install folder,
  // so the missing file is later named without a library folder in front.
  auto installed = ensure_managed_stdlib(root, default_stdlib_catalog(), systems->bytes);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(installed->file_digests);
  EXPECT_EQ(installed->file_digests->size(), file_contents(fs::path(installed->install_path)).size());
  EXPECT_EQ(stdlib_install_damage(*installed, {}).value(), std::nullopt);
  fs::remove(fs::path(installed->install_path) / "Parts.sysml");
  EXPECT_EQ(stdlib_install_damage(*installed, {}).value(), std::optional<std::string>("Parts.sysml is missing"));
}

}  // namespace
}  // namespace velmar::library_catalog
