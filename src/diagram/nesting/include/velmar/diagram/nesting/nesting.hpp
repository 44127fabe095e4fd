#pragma once

// Nesting and disclosure of a prepared view, between preparation and
// layout: both edit the prepared view's records in place (of view data an
// editor sent, they note what changes; its writer lays that over the JSON).
//
// `nest_interconnection_view` decides how deep an interconnection view's
// part hierarchy ("containerId" links) is drawn. A part is open when it is
// a synthetic container, or its depth (non-synthetic containers above it)
// is below the level count (`DepthLimit`), or is 0 or its id is listed
// (`ExpandedSet`). A node is visible when every container above it is
// open. Hidden nodes leave the view, each counted ("closedParts") on its
// nearest visible container; a connector that ended on a hidden part ends
// on a proxy port "proxy:<visible id>:<label path>" of that container; one
// wholly inside a closed part goes. "meta" gets "closedPartCount" (and
// "nestingLevels" in `DepthLimit` mode); a view in which nothing changes
// is left untouched.
//
// `apply_nesting_levels` is the `diagram` command's depth: a general view
// expands the owners within that many owner links and hides the rest by
// `apply_disclosure`, an interconnection view nests by `DepthLimit`.
//
// `apply_disclosure` applies an editor's disclosure state: a general view
// keeps the nodes whose every owner is expanded up to a shown root (edges
// between kept nodes stay), trims the compartments of expanded nodes of
// members drawn as nodes, and writes each node's "disclosure" and
// "compartmentSectionState"; a browser view gets meta "collapsedRowIds";
// an interconnection view nests by `ExpandedSet`; other views stay.
//
// Every per-id answer along a chain (depth, open test, visibility,
// nearest visible ancestor, owner depth) is computed once per id on an
// explicit stack; owners are found through an index of first occurrences;
// nothing walks a hash container for output. Walks the original rules
// bound by the node count keep those bounded answers on a cycle: ids on
// or below an owner cycle are hidden; a container cycle counts its depth
// over node-count steps.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

struct DepthLimit {
  std::uint64_t levels = 0;
};
struct ExpandedSet {
  TextSet ids;
};
using NestingMode = std::variant<DepthLimit, ExpandedSet>;

struct SectionState {
  std::string node_id;
  std::string section_key;
  bool expanded = false;
};

struct DisclosureState {
  std::vector<std::string> expanded_node_ids;
  std::vector<SectionState> section_states;
};

void nest_interconnection_view(PreparedViewRecord& view, const NestingMode& mode);
void apply_nesting_levels(PreparedViewRecord& view, bool limited, std::uint64_t levels);
void apply_disclosure(PreparedViewRecord& view, const DisclosureState& state);

// The owners whose owner depth (links followed through the owner map,
// at most node count + 1) is below `levels`, sorted, each once.
[[nodiscard]] std::vector<std::string> collect_owners_below_depth(const PreparedViewRecord& view, std::uint64_t levels);

}  // namespace velmar::diagram
