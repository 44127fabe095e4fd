#pragma once

// Declarations of the registered options with their defaults, generated
// from option_properties.def: `option_property::spacing_node_node_layered`
// and the like. The algorithms read options only through these.

#include <cstdint>
#include <string>
#include <vector>

#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix::option_property {

#define VELMAR_LYRIX_OPTION_PROPERTY(name, id, type) inline constexpr Property<type> name{id, nullptr};
#define VELMAR_LYRIX_OPTION_PROPERTY_DEFAULT(name, id, type, ...) \
  inline constexpr Property<type> name{id, []() -> type { return __VA_ARGS__; }};
#include "velmar/lyrix/options/option_properties.def"
#undef VELMAR_LYRIX_OPTION_PROPERTY_DEFAULT
#undef VELMAR_LYRIX_OPTION_PROPERTY

}  // namespace velmar::lyrix::option_property
