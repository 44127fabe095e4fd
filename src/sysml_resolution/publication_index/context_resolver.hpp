#pragma once

// Resolving a recorded reference again as if another element held it: the
// contextual pass of the resolved expressions reads an expression through a
// context that may redefine the names it uses, and asks name resolution
// what each such name denotes there.

#include "publication_index/resolved_expressions.hpp"
#include "resolve/names.hpp"

namespace velmar::sysml_resolution::resolve {

/// The reference's path resolved segment by segment over the final tables
/// of `output`, starting where it would start were `context` its holder: one
/// element, several candidates, or none (unresolved or unsettled).
/// `InvalidStorage` for a path or context outside its table.
[[nodiscard]] Indexed<index::ContextResolution> resolve_reference_in_context(const ModelView& model,
                                                                             const NameResolutionOutput& output,
                                                                             const lower::ReferenceRow& row,
                                                                             ElementIdx context);

/// `resolve_reference_in_context` as the contextual pass takes it. The
/// model and the output must outlive the resolver.
[[nodiscard]] index::ContextResolver context_resolver(const lower::FrozenLoweredModel& model,
                                                      const NameResolutionOutput& output);

}  // namespace velmar::sysml_resolution::resolve
