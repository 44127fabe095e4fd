/*
 * Supplies the pieces from which diagram edges are drawn: tooltip text, hit paths, routes, labels
 * and the bounds of laid-out nodes. A tooltip is gathered from an edge and a node index into
 * TooltipDetails and then flattened to text with one row a line, the form add_edge_title takes. A
 * path comes from the layout's sections or is computed from the two end boxes, and
 * place_edge_label looks for a free spot along it. Placed labels build up in a PlacedLabels over a
 * BoxGrid, so the order of placing decides which label has to give way.
 */
#include "velmar/diagram/draw/edge_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/drawing_lists.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

// The budget counts UTF-16 units, not bytes or characters, and includes the two dots. With a
// budget of 5, "abcdefg" has 7 units, keeps 3 and becomes "abc.."; "abcde" comes back whole.
std::string truncate_text(std::string_view text, std::size_t budget) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (common::utf16_length(trimmed) <= budget) return std::string(trimmed);
  const std::u16string units = common::collect_utf16(trimmed);
  std::string out;
  // Guards the unsigned subtraction: a budget of 0 or 1 would otherwise wrap to a huge count. Text
  // too long for such a budget becomes just "..".
  const std::size_t keep = budget >= 2 ? budget - 2 : 0;
  // The cut can fall between the halves of a surrogate pair, so the units kept may end in a lone
  // half that has to be converted too.
  common::push_utf16_lossy(out, std::span<const char16_t>(units.data(), std::min(keep, units.size())));
  out += "..";
  return out;
}

// ---- Tooltips ----

void push_tooltip_row(std::vector<TooltipRow>& rows, std::string_view label, std::string_view value) {
  const std::string_view trimmed = common::trim_unicode_white_space(value);
  // Blank values are dropped here, which lets the tooltip builders push optional facts without
  // testing them first.
  if (trimmed.empty()) return;
  rows.push_back({std::string(label), std::string(trimmed)});
}

std::string format_tooltip_text(const TooltipDetails& details) {
  std::string out = details.title;
  for (const TooltipRow& row : details.rows) out += "\n" + row.label + ": " + row.value;
  for (const TooltipRow& row : details.detail_rows) {
    // A detail row is left out only when both label and value match a main row, so "Source ID: n1"
    // stays beside "From: n1". Detail rows are not compared with one another.
    const bool repeated = std::any_of(details.rows.begin(), details.rows.end(), [&](const TooltipRow& other) {
      return other.label == row.label && other.value == row.value;
    });
    if (!repeated) out += "\n" + row.label + ": " + row.value;
  }
  return out;
}

// Works in three passes: runs of "-" and "_" become one space, a space goes between a lower-case
// and an upper-case ASCII letter, and the first character is raised. "state_transition" gives
// "State transition", "successionFlow" gives "Succession Flow".
std::string humanize_kind_title(std::string_view kind) {
  std::string spaced;
  for (std::size_t i = 0; i < kind.size();) {
    if (kind[i] == '-' || kind[i] == '_') {
      while (i < kind.size() && (kind[i] == '-' || kind[i] == '_')) ++i;
      spaced += ' ';
      continue;
    }
    spaced += kind[i++];
  }
  std::string split;
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    split += spaced[i];
    if (spaced[i] >= 'a' && spaced[i] <= 'z' && i + 1 < spaced.size() && spaced[i + 1] >= 'A' && spaced[i + 1] <= 'Z') {
      split += ' ';
    }
  }
  const std::string_view trimmed = common::trim_unicode_white_space(split);
  // Reached for an empty kind and for one made only of separators, such as "--".
  if (trimmed.empty()) return "Relationship";
  // The first character (a UTF-8 sequence) upper-cased, the rest as it is.
  std::size_t first = 1;
  // The lead byte of a UTF-8 sequence tells its length. Raising the first byte alone would break a
  // character such as "é", which takes two bytes.
  const auto lead = static_cast<unsigned char>(trimmed[0]);
  if (lead >= 0xF0) {
    first = 4;
  } else if (lead >= 0xE0) {
    first = 3;
  } else if (lead >= 0xC0) {
    first = 2;
  }
  // A sequence cut short at the end of the text must not push the split point past it.
  first = std::min(first, trimmed.size());
  return common::unicode_upper(trimmed.substr(0, first)) + std::string(trimmed.substr(first));
}

namespace {

// A template because the general and the behavior views index different node types. An id that is
// not in the index, or whose node has an empty label, is shown as the id itself.
template <typename Index>
std::string node_display_label(const Index& nodes, const std::string& id) {
  const auto found = nodes.find(id);
  if (found != nodes.end() && !found->second->label.empty()) return found->second->label;
  return id;
}

}  // namespace

// Decides whether an edge's label says more than its kind. Case and outer white space in the label
// do not matter: " Flow " is hidden as a generic word, "fuelFlow" is shown unless the kind is the
// same word.
bool name_row_shown(std::string_view label, std::string_view kind) {
  const std::string lowered = common::unicode_lower(common::trim_unicode_white_space(label));
  if (lowered.empty()) return false;
  for (std::string_view word : {"bind", "flow", "binding", "connect", "message", "connection", "succession", "transition"}) {
    if (lowered == word) return false;
  }
  return lowered != common::unicode_lower(kind);
}

TooltipDetails build_general_edge_tooltip(const LaidOutEdge& edge, const LaidOutNodeIndex& nodes) {
  std::string kind = read_attribute_text(edge.attributes, "relationType");
  if (kind.empty()) kind = read_attribute_text(edge.attributes, "kind");
  // Last resort after the two attributes. An edge kind that is present wins over the label even if
  // empty, and the title then falls back to "Relationship". A label "refines" used as the kind
  // titles the tooltip "Refines" and gets no Name row, since the two match.
  if (kind.empty()) kind = edge.edge_kind ? *edge.edge_kind : edge.label;
  TooltipDetails details;
  details.title = humanize_kind_title(kind.empty() ? std::string_view("relationship") : std::string_view(kind));
  if (name_row_shown(edge.label, kind)) push_tooltip_row(details.rows, "Name", edge.label);
  push_tooltip_row(details.rows, "From", node_display_label(nodes, edge.source));
  push_tooltip_row(details.rows, "To", node_display_label(nodes, edge.target));
  // The ids go into the detail rows because From and To show labels where there are any.
  push_tooltip_row(details.detail_rows, "Source ID", edge.source);
  push_tooltip_row(details.detail_rows, "Target ID", edge.target);
  push_tooltip_row(details.detail_rows, "Semantic ID", read_attribute_text(edge.attributes, "semanticId"));
  return details;
}

TooltipDetails build_behavior_edge_tooltip(DiagramViewKind view_kind, const BehaviorEdge& edge,
                                           const BehaviorNodeIndex& nodes) {
  // State transitions have one fixed kind and their own set of rows; any other view kind is
  // treated as an action flow, which is a succession or a flow.
  const bool states = view_kind == DiagramViewKind::StateTransitionView;
  std::string kind = "transition";
  if (!states) {
    const EdgeKind flow_kind = edge_kind_of(common::unicode_lower(edge.flow_kind));
    kind = edge.succession || flow_kind == EdgeKind::Succession ? "succession" : "flow";
  }
  TooltipDetails details;
  details.title = humanize_kind_title(kind);
  // With equal names the Transition row is skipped, so the same text is not shown again under
  // Name.
  if (states && edge.transition_name != edge.label) push_tooltip_row(details.rows, "Transition", edge.transition_name);
  if (name_row_shown(edge.label, kind)) push_tooltip_row(details.rows, "Name", edge.label);
  push_tooltip_row(details.rows, "From", node_display_label(nodes, edge.source));
  push_tooltip_row(details.rows, "To", node_display_label(nodes, edge.target));
  if (states) {
    // Pairs each label with a pointer to the edge's text, so that the strings are not copied into
    // the list; facts the edge lacks are dropped by push_tooltip_row.
    for (const auto& [label, text] : std::initializer_list<std::pair<std::string_view, const std::string*>>{
             {"Trigger", &edge.trigger}, {"Accept", &edge.accept}, {"Guard", &edge.guard}, {"Effect", &edge.effect},
             {"Send", &edge.send}}) {
      push_tooltip_row(details.rows, label, *text);
    }
  } else {
    // A guard that only names the flow's kind is no guard.
    const EdgeKind named = edge_kind_of(common::unicode_lower(edge.guard));
    if (named != EdgeKind::Flow && named != EdgeKind::First && named != EdgeKind::Succession &&
        named != EdgeKind::SuccessionFlow) {
      push_tooltip_row(details.rows, "Guard", edge.guard);
    }
    push_tooltip_row(details.rows, "Condition", edge.condition);
  }
  push_tooltip_row(details.detail_rows, "Source ID", edge.source);
  push_tooltip_row(details.detail_rows, "Target ID", edge.target);
  push_tooltip_row(details.detail_rows, "Semantic ID", edge.semantic_id);
  return details;
}

// ---- Hit targets ----

SvgElement& tag_edge_element(SvgElement& element, std::string_view edge_id, std::string base_stroke_width) {
  // The unhighlighted width is stored on the element as data, apart from the stroke style itself,
  // and the element is handed back so that calls can be chained.
  set_svg_attribute(element.attributes, "data-edge-id", std::string(edge_id));
  set_svg_attribute(element.attributes, "data-base-stroke-width", std::move(base_stroke_width));
  return element;
}

// Gives the text twice: as a title child with its line breaks, and as an aria-label on one line,
// where "Flow\nFrom: a" reads "Flow; From: a". Without a title the element is left as it was.
SvgElement& add_edge_title(SvgElement& element, const std::optional<std::string>& title) {
  if (!title) return element;
  std::string label;
  for (char c : *title) {
    if (c == '\n') {
      label += "; ";
    } else {
      label += c;
    }
  }
  set_svg_attribute(element.attributes, "aria-label", std::move(label));
  element.children.push_back(new_svg_element("title").with_svg_text(*title));
  return element;
}

// An invisible 12px stroke along the edge gives the pointer a wider target than a thin line would.
// With pointer-events set to "stroke", the area a bent path encloses does not react.
SvgElement draw_edge_hit_path(std::string path_data, std::string_view tooltip_id, const std::optional<std::string>& title) {
  SvgElement hit = new_svg_element("path")
                       .with_svg_attribute("class", "viz-edge-hit-target")
                       .with_svg_attribute("data-tooltip-kind", "edge")
                       .with_svg_attribute("data-tooltip-id", std::string(tooltip_id))
                       .with_svg_attribute("d", std::move(path_data))
                       .with_svg_style("fill", "none")
                       .with_svg_style("stroke", "transparent")
                       .with_svg_style("stroke-width", "12px")
                       .with_svg_style("pointer-events", "stroke");
  add_edge_title(hit, title);
  return hit;
}

// ---- Routes ----

namespace {

void append_point(std::string& out, std::string_view command, double x, double y) {
  out += command;
  out += format_svg_number(x);
  out += ',';
  out += format_svg_number(y);
}

// Exact comparison, meant for one box passed twice; a box holding NaN does not even equal itself.
bool same_rect(const LaidOutRect& a, const LaidOutRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// One cubic curve that leaves the right side 8 above its middle and returns 10 below it. For a box
// at 0,0 of 100 by 40, r is 100 and h is 12: the path starts at 100,12, bends through 128,-16 and
// 128,40 and ends at 100,30, with the label at 136,12.
EdgeGeometry self_loop_route(const LaidOutRect& rect) {
  const double r = rect.x + rect.width;
  const double h = rect.y + rect.height * 0.5 - 8.0;
  EdgeGeometry geometry;
  append_point(geometry.path, "M", r, h);
  append_point(geometry.path, " C", r + 28.0, h - 28.0);
  append_point(geometry.path, " ", r + 28.0, h + 28.0);
  append_point(geometry.path, " ", r, h + 18.0);
  geometry.label_x = r + 36.0;
  geometry.label_y = h;
  return geometry;
}

EdgeGeometry fallback_edge_route(const LaidOutRect& source, const LaidOutRect& target, bool horizontal) {
  if (same_rect(source, target)) return self_loop_route(source);
  // Along the axis the boxes follow each other on (x when horizontal) and
  // across it: from the middle of the source's far side to the middle of
  // the target's near side, turning halfway.
  const auto at = [horizontal](double along, double across) {
    return horizontal ? Point{along, across} : Point{across, along};
  };
  // Worked for boxes of 100 by 40 at 0,0 and 200,100, horizontal: a is 20, b 120, start 100, end
  // 200 and m 150. The path runs 100,20 to 150,20 to 150,120 to 200,120, and the label sits at
  // 150,64, which is 6 above the middle of the crossing stretch.
  const double a = horizontal ? source.y + source.height * 0.5 : source.x + source.width * 0.5;
  const double b = horizontal ? target.y + target.height * 0.5 : target.x + target.width * 0.5;
  const double start = horizontal ? source.x + source.width : source.y + source.height;
  const double end = horizontal ? target.x : target.y;
  const double m = (start + end) * 0.5;
  EdgeGeometry geometry;
  for (const auto& [command, point] : {std::pair{"M", at(start, a)}, std::pair{" L", at(m, a)}, std::pair{" L", at(m, b)},
                                       std::pair{" L", at(end, b)}}) {
    append_point(geometry.path, command, point.x, point.y);
  }
  const Point label = at(m, (a + b) * 0.5);
  geometry.label_x = label.x;
  geometry.label_y = label.y - 6.0;
  return geometry;
}

// Sections lacking a start or an end are skipped, and the others each begin with their own "M", so
// gaps between them are not bridged. A null list, an empty one and one with no usable section all
// give nullopt rather than an empty path.
std::optional<std::string> edge_sections_path(const std::vector<EdgeSection>* sections) {
  if (sections == nullptr) return std::nullopt;
  std::string out;
  for (const EdgeSection& section : *sections) {
    if (!section.start_point || !section.end_point) continue;
    if (!out.empty()) out += ' ';
    append_point(out, "M", section.start_point->x, section.start_point->y);
    for (const Point& bend : section.bend_points) append_point(out, " L", bend.x, bend.y);
    append_point(out, " L", section.end_point->x, section.end_point->y);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Offers the middle of each segment, raised by 6 to clear the line, best place first. No sections
// or only segments without length give an empty list.
std::vector<Point> edge_label_candidates(const std::vector<EdgeSection>* sections) {
  struct Candidate {
    double length;
    bool preferred;
    Point point;
  };
  std::vector<Candidate> candidates;
  if (sections != nullptr) {
    for (const EdgeSection& section : *sections) {
      if (!section.start_point || !section.end_point) continue;
      std::vector<Point> points;
      points.reserve(section.bend_points.size() + 2);
      points.push_back(*section.start_point);
      points.insert(points.end(), section.bend_points.begin(), section.bend_points.end());
      points.push_back(*section.end_point);
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Written as a negation so that a NaN length is rejected along with zero; a NaN would also
        // break the ordering the sort relies on.
        if (!(length > 0.0)) continue;
        // Text reads best along a level stretch, so horizontal segments of 24 or more come first,
        // even before longer upright ones.
        const bool preferred = std::fabs(b.y - a.y) < 1e-6 && length >= 24.0;
        candidates.push_back({length, preferred, Point{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5 - 6.0}});
      }
    }
  }
  // Segments of 20 and 30 (horizontal) and 100 (upright) come out as 30, 100, 20. The stable sort
  // keeps equal ones in route order, which makes the result repeatable.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.preferred != b.preferred) return a.preferred;
    return a.length > b.length;
  });
  std::vector<Point> points;
  points.reserve(candidates.size());
  for (const Candidate& candidate : candidates) points.push_back(candidate.point);
  return points;
}

// ---- The grid ----

namespace {

constexpr double kGridCoordinateLimit = 1e12;
constexpr std::int64_t kGridCellLimit = 4096;

}  // namespace

// Gives the inclusive range of cells the box covers once widened by the margin, or nullopt for a
// box the cells cannot hold. With a margin of 2 and cells of 50, say, a box from x 40 to 60 widens
// to 38 to 62 and covers columns 0 and 1.
std::optional<BoxGrid::CellRange> BoxGrid::cells_of(const PlacedBox& box) const {
  const double x0 = box.x - margin_;
  const double y0 = box.y - margin_;
  const double x1 = box.x + box.width + margin_;
  const double y1 = box.y + box.height + margin_;
  for (double v : {x0, y0, x1, y1}) {
    // NaN and infinity must be turned away before the casts below, because converting them to an
    // integer is undefined.
    if (!std::isfinite(v) || std::fabs(v) > kGridCoordinateLimit) return std::nullopt;
  }
  // Catches a negative size that the margin does not make up for.
  if (x1 < x0 || y1 < y0) return std::nullopt;
  CellRange range{static_cast<std::int64_t>(std::floor(x0 / cell_)), static_cast<std::int64_t>(std::floor(y0 / cell_)),
                  static_cast<std::int64_t>(std::floor(x1 / cell_)), static_cast<std::int64_t>(std::floor(y1 / cell_))};
  // A range of 64 by 64 cells is still accepted, 64 by 65 is not; this bounds how many cell
  // entries one box can add.
  if ((range.x1 - range.x0 + 1) * (range.y1 - range.y0 + 1) > kGridCellLimit) return std::nullopt;
  return range;
}

void BoxGrid::add(const PlacedBox& box) {
  // The index is the box's position in boxes_, so it is taken before the push. The same index is
  // stored in each cell covered, and indices within a cell rise in the order of adding.
  const auto index = static_cast<std::uint32_t>(boxes_.size());
  boxes_.push_back(box);
  const auto range = cells_of(box);
  if (!range) {
    // A box without a cell range is still recorded, in the separate list wide_, instead of being
    // spread over cells.
    wide_.push_back(index);
    return;
  }
  for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) {
    for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) cells_[cell_key(cx, cy)].push_back(index);
  }
}

std::optional<std::size_t> PlacedLabels::first_overlap(const PlacedBox& box) const {
  // Boxes closer than 2 count as touching. The comparisons are strict, so a gap of exactly 2 is
  // free: a bottom edge at 48 clears a box that starts at 50.
  const auto touches = [&box](std::size_t, const PlacedBox& q) {
    return box.x + box.width + 2.0 > q.x && box.x < q.x + q.width + 2.0 && box.y + box.height + 2.0 > q.y &&
           box.y < q.y + q.height + 2.0;
  };
  return grid_.first_matching(box, touches);
}

// Takes the first candidate spot that is free; if none is, starts from the best one and moves up
// until nothing is touched. The chosen box is added to placed, so later labels keep clear of it,
// and the returned point is the box's anchor.
Point place_edge_label(const std::vector<EdgeSection>* sections, const EdgeGeometry& route, std::string_view label,
                       PlacedLabels& placed) {
  // Estimates 6 per UTF-16 unit plus 10 of padding, at least 42: 10 units give 70, while 5 units
  // give 40 and are raised to 42.
  const double width = label.empty() ? 42.0 : std::max(static_cast<double>(common::utf16_length(label)) * 6.0 + 10.0, 42.0);
  const auto box_at = [width](const Point& anchor) { return PlacedBox{anchor.x - width * 0.5, anchor.y - 10.0, width, 18.0}; };
  const std::vector<Point> candidates = edge_label_candidates(sections);
  PlacedBox box;
  if (candidates.empty()) {
    box = box_at(Point{route.label_x, route.label_y});
  } else {
    box = box_at(candidates.front());
    for (const Point& candidate : candidates) {
      const PlacedBox trial = box_at(candidate);
      if (!placed.first_overlap(trial)) {
        box = trial;
        break;
      }
    }
  }
  // Each move puts the box strictly higher, above the box it touched.
  for (std::size_t moves = 0; moves <= placed.size(); ++moves) {
    const auto hit = placed.first_overlap(box);
    if (!hit) break;
    // The box is 18 high, so 20 above the other's top leaves exactly the gap of 2 that
    // first_overlap accepts.
    box.y = placed.at(*hit).y - 20.0;
  }
  placed.add(box);
  return Point{box.x + width * 0.5, box.y + 10.0};
}

// A NaN coordinate must not spoil bounds gathered so far; std::min alone would give a result that
// depends on the order of its arguments. Two NaN values still give NaN.
double min_ignoring_nan(double a, double b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

double max_ignoring_nan(double a, double b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Starts from the label boxes the layout has set already, so labels placed afterwards avoid them
// too.
PlacedLabels::PlacedLabels(const BehaviorLayoutResult& layout) : PlacedLabels() {
  for (const LaidOutRect& box : first_label_boxes(layout.edge_labels_by_id)) {
    add(PlacedBox{box.x, box.y, box.width, box.height});
  }
}

SvgElement draw_connector_path(std::string_view kind_class, const LaidOutEdge& edge, std::string_view style_key,
                               std::string path) {
  // A connector's relation type is among its facts.
  std::string data_type =
      edge.connector ? edge.connector->relation_type : read_attribute_text(edge.attributes, "relationType");
  // An edge that names no relation type is marked with its style key, so data-type is filled
  // whenever the key is.
  if (data_type.empty()) data_type = style_key;
  std::string classes(kind_class);
  classes += " viz-edge viz-edge--";
  classes += style_key;
  return new_svg_element("path")
      .with_svg_attribute("class", std::move(classes))
      .with_svg_attribute("d", std::move(path))
      .with_svg_attribute("data-connector-id", edge.id)
      .with_svg_attribute("data-source", edge.source)
      .with_svg_attribute("data-target", edge.target)
      .with_svg_attribute("data-type", std::move(data_type));
}

// Takes the labels by value and moves their strings into the elements. The whole layer ignores the
// pointer, so a label does not block the hit path under it.
SvgElement draw_edge_label_layer(std::vector<EdgeLabelText> labels, const Theme& theme) {
  SvgElement layer =
      new_svg_element("g").with_svg_attribute("class", "viz-edge-labels").with_svg_style("pointer-events", "none");
  for (EdgeLabelText& label : labels) {
    // With the stroke painted before the fill, the 4 wide stroke in the background colour forms a
    // halo behind the letters and keeps them readable where they cross a line.
    layer.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "viz-edge-label viz-edge-label--" + label.style_key)
                             .with_svg_attribute("data-connector-id", std::move(label.edge_id))
                             .with_svg_point(label.x, label.y)
                             .with_svg_attribute("text-anchor", std::move(label.anchor))
                             .with_svg_attribute("dy", std::move(label.dy))
                             .with_svg_attribute("fill", std::string(theme.text))
                             .with_svg_attribute("font-size", "11")
                             .with_svg_attribute("paint-order", "stroke fill")
                             .with_svg_attribute("stroke", std::string(theme.background))
                             .with_svg_attribute("stroke-width", "4")
                             .with_svg_attribute("stroke-linejoin", "round")
                             .with_svg_text(std::move(label.text)));
  }
  return layer;
}

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Grows the bounds to take in one node. A width or height that is zero, negative or NaN fails the
// test and is replaced by the fallback; a NaN position leaves its sides unchanged.
void widen_by_node(SvgBounds& bounds, const LaidOutNode& node, double fallback_width, double fallback_height) {
  bounds.min_x = min_ignoring_nan(bounds.min_x, node.x);
  bounds.min_y = min_ignoring_nan(bounds.min_y, node.y);
  bounds.max_x = max_ignoring_nan(bounds.max_x, node.x + (node.width > 0.0 ? node.width : fallback_width));
  bounds.max_y = max_ignoring_nan(bounds.max_y, node.y + (node.height > 0.0 ? node.height : fallback_height));
}

}  // namespace

SvgBounds laid_out_nodes_bounds(const std::vector<LaidOutNode>& nodes) {
  // Without nodes the inverted infinities below would remain, so a plain 100 by 100 area is given
  // instead.
  if (nodes.empty()) return SvgBounds{0.0, 0.0, 100.0, 100.0};
  SvgBounds bounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
  // A node at 10,20 without a size counts as 200 by 70 and stretches the bounds to 210,90.
  for (const LaidOutNode& node : nodes) widen_by_node(bounds, node, 200.0, 70.0);
  return bounds;
}

FirstLaidOutNodes first_laid_out_nodes(const std::vector<LaidOutNode>& nodes) {
  FirstLaidOutNodes first;
  first.reserve(nodes.size());
  // emplace does nothing for an id already present, so the first of several nodes with one id is
  // kept. The map points into the vector, which must stay alive and unchanged while the map is
  // used.
  for (const LaidOutNode& node : nodes) first.emplace(node.id, &node);
  return first;
}

// Unites the boxes of the members that were laid out; ids not in the map are passed over.
std::optional<SvgBounds> package_group_bounds(const PackageContainerGroup& group, const FirstLaidOutNodes& nodes,
                                              double fallback_width, double fallback_height) {
  SvgBounds bounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
  bool found_member = false;
  for (const std::string& id : group.member_ids) {
    const auto found = nodes.find(id);
    if (found == nodes.end()) continue;
    found_member = true;
    widen_by_node(bounds, *found->second, fallback_width, fallback_height);
  }
  // With no member found the bounds are still inverted infinities, which must not reach the
  // drawing.
  if (!found_member) return std::nullopt;
  return bounds;
}

}  // namespace velmar::diagram
