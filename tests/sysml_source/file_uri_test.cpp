/*
 * Checks URI normalisation, path-to-URI conversion, cached canonical lookups and root containment,
 * largely against real files in a temporary directory. Small helpers parse text into a Url and
 * turn results back into text, so expectations compare exact strings. Expected URIs are built from
 * the temporary directory's own file URI, which keeps them independent of where that directory
 * lies. Tests with relative paths change the process-wide current directory and set it back as
 * their last step, so nothing else in the process may rely on that directory meanwhile.
 */
#include "velmar/sysml_source/file_uri.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../support/temp_dir.hpp"

namespace velmar::sysml_source {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

// A parse failure is recorded with the text and the parser's error, then a default Url is
// returned, so the calling test goes on instead of dereferencing an empty result.
Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.url) << text << ": " << parsed.error;
  return parsed.url ? *parsed.url : Url();
}

std::string normalized(const std::string& text) { return normalize_file_uri(url(text)).as_str(); }

// The URI of a path as the file-path conversion writes it.
std::string file_uri_text(const fs::path& path) { return Url::from_file_path(path)->as_str(); }

TEST(FileUri, NormalisationTable) {
  TempDir tmp;
  tmp.write("real/a.sysml");
  tmp.write("real/q?.sysml");
  tmp.write("real/A b.sysml");
  // The link gives real/ a second spelling; its case passes only if the result names the target
  // directory.
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  const std::string base = file_uri_text(tmp.path());

  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The host is lower-cased; other schemes keep everything else.
      {"foo://SERVER/Path?Q#F", "foo://server/Path?Q#F"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"http://Example.COM/X", "http://example.com/X"},
      // localhost is dropped, query and fragment of a local file disappear.
      {"file://localhost" + base.substr(7) + "/real/a.sysml", base + "/real/a.sysml"},
      {base + "/real/a.sysml?x=1#frag", base + "/real/a.sysml"},
      // Dot segments and symbolic links resolve like the operating system does.
      {base + "/real/./sub/../a.sysml", base + "/real/a.sysml"},
      {base + "/link/a.sysml", base + "/real/a.sysml"},
      {base + "//real//a.sysml", base + "/real/a.sysml"},
      // Escapes are re-derived: unneeded ones removed, the rest upper-case.
      {base + "/real/%61.sysml", base + "/real/a.sysml"},
      {base + "/real/q%3f.sysml", base + "/real/q%3F.sysml"},
      {base + "/real/A%20b.sysml", base + "/real/A%20b.sysml"},
      // A missing file keeps the case of every component.
      {base + "/Missing/File.SysML", base + "/Missing/File.SysML"},
      // Not a local path on this system: only the host is lowered.
      {"file://SERVER/share/a.sysml", "file://server/share/a.sysml"},
      {"file:///a%2Fb.sysml", "file:///a%2Fb.sysml"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized(c.input), c.expected) << c.input;
}

TEST(FileUri, DriveLettersAreNamesOnThisSystem) {
  TempDir tmp;
  tmp.write("D:/x.sysml");
  const std::string uri = file_uri_text(tmp.path() / "D:" / "x.sysml");
  EXPECT_EQ(normalized(uri), uri);  // a real directory "D:" keeps its case
  // Both spellings come back unchanged. Here D: is an ordinary directory name, and lowering it
  // would name a different entry on a case-sensitive file system.
  EXPECT_EQ(lower_drive_letter(url("file:///D:/x")).as_str(), "file:///D:/x");
  EXPECT_EQ(lower_drive_letter(url("file:///c:/x")).as_str(), "file:///c:/x");
}

TEST(FileUri, PathToFileUri) {
  TempDir tmp;
  tmp.mkdir("dir");
  const std::string base = file_uri_text(tmp.path());
  // The conversion looks at the disk: an existing directory gets a trailing slash whether or not
  // the path had one, while a missing path gets none.
  EXPECT_EQ(path_to_file_uri(tmp.path() / "dir")->as_str(), base + "/dir/");
  EXPECT_EQ(path_to_file_uri(tmp.path() / "dir" / "")->as_str(), base + "/dir/");
  EXPECT_EQ(path_to_file_uri(tmp.path() / "missing")->as_str(), base + "/missing");
  EXPECT_EQ(path_to_file_uri(tmp.path() / "dir" / ".." / "missing")->as_str(), base + "/missing");
  // The root already ends in its slash and must not gain a second.
  EXPECT_EQ(path_to_file_uri("/")->as_str(), "file:///");

  // Relative paths are joined to the current directory.
  const fs::path saved = fs::current_path();
  fs::current_path(tmp.path() / "dir");
  EXPECT_EQ(path_to_file_uri("rel/x.sysml")->as_str(), base + "/dir/rel/x.sysml");
  EXPECT_EQ(path_to_file_uri(".")->as_str(), base + "/dir/");
  // As a path, the directory carries no trailing separator, unlike its URI above. The native()
  // texts are compared because fs::path equality goes by components and would overlook a doubled
  // separator.
  EXPECT_EQ(canonicalize_source_path("rel").native(), (tmp.path() / "dir" / "rel").native());
  EXPECT_EQ(canonicalize_source_path(".").native(), (tmp.path() / "dir").native());
  fs::current_path(saved);
}

TEST(FileUri, PathRoundTripKeepsEveryName) {
  TempDir tmp;
  // These names hold characters that mean something in a URI or need escaping there, such as %, #
  // and ?. One left unescaped could be read back as an escape, a fragment or a query and give
  // another path.
  const std::vector<std::string> names = {"with space.sysml", "100%.sysml", "#hash.sysml", "a\\b.sysml",
                                          "\xC3\xA9l\xC3\xA8ve.kerml", "q?.sysml", "del\x7F.sysml", "C|.sysml"};
  for (const auto& name : names) {
    for (bool exists : {true, false}) {
      // The "missing" directory is never created, so that half of the cases has to work without
      // help from the disk.
      const fs::path file = tmp.path() / (exists ? "on-disk" : "missing") / name;
      if (exists) tmp.write(fs::path("on-disk") / name);
      auto uri = path_to_file_uri(file);
      ASSERT_TRUE(uri) << name;
      EXPECT_EQ(uri->to_file_path()->native(), file.native()) << uri->as_str();
      EXPECT_EQ(canonicalize_source_path(file).native(), file.native());
      // The URI is already canonical.
      EXPECT_EQ(normalize_file_uri(*uri).as_str(), uri->as_str());
    }
  }
  // A backslash is a plain name byte on this system, so it becomes %5C and not a separator.
  EXPECT_EQ(path_to_file_uri(tmp.path() / "missing" / "a\\b.sysml")->as_str(),
            file_uri_text(tmp.path()) + "/missing/a%5Cb.sysml");
}

// The cached lookups give what the plain functions give, in whatever order
// paths (and their directories) are asked for: links anywhere in a path,
// loops, dangling links, dot names, doubled and trailing separators,
// missing entries, a file used as a directory, relative paths.
TEST(FileUri, CanonicalPathsAgreeWithThePlainFunctions) {
  TempDir tmp;
  tmp.write("real/sub/a.sysml");
  tmp.write("real/b.kerml");
  tmp.write("real/with space/100%.sysml");
  tmp.mkdir("real/empty");
  const fs::path root = tmp.path();
  fs::create_directory_symlink(root / "real", root / "link");
  fs::create_directory_symlink(root / "link" / "sub", root / "real" / "sublink");  // a link through a link
  fs::create_symlink(root / "real" / "b.kerml", root / "real" / "b-link.kerml");
  // Creating a symbolic link does not check its target, so loop-b can point at loop-a before that
  // exists.
  fs::create_symlink(root / "loop-a", root / "loop-b");
  fs::create_symlink(root / "loop-b", root / "loop-a");
  fs::create_symlink(root / "nowhere", root / "dangling");

  const std::vector<fs::path> paths = {
      root / "real" / "sub" / "a.sysml",
      root / "real" / "sub",
      root / "real" / "sub" / "",
      root / "real" / "empty",
      root / "real" / "b.kerml",
      root / "real" / "b-link.kerml",
      root / "real" / "with space" / "100%.sysml",
      root / "link" / "sub" / "a.sysml",
      root / "link" / "b.kerml",
      root / "real" / "sublink" / "a.sysml",
      root / "real" / "." / "sub" / "a.sysml",
      root / "real" / "sub" / ".." / "b.kerml",
      root / "link" / ".." / "real" / "b.kerml",
      fs::path(root.native() + "//real//sub/a.sysml"),
      root / "real" / "missing.sysml",
      root / "missing" / "x.sysml",
      root / "real" / "b.kerml" / "x.sysml",
      root / "loop-a",
      root / "loop-a" / "x.sysml",
      root / "dangling",
      root / "dangling" / "x.sysml",
      "real/sub/a.sysml",
      "link/b.kerml",
      ".",
      "missing.sysml",
      "/",
  };
  const fs::path saved = fs::current_path();
  // The relative entries in the list resolve against this directory, so it has to be set before
  // the first lookup.
  fs::current_path(root);
  for (const bool reversed : {false, true}) {
    // Each order starts with an empty cache. Forwards, real/sub/a.sysml is asked for before
    // real/sub; reversed, the directory comes first, so entries are filled in from both sides.
    CanonicalPaths cached;
    std::vector<fs::path> order = paths;
    if (reversed) std::reverse(order.begin(), order.end());
    for (int round = 0; round < 2; ++round) {  // the second round reads the cache
      for (const fs::path& path : order) {
        std::error_code ec;
        // The standard function is the reference: where it reports an error, as for loops,
        // dangling links and missing entries, the cache must give no value.
        const fs::path expected = fs::canonical(path, ec);
        const auto& canonical = cached.canonical(path);
        EXPECT_EQ(canonical.has_value(), !ec) << path;
        if (canonical && !ec) { EXPECT_EQ(canonical->native(), expected.native()) << path; }

        const auto plain_uri = path_to_file_uri(path);
        const auto cached_uri = cached.file_uri(path);
        // A mismatch stops the test here, since the next check dereferences both results on the
        // strength of plain_uri alone.
        ASSERT_EQ(cached_uri.has_value(), plain_uri.has_value()) << path;
        if (plain_uri) { EXPECT_EQ(cached_uri->as_str(), plain_uri->as_str()) << path; }
        EXPECT_EQ(cached.source_path(path).native(), canonicalize_source_path(path).native()) << path;
      }
    }
  }
  fs::current_path(saved);
}

TEST(FileUri, WithinRoots) {
  const std::vector<Url> ws = {url("file:///c:/ws/")};
  EXPECT_TRUE(uri_within_roots(url("file:///c:/ws"), ws));
  EXPECT_TRUE(uri_within_roots(url("file:///c:/ws/a.sysml"), ws));
  EXPECT_TRUE(uri_within_roots(url("file:///c:/ws/sub/b.kerml"), ws));
  EXPECT_FALSE(uri_within_roots(url("file:///c:/wsx/a.sysml"), ws));
  EXPECT_FALSE(uri_within_roots(url("file:///c:/ws/a.sysml"), std::vector<Url>{}));

  const std::vector<Url> slash = {url("file:///")};
  EXPECT_TRUE(uri_within_roots(url("file:///anything/at/all"), slash));
  EXPECT_FALSE(uri_within_roots(url("file://server/x"), slash));  // another host

  // Ports: an absent port is the scheme's default.
  Url explicit_default = url("http://h/x");
  ASSERT_TRUE(explicit_default.set_host("h:8080"));
  const std::vector<Url> http_roots = {url("ftp://h/x"), url("http://h/x/")};
  EXPECT_TRUE(uri_within_roots(url("http://h:80/x/y"), http_roots));
  EXPECT_FALSE(uri_within_roots(explicit_default, http_roots));
  EXPECT_FALSE(uri_within_roots(url("https://h/x/y"), http_roots));
  EXPECT_FALSE(uri_within_roots(url("http://u@h/x/y"), http_roots));
  // Credentials must agree in full: a root with only a user does not cover a URL that adds a
  // password.
  const std::vector<Url> user_only = {url("http://u@h/x")};
  const std::vector<Url> user_password = {url("http://u:p@h/x")};
  EXPECT_FALSE(uri_within_roots(url("http://u:p@h/x/y"), user_only));
  EXPECT_TRUE(uri_within_roots(url("http://u:p@h/x/y"), user_password));
}

}  // namespace
}  // namespace velmar::sysml_source
