#include "velmar/diagram/layout/layout_prepared_view.hpp"

#include <optional>
#include <string>
#include <utility>

#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The kind of layout a prepared view takes.
DiagramViewKind layout_kind(const JsonValue& prepared) {
  const JsonValue* view = prepared.find("view");
  const std::string_view general = diagram_view_kind_text(DiagramViewKind::GeneralView);
  const std::string text = view != nullptr ? stringify_json_value_or(*view, general) : std::string(general);
  return diagram_view_kind_of(text).value_or(DiagramViewKind::GeneralView);
}

// The layouts that only read the prepared view; none for the others.
std::optional<common::Result<JsonValue, diagram_layout::DiagramLayoutError>> layout_read_only(DiagramViewKind kind,
                                                                                           const JsonValue& prepared) {
  switch (kind) {
    case DiagramViewKind::InterconnectionView: {
      auto laid_out = layout_interconnection_view(read_interconnection_input(prepared));
      if (!laid_out) return std::move(laid_out).error();
      return interconnection_layout_json(*laid_out);
    }
    case DiagramViewKind::ActionFlowView: return layout_behavior_prepared_view(prepared, false);
    case DiagramViewKind::StateTransitionView: return layout_behavior_prepared_view(prepared, true);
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
  if (prepared.view_data) return interim_draw_input(interim_layout_json(std::move(prepared)));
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

common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(const JsonValue& prepared) {
  const DiagramViewKind kind = layout_kind(prepared);
  if (auto answer = layout_read_only(kind, prepared)) return std::move(*answer);
  if (passes_through(kind)) return prepared;
  return layout_general_view_json(prepared);
}

common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(JsonValue&& prepared) {
  const DiagramViewKind kind = layout_kind(prepared);
  if (auto answer = layout_read_only(kind, prepared)) return std::move(*answer);
  if (passes_through(kind)) return std::move(prepared);
  return layout_general_view_json(std::move(prepared));
}

}  // namespace velmar::diagram
