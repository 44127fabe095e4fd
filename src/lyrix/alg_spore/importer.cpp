/*
 * Turns the direct children of a layout parent into rectangles with centre points, and the moved
 * rectangles back into child positions, a parent size and straight edges. The import fills two
 * structures that must agree: the vertex list and the map from a base centre to vertex index and
 * child. The cost functions find rectangles through that map for the spanning tree step. Between
 * rounds the update renews base centres and map keys together, because a base centre without its
 * key makes the lookup throw.
 */
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/alg_spore/spore_graph.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::spore {

namespace op = option_property;

// Exact bits, not numeric equality: 0.0 and -0.0 are two keys, and a centre recomputed with other
// rounding is not found. Lookups therefore have to pass the stored base centre itself.
PointKey PointKey::of(KVector point) {
  return {std::bit_cast<std::uint64_t>(point.x), std::bit_cast<std::uint64_t>(point.y)};
}

std::size_t PointKeyHash::operator()(const PointKey& key) const {
  // The product comes before the exclusive or. Without it, points with x equal to y would hash the
  // same value 0, and (a, b) would collide with (b, a).
  return std::hash<std::uint64_t>()(key.x * 0x9E3779B97F4A7C15ULL ^ key.y);
}

const CenterEntry& SporeImporter::entry(KVector base_center) const {
  const auto found = centers.find(PointKey::of(base_center));
  if (found == centers.end()) throw InternalError("no entry found for key");
  return found->second;
}

namespace {

double distance_between(KVector a, KVector b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

KVector rect_center(const DlkRectangle& r) { return {r.x + r.width * 0.5, r.y + r.height * 0.5}; }

// The stored spacing, else the default (then stored); a value of another
// type reads as zeros and is left in place.
Spacing spacing_or_zero(PropertyMap& map, const Property<Spacing>& property) {
  if (map.has(property) && !map.get_if_set(property)) return Spacing{};
  return map.get_or_insert(property).value_or(Spacing{});
}

// The box of a node in the content frame of the layout parent: the parent
// itself at the origin, a descendant by the positions of the nodes between.
DlkRectangle box_in_parent(const DlkGraph& graph, NodeId node, NodeId parent) {
  const DlkNode& record = graph.node(node);
  if (node == parent) return {0.0, 0.0, record.width, record.height};
  double x = record.x;
  double y = record.y;
  // Positions are relative to the direct parent, so a node at (3, 4) inside a child at (10, 20)
  // gives (13, 24). The walk ends below `parent`, whose own position is not added.
  for (std::optional<NodeId> up = record.parent; up && *up != parent; up = graph.node(*up).parent) {
    const DlkNode& ancestor = graph.node(*up);
    // The top was reached without meeting `parent`, so the node lies outside it; its own
    // coordinates are returned and the sums are dropped.
    if (!ancestor.parent) return {record.x, record.y, record.width, record.height};
    x += ancestor.x;
    y += ancestor.y;
  }
  return {x, y, record.width, record.height};
}

// Towards `other` to the border of the box around `center` with half sizes
// `half` (the whole way when `other` lies inside).
KVector clip_to_box(KVector center, KVector half, KVector other) {
  const KVector delta{other.x - center.x, other.y - center.y};
  // The comparison also guards the division: a zero delta gives factor 1. With half sizes (10, 5)
  // and a delta of (40, 10) the factors are 0.25 and 0.5; the smaller one meets the nearer border,
  // at an offset of (10, 2.5).
  const double fx = half.x < std::abs(delta.x) ? half.x / std::abs(delta.x) : 1.0;
  const double fy = half.y < std::abs(delta.y) ? half.y / std::abs(delta.y) : 1.0;
  const double f = order::min_keep(fx, fy);
  return {center.x + delta.x * f, center.y + delta.y * f};
}

}  // namespace

SporeImport import_spore_graph(DlkGraph& graph, NodeId parent) {
  // Has to run before the boxes are read below, since it settles the children's sizes.
  run_node_micro_layout(graph, parent);

  SporeImport result;
  SporeImporter& importer = result.importer;
  SporeGraph& model = result.graph;
  importer.parent = parent;
  {
    const PropertyMap& options = graph.node(parent).properties;
    importer.node_spacing = options.get_f64_opt(op::spacing_node_node_spore).value_or(8.0);
    importer.cost_function = options.get(op::processing_order_spanning_tree_cost_function);
    model.tree_construction = options.get(op::processing_order_tree_construction);
    (void)options.get(op::compaction_compaction_strategy);
    model.orthogonal_compaction = options.get(op::compaction_orthogonal);
  }
  const std::vector<NodeId> children = graph.node(parent).children;
  // Without children the model has no vertices and no root, though the options are already filled
  // in. Both layouts test for vertices before they build a tree.
  if (children.empty()) return result;

  const double spacing = importer.node_spacing;
  std::optional<Lcg48Random> nudges;
  model.vertices.reserve(children.size());
  for (const NodeId child : children) {
    const Spacing margins = spacing_or_zero(graph.node(child).properties, op::margins);
    const DlkNode& record = graph.node(child);
    KVector center{record.x + record.width * 0.5, record.y + record.height * 0.5};
    // The centre identifies a child, so two children must not share one. A taken centre moves by
    // at most 0.0005 per axis and is tested again until it is free.
    while (importer.centers.contains(PointKey::of(center))) {
      // Created at the first collision and shared by the children after it, so the moves depend on
      // the order of the children.
      if (!nudges) nudges.emplace(1);
      const double r1 = nudges->next_double();
      const double r2 = nudges->next_double();
      center.x += (r1 - 0.5) * 0.001;
      center.y += (r2 - 0.5) * 0.001;
    }
    const KVector half{record.width * 0.5, record.height * 0.5};
    SporeNode node;
    // With x 10, width 30, spacing 8 and no margins the rectangle starts at 6 and is 38 wide. Two
    // such rectangles that touch leave their boxes the full spacing of 8 apart.
    node.rect = {center.x - half.x - spacing * 0.5 - margins.left, center.y - half.y - spacing * 0.5 - margins.top,
                 record.width + spacing + margins.left + margins.right,
                 record.height + spacing + margins.top + margins.bottom};
    node.base_center = center;
    // Both start equal; the growth step later moves `center` and reads its difference from
    // `base_center` as the displacement.
    node.center = center;
    importer.centers.emplace(PointKey::of(center), CenterEntry{model.vertices.size(), child});
    model.vertices.push_back(node);
  }

  const PropertyMap& options = graph.node(parent).properties;
  switch (options.get(op::processing_order_root_selection)) {
    case RootSelection::CENTER_NODE: {
      const DlkNode& record = graph.node(parent);
      const KVector reference{record.x + record.width * 0.5, record.y + record.height * 0.5};
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < model.vertices.size(); ++i) {
        const double distance = distance_between(model.vertices[i].base_center, reference);
        // Strictly less, so the first of equally near children stays the root. If no distance
        // passes, the root stays unset and readers fall back to vertex 0.
        if (distance < best) {
          best = distance;
          model.preferred_root = i;
        }
      }
      break;
    }
    case RootSelection::FIXED: {
      const std::optional<std::string> wanted = options.get_string_if_set(op::processing_order_preferred_root);
      if (!wanted) {
        model.preferred_root = 0;
        break;
      }
      for (std::size_t i = 0; i < model.vertices.size(); ++i) {
        const NodeId child = importer.entry(model.vertices[i].base_center).child;
        const std::optional<std::string>& identifier = graph.node(child).identifier;
        // The search runs to the end, so the last child with a matching identifier wins. Without a
        // match the root stays unset, which later reads as vertex 0.
        if (identifier && *identifier == *wanted) model.preferred_root = i;
      }
      break;
    }
  }
  return result;
}

// Scales the centre distance by the share of it that lies in the gap. For two 10 by 10 boxes at x
// 0 and x 30 with equal y, the centres are 30 apart and the gap is 20: sx is 1/3, sy is 1, and the
// result is 30 * 2/3 = 20. Boxes that overlap on both axes give 0.
double underlap_distance(const DlkRectangle& a, const DlkRectangle& b) {
  const KVector ca = rect_center(a);
  const KVector cb = rect_center(b);
  const double dx = ca.x - cb.x;
  const double dy = ca.y - cb.y;
  const double ox = order::min_keep(std::abs(a.x - (b.x + b.width)), std::abs(a.x + a.width - b.x));
  const double oy = order::min_keep(std::abs(a.y - (b.y + b.height)), std::abs(a.y + a.height - b.y));
  const double sx = std::abs(dx) > a.width / 2.0 + b.width / 2.0 ? 1.0 - ox / std::abs(dx) : 1.0;
  const double sy = std::abs(dy) > a.height / 2.0 + b.height / 2.0 ? 1.0 - oy / std::abs(dy) : 1.0;
  return std::sqrt(dx * dx + dy * dy) * (1.0 - order::min_keep(sx, sy));
}

// The factor by which the centre offset must grow until the boxes just touch. For 10 by 10 boxes
// at x 0 and x 6 with equal y, the overlap is 4 and the offset 6, so the factor is 4/6 + 1, and 6
// times that is 10, the sum of the half widths.
double overlap_scale(const DlkRectangle& a, const DlkRectangle& b) {
  const KVector ca = rect_center(a);
  const KVector cb = rect_center(b);
  const double dx = ca.x - cb.x;
  const double dy = ca.y - cb.y;
  if (std::abs(dx) > a.width / 2.0 + b.width / 2.0 || std::abs(dy) > a.height / 2.0 + b.height / 2.0) return 1.0;
  const double ox = order::min_keep(std::abs(a.x - (b.x + b.width)), std::abs(a.x + a.width - b.x));
  const double oy = order::min_keep(std::abs(a.y - (b.y + b.height)), std::abs(a.y + a.height - b.y));
  if (dx != 0.0) {
    double t = ox / std::abs(dx);
    // Separation on one axis is enough, hence the smaller ratio. An axis with equal centres is
    // left out, as scaling a zero offset cannot part the boxes along it.
    if (dy != 0.0) t = order::min_keep(ox / std::abs(dx), oy / std::abs(dy));
    return t + 1.0;
  }
  if (dy != 0.0) return oy / std::abs(dy) + 1.0;
  return 0.0;
}

double signed_rect_distance(const DlkRectangle& a, const DlkRectangle& b) {
  // A gap is negative where the projections overlap; its size is then the depth of the overlap.
  const double gx = order::max_keep(a.x - (b.x + b.width), b.x - (a.x + a.width));
  const double gy = order::max_keep(a.y - (b.y + b.height), b.y - (a.y + a.height));
  const bool x_overlaps = gx < 0.0 && std::abs(gx) > 1e-5;
  const bool y_overlaps = gy < 0.0 && std::abs(gy) > 1e-5;
  // Just one axis overlaps, so the distance is the gap on the other one, the larger value: gaps of
  // 20 and -10 give 20. Boxes apart by 3 and 4 on the two axes go on to the diagonal, 5.
  if (x_overlaps != y_overlaps) return order::max_keep(gy, gx);
  const double length = std::sqrt(gx * gx + gy * gy);
  return gx > 1e-5 ? length : -length;
}

double spanning_tree_cost(const SporeImporter& importer, const SporeGraph& model, const PointPair& pair) {
  const KVector u = pair.a;
  const KVector v = pair.b;
  const DlkRectangle& a = model.vertices.at(importer.entry(u).index).rect;
  const DlkRectangle& b = model.vertices.at(importer.entry(v).index).rect;
  switch (importer.cost_function) {
    case SpanningTreeCostFunction::CENTER_DISTANCE:
      return distance_between(u, v);
    case SpanningTreeCostFunction::CIRCLE_UNDERLAP:
      // The gap between circles around the two base centres through the rectangles' corners. For
      // 10 by 10 rectangles 30 apart this is 30 - 7.07 - 7.07, about 15.86; it turns negative when
      // the circles overlap.
      return distance_between(u, v) - distance_between(u, {a.x, a.y}) - distance_between(v, {b.x, b.y});
    case SpanningTreeCostFunction::RECTANGLE_UNDERLAP:
      return underlap_distance(a, b);
    case SpanningTreeCostFunction::INVERTED_OVERLAP: {
      const double d = signed_rect_distance(a, b);
      if (d >= 0.0) return d;
      // Minus the distance the boxes must part along their centre line. Centres 6 apart with
      // factor 1.67 cost about -4, so a minimum spanning tree prefers the deeper overlaps.
      return -(overlap_scale(a, b) - 1.0) * distance_between(rect_center(a), rect_center(b));
    }
    case SpanningTreeCostFunction::MINIMUM_ROOT_DISTANCE: {
      // Without a root the distance is measured from the first node.
      const KVector c = model.vertices.at(model.preferred_root.value_or(0)).center;
      return order::min_keep(distance_between(u, c), distance_between(v, c));
    }
  }
  return 0.0;
}

void update_spore_graph(SporeImporter& importer, SporeGraph& model) {
  model.t_edges.reset();
  model.tree.reset();
  // Built apart from the old map, because a new centre may equal the old centre of a node not yet
  // visited and would overwrite its entry.
  CenterMap renewed;
  renewed.reserve(model.vertices.size());
  for (SporeNode& node : model.vertices) {
    // Looked up under the old centre, so this has to precede the assignment below.
    const CenterEntry entry = importer.entry(node.base_center);
    node.base_center = rect_center(node.rect);
    renewed.insert_or_assign(PointKey::of(node.base_center), entry);
  }
  importer.centers = std::move(renewed);
}

void apply_spore_positions(const SporeImporter& importer, DlkGraph& graph, const SporeGraph& model) {
  if (model.vertices.empty()) return;
  const NodeId parent = importer.parent;
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const SporeNode& node : model.vertices) {
    DlkNode& child = graph.node(importer.entry(node.base_center).child);
    // This is the corner of the grown rectangle. With zero margins it lies half the node spacing
    // left of and above the box, the same offset for each child, which the translation below
    // cancels.
    child.x = node.rect.x;
    child.y = node.rect.y;
    min_x = order::min_keep(min_x, child.x);
    min_y = order::min_keep(min_y, child.y);
    // The child's own size counts here, without spacing or margins.
    max_x = order::max_keep(max_x, child.x + child.width);
    max_y = order::max_keep(max_y, child.y + child.height);
  }
  const Spacing padding = spacing_or_zero(graph.node(parent).properties, op::padding_spore);
  resize_node(graph, parent, max_x - min_x + padding.left + padding.right, max_y - min_y + padding.top + padding.bottom,
              true, true);
  const std::vector<EdgeId> edges = graph.node(parent).contained_edges;
  for (const EdgeId edge : edges) (void)graph.edge(edge).properties.get_or_insert(op::junction_points);
  // With a smallest x of 6 and a left padding of 12 the content moves by 6. This precedes the
  // routing, which reads the boxes at their shifted positions.
  translate_contents(graph, parent, padding.left - min_x, padding.top - min_y);

  for (const EdgeId edge : edges) {
    const DlkEdge& record = graph.edge(edge);
    if (record.sources.empty() || record.targets.empty()) continue;
    // The first source and the first target alone decide the line of an edge with several ends.
    const DlkRectangle source = box_in_parent(graph, graph.end_node(record.sources.front()), parent);
    const DlkRectangle target = box_in_parent(graph, graph.end_node(record.targets.front()), parent);
    EdgeSectionId section = 0;
    if (record.sections.empty()) {
      section = graph.create_edge_section(edge);
    } else {
      section = record.sections.front();
      DlkEdge& changed = graph.edge(edge);
      if (changed.sections.size() > 1) {
        // The section stands alone now: links to the dropped ones go too.
        changed.sections = EdgeSectionList{section};
        graph.section(section).incoming_sections.clear();
        graph.section(section).outgoing_sections.clear();
      }
      graph.section(section).bend_points.clear();
    }
    const KVector cs = rect_center(source);
    const KVector ct = rect_center(target);
    const KVector start = clip_to_box(cs, {source.width / 2.0, source.height / 2.0}, ct);
    // Aimed at `start`, which lies on the line between the centres, so both ends stay on it. If
    // the target's centre lies inside the source's box, `start` is that centre and `end` falls on
    // it too.
    const KVector end = clip_to_box(ct, {target.width / 2.0, target.height / 2.0}, start);
    graph.section(section).start_point = start;
    graph.section(section).end_point = end;
  }
}

}  // namespace velmar::lyrix::spore
