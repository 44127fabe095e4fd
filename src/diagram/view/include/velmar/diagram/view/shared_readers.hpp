#pragma once

// Small readers that preparation, layout and drawing share, each a pure
// function of its arguments. Display texts are those of display_text.hpp
// with the empty text as fallback, compared byte for byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/json_reader.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/view/list_filters.hpp"

namespace velmar::diagram {

// The position of the first element of `list` whose "id" (or, without an
// "id", its "name") reads as the first of `keys` present in `target` (a
// member holding null counts as present). (false, 0) when `target` is no
// object; (false, the list's length) when no key is present or nothing
// matches.
struct FoundPosition {
  bool found = false;
  std::size_t position = 0;
  friend bool operator==(const FoundPosition&, const FoundPosition&) = default;
};

// One entry of an action-flow view's "actions" or "controlNodes" as an
// index below `bound`: "action-flow member index must be an integer" for an
// entry that is no unsigned integer (-1, 2.5, 1.0, "1"), "action-flow member
// index <i> is out of range" for one not below the bound.
[[nodiscard]] common::Result<std::uint64_t, std::string> read_action_flow_member_index(const common::JsonValue& entry,
                                                                                     std::uint64_t bound);
// The entries of `actions`, then of `control_nodes`, each read as above;
// the first failing entry gives its text.
[[nodiscard]] common::Result<std::vector<std::uint64_t>, std::string> read_action_flow_member_indices(
    const common::JsonValue& actions, const common::JsonValue& control_nodes, std::uint64_t bound);

// The parameters of one action: per node of `nodes`, in order, whose
// "owner" is the unsigned integer `action`, whose "metaclass" is not the
// text "PortUsage", whose "direction" is a text among `directions` and
// whose "name" is a text, {"id": "n:<position>", "name", "direction"}.
// `candidates`, when given, are the positions to look at (ascending, every
// node owned by the action among them), so a caller with many actions
// groups the nodes by owner once instead of scanning the list per action.
[[nodiscard]] common::JsonValue collect_action_parameters(const common::JsonValue& nodes, std::uint64_t action,
                                                          std::span<const std::string_view> directions);
[[nodiscard]] common::JsonValue collect_action_parameters(const common::JsonValue& nodes, std::uint64_t action,
                                                          std::span<const std::string_view> directions,
                                                          std::span<const std::size_t> candidates);

// The port option objects of a part's layout node: `port_options(part,
// port, side, index)` for each west port ("WEST", indices from 0), then
// each east port ("EAST", again from 0), as one JSON array in call order.
using PortOptionsBuilder =
    common::FunctionRef<common::JsonValue(const common::JsonValue&, const NodePortRecord&, std::string_view, std::size_t)>;

}  // namespace velmar::diagram
