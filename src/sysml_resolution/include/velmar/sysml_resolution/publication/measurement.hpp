#pragma once

// The unit literals of a publication's elements, as hover explains them:
// each place a unit is written in square brackets (the `[m]` of a length
// value), with what its symbol denotes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::publication {

/// What a written unit denotes.
enum class UnitLiteralState : std::uint8_t {
  Resolved = 0,    ///< one unit: `unit`, measured in `elements` (its unit supertypes)
  Undeclared = 1,  ///< no admitted unit bears the symbol (or its reference did not resolve)
  Ambiguous = 2,   ///< several units bear it: `elements`
  Expression = 3,  ///< a unit expression, not one symbol
  NoCatalog = 4,   ///< the library declares no measurement units
};

struct UnitLiteralOccurrence {
  UnitLiteralState state = UnitLiteralState::Undeclared;
  /// The unit as written between the brackets.
  std::string symbol;
  /// Resolved: the unit's ordinal.
  std::uint32_t unit = 0;
  /// Ordinals: the measured-in elements, or the candidate units.
  std::vector<std::uint32_t> elements;
  /// Where it is written.
  syntax::TextRange range;
  friend bool operator==(const UnitLiteralOccurrence&, const UnitLiteralOccurrence&) = default;
};

/// The unit literal of the document with exactly this URI whose range
/// holds the position (ends included), whatever element it belongs to.
[[nodiscard]] std::optional<UnitLiteralOccurrence> publication_unit_literal_at(const SemanticPublication& publication,
                                                                               std::string_view uri, std::uint32_t line,
                                                                               std::uint32_t character);

}  // namespace velmar::sysml_resolution::publication
