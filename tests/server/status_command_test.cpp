// `doctor`, `sysand status`, `stdlib` and `libraries` as processes, in an
// environment pinned down to every directory they read: their text and
// JSON forms, their refusals, and what clearing removes and keeps.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"
#include "velmar/library_catalog/managed_install.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// The search resumes after the inserted text, so a replacement that itself holds `from` is not
// replaced again: turning "\n" into "\n  " ends after one pass. `from` must not be empty, since an
// empty string matches at every position and the loop would never finish.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every directory the commands read, inside one temporary folder: HOME and
// XDG under it, VELMAR_CONFIG_DIR and VELMAR_DATA_DIR, a PATH holding only
// a stub `sysand`, and a Sysand project root with a lock and no manifest.
struct PinnedCommandEnvironment {
  // Declared before the folders because members are initialised in declaration order and each
  // initialiser below calls tmp.mkdir.
  TempDir tmp;
  fs::path config = tmp.mkdir("config");
  fs::path data = tmp.mkdir("data");
  fs::path bin = tmp.mkdir("bin");
  fs::path project = tmp.mkdir("project");
  fs::path library = tmp.mkdir("library");

  // The folders already exist when this body runs; it adds the files whose traces the expected
  // texts rely on.
  PinnedCommandEnvironment() {
    tmp.mkdir("home");
    // The stub works under a PATH holding only its own folder: the shell is named by absolute path
    // and echo is built into it. The version lines expected below repeat its output word for word,
    // so the two change together.
    tmp.write("bin/sysand", "#!/bin/sh\necho 'sysand 0.4.2'\n");
    ::chmod((bin / "sysand").c_str(), 0755);
    // A lock with no manifest beside it is what yields "manifest present: false", "lock present:
    // true" and the warning in the expected sysand reports.
    tmp.write("project/sysand-lock.toml", "lock_version = \"0.2\"\n");
    tmp.write("library/model.sysml", "package Lib;\n");
  }

  // Returns a fresh copy each time, so a test can change one variable and pass the result to
  // run_velmar itself without affecting later runs.
  ProcessOptions options() const {
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(240'000);
    options.env["HOME"] = (tmp.path() / "home").string();
    // The three XDG folders are only named here, not created; of these base folders the
    // constructor makes just home.
    options.env["XDG_CONFIG_HOME"] = (tmp.path() / "xdg-config").string();
    options.env["XDG_DATA_HOME"] = (tmp.path() / "xdg-data").string();
    options.env["XDG_CACHE_HOME"] = (tmp.path() / "xdg-cache").string();
    options.env["VELMAR_CONFIG_DIR"] = config.string();
    options.env["VELMAR_DATA_DIR"] = data.string();
    // Holds the stub's folder alone rather than adding it to the caller's PATH, so a sysand
    // installed on the machine cannot change the results.
    options.env["PATH"] = bin.string();
    options.env["VELMAR_SYSAND_PROJECT_ROOT"] = project.string();
    return options;
  }

  // Each call is a new process, so one run affects the next only through what it leaves on disk.
  // Several tests depend on that, and on the order of their calls.
  ProcessResult run(const std::vector<std::string>& args) const { return run_velmar(args, options()); }

  // Fills the template's {config}, {data}, {bin}, {project} and {library}.
  std::string expand(std::string text) const {
    // Only these exact tokens are replaced, so the other braces of a JSON template stay as they
    // are. Paths go in without JSON or TOML escaping. For example, "{library}-missing" becomes the
    // library folder's path followed by "-missing".
    text = replace_all(std::move(text), "{config}", config.string());
    text = replace_all(std::move(text), "{data}", data.string());
    text = replace_all(std::move(text), "{bin}", bin.string());
    text = replace_all(std::move(text), "{project}", project.string());
    return replace_all(std::move(text), "{library}", library.string());
  }
};

// Compares the whole of standard output and requires standard error to be empty, so a stray
// warning fails the test too. The checks are non-fatal: a mismatch is reported and the test goes
// on.
void expect_output(const ProcessResult& result, const std::string& out) {
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, "");
}

// A refusal is exit status 2 with exactly one message on standard error. The line end is added
// here, so callers pass the message without it.
void expect_refusal(const ProcessResult& result, const std::string& message, const std::string& out = "") {
  EXPECT_EQ(result.status, 2) << result.out;
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, message + "\n");
}

// A template: it must go through expand before it is compared. With no dependencies, the
// "dependency roots:" line stands with nothing listed under it.
constexpr const char* kSysandText = R"(sysand: installed
executable: {bin}/sysand
version: sysand 0.4.2
project root: {project}
manifest present: false
lock present: true
dependency roots:
warning: Sysand project root was detected, but no manifest file was found.
)";

// Used twice, as the whole output of `sysand status` and, indented, as the "sysand" member of
// doctor's JSON, so the two commands must agree on every field.
constexpr const char* kSysandJson = R"({
  "installed": true,
  "executablePath": "{bin}/sysand",
  "version": "sysand 0.4.2",
  "projectRoot": "{project}",
  "manifestPresent": false,
  "lockPresent": true,
  "dependencyRoots": [],
  "warnings": [
    "Sysand project root was detected, but no manifest file was found."
  ]
}
)";

TEST(StatusCommands, DoctorAndSysandStatusInAPinnedEnvironment) {
  PinnedCommandEnvironment env;
  // Only {library} exists; the path with "-missing" is never created, so the reports below show
  // both an existing and a missing library path.
  env.tmp.write("config/config.toml",
                env.expand("no_stdlib = true\nlibrary_paths = [\"{library}\", \"{library}-missing\"]\n"));

  expect_output(env.run({"doctor"}), env.expand(R"(velmar 0.64.0
mode: doctor
config file: {config}/config.toml
config dir: {config}
data dir: {data}
resolved stdlib: (none)
stdlib source: disabled
stdlib source kind: disabled
legacy VS Code fallback: no
kpar libraries:
  - domain (Domain libraries) path=(none) source=(none) ready=no
managed stdlib ready: no
library paths:
  - {library} (exists)
  - {library}-missing (missing)
sysand: installed
sysand project: {project}
)"));

  // Indents the object one level for nesting. The final line end gains two spaces as well, so the
  // text now ends in "}", a line end and two blanks; cutting those last 3 characters below leaves
  // "}" for the comma to follow. The placeholders survive until expand runs over the joined text.
  const std::string sysand_json = replace_all(kSysandJson, "\n", "\n  ");
  expect_output(env.run({"doctor", "--format", "json"}), env.expand(R"({
  "version": "0.64.0",
  "mode": "doctor",
  "config_file_used": "{config}/config.toml",
  "config_dir": "{config}",
  "data_dir": "{data}",
  "resolved_stdlib_path": null,
  "stdlib_roots": [],
  "stdlib_source": "disabled",
  "stdlib_source_kind": "disabled",
  "used_legacy_vscode_fallback": false,
  "sysand": )" + sysand_json.substr(0, sysand_json.size() - 3) + R"(,
  "standard_library_status": {
    "pinned_version": "2026-04",
    "installed_version": null,
    "install_path": null,
    "is_installed": false,
    "source": "disabled",
    "is_canonical_managed": false,
    "version_matches": false,
    "path_matches": false,
    "status_message": null
  },
  "kpar_libraries": [
    {
      "id": "domain",
      "display_name": "Domain libraries",
      "path": null,
      "source": null,
      "source_kind": "none",
      "status": {
        "id": "domain",
        "display_name": "Domain libraries",
        "pinned_version": "0.9.0",
        "installed_version": null,
        "install_path": null,
        "is_installed": false,
        "source": null,
        "is_canonical_managed": false,
        "version_matches": false,
        "path_matches": false,
        "status_message": null
      }
    }
  ],
  "library_paths": [
    {
      "path": "{library}",
      "exists": true
    },
    {
      "path": "{library}-missing",
      "exists": false
    }
  ]
}
)"));

  expect_output(env.run({"sysand", "status"}), env.expand(kSysandText));
  expect_output(env.run({"sysand", "status", "--format", "json"}), env.expand(kSysandJson));

  // Refused by name, nothing printed.
  expect_refusal(env.run({"doctor", "--format", "sarif"}), "Doctor supports text and json output, not Sarif.");
  expect_refusal(env.run({"sysand", "status", "--format", "junit"}),
                 "Sysand status supports text and json output, not Junit.");
}

TEST(StatusCommands, SysandStatusWithoutSysand) {
  PinnedCommandEnvironment env;
  ProcessOptions options = env.options();
  // This folder is never created, so PATH leads to no executable at all.
  options.env["PATH"] = (env.tmp.path() / "empty-bin").string();
  // The variable carries no value here, which is different from setting it to an empty string.
  options.env["VELMAR_SYSAND_PROJECT_ROOT"] = std::nullopt;
  // Calls run_velmar directly, because env.run would build the pinned options again and lose the
  // two changes.
  const ProcessResult result = run_velmar({"sysand", "status"}, options);
  // A missing sysand is something to report, not a failure, so the status stays 0.
  EXPECT_EQ(result.status, 0) << result.err;
  // Only the first three lines and the start of one warning are checked; the rest of the output
  // may change without failing this test.
  EXPECT_TRUE(result.out.starts_with("sysand: not installed\nexecutable: (none)\nversion: (unknown)\n")) << result.out;
  EXPECT_NE(result.out.find("\nwarning: Sysand executable was not found on PATH;"), std::string::npos) << result.out;
}

TEST(StatusCommands, DoctorWithTheMaterialisedStandardLibrary) {
  PinnedCommandEnvironment env;
  // No config file is written and the data folder starts empty, so the install path expected below
  // comes from this run itself.
  const ProcessResult result = env.run({"doctor"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string install = env.data.string() + "/standard-library/versions/2026-04/kpar";
  // The leading line end anchors the match to a whole line, and stopping at "(" leaves out what
  // follows it, so this check does not fix the number of roots.
  EXPECT_NE(result.out.find("\nresolved stdlib: " + install + "\nstdlib library roots ("), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n  - " + install + "/SysML_Systems_Library-2.0.0\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nstdlib source: bundled\nstdlib source kind: bundled\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nmanaged stdlib ready: yes\nlibrary paths:\n"), std::string::npos) << result.out;
  // The same library root must also be listed under the library paths, as existing; the start of
  // its path is left unchecked here.
  EXPECT_NE(result.out.find("/SysML_Systems_Library-2.0.0 (exists)\n"), std::string::npos) << result.out;
}

TEST(StatusCommands, StdlibStatusPathAndClearCache) {
  PinnedCommandEnvironment env;
  const std::string install = env.data.string() + "/standard-library/versions/2026-04/kpar";
  // The first run on an empty data folder already reports the bundled library installed and ready.
  // The links planted further down need the install folder that these runs leave behind.
  expect_output(env.run({"stdlib", "status"}), "pinned version: 2026-04\ninstalled version: 2026-04\ninstall path: " +
                                                   install + "\nready: yes\nsource: bundled\ncanonical managed: yes\n");
  expect_output(env.run({"stdlib", "path"}), install + "\n");
  // Asking for another version changes only the pin: 2026-04 stays installed, so it is neither
  // ready nor canonical for 2025-02, yet the command still exits with 0.
  expect_output(env.run({"stdlib", "status", "--version", "2025-02"}),
                "pinned version: 2025-02\ninstalled version: 2026-04\ninstall path: " + install +
                    "\nready: no\nsource: bundled\ncanonical managed: no\n"
                    "status: Managed standard library version 2026-04 is stale; pinned version is 2025-02.\n");
  // A path the user names is the standard library's path, installed or not.
  const fs::path named = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
  // The command prints the path with links resolved. fs::canonical throws when the path does not
  // exist, so the release folder must be present for this test.
  expect_output(env.run({"--stdlib-path", named.string(), "stdlib", "path"}), fs::canonical(named).string() + "\n");

  // Links planted in the install: clearing removes the links, never what
  // they name, and nothing beside the versions folder.
  TempDir outside;
  outside.write("precious/keep.sysml", "package Keep;\n");
  fs::create_directory_symlink(outside.path() / "precious", install + "/planted-dir");
  fs::create_symlink(outside.path() / "precious/keep.sysml", install + "/planted-file.sysml");
  // Lies beside the versions folder, inside the folder that is being cleared, so it shows how far
  // clearing reaches.
  env.tmp.write("data/standard-library/notes.txt", "mine\n");

  expect_output(env.run({"stdlib", "clear-cache"}),
                "Cleared materialized standard library data from the velmar data directory.\n");
  // Clearing again is no error: the status is 0 and only the message differs. A command run in
  // between that installs the library would change this result.
  expect_output(env.run({"stdlib", "clear-cache"}), "No materialized standard library data was found.\n");
  // symlink_status looks at the link itself. A plain exists would follow it and answer for the
  // folder it names, so a link left dangling would pass unnoticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(install + "/planted-dir")));
  // The parent of the install path is versions/2026-04, so the version's own folder must be gone
  // and not just its kpar folder.
  EXPECT_FALSE(fs::exists(fs::path(install).parent_path()));
  EXPECT_TRUE(fs::is_regular_file(outside.path() / "precious/keep.sysml"));
  EXPECT_TRUE(fs::is_regular_file(env.data / "standard-library/notes.txt"));
  EXPECT_FALSE(fs::exists(env.data / "standard-library/metadata.toml"));

  // Nothing installed and nothing configured.
  expect_refusal(env.run({"--no-stdlib", "stdlib", "path"}),
                 "No standard library path is currently configured or installed.");
}

TEST(StatusCommands, LibrariesStatusPathAndClearCache) {
  PinnedCommandEnvironment env;
  const std::string unresolved = R"([domain] Domain libraries
  pinned version: 0.9.0
  installed version: (none)
  install path: (none)
  ready: no
  source: (none)
  canonical managed: no

)";
  expect_output(env.run({"--no-stdlib", "libraries", "status"}), unresolved);
  // The same state that `status` reports with exit 0 is refused here, because there is no path to
  // print.
  expect_refusal(env.run({"--no-stdlib", "libraries", "path"}),
                 "No path is currently configured or installed for KPAR library 'domain'.");

  // An id bound to a folder, and one that names no registered library.
  const std::vector<std::string> bound = {"--no-stdlib", "--kpar-library-path", "domain=" + env.library.string(),
                                          "--kpar-library-path", "extra=" + env.library.string()};
  // Puts the bindings in front of the subcommand and its arguments, which keeps the global options
  // first. It copies `bound`, so calls do not build on each other.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = bound;
    args.insert(args.end(), more.begin(), more.end());
    return env.run(args);
  };
  // A bound id shows one resolved path in place of the install lines. The source is "flag" for the
  // registered domain and "custom" for extra, which has no name but its id and the pin "local".
  expect_output(with({"libraries", "status"}), env.expand(R"([domain] Domain libraries
  pinned version: 0.9.0
  resolved path: {library}
  source: flag

[extra] extra
  pinned version: local
  resolved path: {library}
  source: custom

)"));
  // Without --id each line is "id=path"; with --id the output is the bare path.
  expect_output(with({"libraries", "path"}), env.expand("domain={library}\nextra={library}\n"));
  expect_output(with({"libraries", "path", "--id", "extra"}), env.expand("{library}\n"));
  // Ids match by exact case, so "Domain" is unknown although "domain" is registered. The message
  // lists extra too, since binding it registered it for this run; the next refusal, run without
  // the bindings, lists only domain.
  expect_refusal(with({"libraries", "status", "--id", "Domain"}),
                 "Unknown KPAR library id 'Domain'. Registered: domain, extra");
  expect_refusal(env.run({"--no-stdlib", "libraries", "path", "--id", "method"}),
                 "Unknown KPAR library id 'method'. Registered: domain");

  // A disabled library has a line of its own and no path.
  expect_output(env.run({"--no-stdlib", "--disable-kpar-library", "domain", "libraries", "status"}),
                "[domain] Domain libraries\n  disabled: yes (not used for resolution)\n\n");
  // Disabling wins over the folders bound to both ids. The refusal names domain, although extra
  // comes first among the disabling options.
  expect_refusal(with({"--disable-kpar-library", "extra", "--disable-kpar-library", "domain", "libraries", "path"}),
                 "KPAR library 'domain' is disabled and has no active resolution path.");
}

TEST(StatusCommands, LibrariesOfAManagedInstall) {
  PinnedCommandEnvironment env;
  // The domain library installed from a KPAR archive of the release.
  const fs::path archive =
      fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar/SysML_Requirement_Derivation_Library-2.0.0.kpar";
  std::ifstream in(archive, std::ios::binary);
  // The extra parentheses around the first argument make this a variable; without them it would
  // declare a function. An archive that cannot be opened gives an empty vector here, not an error.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  namespace catalog = velmar::library_catalog;
  // Takes the first embedded library and installs it under the id "domain" below, so the test
  // needs domain to come first in that list.
  const catalog::KparLibrarySpec spec = catalog::embedded_kpar_library_spec(catalog::embedded_kpar_libraries()[0]);
  const catalog::ManagedKparLibraryRoot root = catalog::new_managed_kpar_library_root(env.data, "domain");
  // The install is made in the test's own process, so the velmar runs below find a library that
  // none of them installed.
  auto installed = catalog::ensure_managed_kpar_library(root, spec, bytes);
  ASSERT_TRUE(installed) << installed.error();
  // The folder is named for the library's pinned version, 0.9.0, not for the 2.0.0 in the
  // archive's file name.
  const std::string install = env.data.string() + "/kpar-libraries/domain/versions/0.9.0";

  expect_output(env.run({"--no-stdlib", "libraries", "status", "--id", "domain"}),
                "[domain] Domain libraries\n  pinned version: 0.9.0\n  installed version: 0.9.0\n  install path: " +
                    install + "\n  ready: yes\n  source: managed\n  canonical managed: yes\n\n");
  expect_output(env.run({"--no-stdlib", "libraries", "path", "--id", "domain"}), install + "\n");
  expect_output(env.run({"--no-stdlib", "libraries", "clear-cache"}),
                "Cleared materialized Domain libraries data from the velmar data directory.\n");
  expect_output(env.run({"--no-stdlib", "libraries", "clear-cache", "--id", "domain"}),
                "No materialized KPAR library data was found.\n");
  EXPECT_FALSE(fs::exists(install));
  // Clearing removes the 0.9.0 folder and leaves the versions folder that held it.
  EXPECT_TRUE(fs::is_directory(env.data / "kpar-libraries/domain/versions"));
}

}  // namespace
