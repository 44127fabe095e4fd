// `velmar bundle` and `velmar unbundle` as processes: the release's library
// folders packed reproducibly and unpacked again, and every refusal leaving
// nothing behind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../library_catalog/zip_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "command_fixture.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/project.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;
using velmar::test::file_tree;
using velmar::test::regular_files;
using velmar::test::InDirectory;
using velmar::test::ProcessResult;
using velmar::testing::make_kpar;
using velmar::testing::read_bytes;
using velmar::testing::TempDir;

// Finds library folders by their manifest: a directory counts when it directly holds a
// .project.json, at whatever depth below sysml.library. The iterator gives entries in no set
// order, so the result is sorted to keep runs and their traces alike.
std::vector<fs::path> release_library_folders() {
  std::vector<fs::path> folders;
  const fs::path library = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    if (entry.path().filename() == ".project.json") folders.push_back(entry.path().parent_path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The steps for one folder build on each other in a single work directory: the first archive is
// the reference for the second bundle, the target that the third must refuse to replace, and the
// input for both unbundle runs.
TEST(BundleCommand, ReleaseLibrariesRoundTrip) {
  const std::vector<fs::path> folders = release_library_folders();
  // The exact count also keeps an empty list from passing as a loop with nothing to check.
  ASSERT_EQ(folders.size(), 10u);
  TempDir tmp;
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    auto project = catalog::read_project_document(read_bytes(folder / ".project.json"));
    ASSERT_TRUE(project);
    const fs::path work = tmp.mkdir(folder.filename().string());
    // The commands below use relative names for archives and destinations, so work must be the
    // current directory while they run.
    const InDirectory in(work);
    // The default archive name is made from the manifest, not from the folder: name "drone" and
    // version "1.2.0" give drone-1.2.0.kpar.
    const std::string archive = project->name + "-" + project->version + ".kpar";

    // The default archive lands in the current directory, not in the folder.
    const ProcessResult bundled = velmar::test::run_command({"bundle", folder.string()});
    ASSERT_EQ(bundled.status, 0) << bundled.err;
    EXPECT_EQ(bundled.out, "Bundled " + folder.string() + " into " + archive + "\n");
    EXPECT_EQ(bundled.err, "");
    const std::string bytes = read_bytes(work / archive);
    // Two unreadable or empty archives would compare as equal below, so the reference must have
    // content.
    ASSERT_FALSE(bytes.empty());

    // Into another path: the same bytes.
    const ProcessResult elsewhere = velmar::test::run_command({"bundle", folder.string(), "--output", "copy/again.kpar"});
    // The copy directory does not exist beforehand; the command has to create it for the output.
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_EQ(elsewhere.out, "Bundled " + folder.string() + " into copy/again.kpar\n");
    // Written as a boolean check so that a mismatch does not print two binary archives into the
    // test log.
    EXPECT_TRUE(read_bytes(work / "copy/again.kpar") == bytes);

    // Onto the existing archive: refused, the archive untouched.
    const ProcessResult onto = velmar::test::run_command({"bundle", folder.string()});
    EXPECT_EQ(onto.status, 2);
    EXPECT_EQ(onto.out, "");
    EXPECT_EQ(onto.err, "invalid KPAR archive: refusing to replace existing publication target '" + archive + "'\n");
    EXPECT_TRUE(read_bytes(work / archive) == bytes);

    // Unpacked under the project's name: every source as it was.
    std::map<std::string, std::string> sources;
    // Only model sources are expected back. Other files in the release folder are left out of the
    // comparison, and the manifest is checked separately below.
    for (const auto& [path, content] : regular_files(folder)) {
      if (path.ends_with(".sysml") || path.ends_with(".kerml")) sources[path] = content;
    }
    const ProcessResult unbundled = velmar::test::run_command({"unbundle", archive});
    ASSERT_EQ(unbundled.status, 0) << unbundled.err;
    EXPECT_EQ(unbundled.out,
              "Unbundled " + std::to_string(sources.size()) + " source file(s) into " + project->name + "\n");
    // Not const, because the manifest is looked up with operator[] and then erased. If it were
    // missing, the lookup would hand an empty string to the parser.
    std::map<std::string, std::string> unpacked = regular_files(work / project->name);
    auto manifest = catalog::read_project_document(unpacked[".project.json"]);
    ASSERT_TRUE(manifest);
    // The manifest is compared as parsed data because packing writes its JSON anew, so layout and
    // spacing may differ from the folder's file.
    EXPECT_EQ(*manifest, *project);
    // With the manifest gone the two maps must match completely, which also shows that no other
    // file, such as .meta.json, was unpacked.
    unpacked.erase(".project.json");
    EXPECT_TRUE(unpacked == sources);

    // Again: the directory is never replaced.
    const ProcessResult twice = velmar::test::run_command({"unbundle", archive});
    // The directory from the first run is still there, so a repeated unbundle must fail rather
    // than merge into it or overwrite it.
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, "invalid KPAR archive: refusing to replace existing publication target '" + project->name +
                             "'\n");
  }
}

TEST(BundleCommand, OptionsReachThePacker) {
  TempDir tmp;
  std::string model = "package Drone {\n";
  // Fifty nearly equal lines give the text enough repetition for compression to shorten it
  // clearly.
  for (int i = 0; i < 50; ++i) model += "  part def Rotor" + std::to_string(i) + ";\n";
  model += "}\n";
  tmp.write("drone/.project.json", R"({"name":"drone","version":"1.2.0","topic":["uav"]})");
  tmp.write("drone/drone.sysml", model);
  // A second source in a folder of its own, there to be dropped by --exclude in the first bundle.
  tmp.write("drone/tests/check.sysml", "package Check;\n");
  const fs::path work = tmp.mkdir("work");
  const InDirectory in(work);

  // Three options in one run: the prefix moves sources below lib/, the exclusion drops the tests
  // folder, and --no-compress keeps the contents readable in the archive bytes.
  const ProcessResult stored = velmar::test::run_command(
      {"bundle", "../drone", "--archive-prefix", "lib", "--exclude", "tests", "--no-compress"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(stored.out, "Bundled ../drone into drone-1.2.0.kpar\n");
  const std::string bytes = read_bytes(work / "drone-1.2.0.kpar");
  auto entries = catalog::read_archive_entries(bytes);
  ASSERT_TRUE(entries) << entries.error().to_string();
  std::vector<std::string> names;
  for (const auto& [name, content] : *entries) names.push_back(name);
  // The prefix applies to the source but not to the two metadata entries, which stay at the top.
  // The absence of check.sysml shows the exclusion at work.
  EXPECT_EQ(names, (std::vector<std::string>{".meta.json", ".project.json", "lib/drone.sysml"}));
  // The one-line manifest comes out indented by two spaces and without a final newline; the topic
  // field, beyond name and version, is kept.
  EXPECT_EQ(entries->at(".project.json"), "{\n  \"name\": \"drone\",\n  \"version\": \"1.2.0\",\n  \"topic\": [\n    \"uav\"\n  ]\n}");
  EXPECT_NE(bytes.find(model), std::string::npos);  // stored as it is

  // The output needs its own name, since the default drone-1.2.0.kpar already exists and would be
  // refused. This run compresses by default and also packs tests/check.sysml.
  const ProcessResult compressed = velmar::test::run_command({"bundle", "../drone", "--output", "deflated.kpar"});
  ASSERT_EQ(compressed.status, 0) << compressed.err;
  const std::string deflated = read_bytes(work / "deflated.kpar");
  EXPECT_EQ(deflated.find(model), std::string::npos);
  // The compressed archive is smaller although it holds one source more than the stored one.
  EXPECT_LT(deflated.size(), bytes.size());
}

TEST(BundleCommand, RefusalsWriteNothing) {
  TempDir tmp;
  // Makes a project folder with one valid model and the given manifest, and returns its full path
  // for use in arguments and expected messages. An empty manifest text means that no .project.json
  // is written at all.
  const auto folder_with = [&](const std::string& name, const std::string& manifest) {
    tmp.write(name + "/model.sysml", "package Model;\n");
    if (!manifest.empty()) tmp.write(name + "/.project.json", manifest);
    return (tmp.path() / name).string();
  };
  const std::string bare = folder_with("bare", "");
  // CON is a reserved device name on Windows. It is refused on other platforms too, so that the
  // name can be used as a path component everywhere.
  const std::string device = folder_with("device", R"({"name":"CON","version":"1.0.0"})");
  // A slash in the name would turn the default archive or directory name into a path with two
  // components.
  const std::string slash = folder_with("slash", R"({"name":"a/b","version":"1.0.0"})");
  const std::string dotted = folder_with("dotted", R"({"name":"a","version":"1.0."})");
  // A complete object followed by a second one. The first object takes 26 characters and a space
  // follows, so the error points to column 28, where the second opens.
  const std::string twice = folder_with("twice", R"({"name":"a","version":"1"} {})");
  // The version is a number instead of a string; the digit is the 23rd character of the line,
  // which is the column in the message.
  const std::string untyped = folder_with("untyped", R"({"name":"a","version":1})");
  const std::string empty = folder_with("empty", R"({"name":"empty","version":"1"})");
  // The manifest stays valid and only a text file remains, so the refusal can come only from the
  // lack of model sources.
  fs::remove(tmp.path() / "empty/model.sysml");
  tmp.write("empty/notes.txt", "no model\n");
  const std::string broken = folder_with("broken", R"({"name":"broken","version":"1"})");
  // Replaces the valid model with one that lacks the semicolon after "part def A", so packing has
  // to parse the sources and not just copy them.
  tmp.write("broken/model.sysml", "package Broken {\n  part def A\n}\n");
  // Made the current directory, so both default archive names and relative --output paths would
  // land here.
  const fs::path work = tmp.mkdir("work");
  const InDirectory in(work);

  const std::string name_error =
      "invalid KPAR archive: project metadata field 'name' must be a non-empty portable path component\n";
  // Each row is a command line and the start of its expected error. Most texts are complete up to
  // the newline; the row for the broken model stops before the parser's own message.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      // The default directory is the current one.
      {{"bundle"},
       "bundle requires ./.project.json as the project metadata authority: No such file or directory. "
       "Run `velmar init .` to create it\n"},
      {{"bundle", (tmp.path() / "absent").string()},
       "bundle source directory does not exist: " + (tmp.path() / "absent").string() + "\n"},
      {{"bundle", bare},
       "bundle requires " + bare + "/.project.json as the project metadata authority: No such file or directory. "
       "Run `velmar init " + bare + "` to create it\n"},
      // The global options play no part in bundle.
      {{"--config", "/nonexistent/config.toml", "bundle", bare},
       "bundle requires " + bare + "/.project.json as the project metadata authority: No such file or directory. "
       "Run `velmar init " + bare + "` to create it\n"},
      {{"bundle", device}, name_error},
      {{"bundle", slash, "--output", "named.kpar"}, name_error},
      {{"bundle", dotted},
       "invalid KPAR archive: project metadata field 'version' must be a non-empty portable path component\n"},
      {{"bundle", twice},
       "bundle could not parse required project metadata " + twice +
           "/.project.json: trailing characters at line 1 column 28\n"},
      {{"bundle", untyped},
       "bundle could not parse required project metadata " + untyped +
           "/.project.json: invalid type: integer `1`, expected a string at line 1 column 23\n"},
      {{"bundle", empty}, "invalid KPAR archive: no source files found to pack\n"},
      {{"bundle", broken, "--output", "broken.kpar"},
       "invalid KPAR archive: source 'model.sysml' failed strict parsing: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ProcessResult result = velmar::test::run_command(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.error)) << result.err;
    // The first newline must be the last character, so each refusal is exactly one line. This
    // matters most for the broken model, whose parser message is not spelled out in the table.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
  // Checked once after all rows: whatever any of them left behind, a partial archive or staging,
  // would still be here.
  EXPECT_TRUE(fs::is_empty(work));
}

TEST(UnbundleCommand, UnsafeArchivesAreRefusedWithNothingWritten) {
  TempDir tmp;
  const fs::path archives = tmp.mkdir("archives");
  const fs::path work = tmp.mkdir("work");
  const std::vector<std::pair<std::string, std::string>> sources = {{"a.sysml", "package A;\n"}};
  // Stores the bytes under the given name and returns the full path, so a row can build its
  // archive in place.
  const auto archive = [&](const std::string& file, const std::string& bytes) {
    velmar::testing::write_bytes(archives / file, bytes);
    return (archives / file).string();
  };
  // In a ZIP entry made on Unix the upper 16 bits of the external attributes hold the file mode.
  // Octal 0120000 marks a symbolic link and 0777 its permissions, while the entry's content is the
  // link's target.
  velmar::testing::RawZipEntry link = velmar::testing::stored_entry("a.sysml", "/etc/passwd");
  link.external = 0120777u << 16;
  const std::string project_json = R"({"name":"Lib","version":"1.0.0"})";
  // The index names a.sysml properly, so the link archive is refused for the kind of its entry and
  // not for a faulty index.
  const std::string meta_json = R"({"index":{"A":"a.sysml"},"created":"1980-01-01T00:00:00Z"})";

  const std::string name_error =
      "invalid KPAR archive: project metadata field 'name' must be a non-empty portable path component\n";
  // The second argument of make_kpar sets the project name, which unbundle uses as its destination
  // when no directory is given. A name such as ".." would therefore lead out of the current
  // directory.
  const struct {
    std::string what;
    std::string archive;
    std::string error;
  } cases[] = {
      {"parent name", archive("parent.kpar", make_kpar(sources, "..")), name_error},
      {"nested name", archive("nested.kpar", make_kpar(sources, "a/b")), name_error},
      {"device name", archive("device.kpar", make_kpar(sources, "CON")), name_error},
      {"empty name", archive("empty.kpar", make_kpar(sources, "")), name_error},
      {"traversing entry", archive("up.kpar", make_kpar({{"../evil.sysml", "package Evil;\n"}})),
       "invalid KPAR archive: archive path contains a parent component: '../evil.sysml'\n"},
      {"link entry",
       archive("link.kpar", velmar::testing::write_raw_zip({velmar::testing::stored_entry(".project.json", project_json),
                                                            velmar::testing::stored_entry(".meta.json", meta_json),
                                                            link})),
       "invalid KPAR archive: archive entry 'a.sysml' is a symbolic link\n"},
      {"not an archive", archive("text.kpar", "package A;\n"), "zip error: "},
      {"missing", (archives / "absent.kpar").string(),
       "failed to read " + (archives / "absent.kpar").string() + ": No such file or directory\n"},
  };
  // Taken after the table is built, because building the rows writes the archives that this
  // snapshot must contain.
  const std::map<std::string, std::string> before = file_tree(archives);
  const InDirectory in(work);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = velmar::test::run_command({"unbundle", c.archive});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.error)) << result.err;
    // With a destination given, nothing is made there either.
    EXPECT_EQ(velmar::test::run_command({"unbundle", c.archive, "-d", "out"}).status, 2);
  }
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_EQ(file_tree(archives), before);
  // Counting the entire temporary folder also catches a file written beside work, which the check
  // for an empty work directory would miss.
  EXPECT_EQ(file_tree(tmp.path()).size(), before.size() + 2);  // the two folders and the archives

  // A sound archive goes where it is told.
  const std::string good = archive("good.kpar", make_kpar(sources));
  // Covers the long form of -d, a destination whose parent does not exist yet, and a --config path
  // that is absent but does not stop the command.
  const ProcessResult unbundled = velmar::test::run_command({"unbundle", good, "--directory", "dest/lib", "--config", "/nonexistent"});
  ASSERT_EQ(unbundled.status, 0) << unbundled.err;
  EXPECT_EQ(unbundled.out, "Unbundled 1 source file(s) into dest/lib\n");
  EXPECT_EQ(read_bytes(work / "dest/lib/a.sysml"), "package A;\n");
}

// The cases where `bundle` and `unbundle` once disagreed or dropped entries
// unseen, one row each: both keep the archive limits, every entry left in
// an archive is named on standard error, an index value may not leave the
// archive, and staging left by a killed run is removed by the next one.
TEST(ArchiveCommands, LimitsIndexesAndLeftoversTable) {
  TempDir tmp;
  const fs::path archives = tmp.mkdir("archives");
  const auto archive = [&](const std::string& file, const std::string& bytes) {
    velmar::testing::write_bytes(archives / file, bytes);
    return (archives / file).string();
  };
  // A sparse file: its size without its bytes on disk.
  const auto sparse = [&](const std::string& relative, std::uintmax_t size) {
    const fs::path path = tmp.write(relative, "");
    fs::resize_file(path, size);
    return path;
  };
  // A valid project whose manifest name equals its folder name; the rows that need a faulty one
  // then change a single thing in it.
  const auto folder = [&](const std::string& name) {
    tmp.write(name + "/.project.json", R"({"name":")" + name + R"(","version":"1.0.0"})");
    tmp.write(name + "/model.sysml", "package Model;\n");
    return (tmp.path() / name).string();
  };
  const std::string project_json = R"({"name":"Lib","version":"1.0.0"})";
  // Assembles an archive entry by entry from the given metadata, so its index can name an entry
  // that is absent or omit one that is present.
  const auto kpar_with = [&](const std::string& meta, std::vector<velmar::testing::RawZipEntry> more) {
    std::vector<velmar::testing::RawZipEntry> entries = {velmar::testing::stored_entry(".project.json", project_json),
                                                         velmar::testing::stored_entry(".meta.json", meta)};
    for (auto& entry : more) entries.push_back(std::move(entry));
    return velmar::testing::write_raw_zip(entries);
  };
  const std::string a = "package A;\n";
  const std::string b = "package B;\n";

  const std::string big_source = folder("big-source");
  // 70 << 20 is 73400320 bytes, above the entry limit of 67108864, which is 64 << 20.
  sparse("big-source/huge.sysml", (std::uintmax_t{70} << 20));
  const std::string big_manifest = folder("big-manifest");
  fs::remove(tmp.path() / "big-manifest/.project.json");
  // 200 << 20 is 209715200 bytes. The size is reported where a missing manifest would be, before
  // any attempt to parse the zero bytes.
  sparse("big-manifest/.project.json", (std::uintmax_t{200} << 20));
  // Entry A is sound and only B points outside, so one bad index value must be enough to refuse
  // the archive as a whole.
  const std::string leaves = archive(
      "leaves.kpar", kpar_with(R"({"index":{"A":"a.sysml","B":"../../../etc/passwd"},"created":"1980-01-01T00:00:00Z"})",
                               {velmar::testing::stored_entry("a.sysml", a)}));
  const std::string absolute = archive(
      "absolute.kpar", kpar_with(R"({"index":{"A":"a.sysml","B":"/etc/passwd"},"created":"1980-01-01T00:00:00Z"})",
                                 {velmar::testing::stored_entry("a.sysml", a)}));
  // The reverse case: b.sysml is in the archive but the index does not mention it, so unpacking by
  // the index alone would lose it.
  const std::string unindexed = archive(
      "unindexed.kpar", kpar_with(R"({"index":{"A":"a.sysml"},"created":"1980-01-01T00:00:00Z"})",
                                  {velmar::testing::stored_entry("a.sysml", a), velmar::testing::stored_entry("b.sysml", b)}));
  // README.md is also outside the index, but as it is no model source it brings only a warning and
  // the unpacking goes on.
  const std::string with_notes = archive(
      "notes.kpar", kpar_with(R"({"index":{"A":"a.sysml"},"created":"1980-01-01T00:00:00Z"})",
                              {velmar::testing::stored_entry("a.sysml", a), velmar::testing::stored_entry("README.md", "hi\n")}));

  // One command line with all it may produce. Status, both output streams and the list of files
  // are compared in full, so an additional warning or a stray file fails the row.
  struct Row {
    std::string what;
    std::vector<std::string> arguments;
    int status;
    std::string out;                   // exactly
    std::vector<std::string> err_has;  // lines standard error holds, in order (empty: standard error is empty)
    std::vector<std::string> written;  // the files below `work` afterwards
  };
  const std::string not_unpacked = "warning: not unpacking 'b.sysml': the index of .meta.json does not name this source";
  const std::vector<Row> rows = {
      {"bundle: a source larger than an archive entry", {"bundle", big_source, "-o", "big.kpar"}, 2, "",
       {"invalid KPAR archive: source 'huge.sysml' is 73400320 bytes; an archive entry holds at most 67108864"}, {}},
      {"bundle: a manifest larger than an archive entry", {"bundle", big_manifest, "-o", "big.kpar"}, 2, "",
       {"bundle requires " + big_manifest + "/.project.json as the project metadata authority: it is 209715200 bytes; "
        "an archive entry holds at most 67108864"},
       {}},
      {"unbundle: an index value leaving the archive", {"unbundle", leaves}, 2, "",
       {"invalid KPAR archive: index entry 'B' of .meta.json: archive path contains a parent component: "
        "'../../../etc/passwd'"},
       {}},
      {"unbundle: an absolute index value", {"unbundle", absolute}, 2, "",
       {"invalid KPAR archive: index entry 'B' of .meta.json: archive path must be relative: '/etc/passwd'"}, {}},
      {"unbundle: a source the index does not name", {"unbundle", unindexed}, 2, "",
       {not_unpacked,
        "unbundle would leave out 1 source file(s) that the index of .meta.json does not name; nothing was unpacked "
        "(pass --skip-unindexed to unpack the indexed sources alone)"},
       {}},
      {"unbundle: the indexed sources alone, as asked", {"unbundle", unindexed, "--skip-unindexed"}, 0,
       "Unbundled 1 source file(s) into Lib\n", {not_unpacked}, {"Lib/.project.json", "Lib/a.sysml"}},
      {"unbundle: an entry that is no model source", {"unbundle", with_notes, "-d", "notes"}, 0,
       "Unbundled 1 source file(s) into notes\n", {"warning: not unpacking 'README.md': it is not a model source"},
       {"notes/.project.json", "notes/a.sysml"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The row's index is its distance from the start of the vector, which works only because row
    // is a reference and not a copy. Separate directories are needed as several rows share a
    // target such as big.kpar.
    const fs::path work = tmp.path() / ("work-" + std::to_string(&row - rows.data()));
    fs::create_directories(work);
    const InDirectory in(work);
    const ProcessResult result = velmar::test::run_command(row.arguments);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out, row.out);
    // Each expected line gets its newline here, so an empty list stands for no output at all.
    std::string expected_err;
    for (const std::string& line : row.err_has) expected_err += line + "\n";
    EXPECT_EQ(result.err, expected_err);
    std::vector<std::string> written;
    // The paths come from a map and are therefore sorted; the rows must list their files in that
    // order.
    for (const auto& [path, bytes] : regular_files(work)) written.push_back(path);
    EXPECT_EQ(written, row.written);
  }
}

// A run killed in the middle leaves its staging behind; the next bundle or
// unbundle beside it removes it once no process of its id runs, and leaves
// the staging of a running process and others' files alone.
TEST(ArchiveCommands, StaleStagingIsRemovedByTheNextRun) {
  TempDir tmp;
  const fs::path work = tmp.mkdir("work");
  tmp.write("lib/.project.json", R"({"name":"Lib","version":"1.0.0"})");
  tmp.write("lib/a.sysml", "package A;\n");
  // A process id that is not in use: a child that has ended.
  const pid_t gone = fork();
  // _exit ends the child at once, without running exit handlers or flushing output buffers copied
  // from the test process.
  if (gone == 0) _exit(0);
  // fork returns -1 on failure, and that must not end up in the staging names.
  ASSERT_GT(gone, 0);
  int status = 0;
  // Until it is waited for, an ended child still occupies its process id and could look alive, so
  // this has to come before the commands run.
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const std::string dead = ".kpar-staging-" + std::to_string(gone) + "-AbCdEf";
  // The parent of the test process stands for another run in progress, so the staging under its id
  // must survive.
  const std::string live = ".kpar-staging-" + std::to_string(getppid()) + "-GhIjKl";
  tmp.write("work/" + dead + "/a.sysml", "half\n");
  // The same dead id with a longer suffix, which shows that the id decides and not the exact
  // length of the name.
  tmp.write("work/" + dead + "x/b.sysml", "half\n");
  tmp.write("work/" + live + "/a.sysml", "in use\n");
  // This name has no process id where one is expected, so nothing tells whether it is in use and
  // it has to stay.
  tmp.write("work/.kpar-staging-old/a.sysml", "unknown\n");
  // A plain file rather than a directory, as a half-written archive would be; it must be removed
  // as well.
  tmp.write("work/.kpar-staging-" + std::to_string(gone) + "-Zz.tmp", "half an archive");
  const InDirectory in(work);
  const ProcessResult bundled = velmar::test::run_command({"bundle", (tmp.path() / "lib").string(), "-o", "lib.kpar"});
  ASSERT_EQ(bundled.status, 0) << bundled.err;
  EXPECT_FALSE(fs::exists(work / dead));
  EXPECT_FALSE(fs::exists(work / (dead + "x")));
  EXPECT_FALSE(fs::exists(work / (".kpar-staging-" + std::to_string(gone) + "-Zz.tmp")));
  EXPECT_TRUE(fs::exists(work / live / "a.sysml"));
  EXPECT_TRUE(fs::exists(work / ".kpar-staging-old/a.sysml"));

  // The bundle run has already removed this folder, so it is made again to show that unbundle
  // cleans up on its own.
  tmp.write("work/" + dead + "/a.sysml", "half again\n");
  const ProcessResult unbundled = velmar::test::run_command({"unbundle", "lib.kpar", "-d", "out"});
  ASSERT_EQ(unbundled.status, 0) << unbundled.err;
  EXPECT_FALSE(fs::exists(work / dead));
  EXPECT_TRUE(fs::exists(work / live / "a.sysml"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The complete listing also proves that neither command left staging of its own. Both lists are
  // sorted because directory order is not fixed and the live name contains a varying id.
  std::vector<std::string> expected = {".kpar-staging-old", live, "lib.kpar", "out"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
