#pragma once

// The identity of a whole source set made from its entries' identities
// (`source_manifest_entry_identity`), in the manifest's order: what a
// caller that keeps its entries' identities between two sets hashes,
// instead of hashing every entry again.

#include <span>
#include <vector>

#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_source {

// `workspace_source_identity` of the manifest whose workspace entries and
// library roots have these identities.
Digest32 workspace_identity_of_entries(std::span<const Digest32> workspace,
                                       std::span<const std::vector<Digest32>> library_roots);

}  // namespace velmar::sysml_source
