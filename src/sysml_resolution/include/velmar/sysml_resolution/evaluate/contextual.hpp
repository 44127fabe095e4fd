#pragma once

// The contextual evaluation pass over an assembled index, and the map it
// works through. Until the pass lands it evaluates nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "velmar/sysml_resolution/evaluate/fold.hpp"
#include "velmar/sysml_resolution/evaluate/outcome.hpp"
#include "velmar/sysml_resolution/index/storage.hpp"

namespace velmar::sysml_resolution::index {
struct PublicationIndex;
}

namespace velmar::sysml_resolution::evaluate {

/// Keyed by (element, context).
using EvaluationMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::optional<EvaluatedValue>>;

/// Evaluates the model's expressions over the index; none or the storage
/// error that ends the build.
[[nodiscard]] std::optional<index::StorageError> evaluate_index(const index::PublicationIndex& index,
                                                                ParsedDocuments documents, EvaluationMap& map);

}  // namespace velmar::sysml_resolution::evaluate
