#include "velmar/common/shared_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmar::common {
namespace {

// Records order and deduplicate references by their texts: a shared text
// must compare, order and hash exactly as the string it replaced, whether
// two values share one made text or were made apart.
TEST(SharedText, ComparesOrdersAndHashesAsItsText) {
  const std::vector<std::string> texts = {"", "a", "ab", "b", "file:///copy_1/Vehicle.sysml",
                                          "file:///copy_10/Vehicle.sysml", std::string("a\0b", 3)};
  for (const std::string& x : texts) {
    const SharedText shared_x(x);
    const SharedText copy_x = shared_x;
    EXPECT_EQ(copy_x, shared_x);
    EXPECT_EQ(copy_x.str(), x);
    EXPECT_EQ(shared_x.hash(), std::hash<std::string_view>{}(x));
    EXPECT_EQ(shared_x.empty(), x.empty());
    EXPECT_EQ(shared_x.size(), x.size());
    for (const std::string& y : texts) {
      const SharedText apart_y(y);  // made apart: shares nothing with x
      EXPECT_EQ(shared_x == apart_y, x == y) << x << " / " << y;
      EXPECT_EQ(shared_x <=> apart_y, x <=> y) << x << " / " << y;
      EXPECT_EQ(shared_x == std::string_view(y), x == y);
      EXPECT_EQ(shared_x <=> std::string_view(y), x <=> y);
    }
  }
}

TEST(SharedText, CopiesShareTheTextAndOutliveTheOriginal) {
  std::string_view seen;
  SharedText kept;
  {
    const SharedText made(std::string(200, 'q'));
    kept = made;
    seen = made.view();
  }
  // The view into the text stays valid while one copy holds it.
  EXPECT_EQ(kept.view().data(), seen.data());
  EXPECT_EQ(seen, std::string(200, 'q'));
  std::unordered_set<SharedText> set{kept, SharedText(std::string(200, 'q')), SharedText("other")};
  EXPECT_EQ(set.size(), 2u);
  std::vector<SharedText> sorted{"b", "", "a", "ab"};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{sorted.begin(), sorted.end()}), (std::vector<std::string>{"", "a", "ab", "b"}));
  EXPECT_EQ(kept + "!", std::string(200, 'q') + "!");
}

}  // namespace
}  // namespace velmar::common
