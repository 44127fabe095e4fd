/*
 * Runs artifact paths and artifact sets through the generator API's checks and compares the exact
 * text of each refusal. Path cases are independent of one another and go through one helper that
 * turns success and error alike into a string. Set cases build on each other: an accepted file
 * stays in the set and counts against the duplicate, collision, count and size checks of later
 * calls, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmar/generator_api/artifacts.hpp"

namespace {

using namespace velmar::generator_api;

// The "ok:" prefix keeps an accepted path distinct from error text, so one string comparison
// covers both outcomes.
std::string verdict(std::string_view path) {
  auto checked = validate_artifact_path(path);
  return checked ? "ok:" + checked.value() : checked.error().to_string();
}

TEST(ArtifactPaths, RulesInOrder) {
  // 4096 bytes: components of 254 bytes, the last one shorter.
  std::string exact;
  while (exact.size() + 256 < 4096) exact += std::string(254, 'a') + "/";
  // Sixteen components of 254 bytes plus a slash make 4080 bytes, so 16 are left here. Appending
  // "c" later gives a 17-byte component, which breaks the path limit but not the component limit.
  exact += std::string(4096 - exact.size(), 'b');
  // Near misses mark where each rule ends: `lpt9.log` is refused but `lpt10` passes, `aux.tar.gz`
  // is refused but `console.txt` passes, and the manifest name is refused at the root but not
  // under `out/`. The NUL case passes its length because a plain literal would end at "a".
  const std::pair<std::string, std::string> cases[] = {
      {"docs/readme.md", "ok:docs/readme.md"},
      {"", "artifact path must not be empty"},
      {"docs//readme.md", "artifact path `docs//readme.md` contains a forbidden component"},
      {"docs/", "artifact path `docs/` contains a forbidden component"},
      {"./readme.md", "artifact path `./readme.md` contains a forbidden component"},
      {"a/../b", "artifact path `a/../b` contains a forbidden component"},
      {"docs\\readme.md", "artifact path `docs\\readme.md` must use `/` as its separator"},
      {"/readme.md", "artifact path `/readme.md` is absolute or has a platform prefix"},
      {"C:readme.md", "artifact path `C:readme.md` is absolute or has a platform prefix"},
      {"c:", "artifact path `c:` is absolute or has a platform prefix"},
      {"ab:c", "artifact path `ab:c` is reserved by Velmar or by the filesystem"},
      {std::string("a\0b", 3), "artifact path contains NUL"},
      {"Con.txt", "artifact path `Con.txt` is reserved by Velmar or by the filesystem"},
      {"nul", "artifact path `nul` is reserved by Velmar or by the filesystem"},
      {"x/lpt9.log", "artifact path `x/lpt9.log` is reserved by Velmar or by the filesystem"},
      {"aux.tar.gz", "artifact path `aux.tar.gz` is reserved by Velmar or by the filesystem"},
      {"COM\xc2\xb9", "artifact path `COM\xc2\xb9` is reserved by Velmar or by the filesystem"},
      {"console.txt", "ok:console.txt"},
      {"com0", "ok:com0"},
      {"lpt10", "ok:lpt10"},
      {"report.", "artifact path `report.` is reserved by Velmar or by the filesystem"},
      {"report ", "artifact path `report ` is reserved by Velmar or by the filesystem"},
      {"report.v1.txt", "ok:report.v1.txt"},
      {"a\x7f", "artifact path `a\x7f` is reserved by Velmar or by the filesystem"},
      {"a\xc2\x85", "artifact path `a\xc2\x85` is reserved by Velmar or by the filesystem"},
      {"what?", "artifact path `what?` is reserved by Velmar or by the filesystem"},
      {".Velmar-Generator-Manifest.JSON",
       "artifact path `.Velmar-Generator-Manifest.JSON` is reserved by Velmar or by the filesystem"},
      {"out/.velmar-generator-manifest.json", "ok:out/.velmar-generator-manifest.json"},
      {exact, "ok:" + exact},
      {exact + "c", "artifact path is 4097 bytes; the path limit is 4096"},
      {std::string(255, 'x'), "ok:" + std::string(255, 'x')},
      {std::string(256, 'x'), "artifact path component `" + std::string(256, 'x') + "` is 256 bytes; the component limit is 255"},
  };
  // EXPECT_TRUE with trimmed text keeps a failure readable; EXPECT_EQ would print both strings,
  // over 4096 bytes each for the longest paths.
  for (const auto& [path, text] : cases) EXPECT_TRUE(verdict(path) == text) << path.substr(0, 40) << ": " << verdict(path).substr(0, 120);
  EXPECT_EQ(exact.size(), 4096u);
}

TEST(ArtifactSets, DuplicatesCollisionsAndLimits) {
  // The limits are 3 files, 10 bytes per file and 25 bytes in total.
  ArtifactSet set{3, 10, 25};
  const auto add = [&](std::string_view path, std::size_t size) {
    auto checked = check_artifact_set(set, path, std::vector<std::uint8_t>(size, 'x'));
    return checked ? std::string("ok") : checked.error().to_string();
  };
  EXPECT_EQ(add("readme.md", 10), "ok");
  EXPECT_EQ(add("readme.md", 1), "artifact `readme.md` was returned more than once");
  EXPECT_EQ(add("Readme.md", 1),
            "artifact `Readme.md` collides with `readme.md` on case- or normalization-insensitive filesystems; they "
            "would be the same file on disk");
  EXPECT_EQ(add("big", 11), "artifact `big` is 11 bytes; the per-file limit is 10");
  EXPECT_EQ(add("cafe\xcc\x81", 0), "ok");  // e and a combining acute accent
  // The precomposed letter differs in bytes from the accepted name but has the same collision key.
  EXPECT_EQ(add("caf\xc3\xa9", 0),
            "artifact `caf\xc3\xa9` collides with `cafe\xcc\x81` on case- or normalization-insensitive filesystems; "
            "they would be the same file on disk");
  EXPECT_EQ(add("b", 10), "ok");
  // An empty file adds no bytes, so the count is the one limit it can break.
  EXPECT_EQ(add("c", 0), "generator returned 4 files; the limit is 3");
  EXPECT_EQ(set.artifacts.size(), 3u);
  // 10 + 0 + 10: the refused files left no bytes behind.
  EXPECT_EQ(set.total_bytes, 20u);
  EXPECT_EQ(set.artifacts.begin()->first, "b");  // ordered by path

  ArtifactSet totals{10, 10, 15};
  EXPECT_TRUE(check_artifact_set(totals, "a", std::vector<std::uint8_t>(10)));
  // Six bytes fit the per-file limit, but 10 + 6 passes the total of 15.
  auto over = check_artifact_set(totals, "b", std::vector<std::uint8_t>(6));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "generator returned 16 bytes; the total-output limit is 15");
  EXPECT_EQ(totals.total_bytes, 10u);
  // A sum past the largest 64-bit value saturates instead of wrapping.
  ArtifactSet huge{10, 10, UINT64_MAX - 1};
  // Adding 5 would wrap to 2 and pass as a tiny total. The limit sits one below the maximum so
  // that the saturated sum still exceeds it.
  huge.total_bytes = UINT64_MAX - 2;
  auto saturated = check_artifact_set(huge, "a", std::vector<std::uint8_t>(5));
  ASSERT_FALSE(saturated);
  EXPECT_EQ(saturated.error().count, UINT64_MAX);
  EXPECT_EQ(artifact_collision_key("\xc3\x85"), "a\xcc\x8a");  // decomposed, lower case, not recomposed
}

}  // namespace
