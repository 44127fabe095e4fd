#pragma once

// Which documents of a publication read which others: what a language-server
// session needs to know to keep the documents an edit cannot change frozen
// (a project layer) and analyse only the rest again.

#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::publication {

/// The workspace documents (source domain 0) of the publication that a
/// change of the documents `changed` (URIs) can change: those of them the
/// publication holds, and every workspace document that reads one of them,
/// directly or through other documents; in URI order.
///
/// A document reads another when one of its references resolved to an
/// element of the other (a segment of a feature chain or of a qualified name
/// too), had a candidate there, or when a relationship resolution implied
/// for one of its elements leads there; when both declare a root element of
/// one name (they then resolve and check together); and when one of its
/// references that did not resolve starts with the name of a root element of
/// the other. A library document reads no workspace document, so none is
/// listed. A publication that did not converge lists every workspace
/// document.
[[nodiscard]] std::vector<std::string> documents_reading(const SemanticPublication& publication,
                                                         std::span<const std::string> changed);

}  // namespace velmar::sysml_resolution::publication
