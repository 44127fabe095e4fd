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

// The order read off two paths' shared leading bytes must be the order of
// their components: texts full of separators, dots and common prefixes,
// against a comparison of the component lists.
TEST(PathCompare, SharedPrefixGivesTheComponentOrder) {
  const std::vector<std::string> pieces = {"/", "//", "a", "ab", "a.b", ".", "b", "-", "a-", "\xC3\xA9", "A"};
  std::vector<std::string> texts = {"", "/", "//", "."};
  std::uint32_t state = 7;
  const auto next = [&] {
    state = state * 1103515245U + 12345U;
    return (state >> 8) % pieces.size();
  };
  for (int i = 0; i < 600; ++i) {
    std::string text;
    const int length = 1 + static_cast<int>(next() % 7);
    for (int k = 0; k < length; ++k) text += pieces[next()];
    texts.push_back(text);
  }
  const auto sign = [](int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); };
  for (const std::string& a : texts) {
    for (std::size_t j = 0; j < texts.size(); j += 7) {
      const std::string& b = texts[j];
      // The components view the paths' own texts.
      const std::filesystem::path pa(a);
      const std::filesystem::path pb(b);
      const auto ca = path_components(pa);
      const auto cb = path_components(pb);
      const int expected = ca < cb ? -1 : (cb < ca ? 1 : 0);
      ASSERT_EQ(sign(compare_paths(a, b)), expected) << "'" << a << "' against '" << b << "'";
      ASSERT_EQ(sign(compare_paths(b, a)), -expected) << "'" << b << "' against '" << a << "'";
    }
  }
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
