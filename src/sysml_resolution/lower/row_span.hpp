#pragma once

#include <cstdint>
#include <limits>

#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_resolution::lower {

/// The extent of a table row: the parser's own 16-byte `Span` (32-bit byte
/// offset, 1-based line and byte column, byte length). The high-volume
/// tables (elements, memberships, references, values, invocations) hold one
/// per row.
///
/// Lowering refuses a text of 4 GiB or more (`LoweringError::Capacity`), so
/// every value of a lowered span is exact; a value beyond that (only a
/// hand-made span can carry one) saturates.
using RowSpan = sysml_parser::Span;

/// The largest text whose spans a `RowSpan` holds exactly.
inline constexpr std::uint64_t kMaxRowSpanText = std::numeric_limits<std::uint32_t>::max();

}  // namespace velmar::sysml_resolution::lower
