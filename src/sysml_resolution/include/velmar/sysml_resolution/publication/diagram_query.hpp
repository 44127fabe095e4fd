#pragma once

// The diagram queries over a finished publication: the catalogue of the
// views that can be drawn (every view usage of the model typed by one of the
// standard library's eight view definitions), and the projection of one
// view into its roots, nodes, relationships, edges, port families, scene
// and the reasons it is incomplete. The queries only read the publication;
// the tables they make of it on first use are kept with it (made once,
// whichever thread asks first), so any number of threads may query one
// publication at once and get the same answers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/publication/diagram_records.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::model {

/// The views that can be drawn, by view ordinal; Ambiguous (no views) when
/// the standard library holds two definitions of one kind.
[[nodiscard]] DiagramViewCatalogue publication_diagram_views(const publication::SemanticPublication& publication);
[[nodiscard]] inline DiagramViewCatalogue collect_diagram_views(const publication::SemanticPublication& publication) {
  return publication_diagram_views(publication);
}

/// How far a projection may grow: past `occurrences` occurrences, or
/// `path_steps` steps of their paths, or `key_bytes` bytes of their keys, it
/// fails with `TooLarge`. Each bound is tested whenever an occurrence is
/// added.
struct DiagramQueryLimits {
  std::uint64_t occurrences = 50'000;
  std::uint64_t path_steps = 1'000'000;
  std::uint64_t key_bytes = 256ull << 20;
};

/// Whether a browser view opens the occurrence with this key.
using DiagramExpansionPredicate = std::function<bool(std::string_view key)>;

/// One projection request: the view, the kind asked for (255: the view's
/// first kind), which browser occurrences are open, and the bounds.
struct DiagramOccurrenceQuery {
  std::uint32_t view = 0;
  std::uint8_t kind = kAnyDiagramViewKind;
  DiagramExpansionPredicate expanded;
  DiagramQueryLimits limits;
};

struct DiagramOccurrencesAnswer {
  std::optional<ViewProjection> projection;
  std::optional<DiagramQueryFailure> failure;
};

/// The projection of a catalogued view: Unresolved when no entry of the
/// catalogue is the view (of the kind asked for); the catalogue's or the
/// exposure's failure; `TooLarge` past a bound. Everything the model
/// leaves open is a reason of the projection, not a failure.
[[nodiscard]] DiagramOccurrencesAnswer publication_diagram_occurrences(
    const publication::SemanticPublication& publication, const DiagramOccurrenceQuery& query);
[[nodiscard]] inline DiagramOccurrencesAnswer query_diagram_occurrences(
    const publication::SemanticPublication& publication, const DiagramOccurrenceQuery& query) {
  return publication_diagram_occurrences(publication, query);
}

/// The root occurrence of an element: the path of its ordinal alone; none
/// for ordinal 0, past the last element, or an element without identity.
[[nodiscard]] std::optional<DiagramOccurrenceIdentity> publication_diagram_root_occurrence(
    const publication::SemanticPublication& publication, std::uint32_t ordinal);
[[nodiscard]] inline std::optional<DiagramOccurrenceIdentity> publication_element_occurrence_path(
    const publication::SemanticPublication& publication, std::uint32_t ordinal) {
  return publication_diagram_root_occurrence(publication, ordinal);
}

/// A view's exposed elements (ascending ordinals) and the problems met: an
/// expose whose target is unresolved (code 0), ambiguous (1, with the
/// candidates) or of a form not handled (2), each at the expose; an element
/// whose filter, the expose's own or the view's, cannot be decided: a
/// metadata reference unresolved (3), ambiguous (4) or a condition not
/// handled (5), each at the element.
struct ExposureIssue {
  std::uint32_t code = 0;
  std::uint32_t element = 0;
  std::vector<std::uint32_t> candidates;
  friend auto operator<=>(const ExposureIssue&, const ExposureIssue&) = default;
};
struct ViewExposure {
  std::vector<std::uint32_t> roots;
  std::vector<ExposureIssue> issues;
  /// What an expose's own filter took out of what it would add (sorted):
  /// the walk does not draw these under their owners either.
  std::vector<std::uint32_t> left_out;
  std::uint32_t view = 0;
  std::uint8_t completeness_flags = 0;
};
struct ViewExposureAnswer {
  std::optional<ViewExposure> exposure;
  std::optional<DiagramQueryFailure> failure;
};
/// Incomplete for an incomplete publication, Unresolved for an ordinal that
/// names nothing, Unsupported for an element that is no view usage.
[[nodiscard]] ViewExposureAnswer view_exposure_roots(const publication::SemanticPublication& publication,
                                                     std::uint32_t view);

/// The verdict of a view's filters (its own, its definitions' and theirs')
/// on one element: 0 passes, 1 fails, 2 undetermined with the problems
/// (kind 0 a metadata reference unresolved, 1 ambiguous, 2 a condition not
/// handled), 3 unresolved (an ordinal names nothing), 5 incomplete.
struct ViewFilterVerdict {
  std::uint8_t outcome = 0;
  std::vector<std::uint8_t> problems;
};
[[nodiscard]] ViewFilterVerdict evaluate_view_filter(const publication::SemanticPublication& publication,
                                                     std::uint32_t view, std::uint32_t element);

}  // namespace velmar::sysml_resolution::model
