/*
 * Exercises the per-user directory lookup, the built-in catalogue, and the install, status and
 * clear operations for managed libraries on a real file system. The install tests build a root
 * inside a fresh temporary directory; an ensure call puts a version tree and a metadata record
 * there, and the status and clear calls then work from that record. Many cases plant or tamper
 * with files between those calls to see which state is trusted, replaced or refused. Tests that
 * need real archive content skip themselves when the build has no embedded archives. Most refusals
 * are checked by their exact error text, so a changed message breaks tests here.
 */
#include "velmar/library_catalog/managed_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../support/temp_dir.hpp"
#include "catalog_test_support.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/user_dirs.hpp"
#include "zip_fixture.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Copies the archive into a string, so the result does not depend on the embedded table. An
// unknown name gives an empty string, which callers cannot tell apart from an empty archive.
std::string embedded_bytes(std::string_view name) {
  const EmbeddedArchive* archive = find_embedded_archive(name);
  if (archive == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(archive->bytes.data()), archive->bytes.size());
}

// ---- per-user directories ----

TEST(UserDirs, XdgPlacesAndOverrides) {
  // One environment with the four directories expected from it. The editor base is the plain XDG
  // config directory, without the velmar part: XDG_CONFIG_HOME=/c gives config /c/velmar but
  // editor /c.
  struct Case {
    std::map<std::string, std::string> env;
    std::string config, data, cache, editor;
  };
  // Read at run time because the last row expects the relative override "data" to resolve against
  // wherever the test happens to run.
  const std::string cwd = fs::current_path().string();
  // The rows also fix the order of precedence: a VELMAR_* override is used as it stands, with no
  // velmar part added, and leaves the editor base under the XDG config directory. "/var/v/./x/.."
  // is expected as "/var/v/" with its slash, since lexical normalisation drops "x/.." but keeps
  // the separator before it, and path comparison treats "/var/v/" and "/var/v" as different.
  const std::vector<Case> cases = {
      {{{"HOME", "/h"}}, "/h/.config/velmar", "/h/.local/share/velmar", "/h/.cache/velmar", "/h/.config"},
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/k"}},
       "/c/velmar",
       "/d/velmar",
       "/k/velmar",
       "/c"},
      // Empty or relative XDG values are ignored.
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", "./k"}},
       "/h/.config/velmar",
       "/h/.local/share/velmar",
       "/h/.cache/velmar",
       "/h/.config"},
      // Blank overrides count as unset, never as the current directory.
      {{{"HOME", "/h"}, {"VELMAR_CONFIG_DIR", ""}, {"VELMAR_DATA_DIR", "  "}},
       "/h/.config/velmar",
       "/h/.local/share/velmar",
       "/h/.cache/velmar",
       "/h/.config"},
      {{{"HOME", "/h"}, {"VELMAR_CONFIG_DIR", "/etc/v"}, {"VELMAR_DATA_DIR", "/var/v/./x/.."}},
       "/etc/v",
       "/var/v/",
       "/h/.cache/velmar",
       "/h/.config"},
      // Relative overrides are made absolute against the current directory.
      {{{"HOME", "/h"}, {"VELMAR_DATA_DIR", "data"}},
       "/h/.config/velmar",
       cwd + "/data",
       "/h/.cache/velmar",
       "/h/.config"},
  };
  for (const Case& c : cases) {
    // Replaces the process environment, so the machine's own HOME or XDG settings cannot affect
    // the result. A missing name gives nullopt while a variable set to nothing gives an empty
    // string, and the rows with "" rely on that difference.
    const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto dirs = user_project_dirs(lookup);
    ASSERT_TRUE(dirs) << dirs.error();
    EXPECT_EQ(dirs->config_dir, fs::path(c.config));
    EXPECT_EQ(dirs->data_dir, fs::path(c.data));
    // The two directories are expected to be the same in each row, including those that override
    // the data directory.
    EXPECT_EQ(dirs->local_data_dir, dirs->data_dir);
    EXPECT_EQ(dirs->cache_dir, fs::path(c.cache));
    EXPECT_EQ(dirs->editor_storage_base, fs::path(c.editor));
  }
  // With no variable set at all there is no base to build on, so the lookup must fail with a
  // message instead of falling back to some default place.
  const auto nothing = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto missing = user_project_dirs(nothing);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not determine a user config directory for velmar.");
  const auto relative_home = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("home");
    return std::nullopt;
  };
  // A relative HOME is refused, unlike a relative VELMAR_DATA_DIR, which is resolved against the
  // current directory.
  EXPECT_FALSE(user_project_dirs(relative_home));
}

// ---- the built-in catalogue ----

TEST(StdlibCatalog, BuiltInCatalogue) {
  const StandardLibraryCatalog first = default_stdlib_catalog();
  const StandardLibraryCatalog second = default_stdlib_catalog();
  EXPECT_EQ(first, second);
  // Equal values in separate storage show that a caller gets its own catalogue. Later tests depend
  // on this when they change the version or content path of theirs.
  EXPECT_NE(first.projects.data(), second.projects.data());
  EXPECT_EQ(first.version, "2026-04");
  EXPECT_EQ(first.repo, "Systems-Modeling/SysML-v2-Release");
  EXPECT_EQ(first.content_path, "sysml.library.kpar");
  EXPECT_EQ(first.format, "kpar");
  ASSERT_EQ(first.projects.size(), 10u);
  std::size_t resources = 0;
  for (const auto& project : first.projects) resources += project.resources.size();
  EXPECT_EQ(resources, 11u);
  // Eleven resources over ten projects: this one lists two addresses, which leaves nine for the
  // other nine projects. The vector comparison also fixes their order.
  EXPECT_EQ(first.projects[4].resources,
            (std::vector<std::string>{"https://www.omg.org/spec/SysML/20250201/Quantities-and-Units-Library.kpar",
                                      "https://www.omg.org/spec/KerML/20250201/Quantities-and-Units-Library.kpar"}));
  // The constant text is compact and keeps the key order.
  EXPECT_TRUE(builtin_stdlib_catalog_list().starts_with(R"([{"archive":"Kernel_Semantic_Library-1.0.0.kpar","name")"));
  EXPECT_EQ(builtin_stdlib_catalog_list().find('\n'), std::string_view::npos);
  // The checks above need just the built-in text and run in any build; what follows opens the
  // archives. A failure recorded before this point still counts as a failure, not as a skip.
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  std::set<std::string> names;
  for (const auto& project : first.projects) {
    names.insert(project.archive);
    // The catalogue text and the archive content are kept separately, so the name and version
    // inside the archive are compared with what the catalogue claims for it.
    auto archive = parse_kpar_archive(embedded_bytes(project.archive));
    ASSERT_TRUE(archive) << project.archive;
    EXPECT_EQ(archive->project.name, project.name);
    EXPECT_EQ(archive->project.version, project.version);
  }
  std::set<std::string> embedded;
  for (const auto& archive : embedded_standard_library()) embedded.insert(std::string(archive.name));
  // Comparing whole sets catches a mismatch both ways: a catalogue project with no embedded
  // archive, and an embedded archive that no project names.
  EXPECT_EQ(names, embedded);
}

// ---- the managed standard library ----

TEST(ManagedStdlib, InstallsFromTheEmbeddedArchivesOnceThenOnlyRecords) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  const StandardLibraryCatalog catalog = default_stdlib_catalog();
  // The counter runs on across tests in the same process, so the test compares differences from
  // this starting value instead of absolute numbers.
  const auto before = managed_install_testing::extraction_count();
  auto first = ensure_embedded_stdlib(root, catalog);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(managed_install_testing::extraction_count(), before + 1);
  // The version part comes from the catalogue, but the last part is "kpar" and not the catalogue's
  // content path "sysml.library.kpar". The recorded content_path below says the same.
  const fs::path install = tmp.path() / "standard-library/versions/2026-04/kpar";
  EXPECT_EQ(first->installed_version, "2026-04");
  EXPECT_EQ(first->install_path, install.string());
  // An install from the binary records "embedded" in place of the catalogue's repo. The status
  // call later turns exactly this value into the source kind "bundled".
  EXPECT_EQ(first->repo, "embedded");
  EXPECT_EQ(first->content_path, "kpar");
  EXPECT_EQ(first->format, "kpar");
  EXPECT_EQ(first->project_name, std::nullopt);
  ASSERT_EQ(first->library_roots.size(), 10u);
  // The data type library comes first although the catalogue text opens with the semantic library,
  // so the roots do not follow the order of that text.
  EXPECT_EQ(first->library_roots.front(), (install / "Kernel_Data_Type_Library-1.0.0").string());
  auto read = read_stdlib_metadata(root);
  // The result has two layers: the outer one says whether reading worked, the inner one whether a
  // record exists. Both must hold before the double dereference below.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *first);
  // The record file lists its keys in field order.
  const std::string text = testing::read_bytes(root.metadata_path);
  EXPECT_LT(text.find("installed_version"), text.find("install_path"));
  EXPECT_LT(text.find("format"), text.find("library_roots"));

  // Installed: nothing is extracted again, the record is rewritten.
  fs::remove(root.metadata_path);
  // The record was just deleted while the version tree stayed, so this call has to recognise the
  // install from the tree itself. An install judged by its record alone would extract again and
  // raise the counter to before + 2.
  auto second = ensure_embedded_stdlib(root, catalog);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(managed_install_testing::extraction_count(), before + 1);
  EXPECT_TRUE(fs::exists(root.metadata_path));
  EXPECT_EQ(second->library_roots, first->library_roots);
  // Neither lock file nor staging tree survives.
  for (const std::string& name : testing::relative_tree(root.root)) {
    EXPECT_FALSE(name.starts_with("staging-")) << name;
    EXPECT_NE(name, ".install.lock");
  }
}

TEST(ManagedStdlib, SingleArchiveAndArchiveSetBytes) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  const StandardLibraryCatalog catalog = default_stdlib_catalog();
  // One KPAR archive: its project name is recorded.
  const ManagedStdlibRoot single = new_managed_stdlib_root(tmp.path() / "single");
  const std::string kpar = embedded_bytes("Kernel_Data_Type_Library-1.0.0.kpar");
  // Bytes handed in by the caller keep the catalogue's repo in the record, in contrast to the
  // embedded install, which writes "embedded".
  auto installed = ensure_managed_stdlib(single, catalog, testing::byte_span(kpar));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->project_name, std::optional<std::string>("Kernel Data Type Library"));
  EXPECT_EQ(installed->repo, catalog.repo);
  // An archive set: every archive is expanded, no project name.
  std::vector<testing::RawZipEntry> entries;
  for (const auto& archive : embedded_standard_library()) {
    // An archive set is a zip whose entries are themselves KPAR archives, placed here under
    // bundled-sysml-kpar/. The managed KPAR library test builds the same shape and expects it to
    // be refused there.
    entries.push_back(
        testing::stored_entry("bundled-sysml-kpar/" + std::string(archive.name), embedded_bytes(archive.name)));
  }
  const ManagedStdlibRoot set = new_managed_stdlib_root(tmp.path() / "set");
  auto expanded = ensure_managed_stdlib(set, catalog, testing::byte_span(testing::write_raw_zip(entries)));
  ASSERT_TRUE(expanded) << expanded.error();
  EXPECT_EQ(expanded->project_name, std::nullopt);
  // Ten archives give ten roots, the same number as the embedded install, so both routes expand
  // the whole set.
  EXPECT_EQ(expanded->library_roots.size(), 10u);
}

TEST(ManagedStdlib, FailuresLeaveNoLockAndNoStaging) {
  TempDir tmp;
  const StandardLibraryCatalog catalog = default_stdlib_catalog();
  // Neither a KPAR archive nor an archive set.
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  // The error comes back as a value, and the loop below then looks for what a failed install might
  // leave behind: a staging tree or the lock file.
  auto refused = ensure_managed_stdlib(root, catalog, testing::byte_span("not a zip"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Expected a KPAR archive for standard library installation.");
  for (const std::string& name : testing::relative_tree(root.root)) {
    EXPECT_FALSE(name.starts_with("staging-")) << name;
    EXPECT_NE(name, ".install.lock");
  }
  // A data directory whose standard-library entry is a file.
  TempDir other;
  other.write("standard-library", "x");
  // The bytes "x" are no archive either, yet the expected error is about the root path. The root
  // is therefore checked before the content.
  auto file_root = ensure_managed_stdlib(new_managed_stdlib_root(other.path()), catalog, testing::byte_span("x"));
  ASSERT_FALSE(file_root);
  EXPECT_EQ(file_root.error(), "Managed standard-library root path " + (other.path() / "standard-library").string() +
                                   " exists as a file; expected a directory.");
}

TEST(ManagedStdlib, ReplacesACorruptVersionAndRemovesStaleStaging) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  // The version directory exists but holds no model source, so its existence alone must not count
  // as an install. Compare the repeated install above, where a tree with models is kept as it is.
  tmp.write("standard-library/versions/2026-04/kpar/readme.txt", "no model here");
  // One staging name carries the version being installed and the next one does not. Both must go,
  // so the cleanup cannot be limited to the current version.
  tmp.write("standard-library/staging-2026-04-999999/2026-04/kpar/x.sysml");
  tmp.write("standard-library/staging-old-1/y.sysml");
  tmp.write("standard-library/versions/2025-01/kpar/keep.sysml");
  auto installed = ensure_embedded_stdlib(root, default_stdlib_catalog());
  ASSERT_TRUE(installed) << installed.error();
  const auto names = testing::relative_tree(root.root);
  // The old file must be gone, which shows that the corrupt directory is replaced as a whole and
  // not merged with the new content.
  EXPECT_FALSE(names.count("versions/2026-04/kpar/readme.txt"));
  EXPECT_TRUE(names.count("versions/2026-04/kpar/Kernel_Data_Type_Library-1.0.0"));
  // Another version's directory is neither stale staging nor the version being installed, so it
  // has to survive.
  EXPECT_TRUE(names.count("versions/2025-01/kpar/keep.sysml"));
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with("staging-")) << name;
}

TEST(ManagedStdlib, VersionsThatAreNoPlainNameTouchNothing) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path() / "data");
  // The list covers climbing out, a nested path, both dot names, the empty name and an embedded
  // NUL. The explicit length 3 is needed for the last one, because a string built from the bare
  // literal would end at the NUL and become just "a".
  for (const std::string& version : std::vector<std::string>{"../x", "a/b", "..", "", ".", std::string("a\0b", 3)}) {
    StandardLibraryCatalog catalog = default_stdlib_catalog();
    catalog.version = version;
    auto embedded = ensure_embedded_stdlib(root, catalog);
    ASSERT_FALSE(embedded) << version;
    EXPECT_EQ(embedded.error(), "Standard library version '" + version + "' is not a plain directory name.");
    // The content is not an archive, but the version error is expected, so the name is checked
    // before the bytes are looked at.
    auto managed = ensure_managed_stdlib(root, catalog, testing::byte_span("x"));
    ASSERT_FALSE(managed);
    EXPECT_EQ(managed.error(), embedded.error());
  }
  // The root lies in a "data" directory that does not exist beforehand, so its absence proves that
  // no directory, lock file or staging tree was created before the version was refused.
  EXPECT_FALSE(fs::exists(tmp.path() / "data"));
}

TEST(ManagedStdlib, Status) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  auto none = managed_stdlib_status(root, "2026-04");
  ASSERT_TRUE(none);
  // With no record the call still succeeds and the status carries the pinned version alone, with
  // the other fields at their defaults.
  EXPECT_EQ(*none, (ManagedStdlibStatus{"2026-04"}));

  const fs::path pinned = managed_stdlib_version_path(root, "2026-04");
  // Both versions get a model file, so the rows pointing at the old path fail for a stale version
  // or a wrong path and not for an unreadable one.
  tmp.write("standard-library/versions/2026-04/kpar/L/a.sysml");
  tmp.write("standard-library/versions/2025-01/kpar/L/a.sysml");
  struct Case {
    std::string repo, version, path;
    std::optional<std::string> source, message;
    bool ready, version_matches, path_matches;
  };
  const std::string old_path = managed_stdlib_version_path(root, "2025-01").string();
  // The repo match is case-sensitive: "embedded" is bundled, "Embedded" is managed. Paths are
  // compared after normalising, so a trailing or doubled slash still matches. When several things
  // are wrong, one message wins: a stale version comes before a wrong path in the fourth row, and
  // an unreadable path comes before a mismatch in the last.
  const std::vector<Case> cases = {
      {"embedded", "2026-04", pinned.string(), "bundled", std::nullopt, true, true, true},
      {"Embedded", "2026-04", pinned.string() + "/", "managed", std::nullopt, true, true, true},
      {"x", "2026-04", (root.root / "versions//2026-04/kpar").string(), "managed", std::nullopt, true, true, true},
      {"embedded", "2025-01", old_path, "bundled",
       "Managed standard library version 2025-01 is stale; pinned version is 2026-04.", false, false, false},
      {"embedded", "2026-04", old_path, "bundled",
       "Managed standard library path " + old_path + " does not match pinned path " + pinned.string() + ".", false,
       true, false},
      {"embedded", "2026-04", "/nowhere", "bundled", "Managed standard library path is not readable: /nowhere", false,
       true, false},
  };
  for (const Case& c : cases) {
    StandardLibraryMetadata metadata;
    metadata.installed_version = c.version;
    metadata.install_path = c.path;
    metadata.installed_at = "1";
    metadata.repo = c.repo;
    metadata.content_path = "kpar";
    // The rows share one root, so each write has to replace the record of the row before it.
    ASSERT_TRUE(write_stdlib_metadata(root, metadata));
    auto status = managed_stdlib_status(root, "2026-04");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->source_kind, c.source) << c.path;
    EXPECT_EQ(status->status_message, c.message) << c.path;
    EXPECT_EQ(status->ready, c.ready) << c.path;
    // Being the canonical managed install and being ready go together in these rows, so both are
    // checked against one expected value.
    EXPECT_EQ(status->canonical_managed, c.ready);
    EXPECT_EQ(status->version_matches, c.version_matches) << c.path;
    EXPECT_EQ(status->path_matches, c.path_matches) << c.path;
    // The path is reported as it was recorded, with its extra slashes, even where the comparison
    // accepted it in normalised form.
    EXPECT_EQ(status->install_path, std::optional<std::string>(c.path));
  }
  // A record that does not parse: not ready, with the reason.
  tmp.write("standard-library/metadata.toml", "installed_version = ");
  // The value after the equals sign is missing, which TOML does not allow. The call itself must
  // still succeed: the parse failure is part of the status, so a caller can show it.
  auto broken = managed_stdlib_status(root, "2026-04");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->ready);
  ASSERT_TRUE(broken->status_message);
  EXPECT_TRUE(broken->status_message->starts_with("Failed to parse " + root.metadata_path.string() + ": "))
      << *broken->status_message;
}

TEST(ManagedStdlib, ClearRemovesOnlyTheRecordedVersion) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  // Success holding false means there was nothing to clear, which is different from a refusal,
  // where the result itself is an error.
  auto nothing = clear_managed_stdlib(root);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  tmp.write("standard-library/versions/2026-04/kpar/L/a.sysml");
  tmp.write("standard-library/versions/2025-01/kpar/L/a.sysml");
  tmp.write("outside/kpar/a.sysml");
  const auto record = [&](const std::string& install_path) {
    StandardLibraryMetadata metadata{"2026-04", install_path, "1", "embedded", "kpar", "kpar", {}, std::nullopt};
    ASSERT_TRUE(write_stdlib_metadata(root, metadata));
  };
  const fs::path versions = root.root / "versions";
  // Clearing takes the parent of the recorded path, and that parent must lie strictly below
  // versions. The first two paths lead to "outside", the second by way of "..". "versions/kpar"
  // has versions itself as its parent, which would take every version with it. Plain "kpar" has an
  // empty parent and gets the malformed message.
  for (const std::string& tampered :
       {(tmp.path() / "outside/kpar").string(), (versions / "../../outside/kpar").string(),
        (versions / "kpar").string(), std::string("kpar")}) {
    record(tampered);
    auto refused = clear_managed_stdlib(root);
    ASSERT_FALSE(refused) << tampered;
    // Normalising comes before taking the parent, so that "versions/../../outside/kpar" is judged
    // as the "outside" directory it really names.
    const fs::path target = fs::path(tampered).lexically_normal().parent_path();
    EXPECT_EQ(refused.error(), target.empty() ? std::string("Managed install root is malformed.")
                                              : "Refusing to remove " + target.string() + " because it is outside " +
                                                    versions.string() + ".");
    EXPECT_TRUE(fs::exists(tmp.path() / "outside/kpar/a.sysml"));
    // A refusal must leave the record in place as well as the files, so that the state can still
    // be examined or repaired.
    EXPECT_TRUE(fs::exists(root.metadata_path));
  }
  record((versions / "2026-04/kpar").string());
  auto cleared = clear_managed_stdlib(root);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(*cleared);
  // The whole version directory goes, not just the "kpar" directory that the record names.
  EXPECT_FALSE(fs::exists(versions / "2026-04"));
  EXPECT_TRUE(fs::exists(versions / "2025-01/kpar/L/a.sysml"));
  EXPECT_FALSE(fs::exists(root.metadata_path));
  EXPECT_FALSE(fs::exists(root.root / ".install.lock"));

  // An unreadable record: every version goes with it.
  tmp.write("standard-library/metadata.toml", "[[[");
  // The broken record names no path, so no single version can be picked out. Version 2025-01,
  // which survived the clear above, is what the check on versions relies on here.
  auto broken = clear_managed_stdlib(root);
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_TRUE(*broken);
  EXPECT_FALSE(fs::exists(versions));
  EXPECT_FALSE(fs::exists(root.metadata_path));
}

TEST(ManagedStdlib, ClearNeverFollowsALink) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  const fs::path versions = root.root / "versions";
  tmp.write("standard-library/versions/2026-04/kpar/L/a.sysml");
  tmp.write("outside/2026-04/kpar/L/keep.sysml");
  tmp.write("outside/file.sysml");
  StandardLibraryMetadata metadata{
      "2026-04", (versions / "2026-04/kpar").string(), "1", "embedded", "kpar", "kpar", {}, std::nullopt};
  ASSERT_TRUE(write_stdlib_metadata(root, metadata));
  // Links inside the version go with it; what they name stays.
  fs::create_directory_symlink(tmp.path() / "outside", versions / "2026-04/kpar/dir-link");
  fs::create_symlink(tmp.path() / "outside/file.sysml", versions / "2026-04/kpar/L/file-link.sysml");
  // Both links point to existing targets outside the root, one to a directory and one to a file.
  // Removal has to delete the link entries themselves; walking through dir-link would destroy the
  // outside tree.
  auto cleared = clear_managed_stdlib(root);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(*cleared);
  // symlink_status looks at the entry itself without following it, so a leftover dangling link
  // would also be noticed. A plain exists on the path would report such a link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(versions / "2026-04")));
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "outside/file.sysml"));
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "outside/2026-04/kpar/L/keep.sysml"));

  // A `versions` that is a link is never gone through.
  fs::remove_all(versions);
  // The target contains 2026-04/kpar too, so the recorded path both looks right as text and
  // resolves to real files. Just the check for a link at versions can stop the removal.
  fs::create_directory_symlink(tmp.path() / "outside", versions);
  ASSERT_TRUE(write_stdlib_metadata(root, metadata));
  auto refused = clear_managed_stdlib(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Refusing to remove " + (versions / "2026-04").string() + " because " +
                                 versions.string() + " is a symbolic link.");
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "outside/2026-04/kpar/L/keep.sysml"));
  EXPECT_TRUE(fs::exists(root.metadata_path));
}

TEST(ManagedStdlib, UnparseableRecordIsReinstalled) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  tmp.write("standard-library/metadata.toml", "installed_version = 3\n");
  // The record planted above is valid TOML but has a number where the version is text. Installing
  // must not fail on a record it cannot read; it writes a new one over it.
  auto installed = ensure_embedded_stdlib(root, default_stdlib_catalog());
  ASSERT_TRUE(installed) << installed.error();
  auto read = read_stdlib_metadata(root);
  ASSERT_TRUE(read && *read) << (read ? "" : read.error());
  EXPECT_EQ((*read)->repo, "embedded");
}

TEST(ManagedStdlib, EditorStorageCopy) {
  TempDir tmp;
  StandardLibraryCatalog catalog = default_stdlib_catalog();
  // The slashes around the content path must be ignored, as the expected results end in plain
  // "sysml.library". Joined as it stands, the leading slash would make the path absolute and
  // discard the storage directory.
  catalog.content_path = "/sysml.library/";
  const fs::path storage = tmp.path() / "b/Code/User/globalStorage/vantu.velmar/standard-library";
  // Base "a" is never created, so the search also has to pass over a missing base and go on to the
  // next one.
  const std::vector<fs::path> bases{tmp.path() / "a", tmp.path() / "b"};
  EXPECT_EQ(find_editor_storage_stdlib(catalog, bases), std::nullopt);
  tmp.mkdir("b/Code/User/globalStorage/vantu.velmar/standard-library/2024-01/sysml.library");
  tmp.mkdir("b/Code/User/globalStorage/vantu.velmar/standard-library/2025-02/sysml.library");
  tmp.mkdir("b/Code/User/globalStorage/vantu.velmar/standard-library/2025-10/other");
  // The greatest version directory that has the content path.
  EXPECT_EQ(find_editor_storage_stdlib(catalog, bases), storage / "2025-02/sysml.library");
  tmp.mkdir("b/Code/User/globalStorage/vantu.velmar/standard-library/2026-04/sysml.library");
  tmp.mkdir("b/Code/User/globalStorage/vantu.velmar/standard-library/2027-01/sysml.library");
  // 2027-01 is greater and has the content path as well, yet 2026-04 is expected: a directory
  // matching the catalogue's own version comes before the greatest one.
  EXPECT_EQ(find_editor_storage_stdlib(catalog, bases), storage / "2026-04/sysml.library");
}

// A child process that holds the install lock until it is killed.
pid_t hold_install_lock(const fs::path& lock_path) {
  // The pipe tells the parent when the lock is held. Without it the parent could go on before the
  // child has locked the file, and the timing checks would mean nothing.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // flock belongs to the open file and the kernel drops it when the process dies, even by
    // SIGKILL. _exit leaves without running the exit handlers copied from the test process.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    const char byte = 'x';
    (void)!::write(ready[1], &byte, 1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  // Blocks until the child has the lock. The parent closed its own write end first, so if the
  // child exits early the read sees end of file instead of waiting for ever.
  char byte = 0;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return child;
}

TEST(ManagedStdlib, LockOfAKilledHolderIsFreeAtOnce) {
  TempDir tmp;
  const ManagedStdlibRoot root = new_managed_stdlib_root(tmp.path());
  tmp.write("standard-library/versions/2026-04/kpar/L/a.sysml");
  // Writes a record for the version tree. The test calls it twice because a successful clear
  // removes the record along with the tree.
  const auto record = [&] {
    ASSERT_TRUE(
        record_stdlib_install(root, default_stdlib_catalog(), "kpar", managed_stdlib_version_path(root, "2026-04")));
  };
  record();
  // While the holder lives, clearing (which takes the lock) waits; once it
  // is killed, the lock is free at once.
  const pid_t holder = hold_install_lock(root.root / ".install.lock");
  // Must come before the killer thread: a failed pipe or fork gives -1, and kill with -1 signals
  // every process the caller is allowed to signal.
  ASSERT_GT(holder, 0);
  // The kill has to come from another thread, since clear_managed_stdlib blocks this one while the
  // child holds the lock.
  std::thread killer([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(holder, SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  auto cleared = clear_managed_stdlib(root);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joining and reaping come before the assertion on the result. ASSERT_TRUE returns from the test
  // on failure, and destroying a thread that is still joinable would end the whole process.
  killer.join();
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(*cleared);
  // Far below the lock's two-minute timeout; the margin covers the teardown
  // of a killed sanitizer process on a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  // The two bounds belong together. The lower one of 250 ms shows that the clear really waited; it
  // is below the 300 ms sleep because the clock starts after the thread does. The upper one shows
  // that it was released by the holder's death and not by the timeout.
  EXPECT_LT(waited, std::chrono::seconds(10));

  // A lock file left by a dead process blocks nothing.
  tmp.write("standard-library/versions/2026-04/kpar/L/a.sysml");
  record();
  const pid_t dead = hold_install_lock(root.root / ".install.lock");
  ::kill(dead, SIGKILL);
  ::waitpid(dead, &status, 0);
  // The child has been killed and reaped by now, so the lock is free and just its file remains.
  // This confirms that the leftover file is really there before the clear is timed.
  ASSERT_TRUE(fs::exists(root.root / ".install.lock"));
  const auto again = std::chrono::steady_clock::now();
  auto recleared = clear_managed_stdlib(root);
  ASSERT_TRUE(recleared) << recleared.error();
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(root.root / ".install.lock"));
}

// ---- KPAR libraries ----

KparLibrarySpec spec_with(std::string id, std::string display, std::string content = "") {
  // Builds a spec with a fixed version, repo and format and with both optional fields empty. An
  // empty content path means the library lands directly in its version directory.
  return KparLibrarySpec{std::move(id), std::move(display), "1.0.0",     "vantu/x", std::move(content),
                         "kpar",        std::nullopt,       std::nullopt};
}

TEST(ManagedKpar, TheDomainLibraryIsNotCarriedByThisBuild) {
  TempDir tmp;
  ASSERT_EQ(embedded_kpar_libraries().size(), 1u);
  const KparLibrarySpec domain = embedded_kpar_library_spec(embedded_kpar_libraries()[0]);
  EXPECT_EQ(domain.id, "domain");
  EXPECT_EQ(domain.display_name, "Domain libraries");
  EXPECT_EQ(domain.version, "0.9.0");
  EXPECT_EQ(domain.archive_file_name, std::optional<std::string>("vantu-domain-libraries-0.9.0.kpar"));
  EXPECT_EQ(domain.resource, std::nullopt);
  const auto root = new_managed_kpar_library_root(tmp.path() / "data", "domain");
  EXPECT_EQ(root.root, tmp.path() / "data/kpar-libraries/domain");
  // The build lists the domain library but has no bytes for it, so being listed is not enough to
  // install. An id that is not in the list gets the same message below, with its own display name.
  auto refused = ensure_embedded_kpar_library(root, domain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This velmar binary was built without embedded Domain libraries (id=domain).");
  auto other = ensure_embedded_kpar_library(new_managed_kpar_library_root(tmp.path() / "data", "other"),
                                            spec_with("other", "Other libraries"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "This velmar binary was built without embedded Other libraries (id=other).");
  EXPECT_FALSE(fs::exists(tmp.path() / "data"));
}

TEST(ManagedKpar, InstallsRecordsAndClears) {
  if (!testing::have_embedded_library()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  const std::string kpar = embedded_bytes("Kernel_Function_Library-1.0.0.kpar");
  // Passed as the third argument, this list takes the place of the build's own for that call. It
  // lets the embedded route run with real archive bytes under the domain id, which the build
  // itself cannot supply.
  const EmbeddedKparLibrary carried[] = {
      {"domain", "Domain libraries", "0.9.0", "vantu/d", "", "kpar", testing::byte_span(kpar), "d.kpar", std::nullopt}};
  const KparLibrarySpec domain = embedded_kpar_library_spec(carried[0]);
  const auto root = new_managed_kpar_library_root(tmp.path(), "domain");
  auto installed = ensure_embedded_kpar_library(root, domain, carried);
  ASSERT_TRUE(installed) << installed.error();
  const fs::path version_dir = tmp.path() / "kpar-libraries/domain/versions/0.9.0";
  EXPECT_EQ(installed->install_path, version_dir.string());
  EXPECT_EQ(installed->repo, "embedded");
  EXPECT_EQ(installed->content_path, "");
  EXPECT_EQ(installed->format, "kpar");
  EXPECT_EQ(installed->project_name, std::optional<std::string>("Kernel Function Library"));
  EXPECT_TRUE(install_has_model_sources(version_dir));
  auto status = managed_kpar_library_status(root, domain);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ready);
  EXPECT_EQ(status->source_kind, std::optional<std::string>("bundled"));
  // An empty content path: the install path itself is removed.
  auto cleared = clear_managed_kpar_library(root);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(*cleared);
  EXPECT_FALSE(fs::exists(version_dir));
  // With an empty content path the recorded path already is the version directory. Taking its
  // parent, as for a non-empty content path, would have removed versions itself.
  EXPECT_TRUE(fs::exists(tmp.path() / "kpar-libraries/domain/versions"));

  // A content path "/lib/" installs below the version directory; clearing
  // removes the version directory.
  const KparLibrarySpec lib = spec_with("lib", "Lib library", "/lib/");
  const auto lib_root = new_managed_kpar_library_root(tmp.path(), "lib");
  auto with_content = ensure_managed_kpar_library(lib_root, lib, testing::byte_span(kpar));
  ASSERT_TRUE(with_content) << with_content.error();
  // The slashes around "/lib/" are trimmed before the path is recorded or joined, so the install
  // stays below 1.0.0 instead of becoming an absolute path.
  EXPECT_EQ(with_content->content_path, "lib");
  EXPECT_EQ(with_content->install_path, (tmp.path() / "kpar-libraries/lib/versions/1.0.0/lib").string());
  EXPECT_EQ(managed_kpar_library_version_path(lib_root, lib), tmp.path() / "kpar-libraries/lib/versions/1.0.0/lib");
  auto lib_cleared = clear_managed_kpar_library(lib_root);
  ASSERT_TRUE(lib_cleared) << lib_cleared.error();
  EXPECT_FALSE(fs::exists(tmp.path() / "kpar-libraries/lib/versions/1.0.0"));
}

TEST(ManagedKpar, RefusesWhatIsNoSingleArchiveAndBadNames) {
  TempDir tmp;
  const auto root = new_managed_kpar_library_root(tmp.path(), "domain");
  const KparLibrarySpec domain = spec_with("domain", "Domain libraries");
  auto not_kpar = ensure_managed_kpar_library(root, domain, testing::byte_span("plain"));
  ASSERT_FALSE(not_kpar);
  EXPECT_EQ(not_kpar.error(), "Expected a KPAR archive for Domain libraries installation.");
  const std::string set = testing::write_raw_zip(
      {testing::stored_entry("bundled-sysml-kpar/a.kpar", testing::make_kpar({{"a.sysml", "package A;"}}))});
  // The set contains a well-formed archive and is the kind of zip the standard library accepts. A
  // KPAR library is a single archive, so it is refused with the same message as plain text.
  auto archive_set = ensure_managed_kpar_library(root, domain, testing::byte_span(set));
  ASSERT_FALSE(archive_set);
  EXPECT_EQ(archive_set.error(), "Expected a KPAR archive for Domain libraries installation.");

  const TempDir data;
  // The ids must be plain names, as the version must be. The content path may have several parts,
  // but "a/../../x" climbs out of the version directory and is refused. The bytes "x" are no
  // archive, so getting these messages shows that names are checked first.
  for (const auto& [id, version, content, message] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"../x", "1.0.0", "", "KPAR library id '../x' is not a plain directory name."},
           {"", "1.0.0", "", "KPAR library id '' is not a plain directory name."},
           {"a/b", "1.0.0", "", "KPAR library id 'a/b' is not a plain directory name."},
           {"ok", "..", "", "KPAR library version '..' is not a plain directory name."},
           {"ok", "1.0.0", "a/../../x",
            "KPAR library content path 'a/../../x' is not a relative path of plain directory names."},
       }) {
    KparLibrarySpec spec = spec_with(id, "X", content);
    spec.version = version;
    auto refused =
        ensure_managed_kpar_library(new_managed_kpar_library_root(data.path() / "d", id), spec, testing::byte_span("x"));
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), message);
  }
  // The root paths were built from the bad ids as well, so this shows that forming such a root
  // creates nothing on disk.
  EXPECT_FALSE(fs::exists(data.path() / "d"));

  auto status = managed_kpar_library_status(root, domain);
  ASSERT_TRUE(status);
  // After two refused installs the status shows just what the spec supplies, so neither attempt
  // left a record behind.
  EXPECT_EQ(*status, (ManagedKparLibraryStatus{"domain", "Domain libraries", "1.0.0"}));
}

}  // namespace
}  // namespace velmar::library_catalog
