#include "velmar/diagram/layout/layout_prepared_view.hpp"

#include <utility>

#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/layout_json.hpp"

namespace velmar::diagram {

namespace {

// A sequence, grid, browser or geometry view as its renderer takes it:
// the records as prepared, or the JSON of view data an editor sent, read.
common::Result<DrawInput, DrawError> catalog_view_draw_input(PreparedViewRecord&& prepared) {
  if (prepared.view_data) return catalog_view_data_input(std::move(prepared));
  auto view = catalog_view_input(std::move(prepared));
  if (!view) return DrawError::from_input(DrawInputError::invalid_input(view.error().message));
  return DrawInput(std::move(*view));
}

}  // namespace

common::Result<DrawInput, DrawError> layout_prepared_view(PreparedViewRecord&& prepared, DrawInputUse use) {
  switch (prepared.kind) {
    case DiagramViewKind::InterconnectionView: return interconnection_view_layout(std::move(prepared), use);
    case DiagramViewKind::ActionFlowView:
    case DiagramViewKind::StateTransitionView: return layout_behavior_record(std::move(prepared));
    case DiagramViewKind::SequenceView:
    case DiagramViewKind::BrowserView:
    case DiagramViewKind::GridView:
    case DiagramViewKind::GeometryView: return catalog_view_draw_input(std::move(prepared));
    default: return lay_out_general_view(std::move(prepared));
  }
}

}  // namespace velmar::diagram
