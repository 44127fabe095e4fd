#include "velmar/diagram/layout/layout_prepared_view.hpp"

#include <string>

#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

common::Result<JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(const JsonValue& prepared) {
  const JsonValue* view = prepared.find("view");
  const std::string kind = view != nullptr ? stringify_json_value_or(*view, "general-view") : "general-view";
  if (kind == "sequence-view" || kind == "browser-view" || kind == "grid-view" || kind == "geometry-view") {
    return prepared;
  }
  if (kind == "interconnection-view") {
    return layout_interconnection_view(prepared);
  }
  if (kind == "action-flow-view") return layout_behavior_prepared_view(prepared, false);
  if (kind == "state-transition-view") return layout_behavior_prepared_view(prepared, true);
  return layout_general_view(prepared);
}

}  // namespace velmar::diagram
