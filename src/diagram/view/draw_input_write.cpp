/*
 * Turns draw-input records into JSON values through one set of `json` overloads that call each
 * other. A public function passes its record in, and the calls descend through records, lists,
 * maps and optional values until they reach a text, a number, a boolean or ready JSON. The arena
 * pointer travels down unchanged, so the nested containers are made in the same place as the outer
 * one; null makes them without an arena.
 */
#include <tuple>

#include "draw_input_shapes.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

using common::JsonArena;
using common::JsonValue;

namespace {
namespace writing {

using draw_input_shapes::RecordShape;
using draw_input_shapes::ShapedRecord;

// An empty object or array with room for `count` members or elements, in
// the arena when one is given.
JsonValue new_container(JsonArena* arena, std::size_t count, bool object) {
  // The size is given up front on both paths, because callers know how many entries they will
  // append.
  if (arena != nullptr) return object ? JsonValue::object(*arena, count) : JsonValue::array(*arena, count);
  JsonValue container = object ? JsonValue::object() : JsonValue::array();
  container.reserve(count);
  return container;
}

// Every field a record holds, as its reader reads it back.
JsonValue json(const std::string& value, JsonArena*) { return JsonValue::string(value); }
JsonValue json(double value, JsonArena*) { return JsonValue::number(value); }
// Pass texts as `std::string`: a string literal would choose this overload, since a pointer
// converts to bool in preference to constructing a string.
JsonValue json(bool value, JsonArena*) { return JsonValue::boolean(value); }
JsonValue json(const JsonValue& value, JsonArena*) { return value; }
// The declarations come before the first template body because the bodies call `json` on nested
// types, and lookup by argument type does not search this inner namespace. An overload declared
// later would not be found.
template <typename T>
JsonValue json(const std::vector<T>& values, JsonArena* arena);
template <typename T>
JsonValue json(const std::optional<T>& value, JsonArena* arena);
template <typename T>
JsonValue json(const common::KeySortedMap<T>& map, JsonArena* arena);
JsonValue json(const common::KeySortedSet& set, JsonArena* arena);
template <ShapedRecord R>
JsonValue json(const R& record, JsonArena* arena);
// An absent `declaredIn` is left out.
JsonValue json(const DetailItemWire& item, JsonArena* arena);

template <typename T>
JsonValue json(const std::vector<T>& values, JsonArena* arena) {
  JsonValue array = new_container(arena, values.size(), false);
  for (const T& value : values) array.push_back(json(value, arena));
  return array;
}

// An absent value is written as null.
template <typename T>
JsonValue json(const std::optional<T>& value, JsonArena* arena) {
  // A default `JsonValue` is null, so an optional field keeps its member in the object.
  return value ? json(*value, arena) : JsonValue();
}

// In key order.
template <typename T>
JsonValue json(const common::KeySortedMap<T>& map, JsonArena* arena) {
  JsonValue object = new_container(arena, map.size(), true);
  for (const auto& [key, value] : map) object.append_member(key, json(value, arena));
  return object;
}

// A set has no form of its own and becomes an array of its texts.
JsonValue json(const common::KeySortedSet& set, JsonArena* arena) { return json(set.texts(), arena); }

// Every field in the shape's order.
template <ShapedRecord R>
JsonValue json(const R& record, JsonArena* arena) {
  const auto& names = RecordShape<R>::shape.fields;
  JsonValue object = new_container(arena, names.size(), true);
  std::apply(
      [&](const auto&... field) {
        // The comma fold runs left to right, so `at` counts the fields in tuple order: for a point
        // (3, 4) it appends "x" with 3, then "y" with 4.
        std::size_t at = 0;
        (object.append_member(names[at++].name, json(field, arena)), ...);
      },
      RecordShape<R>::fields(record));
  return object;
}

// Overloading picks this one over the record template, because a non-template wins when both match
// equally well.
JsonValue json(const DetailItemWire& item, JsonArena* arena) {
  JsonValue object = new_container(arena, 2, true);
  object.append_member("displayText", json(item.display_text, arena));
  if (item.declared_in) object.append_member("declaredIn", json(*item.declared_in, arena));
  return object;
}

}  // namespace writing
}  // namespace

// Takes no arena, so the object is made without one.
JsonValue point_to_json(const Point& point) { return writing::json(point, nullptr); }

JsonValue compartments_wire_to_json(const CompartmentsWire& compartments, JsonArena* arena) {
  return writing::json(compartments, arena);
}

JsonValue edge_layout_to_json(const EdgeLayout& layout, JsonArena* arena) { return writing::json(layout, arena); }

JsonValue laid_out_node_to_json(const LaidOutNode& node, JsonArena* arena) { return writing::json(node, arena); }

JsonValue laid_out_edge_to_json(const LaidOutEdge& edge, JsonArena* arena) { return writing::json(edge, arena); }

JsonValue prepared_view_to_json(const PreparedView& view, JsonArena* arena) { return writing::json(view, arena); }

JsonValue behavior_layout_result_to_json(const BehaviorLayoutResult& layout, JsonArena* arena) {
  return writing::json(layout, arena);
}

JsonValue behavior_draw_input_to_json(const BehaviorDrawInputWire& input, JsonArena* arena) {
  return writing::json(input, arena);
}

JsonValue general_view_graph_to_json(const GeneralViewGraph& graph, JsonArena* arena) {
  return writing::json(graph, arena);
}

JsonValue interconnection_view_graph_to_json(const InterconnectionViewGraph& graph, JsonArena* arena) {
  return writing::json(graph, arena);
}

}  // namespace velmar::diagram
