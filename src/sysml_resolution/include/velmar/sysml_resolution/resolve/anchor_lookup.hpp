#pragma once

// Library anchors by qualified name: "Base::Anything" names the element
// Anything owned by the root Base of a standard-library document. Only
// standard-library elements count, and only full paths from a root, so a
// workspace element of the same name never stands in for an anchor.

#include <cstdint>
#include <string_view>

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/index/types.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"

namespace velmar::sysml_resolution::resolve {

using AnchorLookup = index::QualifiedNameLookup;

/// The source kind of standard-library documents.
inline constexpr std::uint8_t kStandardLibrarySource = 1;

/// Looks anchors up in one model: the name pool's hash index gives the
/// simple name's id, a per-name table the standard-library elements of that
/// name, and each candidate's owner chain is matched against the path.
/// Built once in one pass over the elements; the model must outlive it.
class QualifiedNameIndex {
 public:
  explicit QualifiedNameIndex(const lower::FrozenLoweredModel& model);

  /// The text split at every "::" (empty segments kept); the last segment
  /// is the simple name. `Found` for exactly one match, `NotFound` for none
  /// (or a name not in the pool), `Ambiguous` with the matches ascending.
  [[nodiscard]] AnchorLookup find(std::string_view qualified_name) const;

 private:
  const lower::FrozenLoweredModel* model_;
  /// Per name id, the standard-library elements named by it, ascending.
  index::RangeTable<lower::ElementIdx> by_name_;
};

/// One lookup without a prepared index (one pass over the elements).
[[nodiscard]] AnchorLookup find_element_by_qualified_name(const lower::FrozenLoweredModel& model,
                                                          std::string_view qualified_name);

}  // namespace velmar::sysml_resolution::resolve
