#pragma once

// What the recording sources share beyond the public operations.

#include <cstdint>
#include <vector>

#include "velmar/sysml_parser/qualified_reference.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower::recording {

/// Appends a reference row for an already interned path: operand text for
/// the operand kinds, the per-element sequence, the row.
Lowered<ReferenceIdx> append_reference(LoweredModel& model, const ReferenceRequest& request, PathId path,
                                       std::vector<std::uint32_t> segment_marks);

/// `record_reference` of a request whose qualified reference the caller has
/// looked up already: `view` is that reference of the request's document.
Lowered<ReferenceIdx> record_reference_at(LoweredModel& model, const ReferenceRequest& request,
                                          const sysml_parser::QualifiedReferenceView& view);

/// Interns the segment texts of a qualified reference onto
/// `model.scratch_ids`, noting in `marks` the positions of segments written
/// after a "." (and of the first segment when `joins_chain`: a reference that
/// continues a chain).
Status append_segment_ids(LoweredModel& model, const sysml_parser::QualifiedReferenceView& view, bool joins_chain,
                          std::vector<std::uint32_t>& marks);

}  // namespace velmar::sysml_resolution::lower::recording
