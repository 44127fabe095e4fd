// The per-element structure checks of a document, in their fixed order
// for each element of the document's list.

#include "context.hpp"

namespace velmar::sysml_resolution::check {

Status check_document_elements(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) return index::StorageError::invalid();
    using Rule = Status (*)(DocumentContext&, ElementIdx);
    for (const Rule rule : {check_metadata_body_features, check_metadata_annotated_elements,
                            check_metadata_metaclass_typing}) {
      if (auto status = rule(context, e); !status.ok()) return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
