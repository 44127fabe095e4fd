#pragma once

// Joining lowerings that the build holds alone. A document lowered only to
// be joined (not stored) is dropped right after the join; instead of
// copying its rows and then freeing them, the join takes them: each row is
// translated where it is and moved into the build's tables, and each of the
// document's tables is released as soon as it is joined. The joined rows
// and pools are those the copying join gives.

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
JoinOutcome join_lowered_documents(LoweredModel& model, std::span<const DocumentIdx> indexes,
                                   std::span<const LoweredDocument* const> documents,
                                   std::span<LoweredDocument* const> taken);
JoinOutcome join_onto_finished(LoweredModel& model, const FrozenLoweredModel& base,
                               std::span<const DocumentIdx> indexes,
                               std::span<const LoweredDocument* const> documents,
                               std::span<LoweredDocument* const> taken);

}  // namespace velmar::sysml_resolution::lower
