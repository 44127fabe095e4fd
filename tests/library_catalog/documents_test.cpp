/*
 * Pins down how three kinds of JSON document are read, checked and written: the project document,
 * the meta document and the list of standard libraries. Tables pair an input text with its
 * expected result, either a success mark or the full error text with line and column. Several
 * documents are also written back and read again, so reader and writer must agree on field names,
 * order and omissions. The last test does the same with the release archives when they are on
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/meta.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/library_catalog/stdlib_catalog.hpp"
#include "zip_fixture.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// Folds both outcomes into one string, so a table row can demand success with "<ok>" or one exact
// error text. A reader that accepts too much then fails the comparison like one with the wrong
// message.
std::string project_error(const std::string& text) {
  auto read = read_project_document(text);
  return read ? std::string("<ok>") : read.error().to_string();
}

// Columns start at 1, and an end-of-input error tells how many characters of its line were read:
// the empty text ends at column 0. The skipped byte-order mark adds nothing, so a second one is
// reported at column 1.
TEST(JsonReader, StrictSyntaxErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The column names the character at which reading had to stop. In {"x":01 the 0 is already a
  // complete number at column 6, so the 1 at column 7 is refused.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      // A manifest may start with one byte-order mark, which is skipped; it is
      // not white space, so a second one is refused.
      {"\xEF\xBB\xBF{\"name\":\"a\",\"version\":\"1\"}", "<ok>"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"name\":\"a\",\"version\":\"1\"}", "expected value at line 1 column 1"},
      {" \xEF\xBB\xBF{\"name\":\"a\",\"version\":\"1\"}", "expected value at line 1 column 2"},
      {"{\"name\":\"a\",\"version\":\"1\"} x", "trailing characters at line 1 column 28"},
      {"{\"name\":\"a\",\"version\":\"1\"}{}", "trailing characters at line 1 column 27"},
      {"{\"name\":\"a\",}", "trailing comma at line 1 column 13"},
      {"{\"name\" \"a\"}", "expected `:` at line 1 column 9"},
      {"{\"name\":\"a\" \"version\":\"1\"}", "expected `,` or `}` at line 1 column 13"},
      {"{name:1}", "key must be a string at line 1 column 2"},
      {"{\"name\":\"a", "EOF while parsing a string at line 1 column 10"},
      {"{\"name\":\"a\\q\"}", "invalid escape at line 1 column 12"},
      {"{\"name\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"name\":\"\xFF\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"name\":\"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"x\":01,\"name\":\"a\",\"version\":\"1\"}", "invalid number at line 1 column 7"},
      {"{\"x\":tru,\"name\":\"a\",\"version\":\"1\"}", "expected ident at line 1 column 9"},
      {"{\"x\":[1,],\"name\":\"a\",\"version\":\"1\"}", "trailing comma at line 1 column 9"},
      {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"x\":{\"a\":1", "EOF while parsing an object at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(project_error(c.text), c.error) << c.text;
}

// Recursion for each nesting level would use up the call stack at this depth, so the reader has to
// keep track of open arrays and objects in some other way.
TEST(JsonReader, SkipsDeepValuesWithoutRecursion) {
  // A key outside the record nesting a million levels deep is skipped.
  const std::size_t depth = 1'000'000;
  std::string deep = "{\"extra\":" + std::string(depth, '[') + "{\"k\":[true,null,-1.5e3,\"s\"]}" +
                     std::string(depth, ']') + ",\"name\":\"n\",\"version\":\"1\"}";
  auto project = read_project_document(deep);
  ASSERT_TRUE(project) << project.error().to_string();
  EXPECT_EQ(project->name, "n");
  // An unbalanced deep value is still an error, not a crash.
  std::string broken = "{\"extra\":" + std::string(depth, '[') + "}";
  // The text before the brackets is 9 characters long and the brackets take the next million, so
  // the brace that cannot start a value stands at depth + 10.
  EXPECT_EQ(project_error(broken), "expected value at line 1 column " + std::to_string(depth + 10));
}

TEST(JsonReader, UnicodeEscapesDecode) {
  auto project = read_project_document(R"({"name":"\u00fc\ud83d\ude00\n\/","version":"1"})");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->name, "\xC3\xBC\xF0\x9F\x98\x80\n/");
}

TEST(JsonReader, UnsignedIntegersAreRangeChecked) {
  struct Case {
    std::string text;
    std::string result;
  };
  // The limit itself passes and the next number fails. An integer out of range is an "invalid
  // value", while a fraction or a quoted 1 is an "invalid type".
  const std::vector<Case> cases = {
      {"0", "0"},
      {"4294967295", "4294967295"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 3"},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.text);
    auto value = reader.read_unsigned(4294967295u, "u32");
    EXPECT_EQ(value ? std::to_string(*value) : value.error().to_string(), c.result) << c.text;
  }
}

// A record may be an object or an array with its fields in order. The array needs name and version
// and may stop after them, while a tenth element is refused at its first character, column 39.
TEST(ProjectDocument, ReadingRules) {
  struct Case {
    std::string text;
    std::string error;  // "<ok>" when it reads
  };
  // A missing field is reported at the closing brace, a duplicate at the end of the second key,
  // before its value is read. A null counts as a first occurrence, as the description row shows.
  // Keys are case-sensitive. Lists may be left out but not given as null.
  const std::vector<Case> cases = {
      {R"({"name":"a","version":"1"})", "<ok>"},
      {R"({"version":"1"})", "missing field `name` at line 1 column 15"},
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"name":"a"})", "missing field `version` at line 1 column 12"},
      {R"({"name":"a","name":"a","version":"1"})", "duplicate field `name` at line 1 column 18"},
      {R"({"description":null,"description":"x","name":"a","version":"1"})",
       "duplicate field `description` at line 1 column 33"},
      {R"({"Name":"a","version":"1"})", "missing field `name` at line 1 column 26"},
      {R"({"name":"a","version":"1","maintainer":null})",
       "invalid type: null, expected a sequence at line 1 column 43"},
      {R"({"name":"a","version":"1","maintainer":["x",2]})",
       "invalid type: integer `2`, expected a string at line 1 column 45"},
      {R"({"name":1,"version":"1"})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"a","version":"1","usage":[{"versionConstraint":"1"}]})",
       "missing field `resource` at line 1 column 60"},
      {R"({"name":"a","version":"1","usage":["x"]})",
       "invalid type: string \"x\", expected struct ProjectUsage at line 1 column 38"},
      {R"(["a"])", "invalid length 1, expected struct Project with 9 elements at line 1 column 5"},
      {R"(["a","1",null,null,null,[],null,[],[],"extra"])", "trailing characters at line 1 column 39"},
      {R"("a")", "invalid type: string \"a\", expected struct Project at line 1 column 3"},
      {"{\"name\":\"a\",\"version\":\"1\"}\n\n", "<ok>"},
      {R"(["a","1"])", "<ok>"},
      {R"({"name":"a","version":"1","usage":[{"resource":"r"}]})", "<ok>"},
      {R"({"name":"a","version":"1","usage":null})", "invalid type: null, expected a sequence at line 1 column 38"},
      {R"({"name":"a","version":"1","usage":[{"resource":"r","resource":"s"}]})",
       "duplicate field `resource` at line 1 column 61"},
      {R"({"x":{"y":[1,[2,{"z":[]}]]},"name":"a","version":"1"})", "<ok>"},
      // An unknown key nesting arrays a thousand deep is skipped; one left
      // open is an error at the first byte that cannot continue it.
      {"{\"x\":" + std::string(1000, '[') + std::string(1000, ']') + ",\"name\":\"a\",\"version\":\"1\"}", "<ok>"},
      {"{\"x\":" + std::string(1000, '[') + std::string(999, ']') + ",\"name\":\"a\",\"version\":\"1\"}",
       "expected `,` or `]` at line 1 column 2012"},
  };
  // In the row with 999 closing brackets the outermost array stays open, so the comma at column
  // 2005 and the string "name" still continue it. The colon at column 2012 is the first character
  // that cannot.
  for (const auto& c : cases) EXPECT_EQ(project_error(c.text), c.error) << c.text;
}

TEST(ProjectDocument, ValuesAndOmissionsRoundTrip) {
  // An optional field given as null and an empty list are the same as absent ones: the text
  // written from this project holds name and version alone.
  auto minimal = read_project_document(R"({"name":"a","version":"1","description":null,"maintainer":[],)"
                                       R"("extra":{"nested":[1,{"deep":[]}]}})");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->description);
  EXPECT_TRUE(minimal->maintainer.empty());
  EXPECT_EQ(write_project_document(*minimal), "{\n  \"name\": \"a\",\n  \"version\": \"1\"\n}");

  // An empty description is a value and is written, while the null in fourth place is left out of
  // the text. Repeated maintainers are kept.
  auto full = read_project_document(R"(["n","1.0","",null,"p",["m1","m1"],"w",["t"],[["r"],["s","2"]]])");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->description, std::string());
  EXPECT_EQ(full->maintainer, (std::vector<std::string>{"m1", "m1"}));
  ASSERT_EQ(full->usage.size(), 2u);
  EXPECT_FALSE(full->usage[0].version_constraint);
  EXPECT_EQ(full->usage[1].version_constraint, "2");
  const std::string written = write_project_document(*full);
  EXPECT_EQ(written,
            "{\n"
            "  \"name\": \"n\",\n"
            "  \"version\": \"1.0\",\n"
            "  \"description\": \"\",\n"
            "  \"publisher\": \"p\",\n"
            "  \"maintainer\": [\n"
            "    \"m1\",\n"
            "    \"m1\"\n"
            "  ],\n"
            "  \"website\": \"w\",\n"
            "  \"topic\": [\n"
            "    \"t\"\n"
            "  ],\n"
            "  \"usage\": [\n"
            "    {\n"
            "      \"resource\": \"r\"\n"
            "    },\n"
            "    {\n"
            "      \"resource\": \"s\",\n"
            "      \"versionConstraint\": \"2\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(read_project_document(written).value(), *full);
}

TEST(ProjectDocument, StringEscapes) {
  Project project;
  // The length is given because the text ends in a NUL, at which a constructor taking a plain C
  // string would stop.
  project.name = std::string("q\"b\\s/\x7F\xC3\xBC\b\t\n\f\r\x01\x1F\0", 17);
  project.version = "1";
  EXPECT_EQ(write_project_document(project),
            "{\n  \"name\": \"q\\\"b\\\\s/\x7F\xC3\xBC\\b\\t\\n\\f\\r\\u0001\\u001f\\u0000\",\n  \"version\": \"1\"\n}");
  EXPECT_EQ(read_project_document(write_project_document(project)).value(), project);
}

TEST(ProjectDocument, PortablePathComponents) {
  struct Case {
    std::string name;
    std::string version;
    std::string error;  // empty when valid
  };
  const std::string name_error = "invalid KPAR archive: project metadata field 'name' must be a non-empty portable path component";
  const std::string version_error =
      "invalid KPAR archive: project metadata field 'version' must be a non-empty portable path component";
  // Device names are compared without case and extension, so "Con.txt" and "lpt9.x" fail, while
  // "COM10" and "CONSOLE" are other names and pass. A leading blank is allowed, a trailing one is
  // not. The literal with U+0085 is split because the b would otherwise be read as one more hex
  // digit.
  const std::vector<Case> cases = {
      {"", "1", name_error},
      {" \t\xE3\x80\x80", "1", name_error},  // blanks only, U+3000 included
      {"lib.", "1", name_error},
      {"lib ", "1", name_error},
      {".", "1", name_error},
      {"..", "1", name_error},
      {"a/b", "1", name_error},
      {"a:b", "1", name_error},
      {"a\tb", "1", name_error},
      {"a\xC2\x85" "b", "1", name_error},  // U+0085
      {"con", "1", name_error},
      {"Con.txt", "1", name_error},
      {"lpt9.x", "1", name_error},
      {"COM10", "1.0.0", ""},
      {"CONSOLE", "1.0.0", ""},
      {" lead", "1.0.0", ""},
      {"SysML Systems Library", "2.0.0", ""},
      {"bad/", "bad/", name_error},
      {"ok", "1.0.", version_error},
  };
  for (const auto& c : cases) {
    Project project;
    project.name = c.name;
    project.version = c.version;
    // The name is checked before the version: the row with "bad/" in both gets the name error.
    auto valid = validate_project_path_fields(project);
    EXPECT_EQ(valid ? std::string() : valid.error().to_string(), c.error) << c.name << " " << c.version;
  }
}

TEST(MetaDocument, ReadingAndWritingRules) {
  // Keys inside the index are data, so a repeated one is no error, unlike a repeated field name. A
  // checksum entry may be an object or an array of value and algorithm.
  auto meta = read_meta_document(
      R"({"index":{"b":"b.sysml","a":"x.sysml","a":"a.sysml"},"created":"t","metamodel":null,)"
      R"("includesDerived":null,"checksum":{"a.sysml":{"value":"AB","algorithm":"Sha256"},"b.sysml":["cd","SHA256"]}})");
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_EQ(meta->index.at("a"), "a.sysml");  // the later value wins
  EXPECT_FALSE(meta->metamodel);
  EXPECT_FALSE(meta->includes_derived);
  EXPECT_EQ(meta->checksum.at("b.sysml"), (ChecksumEntry{"cd", "SHA256"}));
  // The index comes out in key order although the input had b first, and digest and algorithm keep
  // the case they were read with.
  EXPECT_EQ(write_meta_document(*meta),
            "{\n"
            "  \"index\": {\n"
            "    \"a\": \"a.sysml\",\n"
            "    \"b\": \"b.sysml\"\n"
            "  },\n"
            "  \"created\": \"t\",\n"
            "  \"checksum\": {\n"
            "    \"a.sysml\": {\n"
            "      \"value\": \"AB\",\n"
            "      \"algorithm\": \"Sha256\"\n"
            "    },\n"
            "    \"b.sysml\": {\n"
            "      \"value\": \"cd\",\n"
            "      \"algorithm\": \"SHA256\"\n"
            "    }\n"
            "  }\n"
            "}");

  // An absent checksum reads as an empty map, which the writer leaves out, while an empty index is
  // still written.
  auto minimal = read_meta_document(R"({"index":{},"created":"t"})");
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->checksum.empty());
  EXPECT_EQ(write_meta_document(*minimal), "{\n  \"index\": {},\n  \"created\": \"t\"\n}");
  Meta flags = *minimal;
  // False has to be written, as it differs from a flag that is not set.
  flags.includes_derived = false;
  flags.includes_implied = true;
  flags.metamodel = "m";
  EXPECT_EQ(write_meta_document(flags),
            "{\n  \"index\": {},\n  \"created\": \"t\",\n  \"metamodel\": \"m\",\n  \"includesDerived\": false,\n"
            "  \"includesImplied\": true\n}");
  EXPECT_EQ(read_meta_document(write_meta_document(flags)).value(), flags);

  struct Case {
    std::string text;
    std::string error;
  };
  // A quoted "false" is not taken as a boolean. The array form has six fields, so a seventh
  // element is refused where it starts, at column 27.
  const std::vector<Case> cases = {
      {R"({"index":{},"index":{},"created":"t"})", "duplicate field `index` at line 1 column 19"},
      {R"({"index":{}})", "missing field `created` at line 1 column 12"},
      {R"({"index":{},"created":"t","includesDerived":"false"})",
       "invalid type: string \"false\", expected a boolean at line 1 column 51"},
      {R"({"index":null,"created":"t"})", "invalid type: null, expected a map at line 1 column 13"},
      {R"({"index":{"a":1},"created":"t"})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"([{},"t",null,null,null,{},1])", "trailing characters at line 1 column 27"},
  };
  for (const auto& c : cases) {
    auto read = read_meta_document(c.text);
    EXPECT_EQ(read ? std::string("<ok>") : read.error().to_string(), c.error) << c.text;
  }
  const std::uint8_t bytes[] = {0x0F, 0xA0};
  EXPECT_EQ(to_lower_hex(bytes), "0fa0");
  EXPECT_EQ(to_lower_hex({}), "");
}

TEST(StdlibCatalogList, Records) {
  // The first record has an unknown key, which is skipped; the second is an array in the order
  // archive, name, version, resources. White space after the list is accepted.
  auto list = read_stdlib_catalog_list(
      R"([{"archive":"a.kpar","name":"A","resources":["r"],"version":"1","description":"x"},)"
      R"(["b.kpar","B","2",[]]])"
      "\n\n");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (StandardLibraryProjectConfig{"a.kpar", "A", "1", {"r"}}));
  EXPECT_EQ((*list)[1], (StandardLibraryProjectConfig{"b.kpar", "B", "2", {}}));
  EXPECT_EQ(read_stdlib_catalog_list(write_stdlib_catalog_list(*list)).value(), *list);
  EXPECT_TRUE(read_stdlib_catalog_list("[]").value().empty());

  struct Case {
    std::string text;
    std::string error;
  };
  // Here resources is required, unlike the lists of a project. An object in place of the list is
  // refused before its brace is read, hence column 0.
  const std::vector<Case> cases = {
      {R"([{"archive":"a","name":"A","version":"1"}])", "missing field `resources` at line 1 column 41"},
      {R"([{"archive":"a","resources":[]}])", "missing field `name` at line 1 column 31"},
      {R"([["a","A","1"]])", "invalid length 3, expected struct StandardLibraryProjectConfig with 4 elements at line 1 column 14"},
      {R"([] [])", "trailing characters at line 1 column 4"},
      {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([{"archive":null,"name":"A","version":"1","resources":[]}])",
       "invalid type: null, expected a string at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto read = read_stdlib_catalog_list(c.text);
    EXPECT_EQ(read ? std::string("<ok>") : read.error().to_string(), c.error) << c.text;
  }
}

TEST(ProjectDocument, EveryReleaseProjectDocumentRoundTrips) {
  const fs::path dir = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no release folder beside the checkout";
  int documents = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    auto entries = read_archive_entries(testing::read_bytes(entry.path()));
    ASSERT_TRUE(entries) << entries.error();
    auto project = read_project_document(entries->at(".project.json"));
    ASSERT_TRUE(project) << entry.path() << ": " << project.error().to_string();
    EXPECT_TRUE(validate_project_path_fields(*project)) << project->name;
    EXPECT_FALSE(project->usage.empty());
    auto again = read_project_document(write_project_document(*project));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *project);
    auto meta = read_meta_document(entries->at(".meta.json"));
    ASSERT_TRUE(meta) << meta.error().to_string();
    EXPECT_EQ(read_meta_document(write_meta_document(*meta)).value(), *meta);
    ++documents;
  }
  // A fixed count keeps the test from passing on an empty folder, where the loop body would not
  // run.
  EXPECT_EQ(documents, 10);
}

}  // namespace
}  // namespace velmar::library_catalog
