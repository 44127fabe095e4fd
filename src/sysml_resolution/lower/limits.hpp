#pragma once

// Bounds shared by the lowering sources.

#include <cstdint>
#include <limits>

namespace velmar::sysml_resolution::lower::limits {

/// No table grows beyond 2^32 rows.
inline constexpr std::uint64_t kMaxRows = std::uint64_t{1} << 32;
/// A counter at this value cannot advance.
inline constexpr std::uint32_t kCounterMax = std::numeric_limits<std::uint32_t>::max();

}  // namespace velmar::sysml_resolution::lower::limits
