#pragma once

// The small records that the index and the queries over a publication
// share: how queries fail, how a document and a location are named in
// answers, element summaries and the answer for one reference.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"

namespace velmar::sysml_resolution::index {

/// Why a query over a publication has no answer.
enum class QueryFailure : std::uint32_t {
  Unresolved = 1,        ///< the ordinal, document or name names nothing
  Ambiguous = 2,         ///< a name designates several elements
  Unsupported = 3,       ///< a kind or reference form the query does not handle
  InParserRecovery = 4,  ///< the element lies in a recovered region
  Incomplete = 5,        ///< the publication's incomplete bit is set
};

/// The completeness bit of an incomplete analysis.
inline constexpr std::uint8_t kIncompleteFlag = 4;

/// A document inside query records: its index + 1; 0 for none.
using DocumentHandle = std::uint32_t;
[[nodiscard]] constexpr DocumentHandle document_handle(lower::DocumentIdx document) noexcept { return document + 1; }

struct ElementLocation {
  DocumentHandle document = 0;
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  std::uint8_t kind = 0;  ///< 0 declaration, 1 reference
  friend constexpr bool operator==(const ElementLocation&, const ElementLocation&) = default;
};

struct ElementSummary {
  std::optional<std::string> name;
  std::uint32_t range[4] = {0, 0, 0, 0};
  std::uint32_t owner = 0;  ///< the owner's ordinal; 0 for none or an unranked owner
  std::uint32_t ordinal = 0;
  ElementLocation location;
  std::uint8_t metaclass = 255;
  friend bool operator==(const ElementSummary&, const ElementSummary&) = default;
};

struct LocatedElement {
  std::uint32_t ordinal = 0;
  ElementLocation location;
  friend constexpr bool operator==(const LocatedElement&, const LocatedElement&) = default;
};

/// The answer for one reference's resolution entry.
struct ResolutionAnswer {
  enum class Code : std::uint32_t { Resolved = 0, Candidates = 1, NoTarget = 2, Unsupported = 3 };
  Code code = Code::NoTarget;
  std::uint32_t ordinal = 0;            ///< Resolved
  std::vector<std::uint32_t> ordinals;  ///< Candidates
  friend bool operator==(const ResolutionAnswer&, const ResolutionAnswer&) = default;
};

}  // namespace velmar::sysml_resolution::index
