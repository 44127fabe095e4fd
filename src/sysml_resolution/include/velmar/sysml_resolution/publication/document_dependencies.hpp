#pragma once

// Which documents of a publication read which others: what a language-server
// session needs to know to keep the documents an edit cannot change frozen
// (a project layer) and analyse only the rest again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/span.hpp"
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

/// Within the workspace document `uri`: the root elements (by ordinal, in
/// the order of the document's root element rows) that a change inside the
/// root elements `changed` can change: those, and every root element of the
/// document that reads one of them, directly or through others, by the
/// rules of `documents_reading` taken between root elements (an element
/// belongs to the root element it lies under), in ordinal order. What the
/// document's other root elements hold cannot be changed by such a change:
/// they are the within-document layer an edit of `changed` stands on. None
/// when the publication does not hold the document or did not converge.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> root_elements_reading(const SemanticPublication& publication,
                                                                             std::string_view uri,
                                                                             std::span<const std::uint32_t> changed);

/// The byte spans of the root element rows of the workspace document `uri`,
/// by ordinal (the ordinals `root_elements_reading` speaks of). None when the
/// publication does not hold the document.
[[nodiscard]] std::optional<std::vector<sysml_parser::Span>> root_element_spans(const SemanticPublication& publication,
                                                                              std::string_view uri);

}  // namespace velmar::sysml_resolution::publication
