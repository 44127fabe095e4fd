#include "velmar/sysml_source/path_compare.hpp"

#include <gtest/gtest.h>

namespace velmar::sysml_source {
namespace {

TEST(PathCompare, ComponentsIgnoreDotsAndRepeatedSeparators) {
  EXPECT_TRUE(paths_equal("a/./b", "a/b"));
  EXPECT_TRUE(paths_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(paths_equal("/a/b", "a/b"));
  EXPECT_FALSE(paths_equal("a/../b", "b"));  // ".." is not resolved lexically
  EXPECT_EQ(path_components("/x//y/./z"), (std::vector<std::string_view>{"/", "x", "y", "z"}));
}

TEST(PathCompare, OrderIsComponentWiseByBytes) {
  // A folder "a" sorts before the file "a.b.sysml": whole components compare.
  EXPECT_TRUE(path_less("/r/a/z.sysml", "/r/a.b.sysml"));
  EXPECT_TRUE(path_less("/r/B", "/r/a"));
  EXPECT_TRUE(path_less("/r", "/r/a"));
  EXPECT_TRUE(path_less("/r/a", "/r/\xC3\xA9"));
  std::vector<std::filesystem::path> many;
  for (int i = 30; i > 0; --i) many.emplace_back("/r/" + std::to_string(i % 7) + "/f" + std::to_string(i));
  auto small = std::vector<std::filesystem::path>(many.begin(), many.begin() + 10);
  sort_paths(many);
  sort_paths(small);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end(), PathLess{}));
  EXPECT_TRUE(std::is_sorted(small.begin(), small.end(), PathLess{}));
}

TEST(PathCompare, WithinIsComponentWise) {
  EXPECT_TRUE(path_within("/ws/a/b.sysml", "/ws"));
  EXPECT_TRUE(path_within("/ws", "/ws/"));
  EXPECT_FALSE(path_within("/wsx/a.sysml", "/ws"));
  EXPECT_FALSE(path_within("/ws", "/ws/a"));
  EXPECT_TRUE(path_within("/anything", "/"));
}

}  // namespace
}  // namespace velmar::sysml_source
