#pragma once

// The answer of the type-conformance question `type_specializes`, in the
// numbering the checks store, and the same answer in the numbering of the
// identity and query services.

#include <cstdint>

namespace velmar::sysml_resolution::index {

/// The answer of `type_specializes`: yes 0, no 1, unknown 2 (the subtype
/// lies on a closed specialization cycle).
enum class Conformance : std::uint8_t { Yes = 0, No = 1, Unknown = 2 };
static_assert(static_cast<std::uint8_t>(Conformance::Yes) == 0 && static_cast<std::uint8_t>(Conformance::No) == 1 &&
              static_cast<std::uint8_t>(Conformance::Unknown) == 2);

/// The same answer as the identity and query services number it: no 0,
/// yes 1, unknown 2. Never cast one numbering into the other: go through
/// `reach_answer_of`.
enum class ReachAnswer : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };
static_assert(static_cast<std::uint8_t>(ReachAnswer::No) == 0 && static_cast<std::uint8_t>(ReachAnswer::Yes) == 1 &&
              static_cast<std::uint8_t>(ReachAnswer::Unknown) == 2);

[[nodiscard]] constexpr ReachAnswer reach_answer_of(Conformance answer) noexcept {
  switch (answer) {
    case Conformance::Yes:
      return ReachAnswer::Yes;
    case Conformance::No:
      return ReachAnswer::No;
    case Conformance::Unknown:
      break;
  }
  return ReachAnswer::Unknown;
}

}  // namespace velmar::sysml_resolution::index
