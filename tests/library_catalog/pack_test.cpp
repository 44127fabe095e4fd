/*
 * Packs source roots into archives and reads the bytes back by two routes: through libzip for
 * entry order and header fields, and through the library's own parser for metadata, index and
 * checksums. build_kpar_archive returns the bytes, while pack_kpar also writes them to a file that
 * must not exist yet. Much of what is checked serves one property: equal sources give equal bytes,
 * so entry order, times and attributes are fixed instead of being taken from the disk. Failure
 * tests compare a message or its beginning. The last test runs the full round trip on real library
 * folders and is skipped when they are absent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/kpar_pack.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "zip_fixture.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

Project project_named(const std::string& name) {
  Project project;
  project.name = name;
  project.version = "1.0.0";
  return project;
}

// One root under one prefix, with nothing excluded and compression left on. With the default
// prefix, src/a/b.sysml is packed as a/b.sysml; with "lib" it becomes lib/a/b.sysml.
KparPackRequest request_for(const fs::path& root, const std::string& prefix = "") {
  KparPackRequest request;
  request.project = project_named("Lib");
  request.prefixed_roots = {{prefix, root}};
  return request;
}

// What the ZIP library sees of each entry, in central-directory order.
struct EntryFacts {
  std::string name;
  zip_uint16_t method = 0;
  // The creating system decides how the attributes are read: for Unix, the file mode is in their
  // upper 16 bits.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_uint16_t extra_fields = 0;
  time_t mtime = 0;
};

std::vector<EntryFacts> entry_facts(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads the caller's string in place, so bytes
  // must stay alive until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  std::vector<EntryFacts> out;
  if (archive == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here; after a successful
    // open the archive owns it. Bytes that cannot be opened give an empty list, which shows up
    // when the names are compared.
    zip_source_free(source);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    EntryFacts facts;
    facts.name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    facts.method = stat.comp_method;
    facts.mtime = stat.mtime;
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &facts.system, &facts.attributes);
    // Both flags are passed so that a field in either the local or the central header is counted.
    // A negative result is turned into 0 before the cast, which would otherwise make 65535 of -1.
    const zip_int16_t extras = zip_file_extra_fields_count(archive, static_cast<zip_uint64_t>(i), ZIP_FL_CENTRAL | ZIP_FL_LOCAL);
    facts.extra_fields = static_cast<zip_uint16_t>(extras < 0 ? 0 : extras);
    out.push_back(facts);
  }
  // The archive was only read, so it is discarded instead of closed: there is nothing to write
  // back.
  zip_discard(archive);
  zip_error_fini(&error);
  return out;
}

std::vector<std::string> names_of(const std::vector<EntryFacts>& facts) {
  std::vector<std::string> names;
  for (const auto& f : facts) names.push_back(f.name);
  return names;
}

// Copies a tree, writing the files in the given order with fresh times.
void copy_tree(const fs::path& from, const fs::path& to, bool reverse) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory iteration has no specified order. Sorting first gives a known one, so that reversing
  // it yields the exact opposite order of creation.
  std::sort(files.begin(), files.end());
  if (reverse) std::reverse(files.begin(), files.end());
  for (const fs::path& file : files) {
    const fs::path target = to / file.lexically_relative(from);
    fs::create_directories(target.parent_path());
    write_bytes(target, read_bytes(file));
    // The two variants lie 47 hours apart (48 against 1), far more than the two-second steps of
    // ZIP times, so stored file times would make the archives differ.
    fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(reverse ? 48 : 1));
  }
}

TEST(Pack, LayoutOrderAndIndex) {
  TempDir tmp;
  const fs::path root = tmp.mkdir("src");
  // a-c, a/b and ab part at the second character: '-' is 0x2D, '/' is 0x2F and 'b' is 0x62, so
  // whole paths compared as bytes sort in that order. Comparing component by component would put
  // a/b.sysml first.
  tmp.write("src/a-c.sysml", "package AC;");
  tmp.write("src/a/b.sysml", "package Vehicle;");
  tmp.write("src/ab.sysml", "package Vehicle;");
  tmp.write("src/B.sysml", "package Beta;");
  tmp.write("src/two.sysml", "package One; package Two;");
  tmp.write("src/none.kerml", "// nothing declared\n");
  tmp.write("src/lib.kerml", "standard library package Kernel;");
  // This document names another project. The archive must carry the request's project instead,
  // which is checked further down.
  tmp.write("src/.project.json", R"({"name":"other","version":"9"})");
  tmp.write("src/README.md", "#");
  // The packer matches extensions in their exact case, so this file is left out, although
  // list_library_roots accepts .SysML.
  tmp.write("src/upper.SysML", "package Upper;");
  tmp.write("src/double.sysml.bak", "package Bak;");
  ASSERT_EQ(::mkfifo((root / "pipe.sysml").c_str(), 0644), 0);  // never read: it would block
  const fs::path output = tmp.path() / "out" / "Lib-1.0.0.kpar";
  // The out directory does not exist yet; pack_kpar creates it.
  ASSERT_TRUE(pack_kpar(request_for(root), output));
  const std::string bytes = read_bytes(output);

  const auto facts = entry_facts(bytes);
  // The two metadata documents lead, then the sources follow in byte order, where 'B' (0x42) comes
  // before 'a' (0x61).
  EXPECT_EQ(names_of(facts), (std::vector<std::string>{".project.json", ".meta.json", "B.sysml", "a-c.sysml",
                                                       "a/b.sysml", "ab.sysml", "lib.kerml", "none.kerml",
                                                       "two.sysml"}));
  for (const auto& f : facts) {
    EXPECT_EQ(f.method, ZIP_CM_DEFLATE) << f.name;
    EXPECT_EQ(f.system, ZIP_OPSYS_UNIX) << f.name;
    // Octal 0100644 is a regular file with mode rw-r--r--; the shift moves it into the upper half
    // of the attributes.
    EXPECT_EQ(f.attributes, 0100644u << 16) << f.name;
    EXPECT_EQ(f.extra_fields, 0) << f.name;
  }
  // DOS date 0x0021 and time 0 in every local and central header.
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    // In a local header the time is at offset 10 and the date at 12, both little-endian. 0x0021 is
    // month 1 shifted left by 5 plus day 1, with year bits 0, so 1980-01-01. The length 4 is
    // needed because the text contains zero bytes.
    EXPECT_EQ(bytes.substr(at + 10, 4), std::string("\x00\x00\x21\x00", 4));
  }

  auto archive = parse_kpar_archive(bytes);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(read_archive_entries(bytes)->at(".project.json"), write_project_document(project_named("Lib")));
  const Meta& meta = archive->meta;
  // The same day as the DOS date in the headers: a constant, since a clock value would change the
  // bytes on each run.
  EXPECT_EQ(meta.created, "1980-01-01T00:00:00Z");
  EXPECT_EQ(meta.metamodel, "https://www.omg.org/spec/KerML/20250201");
  EXPECT_EQ(meta.metamodel->size(), 39u);
  EXPECT_EQ(meta.includes_derived, false);
  EXPECT_EQ(meta.includes_implied, false);
  // A source is listed under its package name only if it declares exactly one and no other source
  // declares the same. Otherwise its path is the key: Vehicle occurs in two files, two.sysml
  // declares two packages and none.kerml declares none.
  const std::map<std::string, std::string> expected_index{{"AC", "a-c.sysml"},     {"Beta", "B.sysml"},
                                                          {"Kernel", "lib.kerml"}, {"a/b.sysml", "a/b.sysml"},
                                                          {"ab.sysml", "ab.sysml"}, {"none.kerml", "none.kerml"},
                                                          {"two.sysml", "two.sysml"}};
  EXPECT_EQ(meta.index, expected_index);
  // One checksum for each of the seven sources; the two metadata documents have none.
  EXPECT_EQ(meta.checksum.size(), 7u);
  EXPECT_EQ(meta.checksum.at("a/b.sysml"), (ChecksumEntry{checksum_digest("package Vehicle;"), "SHA256"}));
  EXPECT_TRUE(verify_kpar_checksums(*archive));

  // Publishing it back gives the same files.
  auto published = publish_kpar_bytes(bytes, tmp.path() / "published");
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(read_bytes(tmp.path() / "published" / "a/b.sysml"), "package Vehicle;");

  // A second run refuses to replace the first archive.
  EXPECT_EQ(pack_kpar(request_for(root), output).error().to_string(),
            "invalid KPAR archive: refusing to replace existing publication target '" + output.string() + "'");
  EXPECT_EQ(read_bytes(output), bytes);
  // The archive is the only entry in its folder, so the refused run left no temporary file beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1);
}

TEST(Pack, PrefixesExclusionsAndCompression) {
  TempDir tmp;
  const fs::path root = tmp.mkdir("src");
  tmp.write("src/pkg/x.kerml", "package X;");
  tmp.write("src/tests/a.sysml", "package TA;");
  tmp.write("src/pkg/tests/b.sysml", "package TB;");
  tmp.write("src/tests.sysml", "package T;");
  tmp.write("src/mytests/c.sysml", "package MC;");
  auto request = request_for(root, "lib");
  // Slashes around a pattern are ignored and a backslash counts as a separator. Patterns match
  // whole components, so mytests/c.sysml and tests.sysml stay, and they need not include the
  // prefix lib.
  request.excludes = {"/tests/", "", "pkg\\tests"};
  auto archive = build_kpar_archive(request);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(names_of(entry_facts(*archive)),
            (std::vector<std::string>{".project.json", ".meta.json", "lib/mytests/c.sysml", "lib/pkg/x.kerml",
                                      "lib/tests.sysml"}));
  request.excludes = {"lib/tests"};
  // A pattern may also include the prefix. Of the five sources only lib/tests/a.sysml drops out,
  // and four sources plus two metadata documents make 6.
  EXPECT_EQ(names_of(entry_facts(build_kpar_archive(request).value())).size(), 6u);

  request.no_compress = true;
  request.excludes = {"tests"};
  const std::string stored = build_kpar_archive(request).value();
  for (const auto& f : entry_facts(stored)) EXPECT_EQ(f.method, ZIP_CM_STORE) << f.name;
  request.no_compress = false;
  // Checksums are taken over the source text, not the compressed data, so the compression setting
  // must not change them.
  EXPECT_EQ(parse_kpar_archive(stored)->meta.checksum, parse_kpar_archive(build_kpar_archive(request).value())->meta.checksum);

  struct Case {
    std::string prefix;
    std::string error;
  };
  // Prefix and source path are joined with a slash, so "lib/" produces an empty component. The
  // expected texts stop right after the prefix, so it does not matter which source is reported.
  for (const Case& c : std::vector<Case>{
           {"lib/", "invalid KPAR archive: archive path contains an empty component: 'lib//"},
           {"../lib", "invalid KPAR archive: archive path contains a parent component: '../lib/"},
       }) {
    auto failed = build_kpar_archive(request_for(root, c.prefix));
    ASSERT_FALSE(failed) << c.prefix;
    EXPECT_EQ(failed.error().to_string().substr(0, c.error.size()), c.error);
  }
}

TEST(Pack, Failures) {
  TempDir tmp;
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string error;  // with ROOT for the source root
  };
  // In the last case "package" fills bytes 0 to 6 and the space is byte 7, so the invalid byte is
  // at index 8. The syntax error text ends where the parser's own message begins, because only the
  // start is compared.
  const std::vector<Case> cases = {
      {"no sources", {{"readme.txt", "x"}}, "invalid KPAR archive: no source files found to pack"},
      {"all excluded", {{"tests/a.sysml", "package A;"}}, "invalid KPAR archive: no source files found to pack"},
      {"syntax error", {{"ok.sysml", "package Ok;"}, {"bad/broken.sysml", "package Broken { part def }"}},
       "invalid KPAR archive: source 'bad/broken.sysml' failed strict parsing: "},
      {"not UTF-8", {{"bad.sysml", "package \xFF;"}},
       "invalid KPAR archive: source 'bad.sysml' is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 8"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path root = tmp.mkdir("case" + std::to_string(n++));
    for (const auto& [name, text] : c.files) write_bytes(root / name, text);
    auto request = request_for(root);
    // Applied to each case, but it matters only for "all excluded", whose single source lies in
    // tests and which then fails like a root without sources.
    request.excludes = {"tests"};
    const fs::path output = tmp.path() / "out" / (c.what + ".kpar");
    auto packed = pack_kpar(request, output);
    ASSERT_FALSE(packed) << c.what;
    EXPECT_EQ(packed.error().to_string().substr(0, c.error.size()), c.error) << c.what;
    EXPECT_FALSE(fs::exists(output)) << c.what;
  }
  // pack_kpar creates a missing output folder, so its absence shows that each case failed before
  // that step.
  EXPECT_FALSE(fs::exists(tmp.path() / "out"));

  // Symbolic links anywhere below the root, also in excluded folders.
  const fs::path linked = tmp.mkdir("linked");
  write_bytes(linked / "a.sysml", "package A;");
  fs::create_directories(linked / "tests");
  // The target is a valid source inside the same root, so being a link is the only reason for the
  // refusal.
  fs::create_symlink(linked / "a.sysml", linked / "tests" / "link.sysml");
  auto request = request_for(linked);
  request.excludes = {"tests"};
  EXPECT_EQ(build_kpar_archive(request).error().to_string(),
            "invalid KPAR archive: source root contains symbolic link '" + (linked / "tests" / "link.sysml").string() +
                "'; bundle only regular files under the selected root");

  // Two roots that give one archive path.
  const fs::path other = tmp.mkdir("other");
  write_bytes(other / "a.sysml", "package A2;");
  const fs::path plain = tmp.mkdir("plain");
  write_bytes(plain / "a.sysml", "package A;");
  KparPackRequest twice = request_for(plain);
  twice.prefixed_roots.emplace_back("", other);
  // This root does not exist, yet the expected error is the clash on a.sysml: the first two roots
  // are compared before the third one matters.
  twice.prefixed_roots.emplace_back("", tmp.path() / "not-a-directory");
  EXPECT_EQ(build_kpar_archive(twice).error().to_string(),
            "invalid KPAR archive: multiple source roots produce archive path 'a.sysml'");

  KparPackRequest bad_name = request_for(plain);
  // A slash would make the name two path components. Packing applies the same rule, with the same
  // wording, as reading an archive does.
  bad_name.project.name = "a/b";
  EXPECT_EQ(build_kpar_archive(bad_name).error().to_string(),
            "invalid KPAR archive: project metadata field 'name' must be a non-empty portable path component");
}

TEST(Pack, SameTopLevelNameFallsBackToPaths) {
  TempDir tmp;
  const fs::path root = tmp.mkdir("src");
  tmp.write("src/one.sysml", "package Vehicle;");
  tmp.write("src/two.sysml", "package Vehicle;");
  tmp.write("src/three.sysml", "package Wheel;");
  const Meta meta = parse_kpar_archive(build_kpar_archive(request_for(root)).value())->meta;
  // Neither file keeps the key Vehicle. Letting the first one win would make the index depend on
  // file order. Wheel is unique and keeps its name.
  EXPECT_EQ(meta.index, (std::map<std::string, std::string>{
                            {"Wheel", "three.sysml"}, {"one.sysml", "one.sysml"}, {"two.sysml", "two.sysml"}}));
}

TEST(Pack, ReleaseLibrariesPackReproducibly) {
  const fs::path library = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
  if (!fs::is_directory(library)) GTEST_SKIP() << "no release folder beside the checkout";
  TempDir tmp;
  // Every folder with a project document is one library.
  std::vector<fs::path> libraries;
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    if (entry.path().filename() == ".project.json") libraries.push_back(entry.path().parent_path());
  }
  std::sort(libraries.begin(), libraries.end());
  // This count and the 94 sources at the end belong to one particular release; another release
  // folder may need both changed.
  ASSERT_EQ(libraries.size(), 10u);
  std::size_t sources = 0;
  for (const fs::path& folder_path : libraries) {
    {
      const fs::directory_entry folder(folder_path);
      const std::string name = folder.path().filename().string();
      auto project = read_project_document(read_bytes(folder.path() / ".project.json"));
      ASSERT_TRUE(project) << project.error().to_string();
      // Two copies written in opposite orders and at other times.
      const fs::path first = tmp.path() / "copies" / (name + "-1");
      const fs::path second = tmp.path() / "copies" / (name + "-2");
      copy_tree(folder.path(), first, false);
      copy_tree(folder.path(), second, true);
      const fs::path out1 = tmp.path() / "archives" / (name + "-1.kpar");
      const fs::path out2 = tmp.path() / "archives" / (name + "-2.kpar");
      KparPackRequest request;
      request.project = *project;
      request.prefixed_roots = {{"", first}};
      auto packed = pack_kpar(request, out1);
      ASSERT_TRUE(packed) << folder.path() << ": " << packed.error();
      // Only the root changes between the two runs, so any difference in the bytes would come from
      // the copies.
      request.prefixed_roots = {{"", second}};
      ASSERT_TRUE(pack_kpar(request, out2));
      const std::string bytes = read_bytes(out1);
      // The copies also sit in differently named folders, so equal bytes show that the root's own
      // path does not reach the archive.
      EXPECT_EQ(bytes, read_bytes(out2)) << folder.path();

      auto archive = parse_kpar_archive(bytes);
      ASSERT_TRUE(archive);
      EXPECT_TRUE(verify_kpar_checksums(*archive));
      const fs::path published = tmp.path() / "published" / name;
      ASSERT_TRUE(publish_kpar(*archive, published));
      std::size_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        // The same exact-case choice as the packer makes; otherwise the count would not match the
        // number of packed sources.
        if (extension != ".sysml" && extension != ".kerml") continue;
        const fs::path relative = entry.path().lexically_relative(folder.path());
        // The comparison is with the original folder, not the copy, so it covers copying, packing,
        // parsing and publishing in one go.
        EXPECT_EQ(read_bytes(published / relative), read_bytes(entry.path())) << relative;
        ++files;
      }
      // The loop only finds sources that are missing or altered. Equal counts also rule out extra
      // entries in the archive.
      EXPECT_EQ(archive->meta.checksum.size(), files) << folder.path();
      sources += files;
    }
  }
  EXPECT_EQ(sources, 94u);
}

}  // namespace
}  // namespace velmar::library_catalog
