#pragma once

// The ids every stage of the semantic model shares: an element is its row
// in the element table, a document its place in the document list.

#include <cstdint>

namespace velmar::sysml_resolution::lower {

/// The 0-based row of an element in the element table.
using ElementIdx = std::uint32_t;
/// The 0-based place of a document in the model's document list.
using DocumentIdx = std::uint32_t;

}  // namespace velmar::sysml_resolution::lower
