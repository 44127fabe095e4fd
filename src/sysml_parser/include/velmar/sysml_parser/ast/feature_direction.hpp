#pragma once

#include <cstdint>

namespace velmar::sysml_parser {

/// The direction of a feature: "in", "out" or "inout".
enum class FeatureDirection : std::uint8_t { In, Out, InOut };

}  // namespace velmar::sysml_parser
