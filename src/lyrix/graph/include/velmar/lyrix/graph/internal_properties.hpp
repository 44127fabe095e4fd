#pragma once

// Declarations of the internal properties, generated from
// internal_properties.def: `internal_property::reversed` and the like.

#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix::internal_property {

#define VELMAR_LYRIX_INTERNAL_PROPERTY(name, key, type) inline constexpr Property<type> name{key, nullptr};
#define VELMAR_LYRIX_INTERNAL_PROPERTY_DEFAULT(name, key, type, value) \
  inline constexpr Property<type> name{key, []() -> type { return value; }};
#include "velmar/lyrix/graph/internal_properties.def"
#undef VELMAR_LYRIX_INTERNAL_PROPERTY_DEFAULT
#undef VELMAR_LYRIX_INTERNAL_PROPERTY

}  // namespace velmar::lyrix::internal_property
