/*
 * Runs source discovery over small directory trees built on disk and compares documents, failures
 * and counters with exact expectations. The usual course is to write files through tmp_, call
 * discover() and turn the result into path hints with hints(), so that one vector comparison
 * checks both selection and order. Tests that need an error back, or another entry point such as
 * collect_model_files, make the call directly. The last test reads a real library tree instead and
 * is skipped where that tree is absent.
 */
#include "velmar/workspace/discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "../support/temp_dir.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using velmar::testing::IsolatedHome;
using velmar::testing::TempDir;

class DiscoveryTest : public ::testing::Test {
 protected:
  // rules switches ignore files and source configuration together, so false shows what the bare
  // walk finds. A failed discovery is recorded as a test failure and gives an empty result that
  // callers can go on reading; an expected error needs the direct call.
  SourceDiscoveryResult discover(std::vector<fs::path> roots, bool rules = true,
                                 std::optional<std::uint64_t> limit = std::nullopt) {
    SourceDiscoveryRequest request;
    request.roots = std::move(roots);
    request.honour_ignore_files = rules;
    request.apply_source_config = rules;
    request.per_root_file_limit = limit;
    auto result = discover_workspace_sources(request);
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(*result) : SourceDiscoveryResult{};
  }

  static std::vector<std::string> hints(const SourceDiscoveryResult& result) {
    std::vector<std::string> out;
    for (const auto& doc : result.documents) out.push_back(doc.path_hint.value_or("<none>"));
    return out;
  }

  IsolatedHome home_;
  TempDir tmp_;
};

TEST_F(DiscoveryTest, FindsModelFilesUnderTheRules) {
  tmp_.write(".gitignore", "generated/\n");
  tmp_.write("a.sysml");
  tmp_.write("Upper.SysML");
  tmp_.write("models/b.kerml");
  tmp_.write("models/a.b.sysml");
  tmp_.write("models/a/z.sysml");
  tmp_.write("a.sysml.bak");
  tmp_.write("model.txt");
  tmp_.write(".sysml");
  tmp_.write(".vscode/hidden.sysml");
  tmp_.write(".sysand/pkg/env.sysml");
  tmp_.write("generated/out.sysml");
  fs::create_symlink(tmp_.path() / "a.sysml", tmp_.path() / "link.sysml");

  // Order goes by path component, not by character: the component a sorts before a.b.sysml,
  // although as plain text models/a.b.sysml would precede models/a/z.sysml, since "." is below
  // "/". The extension is matched without regard to case, and .sysml alone does not count, being a
  // name without an extension.
  const auto result = discover({tmp_.path()});
  EXPECT_EQ(hints(result),
            (std::vector<std::string>{"Upper.SysML", "a.sysml", "models/a/z.sysml", "models/a.b.sysml",
                                      "models/b.kerml"}));
  EXPECT_EQ(result.roots_scanned, 1u);
  EXPECT_EQ(result.files_matched, 5u);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.documents[4].language, sysml_source::SourceLanguage::KerML);
  EXPECT_EQ(result.documents[1].uri, *sysml_source::path_to_file_uri(tmp_.path() / "a.sysml"));

  // Without the rules hidden and ignored files are found; links still are not.
  const auto all = discover({tmp_.path()}, false);
  // The five from before plus .vscode/hidden.sysml, .sysand/pkg/env.sysml and generated/out.sysml.
  EXPECT_EQ(all.documents.size(), 8u);

  // Every run gives the same order.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(hints(discover({tmp_.path()})), hints(result));
}

TEST_F(DiscoveryTest, NestedProjectsAndConfiguration) {
  tmp_.write(".project.json", "{}");
  tmp_.write("velmar.toml", "exclude = [\"old/**\"]");
  tmp_.write("main.sysml");
  tmp_.write("old/legacy.sysml");
  tmp_.write("nested/.project.json", "{}");
  tmp_.write("nested/inner.sysml");
  // Two rules are at work: exclude drops old/, and nested/ is left out because its own
  // .project.json makes it a separate project.
  EXPECT_EQ(hints(discover({tmp_.path()})), (std::vector<std::string>{"main.sysml"}));
  EXPECT_EQ(hints(discover({tmp_.path()}, false)),
            (std::vector<std::string>{"main.sysml", "nested/inner.sysml", "old/legacy.sysml"}));

  // A configuration error ends the whole discovery.
  tmp_.write("velmar.toml", "include = 1");
  // discover() would report the expected error as a test failure, so the request is built here.
  // With just the roots set, its defaults must already apply velmar.toml, or no error would arise.
  SourceDiscoveryRequest request;
  request.roots = {tmp_.path()};
  auto failed = discover_workspace_sources(request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), sysml_source::SourceError::Kind::Message);
}

// A tree large enough that its files are checked on several threads: the
// files of nested projects (found from any depth below them) and the
// excluded ones are left out, and the rest come in walk order with their
// URIs and hints.
TEST_F(DiscoveryTest, ManyDirectoriesKeepTheWalkOrder) {
  tmp_.write(".project.json", "{}");
  tmp_.write("velmar.toml", "exclude = [\"d*/skip_*\"]");
  std::vector<std::string> expected;
  for (int d = 0; d < 48; ++d) {
    char dir[8];
    std::snprintf(dir, sizeof dir, "d%02d", d);
    // Nested are 3, 10, 17, 24, 31, 38 and 45, which leaves 41 directories. Of the 24 files in
    // each, f = 4, 9, 14 and 19 are skip_ files, so 20 remain, plus the one under deep/er: 41 * 21
    // = 861 expected documents.
    const bool nested = d % 7 == 3;
    if (nested) tmp_.write(std::string(dir) + "/.project.json", "{}");
    for (int f = 0; f < 24; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "%s/%s%02d.sysml", dir, f % 5 == 4 ? "skip_" : "f", f);
      tmp_.write(name, "package P" + std::to_string(d * 100 + f) + ";");
      if (!nested && f % 5 != 4) expected.push_back(name);
    }
    // Below a nested project every depth belongs to it.
    tmp_.write(std::string(dir) + "/deep/er/x.sysml", "package X;");
    if (!nested) expected.push_back(std::string(dir) + "/deep/er/x.sysml");
  }
  // Plain string order equals the walk order here because no name is the beginning of another in
  // the same directory, unlike a and a.b.sysml in the first test.
  std::sort(expected.begin(), expected.end());
  const auto result = discover({tmp_.path()});
  EXPECT_EQ(hints(result), expected);
  EXPECT_EQ(result.files_matched, expected.size());
  const fs::path root = fs::canonical(tmp_.path());
  for (const auto& document : result.documents) {
    EXPECT_EQ(document.uri, *sysml_source::path_to_file_uri(root / *document.path_hint)) << *document.path_hint;
  }
}

TEST_F(DiscoveryTest, RootsAreCountedAndNotDeduplicated) {
  tmp_.write("a/x.sysml");
  tmp_.write("a/b/y.sysml");
  tmp_.write("file.sysml");
  // The missing path and the plain file are the two skipped roots. Hints are relative to their own
  // root, so a/b/y.sysml comes twice: as b/y.sysml from a and as y.sysml from a/b.
  const auto result = discover({tmp_.path() / "missing", tmp_.path() / "a", tmp_.path() / "file.sysml",
                                tmp_.path() / "a" / "b"});
  EXPECT_EQ(result.roots_skipped, 2u);
  EXPECT_EQ(result.roots_scanned, 2u);
  EXPECT_EQ(hints(result), (std::vector<std::string>{"b/y.sysml", "x.sysml", "y.sysml"}));
  const auto empty = discover({tmp_.path() / "missing"});
  EXPECT_TRUE(empty.documents.empty());
  EXPECT_TRUE(empty.failures.empty());
}

TEST_F(DiscoveryTest, FailuresAreListedBesideTheDocuments) {
  tmp_.write("good.sysml");
  // The bad byte follows the eight bytes of "package ", hence index 8 in the message.
  const auto bad = tmp_.write("bad.sysml", "package \xFF;");
  const auto result = discover({tmp_.path()});
  EXPECT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(result.files_matched, 2u);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].path, bad);
  EXPECT_EQ(result.failures[0].error.to_string(),
            "failed to decode " + bad.string() + " as UTF-8: invalid utf-8 sequence of 1 bytes from index 8");

  // result is const, so a copy is converted. One failure turns the whole conversion into an error,
  // even though good.sysml was read.
  auto documents = SourceDiscoveryResult(result).into_documents();
  ASSERT_FALSE(documents);
  EXPECT_EQ(documents.error().kind(), sysml_source::SourceError::Kind::DecodeFailed);
  fs::remove(bad);
  auto clean = discover({tmp_.path()});
  auto ok = std::move(clean).into_documents();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 1u);
}

TEST_F(DiscoveryTest, PerRootFileLimit) {
  for (int i = 1; i <= 5; ++i) tmp_.write("one/f" + std::to_string(i) + ".sysml");
  tmp_.write("two/g.sysml");
  // The limit starts afresh for each root: one gives f1 and f2 and fails f3 to f5, while two still
  // gives g. Files over the limit count as matched, 5 + 1 = 6, and are listed as failures instead
  // of being dropped silently.
  const auto result = discover({tmp_.path() / "one", tmp_.path() / "two"}, true, 2);
  EXPECT_EQ(hints(result), (std::vector<std::string>{"f1.sysml", "f2.sysml", "g.sysml"}));
  EXPECT_EQ(result.files_matched, 6u);
  ASSERT_EQ(result.failures.size(), 3u);
  for (const auto& failure : result.failures) {
    EXPECT_EQ(failure.error.kind(), sysml_source::SourceError::Kind::ReadFailed);
    EXPECT_EQ(failure.error.to_string(), "failed to read " + failure.path.string() + ": per-root file limit reached");
  }
  EXPECT_EQ(result.failures[0].path.filename(), "f3.sysml");
}

// A file that cannot be decoded does not use up the limit: the next files
// are read in its place, and the failures stay in walk order.
TEST_F(DiscoveryTest, PerRootFileLimitSkipsUnreadableFiles) {
  tmp_.write("a-bad.sysml", "package \xFF;");
  tmp_.write("b.sysml");
  tmp_.write("c-bad.sysml", "package \xFE;");
  tmp_.write("d.sysml");
  tmp_.write("e.sysml");
  tmp_.write("f.sysml");
  // b and d use up the limit of 2. The two bad files fail to decode without counting towards it,
  // and e and f are refused for the limit, which shows as ReadFailed.
  const auto result = discover({tmp_.path()}, true, 2);
  EXPECT_EQ(hints(result), (std::vector<std::string>{"b.sysml", "d.sysml"}));
  EXPECT_EQ(result.files_matched, 6u);
  std::vector<std::pair<std::string, sysml_source::SourceError::Kind>> failures;
  for (const auto& failure : result.failures) failures.emplace_back(failure.path.filename(), failure.error.kind());
  using Kind = sysml_source::SourceError::Kind;
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, Kind>>{{"a-bad.sysml", Kind::DecodeFailed},
                                                                  {"c-bad.sysml", Kind::DecodeFailed},
                                                                  {"e.sysml", Kind::ReadFailed},
                                                                  {"f.sysml", Kind::ReadFailed}}));
}

TEST_F(DiscoveryTest, CollectModelFiles) {
  const auto a = tmp_.write("m/a.sysml");
  const auto b = tmp_.write("m/sub/b.kerml");
  tmp_.write("docs/readme.md");
  // a.sysml is reached twice, through m and by its own path, yet is listed once, unlike a document
  // under overlapping discovery roots.
  auto both = collect_model_files({tmp_.path() / "m", a});
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(*both, (std::vector<fs::path>{a, b}));

  auto none = collect_model_files({tmp_.path() / "docs"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "No .sysml or .kerml files were found under the requested path.");

  // One missing path fails the whole call, although m holds model files.
  auto missing = collect_model_files({tmp_.path() / "nope", tmp_.path() / "m"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Path does not exist: " + (tmp_.path() / "nope").string());
}

TEST_F(DiscoveryTest, StandardLibraryReleaseTree) {
  const fs::path library = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
  if (!fs::is_directory(library)) GTEST_SKIP() << "no SysML release at " << library;
  std::vector<fs::path> expected;
  // A separate walk with the standard library builds the expected list, so discovery is not
  // compared with itself. The iterator's order is unspecified, hence sort_paths below.
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    const auto ext = entry.path().extension();
    // is_regular_file follows symlinks, so links need a test of their own.
    if (entry.is_regular_file() && !entry.is_symlink() && (ext == ".sysml" || ext == ".kerml")) {
      expected.push_back(fs::canonical(entry.path()));
    }
  }
  // Keeps a nearly empty tree from passing the comparisons trivially.
  ASSERT_GT(expected.size(), 50u);
  sysml_source::sort_paths(expected);

  auto first = discover_sources_in_roots({library}, SourceKind::StandardLibrary);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->failures.empty());
  ASSERT_EQ(first->documents.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(first->documents[i].uri, *sysml_source::path_to_file_uri(expected[i]));
    EXPECT_EQ(first->documents[i].kind, SourceKind::StandardLibrary);
  }
  auto second = discover_sources_in_roots({library}, SourceKind::StandardLibrary);
  ASSERT_TRUE(second);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(second->documents[i].uri, first->documents[i].uri);
    EXPECT_EQ(second->documents[i].digest, first->documents[i].digest);
  }
}

}  // namespace
}  // namespace velmar::workspace
