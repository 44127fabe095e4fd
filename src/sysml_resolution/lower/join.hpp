#pragma once

// Joining lowerings that the build holds alone. A document lowered only to
// be joined (not stored) is dropped right after the join; instead of
// copying its rows and then freeing them, the join takes them: each row is
// translated where it is and moved into the build's tables, and each of the
// document's tables is released as soon as it is joined. The joined rows
// and pools are those the copying join gives.

#include <optional>
#include <span>

#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {

/// `join_lowered_documents` and `join_onto_finished`, taking the rows of
/// each document whose entry in `taken` is not null: that entry must be
/// `documents[i]` itself, given up by the caller. On success a taken
/// document is left without rows (its pools stay); after a failure its rows
/// are unspecified. Rows of a shared base (a stored table) are copied,
/// never written. `taken` holds one entry per document; a different count,
/// or an entry that is not its document, refuses the join with
/// `InvalidIdentity` at job 0 before anything is joined.
///
/// With `continued`, one document of `base` goes on in this build (the
/// edited document over a layer that holds its other root elements): the
/// one job under that index joins its rows after base's as rows of that
/// document, the others must name documents after base's. The model's row
/// of that document is the caller's (the new text's parse, whose positions
/// base's rows and the joined ones share). A continued document that is
/// not one of base's, or named by no job or by two, refuses the join.
///
/// With `leading_registered` the caller vouches that the model's first
/// documents are base's, URI by URI and in order (it registered them from
/// where they were checked once): they are not compared again at every
/// join, but in builds with checks.
JoinOutcome join_lowered_documents(LoweredModel& model, std::span<const DocumentIdx> indexes,
                                   std::span<const LoweredDocument* const> documents,
                                   std::span<LoweredDocument* const> taken);
JoinOutcome join_onto_finished(LoweredModel& model, const FrozenLoweredModel& base,
                               std::span<const DocumentIdx> indexes,
                               std::span<const LoweredDocument* const> documents,
                               std::span<LoweredDocument* const> taken,
                               std::optional<DocumentIdx> continued = std::nullopt,
                               bool leading_registered = false);

}  // namespace velmar::sysml_resolution::lower
