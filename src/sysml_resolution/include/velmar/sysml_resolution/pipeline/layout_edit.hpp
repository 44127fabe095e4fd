#pragma once

// A build for an edit that changes only the layout of one document: blanks
// and line notes between its tokens, the tokens themselves the same, in the
// same order. No stage reads that text, so the publication is the previous
// one with the document's text, parse and line index replaced and every
// position at or after the change moved by the change's bytes, lines and
// columns. Nothing is lowered, resolved, indexed or checked again. An edit
// inside the body of one comment, documentation or representation is moved
// the same way, and the body's new text takes the old one's place in the
// text pool, under its id.

#include <optional>
#include <string>

#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::pipeline {

/// The publication `request` builds, made from `previous` (a publication of
/// the same builder) when the two differ in the layout of one document
/// only: the same documents in the same order over the same library, every
/// text but one the same, and in that one a single run of changed bytes
/// between tokens or inside one "/* */" body, inside no reference,
/// expression, unit or filter. A text with parse findings is moved too when
/// both texts hold the same ones (those after the change moved by its
/// bytes, those that hold it longer, none starting or ending inside it)
/// and the change holds no line break. Empty
/// otherwise: the caller builds the request.
///
/// `timings`, when given, receives what each part of a move took (a
/// benchmark's split; untouched parts stay 0).
struct LayoutEditTimings {
  double parse_ms = 0;            ///< the new text's parse asked for (memoised in a session)
  double checks_ms = 0;           ///< the change found and checked
  double copy_ms = 0;             ///< the publication copied
  double lowered_rows_ms = 0;     ///< the document's lowered rows moved
  double text_ms = 0;             ///< an edited body's text replaced in the text pool
  double expressions_ms = 0;      ///< the resolved expressions' nodes moved
  double type_sites_ms = 0;       ///< the type tables' sites and the dimension conflicts
  double positions_ms = 0;        ///< the position tables deferred, the name ranges moved
  double findings_ms = 0;         ///< the findings and their related locations moved
};
[[nodiscard]] std::optional<publication::SemanticPublication> derive_layout_edit_publication(
    const publication::SemanticPublication& previous, const PublicationBuildRequest& request,
    LayoutEditTimings* timings = nullptr);

/// The first difference between a publication made by
/// `derive_layout_edit_publication` and the build of the same request: the
/// identity, the completeness, every lowered row with its position, every
/// annotation's body, the text and path pools, the qualified names, the
/// element tables, the line indexes, the name ranges, the resolved
/// expressions, the unit sites
/// and resolved sites, the dimension conflicts and every finding with its
/// ranges; none when they are the same.
[[nodiscard]] std::optional<std::string> derived_publication_difference(
    const publication::SemanticPublication& derived, const publication::SemanticPublication& built);

}  // namespace velmar::sysml_resolution::pipeline
