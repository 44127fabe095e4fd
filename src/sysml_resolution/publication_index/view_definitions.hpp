#pragma once

// The standard library's view definitions: `View` and the eight definitions
// that stand for the diagram view kinds. The view checks ask whether a
// view's type is (or specializes) one of them; the diagram view catalogue
// asks which kind a definition stands for.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

/// The declared names of the definitions of the view kinds, by kind code
/// (0 general, 1 interconnection, 2 action-flow, 3 state-transition, 4
/// sequence, 5 browser, 6 grid, 7 geometry).
inline constexpr std::array<std::string_view, 8> kViewKindDefinitionNames = {
    "GeneralView",  "InterconnectionView", "ActionFlowView", "StateTransitionView",
    "SequenceView", "BrowserView",         "GridView",       "GeometryView"};

/// Whether a view definition is one of the standard library's view
/// definitions ("View", "GeneralView", ...): a view definition outside the
/// workspace with one of those names. `InvalidStorage` for an element or
/// document outside its table.
[[nodiscard]] Indexed<bool> is_standard_view_definition(const PublicationIndex& publication, ElementIdx element);

/// The view kind whose definition `element` is named after (a view
/// definition, whatever its document); none for any other element.
[[nodiscard]] std::optional<std::uint8_t> view_kind_of_definition_name(const lower::FrozenLoweredModel& model,
                                                                       ElementIdx element);

}  // namespace velmar::sysml_resolution::index
