// The records of the editor's "sysml/libraryStatus" request: the standard
// library's and one per configured KPAR library, their JSON form, and the
// provider that serves the one method.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/library_catalog/stdlib_catalog.hpp"
#include "velmar/server/library_status.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;
using velmar::server::CommandEnvironment;
using velmar::server::compute_library_status;
using velmar::server::compute_library_status_response;
using velmar::server::kpar_library_status;
using velmar::server::LibraryStatusProvider;
using velmar::server::render_library_status_json;
using velmar::testing::TempDir;

// Sets only the data directory and the default catalog's settings. Each test adds the resolved
// path, source or KPAR libraries it examines, so a field left alone here keeps its default.
CommandEnvironment environment_in(const fs::path& data) {
  CommandEnvironment environment;
  environment.data_dir = data;
  environment.stdlib_settings = catalog::default_stdlib_catalog();
  return environment;
}

// The "domain" library, its managed install below `data` made from a
// release archive when `install`.
catalog::KparLibraryResolution domain_library(const fs::path& data, bool install) {
  // `source` and `resolved_path` stay unset here. The table test fills them per row, while the
  // provider test relies on their absence.
  catalog::KparLibraryResolution library;
  // Index 0 has to remain the library whose id is "domain", because the table test compares the
  // reported id with that text.
  library.descriptor = catalog::embedded_kpar_library_spec(catalog::embedded_kpar_libraries()[0]);
  library.id = library.descriptor.id;
  library.display_name = library.descriptor.display_name;
  // The layout is derived from the data directory and the id whether or not anything is installed,
  // so a status query looks in the same place in both cases.
  library.layout = catalog::new_managed_kpar_library_root(data, library.id);
  if (install) {
    const fs::path archive =
        fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar/SysML_Requirement_Derivation_Library-2.0.0.kpar";
    std::ifstream in(archive, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An archive that cannot be opened gives an empty vector here, not an exception.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto installed = catalog::ensure_managed_kpar_library(library.layout, library.descriptor, bytes);
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // one. After a failed install the caller still gets the library and goes on.
    EXPECT_TRUE(installed) << installed.error();
  }
  return library;
}

// Nothing creates "my-stdlib" on disk, yet the library counts as available: a resolved path is
// enough. The source "flag" is reported as "override", and with no installed version the versions
// cannot match.
TEST(LibraryStatus, AResolvedStandardLibraryPathWithoutAnInstall) {
  TempDir tmp;
  CommandEnvironment environment = environment_in(tmp.path() / "data");
  environment.resolved_stdlib_path = tmp.path() / "my-stdlib";
  environment.stdlib_source = "flag";
  auto response = compute_library_status_response(environment);
  ASSERT_TRUE(response) << response.error();
  EXPECT_TRUE(response->kpar_libraries.empty());
  auto text = render_library_status_json(*response);
  ASSERT_TRUE(text) << text.error();
  // The ordered variant keeps keys as they stand in the text. Plain nlohmann::json sorts them by
  // name, which would hide the record order compared below.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(*text);
  // Every key in record order, none left out.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json["stdlib"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"pinnedVersion", "installedVersion", "format", "available", "resolvedPath",
                                            "sourceKind", "versionMatches", "statusMessage"}));
  EXPECT_EQ(json["stdlib"]["pinnedVersion"], "2026-04");
  EXPECT_TRUE(json["stdlib"]["installedVersion"].is_null());
  EXPECT_EQ(json["stdlib"]["resolvedPath"], (tmp.path() / "my-stdlib").string());
  EXPECT_EQ(json["stdlib"]["available"], true);
  EXPECT_EQ(json["stdlib"]["sourceKind"], "override");
  EXPECT_EQ(json["stdlib"]["versionMatches"], false);
  EXPECT_EQ(json["kparLibraries"], nlohmann::ordered_json::array());
  EXPECT_EQ(text->find('\n'), std::string::npos);  // one compact object
}

TEST(LibraryStatus, AManagedStandardLibraryInstall) {
  TempDir tmp;
  CommandEnvironment environment = environment_in(tmp.path() / "data");
  const auto root = catalog::new_managed_stdlib_root(environment.data_dir);
  // Installs below the same data directory the status is computed from, with the same settings,
  // which is why the installed version equals the pinned one.
  auto installed = catalog::ensure_embedded_stdlib(root, environment.stdlib_settings);
  if (!installed) GTEST_SKIP() << "this build carries no standard library: " << installed.error();
  environment.resolved_stdlib_path = tmp.path() / "elsewhere";  // the install's own path wins
  auto stdlib = compute_library_status(environment);
  ASSERT_TRUE(stdlib) << stdlib.error();
  EXPECT_EQ(stdlib->installed_version, "2026-04");
  EXPECT_TRUE(stdlib->version_matches);
  EXPECT_TRUE(stdlib->available);
  EXPECT_EQ(stdlib->source_kind, "bundled");
  ASSERT_TRUE(stdlib->resolved_path);
  EXPECT_NE(*stdlib->resolved_path, (tmp.path() / "elsewhere").string());
}

TEST(LibraryStatus, KparLibrariesByTheirSourceAndPath) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path existing = tmp.path() / "existing";
  fs::create_directories(existing);
  const fs::path missing = tmp.path() / "missing";
  const struct Case {
    const char* name;
    bool install;
    std::optional<std::string> source;
    std::optional<fs::path> path;
    // The expected kind. "env" gives "override" and "custom" gives "custom", installed or not. The
    // rows with no source or "managed" give "canonical-managed" when an install exists and "none"
    // otherwise. "ENV" is not taken for "env" and ends as "none".
    const char* kind;
    // The expected `is_installed`, which can differ from `install`: with no source and a missing
    // path it is false although the managed install is there.
    bool installed;
    // False only in the row with neither install nor path. A configured path makes the library
    // available even when it does not exist.
    bool available;
  } cases[] = {
      {"nothing configured, nothing installed", false, std::nullopt, std::nullopt, "none", false, false},
      {"installed, no path", true, std::nullopt, std::nullopt, "canonical-managed", true, true},
      // A path named by the user: installed exactly when the check says so.
      {"env, missing path, installed", true, "env", missing, "override", true, true},
      {"env, missing path, not installed", false, "env", missing, "override", false, true},
      {"custom, missing path, installed", true, "custom", missing, "custom", true, true},
      // Any other path must also exist.
      {"no source, missing path, installed", true, std::nullopt, missing, "canonical-managed", false, true},
      {"no source, missing path", false, std::nullopt, missing, "none", false, true},
      {"managed, existing path, installed", true, "managed", existing, "canonical-managed", true, true},
      {"source in other letter case", false, "ENV", missing, "none", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without an install. Otherwise the one made for "env, missing path,
    // installed" would still be found by the next row, which expects none. On the first round
    // there is nothing to remove, which is no error.
    fs::remove_all(data);
    catalog::KparLibraryResolution library = domain_library(data, c.install);
    library.source = c.source;
    library.resolved_path = c.path;
    auto dto = kpar_library_status(library);
    ASSERT_TRUE(dto) << dto.error();
    EXPECT_EQ(dto->id, "domain");
    EXPECT_EQ(dto->source_kind, c.kind);
    EXPECT_EQ(dto->is_installed, c.installed);
    EXPECT_EQ(dto->available, c.available);
    if (c.path) {
      EXPECT_EQ(dto->resolved_path, c.path->string());
    } else {
      // Without a configured path, the reported one can only come from the managed install.
      EXPECT_EQ(dto->resolved_path.has_value(), c.install);
    }
    // The version follows the managed install, not `is_installed`: the row with no source, a
    // missing path and an install reports a version while `is_installed` is false.
    EXPECT_EQ(dto->installed_version.has_value(), c.install);
  }
}

TEST(LibraryStatus, TheProviderServesItsOneMethod) {
  TempDir tmp;
  CommandEnvironment environment = environment_in(tmp.path() / "data");
  environment.kpar_libraries.push_back(domain_library(environment.data_dir, false));
  const LibraryStatusProvider provider(environment);
  EXPECT_EQ(provider.method_names(), (std::vector<std::string>{"sysml/libraryStatus"}));
  // Near misses: a longer name, another letter case, the empty name and a prefix. The method name
  // has to match exactly, and for others the provider returns no reply at all.
  for (const char* other : {"sysml/libraryStatusX", "sysml/librarystatus", "", "sysml/library"}) {
    EXPECT_FALSE(provider.handle(other)) << other;
  }
  const auto reply = provider.handle("sysml/libraryStatus");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->result) << reply->error_message;
  const auto json = nlohmann::ordered_json::parse(*reply->result);
  // ASSERT, because the lines below index element 0.
  ASSERT_EQ(json["kparLibraries"].size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json["kparLibraries"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "pinnedVersion", "installedVersion", "format",
                                            "available", "resolvedPath", "sourceKind", "versionMatches",
                                            "isInstalled", "statusMessage"}));
  // Nothing is kept between requests: an install made meanwhile shows.
  (void)domain_library(environment.data_dir, true);
  // Asks the same provider object, built before the install, so the new state must have been read
  // from the data directory.
  const auto again = provider.handle("sysml/libraryStatus");
  ASSERT_TRUE(again && again->result);
  EXPECT_EQ(nlohmann::ordered_json::parse(*again->result)["kparLibraries"][0]["isInstalled"], true);
}

TEST(LibraryStatus, ADamagedInstallRecordIsReportedInTheStatusMessage) {
  TempDir tmp;
  CommandEnvironment environment = environment_in(tmp.path() / "data");
  const auto root = catalog::new_managed_stdlib_root(environment.data_dir);
  // An output stream creates the file but not its directories.
  fs::create_directories(root.metadata_path.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // status is computed.
  std::ofstream(root.metadata_path) << "this is = = not toml\n";
  auto stdlib = compute_library_status(environment);
  // A record that cannot be parsed does not fail the computation: the result is a normal record,
  // unavailable and without a version, whose message must merely be non-empty.
  ASSERT_TRUE(stdlib) << stdlib.error();
  EXPECT_FALSE(stdlib->available);
  EXPECT_FALSE(stdlib->installed_version);
  ASSERT_TRUE(stdlib->status_message);
  EXPECT_NE(*stdlib->status_message, "");
}

}  // namespace
