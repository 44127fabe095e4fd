// The head and tail label processors: END_LABEL_PREPROCESSOR gathers each
// port's end labels into a cell beside the port and widens the node's
// margins for them, END_LABEL_SORTER orders a cell's labels by the edges
// they belong to, END_LABEL_POSTPROCESSOR places the labels in their cells.

#include <algorithm>
#include <cmath>

#include "processors/label_spacing.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/strip_overlaps.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace end_label_preprocessor {

// Returns the largest thickness among all edges at the port, whether or not they carry labels, or
// -1 when the port has no edges. For an edge that starts at this port the tail labels are taken,
// otherwise the head labels, so each end of an edge picks up only its own.
double gather_port_labels(LGraph& graph, LPortId port, std::vector<LLabelId>& labels) {
  double thickest = -1.0;
  for (const LEdgeId edge : graph.port_connected_edges(port)) {
    const double thickness = graph.edge(edge).properties.get(op::edge_thickness);
    const EdgeLabelPlacement wanted =
        graph.edge(edge).source == port ? EdgeLabelPlacement::TAIL : EdgeLabelPlacement::HEAD;
    if (thickness > thickest) thickest = thickness;
    for (const LLabelId label : graph.edge(edge).labels) {
      PropertyMap& map = graph.label(label).properties;
      if (map.get(op::edge_labels_placement) != wanted) continue;
      // An owner that is already set is kept. The sorter later groups a cell's labels by this
      // property and throws if it is unset, so every gathered label must leave here with one.
      if (!map.has(ip::end_label_edge)) map.set(ip::end_label_edge, edge);
      labels.push_back(label);
    }
  }
  return thickest;
}

// An absent result means that no edge was seen, while an empty list means that edges exist but
// none has an end label here. The caller skips the port in both cases. The thickness is stored on
// the port only when there are labels, which is also the only case in which place_cell reads it.
std::optional<std::vector<LLabelId>> gather_labels(LGraph& graph, LPortId port) {
  std::vector<LLabelId> labels;
  double thickest = gather_port_labels(graph, port, labels);
  if (const auto dummy = graph.port(port).properties.get_if_set(ip::port_dummy)) {
    for (const LPortId other : std::vector<LPortId>(graph.node(*dummy).ports)) {
      const std::optional<Origin>& origin = graph.port(other).origin;
      // Only the dummy's ports that originate from this very port contribute; labels at its other
      // ports belong elsewhere.
      if (!origin || *origin != Origin(port)) continue;
      const double more = gather_port_labels(graph, other, labels);
      if (more > thickest) thickest = more;
    }
  }
  if (!labels.empty()) graph.port(port).properties.set(ip::max_edge_thickness, thickest);
  if (thickest == -1.0) return std::nullopt;
  return labels;
}

// Separates the cells on one side of the node. The strip starts at the border place_cell used for
// that side: with a top margin of 10 and an offset of 2, north cells end at y = -12 and the strip
// starts there too. Entry k of the cells must belong to the node's port k.
void remove_label_overlaps(LGraph& graph, LNodeId node, std::vector<std::optional<LabelCell>>& cells, PortSide side,
                           double gap, double offset) {
  const LNode& n = graph.node(node);
  StripDirection direction = StripDirection::UP;
  double start = 0.0;
  switch (side) {
    case PortSide::NORTH: direction = StripDirection::UP; start = -n.margin.top - offset; break;
    case PortSide::EAST: direction = StripDirection::RIGHT; start = n.size.x + n.margin.right + offset; break;
    case PortSide::SOUTH: direction = StripDirection::DOWN; start = n.size.y + n.margin.bottom + offset; break;
    case PortSide::WEST: direction = StripDirection::LEFT; start = -n.margin.left - offset; break;
    case PortSide::UNDEFINED: return;
  }
  StripOverlapRemover remover(gap, start, direction);
  std::vector<std::size_t> taken;
  for (std::size_t k = 0; k < n.ports.size(); ++k) {
    if (graph.port(n.ports[k]).side != side || !cells[k]) continue;
    remover.add_rectangle(cells[k]->rect);
    taken.push_back(k);
  }
  if (taken.empty()) return;
  remover.remove_strip_overlaps();
  // The remover numbers its rectangles in the order they were added, so taken maps each result
  // back to its port's index.
  for (std::size_t i = 0; i < taken.size(); ++i) cells[taken[i]]->rect = remover.rectangle(i);
}

namespace {

// Sets the cell's position relative to the node's top left corner; the node's own position is
// added only in postprocessing. The cell must hold at least one label, because the first one's
// side decides for the whole cell. On the north side with an anchor at x = 20, thickness 1,
// spacing 2 and width 30, a cell above its edge spans x from -13 to 17, and otherwise it starts at
// 23.
void place_cell(const LGraph& graph, LNodeId node, LPortId port, LabelCell& cell, double spacing) {
  const LNode& n = graph.node(node);
  const LPort& p = graph.port(port);
  const double ax = p.position.x + p.anchor.x;
  const double ay = p.position.y + p.anchor.y;
  const double t = p.properties.get(ip::max_edge_thickness);
  const double w = cell.rect.width;
  const double h = cell.rect.height;
  const bool above = graph.label(cell.labels.front()).properties.get(ip::label_side) == LabelSide::ABOVE;
  using HA = HorizontalLabelAlignment;
  using VA = VerticalLabelAlignment;
  switch (p.side) {
    case PortSide::NORTH:
      cell.rect.x = above ? ax - t - spacing - w : ax + t + spacing;
      cell.rect.y = -n.margin.top - spacing - h;
      cell.horizontal_alignment = above ? HA::Right : HA::Left;
      cell.vertical_alignment = VA::Bottom;
      break;
    case PortSide::EAST:
      cell.rect.x = n.size.x + n.margin.right + spacing;
      cell.rect.y = above ? ay - t - spacing - h : ay + t + spacing;
      cell.horizontal_alignment = HA::Left;
      cell.vertical_alignment = above ? VA::Bottom : VA::Top;
      break;
    case PortSide::SOUTH:
      cell.rect.x = above ? ax - t - spacing - w : ax + t + spacing;
      cell.rect.y = n.size.y + n.margin.bottom + spacing;
      cell.horizontal_alignment = above ? HA::Right : HA::Left;
      cell.vertical_alignment = VA::Top;
      break;
    case PortSide::WEST:
      cell.rect.x = -n.margin.left - spacing - w;
      cell.rect.y = above ? ay - t - spacing - h : ay + t + spacing;
      cell.horizontal_alignment = HA::Right;
      cell.vertical_alignment = above ? VA::Bottom : VA::Top;
      break;
    // Without a side there is nothing to place against, so the rectangle stays at the origin where
    // process put it.
    case PortSide::UNDEFINED:
      cell.horizontal_alignment = HA::Center;
      cell.vertical_alignment = VA::Center;
      break;
  }
}

// The explicit NaN test matters: a NaN candidate fails the >= comparison and would otherwise be
// returned as the new bound, spoiling the node's margin.
double keep_min(double current, double candidate) { return std::isnan(candidate) || candidate >= current ? current : candidate; }
double keep_max(double current, double candidate) { return std::isnan(candidate) || candidate <= current ? current : candidate; }

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const PropertyMap& options = graph.graph(id).properties;
  const LabelSpacing label_options = label_spacing(options);
  const double spacing = label_options.edge_label;
  const double gap = label_options.label_label;
  const bool vertical = label_options.vertical;
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      const std::vector<LPortId> ports = graph.node(node).ports;
      // One slot per port, left empty for ports without labels, so that the same index addresses a
      // port and its cell in all the loops below.
      std::vector<std::optional<LabelCell>> cells(ports.size());
      bool any = false;
      for (std::size_t k = 0; k < ports.size(); ++k) {
        graph.port(ports[k]).id = static_cast<std::int32_t>(k);
        std::optional<std::vector<LLabelId>> labels = gather_labels(graph, ports[k]);
        if (!labels || labels->empty()) continue;
        LabelCell cell;
        cell.horizontal_layout_mode = !vertical;
        cell.horizontal_alignment = HorizontalLabelAlignment::Center;
        cell.vertical_alignment = VerticalLabelAlignment::Center;
        cell.gap = gap;
        double w = 0.0;
        double h = 0.0;
        for (std::size_t i = 0; i < labels->size(); ++i) {
          const KVector size = graph.label((*labels)[i]).size;
          // Labels stack downwards in horizontal mode and run side by side otherwise, with a gap
          // before each label but the first. Sizes 30x10 and 20x12 with gap 2 give a cell of 30x24
          // in horizontal mode and 52x12 in vertical mode.
          if (cell.horizontal_layout_mode) {
            w = std::max(w, size.x);
            h += size.y + (i > 0 ? gap : 0.0);
          } else {
            w += size.x + (i > 0 ? gap : 0.0);
            h = std::max(h, size.y);
          }
        }
        cell.labels = std::move(*labels);
        cell.min_content_area_size = {w, h};
        cell.rect = {0.0, 0.0, w, h};
        cells[k] = std::move(cell);
        any = true;
      }
      // A node without cells keeps its margins and gets no end_labels property, which is how the
      // two later processors know to pass over it.
      if (!any) continue;
      for (std::size_t k = 0; k < ports.size(); ++k) {
        if (cells[k]) place_cell(graph, node, ports[k], *cells[k], spacing);
      }
      // Only these two sides are spread out; cells on the other two stay where place_cell put
      // them. Every cell must have been placed before this, since the remover works from the
      // current rectangles.
      for (const PortSide side : vertical ? std::array{PortSide::EAST, PortSide::WEST}
                                          : std::array{PortSide::NORTH, PortSide::SOUTH}) {
        remove_label_overlaps(graph, node, cells, side, 2.0 * gap, spacing);
      }
      EndLabelCells stored;
      LNode& n = graph.node(node);
      // The bounds begin as the node's box with its present margins and are only ever pushed
      // outwards. With width 40 and side margins of 5 they run from -5 to 45; a cell at x = 47 of
      // width 30 moves the right bound to 77, making the right margin 37.
      double left = -n.margin.left;
      double top = -n.margin.top;
      double right = left + (n.margin.left + n.size.x + n.margin.right);
      double bottom = top + (n.margin.top + n.size.y + n.margin.bottom);
      for (std::size_t k = 0; k < ports.size(); ++k) {
        if (!cells[k]) continue;
        const DlkRectangle& r = cells[k]->rect;
        left = keep_min(left, r.x);
        top = keep_min(top, r.y);
        right = keep_max(right, r.x + r.width);
        bottom = keep_max(bottom, r.y + r.height);
        stored.cells.emplace_back(ports[k], std::move(*cells[k]));
      }
      // The margins are written back only now because both placement steps above measure from the
      // old ones; changing them earlier would shift the cells still to be placed.
      n.margin.left = -left;
      n.margin.top = -top;
      n.margin.right = right - n.size.x;
      n.margin.bottom = bottom - n.size.y;
      n.properties.set(ip::end_labels, std::move(stored));
    }
  }
}

}  // namespace end_label_preprocessor

namespace end_label_sorter {

namespace {

// The labels of one edge within a cell, in the order they were gathered. Sorting moves whole
// groups, so an edge's labels stay together and keep that order.
struct LabelGroup {
  LEdgeId edge;
  std::vector<LLabelId> labels;
};

bool has_placement(const LGraph& graph, LEdgeId edge, EdgeLabelPlacement placement) {
  const std::vector<LLabelId>& labels = graph.edge(edge).labels;
  return std::any_of(labels.begin(), labels.end(), [&](LLabelId label) {
    return graph.label(label).properties.get(op::edge_labels_placement) == placement;
  });
}

// Nodes and ports share one counter, so comparing ids compares positions in layer order. A first
// node with two ports gets 0 and its ports 1 and 2, and the next node gets 3. Earlier ids are
// overwritten.
void number_graph(LGraph& graph, LGraphId id) {
  std::int32_t counter = 0;
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      graph.node(node).id = counter++;
      for (const LPortId port : graph.node(node).ports) graph.port(port).id = counter++;
    }
  }
}

}  // namespace

// Orders edges by source port, then by target node, then by target port, and relies on the ids
// from number_graph. Targets are checked only once the sources tie, so a missing target goes
// unnoticed when the source ports differ.
int compare_edges(const LGraph& graph, LEdgeId a, LEdgeId b) {
  const auto sign = [](std::int32_t x, std::int32_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  const LEdge& ea = graph.edge(a);
  const LEdge& eb = graph.edge(b);
  if (!ea.source || !eb.source) throw InternalError("edge without source port");
  const int by_source = sign(graph.port(*ea.source).id, graph.port(*eb.source).id);
  if (by_source != 0) return by_source;
  if (!ea.target || !eb.target) throw InternalError("edge without target port");
  const LPort& ta = graph.port(*ea.target);
  const LPort& tb = graph.port(*eb.target);
  if (!ta.node || !tb.node) throw InternalError("port without node");
  const int by_node = sign(graph.node(*ta.node).id, graph.node(*tb.node).id);
  if (by_node != 0) return by_node;
  // The arguments are swapped on purpose of order: between the same source port and target node,
  // the edge to target port 6 comes before the edge to target port 4.
  return sign(tb.id, ta.id);
}

void process(LGraph& graph, LGraphId id) {
  bool numbered = false;
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      if (graph.node(node).node_type != NodeType::NORMAL) continue;
      if (!graph.node(node).properties.has_property(ip::end_labels.id)) continue;
      std::optional<EndLabelCells> cells = graph.node(node).properties.get_if_set(ip::end_labels);
      if (!cells) throw InternalError("node without END_LABELS in end label sorting");
      bool changed = false;
      for (const LPortId port : graph.node(node).ports) {
        std::size_t labelled = 0;
        for (const LEdgeId edge : graph.port(port).incoming) labelled += has_placement(graph, edge, EdgeLabelPlacement::HEAD) ? 1 : 0;
        for (const LEdgeId edge : graph.port(port).outgoing) labelled += has_placement(graph, edge, EdgeLabelPlacement::TAIL) ? 1 : 0;
        // An edge counts once however many labels it has at this end. Below two such edges the
        // cell keeps the order in which it was gathered.
        if (labelled < 2) continue;
        // Numbering waits for the first port that needs sorting and then happens once for the
        // whole graph; if no port needs it, the existing ids survive.
        if (!numbered) {
          number_graph(graph, id);
          numbered = true;
        }
        const auto found = std::find_if(cells->cells.begin(), cells->cells.end(),
                                        [port](const auto& entry) { return entry.first == port; });
        if (found == cells->cells.end()) throw InternalError("port needing sorting without a label cell");
        std::vector<LabelGroup> groups;
        for (const LLabelId label : found->second.labels) {
          const std::optional<LEdgeId> edge = graph.label(label).properties.get_if_set(ip::end_label_edge);
          if (!edge) throw InternalError("end label without END_LABEL_EDGE");
          const auto group = std::find_if(groups.begin(), groups.end(), [&](const LabelGroup& g) { return g.edge == *edge; });
          if (group == groups.end()) {
            groups.push_back({*edge, {label}});
          } else {
            group->labels.push_back(label);
          }
        }
        if (groups.size() > 1) {
          java_sort(groups, [&](const LabelGroup& a, const LabelGroup& b) { return compare_edges(graph, a.edge, b.edge); });
        }
        // The list is rebuilt from the same labels, so the content size computed for the cell
        // still holds.
        found->second.labels.clear();
        for (const LabelGroup& group : groups) {
          found->second.labels.insert(found->second.labels.end(), group.labels.begin(), group.labels.end());
        }
        changed = true;
      }
      // The loop worked on a local value, so the new order takes effect only when it is stored on
      // the node again.
      if (changed) graph.node(node).properties.set(ip::end_labels, std::move(*cells));
    }
  }
}

}  // namespace end_label_sorter

namespace end_label_postprocessor {

void apply_label_layout(const LabelCell& cell, LGraph& graph) {
  // Top to bottom in horizontal layout mode (each label aligned left to
  // right), else left to right.
  const bool down = cell.horizontal_layout_mode;
  // block lines up the whole run of labels along the stacking direction, while each lines up a
  // single label across it; the cell's two alignments swap these roles with the layout mode.
  const Lineup block = down ? lineup(cell.vertical_alignment) : lineup(cell.horizontal_alignment);
  const Lineup each = down ? lineup(cell.horizontal_alignment) : lineup(cell.vertical_alignment);
  const DlkRectangle& r = cell.rect;
  const double room = down ? r.height : r.width;
  const double content = down ? cell.min_content_area_size.y : cell.min_content_area_size.x;
  double along = down ? r.y : r.x;
  // With room 40 and content 24, End moves the run by 16 and Centre by 8; any other lineup begins
  // at the cell's edge.
  if (block == Lineup::End) along += room - content;
  if (block == Lineup::Centre) along += (room - content) / 2.0;
  const double across_start = down ? r.x : r.y;
  const double across_room = down ? r.width : r.height;
  for (const LLabelId id : cell.labels) {
    LLabel& label = graph.label(id);
    const double extent = down ? label.size.x : label.size.y;
    double across = across_start;
    if (each == Lineup::Centre) across = across_start + (across_room - extent) / 2.0;
    if (each == Lineup::End) across = across_start + across_room - extent;
    (down ? label.position.y : label.position.x) = along;
    (down ? label.position.x : label.position.y) = across;
    // In horizontal mode, labels of heights 10 and 12 with gap 2 in a run starting at y = 100 land
    // at 100 and 112.
    along += (down ? label.size.y : label.size.x) + cell.gap;
  }
}

void process(LGraph& graph, LGraphId id) {
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      const NodeType type = graph.node(node).node_type;
      // External port nodes are handled here as well, although the sorter leaves their cells in
      // gathered order.
      if (type != NodeType::NORMAL && type != NodeType::EXTERNAL_PORT) continue;
      if (!graph.node(node).properties.has_property(ip::end_labels.id)) continue;
      std::optional<EndLabelCells> cells = graph.node(node).properties.get_if_set(ip::end_labels);
      if (!cells) throw InternalError("node without END_LABELS in end label postprocessing");
      const KVector position = graph.node(node).position;
      for (auto& [port, cell] : cells->cells) {
        // Cells are relative to the node up to this point, so the node's position must be settled
        // before this runs; a node moved afterwards would leave its labels behind.
        cell.rect.x += position.x;
        cell.rect.y += position.y;
        apply_label_layout(cell, graph);
      }
      // Once the labels have their positions the cells are dropped, so running this again would
      // find nothing to place on the node.
      graph.node(node).properties.remove(ip::end_labels);
    }
  }
}

}  // namespace end_label_postprocessor

}  // namespace velmar::lyrix
