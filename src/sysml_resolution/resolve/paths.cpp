/*
 * Looks elements up by path in two directions. Finding an element goes down from the names,
 * through a given name index or a search of the model, and keeps the answer only if it is unique.
 * Checking a known element goes up instead, comparing its name and then each owner's with the
 * segments from last to first. The anchor table is filled by the indexed search.
 */
#include "resolve/paths.hpp"

#include <array>

namespace velmar::sysml_resolution::model {
namespace paths_impl {

// Whether the element is named with the segment.
bool named_with(const lower::FrozenLoweredModel& model, ElementIdx element, std::string_view segment) {
  // The row is read without a bounds test, so the caller must have checked the index.
  const lower::ElementRow& row = model.tables.elements[element];
  if (row.name_state != lower::NameState::Interned) return false;
  const auto text = model.texts.text(row.name);
  return text && *text == segment;
}

}  // namespace paths_impl

std::optional<ElementIdx> find_unique_element_by_path(const resolve::QualifiedNameIndex& names,
                                                      const lower::FrozenLoweredModel& model,
                                                      std::span<const std::string_view> segments) {
  return names.find_path(model, segments).unique();
}

std::optional<ElementIdx> find_unique_element_by_path(const lower::FrozenLoweredModel& model,
                                                      std::span<const std::string_view> segments) {
  return resolve::find_library_element_by_path(model, segments).unique();
}

bool qualified_name_matches_path(const lower::FrozenLoweredModel& model, std::optional<ElementIdx> element,
                                 std::span<const std::string_view> segments) {
  if (segments.empty()) return !element.has_value();
  std::optional<ElementIdx> current = element;
  for (std::size_t i = segments.size(); i-- > 0;) {
    // The range test has to come before the name test, which indexes the element table.
    if (!current || *current >= model.tables.elements.size() ||
        !paths_impl::named_with(model, *current, segments[i])) {
      return false;
    }
    current = model.tables.elements[*current].owner;
  }
  // Running out of segments is not enough: for Base::things::that, the path {"things", "that"}
  // matches twice but leaves `current` at Base, so the answer is false.
  return !current.has_value();
}

LibraryAnchors resolve_library_anchors(const resolve::QualifiedNameIndex& names,
                                       const lower::FrozenLoweredModel& model) {
  // The span views the braced list's array, which lives only until the call to `find` ends; the
  // result is an index and keeps no view of it.
  const auto find = [&](std::initializer_list<std::string_view> path) {
    return find_unique_element_by_path(names, model, std::span<const std::string_view>(path.begin(), path.size()));
  };
  LibraryAnchors anchors;
  anchors.measurement_unit = find({"MeasurementReferences", "MeasurementUnit"});
  anchors.tensor_measurement_reference = find({"MeasurementReferences", "TensorMeasurementReference"});
  anchors.tensor_quantity_value = find({"Quantities", "TensorQuantityValue"});
  anchors.tensor_quantity_reference = find({"Quantities", "TensorQuantityValue", "mRef"});
  anchors.boolean = find({"ScalarValues", "Boolean"});
  anchors.string = find({"ScalarValues", "String"});
  anchors.integer = find({"ScalarValues", "Integer"});
  anchors.real = find({"ScalarValues", "Real"});
  anchors.self = find({"Base", "Anything", "self"});
  anchors.that = find({"Base", "things", "that"});
  return anchors;
}

LibraryAnchors resolve_library_anchors(const lower::FrozenLoweredModel& model) {
  return resolve_library_anchors(resolve::QualifiedNameIndex(model), model);
}

}  // namespace velmar::sysml_resolution::model
