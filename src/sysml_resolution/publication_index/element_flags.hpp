#pragma once

// The per-element flags of a publication: visibility, membership code and
// stored role, as the lowered memberships give them.

#include <cstdint>
#include <vector>

#include "lower/layered_rows.hpp"
#include "lower/model.hpp"
#include "publication_index/library_base.hpp"

namespace velmar::sysml_resolution::index {

/// One record per element.
struct ElementFlags {
  std::uint8_t flag = 0;        ///< the element detail reports the negation of bit 0
  std::uint8_t visibility = 0;  ///< 0 public, 1 private, 2 protected
  /// 1: a member passed on to specializing types that counts as a feature;
  /// above 1: kept out of member lists and qualified names.
  std::uint8_t membership_code = 0;
  std::uint8_t role = 255;  ///< the stored membership role; 255: the default of the kind
  std::uint8_t role_sub_code = 0;
  friend constexpr bool operator==(const ElementFlags&, const ElementFlags&) = default;
};

/// The flags the lowered memberships give: visibility as written (public
/// when none is), the membership kind as the membership code (imports and
/// aliases are kept out of member lists and names), the stored role.
[[nodiscard]] std::vector<ElementFlags> element_flags_of_memberships(const lower::FrozenLoweredModel& model);
/// The same on a library base: the library's flags, read in place, then
/// those of the workspace's memberships (a workspace membership of a
/// library element throws `InternalError`).
[[nodiscard]] lower::LayeredRows<ElementFlags> element_flags_of_memberships(const lower::FrozenLoweredModel& model,
                                                                           const LibraryBase& library);

}  // namespace velmar::sysml_resolution::index
