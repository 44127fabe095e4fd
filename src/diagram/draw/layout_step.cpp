#include "layout_step.hpp"

#include <string_view>

namespace velmar::diagram {

common::Result<common::JsonValue, DrawError> lay_out_for_drawing(common::JsonValue prepared) {
  const common::JsonValue* view = prepared.kind() == common::JsonValue::Kind::Object ? prepared.find("view") : nullptr;
  const std::string_view kind =
      view != nullptr && view->kind() == common::JsonValue::Kind::String ? std::string_view(view->as_string()) : "";
  if (kind == "general-view" || kind == "state-transition-view" || kind == "action-flow-view" ||
      kind == "interconnection-view") {
    return DrawError::layout("layout is not available in this build");
  }
  return prepared;
}

}  // namespace velmar::diagram
