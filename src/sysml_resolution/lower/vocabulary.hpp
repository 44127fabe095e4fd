#pragma once

// The names of the kind vocabularies as answers and the inspection show
// them (element and reference kind names themselves come with the lowering
// codes), and the succession-end multiplicities the control-node checks
// expect.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lower/codes.hpp"

namespace velmar::sysml_resolution::index {

/// The name the element inspection shows for a reference kind: "typing"
/// for featureTyping, nothing for the import, endpoint and unit kinds and
/// for bytes that name no kind, else the kind's own name.
[[nodiscard]] std::string_view relationship_display_name(std::uint8_t kind) noexcept;

/// One succession-end multiplicity a control node expects.
struct MultiplicityExpectation {
  std::string_view code;  ///< the diagnostic code when it is not met
  std::uint8_t end = 0;   ///< 0 the succession's first end, 1 its second
  std::uint64_t lower = 0;
  std::optional<std::uint64_t> upper;
  friend constexpr bool operator==(const MultiplicityExpectation&, const MultiplicityExpectation&) = default;
};

/// The generic expectation of the side, and for a decide node's outgoing or
/// a merge node's incoming successions the node's own as well.
[[nodiscard]] std::vector<MultiplicityExpectation> control_node_multiplicity_expectations(lower::ElementKind kind,
                                                                                          bool outgoing);

}  // namespace velmar::sysml_resolution::index
