/*
 * Checks how KPAR archives, which are ZIP files, are published as plain directories, and how the
 * bundled standard library is installed the same way. Tests build archives in memory or read
 * release archives, publish them under a fresh TempDir, then compare the returned paths, the error
 * text and the directory tree with expected values. A refusal is judged by its message and also by
 * what is left on disk. The before-rename hook outlives the call that uses it, so a test that sets
 * one must clear it straight after publishing. The final test covers the function that writes a
 * new file without replacing anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/library_catalog/plain_files.hpp"
#include "catalog_test_support.hpp"
#include "zip_fixture.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::make_kpar;
using testing::read_bytes;
using testing::stored_entry;
using testing::TempDir;
using testing::write_bytes;
using testing::write_raw_zip;

// The tests compare the published `.project.json` with this text byte for byte, so the file has to
// be copied as it stands, not written anew from the parsed project.
const std::string publish_project_json = R"({"name":"Lib","version":"1.0.0"})";

// Takes the metadata as raw JSON and does not check it against `files`, so a case can describe an
// archive that contradicts itself, such as an index that points at an entry that is not there.
std::string kpar_with_meta(const std::string& meta, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<testing::RawZipEntry> entries{stored_entry(".project.json", publish_project_json),
                                            stored_entry(".meta.json", meta)};
  for (const auto& [name, text] : files) entries.push_back(stored_entry(name, text));
  return write_raw_zip(entries);
}

TEST(Publication, LaysOutTheIndexedSources) {
  TempDir tmp;
  struct Case {
    std::string what;
    std::string archive;
    std::set<std::string> published;  // or the error text as its only element
  };
  // An index key that is itself a model file name decides the destination: `model.sysml` mapped to
  // `src/model.sysml` lands at the top, and no `src` directory appears. Otherwise the entry's own
  // path is used, as for `Vehicle`, and an entry where neither is a model name is left out. With
  // an empty index the model files are picked by extension, whatever its case, so `A.SysML` counts
  // and `notes.txt` does not. One source reaching the same place twice is accepted, but two
  // different sources for `x.sysml` are an error.
  const std::vector<Case> cases = {
      {"index by name", kpar_with_meta(R"({"index":{"Vehicle":"lib/vehicle.sysml"},"created":"t"})",
                                       {{"lib/vehicle.sysml", "v"}}),
       {".project.json", "lib", "lib/vehicle.sysml"}},
      {"index key names the file", kpar_with_meta(R"({"index":{"model.sysml":"src/model.sysml"},"created":"t"})",
                                                  {{"src/model.sysml", "m"}}),
       {".project.json", "model.sysml"}},
      {"neither is a model file", kpar_with_meta(R"({"index":{"readme":"README.md"},"created":"t"})",
                                                 {{"README.md", "r"}}),
       {".project.json"}},
      {"empty index", kpar_with_meta(R"({"index":{},"created":"t"})",
                                     {{"A.SysML", "a"}, {"b.kerml", "b"}, {"notes.txt", "n"}}),
       {".project.json", "A.SysML", "b.kerml"}},
      {"same file twice", kpar_with_meta(R"({"index":{"a.sysml":"a.sysml","A":"a.sysml"},"created":"t"})",
                                         {{"a.sysml", "a"}}),
       {".project.json", "a.sysml"}},
      {"two sources, one place",
       kpar_with_meta(R"({"index":{"x.sysml":"a.sysml","X":"x.sysml"},"created":"t"})", {{"a.sysml", "a"}, {"x.sysml", "x"}}),
       {"invalid KPAR archive: multiple source entries materialize to 'x.sysml'"}},
      {"missing entry", kpar_with_meta(R"({"index":{"G":"ghost.sysml"},"created":"t"})", {}),
       {"invalid KPAR archive: missing archive entry 'ghost.sysml' for 'ghost.sysml'"}},
      {"escaping index key", kpar_with_meta(R"({"index":{"../x.sysml":"a.sysml"},"created":"t"})", {{"a.sysml", "a"}}),
       {"invalid KPAR archive: archive path contains a parent component: '../x.sysml'"}},
      {"checksum mismatch",
       kpar_with_meta(R"({"index":{},"created":"t","checksum":{"a.sysml":{"value":"00","algorithm":"SHA256"}}})",
                      {{"a.sysml", "a"}}),
       {"checksum mismatch for a.sysml: expected 00, got " + checksum_digest("a")}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The destination sits two levels below the temporary directory and its parent does not exist
    // yet. A success therefore needs the parent to be created, and a failure can be checked for
    // not having created even that.
    const fs::path destination = tmp.path() / ("out" + std::to_string(n++)) / "lib";
    auto published = publish_kpar_bytes(c.archive, destination);
    // The case does not say which outcome it expects. A wrong outcome still fails, because a
    // directory tree is then compared with an error text, or the other way round.
    if (published) {
      EXPECT_EQ(testing::relative_tree(destination), c.published) << c.what;
      EXPECT_EQ(read_bytes(destination / ".project.json"), publish_project_json) << c.what;
      EXPECT_EQ(published->project.name, "Lib");
    } else {
      EXPECT_EQ(std::set<std::string>{published.error().to_string()}, c.published) << c.what;
      EXPECT_FALSE(fs::exists(destination.parent_path())) << c.what;  // nothing created before the checks
    }
  }
}

TEST(Publication, NeverReplacesATarget) {
  TempDir tmp;
  const std::string archive = make_kpar({{"a.sysml", "package A;"}});
  // An empty directory is the delicate case: on POSIX a plain rename of a directory onto an empty
  // one succeeds and replaces it, so the refusal has to come from the publishing code.
  const fs::path dir = tmp.mkdir("dir");
  const fs::path file = tmp.write("file", "keep");
  const fs::path link = tmp.path() / "dangling";
  // `fs::exists` follows links and reports false for a dangling one, so a check built on it alone
  // would take this target as free.
  fs::create_symlink(tmp.path() / "nowhere", link);
  for (const fs::path& target : {dir, file, link}) {
    EXPECT_EQ(publish_kpar_bytes(archive, target).error().to_string(),
              "invalid KPAR archive: refusing to replace existing publication target '" + target.string() + "'");
  }
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(read_bytes(file), "keep");
  EXPECT_TRUE(fs::is_symlink(link));
  // The full listing shows two more things: no staging directory remains, and nothing was created
  // at `nowhere` through the link.
  EXPECT_EQ(testing::relative_tree(tmp.path()), (std::set<std::string>{"dir", "file", "dangling"}));

  // Something that appears just before the final rename is not replaced either.
  for (const std::string kind : {"dir", "file", "link"}) {
    const fs::path target = tmp.path() / ("late-" + kind);
    // The hook receives the path about to be renamed to and occupies it after the early check has
    // passed, so only the final step can still refuse. The lambda captures `kind` and `tmp` by
    // reference and must not outlive this iteration.
    publication_testing::set_before_rename_hook([&](const fs::path& at) {
      if (kind == "dir") fs::create_directory(at);
      if (kind == "file") write_bytes(at, "late");
      if (kind == "link") fs::create_symlink(tmp.path() / "nowhere", at);
    });
    auto published = publish_kpar_bytes(archive, target);
    // Cleared before the ASSERT below, which returns from the test when it fails and would
    // otherwise leave a hook with dangling references for later publications.
    publication_testing::set_before_rename_hook({});
    ASSERT_FALSE(published) << kind;
    EXPECT_EQ(published.error().to_string(),
              "invalid KPAR archive: refusing to replace existing publication target '" + target.string() + "'");
    if (kind == "dir") {
      EXPECT_TRUE(fs::is_empty(target));
    } else if (kind == "file") {
      EXPECT_EQ(read_bytes(target), "late");
    } else {
      EXPECT_TRUE(fs::is_symlink(target));
    }
  }
  // No staging directory is left behind.
  for (const auto& name : testing::relative_tree(tmp.path())) EXPECT_EQ(name.find(".kpar-staging-"), std::string::npos) << name;
}

TEST(Publication, OfTwoRacingPublicationsExactlyOneSucceeds) {
  TempDir tmp;
  const std::string archive = make_kpar({{"a.sysml", "package A;"}, {"b/c.sysml", "package C;"}});
  for (int round = 0; round < 20; ++round) {
    const fs::path target = tmp.path() / ("race" + std::to_string(round));
    // Acts as a start gate: each thread adds one and spins until both have arrived, so the two
    // calls begin as close together as possible. Twenty rounds give the race more chances to show
    // up.
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed. The winner's slot stays empty.
    std::vector<std::string> errors(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      // `t` is captured by value because the loop changes it while the threads run. The other
      // captures are references, which stay valid because both threads are joined within the same
      // round.
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < 2) {
        }
        auto published = publish_kpar_bytes(archive, target);
        if (published) {
          ++succeeded;
        } else {
          errors[static_cast<std::size_t>(t)] = published.error().to_string();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(succeeded.load(), 1);
    for (const auto& error : errors) {
      if (!error.empty()) {
        // The loser may be stopped by the early check or at the rename, depending on timing. Both
        // must report the same refusal, so either path satisfies this test.
        EXPECT_NE(error.find("refusing to replace existing publication target"), std::string::npos);
      }
    }
    // The loser must not have disturbed the winner's directory: it is complete, including the
    // nested `b/c.sysml`.
    EXPECT_EQ(testing::relative_tree(target), (std::set<std::string>{".project.json", "a.sysml", "b", "b/c.sysml"}));
  }
  for (const auto& name : testing::relative_tree(tmp.path())) EXPECT_EQ(name.find(".kpar-staging-"), std::string::npos) << name;
}

TEST(Publication, DirectoryOfArchives) {
  TempDir tmp;
  const fs::path source = tmp.mkdir("source");
  // `b.kpar` is written before `a.kpar`, so the sorted result expected below cannot simply come
  // from the order of creation.
  write_bytes(source / "b.kpar", make_kpar({{"b.sysml", "package B;"}}, "B"));
  write_bytes(source / "a.kpar", make_kpar({{"a.sysml", "package A;"}}, "A"));
  write_bytes(source / "notes.txt", "n");
  // The extension match is case-sensitive. These bytes are no ZIP archive, so picking the file up
  // would make the whole call fail.
  write_bytes(source / "c.KPAR", "not picked up");
  const fs::path root = tmp.path() / "root";
  auto published = publish_kpar_directory(source, root);
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(*published, (std::vector<fs::path>{root / "a", root / "b"}));
  EXPECT_EQ(read_bytes(root / "a" / "a.sysml"), "package A;");

  // A destination that exists already fails the call before anything is written.
  const fs::path second = tmp.path() / "second";
  // Only `b` is taken, and `a` comes before it in the publishing order. That `a` is still missing
  // afterwards shows that the targets are all checked before the first one is published.
  fs::create_directories(second / "b");
  EXPECT_EQ(publish_kpar_directory(source, second).error().to_string(),
            "invalid KPAR archive: refusing to replace existing publication target '" + (second / "b").string() + "'");
  EXPECT_FALSE(fs::exists(second / "a"));

  // A target that appears during the renames: the archives before it stay
  // published, the ones after it are not, and no staging directory remains.
  write_bytes(source / "c.kpar", make_kpar({{"c.sysml", "package C;"}}, "C"));
  const fs::path third = tmp.path() / "third";
  // The hook runs before each rename but acts only for `b`. With `c.kpar` added there is one
  // archive before the blocked one and one after it.
  publication_testing::set_before_rename_hook([&](const fs::path& at) {
    if (at == third / "b") fs::create_directories(at);
  });
  auto interrupted = publish_kpar_directory(source, third);
  publication_testing::set_before_rename_hook({});
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error().to_string(),
            "invalid KPAR archive: refusing to replace existing publication target '" + (third / "b").string() + "'");
  // `b` is the empty directory made by the hook, `a` is complete and `c` is absent. Publishing a
  // directory of archives is thus not undone as a whole when it stops halfway.
  EXPECT_EQ(testing::relative_tree(third), (std::set<std::string>{"a", "a/.project.json", "a/a.sysml", "b"}));

  const fs::path empty = tmp.mkdir("empty");
  EXPECT_EQ(publish_kpar_directory(empty, root).error().to_string(),
            "invalid KPAR archive: no .kpar files found in " + empty.string());
  // A file named "..kpar" would publish to the parent of the root.
  const fs::path dots = tmp.mkdir("dots");
  // The library name is the file name without its last extension, so `..kpar` leaves the name `.`,
  // which is refused because it names no directory of its own.
  write_bytes(dots / "..kpar", make_kpar({{"a.sysml", "package A;"}}));
  EXPECT_EQ(publish_kpar_directory(dots, root / "x").error().to_string(),
            "invalid KPAR archive: library name '.' is not a plain directory name");
}

// A bundle: one ZIP holding the library archives under the bundle prefix.
std::string bundle_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<testing::RawZipEntry> raw;
  // The outer entries are deflated, unlike the stored ones in `kpar_with_meta`, so the installer
  // has to decompress them. Names go in unchanged, which lets a test use backslashes or doubled
  // slashes.
  for (const auto& [name, bytes] : entries) raw.push_back(testing::deflated_entry(name, bytes));
  return write_raw_zip(raw);
}

TEST(EmbeddedStdlib, InstallsABundle) {
  TempDir tmp;
  const std::string a = make_kpar({{"a.sysml", "package A;"}}, "A");
  const std::string b = make_kpar({{"b.kerml", "package B;"}}, "B");
  // The names vary on purpose. A backslash counts as a separator, and a repeated prefix with a
  // doubled slash still reduces to `C.kpar`. The entry under `sub` is unpacked but not published,
  // since publishing looks only at the top level of the folder. The upper-case extension and the
  // entry outside the prefix are ignored.
  const std::string bundle = bundle_of({{"bundled-sysml-kpar/A-1.0.0.kpar", a},
                                        {"bundled-sysml-kpar\\B-1.0.0.kpar", b},
                                        {"bundled-sysml-kpar/bundled-sysml-kpar//C.kpar", a},
                                        {"bundled-sysml-kpar/sub/D.kpar", a},
                                        {"bundled-sysml-kpar/readme.KPAR", "x"},
                                        {"elsewhere/E.kpar", a}});
  EXPECT_TRUE(holds_stdlib_kpar_entries(testing::byte_span(bundle)));
  const fs::path destination = tmp.path() / "install";
  auto installed = embedded_stdlib_archives(testing::byte_span(bundle), destination);
  ASSERT_TRUE(installed) << installed.error();
  // `A-1.0.0` and `C` come from identical bytes, so the directory is named after the archive file
  // and not after the project inside it.
  EXPECT_EQ(*installed, (std::vector<fs::path>{destination / "A-1.0.0", destination / "B-1.0.0", destination / "C"}));
  EXPECT_EQ(testing::relative_tree(destination / "_kpar_archives"),
            (std::set<std::string>{"A-1.0.0.kpar", "B-1.0.0.kpar", "C.kpar", "sub", "sub/D.kpar"}));
  EXPECT_EQ(read_bytes(destination / "B-1.0.0" / "b.kerml"), "package B;");

  // A second installation into the same place rebuilds the archives folder
  // and then refuses to replace the published libraries.
  auto again = embedded_stdlib_archives(testing::byte_span(bundle), destination);
  ASSERT_FALSE(again);
  // `A-1.0.0` is the first library in order, so it is the one named. The installer's error is
  // plain text already, whereas the publishing functions return an error object that needs
  // `to_string()`.
  EXPECT_EQ(again.error(), "invalid KPAR archive: refusing to replace existing publication target '" +
                               (destination / "A-1.0.0").string() + "'");
}

TEST(EmbeddedStdlib, RefusesBadBundles) {
  TempDir tmp;
  const std::string a = make_kpar({{"a.sysml", "package A;"}});
  struct Case {
    std::string what;
    std::string bundle;
    bool holds;
    std::string error;
    bool archives_folder;  // whether `_kpar_archives` exists afterwards
  };
  // The predicate and the installer can disagree: a bundle with only nested archives holds KPAR
  // entries, yet installing it finds nothing to publish. Bytes that are no ZIP fail on opening,
  // before the archives folder is made. In the other cases the folder is left behind although the
  // installation fails.
  const std::vector<Case> cases = {
      {"outside the prefix", bundle_of({{"other/A.kpar", a}}), false, "embedded stdlib archive contains no KPAR files",
       true},
      {"upper-case extension", bundle_of({{"bundled-sysml-kpar/A.KPAR", a}}), false,
       "embedded stdlib archive contains no KPAR files", true},
      {"nested only", bundle_of({{"bundled-sysml-kpar/sub/A.kpar", a}}), true,
       "invalid KPAR archive: no .kpar files found in ", true},
      {"not a zip", "garbage", false, "open embedded stdlib archive: Not a zip archive", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path destination = tmp.path() / ("d" + std::to_string(n++)) / "install";
    EXPECT_EQ(holds_stdlib_kpar_entries(testing::byte_span(c.bundle)), c.holds) << c.what;
    auto installed = embedded_stdlib_archives(testing::byte_span(c.bundle), destination);
    ASSERT_FALSE(installed) << c.what;
    // Only the start is compared, because the message for the nested case goes on with a path that
    // differs on each run.
    EXPECT_EQ(installed.error().substr(0, c.error.size()), c.error) << c.what;
    EXPECT_EQ(fs::exists(destination / "_kpar_archives"), c.archives_folder) << c.what;
  }
}

TEST(EmbeddedStdlib, InstallsTheArchivesCarriedOneByOne) {
  TempDir tmp;
  const auto archives = embedded_standard_library();
  if (archives.empty()) GTEST_SKIP() << "built without the release archives";
  const fs::path destination = tmp.path() / "stdlib";
  auto installed = embedded_stdlib_archives(archives, destination);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(installed->size(), 10u);
  std::vector<fs::path> expected;
  // `stem()` drops only the last extension, so a name such as `A-1.0.0.kpar` keeps its version and
  // gives `A-1.0.0`.
  for (const auto& archive : archives) expected.push_back(destination / fs::path(std::string(archive.name)).stem());
  EXPECT_EQ(*installed, expected);
  // The expected paths follow the order of the carried list, so together with the comparison above
  // this also requires that list to be sorted by name.
  EXPECT_TRUE(std::is_sorted(installed->begin(), installed->end()));
  EXPECT_EQ(testing::relative_tree(destination / "_kpar_archives").size(), 10u);

  // A name that is not one plain component is refused before anything is made.
  const std::string a = make_kpar({{"a.sysml", "package A;"}});
  const EmbeddedArchive bad[] = {{"../A.kpar", testing::byte_span(a)}};
  EXPECT_EQ(embedded_stdlib_archives(std::span<const EmbeddedArchive>(bad), tmp.path() / "bad").error(),
            "invalid KPAR archive: library name '../A.kpar' is not a plain directory name");
  EXPECT_FALSE(fs::exists(tmp.path() / "bad"));
  // The span type is spelled out to select the overload that takes a list of archives, since the
  // same function name also accepts the bytes of a single bundle.
  EXPECT_EQ(embedded_stdlib_archives(std::span<const EmbeddedArchive>(), tmp.path() / "none").error(),
            "embedded stdlib archive contains no KPAR files");
}

TEST(EmbeddedStdlib, EditorStorage) {
  TempDir tmp;
  const fs::path first = tmp.mkdir("first");
  const fs::path second = tmp.mkdir("second");
  fs::create_directories(second / "Code/User/globalStorage/vantu.velmar/standard-library");
  // `first` exists but lacks the storage folder, so the search has to move on to the next base
  // instead of stopping at the first directory it finds. An empty list of bases gives no result.
  const std::vector<fs::path> bases{first, second};
  EXPECT_EQ(editor_storage_stdlib_dir(bases), second / "Code/User/globalStorage/vantu.velmar/standard-library");
  EXPECT_FALSE(editor_storage_stdlib_dir({}));
}

TEST(Publication, ReleaseArchivesPublishTheirEntriesByteForByte) {
  const fs::path dir = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no release folder beside the checkout";
  TempDir tmp;
  auto published = publish_kpar_directory(dir, tmp.path());
  ASSERT_TRUE(published) << published.error();
  ASSERT_EQ(published->size(), 10u);
  std::size_t model_files = 0;
  std::size_t kerml_files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string bytes = read_bytes(entry.path());
    auto entries = read_archive_entries(bytes);
    ASSERT_TRUE(entries);
    const fs::path library = tmp.path() / entry.path().stem();
    // `relative_tree` lists directories too, and none are added here, so the comparison also
    // requires that the release archives keep their model files at the top level.
    std::set<std::string> expected{".project.json"};
    for (const auto& [name, content] : *entries) {
      if (!is_model_source_name(name)) continue;
      expected.insert(name);
      EXPECT_EQ(read_bytes(library / name), content) << name;
      ++model_files;
      if (name.ends_with(".kerml")) ++kerml_files;
    }
    EXPECT_EQ(read_bytes(library / ".project.json"), entries->at(".project.json"));
    EXPECT_EQ(testing::relative_tree(library), expected) << library;
  }
  // Fixed totals keep the loop from passing when it recognises too few entries. The KerML files
  // are counted within the total, which leaves 94 - 36 = 58 other model files.
  EXPECT_EQ(model_files, 94u);
  EXPECT_EQ(kerml_files, 36u);
}

TEST(PlainFiles, NewFilesNeverReplaceAndAnUnfinishedOneIsRemoved) {
  TempDir tmp;
  const fs::path fresh = tmp.path() / "fresh.txt";
  // The function returns an error code, so a false value means that the file was written.
  EXPECT_FALSE(write_new_file(fresh, "one"));
  EXPECT_EQ(read_bytes(fresh), "one");
  EXPECT_EQ(write_new_file(fresh, "two"), std::errc::file_exists);
  EXPECT_EQ(read_bytes(fresh), "one");
  // A dangling link counts as something there; its target is not made.
  const fs::path link = tmp.path() / "link.txt";
  fs::create_symlink(tmp.path() / "target.txt", link);
  EXPECT_EQ(write_new_file(link, "two"), std::errc::file_exists);
  EXPECT_FALSE(fs::exists(tmp.path() / "target.txt"));

  // A write cut short (here by the file-size limit) leaves no file behind.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the size limit. Ignoring it turns
  // the event into an ordinary write error that `write_new_file` can handle.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const fs::path cut = tmp.path() / "cut.txt";
  // Of the 64 bytes at most 8 fit, so the file has been created and may be partly written when the
  // error arises. The limit and the signal handler apply to the whole process, so both are
  // restored before any expectation can print a report.
  const std::error_code error = write_new_file(cut, std::string(64, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, std::errc::file_too_large);
  // `symlink_status` does not follow links, so anything left under this name would be noticed,
  // even a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(cut)));
}

}  // namespace
}  // namespace velmar::library_catalog
