#pragma once

// The geometric values of options and properties.

#include <vector>

namespace velmar::lyrix {

struct KVector {
  double x = 0.0;
  double y = 0.0;
};

struct KVectorChain {
  std::vector<KVector> points;
};

// Fields in this order; the text lists top, left, bottom, right.
struct Spacing {
  double top = 0.0;
  double bottom = 0.0;
  double left = 0.0;
  double right = 0.0;
};

}  // namespace velmar::lyrix
