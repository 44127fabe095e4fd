#pragma once

// Lowering one whole document: its root members through the body walks
// and the lowering of their declaration families, then the elements the
// notation implies without writing them (multiplicity ranges with their
// bound expressions, conjugated port definitions, first-member links).

#include <cstdint>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {

/// Lowers document `document` of the model (its parsed source from its
/// row). Status 255, or the code of the first failure (rows appended before
/// it stay; the caller drops the model). A document index not below the
/// number of documents gives `InvalidIdentity`.
Status lower_document(LoweredModel& model, DocumentIdx document);

/// Lowers a parsed document on its own: a fresh model with the document as
/// document 0 (empty identity, the dialect, the digest of the empty text),
/// `lower_document`, and the frozen result. The lowering store's miss path.
Lowered<LoweredDocument> parse_and_lower_document(const SharedParsedSource& source, std::uint8_t dialect);

/// What becomes of a document's syntax tree once it is lowered.
enum class TreeAfterLowering : std::uint8_t {
  Kept,     ///< others may still walk it
  Dropped,  ///< released right after (`release_tree`) and walked by nobody
};

/// The same for a document that is joined into one model and then dropped:
/// its tables keep their spare room (giving it back would copy every row
/// once more, only for the join to copy them again). With a tree that is
/// dropped right after, the expressions the document keeps take the tree's
/// nodes rather than copies of them, which leaves the tree hollow.
Lowered<LoweredDocument> lower_document_for_join(const SharedParsedSource& source, std::uint8_t dialect,
                                                 TreeAfterLowering after = TreeAfterLowering::Kept);

}  // namespace velmar::sysml_resolution::lower
