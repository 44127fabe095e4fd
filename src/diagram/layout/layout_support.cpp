/*
 * Collects the helpers that stand around the layout engine: they run it, turn its result into edge
 * geometry, and size or filter nodes. Compound graphs go through a wrapper that picks between one
 * run over the hierarchy and a level by level run, and both end in the same counted engine call.
 * The run counter and the injected failure are kept per thread, so they carry over from one layout
 * to the next on that thread. The remaining functions depend only on their arguments.
 */
#include "velmar/diagram/layout/layout_operations.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/node_metrics.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

// The largest scale, capped at 1, at which the drawing fits either a 624 by 813 or a 926 by 510
// area. For 1248 by 813 the first gives 0.5 and the second about 0.627, so the score is about
// 0.627.
double page_fit_score(double width, double height) {
  // Raising each side to at least 1 keeps the divisions finite for empty drawings; fmax also turns
  // a NaN side into 1.
  const double w = std::fmax(width, 1.0);
  const double h = std::fmax(height, 1.0);
  const double portrait = std::fmin(624.0 / w, 813.0 / h);
  const double landscape = std::fmin(926.0 / w, 510.0 / h);
  return std::fmin(1.0, std::fmax(portrait, landscape));
}

std::string option_number_text(double value) {
  if (!std::isfinite(value)) return "0";
  // Fixed notation writes no exponent, so the largest doubles need over 300 digits and the
  // smallest over 320 characters; a shorter buffer could cut them off.
  std::array<char, 400> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), written.ptr);
}

namespace {

thread_local std::uint64_t engine_runs = 0;
thread_local std::optional<std::pair<std::uint64_t, std::string>> engine_fault;

}  // namespace

LayoutResult<diagram_layout::LaidOutGraph> run_layout_engine(const diagram_layout::LayoutGraph& graph) {
  ++engine_runs;
  // The run is counted before this check, so a run made to fail still adds to the counter.
  if (engine_fault && engine_runs > engine_fault->first) return LayoutError::layout_failed(engine_fault->second);
  return diagram_layout::layout_graph(graph);
}

// Stores an absolute run number, not a countdown. With 5 runs done and 2 allowed, the threshold is
// 7: run 7 still reaches the engine, while run 8 and later ones on this thread fail with the text
// until a call with nullopt clears it.
void fail_layout_engine_runs_for_tests(std::optional<std::uint64_t> runs_that_succeed, std::string text) {
  if (!runs_that_succeed) {
    engine_fault.reset();
    return;
  }
  engine_fault.emplace(engine_runs + *runs_that_succeed, std::move(text));
}

std::uint64_t layout_engine_runs_on_this_thread() { return engine_runs; }

namespace {

// Whether a child of the root has children of its own.
bool has_compound_children(const diagram_layout::LayoutGraph& graph) {
  for (const auto child : graph.children(diagram_layout::LayoutGraph::kRoot)) {
    if (!graph.children(child).empty()) return true;
  }
  return false;
}

bool has_root_edges(const diagram_layout::LayoutGraph& graph) { return graph.edge_count() > 0; }

// The graph with the one-run handling of nested graphs dropped.
diagram_layout::LayoutGraph level_by_level(diagram_layout::LayoutGraph graph) {
  // The graph came in by value, so the caller's graph keeps the option.
  graph.options(diagram_layout::LayoutGraph::kRoot).remove("dur.hierarchyHandling");
  return graph;
}

}  // namespace

LayoutResult<diagram_layout::LaidOutGraph> layout_compound_graph(const diagram_layout::LayoutGraph& graph) {
  // Only the presence of the option counts here, not its value.
  const bool one_run = graph.options(diagram_layout::LayoutGraph::kRoot).find("dur.hierarchyHandling") != nullptr;
  if (one_run && !has_compound_children(graph)) {
    // Nothing nests: the one-run handling of nested graphs changes nothing,
    // and an engine without it would refuse the graph for it.
    return run_layout_engine(level_by_level(graph));
  }
  if (one_run && !has_root_edges(graph)) {
    // No edge crosses a level, so one run over the whole hierarchy places
    // nothing the levels would not, while it keeps the top level's
    // unconnected nodes in one row (a hierarchical run does not separate
    // connected components): level by level they are packed.
    return run_layout_engine(level_by_level(graph));
  }
  auto laid_out = run_layout_engine(graph);
  // Only a LayoutFailed error is worth a second run, and only if there is an option to drop; other
  // errors go straight back to the caller.
  if (laid_out || laid_out.error().kind != LayoutError::Kind::LayoutFailed || !one_run) return laid_out;
  // An engine without the one-run layout of nested graphs lays the
  // compound nodes out level by level.
  auto retried = run_layout_engine(level_by_level(graph));
  // When both runs fail, the first error is reported, since it concerns the graph as it was asked
  // for.
  if (!retried) return laid_out;
  return retried;
}

// Needs at least one point, as front and back are read unchecked. A single point becomes both
// start and end.
EdgeSection section_from_points(const std::vector<Point>& points) {
  EdgeSection section;
  section.start_point = points.front();
  // The size check also keeps the range valid: with one point, begin + 1 would lie past end - 1.
  if (points.size() > 2) section.bend_points.assign(points.begin() + 1, points.end() - 1);
  section.end_point = points.back();
  return section;
}

namespace {

// A NaN in either coordinate marks the point as not set.
bool has_value(const diagram_layout::LaidOutGraph::Point& point) { return !std::isnan(point.x) && !std::isnan(point.y); }

}  // namespace

// All or nothing: one unset point in any section discards every section. An edge without sections
// yields an empty vector, which is not the same as nullopt.
std::optional<std::vector<EdgeSection>> laid_out_sections(const diagram_layout::LaidOutGraph::Edge& edge) {
  std::vector<EdgeSection> sections;
  sections.reserve(edge.sections.size());
  for (const diagram_layout::LaidOutGraph::Section& laid : edge.sections) {
    if (!has_value(laid.start) || !has_value(laid.end)) return std::nullopt;
    EdgeSection& section = sections.emplace_back();
    section.start_point = Point{laid.start.x, laid.start.y};
    section.bend_points.reserve(laid.bends.size());
    for (const diagram_layout::LaidOutGraph::Point& bend : laid.bends) {
      if (!has_value(bend)) return std::nullopt;
      section.bend_points.push_back(Point{bend.x, bend.y});
    }
    section.end_point = Point{laid.end.x, laid.end.y};
  }
  return sections;
}

// Copies sections and label boxes only if every coordinate is set. One NaN, even in a label, drops
// the whole layout for the placeholder built at the end.
EdgeLayout laid_out_edge_layout(const diagram_layout::LaidOutGraph::Edge& edge) {
  EdgeLayout layout;
  std::optional<std::vector<EdgeSection>> sections = laid_out_sections(edge);
  bool read = sections.has_value();
  if (read) layout.sections = std::move(*sections);
  layout.labels.reserve(edge.labels.size());
  for (const diagram_layout::LaidOutGraph::EdgeLabel& label : edge.labels) {
    const diagram_layout::LaidOutGraph::Box& box = label.box;
    if (std::isnan(box.x) || std::isnan(box.y) || std::isnan(box.width) || std::isnan(box.height)) read = false;
    if (!read) break;
    layout.labels.push_back(EdgeLabelBox{box.x, box.y, box.width, box.height});
  }
  if (read) return layout;
  EdgeLayout unread;
  const double none = std::numeric_limits<double>::quiet_NaN();
  // A single section with NaN ends keeps an unreadable edge distinct from one that merely has no
  // sections. Code that uses the points has to test for NaN first.
  unread.sections.push_back(EdgeSection{Point{none, none}, {}, Point{none, none}});
  return unread;
}

GeneralNodeMeasure measure_general_node(std::string_view label, std::string_view kind,
                                        const AttributeMap& attributes) {
  GeneralNodeMeasure measure;
  measure.compartments = build_node_compartments(label, kind, attributes);
  const NodeDisclosure disclosure = read_node_disclosure(attributes);
  // The width has to be settled first, because the height is measured for that width.
  measure.width = measure_node_width(measure.compartments, disclosure);
  measure.height = measure_node_height(measure.compartments, measure.width, disclosure);
  return measure;
}

bool is_drawable_node_kind(std::string_view kind) {
  const std::string_view trimmed = [&] {
    std::size_t begin = 0;
    std::size_t end = kind.size();
    while (begin < end && (kind[begin] == ' ' || kind[begin] == '\t' || kind[begin] == '\n' || kind[begin] == '\r')) {
      ++begin;
    }
    while (end > begin && (kind[end - 1] == ' ' || kind[end - 1] == '\t' || kind[end - 1] == '\n' ||
                           kind[end - 1] == '\r')) {
      --end;
    }
    return kind.substr(begin, end - begin);
  }();
  // The connection check sees the kind trimmed but in its original case; only the comparisons
  // below ignore ASCII case.
  if (trimmed.empty() || is_connection_usage_kind(trimmed)) return false;
  std::string lower(trimmed);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "import" || lower == "comment" || lower == "diagnostic" || lower == "documentation") return false;
  // Matches anywhere in the kind, so "ParseDiagnostic" is rejected too.
  return lower.find("diagnostic") == std::string::npos;
}

// Joins the midpoints of the two facing sides with a straight line, without looking for obstacles.
// For 100 by 50 boxes at (0, 0) and (300, 100) it runs from (100, 25) to (300, 125).
std::vector<Point> route_direct(const LaidOutRect& s, const LaidOutRect& t) {
  const double sx = s.x + s.width / 2.0;
  const double sy = s.y + s.height / 2.0;
  const double tx = t.x + t.width / 2.0;
  const double ty = t.y + t.height / 2.0;
  Point target;
  // Compares the centre offsets relative to the box's proportions, multiplied out so that a zero
  // width or height causes no division by zero. In the example 300 * 50 exceeds 100 * 100, so a
  // left or right side is taken; ties go that way too.
  if (std::abs(sx - tx) * t.height >= std::abs(sy - ty) * t.width) {
    target = {sx >= tx ? t.x + t.width : t.x, ty};
  } else {
    target = {tx, sy >= ty ? t.y + t.height : t.y};
  }
  Point source;
  // The same test with the source's own size, so the two ends may leave by different kinds of
  // side. With coinciding centres both ends take the right side.
  if (std::abs(tx - sx) * s.height >= std::abs(ty - sy) * s.width) {
    source = {tx >= sx ? s.x + s.width : s.x, sy};
  } else {
    source = {sx, ty >= sy ? s.y + s.height : s.y};
  }
  return {source, target};
}

}  // namespace velmar::diagram
