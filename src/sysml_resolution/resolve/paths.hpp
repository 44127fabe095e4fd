#pragma once

// Finding library elements by a path of name segments (outermost first,
// each an exact text), and the library anchors that typing and evaluation
// read. Only elements of standard-library documents count as candidates,
// so a workspace element with the same path never stands in for a library
// one.

#include <optional>
#include <span>
#include <string_view>

#include "lower/model.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::model {

using lower::ElementIdx;

/// The source kind of a workspace document (every other kind is a library).
inline constexpr std::uint8_t kWorkspaceSource = 0;

/// The single standard-library element that the path names from a root;
/// none when no element or more than one matches. Through the build's name
/// map, or, without one, by a pass over the elements.
[[nodiscard]] std::optional<ElementIdx> find_unique_element_by_path(const resolve::QualifiedNameIndex& names,
                                                                    const lower::FrozenLoweredModel& model,
                                                                    std::span<const std::string_view> segments);
[[nodiscard]] std::optional<ElementIdx> find_unique_element_by_path(const lower::FrozenLoweredModel& model,
                                                                    std::span<const std::string_view> segments);
/// Whether the element (none for no element) is named exactly by the path
/// from a root; an empty path names no element.
[[nodiscard]] bool qualified_name_matches_path(const lower::FrozenLoweredModel& model,
                                               std::optional<ElementIdx> element,
                                               std::span<const std::string_view> segments);

/// The library elements that typing and evaluation name directly.
struct LibraryAnchors {
  std::optional<ElementIdx> measurement_unit;              ///< MeasurementReferences::MeasurementUnit
  std::optional<ElementIdx> tensor_measurement_reference;  ///< MeasurementReferences::TensorMeasurementReference
  std::optional<ElementIdx> tensor_quantity_value;         ///< Quantities::TensorQuantityValue
  std::optional<ElementIdx> tensor_quantity_reference;     ///< Quantities::TensorQuantityValue::mRef
  std::optional<ElementIdx> boolean;                       ///< ScalarValues::Boolean
  std::optional<ElementIdx> string;                        ///< ScalarValues::String
  std::optional<ElementIdx> integer;                       ///< ScalarValues::Integer
  std::optional<ElementIdx> real;                          ///< ScalarValues::Real
  std::optional<ElementIdx> self;                          ///< Base::Anything::self
  std::optional<ElementIdx> that;                          ///< Base::things::that
  friend bool operator==(const LibraryAnchors&, const LibraryAnchors&) = default;
};

/// Each anchor looked up with `find_unique_element_by_path`; a missing or
/// ambiguous one stays unset. Without a name map one is built for the ten
/// lookups.
[[nodiscard]] LibraryAnchors resolve_library_anchors(const resolve::QualifiedNameIndex& names,
                                                     const lower::FrozenLoweredModel& model);
[[nodiscard]] LibraryAnchors resolve_library_anchors(const lower::FrozenLoweredModel& model);

}  // namespace velmar::sysml_resolution::model
