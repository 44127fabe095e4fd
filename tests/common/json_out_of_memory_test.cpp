#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "velmar/common/json_value.hpp"

// While `refuse` is set every allocation fails, as it does when the
// process has no memory left.
namespace {
std::atomic<bool> refuse{false};
}

void* operator new(std::size_t size) {
  if (refuse.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using velmar::common::JsonValue;

// A chain `depth` levels deep (past the depth destruction recurses to),
// whose innermost level holds `width` small containers and texts.
JsonValue wide_at_the_bottom(std::size_t depth, std::size_t width) {
  JsonValue inner = JsonValue::array();
  for (std::size_t i = 0; i < width; ++i) {
    JsonValue item = JsonValue::array();
    item.push_back(JsonValue::string("a text that needs a heap block of its own"));
    inner.push_back(std::move(item));
    inner.push_back(JsonValue::unsigned_number(i));
  }
  for (std::size_t level = 0; level < depth; ++level) {
    JsonValue outer = JsonValue::object();
    outer.append_member("next", std::move(inner));
    outer.append_member("text", JsonValue::string("another text that needs a heap block"));
    inner = std::move(outer);
  }
  return inner;
}

TEST(JsonValueOutOfMemory, ADeepAndWideTreeIsDestroyedWithoutMemoryInTimeLinearInItsSize) {
  // Emptied in place (no list of pending containers can be made): every
  // element is still destroyed, and the wide level costs its width, not
  // its width squared (200,000 containers took seconds).
  JsonValue tree = wide_at_the_bottom(200, 200'000);
  refuse = true;
  tree = JsonValue::unsigned_number(7);
  refuse = false;
  EXPECT_EQ(tree.as_unsigned(), 7u);
}

} // namespace
