#pragma once

// The final route of an interconnection connector: of the frames the
// layout's sections may be given in (root, the edge's owner, the lowest
// common container, both), the one whose ends come closest to the port
// centres (the connector's facts), tied to the ports by
// 5-unit orthogonal stubs and rid of redundant points; and the offset of
// an edge's lowest common container. Points closer than 1e-6 are equal.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

[[nodiscard]] std::vector<Point> simplify_route(const std::vector<Point>& points);
[[nodiscard]] std::vector<Point> orthogonal_stub(const Point& from, const Point& to);
[[nodiscard]] std::optional<std::vector<Point>> port_centers(const LaidOutEdge& edge);

// A node of the interconnection layout: its id, its container's id (its
// "containerId" as `read_attribute_text` gives it) and absolute position
// (its own x, y plus those of all its layout ancestors).
struct InterconnectionNodeEntry {
  std::string id;
  std::string container_id;
  double x = 0.0;
  double y = 0.0;
};
using InterconnectionNodeTable = std::unordered_map<std::string, InterconnectionNodeEntry>;

// The entry's id, then its containers outwards while the table holds them;
// it stops at an id already in the chain.
[[nodiscard]] std::vector<std::string> container_chain(const InterconnectionNodeEntry& entry,
                                                       const InterconnectionNodeTable& table);
// The absolute position of the first id of the source's chain that is in
// the target's chain; (0, 0) when there is none.
[[nodiscard]] std::pair<double, double> lca_offset(const InterconnectionNodeEntry& source,
                                                   const InterconnectionNodeEntry& target,
                                                   const InterconnectionNodeTable& table);

}  // namespace velmar::diagram
