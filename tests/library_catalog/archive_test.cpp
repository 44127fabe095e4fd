/*
 * Drives the reading side of the library catalog with small zip archives built in memory and
 * compares the exact text of each outcome. Path normalisation is checked first, since the archive
 * readers report the same path errors when an entry name breaks its rules. Later tests parse
 * archives, verify checksums, and then push malformed input through reading, publication and
 * materialisation to see that nothing is left on disk. Most tests are tables in which one string
 * holds either the success value or the full error message, so a change of wording in the library
 * shows up here. The last test reads real release archives and is skipped when their folder is
 * absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/library_catalog/materialize.hpp"
#include "zip_fixture.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::deflated_entry;
using testing::RawZipEntry;
using testing::make_kpar;
using testing::stored_entry;
using testing::write_raw_zip;

// Both documents carry just enough to parse: taking the name out of this one makes parsing fail
// with a missing field error.
const std::string project_json = R"({"name":"Lib","version":"1.0.0"})";
// There is no checksum member, so an archive built with this text has an empty checksum map and
// nothing to verify.
const std::string meta_json = R"({"index":{},"created":"t"})";

// Flattens a result to one string so that tables can hold success and failure in the same column.
// The value itself is dropped, so tests that care about it inspect the result directly.
template <typename T>
std::string outcome(const KparResult<T>& result) {
  return result ? std::string("ok") : result.error().to_string();
}
// Overload for results that carry no value.
std::string outcome(const Result<void, KparError>& result) {
  return result ? std::string("ok") : result.error().to_string();
}

// The expected column holds the normalised path when the input is accepted and the complete error
// text otherwise.
TEST(ArchivePath, Normalisation) {
  struct Case {
    std::string input;
    std::string result;
  };
  // Backslashes become slashes before the checks, which is why '\a.sysml' is reported as
  // '/a.sysml'. Single dots are dropped: './a/./b.sysml' gives 'a/b.sysml', while '.' leaves
  // nothing and counts as an empty path, unlike '', which is an empty component. One character
  // before a colon is refused as not relative, two as not portable. The literal with 'code' is
  // split because a hex escape would otherwise swallow the 'c', and the NUL case needs an explicit
  // length of 3 or the string would end after 'a'.
  const std::vector<Case> cases = {
      {"a\\b.sysml", "a/b.sysml"},
      {"./a/./b.sysml", "a/b.sysml"},
      {"Models/\xC3\x9Cn\xC3\xAF" "code Name.sysml", "Models/\xC3\x9Cn\xC3\xAF" "code Name.sysml"},
      {"a/..b.sysml", "a/..b.sysml"},
      {"...sysml", "...sysml"},
      {"a//b.sysml", "invalid KPAR archive: archive path contains an empty component: 'a//b.sysml'"},
      {"a/", "invalid KPAR archive: archive path contains an empty component: 'a/'"},
      {"", "invalid KPAR archive: archive path contains an empty component: ''"},
      {".", "invalid KPAR archive: archive path is empty"},
      {"./.", "invalid KPAR archive: archive path is empty"},
      {"../a.sysml", "invalid KPAR archive: archive path contains a parent component: '../a.sysml'"},
      {"a/../b.sysml", "invalid KPAR archive: archive path contains a parent component: 'a/../b.sysml'"},
      {"/a.sysml", "invalid KPAR archive: archive path must be relative: '/a.sysml'"},
      {"\\a.sysml", "invalid KPAR archive: archive path must be relative: '/a.sysml'"},
      {"C:/a.sysml", "invalid KPAR archive: archive path must be relative: 'C:/a.sysml'"},
      {"c:a.sysml", "invalid KPAR archive: archive path must be relative: 'c:a.sysml'"},
      {"a:b", "invalid KPAR archive: archive path must be relative: 'a:b'"},
      {"ab:c", "invalid KPAR archive: archive path is not portable: 'ab:c'"},
      {std::string("a\0b", 3), "invalid KPAR archive: archive path is not portable: 'a" + std::string(1, '\0') + "b'"},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_archive_path(c.input);
    EXPECT_EQ(normalized ? *normalized : normalized.error().to_string(), c.result) << c.input;
  }
  // The extension is matched without regard to case, must come last in the name and needs its dot,
  // so 'sysml' alone does not count.
  EXPECT_TRUE(is_model_source_name("A.SysML"));
  EXPECT_TRUE(is_model_source_name("x.KERML"));
  EXPECT_FALSE(is_model_source_name("x.sysml.txt"));
  EXPECT_FALSE(is_model_source_name("sysml"));
}

// Covers one archive that parses and a table of archives that must not, each with the first error
// expected from it.
TEST(ArchiveReading, EntriesAndDocuments) {
  // Only the two documents; a stored directory entry is skipped.
  const std::string minimal = write_raw_zip({stored_entry("models/", ""), deflated_entry(".project.json", project_json),
                                             stored_entry(".meta.json", meta_json)});
  EXPECT_TRUE(is_kpar_archive(minimal));
  auto archive = parse_kpar_archive(minimal);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->project.name, "Lib");
  // The parsed archive keeps the original bytes, and checksum verification goes back to them
  // later.
  EXPECT_EQ(archive->bytes, minimal);
  EXPECT_EQ(read_archive_entries(minimal).value().size(), 2u);

  struct Case {
    std::string bytes;
    std::string error;
  };
  RawZipEntry damaged = deflated_entry("a.sysml", "package A;");
  // Flipping one bit of the stored CRC leaves the compressed data intact, so the entry inflates
  // properly and fails only at the checksum comparison.
  damaged.crc ^= 1;
  RawZipEntry cp437 = stored_entry("\x81.sysml", "x");
  // Order matters where several things are wrong: the archive holding only 'a.sysml' lacks both
  // documents, and the project document is the one reported. The duplicate case uses './a/b.sysml'
  // beside 'a/b.sysml', names that differ as stored and collide only after normalisation.
  const std::vector<Case> cases = {
      {write_raw_zip({stored_entry(".project.json", project_json)}), "missing .meta.json in KPAR archive"},
      {write_raw_zip({stored_entry("a.sysml", "")}), "missing .project.json in KPAR archive"},
      {write_raw_zip({stored_entry(".project.json", "{}"), stored_entry(".meta.json", meta_json)}),
       "JSON error: missing field `name` at line 1 column 2"},
      {write_raw_zip({stored_entry(".project.json", R"({"name":"a/b","version":"1"})"),
                      stored_entry(".meta.json", meta_json)}),
       "invalid KPAR archive: project metadata field 'name' must be a non-empty portable path component"},
      {write_raw_zip({stored_entry(".project.json", project_json), stored_entry(".meta.json", "[]")}),
       "JSON error: invalid length 0, expected struct Meta with 6 elements at line 1 column 2"},
      {write_raw_zip({stored_entry(".project.json", project_json), stored_entry(".meta.json", meta_json),
                      stored_entry("a/b.sysml", ""), stored_entry("./a/b.sysml", "")}),
       "invalid KPAR archive: duplicate archive entry 'a/b.sysml'"},
      {write_raw_zip({stored_entry(".project.json", project_json), stored_entry(".meta.json", meta_json), damaged}),
       "zip error: read a.sysml: CRC error"},
      {"not a zip file at all", "zip error: open archive: Not a zip archive"},
      {"", "zip error: open archive: Not a zip archive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(parse_kpar_archive(c.bytes)), c.error);
    // The yes or no check must agree with the parser: it rejects every archive in this table,
    // including those that are valid zip files with bad metadata.
    EXPECT_FALSE(is_kpar_archive(c.bytes));
  }
  // A name in code page 437: byte 0x81 is "ü".
  auto entries = read_archive_entries(write_raw_zip({cp437}));
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->contains("\xC3\xBC.sysml"));
}

// Verification is a separate step from parsing. Each archive in the table parses, even with a
// wrong digest or an index path that leaves the archive, and the problem appears only when
// verify_kpar_checksums runs.
TEST(ArchiveReading, ChecksumVerification) {
  const std::string vehicle = "package Vehicle;";
  const std::string digest = checksum_digest(vehicle);
  // The well-known SHA-256 digest of empty input pins both the algorithm and the lowercase hex
  // form.
  EXPECT_EQ(checksum_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Calls value() without a check, so the metadata passed in has to parse; only the checksum
  // content may be wrong.
  const auto archive_with = [&](const std::string& meta) {
    return parse_kpar_archive(write_raw_zip({stored_entry(".project.json", project_json),
                                             stored_entry(".meta.json", meta),
                                             deflated_entry("lib/vehicle.sysml", vehicle)}))
        .value();
  };
  struct Case {
    std::string meta;
    std::string result;
  };
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A checksum key is looked up in the index first, so 'Vehicle' leads to 'lib/vehicle.sysml'; a
  // key that is not indexed is taken as a path itself. The algorithm name ignores case but not
  // punctuation, so 'Sha256' passes and 'SHA-256' does not. Digests are compared exactly, so the
  // right value in upper case is still a mismatch. The project document may be listed like any
  // other entry.
  const std::vector<Case> cases = {
      {R"({"index":{"Vehicle":"lib/vehicle.sysml"},"created":"t","checksum":{"Vehicle":{"value":")" + digest +
           R"(","algorithm":"SHA256"}}})",
       "ok"},
      {R"({"index":{},"created":"t","checksum":{"lib/vehicle.sysml":{"value":")" + digest +
           R"(","algorithm":"Sha256"}}})",
       "ok"},
      {R"({"index":{},"created":"t","checksum":{"lib/vehicle.sysml":{"value":")" + digest +
           R"(","algorithm":"SHA-256"}}})",
       "invalid KPAR archive: unsupported checksum algorithm 'SHA-256' for 'lib/vehicle.sysml'; expected SHA256"},
      {R"({"index":{},"created":"t","checksum":{"lib/vehicle.sysml":{"value":")" + upper +
           R"(","algorithm":"sha256"}}})",
       "checksum mismatch for lib/vehicle.sysml: expected " + upper + ", got " + digest},
      {R"({"index":{},"created":"t","checksum":{"ghost.sysml":{"value":"00","algorithm":"SHA256"}}})",
       "invalid KPAR archive: indexed path 'ghost.sysml' not found in archive"},
      {R"({"index":{"G":"../g.sysml"},"created":"t","checksum":{"G":{"value":"00","algorithm":"SHA256"}}})",
       "invalid KPAR archive: archive path contains a parent component: '../g.sysml'"},
      {R"({"index":{},"created":"t","checksum":{".project.json":{"value":")" + checksum_digest(project_json) +
           R"(","algorithm":"SHA256"}}})",
       "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(verify_kpar_checksums(archive_with(c.meta))), c.result) << c.meta;

  // An empty checksum map verifies without reading the entries again.
  KparArchive unreadable = archive_with(meta_json);
  // Only the raw bytes are replaced; the metadata parsed earlier stays, so success shows that the
  // bytes were not needed.
  unreadable.bytes = "garbage";
  EXPECT_TRUE(verify_kpar_checksums(unreadable));
}

// Runs each bad archive through three entry points against one temporary folder, comparing the
// folder's listing after every round with the one taken before the first.
TEST(ArchiveReading, HostileArchivesAreRefusedWithTheirReason) {
  // Ten declared bytes that inflate to a megabyte.
  RawZipEntry bomb = deflated_entry("a.sysml", std::string(1'000'000, 'x'));
  bomb.declared_size = 10;
  RawZipEntry link = stored_entry("a.sysml", "/etc/passwd");
  // The upper 16 bits of a zip entry's external attributes hold the Unix mode, and octal 0120000
  // in it marks a symbolic link. The entry's data is then the link target.
  link.external = 0120777u << 16;
  RawZipEntry huge = stored_entry("a.sysml", "");
  // One byte over the 64 MiB limit for a single entry, 67108865 against 67108864. The data is
  // empty, so the refusal rests on the declared size alone.
  huge.declared_size = (64u << 20) + 1;
  std::vector<RawZipEntry> many;
  // One more than the 65536 entries allowed. The names are distinct so that no duplicate is
  // reported, and the two documents are left out, so the count must be checked before they are
  // looked for.
  many.reserve(65537);
  for (int i = 0; i < 65537; ++i) many.push_back(stored_entry("f" + std::to_string(i) + ".sysml", ""));

  struct Case {
    std::string what;
    std::string bytes;
    std::string error;
  };
  // The two valid documents come first, which leaves the added entry as the sole reason for a
  // refusal. Taking it by value lets the prepared entries be copied in.
  const auto kpar_with = [&](RawZipEntry entry) {
    return write_raw_zip({stored_entry(".project.json", project_json), stored_entry(".meta.json", meta_json),
                          std::move(entry)});
  };
  const std::vector<Case> cases = {
      {"parent", kpar_with(stored_entry("../x.sysml", "")),
       "invalid KPAR archive: archive path contains a parent component: '../x.sysml'"},
      {"backslash parent", kpar_with(stored_entry("..\\x.sysml", "")),
       "invalid KPAR archive: archive path contains a parent component: '../x.sysml'"},
      {"absolute", kpar_with(stored_entry("/x.sysml", "")),
       "invalid KPAR archive: archive path must be relative: '/x.sysml'"},
      {"bomb", kpar_with(bomb), "zip error: read a.sysml: data exceeds the declared size of 10 bytes"},
      {"link", kpar_with(link), "invalid KPAR archive: archive entry 'a.sysml' is a symbolic link"},
      {"twins", write_raw_zip({stored_entry(".project.json", project_json), stored_entry(".meta.json", meta_json),
                               stored_entry("a/b.sysml", ""), stored_entry("a\\b.sysml", "")}),
       "invalid KPAR archive: duplicate archive entry 'a/b.sysml'"},
      {"many", write_raw_zip(many), "invalid KPAR archive: archive holds 65537 entries; at most 65536 are read"},
      {"huge", kpar_with(huge), "invalid KPAR archive: entry 'a.sysml' declares 67108865 bytes; at most 67108864 are read"},
  };
  // Each is refused with its text by reading, publication and
  // materialisation alike, and nothing is left: no destination, no staging
  // or backup directory, and an earlier copy stays as it was.
  testing::TempDir tmp;
  const fs::path archive_path = tmp.path() / "Lib.kpar";
  const std::string good = make_kpar({{"good.sysml", "package Good;"}});
  testing::write_bytes(archive_path, good);
  const fs::path cache = tmp.path() / "cache";
  // Makes a valid copy first, so that the failed attempts below aim at a cache and library name
  // that are already occupied.
  auto copy = materialize_library(archive_path, cache, "libs");
  ASSERT_TRUE(copy) << copy.error();
  // Directory iteration has no fixed order, so the names are sorted to make two listings
  // comparable. Only paths are recorded; file contents need their own check.
  const auto listing = [](const fs::path& root) {
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) names.push_back(it->path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken after the valid copy exists and before any refusal, so a leftover directory or a missing
  // file makes a later listing differ.
  const std::vector<std::string> before = listing(tmp.path());
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(parse_kpar_archive(c.bytes)), c.error) << c.what;
    EXPECT_EQ(outcome(publish_kpar_bytes(c.bytes, tmp.path() / "published")), c.error) << c.what;
    testing::write_bytes(archive_path, c.bytes);
    auto materialized = materialize_library(archive_path, cache, "libs");
    ASSERT_FALSE(materialized) << c.what;
    // Materialisation gives this one message for every bad archive, whatever the cause; the
    // specific reason comes from parsing and publication.
    EXPECT_EQ(materialized.error(), "Library path " + archive_path.string() +
                                        " is a file but not a KPAR archive; pass a materialized install root instead.");
    // Puts the valid archive back for the checks after the loop, which rely on it.
    testing::write_bytes(archive_path, good);
    EXPECT_EQ(listing(tmp.path()), before) << c.what;
    // Completes the listing check: the earlier copy must keep its content as well as its name.
    EXPECT_EQ(testing::read_bytes(copy->location / "good.sysml"), "package Good;");
  }
  // The same for a bundle entry that would leave the archives folder, and
  // for a library name that would leave the cache.
  const std::string bundle = write_raw_zip({deflated_entry("bundled-sysml-kpar/../../x.kpar", good)});
  // The error quotes '../../x.kpar', so the bundle's folder prefix is removed before the rest of
  // the name is checked.
  auto installed = embedded_stdlib_archives(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bundle.data()), bundle.size()),
      tmp.path() / "install" / "stdlib");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "invalid KPAR archive: archive path contains a parent component: '../../x.kpar'");
  // The archive on disk is valid again here, so the refusal can only come from the library name.
  auto escaping = materialize_library(archive_path, cache, "../x");
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error(), "invalid KPAR archive: library name '../x' is not a plain directory name");
  EXPECT_EQ(listing(tmp.path()), before);

  // Many entries each within the cap can still exceed the total.
  std::vector<RawZipEntry> heavy;
  // Each entry declares 62914560 bytes, below the limit of 67108864. Four add up to 251658240 and
  // would still fit under 268435456; the fifth brings the total to 314572800.
  for (int i = 0; i < 5; ++i) {
    RawZipEntry entry = stored_entry("h" + std::to_string(i) + ".sysml", "");
    entry.declared_size = 60u << 20;
    heavy.push_back(entry);
  }
  EXPECT_EQ(outcome(read_archive_entries(write_raw_zip(heavy))),
            "invalid KPAR archive: entries declare 314572800 bytes in total; at most 268435456 are read");
}

// Checks the parser against real archives rather than ones built by the fixtures. The expected
// counts belong to the contents of that release folder and have to change with it.
TEST(ArchiveReading, ReleaseArchivesParseAndVerify) {
  const fs::path dir = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no release folder beside the checkout";
  std::size_t archives = 0;
  std::size_t checksums = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Every item in the folder is read as an archive, so an unrelated file there fails the test.
    auto archive = read_kpar_file(entry.path());
    ASSERT_TRUE(archive) << entry.path() << ": " << archive.error();
    EXPECT_TRUE(verify_kpar_checksums(*archive)) << entry.path();
    checksums += archive->meta.checksum.size();
    // The index and the checksum map differ in size here, so the two cannot be assumed to match
    // one to one.
    if (archive->project.name == "SysML Quantities and Units Library") {
      EXPECT_EQ(archive->meta.index.size(), 24u);
      EXPECT_EQ(archive->meta.checksum.size(), 23u);
    }
    ++archives;
  }
  EXPECT_EQ(archives, 10u);
  EXPECT_EQ(checksums, 94u);
  // A file that cannot be opened is reported with its path and the system's own error text.
  EXPECT_EQ(outcome(read_kpar_file(dir / "missing.kpar")),
            "failed to read " + (dir / "missing.kpar").string() + ": No such file or directory");
}

}  // namespace
}  // namespace velmar::library_catalog
