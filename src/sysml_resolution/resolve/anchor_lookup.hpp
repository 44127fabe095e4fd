#pragma once

// Library anchors by qualified name: "Base::Anything" names the element
// Anything owned by the root Base of a standard-library document. Only
// standard-library elements count, and only full paths from a root, so a
// workspace element of the same name never stands in for an anchor. Names
// compare as lowering interns them, unquoted: the path of the chain feature
// `target` of function '.' is "ControlFunctions", ".", "source", "target".
//
// A build makes one `QualifiedNameIndex` (the name map) and keeps it: every
// lookup is then one probe of the name pool's hash index and a walk of the
// owner chains of the few elements bearing the simple name.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"

namespace velmar::sysml_resolution::lower {
struct FrozenLoweredModel;
using ElementIdx = std::uint32_t;
}  // namespace velmar::sysml_resolution::lower

namespace velmar::sysml_resolution::resolve {

using AnchorLookup = index::QualifiedNameLookup;

/// The source kind of standard-library documents.
inline constexpr std::uint8_t kStandardLibrarySource = 1;

/// The text split at every "::", empty segments kept (a leading, trailing
/// or doubled separator yields an empty segment).
[[nodiscard]] std::vector<std::string_view> split_qualified_name(std::string_view text);

/// Per name id, the standard-library elements bearing that name. It holds
/// no reference to the model: pass the model it was built from, or a model
/// whose leading rows and texts are that model's and whose later elements
/// are none of the standard library's (a build over a frozen layer reads
/// the layer's map so: an id past the layer's texts names no element).
/// Copies share the table.
class QualifiedNameIndex {
 public:
  /// An empty map: every lookup is `NotFound`.
  QualifiedNameIndex() = default;
  /// One pass over the elements.
  explicit QualifiedNameIndex(const lower::FrozenLoweredModel& model);

  /// The last segment is the simple name, the segments before it the path
  /// from a root. `Found` for exactly one match, `NotFound` for none (no
  /// segments, or a simple name not in the pool), `Ambiguous` with the
  /// matches ascending.
  [[nodiscard]] AnchorLookup find_path(const lower::FrozenLoweredModel& model,
                                       std::span<const std::string_view> segments) const;
  /// `find_path` of the text split at every "::".
  [[nodiscard]] AnchorLookup find(const lower::FrozenLoweredModel& model, std::string_view qualified_name) const;
  /// The standard-library elements named by the id, ascending.
  [[nodiscard]] std::span<const lower::ElementIdx> elements_named(std::uint32_t name) const noexcept;
  /// Whether the map was built from a model (a default one was not).
  [[nodiscard]] bool built() const noexcept { return by_name_ != nullptr && !by_name_->rows.empty(); }
  /// Whether every id names the same elements in both maps (a map made over
  /// a model with more texts has more rows, the rows past the other's
  /// empty), and both were built or neither.
  [[nodiscard]] bool same_names(const QualifiedNameIndex& other) const noexcept;

  /// Two maps are equal when they answer every id alike (`same_names`).
  friend bool operator==(const QualifiedNameIndex& a, const QualifiedNameIndex& b) noexcept {
    return a.same_names(b);
  }

 private:
  std::shared_ptr<const index::RangeTable<lower::ElementIdx>> by_name_;
};

/// `kept` when it was built (a build's map), else `scratch` built from the
/// model once.
[[nodiscard]] const QualifiedNameIndex& name_map_or_build(const QualifiedNameIndex& kept,
                                                          const lower::FrozenLoweredModel& model,
                                                          std::optional<QualifiedNameIndex>& scratch);

/// The same lookups under the names other stages use.
[[nodiscard]] inline AnchorLookup find_element_by_qualified_name(const QualifiedNameIndex& names,
                                                                 const lower::FrozenLoweredModel& model,
                                                                 std::string_view qualified_name) {
  return names.find(model, qualified_name);
}
[[nodiscard]] inline AnchorLookup find_library_element_by_path(const QualifiedNameIndex& names,
                                                               const lower::FrozenLoweredModel& model,
                                                               std::span<const std::string_view> segments) {
  return names.find_path(model, segments);
}

/// One lookup without a name map: a pass over every element. For a single
/// question; a build asks its map.
[[nodiscard]] AnchorLookup find_element_by_qualified_name(const lower::FrozenLoweredModel& model,
                                                          std::string_view qualified_name);
/// The same for a list of segments.
[[nodiscard]] AnchorLookup find_library_element_by_path(const lower::FrozenLoweredModel& model,
                                                        std::span<const std::string_view> segments);

}  // namespace velmar::sysml_resolution::resolve
