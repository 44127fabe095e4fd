/*
 * Checks how a project's declared usages are matched to library bindings, how admission narrows
 * the library roots, and how Sysand lock and environment files become bindings. Small builders
 * produce manifest JSON and lock or environment TOML, which is written into temporary folders and
 * read back by the library calls under test. Results are mostly compared as exact JSON or exact
 * error text, so a change of wording or key order there fails these tests. The admission tests
 * share one fixture whose resolution they edit between calls, so the order of steps inside a test
 * matters. The last test runs against the release's library folders and needs the embedded
 * archives.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "catalog_test_support.hpp"
#include "velmar/library_catalog/dependency_admission.hpp"
#include "velmar/library_catalog/sysand.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Strings = std::vector<std::string>;

// Every path below `root` with its content (files) or "/" (directories).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Two snapshots compare equal when names, kinds, link targets and file bytes agree, which lets a
  // test show that a call wrote nothing. An iteration error ends the walk and returns what was
  // gathered so far.
  std::map<std::string, std::string> out;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = fs::relative(it->path(), root).string();
    // The link test has to come first: is_directory follows links, so a link to a folder would
    // otherwise be recorded as a plain "/".
    if (it->is_symlink()) {
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[name] = "/";
    } else {
      // Binary mode keeps the bytes as they are on disk, with no newline translation on platforms
      // that do it.
      std::ifstream in(it->path(), std::ios::binary);
      out[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

// Constraints pair with usages by index, and a short list or a nullopt leaves the key out. Usages
// {"urn:kpar", "urn:std:a"} with constraints {"^1.1", nullopt} give a versionConstraint on the
// first entry and a bare resource on the second. The strings go in unescaped, so quotes or
// backslashes in them would change or break the JSON.
std::string manifest(const std::string& name, const std::string& version, const Strings& usages,
                     const std::vector<std::optional<std::string>>& constraints = {}) {
  std::string text = "{\"name\": \"" + name + "\", \"version\": \"" + version + "\", \"usage\": [";
  for (std::size_t i = 0; i < usages.size(); ++i) {
    if (i > 0) text += ", ";
    text += "{\"resource\": \"" + usages[i] + "\"";
    if (i < constraints.size() && constraints[i]) text += ", \"versionConstraint\": \"" + *constraints[i] + "\"";
    text += "}";
  }
  return text + "]}";
}

// The project name is fixed to "Lib", which is why the satisfied results below expect
// "project_name":"Lib". The default root is for cases whose expected text shows no package root.
LibraryBinding binding(std::string resource, std::string version, std::string root = "/libs/x",
                       LibraryBindingKind kind = LibraryBindingKind::Project) {
  return LibraryBinding{std::move(resource), "Lib", std::move(version), {fs::path(root)}, kind};
}

// A failed serialization becomes ordinary text, so an EXPECT_EQ reports the reason instead of
// dereferencing an error result.
std::string serialized(const DependencyState& state) {
  auto text = serialize_dependency_state(state);
  return text ? *text : "error: " + text.error();
}

// ---- matching one usage ----

TEST(DependencyAdmission, MatchingOneUsage) {
  // Absent bindings are passed on as a null pointer, meaning that nobody provides the resource. An
  // empty vector would be a different input and is not used here.
  struct Case {
    std::optional<std::string> constraint;
    std::optional<std::vector<LibraryBinding>> bindings;
    std::string expected;
  };
  // The two versions have different roots, so the expected package_roots also prove which binding
  // was picked.
  const std::vector<LibraryBinding> one_and_two = {binding("urn:x", "1.0.0", "/l/1"),
                                                   binding("urn:x", "2.0.0", "/l/2")};
  // With no constraint the highest version wins, here 2.0.0. Constraints are trimmed for matching,
  // including the no-break space, but echoed as written: " 1.0.0 " selects 1.0.0 and keeps its
  // blanks in the output. A version that does not parse cannot match but is still reported, and
  // available_versions comes out sorted, so "not-semver", "1.0.0" turns into "1.0.0",
  // "not-semver". Repeats collapse there, as "v1" twice shows, whereas matching_versions keeps
  // both copies of 2.0.0 because the repetition is what makes the match ambiguous.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, R"({"status":"unresolved","resource":"urn:x","version_constraint":null})"},
      // Nobody provides it: unresolved even with a constraint that does not parse.
      {std::string("abc"), std::nullopt, R"({"status":"unresolved","resource":"urn:x","version_constraint":"abc"})"},
      {std::nullopt, one_and_two,
       R"({"status":"satisfied","resource":"urn:x","version_constraint":null,"project_name":"Lib","selected_version":"2.0.0","package_roots":["/l/2"],"kind":"project"})"},
      {std::string(" 1.0.0 "), one_and_two,
       R"({"status":"satisfied","resource":"urn:x","version_constraint":" 1.0.0 ","project_name":"Lib","selected_version":"1.0.0","package_roots":["/l/1"],"kind":"project"})"},
      {std::string("\u00a01.0"), one_and_two,
       "{\"status\":\"satisfied\",\"resource\":\"urn:x\",\"version_constraint\":\"\u00a01.0\",\"project_name\":"
       "\"Lib\",\"selected_version\":\"1.0.0\",\"package_roots\":[\"/l/1\"],\"kind\":\"project\"}"},
      {std::string(" abc "), one_and_two,
       R"({"status":"invalid-version-constraint","resource":"urn:x","version_constraint":" abc ","reason":"invalid version requirement \"abc\": invalid major number 'abc'"})"},
      {std::nullopt, std::vector<LibraryBinding>{binding("urn:x", "2.0.0"), binding("urn:x", "2.0.0")},
       R"({"status":"ambiguous","resource":"urn:x","version_constraint":null,"matching_versions":["2.0.0","2.0.0"]})"},
      {std::string(">=2"), std::vector<LibraryBinding>{binding("urn:x", "not-semver"), binding("urn:x", "1.0.0")},
       R"({"status":"version-mismatch","resource":"urn:x","version_constraint":">=2","available_versions":["1.0.0","not-semver"]})"},
      {std::nullopt, std::vector<LibraryBinding>{binding("urn:x", "v1"), binding("urn:x", "v1")},
       R"({"status":"version-mismatch","resource":"urn:x","version_constraint":"valid semantic version","available_versions":["v1"]})"},
      // Versions equal by precedence but not by build metadata: the higher build wins.
      {std::nullopt, std::vector<LibraryBinding>{binding("urn:x", "1.0.0+1", "/a"), binding("urn:x", "1.0.0+2", "/b")},
       R"({"status":"satisfied","resource":"urn:x","version_constraint":null,"project_name":"Lib","selected_version":"1.0.0+2","package_roots":["/b"],"kind":"project"})"},
  };
  // The pointer refers to the vector inside the case, which outlives the call.
  for (const Case& c : cases) {
    const ProjectUsage usage{"urn:x", c.constraint};
    EXPECT_EQ(serialized(match_dependency(usage, c.bindings ? &*c.bindings : nullptr)), c.expected);
  }

  // With the standard library disabled and no bindings, the outcome names the availability rather
  // than reporting the usage as unresolved.
  const ProjectUsage standard{"urn:std", std::nullopt};
  EXPECT_EQ(
      serialized(match_standard_library_dependency(standard, nullptr, StandardLibraryAvailability::Disabled)),
      R"({"status":"standard-library-unavailable","resource":"urn:std","version_constraint":null,"availability":"disabled"})");
  // The same null bindings with the library available count as a version mismatch with an empty
  // list. "valid semantic version" fills in for the constraint the usage does not have.
  EXPECT_EQ(
      serialized(match_standard_library_dependency(standard, nullptr, StandardLibraryAvailability::Available)),
      R"({"status":"standard-library-version-mismatch","resource":"urn:std","version_constraint":"valid semantic version","configured_versions":[]})");
  const std::vector<LibraryBinding> catalogue = {
      binding("urn:std", "2.0.0", "/s", LibraryBindingKind::StandardLibraryConstraint)};
  EXPECT_EQ(
      serialized(match_standard_library_dependency(ProjectUsage{"urn:std", "2.0.0"}, &catalogue,
                                                   StandardLibraryAvailability::Available)),
      R"({"status":"satisfied","resource":"urn:std","version_constraint":"2.0.0","project_name":"Lib","selected_version":"2.0.0","package_roots":["/s"],"kind":"standard-library-constraint"})");
  // A standard-library mismatch has its own status and lists configured_versions, where an
  // ordinary library reports version-mismatch with available_versions.
  EXPECT_EQ(
      serialized(match_standard_library_dependency(ProjectUsage{"urn:std", "1.0.0"}, &catalogue,
                                                   StandardLibraryAvailability::Available)),
      R"({"status":"standard-library-version-mismatch","resource":"urn:std","version_constraint":"1.0.0","configured_versions":["2.0.0"]})");

  // In this test the satisfied form is the one that carries package_roots, so a satisfied state is
  // taken and its root replaced to bring the bad path before the serializer.
  DependencyState bad_path = match_dependency(ProjectUsage{"urn:x", std::nullopt}, &catalogue);
  // The byte 0xff cannot occur in UTF-8. The whole state is refused, with no replacement character
  // put into the JSON.
  bad_path.package_roots = {fs::path(std::string("/l/\xff"))};
  auto refused = serialize_dependency_state(bad_path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
  // A list serializes to one JSON array in input order. The constraint "x" is echoed without being
  // judged, since there is no binding to test it against.
  const std::vector<DependencyState> two = {match_dependency(ProjectUsage{"a", std::nullopt}, nullptr),
                                            match_dependency(ProjectUsage{"b", "x"}, nullptr)};
  EXPECT_EQ(
      *serialize_dependency_states(two),
      R"([{"status":"unresolved","resource":"a","version_constraint":null},{"status":"unresolved","resource":"b","version_constraint":"x"}])");
}

// ---- admission ----

// A resolution with one standard-library root per catalogue project of
// the fixture and one configured library path.
class Admission : public ::testing::Test {
 protected:
  // The order of resolution_.roots (configured, A, B, K) is what the tests compare with when
  // nothing is filtered. configured_ has no binding, so no usage can select it, and it disappears
  // as soon as a manifest is present.
  void SetUp() override {
    standard_a_ = tmp_.mkdir("std/A");
    standard_b_ = tmp_.mkdir("std/B");
    configured_ = tmp_.mkdir("configured");
    kpar_ = tmp_.mkdir("kpar/K");
    // Name, version and resource are repeated in the bindings below; change them in both places.
    resolution_.catalog.projects = {StandardLibraryProjectConfig{"A.kpar", "A", "1.0.0", {"urn:std:a"}},
                                    StandardLibraryProjectConfig{"B.kpar", "B", "2.0.0", {"urn:std:b"}}};
    resolution_.standard_library.roots = {standard_a_, standard_b_};
    resolution_.standard_library.availability = StandardLibraryAvailability::Available;
    resolution_.roots = {configured_, standard_a_, standard_b_, kpar_};
    resolution_.bindings = {
        LibraryBinding{"urn:std:a", "A", "1.0.0", {standard_a_}, LibraryBindingKind::StandardLibraryConstraint},
        LibraryBinding{"urn:std:b", "B", "2.0.0", {standard_b_}, LibraryBindingKind::StandardLibraryConstraint},
        LibraryBinding{"urn:kpar", "K", "1.1.0", {kpar_}, LibraryBindingKind::Project},
    };
    // The folder starts without a manifest. Tests that need one go through admit.
    project_ = tmp_.mkdir("project");
  }

  // Each call replaces the manifest of the same project folder, so one test can try several in
  // turn. resolution_ is used as it stands at that moment, including edits the test has made.
  Result<ProjectDependencyAdmission, std::string> admit(const std::string& manifest_text) {
    tmp_.write("project/.project.json", manifest_text);
    return admit_project_dependencies(project_, resolution_);
  }

  TempDir tmp_;
  fs::path standard_a_, standard_b_, configured_, kpar_, project_;
  LibraryRootResolution resolution_;
};

TEST_F(Admission, WithoutAManifestNothingIsFiltered) {
  // All four roots come back, even configured_, which no binding describes. A missing manifest is
  // a successful result with manifest_found false, not an error.
  auto admitted = admit_project_dependencies(project_, resolution_);
  ASSERT_TRUE(admitted);
  EXPECT_FALSE(admitted->manifest_found);
  EXPECT_TRUE(admitted->dependency_states.empty());
  EXPECT_EQ(admitted->library_roots, resolution_.roots);
  EXPECT_EQ(admitted->standard_library_roots, resolution_.standard_library.roots);
  // A directory named .project.json is no manifest either.
  tmp_.mkdir("project/.project.json");
  // The entry now exists but is a folder, and it must be treated as absent instead of failing as
  // an unreadable file.
  auto directory = admit_project_dependencies(project_, resolution_);
  ASSERT_TRUE(directory);
  EXPECT_FALSE(directory->manifest_found);
}

TEST_F(Admission, ManifestNarrowsTheRoots) {
  // An empty usage list is not the same as no manifest: configured_ and kpar_ drop out, while the
  // standard-library roots stay although no usage names them.
  auto none = admit(manifest("P", "1.0.0", {}));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->manifest_found);
  EXPECT_EQ(none->library_roots, (std::vector<fs::path>{standard_a_, standard_b_}));

  // "^1.1" accepts the 1.1.0 of urn:kpar, so its root joins the two standard ones.
  auto with_kpar = admit(manifest("P", "1.0.0", {"urn:kpar", "urn:std:a"}, {std::string("^1.1"), std::nullopt}));
  ASSERT_TRUE(with_kpar) << with_kpar.error();
  EXPECT_EQ(with_kpar->library_roots, (std::vector<fs::path>{standard_a_, standard_b_, kpar_}));
  // urn:std:a is satisfied too, yet its root is not listed here; standard-library roots appear
  // among the candidates, after the selected package.
  EXPECT_EQ(with_kpar->selected_package_roots, (std::vector<fs::path>{kpar_}));
  EXPECT_EQ(with_kpar->candidate_package_roots, (std::vector<fs::path>{kpar_, standard_a_, standard_b_}));
  ASSERT_EQ(with_kpar->dependency_states.size(), 2u);
  // States follow the order of the usages, so index 1 is urn:std:a.
  EXPECT_EQ(with_kpar->dependency_states[1].kind, LibraryBindingKind::StandardLibraryConstraint);

  // A standard-library root written differently from its canonical form
  // keeps its written form.
  resolution_.roots[1] = tmp_.path() / "std/./A";
  // Path equality compares the written elements, so "std/./A" and "std/A" differ. The expected
  // value therefore shows both that the root was recognised as the same folder and that its
  // spelling survived.
  auto written = admit(manifest("P", "1.0.0", {}));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->library_roots, (std::vector<fs::path>{tmp_.path() / "std/./A", standard_b_}));
}

TEST_F(Admission, FailuresAndTheirTexts) {
  // The temporary folder's path is not known in advance, so it is spliced into the expected
  // messages.
  const std::string manifest_path = (project_ / ".project.json").string();
  struct Case {
    std::string manifest;
    std::string error;
  };
  // In the second case three usages are declared but two are reported: urn:kpar at 1.1.0 is
  // satisfied and left out, and the failures keep their manifest order. In the third, the text is
  // 13 characters long, so column 13 is the closing brace, where the missing field becomes
  // certain.
  const std::vector<Case> cases = {
      {manifest("P", "1.0.0", {"urn:x"}),
       "Project dependencies from " + manifest_path +
           R"( were not satisfied: [{"status":"unresolved","resource":"urn:x","version_constraint":null}]. Velmar does not fetch dependency resources implicitly.)"},
      {manifest("P", "1.0.0", {"urn:std:a", "urn:kpar", "urn:std:b"},
                {std::string("2.0.0"), std::string("1.1.0"), std::string("abc")}),
       "Project dependencies from " + manifest_path +
           R"( were not satisfied: [{"status":"standard-library-version-mismatch","resource":"urn:std:a","version_constraint":"2.0.0","configured_versions":["1.0.0"]},{"status":"invalid-version-constraint","resource":"urn:std:b","version_constraint":"abc","reason":"invalid version requirement \"abc\": invalid major number 'abc'"}]. Velmar does not fetch dependency resources implicitly.)"},
      {"{\"name\": \"P\"}",
       "Invalid project manifest " + manifest_path + ": missing field `version` at line 1 column 13"},
  };
  for (const Case& c : cases) {
    auto refused = admit(c.manifest);
    ASSERT_FALSE(refused) << c.manifest;
    EXPECT_EQ(refused.error(), c.error);
  }
  // The standard library switched off: its usages do not fail admission.
  resolution_.standard_library.availability = StandardLibraryAvailability::Disabled;
  // The bindings for urn:std:a stay in place, so the status checked below shows that availability
  // decides before any version is compared. With the standard roots cleared and nothing selected,
  // no library root remains.
  resolution_.standard_library.roots.clear();
  auto disabled = admit(manifest("P", "1.0.0", {"urn:std:a"}));
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_EQ(disabled->dependency_states[0].status, DependencyStatus::StandardLibraryUnavailable);
  EXPECT_TRUE(disabled->library_roots.empty());

  // Read directly, a missing manifest is an error, whereas admission takes it as a project without
  // one.
  auto unreadable = read_project_manifest_file(tmp_.path() / "missing.json", {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Could not read project manifest " + (tmp_.path() / "missing.json").string() +
                                    ": No such file or directory");
  // This function reports a state for each usage and still succeeds when one of them is
  // unresolved; turning that into a refusal is left to admission.
  tmp_.write("states.json", manifest("P", "1.0.0", {"urn:kpar", "urn:none"}));
  auto states = read_project_manifest_file(tmp_.path() / "states.json", resolution_.bindings);
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 2u);
  EXPECT_EQ((*states)[0].status, DependencyStatus::Satisfied);
  EXPECT_EQ((*states)[1].status, DependencyStatus::Unresolved);
}

TEST_F(Admission, ReproducibleManifest) {
  // The pins cover the two standard-library projects at their exact versions. urn:kpar is not
  // pinned, and neither configured_ nor kpar_ counts as a root without an identity.
  auto pinned = build_reproducible_manifest(resolution_);
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_EQ(*pinned, (std::vector<ProjectUsage>{{"urn:std:a", "1.0.0"}, {"urn:std:b", "2.0.0"}}));
  // The copy of A's binding makes two candidates for the same resource and version, which is
  // refused even though they are identical.
  resolution_.bindings.push_back(resolution_.bindings[0]);
  auto ambiguous = build_reproducible_manifest(resolution_);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(
      ambiguous.error(),
      "Cannot create a reproducible project manifest because dependency candidates are ambiguous: urn:std:a@1.0.0");
  // The list is now A, B, K, A. Removing the first two leaves K and the copy of A, so standard_a_
  // still has an identity while standard_b_ and the new folder have none. The message lists both,
  // in the order of the roots.
  resolution_.bindings.erase(resolution_.bindings.begin(), resolution_.bindings.begin() + 2);
  const fs::path extra = tmp_.mkdir("std/C");
  resolution_.standard_library.roots.push_back(extra);
  auto unidentified = build_reproducible_manifest(resolution_);
  ASSERT_FALSE(unidentified);
  EXPECT_EQ(unidentified.error(),
            "Cannot create a reproducible project manifest because these admitted library roots have no KPAR resource "
            "identity: " +
                standard_b_.string() + ", " + extra.string());
  // Switched off: no roots and no catalogue bindings.
  resolution_.standard_library.roots.clear();
  std::erase_if(resolution_.bindings, [](const LibraryBinding& binding) {
    return binding.kind == LibraryBindingKind::StandardLibraryConstraint;
  });
  // K's binding and the configured root are still present, yet the result is a valid empty list.
  auto disabled = build_reproducible_manifest(resolution_);
  ASSERT_TRUE(disabled);
  EXPECT_TRUE(disabled->empty());
}

// ---- Sysand ----

// A project with a lock and an environment, written by the test.
struct SysandFixture {
  // Declaring the constructor that takes a base folder removes the implicit default one, which
  // most tests use.
  SysandFixture() = default;
  explicit SysandFixture(const fs::path& base) : tmp(base) {}

  TempDir tmp;
  // Members are initialised in declaration order, so tmp has to stay above root.
  fs::path root = tmp.mkdir("project");

  // The version line must precede the body: in TOML, a key after a [[project]] header belongs to
  // that table. 0.6 is a lock version the resolver accepts, as 0.2 is for the environment below.
  void lock(const std::string& body, const std::string& version = "0.6") const {
    tmp.write("project/sysand-lock.toml", "lock_version = \"" + version + "\"\n" + body);
  }
  void environment(const std::string& body, const std::string& version = "0.2") const {
    tmp.write("project/.sysand/env.toml", "version = \"" + version + "\"\n" + body);
  }
  // An installed project directory with its manifest.
  fs::path install(const std::string& relative, const std::string& name, const std::string& version,
                   const Strings& usages) const {
    // Returns the folder holding the manifest, which is the form in which roots appear in the
    // resolved bindings.
    return tmp.write(relative + "/.project.json", manifest(name, version, usages)).parent_path();
  }
};

// The values are inserted raw into TOML strings. The separator also opens the next quote, so
// {"urn:b", "urn:c"} becomes ["urn:b", "urn:c"] and an empty list becomes [].
std::string locked(const std::string& name, const std::string& identifier, const Strings& usages,
                   const std::string& version = "1.0.0") {
  std::string text = "[[project]]\nname = \"" + name + "\"\nversion = \"" + version + "\"\nidentifiers = [\"" +
                     identifier + "\"]\nusages = [";
  for (std::size_t i = 0; i < usages.size(); ++i) text += (i ? ", \"" : "\"") + usages[i] + "\"";
  return text + "]\n";
}

// The path is not escaped either: a backslash in the parsed path has to reach the TOML text
// doubled, hence four in the C++ literal of the backslash case. Usages normally have to agree with
// the lock entry built by locked, or the installation counts as stale.
std::string installed(const std::string& name, const std::string& identifier, const std::string& path,
                      const Strings& usages, bool editable = false, const std::string& version = "1.0.0") {
  std::string text = "[[project]]\nname = \"" + name + "\"\nversion = \"" + version + "\"\npath = \"" + path +
                     "\"\nidentifiers = [\"" + identifier + "\"]\neditable = " + (editable ? "true" : "false") +
                     "\nusages = [";
  for (std::size_t i = 0; i < usages.size(); ++i) text += (i ? ", \"" : "\"") + usages[i] + "\"";
  return text + "]\n";
}

TEST(Sysand, ParsesLockAndEnvironment) {
  // A project may also be written as a positional array. Two elements suffice here, and the
  // identifiers and usages left out become empty lists.
  auto lock = parse_sysand_lock("lock_version = \"0.6\"\nproject = [[\"n\", \"1.0.0\"]]");
  ASSERT_TRUE(lock);
  EXPECT_EQ(*lock, (Lock{"0.6", {LockedProject{"n", "1.0.0", {}, {}}}}));
  // An installed project needs three positional elements, since path has no default, while
  // editable falls back to false. Both notations may share one array, and the unknown key extra is
  // ignored, even with a date inside it.
  auto environment = parse_sysand_environment(
      "version = \"0.2\"\nproject = [[\"n\", \"1.0.0\", \"lib/n\"], {name = \"m\", version = \"2\", path = \"m\", "
      "editable = true, identifiers = [\"urn:m\"], extra = {x = 1979-05-27}}]");
  ASSERT_TRUE(environment) << environment.error().display();
  EXPECT_EQ(*environment, (Environment{"0.2",
                                       {InstalledProject{"n", "1.0.0", "lib/n", {}, {}, false},
                                        InstalledProject{"m", "2", "m", {"urn:m"}, {}, true}}}));
  // Positions point at the offending value: in "version = 0.1" the number starts at column 11. A
  // two-element project is too short because its path is missing. "Name" does not count as name,
  // so keys are case sensitive, and the string "true" is not converted to a boolean.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "missing field `version` at line 1, column 1"},
      {"version = 0.1",
       "invalid type: floating point `0.1`, expected a string for key `version` at line 1, column 11: version = 0.1"},
      {"version = \"0.2\"\nproject = [[\"n\", \"1\"]]",
       "invalid length 2, expected struct InstalledProject with 6 elements for key `project` at line 2, column 12: "
       "project = [[\"n\", \"1\"]]"},
      {"version = \"0.2\"\n[[project]]\nName = \"n\"\nversion = \"1\"\npath = \"p\"",
       "missing field `name` for key `project` at line 2, column 1: [[project]]"},
      {"version = \"0.2\"\n[[project]]\nname = \"n\"\nversion = \"1\"\npath = \"p\"\neditable = \"true\"",
       "invalid type: string \"true\", expected a boolean for key `project.editable` at line 6, column 12: editable = "
       "\"true\""},
  };
  for (const auto& [text, message] : refused) {
    auto parsed = parse_sysand_environment(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().display(), message);
  }
}

TEST(Sysand, ResolvesTransitiveChainsAndCycles) {
  // A uses B, B uses C and C uses B again, so the walk ends only if visited projects are
  // remembered. The environment lists A's usages in the reverse of the lock's order, which must
  // not count as stale.
  SysandFixture f;
  f.lock(locked("A", "urn:a", {"urn:b", "urn:std"}) + locked("B", "urn:b", {"urn:c"}) +
         locked("C", "urn:c", {"urn:b"}));
  f.environment(installed("A", "urn:a", "a", {"urn:std", "urn:b"}) + installed("B", "urn:b", "lib/b", {"urn:c"}) +
                installed("C", "urn:c", "c", {"urn:b"}));
  const fs::path a = f.install("project/.sysand/a", "A", "1.0.0", {"urn:b", "urn:std"});
  const fs::path b = f.install("project/.sysand/lib/b", "B", "1.0.0", {"urn:c"});
  const fs::path c = f.install("project/.sysand/c", "C", "1.0.0", {"urn:b"});
  const auto before = snapshot(f.tmp.path());
  // urn:none is not in the lock and is skipped without an error. urn:std is not locked either, but
  // as a usage of A it would be a missing transitive identity if it were not passed as a standard
  // resource.
  const Strings resources = {"urn:a", "urn:none", "urn:c"};
  const Strings standard = {"urn:std"};
  auto bindings = resolve_sysand_resources(f.root, resources, standard);
  ASSERT_TRUE(bindings) << bindings.error();
  ASSERT_EQ(bindings->size(), 2u);
  // The project's own folder comes first and each dependency appears once despite the cycle. The
  // order a, c, b is not the order in which the chain is followed.
  EXPECT_EQ((*bindings)[0], (LibraryBinding{"urn:a", "A", "1.0.0", {a, c, b}, LibraryBindingKind::Project}));
  EXPECT_EQ((*bindings)[1], (LibraryBinding{"urn:c", "C", "1.0.0", {c, b}, LibraryBindingKind::Project}));
  // Resolving must leave the project untouched: no file created, changed or removed.
  EXPECT_EQ(snapshot(f.tmp.path()), before);

  // No resources, or neither file: nothing is read.
  EXPECT_TRUE(resolve_sysand_resources(f.tmp.path() / "nowhere", Strings{}, {})->empty());
  // Here resources are requested, but the folder has neither a lock nor an environment, which
  // means that Sysand is not in use.
  TempDir bare;
  EXPECT_TRUE(resolve_sysand_resources(bare.path(), resources, {})->empty());
}

TEST(Sysand, EditableInstallationsMayLieOutside) {
  SysandFixture f;
  f.lock(locked("E", "urn:e", {}));
  // An editable path is taken from the project root, not from .sysand: "../shared/e" leads from
  // project to the sibling folder shared/e. Without the editable flag the ".." step would be
  // refused, as the "parent step" case below shows.
  f.environment(installed("E", "urn:e", "../shared/e", {}, true));
  const fs::path e = f.install("shared/e", "E", "1.0.0", {});
  const Strings resources = {"urn:e"};
  auto bindings = resolve_sysand_resources(f.root, resources, {});
  ASSERT_TRUE(bindings) << bindings.error();
  ASSERT_EQ(bindings->size(), 1u);
  EXPECT_EQ((*bindings)[0].roots, std::vector<fs::path>{e});
}

TEST(Sysand, FailuresAndTheirTexts) {
  struct Case {
    std::string name;
    std::string lock;
    std::string environment;
    std::string error;  // "{root}" stands for the project root, "{tmp}" for the fixture's folder
  };
  // Each row requests urn:a. Backslashes and drive prefixes are refused even for editable
  // installations. "link" lies inside the environment by name, but its resolved target is what
  // counts and what the message shows. In "manifest usages" the lock and environment agree, and
  // the installed manifest is what differs. The "#0.50" in the last row is a TOML comment that has
  // no effect on the lock's content and tells the loop which version to write.
  const std::vector<Case> cases = {
      {"ambiguous identity", locked("A", "urn:a", {}) + locked("A2", "urn:a", {}), installed("A", "urn:a", "a", {}),
       "Ambiguous Sysand lock identity urn:a"},
      {"not installed", locked("A", "urn:a", {}), installed("A", "urn:other", "a", {}),
       "Sysand dependency A@1.0.0 is locked but not installed; run sysand sync explicitly"},
      {"two installations", locked("A", "urn:a", {}),
       installed("A", "urn:a", "a", {}) + installed("A", "urn:a", "a2", {}), "Ambiguous Sysand installation A@1.0.0"},
      {"stale usages", locked("A", "urn:a", {"urn:b"}), installed("A", "urn:a", "a", {"urn:b", "urn:c"}),
       "Sysand installation A@1.0.0 has stale dependency metadata"},
      {"parent step", locked("A", "urn:a", {}), installed("A", "urn:a", "../a", {}),
       "Invalid installed Sysand path ../a"},
      {"dot step", locked("A", "urn:a", {}), installed("A", "urn:a", "./a", {}), "Invalid installed Sysand path ./a"},
      {"absolute", locked("A", "urn:a", {}), installed("A", "urn:a", "/etc", {}), "Invalid installed Sysand path /etc"},
      {"backslash, editable", locked("A", "urn:a", {}), installed("A", "urn:a", "a\\\\b", {}, true),
       "Invalid installed Sysand path a\\b"},
      {"drive", locked("A", "urn:a", {}), installed("A", "urn:a", "C:a", {}, true),
       "Invalid installed Sysand path C:a"},
      {"empty", locked("A", "urn:a", {}), installed("A", "urn:a", "", {}), "Invalid installed Sysand path "},
      {"missing directory", locked("A", "urn:a", {}), installed("A", "urn:a", "gone", {}),
       "Missing Sysand installation gone: No such file or directory"},
      {"link out of the environment", locked("A", "urn:a", {}), installed("A", "urn:a", "link", {}),
       "Installed Sysand path escapes environment: {tmp}/outside"},
      {"manifest usages", locked("A", "urn:a", {}), installed("A", "urn:a", "wrong-usages", {}),
       "Sysand installed project usages differ from its lock: {root}/.sysand/wrong-usages/.project.json"},
      {"manifest identity", locked("A", "urn:a", {}), installed("A", "urn:a", "wrong-name", {}),
       "Sysand installed project identity differs from metadata: {root}/.sysand/wrong-name/.project.json"},
      {"transitive", locked("A", "urn:a", {"urn:b"}), installed("A", "urn:a", "a-b", {"urn:b"}),
       "Missing or ambiguous transitive Sysand lock identity urn:b"},
      {"lock version", locked("A", "urn:a", {}) + "#0.50", installed("A", "urn:a", "a", {}),
       "Unsupported Sysand lock version 0.50 in {root}/sysand-lock.toml"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the files of one from affecting the next.
    SysandFixture f;
    f.lock(c.lock, c.lock.ends_with("#0.50") ? "0.50" : "0.6");
    f.environment(c.environment);
    // The same folders are installed for each case, and the environment text decides which one is
    // looked at. "gone" is not among them, because its row needs a missing folder.
    f.install("project/.sysand/a", "A", "1.0.0", {});
    f.install("project/.sysand/a2", "A", "1.0.0", {});
    f.install("project/.sysand/a-b", "A", "1.0.0", {"urn:b"});
    f.install("project/.sysand/wrong-usages", "A", "1.0.0", {"urn:z"});
    f.install("project/.sysand/wrong-name", "Z", "1.0.0", {});
    f.install("outside", "A", "1.0.0", {});
    // The link needs .sysand to exist already, so it is made after the environment and the
    // installations are written.
    fs::create_directory_symlink(f.tmp.path() / "outside", f.root / ".sysand/link");
    const auto before = snapshot(f.tmp.path());
    const Strings resources = {"urn:a"};
    auto refused = resolve_sysand_resources(f.root, resources, {});
    ASSERT_FALSE(refused) << c.name;
    std::string expected = c.error;
    // One replacement per mark is enough, since no expected text holds the same mark twice.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{root}", f.root.string()},
                                      std::pair<std::string, std::string>{"{tmp}", f.tmp.path().string()}}) {
      if (const auto at = expected.find(mark); at != std::string::npos) expected.replace(at, mark.size(), value);
    }
    EXPECT_EQ(refused.error(), expected) << c.name;
    // A refused resolution must leave the files as they were, just like a successful one.
    EXPECT_EQ(snapshot(f.tmp.path()), before) << c.name;
  }

  // With neither file the result is empty, but a lock without its environment is an error.
  SysandFixture only_lock;
  only_lock.lock(locked("A", "urn:a", {}));
  const Strings resources = {"urn:a"};
  auto no_environment = resolve_sysand_resources(only_lock.root, resources, {});
  ASSERT_FALSE(no_environment);
  EXPECT_EQ(no_environment.error(),
            "Could not read " + (only_lock.root / ".sysand/env.toml").string() + ": No such file or directory");
  SysandFixture bad_environment;
  bad_environment.lock(locked("A", "urn:a", {}));
  bad_environment.environment("", "0.3");
  auto unsupported = resolve_sysand_resources(bad_environment.root, resources, {});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(),
            "Unsupported Sysand environment version 0.3 in " + (bad_environment.root / ".sysand/env.toml").string());
  // The environment still has the unsupported version 0.3, yet the error is about the lock, so the
  // lock is judged first. The unquoted 0.6 is a number where a string is required.
  bad_environment.tmp.write("project/sysand-lock.toml", "lock_version = 0.6");
  auto invalid = resolve_sysand_resources(bad_environment.root, resources, {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid Sysand metadata " + (bad_environment.root / "sysand-lock.toml").string() +
                                 ": invalid type: floating point `0.6`, expected a string for key `lock_version` at "
                                 "line 1, column 16: lock_version = 0.6");
}

TEST(Sysand, LongChainsNeedNoDeepStack) {
  // Ten thousand installations: kept in memory where the system allows.
  SysandFixture f(TempDir::memory_backed_base());
  // At this length a 256 KiB stack leaves about 26 bytes for each project, far too little for one
  // call frame per link of the chain.
  constexpr int length = 10000;
  std::string lock_text;
  std::string environment_text;
  for (int i = 0; i < length; ++i) {
    const std::string name = "P" + std::to_string(i);
    // P0 uses urn:1, P1 uses urn:2, and so on; the last project, P9999, has no usages and ends the
    // chain.
    const Strings usages = i + 1 < length ? Strings{"urn:" + std::to_string(i + 1)} : Strings{};
    lock_text += locked(name, "urn:" + std::to_string(i), usages);
    environment_text += installed(name, "urn:" + std::to_string(i), "p/" + std::to_string(i), usages);
    f.install("project/.sysand/p/" + std::to_string(i), name, "1.0.0", usages);
  }
  f.lock(lock_text);
  f.environment(environment_text);
  // Starts as an error, so that if the thread cannot be started the assertion below fails with
  // "not run".
  Result<std::vector<LibraryBinding>, std::string> bindings = std::string("not run");
  // Capturing by reference works because the helper joins the thread before it returns. The
  // assertions stay outside, where a failing ASSERT leaves the test itself and not just the
  // lambda.
  testing::run_on_small_stack([&] {
    const Strings resources = {"urn:0"};
    bindings = resolve_sysand_resources(f.root, resources, {});
  });
  ASSERT_TRUE(bindings) << bindings.error();
  ASSERT_EQ(bindings->size(), 1u);
  // The single binding carries its own root and those of its whole chain, 10000 in total.
  EXPECT_EQ((*bindings)[0].roots.size(), static_cast<std::size_t>(length));
}

TEST_F(Admission, SysandInstallationReplacesALibraryOfTheSameResource) {
  // The lock, the environment and the installed manifest must agree on name, version and usages,
  // or resolution would refuse the installation before any replacement takes place.
  tmp_.write("project/sysand-lock.toml", "lock_version = \"0.6\"\n" + locked("K", "urn:kpar", {}, "1.2.0"));
  tmp_.write("project/.sysand/env.toml", "version = \"0.2\"\n" + installed("K", "urn:kpar", "k", {}, false, "1.2.0"));
  const fs::path installed_dir =
      tmp_.write("project/.sysand/k/.project.json", manifest("K", "1.2.0", {})).parent_path();
  auto admitted = admit(manifest("P", "1.0.0", {"urn:kpar"}));
  ASSERT_TRUE(admitted) << admitted.error();
  // The usage has no constraint, so the configured 1.1.0 would satisfy it as well; the installed
  // 1.2.0 takes its place, and its folder follows the standard roots.
  EXPECT_EQ(admitted->dependency_states[0].selected_version, "1.2.0");
  EXPECT_EQ(admitted->library_roots, (std::vector<fs::path>{standard_a_, standard_b_, installed_dir}));
  EXPECT_EQ(std::count(admitted->library_roots.begin(), admitted->library_roots.end(), kpar_), 0);
}

// ---- the release ----

TEST(DependencyAdmission, ReleaseLibraryManifestsAgainstTheInstalledLibrary) {
  if (embedded_standard_library().empty()) GTEST_SKIP() << "no embedded archives";
  TempDir tmp;
  LibraryRootConfig config;
  // The library is installed below the temporary folder, so the test does not depend on an earlier
  // installation.
  config.cache_dir = tmp.path() / "data";
  config.auto_install_stdlib = true;
  config.library_paths = {tmp.mkdir("extra")};
  // Answering each lookup with nothing keeps variables set on the machine from influencing the
  // roots.
  config.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto resolution = resolve_library_roots(config);
  ASSERT_TRUE(resolution) << resolution.error();
  ASSERT_EQ(resolution->roots.size(), 11u);

  std::vector<fs::path> manifests;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library")) {
    // The containing folder is kept because admission expects the project folder, not the
    // manifest's path.
    if (entry.path().filename() == ".project.json") manifests.push_back(entry.path().parent_path());
  }
  // The count is checked first, since an empty list would let the loop below pass without testing
  // anything.
  ASSERT_EQ(manifests.size(), 10u);
  for (const fs::path& folder : manifests) {
    auto admitted = admit_project_dependencies(folder, *resolution);
    ASSERT_TRUE(admitted) << folder << ": " << admitted.error();
    EXPECT_TRUE(admitted->manifest_found);
    for (const DependencyState& state : admitted->dependency_states) {
      EXPECT_EQ(state.status, DependencyStatus::Satisfied) << folder << " " << state.resource;
      EXPECT_EQ(state.kind, LibraryBindingKind::StandardLibraryConstraint);
      EXPECT_TRUE(state.selected_version == "1.0.0" || state.selected_version == "2.0.0") << state.selected_version;
    }
    // Whichever standard projects a manifest names, the complete set of standard roots is
    // admitted.
    EXPECT_EQ(admitted->library_roots, resolution->standard_library.roots) << folder;
  }
  // Example folders have no manifest: every root stays.
  auto example = admit_project_dependencies(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example",
                                            *resolution);
  ASSERT_TRUE(example);
  EXPECT_FALSE(example->manifest_found);
  EXPECT_EQ(example->library_roots, resolution->roots);

  auto pinned = build_reproducible_manifest(*resolution);
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_EQ(pinned->size(), 11u);
  for (const ProjectUsage& usage : *pinned) {
    // version_constraint is optional, and an absent one equals neither string, so this also checks
    // that each usage is pinned.
    EXPECT_TRUE(usage.version_constraint == "1.0.0" || usage.version_constraint == "2.0.0");
  }
}

}  // namespace
}  // namespace velmar::library_catalog
