#pragma once

// How an element is typed, as a hover explains it: the types it has
// through the features it subsets or redefines (each with the feature whose
// typing declares it), and how its own typings resolved.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmar/sysml_query/publication.hpp"

namespace velmar::sysml_query {

/// A type the element has because a feature it subsets or redefines in
/// writing (at any depth) is typed by it in writing.
struct InheritedType {
  std::uint32_t type = 0;    ///< the type's ordinal
  std::uint32_t source = 0;  ///< the ordinal of the feature whose written typing names it
  friend constexpr bool operator==(const InheritedType&, const InheritedType&) = default;
};

struct ElementTyping {
  /// Nearest feature first; a type the element is typed by itself, or one
  /// met before, is not listed again.
  std::vector<InheritedType> inherited;
  /// The outcome of the element's written typings: 0 none written, 1
  /// resolved, 2 partial (some resolved, some not), 3 unresolved, 4
  /// ambiguous, 5 unsupported (the export's typing outcomes).
  std::uint8_t resolution = 0;
};

/// None of either for an ordinal that names no element.
[[nodiscard]] ElementTyping publication_element_typing(const SemanticPublication& publication, std::uint32_t ordinal);

/// The word of a typing outcome that a hover shows ("partial",
/// "unresolved", "ambiguous", "unsupported"); empty for 0, 1 and others.
[[nodiscard]] std::string_view typing_resolution_word(std::uint8_t resolution) noexcept;

}  // namespace velmar::sysml_query
