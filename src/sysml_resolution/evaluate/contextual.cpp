#include "velmar/sysml_resolution/evaluate/contextual.hpp"

namespace velmar::sysml_resolution::evaluate {

std::optional<index::StorageError> evaluate_index(const index::PublicationIndex&, ParsedDocuments, EvaluationMap&) {
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::evaluate
