#pragma once

// The DisCo model of one layout parent: its children grouped into
// connected components, each a list of shapes (closed polygons in the
// parent's coordinates: nodes, labels and ports as rectangles grown by
// half the component spacing, edges as outlines of their routes) with
// extensions towards the parent's border where an edge leaves through it.
// The compactor gives each component an offset; the apply step moves the
// component's nodes, labels and edges by it and sizes the parent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmar/lyrix/algorithms/polyomino.hpp"
#include "velmar/lyrix/graph/graph.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix::disco {

// A band from an element towards the parent's border: its corner relative
// to the element's position and its extent across its direction.
struct DiscoExtension {
  KVector offset;
  double width = 0.0;
  ExtensionDirection direction = ExtensionDirection::NORTH;
};

struct DiscoElement {
  // Closed: the last point connects to the first.
  std::vector<KVector> points;
  std::vector<DiscoExtension> extensions;
  // The minimum corner and the extent of the points (NaN ignored).
  KVector position;
  KVector size;
  std::int64_t component = -1;

  static DiscoElement around(std::vector<KVector> points);
};

struct DiscoComponent {
  std::vector<std::size_t> elements;
  KVector offset;
  // Its polyomino's place in the list the compactor made; -1 before.
  std::int64_t rank = -1;
};

struct DiscoGraph {
  std::vector<DiscoElement> elements;
  std::vector<DiscoComponent> components;
  double width = 0.0;
  double height = 0.0;
  PropertyMap properties;
};

// One component per list, in order, each element told its component.
DiscoGraph new_disco_graph(std::vector<DiscoElement> elements, std::vector<std::vector<std::size_t>> components);

struct ComponentBounds {
  double width = 0.0;
  double height = 0.0;
  // The minimum corner plus the component's offset.
  double x = 0.0;
  double y = 0.0;
};

// Over the component's elements, widened across each extension's
// direction (east and west in y, north and south in x).
ComponentBounds bounding_box_of_components(const DiscoComponent& component, const std::vector<DiscoElement>& elements);

// The children of the parent in connected components (children joined by
// edges, also through ports of the parent), each child in one list: the
// components in the order of their first child, each depth first from it.
// The walk keeps its own stack.
std::vector<std::vector<NodeId>> find_components(const DlkGraph& graph, NodeId parent);

// A closed outline around the polyline, `thickness` wide: the left side
// from start to end, then the right side back; needs two points or more.
std::vector<KVector> polyline_to_polygon(const std::vector<KVector>& points, double thickness);

// The first point moved onto the node's side in its inner coordinates:
// east (width, y), south (x, height), west (0, y), north (x, 0).
std::vector<KVector> snap_first_point(const DlkGraph& graph, NodeId node, ExtensionDirection side,
                                      std::vector<KVector> points);

// Which graph element owns a DisCo element.
enum class ElementKind : std::uint32_t { Node = 0, Label = 1, Edge = 2 };

struct ElementRef {
  ElementKind kind = ElementKind::Node;
  std::uint32_t id = 0;
  std::size_t element = 0;
};

struct ExternalEdge {
  EdgeId edge;
  ExtensionDirection direction = ExtensionDirection::NORTH;
};

struct DiscoTransformer {
  std::vector<ElementRef> refs;
  // The element of each node entry of `refs`, by node id.
  std::unordered_map<std::uint32_t, std::size_t> node_elements;
  // Entering the parent's area from its border (the source is outside).
  std::vector<ExternalEdge> external_in;
  std::vector<ExternalEdge> external_out;
  double spacing = 20.0;
  NodeId parent;
};

DiscoGraph import_disco_graph(DiscoTransformer& transformer, DlkGraph& graph, NodeId parent);

// The rectangle grown by half the spacing on every side, owned by the
// element given.
std::size_t add_rect_element(DiscoTransformer& transformer, std::vector<DiscoElement>& elements,
                             const DlkRectangle& rectangle, ElementKind kind, std::uint32_t id);

// An edge through the parent's border: a band from its inner part to the
// border, on the side its outer end lies nearest.
void import_external_edge(DiscoTransformer& transformer, DlkGraph& graph, std::vector<DiscoElement>& elements,
                          EdgeId edge, std::vector<std::size_t>& component, bool inner_is_source);

// The parent takes the graph's size (its labels and its ports off the left
// and top borders scaled along), every owned element moves by its
// component's offset, and edges through the border end on it again.
void apply_disco_layout(const DiscoTransformer& transformer, DlkGraph& graph, const DiscoGraph& disco);

}  // namespace velmar::lyrix::disco
