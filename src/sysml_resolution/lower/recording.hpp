#pragma once

// What the recording sources share beyond the public operations.

#include <cstdint>
#include <vector>

#include "velmar/sysml_resolution/lower/model.hpp"

namespace velmar::sysml_resolution::lower::recording {

/// Appends a reference row for an already interned path: operand text for
/// the operand kinds, the per-element sequence, the row.
Lowered<ReferenceIdx> append_reference(LoweredModel& model, const ReferenceRequest& request, PathId path,
                                       std::vector<std::uint32_t> segment_marks);

}  // namespace velmar::sysml_resolution::lower::recording
