/*
 * Runs walk_directory over small trees built on disk and compares what the callbacks receive. The
 * walk helper collects the relative paths below the start, while tests about entry types, filters
 * or errors pass their own callbacks. Default options apply the ignore rules, skip hidden entries
 * and leave links unfollowed; WalkOptions::plain() serves as the contrast without rules. Global
 * git excludes live in the user's home and would change the results, so the fixture pairs each
 * temp tree with an isolated home.
 */
#include "velmar/workspace/walker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "../support/temp_dir.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using velmar::testing::IsolatedHome;
using velmar::testing::TempDir;

// Paths below `start` that the walk yields (relative, "/"-separated).
std::set<std::string> walk(const fs::path& start, const WalkOptions& options = WalkOptions{}) {
  // A set makes the comparison independent of the visiting order, but it also hides an entry that
  // is yielded twice.
  std::set<std::string> seen;
  // The null filter prunes nothing. Errors are dropped, so a start that can't be read shows up as
  // an empty set and not as a failure.
  walk_directory(
      start, options, nullptr,
      [&](const WalkEntry& entry) {
        // Depth 0 is the start itself, whose relative path would be ".".
        if (entry.depth > 0) seen.insert(entry.path.lexically_relative(start).generic_string());
      },
      [](const WalkError&) {});
  return seen;
}

// GlobalExcludes writes into home_, while the other tests count on finding no global rules there.
class WalkerTest : public ::testing::Test {
 protected:
  IsolatedHome home_;
  TempDir tmp_;
};

TEST_F(WalkerTest, GitignoreRulesApplyOutsideARepository) {
  tmp_.write(".gitignore", "*.bak\nbuild/\n/top.sysml\nkeep/*\n!keep/this.sysml\n");
  tmp_.write("a.sysml.bak");
  tmp_.write("build/x.sysml");
  tmp_.write("sub/build");  // a file named build: the rule is for directories only
  tmp_.write("top.sysml");
  tmp_.write("sub/top.sysml");  // anchored rules match at their own level only
  tmp_.write("keep/this.sysml");
  tmp_.write("keep/that.sysml");
  // A deeper .gitignore outranks the one above it, so z.bak returns although the root ignores
  // `*.bak`.
  tmp_.write("sub/.gitignore", "!*.bak\n");
  tmp_.write("sub/z.bak");
  const auto seen = walk(tmp_.path());
  // The ignored build directory is itself absent, not just its contents, and the .gitignore files
  // are left out because they are hidden.
  EXPECT_EQ(seen, (std::set<std::string>{"sub", "sub/build", "sub/top.sysml", "sub/z.bak", "keep",
                                         "keep/this.sysml"}));
}

TEST_F(WalkerTest, DotIgnoreOverridesGitignoreAndHiddenEntriesAreSkipped) {
  tmp_.write(".gitignore", "*.kerml\n");
  tmp_.write(".ignore", "!special.kerml\nnot-mine.sysml\n");
  tmp_.write("special.kerml");
  tmp_.write("other.kerml");
  tmp_.write("not-mine.sysml");
  tmp_.write(".vscode/settings.sysml");
  tmp_.write(".hidden.sysml");
  // `*.kerml` drops both kerml files and .ignore brings back only special.kerml, while its second
  // rule removes a file that .gitignore never mentions.
  EXPECT_EQ(walk(tmp_.path()), (std::set<std::string>{"special.kerml"}));
  // Without the rules every entry is visited, ignore files included.
  EXPECT_EQ(walk(tmp_.path(), WalkOptions::plain()).size(), 8u);
}

TEST_F(WalkerTest, RulesOfParentDirectoriesStopAtTheRepositoryRoot) {
  tmp_.write(".gitignore", "*.kerml\n");
  tmp_.write(".ignore", "*.txt\n");
  tmp_.write("plain/a.kerml");
  tmp_.write("plain/a.sysml");
  // The walk starts in plain, yet the rules one level above the start still apply.
  EXPECT_EQ(walk(tmp_.path() / "plain"), (std::set<std::string>{"a.sysml"}));

  // The .git directory alone marks the repository root here; no real repository is set up.
  tmp_.mkdir("repo/.git/info");
  tmp_.write("repo/.git/info/exclude", "excluded.sysml\n");
  tmp_.write("repo/a.kerml");
  tmp_.write("repo/a.txt");
  tmp_.write("repo/excluded.sysml");
  tmp_.write("repo/sub/excluded.sysml");
  // The .gitignore above the repository does not reach into it; .ignore does.
  EXPECT_EQ(walk(tmp_.path() / "repo"), (std::set<std::string>{"a.kerml", "sub"}));
  // Started below the repository root, the walk has to look upwards for info/exclude, which
  // removes the only file in sub.
  EXPECT_EQ(walk(tmp_.path() / "repo" / "sub"), (std::set<std::string>{}));
}

TEST_F(WalkerTest, GlobalExcludes) {
  tmp_.write("a.sysml");
  tmp_.write("b.sysml");
  tmp_.write("c.sysml");
  const fs::path xdg_ignore = home_.config() / "git" / "ignore";
  fs::create_directories(xdg_ignore.parent_path());
  // The temporary stream is closed at the end of the statement, so the rule is on disk before the
  // walk reads it.
  std::ofstream(xdg_ignore) << "a.sysml\n";
  EXPECT_EQ(walk(tmp_.path()), (std::set<std::string>{"b.sysml", "c.sysml"}));
  // core.excludesFile in ~/.gitconfig replaces the default file.
  std::ofstream(home_.home() / ".gitconfig") << "[user]\n  name = x\n[core]\n\texcludesFile = \"~/my-ignore\"\n";
  std::ofstream(home_.home() / "my-ignore") << "b.sysml\n";
  // The quotes are stripped and "~/" is expanded against the isolated home.
  EXPECT_EQ(global_git_excludes_path(), home_.home() / "my-ignore");
  // a.sysml is back although git/ignore still lists it: the two files are alternatives and are not
  // merged.
  EXPECT_EQ(walk(tmp_.path()), (std::set<std::string>{"a.sysml", "c.sysml"}));
}

TEST_F(WalkerTest, SymbolicLinksAreReportedNotFollowed) {
  tmp_.write("real/a.sysml");
  fs::create_directory_symlink(tmp_.path() / "real", tmp_.path() / "dirlink");
  fs::create_symlink(tmp_.path() / "real" / "a.sysml", tmp_.path() / "filelink.sysml");
  std::map<std::string, EntryType> types;
  walk_directory(
      tmp_.path(), WalkOptions{}, nullptr,
      [&](const WalkEntry& e) { types[e.path.lexically_relative(tmp_.path()).generic_string()] = e.type; },
      [](const WalkError&) {});
  // The start is reported too, under the key ".".
  EXPECT_EQ(types["."], EntryType::Directory);
  EXPECT_EQ(types["dirlink"], EntryType::Symlink);
  EXPECT_EQ(types["filelink.sysml"], EntryType::Symlink);
  EXPECT_EQ(types["real/a.sysml"], EntryType::File);
  // Uses count because operator[] would insert the missing key with a zero value and could not
  // show that it is absent.
  EXPECT_EQ(types.count("dirlink/a.sysml"), 0u);
}

// The listing's own entry types, and the followed types of links when links
// are followed: a link to a directory is walked into, a dangling link and a
// pipe are neither files nor directories.
TEST_F(WalkerTest, EntryTypesWithAndWithoutFollowingLinks) {
  tmp_.write("real/a.sysml");
  fs::create_directory_symlink(tmp_.path() / "real", tmp_.path() / "dirlink");
  fs::create_symlink(tmp_.path() / "real" / "a.sysml", tmp_.path() / "filelink.sysml");
  fs::create_symlink(tmp_.path() / "nowhere", tmp_.path() / "dangling.sysml");
  // Stops the test if the pipe can't be made, since both expected maps list it.
  ASSERT_EQ(::mkfifo((tmp_.path() / "pipe.sysml").c_str(), 0600), 0);
  const auto types_of = [&](bool follow) {
    WalkOptions options = WalkOptions::plain();
    options.follow_links = follow;
    std::map<std::string, EntryType> types;
    walk_directory(
        tmp_.path(), options, nullptr,
        [&](const WalkEntry& e) { types[e.path.lexically_relative(tmp_.path()).generic_string()] = e.type; },
        [](const WalkError&) {});
    return types;
  };
  using T = EntryType;
  // Comparing the whole map also proves that nothing else was reported, for example no entry below
  // dirlink.
  EXPECT_EQ(types_of(false), (std::map<std::string, EntryType>{{".", T::Directory},
                                                               {"dangling.sysml", T::Symlink},
                                                               {"dirlink", T::Symlink},
                                                               {"filelink.sysml", T::Symlink},
                                                               {"pipe.sysml", T::Other},
                                                               {"real", T::Directory},
                                                               {"real/a.sysml", T::File}}));
  // The one additional entry is dirlink/a.sysml. The same file is thus reported under both of its
  // paths, so following links doesn't merge entries by target.
  EXPECT_EQ(types_of(true), (std::map<std::string, EntryType>{{".", T::Directory},
                                                              {"dangling.sysml", T::Other},
                                                              {"dirlink", T::Directory},
                                                              {"dirlink/a.sysml", T::File},
                                                              {"filelink.sysml", T::File},
                                                              {"pipe.sysml", T::Other},
                                                              {"real", T::Directory},
                                                              {"real/a.sysml", T::File}}));
}

TEST_F(WalkerTest, FilterPrunesDirectoriesAndErrorsAreReported) {
  tmp_.write("skip/deep/a.sysml");
  tmp_.write("keep/a.sysml");
  std::set<std::string> seen;
  walk_directory(
      tmp_.path(), WalkOptions{}, [](const WalkEntry& e) { return e.file_name != "skip"; },
      [&](const WalkEntry& e) { seen.insert(e.file_name); }, [](const WalkError&) {});
  // deep lies below skip and would appear if the walk had entered it. Looking for a.sysml would
  // prove nothing, because keep holds a file of that name and the set stores bare names.
  EXPECT_EQ(seen.count("deep"), 0u);
  EXPECT_EQ(seen.count("keep"), 1u);

  std::vector<WalkError> errors;
  walk_directory(
      tmp_.path() / "missing", WalkOptions{}, nullptr, [](const WalkEntry&) {},
      [&](const WalkError& e) { errors.push_back(e); });
  // A missing start reaches the error callback exactly once and does not throw.
  EXPECT_EQ(errors.size(), 1u);
}


// A walk of "/" (a workspace folder "file:///") lists the kernel's own
// trees as folders but does not read them.
TEST_F(WalkerTest, KernelFileSystemsBelowTheStartAreNotDescended) {
  if (!fs::is_directory("/proc/self")) GTEST_SKIP() << "no /proc here";
  std::set<std::string> seen;
  WalkOptions options;
  options.skip_hidden = false;
  options.require_git = false;
  // The filter admits everything below /proc, so any missing child is the walk's doing. It would
  // refuse "/", which is nevertheless expected: the filter doesn't keep the start from being
  // yielded.
  walk_directory(
      "/", options, [](const WalkEntry& e) { return e.path.native().starts_with("/proc"); },
      [&](const WalkEntry& e) { seen.insert(e.path.native()); }, [](const WalkError&) {});
  EXPECT_EQ(seen, (std::set<std::string>{"/", "/proc"}));
  // Asked for directly, the start itself is read.
  EXPECT_TRUE(walk(fs::canonical("/proc/self"), options).contains("status"));
}

}  // namespace
}  // namespace velmar::workspace
