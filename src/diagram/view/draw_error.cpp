#include "velmar/diagram/view/draw_error.hpp"

namespace velmar::diagram {

std::string DrawInputError::text() const {
  if (kind == Kind::UnsupportedView) return "diagram_draw has no native renderer for view `" + detail + "`";
  return "invalid native draw input: " + detail;
}

std::string DrawError::text() const {
  switch (kind) {
    case Kind::Input: return input.text();
    case Kind::Layout: return "Native diagram layout failed: " + detail;
    case Kind::InvalidPayload: break;
  }
  return "invalid visualization payload: " + detail;
}

common::Result<common::JsonValue, DrawError> parse_view_payload(std::string_view bytes) {
  auto value = common::parse_json_value(bytes);
  if (!value) return DrawError::invalid_payload(value.error().to_string());
  return std::move(*value);
}

namespace {

template <typename T>
common::Result<T, DrawError> decoded(DrawInputResult<T> read, std::string_view label) {
  if (!read) {
    return DrawError::from_input(
        DrawInputError::invalid_input("failed to decode " + std::string(label) + ": " + read.error().message));
  }
  return std::move(*read);
}

}  // namespace

common::Result<PreparedView, DrawError> decode_prepared_view(const common::JsonValue& value, std::string_view label) {
  return decoded(read_prepared_view(value), label);
}

common::Result<GeneralViewGraph, DrawError> decode_general_view_graph(const common::JsonValue& value) {
  return decoded(read_general_view_graph(value), kGeneralViewDrawInput);
}

common::Result<GeneralViewGraph, DrawError> decode_general_view_graph(common::JsonValue&& value) {
  return decoded(read_general_view_graph(std::move(value)), kGeneralViewDrawInput);
}

common::Result<InterconnectionViewGraph, DrawError> decode_interconnection_view_graph(const common::JsonValue& value) {
  return decoded(read_interconnection_view_graph(value), kInterconnectionViewDrawInput);
}

common::Result<BehaviorDrawInput, DrawError> decode_behavior_draw_input(const common::JsonValue& value) {
  return decoded(read_behavior_draw_input(value), kBehaviorDrawInputLabel);
}

}  // namespace velmar::diagram
