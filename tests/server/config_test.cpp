// Command configuration: config.toml, the precedence of options,
// environment and file, the directories, and one resolution per command.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../support/pinned_environment.hpp"
#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/sysand_discovery.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/command_config.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using velmar::testing::PinnedEnvironment;
using velmar::testing::ScopedVariable;
using velmar::testing::TempDir;

using Variables = std::map<std::string, std::string>;

// Gives a test its own environment without touching the process's variables. The map is moved into
// the closure, so the returned lookup owns its data and may outlive the caller's argument.
EnvironmentLookup lookup_of(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    // An absent name yields nullopt, while a name mapped to "" yields an empty string. Callers
    // depend on the difference: an empty VELMAR_LIBRARY_PATHS still hides the file's paths, an
    // absent one does not.
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// The file name is fixed so that tests can predict the path quoted in error messages.
common::Result<ConfigFile, std::string> read_text(const TempDir& tmp, const std::string& text) {
  return read_config_file(tmp.write("config.toml", text));
}

TEST(ConfigFileReading, KeysAndTheirTypes) {
  TempDir tmp;
  // None of these texts holds a key the reader knows. Unknown keys, nested tables and dates must
  // be ignored rather than rejected, leaving a ConfigFile equal to a default one.
  for (const char* text :
       {"", "# only a comment\n", "other = 1\n[nested.table]\nx = [1, {a = 2}]\nwhen = 1979-05-27T07:32:00Z\n"}) {
    auto empty = read_text(tmp, text);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, ConfigFile{}) << text;
  }
  auto full = read_text(tmp,
                        "stdlib_path = \"/std\"\n"
                        "no_stdlib = true\n"
                        "library_paths = [\"a\", \"b\"]\n"
                        "standard_library_version = \"2025-02\"\n"
                        "standard_library_repo = \"owner/name\"\n"
                        "standard_library_content_path = \"lib.kpar\"\n"
                        "disabled_libraries = []\n"
                        "[project_libraries]\n"
                        "\"urn:b\" = \"/b.kpar\"\n"
                        "\"urn:a\" = \"/a.kpar\"\n");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->library_paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(full->stdlib_path, "/std");
  EXPECT_EQ(full->no_stdlib, true);
  EXPECT_EQ(full->standard_library_version, "2025-02");
  EXPECT_EQ(full->standard_library_repo, "owner/name");
  EXPECT_EQ(full->standard_library_content_path, "lib.kpar");
  EXPECT_EQ(full->disabled_libraries, std::vector<std::string>{});  // present and empty
  EXPECT_EQ(full->project_libraries, (std::map<std::string, std::string>{{"urn:a", "/a.kpar"}, {"urn:b", "/b.kpar"}}));
  // An inline table must give the same map as the [project_libraries] header form above.
  auto inline_table = read_text(tmp, "project_libraries = { \"urn:a\" = \"/a.kpar\" }\n");
  ASSERT_TRUE(inline_table);
  EXPECT_EQ(inline_table->project_libraries, (std::map<std::string, std::string>{{"urn:a", "/a.kpar"}}));
}

TEST(ConfigFileReading, FailuresNameTheFileAndTheReadersReason) {
  TempDir tmp;
  // The path that read_text writes to, needed to build the exact prefix of each message.
  const std::string shown = (tmp.path() / "config.toml").string();
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"library_paths = \"x\"\n", "invalid type: string \"x\", expected a sequence for key `library_paths` at line 1"},
      {"library_paths = [1]\n", "invalid type: integer `1`, expected a string for key `library_paths` at line 1"},
      {"no_stdlib = \"true\"\n", "invalid type: string \"true\", expected a boolean for key `no_stdlib`"},
      {"stdlib_path = { a = \"b\" }\n", "invalid type: table, expected a string for key `stdlib_path`"},
      {"project_libraries = [\"a\"]\n", "invalid type: array, expected a map for key `project_libraries`"},
      {"\n[project_libraries]\nx = 1\n", "expected a string for key `project_libraries.x` at line 3, column 5"},
      {"disabled_libraries = [\"a\", false]\n", "expected a string for key `disabled_libraries`"},
      {"stdlib_path = \"a\"\nstdlib_path = \"b\"\n", "line 2"},
  };
  for (const auto& c : cases) {
    auto read = read_text(tmp, c.text);
    ASSERT_FALSE(read) << c.text;
    // rfind with a start of 0 can match only at the beginning, so a result of 0 means that the
    // message starts with this prefix.
    EXPECT_EQ(read.error().rfind("Failed to parse " + shown + ": ", 0), 0u) << read.error();
    EXPECT_NE(read.error().find(c.expected), std::string::npos) << read.error();
  }

  // The byte E9 followed by a quote is not valid UTF-8. This counts as a failure to read, not to
  // parse, so the message has the other prefix. The hex escape ends at the backslash; a hex digit
  // placed right after it would be absorbed into it.
  const fs::path latin1 = tmp.write("latin1.toml", "stdlib_path = \"caf\xe9\"\n");
  auto undecodable = read_config_file(latin1);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().rfind("Failed to read " + latin1.string() + ": stream did not contain valid UTF-8", 0),
            0u);
  EXPECT_EQ(read_config_file(tmp.path() / "absent.toml").error(),
            "Failed to read " + (tmp.path() / "absent.toml").string() + ": No such file or directory");
  EXPECT_EQ(read_config_file(tmp.mkdir("folder.toml")).error(),
            "Failed to read " + (tmp.path() / "folder.toml").string() + ": Is a directory");
}

TEST(ConfigDirectories, VariablesOverrideXdgAndBlankCountsAsUnset) {
  TempDir tmp;
  const fs::path home = tmp.mkdir("home");
  const Variables base = {{"HOME", home.string()}};
  // Folds both outcomes into one string, "config|data" on success or the error text, so that each
  // case is a single comparison. insert keeps keys already present, so a case cannot replace HOME
  // through `extra`.
  const auto directories = [&](Variables extra) {
    Variables all = base;
    all.insert(extra.begin(), extra.end());
    auto resolved = resolve_config_directories(lookup_of(all));
    return resolved ? resolved->config_dir.string() + "|" + resolved->data_dir.string() : resolved.error();
  };
  const std::string defaults = (home / ".config/velmar").string() + "|" + (home / ".local/share/velmar").string();
  EXPECT_EQ(directories({}), defaults);
  EXPECT_EQ(directories({{"VELMAR_CONFIG_DIR", "  "}, {"VELMAR_DATA_DIR", ""}}), defaults);
  // A relative XDG value counts as unset and the HOME default applies, whereas a relative VELMAR_
  // value is accepted, as the last case with variables shows.
  EXPECT_EQ(directories({{"XDG_CONFIG_HOME", "relative"}, {"XDG_DATA_HOME", ""}}), defaults);
  const fs::path real = tmp.mkdir("real");
  fs::create_directory_symlink(real, tmp.path() / "link");
  // An existing directory is resolved through its symlink, so link becomes real. A path that does
  // not exist cannot be resolved that way and comes back as given, without an error.
  EXPECT_EQ(directories({{"VELMAR_CONFIG_DIR", (tmp.path() / "link").string()},
                         {"VELMAR_DATA_DIR", (tmp.path() / "absent").string()}}),
            real.string() + "|" + (tmp.path() / "absent").string());
  // A relative value is made absolute against the current directory.
  EXPECT_EQ(directories({{"VELMAR_CONFIG_DIR", "conf"}, {"VELMAR_DATA_DIR", "./data"}}),
            (fs::current_path() / "conf").string() + "|" + (fs::current_path() / "data").string());
  // With neither HOME nor an override there is nothing to derive a directory from, so resolution
  // fails instead of choosing a fallback.
  EXPECT_EQ(resolve_config_directories(lookup_of({})).error(),
            "Could not determine a user config directory for velmar.");
}

TEST(ConfigFiles, TheOptionFileMustReadAndTheDefaultFileOnlyWhenItIsAFile) {
  TempDir tmp;
  const fs::path config_dir = tmp.mkdir("conf");
  std::ofstream(config_dir / "config.toml") << "no_stdlib = true\n";
  Cli cli;
  auto defaults = read_config_files(cli, config_dir);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->default_file.no_stdlib, true);
  EXPECT_EQ(defaults->used, config_dir / "config.toml");

  // A file named by the option must exist. The valid config.toml in config_dir is not used as a
  // fallback.
  cli.config_path = tmp.path() / "missing.toml";
  auto missing = read_config_files(cli, config_dir);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to read " + (tmp.path() / "missing.toml").string() + ": No such file or directory");

  // The option's file replaces the default one instead of being layered on it: default_file stays
  // empty although config_dir still holds a config.toml with no_stdlib set.
  cli.config_path = tmp.write("own.toml", "standard_library_version = \"x\"\n");
  auto own = read_config_files(cli, config_dir);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->flag_file.standard_library_version, "x");
  EXPECT_EQ(own->default_file, ConfigFile{});
  EXPECT_EQ(own->used, tmp.path() / "own.toml");

  // A directory called config.toml is passed over in the default location, leaving `used` empty.
  // Given straight to read_config_file, a directory is an error.
  const fs::path folder_dir = tmp.mkdir("other");
  fs::create_directory(folder_dir / "config.toml");
  auto folder = read_config_files(Cli{}, folder_dir);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->used);
}

TEST(ConfigPrecedence, StandardLibrarySourceSettings) {
  ConfigFile flag_file;
  flag_file.standard_library_version = "from-option-file";
  ConfigFile default_file;
  default_file.standard_library_version = "from-default-file";
  default_file.standard_library_repo = "default/repo";
  // The lowest layer: whatever no file or variable sets must come from here.
  const StdlibSourceSettings builtin = library_catalog::default_stdlib_catalog();
  // Each setting is resolved separately, in the order environment, option file, default file,
  // built-in. In the first row the version comes from the option file, the repo from the default
  // file and the content path from the built-in catalog. A blank variable falls through, and so
  // does one that is not valid UTF-8. Blankness is only a test, not a trim, so " padded " keeps
  // its spaces.
  const struct {
    Variables environment;
    const char* version;
    const char* repo;
    std::string content_path;
  } cases[] = {
      {{}, "from-option-file", "default/repo", builtin.content_path},
      {{{"VELMAR_STDLIB_VERSION", "from-env"}}, "from-env", "default/repo", builtin.content_path},
      {{{"VELMAR_STDLIB_VERSION", "   "}}, "from-option-file", "default/repo", builtin.content_path},
      {{{"VELMAR_STDLIB_VERSION", " padded "}}, " padded ", "default/repo", builtin.content_path},
      {{{"VELMAR_STDLIB_VERSION", "bad\xff"}}, "from-option-file", "default/repo", builtin.content_path},
      {{{"VELMAR_STDLIB_REPO", "env/repo"}, {"VELMAR_STDLIB_CONTENT_PATH", "other.kpar"}},
       "from-option-file",
       "env/repo",
       "other.kpar"},
  };
  for (const auto& c : cases) {
    const StdlibSourceSettings settings =
        resolve_stdlib_source_settings(flag_file, default_file, lookup_of(c.environment));
    EXPECT_EQ(settings.version, c.version);
    EXPECT_EQ(settings.repo, c.repo);
    EXPECT_EQ(settings.content_path, c.content_path);
    // None of the layers changes the project list, so it must match the built-in one in every
    // case.
    EXPECT_EQ(settings.projects, builtin.projects);
  }
  EXPECT_EQ(resolve_stdlib_source_settings({}, {}, lookup_of({})), builtin);
}

// One row of the table below. library_paths is the expected result and its order matters; name is
// printed when a row fails.
struct LibraryCase {
  const char* name;
  Cli cli;
  ConfigFile file;
  Variables environment;
  std::vector<fs::path> library_paths;
};

TEST(ConfigPrecedence, LibraryPathsComeFromTheFirstSourceThatHasAny) {
  TempDir tmp;
  const fs::path a = tmp.mkdir("a");
  const fs::path b = tmp.mkdir("b");
  // A second name for the same directory, which can be recognised as a duplicate only after
  // canonicalisation.
  fs::create_directory_symlink(a, tmp.path() / "a-link");
  ConfigFile file;
  file.library_paths = std::vector<std::string>{b.string(), "does/not/exist"};
  const fs::path cwd = fs::current_path();
  // Made in the current directory, not in the TempDir, because the relative entry "here" is looked
  // up from there. create_directory does not fail if the directory already exists.
  fs::create_directory(cwd / "here");
  Cli with_option;
  with_option.library_paths = {a, tmp.path() / "a-link", b};
  // The first source that is set supplies the whole list and nothing is merged in from the others.
  // In the first row {a, a-link, b} becomes {a, b}. In the second, "a::b:" splits into a and b
  // with the empty pieces dropped. For "here:gone", the existing entry becomes absolute while the
  // missing one stays as written.
  const std::vector<LibraryCase> cases = {
      {"the option alone, duplicates after canonicalisation dropped",
       with_option,
       file,
       {{"VELMAR_LIBRARY_PATHS", b.string()}},
       {a, b}},
      {"the variable beats the file",
       {},
       file,
       {{"VELMAR_LIBRARY_PATHS", a.string() + "::" + b.string() + ":"}},
       {a, b}},
      {"a set but empty variable names nothing and hides the file", {}, file, {{"VELMAR_LIBRARY_PATHS", ""}}, {}},
      {"the file last; relative paths canonical when they exist", {}, file, {}, {b, "does/not/exist"}},
      {"relative variable entries", {}, {}, {{"VELMAR_LIBRARY_PATHS", "here:gone"}}, {cwd / "here", "gone"}},
      {"nothing anywhere", {}, {}, {}, {}},
  };
  for (const LibraryCase& c : cases) {
    auto resolved = resolve_library_configuration(c.cli, c.file, {}, "/data", {}, {}, lookup_of(c.environment));
    ASSERT_TRUE(resolved) << c.name << ": " << resolved.error();
    EXPECT_EQ(resolved->library_paths, c.library_paths) << c.name;
  }
  // The option file's paths beat the default file's.
  ConfigFile other;
  other.library_paths = std::vector<std::string>{a.string()};
  // The second argument is the option file and the third the default file. The result is a alone,
  // so b from the default file is not appended.
  auto both = resolve_library_configuration({}, other, file, "/data", {}, {}, lookup_of({}));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->library_paths, std::vector<fs::path>{a});
}

TEST(ConfigPrecedence, StandardLibraryLocationsSwitchesAndDisabledLibraries) {
  TempDir tmp;
  const fs::path std_dir = tmp.mkdir("std");
  Cli cli;
  cli.stdlib_path = "relative/std";
  cli.no_stdlib = true;
  // The spaces are deliberate: names from the option are kept exactly, while names from the
  // variable are trimmed.
  cli.disabled_kpar_libraries = {" spaced ", "b"};
  ConfigFile file;
  // The trailing "/." gives canonicalisation something to remove, so the result can equal std_dir
  // only if it ran.
  file.stdlib_path = (tmp.path() / "std/.").string();
  file.no_stdlib = true;
  file.disabled_libraries = std::vector<std::string>{"c", "b"};
  // Disabled names are a union over all sources, unlike library paths. The option gives " spaced "
  // and b, the file c and b, and the variable " d , ,a" gives d and a with its blank item dropped.
  // The set then holds five names, with b once.
  auto resolved = resolve_library_configuration(cli, {}, file, "/data", {"/extra"}, {},
                                                lookup_of({{"VELMAR_DISABLED_KPAR_LIBRARIES", " d , ,a"}}));
  ASSERT_TRUE(resolved) << resolved.error();
  // The option's value and the file's are kept in separate fields, so neither overwrites the other
  // here.
  EXPECT_EQ(resolved->stdlib_path_flag, fs::path("relative/std"));  // as given
  EXPECT_EQ(resolved->stdlib_path_config, std_dir);                 // canonicalised
  EXPECT_TRUE(resolved->no_stdlib_flag);
  EXPECT_TRUE(resolved->no_stdlib_config);
  EXPECT_EQ(resolved->disabled_kpar_libraries, (std::set<std::string>{" spaced ", "a", "b", "c", "d"}));
  EXPECT_EQ(resolved->extra_library_roots, std::vector<fs::path>{"/extra"});
  EXPECT_EQ(resolved->data_dir, fs::path("/data"));
  EXPECT_TRUE(resolved->materialize_stdlib && resolved->materialize_kpar_libraries);
}

TEST(ConfigPrecedence, KparLibraryPathsAndProjectLibraries) {
  TempDir tmp;
  const fs::path archive = tmp.write("lib.kpar", "x");
  // Puts `file` in the option file's slot and leaves the default file empty, so each case varies
  // only the option, one file and the environment.
  const auto resolve = [&](Cli cli, ConfigFile file, Variables environment) {
    return resolve_library_configuration(cli, file, {}, "/data", {}, {}, lookup_of(std::move(environment)));
  };
  Cli kpar;
  // Each entry is split at its first '=' and both sides are trimmed, so "other=/x=y" binds other
  // to "/x=y". For a repeated id the last entry wins, which is why domain ends as "/last".
  kpar.kpar_library_paths = {"  domain = " + archive.string() + "  ", "other=/x=y", "domain=/last"};
  auto bound = resolve(kpar, {}, {});
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound->kpar_library_paths, (std::map<std::string, fs::path>{{"domain", "/last"}, {"other", "/x=y"}}));
  // The archive's binding was overwritten in the list above, so it is checked again here on its
  // own.
  kpar.kpar_library_paths = {"domain=" + archive.string()};
  EXPECT_EQ(resolve(kpar, {}, {})->kpar_library_paths.at("domain"), archive);

  // Errors quote the entry as typed, spaces included. The last row has two bad entries and reports
  // the first. An id or path that is blank after trimming is refused just as an empty one is.
  const struct {
    std::vector<std::string> kpar;
    const char* error;
  } kpar_errors[] = {
      {{"domain"}, "invalid --kpar-library-path 'domain' (expected ID=PATH)"},
      {{" =/x"}, "invalid --kpar-library-path ' =/x' (empty id or path)"},
      {{"id=  ", "other"}, "invalid --kpar-library-path 'id=  ' (empty id or path)"},
  };
  for (const auto& c : kpar_errors) {
    Cli cli;
    cli.kpar_library_paths = c.kpar;
    auto failed = resolve(cli, {}, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
  }

  ConfigFile file;
  // A key from the file is also split at its first '='. "urn:b=x" with "/file-b" therefore comes
  // out as "urn:b" bound to "x=/file-b", as the merged map below expects.
  file.project_libraries = std::map<std::string, std::string>{{"urn:a", "/file-a"}, {"urn:b=x", "/file-b"}};
  Cli project;
  project.project_libraries = {"urn:a=/cli-a"};
  // Project libraries are merged per resource, with the option over the variable and the variable
  // over the file. urn:a is in all three and takes /cli-a, urn:b survives from the file, and urn:c
  // comes from the variable after trimming. Blank items between commas are skipped.
  auto merged = resolve(project, file, {{"VELMAR_PROJECT_LIBRARIES", " urn:a=/env-a , ,urn:c = /env-c,"}});
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->project_libraries,
            (std::map<std::string, fs::path>{{"urn:a", "/cli-a"}, {"urn:b", "x=/file-b"}, {"urn:c", "/env-c"}}));
  auto env_wins = resolve({}, file, {{"VELMAR_PROJECT_LIBRARIES", "urn:a=/env-a"}});
  EXPECT_EQ(env_wins->project_libraries.at("urn:a"), fs::path("/env-a"));

  // One malformed item fails the whole resolution, even though the item before it is valid and the
  // option supplies urn:a anyway.
  auto malformed = resolve(project, {}, {{"VELMAR_PROJECT_LIBRARIES", "urn:a=/ok,broken"}});
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(), "invalid project library 'broken' (expected RESOURCE=PATH)");
  Cli empty_part;
  empty_part.project_libraries = {"urn:a= "};
  EXPECT_EQ(resolve(empty_part, {}, {}).error(), "invalid project library 'urn:a= ' (empty resource or path)");
}

TEST(ConfigConversions, TrimmedItemsAndPathLists) {
  // The list form keeps order and repeats, giving a, b, a. The set form on the next line sorts its
  // items and drops repeats. Both discard items that are blank after trimming.
  EXPECT_EQ(trimmed_list_items("  a ,, b ,a,", ','), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(trimmed_set_items("  b ,, a ,b,", ','), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(trimmed_list_items("", ',').empty());
  EXPECT_EQ(split_library_path_list("/a::/b:"), (std::vector<fs::path>{"/a", "/b"}));
  EXPECT_TRUE(split_library_path_list("").empty());
  EXPECT_TRUE(split_library_path_list(":::").empty());
  // Paths are compared as written, so "/a/" is not a duplicate of "/a" and both stay. Different
  // spellings of one directory therefore merge only if they are canonicalised first.
  EXPECT_EQ(retain_first_library_paths({"/a", "/b", "/a", "/a/"}), (std::vector<fs::path>{"/a", "/b", "/a/"}));
}

// A `sysand` on PATH that leaves a mark when anything runs it.
fs::path plant_sysand_stub() {
  const fs::path bin = PinnedEnvironment::get().bin();
  const fs::path mark = PinnedEnvironment::get().cwd() / "sysand-ran";
  // Only shell built-ins: PATH holds nothing but this folder.
  std::ofstream(bin / "sysand") << "#!/bin/sh\necho ran > '" << mark.string() << "'\necho sysand 9.9.9\n";
  ::chmod((bin / "sysand").c_str(), 0755);
  // Returns the mark's path, not the stub's. The mark should not exist until something runs the
  // stub, so its absence is the evidence callers look for.
  return mark;
}

TEST(CommandConfiguration, OneResolutionBuildsOneEngineAndNeverProbesSysand) {
  // The test expects the source to be "bundled", which a build without an embedded library cannot
  // give.
  if (library_catalog::embedded_standard_library().empty()) GTEST_SKIP() << "no embedded standard library";
  // Must be planted before anything is resolved, or an unwanted probe would leave no trace.
  const fs::path mark = plant_sysand_stub();
  const fs::path config_dir = PinnedEnvironment::get().config_home() / "velmar";
  fs::create_directories(config_dir);
  std::ofstream(config_dir / "config.toml") << "disabled_libraries = [\"nothing\"]\n";

  // The counter may already include engines built earlier in the process, so only the difference
  // is meaningful.
  const std::uint64_t before = workspace_engine::engines_built();
  auto resolved = resolve_command_configuration(Cli{});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(workspace_engine::engines_built(), before + 1);
  const CommandEnvironment& environment = resolved->environment;
  EXPECT_EQ(environment.data_dir, PinnedEnvironment::get().velmar_data_dir());
  EXPECT_EQ(environment.config_file, config_dir / "config.toml");
  EXPECT_EQ(environment.stdlib_source, "bundled");
  EXPECT_FALSE(environment.standard_library_roots.empty());
  // The environment reported to the user must list the same roots as the engine actually holds.
  EXPECT_EQ(environment.library_roots, resolved->engine->environment.library_roots());
  EXPECT_EQ(environment.managed_stdlib_dir, environment.data_dir / "standard-library");
  // Removed so that the check below, and later tests using the same config directory, start
  // without this file.
  fs::remove(config_dir / "config.toml");

  CheckArgs args;
  args.path = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Simple Tests";
  args.workspace_root = args.path;
  // A fresh baseline, because the resolution above has already built an engine. The check does its
  // own resolution and must add exactly one more.
  const std::uint64_t before_check = workspace_engine::engines_built();
  auto checked = run_check_validation(Cli{}, args);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(workspace_engine::engines_built(), before_check + 1);
  EXPECT_FALSE(checked->report.documents.empty());
  EXPECT_EQ(checked->report.summary.error_count, 0u);
  // Covers both the resolution and the check, and has to come before the deliberate probe below,
  // which creates the mark.
  EXPECT_FALSE(fs::exists(mark));

  // The stub is live: running it leaves the mark.
  EXPECT_EQ(library_catalog::probe_sysand_version(PinnedEnvironment::get().bin() / "sysand", std::chrono::seconds(5)),
            "sysand 9.9.9");
  // Without this, a stub that could not run at all would also have satisfied the earlier check
  // that no mark exists.
  EXPECT_TRUE(fs::exists(mark));
  fs::remove(mark);
}

TEST(CommandConfiguration, FailuresAreOneText) {
  {
    // The braces limit the override to this case. The variable reaches the resolver through the
    // real process environment, since this entry point takes no lookup. Only the prefix of the
    // error is compared.
    ScopedVariable version("VELMAR_STDLIB_VERSION", "../escape");
    auto failed = resolve_command_configuration(Cli{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("unresolved_library_environment: ", 0), 0u) << failed.error();
  }
  {
    // Both are cleared because either one could supply the config directory.
    ScopedVariable home("HOME", std::nullopt);
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(resolve_command_configuration(Cli{}).error(), "Could not determine a user config directory for velmar.");
  }
  Cli cli;
  // The library option's message comes through unchanged, with no prefix added at this level.
  cli.kpar_library_paths = {"no-equals"};
  EXPECT_EQ(resolve_command_configuration(cli).error(), "invalid --kpar-library-path 'no-equals' (expected ID=PATH)");
  Cli disabled;
  disabled.no_stdlib = true;
  auto off = resolve_command_configuration(disabled);
  ASSERT_TRUE(off) << off.error();
  // Switching the standard library off is a valid configuration: resolution succeeds and reports
  // the source as "disabled".
  EXPECT_EQ(off->environment.stdlib_source, "disabled");
  {
    // The switch also works through the environment, and spaces around "yes" do not stop it from
    // being recognised.
    ScopedVariable padded("VELMAR_NO_STDLIB", " yes ");
    EXPECT_EQ(resolve_command_configuration(Cli{})->environment.stdlib_source, "disabled");
  }
}

}  // namespace
}  // namespace velmar::server
