// The output side of the generate command: the output-root policy, the
// symbolic-link checks, the classification of generated files, the
// manifest and the transactional install, one failing step at a time.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "command_fixture.hpp"
#include "generation/file_errors.hpp"
#include "generation/manifest.hpp"
#include "generation/output_install.hpp"
#include "generation/output_plan.hpp"
#include "generation_support.hpp"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

// A digest text is the prefix `sha256:` and 64 hexadecimal digits, 71 characters in all, which the
// manifest test checks by size. Manifests, target states and expected values are compared in this
// one form.
std::string digest_of(std::string_view text) { return gen::sha256_digest_text(text); }

// Builds a set the way a generator run would, by passing each file through check_artifact_set,
// which also puts it into the set. The limits are set first because the check reads them from the
// set: 1 << 24 is 16777216 bytes a file and 1 << 27 is 134217728 in all. A refused file is
// reported as a test failure, but the set is still returned without it.
generator_api::ArtifactSet artifact_set(const std::map<std::string, std::string>& files) {
  generator_api::ArtifactSet set;
  set.max_files = 1000;
  set.max_file_bytes = 1 << 24;
  set.max_total_bytes = 1 << 27;
  for (const auto& [path, content] : files) EXPECT_TRUE(generator_api::check_artifact_set(set, path, bytes_of(content)));
  return set;
}

// Folds both outcomes into one string, so that a table row can hold either a refusal or the word
// "accepted" in the same column.
std::string policy_error(const fs::path& root) {
  auto checked = gen::validate_output_root(root);
  return checked ? std::string("accepted") : checked.error();
}

TEST(GenerationOutputRoot, RefusesBroadDottedAndCurrentDirectoryRoots) {
  const TempDir dir;
  dir.mkdir("work/inner");
  fs::create_directory_symlink(dir.path() / "work", dir.path() / "alias");
  // Declared after dir, so it is destroyed before the folder it points into is removed. The
  // relative roots in the table are judged against this folder.
  const InDirectory here(dir.path() / "work");
  // The last refused row prefixes this path with `/tmp/../`; substr(1) drops the leading slash so
  // that the pieces join with one separator. Such a path is refused for its dots, not for naming
  // the current directory. A `.` in the middle, as in `gen/./x`, is accepted, while one at the
  // front is not.
  const std::string cwd = (dir.path() / "work").string();
  const struct {
    std::string root;
    std::string expected;
  } cases[] = {
      {"", "refusing broad output root ; choose a dedicated generation directory"},
      {"/", "refusing broad output root /; choose a dedicated generation directory"},
      {".", "refusing output root . containing `.` or `..`; give an explicit path"},
      {"./gen", "refusing output root ./gen containing `.` or `..`; give an explicit path"},
      {"gen/../x", "refusing output root gen/../x containing `.` or `..`; give an explicit path"},
      {"..", "refusing output root .. containing `.` or `..`; give an explicit path"},
      {cwd, "refusing to use the workspace/current directory as generated output"},
      {cwd + "/", "refusing to use the workspace/current directory as generated output"},
      {(dir.path() / "alias").string(), "refusing to use the workspace/current directory as generated output"},
      {dir.path().string(), "refusing output root " + dir.path().string() + "; it contains the current directory"},
      {"/tmp/../" + cwd.substr(1), "refusing output root /tmp/../" + cwd.substr(1) +
                                       " containing `.` or `..`; give an explicit path"},
      {"gen/./x", "accepted"},
      {"gen", "accepted"},
      {"inner", "accepted"},
      {(dir.path() / "alias" / "inner" / "new").string(), "accepted"},
      {(dir.path() / "elsewhere").string(), "accepted"},
  };
  // The root is quoted in the failure text because one of the rows is the empty string, which
  // would otherwise not be visible.
  for (const auto& c : cases) EXPECT_EQ(policy_error(c.root), c.expected) << "root \"" << c.root << "\"";
}

// Three places for a link, with the same refusal for each: the root itself, a folder between the
// root and a file, and the file itself. The message names the path of the link, so for the last
// two it says more than the root.
TEST(GenerationOutputRoot, SymbolicLinksAsRootOnTheWayAndAsTargetAreRefused) {
  const TempDir dir;
  const InDirectory here(dir.path());
  dir.mkdir("real/sub");
  dir.mkdir("gen");
  dir.write("real/file.txt", "x");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
  fs::create_directory_symlink(dir.path() / "real/sub", dir.path() / "gen/way");
  fs::create_symlink(dir.path() / "real/file.txt", dir.path() / "gen/target.txt");

  auto as_root = gen::plan_generated_output("linked", artifact_set({{"a.txt", "a"}}), false);
  ASSERT_FALSE(as_root);
  EXPECT_EQ(as_root.error(), "output root linked must not be a symlink");
  // A trailing separator makes the operating system follow a link when the path is examined, so
  // `linked/` would look like the plain folder `real`. The planner has to judge the link itself
  // for both spellings.
  auto with_separator = gen::plan_generated_output("linked/", artifact_set({{"a.txt", "a"}}), false);
  ASSERT_FALSE(with_separator);
  EXPECT_EQ(with_separator.error(), "output root linked must not be a symlink");
  // force is on here and for the target below: it permits replacing files, but it does not permit
  // passing through a link.
  auto on_the_way = gen::plan_generated_output("gen", artifact_set({{"way/deep/a.txt", "a"}}), true);
  ASSERT_FALSE(on_the_way);
  EXPECT_EQ(on_the_way.error(), "output root gen/way must not be a symlink");
  auto as_target = gen::plan_generated_output("gen", artifact_set({{"target.txt", "a"}}), true);
  ASSERT_FALSE(as_target);
  EXPECT_EQ(as_target.error(), "output root gen/target.txt must not be a symlink");
}

// Counts across calls of counting_digest, which is handed over as a plain function and so has no
// object to keep state in. A test has to set it to zero before it counts.
int digest_calls = 0;
std::string counting_digest(std::string_view bytes) {
  ++digest_calls;
  return gen::sha256_digest_text(bytes);
}

// The rows come down to four rules. An absent target is Created whatever force says. Equal content
// is Unchanged when owned or forced, and Adopted otherwise. Different content is Changed when
// owned or forced, and Conflicting otherwise. Something that is not a regular file is Changed
// under force and Conflicting without it.
TEST(GenerationClassification, EveryRowOfTheTable) {
  using gen::OutputClass;
  using gen::TargetKind;
  const std::string fresh = "new";
  const std::string old = "old";
  struct Row {
    gen::TargetState state;
    bool owned;
    bool force;
    OutputClass expected;
  };
  const gen::TargetState absent{TargetKind::Absent, {}};
  const gen::TargetState directory{TargetKind::NotARegularFile, {}};
  // Carries the digest of the planned content itself, so disk and plan agree; the next state holds
  // the digest of other bytes and stands for a file that differs from the plan.
  const gen::TargetState same{TargetKind::Content, digest_of(fresh)};
  const gen::TargetState different{TargetKind::Content, digest_of(old)};
  const Row rows[] = {
      {absent, false, false, OutputClass::Created},        {absent, false, true, OutputClass::Created},
      {directory, false, true, OutputClass::Changed},      {directory, false, false, OutputClass::Conflicting},
      {same, true, false, OutputClass::Unchanged},         {same, true, true, OutputClass::Unchanged},
      {same, false, true, OutputClass::Unchanged},         {same, false, false, OutputClass::Adopted},
      {different, true, false, OutputClass::Changed},      {different, true, true, OutputClass::Changed},
      {different, false, true, OutputClass::Changed},      {different, false, false, OutputClass::Conflicting},
  };
  const std::vector<std::uint8_t> content = bytes_of(fresh);
  const std::vector<gen::PlannedFile> files = {{"f", content}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    // Each row gets its own one-file maps, so no state carries over from one row to the next. The
    // manifest has an entry for `f` in every row, even the absent ones, so an entry alone does not
    // stop a file from being Created.
    std::map<std::string, gen::TargetState> targets = {{"f", row.state}};
    std::map<std::string, std::string> previous;
    // Owned needs the manifest's digest of the bytes on disk; a manifest
    // entry with another digest is not ownership.
    previous["f"] = row.owned ? row.state.digest : digest_of("something else");
    const auto classes = gen::classify_outputs(files, targets, previous, row.force, gen::sha256_digest_text);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].output_class, row.expected) << "row " << i;
  }
}

// The order is that of the raw bytes, not of a dictionary: `B` is 0x42 and `a` is 0x61, so the
// upper-case name comes first although the input lists it last.
TEST(GenerationClassification, SortedByPathBytesAndDigestsEachPlannedFileOnce) {
  const std::vector<std::uint8_t> b = bytes_of("b"), a = bytes_of("a"), upper = bytes_of("U");
  const std::vector<gen::PlannedFile> files = {{"b/x", b}, {"a", a}, {"B", upper}};
  // `B` has no entry here, which means nothing is on disk for it. That is why three planned files
  // need only two digest calls: there is nothing to compare `B` with.
  std::map<std::string, gen::TargetState> targets = {
      {"b/x", {gen::TargetKind::Content, digest_of("other")}},
      {"a", {gen::TargetKind::Content, digest_of("a")}},
  };
  digest_calls = 0;
  // Only `a` is in the manifest, with the digest found on disk, so it is owned and equal. `b/x`
  // holds other bytes and has no entry, so without force it is a conflict.
  const auto classes = gen::classify_outputs(files, targets, {{"a", digest_of("a")}}, false, counting_digest);
  // The files with something on disk, compared by digest.
  EXPECT_EQ(digest_calls, 2);
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0], (gen::ClassifiedOutput{"B", gen::OutputClass::Created}));
  EXPECT_EQ(classes[1], (gen::ClassifiedOutput{"a", gen::OutputClass::Unchanged}));
  EXPECT_EQ(classes[2], (gen::ClassifiedOutput{"b/x", gen::OutputClass::Conflicting}));
}

TEST(GenerationManifest, StrictReadingAndExactWriting) {
  // The closing brace is left off on purpose, so that each case can add a further field, close the
  // object, or put something after it.
  const std::string base =
      R"({"schema_version": 1, "generator_digest": "g", "model_digest": "m", "generator_api_version": "7",
          "velmar_version": "0.64.0", "artifacts": {"a.txt": "sha256:1"})";
  // An unknown field is skipped with everything nested in it, and white space after the object is
  // allowed. Any other character after it is an error, as the refused cases show.
  auto extra = gen::read_generation_manifest(base + R"(, "comment": [1, {"x": null}]})" + " \r\n\t");
  ASSERT_TRUE(extra) << extra.error().to_string();
  EXPECT_EQ(extra->artifacts.at("a.txt"), "sha256:1");
  // Reading does not turn away a higher schema version; the number is handed to the caller as it
  // stands.
  auto schema_two = gen::read_generation_manifest(
      R"({"schema_version": 2, "generator_digest": "g", "model_digest": "m", "generator_api_version": "7",
          "velmar_version": "9", "artifacts": {}})");
  ASSERT_TRUE(schema_two);
  EXPECT_EQ(schema_two->schema_version, 2u);

  // The number cases lie just outside an unsigned 32-bit value: -1 is below zero and 4294967296 is
  // one above the largest, 4294967295. In the last row the second `artifacts` is reported as a
  // duplicate although its value is also of the wrong type.
  const struct {
    std::string text;
    std::string message;
  } refused[] = {
      {R"({"schema_version": 1, "generator_digest": "g", "model_digest": "m", "generator_api_version": "7",
           "velmar_version": "0.64.0"})",
       "missing field `artifacts`"},
      {base + R"(, "model_digest": "again"})", "duplicate field `model_digest`"},
      {base + "} x", "trailing characters"},
      {base + "}}", "trailing characters"},
      {R"({"schema_version": -1})", "expected u32"},
      {R"({"schema_version": 4294967296})", "expected u32"},
      {base + R"(, "artifacts": {"a": 1}})", "duplicate field `artifacts`"},
  };
  for (const auto& c : refused) {
    auto read = gen::read_generation_manifest(c.text);
    ASSERT_FALSE(read) << c.text;
    // Searches for the message inside the text instead of comparing the whole, so that whatever
    // else the error says does not matter here.
    EXPECT_NE(read.error().to_string().find(c.message), std::string::npos) << read.error().to_string();
  }

  // An empty artifact map is written as `{}` on one line, and the text ends at the brace without a
  // newline. The bytes matter, since the file must come out the same for the same input.
  gen::GenerationManifest empty{1, "sha256:g", "blake3:m", "7", "0.64.0", {}};
  EXPECT_EQ(*gen::serialize_generation_manifest(empty),
            "{\n  \"schema_version\": 1,\n  \"generator_digest\": \"sha256:g\",\n  \"model_digest\": \"blake3:m\",\n"
            "  \"generator_api_version\": \"7\",\n  \"velmar_version\": \"0.64.0\",\n  \"artifacts\": {}\n}");
  gen::GenerationManifest two = empty;
  // Given in reverse order and with quotation marks in one path: the written form must be sorted
  // by path and escaped.
  two.artifacts = {{"b/\"q\".txt", "sha256:2"}, {"a.txt", "sha256:1"}};
  const std::string written = *gen::serialize_generation_manifest(two);
  EXPECT_EQ(written.substr(written.find("  \"artifacts\"")),
            "  \"artifacts\": {\n    \"a.txt\": \"sha256:1\",\n    \"b/\\\"q\\\".txt\": \"sha256:2\"\n  }\n}");
  auto back = gen::read_generation_manifest(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, two);
  // The byte 0xff cannot occur in UTF-8, so this path has no valid JSON form. Writing has to fail
  // instead of storing a changed path that would no longer match the file on disk.
  two.artifacts["\xff"] = "x";
  EXPECT_FALSE(gen::serialize_generation_manifest(two));
}

TEST(GenerationManifest, PreviousManifestAndTheNewOne) {
  const TempDir dir;
  // A folder without a manifest is a success with no value inside, the normal state before a first
  // run. The two cases below are failures instead, so a damaged or unreadable manifest is not
  // taken for a first run.
  auto none = gen::read_previous_manifest(dir.path() / "missing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  dir.write("out/.velmar-generator-manifest.json", "{}");
  auto bad = gen::read_previous_manifest(dir.path() / "out");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("invalid generation manifest " + (dir.path() / "out/.velmar-generator-manifest.json").string() +
                                  ": missing field `schema_version`",
                              0),
            0u)
      << bad.error();
  // A folder under the manifest's name exists but cannot be read as a file, which tells a read
  // error apart from absence.
  dir.mkdir("dir/.velmar-generator-manifest.json");
  auto unreadable = gen::read_previous_manifest(dir.path() / "dir");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().rfind("failed to read generation manifest ", 0), 0u);

  // The new manifest takes only the artifact entries over from the old one. `gone.txt` is not
  // generated this time but keeps its recorded digest, `a.txt` gets the digest of its new content,
  // and schema version 2 and API version 6 give way to 1 and 7.
  gen::GenerationManifest previous{2, "old", "old", "6", "0.1", {{"gone.txt", "sha256:kept"}, {"a.txt", "x"}}};
  const auto built = gen::build_generation_manifest(artifact_set({{"a.txt", "A"}}), "sha256:g", "blake3:m", "0.64.0",
                                                    previous);
  EXPECT_EQ(built, (gen::GenerationManifest{1, "sha256:g", "blake3:m", "7", "0.64.0",
                                            {{"a.txt", digest_of("A")}, {"gone.txt", "sha256:kept"}}}));
  EXPECT_EQ(digest_of("A").size(), 71u);
}

// The path is put into the sentence unchanged, so an empty one leaves just the space before the
// colon.
TEST(GenerationFileErrors, SentencesNamePathAndCause) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(gen::describe_write_error("models/sub/a.sysml", denied), "cannot write models/sub/a.sysml: " + denied.message());
  EXPECT_EQ(gen::describe_create_error("", denied), "cannot create : " + denied.message());
  EXPECT_EQ(gen::describe_serialize_error("p.json", "invalid UTF-8"), "cannot serialize p.json: invalid UTF-8");
}

// ---- the transaction ----

struct InstallCase {
  const char* name;
  FsOperation operation;
  // Which call of that operation fails, counted from one and separately for each kind of
  // operation.
  int at;
  bool no_exchange;  // the file system cannot exchange: the backup road
  std::string message;
};

// Sets up a finished earlier run with files that no manifest lists beside it, plans a second run
// over it, and leaves the install itself to the tests. They compare the tree with before_ to see
// whether a refused or failed install changed anything.
class GenerationInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace();
    here_.emplace(dir_->path());
    dir_->write("out/kept.txt", "kept");
    dir_->write("out/nested/old.txt", "old");
    dir_->write("out/a.txt", "before");
    // Only `a.txt` is listed, with the digest of what is on disk, so planning without force may
    // replace it. `kept.txt` and `nested/old.txt` are unlisted and stand for files that an install
    // has to carry over.
    manifest_ = {1, "sha256:g", "blake3:m", "7", "0.64.0", {{"a.txt", digest_of("before")}}};
    dir_->write("out/.velmar-generator-manifest.json", *gen::serialize_generation_manifest(manifest_));
    files_ = artifact_set({{"a.txt", "after"}, {"new/b.txt", "b"}});
    auto plan = gen::plan_generated_output("out", files_, false);
    ASSERT_TRUE(plan) << plan.error();
    plan_ = *plan;
    // Taken last, when the earlier output and its manifest are in place, so it is the exact state
    // a failing install must leave.
    before_ = file_tree(dir_->path());
  }
  // The order matters: the process leaves the folder before the folder is removed.
  void TearDown() override {
    here_.reset();
    dir_.reset();
  }

  // Passes on the target states seen while planning, so the writer can notice a file that changed
  // in between. Tests that alter the tree on purpose and still want an install must replace plan_
  // first.
  common::Result<void, std::string> install(gen::OutputFileSystem& fs) {
    const auto next = gen::build_generation_manifest(files_, "sha256:g", "blake3:m", "0.64.0", manifest_);
    return gen::write_generated_output("out", files_, next, plan_.observed, fs);
  }
  // As the tree lists them, and as the messages show them (beside the
  // output root's parent ".").
  std::string stage() const { return ".velmar-stage-" + std::to_string(::getpid()); }
  // The process id makes the name differ between processes, so stage() and backup() match only
  // installs done by this process, not those of a forked child.
  std::string backup() const { return ".velmar-backup-" + std::to_string(::getpid()); }
  std::string shown(const std::string& name) const { return "./" + name; }

  // Optional so that SetUp can create the two in order and TearDown can end them in the opposite
  // order.
  std::optional<TempDir> dir_;
  std::optional<InDirectory> here_;
  gen::GenerationManifest manifest_;
  generator_api::ArtifactSet files_;
  gen::OutputPlan plan_;
  std::map<std::string, std::string> before_;
};

TEST_F(GenerationInstall, ASuccessfulInstallReplacesTheTreeAndLeavesNoFolders) {
  FailingFileSystem fs;
  ASSERT_TRUE(install(fs));
  auto after = file_tree(dir_->path());
  EXPECT_EQ(after["out/a.txt"], "after");
  EXPECT_EQ(after["out/new/b.txt"], "b");
  EXPECT_EQ(after["out/kept.txt"], "kept");
  EXPECT_EQ(after["out/nested/old.txt"], "old");
  // Uses count, because operator[] on a map would insert the very key whose absence is checked.
  EXPECT_EQ(after.count(stage()) + after.count(backup()), 0u);
  auto manifest = gen::read_previous_manifest("out");
  ASSERT_TRUE(manifest && *manifest);
  EXPECT_EQ((*manifest)->artifacts.at("new/b.txt"), digest_of("b"));
}

// The rows rely on the order of calls. Writes are the owner record, `a.txt`, `new/b.txt` and the
// manifest, so number 3 is `new/b.txt`. Folders are the staging folder, the parent of `a.txt`, the
// parent of `new/b.txt` and the backup, so number 4 is the backup. A new call inside the installer
// shifts these numbers.
TEST_F(GenerationInstall, EachFailingStepLeavesTheOutputAsItWas) {
  const std::string injected = "injected failure";
  // `a.txt` lies directly in the root, so its parent inside the staging tree is the staging folder
  // itself.
  const std::string parent_of_a = shown(stage());
  // The first write is the owner record beside the staging folder.
  const InstallCase cases[] = {
      {"record the owner", FsOperation::WriteFile, 1, false,
       "failed to record the owner of the install in " + shown(stage()) + ".owner: " + injected},
      {"create staging", FsOperation::CreateDirAll, 1, false,
       "failed to create private output staging directory: " + injected},
      {"copy", FsOperation::CopyExistingTree, 1, false, injected},
      {"staging directory", FsOperation::CreateDirAll, 2, false,
       "failed to create staging directory " + parent_of_a + ": " + injected},
      {"stage a file", FsOperation::WriteFile, 3, false, "failed to stage new/b.txt: " + injected},
      {"stage the manifest", FsOperation::WriteFile, 4, false, "failed to stage generation manifest: " + injected},
      {"exchange", FsOperation::Exchange, 1, false, "failed to install generated output: " + injected},
      {"create backup", FsOperation::CreateDirAll, 4, true, "failed to create transactional backup: " + injected},
      {"move into backup", FsOperation::Rename, 1, true,
       "failed to move existing output into transaction backup: " + injected},
      {"install, restored", FsOperation::Rename, 2, true,
       "failed to install generated output: " + injected + "; previous output restored"},
  };
  for (const InstallCase& c : cases) {
    FailingFileSystem fs;
    fs.fail_operation = c.operation;
    fs.fail_at = c.at;
    fs.no_exchange = c.no_exchange;
    auto installed = install(fs);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.message) << c.name;
    // Also what lets one setup serve all rows: each case starts from the tree that the one before
    // it left.
    EXPECT_EQ(file_tree(dir_->path()), before_) << c.name;
  }
}

TEST_F(GenerationInstall, AFailedRollbackSaysWhereThePreviousTreeIsAndTheNextRunPutsItBack) {
  FailingFileSystem fs;
  fs.no_exchange = true;
  fs.fail_operation = FsOperation::Rename;
  fs.fail_at = 2;
  // Without an exchange the first rename moves `out` into the backup and the second should bring
  // in the staging folder. That one fails, and with this flag the rename that would restore the
  // backup fails as well.
  fs.keep_failing = true;
  auto installed = install(fs);
  ASSERT_FALSE(installed);
  const std::string previous = backup() + "/previous";
  EXPECT_EQ(installed.error(), "failed to install generated output: injected failure, and rollback failed; previous "
                               "output remains at " +
                                   shown(previous));
  auto after = file_tree(dir_->path());
  // The one outcome in which the output folder is gone after a failure. Both trees still exist
  // beside it, and the owner record stays so that a later run can find them.
  EXPECT_EQ(after.count("out"), 0u);
  EXPECT_EQ(after[previous + "/a.txt"], "before");
  EXPECT_EQ(after[stage() + "/a.txt"], "after");
  EXPECT_EQ(after.count(stage() + ".owner"), 1u);
  // The next run puts the previous tree back, clears the folders and installs.
  FailingFileSystem next;
  // The plan from SetUp still holds, because recovery brings back `a.txt` with the content it was
  // planned against. The record names this very process, which must not count as another install
  // under way.
  ASSERT_TRUE(install(next));
  after = file_tree(dir_->path());
  EXPECT_EQ(after["out/a.txt"], "after");
  EXPECT_EQ(after["out/kept.txt"], "kept");
  // Looks only at the start of the path, so the manifest inside `out` does not match.
  for (const auto& [path, bytes] : after) EXPECT_EQ(path.rfind(".velmar-", 0), std::string::npos) << path;
}

// Without an earlier output there is nothing to exchange or back up, so a single rename completes
// the install.
TEST_F(GenerationInstall, AFirstRunRenamesTheStagingFolderAndAFailureLeavesNothing) {
  fs::remove_all("out");
  auto plan = gen::plan_generated_output("deep/out", files_, false);
  ASSERT_TRUE(plan);
  FailingFileSystem failing;
  failing.fail_operation = FsOperation::Rename;
  const auto next = gen::build_generation_manifest(files_, "sha256:g", "blake3:m", "0.64.0", std::nullopt);
  auto refused = gen::write_generated_output("deep/out", files_, next, plan->observed, failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to install generated output: injected failure");
  // The parent made for the staging folder stays; nothing else does.
  EXPECT_EQ(file_tree(dir_->path() / "deep"), (std::map<std::string, std::string>{}));
  FailingFileSystem fs;
  // The same plan and manifest serve again, since the failed attempt left nothing at the root that
  // could differ from what was observed.
  ASSERT_TRUE(gen::write_generated_output("deep/out", files_, next, plan->observed, fs));
  EXPECT_EQ(regular_files(dir_->path() / "deep"),
            (std::map<std::string, std::string>{{"out/.velmar-generator-manifest.json",
                                                 *gen::serialize_generation_manifest(next)},
                                                {"out/a.txt", "after"},
                                                {"out/new/b.txt", "b"}}));
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "rename"), 1);
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "exchange"), 0);
}

// For `out/` and `out/.` the standard library gives `out` as the parent path, so a name derived
// directly from it would put the staging folder inside the output. It has to lie beside the root
// for the exchange to work.
TEST_F(GenerationInstall, ARootWithATrailingSeparatorOrDotKeepsTheFoldersBesideIt) {
  for (const char* root : {"out/", "out/.", "out/./"}) {
    auto plan = gen::plan_generated_output(root, files_, true);
    ASSERT_TRUE(plan) << root;
    FailingFileSystem fs;
    const auto next = gen::build_generation_manifest(files_, "sha256:g", "blake3:m", "0.64.0", manifest_);
    ASSERT_TRUE(gen::write_generated_output(root, files_, next, plan->observed, fs)) << root;
    auto after = file_tree(dir_->path());
    EXPECT_EQ(after["out/a.txt"], "after") << root;
    // Searches the whole path, not just its start, so that a staging folder left inside `out` is
    // found too.
    for (const auto& [path, bytes] : after) EXPECT_EQ(path.find(".velmar-stage-"), std::string::npos) << path;
    EXPECT_EQ(after.count(backup()), 0u);
  }
}

TEST_F(GenerationInstall, PathsThatLeaveTheRootAreRefusedHereToo) {
  // Filled directly, without check_artifact_set, so the planner and the writer have to refuse the
  // path on their own.
  generator_api::ArtifactSet unchecked;
  unchecked.artifacts["../escaped.txt"] = bytes_of("x");
  const std::string refusal = "artifact path `../escaped.txt` contains a forbidden component";
  auto plan = gen::plan_generated_output("out", unchecked, true);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), refusal);
  FailingFileSystem fs;
  EXPECT_EQ(gen::write_generated_output("out", unchecked, manifest_, {}, fs).error(), refusal);
  EXPECT_EQ(file_tree(dir_->path()), before_);
  // The refusal comes before the first file system call, so not even the owner record is written.
  EXPECT_TRUE(fs.calls.empty());
}

TEST_F(GenerationInstall, ALeftoverStagingFolderIsClearedFirst) {
  // Uses the name this process will choose for its own staging folder. If the folder were reused
  // as it is, both stale files would be installed along with the new ones, one of them in the same
  // subfolder as `new/b.txt`.
  dir_->write(stage() + "/stale.txt", "stale");
  dir_->write(stage() + "/new/stale.txt", "stale");
  FailingFileSystem fs;
  ASSERT_TRUE(install(fs));
  auto after = file_tree(dir_->path());
  EXPECT_EQ(after.count("out/stale.txt") + after.count("out/new/stale.txt") + after.count(stage()), 0u);
  EXPECT_EQ(after["out/new/b.txt"], "b");
}

TEST_F(GenerationInstall, ASymlinkDeepInTheTreeAndTargetsChangedAfterPlanning) {
  // The link points to a file inside the output and is not a generated path, yet the install is
  // refused, because the whole tree is carried over and not just the planned files.
  fs::create_symlink(dir_->path() / "out/kept.txt", dir_->path() / "out/nested/link");
  const auto with_link = file_tree(dir_->path());
  FailingFileSystem fs;
  EXPECT_EQ(install(fs).error(), "output transaction refuses symlink " + std::string("out/nested/link"));
  EXPECT_EQ(file_tree(dir_->path()), with_link);
  // Puts the tree back to before_, which the loop below asserts. The local variable named fs does
  // not get in the way: a name before `::` is looked up among namespaces and types only.
  fs::remove("out/nested/link");

  // Each change happens between planning and installing. The created `new/b.txt` holds exactly the
  // planned bytes and is still refused, since the plan saw no file there.
  const struct {
    const char* name;
    std::function<void()> change;
    std::string message;
  } changes[] = {
      {"edited", [] { std::ofstream("out/a.txt") << "edited"; }, "`a.txt` changed while generating; nothing was written. Re-run to pick up the change"},
      {"created", [] {
         fs::create_directories("out/new");
         std::ofstream("out/new/b.txt") << "b";
       },
       "`new/b.txt` changed while generating; nothing was written. Re-run to pick up the change"},
      {"removed", [] { fs::remove("out/a.txt"); }, "`a.txt` changed while generating; nothing was written. Re-run to pick up the change"},
      {"replaced by a folder",
       [] {
         fs::remove("out/a.txt");
         fs::create_directory("out/a.txt");
       },
       // The folder is copied into the staging tree, where writing the
       // file over it fails first.
       "failed to stage a.txt: Is a directory"},
  };
  for (const auto& c : changes) {
    fs::remove_all("out/new");
    // remove_all and not remove, because a case may leave a folder with content under this name.
    fs::remove_all("out/a.txt");
    std::ofstream("out/a.txt") << "before";
    ASSERT_EQ(file_tree(dir_->path()), before_);
    c.change();
    // Taken after the change, because the refused install must preserve what someone else just did
    // and not the older state.
    const auto changed = file_tree(dir_->path());
    FailingFileSystem fresh;
    EXPECT_EQ(install(fresh).error(), c.message) << c.name;
    EXPECT_EQ(file_tree(dir_->path()), changed) << c.name;
  }
}

TEST_F(GenerationInstall, ARootThatIsAFileAndAForcedFileOverAFolder) {
  dir_->write("plain", "x");
  FailingFileSystem fs;
  const auto next = gen::build_generation_manifest(files_, "sha256:g", "blake3:m", "0.64.0", std::nullopt);
  EXPECT_EQ(gen::write_generated_output("plain", files_, next, {}, fs).error(), "output root plain is not a directory");

  // A folder stands where a file is to be written. Under force the plan lists it as changed, but
  // the install still fails while staging and leaves the folder in place.
  dir_->mkdir("out/new/b.txt");
  auto plan = gen::plan_generated_output("out", files_, true);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changed, (std::vector<std::string>{"a.txt", "new/b.txt"}));
  const auto folder = file_tree(dir_->path());
  auto refused = gen::write_generated_output("out", files_, next, plan->observed, fs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("failed to stage new/b.txt: ", 0), 0u) << refused.error();
  EXPECT_EQ(file_tree(dir_->path()), folder);
}


// The platform's file system, with this process killed (SIGKILL) right
// before or right after its `kill_at`-th call of any operation.
class KillingFileSystem final : public gen::OutputFileSystem {
  // Defined before its uses: its type is deduced.
  static gen::OutputFileSystem& platform() { return gen::platform_output_file_system(); }
  // All operations pass through here, so calls_ numbers them in one sequence whatever their kind.
  // SIGKILL cannot be caught, so neither destructors nor clean-up code run, as in a real sudden
  // end. Killing after the operation leaves its effect on disk while the installer has not yet
  // acted on it.
  template <typename Operation>
  auto step(Operation operation) {
    ++calls_;
    if (!after && calls_ == kill_at) ::raise(SIGKILL);
    auto result = operation();
    if (after && calls_ == kill_at) ::raise(SIGKILL);
    return result;
  }
  int calls_ = 0;

 public:
  // Counted from one. A number beyond the last call kills nothing, and the install runs to its
  // end; the test uses this to know that every step was tried.
  int kill_at = 1;
  bool after = false;
  bool no_exchange = false;

  bool entry_exists(const fs::path& path) override { return step([&] { return platform().entry_exists(path); }); }
  gen::FsStatus create_dir_all(const fs::path& path) override {
    return step([&] { return platform().create_dir_all(path); });
  }
  gen::FsStatus write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    return step([&] { return platform().write_file(path, bytes); });
  }
  gen::FsStatus rename(const fs::path& from, const fs::path& to) override {
    return step([&] { return platform().rename(from, to); });
  }
  common::Result<bool, std::string> exchange(const fs::path& a, const fs::path& b) override {
    // The return type is spelled out because the two returns have different types. The plain false
    // means that the file system has no exchange, which is not an error: the installer goes on
    // with the backup and two renames.
    return step([&]() -> common::Result<bool, std::string> {
      if (no_exchange) return false;
      return platform().exchange(a, b);
    });
  }
  gen::FsStatus remove_dir_all(const fs::path& path) override {
    return step([&] { return platform().remove_dir_all(path); });
  }
  gen::FsStatus copy_existing_tree(const fs::path& from, const fs::path& to) override {
    return step([&] { return platform().copy_existing_tree(from, to); });
  }
  std::optional<std::string> regular_file_digest(const fs::path& path) override {
    return step([&] { return platform().regular_file_digest(path); });
  }

};

// Keeping inode and time means that build tools which compare times see no change when the same
// output is generated twice.
TEST_F(GenerationInstall, AnUnchangedFileKeepsItsInodeAndTime) {
  FailingFileSystem first;
  ASSERT_TRUE(install(first));
  struct stat before_a {}, before_kept {}, before_manifest {};
  ASSERT_EQ(::stat("out/a.txt", &before_a), 0);
  ASSERT_EQ(::stat("out/kept.txt", &before_kept), 0);
  // The same output again: planned against what the first run left.
  auto plan = gen::plan_generated_output("out", files_, false);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->unchanged, (std::vector<std::string>{"a.txt", "new/b.txt"}));
  auto manifest = gen::read_previous_manifest("out");
  ASSERT_TRUE(manifest && *manifest);
  // Built on the manifest the first run wrote, so the new one has the same content as the file on
  // disk and need not be written either.
  const auto next = gen::build_generation_manifest(files_, "sha256:g", "blake3:m", "0.64.0", **manifest);
  ASSERT_EQ(::stat("out/.velmar-generator-manifest.json", &before_manifest), 0);
  FailingFileSystem second;
  ASSERT_TRUE(gen::write_generated_output("out", files_, next, plan->observed, second));
  for (const auto& [path, seen] : {std::pair{"out/a.txt", before_a}, std::pair{"out/kept.txt", before_kept},
                                   std::pair{"out/.velmar-generator-manifest.json", before_manifest}}) {
    struct stat now {};
    ASSERT_EQ(::stat(path, &now), 0) << path;
    EXPECT_EQ(now.st_ino, seen.st_ino) << path;
    EXPECT_EQ(now.st_mtim.tv_sec, seen.st_mtim.tv_sec) << path;
    // The nanoseconds count as well: both installs may fall within the same second, and whole
    // seconds alone would not show a rewrite.
    EXPECT_EQ(now.st_mtim.tv_nsec, seen.st_mtim.tv_nsec) << path;
  }
  EXPECT_EQ(std::count(second.calls.begin(), second.calls.end(), "write_file"), 1);  // the owner record alone
}

// Tries every call as the point of death, before and after it, with and without an exchange. After
// each kill the tree must be one of the two whole versions, and an ordinary next run must get to
// the new one.
TEST_F(GenerationInstall, AKillAtAnyStepLeavesTheOldOrTheNewTreeAndTheNextRunNoDebris) {
  const auto old_tree = regular_files(dir_->path());
  std::map<std::string, std::string> new_tree;
  for (const bool no_exchange : {false, true}) {
    int completed = 0;
    // The number of calls is not written down: the loop ends at the first step that no longer
    // kills the child. With n calls, step n + 1 completes. The limit of 200 only stops a loop that
    // would not end.
    for (int step = 1; completed == 0 && step < 200; ++step) {
      for (const bool after : {false, true}) {
        // Back to the previous output before each kill (the folder itself
        // is the current one: only what it holds goes).
        for (const auto& entry : fs::directory_iterator(dir_->path())) fs::remove_all(entry.path());
        for (const auto& [path, bytes] : old_tree) dir_->write(path, bytes);
        auto planned = gen::plan_generated_output("out", files_, false);
        ASSERT_TRUE(planned) << planned.error();
        plan_ = *planned;
        // The child inherits the plan and the current directory, so only it dies and the parent
        // can examine what it left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit and does not return: returning would run the fixture's
        // TearDown in the child and remove the folder the parent is about to check.
        if (child == 0) {
          KillingFileSystem killing;
          killing.kill_at = step;
          killing.after = after;
          killing.no_exchange = no_exchange;
          ::_exit(install(killing) ? 0 : 3);
        }
        int status = 0;
        // Waiting also clears the dead child from the process table; until then its process id
        // would still exist.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
          ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << step;
          ++completed;
        }
        std::map<std::string, std::string> outputs;
        for (const auto& [path, bytes] : file_tree(dir_->path())) {
          if (path.rfind("out/", 0) == 0) outputs.emplace(path, bytes);
        }
        // operator[] adds an empty entry when the file is not there, so outputs has at least one
        // entry from here on. A missing folder therefore shows as size 1, which is what the check
        // below tells apart.
        const auto& a = outputs["out/a.txt"];
        // With an exchange the folder is whole at every instant; without,
        // it may be missing between the two renames until the next run.
        if (!no_exchange || outputs.size() > 1) {
          EXPECT_TRUE(a == "before" || a == "after") << "step " << step << (after ? " after" : " before");
          EXPECT_EQ(outputs["out/kept.txt"], "kept") << "step " << step;
          // A new `a.txt` beside a missing `new/b.txt` would be a mixture of both runs.
          if (a == "after") {
            EXPECT_EQ(outputs["out/new/b.txt"], "b") << "step " << step;
          }
        }
        // The next run, planned against what is there now, clears what the
        // dead one left and installs.
        ASSERT_TRUE(gen::recover_abandoned_installs("out"));
        // Planned after the recovery, because on the backup road `out` may have been missing until
        // then. A plan made earlier would have seen absent files, and the install would refuse
        // them as changed.
        auto replanned = gen::plan_generated_output("out", files_, true);
        ASSERT_TRUE(replanned) << replanned.error();
        plan_ = *replanned;
        FailingFileSystem next;
        // This runs under the parent's process id, so the leftovers carry another number in their
        // names than the folders this install makes.
        auto installed = install(next);
        ASSERT_TRUE(installed) << installed.error() << " at step " << step << (after ? " after" : " before");
        const auto settled = file_tree(dir_->path());
        for (const auto& [path, bytes] : settled) {
          EXPECT_EQ(path.rfind(".velmar-", 0), std::string::npos) << path << " at step " << step;
        }
        EXPECT_EQ(settled.at("out/a.txt"), "after");
        EXPECT_EQ(settled.at("out/kept.txt"), "kept");
        if (new_tree.empty()) new_tree = settled;
      }
    }
    // Fails if the step limit ended the loop first, in which case some later calls would not have
    // been tried.
    EXPECT_GT(completed, 0) << "no run ended without a kill";
  }
}

TEST(GenerationInstallOwner, TheRecordReadsBackAndALiveOwnerIsNamed) {
  const gen::InstallOwner owner{4242, 987654, "out"};
  EXPECT_EQ(gen::owner_record_text(owner), "velmar generate\npid 4242\nstart 987654\nroot out\n");
  EXPECT_EQ(gen::read_owner_record(gen::owner_record_text(owner)), owner);
  // One defect in each: no text, no further lines, a process id that is not a number, the id 0,
  // and another first line. Such a record must not yield an owner.
  for (const char* broken : {"", "velmar generate\n", "velmar generate\npid x\nroot out\n",
                             "velmar generate\npid 0\nroot out\n", "other\npid 1\nroot out\n"}) {
    EXPECT_FALSE(gen::read_owner_record(broken)) << broken;
  }
  const TempDir dir;
  const InDirectory here(dir.path());
  dir.write(".velmar-stage-4242.owner", gen::owner_record_text(owner));
  dir.write(".velmar-stage-4242/a.txt", "partial");
  dir.write("out/a.txt", "old");
  // Someone else's root beside it is not touched.
  dir.write(".velmar-stage-77.owner", gen::owner_record_text({77, 1, "other"}));
  // The question whether the owner still runs is passed in as a function, so the test needs no
  // real process with number 4242. A running owner stops the recovery, as its staging folder is
  // still in use.
  auto busy = gen::recover_abandoned_installs("out", [](const gen::InstallOwner&) { return true; });
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "output root out is being installed by process 4242 (its staging folder is "
                          "./.velmar-stage-4242); wait for it to end, or end it and run again");
  // With the owner gone, the staging folder and its record are removed. The record for the root
  // `other` stays although its owner is also reported as gone: only records of the given root are
  // cleared.
  ASSERT_TRUE(gen::recover_abandoned_installs("out", [](const gen::InstallOwner&) { return false; }));
  EXPECT_FALSE(fs::exists(".velmar-stage-4242"));
  EXPECT_FALSE(fs::exists(".velmar-stage-4242.owner"));
  EXPECT_TRUE(fs::exists(".velmar-stage-77.owner"));
  EXPECT_TRUE(fs::exists("out/a.txt"));
  // This process and one that is gone are not running.
  EXPECT_FALSE(gen::owner_is_running(gen::this_process_owner("out")));
}
}  // namespace
}  // namespace velmar::test
