#include "velmar/diagram/draw/draw.hpp"

namespace velmar::diagram {

common::Result<std::string, DrawError> draw_svg_from_json(std::string_view product_json, DrawLevelLimit) {
  auto payload = parse_view_payload(product_json);
  if (!payload) return std::move(payload).error();
  const common::JsonValue* projection = payload->find("projection");
  const common::JsonValue* kind = projection != nullptr ? projection->find("kind") : nullptr;
  std::string view_kind = kind != nullptr && kind->kind() == common::JsonValue::Kind::String ? kind->as_string() : "";
  return DrawError::from_input(DrawInputError::unsupported_view(std::move(view_kind)));
}

}  // namespace velmar::diagram
