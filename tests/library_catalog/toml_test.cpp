/*
 * Checks a schema-driven TOML reader and the install metadata records read and written in the same
 * format. The first tests use a small schema of their own to fix how values are matched to fields,
 * which error wins when several apply, and where it is said to be. The later ones cover two
 * metadata kinds that share most keys, going from text to record and back, then from files on
 * disk. Expected error texts are compared whole, so a change in wording, key path, line or column
 * fails a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/library_catalog/install_metadata.hpp"
#include "velmar/library_catalog/toml_record.hpp"

namespace velmar::library_catalog {
namespace {

// A record with a nested list, in the shape of a lock file: the procedure
// itself, apart from any one file kind.
constexpr std::array<TomlFieldSchema, 4> entry_fields = {{
    {"name", TomlFieldKind::Text, TomlPresence::Required},
    {"version", TomlFieldKind::Text, TomlPresence::Required},
    {"identifiers", TomlFieldKind::TextList, TomlPresence::Defaulted},
    {"usages", TomlFieldKind::TextList, TomlPresence::Defaulted},
}};
// The name given here is not a key in the file; it appears in messages such as "expected struct
// LockedProject with 4 elements".
constexpr TomlRecordSchema entry_schema{"LockedProject", entry_fields};
// The order is part of the contract: a record keeps its values by position, so `text(0)` is
// lock_version, `records(1)` the projects and `fields[2]` the frozen flag. Inserting a field
// shifts those numbers in the tests. The nested schema is held by pointer and so has to be defined
// first.
constexpr std::array<TomlFieldSchema, 3> lock_fields = {{
    {"lock_version", TomlFieldKind::Text, TomlPresence::Required},
    {"project", TomlFieldKind::RecordList, TomlPresence::Defaulted, &entry_schema},
    {"frozen", TomlFieldKind::Boolean, TomlPresence::Optional},
}};
constexpr TomlRecordSchema lock_schema{"Lock", lock_fields};

// "ok" or the error's display.
std::string lock_outcome(const std::string& text) {
  auto record = read_toml_record(text, lock_schema);
  return record ? std::string("ok") : record.error().display();
}

TEST(TomlRecord, ProcedureRules) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"lock_version = \"0.6\"", "ok"},
      {"", "missing field `lock_version` at line 1, column 1"},
      {"lock_version = 0.6", "invalid type: floating point `0.6`, expected a string for key `lock_version` at line 1, column 16: lock_version = 0.6"},
      {"Lock_version = \"1\"", "missing field `lock_version` at line 1, column 1: Lock_version = \"1\""},
      // Unknown keys of any kind, at the root and inside entries.
      {"lock_version = \"1\"\nwhen = 1979-05-27T07:32:00Z\n[extra]\nx = [[1]]\n[[project]]\nname = \"n\"\nversion = \"1\"\n"
       "other = { a = 1 }\n",
       "ok"},
      // Keys are read in byte order: `frozen` before `lock_version`, wherever written.
      {"lock_version = 1\nfrozen = \"no\"", "invalid type: string \"no\", expected a boolean for key `frozen` at line 2, column 10: frozen = \"no\""},
      // A type error comes before a missing field.
      {"frozen = 1", "invalid type: integer `1`, expected a boolean for key `frozen` at line 1, column 10: frozen = 1"},
      {"lock_version = \"1\"\n[project]\nname = \"n\"", "invalid type: table, expected a sequence for key `project` at line 2, column 1: [project]"},
      {"lock_version = \"1\"\nproject = \"n\"", "invalid type: string \"n\", expected a sequence for key `project` at line 2, column 11: project = \"n\""},
      {"lock_version = \"1\"\n[[project]]\nname = 1\n", "invalid type: integer `1`, expected a string for key `project.name` at line 3, column 8: name = 1"},
      {"lock_version = \"1\"\n[[project]]\nversion = 2\n", "invalid type: integer `2`, expected a string for key `project.version` at line 3, column 11: version = 2"},
      {"lock_version = \"1\"\n[[project]]\nname = \"n\"\nidentifiers = [\"a\", 3]\n",
       "invalid type: integer `3`, expected a string for key `project.identifiers` at line 4, column 21: identifiers = [\"a\", 3]"},
      {"lock_version = \"1\"\n[[project]]\nusages = []\n", "missing field `name` for key `project` at line 2, column 1: [[project]]"},
      {"lock_version = \"1\"\nproject = [[\"n\", \"1.0.0\"]]", "ok"},
      {"lock_version = \"1\"\nproject = [[\"n\"]]", "invalid length 1, expected struct LockedProject with 4 elements for key `project` at line 2, column 12: project = [[\"n\"]]"},
      {"lock_version = \"1\"\nproject = [1979-05-27]", "missing field `name` for key `project` at line 2, column 12: project = [1979-05-27]"},
      {"lock_version = \"1\"\nproject = [true]", "invalid type: boolean `true`, expected struct LockedProject for key `project` at line 2, column 12: project = [true]"},
      // The reader refuses numbers it cannot hold, even in skipped values.
      {"lock_version = \"1\"\nbig = 99999999999999999999", "*"},
      {"lock_version = \"1\"\nlock_version = \"2\"", "*"},
  };
  for (const auto& c : cases) {
    const std::string outcome = lock_outcome(c.text);
    // A star stands for any error at all. It is used where the text is refused but the exact
    // message is not pinned down.
    if (c.outcome == "*") {
      EXPECT_NE(outcome, "ok") << c.text;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.text;
    }
  }
}

TEST(TomlRecord, ValuesAndDefaults) {
  // The second entry gives version before name and leaves out both lists, so it shows that values
  // land by schema position and that defaults are filled in per entry.
  auto record = read_toml_record(
      "lock_version = \"0.6\"\n[[project]]\nname = \"a\"\nversion = \"1\"\nidentifiers = [\"x\", \"x\"]\n"
      "[[project]]\nversion = \"2\"\nname = \"b\"\n",
      lock_schema);
  ASSERT_TRUE(record) << record.error().display();
  EXPECT_EQ(*record->text(0), "0.6");
  // An absent optional field stays an empty variant, unlike an absent defaulted list, which reads
  // as an empty list. Callers can thus tell "not given" only for the optional kind.
  EXPECT_EQ(std::get_if<std::monostate>(&record->fields[2]) != nullptr, true);  // optional, absent
  const auto& projects = *record->records(1);
  ASSERT_EQ(projects.size(), 2u);
  // Repeated strings are kept, in order; the reader does not treat a list as a set.
  EXPECT_EQ(*projects[0].texts(2), (std::vector<std::string>{"x", "x"}));
  EXPECT_TRUE(projects[1].texts(3)->empty());
  EXPECT_EQ(*projects[1].text(0), "b");

  auto without = read_toml_record("lock_version = \"1\"", lock_schema);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->records(1)->empty());

  auto failed = read_toml_record("lock_version = 5", lock_schema);
  ASSERT_FALSE(failed);
  // Besides its display text, the error keeps the key path, the span and the document as separate
  // values, so a caller can place the error without taking the message apart.
  EXPECT_EQ(failed.error().key_path, (std::vector<std::string>{"lock_version"}));
  ASSERT_TRUE(failed.error().span);
  EXPECT_EQ(failed.error().span->begin, (TomlPosition{1, 16}));
  ASSERT_TRUE(failed.error().document);
  EXPECT_EQ(*failed.error().document, "lock_version = 5");
}

constexpr std::string_view required_keys =
    "installed_version = \"2026-04\"\ninstall_path = \"/x\"\ninstalled_at = \"0\"\nrepo = \"r\"\ncontent_path = \"c\"\n";

TEST(InstallMetadata, StandardLibraryReading) {
  auto minimal = parse_stdlib_metadata(required_keys);
  ASSERT_TRUE(minimal) << minimal.error().display();
  EXPECT_EQ(minimal->installed_version, "2026-04");
  // An absent format reads as an empty string, and further down `format = ""` gives an equal
  // record, so the two forms cannot be told apart once read.
  EXPECT_EQ(minimal->format, "");
  EXPECT_TRUE(minimal->library_roots.empty());
  EXPECT_FALSE(minimal->project_name);
  // A record from before file digests were kept has none, not an empty set.
  EXPECT_FALSE(minimal->file_digests);

  StandardLibraryMetadata full = *minimal;
  full.format = "kpar";
  // Quotes, a repeated root and, in the project name, a backslash followed by the letter n test
  // the writer's escaping. Written without escaping, that backslash pair would come back as a line
  // feed.
  full.library_roots = {"/a \"q\"", "/a \"q\""};
  full.project_name = "P\\n";
  // The paths serve as keys, and slashes, blanks, quotes, equals signs and brackets are not
  // allowed in a bare TOML key, so the writer has to quote them.
  full.file_digests = std::map<std::string, std::string>{
      {"L/a.sysml", "blake3:00"}, {"L/sub dir/\"q\" = [x].kerml", "blake3:01"}, {"_kpar_archives/L.kpar", "blake3:02"}};
  EXPECT_EQ(parse_stdlib_metadata(write_stdlib_metadata(full)).value(), full);
  StandardLibraryMetadata none_recorded = full;
  // An empty set of digests must survive the round trip as an empty set. Were the writer to leave
  // it out, it would read back as a record without digests.
  none_recorded.file_digests = std::map<std::string, std::string>();
  EXPECT_EQ(parse_stdlib_metadata(write_stdlib_metadata(none_recorded)).value(), none_recorded);
  // The digests come last, so an older reader skips them with the table.
  const std::string written = write_stdlib_metadata(full);
  EXPECT_GT(written.find("\n[file_digests]\n\"L/a.sysml\" = \"blake3:00\"\n"), written.find("project_name"));
  EXPECT_EQ(parse_stdlib_metadata(write_stdlib_metadata(*minimal)).value(), *minimal);
  EXPECT_EQ(parse_stdlib_metadata(std::string(required_keys) + "format = \"\"\n").value(), *minimal);

  struct Case {
    std::string text;
    std::string outcome;
  };
  // Key names are matched by exact case, so `Repo` leaves repo missing, and keys placed under
  // `[metadata]` do not count as root keys. A wrong type is reported before a missing field:
  // `installed_at = 17` alone lacks the other required keys, yet the message is about the integer.
  // When several are missing, one is named: without installed_version and repo it is
  // installed_version.
  const std::vector<Case> cases = {
      {"", "missing field `installed_version` at line 1, column 1"},
      {"install_path = \"/x\"\ninstalled_at = \"0\"\ncontent_path = \"c\"", "missing field `installed_version` at line 1, column 1: install_path = \"/x\""},
      {std::string(required_keys) + "installed_at = 1700000000", "*"},  // defined twice: a syntax error
      {"installed_at = 1979-05-27T07:32:00Z", "invalid type: date-time `1979-05-27T07:32:00Z`, expected a string for key `installed_at` at line 1, column 16: installed_at = 1979-05-27T07:32:00Z"},
      {"installed_at = 17", "invalid type: integer `17`, expected a string for key `installed_at` at line 1, column 16: installed_at = 17"},
      {std::string(required_keys) + "library_roots = \"/a\"", "invalid type: string \"/a\", expected a sequence for key `library_roots` at line 6, column 17: library_roots = \"/a\""},
      {std::string(required_keys) + "library_roots = [\"/a\", 1]", "invalid type: integer `1`, expected a string for key `library_roots` at line 6, column 24: library_roots = [\"/a\", 1]"},
      {std::string(required_keys) + "file_digests = [\"a\"]", "invalid type: array, expected a map for key `file_digests` at line 6, column 16: file_digests = [\"a\"]"},
      {std::string(required_keys) + "[file_digests]\n\"a\" = 1", "invalid type: integer `1`, expected a string for key `file_digests.a` at line 7, column 7: \"a\" = 1"},
      // Keys in byte order: `format` is reported before `repo`.
      {"repo = 1\nformat = 2", "invalid type: integer `2`, expected a string for key `format` at line 2, column 10: format = 2"},
      {"Repo = \"r\"\ninstalled_version = \"v\"\ninstall_path = \"p\"\ninstalled_at = \"0\"\ncontent_path = \"c\"", "missing field `repo` at line 1, column 1: Repo = \"r\""},
      {"[metadata]\n" + std::string(required_keys), "missing field `installed_version` at line 1, column 1: [metadata]"},
      {std::string(required_keys) + "extra = { a = [1, 2] }\n[more]\nx = 1\n", "ok"},
  };
  for (const auto& c : cases) {
    auto read = parse_stdlib_metadata(c.text);
    const std::string outcome = read ? std::string("ok") : read.error().display();
    if (c.outcome == "*") {
      EXPECT_NE(outcome, "ok") << c.text;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.text;
    }
  }
}

TEST(InstallMetadata, KparLibraryReadingSkipsLibraryRoots) {
  // This kind has no library_roots field, so a value of any shape under that key is skipped: a
  // number, an inline table or a table of its own. The roots come last in the text, since
  // project_name after the `[library_roots]` header would belong to that table.
  for (const std::string roots : {"library_roots = 5", "library_roots = { a = 1 }", "[library_roots]\nx = 1"}) {
    auto read = parse_kpar_library_metadata(std::string(required_keys) + "project_name = \"P\"\n" + roots);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->project_name, "P");
  }
  // Filled by position: version, install path, time, repo, content path, format, and no project
  // name. The absent name is left out of the written text instead of appearing as an empty string.
  KparLibraryMetadata metadata{"v", "p", "0", "r", "c", "kpar", std::nullopt};
  EXPECT_EQ(write_kpar_library_metadata(metadata),
            "installed_version = \"v\"\ninstall_path = \"p\"\ninstalled_at = \"0\"\nrepo = \"r\"\ncontent_path = \"c\"\n"
            "format = \"kpar\"\n");
  EXPECT_EQ(parse_kpar_library_metadata(write_kpar_library_metadata(metadata)).value(), metadata);
}

TEST(InstallMetadata, FieldPositions) {
  // Positions start at zero, and an unknown key gives the number of fields: 9 here, 7 for the
  // other kind. That kind has no library_roots, which moves project_name from 7 to 6 and makes
  // both library_roots and file_digests unknown, hence 7 for each.
  EXPECT_EQ(stdlib_metadata_field_for_key("installed_version"), 0u);
  EXPECT_EQ(stdlib_metadata_field_for_key("library_roots"), 6u);
  EXPECT_EQ(stdlib_metadata_field_for_key("project_name"), 7u);
  EXPECT_EQ(stdlib_metadata_field_for_key("file_digests"), 8u);
  EXPECT_EQ(stdlib_metadata_field_for_key("Repo"), 9u);
  EXPECT_EQ(kpar_metadata_field_for_key("project_name"), 6u);
  EXPECT_EQ(kpar_metadata_field_for_key("library_roots"), 7u);
  EXPECT_EQ(kpar_metadata_field_for_key("file_digests"), 7u);
}

TEST(InstallMetadata, Loading) {
  testing::TempDir tmp;
  auto absent = load_stdlib_metadata(tmp.path() / "metadata.toml");
  // Two layers are checked: the outer one says that loading did not fail, the inner one that there
  // is no record. A missing file is thus an ordinary answer, and so is a folder in its place.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  tmp.mkdir("dir.toml");
  EXPECT_FALSE(load_stdlib_metadata(tmp.path() / "dir.toml").value());

  const auto good = tmp.write("good.toml", std::string(required_keys));
  EXPECT_EQ(load_kpar_library_metadata(good).value()->repo, "r");
  const auto bad = tmp.write("bad.toml", "repo = 1");
  auto failed = load_stdlib_metadata(bad);
  ASSERT_FALSE(failed);
  // A parse error is wrapped with the file's path and keeps the inner message unchanged. `repo = `
  // takes seven characters, which puts the value at column 8.
  EXPECT_EQ(failed.error(), "Failed to parse " + bad.string() +
                                ": invalid type: integer `1`, expected a string for key `repo` at line 1, column 8: repo = 1");
  // The byte FF can never occur in UTF-8. The failure is worded as a read error, not a parse
  // error, and gives no line or column.
  const auto binary = tmp.write("binary.toml", "repo = \"\xFF\"");
  EXPECT_EQ(load_stdlib_metadata(binary).error(),
            "Failed to read " + binary.string() + ": stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace velmar::library_catalog
