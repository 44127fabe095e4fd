#pragma once

// `Lcg48Random`: the random generator of every layout algorithm, a 48-bit
// linear congruential generator (multiplier 0x5DEECE66D, increment 11)
// with fixed ways of drawing integers, doubles and floats from it, so that
// a seed gives the same drawing on every machine. The random layout and
// the layered run replace seed 0 by 1 (`for_layout_seed`); the force run
// keeps 0.

#include <cstdint>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

class Lcg48Random {
 public:
  static constexpr std::uint64_t multiplier = 0x5DEECE66DULL;
  static constexpr std::uint64_t increment = 0xBULL;
  static constexpr std::uint64_t mask = (std::uint64_t{1} << 48) - 1;

  // State (seed sign-extended XOR the multiplier) mod 2^48.
  explicit Lcg48Random(std::int64_t seed) : state_((static_cast<std::uint64_t>(seed) ^ multiplier) & mask) {}

  // Seed 0 acts as seed 1.
  static Lcg48Random for_layout_seed(std::int32_t seed) { return Lcg48Random(seed == 0 ? 1 : seed); }

  std::uint64_t state() const { return state_; }

  // One step; the top `bits` bits of the new state, as a signed 32-bit
  // value (bits is 1 to 32).
  std::int32_t next(int bits) {
    state_ = (state_ * multiplier + increment) & mask;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state_ >> (48 - bits)));
  }

  std::int32_t next_int() { return next(32); }

  // Uniform in [0, bound); a bound below 1 is a broken invariant.
  std::int32_t next_int(std::int32_t bound) {
    if (bound <= 0) throw InternalError("bound must be positive");
    if ((bound & -bound) == bound) {
      return static_cast<std::int32_t>((static_cast<std::int64_t>(bound) * next(31)) >> 31);
    }
    std::int32_t bits = 0;
    std::int32_t value = 0;
    do {
      bits = next(31);
      value = bits % bound;
    } while (static_cast<std::int32_t>(static_cast<std::uint32_t>(bits) - static_cast<std::uint32_t>(value) +
                                       static_cast<std::uint32_t>(bound - 1)) < 0);
    return value;
  }

  bool next_bool() { return next(1) != 0; }

  // (next(26) * 2^27 + next(27)) * 2^-53.
  double next_double() {
    const std::int64_t high = next(26);
    const std::int64_t low = next(27);
    return static_cast<double>((high << 27) + low) * 0x1.0p-53;
  }

  // next(24) * 2^-24 in single precision.
  float next_float() { return static_cast<float>(next(24)) / static_cast<float>(1 << 24); }

  std::int64_t next_long() {
    const std::int64_t high = next(32);
    const std::int64_t low = next(32);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32) + low;
  }

 private:
  std::uint64_t state_;
};

// The names by which the algorithms know the generator.
using LayeredRandom = Lcg48Random;
using LayoutRandom = Lcg48Random;
using JavaRandom = Lcg48Random;

}  // namespace velmar::lyrix
