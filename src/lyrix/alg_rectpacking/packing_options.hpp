#pragma once

// How rectangle packing reads its numbers: an option with a value of
// another type stored reads as 0 (a spacing as zeros) and is left in place;
// an internal value that is absent reads as 0.

#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix::rectpacking {

inline double number_or_zero(const PropertyMap& map, const Property<double>& property) {
  if (const auto value = map.get_if_set(property)) return *value;
  if (map.has(property)) return 0.0;
  return map.get_opt(property).value_or(0.0);
}

// The stored spacing, else the default, which is then stored.
inline Spacing spacing_or_zero(PropertyMap& map, const Property<Spacing>& property) {
  if (map.has(property) && !map.get_if_set(property)) return Spacing{};
  return map.get_or_insert(property).value_or(Spacing{});
}

inline double internal_number(const PropertyMap& map, const Property<double>& property) {
  return map.get_opt(property).value_or(0.0);
}

}  // namespace velmar::lyrix::rectpacking
