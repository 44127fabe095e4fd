/*
 * Lays out one node as nested cells: a vertical strip of north port cell, middle row and south
 * port cell, where the middle row holds the west port cell, the label grid and the east port cell.
 * `run_cell_system` drives it through a `NodeContext` that gathers options, cells and port working
 * copies; results reach the graph only in its apply step. Width is settled before height, because
 * the north and south port labels can be placed once the width is known and their height then
 * feeds the node's height. `node_margins` is a separate pass that reads the positions and sizes
 * already in the graph.
 */
#pragma once

// The micro-layout steps, written once over either adapter. Private to the
// module; micro_layout.cpp instantiates them for both adapters.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "velmar/lyrix/algorithms/strip_overlaps.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/nodespacing/adapters.hpp"
#include "velmar/lyrix/nodespacing/cell_system.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::micro {

namespace op = option_property;
namespace ip = internal_property;

// At least 0; NaN becomes 0.
inline double non_negative(double value) { return value > 0.0 ? value : 0.0; }

// The enum value indexes the five-entry arrays of `NodeContext`, so the sides must keep values
// from 0 to 4.
inline std::size_t side_index(PortSide side) { return static_cast<std::size_t>(side); }

// The smallest rectangle covering both; a NaN edge gives way to the other rectangle's edge.
// Joining (0, 0, 10, 10) with (-5, 2, 8, 4) gives x -5 and width 15. A rectangle of size 0 still
// counts as a point and can stretch the result.
inline DlkRectangle rectangle_union(const DlkRectangle& a, const DlkRectangle& b) {
  const double x1 = min_ignoring_nan(a.x, b.x);
  const double y1 = min_ignoring_nan(a.y, b.y);
  const double x2 = max_ignoring_nan(a.x + a.width, b.x + b.width);
  const double y2 = max_ignoring_nan(a.y + a.height, b.y + b.height);
  DlkRectangle out{x1, y1, x2 - x1, y2 - y1};
  // Both inputs having negative widths can leave the right edge left of the left one. The
  // rectangle is then turned round, keeping the same edges with a positive width.
  if (out.width < 0.0) {
    out.x += out.width;
    out.width = -out.width;
  }
  if (out.height < 0.0) {
    out.y += out.height;
    out.height = -out.height;
  }
  return out;
}

// Working copy of one port during a run. Positions are changed here and written to the graph only
// at the end, so a run that does not apply leaves the port where it was.
template <typename A>
struct PortContext {
  // Empty when the port labels are neither INSIDE nor OUTSIDE, or when inside labels are ignored
  // for this run; such labels keep their stored positions.
  std::optional<CellId> label_cell;
  std::size_t port_index = 0;
  // Relative to the node's top left corner, with one exception: between the width step and the
  // apply step, y of a SOUTH port is measured from the node's bottom border, because the height is
  // not known yet.
  KVector position;
  // Extra room beside the port along its side, reserved for labels; the parts across the side stay
  // 0.
  Spacing margin;
  typename A::Port port;
  // The label is centred on the port instead of standing after it along the side.
  bool labels_next_to_port = false;
  PortSide side = PortSide::UNDEFINED;
};

// Everything one run knows about its node. The cell ids stay valid for the life of `cells`, but
// references to cells do not survive adding another cell.
template <typename A>
struct NodeContext {
  typename A::Node node;
  CellSystem cells;
  // The outer vertical strip. This and `middle_row` are written by `make_node_context`, before any
  // other cell exists.
  CellId node_container = 0;
  CellId middle_row = 1;
  std::optional<CellId> inside_node_label_container;
  // Indexed by `side_index`, as is the array below; the UNDEFINED entry stays empty. Filled in
  // `run_cell_system`, after the node label cells.
  std::array<std::optional<CellId>, 5> inside_port_label_cells{};
  std::array<std::optional<CellId>, 5> outside_node_label_containers{};
  // One entry per `NodeLabelLocation`; labels with the same location share a cell. The last entry,
  // for UNDEFINED, is never filled.
  std::array<std::optional<CellId>, 22> node_label_cells{};
  // Once `create_port_contexts` has sorted them, the ports of one side lie next to each other,
  // which `side_run` relies on.
  std::vector<PortContext<A>> port_contexts;
  // Starts as the node's present size; the width step replaces x and the later height step
  // replaces y, so between the two y is still the old height.
  KVector node_size;
  EnumSet<SizeConstraint> size_constraints;
  EnumSet<SizeOptions> size_options;
  EnumSet<PortLabelPlacement> port_label_placement;
  EnumSet<NodeLabelPlacement> node_label_placement;
  Spacing node_labels_padding;
  double label_node_spacing = 0.0;
  double label_label_spacing = 0.0;
  double label_cell_spacing = 0.0;
  double port_port_spacing = 0.0;
  double port_label_spacing_horizontal = 0.0;
  double port_label_spacing_vertical = 0.0;
  Spacing surrounding_port_margins;
  bool treat_as_compound = false;
  bool treat_port_labels_as_group = true;
  bool topdown_layout = false;
  PortConstraints port_constraints = PortConstraints::UNDEFINED;
  // Each side's port alignment once read: a run writes no alignment.
  std::array<std::optional<PortAlignment>, 5> port_alignments{};

  // Throws instead of returning a wrong cell when a step is called before the four port cells
  // exist.
  CellId inside_port_cell(PortSide side) const {
    const auto cell = inside_port_label_cells[side_index(side)];
    if (!cell) throw InternalError("inside port label cells not created");
    return *cell;
  }
  CellId outside_container(PortSide side) const {
    const auto cell = outside_node_label_containers[side_index(side)];
    if (!cell) throw InternalError("outside node label containers not created");
    return *cell;
  }
  CellId inside_container() const {
    if (!inside_node_label_container) throw InternalError("inside node label container must exist");
    return *inside_node_label_container;
  }
  // [begin, end) of the first run of contexts with the side.
  std::pair<std::size_t, std::size_t> side_run(PortSide side) const {
    // For a side without ports both ends are the size of the list, so callers test `begin == end`
    // before they touch a first or last context.
    std::size_t begin = 0;
    while (begin < port_contexts.size() && port_contexts[begin].side != side) ++begin;
    std::size_t end = begin;
    while (end < port_contexts.size() && port_contexts[end].side == side) ++end;
    return {begin, end};
  }
};

// Buffers a run over many nodes lends each node in turn: once the first
// nodes have grown them, a node's cells and port contexts take no
// allocation of their own (a node's cells would otherwise be one large
// block per node).
template <typename A>
struct RunBuffers {
  // A run moves both vectors out and gives them back when it finishes. If it throws in between,
  // they are left moved from; the next run clears what it takes, so it merely has to allocate
  // again.
  std::vector<Cell> cells;
  std::vector<PortContext<A>> port_contexts;
};

// A value stored for the node alone (its individual spacings, read once
// per node), else the graph's.
template <typename A>
double individual_or_inherited_double(A& a, const std::optional<IndividualSpacings>& individual,
                                      const Property<double>& option) {
  if (individual) {
    if (const auto value = individual->properties.get_if_set(option)) return *value;
  }
  return a.graph_properties().get_opt(option).value_or(0.0);
}

template <typename A>
Spacing individual_or_inherited_spacing_record(A& a, const std::optional<IndividualSpacings>& individual,
                                               const Property<Spacing>& option) {
  // As for the numbers above, a value in the node's individual spacings wins even when it is zero;
  // the graph's value is read only when there is none.
  if (individual) {
    if (const auto value = individual->properties.get_if_set(option)) return *value;
  }
  return a.graph_properties().get_or_insert(option).value_or(Spacing{});
}

// An alignment set for the side itself beats the node's general one.
template <typename A>
PortAlignment port_alignment(A& a, typename A::Node node, PortSide side) {
  PropertyMap& map = a.node_properties(node);
  std::optional<PortAlignment> specific;
  switch (side) {
    case PortSide::NORTH: specific = map.get_if_set(op::port_alignment_north); break;
    case PortSide::EAST: specific = map.get_if_set(op::port_alignment_east); break;
    case PortSide::SOUTH: specific = map.get_if_set(op::port_alignment_south); break;
    case PortSide::WEST: specific = map.get_if_set(op::port_alignment_west); break;
    case PortSide::UNDEFINED: break;
  }
  return specific ? *specific : map.get(op::port_alignment_default);
}

// Caches the answer, which is needed once when the side is measured and again when its ports are
// placed. Both must see the same alignment, because DISTRIBUTED adds two spacings to the measured
// length.
template <typename A>
PortAlignment side_alignment(A& a, NodeContext<A>& ctx, PortSide side) {
  auto& known = ctx.port_alignments[side_index(side)];
  if (!known) known = port_alignment(a, ctx.node, side);
  return *known;
}

// The box around all labels of the port, relative to the port, from their stored positions.
template <typename A>
DlkRectangle port_label_bounds(A& a, typename A::Port port) {
  const auto& labels = a.port_labels(port);
  if (labels.empty()) return DlkRectangle{};
  auto rect_of = [&a](typename A::Label label) {
    const KVector position = a.label_position(label);
    const KVector size = a.label_size(label);
    return DlkRectangle{position.x, position.y, size.x, size.y};
  };
  // Starts from the first label, not from an empty rectangle, which would pull the port's origin
  // into the box: a single label at x 12 must give 12, not 0.
  DlkRectangle bounds = rect_of(labels.front());
  for (std::size_t i = 1; i < labels.size(); ++i) bounds = rectangle_union(bounds, rect_of(labels[i]));
  return bounds;
}

// How far the port stands off the node's border: positive moves it away from the node, negative
// pushes it into the node, and 0 applies when nothing is stored.
inline double border_offset(PropertyMap& port_properties) {
  return port_properties.get_if_set(op::port_border_offset_node_micro_layout).value_or(0.0);
}

template <typename A>
NodeContext<A> make_node_context(A& a, typename A::Node node, RunBuffers<A>* buffers = nullptr) {
  // The lent cell storage is emptied by the `CellSystem` constructor, so ids start at 0 again for
  // each node.
  NodeContext<A> ctx{.cells = buffers != nullptr ? CellSystem(std::move(buffers->cells)) : CellSystem()};
  if (buffers != nullptr) {
    ctx.port_contexts = std::move(buffers->port_contexts);
    ctx.port_contexts.clear();
  }
  ctx.node = node;
  PropertyMap& map = a.node_properties(node);
  ctx.topdown_layout = map.get(op::topdown_layout);
  // Decides whether inside labels can sit next to their ports by default: content or inside self
  // loops may need the space there.
  ctx.treat_as_compound = a.has_children(node) || a.compound_flag(node) || map.get(op::inside_self_loops_activate);
  ctx.size_constraints = map.get_or_insert(op::node_size_constraints);
  ctx.size_options = map.get_or_insert(op::node_size_options);
  ctx.port_constraints = map.get(op::port_constraints);
  ctx.port_label_placement = map.get_or_insert(op::port_labels_placement);
  const auto& ports = ctx.port_label_placement;
  // At most one of the three rules for the side of a label may be set. None is fine: the code that
  // places labels then chooses by the number of ports.
  const int side_choices = int(ports.contains(PortLabelPlacement::ALWAYS_SAME_SIDE)) +
                           int(ports.contains(PortLabelPlacement::ALWAYS_OTHER_SAME_SIDE)) +
                           int(ports.contains(PortLabelPlacement::SPACE_EFFICIENT));
  // Later steps test INSIDE and OUTSIDE separately and would mix two layouts if both were set. A
  // set with neither is allowed and means that port labels keep their positions.
  if ((ports.contains(PortLabelPlacement::OUTSIDE) && ports.contains(PortLabelPlacement::INSIDE)) || side_choices > 1) {
    throw LayoutError("Invalid port label placement: " + option_set_text(ports));
  }
  ctx.treat_port_labels_as_group = map.get(op::port_labels_treat_as_group);
  ctx.node_label_placement = map.get_or_insert(op::node_labels_placement);
  const auto& labels = ctx.node_label_placement;
  const int horizontal = int(labels.contains(NodeLabelPlacement::H_LEFT)) +
                         int(labels.contains(NodeLabelPlacement::H_CENTER)) +
                         int(labels.contains(NodeLabelPlacement::H_RIGHT));
  const int vertical = int(labels.contains(NodeLabelPlacement::V_TOP)) +
                       int(labels.contains(NodeLabelPlacement::V_CENTER)) +
                       int(labels.contains(NodeLabelPlacement::V_BOTTOM));
  // Two horizontal or two vertical choices name no single location. Only the node's default set is
  // checked here; a label's own set that matches no location is skipped in
  // `create_node_label_cells`.
  if ((labels.contains(NodeLabelPlacement::INSIDE) && labels.contains(NodeLabelPlacement::OUTSIDE)) ||
      horizontal > 1 || vertical > 1) {
    throw LayoutError("Invalid node label placement: " + option_set_text(labels));
  }
  const std::optional<IndividualSpacings> individual = map.get_if_set(op::spacing_individual);
  ctx.node_labels_padding = individual_or_inherited_spacing_record(a, individual, op::node_labels_padding);
  ctx.label_node_spacing = individual_or_inherited_double(a, individual, op::spacing_label_node);
  ctx.label_label_spacing = individual_or_inherited_double(a, individual, op::spacing_label_label);
  ctx.port_port_spacing = individual_or_inherited_double(a, individual, op::spacing_port_port);
  ctx.port_label_spacing_horizontal = individual_or_inherited_double(a, individual, op::spacing_label_port_horizontal);
  ctx.port_label_spacing_vertical = individual_or_inherited_double(a, individual, op::spacing_label_port_vertical);
  ctx.surrounding_port_margins = individual_or_inherited_spacing_record(a, individual, op::spacing_ports_surrounding);
  // Different label cells stand twice as far apart as the labels within one cell.
  ctx.label_cell_spacing = 2.0 * ctx.label_label_spacing;
  const bool symmetrical = !ctx.size_options.contains(SizeOptions::ASYMMETRICAL);
  // The order of the two strips matters to nobody as long as the ids are stored, but both must
  // exist before the label grid and the port cells are attached to them.
  ctx.node_container = ctx.cells.add_strip(false, 0.0, symmetrical);
  ctx.middle_row = ctx.cells.add_strip(true, 0.0, symmetrical);
  ctx.cells.set_area(ctx.node_container, ContainerArea::CENTER, ctx.middle_row);
  ctx.node_size = a.node_size(node);
  return ctx;
}

template <typename A>
void create_port_contexts(A& a, NodeContext<A>& ctx, bool ignore_inside_port_labels) {
  const auto& placement = ctx.port_label_placement;
  const auto& ports = a.node_ports(ctx.node);
  ctx.port_contexts.reserve(ports.size());
  // The index is kept because it is the only trace of the list order once the contexts are sorted
  // by side.
  for (std::size_t index = 0; index < ports.size(); ++index) {
    const auto port = ports[index];
    PortContext<A> pc;
    pc.port = port;
    pc.port_index = index;
    pc.side = a.port_side(port);
    // An unassigned side has no cell and no border to place the port on, so the run stops before
    // anything is written to the graph for this node's ports.
    if (pc.side == PortSide::UNDEFINED) {
      throw LayoutError("Label and node size calculator can only be used with ports that have port sides assigned.");
    }
    // Inside a plain node all labels sit next to their ports. Inside a compound one this takes
    // NEXT_TO_PORT_IF_POSSIBLE and a port without inside connections; outside it takes the same
    // option and a port without any edges, since an edge would run through the label.
    if (placement.contains(PortLabelPlacement::INSIDE)) {
      pc.labels_next_to_port = !ctx.treat_as_compound ||
                               (placement.contains(PortLabelPlacement::NEXT_TO_PORT_IF_POSSIBLE) &&
                                !a.port_has_inside_connections(port));
    } else if (placement.contains(PortLabelPlacement::OUTSIDE) &&
               placement.contains(PortLabelPlacement::NEXT_TO_PORT_IF_POSSIBLE)) {
      pc.labels_next_to_port = !a.port_has_edges(port);
    }
    const bool inside = placement.contains(PortLabelPlacement::INSIDE);
    // The cell is made even for a port without labels, so later steps have to check for an empty
    // label list as well as for a missing cell.
    if ((placement.contains(PortLabelPlacement::OUTSIDE) || inside) && !(inside && ignore_inside_port_labels)) {
      const CellId cell = ctx.cells.add_label_cell(ctx.label_label_spacing, true);
      // The cell stores the bare number of the label id; `stack_label_cell_content` turns it back
      // into the adapter's label type.
      for (const auto label : a.port_labels(port)) ctx.cells.add_label(cell, label.value, a.label_size(label));
      pc.label_cell = cell;
    }
    pc.position = a.port_position(port);
    ctx.port_contexts.push_back(pc);
  }
  // Gives the sides the clockwise order of the contexts, independent of the numeric values of the
  // enum.
  auto rank = [](PortSide side) {
    switch (side) {
      case PortSide::NORTH: return 0;
      case PortSide::EAST: return 1;
      case PortSide::SOUTH: return 2;
      case PortSide::WEST: return 3;
      case PortSide::UNDEFINED: break;
    }
    return 4;
  };
  // Sides, then positions in the node's list (distinct): a total order, so
  // any sort gives the same sequence. Insertion keeps a node's few ports
  // free of a merge buffer.
  auto before = [&rank](const PortContext<A>& x, const PortContext<A>& y) {
    if (x.side != y.side) return rank(x.side) < rank(y.side);
    // The node's list runs clockwise, so SOUTH goes right to left and WEST bottom to top.
    // Reversing those two gives left to right and top to bottom on each side, the order in which
    // positions are handed out: list entries 3 (x 40) and 4 (x 10) on SOUTH become 4, 3.
    if (x.side == PortSide::NORTH || x.side == PortSide::EAST) return x.port_index < y.port_index;
    return x.port_index > y.port_index;
  };
  auto& contexts = ctx.port_contexts;
  if (contexts.size() > 16) {
    std::stable_sort(contexts.begin(), contexts.end(), before);
    return;
  }
  for (std::size_t i = 1; i < contexts.size(); ++i) {
    PortContext<A> moving = contexts[i];
    std::size_t at = i;
    while (at > 0 && before(moving, contexts[at - 1])) {
      contexts[at] = contexts[at - 1];
      --at;
    }
    contexts[at] = moving;
  }
}

// Where the cell for a node label location hangs and how its labels are aligned in it.
struct LocationCell {
  int container;  // 0 north, 1 south, 2 west, 3 east strip; 4 inside grid
  int slot;       // strip area, or row * 3 + column
  HorizontalLabelAlignment horizontal;
  VerticalLabelAlignment vertical;
};

// Must not be called with UNDEFINED, which lies past the end of the table. Outside labels are
// aligned towards the node, so those above it are bottom-aligned. IN_C_R, value 17, gives
// container 4 and slot 5, that is row 1, column 2 of the grid.
inline LocationCell location_cell(NodeLabelLocation location) {
  using H = HorizontalLabelAlignment;
  using V = VerticalLabelAlignment;
  static constexpr std::array<LocationCell, 21> table = {{
      {0, 0, H::Left, V::Bottom},   {0, 1, H::Center, V::Bottom}, {0, 2, H::Right, V::Bottom},
      {1, 0, H::Left, V::Top},      {1, 1, H::Center, V::Top},    {1, 2, H::Right, V::Top},
      {2, 0, H::Right, V::Top},     {2, 1, H::Right, V::Center},  {2, 2, H::Right, V::Bottom},
      {3, 0, H::Left, V::Top},      {3, 1, H::Left, V::Center},   {3, 2, H::Left, V::Bottom},
      {4, 0, H::Left, V::Top},      {4, 1, H::Center, V::Top},    {4, 2, H::Right, V::Top},
      {4, 3, H::Left, V::Center},   {4, 4, H::Center, V::Center}, {4, 5, H::Right, V::Center},
      {4, 6, H::Left, V::Bottom},   {4, 7, H::Center, V::Bottom}, {4, 8, H::Right, V::Bottom},
  }};
  return table[static_cast<std::size_t>(location)];
}

template <typename A>
void create_node_label_cells(A& a, NodeContext<A>& ctx, bool only_inside, bool horizontal_layout_mode) {
  const bool symmetrical = !ctx.size_options.contains(SizeOptions::ASYMMETRICAL);
  // Created even when the node has no labels, because the middle row, the minimum client area and
  // the padding computation all need the grid.
  const CellId grid = ctx.cells.add_grid(ctx.label_cell_spacing,
                                         ctx.size_options.contains(SizeOptions::FORCE_TABULAR_NODE_LABELS), symmetrical);
  ctx.cells.cell(grid).padding = ctx.node_labels_padding;
  ctx.inside_node_label_container = grid;
  ctx.cells.set_area(ctx.middle_row, ContainerArea::CENTER, grid);
  // `create_layered_graph` needs only the inside cells; without the strips, `outside_container`
  // throws.
  if (!only_inside) {
    const struct {
      PortSide side;
      bool horizontal;
    } strips[] = {{PortSide::NORTH, true}, {PortSide::SOUTH, true}, {PortSide::WEST, false}, {PortSide::EAST, false}};
    for (const auto& strip : strips) {
      const CellId id = ctx.cells.add_strip(strip.horizontal, ctx.label_cell_spacing, symmetrical);
      Spacing& padding = ctx.cells.cell(id).padding;
      // The padding lies on the edge that faces the node, so it becomes the distance between the
      // labels and the border.
      switch (strip.side) {
        case PortSide::NORTH: padding.bottom = ctx.label_node_spacing; break;
        case PortSide::SOUTH: padding.top = ctx.label_node_spacing; break;
        case PortSide::WEST: padding.right = ctx.label_node_spacing; break;
        default: padding.left = ctx.label_node_spacing; break;
      }
      ctx.outside_node_label_containers[side_index(strip.side)] = id;
    }
  }
  for (const auto label : a.node_labels(ctx.node)) {
    // A placement stored on the label itself replaces the node's default as a whole; the two sets
    // are not merged.
    const EnumSet<NodeLabelPlacement> placement =
        a.label_properties(label).get_if_set(op::node_labels_placement).value_or(ctx.node_label_placement);
    const NodeLabelLocation location = node_label_location(placement);
    // A label without a recognised location gets no cell, takes no room and keeps its stored
    // position.
    if (location == NodeLabelLocation::UNDEFINED) continue;
    const auto location_index = static_cast<std::size_t>(location);
    // Locations 0 to 11 are outside, and in this mode their strips do not exist.
    if (only_inside && location_index < 12) continue;
    auto& slot = ctx.node_label_cells[location_index];
    // A cell is created by the first label of its location. Later labels are appended to it, so
    // their order in the cell follows the node's label list.
    if (!slot) {
      const LocationCell place = location_cell(location);
      const CellId cell = ctx.cells.add_label_cell(ctx.label_label_spacing, horizontal_layout_mode);
      ctx.cells.cell(cell).horizontal_alignment = place.horizontal;
      ctx.cells.cell(cell).vertical_alignment = place.vertical;
      slot = cell;
      if (place.container == 4) {
        ctx.cells.set_grid_cell(ctx.inside_container(), place.slot / 3, place.slot % 3, cell);
      } else {
        static constexpr PortSide sides[] = {PortSide::NORTH, PortSide::SOUTH, PortSide::WEST, PortSide::EAST};
        const CellId strip = ctx.outside_container(sides[place.container]);
        ctx.cells.set_area(strip, static_cast<ContainerArea>(place.slot), cell);
        // Marks the strip's thickness as counting: height above and below the node, width to its
        // left and right. With a NODE_LABELS constraint, `set_size_contributions` writes both
        // flags again.
        if (place.container < 2) {
          ctx.cells.cell(cell).contributes_to_minimum_height = true;
        } else {
          ctx.cells.cell(cell).contributes_to_minimum_width = true;
        }
      }
    }
    ctx.cells.add_label(*slot, label.value, a.label_size(label));
  }
}

// Needs sorted contexts and existing port cells. For inside labels the cell becomes as wide as the
// widest label cell on that side: widths 20 and 35 give 35.
template <typename A>
void calculate_inside_port_label_cell_width(NodeContext<A>& ctx, PortSide side) {
  const CellId id = ctx.inside_port_cell(side);
  if (ctx.port_label_placement.contains(PortLabelPlacement::INSIDE)) {
    double width = ctx.cells.atomic(id).minimum_content_size.x;
    const auto [begin, end] = ctx.side_run(side);
    for (std::size_t i = begin; i < end; ++i) {
      if (const auto label_cell = ctx.port_contexts[i].label_cell) {
        width = max_ignoring_nan(width, ctx.cells.minimum_width(*label_cell));
      }
    }
    Cell& cell = ctx.cells.atomic(id);
    cell.minimum_content_size.x = width;
    // The spacing between border and label is reserved only if some label has a width; it goes on
    // the border side, left for WEST and right for EAST.
    if (width > 0.0) {
      if (side == PortSide::WEST) cell.padding.left = ctx.port_label_spacing_horizontal;
      else cell.padding.right = ctx.port_label_spacing_horizontal;
    }
  }
  Cell& cell = ctx.cells.atomic(id);
  // The margins above and below the ports are provisional: `calculate_port_placement_size` may
  // reset them, and the run later reduces them by what the cells above and below already provide.
  cell.padding.top = ctx.surrounding_port_margins.top;
  cell.padding.bottom = ctx.surrounding_port_margins.bottom;
}

// Applies when the minimum size is meant for the client area. It then becomes the minimum of the
// grid's centre cell, with padding and labels added around it; otherwise `set_node_size_along`
// compares it with the whole node.
template <typename A>
void setup_minimum_client_area(A& a, NodeContext<A>& ctx) {
  if (!ctx.size_constraints.contains(SizeConstraint::MINIMUM_SIZE) ||
      !ctx.size_options.contains(SizeOptions::MINIMUM_SIZE_ACCOUNTS_FOR_PADDING)) {
    return;
  }
  KVector minimum = a.node_properties(ctx.node).get_or_insert(op::node_size_minimum);
  if (ctx.size_options.contains(SizeOptions::DEFAULT_MINIMUM_SIZE)) {
    // The negated test also catches NaN. Each dimension is replaced on its own, so (0, 50) becomes
    // (20, 50).
    if (!(minimum.x > 0.0)) minimum.x = 20.0;
    if (!(minimum.y > 0.0)) minimum.y = 20.0;
  }
  ctx.cells.grid(ctx.inside_container()).centre_cell_minimum_size = minimum;
}

// Returns a reference so that callers can raise the value in place. For UNDEFINED it refers to a
// shared dummy, and what is written there reaches no cell.
inline double& padding_on(Spacing& padding, PortSide side) {
  static double unused = 0.0;
  switch (side) {
    case PortSide::NORTH: return padding.top;
    case PortSide::EAST: return padding.right;
    case PortSide::SOUTH: return padding.bottom;
    case PortSide::WEST: return padding.left;
    case PortSide::UNDEFINED: break;
  }
  unused = 0.0;
  return unused;
}

inline PortSide opposite(PortSide side) {
  switch (side) {
    case PortSide::NORTH: return PortSide::SOUTH;
    case PortSide::EAST: return PortSide::WEST;
    case PortSide::SOUTH: return PortSide::NORTH;
    case PortSide::WEST: return PortSide::EAST;
    case PortSide::UNDEFINED: break;
  }
  return PortSide::UNDEFINED;
}

// Widens the node container's padding for what reaches in from the border: ports with a negative
// offset, and labels that keep their own positions. This has to happen before the node is
// measured, because the padding is part of its minimum size.
template <typename A>
void apply_port_insets(A& a, NodeContext<A>& ctx) {
  for (const PortContext<A>& pc : ctx.port_contexts) {
    if (pc.side == PortSide::UNDEFINED) continue;
    Spacing& padding = ctx.cells.cell(ctx.node_container).padding;
    const double h = border_offset(a.port_properties(pc.port));
    // A port with offset -8 on EAST makes the right padding at least 8; a positive offset needs no
    // room inside.
    if (h < 0.0) padding_on(padding, pc.side) = max_ignoring_nan(padding_on(padding, pc.side), -h);
    const auto& placement = ctx.port_label_placement;
    // Labels placed by this run get their room from the port cells and margins, so only labels
    // with fixed positions are measured below.
    if (placement.contains(PortLabelPlacement::OUTSIDE) || placement.contains(PortLabelPlacement::INSIDE)) continue;
    const DlkRectangle b = port_label_bounds(a, pc.port);
    const KVector port_size = a.port_size(pc.port);
    double depth = 0.0;
    // How far the labels reach past the border into the node, in the port's coordinates. For NORTH
    // the border lies at the port's height plus `h`: a port of height 10 with `h` 0 and labels
    // from y 5 with height 20 gives 25 - 10 = 15.
    switch (pc.side) {
      case PortSide::NORTH: depth = b.y + b.height - (port_size.y + h); break;
      case PortSide::EAST: depth = -b.x - h; break;
      case PortSide::SOUTH: depth = -b.y - h; break;
      case PortSide::WEST: depth = b.x + b.width - (port_size.x + h); break;
      case PortSide::UNDEFINED: break;
    }
    depth = non_negative(depth);
    double& own = padding_on(padding, pc.side);
    const double old = own;
    own = max_ignoring_nan(own, depth);
    // Unless ASYMMETRICAL is set, a side that had to grow carries the opposite one along, so the
    // content stays in the middle: with `h` 0, a depth of 15 on NORTH also gives 15 at the bottom.
    if (!ctx.size_options.contains(SizeOptions::ASYMMETRICAL) && depth > old) {
      double& other = padding_on(padding, opposite(pc.side));
      own = max_ignoring_nan(own, other);
      other = h + own;
    }
  }
}

// The axis a side's ports line up along: x for NORTH and SOUTH (their
// margins left and right), y for EAST and WEST (top and bottom).
template <bool Vertical>
struct PortAxis {
  static constexpr std::array<PortSide, 2> sides =
      Vertical ? std::array{PortSide::EAST, PortSide::WEST} : std::array{PortSide::NORTH, PortSide::SOUTH};
  // `lead` and `trail` work on a const or a writable spacing alike, which lets the templates below
  // read and assign through the same name.
  template <typename S>
  static auto& lead(S& spacing) {
    if constexpr (Vertical) return spacing.top;
    else return spacing.left;
  }
  template <typename S>
  static auto& trail(S& spacing) {
    if constexpr (Vertical) return spacing.bottom;
    else return spacing.right;
  }
  template <typename V>
  static auto& along(V& vector) {
    if constexpr (Vertical) return vector.y;
    else return vector.x;
  }
  static double start(const DlkRectangle& r) { return Vertical ? r.y : r.x; }
  static double extent(const DlkRectangle& r) { return Vertical ? r.height : r.width; }
};

// The port margins of one side along its axis.
template <bool Vertical, typename A>
void setup_port_margins(A& a, NodeContext<A>& ctx, PortSide side) {
  using X = PortAxis<Vertical>;
  // The margins worked out here are used twice, for the length the side needs and for the steps
  // between ports in `place_side_ports`.
  const auto [begin, end] = ctx.side_run(side);
  if (begin == end) return;
  const auto& placement = ctx.port_label_placement;
  const double label_spacing = Vertical ? ctx.port_label_spacing_vertical : ctx.port_label_spacing_horizontal;
  for (std::size_t i = begin; i < end; ++i) {
    PortContext<A>& pc = ctx.port_contexts[i];
    const KVector port_size = a.port_size(pc.port);
    const double port_extent = X::along(port_size);
    double label_extent = 0.0;
    if (pc.label_cell) {
      // The label's extent along the side, its height for EAST and WEST and its width for NORTH
      // and SOUTH.
      label_extent = Vertical ? ctx.cells.minimum_height(*pc.label_cell) : ctx.cells.minimum_width(*pc.label_cell);
    }
    if (pc.label_cell && label_extent > 0.0) {
      if (pc.labels_next_to_port) {
        // A centred label sticks out by half the excess at each end: a label of 30 on a port of 10
        // gives 10 and 10. A label no longer than the port needs no margin.
        if (label_extent > port_extent) {
          // Labels stacked beside an EAST or WEST port, not as a group: the
          // first one is centred on the port, the others hang below.
          bool first_centred = false;
          if constexpr (Vertical) {
            const Cell& label_cell = ctx.cells.label_cell(*pc.label_cell);
            first_centred = !ctx.treat_port_labels_as_group && label_cell.labels.size() != 1;
          }
          if (!first_centred) {
            X::lead(pc.margin) = X::trail(pc.margin) = (label_extent - port_extent) / 2.0;
          } else {
            const auto first_label = typename A::Label(ctx.cells.label_cell(*pc.label_cell).labels.front());
            // `t` is how far the first label starts before the port. A port of 10, a first label
            // of 14 and a stack of 30 give 2 above and 30 - 2 - 10 = 18 below. With a first label
            // of 6, `t` is -2, the top margin is 0 and the bottom one is 22, since the stack
            // starts 2 below the port's top.
            const double t = (a.label_size(first_label).y - port_extent) / 2.0;
            pc.margin.top = std::max(t, 0.0);
            pc.margin.bottom = label_extent - t - port_extent;
          }
        }
      } else {
        // The label stands after the port along the side, so the room it needs lies wholly on the
        // trailing end.
        X::trail(pc.margin) = label_extent + label_spacing;
      }
    } else if (!placement.contains(PortLabelPlacement::OUTSIDE) && !placement.contains(PortLabelPlacement::INSIDE)) {
      // Labels with fixed positions: whatever sticks out of the port at either end becomes margin.
      // Labels from x -5 to 25 on a port of width 10 give 5 in front and 15 behind.
      const DlkRectangle b = port_label_bounds(a, pc.port);
      if (X::start(b) < 0.0) X::lead(pc.margin) = -X::start(b);
      if (X::start(b) + X::extent(b) > port_extent) X::trail(pc.margin) = X::start(b) + X::extent(b) - port_extent;
    }
  }
  PortContext<A>& first = ctx.port_contexts[begin];
  PortContext<A>& last = ctx.port_contexts[end - 1];
  // Gives each port of the side the largest leading and the largest trailing margin found, so the
  // ports end up evenly spaced.
  auto uniform = [&]() {
    double lead = 0.0;
    double trail = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
      lead = max_ignoring_nan(lead, X::lead(ctx.port_contexts[i].margin));
      trail = max_ignoring_nan(trail, X::trail(ctx.port_contexts[i].margin));
    }
    for (std::size_t i = begin; i < end; ++i) {
      X::lead(ctx.port_contexts[i].margin) = lead;
      X::trail(ctx.port_contexts[i].margin) = trail;
    }
  };
  const bool uniform_spacing = ctx.size_options.contains(SizeOptions::UNIFORM_PORT_SPACING);
  if (placement.contains(PortLabelPlacement::OUTSIDE)) {
    // Outside labels may run past the node's corners, so nothing is reserved before the first port
    // and after the last one.
    X::lead(first.margin) = 0.0;
    X::trail(last.margin) = 0.0;
    // Here the first port's label goes in front of it, leaving the room behind it free. The
    // condition must agree with the choice of `other_side` in `place_port_labels`; otherwise a
    // label would stand where no room was kept.
    if (!placement.contains(PortLabelPlacement::ALWAYS_SAME_SIDE) &&
        !placement.contains(PortLabelPlacement::ALWAYS_OTHER_SAME_SIDE) &&
        (placement.contains(PortLabelPlacement::SPACE_EFFICIENT) || end - begin == 2) && !first.labels_next_to_port) {
      X::trail(first.margin) = 0.0;
    }
    // Done after the margins at the ends are cleared, so those do not raise the common value. The
    // ends are cleared again because `uniform` has just written to them.
    if (uniform_spacing) {
      uniform();
      X::lead(first.margin) = 0.0;
      X::trail(last.margin) = 0.0;
    }
  } else if (uniform_spacing) {
    uniform();
  }
}

// The size the ports of the two sides along the axis need inside the node.
template <bool Vertical, typename A>
void calculate_port_placement_size(A& a, NodeContext<A>& ctx) {
  using X = PortAxis<Vertical>;
  for (const PortSide side : X::sides) {
    const CellId id = ctx.inside_port_cell(side);
    const auto [begin, end] = ctx.side_run(side);
    const double spacing = ctx.port_port_spacing;
    // Fixed positions count from the node's own corner, so the length is the far end of the
    // farthest port and the leading padding has to be 0. Ports from 10 to 20 and from 50 to 60
    // need 60.
    if (ctx.port_constraints == PortConstraints::FIXED_POS) {
      double reach = 0.0;
      for (std::size_t i = begin; i < end; ++i) {
        const PortContext<A>& pc = ctx.port_contexts[i];
        const KVector port_size = a.port_size(pc.port);
        reach = max_ignoring_nan(reach, X::along(pc.position) + X::along(port_size));
      }
      Cell& cell = ctx.cells.atomic(id);
      X::lead(cell.padding) = 0.0;
      X::along(cell.minimum_content_size) = non_negative(reach);
      continue;
    }
    // A side without ports must not keep the surrounding margins set earlier, or it would claim
    // room for nothing.
    if (begin == end) {
      Cell& cell = ctx.cells.atomic(id);
      X::lead(cell.padding) = X::trail(cell.padding) = 0.0;
      continue;
    }
    const bool port_labels = ctx.size_constraints.contains(SizeConstraint::PORT_LABELS);
    // Without the PORT_LABELS constraint the margins stay 0, and labels have no influence on the
    // distances between ports.
    if (port_labels) setup_port_margins<Vertical>(a, ctx, side);
    // A port stands at ratio times length, so each distance that must be kept gives a lower bound
    // for the length, and the largest bound wins.
    if (ctx.port_constraints == PortConstraints::FIXED_RATIO) {
      auto ratio = [&a](const PortContext<A>& pc) { return a.port_properties(pc.port).get(ip::port_ratio_or_position); };
      double length = 0.0;
      const PortContext<A>& first = ctx.port_contexts[begin];
      const double r0 = ratio(first);
      const double lead_margin = X::lead(ctx.surrounding_port_margins);
      // The first port has to keep the leading margin: 10 at ratio 0.25 needs a length of 40. A
      // ratio near 0 is left out, as it would ask for an enormous length.
      if (lead_margin > 0.0 && r0 != 0.0 && std::abs(r0) > 0.01) {
        length = non_negative((lead_margin + X::lead(first.margin)) / r0);
      }
      for (std::size_t i = begin + 1; i < end; ++i) {
        const PortContext<A>& previous = ctx.port_contexts[i - 1];
        const PortContext<A>& current = ctx.port_contexts[i];
        const double rp = ratio(previous);
        const double rc = ratio(current);
        // Ports with almost equal ratios cannot be moved apart by any sensible length, so the pair
        // is ignored. A falling ratio gives a negative bound, which the maximum drops.
        if (rp == rc || std::abs(rc - rp) <= 0.01) continue;
        const KVector previous_size = a.port_size(previous.port);
        const double gap = X::along(previous_size) + X::trail(previous.margin) + spacing + X::lead(current.margin);
        // Ratios 0.25 and 0.75 with a needed distance of 40 ask for 40 / 0.5 = 80.
        length = max_ignoring_nan(length, gap / (rc - rp));
      }
      const double trail_margin = X::trail(ctx.surrounding_port_margins);
      if (trail_margin > 0.0) {
        const PortContext<A>& last = ctx.port_contexts[end - 1];
        const double rl = ratio(last);
        // The rest of the side, (1 - ratio) times length, must hold the last port and the trailing
        // margin: 10 + 10 at ratio 0.75 needs 80. A ratio close to 1 is left out for the same
        // reason as one close to 0.
        if (!(rl == 1.0 || std::abs(rl - 1.0) <= 0.01)) {
          const KVector last_size = a.port_size(last.port);
          double t = X::along(last_size) + trail_margin;
          if (ctx.port_label_placement.contains(PortLabelPlacement::INSIDE)) t += X::trail(last.margin);
          length = max_ignoring_nan(length, t / (1.0 - rl));
        }
      }
      Cell& cell = ctx.cells.atomic(id);
      X::lead(cell.padding) = 0.0;
      X::along(cell.minimum_content_size) = length;
      continue;
    }
    Cell& cell = ctx.cells.atomic(id);
    // For ports that may move, the surrounding margins become padding of the cell;
    // `place_side_ports` later subtracts that padding from the room it hands out.
    X::lead(cell.padding) = X::lead(ctx.surrounding_port_margins);
    X::trail(cell.padding) = X::trail(ctx.surrounding_port_margins);
    double length = 0.0;
    // Adds up margins, ports and the spacings between them: three ports of 10 with spacing 10 and
    // no margins need 50.
    for (std::size_t i = begin; i < end; ++i) {
      const PortContext<A>& pc = ctx.port_contexts[i];
      const KVector port_size = a.port_size(pc.port);
      length += X::lead(pc.margin) + X::along(port_size) + X::trail(pc.margin);
      if (i > begin) length += spacing;
    }
    // DISTRIBUTED also keeps a spacing before the first port and after the last, so the 50 becomes
    // 70. `place_side_ports` knows of these two and takes them off where they do not apply.
    if (side_alignment(a, ctx, side) == PortAlignment::DISTRIBUTED) length += 2.0 * spacing;
    X::along(ctx.cells.atomic(id).minimum_content_size) = length;
  }
}

// Translates the node's size constraints into flags on the cells. Without constraints no flag is
// set here, and the node keeps its size in `set_node_size_along`.
template <typename A>
void set_size_contributions(NodeContext<A>& ctx) {
  const auto& constraints = ctx.size_constraints;
  if (constraints.empty()) return;
  CellSystem& cells = ctx.cells;
  const bool fixed = ctx.port_constraints == PortConstraints::FIXED_RATIO ||
                     ctx.port_constraints == PortConstraints::FIXED_POS;
  if (constraints.contains(SizeConstraint::PORTS)) {
    cells.cell(ctx.inside_port_cell(PortSide::NORTH)).contributes_to_minimum_width = true;
    cells.cell(ctx.inside_port_cell(PortSide::SOUTH)).contributes_to_minimum_width = true;
    // Fixed ports on EAST and WEST count from the node's top, not from the top of the middle row.
    // Adding their height to the north and south cells would make the node too tall, so
    // `set_node_size_along` compares it with the whole height instead.
    if (!fixed) {
      cells.cell(ctx.inside_port_cell(PortSide::EAST)).contributes_to_minimum_height = true;
      cells.cell(ctx.inside_port_cell(PortSide::WEST)).contributes_to_minimum_height = true;
      cells.cell(ctx.middle_row).contributes_to_minimum_height = true;
    }
    // Port labels take room across the border, so here each port cell counts in the dimension that
    // PORTS alone leaves out.
    if (constraints.contains(SizeConstraint::PORT_LABELS)) {
      cells.cell(ctx.inside_port_cell(PortSide::NORTH)).contributes_to_minimum_height = true;
      cells.cell(ctx.inside_port_cell(PortSide::SOUTH)).contributes_to_minimum_height = true;
      cells.cell(ctx.inside_port_cell(PortSide::EAST)).contributes_to_minimum_width = true;
      cells.cell(ctx.inside_port_cell(PortSide::WEST)).contributes_to_minimum_width = true;
      cells.cell(ctx.middle_row).contributes_to_minimum_width = true;
    }
  }
  if (constraints.contains(SizeConstraint::NODE_LABELS)) {
    Cell& inside = cells.cell(ctx.inside_container());
    inside.contributes_to_minimum_width = inside.contributes_to_minimum_height = true;
    cells.cell(ctx.middle_row).contributes_to_minimum_width = true;
    cells.cell(ctx.middle_row).contributes_to_minimum_height = true;
    // Labels allowed to overhang must not widen the node. With the option set, location 3 (below
    // the node) does not count, while location 16 (inside) still does.
    const bool overhang = ctx.size_options.contains(SizeOptions::OUTSIDE_NODE_LABELS_OVERHANG);
    for (std::size_t location = 0; location < ctx.node_label_cells.size(); ++location) {
      const auto cell = ctx.node_label_cells[location];
      if (!cell) continue;
      const bool contribute = location >= 12 || !overhang;
      cells.cell(*cell).contributes_to_minimum_width = contribute;
      cells.cell(*cell).contributes_to_minimum_height = contribute;
    }
  }
  if (constraints.contains(SizeConstraint::MINIMUM_SIZE) &&
      ctx.size_options.contains(SizeOptions::MINIMUM_SIZE_ACCOUNTS_FOR_PADDING)) {
    cells.cell(ctx.middle_row).contributes_to_minimum_height = true;
    Cell& inside = cells.cell(ctx.inside_container());
    // If node labels do not count, the grid takes part for the sake of the minimum client area
    // alone, and the labels in it must not enlarge the node. If they do count, the flags are
    // already set and stay.
    if (!inside.contributes_to_minimum_height) {
      inside.contributes_to_minimum_width = inside.contributes_to_minimum_height = true;
      inside.only_centre_cell_contributes = true;
    }
  }
}

// Works out one dimension of the node, then hands it down to the cells through the container's
// rectangle. The width call must come first, since the heights of the north and south cells are
// completed between the two calls.
template <typename A>
void set_node_size_along(A& a, NodeContext<A>& ctx, bool width) {
  const auto& constraints = ctx.size_constraints;
  const double current = width ? ctx.node_size.x : ctx.node_size.y;
  double w = current;
  // PORT_LABELS on its own asks for no change of size; the node then keeps its current extent,
  // just as without constraints.
  const bool only_port_labels = constraints == EnumSet<SizeConstraint>{SizeConstraint::PORT_LABELS};
  if (!constraints.empty() && !only_port_labels) {
    w = width ? ctx.cells.minimum_width(ctx.node_container) : ctx.cells.minimum_height(ctx.node_container);
    // In a top-down layout the present size is a lower bound, so the node can grow but not shrink.
    if (ctx.topdown_layout) w = max_ignoring_nan(current, w);
    // Outside labels that may not overhang have to fit along the node: the strips above and below
    // bound its width, those to the right and left its height.
    if (constraints.contains(SizeConstraint::NODE_LABELS) &&
        !ctx.size_options.contains(SizeOptions::OUTSIDE_NODE_LABELS_OVERHANG)) {
      const PortSide first = width ? PortSide::NORTH : PortSide::EAST;
      const PortSide second = width ? PortSide::SOUTH : PortSide::WEST;
      auto minimum = [&](PortSide side) {
        const CellId id = ctx.outside_container(side);
        return width ? ctx.cells.minimum_width(id) : ctx.cells.minimum_height(id);
      };
      w = max_ignoring_nan(w, max_ignoring_nan(minimum(first), minimum(second)));
    }
    // The minimum for the whole node; the variant for the client area has gone into the grid's
    // centre cell and is already part of `w`.
    if (constraints.contains(SizeConstraint::MINIMUM_SIZE) &&
        !ctx.size_options.contains(SizeOptions::MINIMUM_SIZE_ACCOUNTS_FOR_PADDING)) {
      const KVector minimum = a.node_properties(ctx.node).get_or_insert(op::node_size_minimum);
      double m = width ? minimum.x : minimum.y;
      if (ctx.size_options.contains(SizeOptions::DEFAULT_MINIMUM_SIZE) && !(m > 0.0)) m = 20.0;
      w = max_ignoring_nan(w, m);
    }
    // The counterpart of the flags left clear in `set_size_contributions`: fixed ports on EAST and
    // WEST are compared with the total height, not added to other cells.
    if (!width && constraints.contains(SizeConstraint::PORTS) &&
        (ctx.port_constraints == PortConstraints::FIXED_RATIO || ctx.port_constraints == PortConstraints::FIXED_POS)) {
      w = max_ignoring_nan(w, max_ignoring_nan(ctx.cells.minimum_height(ctx.inside_port_cell(PortSide::EAST)),
                           ctx.cells.minimum_height(ctx.inside_port_cell(PortSide::WEST))));
    }
  }
  const bool fixed_graph_size = a.graph_properties().get(op::node_size_fixed_graph_size);
  // With a fixed graph size the node itself does not fall below its current extent, but the
  // container still gets `w`: a node of 100 whose cells need 60 stays at 100, with its cells laid
  // out in 60.
  const double node_value = fixed_graph_size ? max_ignoring_nan(current, w) : w;
  Cell& container = ctx.cells.cell(ctx.node_container);
  if (width) {
    ctx.node_size.x = node_value;
    container.rect.x = 0.0;
    container.rect.width = w;
    ctx.cells.layout_children_horizontally(ctx.node_container);
  } else {
    ctx.node_size.y = node_value;
    container.rect.y = 0.0;
    container.rect.height = w;
    ctx.cells.layout_children_vertically(ctx.node_container);
  }
}

// Positions of one side's ports along and across the border.
template <typename A>
void place_side_ports(A& a, NodeContext<A>& ctx, PortSide side) {
  // For NORTH and SOUTH the node's width must be settled, for EAST and WEST its height, since the
  // cell rectangles and the ratios depend on them.
  const auto [begin, end] = ctx.side_run(side);
  if (begin == end) return;
  const bool along_x = side == PortSide::NORTH || side == PortSide::SOUTH;
  // Sets the coordinate across the border. For SOUTH it is only the offset from the bottom border,
  // as the height is still unknown when that side is placed; `run_cell_system` adds the height
  // later.
  auto across = [&](PortContext<A>& pc) {
    const double b = border_offset(a.port_properties(pc.port));
    const KVector size = a.port_size(pc.port);
    switch (side) {
      case PortSide::NORTH: pc.position.y = -size.y - b; break;
      case PortSide::SOUTH: pc.position.y = b; break;
      case PortSide::WEST: pc.position.x = -size.x - b; break;
      case PortSide::EAST: pc.position.x = ctx.node_size.x + b; break;
      case PortSide::UNDEFINED: break;
    }
  };
  // The coordinate along the side is the port's stored one; only the distance to the border is
  // renewed.
  if (ctx.port_constraints == PortConstraints::FIXED_POS) {
    for (std::size_t i = begin; i < end; ++i) across(ctx.port_contexts[i]);
    return;
  }
  if (ctx.port_constraints == PortConstraints::FIXED_RATIO) {
    for (std::size_t i = begin; i < end; ++i) {
      PortContext<A>& pc = ctx.port_contexts[i];
      const double ratio = a.port_properties(pc.port).get(ip::port_ratio_or_position);
      // The ratio fixes the port's top left corner, not its centre: 0.25 on a width of 200 gives x
      // 50.
      if (along_x) pc.position.x = ratio * ctx.node_size.x;
      else pc.position.y = ratio * ctx.node_size.y;
      across(pc);
    }
    return;
  }
  const Cell& cell = ctx.cells.atomic(ctx.inside_port_cell(side));
  const double available = along_x ? cell.rect.width - cell.padding.left - cell.padding.right
                                   : cell.rect.height - cell.padding.top - cell.padding.bottom;
  double position = along_x ? cell.rect.x + cell.padding.left : cell.rect.y + cell.padding.top;
  double required = along_x ? cell.minimum_content_size.x : cell.minimum_content_size.y;
  double spacing = ctx.port_port_spacing;
  PortAlignment alignment = side_alignment(a, ctx, side);
  const auto n = static_cast<double>(end - begin);
  // A single port has no gaps to spread, so it is centred, which also avoids dividing by n - 1 = 0
  // below. The two outer spacings counted for DISTRIBUTED are taken off first: a port of 10 with
  // spacing 10 goes from 30 back to 10.
  if (end - begin == 1 && (alignment == PortAlignment::DISTRIBUTED || alignment == PortAlignment::JUSTIFIED)) {
    if (alignment == PortAlignment::DISTRIBUTED) required -= 2.0 * spacing;
    alignment = PortAlignment::CENTER;
  }
  if (available < required) {
    if (ctx.size_options.contains(SizeOptions::PORTS_OVERHANG)) {
      const double r = alignment == PortAlignment::DISTRIBUTED ? required - 2.0 * spacing : required;
      // The row keeps its spacing and sticks out equally at both ends: 40 available for 50 needed
      // starts 5 early.
      position += (available - r) / 2.0;
    } else if (alignment == PortAlignment::DISTRIBUTED) {
      // Shrinks the n + 1 gaps alike. Three ports of 10 with spacing 10 need 70; in 50 each gap
      // loses 20 / 4 = 5, and four gaps of 5 plus the ports fill the 50.
      spacing += (available - required) / (n + 1.0);
      position += spacing;
    } else if (end - begin > 1) {
      // Only the n - 1 gaps between ports can give way here: 50 needed in 40 turns two gaps of 10
      // into 5. The spacing may fall below 0, and then ports overlap rather than leave the side. A
      // single port stays at the start.
      spacing += (available - required) / (n - 1.0);
    }
  } else {
    // With room to spare, JUSTIFIED widens the gaps between ports (50 needed in 70 makes two gaps
    // of 10 into 20), and DISTRIBUTED widens the outer ones too (70 needed in 90 makes four gaps
    // of 10 into 15).
    switch (alignment) {
      case PortAlignment::BEGIN: break;
      case PortAlignment::CENTER: position += (available - required) / 2.0; break;
      case PortAlignment::END: position += available - required; break;
      case PortAlignment::JUSTIFIED: spacing += std::max(0.0, (available - required) / (n - 1.0)); break;
      case PortAlignment::DISTRIBUTED:
        spacing += std::max(0.0, (available - required) / (n + 1.0));
        position += spacing;
        break;
    }
  }
  // Each port moves the running position by its margins, its size and the spacing, so the contexts
  // must be in order along the side.
  for (std::size_t i = begin; i < end; ++i) {
    PortContext<A>& pc = ctx.port_contexts[i];
    const KVector size = a.port_size(pc.port);
    if (along_x) {
      pc.position.x = position + pc.margin.left;
      across(pc);
      position += pc.margin.left + size.x + pc.margin.right + spacing;
    } else {
      pc.position.y = position + pc.margin.top;
      across(pc);
      position += pc.margin.top + size.y + pc.margin.bottom + spacing;
    }
  }
}

// Port label cells: size, rectangle relative to the port, alignments.
template <typename A>
void place_port_labels(A& a, NodeContext<A>& ctx, PortSide side) {
  // Expects the ports of the side to have their positions, and leaves each label rectangle
  // relative to its port. A later shift of the port, such as that of the SOUTH ports by the node's
  // height, therefore takes the labels along.
  const auto& placement = ctx.port_label_placement;
  const bool inside = placement.contains(PortLabelPlacement::INSIDE);
  if (!inside && !placement.contains(PortLabelPlacement::OUTSIDE)) return;
  const auto [begin, end] = ctx.side_run(side);
  const double H = ctx.port_label_spacing_horizontal;
  const double V = ctx.port_label_spacing_vertical;
  // Filters out ports without a label cell and ports whose cell is empty; `group_height` reads the
  // first label and must not see an empty cell.
  auto labelled = [&ctx](const PortContext<A>& pc) {
    return pc.label_cell && !ctx.cells.label_cell(*pc.label_cell).labels.empty();
  };
  auto size_cell = [&ctx](const PortContext<A>& pc) -> Cell& {
    Cell& cell = ctx.cells.label_cell(*pc.label_cell);
    cell.rect.width = ctx.cells.minimum_width(*pc.label_cell);
    cell.rect.height = ctx.cells.minimum_height(*pc.label_cell);
    return cell;
  };
  // The height to centre on the port: the whole cell for a group, else the first label, so that
  // this one lines up with the port and the rest follow below.
  auto group_height = [&](const Cell& cell) {
    if (ctx.treat_port_labels_as_group) return cell.rect.height;
    return a.label_size(typename A::Label(cell.labels.front())).y;
  };
  // With PORT_LABELS the port margins already keep labels apart, so they can be placed one by one.
  // Fixed positions ignore those margins and need the overlap removal below on NORTH and SOUTH.
  const bool simple = ctx.size_constraints.contains(SizeConstraint::PORT_LABELS) &&
                      ctx.port_constraints != PortConstraints::FIXED_POS;
  const bool horizontal_side = side == PortSide::NORTH || side == PortSide::SOUTH;
  // The label rectangles of `added` moved apart in a strip starting at
  // `start` towards `direction`, each back in its cell relative to its port;
  // answers the strip's extent.
  using StripLabels = std::vector<std::pair<DlkRectangle, std::size_t>>;
  auto place_in_strip = [&ctx](const StripLabels& added, double gap, double start, StripDirection direction) {
    StripOverlapRemover remover(gap, start, direction);
    for (const auto& [rect, context] : added) remover.add_rectangle(rect);
    const double extent = remover.remove_strip_overlaps();
    // Results are fetched in the order in which the rectangles were added. They are in node
    // coordinates, so the port's position is subtracted to make them relative again.
    for (std::size_t k = 0; k < added.size(); ++k) {
      const PortContext<A>& pc = ctx.port_contexts[added[k].second];
      Cell& cell = ctx.cells.label_cell(*pc.label_cell);
      cell.rect = remover.rectangle(k);
      cell.rect.x -= pc.position.x;
      cell.rect.y -= pc.position.y;
    }
    return extent;
  };

  if (inside && (simple || !horizontal_side)) {
    const Spacing& padding = ctx.cells.cell(ctx.node_container).padding;
    // The distance from the node's border to the label: the container's padding on that side,
    // which covers ports and labels reaching in, plus the label spacing.
    double c = 0.0;
    switch (side) {
      case PortSide::NORTH: c = padding.top + V; break;
      case PortSide::EAST: c = padding.right + H; break;
      case PortSide::SOUTH: c = padding.bottom + V; break;
      case PortSide::WEST: c = padding.left + H; break;
      case PortSide::UNDEFINED: break;
    }
    double tallest = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
      const PortContext<A>& pc = ctx.port_contexts[i];
      if (!labelled(pc)) continue;
      Cell& cell = size_cell(pc);
      const KVector port = a.port_size(pc.port);
      const double b = border_offset(a.port_properties(pc.port));
      const double w = cell.rect.width;
      const double h = cell.rect.height;
      // The border lies at the port's size plus `b` for NORTH and WEST and at -b for SOUTH and
      // EAST. A NORTH port of height 10 with `b` 0, padding 0 and vertical spacing 2 has its label
      // at y 12.
      switch (side) {
        case PortSide::NORTH:
          cell.rect.x = pc.labels_next_to_port ? (port.x - w) / 2.0 : port.x + H;
          cell.rect.y = port.y + b + c;
          cell.horizontal_alignment = HorizontalLabelAlignment::Center;
          cell.vertical_alignment = VerticalLabelAlignment::Top;
          break;
        case PortSide::SOUTH:
          cell.rect.x = pc.labels_next_to_port ? (port.x - w) / 2.0 : port.x + H;
          cell.rect.y = -b - c - h;
          cell.horizontal_alignment = HorizontalLabelAlignment::Center;
          cell.vertical_alignment = VerticalLabelAlignment::Bottom;
          break;
        case PortSide::EAST:
          cell.rect.x = -b - c - w;
          cell.rect.y = pc.labels_next_to_port ? (port.y - group_height(cell)) / 2.0 : port.y + V;
          cell.horizontal_alignment = HorizontalLabelAlignment::Right;
          cell.vertical_alignment = VerticalLabelAlignment::Center;
          break;
        case PortSide::WEST:
          cell.rect.x = port.x + b + c;
          cell.rect.y = pc.labels_next_to_port ? (port.y - group_height(cell)) / 2.0 : port.y + V;
          cell.horizontal_alignment = HorizontalLabelAlignment::Left;
          cell.vertical_alignment = VerticalLabelAlignment::Center;
          break;
        case PortSide::UNDEFINED: break;
      }
      tallest = max_ignoring_nan(tallest, h);
    }
    // Passes the label height on to the height step that follows. For EAST and WEST nothing is
    // passed on, since their label width went into the cell before the width was fixed.
    if (horizontal_side && tallest > 0.0) ctx.cells.atomic(ctx.inside_port_cell(side)).minimum_content_size.y = tallest;
    return;
  }

  if (inside) {
    // Inside, NORTH or SOUTH, with overlap removal.
    const Cell& port_cell = ctx.cells.cell(ctx.inside_port_cell(side));
    // Labels should keep clear of the node's corners by the largest of the three distances;
    // `upper` is the same limit at the right end.
    const double lower = port_cell.rect.x + std::max({port_cell.padding.left, ctx.surrounding_port_margins.left,
                                                      ctx.label_node_spacing});
    const double upper = port_cell.rect.x + port_cell.rect.width -
                         std::max({port_cell.padding.right, ctx.surrounding_port_margins.right, ctx.label_node_spacing});
    StripLabels added;
    double extreme = side == PortSide::NORTH ? -INFINITY : INFINITY;
    for (std::size_t i = begin; i < end; ++i) {
      const PortContext<A>& pc = ctx.port_contexts[i];
      if (!labelled(pc)) continue;
      Cell& cell = size_cell(pc);
      cell.horizontal_alignment = HorizontalLabelAlignment::Right;
      cell.vertical_alignment = side == PortSide::NORTH ? VerticalLabelAlignment::Top : VerticalLabelAlignment::Bottom;
      const KVector port = a.port_size(pc.port);
      const double w = cell.rect.width;
      double x = pc.position.x + (port.x - w) / 2.0;
      // A label is centred on its port and then moved back within the limits, but never past the
      // port's own edge. With `lower` 10, a port from 4 to 14 and a label of 40, the centred x of
      // -11 becomes 4.
      if (x < std::min(lower, pc.position.x)) {
        x = std::min(lower, pc.position.x);
      } else if (x + w > std::max(upper, pc.position.x + port.x)) {
        x = std::max(upper, pc.position.x + port.x) - w;
      }
      added.emplace_back(DlkRectangle{x, 0.0, w, cell.rect.height}, i);
      // Finds the port edge that reaches farthest into the node, so the strip of labels starts
      // clear of all labelled ports.
      extreme = side == PortSide::NORTH ? max_ignoring_nan(extreme, pc.position.y + port.y)
                                        : min_ignoring_nan(extreme, pc.position.y);
    }
    const double extent = place_in_strip(added, V, side == PortSide::NORTH ? extreme + V : extreme - V,
                                         side == PortSide::NORTH ? StripDirection::DOWN : StripDirection::UP);
    // The strip may hold several rows of labels; its full extent becomes the height of the port
    // cell and so enters the node's height.
    if (extent > 0.0) ctx.cells.atomic(ctx.inside_port_cell(side)).minimum_content_size.y = extent;
    return;
  }

  const std::size_t count = end - begin;
  // From three ports on, a label can meet a neighbouring port's label. With two, one label goes to
  // the left and the other to the right under the default rule, so the plain placement below is
  // enough.
  if (!simple && horizontal_side && count >= 3) {
    // Outside, NORTH or SOUTH, with overlap removal.
    StripLabels added;
    double extreme = side == PortSide::NORTH ? INFINITY : -INFINITY;
    bool first_labelled = true;
    for (std::size_t i = begin; i < end; ++i) {
      const PortContext<A>& pc = ctx.port_contexts[i];
      if (!labelled(pc)) continue;
      Cell& cell = size_cell(pc);
      cell.horizontal_alignment = HorizontalLabelAlignment::Right;
      cell.vertical_alignment = side == PortSide::NORTH ? VerticalLabelAlignment::Bottom : VerticalLabelAlignment::Top;
      const KVector port = a.port_size(pc.port);
      double x = pc.position.x + port.x + H;
      // Only the first labelled port may have its label on the left, where no other label of this
      // side has been put; the rest go to the right of their ports.
      if (first_labelled && placement.contains(PortLabelPlacement::SPACE_EFFICIENT)) {
        x = pc.position.x - cell.rect.width - H;
      }
      first_labelled = false;
      added.emplace_back(DlkRectangle{x, 0.0, cell.rect.width, cell.rect.height}, i);
      extreme = side == PortSide::NORTH ? min_ignoring_nan(extreme, pc.position.y)
                                        : max_ignoring_nan(extreme, pc.position.y + port.y);
    }
    // The strip starts beyond the outermost port edge and grows away from the node. Its extent is
    // not used, as outside labels do not count for the port cell.
    place_in_strip(added, H, side == PortSide::NORTH ? extreme - V : extreme + V,
                   side == PortSide::NORTH ? StripDirection::UP : StripDirection::DOWN);
    return;
  }

  // Simple outside placement.
  bool first = true;
  for (std::size_t i = begin; i < end; ++i) {
    const PortContext<A>& pc = ctx.port_contexts[i];
    if (!labelled(pc)) continue;
    // ALWAYS_OTHER_SAME_SIDE puts all labels in front of their ports. Otherwise this is a chance
    // for the first labelled port alone: with two ports, its label goes to the left and the second
    // one's to the right.
    bool other_side = placement.contains(PortLabelPlacement::ALWAYS_OTHER_SAME_SIDE);
    if (first && !other_side) {
      other_side = count >= 2 && !placement.contains(PortLabelPlacement::ALWAYS_SAME_SIDE) &&
                   !ctx.port_contexts[begin].labels_next_to_port &&
                   (count == 2 || placement.contains(PortLabelPlacement::SPACE_EFFICIENT));
    }
    first = false;
    Cell& cell = size_cell(pc);
    const KVector port = a.port_size(pc.port);
    const double w = cell.rect.width;
    const double h = cell.rect.height;
    if (horizontal_side) {
      // A label next to its port is centred on it; otherwise it stands before or after the port,
      // at the horizontal spacing. The alignment points the labels towards the port.
      if (pc.labels_next_to_port) {
        cell.rect.x = (port.x - w) / 2.0;
        cell.horizontal_alignment = HorizontalLabelAlignment::Center;
      } else if (other_side) {
        cell.rect.x = -w - H;
        cell.horizontal_alignment = HorizontalLabelAlignment::Right;
      } else {
        cell.rect.x = port.x + H;
        cell.horizontal_alignment = HorizontalLabelAlignment::Left;
      }
      if (side == PortSide::NORTH) {
        cell.rect.y = -h - V;
        cell.vertical_alignment = VerticalLabelAlignment::Bottom;
      } else {
        cell.rect.y = port.y + V;
        cell.vertical_alignment = VerticalLabelAlignment::Top;
      }
    } else {
      if (side == PortSide::EAST) {
        cell.rect.x = port.x + H;
        cell.horizontal_alignment = HorizontalLabelAlignment::Left;
      } else {
        cell.rect.x = -w - H;
        cell.horizontal_alignment = HorizontalLabelAlignment::Right;
      }
      // On EAST and WEST the same choice falls between centred, above and below the port, while x
      // always stays beside it.
      if (pc.labels_next_to_port) {
        cell.rect.y = (port.y - group_height(cell)) / 2.0;
        cell.vertical_alignment = VerticalLabelAlignment::Center;
      } else if (other_side) {
        cell.rect.y = -h - V;
        cell.vertical_alignment = VerticalLabelAlignment::Bottom;
      } else {
        cell.rect.y = port.y + V;
        cell.vertical_alignment = VerticalLabelAlignment::Top;
      }
    }
  }
}

// Needs the final node size. The container's rectangle comes from here and not from a parent's
// layout, because these strips hang on no other cell.
template <typename A>
void place_outside_label_container(NodeContext<A>& ctx, PortSide side, bool overhang) {
  const CellId id = ctx.outside_container(side);
  Cell& container = ctx.cells.cell(id);
  const bool horizontal = side == PortSide::NORTH || side == PortSide::SOUTH;
  if (horizontal) {
    const double height = ctx.cells.minimum_height(id);
    // An overhanging strip takes the width its labels need and is centred over the node: 140 on a
    // node of 100 starts at x -20. Otherwise it has exactly the node's width, and x is 0.
    const double width = overhang ? max_ignoring_nan(ctx.cells.minimum_width(id), ctx.node_size.x) : ctx.node_size.x;
    container.rect = DlkRectangle{-(width - ctx.node_size.x) / 2.0, side == PortSide::NORTH ? -height : ctx.node_size.y,
                                  width, height};
  } else {
    const double width = ctx.cells.minimum_width(id);
    const double height = overhang ? max_ignoring_nan(ctx.cells.minimum_height(id), ctx.node_size.y) : ctx.node_size.y;
    container.rect = DlkRectangle{side == PortSide::EAST ? ctx.node_size.x : -width,
                                  -(height - ctx.node_size.y) / 2.0, width, height};
  }
  // The rectangle has to be complete first: both calls divide it among the label cells, whose own
  // rectangles are read when the labels are placed.
  ctx.cells.layout_children_horizontally(id);
  ctx.cells.layout_children_vertically(id);
}

// The labels of the cell one after another, top to bottom (each aligned
// left to right in the cell) or left to right.
template <bool down, typename A>
void stack_label_cell_content(A& a, const Cell& cell) {
  // Writes positions in the coordinates of the cell's rectangle: relative to the node for node
  // labels, relative to the port for port labels.
  const DlkRectangle& r = cell.rect;
  // `block` aligns the row of labels as a whole, `each` aligns a single label across the row, so
  // the two alignments of the cell change roles with the direction.
  const Lineup block = down ? lineup(cell.vertical_alignment) : lineup(cell.horizontal_alignment);
  const Lineup each = down ? lineup(cell.horizontal_alignment) : lineup(cell.vertical_alignment);
  const double room = down ? r.height : r.width;
  const double content = down ? cell.minimum_content_size.y : cell.minimum_content_size.x;
  double along = down ? r.y : r.x;
  // Uses the room left over by the content: 30 of labels in 40 start 5 in when centred and 10 in
  // when aligned to the end.
  if (block == Lineup::Centre) along += (room - content) / 2.0;
  else if (block == Lineup::End) along += room - content;
  const double across_start = down ? r.x : r.y;
  const double across_room = down ? r.width : r.height;
  const double lead = down ? cell.padding.left : cell.padding.top;
  const double trail = down ? cell.padding.right : cell.padding.bottom;
  for (const std::uint32_t raw : cell.labels) {
    const typename A::Label label(raw);
    const KVector size = a.label_size(label);
    const double extent = down ? size.x : size.y;
    double across = across_start + lead;
    if (each == Lineup::Centre) {
      across = across_start + lead + (across_room - extent) / 2.0;
    } else if (each == Lineup::End) {
      across = across_start + across_room - trail - extent;
    }
    a.set_label_position(label, down ? KVector{across, along} : KVector{along, across});
    along += (down ? size.y : size.x) + cell.gap;
  }
}

// Top to bottom in horizontal layout mode, else left to right.
template <typename A>
void layout_label_cell_content(A& a, const CellSystem& cells, CellId id) {
  const Cell& cell = cells.label_cell(id);
  if (cell.horizontal_layout_mode) {
    stack_label_cell_content<true>(a, cell);
  } else {
    stack_label_cell_content<false>(a, cell);
  }
}

template <typename A>
KVector run_cell_system(A& a, typename A::Node node, bool apply, bool ignore_inside_port_labels,
                        RunBuffers<A>* buffers = nullptr) {
  NodeContext<A> ctx = make_node_context(a, node, buffers);
  create_port_contexts(a, ctx, ignore_inside_port_labels);
  const Direction direction = a.graph_properties().get(op::direction);
  // Anything but DOWN and UP counts as horizontal, an undefined direction included; node labels
  // are then stacked, otherwise they stand side by side.
  const bool horizontal_layout = direction != Direction::DOWN && direction != Direction::UP;
  create_node_label_cells(a, ctx, false, horizontal_layout);

  CellSystem& cells = ctx.cells;
  // Attached to the strips only below, as the container, middle row and grid must exist first.
  // These are the last cells added, so references taken from here on stay valid for the rest of
  // the run.
  for (const PortSide side : {PortSide::NORTH, PortSide::SOUTH, PortSide::WEST, PortSide::EAST}) {
    ctx.inside_port_label_cells[side_index(side)] = cells.add_atomic();
  }
  cells.set_area(ctx.node_container, ContainerArea::BEGIN, ctx.inside_port_cell(PortSide::NORTH));
  cells.set_area(ctx.node_container, ContainerArea::END, ctx.inside_port_cell(PortSide::SOUTH));
  cells.set_area(ctx.middle_row, ContainerArea::BEGIN, ctx.inside_port_cell(PortSide::WEST));
  cells.set_area(ctx.middle_row, ContainerArea::END, ctx.inside_port_cell(PortSide::EAST));
  for (const PortSide side : {PortSide::NORTH, PortSide::SOUTH}) {
    Cell& cell = cells.cell(ctx.inside_port_cell(side));
    // Keeps the label spacing between the border and the label area; a negative spacing leaves the
    // padding at 0.
    if (ctx.port_label_spacing_vertical >= 0.0) {
      if (side == PortSide::NORTH) cell.padding.top = ctx.port_label_spacing_vertical;
      else cell.padding.bottom = ctx.port_label_spacing_vertical;
    }
    cell.padding.left = ctx.surrounding_port_margins.left;
    cell.padding.right = ctx.surrounding_port_margins.right;
  }
  calculate_inside_port_label_cell_width(ctx, PortSide::EAST);
  calculate_inside_port_label_cell_width(ctx, PortSide::WEST);

  // The preparing steps must all be done before the first measurement: minimum client area, insets
  // and port lengths set the contents, and the contribution flags decide which of them count.
  setup_minimum_client_area(a, ctx);
  apply_port_insets(a, ctx);
  calculate_port_placement_size<false>(a, ctx);
  calculate_port_placement_size<true>(a, ctx);
  set_size_contributions(ctx);

  // The width comes first. It fixes where the north and south ports stand, their positions decide
  // how the labels pile up, and the resulting label height goes into the port cells that the
  // height step measures.
  set_node_size_along(a, ctx, true);
  place_side_ports(a, ctx, PortSide::NORTH);
  place_side_ports(a, ctx, PortSide::SOUTH);
  place_port_labels(a, ctx, PortSide::NORTH);
  place_port_labels(a, ctx, PortSide::SOUTH);

  if (ctx.port_constraints != PortConstraints::FIXED_RATIO && ctx.port_constraints != PortConstraints::FIXED_POS) {
    Cell& east = cells.cell(ctx.inside_port_cell(PortSide::EAST));
    Cell& west = cells.cell(ctx.inside_port_cell(PortSide::WEST));
    const Spacing& container = cells.cell(ctx.node_container).padding;
    // The distance that the container's padding, the north cell and the label spacing already put
    // above the middle row. The margin above the east and west ports needs only the rest: 30
    // wanted with 0 + 12 + 10 present leaves 8.
    const double t = container.top + cells.minimum_height(ctx.inside_port_cell(PortSide::NORTH)) + ctx.label_cell_spacing;
    const double b =
        container.bottom + cells.minimum_height(ctx.inside_port_cell(PortSide::SOUTH)) + ctx.label_cell_spacing;
    const double top = std::max({0.0, east.padding.top - t, west.padding.top - t});
    const double bottom = std::max({0.0, east.padding.bottom - b, west.padding.bottom - b});
    // Both cells get the same values, so the ports on the two sides start and end at the same
    // heights.
    east.padding.top = west.padding.top = top;
    east.padding.bottom = west.padding.bottom = bottom;
  }
  set_node_size_along(a, ctx, false);

  // Without `apply` the caller gets the size alone; node, ports and labels keep their values.
  if (apply) {
    for (PortContext<A>& pc : ctx.port_contexts) {
      // The height is known now, so the offsets from the bottom border become positions in the
      // node. Doing this before the final height would leave the ports on the old border.
      if (pc.side == PortSide::SOUTH) pc.position.y += ctx.node_size.y;
    }
    place_side_ports(a, ctx, PortSide::EAST);
    place_side_ports(a, ctx, PortSide::WEST);
    place_port_labels(a, ctx, PortSide::EAST);
    place_port_labels(a, ctx, PortSide::WEST);
    const bool overhang = ctx.size_options.contains(SizeOptions::OUTSIDE_NODE_LABELS_OVERHANG);
    for (const PortSide side : {PortSide::NORTH, PortSide::SOUTH, PortSide::EAST, PortSide::WEST}) {
      place_outside_label_container(ctx, side, overhang);
    }
    // Comes after the outside containers are laid out, since their label cells have no rectangles
    // before that.
    for (const auto& cell : ctx.node_label_cells) {
      if (cell) layout_label_cell_content(a, cells, *cell);
    }
    for (const PortContext<A>& pc : ctx.port_contexts) {
      if (pc.label_cell) layout_label_cell_content(a, cells, *pc.label_cell);
    }
    if (ctx.size_options.contains(SizeOptions::COMPUTE_PADDING)) {
      const DlkRectangle& r = cells.cell(ctx.node_container).rect;
      // The centre cell is what remains for the node's content; its distances to the container's
      // edges are the padding. A centre from 20 to 70 in a container of width 100 gives 20 on the
      // left and 30 on the right.
      const DlkRectangle& c = cells.grid(ctx.inside_container()).centre_cell_rect;
      a.set_node_padding(node, Spacing{c.y - r.y, (r.y + r.height) - (c.y + c.height), c.x - r.x,
                                       (r.x + r.width) - (c.x + c.width)});
    }
    a.set_node_size(node, ctx.node_size);
    for (const PortContext<A>& pc : ctx.port_contexts) a.set_port_position(pc.port, pc.position);
  }
  if (buffers != nullptr) {
    // From here on `ctx` holds no cells, so nothing below may look one up.
    buffers->cells = ctx.cells.take_storage();
    buffers->port_contexts = std::move(ctx.port_contexts);
  }
  return ctx.node_size;
}

// The room assumed for a label at an edge's end, in the same coordinates as the node's position.
// It is a reservation for the margins; the label itself is not moved.
template <typename A>
DlkRectangle end_label_box(A& a, typename A::Label label, bool incoming, typename A::Node node,
                           std::optional<typename A::Port> port, std::optional<KVector> space, double s) {
  const KVector size = a.label_size(label);
  const KVector node_position = a.node_position(node);
  DlkRectangle box{node_position.x, node_position.y, size.x, size.y};
  if (port) {
    const KVector p{node_position.x + a.port_position(*port).x, node_position.y + a.port_position(*port).y};
    const KVector ps = a.port_size(*port);
    // Room taken by the port's own outside labels; the end label is assumed to lie beyond them.
    const KVector sp = space.value_or(KVector{});
    switch (a.port_properties(*port).get(op::port_side)) {
      case PortSide::UNDEFINED:
      case PortSide::EAST:
        // With the port's right edge at 100, spacing 5 and port labels 20 wide, the box starts at
        // 130. A port without a side is treated the same way.
        box.x = p.x + ps.x + s + sp.x + s;
        box.y = p.y;
        break;
      case PortSide::NORTH:
        box.x = p.x + ps.x + s;
        // The box ends far enough above the port to leave room for the port labels and a spacing
        // on either side of them, and starts to the right of the port.
        box.y = p.y - (size.y + sp.y + 2.0 * s);
        break;
      case PortSide::SOUTH:
        box.x = p.x + ps.x + s;
        box.y = p.y + ps.y + s + sp.y + s;
        break;
      case PortSide::WEST:
        box.x = p.x - (size.x + sp.x + 2.0 * s);
        box.y = p.y;
        break;
    }
  } else {
    // Without a port, incoming edges are assumed to arrive on the left and outgoing ones to leave
    // on the right, level with the node's top.
    box.x = incoming ? node_position.x - (s + size.x) : node_position.x + a.node_size(node).x + s;
  }
  return box;
}

template <typename A>
void union_end_label_boxes(A& a, DlkRectangle& bounds, const std::vector<typename A::Edge>& outgoing,
                           const std::vector<typename A::Edge>& incoming, typename A::Node node,
                           std::optional<typename A::Port> port, std::optional<KVector> space, double s) {
  // Only the end at this node matters: the TAIL label of an outgoing edge and the HEAD label of an
  // incoming one. An unset placement matches neither. Several labels are boxed at the same spot,
  // so the largest decides and they do not add up.
  for (const auto edge : outgoing) {
    for (const auto label : a.edge_labels(edge)) {
      if (a.label_properties(label).get_if_set(op::edge_labels_placement) == EdgeLabelPlacement::TAIL) {
        bounds = rectangle_union(bounds, end_label_box(a, label, false, node, port, space, s));
      }
    }
  }
  for (const auto edge : incoming) {
    for (const auto label : a.edge_labels(edge)) {
      if (a.label_properties(label).get_if_set(op::edge_labels_placement) == EdgeLabelPlacement::HEAD) {
        bounds = rectangle_union(bounds, end_label_box(a, label, true, node, port, space, s));
      }
    }
  }
}

template <typename A>
Spacing node_margins(A& a, const MarginSwitches& switches, typename A::Node node, double s) {
  const KVector position = a.node_position(node);
  const KVector size = a.node_size(node);
  // Starting from the node's own rectangle means that anything lying within the node adds no
  // margin.
  DlkRectangle box{position.x, position.y, size.x, size.y};
  if (switches.include_labels) {
    for (const auto label : a.node_labels(node)) {
      const KVector lp = a.label_position(label);
      const KVector ls = a.label_size(label);
      box = rectangle_union(box, DlkRectangle{position.x + lp.x, position.y + lp.y, ls.x, ls.y});
    }
  }
  // Read once for all ports (the read stores the default when unset).
  const bool outside_port_labels =
      switches.include_end_labels && !a.node_ports(node).empty() &&
      a.node_properties(node).get_or_insert(op::port_labels_placement).contains(PortLabelPlacement::OUTSIDE);
  for (const auto port : a.node_ports(node)) {
    const KVector pp = a.port_position(port);
    // Port positions are relative to the node and port label positions relative to the port, so
    // the offsets are added up step by step before the boxes are joined.
    const KVector p{position.x + pp.x, position.y + pp.y};
    if (switches.include_ports) {
      const KVector ps = a.port_size(port);
      box = rectangle_union(box, DlkRectangle{p.x, p.y, ps.x, ps.y});
    }
    if (switches.include_port_labels) {
      for (const auto label : a.port_labels(port)) {
        const KVector lp = a.label_position(label);
        const KVector ls = a.label_size(label);
        box = rectangle_union(box, DlkRectangle{p.x + lp.x, p.y + lp.y, ls.x, ls.y});
      }
    }
    if (switches.include_end_labels) {
      // Starts one spacing below 0 so that `n` labels count `n - 1` spacings: widths 20 and 30
      // with `s` 5 give -5 + 25 + 35 = 55. With no labels the -5 is raised to 0 below.
      KVector space{-s, -s};
      if (outside_port_labels) {
        for (const auto label : a.port_labels(port)) {
          const KVector ls = a.label_size(label);
          space.x += ls.x + s;
          space.y += ls.y + s;
        }
      }
      space.x = std::max(space.x, 0.0);
      space.y = std::max(space.y, 0.0);
      union_end_label_boxes(a, box, a.port_outgoing_edges(port), a.port_incoming_edges(port), node,
                            std::optional<typename A::Port>(port), std::optional<KVector>(space), s);
    }
  }
  if (switches.include_end_labels) {
    // Edges that the adapter lists for the node as a whole are boxed without a port; the layered
    // adapter gives empty lists here.
    union_end_label_boxes(a, box, a.node_outgoing_edges(node), a.node_incoming_edges(node), node, std::nullopt,
                          std::nullopt, s);
  }
  // The order is top, bottom, left, right. A label reaching 12 beyond the left edge gives 12 on
  // the left, and a NaN difference counts as 0.
  return Spacing{non_negative(position.y - box.y), non_negative((box.y + box.height) - (position.y + size.y)),
                 non_negative(position.x - box.x), non_negative((box.x + box.width) - (position.x + size.x))};
}

template <typename A>
void calculate_margins(const MarginSwitches& switches, A& a) {
  // One distance for all nodes, taken from the graph's options.
  const double s = a.graph_properties().get(op::spacing_label_node);
  const auto nodes = a.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // An adapter whose records lie scattered asks for those of the nodes
    // ahead while this one is measured.
    if constexpr (requires { a.prefetch_margin_records(nodes, i); }) a.prefetch_margin_records(nodes, i);
    // No node's margins enter another node's measurement, so the order of the list does not affect
    // the result.
    a.set_node_margins(nodes[i], node_margins(a, switches, nodes[i], s));
  }
}

}  // namespace velmar::lyrix::micro
