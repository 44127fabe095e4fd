/*
 * Compares Lcg48Random with exact states and first draws, one fresh generator for each kind of
 * draw, so a change in seeding or in a conversion shows.
 */
#include <gtest/gtest.h>

#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix {
namespace {

TEST(Lcg48Random, SeedsAndDraws) {
  // Layout seed 0 acts as 1: 0x5DEECE66D xor 1 is 0x5DEECE66C. The plain constructor keeps 0 and
  // leaves the constant unchanged.
  EXPECT_EQ(Lcg48Random::for_layout_seed(0).state(), 0x5DEECE66CULL);
  EXPECT_EQ(Lcg48Random::for_layout_seed(1).state(), 0x5DEECE66CULL);
  EXPECT_EQ(Lcg48Random(0).state(), 0x5DEECE66DULL);
  // -1 is sign-extended before the scrambling.
  EXPECT_EQ(Lcg48Random(-1).state(), (~0x5DEECE66DULL) & Lcg48Random::mask);

  // The first draws for seed 42 (all from the same first state).
  Lcg48Random random(42);
  EXPECT_EQ(random.next_int(), -1170105035);
  Lcg48Random bounded_first(42);
  EXPECT_EQ(bounded_first.next_int(10), 0);
  Lcg48Random doubles(42);
  EXPECT_DOUBLE_EQ(doubles.next_double(), 0.7275636800328681);
  Lcg48Random floats(42);
  EXPECT_FLOAT_EQ(floats.next_float(), 0.7275637f);
  Lcg48Random powers(42);
  EXPECT_EQ(powers.next_int(16), 11);

  Lcg48Random bounded(7);
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t value = bounded.next_int(5);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 5);
  }
  EXPECT_THROW(bounded.next_int(0), InternalError);
}

}  // namespace
}  // namespace velmar::lyrix
