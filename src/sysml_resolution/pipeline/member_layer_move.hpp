#pragma once

// The publication of a member layer moved to a new text of its edited
// document: the layer holds the rows of the root elements an edit of the
// others cannot reach, at the positions of the text it was made of; after
// an edit inside a live member those that follow it stand at other bytes,
// lines and columns of the new text.

#include <optional>

#include "lower/model.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::pipeline {

/// `layer` (a stratum's publication, whose own documents are its frozen
/// base) with the positions of `document` moved from the text it holds to
/// `after`: the change is the bytes between the two texts' common prefix
/// and suffix; every row, name range, position entry, segment range and
/// finding of the document after it is moved by its bytes, lines and (on
/// the line it ends on) columns, and the document's parse and line index
/// become `after`'s. Empty (the layer cannot be moved) when either parse
/// failed, the change is at the first byte, a row of the document touches
/// the change, or the parser's records before or after the change are not
/// the same ones, at the same numbers, in both texts. Parse findings are
/// the caller's to place: the layer's rows are the frozen members' alone,
/// and a finding must lie in a live one.
[[nodiscard]] std::optional<publication::SemanticPublication> move_member_layer_publication(
    const publication::SemanticPublication& layer, lower::DocumentIdx document,
    const syntax::SharedParsedSource& after);

}  // namespace velmar::sysml_resolution::pipeline
