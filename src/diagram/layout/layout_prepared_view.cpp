#include "velmar/diagram/layout/layout_prepared_view.hpp"

#include <string>

#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(const JsonValue& prepared) {
  const JsonValue* view = prepared.find("view");
  const std::string_view general = diagram_view_kind_text(DiagramViewKind::GeneralView);
  const std::string text = view != nullptr ? stringify_json_value_or(*view, general) : std::string(general);
  switch (diagram_view_kind_of(text).value_or(DiagramViewKind::GeneralView)) {
    case DiagramViewKind::SequenceView:
    case DiagramViewKind::BrowserView:
    case DiagramViewKind::GridView:
    case DiagramViewKind::GeometryView: return prepared;
    case DiagramViewKind::InterconnectionView: return layout_interconnection_view(prepared);
    case DiagramViewKind::ActionFlowView: return layout_behavior_prepared_view(prepared, false);
    case DiagramViewKind::StateTransitionView: return layout_behavior_prepared_view(prepared, true);
    case DiagramViewKind::GeneralView: break;
  }
  return layout_general_view(prepared);
}

}  // namespace velmar::diagram
