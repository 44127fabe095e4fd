/*
 * Finds elements by their path of names from a root, and tests whether a given element has such a
 * path. Both directions climb the owner links from the innermost segment outwards and accept only
 * when the segments and the owners run out together. The library anchors are a fixed set of such
 * lookups, each left empty when its path finds no single element.
 */
#include "velmar/sysml_resolution/model/paths.hpp"

#include <array>

namespace velmar::sysml_resolution::model {
namespace paths_impl {

// Whether the element is named with the segment.
bool named_with(const lower::FrozenLoweredModel& model, ElementIdx element, std::string_view segment) {
  // The index is not checked here, so callers must pass one inside the element table.
  const lower::ElementRow& row = model.tables.elements[element];
  if (row.name_state != lower::NameState::Interned) return false;
  const auto text = model.texts.text(row.name);
  return text && *text == segment;
}

// Whether the owners of `element` are named with the leading segments
// (innermost last) and the outermost of them is a root.
bool owners_match(const lower::FrozenLoweredModel& model, ElementIdx element,
                  std::span<const std::string_view> leading) {
  const auto& elements = model.tables.elements;
  std::optional<ElementIdx> current = elements[element].owner;
  // For Quantities, TensorQuantityValue, mRef the leading part has two segments: the owner of mRef
  // is compared with TensorQuantityValue, its owner with Quantities, and that one must have no
  // owner. An element nested deeper than the path therefore fails.
  for (std::size_t i = leading.size(); i-- > 0;) {
    if (!current || *current >= elements.size() || !named_with(model, *current, leading[i])) return false;
    current = elements[*current].owner;
  }
  return !current.has_value();
}

}  // namespace paths_impl

std::optional<ElementIdx> find_unique_element_by_path(const lower::FrozenLoweredModel& model,
                                                      std::span<const std::string_view> segments) {
  if (segments.empty()) return std::nullopt;
  // Equal texts share one id: compare ids, not texts.
  const auto name = model.texts.find(segments.back());
  // A text the model never interned cannot be any element's name, so the scan is skipped.
  if (!name) return std::nullopt;
  const auto leading = segments.first(segments.size() - 1);
  const auto& elements = model.tables.elements;
  std::optional<ElementIdx> found;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    const lower::ElementRow& row = elements[e];
    if (row.name_state != lower::NameState::Interned || row.name != *name) continue;
    // Workspace elements never count, so a user's package with a library's name neither matches
    // nor makes the library's path ambiguous.
    if (row.document >= model.positions.size() || model.positions[row.document].source_domain == kWorkspaceSource) {
      continue;
    }
    if (!paths_impl::owners_match(model, e, leading)) continue;
    // A second match makes the path ambiguous and gives none, which is why the scan does not stop
    // at the first.
    if (found) return std::nullopt;
    found = e;
  }
  return found;
}

bool qualified_name_matches_path(const lower::FrozenLoweredModel& model, std::optional<ElementIdx> element,
                                 std::span<const std::string_view> segments) {
  // An empty path stands for no element at all: it matches nullopt only.
  if (segments.empty()) return !element.has_value();
  std::optional<ElementIdx> current = element;
  for (std::size_t i = segments.size(); i-- > 0;) {
    if (!current || *current >= model.tables.elements.size() ||
        !paths_impl::named_with(model, *current, segments[i])) {
      return false;
    }
    current = model.tables.elements[*current].owner;
  }
  return !current.has_value();
}

LibraryAnchors resolve_library_anchors(const lower::FrozenLoweredModel& model) {
  // The span borrows the braced list, which lives until the call ends. Each call scans the whole
  // element table.
  const auto find = [&](std::initializer_list<std::string_view> path) {
    return find_unique_element_by_path(model, std::span<const std::string_view>(path.begin(), path.size()));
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

}  // namespace velmar::sysml_resolution::model
