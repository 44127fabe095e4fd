// The connectors of an interconnection view: one routed path per connector
// between two drawn parts, stroked by kind (a typed connection in its port
// family's colour), its hit target with the tooltip, the arrowheads of the
// item flows that ride on it, and the label group.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <span>
#include <unordered_set>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/general_view.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/route/connector_routes.hpp"
#include "velmar/diagram/route/route_helpers.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/route_geometry.hpp"

namespace velmar::diagram {


// Draws connectors in passes over vectors that share one index per connector: routes and kinds
// first, then typed label places, flow attachments and junctions, and last a drawing loop that
// reads them all. Labels are placed before drawing because a typed label has to clear the routes
// of later connectors too. During placement the obstacle grids are shared state: an accepted label
// becomes an obstacle, so connector order decides who gets a contested spot. The drawing loop
// picks its route again and may trim it to a junction, while flow markers and untyped labels keep
// using the untrimmed one.
std::string connector_kind(const LaidOutEdge& connector) {
  return connector.edge_kind ? *connector.edge_kind : classify_relationship_style(connector.label);
}

// An edge without facts answers one shared empty record, so callers read fields without testing
// for absence. The reference lives as long as the edge, or for the whole program in the empty
// case; the record is const and must stay unset.
const InterconnectionConnectorFacts& connector_facts(const LaidOutEdge& connector) {
  static const InterconnectionConnectorFacts none;
  return connector.connector ? *connector.connector : none;
}

bool connector_is_typed(const LaidOutEdge& connector) { return connector_facts(connector).typed_projection; }

namespace {

// The comparison is exact, so callers lower-case the word first. The empty word is in the list,
// which makes a missing label or relation type count as generic.
bool is_generic_connector_word(std::string_view word) {
  for (std::string_view generic :
       {"", "ref", "flow", "bind", "connect", "binding", "interface", "reference", "connection", "relationship"}) {
    if (word == generic) return true;
  }
  return false;
}

// The short path of a connector end: "occ:" dropped, the last two of three
// or more segments (split at "." and "::") joined by ".", else "::" as ".".
std::string shorten_endpoint_path(std::string_view text) {
  if (text.starts_with("occ:")) text.remove_prefix(4);
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The index runs one step past the last character so that the final segment is flushed by the
  // same code as those before a separator. A single ":" is no separator and stays inside its
  // segment.
  for (std::size_t i = 0; i <= text.size();) {
    std::size_t separator = 0;
    if (i == text.size()) {
      separator = 0;
    } else if (text[i] == '.') {
      separator = 1;
    } else if (text.substr(i).starts_with("::")) {
      separator = 2;
    } else {
      ++i;
      continue;
    }
    // Empty segments are dropped, so "a..b" counts as two segments and not three.
    if (i > start) segments.push_back(text.substr(start, i - start));
    if (i == text.size()) break;
    i += separator;
    start = i;
  }
  // "occ:Car::engine.fuelPort" loses its prefix, splits into Car, engine and fuelPort, and becomes
  // "engine.fuelPort".
  if (segments.size() >= 3) {
    return std::string(segments[segments.size() - 2]) + "." + std::string(segments.back());
  }
  // With fewer than three segments the text itself is rewritten rather than joined from the
  // segments, so empty segments survive here: "Car::engine" becomes "Car.engine" and "a..b" stays
  // as it is.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("::")) {
      out += '.';
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Falling back to the id keeps the From and To rows in the tooltip, since a row with an empty
// value would be dropped.
std::string connector_end_label(const LaidOutNodeIndex& nodes, const std::string& id) {
  const auto found = nodes.find(id);
  if (found != nodes.end() && !found->second->label.empty()) return found->second->label;
  return id;
}

std::optional<std::uint64_t> port_family_of(const LaidOutEdge& connector) { return connector_facts(connector).port_family; }

// The point is where the text is anchored, not a corner of its box. The vertical offset to the
// baseline is already in y, which is why the placement search hands out a dy of "0".
struct LabelPlacement {
  std::string anchor;
  std::string dy;
  double x = 0.0;
  double y = 0.0;
};

// A box as left, top, right, bottom.
PlacedBox edges_box(double left, double top, double right, double bottom) {
  return PlacedBox{left, top, right - left, bottom - top};
}

// The free-box tests of label placement: drawn parts (only a container's
// header band), every route segment and the boxes taken so far, each in a
// grid of its own. A box is free when no obstacle hits it, which the grids
// answer exactly as a scan of every obstacle would.
class LabelObstacles {
 public:
  // Each margin has to be at least the clearance that free() tests for the same grid (14 for
  // parts, 3 for segments, 5 for labels). A grid offers only boxes within its margin, so a larger
  // clearance in the test alone would miss obstacles.
  LabelObstacles() : parts_(14.0), segments_(3.0), labels_(5.0) {}

  void add_part(const PlacedBox& box) { parts_.add(box); }
  void add_segment(const Point& p, const Point& q) {
    // A level or upright segment becomes a box without thickness, which the tests still hit
    // because they add the clearance. A slanted segment blocks its whole bounding box.
    const double lo_x = std::min(p.x, q.x);
    const double lo_y = std::min(p.y, q.y);
    segments_.add(PlacedBox{lo_x, lo_y, std::max(p.x, q.x) - lo_x, std::max(p.y, q.y) - lo_y});
  }
  void add_label(const PlacedBox& box) { labels_.add(box); }

  // The comparisons are strict, so a gap of exactly the clearance is free: with a part starting at
  // x = 100, a box ending at 86 passes because 86 + 14 is not greater than 100. The three kinds
  // are tested in turn, and the first hit settles the answer.
  [[nodiscard]] bool free(const PlacedBox& box) const {
    const double left = box.x;
    const double top = box.y;
    const double right = box.x + box.width;
    const double bottom = box.y + box.height;
    const auto part_hit = [&](std::size_t, const PlacedBox& n) {
      return right + 14.0 > n.x && n.x + n.width + 14.0 > left && n.y + n.height + 14.0 > top && bottom + 14.0 > n.y;
    };
    if (parts_.first_matching(box, part_hit)) return false;
    const auto segment_hit = [&](std::size_t, const PlacedBox& s) {
      return s.x < right + 3.0 && s.y < bottom + 3.0 && left < s.x + s.width + 3.0 && top < s.y + s.height + 3.0;
    };
    if (segments_.first_matching(box, segment_hit)) return false;
    const auto label_hit = [&](std::size_t, const PlacedBox& b) {
      return right + 5.0 > b.x && b.x + b.width + 5.0 > left && b.y + b.height + 5.0 > top && bottom + 5.0 > b.y;
    };
    return !labels_.first_matching(box, label_hit);
  }

 private:
  BoxGrid parts_;
  BoxGrid segments_;
  BoxGrid labels_;
};

// The placement of one typed connector's label along its route, or none.
std::optional<LabelPlacement> place_typed_label(const std::vector<Point>& route, double w, LabelObstacles& obstacles) {
  std::vector<IndexedRouteSegment> segments = indexed_route_segments(route, 0);
  // Level segments come first, then longer ones, then those earlier on the route. The total order
  // over the lengths keeps the comparison consistent even for values that are not numbers, which a
  // sort needs.
  std::stable_sort(segments.begin(), segments.end(), [](const IndexedRouteSegment& a, const IndexedRouteSegment& b) {
    if (a.horizontal != b.horizontal) return a.horizontal;
    const auto order = std::strong_order(b.length, a.length);
    if (order != 0) return order < 0;
    return a.index < b.index;
  });
  for (const IndexedRouteSegment& s : segments) {
    // A level segment must hold the whole label plus 12, because the text runs along it: a label
    // 75 wide needs 87. Beside an upright segment only the height matters, so 28 is enough
    // whatever the width. Written as a negated test, it also passes over a length that is not a
    // number.
    if (s.horizontal ? !(s.length >= w + 12.0) : !(s.length >= 28.0)) continue;
    // The middle of the segment is tried before its quarter points.
    for (const double f : {0.5, 0.25, 0.75}) {
      const double x = s.x1 + (s.x2 - s.x1) * f;
      const double y = s.y1 + (s.y2 - s.y1) * f;
      PlacedBox candidates[2];
      if (s.horizontal) {
        // The label may not overhang the segment's ends. For a label 75 wide, a quarter point fits
        // only from a length of 150: at 100 it would sit at 25 and reach back to -12.5.
        if (x - w / 2.0 < std::min(s.x1, s.x2) || x + w / 2.0 > std::max(s.x1, s.x2)) continue;
        // Boxes are 16 high and stay 10 off the line, beyond the 3 that route segments demand, so
        // the segment being labelled does not block its own label. Above is tried before below.
        candidates[0] = edges_box(x - w / 2.0, y - 26.0, x + w / 2.0, y - 10.0);
        candidates[1] = edges_box(x - w / 2.0, y + 10.0, x + w / 2.0, y + 26.0);
      } else {
        // At the minimum length of 28 a quarter point lies 7 from the end, less than the half
        // height of 8, so quarter points count only from a length of 32.
        if (y - 8.0 < std::min(s.y1, s.y2) || y + 8.0 > std::max(s.y1, s.y2)) continue;
        // The left side is tried before the right.
        candidates[0] = edges_box(x - w - 10.0, y - 8.0, x - 10.0, y + 8.0);
        candidates[1] = edges_box(x + 10.0, y - 8.0, x + 10.0 + w, y + 8.0);
      }
      for (const PlacedBox& box : candidates) {
        if (!obstacles.free(box)) continue;
        // The box is taken before returning, so connectors placed later keep clear of this label.
        obstacles.add_label(box);
        // The baseline lies 12 below the top of the 16-high box. Beside a level segment x is the
        // box's centre and the text is centred on it; beside an upright one the text starts at the
        // box's left edge.
        if (s.horizontal) return LabelPlacement{"middle", "0", x, box.y + 12.0};
        return LabelPlacement{"start", "0", box.x, box.y + 12.0};
      }
    }
  }
  // Without a free box the connector is still drawn, but marked "tooltip-only" and without label
  // text.
  return std::nullopt;
}

// The label of a connector without a placement search: the middle of its
// longest level segment of at least 24, else of its longest segment.
EdgeLabelText untyped_label(const std::vector<Point>& route, const LaidOutNode& source, const LaidOutNode& target) {
  EdgeLabelText label;
  // This happens when the layout gave a route of one point: that point is kept as the route here,
  // while the drawing loop takes the port centres instead. The label then goes midway between the
  // two parts' centres, each part counted as 280 wide and 140 high.
  if (route.size() < 2) {
    label.x = (source.x + target.x + 280.0) / 2.0;
    label.y = (source.y + target.y + 140.0) / 2.0;
    label.anchor = "middle";
    label.dy = "-0.35em";
    return label;
  }
  const std::vector<RouteSegment> segments = route_segments(route);
  const std::vector<RouteSegmentCandidate> numbered = number_route_segments(segments, 0);
  std::vector<RouteSegmentCandidate> chosen_from = filter_long_horizontal_segments(numbered);
  if (chosen_from.empty()) chosen_from = numbered;
  const RouteSegment* best = nullptr;
  for (const auto& [index, segment] : chosen_from) {
    // The strict comparison lets the earliest of equally long segments win.
    if (best == nullptr || segment->length > best->length) best = segment;
  }
  label.x = (best->x1 + best->x2) / 2.0;
  label.y = (best->y1 + best->y2) / 2.0;
  // Over a level segment the text is centred and lifted off the line; beside an upright one it
  // starts 8 to the right and is centred on the height by dy.
  if (best->horizontal) {
    label.anchor = "middle";
    label.dy = "-0.55em";
  } else {
    label.x += 8.0;
    label.anchor = "start";
    label.dy = "0.35em";
  }
  return label;
}

// Attributes and styles are kept apart because they are written in different places on the path,
// and a style entry wins over an attribute of the same name. The views in both lists must refer to
// text that outlives the row, as the literals used here do.
struct ConnectorNotationRow {
  std::vector<std::pair<std::string_view, std::string>> attributes;
  std::vector<std::pair<std::string_view, std::string_view>> styles;
};

ConnectorNotationRow connector_notation(ConnectorKind kind, bool typed, const Theme& theme) {
  const std::string edge(theme.edge_stroke);
  constexpr std::string_view dot = "url(#ibd-connection-dot)";
  switch (kind) {
    case ConnectorKind::Flow:
      return {{{"stroke", edge}, {"stroke-width", "2.5"}}, {{"marker-end", "url(#ibd-flow-arrow)"}}};
    case ConnectorKind::Interface:
      return {{{"stroke", edge}}, {{"stroke-dasharray", "8,4"}, {"marker-end", "url(#ibd-interface-arrow)"}}};
    case ConnectorKind::Binding:
      return {{{"stroke", edge}}, {{"stroke-dasharray", "6,4"}, {"marker-start", dot}, {"marker-end", dot}}};
    case ConnectorKind::Reference:
      return {{{"stroke", edge}, {"stroke-width", "1.6"}},
              {{"stroke-dasharray", "4,4"}, {"marker-start", dot}, {"marker-end", dot}}};
    case ConnectorKind::Connection:
      // A typed connection is a plain line without end dots; an untyped one falls through and is
      // drawn like a relationship, with a dot at both ends.
      if (typed) return {{{"stroke", edge}, {"stroke-width", "2"}}, {}};
      [[fallthrough]];
    case ConnectorKind::Relationship:
      return {{{"stroke", edge}, {"stroke-width", "2"}}, {{"marker-start", dot}, {"marker-end", dot}}};
    case ConnectorKind::Hierarchy:
    case ConnectorKind::Other: break;
  }
  // Hierarchy and other kinds get a fine dash, no markers and a data attribute that says their
  // notation is unsupported. They are still drawn, in the edge colour set by the caller.
  return {{{"data-notation-status", "unsupported"}},
          {{"stroke-dasharray", "2,4"}, {"marker-start", "none"}, {"marker-end", "none"}}};
}

}  // namespace

// A flow's item type and an interface's name win outright, before the generic words are looked at.
// For the rest an empty result means that no label is drawn.
std::string connector_label_text(const LaidOutEdge& connector, ConnectorKind kind) {
  if (kind == ConnectorKind::Flow) {
    if (const std::string& item = connector_facts(connector).item_type; !item.empty()) return item;
  }
  if (kind == ConnectorKind::Interface) {
    if (const std::string& name = connector_facts(connector).interface_name; !name.empty()) return name;
  }
  const std::string_view label = common::trim_unicode_white_space(connector.label);
  // The word "connector" is missing from the generic list, so only typed connectors lose it; an
  // untyped one may still show it.
  if (connector_is_typed(connector) && common::equals_ignoring_ascii_case(label, "connector")) return {};
  if (is_generic_connector_word(common::unicode_lower(label))) return {};
  // A generic relation type suppresses even a specific label: "powerLine" on a relation
  // "connection" yields nothing. The same goes for an empty relation type.
  if (is_generic_connector_word(common::unicode_lower(connector_facts(connector).relation_type))) {
    return {};
  }
  return std::string(label);
}

std::string shorten_connector_label(std::string_view text) {
  if (common::utf16_length(text) <= 18) return std::string(text);
  // The cut counts UTF-16 units and may fall inside a surrogate pair, so the units are written
  // back by the lossy conversion. A text of 19 units becomes 17 and three dots, 20 in all, so the
  // result can be longer than the 18 that pass uncut.
  const std::u16string units = common::collect_utf16(text);
  std::string out;
  common::push_utf16_lossy(out, std::span<const char16_t>(units.data(), 17));
  out += "...";
  return out;
}

std::vector<Point> connector_route_points(const LaidOutEdge& connector, const LayoutEdgeIndex& index) {
  // One point is enough for the layout's route to win here, so callers that need a line must check
  // the length themselves.
  if (const auto found = index.find(connector.id); found != index.end() && !found->second->route_points.empty()) {
    return found->second->route_points;
  }
  if (auto centres = port_centers(connector)) return std::move(*centres);
  return {};
}

// ---- n-ary connections ----

namespace {

bool same_point(const Point& a, const Point& b) { return std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01; }

// Where two routes from one point part: the end of the path they share
// from the start (segments that run the same way over each other), as the
// distance along `a`; none when they start apart.
std::optional<double> parting_distance(const std::vector<Point>& a, const std::vector<Point>& b) {
  // None and zero differ: none means the routes do not start at one point, zero that they start
  // together and part at once.
  if (a.size() < 2 || b.size() < 2 || !same_point(a.front(), b.front())) return std::nullopt;
  Point at = a.front();
  double along = 0.0;
  std::size_t i = 1;
  std::size_t j = 1;
  // Both routes are walked together, each step going to the nearer of the two next corners. For
  // (0,0) (100,0) (100,50) and (0,0) (60,0) (60,40) the first step covers 60; from (60,0) one
  // route goes on right and the other turns down, so the result is 60.
  while (i < a.size() && j < b.size()) {
    // A corner already reached is skipped, which also removes repeated points and keeps both
    // lengths below above zero.
    if (same_point(at, a[i])) {
      ++i;
      continue;
    }
    if (same_point(at, b[j])) {
      ++j;
      continue;
    }
    const double ax = a[i].x - at.x, ay = a[i].y - at.y;
    const double bx = b[j].x - at.x, by = b[j].y - at.y;
    // The cross product is measured against both lengths, so the tolerance is on the angle (a sine
    // of 0.01) and does not depend on how long the segments are. The dot product rules out routes
    // that run back over each other.
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // The same way when parallel and pointing alike.
    if (std::fabs(ax * by - ay * bx) > 0.01 * la * lb || ax * bx + ay * by <= 0.0) break;
    const Point next = la <= lb ? a[i] : b[j];
    along += std::min(la, lb);
    at = next;
  }
  return along;
}

// The point at distance `along` on a route, with the index of the first
// point after it.
std::pair<Point, std::size_t> point_along(const std::vector<Point>& route, double along) {
  for (std::size_t k = 1; k < route.size(); ++k) {
    const double length = std::hypot(route[k].x - route[k - 1].x, route[k].y - route[k - 1].y);
    if (along <= length) {
      // A segment without length gives its start point instead of dividing by zero.
      const double t = length > 0.0 ? along / length : 0.0;
      return {Point{route[k - 1].x + (route[k].x - route[k - 1].x) * t, route[k - 1].y + (route[k].y - route[k - 1].y) * t},
              k};
    }
    along -= length;
  }
  // A distance beyond the end, as rounding can produce, gives the last point, and the index then
  // lies one past the route.
  return {route.back(), route.size()};
}

// The rest of `route` from `from`, a point on it (the first segment that
// holds it).
std::vector<Point> route_from(const std::vector<Point>& route, const Point& from) {
  for (std::size_t k = 1; k < route.size(); ++k) {
    const Point& p = route[k - 1];
    const Point& q = route[k];
    const double length = std::hypot(q.x - p.x, q.y - p.y);
    // The point counts as lying on the segment when going through it is at most 0.01 longer than
    // the direct way.
    const double to_from = std::hypot(from.x - p.x, from.y - p.y) + std::hypot(q.x - from.x, q.y - from.y);
    if (to_from - length > 0.01) continue;
    std::vector<Point> out{from};
    // When the point coincides with the segment's end, that end is left out so that the route does
    // not begin with the same corner twice.
    out.insert(out.end(), route.begin() + static_cast<std::ptrdiff_t>(same_point(from, q) ? k + 1 : k), route.end());
    // Starting from the route's last point would leave a single point; repeating the end keeps at
    // least two.
    if (out.size() < 2) out.push_back(route.back());
    return out;
  }
  // A point that lies on no segment leaves the route whole.
  return route;
}

// One n-ary connection drawn the way the notation draws it: the routes of
// its connectors (from its first end to each other end) share their start
// up to a junction point; the first is drawn whole, the others from the
// junction, and a dot marks the junction. Connectors are grouped by their
// "junction" attribute; a group whose routes part at their first end keeps
// its routes as they are.
struct Junctions {
  std::vector<std::optional<Point>> dots;    // by connector: the dot it draws
  std::vector<std::optional<Point>> starts;  // by connector: drawn from here
  std::vector<bool> unlabelled;              // a later member: the first carries the name
};

Junctions find_junctions(const std::vector<LaidOutEdge>& connectors, const std::vector<std::vector<Point>>& routes) {
  Junctions out{std::vector<std::optional<Point>>(connectors.size()), std::vector<std::optional<Point>>(connectors.size()),
                std::vector<bool>(connectors.size(), false)};
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  // Keys are kept in the order first met, so groups are handled in connector order and not in hash
  // order.
  std::vector<std::string> order;
  for (std::size_t i = 0; i < connectors.size(); ++i) {
    std::string key = connector_facts(connectors[i]).junction;
    // A connector without a drawable route stays out of its group, so the first member is the
    // earliest one that has a route to compare with.
    if (key.empty() || routes[i].size() < 2) continue;
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(i);
  }
  for (const std::string& key : order) {
    const std::vector<std::size_t>& members = groups[key];
    if (members.size() < 2) continue;
    const std::vector<Point>& first = routes[members.front()];
    std::optional<double> shared;
    for (std::size_t m = 1; m < members.size(); ++m) {
      const std::optional<double> parts = parting_distance(first, routes[members[m]]);
      // One member that starts somewhere else cancels the junction for the whole group, not just
      // for itself.
      if (!parts) {
        shared.reset();
        break;
      }
      // The smallest distance counts, because the junction must lie on the stretch that all
      // members share: partings at 60 and 45 put it at 45.
      shared = shared ? std::min(*shared, *parts) : *parts;
    }
    // Later members lose their label even when no junction is found, so the connection's name is
    // drawn once at most.
    for (std::size_t m = 1; m < members.size(); ++m) out.unlabelled[members[m]] = true;
    // Routes that part right at their start have no shared stretch to trim, so they get no dot.
    if (!shared || *shared <= 0.0) continue;
    const Point junction = point_along(first, *shared).first;
    out.dots[members.front()] = junction;
    for (std::size_t m = 1; m < members.size(); ++m) out.starts[members[m]] = junction;
  }
  return out;
}

}  // namespace

TooltipDetails build_interconnection_edge_tooltip(const LaidOutEdge& edge, const LaidOutNodeIndex& nodes) {
  const InterconnectionConnectorFacts& facts = connector_facts(edge);
  const std::string& relation = facts.relation_type;
  std::string kind;
  // Relation names that are classed as a binding share the one title word "bind". Otherwise the
  // relation type is preferred, then the edge kind, then the label.
  if (edge_kind_of(common::unicode_lower(relation)) == EdgeKind::Binding) {
    kind = "bind";
  } else if (!relation.empty()) {
    kind = relation;
  } else {
    kind = edge.edge_kind ? *edge.edge_kind : edge.label;
  }
  TooltipDetails details;
  details.title = humanize_kind_title(kind.empty() ? std::string_view("relationship") : std::string_view(kind));
  if (name_row_shown(edge.label, kind)) push_tooltip_row(details.rows, "Name", edge.label);
  const std::string& from = facts.source_expression;
  const std::string& to = facts.target_expression;
  push_tooltip_row(details.rows, "From", shorten_endpoint_path(from.empty() ? connector_end_label(nodes, edge.source) : from));
  push_tooltip_row(details.rows, "To", shorten_endpoint_path(to.empty() ? connector_end_label(nodes, edge.target) : to));
  // The port is the more exact end; the part stands in when no port was resolved. Where both are
  // empty, the row is dropped.
  const std::string& resolved_source = facts.source_port_id.empty() ? facts.source_id : facts.source_port_id;
  const std::string& resolved_target = facts.target_port_id.empty() ? facts.target_id : facts.target_port_id;
  push_tooltip_row(details.detail_rows, "Resolved source", resolved_source);
  push_tooltip_row(details.detail_rows, "Resolved target", resolved_target);
  push_tooltip_row(details.detail_rows, "Semantic ID", facts.semantic_id);
  return details;
}

// Each attachment must hold a flow, since the pointer is read without a test. The direction is
// that of the connection's segment; a flow running against it only has its arrowhead turned round,
// not its place in the row.
std::vector<SvgElement> build_flow_markers(const std::vector<FlowAttachment>& flows, Point start, Point direction,
                                           double length, double offset, double spacing, const LaidOutNodeIndex& nodes,
                                           const Theme& theme) {
  std::vector<SvgElement> markers;
  markers.reserve(flows.size());
  for (std::size_t i = 0; i < flows.size(); ++i) {
    const LaidOutEdge& flow = *flows[i].flow;
    const double s = static_cast<double>(i) * spacing + (length * 0.5 + offset);
    const double px = direction.x * s + start.x;
    const double py = s * direction.y + start.y;
    const double vx = flows[i].same_direction ? direction.x : -direction.x;
    const double vy = flows[i].same_direction ? direction.y : -direction.y;
    // The arrowhead is a triangle 10 long and 10 wide centred on (px, py). For direction (1, 0)
    // the tip is at (px + 5, py) and the other corners at (px - 5, py + 5) and (px - 5, py - 5).
    const double w = vx * 5.0;
    const double h = vy * 5.0;
    const double j = vy * -5.0;
    std::string d = "M";
    append_svg_number(d, px + w);
    d += ',';
    append_svg_number(d, py + h);
    d += 'L';
    append_svg_number(d, (px - w) + j);
    d += ',';
    append_svg_number(d, (py - h) + w);
    d += 'L';
    append_svg_number(d, (px - w) - j);
    d += ',';
    append_svg_number(d, (py - h) - w);
    d += 'Z';
    markers.push_back(new_svg_element("path")
                          .with_svg_attribute("class", "ibd-flow-on-connection")
                          .with_svg_attribute("data-flow-id", flow.id)
                          .with_svg_attribute("data-source", flow.source)
                          .with_svg_attribute("data-target", flow.target)
                          .with_svg_attribute("d", std::move(d))
                          .with_svg_style("fill", std::string(theme.edge_stroke))
                          .with_svg_style("stroke", "none")
                          .with_svg_child(new_svg_element("title").with_svg_text(
                              format_tooltip_text(build_interconnection_edge_tooltip(flow, nodes)))));
  }
  return markers;
}

// The lookup tables built here hold pointers and string views into the arguments, so connectors,
// nodes and layout edges must stay unchanged and in place during the call.
std::vector<SvgElement> draw_interconnection_view(const std::vector<LaidOutEdge>& connectors,
                                                  const LaidOutNodeIndex& nodes,
                                                  const std::vector<InterconnectionLayoutEdgeDto>& layout_edges,
                                                  const std::vector<InterconnectionLayoutNodeDto>& layout_nodes,
                                                  const Theme& theme, ConnectorDrawingTimes* times) {
  LayoutEdgeIndex layout_index;
  layout_index.reserve(layout_edges.size());
  // Of two layout edges with one id the later wins.
  for (const InterconnectionLayoutEdgeDto& edge : layout_edges) layout_index.insert_or_assign(edge.id, &edge);
  std::vector<std::vector<Point>> routes;
  routes.reserve(connectors.size());
  for (const LaidOutEdge& connector : connectors) routes.push_back(connector_route_points(connector, layout_index));
  std::vector<std::string> kinds;
  std::vector<ConnectorKind> notations;
  kinds.reserve(connectors.size());
  notations.reserve(connectors.size());
  for (const LaidOutEdge& connector : connectors) {
    kinds.push_back(connector_kind(connector));
    notations.push_back(connector_kind_of(kinds.back()));
  }

  // Labels of typed connectors, placed before any connector is drawn.
  const auto placement_started = std::chrono::steady_clock::now();
  std::unordered_map<std::string_view, LabelPlacement> placements;
  {
    LabelObstacles obstacles;
    // Port labels are entered first, as boxes already taken, so that connector labels keep clear
    // of them.
    for (const SvgBounds& box : collect_port_label_boxes(layout_nodes, nodes)) {
      obstacles.add_label(edges_box(box.min_x, box.min_y, box.max_x, box.max_y));
    }
    bool any_typed_label = false;
    std::vector<std::string> texts(connectors.size());
    for (std::size_t i = 0; i < connectors.size(); ++i) {
      // Untyped connectors take no part in the search: their labels are neither moved away from
      // obstacles nor entered as obstacles for others.
      if (!connector_is_typed(connectors[i])) continue;
      texts[i] = connector_label_text(connectors[i], notations[i]);
      any_typed_label = any_typed_label || !texts[i].empty();
    }
    // The part and segment grids are filled only when there is a typed label to place.
    if (any_typed_label) {
      // Only whether some obstacle hits matters, so the index's order does not.
      for (const auto& [id, indexed] : nodes) {
        const LaidOutNode& node = *indexed;
        const InterconnectionPartFacts& part = part_facts(node);
        // Synthetic containers and packages do not block labels at all. Other containers block
        // only a band 28 high at their top, since connectors and their labels have to fit inside
        // the body.
        if (part.synthetic_container || part.synthetic_package) continue;
        const double h = is_container_part(node) ? 28.0 : node.height;
        obstacles.add_part(PlacedBox{node.x, node.y, node.width, h});
      }
      // The segments of all routes go in before the first label is placed, so a label cannot land
      // on a connector that comes later in the list.
      for (const std::vector<Point>& route : routes) {
        for (std::size_t p = 0; p + 1 < route.size(); ++p) obstacles.add_segment(route[p], route[p + 1]);
      }
      for (std::size_t i = 0; i < connectors.size(); ++i) {
        if (texts[i].empty()) continue;
        // The width is estimated from the shortened text, the one that is drawn: 6.5 per UTF-16
        // unit plus 10. Ten units give 75, and the longest text of 20 units gives 140.
        const double w = 6.5 * static_cast<double>(common::utf16_length(shorten_connector_label(texts[i]))) + 10.0;
        if (auto placed = place_typed_label(routes[i], w, obstacles)) {
          placements.insert_or_assign(connectors[i].id, std::move(*placed));
        }
      }
    }
  }
  if (times != nullptr) {
    times->label_placement_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - placement_started).count();
  }

  // Flows that ride on a typed connection between the same two parts.
  struct PairHash {
    // The second hash is mixed with shifts of the first, so that a pair and its reverse do not
    // simply collide.
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& pair) const {
      const std::size_t a = std::hash<std::string_view>()(pair.first);
      return a ^ (std::hash<std::string_view>()(pair.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
  };
  // Pairs are ordered, source then target. Of several typed connections between the same ends the
  // first is kept, and it carries all their flows.
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::size_t, PairHash> connection_at;
  for (std::size_t i = 0; i < connectors.size(); ++i) {
    if (connector_is_typed(connectors[i]) && notations[i] == ConnectorKind::Connection && routes[i].size() >= 2) {
      connection_at.emplace(std::pair<std::string_view, std::string_view>(connectors[i].source, connectors[i].target), i);
    }
  }
  std::unordered_map<std::size_t, std::vector<FlowAttachment>> attachments;
  std::unordered_set<std::string_view> attached_flow_ids;
  for (std::size_t i = 0; i < connectors.size(); ++i) {
    const LaidOutEdge& flow = connectors[i];
    if (!connector_is_typed(flow) || notations[i] != ConnectorKind::Flow) continue;
    // A connection running the same way is preferred; one running the other way is used only when
    // there is none, and the arrowhead is then reversed.
    if (const auto same = connection_at.find({flow.source, flow.target}); same != connection_at.end()) {
      attachments[same->second].push_back({&flow, true});
    } else if (const auto reverse = connection_at.find({flow.target, flow.source}); reverse != connection_at.end()) {
      attachments[reverse->second].push_back({&flow, false});
    } else {
      continue;
    }
    // An attached flow gets no path, hit target or label of its own in the loop below; its
    // arrowhead and tooltip on the connection stand for it.
    attached_flow_ids.insert(flow.id);
  }

  const Junctions junctions = find_junctions(connectors, routes);
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "viz-edges");
  std::vector<EdgeLabelText> labels;
  for (std::size_t i = 0; i < connectors.size(); ++i) {
    const LaidOutEdge& connector = connectors[i];
    if (attached_flow_ids.contains(connector.id)) continue;
    if (nodes.empty()) continue;
    const auto target = nodes.find(connector.target);
    const auto source = nodes.find(connector.source);
    // Both ends must be drawn parts, otherwise the connector is left out altogether.
    if (target == nodes.end() || source == nodes.end()) continue;
    std::vector<Point> route;
    // A line needs two points, so a shorter layout route gives way to the port centres here,
    // unlike in the routes gathered above.
    if (const auto found = layout_index.find(connector.id);
        found != layout_index.end() && found->second->route_points.size() >= 2) {
      route = found->second->route_points;
    } else if (auto centres = port_centers(connector); centres && centres->size() >= 2) {
      route = std::move(*centres);
    } else {
      continue;
    }
    // Only the drawn path and its hit target are trimmed; the shared stretch before the junction
    // is painted once, by the first member.
    if (junctions.starts[i]) route = route_from(route, *junctions.starts[i]);
    std::string path = polyline_path_data(route);
    if (path.empty()) continue;
    const std::string& kind = kinds[i];
    const ConnectorKind notation_kind = notations[i];
    const bool typed = connector_is_typed(connector);
    const std::optional<std::uint64_t> family = port_family_of(connector);
    const std::string label_text = connector_label_text(connector, notation_kind);
    // The family is reduced to its colour entry before the cast, so a large number cannot be cut
    // off by a narrower size type: family 14 takes entry 2.
    const std::string colour(notation_kind == ConnectorKind::Connection && typed && family
                                 ? port_family_colour(theme, static_cast<std::size_t>(*family % 12))
                                 : theme.edge_stroke);
    // This width goes into the style and so decides over the width attribute of the notation: a
    // flow carries 2.5 as an attribute but is drawn 2 wide.
    const std::string width = notation_kind == ConnectorKind::Hierarchy ? "1.4" : "2";
    SvgElement element = draw_connector_path("ibd-connector", connector, kind, path)
                             .with_svg_style("fill", "none")
                             .with_svg_style("stroke", colour)
                             .with_svg_style("stroke-width", width)
                             .with_svg_style("opacity", "0.9");
    tag_edge_element(element, connector.id, width);
    if (typed) {
      if (family) {
        element.with_svg_attribute("data-port-family", std::to_string(*family))
            .with_svg_attribute("data-port-type", connector_facts(connector).port_family_label);
      }
      if (!label_text.empty()) {
        element.with_svg_attribute("data-label-placement", placements.contains(connector.id) ? "visible" : "tooltip-only");
      }
    }
    // The notation's attributes and style entries: the style entries of the
    // stroke win when rendered, the attributes stay for viewers that read them.
    ConnectorNotationRow notation = connector_notation(notation_kind, typed, theme);
    for (auto& [name, value] : notation.attributes) element.with_svg_attribute(name, std::move(value));
    for (const auto& [name, value] : notation.styles) element.with_svg_style(name, std::string(value));
    group.with_svg_child(std::move(element));
    // The hit target follows its path so that it lies on top of it and receives the pointer. It
    // uses the same path data, so both are trimmed alike.
    group.with_svg_child(
        draw_edge_hit_path(path, connector.id, format_tooltip_text(build_interconnection_edge_tooltip(connector, nodes))));
    if (const std::optional<Point>& dot = junctions.dots[i]) {
      group.with_svg_child(new_svg_element("circle")
                               .with_svg_attribute("class", "ibd-junction")
                               .with_svg_attribute("data-connector-id", connector.id)
                               .with_svg_number_attribute("cx", dot->x)
                               .with_svg_number_attribute("cy", dot->y)
                               .with_svg_attribute("r", "4")
                               .with_svg_style("fill", colour)
                               .with_svg_style("stroke", "none"));
    }
    // Markers follow the untrimmed route, whose index also matches the keys of the attachments.
    if (const auto riding = attachments.find(i); riding != attachments.end() && routes[i].size() >= 2) {
      const std::vector<Point>& along = routes[i];
      std::size_t longest = 0;
      double longest_length = -1.0;
      for (std::size_t p = 0; p + 1 < along.size(); ++p) {
        // For a level or upright segment one of the two terms is zero, so the sum is its length.
        const double length = std::fabs(along[p + 1].x - along[p].x) + std::fabs(along[p + 1].y - along[p].y);
        if (length > longest_length) {
          longest_length = length;
          longest = p;
        }
      }
      // A route whose points all coincide has no direction, and dividing by its length would give
      // values that are not numbers.
      if (longest_length > 0.0) {
        const Point& p = along[longest];
        const Point& q = along[longest + 1];
        // The offset centres the row of arrowheads, 24 apart, on the middle of the segment: three
        // flows start at -24 and so sit at -24, 0 and 24 from it.
        const double n = static_cast<double>(riding->second.size());
        for (SvgElement& marker : build_flow_markers(
                 riding->second, p, Point{(q.x - p.x) / longest_length, (q.y - p.y) / longest_length}, longest_length,
                 (n - 1.0) * -24.0 * 0.5, 24.0, nodes, theme)) {
          group.with_svg_child(std::move(marker));
        }
      }
    }
    // This comes after the path and the markers, so a connector without a label, or a later member
    // of a junction, still gets both.
    if (label_text.empty() || junctions.unlabelled[i]) continue;
    if (typed) {
      const auto placed = placements.find(connector.id);
      if (placed == placements.end()) continue;
      labels.push_back({connector.id, kind, label_text, placed->second.anchor, placed->second.dy, placed->second.x,
                        placed->second.y});
      // A place is used once: of two typed connectors sharing an id only the first one drawn gets
      // the label text.
      placements.erase(placed);
    } else {
      EdgeLabelText label = untyped_label(routes[i], *source->second, *target->second);
      label.edge_id = connector.id;
      label.style_key = kind;
      label.text = label_text;
      labels.push_back(std::move(label));
    }
  }
  std::vector<SvgElement> layers;
  layers.push_back(std::move(group));
  if (!labels.empty()) {
    // Texts are shortened only now, by the same function that measured them for placement, so the
    // reserved boxes fit what is drawn.
    for (EdgeLabelText& label : labels) label.text = shorten_connector_label(label.text);
    layers.push_back(draw_edge_label_layer(std::move(labels), theme));
  }
  return layers;
}

}  // namespace velmar::diagram
