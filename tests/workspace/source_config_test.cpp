/*
 * Checks how velmar.toml becomes a resolved configuration and which paths that configuration then
 * admits. load_ok and load_error write the given TOML text as velmar.toml into the caller's temp
 * directory and load that directory, so cases sharing a directory rely on each write replacing the
 * one before. Successful loads go on to source_config_admits_path or have their resolved fields
 * read. Failed loads are compared by message text, so the wording and the absolute paths in it are
 * part of what is fixed here.
 */
#include "velmar/workspace/source_config.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

// Uses EXPECT because gtest's ASSERT macros need a void function. After a failed load the caller
// therefore goes on with a default configuration, and its own checks may fail as well.
ResolvedSourceConfig load_ok(const TempDir& tmp, const std::string& toml) {
  tmp.write("velmar.toml", toml);
  auto config = load_source_config(tmp.path());
  // The streamed part is evaluated only when the expectation fails, so error() is not called on a
  // loaded configuration.
  EXPECT_TRUE(config) << config.error();
  return config ? std::move(*config) : ResolvedSourceConfig{};
}

std::string load_error(const TempDir& tmp, const std::string& toml) {
  tmp.write("velmar.toml", toml);
  auto config = load_source_config(tmp.path());
  EXPECT_FALSE(config);
  return config ? std::string() : config.error().to_string();
}

TEST(SourceConfig, MissingOrEmptyFileGivesDefaults) {
  TempDir tmp;
  // The order matters: the pass with false runs while no velmar.toml exists, and the pass with
  // true then creates an empty one in the same directory.
  for (bool empty_file : {false, true}) {
    if (empty_file) tmp.write("velmar.toml", "");
    // The extra "." and trailing separator check that the root is normalised, since it must still
    // compare equal to the plain temp path.
    auto config = load_source_config(tmp.path() / "." / "");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->root, tmp.path());
    // An absent include differs from an empty list: absent admits the files checked below, while
    // `include = []` in the next test admits none.
    EXPECT_FALSE(config->include);
    EXPECT_TRUE(config->exclude.empty());
    EXPECT_EQ(config->sysand_dir, tmp.path() / ".sysand");
    EXPECT_TRUE(config->library_paths.empty());
    EXPECT_TRUE(source_config_admits_path(*config, tmp.path() / "deep" / "a.sysml"));
    // The default environment directory is shut out even though exclude is empty.
    EXPECT_FALSE(source_config_admits_path(*config, tmp.path() / ".sysand" / "x" / "a.sysml"));
  }
}

TEST(SourceConfig, IncludeAndExcludeSelectFiles) {
  TempDir tmp;
  struct Case {
    std::string toml;
    std::string file;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"include = []", "a.sysml", false},
      {"include = [\"*.sysml\"]", "a.sysml", true},
      {"include = [\"*.sysml\"]", "sub/a.sysml", false},
      {"include = [\"**/*.sysml\"]", "a.sysml", true},
      {"include = [\"**/*.sysml\"]", "sub/a.sysml", true},
      {"include = [\"models\\\\**\\\\*.sysml\"]", "models/x/a.sysml", true},
      {"include = ['models\\**\\*.sysml']", "other/a.sysml", false},
      {"exclude = [\"build/**\"]", "build/gen/a.sysml", false},
      {"exclude = [\"build/**\"]", "src/a.sysml", true},
      {"include = [\"**\"]\nsysand-dir = \"env\"", "env/pkg/a.sysml", false},
      {"sysand-dir = \"env\"", ".sysand/a.sysml", true},
      {"include = [\"**/*.sysml\"]", ".sysand/a.sysml", false},
      // Misspelt keys are ignored and the defaults apply.
      {"Include = []\nsysand_dir = \"env\"", ".sysand/a.sysml", false},
      {"Include = []\nsysand_dir = \"env\"", "env/a.sysml", true},
      {"unknown = 3", "a.sysml", true},
  };
  for (const auto& c : cases) {
    auto config = load_ok(tmp, c.toml);
    // None of the case files is created, so admission has to be decided from the path alone.
    EXPECT_EQ(source_config_admits_path(config, tmp.path() / c.file), c.admitted) << c.toml << " | " << c.file;
  }
  // A file outside the root, also when reached through "..".
  auto config = load_ok(tmp, "");
  EXPECT_FALSE(source_config_admits_path(config, tmp.path() / ".." / "elsewhere.sysml"));
  EXPECT_FALSE(source_config_admits_path(config, "/definitely/elsewhere.sysml"));
}

TEST(SourceConfig, EscapingPatternsAreRejected) {
  TempDir tmp;
  const fs::path file = tmp.path() / "velmar.toml";
  // The patterns are spelled as they stand inside a TOML basic string, with each backslash
  // doubled. `a/..` is refused although it only leads back to the root, and a drive letter counts
  // as escaping on every platform.
  for (const std::string pattern : {"../x/*.sysml", "/abs/*.sysml", "C:/x", "a/../../b", "a/..", "..\\\\x",
                                    "\\\\abs", "D:\\\\x"}) {
    // Undoes the TOML escaping, because the message quotes the parsed pattern: `D:\\x` in the file
    // is reported as `D:\x`. The extra ++i steps over the second backslash of a pair.
    const std::string written = [&] {
      std::string w;
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == '\\') {
          w += '\\';
          ++i;
        } else {
          w += pattern[i];
        }
      }
      return w;
    }();
    // The offending pattern comes second, after a valid one, so the check has to look beyond the
    // first element of either list.
    for (const char* key : {"include", "exclude"}) {
      EXPECT_EQ(load_error(tmp, std::string(key) + " = [\"ok/*.sysml\", \"" + pattern + "\"]"),
                "Source pattern `" + written + "` in " + file.string() +
                    " escapes the project root. include and exclude select files inside the project; add an "
                    "external folder with library_paths.")
          << pattern;
    }
  }
  // Two dots inside a longer name do not escape.
  load_ok(tmp, "include = [\"..models/*.sysml\", \"a..b/**\", \"\"]");
}

TEST(SourceConfig, TypeAndSyntaxErrors) {
  TempDir tmp;
  const std::string prefix = "Invalid source configuration " + (tmp.path() / "velmar.toml").string() + ": ";
  // Columns count from 1 and point at the value, not the key: `include = ` takes ten characters,
  // so the string starts at column 11.
  EXPECT_EQ(load_error(tmp, "include = \"*.sysml\""),
            prefix + "invalid type: string \"*.sysml\", expected an array of strings for key `include` at line 1, "
                     "column 11");
  // The index in `exclude[1]` counts from 0, and the column is that of the element 3 rather than
  // of the array.
  EXPECT_EQ(load_error(tmp, "exclude = [\"a\", 3]"),
            prefix + "invalid type: integer `3`, expected a string for key `exclude[1]` at line 1, column 17");
  EXPECT_EQ(load_error(tmp, "sysand-dir = true"),
            prefix + "invalid type: boolean `true`, expected a string for key `sysand-dir` at line 1, column 14");
  EXPECT_EQ(load_error(tmp, "[library_paths]\nx = 1"),
            prefix + "invalid type: table, expected an array of strings for key `library_paths` at line 1, column 1");
  const std::string syntax = load_error(tmp, "include = [");
  // rfind with position 0 is a prefix test. Only the prefix and the line number are fixed, which
  // leaves the rest of the syntax message free.
  EXPECT_EQ(syntax.rfind(prefix, 0), 0u) << syntax;
  EXPECT_NE(syntax.find("line 1"), std::string::npos) << syntax;
}

TEST(SourceConfig, GlobErrorsAndReadErrors) {
  TempDir tmp;
  const fs::path file = tmp.path() / "velmar.toml";
  EXPECT_EQ(load_error(tmp, "include = [\"[abc\"]"),
            "Invalid source glob in " + file.string() + ": error parsing glob '[abc': unclosed character class; "
                                                        "missing ']'");
  EXPECT_EQ(load_error(tmp, "exclude = [\"a**\"]"),
            "Invalid source glob in " + file.string() +
                ": error parsing glob 'a**': invalid use of **; must be one path component");
  // A lone 0xFF byte can't occur in UTF-8, and the failure is reported as a read error rather than
  // as a TOML error.
  EXPECT_EQ(load_error(tmp, "include = [\"\xFF\"]"),
            "Could not read " + file.string() + ": stream did not contain valid UTF-8");
  // The file has to go first, since a directory can't be created under a name that is taken. A
  // directory named velmar.toml must give an error, not the defaults of a missing file.
  fs::remove(file);
  fs::create_directory(file);
  auto directory = load_source_config(tmp.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().to_string().rfind("Could not read " + file.string() + ": ", 0), 0u);
  EXPECT_FALSE(try_load_source_config(tmp.path()));
}

TEST(SourceConfig, LibraryPaths) {
  TempDir tmp;
  const fs::path lib = tmp.mkdir("libs/one");
  tmp.mkdir("libs/two");
  tmp.write("libs/file.txt", "x");
  // Three of the four entries name libs/one: relative, absolute, and with "./" and a trailing
  // slash. They collapse into one, and the order of first appearance is kept, which leaves
  // libs/one and then libs/two.
  auto config = load_ok(tmp, "library_paths = [\"libs/one\", \"" + lib.string() + "\", \"libs/two\", \"./libs/one/\"]");
  ASSERT_EQ(config.library_paths.size(), 2u);
  EXPECT_EQ(config.library_paths[0], lib);
  EXPECT_EQ(config.library_paths[1], tmp.path() / "libs" / "two");

  const fs::path file = tmp.path() / "velmar.toml";
  // An existing regular file and a missing path give the same message, so a caller can't tell the
  // two apart from the text.
  EXPECT_EQ(load_error(tmp, "library_paths = [\"libs/file.txt\"]"),
            "Library path " + (tmp.path() / "libs/file.txt").string() + " in " + file.string() + " is not a directory");
  EXPECT_EQ(load_error(tmp, "library_paths = [\"missing\"]"),
            "Library path " + (tmp.path() / "missing").string() + " in " + file.string() + " is not a directory");
}

TEST(SourceConfig, AbsoluteSysandDirReplacesTheRoot) {
  TempDir tmp;
  // The test doesn't create this directory, so a sysand directory need not exist to load, unlike a
  // library path.
  auto config = load_ok(tmp, "sysand-dir = \"/opt/env\"");
  EXPECT_EQ(config.sysand_dir, fs::path("/opt/env"));
}

}  // namespace
}  // namespace velmar::workspace
