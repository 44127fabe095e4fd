/*
 * Builds the JSON and draw input that the layout step consumes from views that are already
 * prepared. Behavior views are copied and patched with what was decided for drawing, then paired
 * with their layout result.
 */
#include "velmar/diagram/view/layout_json.hpp"

#include <utility>

#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

DiagramViewKind prepared_view_layout_kind(const JsonValue& prepared) {
  const JsonValue* view = prepared.find("view");
  const std::string_view general = diagram_view_kind_text(DiagramViewKind::GeneralView);
  const std::string text = view != nullptr ? stringify_json_value_or(*view, general) : std::string(general);
  // A missing view member and a text that names no known kind both end as the general view.
  return diagram_view_kind_of(text).value_or(DiagramViewKind::GeneralView);
}

JsonValue interconnection_layout_json(const InterconnectionViewGraph& graph, const std::vector<std::string>& diagnostics) {
  return interconnection_draw_input_json(graph, &diagnostics);
}

JsonValue behavior_layout_json(const JsonValue& prepared, const BehaviorDrawInput& laid_out, bool state_transition) {
  JsonValue copy = prepared;
  const BehaviorView& view = laid_out.view;
  // The meta is replaced as a whole, and just when a layout direction was set; otherwise the copy
  // keeps the meta it came with.
  if (state_transition && view.layout_direction && copy.kind() == JsonValue::Kind::Object) copy.set("meta", view.meta);
  if (!state_transition) {
    JsonValue* nodes = copy.find("nodes");
    const std::size_t count = nodes != nullptr && nodes->kind() == JsonValue::Kind::Array ? nodes->size() : 0;
    // Nodes are paired by position, so both lists must share one order. The shorter list bounds
    // the loop.
    for (std::size_t i = 0; i < count && i < view.nodes.size(); ++i) {
      JsonValue* attributes = nodes->at(i).find("attributes");
      if (!view.nodes[i].pins_top_and_bottom || attributes == nullptr ||
          attributes->kind() != JsonValue::Kind::Object) {
        continue;
      }
      attributes->set("pinsTopAndBottom", JsonValue::boolean(true));
    }
  }
  JsonValue out = JsonValue::object();
  out.append_member("prepared", std::move(copy));
  out.append_member("behaviorLayout", behavior_layout_result_to_json(laid_out.behavior_layout));
  return out;
}

// Goes through JSON: the record is written out and emptied, then decoded, and a decoding error is
// returned to the caller.
common::Result<DrawInput, DrawError> catalog_view_data_input(PreparedViewRecord&& prepared) {
  return decode_draw_input(prepared_view_json(std::move(prepared)));
}

}  // namespace velmar::diagram
