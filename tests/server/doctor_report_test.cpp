// The doctor report's own rules: source kinds, the standard library's kind,
// the installed flag of a path that vanished after it was resolved, and the
// one sysand probe of the resolution that prints it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/pinned_environment.hpp"
#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/server/status_report.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;
using velmar::server::build_doctor_report;
using velmar::server::build_kpar_library_entry;
using velmar::server::Cli;
using velmar::server::CommandEnvironment;
using velmar::server::DoctorReport;
using velmar::server::source_kind_label;
using velmar::testing::PinnedEnvironment;
using velmar::testing::TempDir;

// The label is matched exactly, so "Flag" gives "none" although "flag" gives "override". An absent
// label and labels such as "config" that have no kind of their own give "none" as well.
TEST(DoctorReport, SourceKinds) {
  const std::vector<std::pair<std::optional<std::string>, std::string_view>> cases = {
      {"env", "override"},       {"flag", "override"},   {"custom", "custom"},     {"managed", "canonical-managed"},
      {"bundled", "bundled"},    {"disabled", "disabled"}, {"config", "none"},     {"legacy-vscode", "none"},
      {"Flag", "none"},          {std::nullopt, "none"},
  };
  for (const auto& [label, kind] : cases) EXPECT_EQ(source_kind_label(label), kind) << label.value_or("(none)");
}

// An environment with nothing installed in its data directory.
CommandEnvironment bare_environment(const TempDir& tmp) {
  // Neither directory is created here, and the fields left unset keep their defaults, so a test
  // states only what it needs, such as the source label and the legacy flag.
  CommandEnvironment environment;
  environment.config_dir = tmp.path() / "config";
  environment.data_dir = tmp.path() / "data";
  return environment;
}

// These kinds differ from those of source_kind_label: "flag" and "env" are "none" here but
// "override" there, and "legacy-vscode" is "compatibility-fallback" here but "none" there. A
// change to one mapping must not be copied into the other.
TEST(DoctorReport, StandardLibraryKindByItsOwnRule) {
  TempDir tmp;
  struct Case {
    std::optional<std::string> source;
    bool legacy;
    std::string_view kind;
    bool reported_legacy;
  };
  // The two "managed" rows differ in the legacy flag alone: the kind stays "canonical-managed"
  // while the flag is reported as given, so for this source the flag has no say in the kind.
  const std::vector<Case> cases = {
      {"managed", false, "canonical-managed", false}, {"managed", true, "canonical-managed", true},
      {"legacy-vscode", true, "compatibility-fallback", true}, {"bundled", false, "bundled", false},
      {"disabled", false, "disabled", false},          {"flag", false, "none", false},
      {"env", false, "none", false},                   {"config", false, "none", false},
      {std::nullopt, false, "none", false},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so no source label or flag carries over from the row before.
    CommandEnvironment environment = bare_environment(tmp);
    environment.stdlib_source = c.source;
    environment.used_legacy_fallback = c.legacy;
    auto report = build_doctor_report("doctor", environment);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->stdlib_source_kind, c.kind) << c.source.value_or("(none)");
    EXPECT_EQ(report->used_legacy_vscode_fallback, c.reported_legacy) << c.source.value_or("(none)");
    // The status keeps the raw label beside the derived kind. Both sides are optionals, so an
    // absent source has to stay absent and not turn into a text such as "none".
    EXPECT_EQ(report->standard_library_status.source_kind, c.source);
  }
}

TEST(DoctorReport, AVanishedStandardLibraryIsNotInstalledUnlessNamed) {
  // Without embedded data the resolution could not end in the "bundled" source that the rest of
  // the test starts from.
  if (catalog::embedded_standard_library().empty()) GTEST_SKIP() << "no embedded standard library";
  auto resolved = velmar::server::resolve_command_configuration(Cli{});
  ASSERT_TRUE(resolved) << resolved.error();
  const CommandEnvironment installed = resolved->environment;
  ASSERT_EQ(installed.stdlib_source, "bundled");
  auto report = build_doctor_report("doctor", installed);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->standard_library_status.ready);
  EXPECT_EQ(report->resolved_stdlib_path, installed.resolved_stdlib_path->string());
  EXPECT_EQ(report->library_paths.size(), installed.library_roots.size());

  // The resolved path gone: a managed one loses the flag, one the user
  // named keeps what the status said.
  const struct {
    // "config" has the kind "none" in the table of the test above, yet here it counts as named by
    // the user and keeps the flag. The two rules group the labels differently.
    std::string source;
    bool ready;
  } cases[] = {{"managed", false}, {"bundled", false}, {"flag", true}, {"env", true}, {"config", true}};
  for (const auto& c : cases) {
    CommandEnvironment moved = installed;
    // Nothing creates this path. The rest of the copy still describes the installed library, and
    // in the "bundled" row the path is the only change from the report checked above, so the lost
    // flag there comes from the path alone.
    moved.resolved_stdlib_path = installed.data_dir / "vanished";
    moved.stdlib_source = c.source;
    auto adjusted = build_doctor_report("doctor", moved);
    ASSERT_TRUE(adjusted) << adjusted.error();
    EXPECT_EQ(adjusted->standard_library_status.ready, c.ready) << c.source;
  }
}

TEST(DoctorReport, AVanishedKparPathIsNotInstalledUnlessNamed) {
  TempDir tmp;
  const fs::path archive =
      fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar/SysML_Requirement_Derivation_Library-2.0.0.kpar";
  std::ifstream in(archive, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named bytes instead of reading the archive.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  catalog::KparLibraryResolution library;
  // The descriptor and the bytes of the archive above go into the same install call, so the first
  // embedded entry has to be the one that describes that archive. If the embedded list is
  // reordered, pick the matching entry here.
  library.descriptor = catalog::embedded_kpar_library_spec(catalog::embedded_kpar_libraries()[0]);
  library.id = library.descriptor.id;
  library.display_name = library.descriptor.display_name;
  library.layout = catalog::new_managed_kpar_library_root(tmp.path(), library.id);
  // A real install under the temporary directory gives the entries below a status to start from.
  // It stays on disk throughout the loop; only the resolved path points elsewhere.
  auto installed = catalog::ensure_managed_kpar_library(library.layout, library.descriptor, bytes);
  ASSERT_TRUE(installed) << installed.error();

  const struct {
    std::string source;
    std::string_view kind;
    bool ready;
  } cases[] = {{"managed", "canonical-managed", false}, {"bundled", "bundled", false}, {"flag", "override", true},
               {"env", "override", true},               {"custom", "custom", true}};
  for (const auto& c : cases) {
    library.source = c.source;
    // The entry then holds two paths: its own is this one, reported although nothing exists there,
    // while the status inside it goes on naming the directory of the install.
    library.resolved_path = tmp.path() / "vanished";
    auto entry = build_kpar_library_entry(library);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->source_kind, c.kind);
    EXPECT_EQ(entry->path, (tmp.path() / "vanished").string());
    EXPECT_EQ(entry->status.ready, c.ready) << c.source;
    // The install's own path and source win over the library's.
    EXPECT_EQ(entry->status.install_path, installed->install_path);
    // This holds in all five rows, also where the entry's own kind is "override" or "custom": the
    // kind comes from the library's source, the status from the install.
    EXPECT_EQ(entry->status.source_kind, "managed");
  }
}

TEST(DoctorReport, RecordTextsAreWrittenAsJsonStrings) {
  velmar::server::SysandStatusRecord record;
  // The quote and the tab have to be escaped, while the bytes c3 a9 form one valid UTF-8 character
  // and have to pass unchanged.
  record.project_root = "/w/\"q\"\tnext/caf\xc3\xa9";
  // The byte ff occurs in no valid UTF-8 text. The expected output has the three bytes ef bf bd in
  // its place, which encode U+FFFD.
  record.dependency_roots = {"/w/bad-\xff"};
  auto json = velmar::server::render_sysand_status_json(record);
  ASSERT_TRUE(json) << json.error();
  // Escapes for quotes and controls only; other characters as UTF-8, bytes
  // that are not UTF-8 as U+FFFD.
  EXPECT_EQ(*json,
            "{\n  \"installed\": false,\n  \"executablePath\": null,\n  \"version\": null,\n"
            "  \"projectRoot\": \"/w/\\\"q\\\"\\tnext/caf\xc3\xa9\",\n  \"manifestPresent\": false,\n"
            "  \"lockPresent\": false,\n  \"dependencyRoots\": [\n    \"/w/bad-\xef\xbf\xbd\"\n  ],\n"
            "  \"warnings\": []\n}\n");
}

TEST(DoctorReport, OnlyTheResolutionThatPrintsSysandProbesIt) {
  const fs::path bin = PinnedEnvironment::get().bin();
  const fs::path mark = PinnedEnvironment::get().cwd() / "sysand-runs";
  // Each run appends one line to the mark file, so its content counts the runs, and the second
  // echo supplies the version text. The temporary stream closes at the end of the statement, so
  // the script is complete and no longer open for writing when it is started.
  std::ofstream(bin / "sysand") << "#!/bin/sh\necho ran >> '" << mark.string() << "'\necho sysand 1.2.3\n";
  ::chmod((bin / "sysand").c_str(), 0755);
  Cli cli;
  cli.no_stdlib = true;
  auto plain = velmar::server::resolve_command_configuration(cli);
  ASSERT_TRUE(plain) << plain.error();
  // The empty record alone could hide a probe whose result was dropped; the absent mark file shows
  // that the script did not run.
  EXPECT_FALSE(plain->environment.sysand);
  EXPECT_FALSE(fs::exists(mark));

  auto probed = velmar::server::resolve_configuration_with_sysand(cli);
  ASSERT_TRUE(probed) << probed.error();
  ASSERT_TRUE(probed->environment.sysand);
  EXPECT_EQ(probed->environment.sysand->version, "sysand 1.2.3");
  EXPECT_EQ(probed->environment.sysand->executable_path, (bin / "sysand").string());
  std::ifstream runs(mark);
  const std::string text((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
  // Exactly one line means one probe: a second run would leave "ran" twice.
  EXPECT_EQ(text, "ran\n");
  auto report = build_doctor_report("doctor", probed->environment);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->sysand, *probed->environment.sysand);
  // The pinned environment is not this test's own, so a script left in its bin directory could be
  // found by the resolutions of later tests.
  fs::remove(mark);
  fs::remove(bin / "sysand");
}

}  // namespace
