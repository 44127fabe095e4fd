#pragma once

// The layout of a prepared view held as JSON, answered as the JSON of its
// draw input, for the tests, benchmarks and `diagram-dump` that read and
// write prepared views as JSON: the JSON read at the edge (`view/`'s
// readers, the interconnection input's JSON reader), laid out by the
// layouts of records, the answer written by `view/`'s writers. Sequence,
// browser, grid and geometry views pass through as they are.

#include <optional>
#include <utility>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/layout_json.hpp"

namespace velmar::diagram {

using LayoutJsonAnswer = common::Result<common::JsonValue, diagram_layout::DiagramLayoutError>;

namespace layout_json_road {

inline LayoutJsonAnswer general(common::JsonValue prepared) {
  auto laid_out = layout_general_view(unplaced_general_view(std::move(prepared)).graph);
  if (!laid_out) return std::move(laid_out).error();
  return general_view_graph_to_json(*laid_out);
}

// The layouts that only read the prepared view; none for the others.
inline std::optional<LayoutJsonAnswer> read_only(DiagramViewKind kind, const common::JsonValue& prepared) {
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

inline bool passes_through(DiagramViewKind kind) {
  return kind == DiagramViewKind::SequenceView || kind == DiagramViewKind::BrowserView ||
         kind == DiagramViewKind::GridView || kind == DiagramViewKind::GeometryView;
}

}  // namespace layout_json_road

// The prepared view is only read.
inline LayoutJsonAnswer layout_prepared_view(const common::JsonValue& prepared) {
  const DiagramViewKind kind = prepared_view_layout_kind(prepared);
  if (auto answer = layout_json_road::read_only(kind, prepared)) return std::move(*answer);
  if (layout_json_road::passes_through(kind)) return prepared;
  return layout_json_road::general(prepared);
}

inline LayoutJsonAnswer layout_prepared_view(common::JsonValue&& prepared) {
  const DiagramViewKind kind = prepared_view_layout_kind(prepared);
  if (auto answer = layout_json_road::read_only(kind, prepared)) return std::move(*answer);
  if (layout_json_road::passes_through(kind)) return std::move(prepared);
  return layout_json_road::general(std::move(prepared));
}

}  // namespace velmar::diagram
