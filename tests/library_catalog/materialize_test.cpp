/*
 * Checks how a library path becomes model roots: a directory is used in place, an archive is
 * unpacked below a cache directory. Each test builds its own temporary tree and shares no state
 * with the others. Within a test the order of calls matters, because the first materialize_library
 * call fills the cache and later calls on the same archive path are judged against that copy. The
 * failure tests compare whole messages, so rewording an error breaks them. After replacements and
 * refusals, leftovers scans the cache for staging or backup entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/materialize.hpp"
#include "zip_fixture.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::make_kpar;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Names below `root` that are left-overs of a materialisation.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  // The error_code overloads keep a missing or unreadable root from throwing; the iterator then
  // equals end. An empty result therefore does not show that root exists.
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only the prefix is compared, so any suffix matches, and the walk is recursive, so a
    // left-over at any depth is found.
    if (name.starts_with(".kpar-library-staging-") || name.starts_with(".kpar-library-backup-") ||
        name.starts_with(".kpar-staging-")) {
      out.push_back(it->path().string());
    }
  }
  return out;
}

TEST(LibraryRoots, Listing) {
  TempDir tmp;
  tmp.write("two/withsource/a.sysml");
  tmp.write("two/textonly/readme.txt");
  // textonly has a file but no model source, so it is not a root.
  EXPECT_EQ(list_library_roots(tmp.path() / "two"), (std::vector<fs::path>{tmp.path() / "two/withsource"}));

  tmp.write("order/Lib9/a.kerml");
  tmp.write("order/Lib10/deep/er/a.SysML");
  // Names compare as text, so Lib10 precedes Lib9 ('1' is less than '9'). A model two levels down
  // still yields the direct child as root, and .SysML counts despite its case.
  EXPECT_EQ(list_library_roots(tmp.path() / "order"),
            (std::vector<fs::path>{tmp.path() / "order/Lib10", tmp.path() / "order/Lib9"}));

  // Model files at the top: the directory is its own only root.
  tmp.write("top/a.KERML");
  // sub holds a model too, yet must not appear as a second root, since top already covers it.
  tmp.write("top/sub/b.sysml");
  EXPECT_EQ(list_library_roots(tmp.path() / "top"), (std::vector<fs::path>{tmp.path() / "top"}));

  EXPECT_TRUE(list_library_roots(tmp.path() / "missing").empty());
  tmp.mkdir("none/empty");
  EXPECT_TRUE(list_library_roots(tmp.path() / "none").empty());
  // Where the plain listing is empty, this variant falls back to the directory itself, so its
  // caller still gets one root.
  EXPECT_EQ(library_roots_or_self(tmp.path() / "none"), (std::vector<fs::path>{tmp.path() / "none"}));
  EXPECT_FALSE(contains_model_sources(tmp.path() / "none"));

  // Links below the start are not followed.
  tmp.mkdir("linked");
  fs::create_directory_symlink(tmp.path() / "order", tmp.path() / "linked/into");
  // order does hold models, so false can only mean that the link was not entered.
  EXPECT_FALSE(contains_model_sources(tmp.path() / "linked"));
}

TEST(Materialize, DirectoriesAreUsedInPlace) {
  TempDir tmp;
  tmp.write("lib/a.sysml");
  const fs::path cache = tmp.path() / "cache";
  auto install = materialize_library(tmp.path() / "lib", cache, "standard-library");
  ASSERT_TRUE(install) << install.error();
  EXPECT_EQ(*install, (LibraryInstall{tmp.path() / "lib", {tmp.path() / "lib"}, "install-root"}));
  tmp.mkdir("empty");
  EXPECT_EQ(materialize_library(tmp.path() / "empty", cache, "x")->roots, (std::vector<fs::path>{tmp.path() / "empty"}));
  // Both calls above were given the cache path, but using a directory in place must not create it.
  EXPECT_FALSE(fs::exists(cache));

  const fs::path source = tmp.write("file.sysml");
  EXPECT_EQ(materialize_library(source, cache, "x").error(),
            "Library path " + source.string() + " is a file but not a KPAR archive; pass a materialized install root instead.");
  EXPECT_EQ(materialize_library(tmp.path() / "nope", cache, "x").error(),
            "Library path " + (tmp.path() / "nope").string() + " does not exist or is not readable.");
}

TEST(Materialize, ArchivesAreUnpackedOnceAndReplacedWhenChanged) {
  TempDir tmp;
  const fs::path archive = tmp.path() / "Lib-1.0.0.kpar";
  write_bytes(archive, make_kpar({{"a.sysml", "package A;"}}));
  const fs::path cache = tmp.path() / "cache";

  auto first = materialize_library(archive, cache, "standard-library");
  ASSERT_TRUE(first) << first.error();
  const fs::path copy = first->location;
  // The copy is a directory named after the archive file, at
  // cache/materialized/standard-library/(16 characters)/Lib-1.0.0.kpar. The middle level keeps
  // archives with equal file names apart.
  EXPECT_EQ(copy.filename(), "Lib-1.0.0.kpar");
  EXPECT_EQ(copy.parent_path().parent_path(), cache / "materialized" / "standard-library");
  EXPECT_EQ(copy.parent_path().filename().string().size(), 16u);
  EXPECT_EQ(first->source_kind, "archive-materialized");
  // a.sysml sits at the top of the copy, so the copy is its own single root, by the same rule as
  // for plain directories.
  EXPECT_EQ(first->roots, (std::vector<fs::path>{copy}));
  EXPECT_EQ(read_bytes(copy / "a.sysml"), "package A;");

  // Unchanged: the same copy, not unpacked again (a marker inside survives).
  write_bytes(copy / "marker", "m");
  auto second = materialize_library(archive, cache, "standard-library");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(fs::exists(copy / "marker"));

  // Changed: replaced through a backup.
  write_bytes(archive, make_kpar({{"b.sysml", "package B;"}}));
  auto third = materialize_library(archive, cache, "standard-library");
  ASSERT_TRUE(third) << third.error();
  // The contents changed but the location did not, so the 16-character directory name cannot
  // depend on the archive's bytes.
  EXPECT_EQ(third->location, copy);
  // The old tree is replaced as a whole, not merged: neither the marker nor a.sysml may survive
  // beside b.sysml.
  EXPECT_FALSE(fs::exists(copy / "marker"));
  EXPECT_FALSE(fs::exists(copy / "a.sysml"));
  EXPECT_EQ(read_bytes(copy / "b.sysml"), "package B;");
  EXPECT_TRUE(leftovers(cache).empty());

  // A stamp that matches but a copy that is gone: unpacked again.
  fs::remove_all(copy);
  auto fourth = materialize_library(archive, cache, "standard-library");
  ASSERT_TRUE(fourth) << fourth.error();
  EXPECT_EQ(read_bytes(copy / "b.sysml"), "package B;");
}

TEST(Materialize, SameNamedArchivesGetTheirOwnCopies) {
  TempDir tmp;
  const fs::path one = tmp.path() / "one/Lib.kpar";
  const fs::path two = tmp.path() / "two/Lib.kpar";
  write_bytes(one, make_kpar({{"one.sysml", "package One;"}}));
  write_bytes(two, make_kpar({{"two.sysml", "package Two;"}}));
  const fs::path cache = tmp.path() / "cache";
  auto libraries = materialize_project_libraries({{"urn:b", two}, {"urn:a", one}}, cache);
  ASSERT_TRUE(libraries) << libraries.error();
  ASSERT_EQ(libraries->size(), 2u);
  // urn:b is listed first in the call but urn:a comes first in the result: libraries are ordered
  // by resource, and the index checks below rely on it.
  EXPECT_EQ((*libraries)[0].resource, "urn:a");
  EXPECT_EQ((*libraries)[0].project_name, "Lib");
  // The file name Lib.kpar holds no version, so 1.0.0 cannot have been read off it.
  EXPECT_EQ((*libraries)[0].project_version, "1.0.0");
  EXPECT_EQ((*libraries)[0].kind, LibraryBindingKind::Project);
  EXPECT_NE((*libraries)[0].roots, (*libraries)[1].roots);
  EXPECT_TRUE(fs::exists((*libraries)[0].roots[0] / "one.sysml"));
  EXPECT_TRUE(fs::exists((*libraries)[1].roots[0] / "two.sysml"));
  // No bindings is a success with an empty list, not an error.
  EXPECT_TRUE(materialize_project_libraries({}, cache).value().empty());
}

TEST(Materialize, ProjectLibraryFailures) {
  TempDir tmp;
  const fs::path cache = tmp.path() / "cache";
  // Spaces alone count as empty. x.kpar does not exist either, yet the resource error is the one
  // reported, so the resource is checked first.
  EXPECT_EQ(materialize_project_libraries({{"   ", tmp.path() / "x.kpar"}}, cache).error(),
            "project library resource must not be empty");
  const fs::path broken = tmp.write("broken.kpar", "garbage");
  // The leading space of ' urn:x' stays in the message: the resource is quoted as given, not
  // trimmed.
  EXPECT_EQ(materialize_project_libraries({{" urn:x", broken}}, cache).error(),
            "Could not open project library archive " + broken.string() +
                " for resource ' urn:x': zip error: open archive: Not a zip archive");
  const fs::path bad_name = tmp.path() / "bad.kpar";
  // The second argument ends up as the project name. "con" is a reserved device name on Windows,
  // so it is not portable even though Linux accepts it.
  write_bytes(bad_name, make_kpar({{"a.sysml", "package A;"}}, "con"));
  EXPECT_EQ(materialize_project_libraries({{"urn:x", bad_name}}, cache).error(),
            "Could not open project library archive " + bad_name.string() +
                " for resource 'urn:x': invalid KPAR archive: project metadata field 'name' must be a non-empty "
                "portable path component");
  EXPECT_FALSE(fs::exists(cache));
}

TEST(Materialize, FailuresLeaveTheCopyAndNothingElse) {
  TempDir tmp;
  const fs::path archive = tmp.path() / "Lib.kpar";
  const std::string good = make_kpar({{"a.sysml", "package A;"}});
  write_bytes(archive, good);
  const fs::path cache = tmp.path() / "cache";
  auto first = materialize_library(archive, cache, "libs");
  ASSERT_TRUE(first);
  const fs::path copy = first->location;

  // A hostile archive in place of the good one: refused, the copy unchanged.
  testing::RawZipEntry escaping = testing::stored_entry("../x.sysml", "");
  write_bytes(archive, testing::write_raw_zip({testing::stored_entry(".project.json", R"({"name":"L","version":"1"})"),
                                               testing::stored_entry(".meta.json", R"({"index":{},"created":"t"})"),
                                               escaping}));
  // The message is the same as for a file that is no archive at all, so the caller cannot tell
  // from it which check failed.
  EXPECT_EQ(materialize_library(archive, cache, "libs").error(),
            "Library path " + archive.string() +
                " is a file but not a KPAR archive; pass a materialized install root instead.");
  EXPECT_EQ(read_bytes(copy / "a.sysml"), "package A;");
  EXPECT_TRUE(leftovers(cache).empty());
  EXPECT_FALSE(fs::exists(copy.parent_path().parent_path() / "x.sysml"));

  // A library id that is not one plain component: refused before anything is made.
  write_bytes(archive, good);
  for (const std::string name : {"../x", "", ".", "..", "a/b"}) {
    EXPECT_EQ(materialize_library(archive, cache, name).error(),
              "invalid KPAR archive: library name '" + name + "' is not a plain directory name");
  }
  // Two of the ids would have led here: materialized/../x is cache/x, and a/b begins at
  // materialized/a.
  EXPECT_FALSE(fs::exists(cache / "x"));
  EXPECT_FALSE(fs::exists(cache / "materialized" / "a"));

  // Something that is not a directory at the copy's place is left alone.
  const fs::path other_archive = tmp.path() / "Other.kpar";
  write_bytes(other_archive, good);
  auto other = materialize_library(other_archive, cache, "libs");
  ASSERT_TRUE(other);
  fs::remove_all(other->location);
  write_bytes(other->location, "a file");
  // New contents give the next call a reason to replace the copy. It must stop at the plain file
  // instead of deleting it or moving it to a backup.
  write_bytes(other_archive, make_kpar({{"b.sysml", "package B;"}}));
  EXPECT_EQ(materialize_library(other_archive, cache, "libs").error(),
            "Materialized library destination is not a directory: " + other->location.string());
  EXPECT_EQ(read_bytes(other->location), "a file");
  EXPECT_TRUE(leftovers(cache).empty());
}

}  // namespace
}  // namespace velmar::library_catalog
