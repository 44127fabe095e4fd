#include "velmar/diagram/layout/layout_prepared_view.hpp"

#include <optional>
#include <string>
#include <utility>

#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/layout_json.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The layouts that only read the prepared view's JSON; none for the others.
std::optional<common::Result<JsonValue, diagram_layout::DiagramLayoutError>> layout_read_only(DiagramViewKind kind,
                                                                                           const JsonValue& prepared) {
  switch (kind) {
    case DiagramViewKind::InterconnectionView: {
      auto laid_out = layout_interconnection_view(read_interconnection_input(prepared));
      if (!laid_out) return std::move(laid_out).error();
      return interconnection_layout_json(laid_out->graph, laid_out->diagnostics);
    }
    case DiagramViewKind::ActionFlowView:
    case DiagramViewKind::StateTransitionView: {
      const bool state_transition = kind == DiagramViewKind::StateTransitionView;
      auto laid_out = layout_behavior_draw_input(behavior_view_of_json(prepared), state_transition);
      if (!laid_out) return std::move(laid_out).error();
      return behavior_layout_json(prepared, *laid_out, state_transition);
    }
    default: return std::nullopt;
  }
}

// The general view's layout of a prepared view's JSON, answered as its
// draw input's JSON.
common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_general_view_json(JsonValue prepared) {
  auto laid_out = layout_general_view(unplaced_general_view(std::move(prepared)).graph);
  if (!laid_out) return std::move(laid_out).error();
  return general_view_graph_to_json(*laid_out);
}

bool passes_through(DiagramViewKind kind) {
  return kind == DiagramViewKind::SequenceView || kind == DiagramViewKind::BrowserView ||
         kind == DiagramViewKind::GridView || kind == DiagramViewKind::GeometryView;
}

// A sequence, grid, browser or geometry view as its renderer takes it:
// the records as prepared, or the JSON of view data an editor sent, read.
common::Result<DrawInput, DrawError> catalog_view_draw_input(PreparedViewRecord&& prepared) {
  if (prepared.view_data) return catalog_view_data_input(std::move(prepared));
  auto view = catalog_view_input(std::move(prepared));
  if (!view) return DrawError::from_input(DrawInputError::invalid_input(view.error().message));
  return DrawInput(std::move(*view));
}

}  // namespace

common::Result<DrawInput, DrawError> layout_prepared_view(PreparedViewRecord&& prepared) {
  switch (prepared.kind) {
    case DiagramViewKind::InterconnectionView: return interconnection_view_layout(std::move(prepared));
    case DiagramViewKind::ActionFlowView:
    case DiagramViewKind::StateTransitionView: return layout_behavior_record(std::move(prepared));
    case DiagramViewKind::SequenceView:
    case DiagramViewKind::BrowserView:
    case DiagramViewKind::GridView:
    case DiagramViewKind::GeometryView: return catalog_view_draw_input(std::move(prepared));
    default: return lay_out_general_view(std::move(prepared));
  }
}

common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(const JsonValue& prepared) {
  const DiagramViewKind kind = prepared_view_layout_kind(prepared);
  if (auto answer = layout_read_only(kind, prepared)) return std::move(*answer);
  if (passes_through(kind)) return prepared;
  return layout_general_view_json(prepared);
}

common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(JsonValue&& prepared) {
  const DiagramViewKind kind = prepared_view_layout_kind(prepared);
  if (auto answer = layout_read_only(kind, prepared)) return std::move(*answer);
  if (passes_through(kind)) return std::move(prepared);
  return layout_general_view_json(std::move(prepared));
}

}  // namespace velmar::diagram
