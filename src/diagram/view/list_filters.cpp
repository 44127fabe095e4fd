/*
 * Filters port detail lists, dropping entries whose attributes hold a text under "busPortId"; an
 * entry with a null or missing id stays, in its place.
 */
#include "velmar/diagram/view/list_filters.hpp"

#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

JsonValue drop_bus_port_details(JsonValue list) {
  list.retain([](const JsonValue& value) {
    const JsonValue* attributes = value.find("attributes");
    const JsonValue* bus_port = attributes == nullptr ? nullptr : attributes->find("busPortId");
    return bus_port == nullptr || bus_port->kind() != JsonValue::Kind::String;
  });
  return list;
}

}  // namespace velmar::diagram
